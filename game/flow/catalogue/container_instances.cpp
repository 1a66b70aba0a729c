// The game flow's own instances of the container templates: sorted inserts and clears of the
// doubly linked list, walks, purges and lookups of the id hash sets (with the three ways of
// finding an object's removal bit), the hash set keyed by the award records' key function, and
// the removal and teardown of keyed-tree nodes.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/math/geometry.h"

namespace {
// Both lookups, hset_find and id_table_find_anon3, answer 0 for this key without reading the
// table, so an object filed under 999 cannot be found through them.
constexpr u32 NO_KEY = 999;
// Step limit given to the LoopBound of each walk here. A chain that loops back on itself would
// otherwise keep a walk going for ever.
constexpr u32 CHAIN_LIMIT = 0x400000;
constexpr u32 REMOVING_BIT = 1;  // lowest flag of the half-word at +10 of the root
constexpr Field<u16, 10> root_state_half;  // the root's flags word, upper half
constexpr u32 V8_LEFT = 12;  // nodes with 8-byte values keep their children at +12 and +16


// Where the removal bit sits: on the object itself, or on the virtual base whose offset the
// object's table holds 16 or 12 bytes before its start.
enum class RootAt { object, vbase16, vbase12 };

// Finds the root first, then tests the flag there. With vbase16, an object at 0x1000 whose first
// word is 0x2000 has its offset read from 0x1FF0; if that is 0x40, the root is 0x1040 and the
// half-word tested is at 0x104A. The object must still be readable, since its first word is
// followed for both virtual base cases.
bool removing(u32 obj, RootAt at) {
    u32 root = obj;
    if (at != RootAt::object) {
        const u32 back = at == RootAt::vbase16 ? 16u : 12u;
        root = obj + rd32(rd32(obj) - back);
    }
    return (get(root, root_state_half) & REMOVING_BIT) != 0;

}

// The mask replaces a modulo, so it needs a power-of-two size, which hset_init provides. With 8
// buckets, key 13 gives 13 & 7 = 5 and the address buckets + 20.
u32 bucket_addr(u32 table, u32 key) { return get(table, hset::buckets) + 4 * (key & (get(table, hset::size) - 1)); }

// Releases the node only, not the object it refers to. A table with a release hook must get its
// nodes back through that hook, the counterpart of the allocate hook in obj_hash_set_insert.
// Callers read the node's next link before coming here.
void free_hset_node(CpuContext& ctx, u32 table, u32 node) {
    if (const u32 hook = get(table, hset::release)) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
}

// One step of a walk. With `skip` false only nodes marked deleted are passed over (when
// `skip_deleted` holds); with it true, objects being removed too.
void iter_step(u32 it, bool skip_deleted, bool skip, RootAt at) {
    // The iterator is a bucket index and a node address. Bucket 0 with node 0 is the start; node 0
    // with the bucket equal to the size is the end, and stepping again from there stays at the
    // end. The current node must remain allocated between steps because its next link is read on
    // the following one, which is why a removal during a walk only marks it.
    const u32 table = get(it, hiter::table);
    const u32 size = get(table, hset::size);
    u32 bucket = get(it, hiter::bucket);
    u32 node = get(it, hiter::node);
    LoopBound bound("id set walk", CHAIN_LIMIT);
    for (;;) {
        bound.step();
        if (node != 0) {
            node = get(node, hnode::next);
            // At the end of a chain the index moves on, otherwise the loop below would read the
            // same bucket's head again and repeat the chain.
            if (node == 0) ++bucket;
        }
        // Passes over empty buckets but leaves the index on the bucket that yields a node. With 4
        // buckets and one node in bucket 2, the first step stops at bucket 2 and the second ends
        // with bucket 4 and node 0.
        while (node == 0 && bucket < size) {
            node = rd32(get(table, hset::buckets) + 4 * bucket);
            if (node == 0) ++bucket;
        }
        if (node == 0) break;
        // This test comes before the removal bit so that, in walks that skip deleted nodes, the
        // object of a marked node is not dereferenced.
        if (skip_deleted && get(node, hnode::deleted) != 0) continue;
        if (skip && removing(get(node, hnode::item), at)) continue;
        break;
    }
    set(it, hiter::bucket, bucket);
    set(it, hiter::node, node);
}

// Does not look at the walk counter itself: the caller has to know that no iterator still stands
// on a marked node, because such a node is freed here.
void purge_deleted(CpuContext& ctx, u32 table) {
    const u32 size = get(table, hset::size);
    for (u32 b = 0; b < size; ++b) {
        // `link` is the address of the word that points at the current node, first the bucket and
        // later a next field, so unlinking the head and unlinking a middle node are the same
        // store.
        u32 link = get(table, hset::buckets) + 4 * b;
        LoopBound bound("id set purge", CHAIN_LIMIT);
        for (u32 node = rd32(link); node != 0;) {
            bound.step();
            // Read before the node can be freed, as its memory is not to be used after that.
            const u32 next = get(node, hnode::next);
            if (get(node, hnode::deleted) != 0) {
                // `link` stays where it is after an unlink, because that word now points at the
                // following node. For A, B, C with B and C marked, A's next field is rewritten
                // twice and ends as 0. The count drops here since marking a node had left it
                // unchanged.
                wr32(link, next);
                free_hset_node(ctx, table, node);
                set(table, hset::count, get(table, hset::count) - 1);
            } else {
                link = hnode::next.at(node);
            }
            node = next;
        }
    }
}

// The key comes from a guest routine, so calling it can change registers such as v0. Callers copy
// their arguments out first and set their result afterwards.
u32 obj_key(CpuContext& ctx, u32 obj) { return gcall<entry::obj_hash>(ctx, obj); }

// Walks the bucket of `key`, skipping deleted nodes, for the first object `matches` accepts.
template <typename Match>
u32 find_in_bucket(u32 table, u32 key, Match matches) {
    LoopBound bound("id set lookup", CHAIN_LIMIT);
    for (u32 node = rd32(bucket_addr(table, key)); node != 0; node = get(node, hnode::next)) {
        bound.step();
        // A marked node counts as absent, so an object removed during a walk can be inserted again
        // before the purge; the table then briefly holds two nodes for it.
        if (get(node, hnode::deleted) == 0 && matches(get(node, hnode::item))) return get(node, hnode::item);
    }
    return 0;
}

u32 hset_find(CpuContext& ctx, u32 table, u32 key) {
    if (key == NO_KEY) return 0;
    // A bucket mixes keys that share their low bits, so the whole key is compared: with 8 buckets,
    // keys 5 and 13 both land in bucket 5. The key is worked out again for each live candidate,
    // not stored in the node.
    return find_in_bucket(table, key, [&](u32 obj) { return obj_key(ctx, obj) == key; });
}

// `n` is the base-two logarithm of the bucket count: 5 gives 32 buckets in 128 bytes. Whatever the
// table held before is overwritten without being released, so this is for a fresh or already
// emptied table. Both hooks are zeroed, so a table that needs its own must have them set after
// this call.
void hset_init(CpuContext& ctx, u32 table, u32 n) {
    // Masking keeps the shift within what C++ defines for a 32-bit value; n = 33 therefore gives 2
    // buckets.
    const u32 size = 1u << (n & 31);
    const u32 bytes = guest_mul_i32(size, 4);
    const u32 buckets = gcall<entry::cxx_operator_new_array>(ctx, bytes);
    for (u32 i = 0; i < size; ++i) wr32(buckets + 4 * i, 0);
    set(table, hset::buckets, buckets);
    set(table, hset::size, size);
    set(table, hset::walks, 0u);
    set(table, hset::count, 0u);
    set(table, hset::allocate, 0u);
    set(table, hset::release, 0u);
}

// Frees marked and unmarked nodes alike and does not consult the walk counter, so no iterator may
// be in use on the table. The bucket array, the hooks and the counter itself stay, which lets the
// set be filled again without another init.
void hset_clear(CpuContext& ctx, u32 table) {
    const u32 size = get(table, hset::size);
    for (u32 b = 0; b < size; ++b) {
        const u32 head = get(table, hset::buckets) + 4 * b;
        LoopBound bound("id set clear", CHAIN_LIMIT);
        for (u32 node = rd32(head); node != 0;) {
            bound.step();
            const u32 next = get(node, hnode::next);
            free_hset_node(ctx, table, node);
            node = next;
        }
        wr32(head, 0);
    }
    set(table, hset::count, 0u);
}

}  // namespace

// ---- Doubly linked lists -------------------------------------------------------------------------
GUEST_REGION(dlist_insert_sorted_c, 0x08BCF57C, 0x08BCF5C4, 0x08BCF620, 0x08BCF624, 0x08BCF654) {
    switch (const dlist_insert_sorted_c_label at = GUEST_LABEL(dlist_insert_sorted_c)) {
    case dlist_insert_sorted_c_label::at_08BCF57C:
        break;
    case dlist_insert_sorted_c_label::at_08BCF5C4:
    case dlist_insert_sorted_c_label::at_08BCF620:
    case dlist_insert_sorted_c_label::at_08BCF624:
    case dlist_insert_sorted_c_label::at_08BCF654:
        label_fatal(ctx, at);
    }
    gcall<entry::dlist_insert_sorted>(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// The same insert; the region's last label is a visitor's deleting destructor.
GUEST_REGION(dlist_insert_sorted_b, 0x08BCF7A0, 0x08BCF7E8, 0x08BCF844, 0x08BCF848, 0x08BCF878, 0x08BCF8C4) {
    switch (const dlist_insert_sorted_b_label at = GUEST_LABEL(dlist_insert_sorted_b)) {
    case dlist_insert_sorted_b_label::at_08BCF7A0:
        gcall<entry::dlist_insert_sorted>(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case dlist_insert_sorted_b_label::at_08BCF7E8:
    case dlist_insert_sorted_b_label::at_08BCF844:
    case dlist_insert_sorted_b_label::at_08BCF848:
    case dlist_insert_sorted_b_label::at_08BCF878:
        label_fatal(ctx, at);
    case dlist_insert_sorted_b_label::at_08BCF8C4: {  // a routine of its own: a0 the object
        const u32 object = ctx.a0();
        // The same store as visitor_base_dtor makes, followed by freeing the object. The object's
        // address was taken from a0 beforehand, so both steps work on the same value.
        wr32(object, entry::name_visitor_base_vtable);
        gcall<entry::cxx_operator_delete>(ctx, object);
        break;
    }
    }
}

// dlist_clear_c, dlist_clear_d and dlist_clear_e have the same body and differ only in the
// addresses they stand for.
GUEST_REGION(dlist_clear_c, 0x08BCF6A0, 0x08BCF6D8) {
    switch (const dlist_clear_c_label at = GUEST_LABEL(dlist_clear_c)) {
    case dlist_clear_c_label::at_08BCF6A0:
        break;
    case dlist_clear_c_label::at_08BCF6D8:
        label_fatal(ctx, at);
    }
    dlist_free_all(ctx, ctx.a0());
}

GUEST_REGION(dlist_clear_d, 0x08BCF90C, 0x08BCF944) {
    switch (const dlist_clear_d_label at = GUEST_LABEL(dlist_clear_d)) {
    case dlist_clear_d_label::at_08BCF90C:
        break;
    case dlist_clear_d_label::at_08BCF944:
        label_fatal(ctx, at);
    }
    dlist_free_all(ctx, ctx.a0());
}

GUEST_REGION(dlist_clear_e, 0x08BCFF78, 0x08BCFFB0) {
    switch (const dlist_clear_e_label at = GUEST_LABEL(dlist_clear_e)) {
    case dlist_clear_e_label::at_08BCFF78:
        break;
    case dlist_clear_e_label::at_08BCFFB0:
        label_fatal(ctx, at);
    }
    dlist_free_all(ctx, ctx.a0());
}

GUEST_REGION(dlist_pop_back, 0x08BCF710, 0x08BCF748, 0x08BCF760) {
    switch (const dlist_pop_back_label at = GUEST_LABEL(dlist_pop_back)) {
    case dlist_pop_back_label::at_08BCF710:
        break;
    case dlist_pop_back_label::at_08BCF748:
    case dlist_pop_back_label::at_08BCF760:
        label_fatal(ctx, at);
    }
    ctx.v0() = dlist_pop_back_value(ctx, ctx.a0());
}

// Puts the base table back in the object's first word and releases nothing; the variant that also
// frees the memory is the last label of dlist_insert_sorted_b.
GUEST_FUNCTION(visitor_base_dtor, 0x08BCF8EC) { wr32(ctx.a0(), entry::name_visitor_base_vtable); }

GUEST_COPIES(flow_container_empty, 0x08BCF8FC, 0x08BCF904) {}

// ---- Id hash sets ---------------------------------------------------------------------------------
GUEST_REGION(id_table_iter_next_anon3, 0x08BCFFE8, 0x08BD0008) {
    switch (const id_table_iter_next_anon3_label at = GUEST_LABEL(id_table_iter_next_anon3)) {
    case id_table_iter_next_anon3_label::at_08BCFFE8:
        break;
    case id_table_iter_next_anon3_label::at_08BD0008:
        label_fatal(ctx, at);
    }
    // Only the low byte of a1 is the flag, so 0x100 counts as false. The third argument has to
    // suit the objects in the set: with the wrong one, `removing` would test a half-word that is
    // not the object's flags.
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::object);
}

GUEST_REGION(id_table_iter_next_anon7, 0x08BD0764, 0x08BD0784) {
    switch (const id_table_iter_next_anon7_label at = GUEST_LABEL(id_table_iter_next_anon7)) {
    case id_table_iter_next_anon7_label::at_08BD0764:
        break;
    case id_table_iter_next_anon7_label::at_08BD0784:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::object);
}

GUEST_REGION(id_table_iter_next_anon4, 0x08BD06BC, 0x08BD06DC) {
    switch (const id_table_iter_next_anon4_label at = GUEST_LABEL(id_table_iter_next_anon4)) {
    case id_table_iter_next_anon4_label::at_08BD06BC:
        break;
    case id_table_iter_next_anon4_label::at_08BD06DC:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::vbase16);
}

GUEST_REGION(id_table_iter_next_anon5, 0x08BD0B68, 0x08BD0B88) {
    switch (const id_table_iter_next_anon5_label at = GUEST_LABEL(id_table_iter_next_anon5)) {
    case id_table_iter_next_anon5_label::at_08BD0B68:
        break;
    case id_table_iter_next_anon5_label::at_08BD0B88:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::vbase16);
}

GUEST_REGION(id_table_iter_next_anon8, 0x08BD0800, 0x08BD0820) {
    switch (const id_table_iter_next_anon8_label at = GUEST_LABEL(id_table_iter_next_anon8)) {
    case id_table_iter_next_anon8_label::at_08BD0800:
        break;
    case id_table_iter_next_anon8_label::at_08BD0820:
        label_fatal(ctx, at);
    }
    // These objects keep the offset of their virtual base 12 bytes before the table, as do the
    // client objects that nth_in_set walks.
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::vbase12);
}

// Passes over deleted nodes only.
GUEST_REGION(id_table_iter_next_anon6, 0x08BD0C10, 0x08BD0C2C) {
    switch (const id_table_iter_next_anon6_label at = GUEST_LABEL(id_table_iter_next_anon6)) {
    case id_table_iter_next_anon6_label::at_08BD0C10:
        break;
    case id_table_iter_next_anon6_label::at_08BD0C2C:
        label_fatal(ctx, at);
    }
    // a1 is not read here, and as the removal bit is not tested the RootAt value has no effect.
    iter_step(ctx.a0(), true, false, RootAt::object);
}

// The purge regions in this file all run the same purge_deleted on the table in a0, and its
// precondition about walks falls on their callers.
GUEST_REGION(id_table_purge_deleted_anon2, 0x08BD05D0, 0x08BD0630, 0x08BD0650, 0x08BD0658) {
    switch (const id_table_purge_deleted_anon2_label at = GUEST_LABEL(id_table_purge_deleted_anon2)) {
    case id_table_purge_deleted_anon2_label::at_08BD05D0:
        break;
    case id_table_purge_deleted_anon2_label::at_08BD0630:
    case id_table_purge_deleted_anon2_label::at_08BD0650:
    case id_table_purge_deleted_anon2_label::at_08BD0658:
        label_fatal(ctx, at);
    }
    purge_deleted(ctx, ctx.a0());
}

GUEST_REGION(id_table_purge_deleted_anon3, 0x08BD08A8, 0x08BD0908, 0x08BD0928, 0x08BD0930) {
    switch (const id_table_purge_deleted_anon3_label at = GUEST_LABEL(id_table_purge_deleted_anon3)) {
    case id_table_purge_deleted_anon3_label::at_08BD08A8:
        break;
    case id_table_purge_deleted_anon3_label::at_08BD0908:
    case id_table_purge_deleted_anon3_label::at_08BD0928:
    case id_table_purge_deleted_anon3_label::at_08BD0930:
        label_fatal(ctx, at);
    }
    purge_deleted(ctx, ctx.a0());
}

GUEST_REGION(id_table_purge_deleted_anon4, 0x08BD0994, 0x08BD09F4, 0x08BD0A14, 0x08BD0A1C) {
    switch (const id_table_purge_deleted_anon4_label at = GUEST_LABEL(id_table_purge_deleted_anon4)) {
    case id_table_purge_deleted_anon4_label::at_08BD0994:
        break;
    case id_table_purge_deleted_anon4_label::at_08BD09F4:
    case id_table_purge_deleted_anon4_label::at_08BD0A14:
    case id_table_purge_deleted_anon4_label::at_08BD0A1C:
        label_fatal(ctx, at);
    }
    purge_deleted(ctx, ctx.a0());
}

// Objects of this set carry their id in their first word.
GUEST_FUNCTION(id_table_find_anon3, 0x08BCFEF0) {
    const u32 table = ctx.a0(), id = ctx.a1();
    // The id itself selects the bucket, so objects must have been filed under their first word. No
    // guest routine runs during this search, unlike in hset_find.
    ctx.v0() = id == NO_KEY ? 0u : find_in_bucket(table, id, [&](u32 obj) { return rd32(obj) == id; });
}

// ---- The hash set keyed by the award records' key function -----------------------------------
GUEST_COPIES(obj_hash_set_init, 0x08BCFAE8, 0x08BCFB58) { hset_init(ctx, ctx.a0(), ctx.a1()); }

GUEST_REGION(obj_hash_set_clear, 0x08BCFBC8, 0x08BCFC28) {
    switch (const obj_hash_set_clear_label at = GUEST_LABEL(obj_hash_set_clear)) {
    case obj_hash_set_clear_label::at_08BCFBC8:
        break;
    case obj_hash_set_clear_label::at_08BCFC28:
        label_fatal(ctx, at);
    }
    hset_clear(ctx, ctx.a0());
}

GUEST_REGION(obj_hash_set_clear_b, 0x08BCFC7C, 0x08BCFCDC) {
    switch (const obj_hash_set_clear_b_label at = GUEST_LABEL(obj_hash_set_clear_b)) {
    case obj_hash_set_clear_b_label::at_08BCFC7C:
        break;
    case obj_hash_set_clear_b_label::at_08BCFCDC:
        label_fatal(ctx, at);
    }
    hset_clear(ctx, ctx.a0());
}

GUEST_REGION(obj_hash_set_insert, 0x08BCFDA0, 0x08BCFE08) {
    switch (const obj_hash_set_insert_label at = GUEST_LABEL(obj_hash_set_insert)) {
    case obj_hash_set_insert_label::at_08BCFDA0:
        break;
    case obj_hash_set_insert_label::at_08BCFE08:
        label_fatal(ctx, at);
    }
    // Taken from the registers once, before the first guest call, which receives its own argument
    // in them.
    const u32 table = ctx.a0(), obj = ctx.a1();
    const u32 key = obj_key(ctx, obj);
    // Uniqueness is by key, not by address: a different object with an equal key also stops the
    // insert and leaves the set unchanged. Nodes marked deleted do not count.
    if (hset_find(ctx, table, key) != 0) return;
    const u32 hook = get(table, hset::allocate);
    // The allocate hook is given the table, not a size, so it has to return room for a whole node
    // by itself.
    const u32 node = hook != 0 ? gcall_addr(ctx, hook, table) : gcall<entry::cxx_operator_new>(ctx, hnode::size);
    const u32 head = bucket_addr(table, key);
    set(node, hnode::item, obj);
    set(node, hnode::next, rd32(head));
    set(node, hnode::deleted, u8{0});
    // The new node becomes the head of its chain once its own next link is in place. A walk
    // already standing in this bucket will not meet it; a walk that has yet to reach the bucket
    // will.
    wr32(head, node);
    set(table, hset::count, get(table, hset::count) + 1);
}

GUEST_FUNCTION(obj_hash_set_find, 0x08BCFE5C) {
    const u32 table = ctx.a0(), key = ctx.a1();
    ctx.v0() = hset_find(ctx, table, key);
}

// During a walk (iteration counter non-zero) the node is only marked; the purge frees it later.
GUEST_REGION(obj_hash_set_remove, 0x08BCFA08, 0x08BCFA78, 0x08BCFA98, 0x08BCFAAC, 0x08BCFAC4) {
    switch (const obj_hash_set_remove_label at = GUEST_LABEL(obj_hash_set_remove)) {
    case obj_hash_set_remove_label::at_08BCFA08:
        break;
    case obj_hash_set_remove_label::at_08BCFA78:
    case obj_hash_set_remove_label::at_08BCFA98:
    case obj_hash_set_remove_label::at_08BCFAAC:
    case obj_hash_set_remove_label::at_08BCFAC4:
        label_fatal(ctx, at);
    }
    const u32 table = ctx.a0(), obj = ctx.a1();
    // Answered before the key function is called, so that function is not handed a null object.
    if (obj == 0) {
        ctx.v0() = 0;
        return;
    }
    // The bucket comes from the object's present key. If the key has changed since the insert to
    // one that selects another bucket, the node is not found and the result is 0.
    u32 link = bucket_addr(table, obj_key(ctx, obj));
    ctx.v0() = 0;  // the key call above used v0
    LoopBound bound("id set remove", CHAIN_LIMIT);
    for (u32 node = rd32(link); node != 0; node = rd32(link)) {
        bound.step();
        // Compares addresses, not keys, and does not look at the mark, so removing the same object
        // twice during one walk returns 1 both times. If the object was inserted again meanwhile,
        // the newer node lies nearer the head and is the one matched.
        if (get(node, hnode::item) != obj) {
            link = hnode::next.at(node);
            continue;
        }
        // A marked node stays linked and counted, so an iterator standing on it can still follow
        // its next link. purge_deleted later unlinks it and lowers the count.
        if (get(table, hset::walks) != 0) {
            set(node, hnode::deleted, u8{1});
        } else {
            wr32(link, get(node, hnode::next));
            free_hset_node(ctx, table, node);
            set(table, hset::count, get(table, hset::count) - 1);
        }
        // Set last, because releasing the node is a guest call that may leave its own value in v0.
        ctx.v0() = 1;
        return;
    }
}

// This walk also returns nodes marked deleted.
GUEST_REGION(obj_hash_set_iter_next, 0x08BCFD30, 0x08BCFD4C, 0x08BCFD6C) {
    switch (const obj_hash_set_iter_next_label at = GUEST_LABEL(obj_hash_set_iter_next)) {
    case obj_hash_set_iter_next_label::at_08BCFD30:
        break;
    case obj_hash_set_iter_next_label::at_08BCFD4C:
    case obj_hash_set_iter_next_label::at_08BCFD6C:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), false, false, RootAt::object);
}

// ---- Keyed trees ------------------------------------------------------------------------------------
// Nodes with 8-byte values: children at +12 and +16.
GUEST_REGION(keyed_tree_destroy_v8, 0x08BCF97C, 0x08BCF9A4, 0x08BCF9B4, 0x08BCF9C8) {
    switch (const keyed_tree_destroy_v8_label at = GUEST_LABEL(keyed_tree_destroy_v8)) {
    case keyed_tree_destroy_v8_label::at_08BCF97C:
        break;
    case keyed_tree_destroy_v8_label::at_08BCF9A4:
    case keyed_tree_destroy_v8_label::at_08BCF9B4:
    case keyed_tree_destroy_v8_label::at_08BCF9C8:
        label_fatal(ctx, at);
    }
    const u32 tree = ctx.a0(), top = ctx.a1();
    std::vector<u32> nodes;
    // The order is gathered in full before anything is released, so no child link is read from a
    // freed node, and children come ahead of their parent.
    tree_post_order(top, V8_LEFT, nodes);
    for (u32 node : nodes) tree_release(ctx, tree, node);
}

// Unlinks the node of `key` (one-word values) and hands it back for the caller to free.
GUEST_REGION(keyed_tree_remove_b, 0x08BD0A80, 0x08BD0ABC, 0x08BD0AF8, 0x08BD0B00, 0x08BD0B24) {
    switch (const keyed_tree_remove_b_label at = GUEST_LABEL(keyed_tree_remove_b)) {
    case keyed_tree_remove_b_label::at_08BD0A80:
        break;
    case keyed_tree_remove_b_label::at_08BD0ABC:
    case keyed_tree_remove_b_label::at_08BD0AF8:
    case keyed_tree_remove_b_label::at_08BD0B00:
    case keyed_tree_remove_b_label::at_08BD0B24:
        label_fatal(ctx, at);
    }
    // The layout passed here must match the tree's value size, since the position of the child
    // links depends on it.
    ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4);
}

// Walks of the id sets that pass over deleted nodes; the vb16 flavour can also pass over objects
// being removed (the flag in a1).
GUEST_REGION(id_table_iter_next_h, 0x08BD10A8, 0x08BD10C4) {
    switch (const id_table_iter_next_h_label at = GUEST_LABEL(id_table_iter_next_h)) {
    case id_table_iter_next_h_label::at_08BD10A8:
        break;
    case id_table_iter_next_h_label::at_08BD10C4:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), true, false, RootAt::object);
}

GUEST_REGION(id_table_iter_next_vb16, 0x08BD0C8C, 0x08BD0CAC) {
    switch (const id_table_iter_next_vb16_label at = GUEST_LABEL(id_table_iter_next_vb16)) {
    case id_table_iter_next_vb16_label::at_08BD0C8C:
        break;
    case id_table_iter_next_vb16_label::at_08BD0CAC:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::vbase16);
}

GUEST_REGION(id_table_iter_next_vb16_b, 0x08BD1850, 0x08BD1870) {
    switch (const id_table_iter_next_vb16_b_label at = GUEST_LABEL(id_table_iter_next_vb16_b)) {
    case id_table_iter_next_vb16_b_label::at_08BD1850:
        break;
    case id_table_iter_next_vb16_b_label::at_08BD1870:
        label_fatal(ctx, at);
    }
    iter_step(ctx.a0(), true, (ctx.a1() & 0xFFu) != 0, RootAt::vbase16);
}

GUEST_REGION(id_table_purge_deleted_h, 0x08BD0D34, 0x08BD0D94, 0x08BD0DB4, 0x08BD0DBC) {
    switch (const id_table_purge_deleted_h_label at = GUEST_LABEL(id_table_purge_deleted_h)) {
    case id_table_purge_deleted_h_label::at_08BD0D34:
        break;
    case id_table_purge_deleted_h_label::at_08BD0D94:
    case id_table_purge_deleted_h_label::at_08BD0DB4:
    case id_table_purge_deleted_h_label::at_08BD0DBC:
        label_fatal(ctx, at);
    }
    purge_deleted(ctx, ctx.a0());
}

GUEST_REGION(id_table_purge_deleted_i, 0x08BD0F48, 0x08BD0FA8, 0x08BD0FC8, 0x08BD0FD0) {
    switch (const id_table_purge_deleted_i_label at = GUEST_LABEL(id_table_purge_deleted_i)) {
    case id_table_purge_deleted_i_label::at_08BD0F48:
        break;
    case id_table_purge_deleted_i_label::at_08BD0FA8:
    case id_table_purge_deleted_i_label::at_08BD0FC8:
    case id_table_purge_deleted_i_label::at_08BD0FD0:
        label_fatal(ctx, at);
    }
    purge_deleted(ctx, ctx.a0());
}

// The next node of a list walk; from the start (no current node) the head.
GUEST_FUNCTION(dlist_iter_next_b, 0x08BD0E20) {
    const u32 it = ctx.a0();
    // The next link is read at the time of the call, so the current node must not have been freed
    // since the last one. A current of 0 means the start, so calling again after the walk has run
    // to 0 begins anew at the head.
    const u32 node = get(it, dlist_iter::current);
    set(it, dlist_iter::current, node != 0 ? get(node, dlist_node::next) : get(get(it, dlist_iter::list), dlist::head));
}

// The n-th active entry of an owner: first the n-th object of the hosting or the client's object
// set that says it is active, then the owner's own list, then a fixed default record. `pos`
// picks the position (a vec3) or the orientation (a 3 x 3 matrix).
namespace {
// An entry has its position in the first 12 bytes and its matrix in the 36 after them. For entry 2
// the position is at 2 * 52 = 104 and the matrix at 116 from the start of the list.
constexpr u32 OWNER_COUNT = 20, OWNER_LIST = 24, OWNER_ENTRY_SIZE = 52, OWNER_ENTRY_MATRIX = 12;

u32 nth_in_set(CpuContext& ctx, u32 table, u32 n, bool host, bool pos) {
    // The iterator is kept in guest memory because iter_step reaches its fields by guest address.
    GuestFrame frame(ctx, 16);
    const u32 it = frame.at(0);
    set(it, hiter::table, table);
    set(it, hiter::bucket, 0u);
    set(it, hiter::node, 0u);
    set(table, hset::walks, get(table, hset::walks) + 1);
    // The walk counter has just been raised, ahead of the first step. The virtual calls in the
    // loop run game code, and if that removes an object through obj_hash_set_remove, the raised
    // counter makes it mark the node instead of freeing the one this walk stands on.
    u32 found = 0, seen = 0;
    LoopBound bound("active entry walk", CHAIN_LIMIT);
    for (;;) {
        bound.step();
        iter_step(it, true, true, host ? RootAt::object : RootAt::vbase12);
        const u32 node = get(it, hiter::node);
        if (node == 0) break;
        const u32 obj = get(node, hnode::item);
        // Host objects are called directly. For client objects the address is first moved to the
        // virtual base, using the same offset at -12 that RootAt::vbase12 uses.
        const u32 active = host ? gcall_virtual(ctx, obj, 0x3C_vb) : gcall_virtual(ctx, obj + rd32(rd32(obj) - 12), 0x38_vb);
        if (active == 0) continue;
        // `n` counts from 0 over active objects only. With objects active, inactive, active and n
        // = 1, the first raises `seen` to 1, the second is passed over and the third is chosen.
        if (seen++ == n) {
            // The result is an address inside the object, not a copy and not part of the node, so
            // it is good only while the object exists. In both layouts the matrix lies 12 bytes
            // after the position, directly behind the vec3.
            found = host ? obj + (pos ? 60u : 72u) : obj + (pos ? 8u : 20u);
            break;
        }
    }
    // The loop is left by break, not by return, so that the counter is lowered on each way out; a
    // counter left raised would turn later removals into marks with no purge to follow.
    const u32 walks = get(table, hset::walks) - 1;
    set(table, hset::walks, walks);
    // Only the outermost walk purges. If another walk is under way, the counter goes from 1 to 2
    // and back to 1 here, and the marked nodes stay for that walk to pass over.
    if (walks == 0) purge_deleted(ctx, table);
    return found;
}

u32 nth_active(CpuContext& ctx, u32 owner, u32 n, bool pos) {
    const bool host = entry::net_host_handler.get() != 0;
    // A result of 0 means the set has too few active objects. `n` is then used unchanged as the
    // list index: with 2 active objects and n = 3, entry 3 of the list is asked for, not entry 1.
    if (const u32 r = nth_in_set(ctx, host ? entry::active_set_host : entry::active_set_client, n, host, pos)) return r;
    // The owner's list is only read below its count: an index past it takes the default.
    const u32 count = rd32(owner + OWNER_COUNT);
    if (count != 0 && n < count) return rd32(owner + OWNER_LIST) + OWNER_ENTRY_SIZE * n + (pos ? 0u : OWNER_ENTRY_MATRIX);
    // Each default record is a function-local static of the game: its guard byte is set the
    // first time the record is handed out; the values are written on every use.
    if (pos) {
        if (entry::default_entry_position_guard.get() == 0) entry::default_entry_position_guard.set(1);
        const u32 d = entry::default_entry_position;
        // Writing the values on each use discards anything a caller stored in the record earlier.
        // The record is shared, so callers that fall through to it all receive the same address.
        vec3_put(d, Vec3{0.0f, -entry::default_entry_drop.get(), 0.0f});
        return d;
    }
    if (entry::default_entry_matrix_guard.get() == 0) entry::default_entry_matrix_guard.set(1);
    const u32 m = entry::default_entry_matrix;
    // Indexes 0, 4 and 8 are the multiples of 4 below 9, the diagonal of the 3 x 3 matrix, so this
    // writes the identity.
    for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    return m;
}
}  // namespace

GUEST_REGION(nth_active_entry_get, 0x08BD0084, 0x08BD014C, 0x08BD0168) {
    switch (const nth_active_entry_get_label at = GUEST_LABEL(nth_active_entry_get)) {
    case nth_active_entry_get_label::at_08BD0084:
        break;
    case nth_active_entry_get_label::at_08BD014C:
    case nth_active_entry_get_label::at_08BD0168:
        label_fatal(ctx, at);
    }
    // v0 receives the address of the position, which may lie in a live object, the owner's list or
    // the shared default, so writing through it changes that source.
    ctx.v0() = nth_active(ctx, ctx.a0(), ctx.a1(), true);
}

GUEST_REGION(nth_active_entry_matrix, 0x08BD02E4, 0x08BD03AC, 0x08BD03CC) {
    switch (const nth_active_entry_matrix_label at = GUEST_LABEL(nth_active_entry_matrix)) {
    case nth_active_entry_matrix_label::at_08BD02E4:
        break;
    case nth_active_entry_matrix_label::at_08BD03AC:
    case nth_active_entry_matrix_label::at_08BD03CC:
        label_fatal(ctx, at);
    }
    ctx.v0() = nth_active(ctx, ctx.a0(), ctx.a1(), false);
}

// Award and lock records: the definitions of the awards and of the items that unlock are read
// from the registry into small records held in hash sets (awards still open, items locked in
// game type 5, items locked in the other types), plus the sets of granted awards and of awards
// and unlocks the front end has not shown yet. The queries answer "locked?", "granted?" and
// "new?"; a developer switch makes every item free. The flow pool that hands out the records
// lives here as well.
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/render/shapes.h"

namespace {
namespace award {
constexpr Field<u32, 0> kind;
constexpr Field<u32, 4> id;
// The six words from award_kind to reward are filled by index in award_records_build, so their
// order has to match AWARD_PROPS: entry 0 lands at offset 8 and entry 5 at offset 28.
constexpr Field<i32, 8> award_kind;
constexpr Field<i32, 12> threshold;
constexpr Field<i32, 16> stat_key;
constexpr Field<i32, 20> required;
constexpr Field<i32, 24> extra_a;
constexpr Field<i32, 28> reward;
constexpr Field<u8, 32> flag;
constexpr u32 size = 36;
static_assert(fields_fit(size, kind, id, award_kind, threshold, stat_key, required, extra_a, reward, flag));
}  // namespace award


// An identity of 999 is exempt from the duplicate checks here: mode_lock_set and the unlock table
// may list it more than once, and item_is_new does not look it up in the unlock table.
constexpr u32 NO_ID = 999;
constexpr u32 MODE_LOCKED_TYPE = 5;
constexpr u32 CHAIN_LIMIT = 0x400000;
constexpr u32 SET_SIZE_LOG2 = 2;
constexpr u32 FILE_PRIORITY = 0xFFFF;
constexpr u32 BONUS_COUNTER = 7;
constexpr u32 BONUS_STEPS = 20;
constexpr u32 STAT_BLOCK = 116;  // the statistics inside the save record
constexpr u32 FOUND_SIZE = 12;
constexpr u32 FOUND_VALUE = 4;

// Registry names (hashes of the image's definitions) of the award definitions.
constexpr u32 AWARD_TYPE = 0xEF1409AFu;
constexpr u32 CHILD_KEY = 0xCCCC329Eu;
constexpr u32 LOCK_PROP = 0xB3353200u;
constexpr u32 KIND_A = 0x7523AA93u;
constexpr u32 KIND_B = 0x58BC013Bu;
constexpr u32 KIND_C = 0x76C31363u;
// award_record_kind_set stores KIND_C for this class, so code that reads the record's kind need
// not know the alias.
constexpr u32 KIND_C_ALIAS = 0x0035E57Du;
constexpr u32 AWARD_PROPS[] = {0x8FAE7A57u, 0xCDE19CADu, 0xCD56A6C0u, 0x0AA891FFu, 0xA884BEF9u, 0xF8C91842u};
constexpr u32 CHILD_CLASS = 8;  // class hash word of the child record
constexpr u32 CHILD_FIRST = 16; // first value node of the child record
constexpr u32 NODE_VALUE = 4;

// These sets hold award records, hashed by the id in their second word. The unlock table is kept
// apart, because its records carry the id in the first word.
constexpr u32 OBJ_SETS[] = {entry::award_set, entry::mode_lock_set, entry::lock_set, entry::granted_award_set,
                            entry::new_award_set_a, entry::new_award_set_b};

bool all_unlocked() { return entry::all_unlocked_switch.get() != 0; }

bool in_set(CpuContext& ctx, u32 set_addr, u32 id) { return gcall<entry::obj_hash_set_find>(ctx, set_addr, id) != 0; }

// The key is masked, not divided, so the bucket count must be a power of two. With 4 buckets, key
// 10 goes to bucket 2, which is 8 bytes into the array.
u32 bucket_addr(u32 table, u32 key) { return get(table, hset::buckets) + 4 * (key & (get(table, hset::size) - 1)); }

// The live node of the unlock table whose record carries `id` in its first word, or 0.
u32 new_unlock_node(u32 id) {
    const u32 table = entry::new_unlock_table;
    LoopBound bound("new unlock lookup", CHAIN_LIMIT);
    for (u32 node = rd32(bucket_addr(table, id)); node != 0; node = get(node, hnode::next)) {
        bound.step();
        // Nodes marked deleted can still be linked in the chain, so they are stepped over and do
        // not end the search.
        if (get(node, hnode::deleted) == 0 && rd32(get(node, hnode::item)) == id) return node;
    }
    return 0;
}

// Lists `item` first in the bucket of `key`, in a node the table hands out (or the heap does).
void push_node(CpuContext& ctx, u32 table, u32 key, u32 item) {
    // Nothing here looks for duplicates; the callers do that. The allocate and release hooks of a
    // table must belong together, because free_nodes hands the node to release, or to the heap
    // when there is none.
    const u32 hook = get(table, hset::allocate);
    const u32 node = hook != 0 ? gcall_addr(ctx, hook, table) : gcall<entry::cxx_operator_new>(ctx, hnode::size);
    if (node == 0) return;  // the pool is exhausted: the record stays unlisted
    const u32 head = bucket_addr(table, key);
    set(node, hnode::item, item);
    set(node, hnode::next, rd32(head));
    set(node, hnode::deleted, u8{0});
    // The new node has taken over the old head before it becomes the head; the other way round the
    // rest of the chain would be lost.
    wr32(head, node);
    set(table, hset::count, get(table, hset::count) + 1);
}

// Frees every node of a table and leaves its buckets and count at zero.
void free_nodes(CpuContext& ctx, u32 table) {
    // The nodes alone are freed, not the records they point to. item is not read either, so this
    // works after the records are gone.
    const u32 size = get(table, hset::size);
    for (u32 b = 0; b < size; ++b) {
        const u32 head = get(table, hset::buckets) + 4 * b;
        LoopBound bound("award set free", CHAIN_LIMIT);
        for (u32 node = rd32(head); node != 0;) {
            bound.step();
            // The link is read before the node is released, since its memory may be reused at
            // once.
            const u32 next = get(node, hnode::next);
            if (const u32 release = get(table, hset::release)) gcall_addr(ctx, release, node);
            else gcall<entry::cxx_operator_delete>(ctx, node);
            node = next;
        }
        wr32(head, 0);
    }
    set(table, hset::count, 0u);
}

// A property that is missing and one that is stored as 0 look the same to the caller.
i32 property_or_zero(CpuContext& ctx, u32 item, u32 hash) {
    GuestFrame frame(ctx, FOUND_SIZE);
    const u32 found = frame.at(0);
    for (u32 w = 0; w < FOUND_SIZE; w += 4) wr32(found + w, 0);
    if (gcall<entry::table_find>(ctx, item, hash, found) == 0) return 0;
    return (i32)rd32(found + FOUND_VALUE);
}

// A cleared record from the flow pool with its kind and identity, or 0 when the pool is empty.
u32 new_record(CpuContext& ctx, u32 child) {
    const u32 r = gcall<entry::flow_pool_alloc>(ctx, award::size);
    if (r == 0) return 0;
    // The loop clears offsets 0 to 31 and the byte at 32 follows. This matters because
    // award_record_kind_set may return without writing kind and id, and lock records get just one
    // of the six property words.
    for (u32 w = 0; w < 32; w += 4) wr32(r + w, 0);
    set(r, award::flag, u8{0});
    gcall<entry::award_record_kind_set>(ctx, r, child);
    return r;
}

}  // namespace

// a0 size; v0 a block of the flow pool, or 0 for size 0 or before the pool exists.
GUEST_REGION(flow_pool_alloc, 0x089E06B0, 0x089E06DC) {
    switch (const flow_pool_alloc_label at = GUEST_LABEL(flow_pool_alloc)) {
    case flow_pool_alloc_label::at_089E06B0:
        break;
    case flow_pool_alloc_label::at_089E06DC:
        label_fatal(ctx, at);
    }
    const u32 size = ctx.a0(), pool = entry::flow_pool.get();
    ctx.v0() = size != 0 && pool != 0 ? gcall<entry::locked_pool_alloc>(ctx, pool, size) : 0u;
}

GUEST_REGION(flow_pool_free, 0x089E06FC, 0x089E072C) {
    switch (const flow_pool_free_label at = GUEST_LABEL(flow_pool_free)) {
    case flow_pool_free_label::at_089E06FC:
        break;
    case flow_pool_free_label::at_089E072C:
        label_fatal(ctx, at);
    }
    const u32 block = ctx.a0(), pool = entry::flow_pool.get();
    // A block of 0 is ignored, and without a pool the call does nothing, so callers need not test
    // for either.
    if (block != 0 && pool != 0) gcall<entry::locked_pool_free>(ctx, pool, block);
}

// The node hook of the sets.
GUEST_FUNCTION(flow_pool_alloc12, 0x089E0744) { ctx.v0() = gcall<entry::flow_pool_alloc>(ctx, hnode::size); }

// The identity serves as its own hash, so ids that differ by a multiple of the bucket count share
// a bucket.
GUEST_FUNCTION(obj_hash, 0x089DADC4) { ctx.v0() = get(ctx.a0(), award::id); }

// The kind comes from the child's class; the identity from the item its first value names.
GUEST_REGION(award_record_kind_set, 0x089DADCC, 0x089DAE08, 0x089DAE10, 0x089DAE3C) {
    switch (const award_record_kind_set_label at = GUEST_LABEL(award_record_kind_set)) {
    case award_record_kind_set_label::at_089DADCC:
        break;
    case award_record_kind_set_label::at_089DAE08:
    case award_record_kind_set_label::at_089DAE10:
    case award_record_kind_set_label::at_089DAE3C:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0(), child = ctx.a1();
    if (child == 0) return;
    u32 kind = 0;
    switch (rd32(child + CHILD_CLASS)) {
    case KIND_A: kind = KIND_A; break;
    case KIND_B: kind = KIND_B; break;
    case KIND_C:
    case KIND_C_ALIAS: kind = KIND_C; break;
    // An unknown class leaves both kind and id untouched, so a record fresh from new_record keeps
    // 0 in both.
    default: return;
    }
    set(r, award::kind, kind);
    const u32 first = rd32(child + CHILD_FIRST);
    set(r, award::id, first != 0 ? rd32(first + NODE_VALUE) : 0u);
}

GUEST_REGION(award_records_build, 0x089DB298, 0x089DB3B0, 0x089DB424, 0x089DB480, 0x089DB57C) {
    switch (const award_records_build_label at = GUEST_LABEL(award_records_build)) {
    case award_records_build_label::at_089DB298:
        break;
    case award_records_build_label::at_089DB3B0:
    case award_records_build_label::at_089DB424:
    case award_records_build_label::at_089DB480:
    case award_records_build_label::at_089DB57C:
        label_fatal(ctx, at);
    }
    const u32 n = gcall<entry::registry_type_entry_count>(ctx, AWARD_TYPE);
    // The hooks go in before the first insert: nodes have to come from the same pool that the
    // release hook later returns them to.
    const u32 alloc = guest_entry_address(entry::flow_pool_alloc12);
    const u32 release = guest_entry_address(entry::flow_pool_free);
    for (const u32 s : OBJ_SETS) {
        set(s, hset::allocate, alloc);
        set(s, hset::release, release);
    }
    set(entry::new_unlock_table, hset::allocate, alloc);
    set(entry::new_unlock_table, hset::release, release);
    for (u32 i = 0; i < n; ++i) {
        const u32 def = gcall<entry::registry_entry_at>(ctx, AWARD_TYPE, i);
        if (def == 0) continue;
        const u32 child = gcall<entry::table_find_entry>(ctx, def, CHILD_KEY, 1u);
        if (child == 0) continue;
        // The item is the value in the child's first node, the same word that
        // award_record_kind_set stores as the identity, so a record's id is the item its
        // properties are read from.
        const u32 first = rd32(child + CHILD_FIRST);
        const u32 item = first != 0 ? rd32(first + NODE_VALUE) : 0u;
        if (item == 0) continue;
        GuestFrame frame(ctx, FOUND_SIZE);
        const u32 found = frame.at(0);
        for (u32 w = 0; w < FOUND_SIZE; w += 4) wr32(found + w, 0);
        if (gcall<entry::table_find>(ctx, item, LOCK_PROP, found) == 0) {
            const u32 r = new_record(ctx, child);
            if (r == 0) continue;
            for (u32 k = 0; k < 6; ++k) wr32(r + 8 + 4 * k, (u32)property_or_zero(ctx, item, AWARD_PROPS[k]));
            gcall<entry::obj_hash_set_insert>(ctx, u32{entry::award_set}, r);
            continue;
        }
        // An item without LOCK_PROP is an award and has been dealt with above. A value of 0 puts
        // it in lock_set and 1 in mode_lock_set; anything else is dropped before a record is taken
        // from the pool.
        const u8 lock = rd8(found + FOUND_VALUE);
        if (lock != 0 && lock != 1) continue;
        const u32 r = new_record(ctx, child);
        if (r == 0) continue;
        set(r, award::award_kind, property_or_zero(ctx, item, AWARD_PROPS[0]));
        if (lock == 0) {
            gcall<entry::obj_hash_set_insert>(ctx, u32{entry::lock_set}, r);
            continue;
        }
        // Game type 5: a second record of an identity already listed stays out of the set.
        const u32 id = get(r, award::id);
        if (id == NO_ID || !in_set(ctx, entry::mode_lock_set, id)) push_node(ctx, entry::mode_lock_set, id, r);
    }
    // The refresh ends the build, so the sets of new awards and the unlock table are empty when it
    // returns.
    gcall<entry::award_records_refresh>(ctx);
}

GUEST_FUNCTION(stat_bonus_command, 0x089DB6C0) {
    // A low byte of 0 in a0 makes 20 calls on counter 7 of the save's statistics; other values
    // change nothing. The answer is 1 either way.
    if ((ctx.a0() & 0xFFu) == 0)
        for (u32 k = 0; k < BONUS_STEPS; ++k) gcall<entry::stat_counter_add>(ctx, entry::save_record + STAT_BLOCK, BONUS_COUNTER);
    ctx.v0() = 1;
}

// Gives every record back to the pool and leaves every set empty.
GUEST_REGION(award_records_teardown, 0x089DAE70, 0x089DAEF0, 0x089DAF1C, 0x089DAF48, 0x089DAF70, 0x089DAFC8, 0x089DB064) {
    switch (const award_records_teardown_label at = GUEST_LABEL(award_records_teardown)) {
    case award_records_teardown_label::at_089DAE70:
        break;
    case award_records_teardown_label::at_089DAEF0:
    case award_records_teardown_label::at_089DAF1C:
    case award_records_teardown_label::at_089DAF48:
    case award_records_teardown_label::at_089DAF70:
    case award_records_teardown_label::at_089DAFC8:
    case award_records_teardown_label::at_089DB064:
        label_fatal(ctx, at);
    }
    // These four sets own the records, and each record met goes back to the pool. A record must
    // therefore be in no more than one of them at a time, or it would be freed twice. The sets of
    // new awards repeat records of granted_award_set and so are left out.
    for (const u32 s : {u32{entry::award_set}, u32{entry::mode_lock_set}, u32{entry::lock_set}, u32{entry::granted_award_set}}) {
        GuestFrame frame(ctx, hiter::size);
        const u32 it = frame.at(0);
        set(it, hiter::table, s);
        set(it, hiter::bucket, 0u);
        set(it, hiter::node, 0u);
        LoopBound bound("award set teardown", CHAIN_LIMIT);
        for (;;) {
            bound.step();
            gcall<entry::obj_hash_set_iter_next>(ctx, it);
            const u32 node = get(it, hiter::node);
            if (node == 0) break;
            const u32 r = get(node, hnode::item);
            // Removing the current node frees it: step back to its bucket's start first.
            set(it, hiter::node, 0u);
            // The removal is given the record itself, so it has to come before the record's block
            // returns to the pool.
            gcall<entry::obj_hash_set_remove>(ctx, s, r);
            gcall<entry::flow_pool_free>(ctx, r);
        }
    }
    // Just the nodes go here: award_granted_add lists the same records in granted_award_set, and
    // the loop above has already freed those. The records of the unlock table are not given back
    // here either.
    free_nodes(ctx, entry::new_award_set_a);
    free_nodes(ctx, entry::new_unlock_table);
    gcall<entry::obj_hash_set_clear>(ctx, u32{entry::new_award_set_b});
}

GUEST_FUNCTION(award_records_teardown_b, 0x089DB27C) { gcall<entry::award_records_teardown>(ctx); }

GUEST_FUNCTION(award_records_reload, 0x089DB7A0) {
    // The teardown has to come first; building on full sets would read each definition into a
    // second record.
    gcall<entry::award_records_teardown>(ctx);
    gcall<entry::award_records_build>(ctx);
}

// Marks what the save already earned, without notices, and forgets it as new.
GUEST_FUNCTION(award_records_refresh, 0x089DB1C8) {
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
    gcall<entry::award_check_all>(ctx, entry::save_record, 0u);
    // The clears follow the checks, so whatever the checks list as new is dropped again.
    gcall<entry::obj_hash_set_clear>(ctx, u32{entry::new_award_set_a});
    gcall<entry::obj_hash_set_clear>(ctx, u32{entry::new_award_set_b});
    free_nodes(ctx, entry::new_unlock_table);
}

GUEST_FUNCTION(new_awards_a_clear, 0x089DB21C) { gcall<entry::obj_hash_set_clear>(ctx, u32{entry::new_award_set_a}); }
GUEST_FUNCTION(new_awards_b_clear, 0x089DB23C) { gcall<entry::obj_hash_set_clear>(ctx, u32{entry::new_award_set_b}); }
GUEST_FUNCTION(new_unlocks_clear, 0x089DB25C) { free_nodes(ctx, entry::new_unlock_table); }

GUEST_REGION(award_commands_register, 0x089DB714, 0x089DB750, 0x089DB774) {
    switch (const award_commands_register_label at = GUEST_LABEL(award_commands_register)) {
    case award_commands_register_label::at_089DB714:
        break;
    case award_commands_register_label::at_089DB750:
    case award_commands_register_label::at_089DB774:
        label_fatal(ctx, at);
    }
    // Each name is looked up before it is added, so a repeated call does not register it twice.
    if (gcall<entry::console_has>(ctx, u32{entry::award_switch_name}) == 0)
        gcall<entry::console_add_bool>(ctx, u32{entry::award_switch_name}, entry::all_unlocked_switch.addr, 1u, 0u);
    if (gcall<entry::console_has_command>(ctx, u32{entry::award_command_name}) == 0)
        gcall<entry::console_add_command_kind0>(ctx, u32{entry::award_command_name},
                                                guest_entry_address(entry::stat_bonus_command), 1u, 0u);
}

GUEST_REGION(item_is_locked, 0x089DB7C4, 0x089DB7FC) {
    switch (const item_is_locked_label at = GUEST_LABEL(item_is_locked)) {
    case item_is_locked_label::at_089DB7C4:
        break;
    case item_is_locked_label::at_089DB7FC:
        label_fatal(ctx, at);
    }
    const u32 id = ctx.a0();
    bool locked = false;
    if (!all_unlocked()) {
        const bool mode5 = (u32)entry::session_game_type.get() == MODE_LOCKED_TYPE;
        // Membership in award_set locks an item in all game types, while each lock set counts in
        // its own types. An id found just in mode_lock_set is locked in type 5 and free in type 0.
        locked = in_set(ctx, entry::award_set, id) || (mode5 && in_set(ctx, entry::mode_lock_set, id)) ||
                 (!mode5 && in_set(ctx, entry::lock_set, id));
    }
    ctx.v0() = locked ? 1u : 0u;
}

GUEST_REGION(award_is_granted, 0x089DB898, 0x089DB8C0) {
    switch (const award_is_granted_label at = GUEST_LABEL(award_is_granted)) {
    case award_is_granted_label::at_089DB898:
        break;
    case award_is_granted_label::at_089DB8C0:
        label_fatal(ctx, at);
    }
    const u32 id = ctx.a0();
    // With the switch on, every id counts as granted, even one that was never listed.
    ctx.v0() = all_unlocked() || in_set(ctx, entry::granted_award_set, id) ? 1u : 0u;
}

GUEST_REGION(item_is_new, 0x089DB8DC, 0x089DB8FC) {
    switch (const item_is_new_label at = GUEST_LABEL(item_is_new)) {
    case item_is_new_label::at_089DB8DC:
        break;
    case item_is_new_label::at_089DB8FC:
        label_fatal(ctx, at);
    }
    const u32 id = ctx.a0();
    bool fresh = false;
    if (!all_unlocked()) {
        // With the switch on, nothing is new. Id 999 can be new through the award sets but not
        // through the unlock table, where it may be listed several times.
        fresh = in_set(ctx, entry::new_award_set_a, id) || in_set(ctx, entry::new_award_set_b, id) ||
                (id != NO_ID && new_unlock_node(id) != 0);
    }
    ctx.v0() = fresh ? 1u : 0u;
}

GUEST_REGION(award_granted_add, 0x089DB9B8, 0x089DBA10, 0x089DBA2C) {
    switch (const award_granted_add_label at = GUEST_LABEL(award_granted_add)) {
    case award_granted_add_label::at_089DB9B8:
        break;
    case award_granted_add_label::at_089DBA10:
    case award_granted_add_label::at_089DBA2C:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    const u32 kind = get(r, award::kind);
    // KIND_A has a set of its own and the other two kinds share one, so each group can be cleared
    // separately. A record whose kind is none of the three goes into the granted set alone.
    if (kind == KIND_A) gcall<entry::obj_hash_set_insert>(ctx, u32{entry::new_award_set_a}, r);
    else if (kind == KIND_B || kind == KIND_C) gcall<entry::obj_hash_set_insert>(ctx, u32{entry::new_award_set_b}, r);
    gcall<entry::obj_hash_set_insert>(ctx, u32{entry::granted_award_set}, r);
}

GUEST_REGION(unlock_new_add, 0x089DBA4C, 0x089DBAAC) {
    switch (const unlock_new_add_label at = GUEST_LABEL(unlock_new_add)) {
    case unlock_new_add_label::at_089DBA4C:
        break;
    case unlock_new_add_label::at_089DBAAC:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    // The first word is the id here, while an award record has its kind there; an award record
    // passed in would be filed under its kind.
    const u32 id = rd32(r);
    // A repeated id keeps the record that was listed first and adds no node.
    if (id != NO_ID && new_unlock_node(id) != 0) return;
    push_node(ctx, entry::new_unlock_table, id, r);
}

// Start-up builds the colours and the empty sets; shut-down empties the sets and frees their
// bucket arrays. The last label is the constructor's entry: (1, 0xFFFF) whatever the arguments
// say. Nothing says what the registers hold at the other labels.
GUEST_REGION(award_file_static_init, 0x089DBB04, 0x089DBC58, 0x089DBC68, 0x089DBC78, 0x089DBC88, 0x089DBC98, 0x089DBCA8, 0x089DBCB8, 0x089DBDC8) {
    using L = award_file_static_init_label;
    u32 construct = ctx.a0(), priority = ctx.a1();
    switch (const L at = GUEST_LABEL(award_file_static_init)) {
    case L::at_089DBB04:
        break;
    case L::at_089DBC58: case L::at_089DBC68: case L::at_089DBC78: case L::at_089DBC88: case L::at_089DBC98:
    case L::at_089DBCA8: case L::at_089DBCB8:
        label_fatal(ctx, at);
    case L::at_089DBDC8:
        construct = 1;
        priority = FILE_PRIORITY;
        break;
    }
    if (priority != FILE_PRIORITY) return;
    if (construct == 1) {
        const float s = entry::award_colour_factor.get();
        rgbaf_set_scaled(entry::award_colour_a, s, 80.0f, 108.0f, 179.0f, 255.0f);
        rgbaf_set_scaled(entry::award_colour_b, s, 179.0f, 47.0f, 47.0f, 255.0f);
        rgbaf_set_scaled(entry::award_colour_c, s, 255.0f, 255.0f, 255.0f, 255.0f);
        for (const u32 set_addr : OBJ_SETS) gcall<entry::obj_hash_set_init>(ctx, set_addr, SET_SIZE_LOG2);
        gcall<entry::obj_hash_set_init>(ctx, u32{entry::new_unlock_table}, SET_SIZE_LOG2);
        return;
    }
    // A phase other than 1 or 0 does nothing.
    if (construct != 0) return;
    // The nodes are cleared while the bucket array still exists, because the chains start in it;
    // the array is deleted afterwards.
    gcall<entry::obj_hash_set_clear_b>(ctx, u32{entry::new_unlock_table});
    gcall<entry::cxx_operator_delete_array>(ctx, get(entry::new_unlock_table, hset::buckets));
    // The sets go in the reverse order of their construction. k is unsigned, so it is tested
    // before it is lowered: the body sees 5 down to 0 and the loop then ends without using a
    // wrapped index.
    for (u32 k = 6; k-- > 0;) {
        gcall<entry::obj_hash_set_clear>(ctx, OBJ_SETS[k]);
        gcall<entry::cxx_operator_delete_array>(ctx, get(OBJ_SETS[k], hset::buckets));
    }
}

// The phase of 0 selects the tear-down half, and the priority has to match or the call would
// return at once.
GUEST_FUNCTION(award_file_static_fini, 0x089DBDE8) { gcall<entry::award_file_static_init>(ctx, 0u, FILE_PRIORITY); }

// The rules classes' container instances: id table finds, walk steps and purges of both
// element layouts, the list copies, the keyed lists of a game-type manager, and the inline
// destructors and trivial methods.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"
#include "game/math/dlist.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_rules_containers_unit_test {
namespace {
using namespace logic_test;

// The pieces below must stay apart. KeyedListsOfTheManager also uses AREA + 0xC0 and + 0xE0, and
// object slots run from +0x1000 up to the table word written at OBJ_VT - 16, so object indices up
// to 110 fit.
constexpr u32 AREA = 0x09BC0000u;
constexpr u32 TABLE = AREA;             // an id table record
constexpr u32 ITER = AREA + 0x40;       // an iterator {table, bucket, node}
constexpr u32 LIST_A = AREA + 0x80;     // a DList
constexpr u32 OBJS = AREA + 0x1000;     // objects, 0x100 apart
constexpr u32 OBJ_VT = AREA + 0x8000;   // the virtual-base objects' table (address point +0x20)
constexpr u32 VB = 0x40;                // where their id-carrying base lies

u32 obj_at(u32 i) { return OBJS + 0x100 * i; }

// An object of layout `f` with `id`, being removed when `removing`.
u32 object(u32 i, Flavour f, u32 id, bool removing = false) {
    // The whole slot is cleared first because tests build the same slot again for the next copy,
    // often in the other layout, and stale words would otherwise carry over.
    const u32 o = obj_at(i);
    for (u32 off = 0; off < 0x100; off += 4) wr32(o + off, 0);
    const u32 root = f == Flavour::game ? o : o + VB;
    // In the virtual-base layout the object's first word points at a table whose word 16 bytes
    // below the address point gives the distance to the base. The id then lies at o + 0x44 and the
    // removal half-word at o + 0x4A, instead of o + 4 and o + 10.
    if (f != Flavour::game) {
        wr32(o, OBJ_VT);
        wr32(OBJ_VT - 16, VB);
    }
    wr32(root + 4, id);
    wr16(root + 10, removing ? 1 : 0);
    return o;
}

// The node of `table` holding `obj`, or 0.
u32 id_table_node_of(u32 table, u32 obj) {
    // Scans each bucket instead of hashing the id, and compares object addresses, so two objects
    // sharing an id are told apart. Marks are ignored, so a node already marked deleted is still
    // found.
    for (u32 b = 0; b < get(table, idtab::size); ++b)
        for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
            if (get(n, idnode::item) == obj) return n;
    // Tests write through the result without checking it, so the object they ask for must be in
    // the table.
    return 0;
}

class RulesContainersTest : public KindNodeFixture {
protected:
    // A table of 2^log2 buckets holding the objects, each pushed at its bucket's head.
    void fill(std::initializer_list<u32> objs, Flavour f, u32 log2 = 2) {
        // Setting up the same record again starts each round with an empty table. The default log2
        // of 2 gives four buckets, so an id lands in bucket id & 3.
        id_table_init(ctx, TABLE, log2);
        // Since each push goes to the head, the object listed last is met first in its bucket.
        for (u32 o : objs) id_table_push(ctx, TABLE, o, root_id(o, f));
    }
    u32 find(const GuestEntry& e, u32 id, u32 skip) {
        // The marker keeps a value left over from an earlier call from passing as this call's
        // result.
        ctx.v1() = 0xDEAD;
        const u32 r = call_at(guest_entry_address(e), {TABLE, id, skip});
        EXPECT_EQ(ctx.v1(), r) << "the result is left in v1 too";
        return r;
    }
    // A zero entry means no node has been visited yet, so the first step starts at the head of the
    // given bucket.
    void iter_start(u32 bucket = 0) {
        set(ITER, idtab_iter::table, TABLE);
        set(ITER, idtab_iter::bucket, bucket);
        set(ITER, idtab_iter::entry, 0u);
    }
    std::vector<u32> walk(const GuestEntry& e, u32 skip) {
        std::vector<u32> out;
        iter_start();
        // The bound ends the walk even if a step keeps returning to the same nodes; the overlong
        // list then fails the caller's comparison.
        for (u32 k = 0; k < 64; ++k) {
            call_at(guest_entry_address(e), {ITER, skip});
            // The step reports through the iterator, not its return value: the entry word holds
            // the current node, and zero marks the end.
            const u32 node = get(ITER, idtab_iter::entry);
            if (node == 0) break;
            out.push_back(get(node, idnode::item));
        }
        return out;
    }
};

// One copy of the find and one of the walk step, with the object layout both expect. Each test
// uses just the member it is about, so the other is a filler there.
struct Flavoured {
    const GuestEntry* find;
    const GuestEntry* step;
    Flavour f;
};

TEST_F(RulesContainersTest, FindsOfBothLayouts) {
    const Flavoured copies[] = {
        {&entry::id_table_find_table_x, &entry::id_table_iter_next_x, Flavour::game},
        {&entry::id_table_find_e, &entry::id_table_iter_next_e, Flavour::game},
        {&entry::id_table_find_h, &entry::id_table_iter_next_table_h, Flavour::game},
        {&entry::id_table_find_table_r, &entry::id_table_iter_next_r, Flavour::id_vbase},
        {&entry::id_table_find_table_t, &entry::id_table_iter_next_t, Flavour::id_vbase},
        {&entry::id_table_find_p, &entry::id_table_iter_next_q, Flavour::id_vbase},
    };
    for (const Flavoured& c : copies) {
        SCOPED_TRACE(c.f == Flavour::game ? "direct" : "virtual base");
        // Same bucket (ids 5 and 9 of four buckets): the one being removed lies nearer the head.
        const u32 live = object(0, c.f, 5), removing = object(1, c.f, 5, true), other = object(2, c.f, 9);
        // The chain becomes removing, other, live. A find of id 5 that skips objects being removed
        // has to pass two nodes before it reaches the live one.
        fill({live, other, removing}, c.f);
        EXPECT_EQ(find(*c.find, 5, 1), live) << "passed over the removing one";
        EXPECT_EQ(find(*c.find, 5, 0x100), removing) << "only the low byte of the flag counts";
        EXPECT_EQ(find(*c.find, 9, 1), other);
        // Id 13 shares bucket 1 with 5 and 9, so the whole chain is compared without a match,
        // while 999 falls in bucket 3, which is empty.
        EXPECT_EQ(find(*c.find, 13, 1), 0u);
        EXPECT_EQ(find(*c.find, 999, 0), 0u);
        set(id_table_node_of(TABLE, removing), idnode::deleted, 1);
        // Skipping is off here, so the removing object would be the answer if its node were not
        // marked: the node's mark and the object's own removal flag are separate conditions.
        EXPECT_EQ(find(*c.find, 5, 0), live) << "a marked node is never found";
        // A table without buckets finds nothing (the mask would be all ones).
        set(TABLE, idtab::size, 0u);
        EXPECT_EQ(find(*c.find, 5, 0), 0u);
    }
}

TEST_F(RulesContainersTest, WalkStepsOfBothLayouts) {
    const Flavoured copies[] = {
        {&entry::id_table_find_e, &entry::id_table_iter_next_v, Flavour::game},
        {&entry::id_table_find_e, &entry::id_table_iter_next_y, Flavour::game},
        {&entry::id_table_find_e, &entry::id_table_iter_next_z, Flavour::game},
        {&entry::id_table_find_e, &entry::id_table_iter_next_table_da2ec, Flavour::game},
        {&entry::id_table_find_e, &entry::id_table_iter_next_anon9, Flavour::game},
        {&entry::id_table_find_p, &entry::id_table_iter_next_anon2, Flavour::id_vbase},
        {&entry::id_table_find_p, &entry::id_table_iter_next_manager, Flavour::id_vbase},
    };
    for (const Flavoured& c : copies) {
        // Ids 4 and 8 share bucket 0, 6 goes to bucket 2 and 7 to bucket 3, so one walk meets a
        // chain, an empty bucket and a last bucket with nothing to give.
        const u32 a = object(0, c.f, 4), b = object(1, c.f, 8, true), d = object(2, c.f, 6), e = object(3, c.f, 7);
        fill({a, b, d, e}, c.f);
        set(id_table_node_of(TABLE, e), idnode::deleted, 1);
        // Buckets in order, each from its head: {b, a}, {}, {d}, {e marked}.
        EXPECT_EQ(walk(*c.step, 0), (std::vector<u32>{b, a, d}));
        // With the skip flag set, b drops out because its object is being removed, though its node
        // is unmarked.
        EXPECT_EQ(walk(*c.step, 1), (std::vector<u32>{a, d}));
        EXPECT_EQ(get(ITER, idtab_iter::bucket), 4u) << "the end leaves the index at the bucket count";
        // A start at or past the bucket count ends at once.
        iter_start(4);
        call_at(guest_entry_address(*c.step), {ITER, 0});
        EXPECT_EQ(get(ITER, idtab_iter::entry), 0u);
        // No live node at all.
        for (u32 o : {a, b, d}) set(id_table_node_of(TABLE, o), idnode::deleted, 1);
        // With e marked earlier, all four nodes are now marked. The walk resets the iterator to
        // bucket 0, so the step must cross all the buckets in a single call.
        EXPECT_TRUE(walk(*c.step, 0).empty());
        EXPECT_EQ(get(ITER, idtab_iter::bucket), 4u);
    }
}

TEST_F(RulesContainersTest, PurgesFreeTheMarkedNodes) {
    for (const GuestEntry* purge : {&entry::id_table_purge_deleted_e, &entry::id_table_purge_deleted_q,
                                    &entry::id_table_purge_deleted_y, &entry::id_table_purge_deleted_x}) {
        // Ids 4 and 8 form one chain in bucket 0, so the purge has to unlink a head node and the
        // node behind it. Id 6 in bucket 2 must survive.
        const u32 a = object(0, Flavour::game, 4), b = object(1, Flavour::game, 8), d = object(2, Flavour::game, 6);
        fill({a, b, d}, Flavour::game);
        set(id_table_node_of(TABLE, a), idnode::deleted, 1);
        set(id_table_node_of(TABLE, b), idnode::deleted, 1);
        call_at(guest_entry_address(*purge), {TABLE});
        // The first word of the bucket array is the head of bucket 0.
        EXPECT_EQ(rd32(get(TABLE, idtab::buckets)), 0u) << "a bucket of marked nodes ends empty";
        EXPECT_EQ(get(TABLE, idtab::count), 1u);
        EXPECT_NE(id_table_node_of(TABLE, d), 0u);
    }
}

TEST_F(RulesContainersTest, ListCopies) {
    dlist_init(LIST_A, 0u, 0u);
    gcall<entry::dlist_insert>(ctx, u32{LIST_A}, 7u, 1u);
    const u32 only = get(LIST_A, dlist::head);
    EXPECT_EQ(get(LIST_A, dlist::tail), only) << "the first node at the front is head and tail";
    gcall<entry::dlist_unlink>(ctx, u32{LIST_A}, only);
    EXPECT_EQ(get(LIST_A, dlist::head), 0u);
    EXPECT_EQ(get(LIST_A, dlist::tail), 0u);
    EXPECT_EQ(get(LIST_A, dlist::count), 0u);
    gcall<entry::dlist_unlink>(ctx, u32{LIST_A}, 0u);  // no node: nothing
    // The last argument picks the front by its low byte, so 0x100 still appends. The list grows as
    // 2, then 1 2, then 1 2 2, then 1 2 2 3.
    for (const auto& [v, front] : {std::pair<u32, u32>{2, 0}, {1, 1}, {2, 0}, {3, 0x100}}) gcall<entry::dlist_insert>(ctx, u32{LIST_A}, v, front);
    EXPECT_EQ(gcall<entry::dlist_remove_value>(ctx, u32{LIST_A}, 2u), 1u);
    std::vector<u32> values;
    for (u32 n = get(LIST_A, dlist::head); n != 0; n = get(n, dlist_node::next)) values.push_back(get(n, dlist_node::value));
    EXPECT_EQ(values, (std::vector<u32>{1, 2, 3})) << "only the 2 nearest the head goes";
    // A value that is not in the list gives 0 and leaves the count alone.
    EXPECT_EQ(gcall<entry::dlist_remove_value>(ctx, u32{LIST_A}, 9u), 0u);
    EXPECT_EQ(get(LIST_A, dlist::count), 3u);
}

TEST_F(RulesContainersTest, KeyedListsOfTheManager) {
    gcall<entry::engine_pools_init>(ctx);
    const u32 lists = AREA + 0xC0;
    for (u32 i = 0; i < klists::size; i += 4) wr32(lists + i, 0);
    // Three objects of keys 9, 3, 9 pending (key in the object's own half-word +8), one of key 0.
    const u32 objs[] = {object(0, Flavour::game, 100), object(1, Flavour::game, 101), object(2, Flavour::game, 102),
                        object(3, Flavour::game, 103)};
    // The repeated 9 tests the order inside a group, the 3 inserted after it tests the sorting of
    // groups, and the 0 is a key the merge does not take.
    const u16 keys[] = {9, 3, 9, 0};
    for (u32 i = 0; i < 4; ++i) {
        wr16(objs[i] + 8, keys[i]);
        keyed_lists_insert(ctx, lists, objs[i], Flavour::game);
    }
    // The inserted entries wait on the pending list until this merge sorts them into groups, so
    // the iterator below may read the first group only afterwards.
    call_at(guest_entry_address(entry::keyed_lists_merge_pending_3), {lists});
    std::vector<u32> order;
    const u32 it = AREA + 0xE0;
    put_words(it, {lists, get(lists, klists::groups), 0});
    for (u32 k = 0; k < 16; ++k) {
        call_at(guest_entry_address(entry::nested_list_iter_next), {it});
        const u32 e = rd32(it + 8);
        if (e == 0) break;
        order.push_back(get(e, kentry::object));
    }
    EXPECT_EQ(order, (std::vector<u32>{objs[1], objs[2], objs[0]})) << "groups by rising key, newest first";
    EXPECT_NE(get(lists, klists::pending), 0u) << "the key-0 object stays pending";
    // Marked entries go; a group left empty goes with them.
    set(get(get(lists, klists::groups), kgroup::entries), kentry::deleted, 1);
    // The first group has key 3 and a single entry, which was just marked. Once that group is
    // dropped, the key 9 group heads the list.
    call_at(guest_entry_address(entry::keyed_lists_purge_marked), {lists});
    EXPECT_EQ(get(get(lists, klists::groups), kgroup::key), 9u);
}

TEST_F(RulesContainersTest, InlineMethods) {
    // The logic node destructor copies: back to the logic node's table, the deleting ones free.
    const u32 n = gcall<entry::cxx_operator_new>(ctx, 32u);
    // A dummy table word, so the check below can pass only if the destructor writes the table
    // address itself.
    wr32(n, 0x1234);
    // This one leaves the storage allocated, which is why the same block can be reused for the
    // deleting copy. After that call the block must not be touched.
    gcall<entry::rules_node_destruct>(ctx, n);
    EXPECT_EQ(rd32(n), u32{entry::node_base_vtable});
    wr32(n, 0x1234);
    gcall<entry::rules_node_delete>(ctx, n);
    // The strategy classes' deleting destructors: the base's teardown, then the storage.
    for (const GuestEntry* del : {&entry::kind1021_delete, &entry::kind1022_delete, &entry::kind1023_delete,
                                  &entry::kind1024_delete, &entry::kind1026_delete}) {
        // Taken before the allocation, so equal lists afterwards show that the node's block is
        // gone and that no other block was left behind or freed.
        const std::vector<u32> before = heap_live_blocks();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, kind_a::size);
        // Fresh storage is not assumed to be zero, and the teardown reads these words.
        for (u32 at : {kind_a::id_set, kind_a::group_a, kind_a::group_b}) wr32(node + at, 0);  // no selectors to free
        set(node, kind_a::chain, 0u);
        call_at(guest_entry_address(*del), {node});
        EXPECT_EQ(heap_live_blocks(), before) << "the storage freed";
    }
    for (const GuestEntry* zero : {&entry::rules_method_return_0_be1c, &entry::rules_method_return_0_c034, &entry::rules_method_return_0_c03c,
                                   &entry::rules_method_return_0_c044, &entry::rules_method_return_0_c04c, &entry::rules_method_return_0_c054,
                                   &entry::rules_method_return_0_c0f0, &entry::rules_method_return_0_c100, &entry::rules_method_return_0_c108,
                                   &entry::rules_method_return_0_c110, &entry::rules_method_return_0_c1ac, &entry::rules_method_return_0_c1b4,
                                   &entry::rules_method_return_0_c2a4, &entry::rules_method_return_0_c2ac, &entry::rules_method_return_0_c550}) {
        // A nonzero value is placed in the result register first, so a method that writes nothing
        // would return 5 and fail.
        ctx.v0() = 5;
        EXPECT_EQ(call_at(guest_entry_address(*zero), {1, 2}), 0u);
    }
    // The reverse check: the empty method must leave the 5 in place.
    ctx.v0() = 5;
    EXPECT_EQ(call_at(guest_entry_address(entry::rules_method_empty_c0f8), {1}), 5u) << "nothing touched";
}
}  // namespace
}  // namespace logic_rules_containers_unit_test

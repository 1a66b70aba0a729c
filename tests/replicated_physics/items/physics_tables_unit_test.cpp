// The physics-driven classes' table routines as the image reaches them: the three id tables keyed
// through the virtual base (find's skip byte, refused inserts, removal during a walk), the live
// shot set's walk step and purge over an iterator in guest memory, the style tree's find, insert
// and release, and the adjusting entries and one-line operations.
#include <string>
#include <vector>

#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"

namespace physics_tables_unit_test {
namespace {

constexpr u32 TABLE = 0x09400000u, OBJS = 0x09410000u, VT = 0x09420000u, ITER = 0x09430000u;
constexpr u32 TREE = 0x09440000u, PARENT = 0x09440100u;
constexpr u32 VBASE_AT = 0x30;

std::vector<u32> g_got;  // the objects the stand-ins were handed

class PhysicsTables : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        wr32(VT - ID_VBASE_BACK, VBASE_AT);
    }
    // An object whose id sits in the virtual base the table word 16 bytes back names.
    static u32 object(u32 i, u32 id, bool removing) {
        const u32 o = OBJS + 0x100 * i;
        wr32(o, VT);
        set(o + VBASE_AT, oroot::id, id);
        set(o + VBASE_AT, oroot::flags, removing ? oroot::REMOVING : 0u);
        return o;
    }
};

struct TableOps {
    const char* name;
    const GuestEntry& remove;
    const GuestEntry& insert;
    const GuestEntry& find;
};
const TableOps OPS[] = {
    {"pickups", entry::type8015_table_remove, entry::type8015_table_insert, entry::type8015_table_find},
    {"item visuals", entry::net8011_table_remove, entry::net8011_table_insert, entry::net8011_table_find},
    {"items", entry::type8011_table_remove, entry::type8011_table_insert, entry::type8011_table_find},
};

TEST_F(PhysicsTables, VirtualBaseTablesSkipRemovingOnlyWithTheFlagAndMarkDuringAWalk) {
    for (const TableOps& t : OPS) {
        SCOPED_TRACE(t.name);
        call_at(entry::id_table_init_physics.addr, {TABLE, 2u});
        ASSERT_EQ(get(TABLE, idtab::size), 4u);
        const u32 a = object(0, 41, false), dup = object(1, 41, false), gone = object(2, 42, true);
        for (const u32 o : {a, dup, gone}) call_at(t.insert.addr, {TABLE, o});
        EXPECT_EQ(get(TABLE, idtab::count), 1u) << "a held id and an object being removed are not filed";
        set(a + VBASE_AT, oroot::flags, oroot::REMOVING);
        EXPECT_EQ(call_at(t.find.addr, {TABLE, 41u, 0x100u}), a) << "only the flag's low byte counts";
        EXPECT_EQ(call_at(t.find.addr, {TABLE, 41u, 1u}), 0u);
        EXPECT_EQ(call_at(t.find.addr, {TABLE, OBJECT_ID_NONE, 0u}), 0u);
        set(TABLE, idtab::walks, 1u);
        EXPECT_EQ(call_at(t.remove.addr, {TABLE, a}), 1u);
        EXPECT_EQ(get(TABLE, idtab::count), 1u) << "marked while a walk holds the table";
        EXPECT_EQ(call_at(t.find.addr, {TABLE, 41u, 0u}), 0u) << "a marked node is passed over";
        set(TABLE, idtab::walks, 0u);
        id_table_purge_deleted(ctx, TABLE);
        EXPECT_EQ(get(TABLE, idtab::count), 0u);
        EXPECT_EQ(call_at(t.remove.addr, {TABLE, a}), 0u);
        EXPECT_EQ(call_at(t.remove.addr, {TABLE, 0u}), 0u);
        id_table_destroy(ctx, TABLE);
    }
}

TEST_F(PhysicsTables, LiveSetStepSkipsFinishedShotsAndMarkedNodesAndPurgeTakesOnlyTheMarked) {
    call_at(entry::id_table_init_physics.addr, {TABLE, 5u});
    std::vector<u32> shots;
    for (u32 i = 0; i < 4; ++i) {
        const u32 s = OBJS + 0x200 * i;
        set(s, KEYLESS_STATE, 0u);
        id_table_insert(ctx, TABLE, s, Flavour::keyless);
        shots.push_back(s);
    }
    set(shots[1], KEYLESS_STATE, KEYLESS_REMOVING);  // finished after it was filed
    set(TABLE, idtab::walks, 1u);
    id_table_remove(ctx, TABLE, shots[2], Flavour::keyless);  // marked: the walk holds the table
    auto walk = [&](u32 skip) {
        std::vector<u32> seen;
        wr32(ITER, TABLE), wr32(ITER + 4, 0), wr32(ITER + 8, 0);
        for (call_at(entry::segment_owner_iter_next.addr, {ITER, skip}); rd32(ITER + 8) != 0;
             call_at(entry::segment_owner_iter_next.addr, {ITER, skip}))
            seen.push_back(get(rd32(ITER + 8), idnode::item));
        return seen;
    };
    EXPECT_EQ(walk(1u), (std::vector<u32>{shots[3], shots[0]}));
    EXPECT_EQ(walk(0u), (std::vector<u32>{shots[3], shots[1], shots[0]}));
    set(TABLE, idtab::walks, 0u);
    call_at(entry::segment_owner_purge.addr, {TABLE});
    EXPECT_EQ(get(TABLE, idtab::count), 3u);
    EXPECT_EQ(walk(0u), (std::vector<u32>{shots[3], shots[1], shots[0]}));
    id_table_destroy(ctx, TABLE);
}

TEST_F(PhysicsTables, StyleTreeOrdersUnsignedKeysRefusesRepeatsAndFallsBackToTheParentOnlyWhenAsked) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(TREE + off, 0), wr32(PARENT + off, 0);
    auto insert = [&](u32 tree, u32 key) { return call_at(entry::keyed_tree_insert_v92.addr, {tree, key}); };
    for (const u32 k : {5u, 3u, 8u}) ASSERT_NE(insert(TREE, k), 0u);
    const u32 root = get(TREE, ktree::root);
    EXPECT_EQ(rd32(root), 5u);
    EXPECT_EQ(rd32(rd32(root + STYLE_LINKS)), 3u);
    EXPECT_EQ(rd32(rd32(root + STYLE_LINKS + 4)), 8u);
    EXPECT_EQ(insert(TREE, 5u), 0u);
    EXPECT_EQ(get(TREE, ktree::count), 3);
    EXPECT_EQ(call_at(entry::keyed_tree_find_v92.addr, {TREE, 3u, 0u}), rd32(root + STYLE_LINKS) + 4);
    // Unsigned order: the high key goes right of 1.
    ASSERT_NE(insert(TREE, 1u), 0u);
    const u32 high = insert(TREE, 0x80000000u);
    ASSERT_NE(high, 0u);
    EXPECT_EQ(rd32(rd32(root + STYLE_LINKS + 4) + STYLE_LINKS + 4), high - 4) << "0x80000000 sorts above 8";
    // A busy tree takes nothing.
    set(TREE, ktree::busy_flag, u8{1});
    EXPECT_EQ(insert(TREE, 9u), 0u);
    set(TREE, ktree::busy_flag, u8{0});
    set(TREE, ktree::busy_word, 1u);
    EXPECT_EQ(insert(TREE, 9u), 0u);
    set(TREE, ktree::busy_word, 0u);
    // A key only the parent holds.
    const u32 in_parent = insert(PARENT, 77u);
    set(TREE, ktree::parent, PARENT);
    EXPECT_EQ(call_at(entry::keyed_tree_find_v92.addr, {TREE, 77u, 0u}), 0u);
    EXPECT_EQ(call_at(entry::keyed_tree_find_v92.addr, {TREE, 77u, 1u}), in_parent);
    // Release: every node goes back through the free hook; the header stays as it was.
    const i32 count = get(TREE, ktree::count);
    call_at(entry::keyed_tree_free_v92.addr, {TREE, get(TREE, ktree::root)});
    EXPECT_EQ(get(TREE, ktree::count), count);
    call_at(entry::keyed_tree_free_v92.addr, {PARENT, get(PARENT, ktree::root)});
}

TEST_F(PhysicsTables, AdjustingEntriesRunTheirOperationOnTheAdjustedObjectAndOneLinersAnswer) {
    // The unbuilt targets stand in at their entries and report the object they were given.
    g_got.clear();
    const GuestEntry* targets[] = {&entry::item_visual_op_d068, &entry::item_visual_op_d1b4, &entry::item_visual_op_d97c,
                                   &entry::item_visual_op_dcbc, &entry::item_visual_op_dcd8};
    for (const GuestEntry* t : targets)
        register_double(t->addr, [](CpuContext& c, u32) { g_got.push_back(c.a0()); });
    struct Case {
        const GuestEntry& entry;
        u32 n;
    };
    const Case cases[] = {{entry::item_visual_op_d068_at24, 24}, {entry::item_visual_op_d1b4_at32, 32},
                          {entry::item_visual_op_d97c_at104, 104}, {entry::item_visual_op_dcbc_at100, 100},
                          {entry::item_visual_op_dcd8_at108, 108}};
    const u32 obj = OBJS;
    wr32(obj, VT);
    for (const Case& c : cases) {
        g_got.clear();
        wr32(VT - c.n, 0x40u + c.n);
        call_at(c.entry.addr, {obj});
        EXPECT_EQ(g_got, (std::vector<u32>{obj + 0x40u + c.n})) << "word " << c.n;
    }
    // The state size: the replicated root's record size plus 52, on the object adjusted where
    // asked. Each object that can be measured is a bare logic-side object: its table gives its
    // simulation part, whose table gives the game object and the place and turn. The measure
    // writes the state into a counting stream of the image's stream class.
    stream_test::install_stream_tables();
    constexpr u32 BASE_VT = VT + 0x400, SIM_VT = VT + 0x800, SIM_AT = 0x100, ROOT_AT = 0xA0;
    constexpr u32 PLACE = VT + 0xC00, TURN = VT + 0xC40, FN_PLACE = VT + 0xD00, FN_TURN = VT + 0xD10;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(TURN + 4 * i, identity[i]);
    for (u32 i = 0; i < 3; ++i) wrf(PLACE + 4 * i, 1.0f + (float)i);
    wr32(SIM_VT - SHARED_ROOT_VBASE_BACK, ROOT_AT);
    wr32(SIM_VT + 0x14, FN_PLACE);
    wr32(SIM_VT + 0x18, FN_TURN);
    register_double(FN_PLACE, [](CpuContext& c, u32) { c.v0() = PLACE; });
    register_double(FN_TURN, [](CpuContext& c, u32) { c.v0() = TURN; });
    // Each with its own number of links, so that each measures to its own size.
    const u32 LINKS = VT + 0xE00;
    const auto measurable = [&](u32 at, u32 vt, i32 links) {
        wr32(at, vt);
        wr32(vt - SHARED_ROOT_VBASE_BACK, SIM_AT);
        wr32(at + SIM_AT, SIM_VT);
        set(at + SIM_AT + ROOT_AT, gobj::link_count, links);
        set(at + SIM_AT + ROOT_AT, gobj::links, LINKS);
    };
    struct Value {
        const GuestEntry& entry;
        u32 adjust_word;  // 0: none
        u32 expected;     // added to the (adjusted) object, or a constant when `constant`
        bool constant;
    };
    wr32(obj + 80, 0xABCDu);
    // The adjusted objects lie 0x80 bytes per unit of the adjustment word from the object, far
    // enough apart for the measured ones.
    for (const u32 n : {40u, 44u, 48u, 80u, 88u}) wr32(VT - n, 0x80u * n);
    measurable(obj, VT, 0);
    for (const u32 n : {40u, 80u, 88u}) measurable(obj + 0x80u * n, BASE_VT, static_cast<i32>(n / 8));
    constexpr u32 MEASURE = 52;  // the record size is added to it
    const Value values[] = {
        {entry::phys_state_measure_plus52, 0, MEASURE, true},   {entry::phys_state_measure_plus52_a, 40, MEASURE, true},
        {entry::phys_state_measure_plus52_b, 88, MEASURE, true}, {entry::phys_state_measure_plus52_c, 80, MEASURE, true},
        {entry::phys_const_one_a, 0, 1, true},               {entry::phys_const_one_b, 0, 1, true},
        {entry::phys_const_zero, 0, 0, true},                {entry::phys_word80_a, 0, 0xABCD, true},
        {entry::phys_word80_b, 0, 0xABCD, true},             {entry::phys_member44, 0, 44, false},
        {entry::phys_member44_adjusted, 48, 44, false},      {entry::phys_member128, 0, 128, false},
        {entry::phys_member128_adjusted, 40, 128, false},    {entry::phys_member140, 0, 140, false},
        {entry::phys_member140_adjusted, 44, 140, false},
    };
    for (const Value& v : values) {
        const u32 base = v.adjust_word != 0 ? obj + 0x80u * v.adjust_word : obj;
        const u32 want = v.expected == MEASURE ? gcall<entry::replicated_sim_record_size>(ctx, base) + MEASURE
                         : v.constant         ? v.expected
                                              : base + v.expected;
        EXPECT_EQ(call_at(v.entry.addr, {obj}), want) << std::hex << v.entry.addr;
    }
}

}  // namespace
}  // namespace physics_tables_unit_test

// The keyed table registry (opening with parents, relinking, removal now or deferred, clearing),
// the value-tree lookup the sound system uses, the sound-channel release and the block list.
#include <algorithm>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/sound/entries.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/heap_release_order.h"

namespace text_table_registry_unit_test {
namespace {

namespace {
using namespace geo_test;
constexpr u32 TABLE_LEFT = 40, VALUE_LEFT = 16;
const u32 REG = entry::gobj_service_scope_map;

class TableRegistryTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        gcall<entry::table_registry_static_init>(ctx);
        entry::gobj_service_scope_entry.set(0u);
    }
    u32 open(u32 key, u32 parent_key = 0) { return gcall<entry::gobj_service_scope_open>(ctx, key, parent_key); }
    void close(u32 key) { EXPECT_EQ(gcall<entry::gobj_service_scope_close>(ctx, key), 1u); }
    bool freed(u32 p) const { return heap_released(p); }
    // A value node placed by hand in a table: 24 bytes, key then 12 bytes of value.
    u32 add_value(u32 table, u32 key, u32 word) {
        const u32 n = tree_add(ctx, table, key, 24, VALUE_LEFT);
        wr32(n + 4, word);
        return n;
    }
};

TEST_F(TableRegistryTest, OpenMakesATableOnceAndLinksItsParent) {
    const u32 a = open(0xA);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, ktree::parent), 0u);
    const u32 b = open(0xB, 0xA);
    EXPECT_EQ(get(b, ktree::parent), a);
    EXPECT_EQ(open(0xB, 0x99), b);
    EXPECT_EQ(get(REG, ktree::count), 2);
}

TEST_F(TableRegistryTest, AKeyHeldByTheRegistrysParentOpensThatTable) {
    const u32 outer = SCRATCH;
    guest_fill(outer, 0, ktree::size);
    const u32 node = tree_add(ctx, outer, 0x55, 48, TABLE_LEFT);
    set(REG, ktree::parent, outer);
    EXPECT_EQ(open(0x55), node + 4);
    EXPECT_EQ(get(REG, ktree::count), 0);
    // The registry's parent also serves as a parent for new tables.
    EXPECT_EQ(get(open(0x56, 0x55), ktree::parent), node + 4);
}

TEST_F(TableRegistryTest, RelinkMovesATableAndAnUnknownParentKeepsTheLink) {
    const u32 a = open(1), b = open(2), c = open(3, 1);
    gcall<entry::gobj_service_scope_slot2>(ctx, 3u, 2u);
    EXPECT_EQ(get(c, ktree::parent), b);
    gcall<entry::table_set_parent>(ctx, c, 0x77u);
    EXPECT_EQ(get(c, ktree::parent), b);
    gcall<entry::table_set_parent>(ctx, c, 1u);
    EXPECT_EQ(get(c, ktree::parent), a);
}

TEST_F(TableRegistryTest, OpenIsRefusedWhileTheRegistryIsWalked) {
    set(REG, ktree::busy_word, 1u);
    EXPECT_EQ(open(7), 0u);
    set(REG, ktree::busy_word, 0u);
    set(REG, ktree::busy_flag, 1);
    EXPECT_EQ(open(7), 0u);
    EXPECT_EQ(get(REG, ktree::count), 0);
}

TEST_F(TableRegistryTest, RemovalFreesTheTableWithItsValues) {
    open(1);
    const u32 t = open(2);
    open(3);
    const u32 v1 = add_value(t, 10, 0), v2 = add_value(t, 5, 0);
    const u32 node = t - 4;
    close(2);
    EXPECT_EQ(get(REG, ktree::count), 2);
    EXPECT_EQ(tree_find(REG, 2, TABLE_LEFT, false), 0u);
    for (u32 p : {node, v1, v2}) EXPECT_TRUE(freed(p)) << std::hex << p;
    close(2);  // absent: nothing more happens
    EXPECT_EQ(get(REG, ktree::count), 2);
}

TEST_F(TableRegistryTest, BusyRemovalIsRecordedOnceAndOnlyForHeldKeys) {
    open(1);
    const u32 t = open(2);
    entry::gobj_service_scope_entry.set(t);
    set(REG, ktree::busy_flag, 1);
    close(2);
    close(2);
    close(0x99);
    close(1);
    EXPECT_EQ(entry::gobj_service_scope_entry.get(), 0u);  // cleared although the table stays
    EXPECT_EQ(get(REG, ktree::count), 2);
    EXPECT_EQ(tree_find(REG, 2, TABLE_LEFT, false), t - 4);
    ASSERT_EQ(get(REG, ktree::deferred_count), 2);
    const u32 buf = get(REG, ktree::deferred);
    EXPECT_EQ(rd32(buf), 2u);
    EXPECT_EQ(rd32(buf + 4), 1u);
}

TEST_F(TableRegistryTest, RemovingTheCurrentTableClearsTheWord) {
    const u32 t = open(4);
    entry::gobj_service_scope_entry.set(t);
    close(4);
    EXPECT_EQ(entry::gobj_service_scope_entry.get(), 0u);
    const u32 other = open(5);
    entry::gobj_service_scope_entry.set(other);
    close(6);
    EXPECT_EQ(entry::gobj_service_scope_entry.get(), other);
}

TEST_F(TableRegistryTest, ClearDestroysEveryTableAndStartUpClearsOnlyWithACurrentTable) {
    const u32 a = open(1), b = open(2);
    const u32 v = add_value(b, 3, 0);
    gcall<entry::gobj_service_init>(ctx);
    EXPECT_EQ(get(REG, ktree::count), 2);
    entry::gobj_service_scope_entry.set(a);
    gcall<entry::gobj_service_init>(ctx);
    EXPECT_EQ(get(REG, ktree::count), 0);
    EXPECT_EQ(get(REG, ktree::root), 0u);
    EXPECT_EQ(entry::gobj_service_scope_entry.get(), 0u);
    for (u32 p : {a - 4, b - 4, v}) EXPECT_TRUE(freed(p));
}

TEST_F(TableRegistryTest, ValueLookupFollowsParentsOnlyWhenAsked) {
    const u32 a = open(1), b = open(2, 1);
    const u32 in_a = add_value(a, 50, 0xAAAA);
    const u32 in_b = add_value(b, 60, 0xBBBB);
    const struct { u32 key; u32 follow; u32 want; } cases[] = {
        {60, 0, in_b + 4}, {50, 1, in_a + 4}, {50, 0, 0}, {70, 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::keyed_tree_find_v12>(ctx, b, c.key, c.follow), c.want) << c.key;
}

TEST_F(TableRegistryTest, SoundChannelReleaseActsOnlyOnHandlesOfTheTable) {
    const u32 table = SCRATCH + 0x1000, holder = SCRATCH;
    entry::sound_channel_table.set(table);
    const struct { i32 handle; bool released; } cases[] = {{5, true}, {127, true}, {-1, false}, {128, false}, {-7, false}};
    for (const auto& c : cases) {
        wr32(holder, (u32)c.handle);
        const u32 flags = table + 140u * (u32)std::clamp(c.handle, 0, 127) + 56;
        wr32(flags, 0x3);
        gcall<entry::sound_channel_handle_release>(ctx, holder);
        EXPECT_EQ((i32)rd32(holder), c.released ? -1 : c.handle);
        EXPECT_EQ(rd32(flags), c.released ? 0x1003u : 0x3u) << c.handle;
    }
}

TEST_F(TableRegistryTest, BlockListFindsTheFirstBlockHoldingTheIndex) {
    const u32 h = SCRATCH, n1 = SCRATCH + 0x20, n2 = SCRATCH + 0x40, n3 = SCRATCH + 0x60;
    put_words(h, {n1, 10});
    put_words(n1, {0, 0, 0, n2});
    put_words(n2, {0, 0, 10, n3});
    put_words(n3, {0, 0, 15, 0});  // overlaps the second block
    const struct { i32 index; u32 want; } cases[] = {{0, n1}, {9, n1}, {10, n2}, {19, n2}, {20, n3}, {24, n3}, {25, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::block_list_find>(ctx, h, (u32)c.index), c.want) << c.index;
    put_words(h, {0, 10});
    EXPECT_EQ(gcall<entry::block_list_find>(ctx, h, 0u), 0u);
}
}  // namespace

namespace {
// A definition's words as the real constructor leaves them: its class table, no state, its key,
// then the four raw bytes of the chunk (no objects: the chunk's flags ask only for the raw bytes).
constexpr u32 DEF_KEY = 8, DEF_RAW = 12, DEF_OBJECTS = 16, DEF_SIZE = 32;
constexpr u32 RAW_FLAG = 0x4, RAW_BYTES = 0x21574152u;  // "RAW!"

class DefinitionTreeTest : public GeometryFixture {
protected:
    const u32 tree = SCRATCH;
    const u32 reader = SCRATCH + 0x200;  // a memory stream over the chunk below
    const u32 chunk = SCRATCH + 0x300;
    void SetUp() override {
        GeometryFixture::SetUp();
        guest_fill(tree, 0, ktree::size);
        guest_fill(reader, 0, memstream::size);
        put_words(chunk, {RAW_FLAG, RAW_BYTES});
        set(reader, memstream::buffer, chunk);
        set(reader, memstream::capacity, 8u);
    }
    u32 add(u32 key) { return gcall<entry::static_def_tree_insert>(ctx, tree, key, reader); }
    // The definition at `d` was built by the real constructor for `key` from the chunk.
    static ::testing::AssertionResult built(u32 d, u32 key) {
        if (rd32(d) != entry::static_model_def_vtable) return ::testing::AssertionFailure() << "class table " << rd32(d);
        if (rd32(d + 4) != 0 || rd32(d + DEF_KEY) != key) return ::testing::AssertionFailure() << "state/key";
        if (rd32(d + DEF_RAW) != RAW_BYTES) return ::testing::AssertionFailure() << "raw bytes " << rd32(d + DEF_RAW);
        for (u32 off = DEF_OBJECTS; off < DEF_SIZE; off += 4)
            if (rd32(d + off) != 0) return ::testing::AssertionFailure() << "object word " << off;
        return ::testing::AssertionSuccess();
    }
};

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(DefinitionTreeTest, InsertBuildsOnceAndDropsADuplicate);

TEST_F(DefinitionTreeTest, InsertBuildsOnceAndDropsADuplicate) {
    const u32 a = add(5), b = add(3);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_TRUE(built(a, 5));
    EXPECT_TRUE(built(b, 3));
    EXPECT_EQ(get(reader, memstream::position), 0u) << "the constructor reads without moving the stream";
    const size_t live = heap_live();
    const heap_order::Watch watch;
    EXPECT_EQ(add(5), 0u);
    // The duplicate is built in a node of its own, destroyed (without objects that leaves its
    // words as built) and its node goes back; the freed node keeps what the build wrote past the
    // heap's link word.
    const std::vector<u32> back = watch.released();
    ASSERT_EQ(back.size(), 1u) << "the dropped definition's node went back";
    const u32 dropped = back[0] + 4;
    EXPECT_NE(dropped, a);
    EXPECT_TRUE(built(dropped, 5)) << "the duplicate was built before it was dropped";
    EXPECT_EQ(heap_live(), live);
    EXPECT_TRUE(built(a, 5)) << "the first definition of key 5 stays as it was";
    EXPECT_EQ(get(tree, ktree::count), 2);
    EXPECT_EQ(tree_find(tree, 3, 36, false), b - 4);
    set(tree, ktree::busy_flag, 1);
    const std::vector<u8> heap = heap_state_bytes();
    EXPECT_EQ(add(9), 0u);
    EXPECT_EQ(heap_state_bytes(), heap) << "a walked tree takes no node";
}

TEST_F(DefinitionTreeTest, ScopeClearDestroysEveryDefinitionOfEveryScope) {
    const u32 reg = SCRATCH + 0x100;
    guest_fill(reg, 0, ktree::size);
    std::vector<u32> defs;
    for (u32 key : {20u, 10u, 30u}) {
        const u32 scope = tree_add(ctx, reg, key, 48, 40) + 4;
        for (u32 k : {1u, 2u}) defs.push_back(gcall<entry::static_def_tree_insert>(ctx, scope, k, reader));
    }
    // Each definition's class word is cleared here: the destroy writes it back before its
    // objects go, so a definition that was not destroyed keeps the 0.
    for (u32 d : defs) wr32(d, 0);
    const size_t live = heap_live();
    gcall<entry::static_scope_tree_clear>(ctx, reg, get(reg, ktree::root));
    for (u32 d : defs) {
        EXPECT_EQ(rd32(d), u32{entry::static_model_def_vtable}) << "definition at " << d << " destroyed";
        EXPECT_TRUE(heap_released(d - 4)) << "its node went back";
    }
    EXPECT_EQ(heap_live(), live - 9);  // six definition nodes and three scope nodes
}
}  // namespace

}  // namespace
}  // namespace text_table_registry_unit_test

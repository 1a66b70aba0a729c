// The two-level named table: groups by hash, items by hash, replacement, removal (also while
// the table is busy) and the shutdown sweep.
#include "tests/engine/engine_fixture.h"

namespace engine_named_tables_test {

namespace {
class NamedTableTest : public EngineFixture {};

// Each test runs this first, so the counts it checks afterwards include just the groups it added
// itself.
void fresh_table(CpuContext& ctx) { gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu); }
u32 lookup(CpuContext& ctx, u32 g, u32 i) { return gcall<entry::named_table_lookup>(ctx, g, i); }

// The group is built with room for three items and offered five writes: three new hashes, one
// repeat and one too many. The two refused writes are dropped without disturbing the stored
// values.
TEST_F(NamedTableTest, LookupsByHashAndSlotWithFirstValueKeptAndCapacityRespected) {
    run([&](CpuContext& ctx) {
        fresh_table(ctx);
        const u32 g = gcall<entry::named_table_add_group>(ctx, 0x100u, 3u, 64u);
        ASSERT_NE(g, 0u);
        EXPECT_EQ(gcall<entry::named_table_add_group>(ctx, 0x200u, 0u, 64u), 0u) << "capacity 0 makes nothing";
        gcall<entry::named_group_set_value>(ctx, g, 0xA1u, 11u);
        gcall<entry::named_group_set_value>(ctx, g, 0xA2u, 22u);
        gcall<entry::named_group_set_value>(ctx, g, 0xA1u, 99u);  // already there: ignored
        gcall<entry::named_group_set_value>(ctx, g, 0xA3u, 33u);
        gcall<entry::named_group_set_value>(ctx, g, 0xA4u, 44u);  // beyond the capacity
        struct Case { u32 group, item, want; };
        // A miss of whatever sort reads as 0: an item refused for lack of room, item hash 0, or a
        // group that was never added. A stored 0 would therefore look the same as a miss.
        const Case cases[] = {{0x100, 0xA1, 11}, {0x100, 0xA2, 22}, {0x100, 0xA3, 33}, {0x100, 0xA4, 0},
                              {0x100, 0, 0},     {0x999, 0xA1, 0}};
        for (const Case& c : cases) EXPECT_EQ(lookup(ctx, c.group, c.item), c.want) << c.group << "/" << c.item;
        // Slots follow the order of first insertion. The repeated 0xA1 took no slot, so 0xA3 still
        // lands in slot 2, and slot 3 lies past the capacity of 3.
        const u32 by_slot[] = {11, 22, 33, 0};
        for (u32 s = 0; s < 4; ++s) EXPECT_EQ(gcall<entry::named_table_value_at>(ctx, 0x100u, s), by_slot[s]) << s;
        EXPECT_EQ(gcall<entry::named_table_value_at>(ctx, 0x999u, 0u), 0u);
        EXPECT_EQ(gcall<entry::named_table_find_group>(ctx, 0x100u), g);
    });
}

TEST_F(NamedTableTest, AddingAnExistingHashReplacesTheGroupInItsNode) {
    run([&](CpuContext& ctx) {
        fresh_table(ctx);
        const u32 g1 = gcall<entry::named_table_add_group>(ctx, 0x100u, 2u, 8u);
        gcall<entry::named_group_set_value>(ctx, g1, 0xA1u, 11u);
        // The same group hash again: the count stays at 1 and the table hands out g2 from here on,
        // so callers should fetch the group anew after such an add.
        const u32 g2 = gcall<entry::named_table_add_group>(ctx, 0x100u, 2u, 8u);
        EXPECT_EQ(get(entry::named_table, ktree::count), 1);
        EXPECT_EQ(gcall<entry::named_table_find_group>(ctx, 0x100u), g2);
        EXPECT_EQ(lookup(ctx, 0x100u, 0xA1u), 0u) << "the old values are gone";
    });
}

TEST_F(NamedTableTest, RemovalWhileBusyWaitsForTheShutdownSweep) {
    run([&](CpuContext& ctx) {
        fresh_table(ctx);
        // One group for each path below: 0x200 leaves at once, 0x100 is removed while busy, and
        // 0x300 and 0x500 stay until the shutdown.
        for (u32 h : {0x300u, 0x100u, 0x500u, 0x200u}) gcall<entry::named_table_add_group>(ctx, h, 2u, 8u);
        gcall<entry::named_table_remove_group>(ctx, 0x200u);
        EXPECT_EQ(get(entry::named_table, ktree::count), 3);
        EXPECT_EQ(gcall<entry::named_table_find_group>(ctx, 0x200u), 0u);
        gcall<entry::named_table_remove_group>(ctx, 0x777u);  // absent: nothing happens
        EXPECT_EQ(get(entry::named_table, ktree::count), 3);

        set(entry::named_table, ktree::busy_flag, 1);
        // A busy table keeps the node and puts it on the deferred list, so the count stays 3
        // although the group can no longer be found.
        gcall<entry::named_table_remove_group>(ctx, 0x100u);
        EXPECT_EQ(gcall<entry::named_table_add_group>(ctx, 0x600u, 2u, 8u), 0u) << "no new group while busy";
        EXPECT_EQ(get(entry::named_table, ktree::count), 3);
        EXPECT_EQ(get(entry::named_table, ktree::deferred_count), 1);
        EXPECT_EQ(gcall<entry::named_table_find_group>(ctx, 0x100u), 0u) << "its group is gone already";

        // The flag is still 1 here: the shutdown has to clear the live nodes, the deferred one and
        // the flag itself.
        gcall<entry::engine_trees_shutdown>(ctx);
        for (auto f : {ktree::root.offset, ktree::deferred.offset}) EXPECT_EQ(rd32(entry::named_table + f), 0u);
        EXPECT_EQ(get(entry::named_table, ktree::count), 0);
        EXPECT_EQ(get(entry::named_table, ktree::busy_flag), 0);
    });
}
}  // namespace

}  // namespace engine_named_tables_test

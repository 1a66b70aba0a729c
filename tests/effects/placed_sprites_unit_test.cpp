// Placed sprite slots over the real sprite pool: growing the table from a level's count, the
// bounds of slot look-ups, mirroring a slot into its pool record, and emptying the table.
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/render/entries.h"
#include "tests/platform/services_fixture.h"

namespace effects_placed_sprites_unit_test {
namespace {

namespace {
constexpr u32 T = entry::placed_sprite_table;
constexpr u32 SLOT = 56;
// Whether a cell query ran since the zone query's box was marked: a query writes the record's centre there.
void mark_query_box() { guest_fill(entry::zone_query_box, 0xAB, 24); }
bool queried() { return rd32(entry::zone_query_box) != 0xABABABABu; }

i32 count() { return (i32)rd32(T); }
i32 used() { return (i32)rd32(T + 4); }
u32 array() { return rd32(T + 8); }
u32 slot(u32 i) { return array() + SLOT * i; }
}  // namespace

class PlacedSpritesTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::placed_sprite_default_one.set(1.0f);
        entry::placed_sprite_default_size.set(8.0f);
        gcall<entry::fx_pool_init>(ctx);
        gcall<entry::placed_sprites_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::placed_sprites_shutdown>(ctx);
        gcall<entry::fx_pool_shutdown_entry>(ctx);
        EXPECT_EQ(live_blocks(), 0u) << "every block given back";
        ServicesFixture::TearDown();
    }
    i32 alloc(i32 n) { return (i32)gcall<entry::placed_sprites_alloc>(ctx, T, (u32)n); }
    u32 get_slot(i32 i) { return gcall<entry::placed_sprites_get>(ctx, T, (u32)i); }
    void sync(u32 s) { gcall<entry::placed_sprite_sync>(ctx, s); }
    u32 record_of(u32 s) { return fx_pool_record_of(rd32(entry::fx_pool_global), (i32)rd32(s + 52)); }
};

TEST_F(PlacedSpritesTest, GrowKeepsOldSlotsAndGivesDefaults) {
    EXPECT_EQ(alloc(2), 0);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(used(), 2);
    const u32 s1 = slot(1);
    EXPECT_EQ(rdf(s1), 1.0f);
    EXPECT_EQ(rdf(s1 + 12), 8.0f);
    EXPECT_EQ((i32)rd32(s1 + 16), -1);
    EXPECT_EQ(rdf(s1 + 44), 1.0f) << "normal (0, 0, 1)";
    EXPECT_EQ(rd32(s1 + 48), 1u) << "used: the free bit is cleared";
    EXPECT_EQ((i32)rd32(s1 + 52), -1);
    wr32(s1 + 16, 5);  // a texture: the slot gets a record
    sync(s1);
    const i32 handle = (i32)rd32(s1 + 52);
    ASSERT_NE(handle, -1);

    EXPECT_EQ(alloc(1), 2);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(used(), 3);
    EXPECT_EQ((i32)rd32(slot(1) + 16), 5);
    EXPECT_EQ((i32)rd32(slot(1) + 52), handle) << "the handle moves with the slot";
}

// A level's count that is negative or would make an absurd table is refused without touching
// the used count; the loader's look-ups of the indices it expected then give 0.
TEST_F(PlacedSpritesTest, RefusedCountsChangeNothing) {
    alloc(1);
    for (i32 n : {-1, 0x7FFFFFFF, 0x40000000}) {
        EXPECT_EQ(alloc(n), 1) << n;
        EXPECT_EQ(count(), 1) << n;
        EXPECT_EQ(used(), 1) << n;
        EXPECT_EQ(get_slot(1), 0u) << n;
    }
    EXPECT_EQ(gcall<entry::placed_sprites_grow>(ctx, T, 0x7FFFFFFFu), 0u);
}

TEST_F(PlacedSpritesTest, GetChecksIndexAndUse) {
    alloc(3);
    wr32(slot(2) + 48, 0x80000001u);  // freed
    struct Case {
        i32 index;
        bool found;
    } const cases[] = {{-1, false}, {0, true}, {2, false}, {3, false}};
    for (const Case& c : cases) EXPECT_EQ(get_slot(c.index), c.found ? slot((u32)c.index) : 0u) << c.index;
    gcall<entry::placed_sprites_clear>(ctx);
    EXPECT_EQ(get_slot(0), 0u) << "empty table";
}

TEST_F(PlacedSpritesTest, SyncMirrorsTheSlotIntoItsRecord) {
    alloc(1);
    const u32 s = slot(0);
    for (u32 i = 0; i < 3; ++i) {
        wrf(s + 4 * i, 10.0f + (float)i);       // colour
        wrf(s + 24 + 4 * i, 1.0f + (float)i);   // position
        wrf(s + 36 + 4 * i, -1.0f - (float)i);  // normal
    }
    wrf(s + 12, 3.0f);
    wr32(s + 16, 44);
    wrf(s + 20, 0.25f);
    wr32(s + 48, 0b0111);
    sync(s);
    const u32 e = record_of(s);
    ASSERT_NE(e, 0u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(rdf(e + i * 4), 1.0f + (float)i);
        EXPECT_EQ(rdf(e + 12 + 4 * i), -1.0f - (float)i);
        EXPECT_EQ(rdf(e + 36 + 4 * i), 10.0f + (float)i);
    }
    EXPECT_EQ(get(e, sprec::half_size), 3.0f);
    EXPECT_EQ(get(e, sprec::texture), 44);
    EXPECT_EQ(get(e, sprec::extra), 0.25f);
    EXPECT_EQ(get(e, sprec::flags), sprec::REFRESHED | sprec::FACING_FADE | sprec::NO_DISTANCE_LIMIT | sprec::OWNER_BIT6);
    wr32(s + 48, 0);
    sync(s);
    EXPECT_EQ(get(e, sprec::flags), sprec::REFRESHED) << "cleared slot bits clear the record's";

    wr32(s + 16, 0xFFFFFFFFu);  // no texture: the record goes back to the pool
    sync(s);
    EXPECT_EQ((i32)rd32(s + 52), -1);
    EXPECT_EQ(get(rd32(entry::fx_pool_global), fxpool::cached_handle), -1);
}

TEST_F(PlacedSpritesTest, CellQueryRunsWhenBitSevenIsSetOrTheSpriteMoves) {
    alloc(1);
    const u32 s = slot(0);
    wr32(s + 16, 1);
    wrf(s + 24, 5.0f);
    const auto step = [&] {
        mark_query_box();
        sync(s);
        return queried();
    };
    EXPECT_FALSE(step()) << "moved, but the record does not test cells";
    wrf(s + 24, 6.0f);
    EXPECT_FALSE(step());
    wr32(s + 48, 0b1000);
    EXPECT_TRUE(step()) << "bit 7 switched on";
    EXPECT_FALSE(step()) << "unmoved";
    wrf(s + 28, 2.0f);
    EXPECT_TRUE(step()) << "moved with bit 7";
    EXPECT_EQ(rdf(entry::zone_query_box + 8), 2.0f);  // the box around the new position
}

TEST_F(PlacedSpritesTest, ClearReleasesHandlesAndZeroesTheTable) {
    alloc(2);
    for (u32 i = 0; i < 2; ++i) {
        wr32(slot(i) + 16, 1);
        sync(slot(i));
    }
    gcall<entry::placed_sprites_clear>(ctx);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(array(), 0u);
    // Both handles are free again: the pool's first range hands them out anew.
    EXPECT_EQ(gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global), 1u);
    alloc(1);
    gcall<entry::placed_sprites_shutdown>(ctx);
    EXPECT_EQ(array(), 0u);
    EXPECT_EQ(count(), 1) << "shutdown leaves the counts";
    gcall<entry::placed_sprites_table_zero>(ctx, T);
}

}  // namespace
}  // namespace effects_placed_sprites_unit_test

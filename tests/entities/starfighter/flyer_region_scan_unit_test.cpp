// The starfighter's region scan over the real region table: with no region the craft keeps its
// own limits and the grant bits; a region must count and hold the craft; the limits take the
// least value; the notice asks the craft only for notice regions and only until it is set; the
// walk counter comes back on every way out and nodes deleted meanwhile wait for the last walk.
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/flow/session/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/level/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_flyer_region_scan_unit_test {
namespace {
constexpr u32 CRAFT = 0x09200000u, VT = 0x09210000u, REGIONS = 0x09220000u, RVT = 0x09230000u;
constexpr u32 D_SCANS = 0x09400000u, D_NOTICE = 0x09400010u, D_CONTAINS = 0x09400020u, D_POSITION = 0x09400030u;
constexpr u32 POS_AT = 0x680;  // the craft's position, inside its test block
constexpr u32 ID_AT = 0x700, ROOT_AT = 0x100;
constexpr Field<u32, 0x60> inside;  // test word: whether the region holds the craft
constexpr float LIMIT = 100.0f;

u32 g_scans = 1, g_notice_answer = 0, g_notice_calls = 0;

class FlyerRegionScan : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_scans = 1, g_notice_answer = 0, g_notice_calls = 0;
        guest_fill(CRAFT, 0, 0x800);
        put_word(CRAFT, VT);
        put_word(VT - 16, ID_AT);
        set(CRAFT + ID_AT, oroot::id, 77u);
        put_word(VT + 116, D_SCANS);
        put_word(VT + 256, D_NOTICE);
        register_double(D_SCANS, [](CpuContext& c, u32) { c.v0() = g_scans; });
        register_double(D_NOTICE, [](CpuContext& c, u32) {
            ++g_notice_calls;
            c.v0() = g_notice_answer;
        });
        put_word(RVT - 12, ROOT_AT);
        // The regions' point test (which routine the image has there is not known) answers the
        // region's test word, for the craft's position only; the craft drives a body (+40).
        put_word(RVT + 76, D_CONTAINS);
        register_double(D_CONTAINS, [](CpuContext& c, u32) { c.v0() = c.a1() == CRAFT + POS_AT ? get(c.a0(), inside) : 0u; });
        put_word(VT + 316, D_POSITION);
        register_double(D_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; });
        put_word(CRAFT + 40, 1);
        entry::flyer_region_limit.set(LIMIT);
        set(CRAFT, flyer::cruise_speed, 30.0f);
        set(CRAFT, flyer::least_speed, 10.0f);
        set(CRAFT, flyer::region_flags, 0xFFFFFF80u);
        gcall<entry::net_region_static_init_ctor>(ctx);  // the flight zones' table
    }
    // A region: its word +4, flag bits, four limits, and whether it holds the craft.
    u32 region(u32 n, u32 state, u32 bits, float l40, float l44, float l48, float l52, bool holds = true) {
        const u32 r = REGIONS + 0x200 * n;
        guest_fill(r, 0, 0x200);
        put_word(r, RVT);
        set(r + ROOT_AT, oroot::id, 500 + n);
        put_words(r + 4, {state});
        put_word(r + 36, bits);
        wrf(r + 40, l40), wrf(r + 44, l44), wrf(r + 48, l48), wrf(r + 52, l52);
        set(r, inside, holds ? 1u : 0u);
        id_table_insert(ctx, entry::region_objects, r, Flavour::shared);
        return r;
    }
    void scan() { gcall<entry::flyer_region_scan>(ctx, u32{CRAFT}); }
    static u32 bits() { return get(CRAFT, flyer::region_flags); }
};

TEST_F(FlyerRegionScan, WithoutARegionTheCraftKeepsItsOwnLimits) {
    // Regions that do not count or do not hold the craft change nothing.
    region(0, 0x1u, 0x7Fu, 1.0f, 1.0f, 1.0f, 1.0f);
    region(1, 0x2u, 0x78u, 1.0f, 1.0f, 1.0f, 1.0f, false);
    scan();
    EXPECT_EQ(bits(), 0xFFFFFF87u) << "bits 0-2 granted, 3-6 clear, the rest kept";
    EXPECT_EQ(get(CRAFT, flyer::cruise_override), 30.0f);
    EXPECT_EQ(get(CRAFT, flyer::min_speed_override), 10.0f);
    EXPECT_EQ(get(CRAFT, flyer::speed_factor), LIMIT);
    EXPECT_EQ(get(CRAFT, flyer::region_value), LIMIT);
    EXPECT_EQ(g_notice_calls, 0u);
    EXPECT_EQ(get(u32{entry::region_objects}, idtab::walks), 0u);
}

TEST_F(FlyerRegionScan, CountedRegionsNarrowTheGrantsAndLimits) {
    region(0, 0x2u, 0x0Du, 20.0f, 12.0f, 0.5f, 200.0f);  // grants 0 and 2, bit 3
    region(1, 0x3u, 0x23u, 40.0f, 5.0f, 0.7f, 60.0f);    // grants 0 and 1, bit 5
    scan();
    EXPECT_EQ(bits() & 0x7Fu, 0x29u) << "only bit 0 every region grants; 3 and 5 from one each";
    EXPECT_EQ(get(CRAFT, flyer::cruise_override), 20.0f);
    EXPECT_EQ(get(CRAFT, flyer::min_speed_override), 5.0f);
    EXPECT_EQ(get(CRAFT, flyer::speed_factor), 0.5f);
    EXPECT_EQ(get(CRAFT, flyer::region_value), 60.0f);
}

TEST_F(FlyerRegionScan, TheNoticeAsksOnlyNoticeRegionsUntilOneAnswers) {
    for (u32 i = 0; i < 3; ++i) region(i, 0x2u, 0x47u, LIMIT, LIMIT, LIMIT, LIMIT);
    region(3, 0x2u, 0x07u, LIMIT, LIMIT, LIMIT, LIMIT);
    scan();
    EXPECT_EQ(g_notice_calls, 3u) << "every notice region, none answering";
    EXPECT_EQ(bits() & 0x7Fu, 0x07u);
    g_notice_calls = 0, g_notice_answer = 1;
    scan();
    EXPECT_EQ(g_notice_calls, 1u) << "no more asks once it is set";
    EXPECT_EQ(bits() & 0x7Fu, 0x45u) << "the notice takes the boost grant away";
}

TEST_F(FlyerRegionScan, NoScanLeavesEverythingAndTheWalkCounterComesBack) {
    region(0, 0x2u, 0x0u, 1.0f, 1.0f, 1.0f, 1.0f);
    g_scans = 0;
    scan();
    EXPECT_EQ(bits(), 0xFFFFFF80u);
    g_scans = 1;
    put_word(CRAFT + 692, 0x1u);
    scan();
    EXPECT_EQ(bits(), 0xFFFFFF80u) << "the craft's own off byte";
    put_word(CRAFT + 692, 0);
    // Inside another walk a region removed by the test stays listed until that walk ends.
    const u32 gone = region(1, 0x2u, 0x0u, 1.0f, 1.0f, 1.0f, 1.0f, false);
    set(u32{entry::region_objects}, idtab::walks, 1u);
    id_table_remove(ctx, entry::region_objects, gone, Flavour::shared);
    scan();
    EXPECT_EQ(get(u32{entry::region_objects}, idtab::walks), 1u);
    EXPECT_EQ(get(u32{entry::region_objects}, idtab::count), 2u) << "only marked";
    set(u32{entry::region_objects}, idtab::walks, 0u);
    scan();
    EXPECT_EQ(get(u32{entry::region_objects}, idtab::count), 1u) << "the last walk out purges";
    EXPECT_EQ(bits() & 0x7Fu, 0x0u);
}
}  // namespace
}  // namespace entities_flyer_region_scan_unit_test

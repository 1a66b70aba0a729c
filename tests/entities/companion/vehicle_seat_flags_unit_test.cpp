// The vehicle companion's per-frame status bits and abandonment countdown on the real region
// tables and ring query: which regions count, when the walk's guard is taken, and when an empty
// vehicle destroys itself. The vehicle's team word is given through the team setter.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/objects/objects.h"
#include "game/players/ref_slot.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace entities_vehicle_seat_flags_unit_test {
namespace {
// The vehicle block and the region records sit 0x10000 apart, so the 0x400 bytes cleared for the
// vehicle in SetUp never touch a region.
constexpr u32 V = 0x09600000u, REGIONS = 0x09610000u;
constexpr u32 SIM_AT = 0x2A0, ROOT_AT = 0x340;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, REGION_VT = 0x09700C00u, FN = 0x09710000u;
// Written to the occupant field to stand for an empty seat; the abandonment test uses 77 as its
// occupied value.
constexpr u32 NO = 999;

// Filled by the table doubles and shared by all tests, so SetUp empties it and the countdown test
// empties it again for each case.
std::vector<std::string> g_log;

class VehicleSeatFlags : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        // Nothing built here makes the region tables yet.
        for (u32 t : {u32{entry::vehicle_region_table_a}, u32{entry::vehicle_region_table_b}}) id_table_init(ctx, t, 2);
        // These two words lie in front of the vehicle's table, at VT - 16 and VT - 12, and carry
        // the same offsets that the tests add to V.
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });
        // Records the hit instead of applying it, in the order instigator, source, amount, then
        // the a2 argument. The amount is cast to int so that 1000.0f logs as plain 1000.
        slot(VT, 12, [](CpuContext& c, u32) {
            g_log.push_back("hit " + std::to_string(get(c.a1(), ref_slot::instigator)) + " " +
                            std::to_string(get(c.a1(), ref_slot::source)) + " " +
                            std::to_string((int)get(c.a1(), ref_slot::amount)) + " " + std::to_string(c.a2()));
        });
        slot(REGION_VT, 152, [](CpuContext& c, u32) {
            g_log.push_back("asked " + std::to_string(rd32(c.a0() + 4)));
            c.v0() = 1;  // every region holds the vehicle
        });
        team_word::mask_put(tbase::TEAM_BITS);
        // The clearing has to come before the writes below, which would otherwise be wiped. It
        // also leaves every status bit at zero when a test starts.
        guest_fill(V, 0, 0x400);
        put_word(V, VT);
        put_word(V + SIM_AT, SIM_VT);
        put_word(V + ROOT_AT + 4, 40);
        set(V, companion::controller_id, 5000u);
        set(V, vehicle_companion::occupant, NO);
        set(V, vehicle_companion::ring_next, 40u);
        set(V, vehicle_companion::ring_head, 40u);
        entry::vehicle_abandon_time.set(30.0f);
        entry::vehicle_abandon_hit.set(1000.0f);
    }
    // Derives a separate function address for each table and offset, so doubles do not overwrite
    // each other. With REGION_VT and 152, it is FN + 0x800 + 0x98 = 0x09710898. The tables are
    // 0x400 apart, so offsets must stay below that.
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    // The id also picks the record's address, so using one id twice would overwrite the earlier
    // region, even in the other table. Bit 8 of the word at 56 is what makes a region count.
    void region(u32 table, u32 id, bool counts) {
        const u32 r = REGIONS + 0x80 * id;
        guest_fill(r, 0, 0x80);
        put_words(r, {REGION_VT, id});
        put_word(r + 56, counts ? 8u : 0u);
        id_table_insert(ctx, table, r, Flavour::game);
    }
    static u32 bits() { return get(V, vehicle_companion::flags_c); }
};

TEST_F(VehicleSeatFlags, TheNoTeamBitFollowsTheTeamCode) {
    // The expected bit alternates 1, 0, 1, 0 on one vehicle, so the update has to clear the bit as
    // well as set it.
    for (const auto& [team, bit] : {std::pair{4u, 1u}, {1u, 0u}, {6u, 1u}, {3u, 0u}}) {
        team_word::give(ctx, V + ROOT_AT, team);
        gcall<entry::companion_vehicle_team_flag_update>(ctx, V);
        EXPECT_EQ(bits() & 1u, bit) << team;
    }
}

TEST_F(VehicleSeatFlags, OnlyCountingRegionsSetTheRegionBits) {
    // Empty tables: both bits go, and no walk takes the guard.
    set(V, vehicle_companion::flags_c, 0x22u);
    // The starting value 0x22 holds one bit for each update: 0x2 for table a and 0x20 for table b.
    gcall<entry::companion_vehicle_region_flag_update_a>(ctx, V);
    gcall<entry::companion_vehicle_region_flag_update_b>(ctx, V);
    EXPECT_EQ(bits(), 0u);
    EXPECT_TRUE(g_log.empty());

    region(entry::vehicle_region_table_a, 1, false);
    set(V, vehicle_companion::flags_c, 0x2u);
    gcall<entry::companion_vehicle_region_flag_update_a>(ctx, V);
    EXPECT_EQ(bits(), 0u) << "a region that does not count is never asked";
    EXPECT_TRUE(g_log.empty());

    // Both regions would answer yes, so a single log entry can only mean that the walk stopped
    // early.
    region(entry::vehicle_region_table_b, 2, true);
    region(entry::vehicle_region_table_b, 3, true);
    gcall<entry::companion_vehicle_region_flag_update_b>(ctx, V);
    EXPECT_EQ(bits(), 0x20u);
    EXPECT_EQ(g_log.size(), 1u) << "the first region that holds it ends the walk";
    // The walk over table b ended early, and its walk count must still be back at zero afterwards.
    for (u32 t : {u32{entry::vehicle_region_table_a}, u32{entry::vehicle_region_table_b}})
        EXPECT_EQ(get(t, idtab::walks), 0u);
}

TEST_F(VehicleSeatFlags, AnEmptyVehicleDestroysItselfWhenItsCountdownRunsOut) {
    struct Case {
        const char* what;
        u32 id, flags_a;
        bool hit;
    };
    const Case cases[] = {
        {"a plain vehicle takes the hit", 40, 0, true},
        {"a vehicle the timer never destroys", 40, 1u << 1, false},
        {"an id of another controller's range", 150000, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        // The cases share one vehicle, so the id, its ring link and the flags are rewritten each
        // time round.
        put_word(V + ROOT_AT + 4, k.id);
        set(V, vehicle_companion::ring_next, k.id);
        set(V, vehicle_companion::flags_a, k.flags_a);
        // With a frame time of 1.0, each step takes exactly one off the countdown.
        entry::game_delta.set(1.0f);
        set(V, vehicle_companion::occupant, 77u);
        gcall<entry::companion_vehicle_abandon_timer_step>(ctx, V);
        EXPECT_EQ(get(V, vehicle_companion::abandon_countdown), 30.0f) << "an occupant re-arms it";
        set(V, vehicle_companion::occupant, NO);
        set(V, vehicle_companion::abandon_countdown, 1.5f);
        // 1.5 less 1.0 leaves 0.5, which is still running, so no hit may be logged yet.
        gcall<entry::companion_vehicle_abandon_timer_step>(ctx, V);
        EXPECT_EQ(get(V, vehicle_companion::abandon_countdown), 0.5f);
        EXPECT_TRUE(g_log.empty());
        // 0.5 less 1.0 would be -0.5, but the countdown is held at 0.0. It runs out in all three
        // cases, and only the plain vehicle logs a hit: its own id 40 as instigator, controller
        // 5000 as source, 1000 from the abandon hit setting, and 40 again in a2.
        gcall<entry::companion_vehicle_abandon_timer_step>(ctx, V);
        EXPECT_EQ(get(V, vehicle_companion::abandon_countdown), 0.0f);
        EXPECT_EQ(g_log, k.hit ? std::vector<std::string>{"hit 40 5000 1000 40"} : std::vector<std::string>{});
        gcall<entry::companion_vehicle_abandon_timer_step>(ctx, V);
        EXPECT_EQ(g_log.size(), k.hit ? 1u : 0u) << "a stopped countdown stays stopped";
    }
}
}  // namespace
}  // namespace entities_vehicle_seat_flags_unit_test

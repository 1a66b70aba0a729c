// The zone test and the rest count of the per-frame updates, on the real zone table and matrix
// comparison: when the zone test runs and where its walk stops, and which moves, turns and
// controllers restart a vehicle's rest time.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_companion_zone_unit_test {
namespace {
// Each zone gets its own record at ZONES + 0x20 * id, so zone 3 lies at 0x09610060.
constexpr u32 C = 0x09600000u, ZONES = 0x09610000u, BODY = 0x09620000u;
constexpr u32 SIM_AT = 0x2A0, ROOT_AT = 0x340, POS = 0x40, ROT = 0x50;
// The tables stand 0x400 apart and slot() carries that distance over to FN, so equal slot numbers
// of two classes still get separate doubles.
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, ZONE_VT = 0x09700C00u, FN = 0x09710000u;
constexpr u32 NO = 999;

std::vector<std::string> g_log;
u32 g_inside_from = 0;  // zones with this id or higher answer yes

class CompanionZone : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        id_table_init(ctx, entry::companion_zone_table, 2);
        // The two words before the address point give the offsets of the root and simulation
        // parts; without them the parts of C can't be found from its table.
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        // The receiver is the simulation part, not C, so the position read here is the one at C +
        // SIM_AT + POS that the rest cases write.
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = c.a0() + POS; });
        slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = c.a0() + ROT; });
        slot(VT, 100, [](CpuContext& c, u32) { g_log.push_back("event " + std::to_string(c.a1())); });
        slot(ZONE_VT, 152, [](CpuContext& c, u32) {
            g_log.push_back("zone " + std::to_string(rd32(c.a0() + 4)));
            c.v0() = rd32(c.a0() + 4) >= g_inside_from ? 1u : 0u;
        });
        guest_fill(C, 0, 0x400);
        put_word(C, VT);
        put_word(C + SIM_AT, SIM_VT);
        set(C, companion::controller_id, NO);
        // With a scale of 0 the reloaded countdown is the base alone, which lets the test compare
        // it with exactly 2.
        entry::zone_test_period_base.set(2.0f);
        entry::zone_test_period_scale.set(0.0f);
        // The cases fit a limit on the squared distance: a move of 0.05 gives 0.0025 and counts as
        // still, while 0.2 gives 0.04 and is past 0.01.
        entry::rest_move_limit.set(0.01f);
        entry::rest_turn_tolerance.set(0.001f);
        entry::rest_time_limit.set(1.0f);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    void zone(u32 id) {
        const u32 z = ZONES + 0x20 * id;
        put_words(z, {ZONE_VT, id});
        id_table_insert(ctx, entry::companion_zone_table, z, Flavour::game);
    }
    void step(float dt) {
        entry::game_delta.set(dt);
        gcall<entry::companion_zone_presence_step>(ctx, C);
    }
    static bool inside() { return (get(C, companion::flags) & (1u << 8)) != 0; }
};

TEST_F(CompanionZone, TheZoneTestRunsWhenItsCountdownEndsAndStopsAtTheFirstZone) {
    for (u32 id = 1; id <= 3; ++id) zone(id);
    // 0.05f is exactly half of 0.1f in binary, so two steps bring the countdown to 0 with no
    // rounding left over.
    put_float(C + 184, 0.1f);
    step(0.05f);
    EXPECT_TRUE(g_log.empty()) << "still counting down";
    // Every zone now answers yes, so a single log entry proves the early stop whatever order the
    // table is walked in.
    g_inside_from = 1;
    step(0.05f);  // exactly 0: the test runs
    EXPECT_EQ(g_log.size(), 1u) << "the first zone that answers ends the walk";
    EXPECT_TRUE(inside());
    EXPECT_EQ(rdf(C + 184), 2.0f);
    // The walk count must fall back to 0 on the early exit too, since a removal during a walk only
    // marks its node.
    EXPECT_EQ(get(u32{entry::companion_zone_table}, idtab::walks), 0u);
    g_log.clear();
    // No id reaches 100, so all three zones are asked and refuse.
    g_inside_from = 100;
    put_float(C + 184, 0.0f);
    step(0.01f);
    EXPECT_EQ(g_log.size(), 3u);
    EXPECT_FALSE(inside()) << "outside every zone: the mark goes";
    EXPECT_EQ(get(u32{entry::companion_zone_table}, idtab::walks), 0u);
}

TEST_F(CompanionZone, RestTimeGrowsOnlyForAStillUncontrolledVehicle) {
    struct Case {
        const char* what;
        float move, turn;
        u32 controller, motion, flags_a;
        float rest_after;
        bool event;
    };
    // Each case starts at a rest time of 1.0 with a frame of 0.5: growth gives 1.5, past the limit
    // of 1.0, and a restart gives 0.
    const Case cases[] = {
        {"still: the time grows and the event comes", 0.05f, 0.0f, NO, 1, 0, 1.5f, true},
        {"a move past the limit restarts it", 0.2f, 0.0f, NO, 1, 0, 0.0f, false},
        {"a small move with one turned element restarts it", 0.05f, 0.01f, NO, 1, 0, 0.0f, false},
        {"an occupied vehicle never rests", 0.0f, 0.0f, 5000, 1, 0, 0.0f, false},
        {"motion type 3 rests without the event", 0.0f, 0.0f, NO, 3, 0, 1.5f, false},
        {"a vehicle that never rests", 0.0f, 0.0f, NO, 1, 1u << 13, 0.0f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        // The fill starts after the companion's table word and ends before the simulation part, so
        // both tables survive while the fields between them are cleared for the next case.
        guest_fill(C + 4, 0, SIM_AT - 4);
        set(C, companion::controller_id, k.controller);
        set(C, vehicle_companion::flags_a, k.flags_a);
        put_word(C + SIM_AT + 4, BODY);
        put_word(BODY, k.motion);
        // Elements 0, 4 and 8 are the diagonal, so the current and the kept orientation both start
        // as the identity and differ only by the turn put in below.
        for (u32 i = 0; i < 9; ++i) put_float(C + SIM_AT + ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(C + vehicle_companion::rest_orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_float(C + SIM_AT + ROT + 4, k.turn);
        put_float(C + SIM_AT + POS, k.move);
        set(C, vehicle_companion::rest_time, 1.0f);
        entry::game_delta.set(0.5f);
        gcall<entry::companion_vehicle_rest_step>(ctx, C);
        EXPECT_EQ(get(C, vehicle_companion::rest_time), k.rest_after);
        EXPECT_EQ(g_log, k.event ? std::vector<std::string>{"event 0"} : std::vector<std::string>{});
        // The pose is stored whether the time grew or restarted, so the next comparison is against
        // the last frame and not against the start of the rest.
        EXPECT_EQ(rdf(C + vehicle_companion::rest_position), k.move) << "the pose is kept for the next frame";
        EXPECT_EQ(rdf(C + vehicle_companion::rest_orientation + 4), k.turn);
    }
    // The last case's never-rest bit is still set and would zero the time, so an unchanged 7 shows
    // that the step ends before it looks at that bit.
    put_word(C + SIM_AT + 4, 0);
    set(C, vehicle_companion::rest_time, 7.0f);
    gcall<entry::companion_vehicle_rest_step>(ctx, C);
    EXPECT_EQ(get(C, vehicle_companion::rest_time), 7.0f) << "no body: nothing";
}
}  // namespace
}  // namespace entities_companion_zone_unit_test

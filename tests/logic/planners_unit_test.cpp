// The group planners and their selector: the selector's step and draw, holds and forced states;
// the spot planner's cycle, assignment pass and formation fallback; the advance planner's
// construction, reset and transition rule.
#include <cmath>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/planners/planners.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/game_rng.h"
#include "game/replicated/base/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/planners/entries.h"
#include "game/replicated/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/object_message_log.h"
#include "tests/support/sector_points.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_planners_unit_test {
namespace {
using namespace logic_test;

constexpr u32 PL = KN_AREA + 0x9000;
constexpr u32 SIGHTINGS = PL + 0x200;  // a sighting per member, 0x40 apart
constexpr u32 SENSORS = PL + 0x2400;   // a sight sensor per member, 0x100 apart
constexpr u32 SETS = PL + 0x2A00;      // a sensor set per member, 0x40 apart
constexpr u32 PROFILES = PL + 0x600;
constexpr u32 SPOT_VT = PL + 0x800;
constexpr u32 SPOTS = PL + 0x1000;  // spot objects, 0x100 apart
constexpr u32 SLOT_ARRAY = PL + 0x2000;
constexpr u32 PLANNER = PL + 0x2100;
constexpr float SCALE_A = 1.0f / 2147483648.0f;

void log_line(const std::string& s) { g_kn_log.push_back(s); }

class PlannerTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        entry::square_table_hold_start.set(0.0f);
        entry::square_table_unit.set(1.0f);
        entry::square_table_chosen.set(1.0f);
        entry::square_table_draw_scale_a.set(SCALE_A);
        entry::square_table_draw_scale_b.set(1.0f);
        entry::square_table_forced_hold.set(5.0f);
        entry::spot_planner_row_weight.set(1.0f);
        entry::spot_planner_wait_time.set(0.25f);
        entry::spot_order_second.set(2.5f);
        entry::rally_offset_lo.set(-4.0f);
        entry::rally_offset_hi.set(6.0f);
        entry::rally_draw_scale.set(SCALE_A);
        entry::formation_layout_scale.set(1.5f);
        entry::formation_order_step.set(0.75f);
        entry::formation_order_second.set(3.5f);
        entry::spot_near_default.set(4.0f);
        entry::spot_far_default.set(400.0f);
        entry::spot_pick_limit.set(900.0f);
        entry::advance_best_start.set(100.0f);
        entry::advance_row_weight.set(1.0f);
        entry::advance_hold_dist2.set(25.0f);
        entry::advance_order_second.set(6.0f);
        entry::prefer_high_limit.set(1.0e6f);
        entry::prefer_high_level.set(0.5f);
        entry::frame_time.set(0.1f);
        entry::game_delta.set(0.5f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        message_pool(16);
        for (u32 o = 0; o < 0x3000; o += 4) put_word(PL + o, 0);
        id_table_init(ctx, entry::spot_table, 3);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        for (u32 i = 0; i < 5; ++i) put_word(SLOT_ARRAY + 4 * i, i);

        entry::advance_countdown_start.set(3.0f);
        entry::hold_period.set(2.0f);
        // A host: the members are listened for under their ids; the named events they send go to
        // the log.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 16);
        object_message_log::on_event([](const object_message_log::Event& e) {
            log_line("event " + std::to_string(e.hash == 0xDD1FB9CFu) + " " + std::to_string(e.id) + " " + std::to_string(e.flag) +
                     " from " + std::to_string(e.sender));
        });
        register_double(KN_FN + 48, [](CpuContext& c, u32) {
            log_line("hold " + std::to_string(rd32(c.a0() + M_SECOND + 4)) + " " + std::to_string(c.a1() & 0xFF));
        });
        put_word(MEMBER_VT + 0x98, KN_FN + 48);
        register_double(KN_FN + 64, [](CpuContext& c, u32) { log_line("claim " + std::to_string(rd32(c.a0() + 4)) + " " + std::to_string(c.a1())); });
        put_word(SPOT_VT + 0x78, KN_FN + 64);
    }

    // Member i (id 5001 + i) that sees target 7001 + i, placed `gap` along x from it.
    u32 member_with_target(u32 i, float gap, bool with_set = true) {
        const u32 m = add_member(i, 5001 + i, 0.0f, 0.0f, 10.0f * (float)i);
        object_message_log::listen(ctx, 5001 + i);
        const u32 t = object(5 + i, 7001 + i, gap, 0.0f, 10.0f * (float)i);
        id_table_push(ctx, entry::member_table, t, 7001 + i);
        const u32 set_addr = SETS + 0x40 * i, s = SIGHTINGS + 0x40 * i;
        set(member_receiver(i), planner_member::sensor_set, with_set ? set_addr : 0u);
        const u32 sensor = sight_sensor_at(i, set_addr, 0.0f, 0.0f, 10.0f * (float)i);
        put_word(set_addr + 4, sensor);
        sighting_record(sensor, s, 7001 + i, gap, 0.0f, 10.0f * (float)i, 1.0f);
        return m;
    }
    // A sight sensor of set `owner` at the given position with empty tables; its owner id names
    // no object, so the pose refresh leaves the position.
    u32 sight_sensor_at(u32 i, u32 owner, float x, float y, float z) {
        const u32 sensor = SENSORS + 0x100 * i;
        for (u32 o = 0; o < 0x100; o += 4) put_word(sensor + o, 0);
        set(sensor, sensor::owner, owner);
        set(owner, receiver_sensor_set::owner_id, 999u);
        vec(x, y, z, sensor + sensor::position);
        id_table_init(ctx, sensor + view_sensor::table, PERCEPT_TABLE_LOG2);
        id_table_init(ctx, sensor + sight_sensor::tracked, PERCEPT_TABLE_LOG2);
        return sensor;
    }
    // A record with `id` at the position, of level `level`, entered in the sensor's sighting
    // table (or its tracked table).
    u32 sighting_record(u32 sensor, u32 r, u32 id, float x, float y, float z, float level, u32 kind = 0, bool tracked = false) {
        for (u32 o = 0; o < percept::size; o += 4) put_word(r + o, 0);
        set(r, percept::source_id, id);
        set(r, percept::kind, kind);
        set(r, percept::spare, level);
        vec(x, y, z, r + percept::where);
        id_table_push(ctx, sensor + (tracked ? sight_sensor::tracked : view_sensor::table), r, id);
        return r;
    }
    // An entity laid out like a member but in no group (and in no table until pushed).
    u32 object(u32 slot, u32 id, float x, float y, float z) {
        const u32 m = member_at(slot);
        for (u32 o = 0; o < 0x400; o += 4) put_word(m + o, 0);
        put_word(m, MEMBER_VT);
        put_word(m + M_FIRST, MEMBER_VT);
        put_word(m + M_SECOND + 4, id);
        vec(x, y, z, m + M_POS);
        return m;
    }
    u32 spot(u32 j, u32 id, float x, float y, float z) {
        const u32 s = SPOTS + 0x100 * j;
        for (u32 o = 0; o < 0x100; o += 4) put_word(s + o, 0);
        put_word(s, SPOT_VT);
        put_word(s + 4, id);
        vec(x, y, z, s + spot_object::position);
        id_table_push(ctx, entry::spot_table, s, id);
        return s;
    }
    // An empty group and empty tables, for a case that builds its own.
    void reset_group() {
        for (u32 i = 0; i < 0x120; i += 4) put_word(LIST + i, 0);
        for (u32 i = 0; i < member_list::MAX_MEMBERS; ++i) put_word(LIST + member_list::ids + 4 * i, 999);
        id_table_init(ctx, entry::member_table, 3);
        id_table_init(ctx, entry::spot_table, 3);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        g_posted.clear();
    }
    u32 table(u32 n) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);
        gcall<entry::square_table_init>(ctx, t, n);
        return t;
    }
    static void weights(u32 t, const std::vector<std::vector<float>>& rows) {
        u32 i = 0;
        for (const auto& r : rows) {
            u32 j = 0;
            for (float w : r) wrf(square_table::row(t, i) + 4 * j++, w);
            ++i;
        }
    }
    static std::vector<float> vector_of(u32 t) {
        std::vector<float> v;
        for (i32 i = 0; i < get(t, mode_chain::count); ++i) v.push_back(rdf(square_table::vector(t) + 4 * i));
        return v;
    }
    static void set_vector(u32 t, const std::vector<float>& v) {
        u32 i = 0;
        for (float x : v) wrf(square_table::vector(t) + 4 * i++, x);
    }
    // The generator's state such that the next draw gives r = x / 2^31 with a' = 2x.
    static void next_draw(u32 x) {
        set(entry::rng_main, game_rng::a, 0u);
        set(entry::rng_main, game_rng::b, 2 * x);
    }
    static i32 state(u32 t) { return get(t, mode_chain::mode); }
};

// ---- The selector ------------------------------------------------------------------------------

TEST_F(PlannerTest, FreshTableHoldsStateZeroAndScaledIdentity) {
    entry::square_table_unit.set(0.5f);
    entry::square_table_hold_start.set(3.0f);
    const u32 t = table(3);
    EXPECT_EQ(state(t), 0);
    EXPECT_EQ(get(t, mode_chain::count), 3);
    EXPECT_EQ(get(t, mode_chain::holding), 0u);
    EXPECT_EQ(get(t, mode_chain::countdown), 3.0f);
    EXPECT_EQ(vector_of(t), (std::vector<float>{0.5f, 0.0f, 0.0f}));
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(rdf(square_table::row(t, i) + 4 * j), i == j ? 0.5f : 0.0f) << i << j;
    EXPECT_EQ(square_table::row(t, 0) + 12, square_table::row(t, 1)) << "the rows lie in one block";
    // v' = (0.25, 0, 0): a draw below c*c keeps state 0.
    next_draw(0x10000000u);  // r = 0.125
    gcall<entry::square_table_step>(ctx, t);
    EXPECT_EQ(state(t), 0);
    EXPECT_EQ(vector_of(t), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    // Freeing hands back the three arrays and the record leaves no block behind.
    const std::vector<u32> before = heap_live_blocks();
    const u32 t2 = table(4);
    gcall<entry::square_table_free>(ctx, t2);
    gcall<entry::cxx_operator_delete>(ctx, t2);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(PlannerTest, StepMultipliesThenDrawsByTheLoHiWalk) {
    struct Case {
        const char* what;
        std::vector<float> before;
        std::vector<std::vector<float>> m;  // after a clear
        float chosen;
        u32 x;  // r = x / 2^31
        i32 state_before, state_after;
        std::vector<float> after;
    } cases[] = {
        {"a full row 2 makes 2 the only candidate", {1.0f, 0.0f, 0.0f}, {{0, 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}}, 1.0f, 0x20000000u, 0, 2, {0, 0, 1}},
        {"the row's weight times the old vector's sum", {0.5f, 0.25f, 0.0f}, {{0, 0, 0}, {2, 2, 2}, {0, 0, 0}}, 1.0f, 0x40000000u, 0, 1, {0, 1, 0}},
        {"all weights 0: nothing chosen, state kept", {1.0f, 0.0f, 0.0f}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1.0f, 0u, 1, 1, {0, 0, 0}},
        {"r not below the total: nothing chosen", {0.5f, 0.0f, 0.0f}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1.0f, 0x40000000u, 2, 2, {0, 0, 0}},
        {"a later state chosen too once r reaches the chosen value",
         {0.3f, 0.5f, 0.2f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.1f, 0x2CCCCCCDu, 0, 2, {0, 0.1f, 0.1f}},
        {"the first state passing r, without a second", {0.3f, 0.5f, 0.2f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0f, 0x2CCCCCCDu, 0, 1, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::square_table_chosen.set(c.chosen);
        const u32 t = table(3);
        set_vector(t, c.before);
        gcall<entry::square_table_clear>(ctx, t);
        weights(t, c.m);
        set(t, mode_chain::mode, c.state_before);
        next_draw(c.x);
        gcall<entry::square_table_step>(ctx, t);
        EXPECT_EQ(state(t), c.state_after);
        EXPECT_EQ(vector_of(t), c.after);
    }
}

TEST_F(PlannerTest, DrawTakesBothScalesAndStepsTheGenerator) {
    // From (0x12345678, 0x0BADF00D) the generator gives a' = 0x62260241, b' = 0x6DD3F24E, so
    // r = 823329056 * 2^-31 * 2 = 0.76678 (reference values from a separate model of it): with
    // a vector (0.5, 0.3, 0.5) state 1 is the first whose total passes r.
    entry::square_table_draw_scale_b.set(2.0f);
    const u32 t = table(3);
    set_vector(t, {0.5f, 0.3f, 0.5f});
    gcall<entry::square_table_sample>(ctx, t);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x62260241u);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 0x6DD3F24Eu);
    EXPECT_EQ(state(t), 1);
    // With the second scale at 1, r = 0.38339 falls in state 0 instead.
    entry::square_table_draw_scale_b.set(1.0f);
    set(entry::rng_main, game_rng::a, 0x12345678u);
    set(entry::rng_main, game_rng::b, 0x0BADF00Du);
    set_vector(t, {0.5f, 0.3f, 0.5f});
    gcall<entry::square_table_sample>(ctx, t);
    EXPECT_EQ(state(t), 0);
}

TEST_F(PlannerTest, StepRefusedWhileHeldOrAboveSixteenStates) {
    for (u32 n : {16u, 17u}) {
        const u32 t = table(n);
        gcall<entry::square_table_clear>(ctx, t);
        square_table_fill_row(t, 3, 1.0f);
        next_draw(0);
        gcall<entry::square_table_step>(ctx, t);
        EXPECT_EQ(state(t), n == 16 ? 3 : 0) << n;
        EXPECT_EQ(rdf(square_table::vector(t)), n == 16 ? 0.0f : 1.0f) << n;
    }
    const u32 t = table(3);
    gcall<entry::square_table_clear>(ctx, t);
    square_table_fill_row(t, 2, 1.0f);
    gcall<entry::countdown_start>(ctx, t, 1.0f);
    gcall<entry::square_table_step>(ctx, t);
    EXPECT_EQ(state(t), 0) << "held";
    EXPECT_EQ(vector_of(t), (std::vector<float>{1, 0, 0}));
}

TEST_F(PlannerTest, HoldsForcedStatesAndTheCountdown) {
    const u32 t = table(3);
    // A negative hold leaves the flag clear.
    gcall<entry::countdown_start>(ctx, t, -1.0f);
    EXPECT_EQ(get(t, mode_chain::holding), 0u);
    EXPECT_EQ(get(t, mode_chain::countdown), -1.0f);
    // A state change starts a hold; during it a plain change is refused.
    EXPECT_EQ(gcall<entry::square_table_set_state>(ctx, t, 1u, 0u, 2.0f), 1u);
    EXPECT_EQ(state(t), 1);
    EXPECT_EQ(get(t, mode_chain::holding), 1u);
    EXPECT_EQ(gcall<entry::square_table_set_state>(ctx, t, 2u, 0x100u, 3.0f), 0u) << "only the low byte forces";
    EXPECT_EQ(state(t), 1);
    EXPECT_EQ(get(t, mode_chain::countdown), 2.0f);
    // Forced, it is taken and restarts the hold with the new time; any value is stored.
    EXPECT_EQ(gcall<entry::square_table_set_state>(ctx, t, 7u, 1u, 3.0f), 1u);
    EXPECT_EQ(state(t), 7);
    EXPECT_EQ(get(t, mode_chain::countdown), 3.0f);
    // Starting at exactly 0: one tick takes it below zero with the hold kept, the tick after ends it.
    gcall<entry::countdown_start>(ctx, t, 0.0f);
    gcall<entry::countdown_tick>(ctx, t, 0.5f);
    EXPECT_EQ(get(t, mode_chain::countdown), -0.5f);
    EXPECT_EQ(get(t, mode_chain::holding), 1u);
    gcall<entry::countdown_tick>(ctx, t, 0.5f);
    EXPECT_EQ(get(t, mode_chain::countdown), -0.5f);
    EXPECT_EQ(get(t, mode_chain::holding), 0u);
}

// ---- The spot planner --------------------------------------------------------------------------

TEST_F(PlannerTest, SpotPlannerConstructsAndCopiesAtMostFiveSlots) {
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::spot_planner_ctor>(ctx, PLANNER);
    const u32 t = get(PLANNER, spot_planner::table);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(get(t, mode_chain::count), 3);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(rd32(PLANNER + spot_planner::slots + 4 * i), 999u);
        EXPECT_EQ(rd8(PLANNER + spot_planner::placed + i), 0u);
    }
    EXPECT_EQ(get(PLANNER, spot_planner::anchor_id), 999u);
    // A group count of 9 copies five slots and stores 5; the placed flags beyond stay.
    for (u32 i = 0; i < 9; ++i) put_word(SLOT_ARRAY + 0x40 + 4 * i, 10 + i);
    wr8(PLANNER + spot_planner::placed, 1);
    set(LIST, member_list::goal_id, 9000u);
    gcall<entry::spot_planner_assign>(ctx, PLANNER, LIST, 9u, SLOT_ARRAY + 0x40);
    EXPECT_EQ(get(PLANNER, spot_planner::count), 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rd32(PLANNER + spot_planner::slots + 4 * i), 10 + i);
    EXPECT_EQ(rd8(PLANNER + spot_planner::placed), 1u);
    EXPECT_EQ(get(PLANNER, spot_planner::anchor_id), 9000u);
    EXPECT_EQ(get(PLANNER, spot_planner::group), LIST);
    gcall<entry::spot_planner_dtor>(ctx, PLANNER);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(PlannerTest, SpotPlannerCyclesBetweenAssignmentAndWait) {
    struct Case {
        const char* what;
        float wait;
        int clear_after;  // frame after which the owner clears the wait byte, -1 none
        std::vector<i32> states;
    } cases[] = {
        {"an empty group alternates 0 and 2 with a hold of four frames", 0.25f, -1, {2, 2, 2, 2, 2, 0, 2}},
        {"a negative wait goes back to 0 in the same frame", -1.0f, -1, {2, 0, 2, 0}},
        {"the owner's reset during a wait starts a fresh hold", 0.25f, 2, {2, 2, 2, 2, 2, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::spot_planner_wait_time.set(c.wait);
        gcall<entry::spot_planner_ctor>(ctx, PLANNER);
        const u32 t = get(PLANNER, spot_planner::table);
        std::vector<i32> seen;
        for (size_t f = 0; f < c.states.size(); ++f) {
            gcall<entry::spot_planner_assign>(ctx, PLANNER, LIST, 0u, SLOT_ARRAY);
            gcall<entry::spot_planner_update>(ctx, PLANNER);
            seen.push_back(state(t));
            if ((int)f == c.clear_after) gcall<entry::spot_planner_clear_wait>(ctx, PLANNER);
        }
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(messages_out(), 0u);
        EXPECT_TRUE(g_posted.empty());
        gcall<entry::spot_planner_dtor>(ctx, PLANNER);
    }
    // Two updates in state 2 with the hold running: the second leaves the timer to the tick.
    entry::spot_planner_wait_time.set(0.25f);
    gcall<entry::spot_planner_ctor>(ctx, PLANNER);
    const u32 t = get(PLANNER, spot_planner::table);
    gcall<entry::spot_planner_update>(ctx, PLANNER);
    gcall<entry::spot_planner_update>(ctx, PLANNER);
    EXPECT_EQ(get(t, mode_chain::countdown), 0.25f);
    gcall<entry::spot_planner_update>(ctx, PLANNER);
    EXPECT_EQ(get(t, mode_chain::countdown), 0.25f - 0.1f);
    EXPECT_EQ(get(PLANNER, spot_planner::waiting), 1u);
}

struct SpotRun {
    bool all_spots = true;  // sector points 300, 301 and 302; else 301 alone
    bool empty_pool = false;
};

class SpotPassTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        // The spots are the level's sector points; the group's claim goes through +0x78 of their
        // class table, a routine not known here, so the claim method of the test stands there.
        sector_points::start(ctx);
        image_table_put(entry::sector_point_vtable + 0x78, {KN_FN + 64});
        // The units' table: its classes' start-up is not built, so the test gives it its buckets.
        id_table_init(ctx, entry::entity_id_table, 3);
    }
    // Three members with targets (each target a unit too), the anchor 9000 at (100, 5, 200), the
    // sector points, and the planner assigned to the group and run once (state 0: the pass).
    // Member i stands at (0, 0, 10i), its target at (8, 0, 10i). Point 301 at (1, 0, 10) looks
    // along +x with a narrow sector that holds only member 1's target, and lies next to member 1.
    // Point 300 at (4, 0, 4) has a wide sector holding the targets of members 0 and 2. Point 302
    // at (0, 0, -3) is the one nearest member 0, but 73 from its target squared: outside the
    // 2..50 of member 0's profile (inside the default 4..400), and too far from member 2's.
    void run(const SpotRun& r) {
        destroy();
        reset_group();
        for (u32 i = 0; i < 3; ++i) {
            member_with_target(i, 8.0f);
            id_table_insert(ctx, entry::entity_id_table, member_at(5 + i), Flavour::id_vbase);
        }
        // Member 0 has a profile whose record gives 2..50; member 2's profile selects no record.
        put_word(member_at(0) + member_profile::table.at(0), PROFILES);
        wr8(PROFILES, 1);
        put_word(PROFILES + 8, PROFILES + 0x40);
        put_float(PROFILES + 0x40 + 72, 2.0f);
        put_float(PROFILES + 0x40 + 76, 50.0f);
        put_word(member_at(2) + member_profile::table.at(0), PROFILES + 0x100);
        const u32 anchor = object(9, 9000, 100.0f, 5.0f, 200.0f);
        id_table_push(ctx, entry::replicated_objects_by_id, anchor, 9000);
        set(LIST, member_list::goal_id, 9000u);
        formation_image();  // the group's formation as constructed: kind 2
        vec(1.0f, 2.0f, 3.0f, LIST + member_list::centre);
        const u32 q = KN_SCRATCH + 0x100;
        if (r.all_spots) {
            points_.push_back(sector_points::make(ctx, 300, Vec3{4, 0, 4}, true, 0.1f, 100.0f, q));
            points_.push_back(sector_points::make(ctx, 302, Vec3{0, 0, -3}, true, 0.5f, 100.0f, q));
        }
        spot_301_ = sector_points::make(ctx, 301, Vec3{1, 0, 10}, true, 0.95f, 100.0f, q);
        points_.push_back(spot_301_);
        if (r.empty_pool) message_pool(0);
        gcall<entry::spot_planner_ctor>(ctx, PLANNER);
        gcall<entry::spot_planner_assign>(ctx, PLANNER, LIST, get(LIST, member_list::count), SLOT_ARRAY);
        kn_log();
        gcall<entry::spot_planner_update>(ctx, PLANNER);
    }
    void TearDown() override {
        destroy();
        PlannerTest::TearDown();
    }
    void destroy() {
        gcall<entry::spot_planner_dtor>(ctx, PLANNER);
        set(PLANNER, spot_planner::table, 0u);
        for (const u32 p : points_) gcall<entry::sector_point_delete>(ctx, p);
        points_.clear();
    }
    static u8 placed(u32 i) { return rd8(PLANNER + spot_planner::placed + i); }
    std::vector<u32> points_;
    u32 spot_301_ = 0;
};

TEST_F(SpotPassTest, AllMembersPlacedClaimSpotsWithoutADraw) {
    run({});
    EXPECT_EQ(kn_log(),
              "claim 300 1,event 1 5001 1 from 5001,hold 5001 0,"
              "claim 301 1,event 1 5002 1 from 5002,hold 5002 0,"
              "claim 300 1,event 1 5003 1 from 5003,hold 5003 0");
    ASSERT_EQ(g_posted.size(), 3u);
    const float spot_x[] = {4.0f, 1.0f, 4.0f};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(g_posted[i].member, i);
        EXPECT_EQ(g_posted[i].kind, move_order::KIND);
        EXPECT_EQ(g_posted[i].x, spot_x[i]);
        EXPECT_EQ(g_posted[i].flag_a, 0u);
        EXPECT_EQ(g_posted[i].flag_b, 0u);
        EXPECT_EQ(g_posted[i].object_id, 999u);
        EXPECT_EQ(g_posted[i].float_a, 0.0f);
        EXPECT_EQ(g_posted[i].float_b, 2.5f);
        EXPECT_EQ(placed(i), 1u);
    }
    EXPECT_EQ(rd32(LIST + member_list::objects + 4), spot_301_);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x62260241u) << "the selector's draw alone";
    EXPECT_EQ(rdf(LIST + member_list::centre), 1.0f) << "rally point unchanged";
    EXPECT_EQ(messages_out(), 0u);
    EXPECT_EQ(state(get(PLANNER, spot_planner::table)), spot_planner::WAIT);
}

TEST_F(SpotPassTest, UnplacedMembersGoToFormationPlacesAroundARallyPoint) {
    // With point 301 alone slots 0 and 2 find no spot. Then a pick whose id names no point: the
    // real query answers only the ids of points it walked in the table, so only a stand-in for it
    // gives that answer; slot 1 is then unplaced too.
    for (const bool unresolved : {false, true}) {
        SCOPED_TRACE(unresolved ? "slot 1's id does not resolve" : "slot 1 placed");
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        g_posted.clear();
        if (unresolved) {
            stand_in(entry::sector_point_find_best, [](CpuContext& c, u32) {
                if (c.a0() == 5002) wr32(c.a2(), 444);
                c.v0() = c.a0() == 5002 ? 1u : 0u;
            });
        }
        run({false});
        // Two draws from (0x12345678, 0x0BADF00D): 0x62260241 then 0x70155474, giving offsets
        // -0.16608 and 0.37825 on [-4, 6); the selector's step then takes the third, 0x325DB6D7
        // (b 0x1046FD99) (reference: a separate model of the generator).
        EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x325DB6D7u);
        EXPECT_EQ(get(entry::rng_main, game_rng::b), 0x1046FD99u);
        const float px = 100.0f + -0.1660754680633545f, pz = 200.0f + 0.37825489044189453f;
        EXPECT_EQ(rdf(LIST + member_list::centre), px);
        EXPECT_EQ(rdf(LIST + member_list::centre + 4), 5.0f);
        EXPECT_EQ(rdf(LIST + member_list::centre + 8), pz);
        EXPECT_EQ(get(LIST, member_list::formation_shape), 0u) << "laid out again";
        EXPECT_EQ(formation_scale(), 1.5f);
        const std::string log = kn_log();
        // Kind 0 at 1.5 around the rally point: place 0 on it, 1 at 3 along +x, 2 at 3 along +z.
        const Vec3 place[] = {{px, 5.0f, pz}, {px + 3.0f, 5.0f, pz}, {px, 5.0f, pz + 3.0f}};
        std::vector<std::pair<u32, Vec3>> expect;  // (member, where it is sent)
        if (!unresolved) expect = {{1, Vec3{1.0f, 0.0f, 10.0f}}, {0, place[0]}, {2, place[1]}};
        else expect = {{0, place[0]}, {1, place[1]}, {2, place[2]}};
        ASSERT_EQ(g_posted.size(), expect.size());
        for (size_t i = 0; i < expect.size(); ++i) {
            EXPECT_EQ(g_posted[i].member, expect[i].first) << i;
            EXPECT_NEAR(g_posted[i].x, expect[i].second.x, 1e-4f) << i;
            EXPECT_NEAR(g_posted[i].y, expect[i].second.y, 1e-4f) << i;
            EXPECT_NEAR(g_posted[i].z, expect[i].second.z, 1e-4f) << i;
            const bool formation = unresolved || i > 0;
            const u32 k = unresolved ? (u32)i : (u32)i - 1;
            EXPECT_EQ(g_posted[i].float_a, formation ? (float)k * 0.75f : 0.0f) << i;
            EXPECT_EQ(g_posted[i].float_b, formation ? 3.5f : 2.5f) << i;
        }
        EXPECT_EQ(placed(1), unresolved ? 0u : 1u);
        EXPECT_EQ(placed(0) + placed(2), 0u);
        EXPECT_EQ(log.find("claim 444"), std::string::npos);
    }
}

TEST_F(SpotPassTest, NoAnchorOrNoMessagesSendsNothing) {
    // No point is filed, so no member finds a spot; without an anchor the fallback neither draws
    // nor moves the rally point.
    for (u32 i = 0; i < 3; ++i) member_with_target(i, 8.0f);
    set(LIST, member_list::goal_id, 9000u);
    vec(1.0f, 2.0f, 3.0f, LIST + member_list::centre);
    gcall<entry::spot_planner_ctor>(ctx, PLANNER);
    gcall<entry::spot_planner_assign>(ctx, PLANNER, LIST, 3u, SLOT_ARRAY);
    gcall<entry::spot_planner_update>(ctx, PLANNER);
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x62260241u) << "the selector's draw alone";
    EXPECT_EQ(rdf(LIST + member_list::centre), 1.0f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(placed(i), 0u);
}

TEST_F(SpotPassTest, AnEmptyMessagePoolPostsNoOrder) {
    run({true, true});
    EXPECT_TRUE(g_posted.empty());
    EXPECT_TRUE(object_message_log::events().empty()) << "nor can the claims be announced";
    EXPECT_EQ(placed(0) + placed(1) + placed(2), 3u) << "the spots are still claimed";
}

// ---- The advance planner -----------------------------------------------------------------------

TEST_F(PlannerTest, AdvancePlannerConstructsAssignsAndResets) {
    for (u32 i = 0; i < 3; ++i) member_with_target(i, 8.0f);
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::advance_planner_ctor>(ctx, PLANNER);
    EXPECT_EQ(get(PLANNER, advance_planner::tag), 999u);
    EXPECT_EQ(rd32(PLANNER + advance_planner::slots + 16), 999u);
    for (u32 i = 0; i < 9; ++i) put_word(SLOT_ARRAY + 0x40 + 4 * i, i);
    gcall<entry::advance_planner_assign>(ctx, PLANNER, LIST, 9u, SLOT_ARRAY + 0x40, 77u);
    EXPECT_EQ(get(PLANNER, advance_planner::count), 5u) << "at most five slots";
    EXPECT_EQ(get(PLANNER, advance_planner::tag), 77u);
    // Reset during an advance: the members that resolve let go of their hold, the selector
    // starts again idle, the flags are cleared and the timers stay.
    const u32 t = get(PLANNER, advance_planner::table);
    set(t, mode_chain::mode, advance_planner::ADVANCE);
    set(PLANNER, advance_planner::advance_started, 1);
    set(PLANNER, advance_planner::hold_done, 1);
    set(PLANNER, advance_planner::abort, 1);
    wr8(PLANNER + advance_planner::flags + 2, 1);
    set(PLANNER, advance_planner::countdown, -3.0f);
    set(PLANNER, advance_planner::hold_timer, 4.0f);
    kn_log();
    gcall<entry::advance_planner_reset>(ctx, PLANNER);
    EXPECT_EQ(kn_log(), "hold 5001 0,hold 5002 0,hold 5003 0");
    const u32 t2 = get(PLANNER, advance_planner::table);
    EXPECT_EQ(state(t2), advance_planner::IDLE);
    EXPECT_EQ(vector_of(t2), (std::vector<float>{1, 0, 0}));
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(rd32(PLANNER + advance_planner::slots + 4 * i), 0xFFFFFFFFu);
        EXPECT_EQ(rd8(PLANNER + advance_planner::flags + i), 0u);
    }
    EXPECT_EQ(get(PLANNER, advance_planner::tag), 0xFFFFFFFFu);
    EXPECT_EQ(get(PLANNER, advance_planner::group), 0u);
    EXPECT_EQ(get(PLANNER, advance_planner::count), 0u);
    for (u32 b = 8; b < 12; ++b) EXPECT_EQ(rd8(PLANNER + b), 0u) << b;
    EXPECT_EQ(get(PLANNER, advance_planner::countdown), -3.0f);
    EXPECT_EQ(get(PLANNER, advance_planner::hold_timer), 4.0f);
    gcall<entry::advance_planner_dtor>(ctx, PLANNER);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(PlannerTest, AdvancePlannerChoosesFromSightingDistances) {
    struct Case {
        const char* what;
        std::vector<float> gaps;  // per member: distance to its sighting along x
        bool first_without_set;
        u8 hold_done;
        i32 state;
        std::vector<float> vector_after;
    } cases[] = {
        {"best equal to the start value: no member, nothing chosen", {10.0f}, false, 0, 0, {0, 0, 0}},
        {"a member within the start value but not the hold distance: advance", {12.0f, 7.0f}, false, 0, 1, {0, 1, 0}},
        {"the nearest below the hold distance: hold", {7.0f, 4.0f, 9.0f}, false, 0, 2, {0, 0, 1}},
        {"hold done: hold whatever the distance", {7.0f}, false, 1, 2, {0, 0, 1}},
        {"the first member without a sensor set ends the scan", {4.0f, 4.0f, 4.0f}, true, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_group();
        for (u32 i = 0; i < c.gaps.size(); ++i) member_with_target(i, c.gaps[i], !(c.first_without_set && i == 0));
        gcall<entry::advance_planner_ctor>(ctx, PLANNER);
        gcall<entry::advance_planner_assign>(ctx, PLANNER, LIST, (u32)c.gaps.size(), SLOT_ARRAY, 5u);
        set(PLANNER, advance_planner::hold_done, c.hold_done);
        next_draw(0x10000000u);
        gcall<entry::advance_planner_update>(ctx, PLANNER);
        const u32 t = get(PLANNER, advance_planner::table);
        EXPECT_EQ(state(t), c.state);
        EXPECT_EQ(vector_of(t), c.vector_after);
        EXPECT_EQ(get(PLANNER, advance_planner::countdown), -0.5f);
        gcall<entry::advance_planner_dtor>(ctx, PLANNER);
    }
}

TEST_F(PlannerTest, AdvancePlannerRunsTheStateActionsAndKeepsItsStateOnAnEmptyMatrix) {
    member_with_target(0, 8.0f);
    gcall<entry::advance_planner_ctor>(ctx, PLANNER);
    gcall<entry::advance_planner_assign>(ctx, PLANNER, LIST, 1u, SLOT_ARRAY, 5u);
    next_draw(0x10000000u);
    gcall<entry::advance_planner_update>(ctx, PLANNER);
    const u32 t = get(PLANNER, advance_planner::table);
    ASSERT_EQ(state(t), advance_planner::ADVANCE);
    EXPECT_EQ(kn_log(), "");
    // The sighting moves out of range: the advance runs (its first pass sets the countdown),
    // then the empty matrix zeroes the vector, and from then on the planner stays in advance
    // even when a member qualifies again.
    vec(20.0f, 0.0f, 0.0f, SIGHTINGS + sighting::position);
    gcall<entry::advance_planner_update>(ctx, PLANNER);
    EXPECT_EQ(get(PLANNER, advance_planner::advance_started), 1);
    EXPECT_EQ(get(PLANNER, advance_planner::countdown), 3.0f);
    EXPECT_EQ(vector_of(t), (std::vector<float>{0, 0, 0}));
    vec(3.0f, 0.0f, 0.0f, SIGHTINGS + sighting::position);
    gcall<entry::advance_planner_update>(ctx, PLANNER);
    EXPECT_EQ(get(PLANNER, advance_planner::countdown), 2.5f) << "under way: it waits for the countdown";
    EXPECT_EQ(state(t), advance_planner::ADVANCE);
    set(t, mode_chain::mode, advance_planner::HOLD);
    gcall<entry::advance_planner_update>(ctx, PLANNER);
    EXPECT_EQ(get(PLANNER, advance_planner::hold_done), 1) << "the hold pass ran";
    kn_log();
    g_posted.clear();
    // The leader's target and the order sender.
    EXPECT_EQ(gcall<entry::advance_planner_lead_has_target>(ctx, PLANNER), 1u);
    put_word(SIGHTINGS + 4, 7999);
    EXPECT_EQ(gcall<entry::advance_planner_lead_has_target>(ctx, PLANNER), 0u) << "the sighted object is gone";
    gcall<entry::advance_planner_send_order>(ctx, PLANNER, 0u, vec(1.0f, 2.0f, 3.0f), 1u);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 1.0f);
    EXPECT_EQ(g_posted[0].flag_a, 1u);
    EXPECT_EQ(g_posted[0].float_a, 0.0f);
    EXPECT_EQ(g_posted[0].float_b, 6.0f);
    gcall<entry::advance_planner_dtor>(ctx, PLANNER);
}

// ---- The sight queries -------------------------------------------------------------------------

TEST_F(PlannerTest, SightQueriesPickTheNearestRecordOfTheirKind) {
    entry::nearest_tracked_limit.set(100.0f);
    entry::low_sighting_limit.set(100.0f);
    entry::low_sighting_level.set(0.25f);
    entry::high_other_limit.set(100.0f);
    entry::high_other_level.set(0.5f);
    entry::high_8002_limit.set(100.0f);
    entry::high_8002_level.set(0.5f);
    const u32 R = SIGHTINGS;  // records 0x40 apart
    struct Rec {
        u32 id;
        float x, level;
        u32 kind;
    };
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        const GuestEntry* query;
        u32 expect_id;  // 0: none
    } cases[] = {
        {"prefer high: the farther high record beats the nearer low one", {{1, 2.0f, 0.1f, 0}, {2, 5.0f, 0.9f, 0}}, &entry::nearest_sighting_prefer_high, 2},
        {"prefer high, the other order", {{2, 5.0f, 0.9f, 0}, {1, 2.0f, 0.1f, 0}}, &entry::nearest_sighting_prefer_high, 2},
        {"prefer high with only low records: the nearest", {{1, 4.0f, 0.1f, 0}, {2, 3.0f, 0.5f, 0}}, &entry::nearest_sighting_prefer_high, 2},
        {"prefer high beyond the limit: none", {{1, 1001.0f, 0.9f, 0}}, &entry::nearest_sighting_prefer_high, 0},
        {"low: a level equal to the threshold is eligible", {{1, 2.0f, 0.3f, 0}, {2, 6.0f, 0.25f, 0}}, &entry::nearest_low_sighting, 2},
        {"high other: type 0x8002 and low levels excluded", {{1, 1.0f, 0.9f, 0x8002}, {2, 2.0f, 0.1f, 0}, {3, 3.0f, 0.9f, 7}}, &entry::nearest_high_sighting_other, 3},
        {"high 0x8002: only that type", {{1, 1.0f, 0.9f, 7}, {2, 4.0f, 0.9f, 0x8002}, {3, 3.0f, 0.2f, 0x8002}}, &entry::nearest_high_sighting_8002, 2},
        {"an empty table: none", {}, &entry::nearest_low_sighting, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 sensor = sight_sensor_at(0, SETS, 0.0f, 0.0f, 0.0f);
        u32 k = 0;
        for (const Rec& r : c.recs) sighting_record(sensor, R + 0x40 * k++, r.id, r.x, 0.0f, 0.0f, r.level, r.kind);
        const u32 got = call_at(guest_entry_address(*c.query), {sensor});
        EXPECT_EQ(got != 0 ? get(got, percept::source_id) : 0u, c.expect_id);
        EXPECT_EQ(get(sensor + view_sensor::table, idtab::walks), 0u) << "the walk count comes back";
    }
    // The tracked table, and a record whose node is marked deleted, which the walk passes over.
    const u32 sensor = sight_sensor_at(0, SETS, 0.0f, 0.0f, 0.0f);
    sighting_record(sensor, R, 5, 1.0f, 0.0f, 0.0f, 0.0f, 0, true);
    sighting_record(sensor, R + 0x40, 6, 3.0f, 0.0f, 0.0f, 0.0f, 0, true);
    EXPECT_EQ(gcall<entry::nearest_tracked>(ctx, sensor), R);
    const u32 table = sensor + sight_sensor::tracked;
    IdIter it{table, 0, 0};
    for (id_table_iter_step(it, false, Flavour::game); it.node != 0 && get(it.node, idnode::item) != R;) id_table_iter_step(it, false, Flavour::game);
    ASSERT_NE(it.node, 0u);
    set(it.node, idnode::deleted, 1);
    EXPECT_EQ(gcall<entry::nearest_tracked>(ctx, sensor), R + 0x40);
    // sighting_has_id
    sighting_record(sensor, R + 0x80, 9, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(gcall<entry::sighting_has_id>(ctx, sensor, 9u), 1u);
    EXPECT_EQ(gcall<entry::sighting_has_id>(ctx, sensor, 5u), 0u) << "tracked records are not sightings";
}

TEST_F(PlannerTest, SectorQueriesMeasureBearingsFromTheHeading) {
    const float pi = 3.14159265f;
    entry::sector_sighting_limit.set(100.0f);
    entry::sector_full_turn.set(2.0f * pi);
    entry::sector_wrap_bound.set(pi);
    entry::sector_half_width.set(pi / 4.0f);
    const float centres[] = {0.0f, pi / 2.0f, pi, -pi / 2.0f};
    for (u32 i = 0; i < 4; ++i) wrf(entry::sector_angles + 4 * i, centres[i]);
    entry::point_sector_turn.set(2.0f * pi);
    entry::point_sectors_per_radian.set(4.0f / (2.0f * pi));
    const u32 sensor = sight_sensor_at(0, SETS, 0.0f, 0.0f, 0.0f);
    // A ahead, B and the nearer E to the right (E off A's sector), C behind, D to the left.
    const struct {
        u32 id;
        float x, z;
    } recs[] = {{1, 0.0f, 5.0f}, {2, 3.0f, 0.0f}, {3, 0.0f, -4.0f}, {4, -2.0f, 0.0f}, {5, 2.0f, 1.5f}};
    u32 k = 0;
    for (const auto& r : recs) sighting_record(sensor, SIGHTINGS + 0x40 * k++, r.id, r.x, 0.0f, r.z, 0.0f);
    struct Case {
        float heading;
        u32 sector, expect_id;
    } cases[] = {
        {0.0f, 0, 1}, {0.0f, 1, 5}, {0.0f, 2, 3}, {0.0f, 3, 4}, {pi / 2.0f, 0, 5}, {pi / 2.0f, 3, 1},
        {0.0f, 4, 0}, {0.0f, 0xFFFFFFFFu, 0},  // outside 0..3: nothing, nothing read
    };
    for (const Case& c : cases) {
        const u32 got = gcall<entry::nearest_sighting_in_sector>(ctx, sensor, c.sector, c.heading);
        EXPECT_EQ(got != 0 ? get(got, percept::source_id) : 0u, c.expect_id) << c.heading << " sector " << c.sector;
    }
    // sector_of_point: bearings of 45, 135, -135 and -45 degrees give sectors 0..3; straight ahead
    // is 0; just left of ahead wraps to just below a full turn, still sector 3; no number gives 3.
    struct PointCase {
        float x, z, heading;
        u32 sector;
    } points[] = {
        {5.0f, 5.0f, 0.0f, 0}, {5.0f, -5.0f, 0.0f, 1}, {-5.0f, -5.0f, 0.0f, 2}, {-5.0f, 5.0f, 0.0f, 3},
        {0.0f, 5.0f, 0.0f, 0}, {-0.001f, 5.0f, 0.0f, 3}, {5.0f, 5.0f, pi / 2.0f, 3}, {5.0f, 5.0f, NAN, 3},
    };
    for (const PointCase& c : points) {
        const u32 got = gcall<entry::sector_of_point>(ctx, sensor, vec(c.x, 0.0f, c.z), c.heading);
        EXPECT_EQ(got, c.sector) << c.x << "," << c.z << " heading " << c.heading;
    }
}

TEST_F(PlannerTest, SectorWeightsSumLiveSightingsByTheirSector) {
    const float pi = 3.14159265f;
    entry::point_sector_turn.set(2.0f * pi);
    entry::point_sectors_per_radian.set(4.0f / (2.0f * pi));
    entry::sector_weight_unit.set(2.0f);
    entry::sector_weight_near.set(0.5f);
    entry::sector_weight_near_dist2.set(25.0f);
    entry::sector_weight_falloff.set(0.5f);
    entry::sector_weight_scale.set(10.0f);
    // The id base answers slot +60 from its word +0x20.
    register_double(KN_FN + 96, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x20); });
    put_word(MEMBER_VT + 0x3C, KN_FN + 96);
    const u32 sensor = sight_sensor_at(0, SETS, 0.0f, 0.0f, 0.0f);
    const u32 sums = KN_SCRATCH + 0x40;
    put_words(sums, {0, 0, 0, 0});
    EXPECT_EQ(gcall_f<entry::sighting_sector_weights>(ctx, sensor, sums, 0.0f), 0.0f) << "no sightings";
    wrf(sums, 0.5f);
    // Recorded where the sector is taken; the objects stand elsewhere now, which sets the weight.
    const struct {
        u32 id;
        float rx, rz, level;  // recorded position and level
        float ox, life;       // the object's present x and life
        bool listed, active;
    } recs[] = {
        {11, 5.0f, 5.0f, 1.0f, 3.0f, 1.0f, true, true},     // sector 0, near: 0.5 x 2
        {12, 4.0f, 6.0f, 0.25f, 4.0f, 1.0f, true, true},    // sector 0, near, level below 0.5: 2
        {13, 5.0f, -5.0f, 1.0f, 10.0f, 1.0f, true, true},   // sector 1, far: 10 / (100 x 0.5) x 1 x 2
        {14, -5.0f, -5.0f, 1.0f, 3.0f, 0.0f, true, true},   // sector 2, dead: nothing
        {15, -5.0f, 5.0f, 1.0f, 3.0f, 1.0f, true, false},   // sector 3, inactive: nothing
        {16, -5.0f, 5.0f, 1.0f, 3.0f, 1.0f, false, true},   // sector 3, not in the table: nothing
    };
    u32 k = 0;
    for (const auto& r : recs) {
        const u32 o = object(k, r.id, r.ox, 0.0f, 0.0f);
        put_word(o + M_SECOND, MEMBER_VT);
        put_word(o + M_SECOND + 0x20, r.active ? 1u : 0u);
        put_float(o + M_FIRST + 40, r.life);
        if (r.listed) id_table_push(ctx, entry::member_table, o, r.id);
        sighting_record(sensor, SIGHTINGS + 0x40 * k, r.id, r.rx, 0.0f, r.rz, r.level);
        ++k;
    }
    const float total = gcall_f<entry::sighting_sector_weights>(ctx, sensor, sums, 0.0f);
    EXPECT_FLOAT_EQ(total, 1.0f + 2.0f + 0.4f);
    EXPECT_FLOAT_EQ(rdf(sums), 0.5f + 3.0f) << "added to what the sums held";
    EXPECT_FLOAT_EQ(rdf(sums + 4), 0.4f);
    EXPECT_EQ(rdf(sums + 8), 0.0f);
    EXPECT_EQ(rdf(sums + 12), 0.0f);
    EXPECT_EQ(get(sensor + view_sensor::table, idtab::walks), 0u);
}

// ---- The advance and hold states -----------------------------------------------------------------

constexpr u32 HOLD_BYTES = 236;

class AdvanceStateTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        // The first test of the pick's chain answers with the member's own sighting record.
        register_double(entry::view_sensor_test_1, [](CpuContext& c, u32) {
            c.v0() = SIGHTINGS + 0x40 * ((c.a0() - SENSORS) / 0x100);
        });
        register_double(KN_FN + 80, [](CpuContext& c, u32) { c.v0() = rd8(c.a0() + 0xF0) == 0 ? 1u : 0u; });
        put_word(SPOT_VT + 0x84, KN_FN + 80);
        entry::advance_near_leader_dist2.set(500.0f);
        entry::advance_step_near.set(2.0f);
        entry::advance_far_margin.set(1.0f);
        entry::step_default_distance.set(1.5f);
        entry::step_mean_factor.set(0.5f);
        entry::ahead_best_start.set(100.0f);
        entry::ahead_idle_near.set(3.0f);
        entry::ahead_near.set(8.0f);
        entry::ahead_cos_scale.set(0.0f);
        entry::ahead_cos_min.set(1.0f);
        entry::ahead_min_dist.set(1.0f);
        entry::ahead_target_far.set(50.0f);
        entry::hold_band_low.set(4.0f);
        entry::hold_band_high.set(100.0f);
        entry::hold_far_default.set(30.0f);
        entry::hold_point_forward.set(3.0f);
        entry::hold_draw_scale.set(SCALE_A);
        entry::hold_point_side.set(2.0f);
        entry::hold_side_threshold.set(0.5f);
        entry::near_far_default.set(30.0f);
        entry::near_best_start.set(100.0f);
        entry::near_band_low.set(2.0f);
        entry::near_band_high.set(10.0f);
        entry::near_cos_scale.set(300.0f);
        entry::near_cos_min.set(0.5f);
        gcall<entry::advance_planner_ctor>(ctx, PLANNER);
    }
    void TearDown() override {
        gcall<entry::advance_planner_dtor>(ctx, PLANNER);
        PlannerTest::TearDown();
    }
    // Member i with a target `gap` along x whose sensor set's pick names that target.
    u32 qualified(u32 i, float gap) {
        const u32 m = member_with_target(i, gap);
        const u32 set_addr = SETS + 0x40 * i;
        set(set_addr, receiver_sensor_set::receiver, member_receiver(i));
        set(member_receiver(i), msg_receiver::owner_id, 5001 + i);
        return m;
    }
    void assign(u32 n) { gcall<entry::advance_planner_assign>(ctx, PLANNER, LIST, n, SLOT_ARRAY, 5u); }
    void advance() { gcall<entry::advance_planner_advance_state>(ctx, PLANNER); }
    void hold() { gcall<entry::advance_planner_hold_state>(ctx, PLANNER); }
    u8 flag(u32 i) { return rd8(PLANNER + advance_planner::flags + i); }
    u8 hold_byte(u32 i) { return rd8(LIST + HOLD_BYTES + i); }
};

TEST_F(AdvanceStateTest, GroupOfOneStepsByTheNearStep) {
    qualified(0, 20.0f);
    assign(1);
    advance();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 2.0f) << "the leader is near itself, even, with no spot ahead";
    EXPECT_EQ(g_posted[0].float_b, 6.0f);
    EXPECT_EQ(flag(0), 1);
    EXPECT_EQ(get(PLANNER, advance_planner::advance_started), 1);
    EXPECT_EQ(get(PLANNER, advance_planner::countdown), 3.0f);
}

TEST_F(AdvanceStateTest, FirstPassHalvesAndASpotAhead) {
    qualified(0, 20.0f);
    qualified(1, 20.0f);   // at z = 10: near the leader, odd: holds
    qualified(2, 20.0f);   // at z = 20: near, even: moves
    qualified(3, 20.0f);   // at z = 30: far from the leader
    spot(0, 61, 5.0f, 0.0f, 20.0f);  // ahead of member 2
    spot(1, 62, 4.0f, 0.0f, 20.0f);  // nearer, but switched off
    put_word(SPOTS + 0x100 + 60, 2);
    assign(4);
    advance();
    EXPECT_EQ(kn_log(), "hold 5002 1,claim 61 1");
    EXPECT_EQ(hold_byte(1), 1);
    EXPECT_EQ(hold_byte(2), 0);
    EXPECT_EQ(rd32(LIST + member_list::objects + 8), SPOTS);
    ASSERT_EQ(g_posted.size(), 3u);
    EXPECT_EQ(g_posted[0].member, 0u);
    EXPECT_EQ(g_posted[1].member, 2u);
    EXPECT_EQ(g_posted[1].x, 5.0f) << "sent to the spot";
    EXPECT_EQ(g_posted[2].member, 3u);
    EXPECT_EQ(g_posted[2].x, 31.0f) << "far: by its distance from the leader plus the margin";
    EXPECT_EQ((std::vector<u8>{flag(0), flag(1), flag(2), flag(3)}), (std::vector<u8>{1, 1, 1, 0}));
    EXPECT_EQ(get(u32{entry::spot_table}, idtab::walks), 0u);
}

TEST_F(AdvanceStateTest, SwapWaitsForTheCountdownAndTheMovers) {
    qualified(0, 20.0f);
    const u32 holder = qualified(1, 20.0f);
    assign(2);
    advance();
    g_posted.clear();
    kn_log();
    advance();
    EXPECT_TRUE(g_posted.empty()) << "countdown above 0";
    set(PLANNER, advance_planner::countdown, 0.0f);
    wr8(member_at(0) + 305, 1);  // the mover is still under way
    advance();
    EXPECT_TRUE(g_posted.empty());
    wr8(member_at(0) + 305, 0);
    wr8(holder + 305, 1);  // a busy holder does not block
    advance();
    EXPECT_EQ(kn_log(), "hold 5001 1,hold 5002 0");
    EXPECT_EQ(hold_byte(0), 1);
    EXPECT_EQ(hold_byte(1), 0);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 1u);
}

TEST_F(AdvanceStateTest, StepTowardTakesTheMeanOverTheOtherFlaggedMembers) {
    qualified(0, 20.0f);
    qualified(1, 20.0f);
    qualified(2, 20.0f);
    assign(3);
    for (const u8 f : {0, 1, 2}) wr8(PLANNER + advance_planner::flags + f, f < 2 ? 1 : 0);
    gcall<entry::advance_planner_step_toward>(ctx, PLANNER, 0u, 0.0f);
    ASSERT_EQ(g_posted.size(), 1u);
    const float mean = std::sqrt(500.0f);
    EXPECT_FLOAT_EQ(g_posted[0].x, 20.0f - 0.5f * mean);
    // Fewer than two flagged: the mean is the member's own distance, and a negative distance
    // takes the default.
    g_posted.clear();
    wr8(PLANNER + advance_planner::flags + 1, 0);
    gcall<entry::advance_planner_step_toward>(ctx, PLANNER, 0u, -1.0f);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 1.5f);
    // No usable pick: no order.
    g_posted.clear();
    set(SETS, receiver_sensor_set::receiver, 0u);
    gcall<entry::advance_planner_step_toward>(ctx, PLANNER, 0u, 2.0f);
    EXPECT_TRUE(g_posted.empty());
    spot(0, 61, 5.0f, 0.0f, 0.0f);
    EXPECT_EQ(gcall<entry::advance_planner_pick_spot_ahead>(ctx, PLANNER, 0u, 5u, KN_SCRATCH), 0u);
    EXPECT_EQ(gcall<entry::advance_planner_pick_spot_near>(ctx, PLANNER, 0u, KN_SCRATCH), 0u);
    set(member_receiver(0), planner_member::sensor_set, 0u);  // no sensor set at all
    EXPECT_EQ(gcall<entry::advance_planner_pick_spot_ahead>(ctx, PLANNER, 0u, 5u, KN_SCRATCH), 0u);
    EXPECT_EQ(gcall<entry::advance_planner_pick_spot_near>(ctx, PLANNER, 0u, KN_SCRATCH), 0u);
}

TEST_F(AdvanceStateTest, HoldKeepsFittingSpotsAndAbortsOnTheBandLimit) {
    qualified(0, 20.0f);
    const u32 s = spot(0, 61, 20.0f, 0.0f, 5.0f);  // 25 from the target: in the band
    wr32(LIST + member_list::objects, s);
    assign(1);
    hold();
    EXPECT_TRUE(g_posted.empty()) << "a fitting spot: no order";
    EXPECT_EQ(get(PLANNER, advance_planner::hold_done), 1);
    EXPECT_EQ(get(PLANNER, advance_planner::abort), 0);
    // Hold done and the timer below the period: nothing at all.
    put_float(s + spot_object::position + 8, 2.0f);  // now at the band's lower limit
    hold();
    EXPECT_EQ(get(PLANNER, advance_planner::hold_timer), 0.5f);
    EXPECT_EQ(get(PLANNER, advance_planner::abort), 0);
    set(PLANNER, advance_planner::hold_timer, 2.0f);
    hold();
    EXPECT_EQ(get(PLANNER, advance_planner::abort), 1) << "the band's limit is outside it";
    EXPECT_EQ(get(PLANNER, advance_planner::hold_timer), 0.0f);
    // A spot that no longer serves the target aborts too.
    set(PLANNER, advance_planner::abort, 0);
    set(PLANNER, advance_planner::hold_done, 0);
    put_float(s + spot_object::position + 8, 5.0f);
    wr8(s + 0xF0, 1);
    hold();
    EXPECT_EQ(get(PLANNER, advance_planner::abort), 1);
    EXPECT_EQ(get(PLANNER, advance_planner::hold_done), 0);
}

TEST_F(AdvanceStateTest, HoldFindsASpotNearTheTarget) {
    qualified(0, 20.0f);
    spot(0, 61, 15.0f, 0.0f, 0.0f);  // 5 short of the target on the member's side
    spot(1, 62, 25.0f, 0.0f, 0.0f);  // beyond the target
    assign(1);
    hold();
    EXPECT_EQ(kn_log(), "claim 61 1,hold 5001 0");
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 15.0f);
    EXPECT_EQ(rd32(LIST + member_list::objects), SPOTS);
}

TEST_F(AdvanceStateTest, HoldRandomPoint) {
    // The three draws, from a known state; the third decides the side.
    qualified(0, 20.0f);
    assign(1);
    u32 a = 0x12345678u, b = 0x0BADF00Du;
    float x[3];
    for (float& xk : x) {
        a = (a << 16) + (u32)((i32)a >> 16) + b;
        b += a;
        xk = (float)(a >> 1) * SCALE_A;
    }
    const float forward = 3.0f + x[0] * 2.0f, side = 2.0f + x[1] * 2.0f;
    for (const bool at_threshold : {true, false}) {
        SCOPED_TRACE(at_threshold);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        entry::hold_side_threshold.set(at_threshold ? x[2] : x[2] - 0.001f);
        set(PLANNER, advance_planner::hold_done, 0);
        g_posted.clear();
        hold();
        ASSERT_EQ(g_posted.size(), 1u);
        EXPECT_FLOAT_EQ(g_posted[0].x, forward);
        EXPECT_FLOAT_EQ(g_posted[0].z, at_threshold ? -side : side) << "equal to the threshold: the positive side";
        EXPECT_EQ(get(entry::rng_main, game_rng::a), a);
        EXPECT_EQ(get(entry::rng_main, game_rng::b), b);
    }
    // A member on its sighted target: the point is its own position.
    reset_group();
    qualified(0, 0.0f);
    assign(1);
    set(PLANNER, advance_planner::hold_done, 0);
    hold();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 0.0f);
    EXPECT_EQ(g_posted[0].z, 0.0f);
}
}  // namespace
}  // namespace logic_planners_unit_test

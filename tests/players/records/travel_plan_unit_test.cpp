// The session player's travel planner: the phase timer, the goal choice among the objectives
// (requested goal, nearest foreign goal, the fallback, dropping a goal the team holds, the
// switch test) with the real route query over a graph-less level, and the adoption of the route's
// next node as the target with a flat unit direction.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/level/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace players_travel_plan_unit_test {
namespace {
namespace gq = graph_query;
constexpr u32 OBJECTS = 0x09040000u;  // 0x400 bytes each: id base at +0x100, body at +0x200
constexpr u32 OBJ_VT = 0x09050000u, ID_VT = 0x09050400u, BODY_VT = 0x09050800u, FN = 0x09051000u;
constexpr u32 ID_AT = 0x100, BODY_AT = 0x200, POS_AT = BODY_AT + 0x10, USABLE_AT = ID_AT + 0x80;
constexpr u32 REC = 0x09060000u, QUERY = 0x09061000u, NODES = 0x09062000u, SIZE_WORD = 0x09063000u;
constexpr u32 NO = 999, REC_BITS = 0x2, REC_TEAM = 1;

class TravelPlan : public GuestFixture {
protected:
    u32 next = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        id_table_init(ctx, entry::member_table, 2);
        entry::path_pool_small_count.set(2);
        entry::path_pool_medium_count.set(2);
        entry::path_pool_large_count.set(2);
        gcall<entry::block_pools_create>(ctx);
        // Object-side team bits, given through the team word: the image's team mask (here one
        // that keeps every team bit); a change asks the network layer to send the
        // object's record again.
        image_table_put(entry::team_mask.addr, {0xFu});
        put_words(OBJ_VT - 16, {ID_AT, BODY_AT});
        slot(ID_VT, 0x3C, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x80); });
        slot(BODY_VT, 0x14, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x10; });
        entry::game_delta.set(0.25f);
        entry::travel_phase_period.set(2.0f);
        entry::travel_no_goal_cost.set(1.0e6f);
        entry::travel_switch_factor.set(1.0f);
        guest_fill(REC, 0, splayer::size);
        set(REC, prb::controlled, 1u);
        set(REC, prb::team, REC_TEAM);
        gcall<entry::object_team_set>(ctx, u32{REC}, REC_BITS);
        set(REC, splayer::query, QUERY);
        set(REC, splayer::travel_goal, NO);
        set(REC, splayer::requested_goal, NO);
        gcall<entry::graph_query_init>(ctx, QUERY);
        object(1, Vec3{0, 0, 0});  // the soldier, at the origin
        id_table_insert(ctx, entry::member_table, OBJECTS, Flavour::id_vbase);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - OBJ_VT) + off, fn);
        put_word(vt + off, FN + (vt - OBJ_VT) + off);
    }
    u32 object(u32 id, Vec3 at, u32 team = 0, u32 bits = 0, bool usable = true, bool retired = false) {
        const u32 o = OBJECTS + 0x400 * next++;
        guest_fill(o, 0, 0x400);
        put_word(o, OBJ_VT);
        put_word(o + 4, team);
        put_word(o + ID_AT, ID_VT);
        put_word(o + ID_AT + 4, id);
        put_word(o + ID_AT + 176, retired ? 4u : 0u);
        put_word(o + USABLE_AT, usable ? 1u : 0u);
        put_word(o + BODY_AT, BODY_VT);
        vec3_put(o + POS_AT, at);
        gcall<entry::object_team_set>(ctx, o, bits);
        return o;
    }
    void goal(u32 id, Vec3 at, u32 team, u32 bits = REC_BITS, bool usable = true, bool retired = false) {
        id_table_insert(ctx, entry::objective_table, object(id, at, team, bits, usable, retired), Flavour::id_vbase);
    }
    // One planner call that runs phase `phase` (the timer has just run out).
    void run(u32 phase) {
        set(REC, splayer::travel_phase, phase == 0 ? 2u : phase - 1);
        set(REC, splayer::travel_timer, 0.1f);
        gcall<entry::session_player_travel_plan>(ctx, u32{REC});
        ASSERT_EQ(get(REC, splayer::travel_phase), phase);
    }
    // The objectives in table order (the walk's order), so cases can say "first" and "last".
    std::vector<u32> order() {
        std::vector<u32> ids;
        IdIter it{entry::objective_table, 0, 0};
        for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase))
            ids.push_back(get(object_root_of(get(it.node, idnode::item), Flavour::id_vbase), oroot::id));
        return ids;
    }
};

TEST_F(TravelPlan, TheTimerMovesThePhaseOnOncePerPeriod) {
    struct Case {
        float timer;
        u32 phase;
        u32 ticked;
        float timer_after;
        u32 phase_after;
    };
    const Case cases[] = {
        {1.0f, 0, 0, 0.75f, 0}, {0.25f, 0, 1, 2.0f, 1}, {0.1f, 1, 1, 2.0f, 2}, {0.1f, 2, 1, 2.0f, 0}, {-3.0f, 7, 1, 2.0f, 0},
    };
    for (const Case& c : cases) {
        set(REC, splayer::travel_timer, c.timer);
        set(REC, splayer::travel_phase, c.phase);
        EXPECT_EQ(gcall<entry::session_player_plan_tick>(ctx, u32{REC}), c.ticked) << c.timer << " " << c.phase;
        EXPECT_EQ(get(REC, splayer::travel_timer), c.timer_after);
        EXPECT_EQ(get(REC, splayer::travel_phase), c.phase_after);
    }
}

TEST_F(TravelPlan, NothingRunsWithoutSoldierOrQuery) {
    for (u32 which : {0u, 1u}) {
        set(REC, prb::controlled, which == 0 ? 77u : 1u);
        set(REC, splayer::query, which == 1 ? 0u : u32{QUERY});
        set(REC, splayer::travel_timer, 0.1f);
        gcall<entry::session_player_travel_plan>(ctx, u32{REC});
        EXPECT_EQ(get(REC, splayer::travel_timer), 0.1f) << which;
    }
}

// Phase 0 over three foreign goals 10, 11, 12 (at x = 30, 20, 40), one held by the record's team
// (13, at x = 1), one without a shared team bit (14, x = 2) and a retired one (15, x = 3).
TEST_F(TravelPlan, GoalChoice) {
    goal(10, Vec3{30, 0, 0}, 2);
    goal(11, Vec3{20, 0, 0}, 2);
    goal(12, Vec3{40, 0, 0}, 2);
    goal(13, Vec3{1, 0, 0}, REC_TEAM);
    goal(14, Vec3{2, 0, 0}, 2, 0x1);
    goal(15, Vec3{3, 0, 0}, 2, REC_BITS, true, true);
    const std::vector<u32> ids = order();
    std::vector<u32> valid;  // the goals a request walk may choose, in table order
    for (u32 id : ids)
        if (id <= 13) valid.push_back(id);
    const u32 last_valid = valid.back(), first_valid = valid.front();
    auto after = [&](u32 id) {
        for (size_t i = 0; i < valid.size(); ++i)
            if (valid[i] == id) return i + 1 < valid.size() ? valid[i + 1] : valid[0];
        return NO;
    };
    auto x_of = [](u32 id) { return id == 10 ? 30.0f : id == 11 ? 20.0f : id == 12 ? 40.0f : 1.0f; };
    struct Case {
        const char* what;
        u32 requested, current;
        float cost, bound;
        u32 want_requested, want_current;
        bool routed;
    };
    const Case cases[] = {
        {"nearest foreign goal", NO, NO, 0.0f, 1.0e6f, 11, NO, true},
        {"none within the bound: the first valid one", NO, NO, 0.0f, 100.0f, first_valid, NO, first_valid != 13},
        {"request: the next valid one", valid[0], NO, 0.0f, 1.0e6f, after(valid[0]), NO, after(valid[0]) != 13},
        {"request of the last valid one wraps", last_valid, NO, 0.0f, 1.0e6f, first_valid, NO, first_valid != 13},
        {"same goal as the current one", NO, 11, 1.0f, 1.0e6f, 11, 11, true},
        {"switch to a goal within reach", NO, 10, 30.0f, 1.0e6f, 11, 10, true},
        {"switch refused: the old route stays", NO, 10, 5.0f, 1.0e6f, 11, 10, false},
    };
    for (const Case& c : cases) {
        entry::travel_no_goal_cost.set(c.bound);
        set(REC, splayer::requested_goal, c.requested);
        set(REC, splayer::travel_goal, c.current);
        set(REC, splayer::travel_cost, c.cost);
        vec3_put(QUERY + gq::end_point, Vec3{-9, -9, -9});
        run(0);
        EXPECT_EQ(get(REC, splayer::requested_goal), c.want_requested) << c.what;
        EXPECT_EQ(get(REC, splayer::travel_goal), c.want_current) << c.what;
        const Vec3 end = vec3_at(QUERY + gq::end_point);
        if (c.routed) EXPECT_EQ(end.x, x_of(c.want_requested)) << c.what;
        else EXPECT_EQ(end.x, -9.0f) << c.what;
    }
}

TEST_F(TravelPlan, AGoalTheTeamHoldsIsDroppedWhenItIsTheCurrentOne) {
    goal(13, Vec3{1, 0, 0}, REC_TEAM);
    for (u32 current : {13u, 40u}) {
        set(REC, splayer::travel_goal, current);
        set(REC, splayer::travel_cost, 3.0f);
        vec3_put(QUERY + gq::end_point, Vec3{-9, -9, -9});
        run(0);
        EXPECT_EQ(get(REC, splayer::requested_goal), 13u);
        EXPECT_EQ(get(REC, splayer::travel_goal), current == 13 ? NO : 40u);
        EXPECT_EQ(get(REC, splayer::travel_cost), current == 13 ? 1.0e6f : 3.0f);
        EXPECT_EQ(vec3_at(QUERY + gq::end_point).x, -9.0f) << "no route to a held goal";
    }
}

TEST_F(TravelPlan, NoGoalAtAllLeavesTheRecord) {
    goal(14, Vec3{2, 0, 0}, 2, 0x1);
    run(0);
    EXPECT_EQ(get(REC, splayer::requested_goal), NO);
}

// Phase 2 after the real route query on a level without a graph (a one-node route): the goal is
// taken, the target is the route's end and the direction is flat and of unit length.
TEST_F(TravelPlan, AdoptingAOneNodeRoute) {
    goal(11, Vec3{3, 7, 4}, 2);
    run(0);
    ASSERT_EQ(get(QUERY, gq::route_length), 1);
    run(1);
    run(2);
    EXPECT_EQ(get(REC, splayer::travel_goal), 11u);
    EXPECT_EQ(get(REC, splayer::travel_cost), 0.0f);
    const Vec3 t = vec3_at(REC + splayer::travel_target), d = vec3_at(REC + splayer::travel_direction);
    EXPECT_EQ(t.x, 3.0f);
    EXPECT_EQ(t.y, 7.0f);
    EXPECT_EQ(t.z, 4.0f);
    EXPECT_FLOAT_EQ(d.x, 0.6f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
}

TEST_F(TravelPlan, ASoldierOnTheWaypointKeepsAZeroDirection) {
    goal(11, Vec3{0, 5, 0}, 2);
    vec3_put(REC + splayer::travel_direction, Vec3{1, 1, 1});
    run(0);
    run(2);
    const Vec3 d = vec3_at(REC + splayer::travel_direction);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);
    EXPECT_FALSE(std::isnan(d.x));
}

// A route of several nodes in a pooled block: node 1 when the graph has it, else node 0, else
// the origin; a route that lost its block is dropped.
TEST_F(TravelPlan, AdoptingARouteOfSeveralNodes) {
    goal(11, Vec3{50, 0, 0}, 2);
    const u32 g = entry::node_graph_singleton;
    set(g, node_graph::node_count, u16{3});
    set(g, node_graph::nodes, NODES);
    for (u32 i = 0; i < 3; ++i) vec3_put(NODES + 24 * i, Vec3{10.0f * (float)(i + 1), 0, 0});
    struct Case {
        u16 first, second;
        float want_x;
    };
    for (const Case& c : {Case{0, 2, 30.0f}, Case{1, 9, 20.0f}, Case{8, 9, 0.0f}}) {
        set(REC, splayer::requested_goal, 11u);
        set(REC, splayer::travel_goal, NO);
        const u32 block = gcall<entry::block_pool_alloc>(ctx, 2u, SIZE_WORD);
        ASSERT_NE(block, 0u);
        wr16(block, c.first);
        wr16(block + 2, c.second);
        set(QUERY, gq::route, block);
        set(QUERY, gq::route_length, 2);
        run(2);
        EXPECT_EQ(get(REC, splayer::travel_goal), 11u);
        EXPECT_EQ(vec3_at(REC + splayer::travel_target).x, c.want_x) << c.first << " " << c.second;
        EXPECT_EQ(get(QUERY, gq::route), 0u) << "the route goes back to the pool";
    }
    set(REC, splayer::travel_goal, NO);
    set(QUERY, gq::route_length, 2);
    run(2);
    EXPECT_EQ(get(REC, splayer::travel_goal), NO) << "no block: nothing adopted";
    EXPECT_EQ(get(QUERY, gq::route_length), 2) << "a query without a block is left as it is";
}
}  // namespace
}  // namespace players_travel_plan_unit_test

// The game type 5 manager: collecting sites and the base, the watch on the base's points, the
// pair rule, the top-up of a led group, the idle offers, and the assignment step's three
// branches (sites with quotas and random retargeting, base points, neither).
#include <algorithm>
#include "game/entities/companion/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/pool/entries.h"
#include "tests/logic/rules_fixture.h"
#include "tests/support/companion_shape.h"
#include "game/sides/entries.h"

namespace logic_game_type5_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::rules_world;

constexpr u32 OTHER_GROUPS = 0x09D04000u;  // the opposing side's groups, 0x120 apart
// Stations 5 and 6, 0x100 apart, each listing one waypoint of its own (0x100 apart after them):
// a station's target is live while its waypoint is not retired.
constexpr u32 STATIONS = 0x09D07000u, WAYPOINTS = 0x09D07200u;
constexpr u32 STATION_IDS = 80, WAYPOINT_STATE = 60;
constexpr u8 RETIRED = 0x02;

class GameType5 : public RulesWorld {
protected:
    void SetUp() override {
        RulesWorld::SetUp();
        gcall<entry::transform_marker_static_init_ctor>(ctx);  // the marker file's start-up makes the task-site table
        for (const u32 t : {entry::base_object_table, entry::random_target_table}) id_table_init(ctx, t, 2);
        gcall<entry::game_type5_manager_ctor>(ctx, M);
        set(M, manager::mode_mask, TEAM_BITS);
        set(M, manager::commander, own);
        set(M, manager::opponent, other);
        for (const u32 f : {entry::game_type5_base_near_dist2.addr, entry::game_type5_site_reach_dist2.addr, entry::game_type5_arrive_dist2.addr,
                            entry::game_type5_point_near_dist2.addr})
            put_float(f, 4.0f);
        entry::game_type5_reached_margin.set(1.0f);
        entry::game_type5_site_reach_dist2.set(1.0e6f);
    }
    // A site or base object of our side that can be collected.
    u32 site(u32 table, u32 i, u32 id, Vec3 at, u32 quota = 0) {
        const u32 o = direct(i, id, at);
        wr32(o + 56, 8);
        vec3_put(o + 60, at);
        wr32(o + 108, 999);
        wr32(o + 112, OWN_TEAM);
        wr32(o + 116, quota);
        id_table_push(ctx, table, o, id);
        return o;
    }
    u32 base_with(std::initializer_list<Vec3> points, Vec3 at = {0, 0, 0}, u32 quota = 0) {
        const u32 b = site(entry::base_object_table, 40, 95, at);
        wr32(b + 116, (u32)points.size());
        wr32(b + 120, quota);
        u32 k = 0;
        for (const Vec3& p : points) vec3_put(b + 124 + 12 * k++, p);
        return b;
    }
    // A group of the opposing side whose first member stands at `at`.
    u32 other_group(u32 i, u32 member_obj) {
        const u32 g = OTHER_GROUPS + 0x120 * i;
        for (u32 off = 0; off < 0x120; off += 4) wr32(g + off, 0);
        wr32(g + member_list::ids, root_id(member_obj, Flavour::id_vbase));
        set(g, member_list::count, 1u);
        const u32 node = GROUP_NODES + 0x800 + 0x40 * i;  // its logic node, past the own side's
        for (u32 off = 0; off < 0x40; off += 4) wr32(node + off, 0);
        set(node, logic_receiver::owner, g);
        set(g, member_list::owner, node);
        if (g_other_groups.size() <= i) g_other_groups.resize(i + 1, 0u);
        g_other_groups[i] = g;
        wr32(g + 4, 600 + i);
        name_group_in_slot(ctx, other, i, g);
        set(other, team_commander::squad_count, (u32)g_other_groups.size());
        return g;
    }
    static void aim(u32 g, Vec3 t) { vec3_put(g + member_list::goal_position, t); }
    // Stations 5 and 6 in the station table, each listing its waypoint 9005 or 9006.
    void stations() {
        for (const u32 t : {u32{entry::station_table}, u32{entry::path_waypoint_table}}) id_table_init(ctx, t, 2);
        for (u32 k = 0; k < 2; ++k) {
            const u32 s = STATIONS + 0x100 * k, w = WAYPOINTS + 0x100 * k;
            for (u32 off = 0; off < 0x100; off += 4) {
                wr32(s + off, 0);
                wr32(w + off, 0);
            }
            wr32(s + 4, 5 + k);
            wr32(s + STATION_IDS, 1);
            wr32(s + STATION_IDS + 4, 9005 + k);
            wr32(w + 4, 9005 + k);
            id_table_push(ctx, entry::station_table, s, 5 + k);
            id_table_push(ctx, entry::path_waypoint_table, w, 9005 + k);
        }
    }
    // Station `id`'s target live (its waypoint in use) or not (retired).
    static void station_live(u32 id, bool live) { wr8(WAYPOINTS + 0x100 * (id - 5) + WAYPOINT_STATE, live ? 0 : RETIRED); }
    u32 sites_held(u32 k) const { return rd32(M + game_type5::sites + 4 * k); }
    void assign() { gcall<entry::game_type5_step_assign>(ctx, M); }
};

TEST_F(GameType5, CollectionKeepsThreeSitesAndTheLastBase) {
    std::vector<u32> ok;
    for (u32 i = 0; i < 4; ++i) ok.push_back(site(entry::task_site_table, i, 70 + i, {}));
    const u32 flagless = site(entry::task_site_table, 4, 80, {});
    wr32(flagless + 56, 0);
    const u32 theirs = site(entry::task_site_table, 5, 81, {});
    wr32(theirs + 112, OTHER_TEAM);
    const u32 off_team = site(entry::task_site_table, 6, 82, {});
    wr32(off_team + 20, 4);
    const u32 b1 = site(entry::base_object_table, 7, 90, {}), b2 = site(entry::base_object_table, 8, 91, {});
    put_word(RECV + 52, own);
    entry::mode_flags.set(TEAM_BITS);
    gcall<entry::game_type5_manager_start>(ctx, M, RECV);
    EXPECT_EQ(get(M, game_type5::site_count), 3u);
    std::vector<u32> walked, last_base;
    {
        TableWalk walk(ctx, entry::task_site_table);
        walk.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_table_da2ec>(c, it, 1u); }, [&](u32 o) {
            if (std::find(ok.begin(), ok.end(), o) != ok.end()) walked.push_back(o);
            return true;
        });
        TableWalk bases(ctx, entry::base_object_table);
        bases.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_anon9>(c, it, 1u); }, [&](u32 o) {
            last_base.push_back(o);
            return true;
        });
    }
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(sites_held(k), walked[k]) << k;
    EXPECT_EQ(get(M, game_type5::base), last_base.back());
    EXPECT_TRUE(last_base.back() == b1 || last_base.back() == b2);
    EXPECT_EQ(get(entry::task_site_table, idtab::walks), 0u);
    // The mode mask is the whole mode word; a word sharing no bit with the sites' teams collects none.
    entry::mode_flags.set(8);
    gcall<entry::game_type5_step_points>(ctx, M);
    EXPECT_EQ(get(M, manager::mode_mask), 8u);
    EXPECT_EQ(get(M, game_type5::site_count), 0u);
    EXPECT_EQ(get(M, game_type5::base), 0u);
}

TEST_F(GameType5, AnOpposingGroupPastAPointMarksItReachedAndAClaimedOneCallsOurGroupsBack) {
    entry::mode_flags.set(TEAM_BITS);
    const u32 b = base_with({{10, 0, 0}, {0, 0, 10}});  // both 100 from the base position
    wr8(b + 172, 1);  // point 0 claimed
    // Ours: one group aiming at point 0, one elsewhere.
    const u32 near0 = group(0, {member(0, 3000, {})}), far = group(1, {member(1, 3001, {})});
    aim(near0, {10, 0, 1});
    aim(far, {-10, 0, 0});
    // Theirs: exactly on the boundary (81 = 100 - 19), then inside it.
    entry::game_type5_reached_margin.set(19.0f);
    const u32 edge = member(2, 3100, {9, 0, 0}, OTHER_TEAM);
    other_group(0, edge);
    gcall<entry::game_type5_step_points>(ctx, M);
    EXPECT_EQ(rd8(b + 176), 0u) << "exactly at the margin is not past it";
    EXPECT_EQ(rd8(b + 172), 1u);
    vec3_put(edge + O_POS, Vec3{8, 0, 0});  // 64
    gcall<entry::game_type5_step_points>(ctx, M);
    EXPECT_EQ(rd8(b + 176), 1u);
    EXPECT_EQ(rd8(b + 177), 1u) << "point 1 lies as far out: reached too, but it was not claimed";
    EXPECT_EQ(rd8(b + 172), 0u);
    EXPECT_EQ(kind_of(near0), 1019u);
    EXPECT_EQ(vec3_at(near0 + member_list::goal_position).x, 0.0f) << "back to the base position";
    EXPECT_EQ(kind_of(far), 0u);
    // The claim is gone, so a second pass sends nobody.
    set(near0, member_list::tracked_kind, 0);
    aim(near0, {10, 0, 1});
    gcall<entry::game_type5_step_points>(ctx, M);
    EXPECT_EQ(kind_of(near0), 0u);
}

TEST_F(GameType5, PairsMergeByTheirOrders) {
    const struct {
        i32 ka, kb;
        u32 target_a, target_b;
        u8 live_a, live_b;
        u32 after_a, after_b;
        const char* why;
    } cases[] = {
        {1022, 1022, 5, 5, 1, 0, 2, 0, "same station, A's target live: B into A"},
        {1022, 1022, 5, 5, 0, 1, 1, 1, "same station, A's target dead: nothing"},
        {1022, 1022, 5, 6, 1, 1, 1, 1, "different stations: nothing"},
        {1022, 1018, 5, 6, 0, 0, 0, 2, "station beside a visit: A into B"},
        {1022, 1019, 5, 6, 1, 0, 2, 0, "station beside another order: rule R"},
        {1018, 1022, 5, 6, 0, 0, 2, 0, "visit beside a station: B into A"},
        {1019, 1022, 5, 6, 0, 1, 0, 2, "other beside a live station: A into B"},
        {1019, 1022, 5, 6, 0, 0, 1, 1, "other beside a dead station: nothing"},
        {1019, 1018, 5, 6, 0, 0, 0, 2, "neither a station: A into B"},
    };
    stations();
    u32 n = 0;
    for (const auto& c : cases) {
        g_groups.clear();
        const u32 a = group(0, {member(n, 3000 + n, {})}, c.ka), b = group(1, {member(n + 1, 3001 + n, {})}, c.kb);
        set(a, member_list::goal_id, c.target_a);
        set(b, member_list::goal_id, c.target_b);
        // Each case reads only one group's target: A's, or B's beside a station of B's.
        station_live(c.target_b, c.live_b != 0);
        station_live(c.target_a, c.live_a != 0);
        gcall<entry::game_type5_pair_rule>(ctx, M, a, b, 3u);
        EXPECT_EQ(get(a, member_list::count), c.after_a) << c.why;
        EXPECT_EQ(get(b, member_list::count), c.after_b) << c.why;
        n += 2;
    }
}

TEST_F(GameType5, ALedGroupIsToppedUpOnlyUnderAFreeLeaderAndBelowTheLimit) {
    const struct {
        u32 a, b;
        bool lead_unavailable;
        u32 after_a, after_b;
        std::vector<std::string> joined;  // the join events the led group's newcomers send
        const char* why;
    } cases[] = {
        {1, 1, false, 2, 0, {"joined 3001 from 3001"}, "within the limit: merged"},
        {2, 3, false, 3, 2, {"joined 3006 from 3006"}, "beyond it: filled to the limit"},
        {3, 1, false, 3, 1, {}, "already at the limit"},
        {1, 1, true, 1, 1, {}, "the leader may not regroup"},
    };
    stations();
    u32 n = 0;
    for (const auto& c : cases) {
        g_groups.clear();
        std::vector<u32> ma, mb;
        for (u32 k = 0; k < c.a + c.b; ++k, ++n) (k < c.a ? ma : mb).push_back(member(n, 3000 + n, {}));
        // The leader is a player's living companion; away, it may not regroup.
        companion_shape::available(ma[0], 2000);
        companion_shape::away(ma[0], c.lead_unavailable);
        const u32 a = group(0, {}, 1017), b = group(1, {});
        for (const u32 o : ma) gcall<entry::member_list_insert_at>(ctx, a, root_id(o, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
        for (const u32 o : mb) gcall<entry::member_list_insert_at>(ctx, b, root_id(o, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
        g_log.clear();
        object_message_log::clear();
        gcall<entry::game_type5_top_up_group>(ctx, M, a, b, 3u, 3u);
        EXPECT_EQ(get(a, member_list::count), c.after_a) << c.why;
        EXPECT_EQ(get(b, member_list::count), c.after_b) << c.why;
        EXPECT_EQ(g_log, c.joined) << c.why;
        for (const object_message_log::Event& e : object_message_log::events()) EXPECT_EQ(e.hash, 0x10672716u) << c.why;
    }
}

TEST_F(GameType5, IdleMembersTakeTheirRequestOrJoinTheirLeader) {
    const u32 lead = member(0, 3000, {});
    const u32 led = group(0, {lead}, 1017);
    const struct {
        u32 b, a, leader;
        i32 kind;
        u32 target;
        const char* why;
    } cases[] = {
        {77, 66, 999, 1025, 77, "both requests: the second wins"},
        {999, 66, 999, 1024, 66, "the first request"},
    };
    u32 n = 1;
    for (const auto& c : cases) {
        const u32 o = member(n, 3000 + n, {});
        put_words(o + 276, {999, 999, 999, 999, 999});
        wr32(o + 284, c.b);
        wr32(o + 280, c.a);
        wr32(o + 288, c.leader);
        gcall<entry::game_type5_offer_member>(ctx, M, o);
        const u32 g = planner_groups().back();
        EXPECT_NE(g, 0u) << c.why;
        EXPECT_EQ(planner_groups().size(), n + 1) << "a new group for the member: " << c.why;
        EXPECT_EQ(kind_of(g), (u32)c.kind) << c.why;
        EXPECT_EQ(get(g, member_list::goal_id), c.target) << c.why;
        EXPECT_EQ(get(g, member_list::order_word), 999u) << c.why;
        EXPECT_EQ(rd8(g + 74), 1u) << c.why;
        ++n;
    }
    // Joining the leader: behind it in its group, or the request is dropped when the group is full.
    const u32 joiner = member(5, 3005, {});
    put_words(joiner + 276, {999, 999, 999, 3000, 999});
    const u32 second = member(6, 3006, {});
    gcall<entry::member_list_insert_at>(ctx, led, 3006u, 0u, 0xFFFFFFFFu);
    (void)second;
    const size_t groups_before = planner_groups().size();
    gcall<entry::game_type5_offer_member>(ctx, M, joiner);
    EXPECT_EQ(get(led, member_list::count), 3u);
    EXPECT_EQ(rd32(led + member_list::ids + 4), 3005u) << "right behind the leader";
    EXPECT_EQ(planner_groups().size(), groups_before);
    for (u32 k = 0; k < 2; ++k) gcall<entry::member_list_insert_at>(ctx, led, root_id(member(10 + k, 3010 + k, {}), Flavour::id_vbase), 0u, 0xFFFFFFFFu);
    const u32 late = member(7, 3007, {});
    put_words(late + 276, {999, 999, 999, 3000, 999});
    gcall<entry::game_type5_offer_member>(ctx, M, late);
    EXPECT_EQ(rd32(late + 288), 999u) << "the leader's group is full";
    EXPECT_EQ(get(led, member_list::count), 5u);
    EXPECT_EQ(planner_groups().size(), groups_before) << "and the member stays idle";
}

// ---- The assignment step -------------------------------------------------------------------------
TEST_F(GameType5, SitesTakeTheNearestGroupsUpToTheirQuotas) {
    entry::mode_flags.set(TEAM_BITS);
    site(entry::task_site_table, 20, 70, {0, 0, 0}, 4);
    site(entry::task_site_table, 21, 71, {100, 0, 0}, 4);
    std::vector<u32> gs;
    for (u32 i = 0; i < 3; ++i)
        gs.push_back(group(i, {member(2 * i, 3000 + 2 * i, {1.0f + (float)i, 0, 50}), member(2 * i + 1, 3001 + 2 * i, {})}));
    for (const u32 g : gs) aim(g, {500, 0, 500});  // far from every target: no retargeting
    gcall<entry::game_type5_step_points>(ctx, M);
    ASSERT_EQ(get(M, game_type5::site_count), 2u);
    const u32 first = sites_held(0);
    const u32 first_id = rd32(first + 4), second_id = rd32(sites_held(1) + 4);
    // All three stand nearest the first site whichever it is (x 1..3, z 50).
    vec3_put(first + 60, Vec3{0, 0, 50});
    vec3_put(sites_held(1) + 60, Vec3{100, 0, 0});
    assign();
    EXPECT_EQ(kind_of(gs[0]), 1018u);
    EXPECT_EQ(get(gs[0], member_list::goal_id), first_id);
    EXPECT_EQ(get(gs[1], member_list::goal_id), first_id);
    EXPECT_EQ(get(gs[2], member_list::goal_id), second_id) << "the quota of four is met";
    // A site linked to an objective object of ours gives order 1014 on that object.
    objective(22, 90, {}, OWN_TEAM);
    wr32(first + 108, 90);
    assign();
    EXPECT_EQ(kind_of(gs[0]), 1014u);
    EXPECT_EQ(get(gs[0], member_list::goal_id), 90u);
}

TEST_F(GameType5, AQuotaOfNoneSendsTheChosenGroupOnAndArrivedGroupsDrawARandomTarget) {
    entry::mode_flags.set(TEAM_BITS);
    site(entry::task_site_table, 20, 70, {0, 0, 0}, 0);
    const u32 g0 = group(0, {member(0, 3000, {0, 0, 0})}), g1 = group(1, {member(1, 3001, {30, 0, 0})});
    const u32 asking = group(2, {member(2, 3002, {0, 0, 0})});
    wr8(asking + 74, 1);
    aim(g0, {0, 0, 1});   // arrived
    aim(g1, {60, 0, 0});  // not arrived, its target far from the site
    aim(asking, {0, 0, 0});
    for (u32 i = 0; i < 3; ++i) id_table_push(ctx, entry::random_target_table, direct(30 + i, 800 + i, {}), 800 + i);
    gcall<entry::game_type5_step_points>(ctx, M);
    put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
    assign();
    // One draw: (0xF134F124 >> 1) mod 3 = 0, the first live entry in the table's order.
    u32 first = 0;
    {
        TableWalk walk(ctx, entry::random_target_table);
        walk.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_z>(c, it, 1u); }, [&](u32 o) {
            first = o;
            return false;
        });
    }
    EXPECT_EQ(kind_of(g0), 1018u);
    EXPECT_EQ(get(g0, member_list::goal_id), rd32(first + 4));
    EXPECT_EQ(kind_of(g1), 0u) << "keeps its order";
    EXPECT_EQ(kind_of(asking), 0u) << "a group with a request is left alone";
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0xF134F124u);
    // A target near the site draws too; a table whose entries are all marked deleted gives nothing.
    set(g0, member_list::tracked_kind, 0);
    aim(g0, {40, 0, 0});
    aim(g1, {0, 0, 1});
    const u32 table = entry::random_target_table;
    set(table, idtab::walks, 1u);
    for (u32 i = 0; i < 3; ++i) id_table_remove(ctx, table, v_object(30 + i), Flavour::game);
    set(table, idtab::walks, 0u);
    ASSERT_EQ(get(table, idtab::count), 3u);
    assign();
    EXPECT_EQ(kind_of(g1), 0u);
    EXPECT_EQ(kind_of(g0), 0u);
}

TEST_F(GameType5, BasePointsAreClaimedOncePerGroupAndNeverWhenReached) {
    entry::mode_flags.set(TEAM_BITS);
    const u32 b = base_with({{10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, {0, 0, 0}, 1);
    wr8(b + 176, 1);  // point 0 reached
    std::vector<u32> gs;
    for (u32 i = 0; i < 4; ++i) gs.push_back(group(i, {member(i, 3000 + i, {})}));
    gcall<entry::game_type5_step_points>(ctx, M);
    ASSERT_EQ(get(M, game_type5::base), b);
    // With the per-slot words at 0 every group is passed over.
    assign();
    for (const u32 g : gs) EXPECT_EQ(kind_of(g), 0u);
    EXPECT_EQ(rd8(b + 173), 0u);
    for (u32 i = 0; i < 4; ++i) wr32(M + manager::words_a + 4 * i, 1);
    assign();
    EXPECT_EQ(rd8(b + 172), 0u) << "a reached point is not claimed";
    EXPECT_EQ(rd8(b + 173), 1u);
    EXPECT_EQ(rd8(b + 174), 1u);
    // The first two each claim a point and, holding at it, are done; the third finds none free
    // and is sent to the base position, which fills the quota of one; the fourth stands sentry.
    EXPECT_EQ(kind_of(gs[0]), 1019u);
    EXPECT_EQ(vec3_at(gs[0] + member_list::goal_position).x, 20.0f);
    EXPECT_EQ(kind_of(gs[1]), 1019u);
    EXPECT_EQ(vec3_at(gs[1] + member_list::goal_position).x, 30.0f);
    EXPECT_EQ(kind_of(gs[2]), 1019u);
    EXPECT_EQ(vec3_at(gs[2] + member_list::goal_position).x, 0.0f);
    EXPECT_EQ(kind_of(gs[3]), 1012u);
    EXPECT_EQ(get(gs[3], member_list::goal_id), 1000u);
    // A group holding at a point (a goal by position) is done with.
    set(gs[3], member_list::tracked_kind, 1019);
    set(gs[3], member_list::goal_id, 999u);
    aim(gs[3], {30, 0, 1});
    set(gs[2], member_list::tracked_kind, 0);
    assign();
    EXPECT_EQ(kind_of(gs[3]), 1019u);
    EXPECT_EQ(vec3_at(gs[3] + member_list::goal_position).x, 30.0f);
}

TEST_F(GameType5, ABaseOfSevenPointsUsesFour) {
    entry::mode_flags.set(TEAM_BITS);
    const u32 b = base_with({{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}});
    wr32(b + 116, 7);
    for (u32 k = 0; k < 4; ++k) wr8(b + 172 + k, 1);
    const u32 g = group(0, {member(0, 3000, {})});
    wr32(M + manager::words_a, 1);
    gcall<entry::game_type5_step_points>(ctx, M);
    assign();
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(rd8(b + 176 + k), 0u) << "no byte past the four claims is taken for one";
    EXPECT_EQ(kind_of(g), 1012u);
}

TEST_F(GameType5, WithoutSitesOrBaseGroupsWithPressureGoWhereTheyStandOthersWait) {
    const u32 busy = group(0, {member(0, 3000, {4, 0, 0})});
    wrf(busy + member_list::scores, 1.0f);
    const u32 quiet = group(1, {member(1, 3001, {})});
    const u32 station = group(2, {member(2, 3002, {})}, 1022);
    const u32 locked = group(3, {member(3, 3003, {})}, 1019);
    wr8(locked + 77, 1);
    assign();
    EXPECT_EQ(kind_of(busy), 1018u);
    EXPECT_EQ(get(busy, member_list::goal_id), 999u);
    EXPECT_EQ(vec3_at(busy + member_list::goal_position).x, 4.0f);
    EXPECT_EQ(kind_of(quiet), 1023u);
    EXPECT_EQ(kind_of(station), 1022u);
    EXPECT_EQ(kind_of(locked), 1019u);
    set(quiet, member_list::tracked_kind, 0);
    set(M, manager::opponent, 0u);
    assign();
    EXPECT_EQ(kind_of(quiet), 0u) << "not without an opposing side";
}
}  // namespace
}  // namespace logic_game_type5_unit_test

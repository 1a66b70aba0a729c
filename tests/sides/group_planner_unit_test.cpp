// The group planner and its spawn-target choice: a new planner and its slots (24 full, removal
// keeping the order, reads out of range or of a disabled group), the countdown re-armed from the
// second generator, and the choice over game types with a small fixture of posts, members and
// sites, including the watched member's near and least radius.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/group_planner.h"
#include "game/sides/objects/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace group_planner_test {
constexpr u32 AREA = 0x09D80000u;
constexpr u32 OBJS = AREA;                // posts and members, 0x400 apart
constexpr u32 SITES = AREA + 0x10000;     // sites, 0x200 apart
constexpr u32 OBJ_VT = AREA + 0x20000;    // address point; base offsets 16 and 12 before it
constexpr u32 ROOT_VT = AREA + 0x20100;
constexpr u32 BODY_VT = AREA + 0x20200;
constexpr u32 SITE_VT = AREA + 0x20300;
constexpr u32 GROUP_VT_FN = AREA + 0x20800;
constexpr u32 FN = AREA + 0x21000;
constexpr u32 ROOT = 0x100, BODY = 0x140, POS = 0x180, ROT = 0x1A0;  // inside a post or member
constexpr u32 TAKES_PART = 0x30;         // a word of the id base the test method answers

std::vector<std::string> g_log;
u32 g_view_answer = 0;
std::string take_log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

class PlannerFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_view_answer = 0;
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::member_group_statics_ctor>(ctx);
        gcall<entry::group_planner_static_init_ctor>(ctx);
        // The tables of posts, members and sites, as the level's objects fill them.
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        id_table_init(ctx, entry::member_table, 2);
        id_table_init(ctx, entry::spot_table, 2);
        // The test classes: the id base answers "takes part" from a word of its own, the body base
        // gives the position and the orientation, a site's view test answers g_view_answer.
        put_word(OBJ_VT - 16, ROOT);
        put_word(OBJ_VT - 12, BODY);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + TAKES_PART); });
        put_word(ROOT_VT + 0x3C, FN);
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = c.a0() - BODY + POS; });
        register_double(FN + 0x20, [](CpuContext& c, u32) { c.v0() = c.a0() - BODY + ROT; });
        put_word(BODY_VT + 0x14, FN + 0x10);
        put_word(BODY_VT + 0x18, FN + 0x20);
        register_double(FN + 0x30, [](CpuContext& c, u32) {
            g_log.push_back("view " + std::to_string(rd32(c.a0() + 4)) + " r2 " + std::to_string((int)c.getf(12)));
            c.v0() = g_view_answer;
        });
        put_word(SITE_VT + 0x84, FN + 0x30);
        // A retired group's removal method (the member group class's slot 2, unbuilt).
        register_double(GROUP_VT_FN, [](CpuContext& c, u32) { g_log.push_back("retire " + std::to_string(rd32(c.a0() + 4))); });
        put_word(entry::member_group_vtable + 8, GROUP_VT_FN);
        // Unbuilt callees of other subsystems.
        // The image's team mask, here letting all four team bits through; a team change asks the
        // network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // The image's constants.
        entry::planner_reset_weight.set(1.0f);
        entry::planner_set_weight.set(2.0f);
        entry::planner_fixed_weight.set(3.0f);
        entry::planner_chance_scale.set(1.0f / 2147483648.0f);
        entry::planner_search_start.set(1e6f);
        entry::planner_view_cosine.set(0.5f);
        entry::planner_countdown_scale.set(1.0f / 2147483648.0f);
        entry::planner_countdown_base.set(4.0f);
        entry::planner_member_bonus.set(10.0f);
        entry::planner_active_bonus.set(20.0f);
        entry::planner_timed_bonus.set(40.0f);
        entry::planner_site_bonus_a.set(1.0f);
        entry::planner_site_bonus_b.set(2.0f);
        entry::planner_site_bonus_view.set(4.0f);
        entry::planner_site_own_max.set(5.0f);
        entry::planner_site_foreign_min.set(1.0f);
        entry::planner_near_radius.set(10.0f);
        entry::planner_min_radius.set(2.0f);
        entry::planner_chance.set(0.5f);
        entry::variant_f_zero.set(30.0f);  // the session's hold time for the timed bonus
        entry::reset_object_id.set(999);
    }
    u32 planner(u32 team = 1) {
        const u32 p = gcall<entry::group_planner_create>(ctx, 999u);
        set(p, group_planner::team, team);
        return p;
    }
    // An object with the two test bases: id `id`, team bits, at (x, y, z), taking part.
    u32 object(u32 i, u32 id, u32 bits, float x, float y = 0.0f) {
        const u32 o = OBJS + 0x400 * i;
        for (u32 k = 0; k < 0x400; k += 4) put_word(o + k, 0);
        put_word(o, OBJ_VT);
        put_word(o + ROOT, ROOT_VT);
        put_word(o + ROOT + 4, id);
        gcall<entry::object_team_set>(ctx, o + ROOT, bits);
        put_word(o + ROOT + TAKES_PART, 1);
        put_word(o + BODY, BODY_VT);
        put_float(o + POS, x);
        put_float(o + POS + 4, y);
        return o;
    }
    u32 post(u32 i, u32 id, u32 team_code, u32 bits, float x = 0.0f) {
        const u32 o = object(i, id, bits, x);
        set(o, planner_post::team, team_code);
        set(o, planner_post::limit, 1.0f);
        set(o, planner_post::weight, 9.0f);
        id_table_push(ctx, entry::objective_table, o, id);
        return o;
    }
    // A member facing along (fx, fy, 0): its orientation's third column.
    u32 member(u32 i, u32 id, u32 bits, float x, float fx = 0.0f, float fy = 0.0f) {
        const u32 o = object(i, id, bits, x);
        put_word(o + 32, 5000);
        put_float(o + ROT + 8, fx);
        put_float(o + ROT + 20, fy);
        id_table_push(ctx, entry::member_table, o, id);
        return o;
    }
    u32 site(u32 i, u32 id, u32 bits, float x, u32 post_id = 999) {
        const u32 s = SITES + 0x200 * i;
        for (u32 k = 0; k < 0x200; k += 4) put_word(s + k, 0);
        put_word(s, SITE_VT);
        put_word(s + 4, id);
        gcall<entry::object_team_set>(ctx, s, bits);
        put_float(s + planner_site::position, x);
        set(s, planner_site::post_id, post_id);
        id_table_push(ctx, entry::spot_table, s, id);
        return s;
    }
    static float weight(u32 post) { return get(post, planner_post::weight); }
    static float bonus(u32 site) { return get(site, planner_site::bonus); }
    std::string slots(u32 p) {
        std::string s;
        for (u32 i = 0; i < 4; ++i) s += std::to_string(rd32(p + group_planner::slots + 4 * i)) + " ";
        return s + "n" + std::to_string(get(p, group_planner::count));
    }
};

using GroupPlannerTest = PlannerFixture;

TEST_F(GroupPlannerTest, ANewPlannerAndItsSlots) {
    const u32 p = planner();
    EXPECT_EQ(rd32(p), u32{entry::group_planner_vtable});
    EXPECT_EQ(rd16(p + 8), 0x800Cu);
    EXPECT_EQ(gcall<entry::planner_table_find>(ctx, u32{entry::type800c_objects_by_id}, rd32(p + 4), 0u), p);
    for (u32 i = 0; i < 24; ++i) EXPECT_EQ(rd32(p + group_planner::slots + 4 * i), 999u) << i;
    EXPECT_EQ(get(p, group_planner::countdown), 0.0f);
    EXPECT_EQ(get(p, group_planner::node), 0u) << "no node graph: no logic node";

    put_word(0x09DF0000u, 77);
    EXPECT_EQ(gcall<entry::controller_group_index>(ctx, p, 5u, 0x09DF0000u), 0u);
    EXPECT_EQ(rd32(0x09DF0000u), 77u) << "an empty planner leaves the result word";

    std::vector<u32> groups;
    for (u32 i = 0; i < 24; ++i) {
        const u32 g = gcall<entry::squad_create>(ctx, p);
        ASSERT_NE(g, 0u) << i;
        EXPECT_EQ(rd32(g + 64), 1u) << "the group takes the planner's team";
        groups.push_back(g);
    }
    EXPECT_EQ(gcall<entry::squad_create>(ctx, p), 0u) << "a full planner makes no group";
    EXPECT_EQ(get(p, group_planner::count), 24u);
    EXPECT_EQ(gcall<entry::member_handle_at>(ctx, p, 23u), groups[23]);
    EXPECT_EQ(gcall<entry::controller_group_index>(ctx, p, rd32(groups[7] + 4), 0x09DF0000u), 1u);
    EXPECT_EQ(rd32(0x09DF0000u), 7u);
    struct Read {
        u32 index;
        bool found;
    } const reads[] = {{0, true}, {23, true}, {24, false}, {0xFFFFFFFFu, false}};
    for (const Read& r : reads) EXPECT_EQ(gcall<entry::member_handle_at>(ctx, p, r.index), r.found ? groups[r.index] : 0u) << r.index;
    set(groups[3], oroot::flags, get(groups[3], oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::member_handle_at>(ctx, p, 3u), 0u) << "a group being removed reads as none";
    set(p, group_planner::count, 25u);
    EXPECT_EQ(gcall<entry::member_handle_at>(ctx, p, 0u), 0u) << "a count above 24 reads as none";
}

TEST_F(GroupPlannerTest, RemovalKeepsTheOrderOfTheOtherGroups) {
    const u32 p = planner();
    const u32 g1 = gcall<entry::squad_create>(ctx, p), g2 = gcall<entry::squad_create>(ctx, p), g3 = gcall<entry::squad_create>(ctx, p);
    const std::string id1 = std::to_string(rd32(g1 + 4)), id2 = std::to_string(rd32(g2 + 4)), id3 = std::to_string(rd32(g3 + 4));
    gcall<entry::controller_remove_group>(ctx, p, 5u);
    EXPECT_EQ(slots(p), id1 + " " + id2 + " " + id3 + " 999 n3");
    EXPECT_EQ(take_log(), "");
    gcall<entry::controller_remove_group>(ctx, p, 0u);
    EXPECT_EQ(slots(p), id2 + " " + id3 + " 999 999 n2");
    EXPECT_EQ(take_log(), "retire " + id1);
    // A slot whose group is gone still leaves the array, without a retire step. Nothing moves
    // into the last used slot, so its id stays past the count (every read stops at the count).
    wr32(p + group_planner::slots + 4, 123456);
    gcall<entry::controller_remove_group>(ctx, p, 1u);
    EXPECT_EQ(slots(p), id2 + " 123456 999 999 n1");
    EXPECT_EQ(gcall<entry::member_handle_at>(ctx, p, 1u), 0u);
    EXPECT_EQ(take_log(), "");
}

// The first update runs the expiry at once, then the countdown re-arms from the second generator.
TEST_F(GroupPlannerTest, CountdownRunsOutAndReArmsFromTheSecondGenerator) {
    const u32 p = planner();
    const u32 mine = post(0, 7000, 1, 2);
    const u32 other = post(1, 7001, 2, 2);
    // A site with a score of the spawn choice: the weight reset clears every site's score.
    const u32 scored = site(5, 8005, 0, 0.0f);
    entry::game_delta.set(0.5f);
    struct Case {
        i32 game_type;
        float mine, other;
        bool cleared;
    } const cases[] = {{0, 9, 9, false}, {1, 2, 9, true}, {3, 2, 9, true}, {4, 9, 9, false}, {5, 9, 9, false}};
    for (const Case& k : cases) {
        entry::game_type.set(k.game_type);
        set(mine, planner_post::weight, 9.0f);
        set(scored, sector::score, 5.0f);
        set(p, group_planner::countdown, 0.0f);
        set(entry::rng_second, game_rng::a, 0x00010002u);
        set(entry::rng_second, game_rng::b, 3u);
        gcall<entry::group_planner_update>(ctx, p);
        EXPECT_EQ(weight(mine), k.mine) << k.game_type;
        EXPECT_EQ(weight(other), k.other) << k.game_type;
        EXPECT_EQ(take_log(), "") << k.game_type;
        EXPECT_EQ(get(scored, sector::score), k.cleared ? 0.0f : 5.0f) << k.game_type;
        // a' = (a << 16) + (a >> 16) + b = 0x00020000 + 1 + 3; the countdown is 4 * u + 4.
        const u32 next = 0x00020004u;
        EXPECT_EQ(rd32(entry::rng_second), next);
        EXPECT_EQ(rd32(entry::rng_second + 4), 3u + next);
        const float u = (float)(next >> 1) / 2147483648.0f;
        EXPECT_FLOAT_EQ(get(p, group_planner::countdown), 4.0f * u + 4.0f) << k.game_type;
    }
    // Counting down without running out changes no weight.
    entry::game_type.set(1);
    set(p, group_planner::countdown, 2.0f);
    set(mine, planner_post::weight, 9.0f);
    gcall<entry::group_planner_update>(ctx, p);
    EXPECT_EQ(get(p, group_planner::countdown), 1.5f);
    EXPECT_EQ(weight(mine), 9.0f);
    EXPECT_EQ(get(p, group_planner::node_started), 0u) << "no logic node to start";
}

using SpawnChoiceTest = PlannerFixture;

// The choice over the game types: the weights it leaves and the place it answers.
TEST_F(SpawnChoiceTest, ChoiceOverGameTypes) {
    const u32 p = planner(1);
    const u32 mine = post(0, 7000, 1, 0x3);   // the planner's team, team bits 1 and 2
    const u32 other = post(1, 7001, 2, 0x4);  // another team's post
    site(0, 8000, 0x4, 50.0f);
    const u32 entity = object(10, 9000, 0x1, 0.0f);
    entry::reset_object_id.set(4242);  // the watched object, which a kept flyer companion answers
    struct Case {
        i32 game_type;
        u32 mode_flags;
        u32 entity_team;
        u16 entity_type;
        u32 keep;  // the flag passed on to the spawn lookup
        float mine, other;
        u32 answer;
    } const cases[] = {
        {1, 0, 0x1, 0x8001, 0, 3, 3, 7000},   // fixed weight on every post; the team's post answers
        {0, 0, 0x1, 0x8001, 0, 1, 9, 7000},   // game type 0 without the mode bits: the reset weight only
        {0, 0, 0x4, 0x8001, 0, 1, 9, 8000},   // no post shares the entity's team: the site of its team
        {0, 0, 0x8, 0x8001, 0, 1, 9, 999},    // nothing fits
        {1, 0, 0x1, 0x8004, 1, 9, 9, 4242},   // a flyer companion changes no weight; the lookup answers
    };
    for (const Case& k : cases) {
        entry::game_type.set(k.game_type);
        entry::mode_flags.set(k.mode_flags);
        set(mine, planner_post::weight, 9.0f);
        set(other, planner_post::weight, 9.0f);
        gcall<entry::object_team_set>(ctx, entity + ROOT, k.entity_team);
        wr16(entity + ROOT + 8, k.entity_type);
        EXPECT_EQ(gcall<entry::planner_pick_spawn_target>(ctx, p, entity, 0u, k.keep, 0u, 0u), k.answer) << k.game_type;
        EXPECT_EQ(weight(mine), k.mine) << k.game_type << " " << k.entity_type;
        EXPECT_EQ(weight(other), k.other) << k.game_type << " " << k.entity_type;
        take_log();
    }
    EXPECT_EQ(gcall<entry::planner_pick_spawn_target>(ctx, p, 0u, 0u, 0u, 0u, 0u), 999u);
}

// Game type 0 with a mode bit: the forced pass gives the timed bonus to a post held long enough,
// and then every taking member adds the member bonus to its nearest post.
TEST_F(SpawnChoiceTest, WeighingFromPostsAndMembers) {
    const u32 p = planner(1);
    const u32 near_post = post(0, 7000, 1, 0x2, 0.0f);
    const u32 far_post = post(1, 7001, 1, 0x2, 100.0f);
    member(2, 6000, 0x2, 1.0f);
    member(3, 6001, 0x2, 2.0f);
    member(4, 6002, 0x0, 99.0f);  // no team bit: takes no part
    entry::sync_time.set(100.0f);
    set(near_post, planner_post::stamp, 50.0f);  // held 50 s of the 30 asked
    set(far_post, planner_post::stamp, 90.0f);   // held 10 s
    const u32 rng = rd32(entry::rng_second);
    gcall<entry::planner_weigh_posts>(ctx, p, 1u);
    EXPECT_EQ(rd32(entry::rng_second), rng) << "the force flag draws no number";
    EXPECT_EQ(weight(near_post), 9.0f + 40.0f + 2 * 10.0f) << "timed bonus, and both members nearest to it";
    EXPECT_EQ(weight(far_post), 0.0f) << "held too short: its weight goes";
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
    EXPECT_EQ(get(entry::spot_table, idtab::walks), 0u);
}

// The site bonus: one member and one site 0..20 away on the x axis; near radius 10, least 2.
TEST_F(SpawnChoiceTest, SiteBonusAndTheWatchedMembersRadii) {
    const u32 p = planner(1);
    const u32 s = site(0, 8000, 0x2, 0.0f);
    const u32 m = member(1, 6000, 0x2, 0.0f);
    struct Case {
        bool watched;
        float dist, facing;  // facing 1: looks at the site, -1: away, 0: no forward column
        u32 view_answer;
        float bonus;
        const char* log;
    } const cases[] = {
        {false, 1, -1, 0, 0, ""},              // too close
        {false, 2, -1, 0, 0, ""},              // exactly the least radius blocks
        {false, 5, 1, 0, 0, ""},               // near and looking at it
        {false, 5, -1, 0, 3, ""},              // near, looking away
        {false, 5, 0, 0, 3, ""},               // no forward column: not looking
        {false, 20, 1, 0, 3, ""},              // far enough that its look does not count
        {true, 20, -1, 0, 0, ""},              // the watched member too far away
        {true, 10, -1, 0, 0, ""},              // exactly the near radius blocks
        {true, 5, -1, 0, 3, ""},               // near, looking away
        {true, 5, 1, 0, 0, "view 8000 r2 100"},  // looking, the view test does not clear it
        {true, 5, 1, 1, 7, "view 8000 r2 100"},  // looking, cleared by the view test: view bonus
    };
    for (const Case& k : cases) {
        set(s, planner_site::bonus, 0.0f);
        put_float(m + POS, -k.dist);  // the site lies ahead along +x
        put_float(m + ROT + 8, k.facing);
        entry::reset_object_id.set(k.watched ? 6000 : 999);
        g_view_answer = k.view_answer;
        gcall<entry::planner_weigh_posts>(ctx, p, 1u);
        EXPECT_EQ(bonus(s), k.bonus) << k.watched << " " << k.dist << " " << k.facing;
        EXPECT_EQ(take_log(), k.log) << k.watched << " " << k.dist << " " << k.facing;
    }
    // A flagged site takes no bonus.
    set(s, planner_site::flags, u16{1});
    put_float(m + POS, -5.0f);
    put_float(m + ROT + 8, -1.0f);
    entry::reset_object_id.set(999);
    set(s, planner_site::bonus, 0.0f);
    gcall<entry::planner_weigh_posts>(ctx, p, 1u);
    EXPECT_EQ(bonus(s), 0.0f);
}

// A site's post decides: the planner's own post allows only a lightly weighted site, another
// team's only a heavier one whose post has no team.
TEST_F(SpawnChoiceTest, ASitesPostLimitsItsBonus) {
    const u32 p = planner(1);
    post(0, 7000, 1, 0x0);    // the planner's team (no team bit: never weighed itself)
    post(1, 7001, 4, 0x0);    // no team
    post(2, 7002, 2, 0x0);    // another team
    const u32 s = site(0, 8000, 0x2, 0.0f);
    struct Case {
        u32 post_id;
        float site_weight;
        float bonus;
    } const cases[] = {{7000, 4, 3}, {7000, 5, 0}, {7001, 2, 3}, {7001, 1, 0}, {7002, 2, 0}, {999, 100, 3}, {7777, 100, 3}};
    for (const Case& k : cases) {
        set(s, planner_site::post_id, k.post_id);
        set(s, planner_site::weight, k.site_weight);
        set(s, planner_site::bonus, 0.0f);
        gcall<entry::planner_weigh_posts>(ctx, p, 1u);
        EXPECT_EQ(bonus(s), k.bonus) << k.post_id << " " << k.site_weight;
    }
}
}  // namespace group_planner_test

namespace group_planner_test {
// With the node graph loaded the planner makes its logic node, starts it once, and retires and
// deletes it on destruction; the planner leaves its table.
TEST_F(GroupPlannerTest, TheLogicNodeLivesWithThePlanner) {
    set(entry::node_graph_singleton, node_graph::loaded, u8{1});
    set(entry::node_graph_singleton, node_graph::node_count, u16{3});
    // Where the image holds the node class's methods: the start and retire slots (their routines
    // are not known) log; the deleting destructor is the class's own.
    register_double(FN + 0x40, [](CpuContext& c, u32) { g_log.push_back("node start"); });
    register_double(FN + 0x50, [](CpuContext& c, u32) { g_log.push_back("node retire"); });
    put_word(entry::logic_receiver_1030_vtable + 0x08, FN + 0x40);
    put_word(entry::logic_receiver_1030_vtable + 0x10, FN + 0x50);
    image_table_put(entry::logic_receiver_1030_vtable + 0x04, {guest_entry_address(entry::logic_receiver_1030_delete)});
    const u32 p = planner();
    const u32 node = get(p, group_planner::node);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(rd32(node), u32{entry::logic_receiver_1030_vtable});
    EXPECT_EQ(rd32(node + 52), p) << "the node's owner";
    EXPECT_EQ(take_log(), "node start");
    const u32 id = rd32(p + 4);
    const std::vector<u32> before = heap_live_blocks();
    ASSERT_NE(std::find(before.begin(), before.end(), node), before.end());
    ASSERT_NE(std::find(before.begin(), before.end(), p), before.end());
    gcall_addr(ctx, (u32)group_planner_dtor_label::at_08A12610, p);  // the deleting destructor
    EXPECT_EQ(take_log(), "node retire");
    const std::vector<u32> after = heap_live_blocks();
    EXPECT_EQ(std::find(after.begin(), after.end(), node), after.end()) << "the node was deleted";
    EXPECT_EQ(std::find(after.begin(), after.end(), p), after.end()) << "and the planner with it";
    EXPECT_EQ(gcall<entry::planner_table_find>(ctx, u32{entry::type800c_objects_by_id}, id, 0u), 0u);
}
}  // namespace group_planner_test

namespace group_planner_test {
// Entered from outside, the inner labels of these routines stop: nothing says which registers
// carry their planner, walks or message there.
TEST_F(GroupPlannerTest, InnerLabelsEnteredFromOutsideStop) {
    const u32 labels[] = {
        (u32)side_record_ctor_label::at_08A12538,        (u32)group_planner_dtor_label::at_08A125B8,
        (u32)controller_remove_group_label::at_08A13E38, (u32)member_handle_at_label::at_08A13EC8,
        (u32)group_planner_update_label::at_08A128C4,    (u32)planner_timer_expired_label::at_08A12988,
        (u32)small_classes_register_console_label::at_08A126C8, (u32)planner_reset_post_weights_label::at_08A12B50,
        (u32)planner_weigh_posts_label::at_08A13598,     (u32)planner_pick_spawn_target_label::at_08A13B08,
        (u32)session_settings_load_label::at_08A0EB20,   (u32)session_settings_handle_message_label::at_08A0E870,
        (u32)session_record_apply_label::at_08A0EEAC,    (u32)session_replica_create_label::at_08A0E34C,
    };
    for (const u32 at : labels) EXPECT_THROW(gcall_addr(ctx, at), FatalError) << std::hex << at;
    ctx.v0() = 7;
    gcall_addr(ctx, (u32)session_settings_handle_message_label::at_08A0E604);
    EXPECT_EQ(ctx.v0(), 1u) << "the body that only answers 1";
}
}  // namespace group_planner_test

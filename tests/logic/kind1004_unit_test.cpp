// Node kind 1004: construction, the hold, its state cases (roam, chase, stay, wander), the
// target it keeps, and the destinations it picks by game type.
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "tests/logic/roam_test_support.h"
#include "tests/support/image_table.h"

namespace logic_kind1004_unit_test {
namespace {
using namespace logic_test;
namespace k4 = kind1004;
using UL = kind1004_update_label;
using SL = kind1004_set_state_label;

constexpr u32 OWNER = 1, TARGET = 3, OTHER = 4;
constexpr u32 OWNER_ID = 6001, TARGET_ID = 6003, OTHER_ID = 6004;
constexpr u32 M_ZONE_ANSWER = 0x3F4;
constexpr u32 GRAPH_NODES = 0x09BA0100u, ZONE = 0x09BA1000u, ZONE_VT = ZONE + 0x100, ZONE_FN = ZONE + 0x200;
constexpr u32 ZONE_ID = 7001;
inline std::vector<Vec3> g_zone_asked;

class Kind1004Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        mover_class();
        game_rng_seed_all();
        g_zone_asked.clear();
        // The members' team words, read through the image's team mask (here letting all four bits
        // through); a team change asks the network layer to send the member again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // This test's layout of the image's three state tables: 0 idle, 1 roam, 2 chase, 3 stay,
        // 4 wander, 5 done.
        const UL update[] = {UL::at_089845C0, UL::at_08984588, UL::at_089845E8, UL::at_08984778, UL::at_0898487C, UL::at_08984540};
        const SL exits[] = {SL::at_08984C80, SL::at_08984C64, SL::at_08984C64, SL::at_08984C84, SL::at_08984C64, SL::at_08984C80};
        const SL entries[] = {SL::at_08984D80, SL::at_08984CAC, SL::at_08984DD4, SL::at_08984E9C, SL::at_08984F00, SL::at_08985134};
        for (u32 i = 0; i < 6; ++i) {
            image_table_put(entry::kind1004_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1004_exit_table + 4 * i, {(u32)exits[i]});
            image_table_put(entry::kind1004_entry_table + 4 * i, {(u32)entries[i]});
        }
        const std::pair<GuestVar<float>, float> values[] = {
            {entry::kind1004_arrive_sq, 4.0f},        {entry::kind1004_resume_sq, 400.0f},
            {entry::kind1004_wander_time, 5.0f},      {entry::kind1004_near_default, 9.0f},
            {entry::kind1004_far_default, 16.0f},     {entry::kind1004_size_scale, 0.5f},
            {entry::kind1004_near_offset, 1.0f},      {entry::kind1004_far_offset, 2.0f},
            {entry::kind1004_order_param, 1.5f},      {entry::kind1004_linger_base, 2.0f},
            {entry::kind1004_draw_scale, 1.0f / 2147483648.0f}, {entry::kind1004_wander_offset, -0.5f},
            {entry::kind1004_wander_distance, 3.0f},  {entry::kind1004_clearance_sq, 25.0f},
            {entry::kind1001_radius_default, 1.0f}};
        for (const auto& [var, v] : values) var.set(v);
        graph({Vec3{50, 0, 0}});
        entry::nearest_scan_start.set(1.0e30f);
        entry::nearest_scan_scale.set(1.0f);
        entry::contains_point_scale.set(1.0f);
        for (const u32 table : {u32{entry::entity_id_table}, u32{entry::objective_table}, u32{entry::home_marker_table},
                                u32{entry::area_table_a}})
            id_table_init(ctx, table, 2);
        place(OWNER, OWNER_ID, Vec3{0, 0, 0});
        set(RECV, logic_receiver::owner, member_at(OWNER));
        set(RECV, msg_receiver::owner_id, OWNER_ID);
        set(member_at(OWNER), roamer::zone_id, OBJECT_ID_NONE);
        target(TARGET, TARGET_ID, Vec3{10, 0, 0});
        target(OTHER, OTHER_ID, Vec3{0, 0, 30});
        // The zone answers from its own word.
        register_double(ZONE_FN, [](CpuContext& c, u32) {
            g_zone_asked.push_back(vec3_at(c.a1()));
            c.v0() = rd32(ZONE + 0x40);
        });
        guest_fill(ZONE, 0, 0x300);
        put_word(ZONE, ZONE_VT);
        put_word(ZONE + 4, ZONE_ID);
        put_word(ZONE_VT + 0x98, ZONE_FN);
    }
    void graph(std::initializer_list<Vec3> at, u16 node_size = 200) { roam_graph(GRAPH_NODES, at, node_size); }
    // An object of this fixture's class outside the group record, team code 0, team bits 1.
    u32 place(u32 i, u32 id, Vec3 at) {
        const u32 m = member_at(i);
        guest_fill(m, 0, 0x400);
        put_word(m, MEMBER_VT);
        put_word(m + M_FIRST, MEMBER_VT);
        put_word(m + M_SECOND, MEMBER_VT);
        put_word(m + M_SECOND + 4, id);
        vec3_put(m + M_POS, at);
        wrf(m + M_FIRST + mover::HEALTH, 10.0f);
        wr8(m + M_ACTIVE, 1);
        gcall<entry::object_team_set>(ctx, m + M_SECOND, 1);
        return m;
    }
    void target(u32 i, u32 id, Vec3 at) { id_table_push(ctx, entry::entity_id_table, place(i, id, at), id); }
    u32 make_node(u32 target_id = 999) {
        const u32 e = node_pool_take();
        gcall<entry::kind1004_ctor>(ctx, e, u32{RECV});
        set(e, k4::target_id, target_id);
        return e;
    }
    void update(u32 n, float dt = 0.1f) { gcall<entry::kind1004_update>(ctx, n, dt); }
    void to_state(u32 n, u32 s) { gcall<entry::kind1004_set_state>(ctx, n, s); }
    u32 pick(u32 n, u32 point) { return gcall<entry::kind1004_pick_destination>(ctx, n, point); }
    u32 child_of(u32 n, i32 kind) { return gcall<entry::node_find_child>(ctx, n, n, (u32)kind, 0u); }
    u32 mover(u32 n) { return child_of(n, 1001); }
    Vec3 ordered(u32 n) { return vec3_at(mover(n) + kind1001::destination); }
    static std::pair<u32, u32> after(u32 draws) { return rng_after(draws); }
    static std::pair<u32, u32> rng() { return rng_now(); }
};

void expect_vec(Vec3 got, Vec3 want) { expect_vec_near(got, want); }

TEST_F(Kind1004Test, ConstructionHoldAndStatesBeyondTheTables) {
    wrf(entry::vec3_zero, 0.25f);
    const u32 n = make_node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1004_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1004);
    EXPECT_EQ(get(n, k4::state), 0u);
    EXPECT_EQ(get(n, k4::objective_id), 999u);
    EXPECT_EQ(get(n, k4::target_id), 999u);
    EXPECT_EQ(rdf(n + k4::wander_dir), 0.25f) << "the image's vector";
    wrf(entry::vec3_zero, 0.0f);
    // On hold: no time, no target refresh, no state work.
    set(n, k4::target_id, TARGET_ID);
    set(n, k4::state, 9u);
    node_flags_set(n, kind_b::FLAG_HOLD);
    update(n);
    EXPECT_EQ(get(n, k4::state), 9u);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    // A state beyond the tables moves to 1 (a roam) at the next update.
    entry::session_game_type.set(3);
    set(n, logic_node::flags, get(n, logic_node::flags) & ~kind_b::FLAG_HOLD);
    set(n, k4::target_id, OBJECT_ID_NONE);
    update(n);
    EXPECT_EQ(get(n, k4::state), 1u);
    // Changing to a state beyond the tables drops the fighting child and enters nothing.
    to_state(n, 3);
    ASSERT_NE(child_of(n, 1002), 0u);
    to_state(n, 6);
    EXPECT_EQ(get(n, k4::state), 6u);
    EXPECT_EQ(child_of(n, 1002), 0u);
}

TEST_F(Kind1004Test, ChaseStayAndWander) {
    const u32 n = make_node(TARGET_ID);
    to_state(n, 2);
    ASSERT_NE(mover(n), 0u);
    EXPECT_NE(child_of(n, 1002), 0u);
    expect_vec(ordered(n), Vec3{10, 0, 0});
    EXPECT_EQ(get(mover(n), kind1001::radius), 1.5f) << "the order's second parameter";
    // Changing to the same state ends the order and gives a new one, the time starting again.
    set(n, kind_b::elapsed, 3.0f);
    vec3_put(member_at(TARGET) + M_POS, Vec3{12, 0, 0});
    to_state(n, 2);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    ASSERT_NE(mover(n), 0u);
    expect_vec(ordered(n), Vec3{12, 0, 0});
    // Arrival (1 < 4): the stay, whose time is drawn.
    vec3_put(member_at(OWNER) + M_POS, Vec3{11, 0, 0});
    const auto drawn = after(1);
    const float u = u32_to_f32(drawn.first >> 1) / 2147483648.0f;
    update(n);
    EXPECT_EQ(get(n, k4::state), 3u);
    EXPECT_EQ(mover(n), 0u) << "the chase order ended";
    EXPECT_FLOAT_EQ(get(n, k4::linger_time), u * 2.0f + 2.0f);
    // The stay counts down only here; its end starts the wander.
    set(n, k4::linger_time, 0.15f);
    update(n);
    EXPECT_EQ(get(n, k4::state), 3u);
    EXPECT_NEAR(get(n, k4::linger_time), 0.05f, 1e-5f);
    update(n);
    EXPECT_EQ(get(n, k4::state), 4u);
    ASSERT_NE(mover(n), 0u);
    const Vec3 dir = vec3_at(n + k4::wander_dir);
    EXPECT_EQ(dir.y, 0.0f);
    EXPECT_NEAR(dot3(dir, dir), 1.0f, 1e-5f);
    // The wander ends on its time limit.
    update(n, 5.5f);
    EXPECT_EQ(get(n, k4::state), 3u);
    // A target moving off past the resume distance is chased again; a lost one ends the stay.
    vec3_put(member_at(TARGET) + M_POS, Vec3{40, 0, 0});
    update(n);
    EXPECT_EQ(get(n, k4::state), 2u);
    entry::session_game_type.set(3);
    to_state(n, 3);
    const float left = get(n, k4::linger_time);
    wrf(member_at(TARGET) + M_FIRST + mover::HEALTH, 0.0f);  // dead: dropped, nothing sensed
    update(n);
    EXPECT_EQ(get(n, k4::target_id), 999u);
    EXPECT_EQ(get(n, k4::state), 1u) << "without a target the stay ends before counting";
    EXPECT_EQ(get(n, k4::linger_time), left);
}

TEST_F(Kind1004Test, WanderDirectionAndDistance) {
    const struct {
        const char* what;
        float scale, offset;
        Vec3 dir;
        float dist;
        bool exact;  // the direction to the last bit: each component divided by the length
    } cases[] = {{"both components 0: stored as it is", 0.0f, 0.0f, {0, 0, 0}, 3.0f, false},
                 {"normalised", 0.0f, 2.0f, {0.70710678f, 0, 0.70710678f}, 3.0f, false},
                 // 5.55 / |(5.55, 0, 5.55)| rounds to 0x3F3504F3; times the rounded reciprocal
                 // of the length it would give 0x3F3504F4.
                 {"divided, not scaled by the reciprocal", 0.0f, 5.55f, {0.707106769f, 0, 0.707106769f}, 3.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry::kind1004_draw_scale.set(c.scale);
        entry::kind1004_wander_offset.set(c.offset);
        vec3_put(member_at(OWNER) + M_POS, Vec3{1, 2, 3});
        const u32 n = make_node();
        to_state(n, 4);
        EXPECT_EQ(get(n, k4::state), 4u);
        expect_vec(vec3_at(n + k4::wander_dir), c.dir);
        if (c.exact) {
            EXPECT_EQ(rd32(n + k4::wander_dir), f2u(c.dir.x));
            EXPECT_EQ(rd32(n + k4::wander_dir + 8), f2u(c.dir.z));
        }
        ASSERT_NE(mover(n), 0u);
        expect_vec(ordered(n), Vec3{1 + c.dir.x * c.dist, 2, 3 + c.dir.z * c.dist});
    }
    // No order child: back to the stay.
    const u32 n = make_node(TARGET_ID);
    while (node_pool_take() != 0) {
    }
    to_state(n, 4);
    EXPECT_EQ(get(n, k4::state), 3u);
}

TEST_F(Kind1004Test, TheTargetStaysWhileAliveAndInsideTheOwnersZones) {
    const struct {
        const char* what;
        bool dead, zoned, inside;
        u32 kept;
    } cases[] = {{"alive, no zone", false, false, false, TARGET_ID},
                 {"dead", true, false, false, 999u},
                 {"alive, outside the zone", false, true, false, 999u},
                 {"alive, inside the zone", false, true, true, TARGET_ID}};
    const u32 sensing = ZONE + 0x280;  // a sensing record whose sensor is 0: nothing is sensed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 t = member_at(TARGET);
        wrf(t + M_FIRST + mover::HEALTH, c.dead ? 0.0f : 10.0f);
        id_table_clear(ctx, entry::area_table_a);
        const u32 owner = member_at(OWNER);
        set(owner, roamer::zone_id, c.zoned ? ZONE_ID : OBJECT_ID_NONE);
        set(owner, roamer::zone2_id, OBJECT_ID_NONE);
        set(owner, member::receiver, member_receiver(OWNER));
        make_receiver(member_receiver(OWNER));
        set(member_receiver(OWNER), logic_receiver::sensor_set, sensing);
        put_word(ZONE + 0x40, c.inside ? 1u : 0u);
        if (c.zoned) id_table_push(ctx, entry::area_table_a, ZONE, ZONE_ID);
        const u32 n = make_node(TARGET_ID);
        gcall<entry::kind1004_refresh_target>(ctx, n);
        EXPECT_EQ(get(n, k4::target_id), c.kept);
    }
}

TEST_F(Kind1004Test, ASensedTargetSetsTheRanges) {
    entry::high_other_limit.set(1000.0f);
    entry::high_other_level.set(0.5f);
    entry::high_8002_limit.set(1000.0f);
    entry::high_8002_level.set(0.5f);
    // The controller's sensing record and its sight sensor, at the origin.
    const u32 sensing = ZONE + 0x280, sensor = ZONE + 0x400, rec = ZONE + 0x500;
    guest_fill(sensor, 0, 0x100);
    set(sensor, sensor::owner, sensing);
    set(sensing, receiver_sensor_set::owner_id, 999u);
    id_table_init(ctx, sensor + view_sensor::table, 2);
    id_table_init(ctx, sensor + sight_sensor::tracked, 2);
    set(sensing, roam_sensing::sensor, sensor);
    set(RECV, logic_receiver::sensor_set, sensing);
    // A vehicle of id 7100 whose box spans (0..2, 0..1, 0..2): a diagonal of 3.
    id_table_init(ctx, entry::vehicle_table, 2);
    const u32 vehicle = place(6, 7100, Vec3{5, 0, 5}), shape = ZONE + 0x600, box = ZONE + 0x640;
    guest_fill(shape, 0, 0x80);
    put_word(vehicle + M_FIRST + 4, shape);
    put_word(shape + 16, box);
    const float corners[] = {0, 2, 0, 1, 0, 2};
    for (u32 i = 0; i < 6; ++i) put_float(box + 4 + 4 * i, corners[i]);
    id_table_push(ctx, entry::vehicle_table, vehicle, 7100);
    const struct {
        const char* what;
        u32 id, kind;
        float near, far;
    } cases[] = {{"a sighting of type 0x8002", TARGET_ID, 0x8002, 9.0f, 16.0f},
                 {"a vehicle: ranges from its box", 7100, 0x8014, 2.5f * 2.5f, 3.5f * 3.5f},
                 {"a vehicle type with no vehicle of that id", 7200, 0x801D, 9.0f, 16.0f},
                 {"another type", 7300, 7, 9.0f, 16.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, sensor + view_sensor::table);
        guest_fill(rec, 0, percept::size);
        set(rec, percept::source_id, c.id);
        set(rec, percept::kind, c.kind);
        set(rec, percept::spare, 1.0f);
        id_table_push(ctx, sensor + view_sensor::table, rec, c.id);
        const u32 n = make_node();
        gcall<entry::kind1004_refresh_target>(ctx, n);
        EXPECT_EQ(get(n, k4::target_id), c.id);
        EXPECT_FLOAT_EQ(get(n, k4::near_range), c.near);
        EXPECT_FLOAT_EQ(get(n, k4::far_range), c.far);
    }
}

TEST_F(Kind1004Test, GameTypeThreeDrawsGraphNodes) {
    entry::session_game_type.set(3);
    const u32 n = make_node();
    const u32 point = KN_SCRATCH;
    // The owner's zone refuses every node: six draws, no destination.
    set(member_at(OWNER), roamer::zone_id, ZONE_ID);
    id_table_push(ctx, entry::area_table_a, ZONE, ZONE_ID);
    put_word(ZONE + 0x40, 0);
    auto want = after(6);
    EXPECT_EQ(pick(n, point), 0u);
    EXPECT_EQ(rng(), want);
    EXPECT_EQ(g_zone_asked.size(), 6u);
    // It accepts: the node's position, on the first draw.
    put_word(ZONE + 0x40, 1);
    want = after(1);
    EXPECT_EQ(pick(n, point), 1u);
    EXPECT_EQ(rng(), want);
    expect_vec(vec3_at(point), Vec3{50, 0, 0});
    // Without a zone, a marker of the other side near the node refuses it; one of the own side
    // does not.
    set(member_at(OWNER), roamer::zone_id, OBJECT_ID_NONE);
    const u32 marker = place(5, 8001, Vec3{52, 0, 0});
    id_table_push(ctx, entry::home_marker_table, marker, 8001);
    set(marker, roamer::side, 1u);
    want = after(6);
    EXPECT_EQ(pick(n, point), 0u);
    EXPECT_EQ(rng(), want);
    set(marker, roamer::side, 0u);
    EXPECT_EQ(pick(n, point), 1u);
    // A graph without nodes: one draw, no division, no destination.
    graph({});
    want = after(1);
    EXPECT_EQ(pick(n, point), 0u);
    EXPECT_EQ(rng(), want);
}

TEST_F(Kind1004Test, GameTypeFiveTakesATeamMate) {
    entry::session_game_type.set(5);
    const u32 owner = member_at(OWNER);
    set(owner, roamer::team, 2u);
    id_table_push(ctx, entry::member_table, owner, OWNER_ID);
    // Members 5..7: 5 is inactive, 6 and 7 qualify.
    for (u32 i = 5; i < 8; ++i) {
        const u32 m = place(i, 8000 + i, Vec3{(float)i, 0, 0});
        set(m, roamer::team, 0u);
        id_table_push(ctx, entry::member_table, m, 8000 + i);
    }
    wr8(member_at(5) + M_ACTIVE, 0);
    const u32 n = make_node();
    const u32 point = KN_SCRATCH;
    // A count of 2: draws of 0 and 1 alike take the first qualifying member.
    gcall<entry::session_count_limit_set>(ctx, 2u);
    std::vector<float> got;
    for (u32 i = 0; i < 8; ++i) {
        ASSERT_EQ(pick(n, point), 1u);
        got.push_back(rdf(point));
    }
    const float first = got[0];
    for (const float x : got) EXPECT_EQ(x, first);
    EXPECT_TRUE(first == 6.0f || first == 7.0f);
    // No team in common: nothing.
    for (u32 i = 5; i < 8; ++i) gcall<entry::object_team_set>(ctx, member_at(i) + M_SECOND, 2);
    EXPECT_EQ(pick(n, point), 0u);
}

TEST_F(Kind1004Test, OtherGameTypesTakeAnObjective) {
    entry::session_game_type.set(1);
    const u32 owner = member_at(OWNER);
    set(owner, roamer::team, 2u);
    const u32 point = KN_SCRATCH;
    // 5: the owner's own home (left out of the first count); 6: another objective of its team.
    const u32 home = place(5, 9005, Vec3{5, 0, 0});
    set(home, roamer::team, 2u);
    set(home, roamer::home_team, 2u);
    const u32 other = place(6, 9006, Vec3{6, 0, 0});
    set(other, roamer::team, 3u);
    id_table_push(ctx, entry::objective_table, home, 9005);
    id_table_push(ctx, entry::objective_table, other, 9006);
    const u32 n = make_node();
    EXPECT_EQ(pick(n, point), 1u);
    EXPECT_EQ(get(n, k4::objective_id), 9006u);
    expect_vec(vec3_at(point), Vec3{6, 0, 0});
    // The last one is skipped: only the home is left, taken from the second count (active).
    EXPECT_EQ(pick(n, point), 1u);
    EXPECT_EQ(get(n, k4::objective_id), 9005u);
    // Neither count: nothing, the last objective kept.
    gcall<entry::object_team_set>(ctx, other + M_SECOND, 2);
    wr8(home + M_ACTIVE, 0);
    EXPECT_EQ(pick(n, point), 0u);
    EXPECT_EQ(get(n, k4::objective_id), 9005u);
}

TEST_F(Kind1004Test, RoamOrdersOrFallsBackToIdle) {
    entry::session_game_type.set(3);
    const u32 n = make_node();
    to_state(n, 1);
    EXPECT_EQ(get(n, k4::state), 1u);
    ASSERT_NE(mover(n), 0u);
    EXPECT_FALSE(node_has(mover(n), logic_node::FLAG_ENDED));
    update(n);
    EXPECT_EQ(get(n, k4::state), 1u) << "the order runs";
    // The order ends: a new roam, with a new order child.
    const u32 ended = mover(n);
    node_flags_set(ended, logic_node::FLAG_DONE);
    update(n);
    EXPECT_EQ(get(n, k4::state), 1u);
    ASSERT_NE(mover(n), 0u);
    EXPECT_FALSE(node_has(mover(n), logic_node::FLAG_ENDED)) << "the ended child was replaced";
    expect_vec(ordered(n), Vec3{50, 0, 0});
    // A sensed target while roaming starts the chase.
    set(n, k4::target_id, TARGET_ID);
    update(n);
    EXPECT_EQ(get(n, k4::state), 2u);
    // No destination: idle, and the idle case roams again.
    graph({});
    to_state(n, 1);
    EXPECT_EQ(get(n, k4::state), 0u);
    EXPECT_EQ(mover(n), 0u);
    entry::kind1004_colour_scale.set(1.0f);
    gcall<entry::kind1004_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind1004_colours + 16), 179.0f);
}

}  // namespace
}  // namespace logic_kind1004_unit_test

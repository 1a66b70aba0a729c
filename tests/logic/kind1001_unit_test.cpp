// Node kind 1001, the move to a point: taking the order, following a planned route over a line
// of graph nodes, the final-leg and stuck checks, the drive and the facing report, and the
// avoidance and separation walks over tables E and J.
#include <cmath>
#include "tests/support/image_table.h"
#include <functional>
#include "game/entities/companion/entries.h"
#include "game/objects/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/pool/path_pools.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/running_component.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind1001_unit_test {
namespace {
using namespace logic_test;
namespace k = kind1001;

constexpr u32 OWNER = 1;  // member index of the controller's owner
constexpr u32 OWNER_ID = 6001;
// Guest memory for the graph and the records of this test, in blocks 0x1000 apart. The blocks are
// written by index with no check of the bounds, so a much larger graph would need wider spacing.
constexpr u32 GRAPH_AREA = 0x09B80000u;
constexpr u32 G_NODES = GRAPH_AREA, G_LINKS = GRAPH_AREA + 0x1000, G_RECORDS = GRAPH_AREA + 0x2000,
              G_STATES = GRAPH_AREA + 0x3000, G_OPEN = GRAPH_AREA + 0x4000, G_PENALTIES = GRAPH_AREA + 0x5000;
constexpr u32 GROUP = GRAPH_AREA + 0x6000;   // a group record in the groups' table, under GROUP_ID
constexpr u32 GROUP_ID = 7300;
constexpr u32 ORDER = GRAPH_AREA + 0x7000;   // a message record of the test
// The body lies 0x40 after the message header, and order() clears the two with one fill of 0x80
// bytes.
constexpr u32 ORDER_BODY = ORDER + 0x40;
constexpr u32 TABLE_E_OBJS = GRAPH_AREA + 0x8000;  // objects of table E, 0x80 apart

// A carried-items record with one idle primary item in hand, its movement factor set per case.
constexpr u32 ITEMS = GRAPH_AREA + 0x10000, ITEM = ITEMS + 0x100;

// A graph node as the tests write it down: its centre and its radius. graph() adds the links.
struct GNode {
    float x, y, z;
    u16 size;
};

// Fixture for the move node. SetUp builds an owner at the origin, the tables that the node
// searches and the constants and path pools of the graph search. The graph itself is left to the
// test, which must call graph() or line_graph() before it hands in an order, because taking the
// order plans the route at once.
class Kind1001Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        mover_class();
        constants();
        game_rng_seed_all();
        // The image's team mask, here letting all four team bits through; a team change asks the
        // network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // The owner: alive, active, on team 1, moving nowhere, standing at the origin.
        add_member(OWNER, OWNER_ID, 0, 0, 0);
        companion_shape::turnable(member_at(OWNER), MEMBER_VT);  // turned as a companion is
        companion_shape::turn_settings(0.9999f, 0.9995f);
        set(RECV, logic_receiver::owner, member_at(OWNER));
        // Comes after the team mask is in place, because live() sets the owner's team.
        live(member_at(OWNER));
        set(member_at(OWNER), mover::vehicle_id, 999u);
        // 999 stands for no object in these tests: no vehicle above and no target here. The facing
        // report depends on it, as it is not sent without a target.
        put_word(member_at(OWNER) + M_TARGET, 999u);
        // The neighbours not built yet.
        companion_shape::list_group(ctx, GROUP, GROUP_ID);
        gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
        id_table_init(ctx, entry::lod_entity_table, 2);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        // The graph searches' constants and path pools.
        entry::nearest_scan_start.set(1.0e30f);
        // Scales of 1 keep the search costs equal to the plain lengths. The two start values of
        // 1.0e30 are the first best distance of a scan, so that a real node beats them.
        entry::nearest_scan_scale.set(1.0f);
        entry::link_cost_length_scale.set(1.0f);
        entry::open_pop_start.set(1.0e30f);
        entry::segment_clamp_hi.set(1.0f);
        entry::graph_invalid_node_cost.set(1.0e9f);
        entry::graph_goal_index.set(GRAPH_GOAL_NONE);
        entry::contains_point_scale.set(1.0f);
        entry::point_in_node_scale.set(1.0f);
        entry::path_pool_small_count.set(4);
        entry::path_pool_medium_count.set(2);
        entry::path_pool_large_count.set(1);
        // The three counts above are read here, so they must be set first. Routes longer than one
        // node live in blocks of these pools, and TearDown gives the pools back.
        gcall<entry::block_pools_create>(ctx);
        for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
    }
    void TearDown() override {
        // The pools go before the base class ends, while the guest memory and the context are
        // still there.
        gcall<entry::block_pools_destroy>(ctx);
        KindNodeFixture::TearDown();
    }

    // Values chosen for hand calculation. With a frame of 0.1 the speed rate of 2 allows a change
    // of 0.2 per frame, and the stuck limit of 3 takes about 30 frames. The names ending in _sq
    // hold squares, so a separation range of 16 means 4 units.
    static void constants() {
        const std::pair<GuestVar<float>, float> values[] = {
            {entry::kind1001_radius_default, 1.0f},  {entry::kind1001_report_scale, 3.0f},
            {entry::kind1001_report_fraction, 4.656613e-10f}, {entry::kind1001_progress_sq, 0.25f},
            {entry::kind1001_stuck_limit, 3.0f},     {entry::kind1001_avoid_period, 0.5f},
            {entry::kind1001_free_space_radius, 1.0f}, {entry::kind1001_ahead_limit, 0.5f},
            {entry::kind1001_crossing_near_sq, 1.0f}, {entry::kind1001_crossing_speed_sq, 0.01f},
            {entry::kind1001_crossing_default, 0.75f}, {entry::kind1001_rear_reach_sq, 4.0f},
            {entry::kind1001_brake_push, 0.25f},     {entry::kind1001_side_push, 0.5f},
            {entry::kind1001_look_ahead, 2.0f},      {entry::kind1001_avoid_near_sq, 36.0f},
            {entry::kind1001_aim_snap_distance, 1.0f}, {entry::kind1001_aim_on_waypoint_sq, 0.04f},
            {entry::kind1001_aim_reach, 1.0f},       {entry::kind1001_near_margin, 0.5f},
            {entry::kind1001_move_min_distance, 0.1f}, {entry::kind1001_detour_period, 0.4f},
            {entry::kind1001_report_period, 2.0f},   {entry::kind1001_report_near_sq, 1.0f},
            {entry::kind1001_report_far_sq, 100.0f}, {entry::kind1001_facing_ahead, 0.7f},
            {entry::kind1001_facing_behind, -0.7f},  {entry::kind1001_separate_range, 16.0f},
            {entry::kind1001_separate_base, 1.5f},   {entry::kind1001_contact_limit, 4.0f},
            {entry::kind1001_angle_scale, 0.5f},     {entry::kind1001_angle_factor, 0.1f},
            {entry::kind1001_speed_rate, 2.0f},      {entry::kind1001_speed_floor, 0.5f},
            {entry::kind1001_turn_in_time, 1.0f},   {entry::kind1001_carried_floor, 0.3f},
            {entry::kind1001_aim_far_sq, 4.0f},      {entry::kind1001_aim_far_rate, 0.5f},
            {entry::kind1001_aim_close_sq, 0.25f},   {entry::kind1001_aim_close_factor, 2.0f},
            {entry::kind1001_turn_rate, 0.2f},       {entry::game_delta, 0.1f}};
        for (const auto& [var, v] : values) var.set(v);
        // Both speed tables hold the slow speed first and the fast one 4 bytes later: 2 and 5
        // normally, 1.5 and 3 for the group that has speeds of its own.
        for (const auto& [at, v] : {std::pair<u32, float>{entry::kind1001_speeds, 2.0f}, {entry::kind1001_speeds + 4, 5.0f},
                                    {entry::kind1001_group_speeds, 1.5f}, {entry::kind1001_group_speeds + 4, 3.0f}})
            wrf(at, v);
    }

    // Alive, active, on team 1, with a unit forward axis on z.
    void live(u32 m, u32 team = 1) {
        // Health belongs to the first base of the member and the team to the second, so the two
        // are written through different offsets. The tests also call this to undo what an earlier
        // case changed.
        wrf(m + M_FIRST + mover::HEALTH, 100.0f);
        wr8(m + M_ACTIVE, 1);
        gcall<entry::object_team_set>(ctx, m + M_SECOND, team);
        facing(m, Vec3{0, 0, 1}, Vec3{1, 0, 0});
    }
    // Writes the orientation as a 3 by 3 matrix. The side axis goes to the first column, offsets
    // 0, 12 and 24, and the forward axis to the third, offsets 8 and 32. The y part of the forward
    // axis stays 0, so f is taken as level.
    static void facing(u32 m, Vec3 f, Vec3 side) {
        for (u32 i = 0; i < 9; ++i) wrf(m + M_ORIENT + 4 * i, 0.0f);
        wrf(m + M_ORIENT + 8, f.x);
        wrf(m + M_ORIENT + 32, f.z);
        wrf(m + M_ORIENT, side.x);
        wrf(m + M_ORIENT + 12, side.y);
        wrf(m + M_ORIENT + 24, side.z);
    }
    static u32 owner() { return member_at(OWNER); }
    // The owner's carrier, filed under the owner's id (the find reads it on both bases).
    static void carrier_of_owner(u32 carrier) {
        wr32(carrier + M_SECOND + 4, OWNER_ID);
        wr32(carrier + M_FIRST + 4, OWNER_ID);
    }
    static void place(u32 m, Vec3 p) { vec3_put(m + M_POS, p); }
    static Vec3 where(u32 m) { return vec3_at(m + M_POS); }

    // Nodes each linked to the next (links make them visible to the nearest-node scan).
    static void graph(const std::vector<GNode>& nodes) {
        const u32 g = entry::node_graph_singleton;
        u32 link = G_LINKS;
        for (u32 i = 0; i < nodes.size(); ++i) {
            const u32 a = G_NODES + i * graph_node::size;
            guest_fill(a, 0, graph_node::size);
            vec3_put(a, Vec3{nodes[i].x, nodes[i].y, nodes[i].z});
            set(a, graph_node::node_size, nodes[i].size);
            set(a, graph_node::links, link);
            u8 count = 0;
            // The link back comes before the link ahead, and the ends of the line have one link.
            // For four nodes the links are numbered 0 for node 0, 1 and 2 for node 1, 3 and 4 for
            // node 2, and 5 for node 3.
            for (const i32 j : {(i32)i - 1, (i32)i + 1}) {
                if (j < 0 || j >= (i32)nodes.size()) continue;
                set(link, graph_link::target, (u16)j);
                set(link, graph_link::attributes, u16{0});
                set(link, graph_link::block_count, u16{0});
                set(link, graph_link::length, u16{10});
                link += graph_link::size;
                ++count;
            }
            // Without a link the nearest-node scan would pass over the node, and a graph of one
            // node would offer no place to start.
            if (nodes.size() == 1) {  // a lone node links to itself
                set(link, graph_link::target, u16{0});
                link += graph_link::size;
                count = 1;
            }
            set(a, graph_node::link_count, count);
            set(G_RECORDS + i * graph_search_record::size, graph_search_record::node, i);
        }
        set(g, node_graph::node_count, (u16)nodes.size());
        set(g, node_graph::nodes, G_NODES);
        set(g, node_graph::tree, 0u);
        set(g, node_graph::penalties, G_PENALTIES);
        set(g, node_graph::search_records, G_RECORDS);
        set(g, node_graph::search_states, G_STATES);
        set(g, node_graph::open_list, G_OPEN);
    }
    // Four nodes 10 apart on x, each of radius 3.
    static void line_graph() { graph({{0, 0, 0, 3}, {10, 0, 0, 3}, {20, 0, 0, 3}, {30, 0, 0, 3}}); }

    u32 make_node() {
        const u32 e = node_pool_take();
        // The block is filled with a pattern first, so a field that the constructor does not set
        // shows up as a wrong value and not as a lucky zero.
        for (u32 i = 0; i < k::size; i += 4) put_word(e + i, 0x5A5A5A50u);
        gcall<entry::kind1001_ctor>(ctx, e, u32{RECV});
        return e;
    }
    // An order message of the test's own: to `to`, with the start delay and radius given.
    u32 order(Vec3 to, float delay = 0.0f, float radius = 1.0f, u8 mode_a = 7, u8 mode_b = 1, u32 size = 28,
              u16 kind = move_order::KIND) {
        // There is one order record, and a call overwrites the last one. The returned address is
        // valid until the next order(), so an order has to be taken before another is built.
        // mode_a goes to the hold byte and mode_b to the fast byte.
        guest_fill(ORDER, 0, 0x80);
        set(ORDER, netmsg::kind, kind);
        set(ORDER, netmsg::size, size);
        set(ORDER, netmsg::payload, ORDER_BODY);
        vec3_put(ORDER_BODY, to);
        set(ORDER_BODY, move_order::hold, mode_a);
        set(ORDER_BODY, move_order::fast, mode_b);
        set(ORDER_BODY, move_order::object_id, 999u);
        set(ORDER_BODY, move_order::start_delay, delay);
        set(ORDER_BODY, move_order::radius, radius);
        return ORDER;
    }
    u32 take(u32 node, u32 msg) { return gcall<entry::kind1001_handle_message>(ctx, node, msg); }
    // The default step equals game_delta, so the time passed in and the frame time that the drive
    // reads agree.
    void update(u32 node, float dt = 0.1f) { gcall<entry::kind1001_update>(ctx, node, dt); }
    static bool finished(u32 node) { return node_has(node, logic_node::FLAG_DONE); }
    static bool flag(u32 node, u32 bit) { return (get(node, k::move_flags) & bit) != 0; }
    static Vec3 v3(u32 node, u32 off) { return vec3_at(node + off); }
};

void expect_vec(Vec3 got, Vec3 want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// ---- Construction, the order, the teardown ---------------------------------------------------

TEST_F(Kind1001Test, ConstructionDrawsOnceFromTheGenerator) {
    // Both state words are read before construction. One draw leaves the new first word in the
    // generator, so finding exactly that value there also proves that no second draw was made.
    const u32 before = rd32(entry::rng_main), addend = rd32(entry::rng_main + 4);
    const u32 n = make_node();
    const u32 drawn = guest_sll(before, 16) + guest_sra(before, 16) + addend;
    EXPECT_EQ(rd32(entry::rng_main), drawn);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1001_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1001);
    // The block was filled with the pattern before, so these zeros come from the constructor.
    EXPECT_EQ(get(n, k::move_flags), 0u);
    EXPECT_EQ(get(n, k::path_pos), 0u);
    EXPECT_EQ(get(n + k::query, graph_query::start_node), graph_query::NONE);
    EXPECT_EQ(get(n, k::radius), 1.0f);
    EXPECT_EQ(get(n, k::radius_sq), 1.0f);
    EXPECT_EQ(get(n, k::stuck_time), 0.0f);
    // The draw is cut to 31 bits, scaled by about 1 / 2^31 and multiplied by 3, so the first
    // report is due after 0 to 3 seconds.
    EXPECT_FLOAT_EQ(get(n, k::report_countdown), u32_to_f32(drawn >> 1) * 4.656613e-10f * 3.0f);
    const u32 second = make_node();
    EXPECT_NE(get(second, k::report_countdown), get(n, k::report_countdown)) << "each node draws afresh";
}

// The answer and the effect are checked apart: a message can be answered with 1 and still not be
// taken, as with a payload of 27 bytes where the order needs 28.
TEST_F(Kind1001Test, OrderCases) {
    line_graph();
    struct Case {
        const char* what;
        u32 controller;
        u16 kind;
        u32 size;
        bool payload, owner, moving;
        u32 answer;
        bool taken;
    } cases[] = {
        {"no controller", 0, move_order::KIND, 28, true, true, false, 0, false},
        {"the ignored kind", RECV, k::MSG_IGNORED, 28, true, true, false, 1, false},
        {"another kind", RECV, 0x8059, 28, true, true, false, 0, false},
        {"no payload", RECV, move_order::KIND, 28, false, true, false, 1, false},
        {"a payload short of the order", RECV, move_order::KIND, 27, true, true, false, 1, false},
        {"no owner", RECV, move_order::KIND, 28, true, false, false, 1, true},
        {"an order while standing", RECV, move_order::KIND, 28, true, true, false, 1, true},
        {"an order while moving", RECV, move_order::KIND, 28, true, true, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new node for each row, because a node that has taken an order keeps it and the next
        // row would change nothing.
        const u32 n = make_node();
        set(n, kind_b::controller, c.controller);
        set(RECV, logic_receiver::owner, c.owner ? owner() : 0u);
        // A velocity of (3, 0, 4) has length 5, so the node starts with speed 5 and heading (0.6,
        // 0, 0.8). A moving owner thus goes on from its present motion; a standing one starts with
        // both at zero.
        vec3_put(owner() + M_VEL, c.moving ? Vec3{3, 0, 4} : Vec3{0, 0, 0});
        set(owner(), mover::walking, u8{0});
        g_modes.clear();
        // The fast byte is 3 here, which shows that a value other than 1 sets the fast flag too.
        // The hold byte of 7 is the mode that must reach the owner.
        u32 msg = order(Vec3{30, 0, 0}, 0.5f, 2.0f, 7, 3, c.size, c.kind);
        if (!c.payload) set(msg, netmsg::payload, 0u);
        EXPECT_EQ(take(n, msg), c.answer);
        EXPECT_EQ(flag(n, k::MOVE_ORDER_TAKEN), c.taken);
        // Without an owner the order is still marked as taken, but nothing is planned and the
        // order's values are not copied.
        const bool planned = c.taken && c.owner;
        EXPECT_EQ(get(owner(), mover::walking), planned ? 1u : 0u);
        EXPECT_EQ(g_modes, planned ? std::vector<u32>{7} : std::vector<u32>{});
        if (!planned) {
            EXPECT_EQ(get(n, k::radius), 1.0f) << "unchanged";
            continue;
        }
        EXPECT_TRUE(flag(n, k::MOVE_FAST));
        EXPECT_EQ(get(n, k::start_delay), 0.5f);
        EXPECT_EQ(get(n, k::radius), 2.0f);
        EXPECT_EQ(get(n, k::radius_sq), 4.0f);
        expect_vec(v3(n, k::heading), c.moving ? Vec3{0.6f, 0, 0.8f} : Vec3{0, 0, 0});
        EXPECT_EQ(get(n, k::speed), c.moving ? 5.0f : 0.0f);
        expect_vec(v3(n, k::destination), Vec3{30, 0, 0});
        EXPECT_FALSE(finished(n));
        // A second order is taken and changes nothing.
        EXPECT_EQ(take(n, order(Vec3{10, 0, 0}, 0, 5.0f)), 1u);
        expect_vec(v3(n, k::destination), Vec3{30, 0, 0});
        EXPECT_EQ(get(n, k::radius), 2.0f);
    }
}

TEST_F(Kind1001Test, RoutesThatCannotBeWalked) {
    // The destination's node has only closed links: no route, finished at once, owner left alone.
    line_graph();
    set(G_LINKS + 5 * graph_link::size, graph_link::attributes, graph_link::blocked);  // node 3's only link
    // Link 5 is the single link of node 3: nodes 0, 1 and 2 use one, two and two links before it.
    // With it blocked, the search cannot get to the destination's node.
    const u32 n = make_node();
    EXPECT_EQ(take(n, order(Vec3{30, 0, 0})), 1u);
    EXPECT_TRUE(finished(n));
    EXPECT_EQ(get(n, k::path_pos), k::NO_NODE);
    // The owner was neither set walking nor sent a stop: a move that cannot start leaves its
    // present motion alone.
    EXPECT_EQ(get(owner(), mover::walking), 0u);
    EXPECT_TRUE(g_moves.empty());
    // Start and destination in one node: usable without route entries, on the last leg at once.
    const u32 m = make_node();
    // (1, 0, 1) is about 1.4 from the centre of node 0, inside its radius of 3, and so is the
    // owner. No route block is taken from the pools, and the waypoint is the destination itself.
    EXPECT_EQ(take(m, order(Vec3{1, 0, 1})), 1u);
    EXPECT_FALSE(finished(m));
    EXPECT_EQ(get(m + k::query, graph_query::route), 0u);
    EXPECT_TRUE(flag(m, k::MOVE_FINAL_LEG));
    EXPECT_EQ(get(m, k::path_pos), k::NO_NODE);
    expect_vec(v3(m, k::waypoint), Vec3{1, 0, 1});
    EXPECT_EQ(get(owner(), mover::last_node), 0u);
}

TEST_F(Kind1001Test, GroupGoalObjectLetsAnyDestinationStand) {
    line_graph();
    const u32 goal = member_at(5);
    add_member(5, 7005, 50, 0, 0, false, false);
    // The group names its goal by id, and the id is looked up in the objective table, so the goal
    // has to be filed there and not just exist as a member.
    id_table_push(ctx, entry::objective_table, goal, 7005);
    set(owner(), mover::group_id, GROUP_ID);
    set(GROUP, mover_group::goal_id, 7005u);
    const u32 n = make_node();
    // The destination is about 3.2 from node 0, outside its radius of 3, so it is not covered by
    // the graph. What lets it stand is the goal of the owner's group.
    take(n, order(Vec3{2, 0, 2.5f}));
    EXPECT_TRUE(flag(n, k::MOVE_GOAL_OWNED));
    // A goal being removed does not count.
    wr16(goal + M_SECOND + 10, 1);
    const u32 m = make_node();
    take(m, order(Vec3{2, 0, 2.5f}));
    EXPECT_FALSE(flag(m, k::MOVE_GOAL_OWNED));
}

TEST_F(Kind1001Test, TeardownStopsTheOwnerOnlyWhenTheControllerAsks) {
    for (const bool ask : {false, true}) {
        SCOPED_TRACE(ask);
        const u32 n = make_node();
        set(owner(), mover::walking, u8{1});
        g_moves.clear();
        // The reset bit is cleared and then set again as the case needs, with the other flags of
        // the receiver left as they were.
        const u32 flags = get(RECV, msg_receiver::flags) & ~kind_b::CONTROLLER_RESET_OWNER;
        set(RECV, msg_receiver::flags, flags | (ask ? kind_b::CONTROLLER_RESET_OWNER : 0u));
        // When asked, the teardown sends the owner one move and clears its walking flag. Otherwise
        // it sends nothing and the flag stays, so whatever follows this node can take over a
        // walking owner.
        gcall<entry::kind1001_teardown>(ctx, n);
        EXPECT_EQ(get(owner(), mover::walking), ask ? 0u : 1u);
        EXPECT_EQ(g_moves.size(), ask ? 1u : 0u);
    }
    // The destructors give the route block back.
    line_graph();
    const u32 n = make_node();
    take(n, order(Vec3{30, 0, 0}));
    // Checked first, as the destructor test means nothing unless the node holds a route block.
    ASSERT_NE(get(n + k::query, graph_query::route), 0u);
    gcall<entry::kind1001_dtor>(ctx, n);
    EXPECT_EQ(get(n + k::query, graph_query::route), 0u);
    // The destructor ends in the base class, which leaves its own table in the node.
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::node_base_vtable});
    EXPECT_EQ(call(kind1001_true, entry::kind1001_true.addr, {n}), 1u);
}

// ---- Route following ---------------------------------------------------------------------------

TEST_F(Kind1001Test, WalkingAlongTheLineVisitsEachWaypointAndArrives) {
    line_graph();
    const u32 n = make_node();
    // Hold and fast are both 0, so the owner walks at the slow speed of 2. The destination lies
    // half a unit off the line, which tells it apart from the centre of node 3.
    take(n, order(Vec3{30, 0, 0.5f}, 0.0f, 1.0f, 0, 0));
    // The owner starts inside node 0: the first waypoint is node 1.
    expect_vec(v3(n, k::waypoint), Vec3{10, 0, 0});
    std::vector<Vec3> waypoints{v3(n, k::waypoint)};
    // The limit of 400 frames is 40 seconds. The way of 30 units at speed 2 needs about 15, so the
    // limit is met only when the walk fails to finish.
    for (u32 frame = 0; frame < 400 && !finished(n); ++frame) {
        // Cleared in each frame, so the last entry after the loop is what the final update asked
        // for.
        g_moves.clear();
        update(n, 0.1f);
        const Vec3 wp = v3(n, k::waypoint);
        if (wp.x != waypoints.back().x || wp.z != waypoints.back().z) waypoints.push_back(wp);
        // The owner goes where it is asked, one frame's worth.
        if (!g_moves.empty()) {
            const Move& m = g_moves.back();
            // The test plays the part of the physics: the velocity asked for is applied for one
            // frame of 0.1. Without this the owner would stand still and be reported as stuck.
            place(owner(), where(owner()) + Vec3{m.x, m.y, m.z} * 0.1f);
        }
    }
    ASSERT_TRUE(finished(n));
    // Node 1, node 2 and the destination. Node 0 is left out because the owner starts in it, and
    // node 3 because the last leg goes straight to the ordered point. That is also why the last
    // node reported is 2.
    ASSERT_EQ(waypoints.size(), 3u);
    expect_vec(waypoints[1], Vec3{20, 0, 0});
    expect_vec(waypoints[2], Vec3{30, 0, 0.5f});  // the last leg ends at the destination itself
    EXPECT_EQ(get(owner(), mover::last_node), 2u);
    // Arrival stops the owner.
    ASSERT_FALSE(g_moves.empty());
    EXPECT_EQ(g_moves.back().x, 0.0f);
    EXPECT_EQ(g_moves.back().z, 0.0f);
    EXPECT_EQ(get(owner(), mover::walking), 0u);
    const Vec3 d = where(owner()) - Vec3{30, 0, 0.5f};
    EXPECT_LT(d.x * d.x + d.z * d.z, 1.0f);
    // The walk turned the owner towards where it went.
    EXPECT_GT(kn::g_turns, 0u);
}

TEST_F(Kind1001Test, FinalLegChecksAndTheStartDelay) {
    // One node of radius 20 holds the positions of the rows, so the move is on its last leg from
    // the start and no route has a part in it.
    graph({{0, 0, 0, 20}});
    struct Case {
        const char* what;
        Vec3 owner_at;
        Vec3 direction;
        float delay;
        bool done, stopped, counted;
    } cases[] = {
        {"exactly at the radius is not arrived", {3, 5, 0}, {-1, 0, 0}, 0.0f, false, false, true},
        {"inside the radius", {2.9f, 5, 0}, {-1, 0, 0}, 0.0f, true, true, false},
        {"the destination behind the leg", {5, 0, 0}, {1, 0, 0}, 0.0f, true, true, false},
        {"waiting: only the last-leg checks", {-5, 0, 0}, {1, 0, 0}, 1.0f, false, false, false},
        {"waiting, but arrived", {2.5f, 0, 0}, {-1, 0, 0}, 1.0f, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = make_node();
        // The order is taken at the origin, then the owner is moved and the leg's direction
        // overwritten. This sets up each check without walking there.
        place(owner(), Vec3{0, 0, 0});
        take(n, order(Vec3{0, 0, 0}, c.delay, 3.0f));
        ASSERT_TRUE(flag(n, k::MOVE_FINAL_LEG));
        place(owner(), c.owner_at);
        // With the destination at the origin, an owner at x = 5 on a leg towards +x has already
        // gone past it and is done, though it is outside the radius of 3. The first row stands at
        // exactly 3 with a height of 5: the height does not count, and the distance has to be less
        // than the radius.
        vec3_put(n + k::direction, c.direction);
        set(n, k::avoid_time, 1.0f);
        g_moves.clear();
        update(n, 0.1f);
        EXPECT_EQ(finished(n), c.done);
        const bool stopped = !g_moves.empty() && g_moves.back().x == 0.0f && g_moves.back().z == 0.0f &&
                             get(owner(), mover::walking) == 0;
        EXPECT_EQ(stopped, c.stopped);
        // The avoid time is a probe for how far the update went. It drops from 1.0 to 0.9 when the
        // frame goes on to the normal work, and stays at 1.0 when the move finishes or still
        // waits.
        EXPECT_FLOAT_EQ(get(n, k::avoid_time), c.counted ? 0.9f : 1.0f);
        if (c.delay > 0.0f && !c.done) {
            // While waiting only the time since the order runs. The stuck time must stay at 0, or
            // a long start delay would end the move before it began.
            EXPECT_EQ(get(n, k::order_time), 0.1f);
            EXPECT_EQ(get(n, k::move_time), 0.0f);
            EXPECT_EQ(get(n, k::stuck_time), 0.0f);
            EXPECT_TRUE(g_moves.empty()) << "no steering while waiting";
        }
    }
}

TEST_F(Kind1001Test, StuckOwnerIsReportedOnce) {
    line_graph();
    // The second round has an owner without health, which must not be reported as stuck however
    // long it stands.
    for (const float hp : {100.0f, 0.0f}) {
        SCOPED_TRACE(hp);
        const u32 n = make_node();
        place(owner(), Vec3{0, 0, 0});
        set(owner(), mover::stuck, u8{0});
        take(n, order(Vec3{30, 0, 0}));
        // Set after the order is taken, so that both rounds plan the same route and differ in the
        // update alone.
        put_float(owner() + M_FIRST + mover::HEALTH, hp);
        // The owner does not move, whatever it is asked.
        for (u32 frame = 0; frame < 40 && !finished(n); ++frame) update(n, 0.1f);
        EXPECT_EQ(finished(n), hp > 0.0f);
        EXPECT_EQ(flag(n, k::MOVE_STUCK), hp > 0.0f);
        EXPECT_EQ(get(owner(), mover::stuck), hp > 0.0f ? 1u : 0u);
        EXPECT_EQ(get(owner(), mover::walking), 1u) << "a stuck owner is not stopped";
        put_float(owner() + M_FIRST + mover::HEALTH, 100.0f);
    }
}

TEST_F(Kind1001Test, LosingTheNextNodeOnTheLastLegStopsTheOwner) {
    line_graph();
    const u32 n = make_node();
    take(n, order(Vec3{30, 0, 0}));
    // The route's last entry names a node the graph does not have, the destination lies outside.
    const u32 block = get(n + k::query, graph_query::route);
    // The route is an array of 16-bit node numbers, so entry len - 1 is 2 x (len - 1) bytes into
    // the block.
    const i32 len = get(n + k::query, graph_query::route_length);
    wr16(block + 2 * (u32)(len - 1), 77);
    vec3_put(n + k::destination, Vec3{30, 0, 50});
    set(n, k::path_pos, (u16)(len - 2));
    set(n, k::move_flags, get(n, k::move_flags) | k::MOVE_AIM_ON_WAYPOINT);
    vec3_put(n + k::aim, Vec3{0, 0, 0});
    // A small guest stack frame provides the byte that the advance writes its near result to.
    GuestFrame frame(ctx, 4);
    wr8(frame.base(), 0);
    g_moves.clear();
    gcall<entry::kind1001_path_advance>(ctx, n, frame.base());
    EXPECT_TRUE(finished(n));
    ASSERT_EQ(g_moves.size(), 1u);
    EXPECT_EQ(g_moves[0].x, 0.0f);
    // The bad number is still stored as the current node, so code that reads this field after a
    // finished move cannot take it for an index into the graph.
    EXPECT_EQ(get(n, k::graph_node), 77u);
}

TEST_F(Kind1001Test, AdvancingOntoTheLastLegNearItsEndSetsTheNearByte) {
    line_graph();
    struct Case {
        float owner_x;
        u8 near;
    } cases[] = {{29.0f, 1}, {27.0f, 0}};
    // Seen from the owner, the destination is about 1.12 away in the first case and about 3.04 in
    // the second. The first counts as near and the second does not.
    for (const Case& c : cases) {
        const u32 n = make_node();
        place(owner(), Vec3{0, 0, 0});
        take(n, order(Vec3{30, 0, 0.5f}));
        const i32 len = get(n + k::query, graph_query::route_length);
        ASSERT_EQ(len, 4);
        // The aim point has reached the node before the last; the owner stands at it.
        set(n, k::path_pos, (u16)(len - 2));
        set(n, k::move_flags, get(n, k::move_flags) | k::MOVE_AIM_ON_WAYPOINT);
        place(owner(), Vec3{c.owner_x, 0, 0});
        // The aim point has the destination's z of 0.5, while the owner is at z = 0. The direction
        // comes out as exactly (1, 0, 0), so it is measured from the aim point; from the owner it
        // would be slightly turned.
        vec3_put(n + k::aim, Vec3{c.owner_x, 0, 0.5f});
        GuestFrame frame(ctx, 4);
        wr8(frame.base(), 0);
        gcall<entry::kind1001_path_advance>(ctx, n, frame.base());
        EXPECT_EQ(rd8(frame.base()), c.near) << c.owner_x;
        EXPECT_TRUE(flag(n, k::MOVE_FINAL_LEG));
        // The mark belongs to the waypoint just left, so it goes when the new one is set.
        EXPECT_FALSE(flag(n, k::MOVE_AIM_ON_WAYPOINT));
        expect_vec(v3(n, k::waypoint), Vec3{30, 0, 0.5f});
        expect_vec(v3(n, k::direction), Vec3{1, 0, 0});
        // The aim point moves on by the reach less the distance already covered (0.5).
        expect_vec(v3(n, k::aim), Vec3{c.owner_x + 0.5f, 0, 0.5f});
    }
}

// ---- Steering -------------------------------------------------------------------------------

TEST_F(Kind1001Test, DriveCases) {
    const u32 carrier = member_at(6);
    add_member(6, 0, 0, 0, 0, false, false);
    // The carrier itself has id 0 here. It is found by the owner's id, which is written into both
    // of its bases and used again as the key in the entity table.
    carrier_of_owner(carrier);
    // The field last is the speed of the frame before and speed the one wanted now. Straight on,
    // 1.0 may grow by 0.2 to 1.2 though 1.5 is wanted. Near the end the speed falls instead, 3.0
    // to 2.8, but not below 0.5. The wanted speed is scaled by how well the direction agrees with
    // the heading: 1.0 x 0.8 = 0.8, and 0 for a right angle.
    struct Case {
        const char* what;
        Vec3 dir, heading;
        float last, move_time, speed;
        bool near;
        u32 items;
        float factor;
        Vec3 want_dir;
        float want_speed;
        Vec3 want_velocity;
        bool slowed;
    } cases[] = {
        {"a zero direction stays zero", {0, 0, 0}, {1, 0, 0}, 1.0f, 2.0f, 1.0f, false, 0, 1, {0, 0, 0}, 0.0f, {0, 0, 0}, false},
        {"straight on, accelerating", {0, 5, 2}, {0, 0, 1}, 1.0f, 2.0f, 1.5f, false, 0, 1, {0, 0, 1}, 1.2f, {0, 0, 1.2f}, false},
        {"the wanted speed under the cap", {0, 0, 2}, {0, 0.6f, 0.8f}, 1.0f, 2.0f, 1.0f, false, 0, 1, {0, 0, 1}, 0.8f,
         {0, 0, 0.8f}, false},
        {"turning in gradually", {1, 0, 0}, {0, 0, 1}, 1.0f, 0.5f, 1.0f, false, 0, 1, {0.4472136f, 0, 0.8944272f}, 0.0f,
         {0, 0, 0}, false},
        {"near: slowing", {1, 0, 0}, {1, 0, 0}, 3.0f, 2.0f, 1.0f, true, 0, 1, {1, 0, 0}, 2.8f, {2.8f, 0, 0}, false},
        {"near: raised to the floor", {1, 0, 0}, {1, 0, 0}, 0.2f, 2.0f, 1.0f, true, 0, 1, {1, 0, 0}, 0.5f, {0.5f, 0, 0},
         false},
        {"carried items scale x and z", {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}, 5.0f, 2.0f, 1.0f, true, ITEMS, 0.5f,
         {0.6f, 0, 0.8f}, 4.8f, {1.44f, 0, 1.92f}, false},
        {"below the floor", {1, 0, 0}, {1, 0, 0}, 5.0f, 2.0f, 1.0f, true, ITEMS, 0.1f, {1, 0, 0}, 4.8f,
         {1.44f, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = make_node();
        // The table is emptied for each row, so the carrier is filed once and not once more with
        // every row.
        id_table_clear(ctx, entry::lod_entity_table);
        set(carrier, mover::carried_items, c.items);
        id_table_push(ctx, entry::lod_entity_table, carrier, OWNER_ID);
        if (c.items != 0) {
            guest_fill(ITEMS, 0, ITEM + weapon::size - ITEMS);
            wr32(ITEMS + citems::primary_slots, ITEM);
            set(ITEMS, citems::primary_count, u8{1});
            set(ITEM, weapon::speed_idle, c.factor);
            set(ITEM, weapon::speed_in_use, 9.0f);  // not in use: never the factor here
        }
        set(owner(), mover::slowed, 0.0f);
        vec3_put(n + k::heading, c.heading);
        set(n, k::speed, c.last);
        set(n, k::move_time, c.move_time);
        set(n, k::move_flags, k::MOVE_AIM_ON_WAYPOINT);
        // The direction is passed in guest memory and is changed in place: the drive flattens it,
        // blends it and brings it to length 1. The caller sees the result, and the heading takes
        // the same value.
        const u32 d = vec(c.dir.x, c.dir.y, c.dir.z);
        g_moves.clear();
        gcall<entry::kind1001_drive>(ctx, n, d, c.near ? 1u : 0u, c.speed);
        expect_vec(vec3_at(d), c.want_dir);
        expect_vec(v3(n, k::heading), c.want_dir);
        EXPECT_NEAR(get(n, k::speed), c.want_speed, 1e-5f);
        ASSERT_EQ(g_moves.size(), 1u);
        expect_vec(Vec3{g_moves[0].x, g_moves[0].y, g_moves[0].z}, c.want_velocity);
        EXPECT_EQ(get(owner(), mover::slowed), c.slowed ? 1.0f : 0.0f);
    }
}

TEST_F(Kind1001Test, AimPointRunsAheadBySpeedAndGap) {
    struct Case {
        float gap_sq, want;
    } cases[] = {{1.0f, 1.0f}, {5.0f, 0.5f}, {0.1f, 2.0f}};
    // The gap between owner and aim point sets how fast the aim point runs. The squares 1.0, 5.0
    // and 0.1 give factors of 1, 0.5 and 2, so it moves 0.2, 0.1 and 0.4: it waits for an owner
    // that is far behind and hurries away from one that is close.
    for (const Case& c : cases) {
        const u32 n = make_node();
        vec3_put(n + k::heading, Vec3{1, 0, 0});
        // The leg runs along z while the owner heads along x. The aim point must follow the leg,
        // so its x stays 0.
        vec3_put(n + k::direction, Vec3{0, 0, 1});
        vec3_put(n + k::aim, Vec3{0, 0, 0});
        set(n, k::speed, 2.0f);
        set(n, k::move_time, 2.0f);
        set(n, k::aim_dist_sq, c.gap_sq);
        gcall<entry::kind1001_drive>(ctx, n, vec(1, 0, 0), 0u, 2.0f);
        // frame time 0.1 x the factor x the new speed 2, along the leg direction
        EXPECT_NEAR(rdf(n + k::aim + 8), 0.1f * c.want * 2.0f, 1e-5f) << c.gap_sq;
        EXPECT_EQ(rdf(n + k::aim), 0.0f);
    }
    // The owner's no-turn bit keeps it from being turned.
    set(owner(), mover::state, mover::STATE_NO_TURN);
    // The counter belongs to the shared test support and may hold turns from earlier drives.
    kn::g_turns = 0;
    gcall<entry::kind1001_drive>(ctx, make_node(), vec(1, 0, 0), 0u, 1.0f);
    EXPECT_EQ(kn::g_turns, 0u);
}

TEST_F(Kind1001Test, SteerSkipsOwnersMovedByTheirCarrier) {
    const u32 carrier = member_at(6);
    add_member(6, 0, 0, 0, 0, false, false);
    carrier_of_owner(carrier);
    id_table_push(ctx, entry::lod_entity_table, carrier, OWNER_ID);
    graph({{0, 0, 0, 20}});
    const u32 n = make_node();
    take(n, order(Vec3{5, 0, 0}));
    running_component::set_running(ctx, carrier, true);  // the carrier runs a component: it moves the owner
    // Taking the order may have asked for moves already; they are cleared so that the two steer
    // calls are judged alone.
    g_moves.clear();
    gcall<entry::kind1001_steer>(ctx, n);
    EXPECT_TRUE(g_moves.empty());
    running_component::set_running(ctx, carrier, false);
    gcall<entry::kind1001_steer>(ctx, n);
    EXPECT_EQ(g_moves.size(), 1u);
    // The group of kind 1017 walks at its own speeds.
    set(owner(), mover::group_id, GROUP_ID);
    set(GROUP, mover_group::kind, 1017);
    set(n, k::speed, 10.0f);
    set(n, k::move_time, 2.0f);
    // The last speed of 10, a move time past the turn-in time and a heading straight at the
    // destination rule out the other limits, so the result shows the table value itself: 3 for the
    // group and not the usual 5.
    vec3_put(n + k::heading, Vec3{1, 0, 0});
    g_moves.clear();
    gcall<entry::kind1001_steer>(ctx, n);
    ASSERT_EQ(g_moves.size(), 1u);
    EXPECT_NEAR(g_moves[0].x, 3.0f, 1e-5f) << "the fast entry of the group table";
}

TEST_F(Kind1001Test, FacingReport) {
    const u32 carrier = member_at(6);
    add_member(6, 0, 0, 0, 0, false, false);
    carrier_of_owner(carrier);
    // The carrier looks along -z and the owner along +z, so the rows also show whose facing is
    // used. A destination at z = -5 counts as ahead, which is the carrier's view.
    facing(carrier, Vec3{0, 0, -1}, Vec3{1, 0, 0});
    id_table_push(ctx, entry::lod_entity_table, carrier, OWNER_ID);
    // A target other than 999, because the report needs one.
    put_word(owner() + M_TARGET, 4444u);
    // A row without an event can still reset the countdown. Too close does, so the next try comes
    // after 2 seconds; too far and neither do not, so the report stays due. When both thresholds
    // hold, the one for behind wins and event 36 is sent.
    struct Case {
        const char* what;
        Vec3 dest;
        float ahead, behind;
        u32 event;      // 0 = none sent
        bool reset;
    } cases[] = {
        {"facing away from the destination", {0, 0, 5}, 0.7f, -0.7f, 36, true},
        {"facing it", {0, 0, -5}, 0.7f, -0.7f, 35, true},
        {"both thresholds hold", {0, 0, -5}, -2.0f, 2.0f, 36, true},
        {"neither", {5, 0, 0}, 0.7f, -0.7f, 0, false},
        {"too close", {0.5f, 0, 0}, 0.7f, -0.7f, 0, true},
        {"too far", {0, 0, 20}, 0.7f, -0.7f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each row, since the third row turns the thresholds round so that both hold.
        entry::kind1001_facing_ahead.set(c.ahead);
        entry::kind1001_facing_behind.set(c.behind);
        const u32 n = make_node();
        vec3_put(n + k::destination, c.dest);
        set(n, k::report_countdown, -1.0f);
        set(MSG_POOL, netmsg::kind, u16{0});
        // The first word starts with a value other than the expected one, so the check below shows
        // that the report wrote it.
        wr32(entry::net_payload_buffer, 0xFFFFFFFFu);
        wr32(entry::net_payload_buffer + 8, 0xFFFFFFFEu);
        gcall<entry::kind1001_facing_report>(ctx, n);
        EXPECT_EQ(get(n, k::report_countdown), c.reset ? 2.0f : -1.0f);
        EXPECT_EQ(messages_out(), 0u);
        if (c.event == 0) {
            EXPECT_EQ(get(MSG_POOL, netmsg::kind), 0u);
            continue;
        }
        EXPECT_EQ(get(MSG_POOL, netmsg::kind), 0x8050u);
        EXPECT_EQ(get(MSG_POOL, netmsg::id), OWNER_ID);
        EXPECT_EQ(get(MSG_POOL, netmsg::bits) & 1u, 1u);
        EXPECT_EQ(rd32(entry::net_payload_buffer), 0xFFFFFFFEu);
        EXPECT_EQ(rd32(entry::net_payload_buffer + 4), 0x0035807Du);
        EXPECT_EQ(rd32(entry::net_payload_buffer + 8), 0xFFFFFFFEu);
        EXPECT_EQ(rd32(entry::net_payload_buffer + 12), c.event);
    }
    // No target, or a vehicle: no report, the countdown reset.
    const u32 n = make_node();
    set(n, k::report_countdown, -1.0f);
    put_word(owner() + M_TARGET, 999u);
    gcall<entry::kind1001_facing_report>(ctx, n);
    // The countdown is still reset without a target, so the test for one is not repeated in every
    // frame.
    EXPECT_EQ(get(n, k::report_countdown), 2.0f);
}

// ---- Avoidance ---------------------------------------------------------------------------------

class Kind1001AvoidTest : public Kind1001Test {
protected:
    // The basic arrangement: the entity stands at the origin facing +z, and the owner is 3 units
    // behind it, half a unit to the side, moving the same way at speed 1. The tests change one
    // part of this at a time.
    void SetUp() override {
        Kind1001Test::SetUp();
        graph({{0, 0, 0, 50}});  // free space all around
        other = add_member(3, 6003, 0, 0, 0);
        live(other);
        node = make_node();
        place(owner(), Vec3{0.5f, 0, -3});
        vec3_put(owner() + M_VEL, Vec3{0, 0, 1});
    }
    // An object of table E that names `member_id`.
    u32 e_object(u32 i, u32 id, u32 member_id) {
        const u32 x = TABLE_E_OBJS + 0x80 * i;
        guest_fill(x, 0, 0x80);
        put_word(x + 4, id);
        put_word(x + 60, member_id);
        id_table_push(ctx, entry::player_table_e, x, id);
        return x;
    }
    // Runs one scan towards the target t. The correction is cleared first because the scan adds to
    // it, so after the call it holds the sum of the pushes of this scan alone.
    u32 scan(Vec3 t) {
        vec3_put(KN_SCRATCH + 0x40, t);
        vec3_put(KN_SCRATCH + 0x50, Vec3{0, 0, 0});
        return gcall<entry::kind1001_avoid_scan>(ctx, node, KN_SCRATCH + 0x40, KN_SCRATCH + 0x50);
    }
    static Vec3 correction() { return vec3_at(KN_SCRATCH + 0x50); }
    u32 other = 0, node = 0;
};

TEST_F(Kind1001AvoidTest, PushesBackAndTowardTheTargetsSide) {
    e_object(0, 50, 6003);
    // The owner behind the entity, its line to the target crossing the entity's rear.
    EXPECT_EQ(scan(Vec3{-1, 0, 3}), 1u);
    expect_vec(correction(), Vec3{-0.5f, 0, -0.25f});  // brake along -f, step toward -side
    // A push starts the avoid period of 0.5 again.
    EXPECT_EQ(get(node, k::avoid_time), 0.5f);
    EXPECT_FLOAT_EQ(get(node, k::crossing_time), 1.0f) << "2 x the period / |v|^2";
    expect_vec(v3(node, k::aim), Vec3{-1, 0, 3});
    // The target on the other side.
    EXPECT_EQ(scan(Vec3{2, 0, 3}), 1u);
    // Just the side step changes its sign with the target's side; the brake of 0.25 stays.
    expect_vec(correction(), Vec3{0.5f, 0, -0.25f});
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

TEST_F(Kind1001AvoidTest, TwoObjectsNamingOneEntityPushTwice) {
    e_object(0, 50, 6003);
    e_object(1, 51, 6003);
    e_object(2, 52, 999);  // names nobody
    // The scan goes by table objects and not by entities, so the entity named twice pushes twice:
    // 2 x (-0.5, 0, -0.25). The third object names an id that no member has and adds nothing.
    EXPECT_EQ(scan(Vec3{-1, 0, 3}), 1u);
    expect_vec(correction(), Vec3{-1.0f, 0, -0.5f});
}

TEST_F(Kind1001AvoidTest, BesideTheRearOnlyBrakes) {
    e_object(0, 50, 6003);
    place(owner(), Vec3{1.5f, 0, 0.2f});  // beside the entity, slightly ahead of its centre
    EXPECT_EQ(scan(Vec3{-1.5f, 0, -0.5f}), 1u);
    // The side step is missing because the owner is no longer behind the entity; the brake alone
    // remains.
    expect_vec(correction(), Vec3{0, 0, -0.25f});
}

TEST_F(Kind1001AvoidTest, EntitiesThatAreNotAvoided) {
    e_object(0, 50, 6003);
    struct Case {
        const char* what;
        std::function<void(u32 other, u32 owner)> arrange;
    } cases[] = {
        {"inactive", [](u32 o, u32) { wr8(o + M_ACTIVE, 0); }},
        {"another team", [this](u32 o, u32) { gcall<entry::object_team_set>(ctx, o + M_SECOND, 2u); }},
        {"another side word", [](u32 o, u32) { wr32(o + 4, 9u); }},
        {"the owner ahead of it", [](u32, u32 w) { place(w, Vec3{0.2f, 0, 3}); }},
        {"no room behind it", [](u32 o, u32 w) {
             // The owner keeps its place 3 units behind the entity, but the ground behind z = -50
             // lies outside the one node of radius 50, so there is no free space to fall back to.
             place(o, Vec3{0, 0, -49.5f});
             place(w, Vec3{0.5f, 0, -52.5f});
         }},
        {"far and no avoid time", [](u32 o, u32) { place(o, Vec3{30, 0, 30}); }},
        {"a member of the owner's own group", [](u32 o, u32 w) {
             set(w, mover::group_id, GROUP_ID);
             set(o, mover::group_id, GROUP_ID);
             set(GROUP, mover_group::kind, 1017);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the case before: live() restores the activity, the team and the facing, and the
        // lines below restore the rest. A new case that changes something else needs its own reset
        // here.
        live(other);
        put_word(other + 4, 0u);
        place(other, Vec3{0, 0, 0});
        set(other, mover::group_id, 0u);
        set(owner(), mover::group_id, 0u);
        place(owner(), Vec3{0.5f, 0, -3});
        set(node, k::crossing_time, 0.0f);
        // Applied after the resets, so a case differs from the basic arrangement, which does push,
        // in the one thing it names.
        c.arrange(other, owner());
        EXPECT_EQ(scan(Vec3{-1, 0, 3}), 0u);
        expect_vec(correction(), Vec3{0, 0, 0});
    }
}

TEST_F(Kind1001AvoidTest, CrossingTimeKeepsPushingAFarLine) {
    e_object(0, 50, 6003);
    // The line to the target passes wide of the rear segment: no push...
    EXPECT_EQ(scan(Vec3{4, 0, -1}), 0u);
    // ...until the crossing time from an earlier frame is still running.
    set(node, k::crossing_time, 0.3f);
    // The same target as before, so the running crossing time alone makes the difference.
    EXPECT_EQ(scan(Vec3{4, 0, -1}), 1u);
    EXPECT_EQ(get(node, k::crossing_time), 0.3f) << "not renewed by a far line";
}

// ---- Separation -------------------------------------------------------------------------------

class Kind1001SeparateTest : public Kind1001Test {
protected:
    // Runs the separation on a new node, with the direction d in guest memory, where the call
    // changes it. The answer is 1 when a member had an effect on the direction. The walk over the
    // member table must be closed on return, whichever way the call ended.
    u32 separate(Vec3 d, bool skip, float speed) {
        const u32 node = make_node();
        vec3_put(node + k::destination, dest);
        vec3_put(KN_SCRATCH + 0x60, d);
        ctx.setf(12, speed);
        const u32 r = gcall<entry::kind1001_separate>(ctx, node, KN_SCRATCH + 0x60, skip ? 1u : 0u, speed);
        EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
        return r;
    }
    static Vec3 dir() { return vec3_at(KN_SCRATCH + 0x60); }
    // Far from the members by default, so none of them stands on the destination unless a test
    // moves it closer.
    Vec3 dest{0, 0, 100};
};

TEST_F(Kind1001SeparateTest, RotationMatchesTheReference) {
    // One member 1.5 ahead on z, standing: W = 2.25, rate = speed x (u . d) = 1, t = 2.25.
    const u32 m = add_member(3, 6003, 0, 0, 1.5f);
    // A new member has to be made alive and active and put on the owner's team before the walk
    // takes it into account.
    live(m);
    EXPECT_EQ(separate(Vec3{0, 0, 1}, false, 1.0f), 1u);
    // Reference (Python, float64): theta = 0.5 * (1.5 - 0.1 * 2.25**2) = 0.496875,
    // x' = sin(theta) = 0.47668076, z' = cos(theta) = 0.87907648.
    expect_vec(dir(), Vec3{0.47668076f, 0, 0.87907648f});
}

TEST_F(Kind1001SeparateTest, TwoMembersTurnTwiceTheSecondSeeingTheTurnedDirection) {
    live(add_member(3, 6003, 0, 0, 1.5f));
    // At a distance of about 1.41, W is 2. Against the untouched direction the rate would be 0.707
    // and the contact term 2 / 0.5 = 4, right at the limit where a member stops counting. It takes
    // part because the first member has already turned the direction towards it.
    live(add_member(4, 6004, 1.0f, 0, 1.0f));
    EXPECT_EQ(separate(Vec3{0, 0, 1}, false, 1.0f), 1u);
    // The walk goes bucket by bucket (8 buckets: 6003 in bucket 3, 6004 in bucket 4), so the
    // second member sees the direction the first one turned. Reference (Python, float64):
    //   after 6003: d = (0.47668076, 0, 0.87907648)
    //   6004: u = (0.70710678, 0, 0.70710678), rate = 0.95866514, t = 2 / rate^2 = 2.17618659,
    //         theta = 0.5 * (1.5 - 0.1 * t^2) = 0.51321060
    //   d' = (cos(theta) x + sin(theta) z, cos(theta) z - sin(theta) x) = (0.84687737, 0, 0.53178823)
    expect_vec(dir(), Vec3{0.84687737f, 0, 0.53178823f}, 2e-5f);
}

TEST_F(Kind1001SeparateTest, MembersThatDoNotCount) {
    struct Case {
        const char* what;
        Vec3 at, velocity;
        bool high, skip, alive;
    } cases[] = {
        {"velocity along u at most -speed (u . d)", {0, 0, 1.5f}, {0, 0, -1.0f}, false, false, true},
        {"out of range", {0, 0, 4.5f}, {0, 0, 0}, false, false, true},
        {"contact term at the limit", {0, 0, 2.0f}, {0, 0, 0}, false, false, true},
        {"a high-range id while the detour runs", {0, 0, 1.5f}, {0, 0, 0}, true, true, true},
        {"dead", {0, 0, 1.5f}, {0, 0, 0}, false, false, false},
    };
    const u32 m = add_member(3, 6003, 0, 0, 0);
    // The speed is 1 and the direction +z, so the rows can be checked by hand: 4.5 squared is
    // 20.25, past the range of 16, and at 2.0 the term is 4 / 1 = 4, which is at the limit and not
    // below it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the health that the last row takes away; place, velocity and id word are
        // written again for each row.
        live(m);
        if (!c.alive) put_float(m + M_FIRST + mover::HEALTH, 0.0f);
        place(m, c.at);
        vec3_put(m + M_VEL, c.velocity);
        set(m, member::id_word, c.high ? 5000u : 0u);
        EXPECT_EQ(separate(Vec3{0, 0, 1}, c.skip, 1.0f), 0u);
        expect_vec(dir(), Vec3{0, 0, 1});
    }
    // The same high-range member counts when the detour is not running.
    live(m);
    place(m, Vec3{0, 0, 1.5f});
    vec3_put(m + M_VEL, Vec3{0, 0, 0});
    set(m, member::id_word, 5000u);
    // The counterpart of the fourth row: the id is the same and the skip argument alone has
    // changed, so it was the detour that kept the member out.
    EXPECT_EQ(separate(Vec3{0, 0, 1}, false, 1.0f), 1u);
}

TEST_F(Kind1001SeparateTest, AMemberOnTheDestinationStopsTheOwnerAndTheWalk) {
    // The first member is 0.3 from this point, close enough to occupy it. The direction becomes
    // zero, which is a stop and not a turn, and the answer is still 1.
    dest = Vec3{0, 0, 1.2f};
    live(add_member(3, 6003, 0, 0, 1.5f));
    live(add_member(4, 6004, 0.5f, 0, 1.0f));
    // A node left marked deleted by an earlier removal goes when the walk ends, early or not.
    const u32 gone = add_member(5, 6005, 9, 0, 9);
    // The table has 8 buckets chosen by the low three bits of the id, so 6005 is in bucket 5. The
    // assertion makes sure that the first node there is the one meant before it is marked.
    const u32 node = rd32(get(entry::member_table, idtab::buckets) + 4 * (6005u & 7u));
    ASSERT_EQ(get(node, idnode::item), gone);
    set(node, idnode::deleted, u8{1});
    const u32 count = get(entry::member_table, idtab::count);
    EXPECT_EQ(separate(Vec3{0, 0, 1}, false, 1.0f), 1u);
    expect_vec(dir(), Vec3{0, 0, 0});
    // The count drops by one although the walk broke off early, so the early way out must end the
    // walk properly too.
    EXPECT_EQ(get(entry::member_table, idtab::count), count - 1);
}
}  // namespace
}  // namespace logic_kind1001_unit_test

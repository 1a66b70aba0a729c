// The behaviour nodes of the second kind factory on a fixture agent whose factory is the real
// one: a directive running a patrol, the patrol switching between roaming, engaging a target and
// giving way, each through route children; the engage node's target checks and radii, the
// directive's reports and states, the give-way search and the roam node's per-frame gates. The
// state-action tables are the game data's, filled here with the classes' own actions.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/replicated/base/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"
#include "tests/logic/commander_reports.h"
#include "tests/logic/navigation/nav_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_navigation_behaviour_nodes_unit_test {
namespace {
using namespace nav_test;
namespace en = engage_node;
namespace rm = roam_node;
namespace pn = patrol_node;
constexpr u32 AGENT_VT = 0x09A70700u;
constexpr u32 TREC = 0x09A70800u, TENTRY = 0x09A70840u;
constexpr u32 TARGET = 0x09A71000u, TARGET_VT = 0x09A71400u, TARGET_POS = 0x09A71500u;
constexpr u32 OTHER = 0x09A72000u, OTHER_VT = 0x09A72400u, OTHER_ROT = 0x09A72500u;
constexpr u32 COMMANDER = 0x09A73000u;
constexpr u32 POINT = 0x09A74010u;
constexpr u32 FN = 0x09A80100u;  // the fixture objects' methods
constexpr u32 FN_E_TARGET = FN + 0x20, FN_E_CLASS = FN + 0x30;
constexpr u32 FN_T_POS = FN + 0x40, FN_T_AIM = FN + 0x50, FN_O_ROT = FN + 0x60;
// The engage class's own table in the image (in a test area), and the image's two per-frame
// routines of the class its words name, whose entries no routine of ours is bound to.
constexpr u32 ENGAGE_IMAGE_TABLE = 0x09A76000u;
constexpr u32 IMAGE_FRAME_A = 0x08900F00u, IMAGE_FRAME_B = 0x08900F40u;
constexpr u32 AGENT_ID = 5000, TARGET_ID = 6000, OTHER_ID = 7000, GROUP = 8000;
constexpr float DT = 0.1f;

struct World {
    u32 entity_class = 1;
    std::vector<u32> entity_targets;
    std::vector<u32> reports;
    std::vector<std::pair<u32, u32>> image_frames;  // (routine, node) of each call of the image's per-frame routines
} g;

u32 fa(const GuestEntry& e) { return guest_entry_address(e); }

class BehaviourNodes : public NavFixture {
protected:
    void SetUp() override {
        NavFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::route_node_enter_actions); image_data_stand_in(entry::route_node_update_actions);
        image_word_put(entry::engage_aim_float, 0.0f);  // the image's variable, which these cases do not look at
        g = World{};
        gcall<entry::node_pool_create>(ctx);
        constants();
        tables();
        // The agent: its factory is the second kind factory, its release the pool's.
        for (u32 i = 0; i < 0x40; i += 4) put_word(AGENT_VT + i, 0);
        put_word(AGENT, AGENT_VT);
        put_word(AGENT_VT + 0x28, fa(entry::kind_d_create));
        put_word(AGENT_VT + 0x2C, fa(entry::node_release));
        set(AGENT, node_agent::id, AGENT_ID);
        set(AGENT, msg_receiver::flags, 0u);
        set(AGENT, node_agent::target_record, TREC);
        set(AGENT, node_agent::report_id, GROUP);
        set(AGENT, node_agent::give_way_id, OBJECT_ID_NONE);
        set(TREC, target_record::target, TENTRY);
        set(TENTRY, target_entry::object_id, OBJECT_ID_NONE);
        // The entity: its target, class, busy id and size.
        put_word(ENTITY_VT + 0xC0, FN_E_TARGET);
        put_word(ENTITY_VT + 0xD0, FN_E_CLASS);
        register_double(FN_E_TARGET, [](CpuContext& c, u32) { g.entity_targets.push_back(c.a1()); });
        register_double(FN_E_CLASS, [](CpuContext& c, u32) { c.v0() = g.entity_class; });
        put_word(ENTITY + 156, OBJECT_ID_NONE);
        set(ENTITY, pn::OBJECT_SIZE, 1.0f);
        // The target, listed in the entity table, and the object that may ask for room.
        put_word(TARGET, TARGET_VT);
        put_word(TARGET_VT - 16, 0u);
        put_word(TARGET_VT - 12, 0u);
        put_word(TARGET + 4, TARGET_ID);
        put_word(TARGET + 8, 0u);
        wrf(TARGET + 40, 10.0f);
        put_word(TARGET_VT + 0x14, FN_T_POS);
        put_word(TARGET_VT + 0x3C, FN_T_AIM);
        register_double(FN_T_POS, [](CpuContext& c, u32) { c.v0() = TARGET_POS; });
        register_double(FN_T_AIM, [](CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(TARGET_POS) + Vec3{0, 1, 0}); });
        vec3_put(TARGET_POS, Vec3{70, 0, 0});
        id_table_init(ctx, entry::entity_id_table, 3);
        id_table_insert(ctx, entry::entity_id_table, TARGET, Flavour::id_vbase);
        put_word(OTHER, OTHER_VT);
        put_word(OTHER_VT - 16, 0u);
        put_word(OTHER_VT - 12, 0u);
        put_word(OTHER + 4, OTHER_ID);
        put_word(OTHER + 8, 0u);
        set(OTHER, pn::OBJECT_SIZE, 1.0f);
        put_word(OTHER_VT + 0x18, FN_O_ROT);
        register_double(FN_O_ROT, [](CpuContext& c, u32) { c.v0() = OTHER_ROT; });
        for (u32 i = 0; i < 9; ++i) wrf(OTHER_ROT + 4 * i, 0.0f);
        wrf(OTHER_ROT + 8, 1.0f);  // its facing along x
        id_table_init(ctx, entry::vehicle_table, 3);
        id_table_insert(ctx, entry::vehicle_table, OTHER, Flavour::id_vbase);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        // The commander that hears the reports.
        put_word(COMMANDER + 4, GROUP);
        put_word(COMMANDER + 8, 0u);
        id_table_init(ctx, entry::commander_registry, 3);
        id_table_insert(ctx, entry::commander_registry, COMMANDER, Flavour::game);
        // The reports reach the commander through the built dispatcher and the command table.
        register_double(COMMANDER + 0x100, [](CpuContext& c, u32) { g.reports.push_back(get(c.a1(), group_report::code)); });
        logic_test::command_table_to(COMMANDER + 0x100);
        // The classes take their activation and late update from their bases, whose tables the
        // image holds: this image's bases keep the plain logic node's routines there.
        bases_put(fa(entry::node_base_on_activate));
        // The engage class's own table, whose per-frame words our class takes.
        register_double(IMAGE_FRAME_A, [](CpuContext& c, u32) { g.image_frames.emplace_back(IMAGE_FRAME_A, c.a0()); });
        register_double(IMAGE_FRAME_B, [](CpuContext& c, u32) { g.image_frames.emplace_back(IMAGE_FRAME_B, c.a0()); });
        entry::engage_target_image_table.set(ENGAGE_IMAGE_TABLE);
        image_table_put(ENGAGE_IMAGE_TABLE + 0x28, {IMAGE_FRAME_A, IMAGE_FRAME_B});
        load(chain(8));
        entry::session_game_type.set(1);  // a game type whose at-range search looks for no reference object
        put_vec(ENTITY_POS, Vec3{0, 0, 0});
        set(entry::rng_main, game_rng::a, 0x12345678u);
    }
    void TearDown() override {
        gcall<entry::node_pool_destroy>(ctx);
        NavFixture::TearDown();
    }
    // The image's constants the nodes read, stood in for: a test has no image for a rule to search,
    // and most of them have no rule at all (their readers have no known entry), so a real run stops at
    // their first read. The values are shaped as the image's would be (distances, periods, cosines, the
    // 2^-31 scale of a random word); the cases below are written against them.
    static void constants() {
        entry::route_arrival_radius.set(2.0f);
        entry::route_first_progress_period.set(1.0f);
        entry::route_facing_threshold.set(0.1f);
        entry::route_progress_period.set(0.5f);
        entry::route_turn_time_limit.set(30.0f);
        entry::route_waypoint_reached_sq.set(4.0f);
        entry::route_look_ahead.set(5.0f);
        entry::route_set_target_period.set(0.5f);
        entry::route_retarget_period.set(0.5f);
        entry::nav_toward_pull.set(5.0f);
        entry::steer_aligned_dot.set(1.0f);
        entry::nav_ring_radius_start.set(25.0f);
        entry::nav_ring_radius_step.set(5.0f);
        entry::timed_state_angle_unit.set(0.017453292f);
        entry::timed_ex_rest_low.set(1.0f);
        entry::timed_ex_rest_high.set(2.0f);
        entry::timed_ex_rest_scale.set(1.0f / 2147483648.0f);
        entry::engage_cone_cos.set(0.9f);
        entry::engage_burst_half_angle.set(10.0f);
        entry::engage_cone_cos_wide.set(0.5f);
        entry::engage_burst_half_angle_wide.set(60.0f);
        entry::engage_range_class1.set(30.0f);
        entry::engage_range_class2.set(40.0f);
        entry::engage_range_other.set(50.0f);
        entry::engage_approach_radius_a.set(11.0f);
        entry::engage_hold_radius_a.set(12.0f);
        entry::engage_approach_radius_b.set(21.0f);
        entry::engage_hold_radius_b.set(22.0f);
        entry::engage_steer_tolerance.set(0.1f);
        entry::engage_replan_period.set(0.5f);
        entry::engage_replan_distance.set(4.0f);
        entry::engage_hold_period.set(2.0f);
        entry::engage_facing_limit.set(0.2f);
        entry::roam_facing_threshold.set(0.1f);
        entry::roam_wait_min.set(1.0f);
        entry::roam_wait_max.set(3.0f);
        entry::roam_scale.set(1.0f / 2147483648.0f);
        entry::roam_offset.set(-1.0f);
        entry::roam_time.set(2.0f);
        entry::roam_turn_scale.set(1.0f / 2147483648.0f);
        entry::roam_turn_offset.set(-1.0f);
        entry::roam_turn_time.set(1.0f);
        entry::patrol_give_way_hold.set(3.0f);
        entry::directive_arrival_radius.set(6.0f);
    }
    void tables() {
        // The engage node: 0 checks the distance, 1 follows a route child, 2 holds and turns, 3
        // finishes, 4 waits facing, 5 keeps the cone, 6 gives up.
        put_words(image_data_stand_in(entry::engage_update_actions), {fa(entry::engage_approach_check), fa(entry::engage_follow_route),
                                                 fa(entry::engage_hold_position), 0u, fa(entry::engage_wait_and_face),
                                                 fa(entry::engage_keep_in_cone), fa(entry::engage_give_up), 0u});
        put_words(image_data_stand_in(entry::engage_enter_actions), {0u, fa(entry::engage_enter_route), fa(entry::engage_enter_steer),
                                                fa(entry::engage_enter_finish), 0u, 0u, 0u, 0u});
        put_words(image_data_stand_in(entry::engage_leave_actions), {0u, fa(entry::engage_leave_route), fa(entry::engage_leave_stop_steering), 0u,
                                                fa(entry::engage_leave_timer), fa(entry::engage_leave_timed_steering), 0u, 0u});
        // The patrol: 0 restarts, 1 roams and watches, 2 engages, 3 gives way, 4 failed, 5 done.
        put_words(image_data_stand_in(entry::patrol_update_actions), {fa(entry::patrol_restart), fa(entry::patrol_watch), fa(entry::patrol_engage_watch),
                                                 fa(entry::patrol_wait_for_child), 0u, 0u});
        put_words(image_data_stand_in(entry::patrol_enter_actions), {0u, fa(entry::patrol_enter_roam), fa(entry::patrol_enter_engage),
                                                fa(entry::patrol_enter_give_way), 0u, fa(entry::patrol_enter_finish)});
        put_words(image_data_stand_in(entry::patrol_leave_actions), {0u, fa(entry::patrol_leave_roam), fa(entry::patrol_leave_engage),
                                                fa(entry::patrol_leave_give_way), 0u, 0u});
        // The roam node: 0 restarts, 1 seeks a route and watches it, 2 waits, 3 roams, 4 turns.
        put_words(image_data_stand_in(entry::roam_update_actions), {fa(entry::roam_node_restart), fa(entry::roam_node_child_watch),
                                               fa(entry::roam_node_timers), fa(entry::roam_node_roam), fa(entry::roam_node_turn)});
        put_words(image_data_stand_in(entry::roam_enter_actions), {0u, fa(entry::roam_node_seek_route), fa(entry::roam_node_start_wait),
                                              fa(entry::roam_node_start_roam), 0u});
        put_words(image_data_stand_in(entry::roam_leave_actions), {0u, fa(entry::roam_node_leave_children), fa(entry::roam_node_leave_steering),
                                              fa(entry::roam_node_leave_steering), 0u});
        // The directive: 3 patrols, 8 goes to an object.
        for (u32 i = 0; i < 15; ++i) {
            put_word(image_data_stand_in(entry::directive_enter_actions) + 4 * i, 0u);
            put_word(image_data_stand_in(entry::directive_leave_actions) + 4 * i, 0u);
        }
        put_word(image_data_stand_in(entry::directive_enter_actions) + 12, fa(entry::directive_enter_patrol));
        put_word(image_data_stand_in(entry::directive_leave_actions) + 12, fa(entry::directive_leave_patrol));
        put_word(image_data_stand_in(entry::directive_enter_actions) + 32, fa(entry::directive_enter_go_to));
        put_word(image_data_stand_in(entry::directive_leave_actions) + 32, fa(entry::directive_leave_route));
    }
    // The kind-C bases' tables as the image holds them, at the activation and the late update;
    // the start-up's binding step then takes the words into our classes' tables.
    static void bases_put(u32 activate) {
        for (const u32 t : {entry::kind_c_base_vtable, entry::kind_c_second_base_vtable, entry::kind_c_plain_base_vtable,
                            entry::kind_c_state_base_vtable}) {
            image_table_put(t + 0x14, {activate});
            image_table_put(t + 0x2C, {fa(entry::node_base_update_late)});
        }
    }
    u32 make(i32 kind) { return receiver_create_node(ctx, AGENT, kind, 0u); }
    void frame(u32 root) {
        gcall<entry::node_update>(ctx, root, DT);
        gcall<entry::node_update_late>(ctx, root, DT);
    }
    static i32 child_kind(u32 node) {
        const u32 c = get(node, logic_node::first_child);
        return c != 0 ? get(c, logic_node::kind) : 0;
    }
    static u32 child(u32 node) { return get(node, logic_node::first_child); }
    static i32 pool_in_use() { return get(entry::node_pool_word.get(), node_pool::in_use); }
};

TEST_F(BehaviourNodes, DirectivePatrolRoamEngageGiveWayRoute) {
    const u32 root = make(behaviour_node::KIND_DIRECTIVE);
    ASSERT_NE(root, 0u);
    EXPECT_EQ(get(root, logic_node::vtable), u32{entry::directive_node_vtable});
    ASSERT_EQ(gcall<entry::node_activate>(ctx, root), 1u);
    EXPECT_EQ(get(root, state_base::pending), directive_node::START);
    frame(root);  // the start state: a patrol child
    EXPECT_EQ(get(root, state_base::state), directive_node::START);
    ASSERT_EQ(child_kind(root), behaviour_node::KIND_PATROL);
    const u32 patrol = child(root);
    frame(root);  // the patrol restarts into roaming
    EXPECT_EQ(get(patrol, pn::state), 1);
    ASSERT_EQ(child_kind(patrol), behaviour_node::KIND_ROAM);
    const u32 roam = child(patrol);
    frame(root);  // the roam node sends a route child to a node on the ring
    EXPECT_EQ(get(roam, rm::state), 1u);
    ASSERT_EQ(child_kind(roam), behaviour_node::KIND_ROUTE);
    EXPECT_EQ(get(child(roam), route_node::state), route_node::TURNING);
    EXPECT_EQ(pool_in_use(), 4);
    EXPECT_TRUE(g.reports.empty());

    // A target: the roam branch goes back whole, an engage child takes over.
    set(TENTRY, target_entry::object_id, TARGET_ID);
    frame(root);
    EXPECT_EQ(get(patrol, pn::state), 2);
    EXPECT_EQ(get(patrol, pn::engaged), 1u);
    ASSERT_EQ(child_kind(patrol), behaviour_node::KIND_ENGAGE);
    const u32 engage = child(patrol);
    EXPECT_EQ(get(get(patrol, logic_node::first_child), logic_node::next_sibling), 0u);
    EXPECT_NE(get(engage, en::burst), 0u);
    EXPECT_EQ(get(engage, en::approach_radius), 21.0f);  // mode 3: no class bits, the second pair
    EXPECT_EQ(pool_in_use(), 3);
    // Its per-frame steps are what the image's table of the class holds: the walks reach those
    // routines with the node; the node's own update, run here in their place, aims and, far from
    // the target, routes to it.
    g.image_frames.clear();
    frame(root);
    EXPECT_EQ(g.image_frames, (std::vector<std::pair<u32, u32>>{{IMAGE_FRAME_A, engage}, {IMAGE_FRAME_B, engage}}));
    gcall<entry::engage_target_update>(ctx, engage, DT);
    EXPECT_EQ(vec3_at(engage + en::target_point).y, 1.0f);
    EXPECT_EQ(get(engage, en::target_valid), 1u);
    EXPECT_EQ(get(engage, en::state), 1);
    ASSERT_EQ(child_kind(engage), behaviour_node::KIND_ROUTE);
    EXPECT_EQ(get(child(engage), route_node::arrival_radius), 21.0f);
    EXPECT_EQ(pool_in_use(), 4);
    ASSERT_FALSE(g.entity_targets.empty());
    EXPECT_EQ(g.entity_targets.back(), TARGET_ID);

    // An object asks for room: the engage branch goes back, a route steps aside.
    set(AGENT, node_agent::give_way_id, OTHER_ID);
    frame(root);
    EXPECT_EQ(get(patrol, pn::state), 3);
    ASSERT_EQ(child_kind(patrol), behaviour_node::KIND_ROUTE);
    EXPECT_EQ(g.entity_targets.back(), OBJECT_ID_NONE);  // the engage node's stop cleared it
    EXPECT_EQ(pool_in_use(), 3);
    // The route finishes: the request and the target are dropped, roaming starts again.
    node_flags_set(child(patrol), logic_node::FLAG_DONE);
    frame(root);
    EXPECT_EQ(get(AGENT, node_agent::give_way_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(TENTRY, target_entry::object_id), OBJECT_ID_NONE);
    EXPECT_EQ(rdf(TREC + 28), 3.0f);
    EXPECT_EQ(get(patrol, pn::state), 1);
    EXPECT_EQ(child_kind(patrol), behaviour_node::KIND_ROAM);
    EXPECT_TRUE(g.reports.empty());

    // The patrol fails: the directive reports it on every update.
    node_flags_set(patrol, logic_node::FLAG_FAILED);
    frame(root);
    frame(root);
    EXPECT_EQ(g.reports, (std::vector<u32>{group_report::CHILD_ENDED, group_report::CHILD_ENDED}));
    gcall<entry::node_propagate_state>(ctx, root);
    receiver_release_node(ctx, AGENT, root);
    EXPECT_EQ(pool_in_use(), 0);
}

// A new child is activated through the slot its class takes from its base: what the base's table
// in the image holds there decides, and where the image gives no word the run stops naming it.
TEST_F(BehaviourNodes, ChildActivationRunsWhatTheBasesTableHolds) {
    // A base whose activation fails (a routine of the plain node that answers 0): so does the node's.
    bases_put(fa(entry::node_base_on_message));
    ASSERT_EQ(gcall<entry::node_activate>(ctx, make(behaviour_node::KIND_PATROL)), 0u);
    // Bases that succeed: the patrol's roaming child and the roam node's route child come up active.
    bases_put(fa(entry::node_base_on_activate));
    const u32 patrol = make(behaviour_node::KIND_PATROL);
    ASSERT_EQ(gcall<entry::node_activate>(ctx, patrol), 1u);
    gcall<entry::patrol_node_set_state>(ctx, patrol, 1u);
    ASSERT_EQ(child_kind(patrol), behaviour_node::KIND_ROAM);
    const u32 roam = child(patrol);
    gcall<entry::roam_node_set_state>(ctx, roam, 1u);
    ASSERT_EQ(child_kind(roam), behaviour_node::KIND_ROUTE);
    EXPECT_TRUE(node_has(child(roam), logic_node::FLAG_ACTIVE));
    // Only the roaming base failing: the next roaming child is refused and the patrol gives up.
    image_table_put(entry::kind_c_plain_base_vtable + 0x14, {fa(entry::node_base_on_message)});
    gcall<entry::patrol_node_set_state>(ctx, patrol, 1u);
    EXPECT_EQ(child_kind(patrol), 0);
    EXPECT_TRUE(node_has(patrol, logic_node::FLAG_FAILED));
    EXPECT_EQ(get(patrol, pn::state), 4);
    // No word in the route base's table: activating a route child stops, naming the slot and the base.
    image_table_put(entry::kind_c_base_vtable + 0x14, {0u});
    EXPECT_EQ(fatal_message_of([&] { behaviour_add_child(ctx, patrol, behaviour_node::KIND_ROUTE); }),
              "route_node_vtable, slot 0x14: it is the base's, and the base's table kind_c_base_vtable holds no code address of the image there");
}

// Which of the two per-frame slots of the engage node holds which step is the image's table's
// choice: the node's two walks run what that table holds at each slot, in its order; where the
// image gives no table of the class, the walk stops naming the slot and the table's constant.
TEST_F(BehaviourNodes, EngagePerFrameSlotsRunWhatTheClassesImageTableHolds) {
    const u32 n = make(behaviour_node::KIND_ENGAGE);
    ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
    g.image_frames.clear();
    gcall<entry::node_update>(ctx, n, DT);
    gcall<entry::node_update_late>(ctx, n, DT);
    image_table_put(ENGAGE_IMAGE_TABLE + 0x28, {IMAGE_FRAME_B, IMAGE_FRAME_A});
    gcall<entry::node_update>(ctx, n, DT);
    gcall<entry::node_update_late>(ctx, n, DT);
    EXPECT_EQ(g.image_frames, (std::vector<std::pair<u32, u32>>{{IMAGE_FRAME_A, n}, {IMAGE_FRAME_B, n}, {IMAGE_FRAME_B, n}, {IMAGE_FRAME_A, n}}));
    guest_constant_mark_unknown(entry::engage_target_image_table);
    game_image_slots_bind();
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::node_update>(ctx, n, DT); }),
              "engage_target_vtable, slot 0x28: the class's own table in the image (engage_target_image_table) gives no code address of the image there");
}

TEST_F(BehaviourNodes, EngageTargetChecksRadiiAndClasses) {
    // The target's checks: any failure leaves the node in state 6.
    const struct {
        const char* what;
        u32 id;
        float health;
        i32 state;
    } targets[] = {{"no target id", OBJECT_ID_NONE, 10.0f, 6},
                   {"an id nobody has", 6001, 10.0f, 6},
                   {"a dead target: health exactly 0", TARGET_ID, 0.0f, 6},
                   {"a live target close by: in position", TARGET_ID, 0.5f, 2},
                   {"a health that is no number is not dead", TARGET_ID, std::numeric_limits<float>::quiet_NaN(), 2}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.what);
        const u32 n = make(behaviour_node::KIND_ENGAGE);
        ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
        set(TENTRY, target_entry::object_id, t.id);
        wrf(TARGET + 40, t.health);
        vec3_put(TARGET_POS, Vec3{3, 0, 0});
        gcall<entry::engage_target_update>(ctx, n, DT);
        EXPECT_EQ(get(n, en::state), t.state);
        gcall<entry::node_propagate_state>(ctx, n);
        receiver_release_node(ctx, AGENT, n);
    }
    // The radii by the agent's class bits and the burst cone by the entity's class.
    const struct {
        u32 mode, entity_class;
        float approach, hold, cone, half_angle, range;
    } cases[] = {{0x10000u, 1, 11, 12, 0.9f, 10, 30}, {0x40000u, 2, 11, 12, 0.9f, 10, 40}, {0x80000u, 5, 21, 22, 0.5f, 60, 40},
                 {3u, 4, 21, 22, 0.5f, 60, 50},        {0u, 7, 21, 22, 0.9f, 10, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        set(AGENT, node_agent::mode, c.mode);
        g.entity_class = c.entity_class;
        const u32 n = make(behaviour_node::KIND_ENGAGE);
        ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
        EXPECT_EQ(get(n, en::approach_radius), c.approach);
        EXPECT_EQ(get(n, en::hold_radius), c.hold);
        EXPECT_EQ(get(n, en::cone_cos), c.cone);
        EXPECT_EQ(get(n, en::burst_half_angle), c.half_angle);
        const u32 b = get(n, en::burst);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(get(b, timed_state::range_sq), c.range * c.range);
        EXPECT_EQ(get(b, timed_state::flat_cone), 1u);
        EXPECT_NEAR(get(b, timed_state::cone_cos), std::cos(c.half_angle * 0.017453292f), 1e-5f);
        gcall<entry::node_propagate_state>(ctx, n);
        EXPECT_EQ(get(n, en::burst), 0u);
        receiver_release_node(ctx, AGENT, n);
    }
    // A class with a range of its own never asks for the range of the other classes.
    guest_constant_mark_unknown(entry::engage_range_other);
    for (const auto& [entity_class, range] : {std::pair{1u, 30.0f}, {5u, 40.0f}}) {
        g.entity_class = entity_class;
        const u32 n = make(behaviour_node::KIND_ENGAGE);
        ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
        EXPECT_EQ(get(get(n, en::burst), timed_state::range_sq), range * range);
        gcall<entry::node_propagate_state>(ctx, n);
        receiver_release_node(ctx, AGENT, n);
    }
    // Without an entity nothing is built, and the stop has no target to clear.
    set(AGENT, node_agent::entity, 0u);
    const u32 n = make(behaviour_node::KIND_ENGAGE);
    g.entity_targets.clear();
    ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
    EXPECT_EQ(get(n, en::burst), 0u);
    gcall<entry::engage_target_track>(ctx, n, DT);
    gcall<entry::engage_target_update>(ctx, n, DT);
    gcall<entry::node_propagate_state>(ctx, n);
    EXPECT_TRUE(g.entity_targets.empty());
    receiver_release_node(ctx, AGENT, n);
    EXPECT_EQ(pool_in_use(), 0);
}

TEST_F(BehaviourNodes, EngageRePlansOnlyBeyondTheSquaredDistance) {
    set(TENTRY, target_entry::object_id, TARGET_ID);
    const u32 n = make(behaviour_node::KIND_ENGAGE);
    ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
    gcall<entry::engage_target_aim>(ctx, n, TARGET);
    gcall<entry::engage_target_set_state>(ctx, n, 1u);
    ASSERT_EQ(child_kind(n), behaviour_node::KIND_ROUTE);
    const u32 route = child(n);
    const Vec3 sent = vec3_at(n + en::last_sent);
    // The limit 4 is compared with the squared distance: 1.9 away (3.61) keeps the route, 2.1
    // away (4.41) re-plans it.
    for (const float dx : {1.9f, 2.1f}) {
        SCOPED_TRACE(dx);
        vec3_put(n + en::target_point, sent + Vec3{dx, 0, 0});
        set(n, en::move_timer, 1.0f);
        gcall_addr(ctx, fa(entry::engage_follow_route), n, DT);
        EXPECT_EQ(get(n, en::move_timer), 0.0f);
        EXPECT_EQ(vec3_at(n + en::last_sent).x, dx < 2.0f ? sent.x : sent.x + dx);
    }
    // The route child fails: the node gives up and finishes.
    node_flags_set(route, logic_node::FLAG_FAILED);
    gcall_addr(ctx, fa(entry::engage_follow_route), n, DT);
    EXPECT_EQ(get(n, en::state), engage_node::GIVEN_UP);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    EXPECT_EQ(child_kind(n), 0);
}

TEST_F(BehaviourNodes, DirectiveReportsAndStates) {
    const u32 n = make(behaviour_node::KIND_DIRECTIVE);
    // Started idle: event 1 once; afterwards event 10 on each update while there is no child.
    for (u32 i = 0; i < 3; ++i) gcall_virtual(ctx, n, 0x28_vb, DT);
    EXPECT_EQ(g.reports, (std::vector<u32>{group_report::REACHED, group_report::CHILD_ENDED, group_report::CHILD_ENDED}));
    // A state past the table lands in the start state (a patrol).
    kind_c_set_state(ctx, n, 15, 0u);
    EXPECT_EQ(get(n, state_base::state), directive_node::START);
    EXPECT_EQ(child_kind(n), behaviour_node::KIND_PATROL);
    // Go to an object: nothing for id 999 or an object not listed; a route child for a live one.
    for (const u32 id : {OBJECT_ID_NONE, TARGET_ID}) {
        set(POINT, group_event::object_id, id);
        kind_c_set_state(ctx, n, 8, POINT);
        EXPECT_EQ(get(n, state_base::state), 8);
        EXPECT_EQ(child_kind(n), 0);
    }
    id_table_insert(ctx, entry::replicated_objects_by_id, TARGET, Flavour::id_vbase);
    vec3_put(TARGET_POS, Vec3{50, 0, 0});
    kind_c_set_state(ctx, n, 8, POINT);
    ASSERT_EQ(child_kind(n), behaviour_node::KIND_ROUTE);
    EXPECT_EQ(get(child(n), route_node::arrival_radius), 6.0f);
    EXPECT_EQ(get(child(n), route_node::state), route_node::TURNING);
    // A pending state of 0 is no request.
    g.reports.clear();
    set(n, state_base::pending, 0);
    gcall_virtual(ctx, n, 0x28_vb, DT);
    EXPECT_EQ(get(n, state_base::state), 8);
    EXPECT_TRUE(g.reports.empty());
}

TEST_F(BehaviourNodes, GiveWayDirectionsAndRadius) {
    const u32 n = make(behaviour_node::KIND_PATROL);
    // One side, the other side, then along the object's facing (x here).
    const Vec3 expect[] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}};
    for (u32 k = 0; k < 3; ++k) {
        gcall<entry::give_way_direction>(ctx, n, k, OTHER, POINT);
        const Vec3 d = vec3_at(POINT);
        EXPECT_NEAR(d.x, expect[k].x, 1e-6f);
        EXPECT_NEAR(d.z, expect[k].z, 1e-6f);
    }
    // The radius is twice the two sizes together, and the goal lies strictly beyond it: with a
    // radius of exactly 10 the next node (10 away) does not count, the one after it does.
    set(AGENT, node_agent::give_way_id, OTHER_ID);
    const struct {
        float sizes;
        float x;
    } cases[] = {{2.5f, 20.0f}, {2.0f, 10.0f}};
    for (const auto& c : cases) {
        set(OTHER, pn::OBJECT_SIZE, c.sizes);
        set(ENTITY, pn::OBJECT_SIZE, c.sizes);
        ASSERT_EQ(gcall<entry::patrol_find_give_way_point>(ctx, n, POINT), 1u);
        EXPECT_EQ(vec3_at(POINT).x, c.x);
        EXPECT_EQ(entry::give_way_radius.get(), 4.0f * c.sizes);
    }
    // No object of that id: no point.
    set(AGENT, node_agent::give_way_id, 7001u);
    EXPECT_EQ(gcall<entry::patrol_find_give_way_point>(ctx, n, POINT), 0u);
}

TEST_F(BehaviourNodes, RoamGatesWaitsAndTimers) {
    const u32 n = make(behaviour_node::KIND_ROAM);
    // Finished or aborted: no handler runs, whatever the state.
    for (const u32 bit : {logic_node::FLAG_DONE, logic_node::FLAG_FAILED}) {
        set(n, logic_node::flags, bit);
        gcall_virtual(ctx, n, 0x28_vb, DT);
        EXPECT_EQ(get(n, rm::state), 0u);
    }
    set(n, logic_node::flags, 0u);
    // A wait ending this frame: state 1 and, in the same update, the roam timer (the tables of
    // this case have no leave and entry actions, so the entity keeps facing).
    for (u32 i = 0; i < rm::STATES; ++i) {
        put_word(image_data_stand_in(entry::roam_leave_actions) + 4 * i, 0u);
        put_word(image_data_stand_in(entry::roam_enter_actions) + 4 * i, 0u);
    }
    set(n, rm::state, 2u);
    set(n, rm::wait_timer, 0.05f);
    set(n, rm::facing, u8{1});
    set(n, rm::roam_timer, 5.0f);
    gcall_virtual(ctx, n, 0x28_vb, DT);
    EXPECT_EQ(get(n, rm::state), 1u);
    EXPECT_FLOAT_EQ(get(n, rm::roam_timer), 5.0f - DT);
    // While the entity looks away from the roam direction the roam timer stands still.
    set(n, rm::state, 3u);
    set(n, rm::facing, u8{0});
    gcall_virtual(ctx, n, 0x28_vb, DT);
    EXPECT_FLOAT_EQ(get(n, rm::roam_timer), 5.0f - DT);
    // A new flat unit direction when it runs out, and the entity has to face it anew.
    set(n, rm::facing, u8{1});
    set(n, rm::roam_timer, 0.05f);
    gcall_virtual(ctx, n, 0x28_vb, DT);
    const Vec3 d = vec3_at(n + rm::direction);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(dot3(d, d), 1.0f, 1e-5f);
    EXPECT_EQ(get(n, rm::facing), 0u);
    EXPECT_GE(get(n, rm::roam_timer), 1.0f);
    // An entity busy with an object seeks no route: it roams (state 3) with steering on.
    tables();
    put_word(ENTITY + 156, 1234u);
    gcall<entry::roam_node_set_state>(ctx, n, 1u);
    EXPECT_EQ(get(n, rm::state), 3u);
    EXPECT_EQ(get(n, rm::steering), 1u);
    EXPECT_EQ(child_kind(n), 0);
    // The release stops the entity.
    set(AGENT, node_agent::speed, 3.0f);
    gcall_virtual(ctx, n, 0x18_vb);
    EXPECT_EQ(get(AGENT, node_agent::speed), 0.0f);
}
}  // namespace
}  // namespace logic_navigation_behaviour_nodes_unit_test

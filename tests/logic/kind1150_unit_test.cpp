// Kind 1150, the graph chase: construction, start and stop with the real timed state, the target
// check, the aim and its graph point, the path child's start, goal check and ends, the leader
// chain (a loop ends with 0), the timed states and the action step.
#include <array>
#include <string>
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/sensors/entries.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"
#include "runtime/core/log.h"
#include "tests/logic/graph_nodes_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1150_unit_test {
namespace {
using namespace nav_test;
using namespace graph_nodes_test;
using U = kind1150_update_label;
using S = kind1150_set_state_label;
// The game data's tables as these tests assign them: 0 picks far or near, 1 follows the path
// child, 2 watches the graph point, 3 times out, 4 holds while kept, 5 ends, 6 resets the check.
constexpr U UPDATE_TABLE[] = {U::at_08998768, U::at_089987FC, U::at_089988FC, U::at_08998974,
                              U::at_08998998, U::at_089985F0, U::at_089988D0};
constexpr S EXIT_TABLE[] = {S::at_08998CF8, S::at_08998DCC, S::at_08998CF4, S::at_08998CF8,
                            S::at_08998CF8, S::at_08998CF8, S::at_08998CF8};
constexpr S ENTER_TABLE[] = {S::at_08998D2C, S::at_08998D40, S::at_08998D24, S::at_08998DB4,
                             S::at_08998D30, S::at_08998DBC, S::at_08998D2C};
constexpr Field<u32, 32> STATE;
constexpr Field<float, 36> STATE_TIME;
constexpr Field<u8, 40> AIM_VALID;
constexpr u32 AIM = 44, GRAPH_POINT = 56, GIVEN_AIM = 72;
constexpr Field<float, 68> CHECK_TIME;
constexpr Field<u8, 84> DIRECT;
constexpr Field<u32, 88> ACTION;
constexpr u32 TREC = 0x09A70800u, TENTRY = 0x09A70840u;
constexpr u32 TARGET = 0x09A71000u, TARGET_VT = 0x09A71400u, TARGET_POS = 0x09A71500u;
constexpr u32 LEADERS = 0x09A72000u, LEADER_VT = 0x09A72F00u;  // leaders 0x200 apart
constexpr u32 FN_T_POS = GN_FN + 0x40, FN_T_AIM = GN_FN + 0x50, FN_E_TARGET = GN_FN + 0x60;
constexpr u32 OWNER_ID = 4000, TARGET_ID = 6000;
constexpr float AIM_FLOAT = 0.75f;

struct World {
    std::vector<u32> owner_targets;
    float aim_float = 0.0f;
    u32 log_lines = 0;
} g;

class Kind1150 : public GraphNodeFixture {
protected:
    u32 node = 0;
    void SetUp() override {
        GraphNodeFixture::SetUp();
        g = World{};
        for (u32 i = 0; i < 7; ++i) {
            image_table_put(entry::kind1150_update_table + 4 * i, {(u32)UPDATE_TABLE[i]});
            put_word(entry::kind1150_exit_table + 4 * i, (u32)EXIT_TABLE[i]);
            put_word(entry::kind1150_enter_table + 4 * i, (u32)ENTER_TABLE[i]);
        }
        entry::k1150_action_range.set(50.0f);
        entry::k1150_action_angle.set(30.0f);
        entry::k1150_near_sq.set(400.0f);
        entry::k1150_check_interval.set(1.0f);
        entry::k1150_replan_sq.set(9.0f);
        entry::k1150_leave_sq.set(100.0f);
        entry::k1150_time_limit.set(2.0f);
        entry::k1150_arrival_radius.set(3.5f);
        wrf(entry::logic_tuning_word.addr, AIM_FLOAT);
        // The timed state's angle unit and rest lengths, the image's constants stood in for: no rule can
        // find them, so a real run stops at the first read.
        entry::timed_state_angle_unit.set(0.017453292f);
        entry::timed_ex_rest_low.set(1.0f);
        entry::timed_ex_rest_high.set(2.0f);
        entry::timed_ex_rest_scale.set(1.0f / 2147483648.0f);
        // The owner: its id, its target slot, its leader words.
        put_word(ENTITY_VT - 16, 0u);
        put_word(ENTITY + 4, OWNER_ID);
        put_word(ENTITY_VT + 0xC0, FN_E_TARGET);
        register_double(FN_E_TARGET, [](CpuContext& c, u32) { g.owner_targets.push_back(c.a1()); });
        put_word(ENTITY + 308, 1u);  // not its own leader: no chain
        // The tracker and the target, listed in the entity table; its aim point is one up.
        set(AGENT, node_agent::target_record, TREC);
        set(TREC, target_record::target, TENTRY);
        set(TENTRY, target_entry::object_id, TARGET_ID);
        put_word(TARGET, TARGET_VT);
        put_word(TARGET_VT - 16, 0u);
        put_word(TARGET_VT - 12, 0u);
        put_word(TARGET + 4, TARGET_ID);
        put_word(TARGET_VT + 0x14, FN_T_POS);
        put_word(TARGET_VT + 0x3C, FN_T_AIM);
        register_double(FN_T_POS, [](CpuContext& c, u32) { c.v0() = TARGET_POS; });
        register_double(FN_T_AIM, [](CpuContext& c, u32) {
            g.aim_float = c.getf(15);
            vec3_put(c.a1(), vec3_at(TARGET_POS) + Vec3{0, 1, 0});
        });
        target_at(Vec3{40, -1, 0});  // aim point on node 4
        id_table_init(ctx, entry::entity_id_table, 3);
        id_table_insert(ctx, entry::entity_id_table, TARGET, Flavour::id_vbase);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // the class's statics make its table
        put_word(LEADER_VT - 16, 0u);
        node = make(1150);
        ASSERT_NE(node, 0u);
    }
    static void target_at(Vec3 p) { vec3_put(TARGET_POS, p); }
    void state(i32 s) { gcall<entry::kind1150_set_state>(ctx, node, (u32)s); }
    void update(float dt) { gcall<entry::kind1150_update>(ctx, node, dt); }
    u32 keeps() { return gcall<entry::kind1150_keeps_target>(ctx, node); }
    // Leader k: its id, its high-range word and the next leader's id.
    u32 leader(u32 k, u32 id, u32 next, bool high = false) {
        const u32 o = LEADERS + 0x200 * k;
        guest_fill(o, 0, 0x200);
        put_word(o, LEADER_VT);
        put_word(o + 4, id);
        put_word(o + 32, high ? 5000u : 10u);
        put_word(o + 304, next);
        id_table_insert(ctx, entry::ground_vehicle_companions_by_id, o, Flavour::id_vbase);
        return o;
    }
    void leads_itself(u32 first) {
        put_word(ENTITY + 308, OWNER_ID);
        put_word(ENTITY + 304, first);
    }
};

void expect_vec(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(Kind1150, ConstructionStartAndStop) {
    EXPECT_EQ(get(node, logic_node::vtable), u32{entry::kind1150_vtable});
    EXPECT_EQ(get(node, logic_node::kind), 1150);
    EXPECT_EQ(get(node, STATE), 0u);
    EXPECT_EQ(get(node, ACTION), 0u);
    EXPECT_EQ(get(node, AIM_VALID), 0u);
    // Start: a real timed state on the brain with the node's range and angle.
    EXPECT_EQ(gcall<entry::kind1150_start>(ctx, node), 1u);
    const u32 action = get(node, ACTION);
    ASSERT_NE(action, 0u);
    EXPECT_EQ(get(action, timed_state::vtable), u32{entry::timed_state_ex_vtable});
    EXPECT_EQ(get(action, timed_state::subject), AGENT);
    EXPECT_EQ(get(action, timed_state::range_sq), 2500.0f);
    // Stop: the children go back, the timed state goes, the owner's target is cleared.
    state(1);
    ASSERT_NE(get(node, logic_node::first_child), 0u);
    gcall<entry::kind1150_stop>(ctx, node);
    EXPECT_EQ(get(node, logic_node::first_child), 0u);
    EXPECT_EQ(get(node, ACTION), 0u);
    EXPECT_EQ(g.owner_targets, std::vector<u32>{OBJECT_ID_NONE});
}

TEST_F(Kind1150, NoTargetEndsInStateFiveAtOnce) {
    const struct {
        const char* name;
        u32 entry_word, id;
    } cases[] = {{"no current entry", 0u, TARGET_ID}, {"no target id", TENTRY, OBJECT_ID_NONE}, {"not listed", TENTRY, 6001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state(0);
        set(TREC, target_record::target, c.entry_word);
        set(TENTRY, target_entry::object_id, c.id);
        update(0.5f);
        EXPECT_EQ(get(node, STATE), 5u);
        EXPECT_TRUE(node_has(node, logic_node::FLAG_DONE));  // state 5's entry ends the node
        EXPECT_EQ(get(node, AIM_VALID), 0u);
        EXPECT_TRUE(g.owner_targets.empty());
        set(node, logic_node::flags, get(node, logic_node::flags) & ~logic_node::FLAG_ENDED);
    }
}

TEST_F(Kind1150, AimAndItsGraphPoint) {
    // The aim point exactly on node 4: the graph point is that node.
    gcall<entry::kind1150_aim>(ctx, node, TARGET);
    EXPECT_EQ(get(node, AIM_VALID), 1u);
    EXPECT_EQ(g.aim_float, AIM_FLOAT);
    expect_vec(vec3_at(node + AIM), Vec3{40, 0, 0});
    expect_vec(vec3_at(node + GRAPH_POINT), Vec3{40, 0, 0});
    // Between nodes: the nearest node's position.
    target_at(Vec3{52, -1, 3});
    gcall<entry::kind1150_aim>(ctx, node, TARGET);
    expect_vec(vec3_at(node + GRAPH_POINT), Vec3{50, 0, 0});
    // No graph node at all: the aim point itself.
    load({});
    gcall<entry::kind1150_aim>(ctx, node, TARGET);
    expect_vec(vec3_at(node + GRAPH_POINT), Vec3{52, 0, 3});
}

TEST_F(Kind1150, ChasesThroughAPathChild) {
    // Far (40 away, beyond 20): state 1 starts the path child to the aim point.
    update(0.1f);
    EXPECT_EQ(g.owner_targets, std::vector<u32>{TARGET_ID});
    EXPECT_EQ(get(node, STATE), 1u);
    const u32 child = get(node, logic_node::first_child);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(get(child, logic_node::kind), 1152);
    EXPECT_EQ(get(child, route_node::arrival_radius), 3.5f);
    expect_vec(vec3_at(node + GIVEN_AIM), Vec3{40, 0, 0});
    // The goal check: a re-plan only once the interval is passed (strictly) and the aim point has
    // moved more than 3; the check time starts again whenever the interval has passed.
    const struct {
        float dt;
        Vec3 target;
        float check_after;
        float given_x;
    } steps[] = {
        {1.0f, {50, -1, 0}, 1.0f, 40},   // the interval exactly: no check yet
        {0.5f, {42, -1, 0}, 0.0f, 40},   // passed, moved 2: no re-plan, the time starts again
        {0.5f, {60, -1, 0}, 0.5f, 40},   // moved, but the interval has not passed
        {0.75f, {60, -1, 0}, 0.0f, 60},  // both: re-planned toward the new aim point
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dt);
        target_at(s.target);
        update(s.dt);
        EXPECT_EQ(get(node, STATE), 1u);
        EXPECT_EQ(get(node, CHECK_TIME), s.check_after);
        EXPECT_EQ(rdf(node + GIVEN_AIM), s.given_x);
    }
    EXPECT_EQ(rdf(child + route_node::query + graph_query::end_point), 60.0f);
    // The child done: state 2 (the child goes back); failed: state 3.
    node_flags_set(child, logic_node::FLAG_DONE);
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 2u);
    EXPECT_EQ(get(node, logic_node::first_child), 0u);
    EXPECT_EQ(get(node, DIRECT), 1u);
    state(1);
    node_flags_set(get(node, logic_node::first_child), logic_node::FLAG_FAILED);
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 3u);
    EXPECT_EQ(get(node, logic_node::first_child), 0u);
}

TEST_F(Kind1150, APathChildWithoutARouteSendsToStateThree) {
    // Two nodes with no link between them: the child cannot plan, the node goes to state 3 and
    // the child goes back.
    std::vector<Node> nodes = chain(2);
    nodes[0].links.clear();
    nodes[1].links.clear();
    nodes[1].x = 40.0f;
    load(nodes);
    gcall<entry::kind1150_aim>(ctx, node, TARGET);
    state(1);
    EXPECT_EQ(get(node, STATE), 3u);
    EXPECT_EQ(get(node, logic_node::first_child), 0u);
}

TEST_F(Kind1150, NearStatesAndTimers) {
    // Near (aim point 14 away, below 20): state 2 with direct steering; its graph point is node 1.
    target_at(Vec3{14, -1, 0});
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 2u);
    EXPECT_EQ(get(node, DIRECT), 1u);
    expect_vec(vec3_at(node + GRAPH_POINT), Vec3{10, 0, 0});
    // Watching the graph point: only a squared distance above 100 from it is state 1 again.
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 2u);
    vec3_put(ENTITY_POS, Vec3{-1, 0, 0});
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 1u);
    EXPECT_EQ(get(node, DIRECT), 0u);  // the exit of state 2
    // The timed state: only a time strictly above the limit moves on.
    state(3);
    update(2.0f);
    EXPECT_EQ(get(node, STATE), 3u);
    update(0.01f);
    EXPECT_EQ(get(node, STATE), 2u);
    // A state above 6 has no actions.
    set(node, STATE, 9u);
    update(5.0f);
    EXPECT_EQ(get(node, STATE), 9u);
    state(6);
    set(node, CHECK_TIME, 3.0f);
    update(0.1f);
    EXPECT_EQ(get(node, CHECK_TIME), 0.0f);
}

TEST_F(Kind1150, LeaderChain) {
    auto lines = [](const char*, std::size_t) { ++g.log_lines; };
    const struct {
        const char* name;
        u32 first;
        std::vector<std::array<u32, 3>> leaders;  // id, next, high
        u32 kept;
    } cases[] = {
        {"its own leader", OWNER_ID, {}, 0},
        {"a qualifying leader", 11, {{11, 12, 0}, {12, 999, 1}}, 1},
        {"a missing leader", 11, {{11, 13, 0}}, 0},
        {"no leader id", 999, {}, 0},
        {"back to the owner", 11, {{11, 12, 0}, {12, OWNER_ID, 0}}, 0},
        {"a loop elsewhere", 11, {{11, 12, 0}, {12, 11, 0}}, 0},
    };
    log_set_sink(lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        id_table_clear(ctx, entry::ground_vehicle_companions_by_id);
        for (u32 k = 0; k < c.leaders.size(); ++k) leader(k, c.leaders[k][0], c.leaders[k][1], c.leaders[k][2] != 0);
        leads_itself(c.first);
        EXPECT_EQ(keeps(), c.kept);
    }
    EXPECT_EQ(keeps(), 0u);  // the loop again
    log_set_sink(nullptr);
    EXPECT_LE(g.log_lines, 1u);
    // Not its own leader: no walk at all.
    put_word(ENTITY + 308, 5u);
    EXPECT_EQ(keeps(), 0u);
    // No owner.
    set(AGENT, node_agent::entity, 0u);
    EXPECT_EQ(keeps(), 0u);
}

TEST_F(Kind1150, AKeptTargetHoldsStateFour) {
    leader(0, 11, 999, true);
    leads_itself(11);
    update(0.1f);
    EXPECT_EQ(get(node, STATE), 4u);
    EXPECT_EQ(get(node, STATE_TIME), 0.0f);
    update(0.25f);  // still kept: not entered again, its time runs on
    EXPECT_EQ(get(node, STATE), 4u);
    EXPECT_EQ(get(node, STATE_TIME), 0.25f);
    put_word(ENTITY + 308, 5u);
    update(0.1f);  // no longer kept: state 2
    EXPECT_EQ(get(node, STATE), 2u);
}

TEST_F(Kind1150, ActionStep) {
    // Before start there is nothing to step; direct steering still asks the brain.
    gcall<entry::kind1150_aim>(ctx, node, TARGET);
    set(node, DIRECT, u8{1});
    vec3_put(ENTITY_POS, Vec3{10, 5, 0});
    gcall<entry::kind1150_step_action>(ctx, node, 0.5f);
    ASSERT_EQ(g_steers.size(), 1u);
    expect_vec(g_steers[0].direction, Vec3{30, 0, 0});
    EXPECT_EQ(g_steers[0].dt, 0.5f);
    // After start, the timed state rests out its timer and then, with the aim point valid and
    // the owner facing it within range, goes active.
    gcall<entry::kind1150_start>(ctx, node);
    const u32 action = get(node, ACTION);
    facing(Vec3{1, 0, 0});
    set(action, timed_state::timer, 0.75f);
    set(node, DIRECT, u8{0});
    gcall<entry::kind1150_step_action>(ctx, node, 0.5f);
    EXPECT_EQ(get(action, timed_state::timer), 0.25f);
    EXPECT_EQ(get(action, timed_state::state), timed_state::RESTING);
    gcall<entry::kind1150_step_action>(ctx, node, 0.5f);
    EXPECT_EQ(get(action, timed_state::state), timed_state::ACTIVE);
    EXPECT_EQ(g_steers.size(), 1u);
    gcall<entry::kind1150_stop>(ctx, node);
}
}  // namespace
}  // namespace logic_kind1150_unit_test

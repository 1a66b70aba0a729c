// The kind-1158 timed walker: the first wait, the start's states and zone search, the message
// case, the target's path or the nearest one, the path walk and its time limit, records that
// cannot be walked, the walk inside the zone, sinking, and the stop.
#include <cmath>
#include "tests/logic/path_walker_fixture.h"

namespace logic_kind1158_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::pw;
constexpr Field<i32, 32> state;
constexpr Field<float, 40> first_wait;
constexpr Field<float, 44> duration;
constexpr Field<float, 48> speed;
constexpr Field<float, 52> start_share;
constexpr Field<u32, 56> zone_id;
constexpr Field<u32, 60> path_id;
constexpr u32 DIRECTION = 68;
constexpr u32 ACTION = 0xE7A3A175u;
constexpr u32 ZONES = AREA + 0x1800, ZONE_VT = AREA + 0x1A00, ZONE_FN = AREA + 0x1B00;
constexpr u32 TEAM = U_ID_BASE + 20;

inline float g_zone_edge[2] = {0, 0};  // a zone holds the points with x below its edge

class Kind1158Test : public PathWalkerFixture {
protected:
    void SetUp() override {
        PathWalkerFixture::SetUp();
        const std::pair<GuestVar<float>, float> tuning[] = {
            {entry::k1158_wait_base, 1.0f},     {entry::k1158_wait_scale, 0.0f},   {entry::k1158_walk_speed, 4.0f},
            {entry::k1158_object_wait, 2.0f},   {entry::k1158_sink_time, 1.0f},    {entry::k1158_search_start, 1.0e6f},
            {entry::k1158_search_radius, 400.0f}, {entry::k1158_straight_time, 3.0f}, {entry::k1158_start_offset, 1.0f},
            {entry::k1158_move_base, 2.0f},     {entry::k1158_move_scale, 0.0f},
        };
        for (const auto& [v, x] : tuning) v.set(x);
        id_table_init(ctx, entry::zone_object_table, 2);
        put_word(ZONE_VT + 152, ZONE_FN);
        register_double(ZONE_FN, [](CpuContext& c, u32) {
            const u32 i = (c.a0() - ZONES) / 0x40;
            c.v0() = rdf(c.a1()) < g_zone_edge[i] ? 1u : 0u;
        });
        g_zone_edge[0] = g_zone_edge[1] = -1000.0f;
    }
    void zone(u32 i, u32 id, float edge) {
        const u32 z = ZONES + 0x40 * i;
        for (u32 o = 0; o < 0x40; o += 4) put_word(z + o, 0);
        put_word(z, ZONE_VT);
        put_word(z + 4, id);
        g_zone_edge[i] = edge;
        id_table_insert(ctx, entry::zone_object_table, z, Flavour::game);
    }
    u32 started(u32* result = nullptr) {
        const u32 n = node(1158);
        const u32 r = gcall<entry::kind1158_start>(ctx, n);
        if (result) *result = r;
        return n;
    }
    void step(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1158_update>(ctx, n);
    }
    void to_state(u32 n, i32 s) { gcall<entry::kind1158_set_state>(ctx, n, (u32)s); }
};

TEST_F(Kind1158Test, StartChoosesTheFirstStateAndTheZone) {
    EXPECT_EQ(get(node(1158), first_wait), 1.0f);  // the base plus nothing drawn at scale 0
    zone(0, 61, -10.0f);
    zone(1, 62, 50.0f);
    struct Case {
        const char* what;
        u16 flags_290;
        u32 target;
        i32 state;  // state 5 takes the target's path at once: state 6
        bool cleared;  // bits 2 and 3 of the unit's flags: the 0x806f post of state 3 clears them too
    } cases[] = {
        {"held", 1, 999, 3, true},
        {"held, whatever its target", 1, 5, 3, true},
        {"without a target", 0, 999, 1, false},
        {"with a target", 0, PATH_ID, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wr16(UNIT + 290, c.flags_290);
        set(UNIT, node_entity::object_692, c.target);
        set(UNIT, node_entity::word_292, 0xFu);
        set(BRAIN, node_brain::flags, 0x9u);
        u32 result = 0;
        const u32 n = started(&result);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(get(n, state), c.state);
        EXPECT_EQ(get(UNIT, node_entity::word_292), c.cleared ? 3u : 0xFu);
        EXPECT_EQ(log().find("806f") != std::string::npos, c.state == 3) << "state 3 tells the unit";
        EXPECT_EQ(brain_flags() & 9u, 0u);
        EXPECT_EQ(get(n, zone_id), 62u);  // the unit at x = 0 stands only in the second zone
        EXPECT_EQ(get(entry::zone_object_table, idtab::walks), 0u);
    }
    // Without an owner nothing starts and nothing changes.
    set(BRAIN, node_brain::owner, 0u);
    set(BRAIN, node_brain::flags, 0x9u);
    u32 result = 1;
    const u32 n = started(&result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(get(n, state), 0);
    EXPECT_EQ(brain_flags(), 9u);
}

TEST_F(Kind1158Test, TheActionsEndActsOnlyInState2) {
    struct Case {
        const char* what;
        u16 kind;
        u32 hash, size;
        i32 in_state;
        u32 taken;
    } cases[] = {
        {"another kind", 0x8050, ACTION, 8, 2, 0},
        {"another action", 0x8052, 0x409B8404u, 8, 2, 0},
        {"a payload too short for the name", 0x8052, ACTION, 7, 2, 0},
        {"another state", 0x8052, ACTION, 8, 3, 0},
        {"the action's end in state 2", 0x8052, ACTION, 8, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = node(1158);
        set(n, state, c.in_state);
        const u32 m = action_done(c.hash, c.size);
        set(m, netmsg::kind, c.kind);
        EXPECT_EQ(gcall<entry::kind1158_on_message>(ctx, n, m), c.taken);
        EXPECT_EQ(get(n, state), c.taken ? 5 : c.in_state);
    }
}

// State 5 takes the target's path; a target that names none goes to state 3 and still searches.
TEST_F(Kind1158Test, TheTargetsPathOrTheNearestOne) {
    struct Case {
        const char* what;
        u32 target;
        Vec3 unit;
        i32 state;
        u32 path;
    } cases[] = {
        {"the target's path", PATH_ID, {14, 0, 500}, 6, PATH_ID},
        {"a target that is no path, a path near", 77, {14, 0, 95}, 6, PATH_ID},
        {"a target that is no path, none near", 77, {500, 0, 500}, 3, 999},
        {"no target, none near", 999, {500, 0, 500}, 5, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(UNIT, node_entity::object_692, c.target);
        unit_at(c.unit);
        facing({1, 0, 0});
        log();
        const u32 n = node(1158);
        to_state(n, 5);
        EXPECT_EQ(get(n, state), c.state);
        EXPECT_EQ(get(n, path_id), c.path);
        if (c.target == 77) { EXPECT_EQ(log(), "806f"); }  // state 3 was entered
        if (c.path == 999) {
            EXPECT_EQ(vec3_at(n + DIRECTION).x, 1.0f);
            EXPECT_EQ(get(n, duration), 3.0f);
            continue;
        }
        // The walk set up: at the brain's slowest speed when there is a target.
        const float v = c.target != 999 ? 2.0f : 4.0f;
        EXPECT_EQ(get(n, speed), v);
        EXPECT_FLOAT_EQ(get(n, duration), 20.0f / v);
        EXPECT_EQ(vec3_at(n + DIRECTION).x, 1.0f);
        EXPECT_FLOAT_EQ(get(n, start_share), (4.0f + 1.0f) / 20.0f);  // the unit stands 4 along, at x = 14
        EXPECT_EQ(get(PATH, path_object::use), 1u);
    }
}

TEST_F(Kind1158Test, TheWalkFollowsTheShareOfItsTime) {
    set(UNIT, node_entity::object_692, PATH_ID);
    entry::k1158_start_offset.set(0.0f);
    unit_at({10, 0, 105});  // across from the record's start
    const u32 n = node(1158);
    to_state(n, 5);
    ASSERT_EQ(get(n, state), 6);  // 20 long at speed 2: 10 s
    step(n, 5.0f);                // half way: the point at 10, x = 20
    const Vec3 d = move_dir();
    EXPECT_NEAR(d.x, 10.0f / std::sqrt(125.0f), 1e-5);
    EXPECT_NEAR(d.z, -5.0f / std::sqrt(125.0f), 1e-5);
    EXPECT_FLOAT_EQ(move_speed(), 2.0f);
    step(n, 5.5f);
    EXPECT_EQ(get(n, state), 8);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    // A path that went away fails the node.
    const u32 m = node(1158);
    to_state(m, 5);
    set(m, path_id, 4444u);
    step(m, 0.1f);
    EXPECT_EQ(get(m, state), 8);
    EXPECT_TRUE(node_has(m, logic_node::FLAG_FAILED));
}

// Records that cannot be walked have no length, hence no time: the walk ends at its first step.
TEST_F(Kind1158Test, RecordsThatCannotBeWalkedEndTheWalk) {
    set(UNIT, node_entity::object_692, PATH_ID);
    for (const Hostile& c : HOSTILE) {
        SCOPED_TRACE(c.what);
        hostile_record(c);
        const u32 n = node(1158);
        to_state(n, 5);
        ASSERT_EQ(get(n, state), 6);
        EXPECT_EQ(get(n, duration), 0.0f);
        set(BRAIN, node_brain::speed_wanted, -1.0f);
        step(n, 0.1f);
        EXPECT_EQ(get(n, state), 8);
        EXPECT_EQ(move_speed(), -1.0f);  // no step was asked for
        EXPECT_FALSE(node_has(n, logic_node::FLAG_FAILED));
    }
}

TEST_F(Kind1158Test, ZoneWalkSinkAndWaits) {
    // In its zone the straight walk has no time limit; leaving the zone enters state 7.
    zone(0, 61, 5.0f);
    const u32 n = started();  // no target: state 1, zone 61
    ASSERT_EQ(get(n, zone_id), 61u);
    set(n, state, 5);
    facing({0, 0, 1});
    vec3_put(n + DIRECTION, Vec3{0, 0, 1});
    step(n, 100.0f);
    EXPECT_EQ(get(n, state), 5);
    EXPECT_FLOAT_EQ(move_speed(), 4.0f);
    unit_at({6, 0, 0});
    step(n, 0.1f);
    EXPECT_EQ(get(n, state), 7);
    EXPECT_EQ(get(n, duration), 2.0f);  // the drawn duration at scale 0
    // Without a zone the time limit holds.
    set(n, zone_id, 999u);
    set(n, state, 5);
    step(n, 2.5f);
    EXPECT_EQ(get(n, state), 8);
    // Sinking moves straight down, then goes to state 5.
    const u32 s = node(1158);
    to_state(s, 9);
    step(s, 0.5f);
    EXPECT_FLOAT_EQ(move_dir().y, -1.0f);
    EXPECT_FLOAT_EQ(move_speed(), 4.0f);
    step(s, 0.6f);
    EXPECT_EQ(get(s, state), 5);
    // The first wait leads to state 2 (facing ahead at the slowest speed).
    const u32 w = node(1158);
    to_state(w, 1);
    step(w, 1.5f);
    EXPECT_EQ(get(w, state), 2);
    EXPECT_EQ(move_dir().z, 1.0f);
    EXPECT_EQ(move_speed(), 2.0f);
}

TEST_F(Kind1158Test, StopTellsTheBrainAndLetsThePathGo) {
    struct Case {
        const char* what;
        u32 team;
        bool done;
        u32 flags, word_192;
    } cases[] = {
        {"no team bits", 0, true, 0x29, 0},
        {"team bit 1", 2, true, 0x2D, 0},
        {"team bit 3, not finished", 8, false, 0x2D, 0},
        {"team bit 3, finished", 8, true, 0x2D, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_word(UNIT + TEAM, c.team);
        set(UNIT, node_entity::class_hash, 0x3EC2F729u);
        put_word(UNIT + 192, 0);
        set(BRAIN, node_brain::flags, 0u);
        set(PATH, path_object::use, 1u);
        set(PATH, path_object::user_id, 5u);
        const u32 n = node(1158);
        set(n, path_id, PATH_ID);
        if (c.done) node_flags_set(n, logic_node::FLAG_DONE);
        gcall<entry::kind1158_stop>(ctx, n);
        EXPECT_EQ(brain_flags(), c.flags);
        EXPECT_EQ(rd32(UNIT + 192), c.word_192);
        EXPECT_EQ(get(PATH, path_object::use), 0u);
        EXPECT_EQ(get(PATH, path_object::user_id), 999u);
    }
    // Without a brain the path is still let go.
    set(PATH, path_object::use, 1u);
    const u32 n = node(1158);
    set(n, path_id, PATH_ID);
    set(n, kind_c::brain, 0u);
    gcall<entry::kind1158_stop>(ctx, n);
    EXPECT_EQ(get(PATH, path_object::use), 0u);
}
}  // namespace
}  // namespace logic_kind1158_unit_test

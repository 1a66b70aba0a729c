// The kind-1155 path walker: its start and message cases, the nearest-path choice (radius,
// kinds, fallback start points, the walk counter), the walk along the spline and its end by time,
// a path that goes away, records that cannot be walked, and the release of the path.
#include <cmath>
#include "tests/logic/path_walker_fixture.h"

namespace logic_kind1155_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::pw;
constexpr Field<i32, 32> state;
constexpr Field<float, 40> speed;
constexpr Field<float, 44> start_at;
constexpr Field<u32, 52> path_id;
constexpr u32 DIRECTION = 56;
constexpr u32 ACTION = 0xE7A3A175u;

class Kind1155Test : public PathWalkerFixture {
protected:
    void SetUp() override {
        PathWalkerFixture::SetUp();
        entry::k1155_walk_speed.set(5.0f);
        entry::k1155_first_wait.set(1.0f);
        entry::k1155_object_wait.set(2.0f);
        entry::k1155_search_start.set(1.0e6f);
        entry::k1155_search_radius.set(400.0f);
    }
    u32 started() {
        const u32 n = node(1155);
        gcall<entry::kind1155_start>(ctx, n);
        return n;
    }
    void step(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1155_update>(ctx, n);
    }
    void to_state(u32 n, i32 s) { gcall<entry::kind1155_set_state>(ctx, n, (u32)s); }
};

TEST_F(Kind1155Test, StartsAndTakesTheEndOfTheAction) {
    const u32 a = started();
    EXPECT_EQ(get(a, state), 1);
    EXPECT_EQ(get(a, speed), 5.0f);
    EXPECT_EQ(get(a, path_id), 999u);
    wr16(UNIT + 290, 1);
    EXPECT_EQ(get(started(), state), 3);
    wr16(UNIT + 290, 0);
    // The first wait leads to state 2, where only the action's end moves the node on.
    step(a, 1.5f);
    ASSERT_EQ(get(a, state), 2);
    struct Case {
        const char* what;
        u16 kind;
        u32 hash, size;
        i32 in_state;
        u32 taken;
    } cases[] = {
        {"another kind", 0x8051, ACTION, 8, 2, 0},
        {"another action", 0x8052, 0x409B8404u, 8, 2, 0},
        {"no payload", 0x8052, ACTION, 0, 2, 0},
        {"a payload too short for the name", 0x8052, ACTION, 4, 2, 0},
        {"another state", 0x8052, ACTION, 8, 1, 0},
        {"the action's end in state 2", 0x8052, ACTION, 8, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = started();
        set(n, state, c.in_state);
        const u32 m = action_done(c.hash, c.size);
        set(m, netmsg::kind, c.kind);
        EXPECT_EQ(gcall<entry::kind1155_on_message>(ctx, n, m), c.taken);
        EXPECT_EQ(get(n, state), c.taken ? 4 : c.in_state);
    }
}

// State 4 chooses the nearest path start within the radius, or faces the owner's way.
TEST_F(Kind1155Test, TheNearestPathStartWithinTheRadius) {
    path_object(PATH2, PATH2_ID, RECS2);
    set(PATH2, path_object::record_count, 0u);  // starts at its fallback point
    vec3_put(PATH2 + path_object::fallback_point, Vec3{10, 0, 110});
    id_table_insert(ctx, entry::type803c_objects_by_id, PATH2, Flavour::game);
    struct Case {
        const char* what;
        Vec3 unit;
        u32 kind1, kind2;
        u32 chosen;  // 999: none
    } cases[] = {
        {"near the first path's point 1", {10, 0, 95}, 0, 0, PATH_ID},
        {"nearer the other's fallback point", {10, 0, 108}, 0, 3, PATH2_ID},
        {"a kind the search passes over", {10, 0, 95}, 5, 0, PATH2_ID},
        {"both beyond the radius", {500, 0, 500}, 0, 0, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(PATH, path_object::path_kind, c.kind1);
        set(PATH2, path_object::path_kind, c.kind2);
        unit_at(c.unit);
        facing({1, 0, 0});
        const u32 n = node(1155);
        to_state(n, 4);
        EXPECT_EQ(get(entry::type803c_objects_by_id, idtab::walks), 0u);
        EXPECT_EQ(get(n, path_id), c.chosen);
        if (c.chosen == 999) {
            EXPECT_EQ(get(n, state), 4);
            EXPECT_EQ(vec3_at(n + DIRECTION).x, 1.0f);
        } else {
            EXPECT_EQ(get(n, state), 5);
        }
    }
}

TEST_F(Kind1155Test, WalksTheSplineUntilItsTimeIsUp) {
    unit_at({13, 0, 100});  // 3 along the record
    const u32 n = node(1155);
    set(n, path_id, PATH_ID);
    to_state(n, 5);
    EXPECT_EQ(get(PATH, path_object::use), 1u);
    EXPECT_EQ(get(n, start_at), 3.0f);
    EXPECT_EQ(vec3_at(n + DIRECTION).x, 1.0f);  // from point 1 toward point 2
    // After 1 s the walk reaches 3 + 5 = 8, the point at x = 18; the unit stands at x = 13.
    step(n, 1.0f);
    EXPECT_EQ(get(n, state), 5);
    EXPECT_FLOAT_EQ(move_dir().x, 1.0f);
    EXPECT_FLOAT_EQ(move_speed(), 5.0f);
    // The length 20 takes 4 s at speed 5, whatever the start distance.
    step(n, 3.1f);
    EXPECT_EQ(get(n, state), 6);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    EXPECT_EQ(brain_flags() & 1u, 1u);
}

// The start direction of a record with fewer than three points goes to the fallback point.
TEST_F(Kind1155Test, AShortRecordStartsTowardTheFallbackPoint) {
    record(2);
    const u32 n = node(1155);
    set(n, path_id, PATH_ID);
    to_state(n, 5);
    const Vec3 d = Vec3{-5, 1, -5} - Vec3{10, 0, 100};
    const float l = std::sqrt(dot3(d, d));
    EXPECT_FLOAT_EQ(vec3_at(n + DIRECTION).x, d.x / l);
    EXPECT_FLOAT_EQ(vec3_at(n + DIRECTION).z, d.z / l);
}

// Records that cannot be walked end the walk at its first step; so does a path that went away,
// which also fails the node.
TEST_F(Kind1155Test, RecordsThatCannotBeWalkedAndAPathThatWentAway) {
    for (const Hostile& c : HOSTILE) {
        SCOPED_TRACE(c.what);
        hostile_record(c);
        const u32 n = node(1155);
        set(n, path_id, PATH_ID);
        to_state(n, 5);
        set(BRAIN, node_brain::speed_wanted, -1.0f);
        step(n, 0.1f);
        EXPECT_EQ(get(n, state), 6);
        EXPECT_EQ(move_speed(), -1.0f);  // no step was asked for
        EXPECT_FALSE(node_has(n, logic_node::FLAG_FAILED));
    }
    record(5);
    const u32 n = node(1155);
    set(n, path_id, PATH_ID);
    to_state(n, 5);
    set(n, path_id, 77u);
    step(n, 0.1f);
    EXPECT_EQ(get(n, state), 6);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_FAILED));
}

TEST_F(Kind1155Test, StraightWalkWaitsAndRelease) {
    unit_at({500, 0, 500});
    facing({0, 0, 1});
    const u32 n = node(1155);
    to_state(n, 4);  // no path near: straight ahead
    step(n, 1.0f);
    EXPECT_FLOAT_EQ(move_dir().z, 1.0f);
    EXPECT_FLOAT_EQ(move_speed(), 5.0f);
    step(n, 1.5f);
    EXPECT_EQ(get(n, state), 6);
    // The held state waits for the brain's object: without one it moves on after its wait.
    const u32 h = node(1155);
    to_state(h, 3);
    step(h, 1.0f);
    EXPECT_EQ(get(h, state), 3);
    step(h, 1.5f);
    EXPECT_EQ(get(h, state), 4);
    // Entering state 2 tells the unit; leaving it clears brain bits 0 and 3.
    set(BRAIN, node_brain::flags, 9u);
    to_state(h, 2);
    EXPECT_EQ(log(), "806f");
    to_state(h, 1);
    EXPECT_EQ(brain_flags() & 9u, 0u);
    // Letting the path go.
    set(h, path_id, PATH_ID);
    set(PATH, path_object::use, 1u);
    set(PATH, path_object::user_id, 5u);
    gcall<entry::kind1155_release_path>(ctx, h);
    EXPECT_EQ(brain_flags() & 9u, 9u);
    EXPECT_EQ(get(PATH, path_object::use), 0u);
    EXPECT_EQ(get(PATH, path_object::user_id), 999u);
}
}  // namespace
}  // namespace logic_kind1155_unit_test

// The kind-1160 record approach: assigning a path (refusals, the nearest point on the record,
// records out of range), the speed law and the line look-ahead against a closed form computed
// in double, the walk back along the record and its ends, records that cannot be walked, the
// update's guards and the stop.
#include <cmath>
#include "tests/logic/path_walker_fixture.h"

namespace logic_kind1160_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::pw;
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;
constexpr Field<float, 40> along;
constexpr Field<u32, 44> path_id;
constexpr u32 NEAREST = 52;
constexpr double K1 = 0.3, K2 = 0.9, LOW = 2.0, HIGH = 10.0, E = 1.0, SLOWING = 0.1, REACH = 5.0, AHEAD = 10.0;

class Kind1160Test : public PathWalkerFixture {
protected:
    void SetUp() override {
        PathWalkerFixture::SetUp();
        entry::k1160_line_reach.set((float)REACH);
        entry::k1160_look_ahead.set((float)AHEAD);
        entry::k1160_speed_low.set((float)K1);
        entry::k1160_speed_high.set((float)K2);
        entry::k1160_align_cos.set(0.95f);
        entry::k1160_end_slowing.set((float)SLOWING);
        entry::k1160_arrive_speed.set((float)E);
        entry::k1160_arrive_sq.set(1.0f);
    }
    u32 assigned(u32 id = PATH_ID, u32 r = 0) {
        const u32 n = node(1160);
        last_result = gcall<entry::kind1160_assign>(ctx, n, id, r);
        return n;
    }
    void step(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1160_update>(ctx, n);
    }
    u32 last_result = 0;
};

TEST_F(Kind1160Test, AssignFindsTheNearestPointOfTheRecord) {
    struct Case {
        const char* what;
        u32 id, r;
        Vec3 unit;
        u32 result;
        i32 state;
        float along;
        Vec3 nearest;
    } cases[] = {
        {"no object", 999, 0, {15, 0, 90}, 0, 4, 0, {0, 0, 0}},
        {"an id table G does not hold", 77, 0, {15, 0, 90}, 0, 4, 0, {0, 0, 0}},
        {"on the record", PATH_ID, 0, {15, 0, 90}, 1, 2, 5, {15, 0, 100}},
        {"past its end: held at the length", PATH_ID, 0, {45, 0, 90}, 1, 2, 20, {30, 0, 100}},
        {"before its start: aims at point 1", PATH_ID, 0, {-3, 0, 90}, 1, 2, 0, {10, 0, 100}},  // the query gives 0 there
        {"a record index out of range", PATH_ID, 1, {15, 0, 90}, 1, 2, 0, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(PATH, path_object::use, 0u);
        unit_at(c.unit);
        const u32 n = assigned(c.id, c.r);
        EXPECT_EQ(last_result, c.result);
        EXPECT_EQ(get(n, state), c.state);
        EXPECT_EQ(node_has(n, logic_node::FLAG_FAILED), c.result == 0);
        if (c.result == 0) continue;
        EXPECT_EQ(get(PATH, path_object::use), 1u);
        EXPECT_FLOAT_EQ(get(n, along), c.along);
        const Vec3 p = vec3_at(n + NEAREST);
        EXPECT_FLOAT_EQ(p.x, c.nearest.x);
        EXPECT_FLOAT_EQ(p.y, c.nearest.y);
        EXPECT_FLOAT_EQ(p.z, c.nearest.z);
    }
}

// Reaching the nearest point: speed level A facing away, B facing it squarely, A + c^4 (B - A)
// between; both levels are kept within the brain's two speeds.
TEST_F(Kind1160Test, TheSpeedLawFollowsTheFourthPowerOfTheFacing) {
    const struct {
        double k1, k2;
    } levels[] = {{K1, K2}, {0.1, 1.5}};
    for (const auto& lv : levels) {
        entry::k1160_speed_low.set((float)lv.k1);
        entry::k1160_speed_high.set((float)lv.k2);
        const double a = std::fmin(std::fmax(lv.k1 * HIGH, LOW), HIGH), b = std::fmin(std::fmax(lv.k2 * HIGH, LOW), HIGH);
        for (const double angle : {0.0, 0.3, 0.9, 1.4, 2.0, 3.1}) {
            SCOPED_TRACE(::testing::Message() << lv.k1 << " " << angle);
            unit_at({15, 0, 80});  // 20 before the nearest point (15, 0, 100)
            facing({(float)std::sin(angle), 0, (float)std::cos(angle)});
            const u32 n = assigned();
            step(n, 0.1f);
            const double c = std::fmax(std::cos(angle), 0.0);
            EXPECT_NEAR(move_speed(), a + c * c * c * c * (b - a), 1e-4);
            EXPECT_EQ(get(n, state), 2);
        }
    }
    // Arriving (within the squared radius 1) moves on to state 3.
    const u32 n = assigned();
    unit_at({15, 0, 99.5f});
    step(n, 0.1f);
    EXPECT_EQ(get(n, state), 3);
}

// The line approach aims the look-ahead past the unit's foot point on the line toward PE, never
// beyond PE, and caps the speed by the distance left.
TEST_F(Kind1160Test, TheLineLookAheadStopsAtTheEnd) {
    facing({1, 0, 0});
    for (const Vec3 o : {Vec3{12, 0, 100}, Vec3{25, 0, 100}, Vec3{20, 0, 105}, Vec3{0, 0, 130}, Vec3{40, 0, 103}}) {
        SCOPED_TRACE(::testing::Message() << o.x << "," << o.z);
        unit_at(o);
        const u32 n = assigned();
        gcall<entry::kind1160_set_state>(ctx, n, 1u);
        step(n, 0.1f);
        // Closed form: the line from Q = P1 + REACH u (u from PE toward P1, here -x) to PE = (30, 0, 100).
        const double qx = 10.0 - REACH, pex = 30.0;
        double nx = std::fmin(std::fmax((double)o.x, qx), pex);
        const double dist = std::hypot(nx - o.x, 100.0 - o.z);
        if (dist < AHEAD) nx = std::fmin(std::fmax(nx + (AHEAD - dist), qx), pex);
        const double vx = nx - o.x, vz = 100.0 - o.z, lv = std::hypot(vx, vz);
        EXPECT_NEAR(move_dir().x, vx / lv, 1e-5);
        EXPECT_NEAR(move_dir().z, vz / lv, 1e-5);
        EXPECT_LE(o.x + move_dir().x * lv, pex + 1e-4);
        const double a = K1 * HIGH, b = K2 * HIGH, c = std::fmax(vx / lv, 0.0);
        const double cap = std::hypot(pex - o.x, 100.0 - o.z) * SLOWING * (b - E) + E;
        EXPECT_NEAR(move_speed(), std::fmin(a + c * c * c * c * (b - a), cap), 1e-4);
    }
    // At PE the approach ends.
    unit_at({30, 0, 100.5f});
    const u32 n = assigned();
    gcall<entry::kind1160_set_state>(ctx, n, 1u);
    step(n, 0.1f);
    EXPECT_EQ(get(n, state), 4);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
}

// The walk goes back along the record at the unit's own speed, slowing toward E as it nears the
// start, and ends there.
TEST_F(Kind1160Test, TheWalkGoesBackToTheStart) {
    unit_at({25, 0, 100});  // 15 along the record
    const u32 n = assigned();
    gcall<entry::kind1160_set_state>(ctx, n, 3u);
    vec3_put(BRAIN + node_brain::move_dir, Vec3{1, 0, 0});
    set(BRAIN, node_brain::speed_wanted, 5.0f);
    step(n, 1.0f);
    EXPECT_FLOAT_EQ(get(n, along), 10.0f);
    EXPECT_NEAR(move_speed(), LOW - (20.0 - 10.0) / 20.0 * (LOW - E), 1e-5);
    EXPECT_FLOAT_EQ(move_dir().x, -1.0f);  // toward the point at 10, x = 20
    EXPECT_EQ(get(n, state), 3);
    set(BRAIN, node_brain::speed_wanted, 20.0f);
    step(n, 1.0f);
    EXPECT_EQ(get(n, along), 0.0f);
    EXPECT_EQ(get(n, state), 4);
}

// Records that cannot be walked: no length, so the walk stands at the start and ends at once;
// the speed that is not a number becomes 0 in the brain.
TEST_F(Kind1160Test, RecordsThatCannotBeWalkedEndTheWalk) {
    for (const Hostile& c : HOSTILE) {
        SCOPED_TRACE(c.what);
        hostile_record(c);
        unit_at({500, 0, 500});
        const u32 n = assigned();
        EXPECT_EQ(get(n, along), 0.0f);
        gcall<entry::kind1160_set_state>(ctx, n, 3u);
        set(BRAIN, node_brain::speed_wanted, 3.0f);
        step(n, 0.1f);
        EXPECT_EQ(get(n, state), 4);
        EXPECT_EQ(move_speed(), 0.0f);
    }
}

TEST_F(Kind1160Test, UpdateGuardsEntryActionsAndStop) {
    // Failed: nothing at all, not even the timer.
    const u32 a = assigned();
    node_flags_set(a, logic_node::FLAG_FAILED);
    step(a, 0.5f);
    EXPECT_EQ(get(a, timer), 0.0f);
    // A path that went away ends in state 4; a state past the tables fails the node.
    const u32 b = assigned();
    set(b, path_id, 77u);
    step(b, 0.1f);
    EXPECT_EQ(get(b, state), 4);
    const u32 c = assigned();
    set(c, state, 6);
    step(c, 0.1f);
    EXPECT_TRUE(node_has(c, logic_node::FLAG_FAILED));
    // Entering state 3 clears brain bits 0, 2 and 3 and, on a path of kind 0, sets mode 2.
    set(BRAIN, node_brain::flags, 0xFu);
    set(BRAIN, node_brain::mode, 5u);
    gcall<entry::kind1160_set_state>(ctx, c, 3u);
    EXPECT_EQ(brain_flags(), 2u);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 2u);
    // The stop tells the brain and marks the path as let go.
    set(BRAIN, node_brain::flags, 0u);
    gcall<entry::kind1160_stop>(ctx, c);
    EXPECT_EQ(brain_flags(), 0xDu);
    EXPECT_EQ(get(PATH, path_object::use), 2u);
}
}  // namespace
}  // namespace logic_kind1160_unit_test

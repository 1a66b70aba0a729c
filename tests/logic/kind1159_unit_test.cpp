// The kind-1159 path follower: assigning a path (missing objects, records out of range, the
// paths joined directly or from the unit's own distance, the approach point against a double
// reference and its lift onto the height grid), the follow case's end and reset, the stop's
// release of the path, the update's failures, and records that cannot be walked.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind1159_unit_test {
namespace {
using namespace logic_test;
namespace k = kind1159;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A40000u;
constexpr u32 UNIT = AREA, UNIT_VT = AREA + 0x400, PATH = AREA + 0x800, RECS = AREA + 0x900, FN = AREA + 0xA00;
constexpr u32 PTS = AREA + 0x1000, FLAGS = AREA + 0x1200, DIST = AREA + 0x1300, ARRIVAL = AREA + 0xA40;
constexpr u32 U_POS = 0x1C0, U_ROT = 0x120, U_VEL = 0x160;  // the unit's answers, relative to it
constexpr u32 PATH_ID = 4242;

std::vector<u32> g_arrivals;

class Kind1159Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_arrivals.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, UNIT);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        // The unit: its first base is itself; position, rotation (forward +z) and velocity.
        for (u32 i = 0; i < 0x200; i += 4) put_word(UNIT + i, 0);
        put_word(UNIT, UNIT_VT);
        put_word(UNIT_VT - 12, 0);
        put_word(UNIT_VT - 16, 0x180);
        put_word(UNIT_VT + 0x14, FN);
        put_word(UNIT_VT + 0x18, FN + 16);
        put_word(UNIT_VT + 0x38, FN + 32);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + U_POS; });
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; });
        register_double(FN + 32, [](CpuContext& c, u32) { c.v0() = c.a0() + U_VEL; });
        register_double(ARRIVAL, [](CpuContext& c, u32) { g_arrivals.push_back(c.a0()); });
        for (u32 i = 0; i < 9; ++i) put_float(UNIT + U_ROT + 4 * i, i == 0 || i == 4 || i == 8 ? 1.0f : 0.0f);
        // The path object: one record of five points along +x at y 0, straight segments. The
        // point at distance s lies at x = 10 + s, so a unit at x = 10 + s stands at s on it.
        // (The built path query answers where the unit stands: the tests place the unit.)
        for (u32 i = 0; i < path_object::size; i += 4) put_word(PATH + i, 0);
        set(PATH, path_object::id, PATH_ID);
        set(PATH, path_object::path_kind, 5u);
        set(PATH, path_object::record_count, 1u);
        set(PATH, path_object::records, RECS);
        vec3_put(PATH + path_object::fallback_point, Vec3{-5, 1, -5});
        vec3_put(PATH + path_object::origin, Vec3{0, 0, 100});
        record(5);
        id_table_init(ctx, entry::type803c_objects_by_id, 2);
        id_table_insert(ctx, entry::type803c_objects_by_id, PATH, Flavour::game);
        // The image's tuning.
        const std::pair<GuestVar<float>, float> tuning[] = {
            {entry::k1159_cos_high, 1.0f},   {entry::k1159_cos_low, -1.0f},      {entry::k1159_curve_b, 0.3f},
            {entry::k1159_curve_a, 8.0f},    {entry::k1159_keep_cos, 0.5f},      {entry::k1159_keep_dist_sq, 0.0f},
            {entry::k1159_pull_limit, 6.0f}, {entry::k1159_pull_far, 6.0f},      {entry::k1159_pull_near, 2.0f},
            {entry::k1159_height_step, 0.5f}, {entry::k1159_grid_o1, -1.0f},     {entry::k1159_grid_o2, 1.0f},
            {entry::k1159_cruise, 0.5f},     {entry::k1159_cos_scale, 1.0f},     {entry::k1159_align_cos, 0.9f},
            {entry::k1159_arrive_sq, 1.0f},  {entry::k1159_slow, 0.3f},          {entry::k1159_timeout, 2.0f},
            {entry::k1159_reverse_min, 1.0f}, {entry::k1159_end_sq_timed, 1.0f}, {entry::k1159_timed_rate, 0.1f},
            {entry::k1159_end_sq, 1.0f},     {entry::k1159_end_sq_kind4, 4.0f},  {entry::spline_k1, 1.0f},
            {entry::segment_clamp_hi, 1.0f},
        };
        for (const auto& [v, x] : tuning) v.set(x);
        vec3_put(entry::mathconst_zero3_a, Vec3{7, 8, 9});
        height_grid_put::level(ctx, 0.0f);
    }
    // Record 0 with n points (x = 10 i), straight segments and distances 10 i.
    static void record(u32 n, u32 points = PTS) {
        for (u32 i = 0; i < 7; ++i) wr32(RECS + 4 * i, 0);
        set(RECS, path_record::point_count, n);
        set(RECS, path_record::points, points);
        set(RECS, path_record::flags, FLAGS);
        set(RECS, path_record::distances, DIST);
        for (u32 i = 0; i < 8; ++i) {
            vec3_put(PTS + 12 * i, Vec3{10.0f * (float)i, 0, 0});
            wr8(FLAGS + i, 1);
            wrf(DIST + 4 * i, 10.0f * (float)i);
        }
    }
    static void unit_at(Vec3 p) { vec3_put(UNIT + U_POS, p); }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1159u, 0u); }
    u32 assign(u32 n, u32 id, u32 index = 0) { return gcall<entry::kind_c_node_setup>(ctx, n, id, index); }
    void update(u32 n, float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1159_update>(ctx, n);
    }
};

TEST_F(Kind1159Test, AssignPlansTheWayOntoThePath) {
    struct Case {
        const char* what;
        u32 id, index, kind;
        Vec3 unit;
        u32 result;
        i32 state;
        bool failed;
    } cases[] = {
        {"no object", 999, 0, 5, {0, 0, 0}, 0, 4, true},
        {"an id table G does not hold", 77, 0, 5, {0, 0, 0}, 0, 4, true},
        {"another kind: through an approach point", PATH_ID, 0, 5, {0, 0, 0}, 1, 1, false},
        {"kind 3: followed from the unit's own distance", PATH_ID, 0, 3, {22.5f, 0, 100}, 1, 3, false},
        // 4 along the record, 5 from its nearest point (14, 0, 100).
        {"kind 0 with the unit on it: joined where it stands", PATH_ID, 0, 0, {14, 3, 96}, 1, 2, false},
        {"kind 0 off it: through an approach point", PATH_ID, 0, 0, {0, 0, 0}, 1, 1, false},  // at distance 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(PATH, path_object::path_kind, c.kind);
        set(PATH, path_object::use, 0u);
        unit_at(c.unit);
        const u32 n = node();
        EXPECT_EQ(assign(n, c.id), c.result);
        EXPECT_EQ(get(n, k::state), c.state);
        EXPECT_EQ(node_has(n, logic_node::FLAG_FAILED), c.failed);
        if (c.result == 0) continue;
        EXPECT_EQ(get(n, k::path_id), PATH_ID);
        EXPECT_EQ(get(PATH, path_object::use), path_object::USE_TAKEN);
        EXPECT_EQ(get(n, k::length), 20.0f);  // distance entry n - 3
        if (c.state == 3) {
            EXPECT_EQ(get(n, k::along), 12.5f);
        }
        if (c.state == 2) {
            EXPECT_EQ(vec3_at(n + k::target).x, c.unit.x);
            EXPECT_EQ(get(n, k::join_distance), 5.0f);
        }
    }
    // A record index past the path's records: no length, the path's default point to aim at.
    const u32 n = node();
    set(PATH, path_object::path_kind, 5u);
    unit_at({0, 1, -20});
    EXPECT_EQ(assign(n, PATH_ID, 1), 1u);
    EXPECT_EQ(get(n, k::length), 0.0f);
    EXPECT_EQ(vec3_at(n + k::target).x, -5.0f);
    EXPECT_EQ(vec3_at(n + k::target).z, -5.0f);
}

// The approach point behind the path's start, against the curve computed in double. The
// joining points need only three points of the record (not the four of the spline walk).
TEST_F(Kind1159Test, ApproachPointFollowsTheCurve) {
    for (const u32 points : {5u, 3u})
    for (const Vec3 e : {Vec3{-30, 0, 100}, Vec3{10, 0, 60}, Vec3{25, 0, 140}}) {
        SCOPED_TRACE(::testing::Message() << points << " points, unit at " << e.x << "," << e.z);
        record(points);
        unit_at(e);
        const u32 n = node();
        ASSERT_EQ(assign(n, PATH_ID), 1u);
        // P1 = (10, 0, 100), P2 = (20, 0, 100): u = +x; the unit faces +z.
        const double q = 1.0, b = 0.3, a = 8.0;
        const double wx = 10.0 - e.x, wz = 100.0 - e.z, lw = std::sqrt(wx * wx + wz * wz);
        double c = std::fmax(-1.0, std::fmin(q, wx / lw));
        c = std::fmin(c, 0.0);  // dot(F, u) with F = +z
        const double theta = std::acos(c);
        const double r = q - b * theta;
        const double d = a * (q - r * r * r);
        EXPECT_NEAR(vec3_at(n + k::target).x, 10.0 - d, 1e-4);
        EXPECT_NEAR(vec3_at(n + k::target).z, 100.0, 1e-5);
        const double gx = 10.0 - d - e.x, gz = 100.0 - e.z;
        EXPECT_NEAR(get(n, k::join_distance), std::sqrt(gx * gx + gz * gz), 1e-3);
    }
}

TEST_F(Kind1159Test, TheApproachPointIsLiftedAtMostSixTimes) {
    unit_at({0, 0, 50});
    // An obstacle field that holds every point tried.
    constexpr u32 FIELD = AREA + 0x2000;
    id_table_init(ctx, entry::shape_field_table, 2);
    put_words(FIELD, {0u, 61u, 0u});
    vec3_put(FIELD + 60, Vec3{0, 0, 0});
    wrf(FIELD + 72, 1.0e8f);
    id_table_insert(ctx, entry::shape_field_table, FIELD, Flavour::game);
    const u32 n = node();
    assign(n, PATH_ID);
    EXPECT_FLOAT_EQ(vec3_at(n + k::target).y, 6 * 0.5f);  // the grid fits, every try is blocked
    // Below the grid's lowest sample the point first goes one step above it.
    height_grid_put::level(ctx, -3.0f);
    wrf(FIELD + 72, 0.0f);
    const u32 m = node();
    assign(m, PATH_ID);
    EXPECT_FLOAT_EQ(vec3_at(m + k::target).y, -3.0f + 0.5f);
}

// Approach, then join: each target point reached moves the node on; joining too slowly ends it.
TEST_F(Kind1159Test, ApproachThenJoinThePath) {
    unit_at({-40, 0, 100});
    const u32 n = node();
    ASSERT_EQ(assign(n, PATH_ID), 1u);
    ASSERT_EQ(get(n, k::state), 1);
    update(n, 0.1f);
    EXPECT_EQ(get(n, k::state), 1);
    // Steering toward the approach point: between the cruise speed 5 and the fastest 10.
    const float speed = get(BRAIN, node_brain::speed_wanted);
    EXPECT_GE(speed, 5.0f);
    EXPECT_LE(speed, 10.0f);
    unit_at(vec3_at(n + k::target));
    update(n, 0.1f);
    ASSERT_EQ(get(n, k::state), 2);
    EXPECT_EQ(vec3_at(n + k::target).x, 10.0f);  // the joining point: distance 0 is point 1
    EXPECT_EQ(vec3_at(n + k::target).z, 100.0f);
    unit_at({10, 0, 100.5f});
    update(n, 0.1f);
    EXPECT_EQ(get(n, k::state), 3);
    // A join that takes longer than its limit (2 x distance / slowest speed) ends the node.
    set(n, k::state, 2);
    set(n, k::join_distance, 1.0f);
    set(n, k::timer, 1.05f);
    unit_at({-40, 0, 100});
    update(n, 0.0f);
    EXPECT_EQ(get(n, k::state), 4);
}

// Approaching, the node asks the brain for threats among the flyer companions, except for the
// one unit class that never looks for them.
TEST_F(Kind1159Test, TheNoThreatClassNeverLooksForThreats) {
    // A player's flyer: a search asks whom it is after, and hears it is nobody the node knows.
    static u32 asked;
    constexpr u32 CAND = AREA + 0x1800, CAND_VT = AREA + 0x1900, ASK_TARGET = AREA + 0xA80;
    for (u32 i = 0; i < 0x80; i += 4) put_word(CAND + i, 0);
    put_word(CAND, CAND_VT);
    put_word(CAND + 32, 1000u);
    register_double(ASK_TARGET, [](CpuContext& c, u32) {
        ++asked;
        c.v0() = OBJECT_ID_NONE;
    });
    put_word(CAND_VT + node_entity::TARGET_GET.bytes, ASK_TARGET);
    put_word(CAND_VT - 16, 0x40);
    set(CAND + 0x40, oroot::id, 900u);
    id_table_insert(ctx, entry::flyer_companions_by_id, CAND, Flavour::id_vbase);
    for (const u32 cls : {0u, 0x0030CFFAu}) {
        set(UNIT, node_entity::class_hash, cls);
        unit_at({-40, 0, 100});
        const u32 n = node();
        ASSERT_EQ(assign(n, PATH_ID), 1u);
        asked = 0;
        update(n, 0.1f);
        EXPECT_EQ(asked, cls == 0 ? 1u : 0u) << std::hex << cls;
    }
}

// In the follow case the node walks the record; at the end of its distance away from the end
// point the distance goes back to where the unit is; at the end point the node is done.
TEST_F(Kind1159Test, FollowEndsAtTheEndPointOrResetsTheDistance) {
    set(PATH, path_object::path_kind, 3u);
    unit_at({29, 0, 95});  // 19 along the record
    const u32 n = node();
    set(n, k::arrival, ARRIVAL);
    ASSERT_EQ(assign(n, PATH_ID), 1u);
    ASSERT_EQ(get(n, k::state), 3);
    set(PATH, path_object::path_kind, 5u);
    vec3_put(UNIT + U_VEL, Vec3{3, 0, 4});  // 5 per second
    unit_at({17, 0, 100});  // where the distance goes back to: 7
    update(n, 1.0f);  // 19 + 5 reaches the length 20 far from the end point
    EXPECT_EQ(get(n, k::along), 7.0f);
    EXPECT_EQ(get(n, k::state), 3);
    // The unit was steered at its speed toward the point at distance 20 (point 3).
    EXPECT_NEAR(get(BRAIN, node_brain::speed_wanted), 5.0f, 1e-5);
    unit_at({30, 0, 100.5f});  // the end point is point n - 2: (30, 0, 100)
    update(n, 0.1f);
    EXPECT_EQ(get(n, k::state), 4);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    EXPECT_EQ(g_arrivals, std::vector<u32>{UNIT});
    EXPECT_EQ(get(BRAIN, node_brain::flags) & 9u, 9u);
}

TEST_F(Kind1159Test, StopReleasesThePathAndUpdateFailures) {
    for (const auto& [kind, use, user] : {std::tuple<u32, u32, u32>{0, 2, 55}, {5, 0, 999}}) {
        set(PATH, path_object::path_kind, kind);
        set(PATH, path_object::user_id, 55u);
        set(BRAIN, node_brain::flags, 0u);
        const u32 n = node();
        assign(n, PATH_ID);
        gcall<entry::kind1159_stop>(ctx, n);
        EXPECT_EQ(get(PATH, path_object::use), use) << kind;
        EXPECT_EQ(get(PATH, path_object::user_id), user) << kind;
        EXPECT_EQ(get(BRAIN, node_brain::flags) & 0xDu, 0xDu);
    }
    // A path object that has gone ends the node; a state past the tables fails it; so does a
    // brain without a unit, at once.
    const u32 a = node();
    assign(a, PATH_ID);
    set(a, k::path_id, 77u);
    update(a, 0.1f);
    EXPECT_EQ(get(a, k::state), 4);
    const u32 b = node();
    assign(b, PATH_ID);
    set(b, k::state, 6);
    update(b, 0.1f);
    EXPECT_TRUE(node_has(b, logic_node::FLAG_FAILED));
    const u32 c = node();
    assign(c, PATH_ID);
    set(BRAIN, node_brain::owner, 0u);
    update(c, 0.1f);
    EXPECT_TRUE(node_has(c, logic_node::FLAG_ENDED));
}

// Records that cannot be walked count as ended: no length and the fallback point, without
// reading past what they hold.
TEST_F(Kind1159Test, RecordsThatCannotBeWalked) {
    EXPECT_EQ(path_record_length(PATH, 0), 20.0f);
    // Distance 0 lies at point 1: 15 is halfway along the straight segment from point 2 to 3.
    const Vec3 p = path_point_at(ctx, PATH, 0, 15.0f);
    EXPECT_FLOAT_EQ(p.x, 25.0f);
    EXPECT_FLOAT_EQ(p.z, 100.0f);
    struct Case {
        const char* what;
        u32 n, points;
        bool decreasing;
    } cases[] = {
        {"two points", 2, PTS, false},
        {"three points", 3, PTS, false},
        {"decreasing distances", 5, PTS, true},
        {"points past the end of memory", 5, 0x0FFFFFF0u, false},
        {"a count no record holds", 0x7FFFFFFFu, PTS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record(c.n, c.points);
        if (c.decreasing) wrf(DIST + 8, 5.0f);
        EXPECT_EQ(path_record_length(PATH, 0), 0.0f);
        const Vec3 f = path_point_at(ctx, PATH, 0, 15.0f);
        EXPECT_EQ(f.x, 7.0f);
        EXPECT_EQ(f.y, 8.0f);
        EXPECT_EQ(f.z, 9.0f);
    }
    EXPECT_EQ(path_walkable_record(PATH, 1), 0u);
}
}  // namespace
}  // namespace logic_kind1159_unit_test

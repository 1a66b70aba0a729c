// The spline path: setting points (end points, closed seam), the Catmull-Rom helpers, one
// segment beside straight ones, destruction, the tables (segment lengths, the sampled length
// table, point speeds), the time mapping (pauses, wrapping), the position, direction and
// rotation queries and the continuation toward a next path, and a path without points.
#include <cmath>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/math/transform.h"
#include "game/libcxx/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/spline_path.h"
#include "game/resources/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_model_spline_path_unit_test {
namespace {
namespace sp = spline_path;
constexpr u32 S = 0x09600000u;
constexpr u32 PATH = S, NEXT = S + 0x100, SRC = S + 0x200, OUT = S + 0x400, P4 = S + 0x500, SEG = S + 0x600;

Vec3 cr_reference(const Vec3 p[4], float t) {
    // The uniform Catmull-Rom spline, written in its textbook matrix form.
    const float t2 = t * t, t3 = t2 * t;
    return (p[1] * 2.0f + (p[2] - p[0]) * t + (p[0] * 2.0f - p[1] * 5.0f + p[2] * 4.0f - p[3]) * t2 +
            (p[1] * 3.0f - p[0] - p[2] * 3.0f + p[3]) * t3) *
           0.5f;
}

class SplinePathTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        // The image's constants (standing in for the image's words).
        const std::pair<const GuestVar<float>*, float> values[] = {
            {&entry::spline_rotation_w, 1.0f},       {&entry::spline_length_step, 0.05f},
            {&entry::spline_speed_scale, 1.0f},      {&entry::spline_speed_average, 0.5f},
            {&entry::spline_next_blend_limit, 0.5f}, {&entry::spline_dir_half_width, 0.01f},
            {&entry::spline_slerp_limit, 0.9995f},   {&entry::spline_flat_dir_x, 1.0f},
            {&entry::spline_orient_blend_limit, 1.0f}, {&entry::spline_orient_slerp_limit, 0.9995f},
            {&entry::spline_speed_g3, -2.0f},        {&entry::spline_speed_g2, 3.0f},
            {&entry::spline_speed_g2b, 4.0f},        {&entry::spline_speed_gd, 3.0f},
            {&entry::spline_dist_param_clamp, 1.0f}, {&entry::spline_dist_param_step, 0.05f},
            {&entry::spline_time_param_clamp, 1.0f}, {&entry::spline_ease_e3, -2.0f},
            {&entry::spline_ease_e2, 3.0f},          {&entry::spline_ease_e2b, 4.0f},
            {&entry::spline_ease_scale, 1.0f},       {&entry::spline_time_param_step, 0.05f},
            {&entry::spline_line_one, 1.0f},         {&entry::catmull_rom_step, 0.05f},
            {&entry::catmull_rom_k1, 3.0f},          {&entry::catmull_rom_k2, 5.0f},
            {&entry::catmull_rom_k3, 4.0f},          {&entry::catmull_rom_k4, 0.5f},
            {&entry::quat_unit, 1.0f},               {&entry::quat_half, 0.5f},  // the matrix-to-quaternion step's
        };
        for (const auto& [var, v] : values) var->set(v);
        // The image's class table: the position query at +12.
        put_word(entry::spline_path_vtable + spline_path_slot::pos_at_time.bytes, guest_entry_address(entry::spline_path_pos_at_time));
    }

    void make(u32 p, const std::vector<Vec3>& pts, u32 flags = 0) {
        gcall<entry::spline_path_ctor>(ctx, p);
        set(p, sp::flags, flags);
        for (u32 i = 0; i < pts.size(); ++i) vec3_put(SRC + 12 * i, pts[i]);
        gcall<entry::spline_path_set_points>(ctx, p, (u32)pts.size(), SRC);
    }
    void times(u32 p, std::initializer_list<float> ts) {
        u32 i = 0;
        for (float t : ts) wrf(get(p, sp::times) + 4 * i++, t);
    }
    static Vec3 point(u32 p, u32 i) { return vec3_at(get(p, sp::points) + 12 * i); }
    static float length(u32 p, u32 i) { return rdf(get(p, sp::lengths) + 4 * i); }
    static float speed(u32 p, u32 i) { return rdf(get(p, sp::speeds) + 4 * i); }
    Vec3 pos_at_time(u32 p, float t, u32 next = 0) {
        gcall<entry::spline_path_pos_at_time>(ctx, p, OUT, next, t);
        return vec3_at(OUT);
    }
    Vec3 pos_at_distance(u32 p, float d) {
        gcall<entry::spline_path_pos_at_distance>(ctx, p, OUT, d);
        return vec3_at(OUT);
    }
    std::pair<float, i32> locate_time(u32 p, float t, u32 mask) {
        gcall<entry::spline_path_locate_time>(ctx, p, OUT, SEG, mask, t);
        return {rdf(OUT), (i32)rd32(SEG)};
    }
};

void expect_near(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(SplinePathTest, SettingPointsGivesEndPointsAndFreshArrays) {
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 2, 0};
    struct Case {
        const char* what;
        std::vector<Vec3> pts;
        u32 flags;
        i32 count, segs;
        Vec3 first, last;  // the computed end points (N > 3)
    };
    const Case cases[] = {
        {"no points", {}, 0, 2, -1, {}, {}},
        {"no points, closed", {}, sp::CLOSED, 2, -1, {}, {}},
        {"one point", {b}, 0, 1, 0, {}, {}},
        {"one point, closed", {b}, sp::CLOSED, 1, 0, {}, {}},
        {"two points: reflections", {a, b}, 0, 4, 1, {-1, 0, 0}, {2, 0, 0}},
        {"two points, closed: still reflections", {a, b}, sp::CLOSED, 4, 1, {-1, 0, 0}, {2, 0, 0}},
        {"three points: reflections", {a, b, c}, 0, 5, 2, {-1, 0, 0}, {1, 4, 0}},
        {"three points, closed: across the seam", {a, b, c}, sp::CLOSED, 5, 2, b, b},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        make(PATH, k.pts, k.flags);
        const u32 n = (u32)k.pts.size();
        EXPECT_EQ(get(PATH, sp::entry_count), k.count);
        EXPECT_EQ(get(PATH, sp::segments), k.segs);
        EXPECT_EQ(gcall<entry::spline_path_point_count>(ctx, PATH), n);
        for (u32 i = 0; i < n; ++i) expect_near(point(PATH, k.count == 1 ? 0 : i + 1), k.pts[i], 0.0f);
        if (k.count > 3) {
            expect_near(point(PATH, 0), k.first, 0.0f);
            expect_near(point(PATH, (u32)k.count - 1), k.last, 0.0f);
        }
        for (u32 i = 0; i < n; ++i) {
            EXPECT_EQ(rdf(get(PATH, sp::times) + 4 * i), (float)i);
            EXPECT_EQ(rd32(get(PATH, sp::point_flags) + 4 * i), 0u);
            const Quat q = quat_at(get(PATH, sp::rotations) + 16 * i);
            EXPECT_EQ(q.x + q.y + q.z, 0.0f);
            EXPECT_EQ(q.w, 1.0f);
        }
        if (n == 0) {
            for (u32 w : {get(PATH, sp::times), get(PATH, sp::point_flags), get(PATH, sp::rotations)}) EXPECT_EQ(w, 0u);
        }
        for (u32 w : {get(PATH, sp::lengths), get(PATH, sp::length_table), get(PATH, sp::speeds), get(PATH, sp::pauses)})
            EXPECT_EQ(w, 0u);
        gcall<entry::spline_path_dtor>(ctx, PATH);
    }
}

TEST_F(SplinePathTest, CatmullRomHelpersFollowTheUniformSpline) {
    const Vec3 p[4] = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}};
    for (u32 i = 0; i < 4; ++i) vec3_put(P4 + 12 * i, p[i]);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        gcall<entry::catmull_rom_point>(ctx, P4, OUT, t);
        expect_near(vec3_at(OUT), cr_reference(p, t), 1e-5f);
    }
    gcall<entry::catmull_rom_point>(ctx, P4, OUT, 0.0f);
    expect_near(vec3_at(OUT), p[1], 0.0f);
    gcall<entry::catmull_rom_point>(ctx, P4, OUT, 1.0f);
    expect_near(vec3_at(OUT), p[2], 1e-6f);
    // Straight: the middle chord; curved: 20 chords, a little longer than it.
    const float chord = std::sqrt(dot3(p[2] - p[1], p[2] - p[1]));
    EXPECT_FLOAT_EQ(gcall_f<entry::catmull_rom_length>(ctx, P4, 1u), chord);
    const float curved = gcall_f<entry::catmull_rom_length>(ctx, P4, 0u);
    EXPECT_GT(curved, chord);
    EXPECT_LT(curved, chord * 1.2f);
    // Evenly spaced points on a line: the curve is the line.
    for (u32 i = 0; i < 4; ++i) vec3_put(P4 + 12 * i, Vec3{(float)i, 0, 0});
    EXPECT_NEAR(gcall_f<entry::catmull_rom_length>(ctx, P4, 0u), 1.0f, 1e-5f);
}

TEST_F(SplinePathTest, SegmentsBesideStraightOnesKeepTheirTangent) {
    const std::vector<Vec3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 3, 0}, {5, 3, 0}};
    make(PATH, pts);
    const u32 F = get(PATH, sp::point_flags);
    wr32(F + 0, sp::POINT_STRAIGHT);
    wr32(F + 8, sp::POINT_STRAIGHT);
    const auto eval = [&](u32 seg, float t) {
        gcall<entry::spline_path_eval_segment>(ctx, PATH, seg, OUT, t);
        return vec3_at(OUT);
    };
    // A straight segment is the line between its points, whatever its neighbours.
    expect_near(eval(0, 0.25f), Vec3{0.25f, 0, 0}, 1e-6f);
    expect_near(eval(2, 0.5f), Vec3{2, 2, 0}, 1e-6f);
    // Segment 1 lies between two straight ones: both outer points are replaced.
    const Vec3 P[7] = {point(PATH, 0), point(PATH, 1), point(PATH, 2), point(PATH, 3), point(PATH, 4), point(PATH, 5), point(PATH, 6)};
    const Vec3 q[4] = {P[1] + P[3] - P[2], P[2], P[3], P[2] + P[4] - P[3]};
    for (float t : {0.0f, 0.3f, 1.0f}) expect_near(eval(1, t), cr_reference(q, t), 1e-5f);
    // Segment 3 has only a straight one before it; a segment with no straight neighbour uses the
    // points as they are.
    const Vec3 q3[4] = {P[3] + P[5] - P[4], P[4], P[5], P[6]};
    expect_near(eval(3, 0.5f), cr_reference(q3, 0.5f), 1e-5f);
    wr32(F + 0, 0);
    wr32(F + 8, 0);
    const Vec3 plain[4] = {P[1], P[2], P[3], P[4]};
    expect_near(eval(1, 0.4f), cr_reference(plain, 0.4f), 1e-5f);
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, DestructionAndNewPointsDropEveryTable) {
    const auto before = heap_live_blocks();
    const std::vector<Vec3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    make(PATH, pts, sp::KEEP_TABLE | sp::KEEP_SPEEDS);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    for (u32 w : {get(PATH, sp::lengths), get(PATH, sp::length_table), get(PATH, sp::speeds)}) EXPECT_NE(w, 0u);
    gcall<entry::spline_path_set_points>(ctx, PATH, 2u, SRC);
    for (u32 w : {get(PATH, sp::lengths), get(PATH, sp::length_table), get(PATH, sp::speeds)}) EXPECT_EQ(w, 0u);
    EXPECT_EQ(get(PATH, sp::total_length), 0.0f);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    gcall<entry::spline_path_dtor>(ctx, PATH);
    for (u32 w : {get(PATH, sp::points), get(PATH, sp::times), get(PATH, sp::pauses), get(PATH, sp::point_flags), get(PATH, sp::speeds),
                  get(PATH, sp::lengths), get(PATH, sp::rotations), get(PATH, sp::length_table), get(PATH, sp::name_text)})
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(get(PATH, sp::vtable), entry::spline_path_vtable);
    EXPECT_EQ(heap_live_blocks(), before) << "every array is given back";
    // The deleting form gives the record back too.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, sp::size);
    make(obj, pts);
    gcall<entry::spline_path_delete>(ctx, obj);
    EXPECT_EQ(heap_live_blocks(), before);
}

// The destructor gives the point flags back before the pauses, setting new points the pauses
// before the point flags. The game heap hands small blocks of one size out again last-freed
// first, so the order shows in the blocks the next allocations of that size get.
TEST_F(SplinePathTest, DiscardedArraysGoBackInEachRoutinesOrder) {
    const std::vector<Vec3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    const u32 n = (u32)pts.size(), bytes = 4 * n;
    enum class Old { times, pauses, flags };
    struct Case {
        const char* what;
        bool destroy;
        Old first, second;  // whose old block the next two allocations of that size get
    };
    const Case cases[] = {
        {"destructor: flags, then pauses", true, Old::pauses, Old::flags},
        {"new points: pauses, then flags", false, Old::flags, Old::pauses},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        make(PATH, pts);
        gcall<entry::array_alloc_u32>(ctx, sp::pauses.at(PATH), n);  // the loader's pauses
        const u32 old[] = {get(PATH, sp::times), get(PATH, sp::pauses), get(PATH, sp::point_flags)};
        u32 got[2];
        std::vector<u32> taken;
        if (k.destroy) {
            gcall<entry::spline_path_dtor>(ctx, PATH);
            for (u32& g : got) taken.push_back(g = gcall<entry::cxx_operator_new_array>(ctx, bytes));
        } else {
            gcall<entry::spline_path_set_points>(ctx, PATH, n, SRC);  // takes its times, then its flags
            got[0] = get(PATH, sp::times);
            got[1] = get(PATH, sp::point_flags);
            gcall<entry::spline_path_dtor>(ctx, PATH);
        }
        EXPECT_EQ(got[0], old[(int)k.first]);
        EXPECT_EQ(got[1], old[(int)k.second]);
        for (u32 a : taken) gcall<entry::cxx_operator_delete_array>(ctx, a);
    }
}

TEST_F(SplinePathTest, TablesMeasureSegmentsAndReparametrise) {
    // A straight run: lengths are exact and the table is linear.
    const std::vector<Vec3> line = {{0, 0, 0}, {2, 0, 0}, {2, 0, 3}};
    for (u32 flags : {0u, sp::KEEP_TABLE}) {
        SCOPED_TRACE(flags);
        make(PATH, line, flags);
        const u32 F = get(PATH, sp::point_flags);
        wr32(F, sp::POINT_STRAIGHT);
        wr32(F + 4, sp::POINT_STRAIGHT);
        gcall<entry::spline_path_build_tables>(ctx, PATH);
        EXPECT_EQ(length(PATH, 0), 0.0f);
        EXPECT_FLOAT_EQ(length(PATH, 1), 2.0f);
        EXPECT_FLOAT_EQ(length(PATH, 2), 5.0f);
        EXPECT_FLOAT_EQ(get(PATH, sp::total_length), 5.0f);
        EXPECT_EQ(get(PATH, sp::length_table) != 0, flags != 0);
        expect_near(pos_at_distance(PATH, 3.5f), Vec3{2, 0, 1.5f}, 1e-5f);
        expect_near(pos_at_distance(PATH, -1.0f), Vec3{0, 0, 0}, 0.0f);  // held to the path
        expect_near(pos_at_distance(PATH, 9.0f), Vec3{2, 0, 3}, 1e-6f);
        gcall<entry::spline_path_dtor>(ctx, PATH);
    }
    // A curve: entry 20 i of the table is S[i], the last is the total, and the table turns a
    // distance into the parameter that reaches it.
    const std::vector<Vec3> curve = {{0, 0, 0}, {1, 0, 0}, {3, 2, 0}, {3, 5, 0}};
    make(PATH, curve, sp::KEEP_TABLE);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    const u32 L = get(PATH, sp::length_table);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(L + 4 * 20 * i), length(PATH, i)) << i;
    EXPECT_EQ(rdf(L + 4 * 60), get(PATH, sp::total_length));
    for (u32 k = 0; k < 60; ++k) EXPECT_LE(rdf(L + 4 * k), rdf(L + 4 * (k + 1))) << k;
    // Walking by distance along the reparametrised curve covers nearly even arc lengths.
    const float total = get(PATH, sp::total_length);
    Vec3 prev = pos_at_distance(PATH, 0.0f);
    for (u32 s = 1; s <= 40; ++s) {
        const Vec3 p = pos_at_distance(PATH, total * (float)s / 40.0f);
        EXPECT_NEAR(std::sqrt(dot3(p - prev, p - prev)), total / 40.0f, total / 40.0f * 0.05f) << s;
        prev = p;
    }
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, SpeedsSmoothStillPointsAndClosedEnds) {
    const std::vector<Vec3> line = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}};
    make(PATH, line, sp::KEEP_SPEEDS);
    // Even spacing in space and time: every inner point moves at 2 per second.
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    EXPECT_FLOAT_EQ(speed(PATH, 1), 2.0f);
    EXPECT_FLOAT_EQ(speed(PATH, 2), 2.0f);
    // A still point keeps 0.
    gcall<entry::spline_path_set_points>(ctx, PATH, 4u, SRC);
    wr32(get(PATH, sp::point_flags) + 8, sp::POINT_STILL);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    EXPECT_EQ(speed(PATH, 2), 0.0f);
    EXPECT_GT(speed(PATH, 1), 0.0f);
    // Closed and wrapping: both ends share one speed, or both stop when one end is still.
    for (const bool still_end : {false, true}) {
        SCOPED_TRACE(still_end);
        set(PATH, sp::flags, sp::KEEP_SPEEDS | sp::WRAP_TIME | sp::CLOSED);
        gcall<entry::spline_path_set_points>(ctx, PATH, 4u, SRC);
        if (still_end) wr32(get(PATH, sp::point_flags) + 12, sp::POINT_STILL);
        gcall<entry::spline_path_build_tables>(ctx, PATH);
        EXPECT_EQ(speed(PATH, 0), speed(PATH, 3));
        EXPECT_EQ(speed(PATH, 0) == 0.0f, still_end);
    }
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, TimeMappingPausesAndWraps) {
    const std::vector<Vec3> line = {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}};
    make(PATH, line, 0);
    for (u32 i = 0; i < 2; ++i) wr32(get(PATH, sp::point_flags) + 4 * i, sp::POINT_STRAIGHT);
    times(PATH, {0.0f, 2.0f, 4.0f});
    gcall<entry::array_alloc_u32>(ctx, sp::pauses.at(PATH), 3u);
    put_float(get(PATH, sp::pauses) + 0, 0.0f);
    put_float(get(PATH, sp::pauses) + 4, 1.0f);  // rests at point 1 from t = 2 to 3
    put_float(get(PATH, sp::pauses) + 8, 0.0f);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    struct Case {
        float t;
        i32 seg;
        float u, x, speed;
    };
    const Case cases[] = {
        {-1.0f, 0, 0.0f, 0.0f, 2.0f}, {1.0f, 0, 0.5f, 2.0f, 2.0f}, {2.5f, 1, 0.0f, 4.0f, 0.0f},
        {3.5f, 1, 0.5f, 6.0f, 4.0f},  {9.0f, 1, 1.0f, 8.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto [u, seg] = locate_time(PATH, c.t, 0u);
        EXPECT_EQ(seg, c.seg);
        EXPECT_FLOAT_EQ(u, c.u);
        EXPECT_FLOAT_EQ(pos_at_time(PATH, c.t).x, c.x);
        EXPECT_FLOAT_EQ(gcall_f<entry::spline_path_distance_at_time>(ctx, PATH, c.t), c.x);
        if (c.t < 9.0f) { EXPECT_FLOAT_EQ(gcall_f<entry::spline_path_speed_at_time>(ctx, PATH, c.t), c.speed); }
    }
    EXPECT_EQ(gcall_f<entry::spline_path_start_time>(ctx, PATH), 0.0f);
    // Without wrapping any later time is the end; with it, a time one cycle later is the same place.
    EXPECT_FLOAT_EQ(gcall_f<entry::spline_path_wrap_time>(ctx, PATH, 5.0f), 4.0f);
    set(PATH, sp::flags, sp::WRAP_TIME);
    EXPECT_FLOAT_EQ(gcall_f<entry::spline_path_wrap_time>(ctx, PATH, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(pos_at_time(PATH, 1.0f + 4.0f).x, pos_at_time(PATH, 1.0f).x);
    EXPECT_FLOAT_EQ(pos_at_time(PATH, 3.5f + 8.0f).x, 6.0f);
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, EasingFollowsTheHermiteCurveOfTheSpeeds) {
    const std::vector<Vec3> line = {{0, 0, 0}, {4, 0, 0}};
    make(PATH, line, sp::KEEP_SPEEDS);
    wr32(get(PATH, sp::point_flags), sp::POINT_STRAIGHT | sp::POINT_STILL);
    wr32(get(PATH, sp::point_flags) + 4, sp::POINT_STILL);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    // Both ends still: the distance eases in and out (smoothstep), and 0xC0 gives the plain fraction.
    for (float t : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(locate_time(PATH, t, 0u).first, t * t * (3.0f - 2.0f * t), 1e-6f);
        EXPECT_FLOAT_EQ(locate_time(PATH, t, sp::KEEP_TABLE | sp::KEEP_SPEEDS).first, t);
        const float v = gcall_f<entry::spline_path_speed_at_time>(ctx, PATH, t);
        EXPECT_NEAR(v, 0.5f * 4.0f * 6.0f * t * (1.0f - t), 1e-5f);  // half the derivative, as the game keeps it
    }
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, RotationsTakeTheShortWay) {
    const std::vector<Vec3> line = {{0, 0, 0}, {1, 0, 0}};
    make(PATH, line, sp::KEY_ORIENTATION | sp::TRAVEL_HEADING | sp::KEEP_VERTICAL);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    const float h = std::sqrt(0.5f);
    const u32 R = get(PATH, sp::rotations);
    struct Case {
        const char* what;
        Quat q0, q1, mid;
    };
    const Case cases[] = {
        {"same rotation", {0, h, 0, h}, {0, h, 0, h}, {0, h, 0, h}},
        {"q and -q", {0, h, 0, h}, {0, -h, 0, -h}, {0, h, 0, h}},
        {"quarter turn about y", {0, 0, 0, 1}, {0, h, 0, h}, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}},
        {"quarter turn, other sign", {0, 0, 0, 1}, {0, -h, 0, -h}, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quat_put(R, c.q0);
        quat_put(R + 16, c.q1);
        gcall<entry::spline_path_key_rotation>(ctx, PATH, OUT, 0.5f);
        const Mat3 want = mat3_of_quat(c.mid), got = mat3_at(OUT);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-5f) << i;
        // With the key flag the orientation is the key rotation, whatever the other flags say.
        gcall<entry::spline_path_orientation>(ctx, PATH, OUT, 0.5f);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(OUT + 4 * i), want.m[i], 1e-5f) << i;
    }
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, DirectionOfTravelAndHeading) {
    // Straight up: without KEEP_VERTICAL the heading is the horizontal default direction.
    const std::vector<Vec3> up = {{0, 0, 0}, {0, 5, 0}};
    make(PATH, up, 0);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    gcall<entry::spline_path_dir_at_distance>(ctx, PATH, OUT, 2.0f);
    expect_near(vec3_at(OUT), Vec3{0, 1, 0}, 1e-5f);
    gcall<entry::spline_path_orientation>(ctx, PATH, OUT, 0.5f);
    const Mat3 flat = mat3_at(OUT);
    expect_near(Vec3{flat.m[2], flat.m[5], flat.m[8]}, Vec3{1, 0, 0}, 1e-6f);  // the basis' third column
    set(PATH, sp::flags, sp::KEEP_VERTICAL);
    gcall<entry::spline_path_orientation>(ctx, PATH, OUT, 0.5f);
    expect_near(Vec3{rdf(OUT + 8), rdf(OUT + 20), rdf(OUT + 32)}, Vec3{0, 1, 0}, 1e-5f);
    gcall<entry::spline_path_dtor>(ctx, PATH);
    // Along +z with a banked key rotation: heading from travel, roll from the key.
    const std::vector<Vec3> ahead = {{0, 0, 0}, {0, 0, 4}};
    make(PATH, ahead, sp::TRAVEL_HEADING);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    const float roll = 0.4f;
    for (u32 i = 0; i < 2; ++i) quat_put(get(PATH, sp::rotations) + 16 * i, Quat{0, 0, std::sin(roll / 2), std::cos(roll / 2)});
    gcall<entry::spline_path_orientation>(ctx, PATH, OUT, 0.5f);
    const Mat3 m = mat3_at(OUT);
    EXPECT_NEAR(m.m[8], 1.0f, 1e-5f);  // still facing +z
    EXPECT_NEAR(std::atan2(m.m[3], m.m[4]), roll, 1e-5f);
    gcall<entry::spline_path_dtor>(ctx, PATH);
    // At an end the direction comes from the part of the interval that lies on the path.
    const std::vector<Vec3> x = {{0, 0, 0}, {3, 0, 0}};
    make(PATH, x, 0);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    gcall<entry::spline_path_dir_at_distance>(ctx, PATH, OUT, 0.0f);
    expect_near(vec3_at(OUT), Vec3{1, 0, 0}, 1e-5f);
    gcall<entry::spline_path_dtor>(ctx, PATH);
}

TEST_F(SplinePathTest, ContinuationMovesTowardTheNextPathsStart) {
    make(PATH, {{0, 0, 0}, {2, 0, 0}}, sp::CONTINUE_TO_NEXT);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    make(NEXT, {{10, 0, 0}, {10, 4, 0}}, 0);
    gcall<entry::spline_path_build_tables>(ctx, NEXT);
    times(NEXT, {3.0f, 5.0f});  // starts 2 after this one ends
    struct Case {
        const char* what;
        u32 next;
        float t, x;
    };
    const Case cases[] = {
        {"before the end", NEXT, 0.5f, 1.0f},
        {"half way to the next start", NEXT, 1.5f, 2.0f + 8.0f * 0.25f},
        {"held at the fraction limit", NEXT, 2.9f, 2.0f + 8.0f * 0.5f},
        {"no next path", 0, 2.9f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(pos_at_time(PATH, c.t, c.next).x, c.x, 1e-5f);
    }
    times(NEXT, {0.5f, 5.0f});  // the next path starts before this one ends
    EXPECT_FLOAT_EQ(pos_at_time(PATH, 2.9f, NEXT).x, 2.0f);
    // The orientation blends toward the next path's start orientation the same way.
    set(PATH, sp::flags, sp::CONTINUE_TO_NEXT | sp::KEY_ORIENTATION);
    set(NEXT, sp::flags, sp::KEY_ORIENTATION);
    times(NEXT, {3.0f, 5.0f});
    const float h = std::sqrt(0.5f);
    quat_put(get(NEXT, sp::rotations), Quat{0, h, 0, h});
    gcall<entry::spline_path_orientation_blend>(ctx, PATH, OUT, NEXT, 1.5f);  // a quarter of the way
    const Mat3 want = mat3_of_quat(Quat{0, std::sin(0.19634954f), 0, std::cos(0.19634954f)});
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(OUT + 4 * i), want.m[i], 1e-5f) << i;
    gcall<entry::spline_path_dtor>(ctx, PATH);
    gcall<entry::spline_path_dtor>(ctx, NEXT);
}

TEST_F(SplinePathTest, APathWithoutPointsReadsNoArray) {
    make(PATH, {}, sp::KEEP_TABLE | sp::KEEP_SPEEDS | sp::TRAVEL_HEADING);
    gcall<entry::spline_path_build_tables>(ctx, PATH);
    for (u32 w : {get(PATH, sp::lengths), get(PATH, sp::length_table), get(PATH, sp::speeds)}) EXPECT_EQ(w, 0u);
    expect_near(pos_at_time(PATH, 1.0f), Vec3{0, 0, 0}, 0.0f);
    expect_near(pos_at_distance(PATH, 1.0f), Vec3{0, 0, 0}, 0.0f);
    EXPECT_EQ(locate_time(PATH, 1.0f, 0u), (std::pair<float, i32>{0.0f, 0}));
    EXPECT_EQ(gcall_f<entry::spline_path_distance_at_time>(ctx, PATH, 1.0f), 0.0f);
    EXPECT_EQ(gcall_f<entry::spline_path_speed_at_time>(ctx, PATH, 1.0f), 0.0f);
    EXPECT_EQ(gcall_f<entry::spline_path_wrap_time>(ctx, PATH, 1.0f), 0.0f);
    EXPECT_EQ(gcall_f<entry::spline_path_start_time>(ctx, PATH), 0.0f);
    EXPECT_EQ(gcall<entry::spline_path_point_count>(ctx, PATH), 0u);
    gcall<entry::spline_path_orientation>(ctx, PATH, OUT, 1.0f);
    for (u32 i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(rdf(OUT + 4 * i))) << i;
    gcall<entry::spline_path_dtor>(ctx, PATH);
}
}  // namespace
}  // namespace gameobjects_model_spline_path_unit_test

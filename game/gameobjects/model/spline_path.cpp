// The spline path record: construction, destruction, setting points and end points, one
// segment's curve, the four-point Catmull-Rom helpers the waypoint agent shares, the tables
// (segment lengths, the sampled length table, point speeds) and the mapping of a time or a
// distance onto a segment and its parameter.
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/spline_path_impl.h"
#include "game/sequence_objects/entries.h"
#include "game/resources/entries.h"

namespace sp = spline_path;

namespace {
constexpr u32 PATH_CONTEXT = 4;

float length3(Vec3 v) { return std::sqrt(dot3(v, v)); }

class ContextScope {
public:
    explicit ContextScope(CpuContext& ctx) : ctx_(ctx) { gcall<entry::context_id_push>(ctx_, PATH_CONTEXT); }
    ~ContextScope() { gcall<entry::context_id_pop>(ctx_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    CpuContext& ctx_;
};

// Which of the pauses and the point flags goes back first: the set-up and the destructor
// differ there, and the heap's reuse of the blocks shows it.
enum class Discard { setup, teardown };

// The tables and per-point arrays, in the order the given routine gives them back.
void free_arrays(CpuContext& ctx, u32 p, Discard order) {
    gcall<entry::curve_ptr_delete_and_null>(ctx, sp::points.at(p));
    gcall<entry::ptr_delete_and_null_d>(ctx, sp::lengths.at(p));
    gcall<entry::ptr_delete_and_null_d>(ctx, sp::length_table.at(p));
    gcall<entry::ptr_delete_and_null_d>(ctx, sp::times.at(p));
    if (order == Discard::setup) {
        gcall<entry::ptr_delete_and_null_d>(ctx, sp::pauses.at(p));
        gcall<entry::ptr_delete_and_null_d>(ctx, sp::point_flags.at(p));
    } else {
        gcall<entry::ptr_delete_and_null_d>(ctx, sp::point_flags.at(p));
        gcall<entry::ptr_delete_and_null_d>(ctx, sp::pauses.at(p));
    }
    gcall<entry::curve_ptr_delete_and_null>(ctx, sp::rotations.at(p));
    gcall<entry::ptr_delete_and_null_d>(ctx, sp::speeds.at(p));
}

void teardown(CpuContext& ctx, u32 p) {
    set(p, sp::vtable, entry::spline_path_vtable);
    {
        ContextScope scope(ctx);
        free_arrays(ctx, p, Discard::teardown);
    }
    if (const u32 text = get(p, sp::name_text)) {
        gcall<entry::cxx_operator_delete_array>(ctx, text);
        set(p, sp::name_text, 0u);
    }
    set(p, sp::name_length, 0);
    set(p, sp::name_capacity, 0);
}

void set_end_points(u32 p) {
    const i32 n = get(p, sp::entry_count);
    if (n <= 3) return;
    const u32 pts = get(p, sp::points);
    const auto at = [&](i32 i) { return pts + 12u * (u32)i; };
    if ((get(p, sp::flags) & sp::CLOSED) != 0 && n >= 5) {
        vec3_put(at(0), vec3_at(at(n - 3)));
        vec3_put(at(n - 1), vec3_at(at(2)));
    } else {
        vec3_put(at(0), vec3_at(at(1)) * 2.0f - vec3_at(at(2)));
        vec3_put(at(n - 1), vec3_at(at(n - 2)) * 2.0f - vec3_at(at(n - 3)));
    }
}

// The entries of the sampled length table a segment owns start at SAMPLES * segment.
float table_at(u32 table, i32 seg, u32 k) { return rdf(table + 4u * (sp::SAMPLES * (u32)seg + k)); }

// The curve parameter of distance `d` within segment `seg` as the length table gives it.
float table_param(u32 table, i32 seg, float d, float step, float clamp) {
    for (u32 k = 0; k < sp::SAMPLES; ++k) {
        const float hi = table_at(table, seg, k + 1);
        if (hi < d) continue;
        const float lo = table_at(table, seg, k), span = hi - lo, into = d - lo;
        float t = u32_to_f32(k) * step;
        if (span > 0.0f && into > 0.0f) t = t + step * into / span;
        return std::min(t, clamp);
    }
    return clamp;
}
}  // namespace

// ---- shared with the queries ----

SplineView spline_view(u32 p) {
    SplineView v;
    v.path = p;
    v.count = get(p, sp::entry_count);
    v.segs = get(p, sp::segments);
    v.pts = get(p, sp::points);
    v.times = get(p, sp::times);
    v.pauses = get(p, sp::pauses);
    v.pflags = get(p, sp::point_flags);
    v.speeds = get(p, sp::speeds);
    v.lengths = get(p, sp::lengths);
    v.table = get(p, sp::length_table);
    v.flags = get(p, sp::flags);
    return v;
}

Vec3 catmull_rom(const Vec3 q[4], float t) {
    const float k1 = entry::catmull_rom_k1.get(), k2 = entry::catmull_rom_k2.get();
    const float k3 = entry::catmull_rom_k3.get(), k4 = entry::catmull_rom_k4.get();
    const Vec3 a = q[2] - q[0];
    const Vec3 b = ((q[0] * 2.0f - q[1] * k2) + q[2] * k3) - q[3];
    const Vec3 c = ((q[1] * k1 - q[0]) - q[2] * k1) + q[3];
    const float t2 = t * t, t3 = t2 * t;
    return q[1] + (a * t + b * t2 + c * t3) * k4;
}

Vec3 spline_segment_point(const SplineView& v, i32 i, float t) {
    const auto p = [&](i32 j) { return vec3_at(v.pts + 12u * (u32)j); };
    if ((v.point_flag(i) & sp::POINT_STRAIGHT) != 0) return p(i + 1) * (entry::spline_line_one.get() - t) + p(i + 2) * t;
    const bool prev = i > 0 && (v.point_flag(i - 1) & sp::POINT_STRAIGHT) != 0;
    const bool next = i < v.segs - 1 && (v.point_flag(i + 1) & sp::POINT_STRAIGHT) != 0;
    Vec3 q[4] = {p(i), p(i + 1), p(i + 2), p(i + 3)};
    // Beside a straight segment the end tangent follows that segment.
    if (prev) q[0] = (p(i) + p(i + 2)) - p(i + 1);
    if (next) q[3] = (p(i + 1) + p(i + 3)) - p(i + 2);
    return catmull_rom(q, t);
}

float spline_wrap_time(CpuContext& ctx, const SplineView& v, float t) {
    if (v.empty()) return 0.0f;
    const float start = v.time(0);
    float end = gcall_f<entry::float_track_end_get>(ctx, v.path);
    if (end < start) end = start;
    if (t < start) t = start;
    if (t > end) {
        const float span = end - start;
        if ((v.flags & sp::WRAP_TIME) != 0 && span > 0.0f) {
            const float f = (t - start) / span;
            t = start + span * (f - i32_to_f32(f32_to_i32(f)));
            t = std::min(std::max(t, start), end);
        } else {
            t = end;
        }
    }
    return t;
}

SplineSpot spline_locate_distance(const SplineView& v, float d) {
    SplineSpot r{0.0f, 0};
    if (v.empty() || v.lengths == 0) return r;
    const i32 segs = v.segs;
    d = std::min(std::max(d, v.length(0)), v.length(segs));
    while (r.seg < segs && v.length(r.seg + 1) < d) ++r.seg;
    const float s0 = v.length(r.seg), h = v.length(r.seg + 1) - s0;
    if (h > 0.0f && d > s0) r.t = (d - s0) / h;
    if ((v.flags & sp::KEEP_TABLE) != 0 && v.table != 0 && (v.point_flag(r.seg) & sp::POINT_STRAIGHT) == 0)
        r.t = table_param(v.table, r.seg, s0 + h * r.t, entry::spline_dist_param_step.get(),
                          entry::spline_dist_param_clamp.get());
    return r;
}

SplineSpot spline_locate_time(CpuContext& ctx, const SplineView& v, float t, u32 mask) {
    SplineSpot r{0.0f, 0};
    if (v.empty()) return r;
    const i32 segs = v.segs;
    t = spline_wrap_time(ctx, v, t);
    t = std::min(std::max(t, v.time(0)), v.time(segs));
    while (r.seg < segs && v.time(r.seg + 1) < t) ++r.seg;
    const i32 seg = r.seg;
    const float s0 = v.time(seg) + v.pause(seg), dur = v.time(seg + 1) - s0;
    float u = dur > 0.0f && t > s0 ? (t - s0) / dur : 0.0f;
    const u32 flags = v.flags & ~mask;
    if ((flags & sp::KEEP_SPEEDS) != 0 && dur > 0.0f && v.speeds != 0) {
        const float h = v.length(seg + 1) - v.length(seg);
        if (h > 0.0f) {
            const float a = v.speed(seg) * dur, b = v.speed(seg + 1) * dur;
            const float s = u * u * u * (entry::spline_ease_e3.get() * h + 2.0f * (a + b)) +
                            u * u * ((entry::spline_ease_e2.get() * h - entry::spline_ease_e2b.get() * a) - 2.0f * b) +
                            2.0f * a * u;
            u = std::min(entry::spline_time_param_clamp.get(), entry::spline_ease_scale.get() * s / h);
            if (u < 0.0f) u = 0.0f;
        }
    }
    if ((flags & sp::KEEP_TABLE) != 0 && v.table != 0 && (v.point_flag(seg) & sp::POINT_STRAIGHT) == 0) {
        const float s = v.length(seg), d = s + (v.length(seg + 1) - s) * u;
        u = table_param(v.table, seg, d, entry::spline_time_param_step.get(), entry::spline_time_param_clamp.get());
    }
    r.t = u;
    return r;
}

float spline_distance_at_time(CpuContext& ctx, const SplineView& v, float t) {
    if (v.count <= 1 || v.empty()) return 0.0f;
    const SplineSpot at = spline_locate_time(ctx, v, t, sp::KEEP_TABLE);
    const float s = v.length(at.seg);
    return s + at.t * (v.length(at.seg + 1) - s);
}

// ---- record ----

// a0 path. Both entries hold the same body.
GUEST_COPIES(spline_path_ctor, 0x08864A48, 0x08864A98) {
    const u32 p = ctx.a0();
    set(p, sp::vtable, entry::spline_path_vtable);
    for (u32 off = 4; off < sp::size; off += 4) wr32(p + off, 0);
}

// a0 path: the complete destructor (three entries, one body; the last also deletes). What the
// registers hold at the labels inside is not known.
GUEST_REGION(object_a_base_dtor, 0x08864AE8, 0x08864B64) {
    switch (const object_a_base_dtor_label at = GUEST_LABEL(object_a_base_dtor)) {
    case object_a_base_dtor_label::at_08864AE8:
        teardown(ctx, ctx.a0());
        break;
    case object_a_base_dtor_label::at_08864B64:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(spline_path_dtor, 0x08864B90, 0x08864C0C) {
    switch (const spline_path_dtor_label at = GUEST_LABEL(spline_path_dtor)) {
    case spline_path_dtor_label::at_08864B90:
        teardown(ctx, ctx.a0());
        break;
    case spline_path_dtor_label::at_08864C0C:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(spline_path_delete, 0x08864C38, 0x08864CB4) {
    switch (const spline_path_delete_label at = GUEST_LABEL(spline_path_delete)) {
    case spline_path_delete_label::at_08864C38: {
        const u32 p = ctx.a0();
        teardown(ctx, p);
        gcall<entry::cxx_operator_delete>(ctx, p);
        break;
    }
    case spline_path_delete_label::at_08864CB4:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 point count n, a2 n vec3. Discards every table; times become 0, 1, 2, ..., point
// flags 0 and rotations the identity.
GUEST_REGION(spline_path_set_points, 0x08864CE8, 0x08864E08) {
    switch (const spline_path_set_points_label at = GUEST_LABEL(spline_path_set_points)) {
    case spline_path_set_points_label::at_08864CE8: {
        const u32 p = ctx.a0(), src = ctx.a2();
        const i32 n = (i32)ctx.a1();
        ContextScope scope(ctx);
        free_arrays(ctx, p, Discard::setup);
        set(p, sp::segments, 0);
        set(p, sp::lengths, 0u);
        set(p, sp::total_length, 0.0f);
        if (n == 1) {
            set(p, sp::entry_count, 1);
            gcall<entry::array_alloc_vec3>(ctx, sp::points.at(p), 1u);
            vec3_put(get(p, sp::points), vec3_at(src));
        } else {
            const i32 count = n + 2;
            set(p, sp::entry_count, count);
            gcall<entry::array_alloc_vec3>(ctx, sp::points.at(p), count > 0 ? (u32)count : 0u);
            const u32 pts = get(p, sp::points);
            for (i32 j = 0; j < n; ++j) vec3_put(pts + 12u * (u32)(j + 1), vec3_at(src + 12u * (u32)j));
            set_end_points(p);
            set(p, sp::segments, n - 1);
        }
        const u32 m = n > 0 ? (u32)n : 0u;
        gcall<entry::array_alloc_u32>(ctx, sp::times.at(p), m);
        for (u32 j = 0; j < m; ++j) wrf(get(p, sp::times) + 4 * j, u32_to_f32(j));
        gcall<entry::array_alloc_u32>(ctx, sp::point_flags.at(p), m);
        for (u32 j = 0; j < m; ++j) wr32(get(p, sp::point_flags) + 4 * j, 0);
        gcall<entry::array_alloc_vec4>(ctx, sp::rotations.at(p), m);
        const float w = entry::spline_rotation_w.get();
        for (u32 j = 0; j < m; ++j) {
            const u32 q = get(p, sp::rotations) + 16 * j;
            set(q, vec4::x, 0.0f);
            set(q, vec4::y, 0.0f);
            set(q, vec4::z, 0.0f);
            set(q, vec4::w, w);

        }
        break;
    }
    case spline_path_set_points_label::at_08864E08:
        label_fatal(ctx, at);
    }
}

// a0 path: the two computed end points (reflections, or the neighbours across the seam of a
// closed path of at least three real points).
GUEST_REGION(spline_path_set_end_points, 0x08864F04, 0x08865000) {
    switch (const spline_path_set_end_points_label at = GUEST_LABEL(spline_path_set_end_points)) {
    case spline_path_set_end_points_label::at_08864F04:
        set_end_points(ctx.a0());
        break;
    case spline_path_set_end_points_label::at_08865000:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 segment, a2 output vec3, f12 parameter.
GUEST_REGION(spline_path_eval_segment, 0x08867038, 0x088670F0, 0x088671E4, 0x08867260, 0x08867264) {
    using L = spline_path_eval_segment_label;
    switch (const L at = GUEST_LABEL(spline_path_eval_segment)) {
    case L::at_08867038:
        vec3_put(ctx.a2(), spline_segment_point(spline_view(ctx.a0()), (i32)ctx.a1(), ctx.getf(12)));
        break;
    case L::at_088670F0:
    case L::at_088671E4:
    case L::at_08867260:
    case L::at_08867264:
        label_fatal(ctx, at);
    }
}

// a0 four vec3, a1 output vec3, f12 parameter.
GUEST_FUNCTION(catmull_rom_point, 0x08867430) {
    const u32 p = ctx.a0();
    const Vec3 q[4] = {vec3_at(p), vec3_at(p + 12), vec3_at(p + 24), vec3_at(p + 36)};
    vec3_put(ctx.a1(), catmull_rom(q, ctx.getf(12)));
}

// a0 four vec3, a1 straight flag (bit 0): f0 the length of the middle span, measured along 20
// chords unless straight.
GUEST_REGION(catmull_rom_length, 0x088672CC, 0x08867354) {
    switch (const catmull_rom_length_label at = GUEST_LABEL(catmull_rom_length)) {
    case catmull_rom_length_label::at_088672CC: {
        const u32 p = ctx.a0();
        const Vec3 q[4] = {vec3_at(p), vec3_at(p + 12), vec3_at(p + 24), vec3_at(p + 36)};
        if ((ctx.a1() & 1u) != 0) {
            ctx.setf(0, length3(q[2] - q[1]));
            break;
        }
        const float h = entry::catmull_rom_step.get();
        float sum = 0.0f;
        Vec3 prev = catmull_rom(q, 0.0f);
        for (u32 u = 1; u <= sp::SAMPLES; ++u) {
            const Vec3 next = catmull_rom(q, u32_to_f32(u) * h);
            sum += length3(next - prev);
            prev = next;
        }
        ctx.setf(0, sum);
        break;
    }
    case catmull_rom_length_label::at_08867354:
        label_fatal(ctx, at);
    }
}

// a0 path: v0 the number of real points.
GUEST_FUNCTION(spline_path_point_count, 0x088667F0) {
    const i32 n = get(ctx.a0(), sp::entry_count);
    ctx.v0() = (u32)(n > 1 ? n - 2 : n);
}

// a0 path: f0 the first point's time (0 for a path without points).
GUEST_FUNCTION(spline_path_start_time, 0x08866804) {
    const u32 times = get(ctx.a0(), sp::times);
    ctx.setf(0, times != 0 ? rdf(times) : 0.0f);
}

// ---- tables ----

// a0 path. Measures every segment (straight, or along 20 chords of its curve), keeps the
// sampled length table and, with KEEP_SPEEDS, a smoothed speed per point. A path without real
// points has nothing to measure and is left alone. The labels' register contents are not known.
// clang-format off
GUEST_REGION(spline_path_build_tables, 0x0886507C, 0x088650E0, 0x088650F8, 0x088651F0, 0x08865214, 0x08865238, 0x0886527C, 0x088652BC, 0x088652E0) {
    // clang-format on
    using L = spline_path_build_tables_label;
    switch (const L at = GUEST_LABEL(spline_path_build_tables)) {
    case L::at_0886507C: {
        const u32 p = ctx.a0();
        if (get(p, sp::entry_count) == 1 || spline_view(p).empty()) break;
        set_end_points(p);
        ContextScope scope(ctx);
        const i32 segs = get(p, sp::segments);
        const u32 flags = get(p, sp::flags);
        if (get(p, sp::lengths) == 0) gcall<entry::array_alloc_u32>(ctx, sp::lengths.at(p), (u32)(segs + 1));
        if (get(p, sp::length_table) == 0 && (flags & sp::KEEP_TABLE) != 0)
            gcall<entry::array_alloc_u32>(ctx, sp::length_table.at(p), sp::SAMPLES * (u32)segs + 1);
        const SplineView v = spline_view(p);
        const float step = entry::spline_length_step.get();
        u32 cursor = v.table;
        const auto put = [&](float value) {
            if (cursor == 0) return;
            wrf(cursor, value);
            cursor += 4;
        };
        wrf(v.lengths, 0.0f);
        float total = 0.0f;
        set(p, sp::total_length, total);
        for (i32 i = 0; i < segs; ++i) {
            float len = 0.0f;
            if ((v.point_flag(i) & sp::POINT_STRAIGHT) != 0) {
                len = length3(vec3_at(v.pts + 12u * (u32)(i + 2)) - vec3_at(v.pts + 12u * (u32)(i + 1)));
                for (u32 k = 0; k < sp::SAMPLES; ++k) put(total + u32_to_f32(k) * len * step);
            } else {
                Vec3 prev = spline_segment_point(v, i, 0.0f);
                for (u32 j = 0; j < sp::SAMPLES; ++j) {
                    put(total + len);
                    const Vec3 next = spline_segment_point(v, i, u32_to_f32(j + 1) * step);
                    len += length3(prev - next);
                    prev = next;
                }
            }
            total += len;
            set(p, sp::total_length, total);
            wrf(v.lengths + 4u * (u32)(i + 1), total);
        }
        put(total);
        if ((flags & sp::KEEP_SPEEDS) == 0) break;
        if (get(p, sp::speeds) == 0) gcall<entry::array_alloc_u32>(ctx, sp::speeds.at(p), (u32)(segs + 1));
        const u32 V = get(p, sp::speeds);
        const SplineView w = spline_view(p);
        const float k = entry::spline_speed_scale.get(), c = entry::spline_speed_average.get();
        const auto speed = [&](i32 g) { return rdf(V + 4u * (u32)g); };
        const auto set_speed = [&](i32 g, float s) { wrf(V + 4u * (u32)g, s); };
        for (i32 g = 0; g <= segs; ++g) {
            if ((w.point_flag(g) & sp::POINT_STILL) != 0) {
                set_speed(g, 0.0f);
                continue;
            }
            const i32 a = std::max(g - 1, 0), b = std::min(g + 1, segs);
            const float dt = (w.time(b) - w.time(a)) - w.pause(a);
            set_speed(g, dt != 0.0f ? k / dt * (w.length(b) - w.length(a)) : 0.0f);
        }
        // Each point's speed from the two neighbouring segments: the left one uses the speed
        // already smoothed, the right one the raw speed.
        const auto duration = [&](i32 i) { return (w.time(i + 1) - w.time(i)) - w.pause(i); };
        for (i32 l = 0; l <= segs; ++l) {
            if ((w.point_flag(l) & sp::POINT_STILL) != 0) continue;
            float left = speed(l), right = speed(l);
            if (l > 0 && duration(l - 1) != 0.0f)
                left = std::max(0.0f, 2.0f * (w.length(l) - w.length(l - 1)) * (k / duration(l - 1)) - speed(l - 1));
            if (l < segs && duration(l) != 0.0f)
                right = std::max(0.0f, 2.0f * (w.length(l + 1) - w.length(l)) * (k / duration(l)) - speed(l + 1));
            set_speed(l, (left + right) * c);
        }
        if ((flags & (sp::WRAP_TIME | sp::CLOSED)) == (sp::WRAP_TIME | sp::CLOSED)) {
            const float first = speed(0), last = speed(segs);
            const float both = first != 0.0f && last != 0.0f ? (first + last) * c : 0.0f;
            set_speed(0, both);
            set_speed(segs, both);
        }
        break;
    }
    case L::at_088650E0:
    case L::at_088650F8:
    case L::at_088651F0:
    case L::at_08865214:
    case L::at_08865238:
    case L::at_0886527C:
    case L::at_088652BC:
    case L::at_088652E0:
        label_fatal(ctx, at);
    }
}

// a0 path, f12 time: f0 the distance covered at that time.
GUEST_FUNCTION(spline_path_distance_at_time, 0x08866784) {
    ctx.setf(0, spline_distance_at_time(ctx, spline_view(ctx.a0()), ctx.getf(12)));
}

// a0 path, f12 time: f0 the speed along the path at that time (0 while it rests).
GUEST_REGION(spline_path_speed_at_time, 0x08866874, 0x08866A04) {
    switch (const spline_path_speed_at_time_label at = GUEST_LABEL(spline_path_speed_at_time)) {
    case spline_path_speed_at_time_label::at_08866874: {
        const SplineView v = spline_view(ctx.a0());
        ctx.setf(0, [&]() {
            if (v.count == 1 || v.empty()) return 0.0f;
            const float t = spline_wrap_time(ctx, v, ctx.getf(12));
            const SplineSpot at = spline_locate_time(ctx, v, t, sp::KEEP_TABLE | sp::KEEP_SPEEDS);
            const i32 seg = at.seg;
            if (seg == v.segs) return 0.0f;
            if (v.pauses != 0 && v.time(seg) + v.pause(seg) > t) return 0.0f;
            const float h = v.length(seg + 1) - v.length(seg);
            const float dur = (v.time(seg + 1) - v.time(seg)) - v.pause(seg);
            if ((v.flags & sp::KEEP_SPEEDS) == 0) return dur != 0.0f ? h / dur : 0.0f;
            if (!(h > 0.0f && dur > 0.0f) || v.speeds == 0) return 0.0f;
            const float a = v.speed(seg) * dur, b = v.speed(seg + 1) * dur, u = at.t;
            const float A = entry::spline_speed_g3.get() * h + 2.0f * (a + b);
            const float B = (entry::spline_speed_g2.get() * h - entry::spline_speed_g2b.get() * a) - 2.0f * b;
            return (entry::spline_speed_gd.get() * A * u * u + 2.0f * B * u + 2.0f * a) / (2.0f * dur);
        }());
        break;
    }
    case spline_path_speed_at_time_label::at_08866A04:
        label_fatal(ctx, at);
    }
}

// a0 path, f12 time: f0 the time held to the path's span (wrapped with WRAP_TIME).
GUEST_FUNCTION(spline_path_wrap_time, 0x08866A6C) {
    ctx.setf(0, spline_wrap_time(ctx, spline_view(ctx.a0()), ctx.getf(12)));
}

// a0 path, f12 distance, a1 output parameter, a2 output segment.
GUEST_REGION(spline_path_locate_distance, 0x08866B3C, 0x08866BFC) {
    switch (const spline_path_locate_distance_label at = GUEST_LABEL(spline_path_locate_distance)) {
    case spline_path_locate_distance_label::at_08866B3C: {
        const SplineSpot r = spline_locate_distance(spline_view(ctx.a0()), ctx.getf(12));
        wr32(ctx.a2(), (u32)r.seg);
        wrf(ctx.a1(), r.t);
        break;
    }
    case spline_path_locate_distance_label::at_08866BFC:
        label_fatal(ctx, at);
    }
}

// a0 path, f12 time, a1 output parameter, a2 output segment, a3 path flags to leave out.
GUEST_REGION(spline_path_locate_time, 0x08866D0C, 0x08866E0C) {
    switch (const spline_path_locate_time_label at = GUEST_LABEL(spline_path_locate_time)) {
    case spline_path_locate_time_label::at_08866D0C: {
        const u32 out_t = ctx.a1(), out_seg = ctx.a2();
        const SplineSpot r = spline_locate_time(ctx, spline_view(ctx.a0()), ctx.getf(12), ctx.a3());
        wr32(out_seg, (u32)r.seg);
        wrf(out_t, r.t);
        break;
    }
    case spline_path_locate_time_label::at_08866E0C:
        label_fatal(ctx, at);
    }
}

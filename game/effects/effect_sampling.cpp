// Numeric helpers shared by effects and the generators of the render effects: sampling of uniform
// three- and four-float tables at a time, the frame pair of a frame sequence with its blend
// weight, and the running extremes and box sweep an effect's bounds are built from.
#include "game/effects/entries.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

namespace {
// A uniform table: n entries spread evenly from t0 to t1.
namespace vtable {
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> entries;
constexpr Field<float, 12> t0;
constexpr Field<float, 16> t1;
}  // namespace vtable

// A list of floats or of three-float vectors.
namespace vlist {
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> values;
}  // namespace vlist

namespace fseq {
constexpr Field<float, 84> rate;
constexpr Field<i32, 92> count;
constexpr Field<float, 128> rate_scale;
constexpr Field<u32, 136> frames;
constexpr Field<u32, 140> flags;
constexpr u32 FRAME_SIZE = 20;
constexpr u32 FRAME_TIME = 16;
constexpr u32 FIXED_RATE = 0x10;
constexpr u32 LOOPING = 0x8;
}  // namespace fseq

// Blends the entry pair around time t into `out` (`width` floats per entry). A table without
// entries gives zeros.
void table_sample(u32 out, u32 table, float t, u32 width, float one) {
    const i32 n = get(table, vtable::count);
    const u32 entries = get(table, vtable::entries);
    const u32 stride = 4 * width;
    if (n <= 0 || entries == 0) {
        for (u32 c = 0; c < width; ++c) wrf(out + 4 * c, 0.0f);
        return;
    }
    const float u = (t - get(table, vtable::t0)) / (get(table, vtable::t1) - get(table, vtable::t0));
    const float g = i32_to_f32(n - 1) * u;
    const i32 i = f32_to_i32(g);
    if (i < 0 || i >= n - 1) {
        const u32 e = entries + stride * (i < 0 ? 0u : (u32)(n - 1));
        for (u32 c = 0; c < width; ++c) wrf(out + 4 * c, rdf(e + 4 * c));
        return;
    }
    const float f = g - i32_to_f32(i);
    const u32 a = entries + stride * (u32)i, b = a + stride;
    for (u32 c = 0; c < width; ++c) wrf(out + 4 * c, rdf(a + 4 * c) * (one - f) + rdf(b + 4 * c) * f);
}

// How many of a list's `stride`-byte values lie inside guest memory (none for a bad count).
u32 list_length(u32 list, u32 stride) {
    const i32 n = get(list, vlist::count);
    if (n <= 0) return 0;
    return guest_clip_len(get(list, vlist::values), (u64)(u32)n * stride) / stride;
}
}  // namespace

// a0 = output (four floats), a1 = table, f12 = t.
GUEST_FUNCTION(vec4_table_sample, 0x08BC14C0) {
    table_sample(ctx.a0(), ctx.a1(), ctx.getf(12), 4, entry::table_blend_one4.get());
}

// a0 = output (three floats), a1 = table, f12 = t. v0 = the output.
GUEST_FUNCTION(vec3_table_sample, 0x08BC1940) {
    const u32 out = ctx.a0();
    table_sample(out, ctx.a1(), ctx.getf(12), 3, entry::table_blend_one3.get());
    ctx.v0() = out;
}

// a0 = sequence, a1 = frame A out, a2 = frame B out, a3 = weight out (of frame A), f12 = t. A
// sequence without frames writes nothing.
GUEST_FUNCTION(frame_sequence_select, 0x0892564C) {
    const u32 seq = ctx.a0(), out_a = ctx.a1(), out_b = ctx.a2(), out_w = ctx.a3();
    const float t = ctx.getf(12);
    const i32 n = get(seq, fseq::count);
    const u32 frames = get(seq, fseq::frames);
    if (n <= 0 || frames == 0) return;
    const float one = entry::frame_weight_one.get();
    auto frame = [&](u32 k) { return frames + fseq::FRAME_SIZE * k; };
    auto time_of = [&](u32 k) { return rdf(frame(k) + fseq::FRAME_TIME); };
    const u32 flags = get(seq, fseq::flags);
    const u32 last = (u32)(n - 1);
    u32 a = 0, b = 0;
    float w = 0.0f;
    if ((flags & fseq::FIXED_RATE) != 0) {
        const float h = get(seq, fseq::rate) * t * get(seq, fseq::rate_scale);
        const i32 d = f32_to_i32(h);
        w = one - (h - i32_to_f32(d));
        if ((flags & fseq::LOOPING) != 0) {
            a = guest_remu((u32)d, (u32)n);
            b = guest_remu((u32)d + 1u, (u32)n);
        } else {
            auto clamp = [&](i32 v) { return v < 0 ? 0u : (u32)v > last ? last : (u32)v; };
            a = clamp(d);
            b = clamp(guest_add_i32(d, 1));
        }
    } else if (t >= time_of(last)) {
        a = b = last;
        w = 0.0f;
    } else {
        w = one;
        for (u32 v = last; v >= 1; --v) {
            if (t > time_of(v - 1)) {
                a = v - 1;
                b = v;
                w = (time_of(v) - t) / (time_of(v) - time_of(v - 1));
                break;
            }
        }
    }
    wr32(out_a, frame(a));
    wr32(out_b, frame(b));
    wrf(out_w, w);
}

// a1 = list, a2 = in/out maximum.
GUEST_FUNCTION(float_list_max, 0x08923F54) {
    const u32 list = ctx.a1(), out = ctx.a2();
    const u32 values = get(list, vlist::values);
    for (u32 i = list_length(list, 4); i-- > 0;) {
        const float v = rdf(values + 4 * i);
        if (v >= rdf(out)) wrf(out, v);
    }
}

// a1 = list, a2 = in/out minimum, a3 = in/out maximum.
GUEST_FUNCTION(float_list_min_max, 0x08923FA8) {
    const u32 list = ctx.a1(), lo = ctx.a2(), hi = ctx.a3();
    const u32 values = get(list, vlist::values);
    for (u32 i = list_length(list, 4); i-- > 0;) {
        const float v = rdf(values + 4 * i);
        if (v <= rdf(lo)) wrf(lo, v);
        if (v >= rdf(hi)) wrf(hi, v);
    }
}

// a1 = list of three-float vectors, a2 = in/out largest x, a3 = in/out largest y.
GUEST_FUNCTION(vec3_list_max_xy, 0x08924018) {
    const u32 list = ctx.a1(), out_x = ctx.a2(), out_y = ctx.a3();
    const u32 values = get(list, vlist::values);
    for (u32 i = list_length(list, 12); i-- > 0;) {
        const float x = rdf(values + 12 * i);
        if (x >= rdf(out_x)) wrf(out_x, x);
        const float y = rdf(values + 12 * i + 4);
        if (y >= rdf(out_y)) wrf(out_y, y);
    }
}

// a1 = box, a2 = vector: the box swept along the vector.
GUEST_FUNCTION(box_extend_by_vector, 0x08923EC0) {
    const u32 box = ctx.a1();
    const Vec3 v = vec3_at(ctx.a2());
    for (u32 a = 0; a < 3; ++a) {
        const u32 side = box + 8 * a + (v[a] > 0.0f ? 4u : 0u);
        wrf(side, rdf(side) + v[a]);
    }
}

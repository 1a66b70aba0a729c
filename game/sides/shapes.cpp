// The two region shapes a shape field lists: a sphere (kind 0) and a box turned by a quaternion
// (kind 1). Their stream forms, the box's constructor and the box's point query: the outward
// normal and distance of a point outside, or the direction to the nearest face from inside.
//
// The nearest-face search starts its output as the local point itself, so a point no axis
// improves on (the image's starting distance beaten by none) still gives a defined answer.
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/body_messages.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 SHAPE_KIND = 4, SHAPE_NEXT = 8;
constexpr u32 CENTRE = 12, RADIUS = 24;       // sphere
constexpr u32 BOX = 12, QUAT = 36, QUAT_W = 48;  // box: (min, max) per axis, then x, y, z, w
constexpr u32 KIND_BOX = 1;
constexpr u32 VERSION = 0;

float min_of(u32 b, u32 a) { return rdf(b + BOX + 8 * a); }
float max_of(u32 b, u32 a) { return rdf(b + BOX + 8 * a + 4); }

struct Quat {
    Vec3 u;
    float w;
};
Vec3 scale(Vec3 v, float k) { return Vec3{v.x * k, v.y * k, v.z * k}; }
Vec3 add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
// 2(u.v)u + (w^2 - u.u)v + 2w(u x v)
Vec3 rotate(Quat q, Vec3 v) {
    const float d = dot3(q.u, v);
    return add(add(scale(q.u, 2.0f * d), scale(v, q.w * q.w - dot3(q.u, q.u))), scale(cross3(q.u, v), 2.0f * q.w));
}

Vec3 nearest_face(Vec3 h, Vec3 l) {
    float best = entry::shape_face_best_start.get();
    Vec3 out = l;
    for (u32 a = 0; a < 3; ++a) {
        const float face = l[a] < 0.0f ? -h[a] : h[a];
        const float e = l[a] - face, d2 = e * e;
        if (d2 < best) {
            best = d2;
            out = l;
            out[a] = face;
        }
    }
    return out;
}

void box_query(CpuContext& ctx, u32 b, u32 p, u32 n_out, u32 d_out) {
    const Vec3 pt = vec3_at(p);
    if (gcall<entry::box_contains_point>(ctx, b + BOX, p) == 0) {
        GuestFrame frame(ctx, 12);
        gcall<entry::box_closest_offset>(ctx, b + BOX, p, frame.base());
        const Vec3 d = scale(vec3_at(frame.base()), -1.0f);
        vec3_put(n_out, d);
        const float q = dot3(d, d);
        if (q != 0.0f) {
            const float len = std::sqrt(q);
            vec3_put(n_out, scale(d, 1.0f / len));
            wrf(d_out, len);
        } else {
            wrf(d_out, 0.0f);
        }
        return;
    }
    const float f = entry::shape_box_half.get();
    Vec3 c, h;
    for (u32 a = 0; a < 3; ++a) {
        c[a] = (min_of(b, a) + max_of(b, a)) * f;
        h[a] = (max_of(b, a) - min_of(b, a)) * f;
    }
    const Vec3 l = pt - c;
    const Quat q{vec3_at(b + QUAT), rdf(b + QUAT_W)};
    Vec3 g;
    if (q.w == entry::shape_box_plain_w.get()) {
        g = nearest_face(h, l);
    } else {
        const Quat inv{scale(q.u, -1.0f), q.w};
        g = rotate(q, nearest_face(h, rotate(inv, l)));
    }
    const Vec3 d = add(c, g) - pt;
    const float s = dot3(d, d);
    vec3_put(n_out, s != 0.0f ? scale(d, 1.0f / std::sqrt(s)) : d);
    wrf(d_out, entry::shape_box_inside_distance.get());
}
}  // namespace

// a0 sphere, a1 stream.
GUEST_FUNCTION(shape_sphere_write, 0x08A0F4E0) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::stream_write_vec3>(ctx, s, o + CENTRE);
    gcall<entry::stream_write_f32>(ctx, s, rdf(o + RADIUS));
}
// a0 sphere, a1 stream: the body only from a form of version 0.
GUEST_REGION(shape_sphere_read, 0x08A0F530, 0x08A0F568) {
    using L = shape_sphere_read_label;
    switch (const L at = GUEST_LABEL(shape_sphere_read)) {
    case L::at_08A0F530: {
        const u32 o = ctx.a0(), s = ctx.a1();
        FieldReader in(ctx, s);
        if (in.word() != VERSION) break;
        gcall<entry::stream_read_vec3>(ctx, s, o + CENTRE);
        wrf(o + RADIUS, in.f32());
        break;
    }
    case L::at_08A0F568: label_fatal(ctx, at);  // the tail after the version test
    }
}

// a0 box.
GUEST_FUNCTION(shape_box_ctor, 0x08A0F594) {
    const u32 b = ctx.a0();
    wr32(b + SHAPE_KIND, KIND_BOX);
    wr32(b, entry::shape_box_vtable);
    wr32(b + SHAPE_NEXT, 0);
    for (u32 a = 0; a < 3; ++a) {
        wrf(b + BOX + 8 * a, entry::shape_box_min_start.get());
        wrf(b + BOX + 8 * a + 4, entry::shape_box_max_start.get());
    }
    GuestFrame frame(ctx, 12);
    for (const float k : {entry::shape_box_corner_a.get(), entry::shape_box_corner_b.get()}) {
        vec3_put(frame.base(), Vec3{k, k, k});
        gcall<entry::aabb_add_point>(ctx, b + BOX, frame.base());
    }
    vec3_put(b + QUAT, Vec3{0, 0, 0});
    wrf(b + QUAT_W, entry::shape_box_w_start.get());
}
// a0 box, a1 stream.
GUEST_FUNCTION(shape_box_write, 0x08A0F65C) {
    const u32 b = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::stream_write_f32_array_b>(ctx, s, b + BOX);
    gcall<entry::stream_write_vec4_f32>(ctx, s, b + QUAT);
}
GUEST_REGION(shape_box_read, 0x08A0F6B0, 0x08A0F6E8) {
    using L = shape_box_read_label;
    switch (const L at = GUEST_LABEL(shape_box_read)) {
    case L::at_08A0F6B0: {
        const u32 b = ctx.a0(), s = ctx.a1();
        FieldReader in(ctx, s);
        if (in.word() != VERSION) break;
        gcall<entry::stream_read_word_loop>(ctx, s, b + BOX);
        gcall<entry::stream_read_vec4>(ctx, s, b + QUAT);
        break;
    }
    case L::at_08A0F6E8: label_fatal(ctx, at);  // the tail after the version test
    }
}

// a0 box, a1 point, a2 normal out, a3 distance out.
GUEST_REGION(shape_box_point_query, 0x08A0F89C, 0x08A0F988, 0x08A0FA40) {
    using L = shape_box_point_query_label;
    switch (const L at = GUEST_LABEL(shape_box_point_query)) {
    case L::at_08A0F89C: box_query(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case L::at_08A0FA40: break;                 // the epilogue
    case L::at_08A0F988: label_fatal(ctx, at);  // back from the search: its registers are not described
    }
}

// a0 half extents, a1 local point, a2 output point. The later stages hold the best distance so far
// in a register nothing describes: entering there is fatal.
GUEST_REGION(box_nearest_face_point, 0x08A0F714, 0x08A0F764, 0x08A0F7B4) {
    using L = box_nearest_face_point_label;
    switch (const L at = GUEST_LABEL(box_nearest_face_point)) {
    case L::at_08A0F714: vec3_put(ctx.a2(), nearest_face(vec3_at(ctx.a0()), vec3_at(ctx.a1()))); break;
    case L::at_08A0F764:
    case L::at_08A0F7B4:
        label_fatal(ctx, at);
    }
}

// Tests on boxes that may be rotated: point inside an oriented box, the vector from a point to
// an oriented box, the separating-axis test of two oriented boxes, and an axis-aligned box
// against a rotated one. A box whose quaternion has the image's identity w takes the plain
// axis-aligned path.
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"

namespace {
namespace obox {
constexpr u32 quat = 24;  // x, y, z, w after the six bounds
[[maybe_unused]] constexpr u32 size = 40;
}  // namespace obox

namespace relation {
constexpr u32 offset = 0;  // second centre minus first, in the first box's frame
constexpr u32 axes = 12;   // the second box's three axes, one vec3 each
constexpr u32 extents = 48;
constexpr u32 size = 60;
}  // namespace relation

struct Quat {
    Vec3 v;
    float w;
};
Quat quat_at(u32 a) { return Quat{vec3_at(a), get(a, vec4::w)}; }

// Quaternion rotation of a vector, expanded without building a matrix.
Vec3 rotate(const Quat& q, Vec3 d) {
    return d * (q.w * q.w - dot3(q.v, q.v)) + q.v * (2.0f * dot3(q.v, d)) + cross3(q.v, d) * (2.0f * q.w);
}
Quat conjugate(const Quat& q) { return Quat{Vec3{-q.v.x, -q.v.y, -q.v.z}, q.w}; }

bool holds(const MinMaxBox& b, Vec3 p) {
    for (u32 i = 0; i < 3; ++i)
        if (!(b.lo[i] <= p[i] && p[i] <= b.hi[i])) return false;
    return true;
}
Vec3 centre(const MinMaxBox& b, float half) {
    return Vec3{(b.lo[0] + b.hi[0]) * half, (b.lo[1] + b.hi[1]) * half, (b.lo[2] + b.hi[2]) * half};
}
Vec3 upper(const MinMaxBox& b) { return Vec3{b.hi[0], b.hi[1], b.hi[2]}; }
// The point taken into the box's own (unrotated) frame about its centre.
Vec3 to_box_frame(const MinMaxBox& b, const Quat& q, Vec3 p, float half) {
    const Vec3 c = centre(b, half);
    return c + rotate(conjugate(q), p - c);
}
float absf(float v) { return v < 0.0f ? -v : v; }
}  // namespace

// a0 oriented box, a1 point; v0 = 1 when the point is inside (faces included).
GUEST_FUNCTION(box_contains_point, 0x0884F9C4) {
    const u32 box = ctx.a0();
    const MinMaxBox b = box_at(box);
    const Quat q = quat_at(box + obox::quat);
    Vec3 p = vec3_at(ctx.a1());
    if (q.w != entry::obb_contains_identity_w.get()) p = to_box_frame(b, q, p, entry::obb_contains_half.get());
    ctx.v0() = holds(b, p) ? 1 : 0;
}

// a0 oriented box, a1 point, a2 out: the world vector from the point to the box's nearest
// point, zero inside.
GUEST_FUNCTION(box_closest_offset, 0x0884FC0C) {
    const u32 box = ctx.a0(), point = ctx.a1(), out = ctx.a2();
    const Quat q = quat_at(box + obox::quat);
    if (q.w == entry::obb_closest_identity_w.get()) {
        gcall<entry::box_point_offset>(ctx, box, point, out);
        return;
    }
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), to_box_frame(box_at(box), q, vec3_at(point), entry::obb_closest_half.get()));
    gcall<entry::box_point_offset>(ctx, box, frame.at(0), out);
    vec3_put(out, rotate(q, vec3_at(out)));
}

// a0 the first box's half extents, a1 the relation of the second box to it. v0 = 0 as soon as
// one of the fifteen axes separates them (strictly), else 1.
GUEST_FUNCTION(obb_overlap_sat, 0x0884FE08) {
    const Vec3 e1 = vec3_at(ctx.a0());
    const u32 rel = ctx.a1();
    const Vec3 t = vec3_at(rel + relation::offset), e2 = vec3_at(rel + relation::extents);
    const Vec3 b[3] = {vec3_at(rel + relation::axes), vec3_at(rel + relation::axes + 12), vec3_at(rel + relation::axes + 24)};
    const float s = entry::obb_axis_scale.get();
    const Vec3 a[3] = {Vec3{s, 0, 0}, Vec3{0, s, 0}, Vec3{0, 0, s}};
    auto separates = [&](Vec3 l) {
        float r1 = 0.0f, r2 = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            r1 += e1[k] * absf(dot3(a[k], l));
            r2 += e2[k] * absf(dot3(b[k], l));
        }
        return absf(dot3(t, l)) > r1 + r2;
    };
    ctx.v0() = 0;
    for (u32 i = 0; i < 3; ++i)
        if (separates(a[i])) return;
    for (u32 j = 0; j < 3; ++j)
        if (separates(b[j])) return;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            if (separates(cross3(a[i], b[j]))) return;
    ctx.v0() = 1;
}

// a0 quaternion, a1 box A (turned by the quaternion about its centre), a2 box B (axis-aligned).
// v0 = 1 when they overlap, touching included.
GUEST_FUNCTION(box_overlaps_rotated_box, 0x08850590) {
    const Quat q = quat_at(ctx.a0());
    const MinMaxBox a = box_at(ctx.a1()), b = box_at(ctx.a2());
    const float one = entry::obb_rotated_identity_w.get();
    if (q.w == one) {
        bool hit = true;
        for (u32 i = 0; i < 3; ++i) hit = hit && b.lo[i] <= a.hi[i] && b.hi[i] >= a.lo[i];
        ctx.v0() = hit ? 1 : 0;
        return;
    }
    const float half = entry::obb_rotated_half.get();
    const Vec3 ca = centre(a, half), cb = centre(b, half);
    GuestFrame frame(ctx, relation::size + 12);
    const u32 rel = frame.at(0), hb = frame.at(relation::size);
    vec3_put(rel + relation::offset, ca - cb);
    vec3_put(rel + relation::axes, rotate(q, Vec3{one, 0, 0}));
    vec3_put(rel + relation::axes + 12, rotate(q, Vec3{0, one, 0}));
    vec3_put(rel + relation::axes + 24, rotate(q, Vec3{0, 0, one}));
    vec3_put(rel + relation::extents, upper(a) - ca);
    vec3_put(hb, upper(b) - cb);
    ctx.v0() = gcall<entry::obb_overlap_sat>(ctx, hb, rel);
}

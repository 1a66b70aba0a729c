// Render-data items: construction, copies, stream form and the four geometric questions each
// kind answers (point inside, overlap with an axis-aligned box, world bounds, turn about a pivot).
#include "game/models/render_data.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/render/shapes.h"

namespace {
// Working copies of vectors and quaternions. The helpers below load whole values from guest memory
// before they compute, so a result can be stored over its own source, as the turn methods do with
// an item's centre.
struct V3 {
    float x, y, z;
};
struct Q4 {
    float x, y, z, w;
};

// Returns a copy, so a later store to the same address does not change the value already loaded.
V3 v3_at(u32 a) { return {get(a, vec3f::x), get(a, vec3f::y), get(a, vec3f::z)}; }
void v3_put(u32 a, V3 v) {
    set(a, vec3f::x, v.x);
    set(a, vec3f::y, v.y);
    set(a, vec3f::z, v.z);
}
Q4 quat_of(u32 item) {
    const u32 q = item + rd_item::rotation;
    return {get(q, vec4::x), get(q, vec4::y), get(q, vec4::z), get(q, vec4::w)};
}
// Stores the four parts as given, with no normalising. Readers such as matrix_of count on unit
// length, so the caller has to supply it.
void quat_put(u32 item, Q4 q) {
    const u32 a = item + rd_item::rotation;
    set(a, vec4::x, q.x);
    set(a, vec4::y, q.y);
    set(a, vec4::z, q.z);
    set(a, vec4::w, q.w);
}

float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// v turned by q (not normalised: a quaternion of other length also scales).
V3 turn(Q4 q, V3 v) {
    // Expands q v q* without building a matrix: 2(u.v)u + 2w(u x v) + (w*w - u.u)v, where u is the
    // vector part. For q = (0, 0.7071, 0, 0.7071) and v = (1, 0, 0), ud and s are 0 and c is (0,
    // 0, -0.7071), so the result is (0, 0, -1): a quarter turn about y takes +x to -z.
    const V3 u{q.x, q.y, q.z};
    const float ud = dot(u, v), two_w = q.w + q.w, s = q.w * q.w - dot(u, u);
    const V3 c{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    return {(ud + ud) * u.x + two_w * c.x + s * v.x, (ud + ud) * u.y + two_w * c.y + s * v.y,
            (ud + ud) * u.z + two_w * c.z + s * v.z};
}
// This is the conjugate, which undoes a turn only for a quaternion of unit length.
Q4 inverse(Q4 q) { return {-q.x, -q.y, -q.z, q.w}; }

// The rotation matrix of q by rows.
void matrix_of(Q4 q, float m[9]) {
    // The terms assume unit length, and unlike turn() another length does not come out as a plain
    // scale. The layout suits column vectors: the quarter turn about y gives m[0] = 0 and m[6] =
    // -1, so mat_apply also takes (1, 0, 0) to (0, 0, -1).
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - y * (y + y) - z * (z + z);
    m[1] = x * (y + y) - z * (w + w);
    m[2] = x * (z + z) + y * (w + w);
    m[3] = x * (y + y) + z * (w + w);
    m[4] = 1.0f - x * (x + x) - z * (z + z);
    m[5] = y * (z + z) - x * (w + w);
    m[6] = x * (z + z) - y * (w + w);
    m[7] = y * (z + z) + x * (w + w);
    m[8] = 1.0f - x * (x + x) - y * (y + y);
}

V3 mat_apply(const float m[9], V3 v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// P + M (c - P).
V3 pivot_turn(const float m[9], V3 p, V3 c) {
    // Only the offset from the pivot is turned, so a point on the pivot stays put. With the
    // quarter turn about y, P = (1, 0, 0) and c = (3, 0, 0), the offset (2, 0, 0) becomes (0, 0,
    // -2) and the result is (1, 0, -2).
    const V3 t = mat_apply(m, V3{c.x - p.x, c.y - p.y, c.z - p.z});
    return {p.x + t.x, p.y + t.y, p.z + t.z};
}

void base_init(CpuContext& ctx, u32 item, u32 table, RdKind kind) {
    // The base constructor must run first: it writes the base table and kind 0, which would
    // otherwise replace the concrete class's values. Rotation and body are left for the caller to
    // fill.
    gcall<entry::renderdata_item_ctor>(ctx, item);
    set(item, rd_item::table, table);
    set(item, rd_item::kind, static_cast<u32>(kind));
}
// With a zero vector part matrix_of gives the identity whatever w is, but turn() scales by w * w,
// so w has to be 1 for both to agree.
void unit_rotation(u32 item, float w) { quat_put(item, Q4{0.0f, 0.0f, 0.0f, w}); }

// The quaternion of M x R(q) becomes the item's rotation.
void turn_rotation(CpuContext& ctx, u32 item, const float m[9]) {
    // M stands on the left, so the item's present rotation acts first and M turns the result.
    // Swapping the factors would turn about the item's own axes instead of the caller's.
    float r[9], out[9];
    matrix_of(quat_of(item), r);
    // Row i of M times column j of R. For i = 1 and j = 2 this is out[5] = m[3] * r[2] + m[4] *
    // r[5] + m[5] * r[8].
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) out[3 * i + j] = m[3 * i] * r[j] + m[3 * i + 1] * r[3 + j] + m[3 * i + 2] * r[6 + j];
    // The conversion takes guest addresses, so the nine floats go through a 36-byte guest frame.
    // The old rotation has already been read, so the result may overwrite it.
    GuestFrame frame(ctx, 36);
    for (u32 i = 0; i < 9; ++i) wrf(frame.at(4 * i), out[i]);
    gcall<entry::quat_from_matrix>(ctx, item + rd_item::rotation, frame.at(0));
}

void read_matrix(u32 a, float m[9]) {
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(a + 4 * i);
}

// Bounds of a local box turned by the item's rotation and moved by `offset`.
void turned_bounds(CpuContext& ctx, u32 item, u32 out, const float local[6], V3 offset) {
    // The local box must be given relative to the point it turns about, because the matrix carries
    // no translation. The offset then puts that point back at its place in the world.
    float r[9];
    matrix_of(quat_of(item), r);
    // The 60 bytes hold the six bounds at 0 and the nine matrix floats at 24.
    GuestFrame frame(ctx, 60);
    for (u32 i = 0; i < 6; ++i) wrf(frame.at(4 * i), local[i]);
    for (u32 i = 0; i < 9; ++i) wrf(frame.at(24 + 4 * i), r[i]);
    gcall<entry::aabb_transform>(ctx, out, frame.at(0), frame.at(24), 0u);
    const float o[3] = {offset.x, offset.y, offset.z};
    // Low and high of an axis move by the same amount, which keeps the low, high order of each
    // pair.
    for (u32 k = 0; k < 3; ++k) {
        wrf(out + 8 * k, rdf(out + 8 * k) + o[k]);
        wrf(out + 8 * k + 4, rdf(out + 8 * k + 4) + o[k]);
    }
}

// The version word in front of every item's data; v0 is set to it, and true means "read on".
bool read_version(CpuContext& ctx, u32 s) {
    // Version 0 is the one layout the readers know. On any other value they return at once with
    // that version in v0 and the item's fields untouched, and the holder's load stops there.
    const u32 version = stream_word(ctx, s);
    ctx.v0() = version;
    return version == 0;
}

// The range is in bytes, from included and to excluded, and both must be multiples of 4. Words are
// moved as integers, so float bits arrive unchanged.
void copy_words(u32 dst, u32 src, u32 from, u32 to) {
    for (u32 off = from; off < to; off += 4) wr32(dst + off, rd32(src + off));
}
}  // namespace

// ---- Base --------------------------------------------------------------------------------------
GUEST_FUNCTION(renderdata_item_ctor, 0x0892E78C) {
    // Sets just the 8 bytes of the base part. The rotation behind them keeps whatever the memory
    // held until a concrete constructor writes it.
    const u32 item = ctx.a0();
    set(item, rd_item::table, u32{entry::renderdata_item_vtable});
    set(item, rd_item::kind, 0u);
}
// Puts the base table back and releases nothing: the items own no further memory.
GUEST_FUNCTION(renderdata_item_dtor, 0x0892E7A0) { set(ctx.a0(), rd_item::table, u32{entry::renderdata_item_vtable}); }

// ---- Box ---------------------------------------------------------------------------------------
GUEST_FUNCTION(renderdata_box_ctor, 0x0892E7B0) {
    const u32 item = ctx.a0();
    base_init(ctx, item, entry::renderdata_box_vtable, RdKind::box);
    unit_rotation(item, entry::renderdata_box_unit.get());
    // One extent serves all three axes, so a new box is a cube around the origin, from -e to e.
    const float e = entry::renderdata_box_extent.get();
    for (u32 k = 0; k < 3; ++k) {
        wrf(item + rd_box::bounds + 8 * k, -e);
        wrf(item + rd_box::bounds + 8 * k + 4, e);
    }
}

// a1 six bounds, a2 quaternion.
GUEST_FUNCTION(renderdata_box_ctor_from, 0x0892E830) {
    const u32 item = ctx.a0(), bounds = ctx.a1(), q = ctx.a2();
    base_init(ctx, item, entry::renderdata_box_vtable, RdKind::box);
    // The 24 bytes are six floats in low, high pairs by axis. Together with the 16 bytes of
    // rotation they fill everything after the kind word, so no default values are needed first.
    copy_words(item + rd_box::bounds, bounds, 0, 24);
    copy_words(item + rd_item::rotation, q, 0, 16);
}

// The base destructor comes last and leaves the base table in the item, so no box operation can be
// reached through the table afterwards.
GUEST_FUNCTION(renderdata_box_dtor, 0x0892E8D0) {
    const u32 item = ctx.a0();
    set(item, rd_item::table, u32{entry::renderdata_box_vtable});
    gcall<entry::renderdata_item_dtor>(ctx, item);
}
GUEST_FUNCTION(renderdata_box_delete, 0x0892E8F8) {
    const u32 item = ctx.a0();
    // The destructor writes into the item, so it has to run before the memory is given back.
    gcall<entry::renderdata_box_dtor>(ctx, item);
    gcall<entry::cxx_operator_delete>(ctx, item);
}

// a1 stream.
GUEST_FUNCTION(renderdata_box_read, 0x0892E930) {
    const u32 item = ctx.a0(), s = ctx.a1();
    if (!read_version(ctx, s)) return;
    // Bounds come before the rotation in the stream, although the rotation comes first in memory.
    // The write method must keep the same order.
    gcall<entry::stream_read_word_loop>(ctx, s, item + rd_box::bounds);
    gcall<entry::stream_read_vec4>(ctx, s, item + rd_item::rotation);
    // Set after the stream calls so that none of their results is left in v0: the holder takes any
    // nonzero value as an unknown version and gives up on the remaining entries.
    ctx.v0() = 0;
}
GUEST_FUNCTION(renderdata_box_write, 0x0892E994) {
    const u32 item = ctx.a0(), s = ctx.a1();
    // The kind word is written here but not consumed by the read method: the holder reads it first
    // to choose which class to construct. The 0 after it is the version that read_version expects.
    gcall<entry::stream_write_u32>(ctx, s, get(item, rd_item::kind));
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::stream_write_f32_array_b>(ctx, s, item + rd_box::bounds);
    gcall<entry::stream_write_vec4_f32>(ctx, s, item + rd_item::rotation);
}

GUEST_FUNCTION(renderdata_box_clone, 0x0892EC94) {
    const u32 src = ctx.a0();
    const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_box::size);
    // The constructor supplies the table and kind, which the field copy leaves alone. The default
    // bounds and rotation it also writes are then overwritten.
    gcall<entry::renderdata_box_ctor>(ctx, item);
    gcall<entry::renderdata_box_copy_fields>(ctx, item, src);
    ctx.v0() = item;
}
// Copies from offset 8 up to 48, ten words: four of rotation and six of bounds. Table and kind are
// skipped, so both items must already be boxes.
GUEST_FUNCTION(renderdata_box_copy_fields, 0x0892ECE0) { copy_words(ctx.a0(), ctx.a1(), rd_item::rotation, rd_box::size); }

// a1 point; v0 = 1 inside (faces included).
GUEST_FUNCTION(renderdata_box_contains_point, 0x0892E9F4) {
    const u32 item = ctx.a0(), b = item + rd_box::bounds;
    V3 p = v3_at(ctx.a1());
    const Q4 q = quat_of(item);
    const float lo_x = get(b, mmbox::x_lo), hi_x = get(b, mmbox::x_hi), lo_y = get(b, mmbox::y_lo), hi_y = get(b, mmbox::y_hi),
                lo_z = get(b, mmbox::z_lo), hi_z = get(b, mmbox::z_hi);
    // Only w is compared, and exactly. Any other value, NaN included, takes the slower path
    // through the inverse turn.
    if (!(q.w == entry::renderdata_box_unturned_w.get())) {
        const float h = entry::renderdata_box_centre_scale.get();
        const V3 c{h * (hi_x + lo_x), h * (hi_y + lo_y), h * (hi_z + lo_z)};
        // The point is turned back instead of turning the box, so the plain bounds can be tested.
        // Take a box around the origin with x from -2 to 2 and z from -1 to 1, turned a quarter
        // about y: the point (0, 0, -1.5) goes back to (1.5, 0, 0) and is inside, though the
        // unturned box would miss it.
        const V3 d = turn(inverse(q), V3{p.x - c.x, p.y - c.y, p.z - c.z});
        p = V3{c.x + d.x, c.y + d.y, c.z + d.z};
    }
    // The mixed forms agree for ordinary numbers but not for NaN, so rewriting a comparison can
    // change the answer for such input. An axis whose low exceeds its high holds no point.
    const bool inside = p.x >= lo_x && !(hi_x < p.x) && !(p.y < lo_y) && !(hi_y < p.y) && !(p.z < lo_z) && hi_z >= p.z;
    ctx.v0() = inside ? 1 : 0;
}

// a1 axis-aligned box.
GUEST_FUNCTION(renderdata_box_overlaps_box, 0x0892EC40) {
    const u32 item = ctx.a0();
    // The stored bounds describe the box before its turn, so they are of use to the test only
    // together with the rotation.
    ctx.v0() = gcall<entry::box_overlaps_rotated_box>(ctx, item + rd_item::rotation, item + rd_box::bounds, ctx.a1());
}

// a1 output box.
GUEST_FUNCTION(renderdata_box_bounds, 0x0892ED34) {
    const u32 item = ctx.a0(), out = ctx.a1(), b = item + rd_box::bounds;
    const float h = entry::renderdata_box_bounds_scale.get();
    float local[6], c[3];
    for (u32 k = 0; k < 3; ++k) {
        // The centre is split off so that the turn happens about it and not about the world
        // origin. With a scale of one half, x from 2 to 6 gives c = 4 and a local range of -2 to
        // 2, and the 4 is added back after the turn.
        c[k] = h * (rdf(b + 8 * k + 4) + rdf(b + 8 * k));
        local[2 * k] = rdf(b + 8 * k) - c[k];
        local[2 * k + 1] = rdf(b + 8 * k + 4) - c[k];
    }
    turned_bounds(ctx, item, out, local, V3{c[0], c[1], c[2]});
}

// a1 pivot, a2 3x3 rotation by rows.
GUEST_FUNCTION(renderdata_box_turn_about, 0x0892EF10) {
    const u32 item = ctx.a0(), b = item + rd_box::bounds;
    const V3 pivot = v3_at(ctx.a1());
    float m[9];
    read_matrix(ctx.a2(), m);
    // Turning the box takes two parts: the rotation takes up M, and the bounds, which stay in the
    // unturned frame, are only moved to the new centre.
    turn_rotation(ctx, item, m);
    const float h = entry::renderdata_box_turn_scale.get();
    const V3 c{h * (get(b, mmbox::x_hi) + get(b, mmbox::x_lo)), h * (get(b, mmbox::y_hi) + get(b, mmbox::y_lo)),
               h * (get(b, mmbox::z_hi) + get(b, mmbox::z_lo))};
    const V3 moved = pivot_turn(m, pivot, c);
    // Both faces of an axis shift by the centre's displacement, so the size is kept. With a scale
    // of one half, x from 2 to 4, y and z from -1 to 1, the origin as pivot and a quarter turn
    // about y, the centre goes from (3, 0, 0) to (0, 0, -3): x becomes -1 to 1 and z becomes -4 to
    // -2.
    const float d[3] = {moved.x - c.x, moved.y - c.y, moved.z - c.z};
    for (u32 k = 0; k < 3; ++k) {
        wrf(b + 8 * k, rdf(b + 8 * k) + d[k]);
        wrf(b + 8 * k + 4, rdf(b + 8 * k + 4) + d[k]);
    }
}

// ---- Sphere ------------------------------------------------------------------------------------
GUEST_FUNCTION(renderdata_sphere_ctor, 0x0892FBE8) {
    const u32 item = ctx.a0();
    base_init(ctx, item, entry::renderdata_sphere_vtable, RdKind::sphere);
    // One constant gives both the quaternion's w and the starting radius, so changing it affects
    // both.
    const float one = entry::renderdata_sphere_unit.get();
    unit_rotation(item, one);
    set(item, rd_sphere::radius, one);
}
GUEST_FUNCTION(renderdata_sphere_dtor, 0x0892FC40) {
    const u32 item = ctx.a0();
    set(item, rd_item::table, u32{entry::renderdata_sphere_vtable});
    gcall<entry::renderdata_item_dtor>(ctx, item);
}
GUEST_FUNCTION(renderdata_sphere_delete, 0x0892FC68) {
    const u32 item = ctx.a0();
    gcall<entry::renderdata_sphere_dtor>(ctx, item);
    gcall<entry::cxx_operator_delete>(ctx, item);
}
GUEST_FUNCTION(renderdata_sphere_read, 0x0892FCA0) {
    const u32 item = ctx.a0(), s = ctx.a1();
    if (!read_version(ctx, s)) return;
    gcall<entry::stream_read_vec3>(ctx, s, item + rd_sphere::centre);
    // The float is read as a plain 32-bit word straight into its field. Centre, radius and
    // rotation must come in the order the write method uses.
    gcall<entry::stream_read_u32>(ctx, s, rd_sphere::radius.at(item));
    gcall<entry::stream_read_vec4>(ctx, s, item + rd_item::rotation);
    ctx.v0() = 0;
}
GUEST_FUNCTION(renderdata_sphere_write, 0x0892FD10) {
    const u32 item = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, get(item, rd_item::kind));
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::stream_write_vec3>(ctx, s, item + rd_sphere::centre);
    gcall<entry::stream_write_f32>(ctx, s, get(item, rd_sphere::radius));
    gcall<entry::stream_write_vec4_f32>(ctx, s, item + rd_item::rotation);
}
GUEST_FUNCTION(renderdata_sphere_clone, 0x0892FEC4) {
    const u32 src = ctx.a0();
    const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_sphere::size);
    gcall<entry::renderdata_sphere_ctor>(ctx, item);
    gcall<entry::renderdata_sphere_copy_fields>(ctx, item, src);
    ctx.v0() = item;
}
// Eight words from offset 8 to 40: rotation, centre and radius.
GUEST_FUNCTION(renderdata_sphere_copy_fields, 0x0892FF10) { copy_words(ctx.a0(), ctx.a1(), rd_item::rotation, rd_sphere::size); }

// Strictly inside; the rotation plays no part.
GUEST_FUNCTION(renderdata_sphere_contains_point, 0x0892FD7C) {
    const u32 item = ctx.a0();
    const V3 c = v3_at(item + rd_sphere::centre), p = v3_at(ctx.a1());
    const float r = get(item, rd_sphere::radius);
    const float dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
    // Comparing squares saves the square root. With r = 5 and an offset of (3, 4, 0), 25 > 25
    // fails, so a point on the surface is outside, and a radius of 0 does not even hold its
    // centre.
    ctx.v0() = r * r > dx * dx + dy * dy + dz * dz ? 1 : 0;
}

// Touching counts as overlap.
GUEST_FUNCTION(renderdata_sphere_overlaps_box, 0x0892FDF8) {
    const u32 item = ctx.a0(), box = ctx.a1();
    const V3 cv = v3_at(item + rd_sphere::centre);
    const float c[3] = {cv.x, cv.y, cv.z};
    float sum = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        const float lo = rdf(box + 8 * k), hi = rdf(box + 8 * k + 4);
        // The distance from the centre to the box along this axis, 0 when the centre lies between
        // the faces. For a box from 0 to 1 on each axis and the centre (2, 2, 0.5) the parts are
        // 1, 1 and 0, so the sum is 2: a radius of 1.5 overlaps (2.25 >= 2), a radius of 1 does
        // not.
        const float e = lo > c[k] ? c[k] - lo : (c[k] <= hi ? 0.0f : c[k] - hi);
        sum += e * e;
    }
    const float r = get(item, rd_sphere::radius);
    ctx.v0() = r * r >= sum ? 1 : 0;
}

GUEST_FUNCTION(renderdata_sphere_bounds, 0x0892FF5C) {
    const u32 item = ctx.a0(), out = ctx.a1();
    const V3 cv = v3_at(item + rd_sphere::centre);
    const float c[3] = {cv.x, cv.y, cv.z}, r = get(item, rd_sphere::radius);
    for (u32 k = 0; k < 3; ++k) {
        wrf(out + 8 * k, c[k] - r);
        wrf(out + 8 * k + 4, c[k] + r);
    }
}

GUEST_FUNCTION(renderdata_sphere_turn_about, 0x0892FFE8) {
    const u32 item = ctx.a0();
    const V3 pivot = v3_at(ctx.a1());
    float m[9];
    read_matrix(ctx.a2(), m);
    // The rotation changes none of the sphere's own answers, but it is copied and written to
    // streams, so it is kept in step with the turn.
    turn_rotation(ctx, item, m);
    v3_put(item + rd_sphere::centre, pivot_turn(m, pivot, v3_at(item + rd_sphere::centre)));
}

// ---- Cylinder ----------------------------------------------------------------------------------
GUEST_FUNCTION(renderdata_cylinder_ctor, 0x0892F1F0) {
    const u32 item = ctx.a0();
    base_init(ctx, item, entry::renderdata_cylinder_vtable, RdKind::cylinder);
    const float one = entry::renderdata_cylinder_unit.get();
    unit_rotation(item, one);
    // The centre is that of the top face, so the new cylinder reaches from y = -height up to y = 0
    // and is not centred on the origin.
    v3_put(item + rd_cylinder::centre, V3{0.0f, 0.0f, 0.0f});
    set(item, rd_cylinder::radius, one);
    set(item, rd_cylinder::height, one);
}
GUEST_FUNCTION(renderdata_cylinder_dtor, 0x0892F260) {
    const u32 item = ctx.a0();
    set(item, rd_item::table, u32{entry::renderdata_cylinder_vtable});
    gcall<entry::renderdata_item_dtor>(ctx, item);
}
GUEST_FUNCTION(renderdata_cylinder_delete, 0x0892F288) {
    const u32 item = ctx.a0();
    gcall<entry::renderdata_cylinder_dtor>(ctx, item);
    gcall<entry::cxx_operator_delete>(ctx, item);
}
GUEST_FUNCTION(renderdata_cylinder_read, 0x0892F2C0) {
    const u32 item = ctx.a0(), s = ctx.a1();
    if (!read_version(ctx, s)) return;
    gcall<entry::stream_read_vec3>(ctx, s, item + rd_cylinder::centre);
    // Radius comes before height, as in the write method. Both are single words, so a swap would
    // go unnoticed by the stream and only show in the shape.
    gcall<entry::stream_read_u32>(ctx, s, rd_cylinder::radius.at(item));
    gcall<entry::stream_read_u32>(ctx, s, rd_cylinder::height.at(item));
    gcall<entry::stream_read_vec4>(ctx, s, item + rd_item::rotation);
    ctx.v0() = 0;
}
GUEST_FUNCTION(renderdata_cylinder_write, 0x0892F33C) {
    const u32 item = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, get(item, rd_item::kind));
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::stream_write_vec3>(ctx, s, item + rd_cylinder::centre);
    gcall<entry::stream_write_f32>(ctx, s, get(item, rd_cylinder::radius));
    gcall<entry::stream_write_f32>(ctx, s, get(item, rd_cylinder::height));
    gcall<entry::stream_write_vec4_f32>(ctx, s, item + rd_item::rotation);
}
GUEST_FUNCTION(renderdata_cylinder_clone, 0x0892F76C) {
    const u32 src = ctx.a0();
    const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_cylinder::size);
    gcall<entry::renderdata_cylinder_ctor>(ctx, item);
    gcall<entry::renderdata_cylinder_copy_fields>(ctx, item, src);
    ctx.v0() = item;
}
// Nine words from offset 8 to 44: rotation, centre, radius and height.
GUEST_FUNCTION(renderdata_cylinder_copy_fields, 0x0892F7B8) { copy_words(ctx.a0(), ctx.a1(), rd_item::rotation, rd_cylinder::size); }

// The top face is included, the bottom face too; the side wall is not.
GUEST_FUNCTION(renderdata_cylinder_contains_point, 0x0892F3B4) {
    const u32 item = ctx.a0();
    const V3 c = v3_at(item + rd_cylinder::centre);
    V3 p = v3_at(ctx.a1());
    const Q4 q = quat_of(item);
    if (!(q.w == entry::renderdata_cylinder_unturned_w.get())) {
        // The turn goes about the centre of the top face, the same point the bounds and the pivot
        // turn work from, and not about the middle of the body.
        const V3 d = turn(inverse(q), V3{p.x - c.x, p.y - c.y, p.z - c.z});
        p = V3{c.x + d.x, c.y + d.y, c.z + d.z};
    }
    const float r = get(item, rd_cylinder::radius), h = get(item, rd_cylinder::height);
    // With c.y = 10 and h = 4, y from 6 to 10 passes, both ends included. A negative height leaves
    // no y that passes.
    if (c.y - h > p.y || p.y > c.y) return void(ctx.v0() = 0);
    const float dz = c.z - p.z, dx = c.x - p.x;
    // Only x and z count here, since the point is already in the cylinder's upright frame.
    ctx.v0() = r * r > dz * dz + dx * dx ? 1 : 0;
}

GUEST_FUNCTION(renderdata_cylinder_overlaps_box, 0x0892F5E4) {
    const u32 item = ctx.a0(), box = ctx.a1();
    const V3 c = v3_at(item + rd_cylinder::centre);
    const float r = get(item, rd_cylinder::radius), h = get(item, rd_cylinder::height);
    // The test works on the box around the cylinder, so an overlap near its vertical edges counts
    // even where the round wall is not reached. With r = 1, a spot 0.9 off in both x and z is
    // about 1.27 from the axis yet within this box.
    const float local[6] = {c.x - r, c.x + r, c.y - h, c.y, c.z - r, c.z + r};
    GuestFrame frame(ctx, 24);
    for (u32 i = 0; i < 6; ++i) wrf(frame.at(4 * i), local[i]);
    ctx.v0() = gcall<entry::box_overlaps_rotated_box>(ctx, item + rd_item::rotation, frame.at(0), box);
}

GUEST_FUNCTION(renderdata_cylinder_bounds, 0x0892F80C) {
    const u32 item = ctx.a0(), out = ctx.a1();
    const float r = get(item, rd_cylinder::radius), h = get(item, rd_cylinder::height);
    // Measured from the top face's centre, so y runs from -h to 0. With r = 1, h = 4 and a quarter
    // turn about z that takes -y to +x, the result spans x from 0 to 4 and y from -1 to 1 around
    // that centre.
    const float local[6] = {-r, r, -h, 0.0f, -r, r};
    turned_bounds(ctx, item, out, local, v3_at(item + rd_cylinder::centre));
}

GUEST_FUNCTION(renderdata_cylinder_turn_about, 0x0892F950) {
    const u32 item = ctx.a0();
    const V3 pivot = v3_at(ctx.a1());
    float m[9];
    read_matrix(ctx.a2(), m);
    turn_rotation(ctx, item, m);
    // Moving the top centre is enough: the body hangs from it along the direction the rotation
    // gives, so radius and height stay as they are.
    v3_put(item + rd_cylinder::centre, pivot_turn(m, pivot, v3_at(item + rd_cylinder::centre)));
}

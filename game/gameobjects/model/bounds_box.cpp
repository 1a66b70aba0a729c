// The box shape and its shape base: construction, replacing the six values, widening flat axes,
// the bounding sphere's radius, the twelve triangles of a placed box, and the two ray tests
// (bounding sphere then the exact box in its own frame, and the bounding sphere alone).
#include "game/math/transform.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"

namespace {
float pair_value(u32 box, u32 axis, u32 second) { return rdf(box + bbox::pairs + 8 * axis + 4 * second); }

Vec3 centre(u32 box, float k) {
    Vec3 c{};
    for (u32 i = 0; i < 3; ++i) c[i] = (pair_value(box, i, 0) + pair_value(box, i, 1)) * k;
    return c;
}

void widen(u32 box) {
    const float amount = entry::bounds_box_widen.get();
    for (u32 i = 0; i < 3; ++i) {
        const u32 second = box + bbox::pairs + 8 * i + 4;
        if (rdf(second) == pair_value(box, i, 0)) wrf(second, rdf(second) + amount);
    }
}

void update_sphere(u32 box) {
    const Vec3 c = centre(box, entry::bounds_box_mid.get());
    Vec3 h{};
    for (u32 i = 0; i < 3; ++i) h[i] = pair_value(box, i, 1) - c[i];
    set(box, bbox::radius, std::sqrt(std::fabs(dot3(h, h))));
}

void base_fields(u32 box, u32 table, u16 id) {
    set(box, bbox::vtable, table);
    for (u32 off = 4; off <= 28; off += 4) wr32(box + off, 0);
    set(box, bbox::category_bits, (u16)0);
    set(box, bbox::shape_id, id);
    set(box, bbox::word, 0u);
}

// R v and transpose(R) v for nine floats by rows at r.
Vec3 rotate(u32 r, Vec3 v) { return mat3_apply(mat3_at(r), v); }
Vec3 rotate_back(u32 r, Vec3 v) { return mat3_apply_transposed(mat3_at(r), v); }

bool skipped(u32 box, u32 query) { return (get(box, bbox::category_bits) & get(query, query::exclude_mask)) != 0; }

void record_hit(u32 box, u32 result, float distance, Vec3 normal) {
    set(result, qresult::distance, distance);
    set(result, qresult::object_word_a, -1);
    set(result, qresult::object_word_b, -1);
    set(result, qresult::surface_attr, get(box, bbox::category_bits));
    set(result, qresult::surface_id, get(box, bbox::shape_id));
    vec3_put(result + qresult::normal, normal);
}
}  // namespace

// a0 object, a1 shape id (low half).
GUEST_FUNCTION(shape_base_ctor, 0x08867840) { base_fields(ctx.a0(), entry::shape_base_vtable, (u16)ctx.a1()); }

// a0 box: a flat axis (second value equal to the first) gets the widening amount added to its
// second value.
GUEST_FUNCTION(bounds_box_widen_degenerate, 0x0886787C) { widen(ctx.a0()); }

// a0 box, f12..f17 the six values (x, x, y, y, z, z).
GUEST_FUNCTION(bounds_box_ctor_floats, 0x0886847C) {
    const u32 box = ctx.a0();
    base_fields(box, entry::shape_base_vtable, bbox::NO_SHAPE_ID);
    set(box, bbox::vtable, entry::bounds_box_vtable);
    for (u32 i = 0; i < 6; ++i) wrf(box + bbox::pairs + 4 * i, ctx.getf(12 + i));
    widen(box);
    update_sphere(box);
}

// a0 box, a1 six floats in pair order (x, x, y, y, z, z). The shape base is set up first, with
// no shape id, then the box's own table; the values go in as given, flat axes are widened and the
// radius follows.
GUEST_FUNCTION(bounds_box_ctor, 0x0886851C) {
    const u32 box = ctx.a0(), values = ctx.a1();
    base_fields(box, entry::shape_base_vtable, bbox::NO_SHAPE_ID);
    set(box, bbox::vtable, entry::bounds_box_vtable);
    for (u32 i = 0; i < 6; ++i) wrf(box + bbox::pairs + 4 * i, rdf(values + 4 * i));
    widen(box);
    update_sphere(box);
}

// a0 box, a1 six floats in pair order. Category, shape id and table stay.
GUEST_FUNCTION(bounds_box_set, 0x08868598) {
    const u32 box = ctx.a0(), values = ctx.a1();
    for (u32 i = 0; i < 6; ++i) wrf(box + bbox::pairs + 4 * i, rdf(values + 4 * i));
    widen(box);
    update_sphere(box);
}

// a0 box.
GUEST_FUNCTION(bounds_box_update_sphere, 0x088685F4) { update_sphere(ctx.a0()); }

// a0 box, a1 most triangles (signed), a2 address of the output pointer, a3 translation, t0
// rotation (nine floats by rows) or 0: v0 the number of triangles written, the pointer moved
// past them. What the registers hold at the two labels inside is not known.
GUEST_REGION(bounds_box_emit_triangles, 0x088678F8, 0x08867960, 0x08867970) {
    using L = bounds_box_emit_triangles_label;
    switch (const L at = GUEST_LABEL(bounds_box_emit_triangles)) {
    case L::at_088678F8: {
        const u32 box = ctx.a0(), cursor = ctx.a2(), tr = ctx.a3(), rot = ctx.t0();
        const i32 most = (i32)ctx.a1();
        if (most < 1 || rd32(cursor) == 0) {
            ctx.v0() = 0;
            break;
        }
        const Vec3 t = vec3_at(tr);
        Vec3 corner[8];
        for (u32 i = 0; i < 8; ++i) {
            Vec3 p{pair_value(box, 0, (i >> 2) & 1u), pair_value(box, 1, (i >> 1) & 1u), pair_value(box, 2, i & 1u)};
            if (rot != 0) p = rotate(rot, p);
            corner[i] = p + t;
        }
        u32 written = 0;
        for (u32 row = 0; row < bbox::TRIANGLES && (i32)written < most; ++row) {
            Vec3 v[3];
            for (u32 k = 0; k < 3; ++k) {
                const u32 index = rd32(entry::box_triangle_corner_table + 12 * row + 4 * k);
                if (index >= 8) runtime_fatal("box_triangle_corner_table: corner index out of range");  // guard: bound
                v[k] = corner[index];
            }
            const u32 out = rd32(cursor);
            for (u32 k = 0; k < 3; ++k) vec3_put(out + box_triangle::corners + 12 * k, v[k]);
            float len = 0.0f;
            vec3_put(out + box_triangle::normal, vec3_unit_or_zero(cross3(v[1] - v[0], v[2] - v[0]), len, UnitScale::divide));
            wr32(cursor, out + box_triangle::size);
            ++written;
        }
        ctx.v0() = written;
        break;
    }
    case L::at_08867960:
    case L::at_08867970:
        label_fatal(ctx, at);
    }
}

// a0 box, a1 translation, a2 rotation (nine floats by rows), a3 query, t0 result: v0 = 1 when a
// hit nearer than the result's was recorded. The bounding sphere rejects first; the exact test
// runs on the ray brought into the box's frame.
GUEST_REGION(ray_test_sphere_then_box, 0x08867CB8, 0x08867D24) {
    switch (const ray_test_sphere_then_box_label at = GUEST_LABEL(ray_test_sphere_then_box)) {
    case ray_test_sphere_then_box_label::at_08867CB8: {
        const u32 box = ctx.a0(), tr = ctx.a1(), rot = ctx.a2(), q = ctx.a3(), result = ctx.t0();
        ctx.v0() = [&]() -> u32 {
            if (skipped(box, q)) return 0u;
            const Vec3 t = vec3_at(tr);
            GuestFrame frame(ctx, 64);
            const u32 c = frame.at(0), dist = frame.at(12), o = frame.at(16), d = frame.at(28), n = frame.at(40),
                      inside = frame.at(52);
            vec3_put(c, rotate(rot, centre(box, entry::ray_box_mid.get())) + t);
            if (gcall<entry::ray_sphere_intersect>(ctx, q + query::origin, q + query::direction, c, dist, 0u,
                                                   get(box, bbox::radius)) == 0)
                return 0u;
            if (!(get(result, qresult::distance) > rdf(dist))) return 0u;
            vec3_put(o, rotate_back(rot, vec3_at(q + query::origin) - t));
            vec3_put(d, rotate_back(rot, vec3_at(q + query::direction)));
            wr8(inside, 0);
            if (gcall<entry::ray_box_intersect>(ctx, o, d, box + bbox::pairs, dist, 0u, inside, n) == 0) return 0u;
            if (!(rdf(dist) < get(result, qresult::distance))) return 0u;
            record_hit(box, result, rdf(dist), rotate(rot, vec3_at(n)));
            set(result, qresult::object_byte, rd8(inside));
            return 1u;
        }();
        break;
    }
    case ray_test_sphere_then_box_label::at_08867D24:
        label_fatal(ctx, at);
    }
}

// a0 box, a1 translation, a2 query, a3 result: v0 = 1 when a hit on the bounding sphere nearer
// than the result's was recorded; the normal points from the centre to the hit point.
GUEST_REGION(ray_test_sphere_only, 0x08868274, 0x088682AC) {
    switch (const ray_test_sphere_only_label at = GUEST_LABEL(ray_test_sphere_only)) {
    case ray_test_sphere_only_label::at_08868274: {
        const u32 box = ctx.a0(), tr = ctx.a1(), q = ctx.a2(), result = ctx.a3();
        ctx.v0() = [&]() -> u32 {
            if (skipped(box, q)) return 0u;
            GuestFrame frame(ctx, 16);
            const u32 c = frame.at(0), dist = frame.at(12);
            const Vec3 w = centre(box, entry::ray_sphere_mid.get()) + vec3_at(tr);
            vec3_put(c, w);
            if (gcall<entry::ray_sphere_intersect>(ctx, q + query::origin, q + query::direction, c, dist, 0u,
                                                   get(box, bbox::radius)) == 0)
                return 0u;
            const float t = rdf(dist);
            if (!(t < get(result, qresult::distance))) return 0u;
            const Vec3 p = vec3_at(q + query::origin) + vec3_at(q + query::direction) * t;
            float len = 0.0f;
            record_hit(box, result, t, vec3_unit_or_zero(p - w, len, UnitScale::divide));
            return 1u;
        }();
        break;
    }
    case ray_test_sphere_only_label::at_088682AC:
        label_fatal(ctx, at);
    }
}

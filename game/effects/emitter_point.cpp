// A random point in or on an effect emitter's shape (box, sphere or ellipsoid). Coordinates come
// from the emitter's own two-word generator, so a given generator state repeats its points; only
// the face of a box surface is chosen by the game's global generator.
#include <cmath>
#include "game/effects/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace shape {
constexpr Field<i32, 0> kind;
constexpr Field<float, 4> p0;   // box min x; sphere radius; ellipsoid x radius
constexpr Field<float, 8> p1;   // box max x; ellipsoid y radius
constexpr Field<float, 12> p2;  // box min y; ellipsoid z radius
constexpr Field<u32, 28> flags;
constexpr u32 size = 32;
static_assert(fields_fit(size, kind, p0, p1, p2, flags));
constexpr i32 BOX = 1;
constexpr i32 SPHERE = 2;
constexpr i32 ELLIPSOID = 3;
constexpr u32 SURFACE = 0x1;
}  // namespace shape
constexpr u32 BOX_FACES = 6;
// Rejection sampling keeps about half of its draws; a run this long means the shape's limits
// cannot be met.
constexpr u32 REJECTION_LIMIT = 1u << 20;

// One step of the emitter's generator as a number in [0, 1).
float unit(u32 gen) { return u32_to_f32(game_rng_step(gen) >> 1) * entry::emitter_unit_scale.get(); }

// Axis a of a box: its minimum and maximum.
float box_lo(u32 s, u32 a) { return rdf(s + 4 + 8 * a); }
float box_hi(u32 s, u32 a) { return rdf(s + 8 + 8 * a); }
float box_between(u32 s, u32 a, u32 gen) {
    const float lo = box_lo(s, a);
    const float u = unit(gen);
    const float hi = box_hi(s, a);
    return lo + u * (hi - lo);
}

Vec3 box_point(u32 s, u32 gen) {
    Vec3 p;
    if ((get(s, shape::flags) & shape::SURFACE) == 0) {
        for (u32 a = 0; a < 3; ++a) p[a] = box_between(s, a, gen);
        return p;
    }
    const u32 face = game_rng_below(entry::rng_main, BOX_FACES);
    for (u32 a = 0; a < 3; ++a) {
        if (face == 2 * a)
            p[a] = box_lo(s, a);
        else if (face == 2 * a + 1)
            p[a] = box_hi(s, a);
        else
            p[a] = box_between(s, a, gen);
    }
    return p;
}

// A point of the unit ball (or its surface, scaled to the image's length) by rejection.
Vec3 ball_point(u32 s, u32 gen) {
    const float offset = entry::emitter_cube_offset.get();
    const float upper = entry::emitter_radius_sq_max.get(), lower = entry::emitter_radius_sq_min.get();
    const bool surface = (get(s, shape::flags) & shape::SURFACE) != 0;
    LoopBound bound("emitter point rejection", REJECTION_LIMIT);
    for (;;) {
        bound.step();
        Vec3 p;
        for (u32 a = 0; a < 3; ++a) p[a] = 2.0f * unit(gen) + offset;
        const float d2 = dot3(p, p);
        if (d2 > upper) continue;
        if (!surface) return p;
        if (d2 < lower) continue;
        return p * (upper / std::sqrt(d2));
    }
}
}  // namespace

// a0 = output vector, a1 = shape record, a2 = the emitter's generator. v0 = the output.
GUEST_FUNCTION(emitter_random_point, 0x08925D08) {
    const u32 out = ctx.a0(), s = ctx.a1(), gen = ctx.a2();
    Vec3 p;
    switch (get(s, shape::kind)) {
    case shape::BOX:
        p = box_point(s, gen);
        break;
    case shape::SPHERE:
        p = ball_point(s, gen);
        p = p * get(s, shape::p0);
        break;
    case shape::ELLIPSOID: {
        const Vec3 b = ball_point(s, gen);
        p = Vec3{b.x * get(s, shape::p0), b.y * get(s, shape::p1), b.z * get(s, shape::p2)};
        break;
    }
    default:
        p = vec3_at(entry::vec3_zero);
        break;
    }
    vec3_put(out, p);
    ctx.v0() = out;
}

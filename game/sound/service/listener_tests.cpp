// Whether any listener of the current frame is near a point, inside a box (turned by a
// quaternion or not) or inside axis-aligned bounds. The emitters ask these, and gameplay code
// asks them on its own.
#include <cmath>
#include "game/sound/cues/entries.h"
#include "game/sound/service/listener_tests.h"
#include "game/toolkit/toolkit.h"
#include "game/render/shapes.h"
#include "game/math/geometry.h"

namespace {
constexpr i32 MOST_LISTENERS = 4;

struct V3 {
    float x, y, z;
};
V3 v3_at(u32 at) { return {get(at, vec3f::x), get(at, vec3f::y), get(at, vec3f::z)}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The listeners of the table; the count is kept within the table's four records.
i32 listener_count() {
    const i32 n = entry::sound_listener_count.get();
    return n < 0 ? 0 : (n > MOST_LISTENERS ? MOST_LISTENERS : n);
}
V3 listener(i32 i) { return v3_at(entry::sound_listener_positions + 12u * (u32)i); }
}  // namespace

bool sound_listener_within(u32 point, float r) {
    const V3 p = v3_at(point);
    const float r2 = r * r;
    for (i32 i = 0; i < listener_count(); ++i) {
        const V3 l = listener(i);
        const V3 d{p.x - l.x, p.y - l.y, p.z - l.z};
        if (r2 > dot(d, d)) return true;
    }
    return false;
}

// a0 = point, f12 = radius: v0 = 1 when a listener is closer than the radius (strictly).
GUEST_FUNCTION(sound_in_listener_range, 0x089139E4) { ctx.v0() = sound_listener_within(ctx.a0(), ctx.getf(12)) ? 1u : 0u; }

// a0 = bounds as six floats, a low and a high value per axis (x, then y, then z): v0 = 1 when a
// listener lies within them, edges included.
GUEST_FUNCTION_DIRECT(sound_listener_in_bounds) {
    const u32 b = ctx.a0();
    ctx.v0() = 0;
    for (i32 i = 0; i < listener_count(); ++i) {
        const V3 l = listener(i);
        if (get(b, mmbox::x_lo) <= l.x && l.x <= get(b, mmbox::x_hi) && get(b, mmbox::y_lo) <= l.y && l.y <= get(b, mmbox::y_hi) &&
            get(b, mmbox::z_lo) <= l.z && l.z <= get(b, mmbox::z_hi))
            return void(ctx.v0() = 1);
    }
}

// a0 = centre, a1 = half extents, a2 = quaternion (x, y, z, w) or 0: v0 = 1 when a listener is
// inside the box, edges included. The offset to the listener is turned into the box's own frame
// by the quaternion's conjugate first.
GUEST_FUNCTION_DIRECT(sound_listener_in_box) {
    const V3 c = v3_at(ctx.a0()), h = v3_at(ctx.a1());
    const u32 q = ctx.a2();
    ctx.v0() = 0;
    for (i32 i = 0; i < listener_count(); ++i) {
        const V3 l = listener(i);
        V3 d{c.x - l.x, c.y - l.y, c.z - l.z};
        if (q != 0) {
            const V3 u{-get(q, vec4::x), -get(q, vec4::y), -get(q, vec4::z)};
            const float w = get(q, vec4::w);

            const float ud = 2.0f * dot(u, d), k = w * w - dot(u, u), w2 = 2.0f * w;
            const V3 cross{u.y * d.z - u.z * d.y, u.z * d.x - u.x * d.z, u.x * d.y - u.y * d.x};
            d = {ud * u.x + k * d.x + w2 * cross.x, ud * u.y + k * d.y + w2 * cross.y, ud * u.z + k * d.z + w2 * cross.z};
        }
        if (std::fabs(d.x) <= h.x && std::fabs(d.y) <= h.y && std::fabs(d.z) <= h.z) return void(ctx.v0() = 1);
    }
}

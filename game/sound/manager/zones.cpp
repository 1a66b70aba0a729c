// Ambience zones: spheres, upright cylinders and boxes (optionally turned) that say whether a
// point lies inside and how strongly the zone's track plays there, with an optional sound region
// the listener must be inside (or outside) of; the zone message that switches a zone's flags; and
// the zone's region from load to release.
#include <cmath>
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/zones.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include "game/render/shapes.h"

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_short_zone_log("sound: zone message too short");
}  // namespace

namespace {

// The zone message's payload: a clear mask, the value of the cleared bits and the zone's id.
namespace zone_msg {
constexpr Field<u32, 0> mask;
constexpr Field<u32, 4> value;
constexpr Field<u32, 8> zone;
constexpr u32 size = 12;
static_assert(fields_fit(size, mask, value, zone));
constexpr u16 KIND = 156;
}  // namespace zone_msg

// The offset from the zone's centre, taken into the zone's own frame unless the zone is unturned
// (its w equals `unturned`): turned by the conjugate of the zone's quaternion.
Vec3 local(u32 z, Vec3 p, Vec3 centre, float unturned) {
    const Vec3 d = p - centre;
    const float w = get(z, szone::quat_w);
    if (w == unturned) return d;
    const Vec3 q{-get(z, szone::quat_x), -get(z, szone::quat_y), -get(z, szone::quat_z)};
    return q * (2.0f * dot3(q, d)) + d * (w * w - dot3(q, q)) + cross3(q, d) * (2.0f * w);
}

Vec3 box_centre(u32 z, float scale) {
    const u32 b = z + szone::outer_box;
    return Vec3{(get(b, mmbox::x_lo) + get(b, mmbox::x_hi)) * scale, (get(b, mmbox::y_lo) + get(b, mmbox::y_hi)) * scale,
                (get(b, mmbox::z_lo) + get(b, mmbox::z_hi)) * scale};

}

bool in_outer_box(u32 z, Vec3 p) {
    const u32 b = z + szone::outer_box;
    for (u32 i = 0; i < 3; ++i)
        if (!(rdf(b + 8 * i) <= p[i] && p[i] <= rdf(b + 8 * i + 4))) return false;
    return true;
}

bool zone_contains(CpuContext& ctx, u32 z, u32 point) {
    const Vec3 p = vec3_at(point);
    const float unturned = entry::zone_inside_unturned_w.get();
    bool inside;
    switch (get(z, szone::shape)) {
    case szone::SPHERE: {
        const Vec3 d = p - vec3_at(z + szone::centre);
        const float r = get(z, szone::outer_radius);
        inside = dot3(d, d) <= r * r;
        break;
    }
    case szone::CYLINDER: {
        const Vec3 d = local(z, p, vec3_at(z + szone::centre), unturned);
        const float r = get(z, szone::outer_radius);
        inside = 2.0f * std::fabs(d.y) <= get(z, szone::outer_height) && d.x * d.x + d.z * d.z <= r * r;
        break;
    }
    default:
        if (get(z, szone::quat_w) == unturned) {
            inside = in_outer_box(z, p);
        } else {
            const Vec3 c = box_centre(z, entry::zone_inside_centre_scale.get());
            inside = in_outer_box(z, c + local(z, p, c, unturned));
        }
        break;
    }
    if (!inside) return false;
    const u32 region = get(z, szone::region), flags = get(z, szone::flags);
    if (region == 0 || (flags & szone::F_REGION) == 0) return true;
    const bool r = gcall<entry::renderdata_holder_contains_point>(ctx, region, point) != 0;
    return (flags & szone::F_REGION_INVERTED) ? !r : r;
}

// The factor of one box axis: `full` inside the inner interval, falling to 0 at the outer bound
// of the side the coordinate lies on. The fall-off fraction is worked out first and only then
// scaled by `full`, in that order, so the rounding is the game's.
float axis_factor(float c, float inner_lo, float inner_hi, float outer_lo, float outer_hi, float full) {
    if (c < inner_lo) return (outer_lo - c) / (outer_lo - inner_lo) * full;
    if (c > inner_hi) return (outer_hi - c) / (outer_hi - inner_hi) * full;
    return full;
}

float zone_weight(u32 z, u32 point) {
    const Vec3 p = vec3_at(point);
    const float k = entry::zone_full_weight.get();
    const auto clamp_k = [k](float x) { return x < 0.0f ? 0.0f : (x > k ? k : x); };
    switch (get(z, szone::shape)) {
    case szone::SPHERE: {
        const Vec3 d = p - vec3_at(z + szone::centre);
        const float dist = std::sqrt(dot3(d, d));
        const float inner = get(z, szone::inner_radius), outer = get(z, szone::outer_radius);
        if (dist <= inner) return k;
        if (dist > outer) return 0.0f;
        return clamp_k((outer - dist) / (outer - inner));
    }
    case szone::CYLINDER: {
        const Vec3 d = local(z, p, vec3_at(z + szone::centre), k);
        const float h = 2.0f * std::fabs(d.y);
        const float ih = get(z, szone::inner_height), oh = get(z, szone::outer_height);
        float v;
        if (h <= ih)
            v = k;
        else if (h > oh)
            v = 0.0f;
        else
            v = k * (oh - h) / (oh - ih);
        const float r = std::sqrt(d.x * d.x + d.z * d.z);
        const float inner = get(z, szone::inner_radius), outer = get(z, szone::outer_radius);
        if (r <= inner) return k * v;
        if (r <= outer) return (outer - r) / (outer - inner) * v;
        return 0.0f;
    }
    default: {
        Vec3 q = p;
        if (get(z, szone::quat_w) != k) {
            const Vec3 c = box_centre(z, entry::zone_weight_centre_scale.get());
            q = c + local(z, p, c, k);
        }
        const u32 in = z + szone::inner_box, out = z + szone::outer_box;
        float w = 1.0f;
        for (u32 i = 0; i < 3; ++i)
            w *= axis_factor(q[i], rdf(in + 8 * i), rdf(in + 8 * i + 4), rdf(out + 8 * i), rdf(out + 8 * i + 4),
                             i == 0 ? k : 1.0f);
        return w;
    }
    }
}

// The zone array and its count come from the level file: a count beyond any file is not walked.
u32 zone_by_id(u32 id) {
    const i32 n = (i32)entry::zone_count.get();
    const u32 array = entry::zone_array.get();
    if (array == 0 || n <= 0 || n > szone::LIMIT) return 0;
    for (u32 i = 0; i < (u32)n; ++i) {
        const u32 z = array + szone::size * i;
        if (get(z, szone::id) == id) return z;
    }
    return 0;
}
}  // namespace

// a0 zone, a1 point; v0 = 1 inside the outer shape (and the region test, when the zone asks).
GUEST_FUNCTION_DIRECT(sound_zone_contains) { ctx.v0() = zone_contains(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 zone, a1 point the inside test accepted; f0 = the weight there.
GUEST_FUNCTION_DIRECT(sound_zone_weight) { ctx.setf(0, zone_weight(ctx.a0(), ctx.a1())); }

// a0 zone id; v0 = the first zone with that id, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_zone_find_by_id) { ctx.v0() = zone_by_id(ctx.a0()); }

// a0 message. Zone messages set the flag bits of their mask to the message's value. The payload
// comes from the network: one shorter than the three words is dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_zone_on_message) {
    const u32 m = ctx.a0();
    if (get(m, netmsg::kind) != zone_msg::KIND) return;
    const u32 data = get(m, netmsg::payload);
    if (get(m, netmsg::size) < zone_msg::size || data == 0) {
        g_short_zone_log.printf("sound: zone message with %u payload bytes dropped", get(m, netmsg::size));
        return;
    }
    const u32 z = zone_by_id(get(data, zone_msg::zone));
    if (z == 0) return;
    const u32 mask = get(data, zone_msg::mask);
    set(z, szone::flags, (get(z, szone::flags) & ~mask) | (mask & get(data, zone_msg::value)));
}

// a0 zone: no region yet.
GUEST_FUNCTION_DIRECT(sound_zone_init) { set(ctx.a0(), szone::region, 0u); }

// a0 zone: its region is destroyed (through its class) and forgotten.
GUEST_FUNCTION_DIRECT(sound_ambience_zone_release) {
    const u32 z = ctx.a0();
    if (const u32 region = get(z, szone::region)) gcall_virtual(ctx, region, 0x4_vb);
    set(z, szone::region, 0u);
}

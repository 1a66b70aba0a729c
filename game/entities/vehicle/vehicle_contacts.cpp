// What a vehicle does with its collisions: each frame the machine that simulates it walks the
// bodies and the level surfaces its body touched in the last step, and every contact ends in the
// impact damage (or, for a class with an impact effect, in the one-time event pair). A vehicle
// lying on its back while one particular action runs ends that action instead. Flying vehicles
// also damage whatever rests on their top face.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"

using namespace vehicle;

namespace {
constexpr u32 STARFIGHTER = 0x8004, VEHICLE_801D = 0x801D;
constexpr u32 RESPONSE_FIRST_TYPE = STARFIGHTER, RESPONSE_COUNT = 27;
constexpr u32 OVERTURN_ACTION = 0x409B8404u;
constexpr u16 KIND_IMPACT_EVENT = 0x809E, KIND_IMPACT_LOCAL = 0x809F, KIND_DAMAGE = 0x8001;
constexpr u32 IMPACT_EVENT_SIZE = 8;
constexpr u32 DAMAGE_CAUSE = 0x9E500986u;
constexpr u32 PARTNER_NONE = OBJECT_ID_NONE;
constexpr float HALF_PI = 1.5707964f;
// Walks of the simulation's contact lists: far more entries than one step can make.
constexpr u32 CONTACT_LIMIT = 4096;

constexpr VOff no_impact_damage = 24_vb;   // () -> non-zero: immune
constexpr VOff impact_threshold = 716_vb;  // (partner, f12 amount) -> f0
constexpr VOff impact_factor = 720_vb;     // (f12 amount) -> f0
constexpr VOff surface_angle_limit = 712_vb;  // () -> f0, radians

// The simulation's two contact records.
namespace body_touch {
constexpr Field<u32, 4> owner_id;
constexpr Field<u32, 8> next;
}  // namespace body_touch
namespace surface_touch {
constexpr u32 normal = 0;  // three floats
constexpr Field<u32, 20> next;
}  // namespace surface_touch
// The body's shape record behind a simulation handle: its local bounds.
constexpr Field<u32, 16> handle_shape;
namespace shape_bounds {
constexpr Field<float, 4> x0;
constexpr Field<float, 8> x1;
[[maybe_unused]] constexpr Field<float, 12> y0;
constexpr Field<float, 16> y1;
constexpr Field<float, 20> z0;
constexpr Field<float, 24> z1;
}  // namespace shape_bounds

u32 type_of(u32 obj) { return get(id_base_of(obj), oroot::type_id); }
u32 flags_of(u32 v) { return get(v, vehicle::flags); }

float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The speed a vehicle brings into a collision: its velocity's length, never below +1092 (a NaN
// length gives +1092).
float impact_speed(u32 v) {
    const float s = length(vec3_at(v + local_velocity)), floor = get(v, vehicle::speed);
    return s >= floor ? s : floor;
}
float capped(float x) {
    const float k = entry::impact_amount_cap.get();
    return k >= x ? x : k;
}

Mat3 rotation_of(CpuContext& ctx, u32 self) { return mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation)); }

// The damage message's payload: a reset hit record with the amount, the vehicle as instigator
// and its controlling player.
void fill_damage(CpuContext& ctx, u32 self, u32 p, float amount) {
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, ref_slot::amount, amount);
    set(p, ref_slot::instigator, id_of(self));
    set(p, ref_slot::source, gcall_virtual(ctx, self, controllable::vslot::controller_id));
}

// Element (r, c) of the vehicle's rotation, nine floats by rows at `rot`.
float rot_el(u32 rot, u32 r, u32 c) { return rdf(rot + 4 * (3 * r + c)); }

bool overturned(CpuContext& ctx, u32 self) {
    const u32 rot = gcall_virtual(ctx, self, controllable::vslot::rotation);
    const float y = rot_el(rot, 1, 1) * entry::overturn_probe_length.get();
    return std::fabs(y + entry::overturn_probe_offset.get()) < entry::overturn_tolerance.get();
}

bool contacts_enabled(u32 self) {
    if (get(self, world_obj::sim_handle) == 0) return false;
    const u32 f = get(self, controllable::control_flags);
    if ((f & controllable::LOCAL_CONTROL) != 0) return true;
    if ((f & controllable::PLAYER_CONTROLLER) != 0) return false;
    return entry::net_host_handler.get() != 0;
}

void impact(CpuContext& ctx, u32 self, u32 partner, float amount) {
    gcall<entry::vehicle_impact_damage>(ctx, self, partner, amount);
}

// Two vehicles meet: unless they are linked or of one group, both take their summed speeds.
void vehicle_collision(CpuContext& ctx, u32 self, u32 other, u32 other_id, float amount) {
    const u32 own_id = id_of(self);
    if (get(other, cone_link_id) == own_id) return;
    if (get(self, group_id) != OBJECT_ID_NONE && get(self, group_id) == get(other, group_id)) return;
    float x = amount;
    if ((flags_of(other) & NO_STATE_CLIPS) == 0) x = impact_speed(other) + amount;
    const float y = capped(x);
    impact(ctx, other, own_id, y);
    impact(ctx, self, other_id, y);
}
}  // namespace

// ---- Contact processing -------------------------------------------------------------------------
// a0 vehicle; v0 1 when this machine handles its contacts.
GUEST_FUNCTION(vehicle_contacts_enabled, 0x08A7403C) { ctx.v0() = contacts_enabled(ctx.a0()) ? 1u : 0u; }

// a0 vehicle; v0 1 when it lies on its back (its up axis, probed, ends near the offset).
GUEST_FUNCTION(vehicle_is_overturned, 0x08A73820) { ctx.v0() = overturned(ctx, ctx.a0()) ? 1u : 0u; }

// a0 vehicle: every body and surface contact of the last step goes to its response. While the
// watched action runs, a vehicle found on its back ends that action and handles nothing more.
GUEST_FUNCTION(vehicle_contacts_process, 0x08A7407C) {
    const u32 self = ctx.a0();
    if (!contacts_enabled(self)) return;
    const u32 handle = get(self, world_obj::sim_handle);
    u32 e = gcall<entry::simbody_get_word368>(ctx, handle);
    const u32 holder = get(self, controllable::components);
    const u32 cur = holder != 0 ? get(holder, compholder::current) : 0u;
    const bool watch = cur != 0 && get(cur, action_comp::id) == OVERTURN_ACTION;
    const bool skip_surfaces = (get(self, flags_b) & BLEND_PAUSED) != 0;
    LoopBound bodies("vehicle body contacts", CONTACT_LIMIT);
    for (; e != 0; e = get(e, body_touch::next)) {
        bodies.step();
        if (watch && overturned(ctx, self)) {
            set(self, flags, flags_of(self) | FOUND_OVERTURNED);
            gcall<entry::holder_stop_current>(ctx, holder, 0u);
            return;
        }
        gcall<entry::vehicle_body_contact>(ctx, self, e);
    }
    if ((flags_of(self) & NO_STATE_CLIPS) != 0) return;
    e = gcall<entry::simbody_get_word372>(ctx, handle);
    if (e == 0 || skip_surfaces) return;
    LoopBound surfaces("vehicle surface contacts", CONTACT_LIMIT);
    for (; e != 0; e = get(e, surface_touch::next)) {
        surfaces.step();
        if (watch && overturned(ctx, self)) {
            gcall<entry::holder_stop_current>(ctx, holder, 0u);
            return;
        }
        gcall<entry::vehicle_surface_contact>(ctx, self, e);
    }
}

// ---- Impact damage ------------------------------------------------------------------------------
// a0 vehicle, a1 partner id (999: none), f12 impact amount. A class with an impact effect sends
// its event pair once (not for the partner it is bound to); otherwise an impact at or above the
// class's threshold damages the vehicle and plays its impact sound.
GUEST_FUNCTION(vehicle_impact_damage, 0x08A7394C) {
    const u32 self = ctx.a0(), partner = ctx.a1();
    const float amount = ctx.getf(12);
    const u32 id = id_of(self);
    const u32 effect = get(self, dynamics_key);
    if (effect != 0 && (get(self, flags_c) & DRIFT_DAMPING) == 0 && (flags_of(self) & IMPACT_EVENT_SENT) == 0) {
        const u32 bound_to = get(self, body_link_id);
        if (bound_to != OBJECT_ID_NONE && partner != PARTNER_NONE && bound_to == partner) return;
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_IMPACT_EVENT}, IMPACT_EVENT_SIZE, 0u, 0u)) {
            const u32 p = get(m, netmsg::payload);
            wr32(p + 4, partner);
            wr32(p, effect);
            set(m, netmsg::id, id);
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            set(m, netmsg::route, id);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_IMPACT_LOCAL}, 0u, 0u, 0u)) {
            gcall_virtual(ctx, self, controllable::vslot::message_handler, m);
            gcall<entry::netmsg_release>(ctx, m);
            set(self, flags, flags_of(self) | IMPACT_EVENT_SENT);
        }
        return;
    }
    const float threshold = gcall_virtual_f(ctx, self, impact_threshold, partner, amount);
    if (threshold > amount) return;
    if (gcall_virtual(ctx, self, no_impact_damage) != 0) return;
    const float least = entry::impact_least_amount.get();
    const float a = amount >= least ? amount : least;
    const float health = get(self, world_obj::max_health);
    const float delta = entry::game_delta.get();
    const float factor = gcall_virtual_f(ctx, self, impact_factor, a);
    const float d = a * health * delta * factor;
    object_message_send(ctx, u32{KIND_DAMAGE}, ref_slot::size, 0u, id_base_of(self), id, [&](u32, u32 p) {
        fill_damage(ctx, self, p, d);
        set(p, ref_slot::cause, DAMAGE_CAUSE);
    });
    gcall<entry::vehicle_voice_play_908>(ctx, self);
}

// ---- Top face -----------------------------------------------------------------------------------
// a0 flying vehicle, a1 the object touching it: a damage message to the object when a point
// just above its origin lies in the prism over the vehicle's inset top face.
GUEST_FUNCTION(vehicle_top_contact_damage, 0x08A74510) {
    const u32 self = ctx.a0(), other = ctx.a1();
    const u32 type = type_of(self);
    if (type != VEHICLE_801D && type != STARFIGHTER) return;
    if (gcall<entry::class_flag_query_ref>(ctx, self) != 0) return;
    if (gcall<entry::vehicle_property_bool_get_6C819C3F>(ctx, self) != 0) return;
    const u32 h = get(self, world_obj::sim_handle);
    if (h == 0) return;
    const u32 s = get(h, handle_shape);
    if (s == 0) return;
    const float x0 = get(s, shape_bounds::x0), x1 = get(s, shape_bounds::x1), y1 = get(s, shape_bounds::y1);
    const float z0 = get(s, shape_bounds::z0), z1 = get(s, shape_bounds::z1);
    const Vec3 pos = vec3_at(gcall_virtual(ctx, other, controllable::vslot::position));
    const Vec3 q{pos.x, pos.y + entry::top_face_lift.get(), pos.z};
    const float k = entry::top_face_inset.get();
    const Vec3 local[4] = {{x0 + k, y1, z0 + k}, {x0 + k, y1, z1 - k}, {x1 - k, y1, z1 - k}, {x1 - k, y1, z0 + k}};
    Vec3 w[4];
    for (u32 i = 0; i < 4; ++i) {
        const Mat3 r = rotation_of(ctx, self);
        const Vec3 p = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
        const Vec3 c = local[i];
        w[i] = {mat_el(r, 0, 0) * c.x + mat_el(r, 0, 1) * c.y + mat_el(r, 0, 2) * c.z + p.x,
                mat_el(r, 1, 0) * c.x + mat_el(r, 1, 1) * c.y + mat_el(r, 1, 2) * c.z + p.y,
                mat_el(r, 2, 0) * c.x + mat_el(r, 2, 1) * c.y + mat_el(r, 2, 2) * c.z + p.z};
    }
    const float height = entry::top_face_edge_height.get();
    auto up = [&](Vec3 e) { return sub(Vec3{e.x, e.y + height, e.z}, e); };
    const Vec3 a = w[0], b = w[1], c = w[2], d = w[3];
    const Vec3 n[5] = {vec3_unit_or_zero(cross(sub(b, a), sub(d, a)), UnitScale::divide), vec3_unit_or_zero(cross(up(a), sub(b, a)), UnitScale::divide),
                       vec3_unit_or_zero(cross(up(b), sub(c, b)), UnitScale::divide), vec3_unit_or_zero(cross(up(c), sub(d, c)), UnitScale::divide),
                       vec3_unit_or_zero(cross(up(d), sub(a, d)), UnitScale::divide)};
    const Vec3 from[5] = {a, a, c, c, a};
    for (u32 i = 0; i < 5; ++i)
        if (dot(n[i], sub(q, from[i])) < 0.0f) return;
    object_message_send(ctx, u32{KIND_DAMAGE}, ref_slot::size, 0u, id_base_of(self), id_of(other), [&](u32 m, u32 p) {
        fill_damage(ctx, self, p, entry::top_face_damage.get());
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}

// ---- Responses ----------------------------------------------------------------------------------
// a0 vehicle, a1 surface contact: the vehicle is damaged by its own speed, except a vehicle other
// than a starfighter (without an impact effect) that meets the surface at a glancing angle.
GUEST_FUNCTION(vehicle_surface_contact, 0x08A73B8C) {
    const u32 self = ctx.a0(), e = ctx.a1();
    const Vec3 n = vec3_at(e + surface_touch::normal);
    const Vec3 w{-n.x, -n.y, -n.z};
    const u32 rot = gcall_virtual(ctx, self, controllable::vslot::rotation);
    const float z = entry::surface_forward_probe.get();
    const Vec3 f{rot_el(rot, 0, 2) * z, rot_el(rot, 1, 2) * z, rot_el(rot, 2, 2) * z};
    float c = dot(f, w);
    const float floor = entry::surface_cosine_floor.get();
    if (!(c >= floor)) c = floor;
    if (!(z >= c)) c = z;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    // The arc cosine through the unit's arc sine, which answers in quarter turns.
    const float angle = (1.0f - vq::asin_q(c)) * HALF_PI;
    if (type_of(self) != STARFIGHTER) {
        const float limit = gcall_virtual_f(ctx, self, surface_angle_limit);
        if (limit < angle && get(self, dynamics_key) == 0) return;
    }
    impact(ctx, self, PARTNER_NONE, impact_speed(self));
}

// a0 vehicle, a1 body contact: the partner found by its owner's id answers by its type through
// the image's table of responses. The table's targets are the labels after the entry; entering
// the routine at one of them from outside is fatal, since its registers are not described.
GUEST_REGION(vehicle_body_contact, 0x08A73E1C, 0x08A73F18, 0x08A73F24, 0x08A73F28, 0x08A73F2C, 0x08A73F40, 0x08A73F58) {
    using L = vehicle_body_contact_label;
    if (const L at = GUEST_LABEL(vehicle_body_contact); at != L::at_08A73E1C) label_fatal(ctx, at);
    const u32 self = ctx.a0(), e = ctx.a1();
    const u32 id = get(e, body_touch::owner_id);
    const u32 other = gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, id, 1u);
    if (get(self, dynamics_key) != 0) impact(ctx, self, id, 0.0f);
    if (other == 0) return;
    float amount = capped(impact_speed(self));
    if ((flags_of(self) & NO_STATE_CLIPS) != 0) amount = 0.0f;
    const u32 index = type_of(other) - RESPONSE_FIRST_TYPE;
    if (index >= RESPONSE_COUNT) return impact(ctx, self, id, amount);
    switch (const L at = GUEST_LABEL_AT(vehicle_body_contact, entry::body_contact_responses, index)) {
    case L::at_08A73F18: gcall<entry::vehicle_top_contact_damage>(ctx, self, other); break;
    case L::at_08A73F58: vehicle_collision(ctx, self, other, id, amount); break;
    case L::at_08A73F40: impact(ctx, self, id, amount); break;
    case L::at_08A73F24:
    case L::at_08A73F28:
    case L::at_08A73F2C: break;
    case L::at_08A73E1C: label_fatal(ctx, at);  // the table never names the routine's own entry
    }
}

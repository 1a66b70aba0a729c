// The physics item's frame step. The simulation moves the body; here the item keeps its own
// idea of its velocity, drives the body itself when it is guided, held or veering, and looks for
// the things that set it off: a touch of its body, the ground coming near, an enemy close by.
// An item tied to another object goes when that object does. The three triggers are tried one
// after the other and each one that fires sets the item off, whether or not an earlier one did;
// the rest of the step runs after them all the same.
#include <cmath>

#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/simulation/entries.h"

using namespace pitem;

namespace {
constexpr u32 GUIDED_KIND = 0xF968C3BBu, FOLLOWING_KIND = 0x8AF75923u;
// Items of this definition live only as long as the object they are tied to.
constexpr u32 TIED_DEFINITION = 0x3E2C2AC5u;
constexpr u32 SKIP_REMOVED = 1;
// The simulation part's position and rotation queries and its velocity setter (the slot before
// its position setter; the transform setter sits at 0x34).
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_ROTATION = 0x18_vb, VT_SIM_SET_VELOCITY = 0x28_vb;
// The replicated object's velocity query. Its carry point for a held item (out, 0, 0, offset
// vector, f12 0) and the controllable entity's answer whether the items it holds stay with it
// sit at slots the image's tables give (`item_carry_point_slot`, `item_holder_keeps_items_slot`).
constexpr VOff VT_VELOCITY = 0x38_vb;
// A record of the body's list of touching bodies: the id of the object that owns the other body.
constexpr Field<u32, 4> contact_object_id;

u32 handle_of(u32 item) { return get(item_sim_part(item), simo::handle); }
Vec3 sim_position(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, rsim_sim_part(obj), VT_SIM_POSITION)); }
float length_of(Vec3 v) { return std::sqrt(std::fabs(dot3(v, v))); }

void set_body_velocity(CpuContext& ctx, u32 item, Vec3 v) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), v);
    gcall_virtual(ctx, item_sim_part(item), VT_SIM_SET_VELOCITY, frame.at(0));
}

// At or below 0 only: a life that is no number does not count as dead.
bool dead(u32 obj) { return get(rsim_sim_part(obj), simo::health) <= 0.0f; }

void follow_holder(CpuContext& ctx, u32 item, float dt) {
    const u32 id = get(item, holder);
    if (id == OBJECT_ID_NONE) return;
    const u32 h = gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, id, SKIP_REMOVED);
    if (h == 0 || dead(h) || root_removing(h, rsim::TABLE_FLAVOUR)) {
        gcall<entry::item_release>(ctx, item, id);
        return;
    }
    if (const u32 f = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED))
        if (gcall_virtual_at(ctx, f, entry::item_holder_keeps_items_slot.get()) == 0) {
            gcall<entry::item_release>(ctx, item, id);
            return;
        }
    Vec3 carry{};
    {
        GuestFrame frame(ctx, 12);
        gcall_virtual_at(ctx, h, entry::item_carry_point_slot.get(), frame.at(0), 0u, 0u, u32{entry::vec3_zero}, 0.0f);
        carry = vec3_at(frame.at(0));
    }
    const Vec3 hv = vec3_at(gcall_virtual(ctx, h, VT_VELOCITY));
    const Vec3 d = carry + hv * dt - vec3_at(gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION));
    const float s = dot3(d, d);
    const float dist = s != 0.0f ? std::sqrt(std::fabs(s)) : 0.0f;
    const Vec3 n = s != 0.0f ? d * (1.0f / dist) : d;
    float speed = get(item, launch_speed);
    if (dist < entry::item_hold_near.get() && speed > length_of(vec3_at(gcall_virtual(ctx, h, VT_VELOCITY))))
        speed *= entry::item_hold_near_factor.get();
    set_body_velocity(ctx, item, n * speed);
    gcall<entry::item_holder_link_set>(ctx, item, item_id(item));
}

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::item_draw_scale.get(); }

void veer(CpuContext& ctx, u32 item) {
    const float c = entry::item_unit.get();
    Vec3 spin = vec3_at(item + SPIN);
    if (dot3(spin, spin) == 0.0f) {
        const float u1 = draw(), u2 = draw();
        const float mag = get(item, spin_magnitude), k = entry::item_veer_scale.get();
        spin.x = mag * (2.0f * u1 + entry::item_veer_offset.get());
        spin.y = mag * (u2 * k + k);
        spin.z = std::fabs(spin.x) + std::fabs(spin.z);
        vec3_put(item + SPIN, spin);
    }
    const float ramp_time = get(item, veer_time), past = get(item, age) - get(item, lifetime);
    float g = c;
    if (ramp_time > 0.0f) g = (c / ramp_time) * (ramp_time >= past ? past : ramp_time);
    const Vec3 v = spin * g;
    const u32 r = gcall_virtual(ctx, item_sim_part(item), VT_SIM_ROTATION);
    auto m = [&](u32 i) { return rdf(r + 4 * i); };
    const Vec3 w{m(0) * v.x + m(1) * v.y + m(2) * v.z, m(3) * v.x + m(4) * v.y + m(5) * v.z, m(6) * v.x + m(7) * v.y + m(8) * v.z};
    const Vec3 n = vec3_unit_or_zero(w + vec3_at(gcall_virtual(ctx, item, VT_VELOCITY)));
    set_body_velocity(ctx, item, n * length_of(vec3_at(item + VELOCITY)));
}

void motion_step(CpuContext& ctx, u32 item, float dt) {
    const u32 f = get(item, flags);
    const Vec3 velocity = vec3_at(item + VELOCITY);
    if (get(item, kind) == GUIDED_KIND) {
        const Vec3 v = velocity + vec3_at(item + ACCELERATION) * dt;
        vec3_put(item + VELOCITY, v);
        set_body_velocity(ctx, item, v);
    } else if ((f & HELD) != 0) {
        follow_holder(ctx, item, dt);
    } else if (get(item, lifetime) > 0.0f && get(item, lifetime) < get(item, age) && dot3(velocity, velocity) > 0.0f) {
        veer(ctx, item);
    } else {
        vec3_put(item + PREV_VELOCITY, velocity);
        if (dt != 0.0f) {
            const Vec3 p = vec3_at(gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION));
            vec3_put(item + VELOCITY, (p - vec3_at(item + PREV_POSITION)) * (entry::item_unit.get() / dt));
        }
    }
}

// A touch of the body sets the item off.
void contact_trigger(CpuContext& ctx, u32 item) {
    const u32 h = handle_of(item);
    if ((get(item, flags) & CONTACT_TRIGGER) == 0 || h == 0 || gcall<entry::simbody_test_flag26>(ctx, h) == 0) return;
    u32 struck = OBJECT_ID_NONE;
    if (gcall<entry::simbody_test_flag27>(ctx, h) != 0) {
        const u32 r = gcall<entry::item_contact_object>(ctx, item);
        if (r == 0) return;
        struck = get(r, contact_object_id);
    }
    gcall<entry::item_detonate>(ctx, item, struck);
}

// The ground within the probe's reach sets the item off, its children first.
void ground_trigger(CpuContext& ctx, u32 item) {
    const float reach = get(item, ground_probe);
    if (reach == 0.0f) return;
    GuestFrame frame(ctx, 24 + query::size);
    const u32 origin = frame.at(0), dir = frame.at(12), q = frame.at(24);
    vec3_put(origin, vec3_at(gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION)));
    vec3_put(dir, Vec3{0.0f, entry::item_unit.get(), 0.0f});
    gcall<entry::query_init_a>(ctx, q, origin, dir, item_id(item), entry::item_probe_length.get());
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (!(get(r, qresult::distance) <= reach)) return;
    gcall<entry::item_release_children>(ctx, item);
    gcall<entry::item_detonate>(ctx, item, OBJECT_ID_NONE);
}

// An enemy entity within the radius sets the item off; the first one in table order that does
// ends the walk.
void proximity_trigger(CpuContext& ctx, u32 item) {
    const float radius = get(item, proximity_radius);
    if (radius == entry::item_veer_offset.get()) return;
    const Vec3 p = vec3_at(gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION));
    const float r2 = radius * radius;
    id_table_each(ctx, entry::entity_id_table, SKIP_REMOVED != 0, Flavour::id_vbase, [&](u32 e) {
        const Vec3 d = p - sim_position(ctx, e);
        if (!(dot3(d, d) < r2)) return false;
        return gcall<entry::item_hostile_touch>(ctx, item, get(e, rsim::team)) != 0;
    });
}

// An item tied to an object goes once that object is gone or dead.
void tied_check(CpuContext& ctx, u32 item) {
    if (get(item, definition) != TIED_DEFINITION) return;
    const u32 link = item_thrower(item);
    const u32 o = link != OBJECT_ID_NONE ? id_table_find(entry::entity_id_table, link, true, Flavour::id_vbase) : 0u;
    if (o == 0 || dead(o)) gcall<entry::object_msg2_apply_and_post>(ctx, item_object_part(item));
}

void update(CpuContext& ctx, u32 item) {
    const float dt = entry::game_delta.get();
    set(item, age, get(item, age) + dt);
    motion_step(ctx, item, dt);
    contact_trigger(ctx, item);
    ground_trigger(ctx, item);
    gcall<entry::item_send_pose>(ctx, item);
    if ((get(item, flags) & STICKY) != 0) gcall<entry::item_surface_check>(ctx, item);
    if (get(item, kind) == FOLLOWING_KIND) gcall<entry::item_follow_target>(ctx, item);
    proximity_trigger(ctx, item);
    vec3_put(item + PREV_POSITION, vec3_at(gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION)));
    tied_check(ctx, item);
    gcall<entry::rotating_object_update>(ctx, item_body_part(item));
    gcall<entry::replicated_update_base>(ctx, item);
}
}  // namespace

// a0 item: one frame of the item's own behaviour on top of the simulation's.
GUEST_FUNCTION(item_update, 0x08AB0F54) { update(ctx, ctx.a0()); }

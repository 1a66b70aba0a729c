// The one way a physics item comes into the world: the kind picks the class (a pickup, the
// returning blade or a plain item), the definition's properties fill in how it triggers, blows
// up, veers and splits, and the owner gives it its team, its start point, the body its own body
// never touches and, when the definition asks, part of its velocity. The guided kind gets a
// constant acceleration that takes it to its target.
#include <cmath>

#include "game/engine/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_spawn.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/logic/rules/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

using namespace pitem;

namespace {
constexpr u32 DEFINITION_CATEGORY = 0x8B251982u;
constexpr u32 KIND_BLADE = 0x1B6790DCu, KIND_GUIDED = 0xF968C3BBu, KIND_PLACED_EXACTLY = 0x29893637u;
constexpr u16 FLYER_TYPE = 0x8004;
constexpr u32 SKIP_REMOVED = 1, KEEP_REMOVED = 0;
constexpr u32 SHAPE_PLAIN = 1, SHAPE_FLYER_OWNED = 2;
constexpr u32 TEAM_BIT_UPRIGHT_THRUST = 1u << 1;

// Property names of the item definitions.
constexpr u32 P_GRAVITY = 0x77BA7A21u, P_CONTACT = 0x87BA7997u, P_DETONATE_AT_EXPIRY = 0xC2E97CD4u, P_FUSE = 0x06940745u,
              P_INHERIT = 0x312FA6D8u, P_BLAST = 0x95A33BE7u, P_DAMAGE_OTHER = 0xBDDE31C2u, P_DAMAGE_SOLDIER = 0x8FBB8757u,
              P_HELD = 0x972F54B9u, P_PROXIMITY = 0x9011D1A5u, P_CHILD_OUTWARD = 0x0A0BEAA3u, P_CHILD_SPEED = 0x51DDDCABu,
              P_CHILD_RING = 0x0F12E0F9u, P_GROUND_PROBE = 0x7CF0A3E3u, P_CHILD_DEFINITION = 0xC933750Eu,
              P_CHILD_COUNT = 0x3080B8DFu, P_ARM_TIME = 0xB258EF41u, P_STICKY = 0x972243FEu, P_LIFETIME = 0xFA30C190u,
              P_SPIN = 0x10D41A5Bu, P_VEER_TIME = 0x0F13A2D7u, P_USE_SECOND_KEY = 0x05D22BB3u, P_SECOND_KEY = 0x06854FA1u,
              P_FIRST_KEY = 0x0035E57Du, P_ALONG_VELOCITY = 0xC1F02951u, P_FLIGHT_TIME = 0xE164DA1Du;

// The simulation part's position, rotation and velocity setter.
constexpr VOff VS_POSITION = 0x14_vb, VS_ROTATION = 0x18_vb, VS_SET_VELOCITY = 0x28_vb;


u32 find_replicated(CpuContext& ctx, u32 id, u32 skip) {
    return gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, id, skip);
}
u16 type_of(u32 obj) { return get(rsim_object_part(obj), oroot::type_id); }
Vec3 sim_position(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, rsim_sim_part(obj), VS_POSITION)); }
Vec3 velocity_of(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, obj, item_vslot::velocity)); }
u32 definition_table(CpuContext& ctx, u32 def) {
    GuestFrame frame(ctx, 4);
    gcall<entry::registry_find>(ctx, DEFINITION_CATEGORY, def, frame.base());
    return rd32(frame.base());
}

// The guided kind's constant acceleration: straight at a target that the aim test accepts,
// else along the owner's forward axis (upwards for the owners whose team has bit 1).
Vec3 guided_acceleration(CpuContext& ctx, u32 def, u32 pos, u32 vel, u32 owner_id, u32 target_id) {
    const u32 owner = find_replicated(ctx, owner_id, SKIP_REMOVED);
    if (owner == 0) return {0.0f, 0.0f, 0.0f};
    const u32 target = find_replicated(ctx, target_id, SKIP_REMOVED);
    if (target != 0 && type_of(target) != FLYER_TYPE) {
        const float t = param_float(ctx, definition_table(ctx, def), P_FLIGHT_TIME, entry::item_spawn_arm_time_default.get());
        const Vec3 target_at = sim_position(ctx, target);
        const Vec3 d = target_at - vec3_at(pos), v = vec3_at(vel);
        const Vec3 g = v * (t * t * entry::item_guided_aim_scale.get());
        if (dot3(d - g, g) >= 0.0f) {
            const float k = entry::item_guided_numerator.get() / (entry::item_guided_divisor.get() * (t * t));
            return (d - v * t) * k;
        }
    }
    const u32 r = gcall_virtual(ctx, rsim_sim_part(owner), VS_ROTATION);
    Vec3 f{rdf(r + 8), rdf(r + 20), rdf(r + 32)};
    if ((gcall<entry::object_team_get>(ctx, rsim_object_part(owner), 0u) & TEAM_BIT_UPRIGHT_THRUST) != 0)
        f = {0.0f, entry::item_guided_numerator.get(), 0.0f};
    return f * entry::item_guided_thrust.get();
}

u32 new_item(CpuContext& ctx, u32 def, u32 kind_hash) {
    const u32 item = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::item_ctor>(ctx, item, def, kind_hash, OBJECT_ID_NONE);
    return item;
}

void put_flag(u32 item, u32 bit, u32 on) { set(item, flags, (on & 0xFFu) != 0 ? get(item, flags) | bit : get(item, flags) & ~bit); }

// The definition's values, read in the order the game reads them.
void configure(CpuContext& ctx, u32 item, u32 table, u32 remote, u32 tag_word, bool& inherit) {
    const u32 body = get(item_sim_part(item), simo::handle);
    const u32 gravity = param_bool(ctx, table, P_GRAVITY, 1u);
    if (body != 0) gcall<entry::simbody_set_flag29>(ctx, body, gravity);
    put_flag(item, CONTACT_TRIGGER, param_bool(ctx, table, P_CONTACT, 0u));
    put_flag(item, DETONATE_AT_EXPIRY, param_bool(ctx, table, P_DETONATE_AT_EXPIRY, 0u));
    float fuse = param_float(ctx, table, P_FUSE, 0.0f);
    if (fuse <= 0.0f) fuse = entry::item_spawn_fuse_default.get();
    set(item_body_part(item), rot::countdown, fuse);
    inherit = (param_bool(ctx, table, P_INHERIT, remote) & 0xFFu) != 0;
    set(item, blast_radius, param_float(ctx, table, P_BLAST, entry::item_spawn_blast_default.get()));
    set(item, damage_other, param_float(ctx, table, P_DAMAGE_OTHER, entry::item_guided_thrust.get()));
    set(item, damage_soldier, param_float(ctx, table, P_DAMAGE_SOLDIER, entry::item_guided_thrust.get()));
    put_flag(item, HELD, param_bool(ctx, table, P_HELD, 0u));
    set(item, proximity_radius, param_float(ctx, table, P_PROXIMITY, entry::item_spawn_proximity_default.get()));
    set(item, child_outward, param_float(ctx, table, P_CHILD_OUTWARD, 0.0f));
    set(item, child_speed, param_float(ctx, table, P_CHILD_SPEED, 0.0f));
    set(item, child_ring_radius, param_float(ctx, table, P_CHILD_RING, 0.0f));
    set(item, ground_probe, param_float(ctx, table, P_GROUND_PROBE, 0.0f));
    set(item, child_definition, param_ref(ctx, table, P_CHILD_DEFINITION, 0u));
    set(item, child_count, param_int(ctx, table, P_CHILD_COUNT, 0u));
    set(item, arm_time, param_float(ctx, table, P_ARM_TIME, entry::item_spawn_arm_time_default.get()));
    put_flag(item, STICKY, param_bool(ctx, table, P_STICKY, 0u));
    set(item, lifetime, param_float(ctx, table, P_LIFETIME, 0.0f));
    set(item, spin_magnitude, param_float(ctx, table, P_SPIN, 0.0f));
    set(item, veer_time, param_float(ctx, table, P_VEER_TIME, 0.0f));
    set(item, tag, tag_word);
}

// The model keys of the simulation part: the definition names either the second key (which
// then counts alone) or the first one, whose presence the flag word mirrors.
void name_keys(CpuContext& ctx, u32 item, u32 table, u32 owner) {
    const u32 sim = item_sim_part(item);
    if ((param_bool(ctx, table, P_USE_SECOND_KEY, 0u) & 0xFFu) != 0) {
        set(sim, simo::def_key, param_ref(ctx, table, P_SECOND_KEY, 0u));
        set(sim, simo::flags, get(sim, simo::flags) & ~simo::OVERRIDE_MIRROR);
        set(sim, simo::def_override, 0u);
        set(sim, simo::timer_on, 0u);
        set(sim, simo::aux, 0u);
    } else {
        const u32 key = param_ref(ctx, table, P_FIRST_KEY, 0u);
        set(sim, simo::def_override, key);
        set(sim, simo::timer_on, 0u);
        const u32 f = get(sim, simo::flags) & ~simo::OVERRIDE_MIRROR;
        set(sim, simo::flags, key != 0 ? f | simo::OVERRIDE_MIRROR : f);
    }
    gcall<entry::sim_object_shape_update>(ctx, sim);
    if (get(sim, simo::def_key) == 0 && get(sim, simo::def_override) == 0)
        gcall<entry::sim_object_set_shape_key>(ctx, sim, owner != 0 && type_of(owner) == FLYER_TYPE ? SHAPE_FLYER_OWNED : SHAPE_PLAIN);
}

// The owner's body (or that of what the owner is linked to) is one the item's body never
// touches. A body that is switched off is looked up again through the world objects.
void exclude_owner_body(CpuContext& ctx, u32 item, u32 owner_id) {
    const u32 body = get(item_sim_part(item), simo::handle);
    if (body == 0) return;
    const u32 owner = find_replicated(ctx, owner_id, SKIP_REMOVED);
    if (owner == 0) return;
    u32 id = owner_id, holder_obj = owner;
    if (const u32 link = get(rsim_sim_part(owner), simo::partner); link != OBJECT_ID_NONE) {
        id = link;
        holder_obj = find_replicated(ctx, link, SKIP_REMOVED);
    }
    u32 other = holder_obj != 0 ? get(rsim_sim_part(holder_obj), simo::handle) : 0u;
    if (other == 0 || gcall<entry::simbody_is_disabled>(ctx, other) != 0) {
        other = 0;
        if (const u32 world = gcall<entry::id_table_find_u>(ctx, u32{entry::object_id_table}, id, SKIP_REMOVED))
            other = gcall<entry::object_sim_handle>(ctx, world);
    }
    if (other != 0) gcall<entry::simbody_set_word360>(ctx, body, static_cast<u32>(get(other, simhandle::body_id)));
}

// Near its owner, a moving owner's velocity leads the start point; an item a flyer drops far
// from the craft starts at the craft itself.
void place(CpuContext& ctx, u32 item, u32 owner, u32 kind_hash, u32 pos) {
    if (owner == 0 || kind_hash == KIND_PLACED_EXACTLY) {
        gcall_virtual(ctx, item, item_vslot::set_position, pos);
        return;
    }
    const Vec3 ov = velocity_of(ctx, owner);
    Vec3 p;
    const Vec3 owner_at = sim_position(ctx, owner);
    const Vec3 d = sim_position(ctx, item) - owner_at;
    if (type_of(owner) == FLYER_TYPE && dot3(d, d) > entry::item_flyer_far_sq.get())
        p = owner_at + ov * entry::item_flyer_lead.get();
    else
        p = vec3_at(pos) + ov * entry::item_owner_lead.get();
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), p);
    gcall_virtual(ctx, item, item_vslot::set_position, frame.base());
}

struct SpawnArgs {
    u32 def, kind, pos, vel, owner_id, owner_player, remote, holder_id;
    float scalar;
    u32 tag;
};

u32 spawn(CpuContext& ctx, SpawnArgs a) {
    Vec3 v = vec3_at(a.vel);
    u32 item = 0;
    if (a.kind == KIND_BLADE) {
        item = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::returning_blade_ctor>(ctx, item, a.def, a.kind, OBJECT_ID_NONE);
    } else if (a.kind == KIND_GUIDED) {
        const Vec3 accel = guided_acceleration(ctx, a.def, a.pos, a.vel, a.owner_id, a.holder_id);
        item = new_item(ctx, a.def, a.kind);
        vec3_put(item + ACCELERATION, accel);
    } else if (gcall<entry::pickup_kind_is_known>(ctx, a.kind) != 0) {
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), a.kind);
        item = gcall<entry::type8015_create>(ctx, frame.base(), OBJECT_ID_NONE);
        a.kind = rd32(frame.base());
        if (item == 0) return 0;
        a.def = gcall_virtual(ctx, item, item_vslot::definition_query);
    } else {
        item = new_item(ctx, a.def, a.kind);
    }
    if (item == 0) return 0;

    const u32 owner = find_replicated(ctx, a.owner_id, KEEP_REMOVED);
    if (owner != 0) {
        const u32 team = gcall<entry::object_team_get>(ctx, rsim_object_part(owner), 1u);
        gcall<entry::object_team_set>(ctx, item_object_part(item), team);
    }
    const u32 table = definition_table(ctx, a.def);
    bool inherit = false;
    configure(ctx, item, table, a.remote, a.tag, inherit);
    name_keys(ctx, item, table, owner);
    exclude_owner_body(ctx, item, a.owner_id);
    const u32 body = get(item_sim_part(item), simo::handle);
    if ((get(item, flags) & STICKY) != 0 && body != 0)
        for (u32 twice = 0; twice < 2; ++twice) {
            gcall<entry::simbody_set_flag23>(ctx, body, 1u);
            gcall<entry::simbody_set_flag22>(ctx, body, 1u);
        }
    if (const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, a.owner_id, SKIP_REMOVED))
        set(item, owner_team, get(e, rsim::team));
    place(ctx, item, owner, a.kind, a.pos);

    const u32 sim = item_sim_part(item);
    gcall_virtual(ctx, sim, VS_SET_VELOCITY, a.vel);
    gcall<entry::sim_object_shape_update>(ctx, sim);
    set(item_body_part(item), rot::linked, a.owner_id);
    set(item, owner_player, a.owner_player);
    set(item, holder, a.holder_id);
    vec3_put(item + PREV_POSITION, vec3_at(a.pos));
    set(item, definition, a.def);
    set(item, kind, a.kind);
    set(item, spawn_scalar, a.scalar);
    if ((param_bool(ctx, table, P_ALONG_VELOCITY, 0u) & 0xFFu) != 0) {
        GuestFrame frame(ctx, 36);
        gcall<entry::basis_from_direction>(ctx, frame.base(), a.vel);
        gcall_virtual(ctx, item, item_vslot::set_rotation, frame.base());
    } else if (a.kind != KIND_GUIDED) {
        gcall_virtual(ctx, item, item_vslot::set_rotation, u32{entry::mat3_identity});
    }

    gcall<entry::rotating_object_angles_from_body>(ctx, item_body_part(item));
    if (inherit && a.kind != KIND_GUIDED)
        if (const u32 o = find_replicated(ctx, a.owner_id, SKIP_REMOVED)) v = v + velocity_of(ctx, o);
    if (body != 0) {
        GuestFrame frame(ctx, 12);
        vec3_put(frame.base(), v);
        gcall<entry::simbody_set_velocity>(ctx, body, frame.base());
        vec3_put(item + VELOCITY, v);
        vec3_put(item + PREV_VELOCITY, v);
        set(item, launch_speed, std::sqrt(std::fabs(dot3(v, v))));
    }
    gcall_virtual(ctx, item, item_vslot::after_spawn);
    if (owner != 0) gcall<entry::item_spawn_aim>(ctx, item, owner);
    return item;
}
}  // namespace

// a0 definition hash, a1 kind hash, a2 start point, a3 velocity (three floats each), t0 owner id
// (999: none), t1 the object its effects are credited to, t2 1 when a peer's spawn is replayed,
// t3 holder id (the guided kind's target), f12 a value the item keeps, stack word 0 a tag; v0
// the new item, or 0.
GUEST_FUNCTION(item_spawn, 0x08AB2758) {
    const SpawnArgs a{ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(), ctx.getf(12), rd32(ctx.sp())};
    ctx.v0() = spawn(ctx, a);
}

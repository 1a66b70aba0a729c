// How a physics item goes off: the fuse it arms with a random length, what happens when that
// runs out (a ring of children and a blast, a blast alone, or a quiet exit), the touch of an
// enemy once the item is armed, the blast itself (the effect request to every machine, the area
// damage, the exit) and the remote trigger that sets off one item of a thrower.
#include <cmath>

#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/angles.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/players/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"

using namespace pitem;

namespace {
constexpr u16 MSG_IMPACT = 0x808C;
constexpr u32 DEFINITION_CATEGORY = 0x8B251982u;
// The definition's effect and parameter references for the blast.
constexpr u32 P_BLAST_EFFECT = 0x4728CC13u, P_BLAST_PARAMS = 0x7ACA9D97u;
// Items of this kind lie where they land and go off only when nothing is below them.
constexpr u32 GROUNDED_KIND = 0x8AF75923u;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 CHILDREN_LIMIT = 4096;
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_ROTATION = 0x18_vb, VT_VELOCITY = 0x38_vb;

u32 position_of(CpuContext& ctx, u32 item) { return gcall_virtual(ctx, item_sim_part(item), VT_SIM_POSITION); }

float random_unit() {
    return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::item_fuse_draw_scale.get();
}

float arm_fuse(CpuContext& ctx, u32 item) {
    const u32 f = get(item, flags);
    if ((f & ARMED) != 0 || get(item, kind) == GROUNDED_KIND) return 0.0f;
    set(item, flags, f | ARMED | DETONATE_AT_EXPIRY);
    const float lo = entry::item_fuse_min.get(), hi = entry::item_fuse_max.get();
    const float fuse = lo + (hi - lo) * random_unit();
    set(item_body_part(item), rot::countdown, fuse);
    return fuse;
}

void retire(CpuContext& ctx, u32 item) { gcall<entry::object_msg2_apply_and_post>(ctx, item_object_part(item)); }

bool ground_clear(CpuContext& ctx, u32 item) {
    const float length = entry::item_ground_ray_length.get(), up = entry::item_ground_ray_up.get();
    GuestFrame frame(ctx, 24 + query::size);
    const u32 origin = frame.at(0), dir = frame.at(12), q = frame.at(24);
    Vec3 p = vec3_at(position_of(ctx, item));
    p.y += entry::item_ground_ray_raise.get() * length;
    vec3_put(origin, p);
    vec3_put(dir, Vec3{0.0f, up, 0.0f});
    gcall<entry::query_init_a>(ctx, q, origin, dir, item_id(item), length - up);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    return get(r, qresult::world_hit) == 0;
}

void fill_impact(CpuContext& ctx, u32 item, u32 p, u32 fx, u32 params) {
    vec3_put(p + impact::POSITION, vec3_at(position_of(ctx, item)));
    const u32 r = gcall_virtual(ctx, item_sim_part(item), VT_SIM_ROTATION);
    for (u32 i = 0; i < 36; i += 4) wr32(p + impact::BASIS + i, rd32(r + i));
    set(p, impact::object, item_id(item));
    set(p, impact::definition, get(item_object_part(item), oroot::ref_name));
    set(p, impact::effect, fx);
    set(p, impact::params, params);
}

void detonate(CpuContext& ctx, u32 item, u32 struck) {
    u32 table = 0;
    {
        GuestFrame frame(ctx, 4);
        gcall<entry::registry_find>(ctx, DEFINITION_CATEGORY, get(item, definition), frame.at(0));
        table = rd32(frame.at(0));
    }
    const u32 fx = gcall<entry::param_get_ref>(ctx, table, P_BLAST_EFFECT, 0u);
    const u32 params = gcall<entry::param_get_ref>(ctx, table, P_BLAST_PARAMS, 0u);
    if (fx != 0) {
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_IMPACT, impact::size, 0u, 0u)) {
            if (const u32 p = get(m, netmsg::payload)) fill_impact(ctx, item, p, fx, params);
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            set(m, netmsg::route, netmsg::ROUTE_ALL);
            set(m, netmsg::id, item_id(item));
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    }
    // The centre is copied: the damage pass moves bodies while it runs.
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), vec3_at(position_of(ctx, item)));
    const u32 velocity = gcall_virtual(ctx, item, VT_VELOCITY);
    gcall<entry::area_hits_apply>(ctx, frame.at(0), item_id(item), item_thrower(item), get(item, owner_player), get(item, definition),
                                  get(item, tag), velocity, struck, get(item, damage_soldier), get(item, damage_other),
                                  get(item, blast_radius));
    retire(ctx, item);
}

void release_children(CpuContext& ctx, u32 item) {
    const u32 n = get(item, child_count);
    if (n == 0) return;
    const float unit = entry::item_child_unit.get(), lift = entry::item_child_lift.get();
    const float step = entry::item_child_turn.get() / u32_to_f32(n);
    const float ring = get(item, child_ring_radius) * unit, out = get(item, child_outward) * unit;
    const float speed = get(item, child_speed);
    const u32 def = get(item, child_definition);
    const Vec3 p = vec3_at(position_of(ctx, item));
    GuestFrame frame(ctx, 24);
    const u32 at = frame.at(0), vel = frame.at(12);
    // Each spawn may run guest code that moves this item: the centre is taken once, before. The
    // count comes from the definition file: a count no real ring comes near ends as corrupt data.
    LoopBound bound("item child ring", CHILDREN_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const float a = u32_to_f32(i) * step * vq::TURNS_PER_RADIAN;
        const float c = vq::cos_q(a), s = vq::sin_q(a);
        vec3_put(at, Vec3{p.x + ring * c, p.y, p.z + ring * s});
        Vec3 d{out * c, lift, out * s};
        if (const float len2 = dot3(d, d); len2 != 0.0f) d = d * (1.0f / std::sqrt(len2));
        vec3_put(vel, d * speed);
        gcall<entry::item_spawn>(ctx, def, def, at, vel, item_thrower(item), get(item, owner_player), 0u, get(item, holder), get(item, tag),
                                 unit);
    }
}

void expire(CpuContext& ctx, u32 item) {
    if (get(item, ground_probe) != 0.0f) {
        release_children(ctx, item);
        detonate(ctx, item, OBJECT_ID_NONE);
        return;
    }
    if (get(item, kind) == GROUNDED_KIND) {
        const Vec3 v = vec3_at(item + VELOCITY);
        if ((gcall<entry::item_ground_clear>(ctx, item) != 0) && std::sqrt(dot3(v, v)) == 0.0f)
            detonate(ctx, item, OBJECT_ID_NONE);
        else
            retire(ctx, item);
        return;
    }
    if ((get(item, flags) & DETONATE_AT_EXPIRY) != 0)
        detonate(ctx, item, OBJECT_ID_NONE);
    else
        retire(ctx, item);
}

bool hostile_touch(CpuContext& ctx, u32 item, u32 team) {
    if (team == NO_TEAM || team == get(item, owner_team)) return false;
    if (!(get(item, arm_time) < get(item, age))) return false;
    detonate(ctx, item, OBJECT_ID_NONE);
    return true;
}

// The blast runs inside the walk, so the item's own exit only marks its node; the walk's end
// clears it.
void remote_detonate(CpuContext& ctx, u32 thrower, u32 kind_hash) {
    id_table_each(ctx, entry::threat_table, SKIP_REMOVED != 0, rsim::TABLE_FLAVOUR, [&](u32 item) {
        if (item_thrower(item) != thrower || get(item, kind) != kind_hash) return false;
        detonate(ctx, item, OBJECT_ID_NONE);
        return true;
    });
}
}  // namespace

// a0 item; f0 the fuse's length in seconds, 0 when it was armed already or the item never arms.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_arm_fuse) { ctx.setf(0, arm_fuse(ctx, ctx.a0())); }

// a0 item: its fuse has run out.
GUEST_FUNCTION(item_expire, 0x08AB2338) { expire(ctx, ctx.a0()); }

// a0 item; v0 1 when a ray down from just above it meets no world geometry.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_ground_clear) { ctx.v0() = ground_clear(ctx, ctx.a0()) ? 1u : 0u; }

// a0 item, a1 the toucher's team; v0 1 when the touch set the item off.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_hostile_touch) { ctx.v0() = hostile_touch(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 item, a1 the id of the object it struck (999: none, or a blast without a direct hit).
GUEST_FUNCTION(item_detonate, 0x08AB3788) { detonate(ctx, ctx.a0(), ctx.a1()); }

// a0 item: its children start on a ring around it, flying outwards.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_release_children) { release_children(ctx, ctx.a0()); }

// a0 thrower id, a1 kind hash: sets off the first live item of that thrower and kind.
GUEST_FUNCTION(item_remote_detonate, 0x08AB1F2C) { remote_detonate(ctx, ctx.a0(), ctx.a1()); }

// One area hit: every hittable object within reach of the centre takes an amount that falls off
// with its distance (its box's size counted off the distance, its own team spared, objects hidden
// behind the world or another object passed over once they are far enough for a ray), a direct
// target takes the full amount, and a ray along the given direction may hand a side object's
// receiver the hit as a message. Hits to objects that hold them back are collected for the whole
// pass, and only each one's strongest is applied at the end.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"

namespace {
constexpr u32 NONE = 999;
constexpr u32 NO_TEAM = 4;
constexpr u16 SOLDIER_TYPE = 0x8005;
constexpr u32 MSG_SIDE_HIT = 0x8032;
constexpr u16 SIDE_SURFACES = 0x300;
constexpr VOff VT_TAKE_HIT = 8_vb;
constexpr VOff VT_RECEIVE = 4_vb;
constexpr VOff VT_SIDE_VALUE = 48_vb;
constexpr VOff VT_HITTABLE_NOW = 60_vb;
constexpr VOff VT_POSITION = 20_vb;             // of the secondary base
constexpr VOff VT_REPLICATED_POSITION = 28_vb;  // of a replicated object's secondary base
// A player record's team code.
constexpr Field<u32, 132> record_team;
// The team word the teamed entity kinds keep right after their table word.
constexpr Field<u32, 4> entity_team;
// The secondary base: its shape record (whose +16 leads to the box), its weight and flags.
namespace hitbase {
constexpr Field<u32, 4> shape;
constexpr Field<f32, 40> weight;
constexpr Field<u32, 68> flags;
constexpr u32 CAN_BE_HIT = 1u << 0;
constexpr Field<f32, 84> side_weight;
}  // namespace hitbase
constexpr Field<u32, 16> shape_block;
constexpr u32 BOX_AT = 4;

bool teamed_kind(u16 type) {
    switch (type) {
    case 0x8003: case 0x8004: case 0x8005: case 0x8014: case 0x801D: case 0x801E:
        return true;
    default:
        return false;
    }
}

struct Call {
    u32 centre, ignore, instigator, source, detail, cause, direction, direct;
    float soldier_amount, other_amount, radius;
    float amount_for(u32 main) const {
        return get(main, oroot::type_id) == SOLDIER_TYPE ? soldier_amount : other_amount;
    }
};

// A fresh hit record on the stack with the call's words and `amount`, handed to the object.
void hand_hit(CpuContext& ctx, const Call& c, u32 obj, float amount) {
    GuestFrame fr(ctx, ref_slot::size);
    const u32 hit = fr.at(0);
    gcall<entry::ref_slot_reset>(ctx, hit);
    set(hit, ref_slot::cause, c.cause);
    set(hit, ref_slot::instigator, c.instigator);
    set(hit, ref_slot::source, c.source);
    set(hit, ref_slot::amount, amount);
    set(hit, ref_slot::detail, c.detail);
    gcall_virtual(ctx, obj, VT_TAKE_HIT, hit);
}

// The shared answer of a ray from the centre along `dir` over `length`.
u32 cast(CpuContext& ctx, const Call& c, u32 dir, float length, u32 flag) {
    GuestFrame fr(ctx, query::size);
    gcall<entry::query_init_b>(ctx, fr.at(0), c.centre, dir, c.ignore, length, flag);
    return gcall<entry::raycast_world_and_objects>(ctx, fr.at(0));
}

u32 source_team(const Call& c) {
    if (c.source == NONE) return NO_TEAM;
    const u32 r = id_table_find(entry::all_objects_table, c.source, true, Flavour::game);
    return r != 0 ? get(r, record_team) : NO_TEAM;
}

// One object of the walk.
void area_hit_one(CpuContext& ctx, const Call& c, u32 team, u32 obj) {
    const u32 s = object_root_of(obj, Flavour::shared), main = object_root_of(obj, Flavour::id_vbase);
    if ((get(s, hitbase::flags) & hitbase::CAN_BE_HIT) == 0 || !(get(s, hitbase::weight) > 0.0f)) return;
    if (root_removing(s, Flavour::shared) || root_removing(obj, Flavour::id_vbase)) return;
    if (gcall_virtual(ctx, main, VT_HITTABLE_NOW) == 0) return;
    const u32 id = get(main, oroot::id);
    if (id == c.direct) return;
    if (id != c.instigator && teamed_kind(get(main, oroot::type_id))) {
        const u32 t = get(obj, entity_team);
        if (t != NO_TEAM && t == team) return;
    }
    u32 at = gcall_virtual(ctx, s, VT_POSITION);
    if (id != NONE)
        if (const u32 r = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase))
            at = gcall_virtual(ctx, object_root_of(r, Flavour::shared), VT_REPLICATED_POSITION);
    const Vec3 pos = vec3_at(at), centre = vec3_at(c.centre);
    const float d = std::sqrt(std::fabs(dot3(pos - centre, pos - centre)));
    const u32 shape = get(s, hitbase::shape);
    const u32 block = shape != 0 ? get(shape, shape_block) : 0u;
    const float k1 = entry::area_hit_box_half.get();
    float eff = d;
    Vec3 lo{}, hi{};
    if (block != 0) {
        const u32 box = block + BOX_AT;
        lo = Vec3{rdf(box), rdf(box + 8), rdf(box + 16)};
        hi = Vec3{rdf(box + 4), rdf(box + 12), rdf(box + 20)};
        const Vec3 ext = hi - lo;
        eff = d - k1 * std::sqrt(dot3(ext, ext));
    }
    if (!(eff < c.radius)) return;
    if (eff < 0.0f) eff = 0.0f;
    GuestFrame fr(ctx, 16);
    const u32 ray = fr.at(0);
    bool need_ray = true;
    if (block != 0) {
        const Vec3 box_centre = pos + (lo + hi) * k1;
        Vec3 v = box_centre - centre;
        if (const float len2 = dot3(v, v); len2 != 0.0f) v = v * (1.0f / std::sqrt(len2));
        vec3_put(ray, v);
        const Vec3 rel = centre - box_centre;
        if (rel.x >= lo.x && rel.x <= hi.x && rel.y >= lo.y && rel.y <= hi.y && rel.z >= lo.z && rel.z <= hi.z) {
            eff = 0.0f;
            need_ray = false;
        }
    } else {
        vec3_put(ray, pos - centre);
    }
    if (need_ray && eff > entry::area_hit_ray_free_reach.get()) {
        const u32 r = cast(ctx, c, ray, c.radius, block != 0 ? 1u : 0u);
        if (get(r, qresult::world_hit) != 0 || get(r, qresult::object_id) != id) return;
        eff = get(r, qresult::distance);
    }
    const float k3 = entry::area_hit_falloff.get();
    const float f = eff * k3 / c.radius;
    hand_hit(ctx, c, obj, c.amount_for(main) * (k3 - f * f));
}

// The ray along the call's direction: a side object it meets may pass the hit to its receiver.
void side_hit(CpuContext& ctx, const Call& c) {
    Vec3 dir = vec3_at(c.direction);
    const float len2 = dot3(dir, dir);
    if (len2 == 0.0f) return;
    dir = dir * (1.0f / std::sqrt(len2));
    GuestFrame fr(ctx, 16 + qresult::size);
    const u32 unit = fr.at(0), answer = fr.at(16);
    vec3_put(unit, dir);
    const u32 shared = cast(ctx, c, unit, entry::area_hit_direction_reach.get(), 0u);
    for (u32 i = 0; i < qresult::size; i += 4) wr32(answer + i, rd32(shared + i));
    const u16 surface = get(answer, qresult::surface_attr);
    if (get(answer, qresult::world_hit) == 0 || (surface & SIDE_SURFACES) == 0) return;
    const u32 side = gcall<entry::side_object_for_flags>(ctx, u32{surface});
    if (side == 0 || !(get(object_root_of(side, Flavour::shared), hitbase::side_weight) > 0.0f)) return;
    if (!(gcall_virtual_f(ctx, side, VT_SIDE_VALUE) > 0.0f)) return;
    const u32 side_id = get(object_root_of(side, Flavour::id_vbase), oroot::id);
    if (side_id == NONE) return;
    const u32 receiver = id_table_find(entry::type800e_objects_by_id, side_id, true, Flavour::id_vbase);
    if (receiver == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_SIDE_HIT, ref_slot::size, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, ref_slot::source, c.source);
    set(p, ref_slot::cause, c.cause);
    set(p, ref_slot::instigator, c.instigator);
    set(p, ref_slot::amount, c.other_amount);
    set(m, netmsg::id, c.instigator);
    set(m, netmsg::route, side_id);
    gcall_virtual(ctx, receiver, VT_RECEIVE, m);
    gcall<entry::netmsg_release>(ctx, m);
}
}  // namespace

// a0 centre, a1 id the rays pass through (999: none), a2 instigator id, a3 source record id,
// t0 detail word, t1 cause, t2 direction, t3 direct target id (999: none); f12 the amount for a
// soldier, f13 for any other object, f14 the radius. A radius that is not finite and above 0, or
// an amount that is not finite, does nothing: the falloff would divide by 0 or spread NaN.
GUEST_REGION(area_hits_apply, 0x089F4688, 0x089F4764, 0x089F4774, 0x089F47E4, 0x089F4978, 0x089F4A28, 0x089F4A84, 0x089F4AA4, 0x089F4AAC, 0x089F4CA8, 0x089F4E98, 0x089F516C, 0x089F5170) {
    using L = area_hits_apply_label;
    if (const L at = GUEST_LABEL(area_hits_apply); at != L::at_089F4688) label_fatal(ctx, at);
    const Call c{ctx.a0(), ctx.a1() == NONE ? 0u : ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(),
                 ctx.getf(12), ctx.getf(13), ctx.getf(14)};
    if (!std::isfinite(c.radius) || !(c.radius > 0.0f) || !std::isfinite(c.soldier_amount) || !std::isfinite(c.other_amount))
        return;
    gcall<entry::area_hit_pass_begin>(ctx);
    const u32 team = source_team(c);
    if (c.direct != NONE)
        if (const u32 t = id_table_find(entry::replicated_objects_by_id, c.direct, true, Flavour::id_vbase))
            hand_hit(ctx, c, t, c.amount_for(object_root_of(t, Flavour::id_vbase)));
    {
        const HeldTable walk(ctx, entry::replicated_objects_by_id);
        walk.first(Flavour::id_vbase, [&](u32 obj) {
            area_hit_one(ctx, c, team, obj);
            return false;
        });
        side_hit(ctx, c);
        gcall<entry::area_hit_pass_flush>(ctx);
    }
}

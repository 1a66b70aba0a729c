// The zapper kinds: while the weapon hangs on a ready carrier, a countdown sets how often it looks
// through the live projectiles for the first one in range, in the cone ahead, on a ray that meets
// the carrier's box and through the chance roll, and turns it back from the carrier's emitter.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 EMITTER_KEY = 0x0ECEDB34u;  // the node on the carrier's model the zap leaves from
constexpr u32 ZAP_EFFECT = 0x38B36A6Bu, ZAP_EFFECT_FLAGS = 15;
constexpr u32 FIRST_ZAP_ACTION = 13, ZAP_ACTIONS = 6;
constexpr VOff READY = 276_vb;             // on the carrier
constexpr VOff FRAME = 312_vb;             // nine floats by rows
constexpr VOff POSITION = 316_vb;
constexpr VOff RESERVE = 428_vb;           // f0
constexpr VOff ALIVE = 56_vb;              // on its id base
constexpr VOff ENTITY_FRAME = 104_vb;      // on the carrier's entry in the entity table
constexpr Field<float, 84> health;         // on its model base
constexpr Field<u32, 16> shape_box;        // on the carrier's body: six floats from +4, or 0
constexpr u32 SEGMENT_DIRECTION = 56;

u32 carrier_model(u32 c) { return get(controllable::model_base_of(c) + mobj::model, mcomp::instance); }

bool ready(CpuContext& ctx, u32 w, u32 c) {
    if (c == 0 || gcall_virtual(ctx, c, READY) == 0) return false;
    if (gcall_virtual(ctx, controllable::id_base_of(c), ALIVE) == 0 || carrier_model(c) == 0) return false;
    if (get(get(w, node), weapon_node::attached) == 0 || gcall<entry::part64_active>(ctx, c) != 0) return false;
    if (!(get(controllable::model_base_of(c), health) > 0.0f)) return false;  // NaN is no health either
    const float cost = get(w, zap_cost);
    return cost <= gcall_virtual_f(ctx, c, RESERVE);
}

// The carrier's forward direction on the ground: the frame's third column without its height.
Vec3 forward(CpuContext& ctx, u32 c) {
    u32 frame = gcall_virtual(ctx, c, FRAME);
    const u32 id = controllable::id_of(c);
    if (id != OBJECT_ID_NONE)
        if (const u32 e = lod_entity_find(id)) frame = gcall_virtual(ctx, e, ENTITY_FRAME);
    return Vec3{rdf(frame + 8), 0.0f, rdf(frame + 32)};
}

// The carrier's box (low and high per axis) where its body names one, else all zero.
void carrier_box(CpuContext& ctx, u32 c, Vec3 at, float box[6]) {
    for (u32 i = 0; i < 6; ++i) box[i] = 0.0f;
    const u32 body = gcall<entry::world_object_body_handle>(ctx, c);
    const u32 shape = body != 0 ? get(body, shape_box) : 0u;
    if (shape == 0) return;
    const float add[3] = {at.x, at.y, at.z};
    for (u32 i = 0; i < 6; ++i) box[i] = rdf(shape + 4 + 4 * i) + add[i / 2];
}

void zap(CpuContext& ctx, u32 w, u32 c, u32 shot, u32 seg, u32 box_at) {
    GuestFrame pts(ctx, 24);
    const u32 from = pts.base(), back = pts.base() + 12;
    const float k = entry::zapper_box_centre_factor.get();
    vec3_put(from, Vec3{(rdf(box_at) + rdf(box_at + 4)) * k, (rdf(box_at + 8) + rdf(box_at + 12)) * k,
                        (rdf(box_at + 16) + rdf(box_at + 20)) * k});
    if (const u32 emitter = gcall<entry::model_instance_find_child>(ctx, carrier_model(c), EMITTER_KEY))
        gcall<entry::trail_beam_axis_point_a>(ctx, emitter, from);
    const u32 action = FIRST_ZAP_ACTION + game_rng_below(entry::rng_main, ZAP_ACTIONS);
    gcall<entry::weapon_play_action>(ctx, w, action, c);
    vec3_put(back, vec3_at(seg + SEGMENT_DIRECTION) * -1.0f);
    gcall<entry::effect_create_along_direction>(ctx, from, back, ZAP_EFFECT, 0u, ZAP_EFFECT_FLAGS);
    set(w, zap_countdown, get(w, zap_interval));
    gcall<entry::projectile_redirect>(ctx, shot, from, controllable::id_of(c), get(w, redirect_a), get(w, redirect_b));
    gcall<entry::try_consume_reserve>(ctx, c, get(w, zap_cost));
}

void zapper_update(CpuContext& ctx, u32 w) {
    set(w, zap_countdown, get(w, zap_countdown) - entry::game_delta.get());
    if (get(w, zap_countdown) > 0.0f || get(w, node) == 0) return;
    const u32 c = get(w, weapon::carrier);
    if (!ready(ctx, w, c)) {
        set(w, zap_countdown, 0.0f);
        return;
    }
    const Vec3 fwd = forward(ctx, c);
    GuestFrame scratch(ctx, 48);
    const u32 end_at = scratch.base(), ray_at = scratch.base() + 12, box_at = scratch.base() + 24;
    IdLiveWalk walk(ctx, entry::projectile_live, true, Flavour::keyless);
    while (const u32 shot = walk.next()) {
        const u32 seg = gcall<entry::fxreg_find_index>(ctx, (u32)get(shot, proj::trail_serial));
        if (seg == 0) continue;
        gcall<entry::fxreg_entry_end_point>(ctx, end_at, seg);
        const Vec3 x = vec3_at(end_at), at = vec3_at(gcall_virtual(ctx, c, POSITION));
        const Vec3 d = x - at;
        const float s = dot3(d, d);
        if (!(get(w, zap_range_sq) > s)) continue;
        const Vec3 n = s != 0.0f ? d * (1.0f / std::sqrt(s)) : d;
        float cone = dot3(fwd, n);
        cone = cone < entry::zapper_cone_low.get() ? entry::zapper_cone_low.get() : cone;
        cone = cone > entry::zapper_cone_high.get() ? entry::zapper_cone_high.get() : cone;
        if (!(cone > get(w, zap_cone_cos))) continue;
        float box[6];
        carrier_box(ctx, c, at, box);
        for (u32 i = 0; i < 6; ++i) wrf(box_at + 4 * i, box[i]);
        Vec3 r = n * -1.0f;
        if (const float rr = dot3(r, r); rr != 0.0f) r = r * (1.0f / std::sqrt(rr));
        vec3_put(ray_at, r);
        if (gcall<entry::ray_box_intersect>(ctx, end_at, ray_at, box_at, 0u, 0u, 0u, 0u) == 0) continue;
        const float roll = u32_to_f32(game_rng_draw(entry::rng_second)) * entry::zapper_chance_scale.get();
        if (!(roll <= get(w, zap_chance))) continue;
        zap(ctx, w, c, shot, seg, box_at);
        return;
    }
}
}  // namespace

// a0 weapon: one frame of the zapper.
GUEST_FUNCTION(weapon_zapper_update, 0x08ADCFA0) { zapper_update(ctx, ctx.a0()); }

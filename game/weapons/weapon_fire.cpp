// The default kind behaviour: one firing spawns one shot, a random cluster of shots or an even
// fan of them from the carrier's attachment point towards its target or its aim point, hands
// each shot its two values from the shot definition, then has the carrier play its firing
// action, warms the weapon and steps its counter. While it runs, the shot speed factor holds the carrier's own
// factor so that the shots made meanwhile read it. Also the spread angle chosen by the session.
#include <algorithm>
#include <cmath>
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/angles.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/players/entries.h"
#include "game/projectiles/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 SHOT_CATEGORY = 0x8B251982;
constexpr u32 P_SHOT_DAMAGE = 0x8FBB8757, P_SHOT_SECOND = 0xBDDE31C2;
constexpr u32 TYPE_STARFIGHTER = 0x8004, TYPE_VEHICLE_B = 0x801D, TYPE_GROUND = 0x801E, TYPE_WALKER = 0x8014;
// The shot pool holds this many records; a firing never asks for more shots than that, since
// every further spawn would only evict a shot of the same firing.
constexpr i32 MOST_SHOTS = 256;
constexpr u32 POSE_BYTES = 64;

// What a carrier keeps that the firing reads.
constexpr Field<u32, 264> target_word;             // 999 none
constexpr Field<float, 1264> flyer_speed_factor;   // in a starfighter
constexpr Field<u32, 1168> flyer_flags;            // in a starfighter
constexpr u32 FLYER_NOT_HOMED = 1u << 3;
constexpr u32 NO_AIM_QUERY = 0x10, HOMING_ALLOWED = 0x20;
namespace vs {
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff aim_at_target = 68_vb;    // (out, target, weapon)
inline constexpr VOff aim_point = 72_vb;        // (out, weapon)
inline constexpr VOff flyer_link = 112_vb;      // the +700 starfighter lends its factor
inline constexpr VOff current_target = 348_vb;  // 999 none
inline constexpr VOff motion = 368_vb;          // in a starfighter: (out)
inline constexpr VOff fire_action = 388_vb;
}  // namespace vs

u32 type_of(u32 obj) { return get(controllable::id_base_of(obj), oroot::type_id); }

// Step 3: the carrier's factor, when it has one of its own or lends one from its starfighter.
void take_speed_factor(CpuContext& ctx, u32 c) {
    const u32 t = type_of(c);
    if (t == TYPE_STARFIGHTER) {
        entry::tracer_style_speed_scale.set(get(c, flyer_speed_factor));
    } else if (t == TYPE_GROUND && gcall_virtual(ctx, c, vs::flyer_link) != 0) {
        const u32 flyer = gcall<entry::id_table_find_vbase>(ctx, u32{entry::flyer_table}, get(c, controllable::cone_link_id), 1u);
        if (flyer != 0) entry::tracer_style_speed_scale.set(get(flyer, flyer_speed_factor));
    }
}

// The fan's width after the hold: a longer hold narrows it, a full one closes it.
float fan_width(u32 w) {
    const float neutral = entry::shot_speed_neutral.get();
    float v = get(w, spread);
    if (get(w, full_hold) > 0.0f) {
        const float c = std::clamp(get(w, hold_time) / get(w, full_hold), 0.0f, neutral);
        v = v * (neutral - c);
    } else if ((get(w, flags) & HOLD_LEVELS) != 0) {
        v = v * (neutral - neutral);
    }
    return v;
}

struct Firing {
    u32 weapon, name, carrier_id, player_id, homing;
    float value_a, value_b;
};
void spawn_one(CpuContext& ctx, const Firing& f, u32 start, u32 dir, bool first) {
    const u32 local = (get(f.weapon, flags) & LOCAL) != 0 ? 1u : 0u;
    const u32 shot = gcall<entry::projectile_spawn>(ctx, start, dir, f.carrier_id, f.player_id, local, f.name,
                                                   get(f.weapon, definition_key), f.homing, first ? 1u : 0u);
    if (shot == 0) return;
    wrf(shot + 12, f.value_a);
    wrf(shot + 16, f.value_b);
}

void fire(CpuContext& ctx, u32 w, u32 kind_hash, bool dispatch_flag) {
    u32 name = kind_hash;
    if (dispatch_flag && get(w, level2_kind) != 0 && (get(w, flags) & HOLD_LEVELS) == 0) name = get(w, level2_kind);
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return;
    take_speed_factor(ctx, c);

    GuestFrame frame(ctx, POSE_BYTES + 16 * 4 + 48);
    const u32 pose = frame.at(0), aim = frame.at(POSE_BYTES), axis = aim + 16, out = axis + 16, motion = out + 16;
    const u32 basis = motion + 16;
    gcall<entry::item_carrier_pose_query>(ctx, pose, w, 1u);
    const Vec3 start = vec3_at(pose);

    const u32 cflags = get(c, controllable::control_flags);
    const bool queries = (cflags & (NO_AIM_QUERY | HOMING_ALLOWED)) == 0;
    u32 target_id = NO_OBJECT;
    if (get(c, target_word) != NO_OBJECT) target_id = get(c, target_word);
    if (queries) {
        const u32 t = type_of(c);
        if (t == TYPE_VEHICLE_B || t == TYPE_STARFIGHTER || t == TYPE_WALKER) target_id = gcall_virtual(ctx, c, vs::current_target);
    }
    const u32 target =
        target_id != NO_OBJECT ? gcall<entry::id_table_find_vbase>(ctx, u32{entry::active_object_table}, target_id, 1u) : 0u;
    if (target != 0)
        gcall_virtual(ctx, c, vs::aim_at_target, aim, target, w);
    else
        gcall_virtual(ctx, c, vs::aim_point, aim, w);
    Vec3 d = vec3_at(aim) - start;
    if (queries) {
        const float s = gcall_f<entry::weapon_spread_for_session>(ctx, w);
        if (s > 0.0f) {
            vec3_put(axis, d);
            gcall<entry::random_unit_vector_in_cone>(ctx, out, axis, s, 0.0f);
            d = vec3_at(out);
        }
    }
    d = vec3_unit_or_zero(d, UnitScale::divide);

    u32 homing = NO_OBJECT;
    if ((cflags & HOMING_ALLOWED) != 0 && target != 0 && type_of(target) == TYPE_STARFIGHTER &&
        (get(target, flyer_flags) & FLYER_NOT_HOMED) == 0) {
        gcall_virtual(ctx, target, vs::motion, motion);
        const Vec3 m = vec3_at(motion);
        if (dot3(m, m) > entry::shot_homing_min_motion_sq.get()) homing = target_id;
    }

    const u32 def = registry_entry_find(SHOT_CATEGORY, name);
    const float fallback = entry::shot_value_default.get();
    const Firing f{w,
                   name,
                   controllable::id_of(c),
                   gcall_virtual(ctx, c, vs::player_id),
                   homing,
                   param_float(ctx, def, P_SHOT_DAMAGE, fallback),
                   param_float(ctx, def, P_SHOT_SECOND, fallback)};

    const i32 n = get(w, per_use);
    vec3_put(axis, d);
    if (dispatch_flag || n <= 1 || get(w, burst_interval) > 0.0f) {
        spawn_one(ctx, f, pose, axis, true);
    } else if ((get(w, flags) & CLUSTER) != 0) {
        const float cone = entry::shot_spread_factor.get() * get(w, spread);
        for (i32 i = 0; i < std::min(n, MOST_SHOTS); ++i) {
            gcall<entry::random_unit_vector_in_cone>(ctx, out, axis, cone, 0.0f);
            spawn_one(ctx, f, pose, out, i == 0);
        }
    } else {
        gcall<entry::basis_from_direction>(ctx, basis, axis);
        float m[9];
        for (u32 i = 0; i < 9; ++i) m[i] = rdf(basis + 4 * i);
        const float v = fan_width(w);
        const float theta0 = -v * entry::shot_spread_factor.get(), step = v / i32_to_f32(n - 1);
        for (i32 i = 0; i < std::min(n, MOST_SHOTS); ++i) {
            // The sine and cosine are the vector unit's, in quarter turns.
            const float th = theta0 + i32_to_f32(i) * step, q = th * vq::TURNS_PER_RADIAN;
            const float sn = vq::sin_q(q), cs = vq::cos_q(q);
            vec3_put(out, Vec3{m[0] * sn + m[2] * cs, m[3] * sn + m[5] * cs, m[6] * sn + m[8] * cs});
            spawn_one(ctx, f, pose, out, i == 0);
        }
    }

    gcall<entry::weapon_play_action>(ctx, w, gcall_virtual(ctx, c, vs::fire_action), c);
    if (const float h = get(w, heat_per_use); h > 0.0f && (get(w, flags) & LOCAL) != 0) {
        if (get(w, burst_interval) != 0.0f || n == 0)
            set(w, heat, get(w, heat) + h);
        else
            set(w, heat, get(w, heat) + i32_to_f32(n) * h);
        set(w, flags, get(w, flags) | HEATED);
    }
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}
}  // namespace

// a0 weapon; f0 the random spread angle of the session value now in force.
GUEST_FUNCTION(weapon_spread_for_session, 0x08AE0640) {
    const u32 w = ctx.a0();
    const u32 v = gcall<entry::session_value_select>(ctx);
    ctx.setf(0, v == 0 ? get(w, jitter_mode0) : v == 2 ? get(w, jitter_mode2) : get(w, jitter_mode1));
}

// a0 weapon, a1 kind hash, a2 dispatch flag (its low byte). The factor goes back to neutral on
// every way out, also when there is no carrier.
GUEST_FUNCTION(weapon_fire_projectiles, 0x08AE09E8) {
    fire(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0);
    entry::tracer_style_speed_scale.set(entry::shot_speed_neutral.get());
}

// The launch kinds: the machine that steers the carrier works out the shot's start, direction and
// speed (raised into an arc for kinds that ask for one) and announces it to every machine, which
// makes the shot from the announcement. Also the launch angle that passes a point under gravity.
#include <algorithm>
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libc/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/projectiles/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 SHOT_CATEGORY = 0x8B251982, P_ARC = 0x10ED0D4E;
constexpr u32 START_POINT = 0x667604F6;
constexpr u32 POSE_BYTES = 64;
constexpr u32 NO_AIM_QUERY = 0x10, HOMING_ALLOWED = 0x20;  // in the carrier's control flags
constexpr Field<u32, 264> target_word;
constexpr u32 MODEL_COMPONENT = 92;  // in the model base
namespace vs {
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff aim_at_target = 68_vb;  // (out, target, weapon)
inline constexpr VOff aim_point = 72_vb;      // (out, weapon)
inline constexpr VOff wants_target = 288_vb;
inline constexpr VOff position = 316_vb;
inline constexpr VOff current_target = 348_vb;
inline constexpr VOff chosen_object = 356_vb;
}  // namespace vs

Vec3 flat(Vec3 v) { return Vec3{v.x, 0.0f, v.z}; }
float atan2_g(CpuContext& ctx, float y, float x) { return gcall_f<entry::libc_atan2f>(ctx, y, x); }
float tan_g(CpuContext& ctx, float a) { return gcall_f<entry::libc_tanf>(ctx, a); }
// A direction with the horizontal part of d that descends by tan(angle).
Vec3 pitched(CpuContext& ctx, Vec3 d, float angle) {
    Vec3 r = vec3_unit_or_zero(flat(d), UnitScale::divide);
    r.y = -tan_g(ctx, angle);
    return vec3_unit_or_zero(r, UnitScale::divide);
}

// Step 9: the object the shot is meant for.
u32 chosen_id(CpuContext& ctx, u32 w, u32 c) {
    if (get(w, counter) != 0 || get(w, held_countdown) > 0.0f) return gcall_virtual(ctx, c, vs::current_target);
    if ((get(w, flags) & NO_TARGET_AIM) == 0) return gcall_virtual(ctx, c, vs::chosen_object);
    if (c == 0) return NO_OBJECT;
    return gcall_virtual(ctx, c, vs::wants_target) != 0 ? gcall_virtual(ctx, c, vs::current_target) : NO_OBJECT;
}

float hold_fraction(u32 w) {
    const float bound = entry::hold_and_axis_unit.get();
    if (!(get(w, full_hold) > 0.0f)) return bound;
    float q = get(w, hold_time) / get(w, full_hold);
    if (!(q >= 0.0f)) q = 0.0f;
    if (q > bound) q = bound;
    return q;
}

void launch(CpuContext& ctx, u32 w, u32 own, u32 kind_hash) {
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_LAUNCH, launch_msg::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m), start_at = p + launch_msg::start, vel_at = p + launch_msg::velocity;
    set(p, launch_msg::own_kind, own);
    set(p, launch_msg::kind, kind_hash);
    set(p, launch_msg::definition, get(w, definition_key));

    GuestFrame frame(ctx, POSE_BYTES + 48);
    const u32 pose = frame.at(0), aim = frame.at(POSE_BYTES), axis = aim + 16, out = axis + 16;
    gcall<entry::item_carrier_pose_query>(ctx, pose, w, 1u);
    Vec3 s = vec3_at(pose);
    vec3_put(start_at, s);
    const u32 c = get(w, weapon::carrier), c_id = controllable::id_of(c);
    const u32 player = gcall_virtual(ctx, c, vs::player_id);

    Vec3 t = vec3_at(entry::vec3_zero), d = t;
    bool has_target = true;
    u32 x = 0;
    if ((get(w, flags) & NO_TARGET_AIM) == 0) {
        x = gcall<entry::id_table_find_vbase>(ctx, u32{entry::active_object_table}, get(c, target_word), 1u);
        if (x != 0) {
            gcall_virtual(ctx, c, vs::aim_at_target, aim, x, w);
            t = vec3_at(aim);
            d = vec3_unit_or_zero(t - s, UnitScale::divide);
        }
    }
    if (x == 0) {
        has_target = false;
        gcall_virtual(ctx, c, vs::aim_point, aim, w);
        t = vec3_at(aim);
        d = vec3_unit_or_zero(t - s, UnitScale::divide);
    }
    if ((get(c, controllable::control_flags) & (NO_AIM_QUERY | HOMING_ALLOWED)) == 0) {
        const float spread_angle = gcall_f<entry::weapon_spread_for_session>(ctx, w);
        if (spread_angle > 0.0f) {
            vec3_put(axis, d);
            gcall<entry::random_unit_vector_in_cone>(ctx, out, axis, spread_angle, 0.0f);
            d = vec3_unit_or_zero(vec3_at(out), UnitScale::divide);
        }
    }
    if ((get(w, flags) & RAISED_START) != 0) {
        const Vec3 at = vec3_at(gcall_virtual(ctx, c, vs::position));
        vec3_put(start_at, Vec3{at.x, at.y + entry::launch_raise_height.get(), at.z});
        gcall<entry::modelcomp_query_bone>(ctx, controllable::model_base_of(c) + MODEL_COMPONENT, START_POINT, start_at, 0u, 1u,
                                           0xFFFFFFFFu);
        s = vec3_at(start_at);
    }
    const float v = entry::tracer_style_speed_scale.get() * get(w, launch_speed);
    vec3_put(vel_at, d * v);
    set(p, launch_msg::player_id, player);
    set(p, launch_msg::carrier_id, c_id);
    set(p, launch_msg::target_id, chosen_id(ctx, w, c));

    const u32 def = registry_entry_find(SHOT_CATEGORY, kind_hash);
    if (param_bool(ctx, def, P_ARC, 0u) != 0) {
        const Vec3 to = t - s;
        const float h = std::sqrt(dot3(flat(to), flat(to)));
        const float arc = get(w, arc_angle);
        if (has_target) {
            const float dy = t.y - s.y, direct = atan2_g(ctx, -dy, h);
            wrf(out, arc);
            gcall<entry::ballistic_launch_angle>(ctx, out, h, dy, v, gcall_f<entry::sim_get_const_float>(ctx));
            float a = rdf(out);
            if (a - direct > arc) a = arc;
            d = pitched(ctx, d, a);
        } else if (!(h > entry::launch_near_distance.get())) {
            d = Vec3{0.0f, entry::launch_vertical_y.get(), 0.0f};
        } else {
            const float a = atan2_g(ctx, s.y - t.y, h), base = entry::launch_arc_base.get();
            const float u = a >= 0.0f ? base - a : std::max(base + a * entry::launch_arc_fall_factor.get(), 0.0f);
            d = pitched(ctx, d, a + entry::launch_arc_rise.get() * u * arc);
        }
        vec3_put(vel_at, d * v);
    }
    set(p, launch_msg::hold, hold_fraction(w));
    set(p, launch_msg::item_set, get(w, list_byte));
    set(p, launch_msg::time_slot, get(w, slot_byte));
    weapon_msg::post(ctx, m, c_id, c_id, true);
}
}  // namespace

// a0 weapon, a1 its own kind hash, a2 the behaviour kind. Only the machine that steers the carrier
// announces; every machine steps the counter.
GUEST_FUNCTION(weapon_launch_projectile, 0x08AE455C) {
    const u32 w = ctx.a0();
    if ((get(w, flags) & LOCAL) != 0) launch(ctx, w, ctx.a1(), ctx.a2());
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}

// a0 the angle's place, f12 horizontal distance, f13 height difference, f14 speed, f15 gravity;
// v0 1 with the lower of the two angles written, 0 with the place left as it was.
GUEST_FUNCTION(ballistic_launch_angle, 0x08ADA30C) {
    const u32 out = ctx.a0();
    const float x = ctx.getf(12), y = ctx.getf(13), v = ctx.getf(14), g = ctx.getf(15);
    const float a = entry::ballistic_a.get(), b = entry::ballistic_b.get();
    const float k = (x * x * g) / ((v + v) * v);
    const float disc = x * x - (k - y) * k * b;
    const bool solved = k > 0.0f && disc >= 0.0f;
    if (solved) wrf(out, atan2_g(ctx, (x - std::sqrt(disc)) * (a / (k + k)), a));
    ctx.v0() = solved ? 1u : 0u;
}

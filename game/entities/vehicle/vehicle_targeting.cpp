// What a vehicle does with the target its controls picked: it keeps a history of its targets,
// drops one it can no longer see, runs the lock timers of its first group-1 weapon, measures the
// target's angles in its aim frame and steers toward it, and aims with lead for its projectiles.
// Also here: the speed-scaled levels of its looping sound and record, the view aim point, and
// the zoom presets of the current weapon.
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/entities/vehicle/vehicle_sound_levels.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/players/entries.h"
#include "game/render/render_context.h"
#include "game/weapons/entries.h"

using namespace vehicle;

namespace {
namespace vs = controllable::vslot;
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 SOLDIER = 0x8005;
constexpr u32 LAST_PLAIN_TYPE = 0x8000;  // above it an object hides what lies behind it
constexpr u32 HISTORY_LIMIT = 0x100000;
constexpr VOff lock_hold = 288_vb;        // () -> non-zero: timer B may run down
constexpr VOff lock_reference = 360_vb;   // () -> f0
constexpr VOff angles_wanted = 284_vb;    // () -> non-zero
constexpr VOff weapon_aim_point = 68_vb;  // (out, target, weapon)
constexpr VOff fallback_aim = 72_vb;      // (out, weapon)
constexpr VOff current_weapon = 472_vb;   // () -> weapon, 0 none
constexpr VOff test_point = 124_vb;       // of the target: (out) the point the view test aims at
constexpr VOff model_position = 28_vb;    // of the model object: () -> three floats
constexpr u32 POSE_BYTES = 64;
constexpr u32 PLAYER_VIEW = 92;           // of a player object: its view index

// The weapon, as targeting and zoom read it.
namespace tweapon {
constexpr Field<float, 152> lock_time;
constexpr Field<float, 156> lock_time_b;
constexpr Field<u32, 312> zoom_count;
constexpr u32 zoom_factors = 316;
constexpr u32 ZOOM_PRESETS = 4;
constexpr Field<u32, 332> zoom_index;
constexpr Field<u32, 520> state;
constexpr u32 LOCKING = 0x1;
constexpr u32 AIM_AT_MODEL = 0x8000;
}  // namespace tweapon

// The model object of a target: its health and its box.
constexpr Field<float, 84> model_health;
constexpr u32 MODEL_BOX = 124;  // low and high bound per axis, x first

float dt() { return entry::game_delta.get(); }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 type_of(u32 obj) { return get(id_base_of(obj), oroot::type_id); }
u32 target_id(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, vs::target_id); }
u32 find_live(CpuContext& ctx, u32 table, u32 id) { return gcall<entry::id_table_find_vbase>(ctx, table, id, 1u); }
Vec3 position_of(CpuContext& ctx, u32 self) { return vec3_at(gcall_virtual(ctx, self, vs::position)); }

// The target's aim point, as the selection asks for it (no offset, no lead).
Vec3 aim_point_of(CpuContext& ctx, u32 target, u32 out) {
    gcall_virtual(ctx, target, vs::aim_point, out, 0u, 0u, entry::vec3_zero, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return vec3_at(out);
}

// ---- The target history ---------------------------------------------------------------------
u32 history_node_of(u32 self, u32 id) {
    LoopBound bound("target history", HISTORY_LIMIT);
    for (u32 n = get(self, controllable::target_history_head); n != 0;
         n = get(n, target_history_node::next)) {
        bound.step();
        if (get(n, target_history_node::id) == id) return n;
    }
    return 0;
}

void history_append(CpuContext& ctx, u32 self, u32 id) {
    const u32 hook = get(self, controllable::target_history_alloc);
    const u32 n = hook != 0 ? gcall_addr(ctx, hook, target_history_node::size)
                            : gcall<entry::cxx_operator_new>(ctx, target_history_node::size);
    if (n == 0) return;  // the class's allocator had nothing to give
    const u32 tail = get(self, controllable::target_history_tail);
    set(n, target_history_node::id, id);
    set(n, target_history_node::prev, tail);
    set(n, target_history_node::next, 0u);
    if (tail != 0) set(tail, target_history_node::next, n);
    set(self, controllable::target_history_tail, n);
    if (get(self, controllable::target_history_head) == 0) set(self, controllable::target_history_head, n);
}

void history_remove(CpuContext& ctx, u32 self, u32 n) {
    const u32 next = get(n, target_history_node::next), prev = get(n, target_history_node::prev);
    if (next != 0)
        set(next, target_history_node::prev, prev);
    else
        set(self, controllable::target_history_tail, prev);
    if (prev != 0)
        set(prev, target_history_node::next, next);
    else
        set(self, controllable::target_history_head, next);
    const u32 release = get(self, controllable::target_history_release);
    if (release != 0)
        gcall_addr(ctx, release, n);
    else
        gcall<entry::cxx_operator_delete>(ctx, n);
}

// ---- Visibility --------------------------------------------------------------------------------
bool target_visible(CpuContext& ctx, u32 self, u32 target) {
    if (!local(self) || (get(self, flags_c) & NO_STARFIGHTER_FACTOR) != 0) return true;
    const float left = get(self, visibility_countdown) - dt();
    set(self, visibility_countdown, left);
    if (left > 0.0f) return true;
    const float draw = u32_to_f32(game_rng_draw(entry::rng_main));
    set(self, visibility_countdown, entry::visibility_retest_base.get() + draw * entry::visibility_retest_spread.get());
    GuestFrame frame(ctx, query::size + 36);
    const u32 q = frame.at(0), point = frame.at(query::size), from = point + 12, dir = from + 12;
    gcall_virtual(ctx, target, test_point, point);
    const Vec3 v = vec3_at(render_ctx_current());
    const Vec3 d = vec3_at(point) - v;
    float len = 0.0f;
    const Vec3 n = vec3_unit_or_zero(d, len);  // the offset times the reciprocal length
    vec3_put(from, v);
    vec3_put(dir, n);
    gcall<entry::query_init_b>(ctx, q, from, dir, get(self, cone_link_id), 1u, len);
    const u32 r = gcall<entry::object_query_run>(ctx, q);
    if (get(r, qresult::world_hit) == 0) {
        const u32 hit = get(r, qresult::object_id);
        if (hit == 0 || hit == id_of(target)) return true;
    }
    if (type_of(target) > LAST_PLAIN_TYPE) return false;
    const Vec3 h = v + n * get(r, qresult::distance);
    const MinMaxBox b = box_at(model_base_of(target) + MODEL_BOX);
    for (u32 i = 0; i < 3; ++i)
        if (!(b.lo[i] <= h[i] && h[i] <= b.hi[i])) return false;
    return true;
}

// ---- Target angles -----------------------------------------------------------------------------
void angles_to(CpuContext& ctx, u32 self, u32 target) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), Vec3{0.0f, 0.0f, 0.0f});
    const Vec3 aim = aim_point_of(ctx, target, frame.base());
    const Vec3 d = vec3_unit_or_zero(aim - vec3_at(self + controllable::aim_origin));
    const Mat3 r = mat3_at(self + controllable::aim_rotation);
    const float lx = mat_el(r, 0, 0) * d.x + mat_el(r, 1, 0) * d.y + mat_el(r, 2, 0) * d.z;
    const float ly = mat_el(r, 0, 1) * d.x + mat_el(r, 1, 1) * d.y + mat_el(r, 2, 1) * d.z;
    const float lz = mat_el(r, 0, 2) * d.x + mat_el(r, 1, 2) * d.y + mat_el(r, 2, 2) * d.z;
    set(self, target_yaw, gcall_f<entry::libc_atan2f>(ctx, lx, lz));
    set(self, target_pitch, gcall_f<entry::libc_atan2f>(ctx, ly, lz));
}

// One step of an axis value toward its target: the outward rate moves it away from zero on the
// target's side, the back rate every other way; it never passes the target and ends in ±limit.
float follow(float v, float target, float limit, float out_rate, float back_rate) {
    const float step = dt();
    float r;
    if (target > 0.0f) {
        if (target > v) {
            r = v + step * out_rate;
            if (r >= target) r = target;
        } else {
            r = v - step * back_rate;
            if (target >= r) r = target;
        }
    } else if (v > target) {
        r = v - step * out_rate;
        if (target >= r) r = target;
    } else {
        r = v + step * back_rate;
        if (r >= target) r = target;
    }
    if (!(r >= -limit)) r = -limit;
    if (!(limit >= r)) r = limit;
    return r;
}

// ---- Steering ----------------------------------------------------------------------------------
float steer_scale(float angle) {
    const float v = angle * entry::steer_scale.get();
    const float bound = entry::steer_bound.get();
    return v >= bound ? bound : v;
}

// The axis toward the target, measured against the vehicle's forward column and signed by the
// side column `side`; `sign` is the axis's convention for a positive side component.
float steer_axis(CpuContext& ctx, u32 self, u32 side, float forward, float floor, float sign) {
    if (target_id(ctx, self) == NO_ID) return 0.0f;
    const u32 target = find_live(ctx, entry::object_id_table, target_id(ctx, self));
    if (target == 0) return 0.0f;
    GuestFrame frame(ctx, 12);
    const u32 aim = frame.base();
    vec3_put(aim, Vec3{0.0f, 0.0f, forward});
    if (const u32 w = rd32(self + weapons_0); w != 0)
        gcall_virtual(ctx, self, weapon_aim_point, aim, target, w);
    else
        aim_point_of(ctx, target, aim);
    const Vec3 aim_at = vec3_at(aim);
    const Vec3 d = aim_at - position_of(ctx, self);
    const Mat3 m = mat3_at(self + orientation);
    float u = d.x * mat_el(m, 0, side) + d.y * mat_el(m, 1, side) + d.z * mat_el(m, 2, side);
    float w = d.x * mat_el(m, 0, 2) + d.y * mat_el(m, 1, 2) + d.z * mat_el(m, 2, 2);
    const float s = u * u + w * w;
    if (s != 0.0f) {
        const float len = std::sqrt(s);
        u = u / len;
        w = w / len;
    }
    float c = w * forward;
    if (c < floor) c = floor;
    if (c > forward) c = forward;
    const float cc = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    const float v = steer_scale((1.0f - vq::asin_q(cc)) * vq::QUARTER_TURN);
    if (u > 0.0f) return sign * v;
    if (u < 0.0f) return -sign * v;
    return 0.0f;
}

// ---- Levels ------------------------------------------------------------------------------------
using sound_levels_detail::Band;
using sound_levels_detail::band_of;

// ---- Zoom --------------------------------------------------------------------------------------
u32 zoom_presets(u32 w) {
    const u32 n = get(w, tweapon::zoom_count);
    return n < tweapon::ZOOM_PRESETS ? n : tweapon::ZOOM_PRESETS;
}
}  // namespace

// ---- Targets -------------------------------------------------------------------------------------
// a0 vehicle, a1 target id: stored, and recorded once in the history when this machine steers.
GUEST_FUNCTION(vehicle_target_set, 0x08A718D0) {
    const u32 self = ctx.a0(), id = ctx.a1();
    const u32 old = target_id(ctx, self);
    set(self, controllable::id96, id);
    if (id == old || !local(self)) return;
    if (target_id(ctx, self) == NO_ID) return;
    if (history_node_of(self, target_id(ctx, self)) != 0) return;
    history_append(ctx, self, target_id(ctx, self));
}

// a0 vehicle, a1 target; v0 1 while the target counts as seen from the view.
GUEST_FUNCTION(vehicle_target_visible, 0x08A71A0C) { ctx.v0() = target_visible(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 vehicle: a target that is gone, refuses or is hidden is dropped from the history and cleared.
GUEST_FUNCTION(vehicle_target_check, 0x08A71CF8) {
    const u32 self = ctx.a0();
    if (get(self, controllable::input_mapping) == 0 || target_id(ctx, self) == NO_ID) return;
    const u32 o = find_live(ctx, entry::active_object_table, target_id(ctx, self));
    if (o != 0 && gcall_virtual(ctx, o, vs::may_target, self) != 0 && target_visible(ctx, self, o)) return;
    if (const u32 n = history_node_of(self, target_id(ctx, self)); n != 0) history_remove(ctx, self, n);
    gcall_virtual(ctx, self, vs::set_target, NO_ID);
}

// a0 vehicle: the lock timers of its first group-1 weapon while that weapon is locking.
GUEST_FUNCTION(vehicle_lock_timers_update, 0x08A71E58) {
    const u32 self = ctx.a0();
    const u32 w = rd32(self + weapons_1);
    if (w == 0 || (get(w, tweapon::state) & tweapon::LOCKING) == 0) return;
    const u32 k = target_id(ctx, self);
    if (k == get(self, controllable::soft_target)) {
        if (k != NO_ID && get(self, lock_timer_a) > 0.0f) set(self, lock_timer_a, get(self, lock_timer_a) - dt());
        return;
    }
    const u32 o = find_live(ctx, entry::object_id_table, k);
    if (gcall_virtual(ctx, self, lock_hold) != 0 && get(self, lock_timer_b) > 0.0f && o != 0 &&
        get(model_base_of(o), model_health) > 0.0f) {
        set(self, lock_timer_b, get(self, lock_timer_b) - dt());
        return;
    }
    set(self, lock_timer_a, get(w, tweapon::lock_time));
    set(self, lock_timer_b, get(w, tweapon::lock_time_b));
}

// a0 vehicle; v0 1 while a target is held and the lock time exceeds the class's reference.
GUEST_FUNCTION(vehicle_lock_incomplete, 0x08A71F8C) {
    const u32 self = ctx.a0();
    const u32 w = rd32(self + weapons_1);
    if (w == 0 || target_id(ctx, self) == NO_ID) return void(ctx.v0() = 0);
    const float lock_time = get(w, tweapon::lock_time);
    ctx.v0() = lock_time > gcall_virtual_f(ctx, self, lock_reference) ? 1u : 0u;
}

// a0 vehicle; v0 1 when its controlling player rides it or a vehicle its chain leads to.
GUEST_FUNCTION(vehicle_chain_player_aboard, 0x08A714E4) { ctx.v0() = chain_player_aboard(ctx, ctx.a0()) ? 1u : 0u; }
// The walk when the player rides a vehicle other than this one: is it a member of the chain?
bool vehicle::sound_levels_detail::player_aboard_chain(CpuContext& ctx, u32 self, u32 aboard) {
    bool found = false;
    chain_walk(self,
               [&](u32 id) -> u32 {
                   if (id == aboard) {
                       found = true;
                       return 0;
                   }
                   return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
               },
               [](u32) { return false; });
    return found;
}

// ---- Levels by speed -----------------------------------------------------------------------------
// a0 vehicle; f0 its base level carried toward the top value by the speed within the band.
GUEST_FUNCTION(vehicle_speed_mix, 0x08A6DC5C) {
    const u32 self = ctx.a0();
    const float k = entry::speed_mix_top.get();
    float base = get(self, speed_mix_base);
    if (!(base >= 0.0f)) base = 0.0f;
    if (!(k >= base)) base = k;
    const Band b = band_of(ctx, self);
    const float s = b.clamp(std::fabs(get(self, speed)));
    const float d = b.hi - b.lo > entry::speed_mix_band_min.get() ? (k / (b.hi - b.lo)) * (s - b.lo) : 0.0f;
    ctx.setf(0, (k - base) * d + base);
}

// a0 vehicle, a1 out: the looping sound's first level, by signed speed.
GUEST_FUNCTION(sound_level_by_speed_a, 0x08A6DB0C) {
    const u32 self = ctx.a0(), out = ctx.a1();
    wrf(out, sound_level_a(ctx, self));
}

// a0 vehicle, a1 out: the looping sound's second level, by absolute speed (a vehicle steered
// here measures its local velocity).
GUEST_FUNCTION(sound_level_by_speed_b, 0x08A6DD78) {
    const u32 self = ctx.a0(), out = ctx.a1();
    wrf(out, sound_level_b(ctx, self));
}

// ---- Angles and steering -------------------------------------------------------------------------
// a0 vehicle: the current target's yaw and pitch in the aim frame (0 when the target is gone).
GUEST_FUNCTION(vehicle_target_angles_update, 0x08A6F450) {
    const u32 self = ctx.a0();
    if (!local(self) || gcall_virtual(ctx, self, angles_wanted) == 0) return;
    const u32 t = find_live(ctx, entry::active_object_table, target_id(ctx, self));
    if (t == 0) {
        set(self, target_pitch, 0.0f);
        set(self, target_yaw, 0.0f);
        return;
    }
    angles_to(ctx, self, t);
}

// a0 vehicle, a1 target (0: nothing changes).
GUEST_FUNCTION(vehicle_target_angles_to, 0x08A6EEF4) {
    if (ctx.a1() != 0) angles_to(ctx, ctx.a0(), ctx.a1());
}

// a0 vehicle (unused), a1 address of the axis value; f12..f15 where it heads, its bound, the rate
// away from zero and the rate back; f0 the stored result.
GUEST_FUNCTION(axis_follow_clamped, 0x08A6F3AC) {
    const float r = follow(rdf(ctx.a1()), ctx.getf(12), ctx.getf(13), ctx.getf(14), ctx.getf(15));
    wrf(ctx.a1(), r);
    ctx.setf(0, r);
}

// f12 angle; f0 the axis value it gives, at most the bound.
GUEST_FUNCTION(steer_angle_scale, 0x08A72D28) { ctx.setf(0, steer_scale(ctx.getf(12))); }

// a0 vehicle: the vertical axis toward the target (a target on the positive side pitches down).
GUEST_FUNCTION(target_steer_pitch, 0x08A72D54) {
    const u32 self = ctx.a0();
    set(self, steer_pitch, 0.0f);
    set(self, steer_pitch,
        steer_axis(ctx, self, 1, entry::steer_pitch_forward.get(), entry::steer_pitch_floor.get(), -1.0f));
}

// a0 vehicle: the horizontal axis toward the target.
GUEST_FUNCTION(target_steer_yaw, 0x08A731D0) {
    const u32 self = ctx.a0();
    set(self, steer_yaw, 0.0f);
    set(self, steer_yaw, steer_axis(ctx, self, 0, entry::steer_yaw_forward.get(), entry::steer_yaw_floor.get(), 1.0f));
}

// ---- Aim -----------------------------------------------------------------------------------------
// a0 vehicle, a1 out, a2 target, a3 weapon: where the weapon must aim to meet the target; the
// class's own point when that lies outside the cone around the aim axis.
GUEST_FUNCTION(weapon_lead_aim_point, 0x08A6EA14) {
    const u32 self = ctx.a0(), out = ctx.a1(), target = ctx.a2(), item = ctx.a3();
    if ((get(item, tweapon::state) & tweapon::AIM_AT_MODEL) != 0 && type_of(target) == SOLDIER) {
        vec3_put(out, vec3_at(gcall_virtual(ctx, model_base_of(target), model_position)));
        return;
    }
    float spd = gcall_f<entry::param92_scaled>(ctx, item);
    if (entry::lead_speed_floor.get() > spd) spd = entry::lead_speed_fallback.get();
    GuestFrame frame(ctx, POSE_BYTES + 24);
    const u32 pose = frame.at(0), muzzle = frame.at(POSE_BYTES), aim = muzzle + 12;
    gcall<entry::item_carrier_pose_query>(ctx, pose, item, 1u);
    const Vec3 m = vec3_at(pose);
    vec3_put(muzzle, m);
    gcall_virtual(ctx, target, vs::aim_point, aim, 0u, 1u, muzzle, 0.0f, 0.0f, 0.0f, spd,
                  entry::lead_console_value.get());
    const Vec3 a = vec3_at(aim);
    vec3_put(out, a);
    const Vec3 d = vec3_unit_or_zero(a - m);
    const Mat3 r = mat3_at(gcall_virtual(ctx, self, vs::look_matrix));
    const float k = entry::lead_speed_floor.get();
    const Vec3 f{mat_el(r, 0, 2) * k, mat_el(r, 1, 2) * k, mat_el(r, 2, 2) * k};
    if (entry::lead_cone_floor.get() > dot3(d, f)) gcall_virtual(ctx, self, fallback_aim, out, item);
}

// a0 vehicle, a1 out: where the controlling player's view axis meets the world, cast from a
// point as far ahead of the view as the vehicle lies from it; the vehicle's position without one.
GUEST_FUNCTION(view_aim_point, 0x08A762E0) {
    const u32 self = ctx.a0(), out = ctx.a1();
    const u32 player = gameplay_id_table_find(entry::global_id_table, gcall_virtual(ctx, self, vs::controller_id), true);
    if (player == 0) return vec3_put(out, position_of(ctx, self));
    render_view_select(rd32(player + PLAYER_VIEW));
    const u32 view = render_ctx_current();
    const Vec3 v = vec3_at(view);
    const Vec3 f{rdf(view + rctx::rot(0, 2)), rdf(view + rctx::rot(1, 2)), rdf(view + rctx::rot(2, 2))};
    const Vec3 gap = v - position_of(ctx, self);
    const float d = std::sqrt(dot3(gap, gap)) + entry::view_aim_offset.get();
    const Vec3 start = v + f * d;
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), from = frame.at(query::size), dir = from + 12;
    vec3_put(from, start);
    vec3_put(dir, f);
    gcall<entry::query_init_b>(ctx, q, from, dir, id_of(self), 0u, get(self, controllable::aim_far));
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    vec3_put(out, start + f * get(r, qresult::distance));
}

// ---- Zoom ----------------------------------------------------------------------------------------
// a0 vehicle, a1 step (+1, -1 or 0): the current weapon's next preset, wrapping at both ends.
GUEST_FUNCTION(weapon_zoom_step, 0x08A760E4) {
    const u32 self = ctx.a0();
    const i32 step = (i32)ctx.a1();
    const u32 w = gcall_virtual(ctx, self, current_weapon);
    if (w == 0) return;
    const u32 n = zoom_presets(w);
    if (n == 0) return;
    const u32 i = get(w, tweapon::zoom_index);
    u32 j;
    if (step > 0)
        j = i == n - 1 ? 0u : guest_remu(i + (u32)step, n);
    else if (step < 0)
        j = i == 0 ? n - 1 : guest_remu(i + (u32)step, n);
    else
        j = guest_remu(i, n);
    set(w, tweapon::zoom_index, j);
    set(self, zoom_chosen, rdf(w + tweapon::zoom_factors + 4 * j));
}

// a0 vehicle: the current zoom one frame's step nearer the chosen preset, ending on it.
GUEST_FUNCTION(zoom_approach, 0x08A761E0) {
    const u32 self = ctx.a0();
    const float want = get(self, zoom_chosen), now = get(self, zoom_current);
    if (now == want) return;
    const float s = entry::zoom_rate.get() * dt();
    float next;
    if (now > want) {
        next = now - s;
        if (next < want) next = want;
    } else {
        next = now + s;
        if (next > want) next = want;
    }
    set(self, zoom_current, next);
}

// a0 vehicle; f0 the view's base value divided by the current zoom.
GUEST_FUNCTION(zoomed_view_value, 0x08A76194) {
    float base = entry::zoom_view_plain.get();
    if (entry::render_aspect_is_unit.get() != 0)
        base = entry::view_count.get() == 2 ? entry::zoom_view_split.get() : entry::zoom_view_single.get();
    ctx.setf(0, base / get(ctx.a0(), zoom_current));
}

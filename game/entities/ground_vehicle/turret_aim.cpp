// The ground vehicle's turret aim: aim deltas wrapped into the angle range and held within the
// limits, the angle setter that notes a noticeable move, the getters the logic nodes read, the
// turret node's orientation, the sweep switch and the turret's tunables; then the sweep itself,
// its yaw pattern chosen once from the limits and the host.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gveh;

namespace {
constexpr u32 PROP_OPTION_A = 0x6962d426u, PROP_FLAG6 = 0x441bcb05u, PROP_FLAG7 = 0x0642272eu;
constexpr u32 PROP_SWAY_EXTRA = 0x7695cbdcu, PROP_HOST_FIXED_YAW = 0x510274d1u;
constexpr u32 WALKER_TYPE = 0x8014, VEHICLE_B_TYPE = 0x801d;
enum YawMode : u32 { YAW_BOUNCE = 1, YAW_SPIN = 2, YAW_OSCILLATE = 3, YAW_CENTRE = 4 };

float dt() { return entry::game_delta.get(); }
// Held within (lo, hi) unless the two are equal (a NaN pair counts as unequal).
float clamp_limits(float v, float lo, float hi) {
    if (lo == hi) return v;
    if (lo > v) v = lo;
    if (hi < v) v = hi;
    return v;
}

void set_angles(u32 self, float pitch, float yaw) {
    const float threshold = entry::turret_change_threshold.get();
    u32 f = get(self, turret_flags) & ~ANGLE_CHANGED;
    if (std::fabs(get(self, turret_yaw) - yaw) > threshold) f |= ANGLE_CHANGED;
    set(self, turret_yaw, yaw);
    const u32 p = active_pitch_at(self);
    if (std::fabs(rdf(p) - pitch) > threshold) f |= ANGLE_CHANGED;
    wrf(p, pitch);
    set(self, turret_flags, f);
}

// The node's rotation: the half-angle quaternion of a pitch about x after a yaw about y.
void orient_node(CpuContext& ctx, u32 self, float pitch, float yaw, float t) {
    const float sa = std::sin(pitch * 0.5f), ca = std::cos(pitch * 0.5f);
    const float sb = std::sin(yaw * 0.5f), cb = std::cos(yaw * 0.5f);
    GuestFrame frame(ctx, 16);
    quat_put(frame.at(0), Quat{sa * cb, ca * sb, -sa * sb, ca * cb});
    gcall<entry::object_node_set_transform>(ctx, get(self, turret_node), u32{entry::vec3_zero}, frame.at(0), 0u, t);
}

void set_bit(u32 self, u32 bit, bool on) {
    const u32 f = get(self, turret_flags);
    set(self, turret_flags, on ? f | bit : f & ~bit);
}

// The sway profiles: parameter k of profile p, read with its default.
struct SwayParam {
    u32 hash;
    const GuestVar<float>* fallback;
};

// Toward 0 by `step()` without passing it; a value already 0 asks for no step.
template <class Step>
float toward_zero(float v, Step step) {
    if (v > 0.0f) {
        const float n = v - step();
        return n <= 0.0f ? 0.0f : n;
    }
    if (v < 0.0f) {
        const float n = v + step();
        return n >= 0.0f ? 0.0f : n;
    }
    return v;
}

u32 choose_yaw_mode(CpuContext& ctx, u32 self, bool& decided) {
    decided = true;
    const float lo = get(self, turret_yaw_min), hi = get(self, turret_yaw_max);
    if (lo != hi)
        return std::fabs(lo) + std::fabs(hi) < entry::turret_yaw_small_range.get() ? YAW_CENTRE : YAW_BOUNCE;
    const u32 host = turret_host(ctx, self);
    if (host == 0) return YAW_SPIN;
    const u32 type = get(controllable::id_base_of(host), oroot::type_id);
    if (type != WALKER_TYPE && type != VEHICLE_B_TYPE) return YAW_SPIN;
    const u32 def = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(host));
    if (def == 0) {
        decided = false;  // asked again next frame
        return YAW_SPIN;
    }
    GuestFrame frame(ctx, value_node::size);
    guest_fill(frame.at(0), 0, value_node::size);
    const bool found = gcall<entry::table_find>(ctx, def, PROP_HOST_FIXED_YAW, frame.at(0)) != 0;
    return found && (get(frame.at(0), typed_value::word) & 0xFFu) != 0 ? YAW_SPIN : YAW_OSCILLATE;
}

float next_yaw(u32 self, float yaw) {
    const float lo = get(self, turret_yaw_min), hi = get(self, turret_yaw_max);
    float rate = get(self, sweep_rate);
    switch (get(self, yaw_mode)) {
    case YAW_BOUNCE:
        if (yaw > hi) rate = -std::fabs(rate);
        else if (yaw < lo) rate = std::fabs(rate);
        set(self, sweep_rate, rate);
        return yaw + rate * dt();
    case YAW_CENTRE: {
        const float s = lo + hi;
        return s == 0.0f ? 0.0f : s * entry::turret_yaw_centre_factor.get();
    }
    case YAW_SPIN: {
        const float q = yaw + rate * dt();
        return q > entry::turret_yaw_wrap_threshold.get() ? q - entry::turret_yaw_wrap_step.get() : q;
    }
    default: {
        const float w = entry::turret_sweep_half_width.get(), centre = get(self, sweep_yaw);
        if (yaw > centre + w) rate = -std::fabs(rate);
        else if (yaw < centre - w) rate = std::fabs(rate);
        set(self, sweep_rate, rate);
        const float left = get(self, sweep_timer) - dt();
        set(self, sweep_timer, left);
        if (left < 0.0f) set(self, sweep_yaw, 0.0f);
        return yaw + rate * dt();
    }
    }
}
}  // namespace

// a0 ground vehicle, a1 three floats (pitch change, yaw change, unused): the aim turns by them.
GUEST_FUNCTION(ground_vehicle_apply_turn, 0x08A5A4FC) {
    const u32 self = ctx.a0(), delta = ctx.a1();
    set(self, turret_yaw, get(self, turret_yaw) - rdf(delta + 4));
    wrap_triple(turret_pitch.at(self));
    set(self, turret_yaw, clamp_limits(get(self, turret_yaw), get(self, turret_yaw_min), get(self, turret_yaw_max)));
    const u32 p = active_pitch_at(self);
    wrf(p, rdf(p) - rdf(delta));
    wrap_triple(p);
    wrf(p, clamp_limits(rdf(p), get(self, turret_pitch_min), get(self, turret_pitch_max)));
}

// a0 ground vehicle, f12 pitch, f13 yaw: the aim is set; turret flag 0 tells whether either
// moved by more than the threshold.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_set_angles) { set_angles(ctx.a0(), ctx.getf(12), ctx.getf(13)); }

// a0 ground vehicle, a1 pitch out, a2 yaw out.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_get_angles) {
    const u32 self = ctx.a0();
    wrf(ctx.a2(), get(self, turret_yaw));
    wrf(ctx.a1(), rdf(active_pitch_at(self)));
}

// a0 ground vehicle; f0 the pitch its mode aims with, or its yaw.
GUEST_FUNCTION(vehicle_aim_pitch_get, 0x08A5AEC4) { ctx.setf(0, rdf(active_pitch_at(ctx.a0()))); }
GUEST_FUNCTION(vehicle_aim_yaw_get, 0x08A5AEF4) { ctx.setf(0, get(ctx.a0(), turret_yaw)); }

// a0 ground vehicle; v0 1 when its mode aims with the primary pitch.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_primary_pitch_active) {
    ctx.v0() = primary_pitch_active(get(ctx.a0(), turret_mode)) ? 1u : 0u;
}

// a0 ground vehicle, f12 pitch, f13 yaw, f14 the time handed to the node.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_node_orient) {
    orient_node(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}

// a0 ground vehicle, a1 byte: the sweep on or off; turning it on starts it from the current yaw.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sweep_set) {
    const u32 self = ctx.a0();
    const bool on = (ctx.a1() & 1u) != 0;
    if (on == ((get(self, turret_flags) & SWEEP_ON) != 0)) return;
    set_bit(self, SWEEP_ON, on);
    if (!on) return;
    set(self, sweep_rate, entry::turret_sweep_rate_start.get());
    set(self, sweep_yaw, get(self, turret_yaw));
    set(self, sweep_timer, entry::turret_sweep_timer_start.get());
}

// a0 ground vehicle: the vehicle tunables, then the turret's: limits, start aim (shown on the
// node at once), the option flags and the two sway profiles.
GUEST_ENTRY_RULE(vehicle_entity_tunables_refresh, passes param_get_float a1 0x7695CBDC)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_tunables_refresh) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_tunables_refresh>(ctx, self);
    const u32 vf = get(self, vehicle_flags);
    const bool option = gcall<entry::def_vehicle_option>(ctx, self) != 0;
    set(self, vehicle_flags, option ? vf | PART_A_HELD : vf & ~PART_A_HELD);
    set(self, turret_pitch_min, gcall_f<entry::def_turret_pitch_min>(ctx, self));
    set(self, turret_pitch_max, gcall_f<entry::def_turret_pitch_max>(ctx, self));
    set(self, turret_yaw_min, gcall_f<entry::def_turret_yaw_min>(ctx, self));
    set(self, turret_yaw_max, gcall_f<entry::def_turret_yaw_max>(ctx, self));
    const float pitch = gcall_f<entry::def_turret_start_pitch>(ctx, self);
    const float yaw = gcall_f<entry::def_turret_start_yaw>(ctx, self);
    set_angles(self, pitch, yaw);
    orient_node(ctx, self, rdf(active_pitch_at(self)), get(self, turret_yaw), entry::real_time.get());

    const u32 def = gcall<entry::ref_resolve>(ctx, self + REPLICATED_AT);
    auto flag = [&](u32 hash) { return gcall<entry::param_get_bool>(ctx, def, hash, 0u) != 0; };
    set(self, turret_option_a, u8{flag(PROP_OPTION_A) ? u8{1} : u8{0}});
    set_bit(self, TUNABLE_BIT6, flag(PROP_FLAG6));
    set_bit(self, TUNABLE_BIT7, flag(PROP_FLAG7));
    const SwayParam params[5] = {{0x900049bau, &entry::turret_sway_default_a},
                                 {0x16de1757u, &entry::turret_sway_default_b},
                                 {0xe9f1ec00u, &entry::turret_sway_default_a},
                                 {0xc6402910u, &entry::turret_sway_default_c},
                                 {0x78b0f2c0u, &entry::turret_sway_default_c}};
    for (u32 profile = 0; profile < 2; ++profile)
        for (u32 k = 0; k < 5; ++k)
            wrf(self + sway_params + 4 * (2 * k + profile),
                gcall_f<entry::param_get_float>(ctx, def, params[k].hash + profile, params[k].fallback->get()));
    set(self, sway_extra, gcall_f<entry::param_get_float>(ctx, def, PROP_SWAY_EXTRA, entry::turret_sway_default_b.get()));
}

// a0 ground vehicle: the sweep's yaw pattern from the limits (and, without limits, the host).
GUEST_FUNCTION_ENTRY_UNKNOWN(yaw_mode_choose) {
    const u32 self = ctx.a0();
    bool decided = true;
    const u32 mode = choose_yaw_mode(ctx, self, decided);
    set(self, yaw_mode, mode);
    if (decided) set_bit(self, YAW_MODE_CHOSEN, true);
}

// a0 ground vehicle: one frame of the sweep: the pitch back toward level, the yaw on by its
// pattern, and the node turned to match.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sweep_step) {
    const u32 self = ctx.a0();
    const float pitch = rdf(active_pitch_at(self)), yaw = get(self, turret_yaw);
    const float y = next_yaw(self, yaw);
    const float p = toward_zero(pitch, [] { return entry::turret_pitch_return_speed.get() * dt(); });
    set_angles(self, p, y);
    orient_node(ctx, self, rdf(active_pitch_at(self)), get(self, turret_yaw), entry::real_time.get());
}

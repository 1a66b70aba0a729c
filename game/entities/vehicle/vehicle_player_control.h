// What the player controls of the vehicles share: the mapping's channels as
// floats, the controlling player's slot, the per-player control profile kept in step with the
// player's layout, the two request messages a vehicle sends itself, the target button's
// actions, and the input clearing.
#pragma once
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/toolkit/toolkit.h"

namespace vctl {
// The five stick axes of the steerable base, as the player controls name them. The runtime's
// steering hooks add to the first two (+736 vertical, +740 horizontal).
inline constexpr auto view_axis_x = vehicle::steer_pitch;
inline constexpr auto view_axis_y = vehicle::steer_yaw;
inline constexpr auto aux_axis = vehicle::axis744;
inline constexpr auto move_axis = vehicle::axis_blend;
inline constexpr auto extra_axis = vehicle::axis752;

// The per-player profile: the three floats the target selection times itself by, and the
// player record they were read for.
inline constexpr auto profile_a = controllable::hold_after_fresh;
inline constexpr auto profile_b = controllable::hold_after_cycle;
inline constexpr auto profile_c = controllable::target_bonus;
inline constexpr Field<i32, 360> profile_record;
// The last three of the seven control tunables: a sign that switches the dead zones on, then
// the dead zones of channels 0 and 1.
inline constexpr Field<float, 348> stick_threshold_sign;
inline constexpr Field<float, 352> stick_threshold_0;
inline constexpr Field<float, 356> stick_threshold_1;
static_assert(stick_threshold_sign.offset == controllable::control_tunables + 16);
static_assert(stick_threshold_1.offset + 4 == profile_record.offset);

// Bits of control_flags the target button keeps, and of control_bits the triggers set.
constexpr u32 TARGET_HELD = controllable::TARGET_LOCK;   // this frame
constexpr u32 TARGET_SEEN = controllable::TARGET_IN_VIEW;  // the last window test's answer
constexpr u32 TARGET_WAS_HELD = 1u << 16;                // last frame
constexpr u32 PRIMARY = 0x1, SECONDARY = 0x2;
constexpr u32 CLEARED_FLAG = 0x20;                       // of vehicle::flags, dropped by the clearing

constexpr u16 LEAVE_KIND = 0x8065, SIGNAL_KIND = 0x806C;
constexpr u32 NO_OBJECT = 999;

// The mapping's channels. A channel counts as pressed whenever it is not exactly 0 (NaN too).
struct Channels {
    CpuContext& ctx;
    u32 mapping;
    float value(u32 channel) const;
    bool pressed(u32 channel) const { return !(value(channel) == 0.0f); }
};

// True when stick channel 0 or 1 of the entity's mapping is past its dead zone (the zones apply
// only while the sign tunable is negative; otherwise any movement counts). False without a
// mapping.
bool sticks_active(CpuContext& ctx, u32 self);

// The mapping word that is 0 while nothing is bound to it.
u32 mapping_binding(u32 mapping);

// Reads the per-player profile again when the layout of the entity's mapping is another than the
// one it was read for; the mode-dependent tunables follow it. The mapping must exist.
void profile_reload(CpuContext& ctx, u32 self, const GuestVar<float>& default_a, const GuestVar<float>& default_b);

// Makes the entity's mapping on first use (`ctor` builds it for the controlling player's slot,
// slot 0 when that player is unknown), then reloads the profile whenever the player's layout
// changes; the mode-dependent tunables follow the profile.
void control_setup(CpuContext& ctx, u32 self, const GuestEntry& ctor, const GuestVar<float>& default_a,
                   const GuestVar<float>& default_b);

// Copies bit 14 of control_flags into bit 16 and sets bit 14 to `held`.
void target_button(u32 self, bool held);

// The target actions of a frame (run only while the first item list has entries): the hold
// channel asks for a target every frame; the button's first frame picks one or steps to the
// next, keeping the old one when the new one lies outside the view window.
void target_actions(CpuContext& ctx, u32 self, const Channels& in, u32 hold_channel);

// One of the two requests, addressed to the vehicle itself; the leave request carries the
// occupant. An empty pool sends nothing.
void send_request(CpuContext& ctx, u32 self, u16 kind);

// The vehicle's inputs back to rest: every axis 0, the triggers and bit 5 of the flags clear.
void clear_inputs(u32 self);
}  // namespace vctl

// Mouse aim and steering: in the aim mouse mode the player controls of the game call these hooks
// with their own CpuContext; the hooks turn the mouse movement into view angles (on foot) or
// stick-like steering values (starfighter, ground vehicle, walker) in the caller's registers,
// stack slots and entity fields.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// Guest layout the hooks rely on (byte offsets).
constexpr u32 ENTITY_INPUT_MAPPING = 68;   // word: InputMapping pointer, 0 = no player input
constexpr u32 ENTITY_PITCH_AXIS = 736;     // f32 steering pitch axis, -1..1
constexpr u32 ENTITY_TURN_AXIS = 740;      // f32 steering turn axis, -1..1
constexpr u32 SOLDIER_PITCH_GATE = 724;    // f32: the on-foot control handles pitch while > 0
constexpr u32 ONFOOT_PITCH_SLOT = 196;     // sp offsets in the on-foot control's frame: first look path
constexpr u32 ONFOOT_YAW_SLOT = 200;
constexpr u32 ONFOOT2_PITCH_SLOT = 204;    // second look path
constexpr u32 ONFOOT2_YAW_SLOT = 208;
constexpr u32 AIM_DEBUG_CAM_A = 0x08C68F18u;  // camera floats shown by the aim debug line
constexpr u32 AIM_DEBUG_CAM_B = 0x08C68F0Cu;

enum SteerKind : u32 { STEER_FLYER = 0, STEER_VEHICLE = 1, STEER_WALKER = 2 };

// Takes this call's mouse movement as yaw and pitch angles in radians. Returns 1 when the mouse
// aims now (both written, possibly 0) and 0 otherwise (nothing written, counts left untouched).
i32 take_aim_delta(f32* yaw, f32* pitch);

// On-foot control, first and second look path (entity in s2).
void aim_hook_onfoot(CpuContext& ctx);
void aim_hook_onfoot2(CpuContext& ctx);
// Starfighter (entity in s2; axes in f0 and f2), ground vehicle and walker (entity in s0).
void steer_hook_flyer(CpuContext& ctx);
void steer_hook_vehicle(CpuContext& ctx);
void steer_hook_walker(CpuContext& ctx);

// Smoothed steering values for `entity` of `kind`; 1 when values were produced (x and y are
// always written, 0 when none).
i32 mouse_steer(u32 entity, u32 kind, f32* x, f32* y);

// Test hook: the microsecond clock of the steering smoothing (null: the host clock).
void aim_set_clock_for_test(u64 (*clock)());

// What the steps of the soldier's control frame share: the 1008-byte guest frame (whose words the
// runtime's mouse-aim hooks and the frame's own resumption points read), the values each step
// takes from the soldier and the frame, and the three later steps (look, actions, movement),
// each of which can be started at the sub-step a label of the frame names.
#pragma once
#include "game/entities/soldier/soldier.h"

namespace soldier::control {
// Words of the frame, from sp once the frame is open.
constexpr u32 FRAME_SIZE = 1008;
constexpr u32 MOVE = 0;          // the move vector (x, 0, z)
constexpr u32 WORK = 16;         // its unit copy; later the body's velocity from the animation
constexpr u32 ANGLES = 48;       // pitch, yaw, roll of the look
constexpr u32 TABLE = 192;       // the control property table (0: none)
constexpr u32 AIM_PITCH = 196, AIM_YAW = 200;    // the aim view's look rates
constexpr u32 FREE_PITCH = 204, FREE_YAW = 208;  // the free view's look rates
constexpr u32 REQUEST = 224;     // the movement request record (124 bytes)
constexpr u32 SCRATCH = 352;     // room for the steps' call arguments (96 bytes)
constexpr u32 SAVED_S2 = 1000, SAVED_S5 = 1004;  // the caller's s2 and s5

// Channels of the soldier's input mapping.
constexpr u32 CH_FREE_YAW = 0, CH_FREE_PITCH = 1, CH_AIM_YAW = 2, CH_AIM_PITCH = 3;

constexpr u32 NO_ID = 999;
constexpr u32 PROFILE_TYPE = 0xDE3546B6u;
constexpr u32 DRIVING_COMPONENT = 0xE5E03916u;

struct Frame {
    u32 self = 0, sp = 0, mapping = 0, table = 0;
    u32 slot = 0;           // the player slot's index
    bool slot_flag = false; // the player slot object's bit 3 of +128
    bool driving = false;   // the active component is the driving one
    u32 v0 = 0;             // what a label entry found in v0 and f0
    float f0 = 0.0f;
    u32 at(u32 off) const { return sp + off; }
};

// The player slot behind the soldier, or (0, false) without one.
struct Slot {
    u32 index = 0;
    bool flag = false;
};
Slot slot_from_object(u32 player);
Slot slot_of(CpuContext& ctx, u32 self);

// The frame's values for a soldier whose frame is open at `sp`: all of them follow from the
// soldier and the frame's own words, so a step started at a label sees what the entry saw.
Frame frame_of(CpuContext& ctx, u32 self, u32 sp);

float channel(CpuContext& ctx, u32 mapping, u32 c);
// A channel is pressed while its value is not 0 (a NaN counts as pressed).
inline bool pressed(CpuContext& ctx, u32 mapping, u32 c) { return !(channel(ctx, mapping, c) == 0.0f); }
bool aim_view(CpuContext& ctx, u32 self);
// The mapping's hold time, or the image's default without a mapping.
float hold_time(CpuContext& ctx, u32 mapping);
// The active action component of the soldier's host, 0: none.
u32 active_component(u32 self);
// a reduced into [lo, hi) by whole multiples of hi - lo, with the C library's remainder first.
float wrap_angle(CpuContext& ctx, float a, float lo, float hi);

enum class LookAt {
    start, ease, ease_apply, scale, lock, cone_lock, lock_release, lock_store, hold_store, free_yaw, free_hold, clamp
};
void look_step(CpuContext& ctx, const Frame& f, LookAt from);

enum class ActAt {
    start, fire_ready, fire_release, item_bit, reload, select, select_secondary, cycle, use_free, use_target, hook,
    zoom_block, zoom, toggle, request
};
// false when the frame ends here (a request went out).
bool action_step(CpuContext& ctx, const Frame& f, ActAt from);

enum class MoveAt { start, body, body_world, body_velocity, body_rotation, transform };
// `vector` is the velocity the body takes at MoveAt::body_velocity.
void movement_step(CpuContext& ctx, const Frame& f, MoveAt from, u32 vector = 0);
}  // namespace soldier::control

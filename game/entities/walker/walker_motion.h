// What the walker's motion files share: the vehicle fields they name by their roles, the gait
// machine's calls (skipped when the walker has none), the clock step, and small vector helpers.
#pragma once
#include <cmath>
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/entities/walker/walker.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/rotation.h"
#include "game/toolkit/toolkit.h"

namespace walker {
// Turning and head rates that the shared vehicle rate steps keep (radians per second).
inline constexpr auto pitch_rate = vehicle::assist_pitch;
inline constexpr auto yaw_rate = vehicle::assist_yaw;
// Tunable cache slots the walker reads: the head pitch's upper and lower limits.
constexpr u32 cache_slot(u32 i) { return vehicle::tunable_cache + 4 * i; }
inline constexpr Field<float, cache_slot(32)> view_limit_x;
inline constexpr Field<float, cache_slot(33)> view_limit_x_low;
// Reserve a second of running costs: the rate the vehicles' drain step pays per second.
inline constexpr auto run_cost = vehicle::step_rate;
inline constexpr auto walk_axis = vctl::move_axis;
constexpr u32 orientation = vehicle::orientation;  // nine floats by rows; column 2 faces ahead
constexpr u32 SETTLED_BODY = 0x200;                // of the world-object flags: the body keeps its state
// Primary-table slots the motion files call (byte offsets).
namespace vslot {
inline constexpr VOff aim_basis = 104_vb;      // () -> nine floats by rows
inline constexpr VOff usable = 116_vb;         // () -> 0 when the walker may not be driven
inline constexpr VOff rotation = 312_vb;       // () -> nine floats by rows
inline constexpr VOff position = 316_vb;       // () -> three floats
inline constexpr VOff variant = 520_vb;        // () -> the walker's variant
inline constexpr VOff late_update = 680_vb;    // the late step every vehicle ends its frame with
inline constexpr VOff rotate_by = 688_vb;      // (nine floats by rows): turn the heading
}  // namespace vslot

inline u32 machine_of(u32 self) { return get(self, state_machine); }
inline u32 body_of(u32 self) { return get(self, world_obj::sim_handle); }
inline u32 instance_of(u32 self) { return mobj::instance_of(self + MODEL_AT); }
inline bool is_local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
inline float frame_step() { return entry::game_delta.get(); }

inline Vec3 column(const Mat3& m, u32 c) { return Vec3{m.m[c], m.m[3 + c], m.m[6 + c]}; }
inline float length3(Vec3 v) { return std::sqrt(dot3(v, v)); }
// The turn about the vertical axis by `yaw`, as the game builds every such matrix.
inline Mat3 yaw_matrix(float yaw) { return matrix_from_euler(0.0f, yaw, 0.0f); }
}  // namespace walker

// What the ground vehicle's turret, mount and view files share: the vehicle-block fields they
// name by their roles, the view tunables of the cache, the host lookup and the turret angles.
#pragma once
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/math/transform.h"

namespace gveh {
// The vehicle the turret rides on (its own id: none, 999: none either).
inline constexpr auto host_id = vehicle::cone_link_id;
// The two view offset angles and the weight that fades them out.
constexpr Field<float, 848> view_angle_x;
constexpr Field<float, 852> view_angle_y;
constexpr Field<float, 988> view_look_damping;
static_assert(view_angle_x.offset == vehicle::word848.offset && view_look_damping.offset == vehicle::word988.offset);

// The view tunables in the cache.
constexpr Field<float, 572> view_pivot_offset;
constexpr Field<float, 576> view_return_x;
constexpr Field<float, 580> view_return_y;
constexpr Field<float, 584> view_rate_x;
constexpr Field<float, 588> view_rate_y;
constexpr Field<float, 592> view_limit_x;
constexpr Field<float, 600> view_limit_y;
constexpr Field<float, 604> view_near_z;
constexpr Field<float, 608> view_eye_z;
constexpr Field<float, 612> view_near_y;
constexpr Field<float, 616> view_eye_y;
constexpr Field<float, 620> view_eye_x;
constexpr Field<float, 624> view_collision_margin;
constexpr Field<float, 628> view_extend_rate;

// The host's eight named points are reference properties of its definition from this hash on.
constexpr u32 HOST_POINT_PROP = 0x71299446u;
// Child keys of the two turret parts (also their model-key properties).
constexpr u32 PART_A_KEY = 0xacc75fa6u, PART_B_KEY = 0x065bcc42u;
// turret_mode values.
constexpr u32 MODE_NONE = 0, MODE_A = 1, MODE_B = 2, MODE_BOTH = 3;
// Bit of vehicle_flags that keeps part A still.
constexpr u32 PART_A_HELD = 0x8000;

// Modes 0 and 2 aim with the primary pitch, every other mode with the alternate one.
inline bool primary_pitch_active(u32 mode) { return mode == MODE_NONE || mode == MODE_B; }
inline u32 active_pitch_at(u32 self) {
    return primary_pitch_active(get(self, turret_mode)) ? turret_pitch.at(self) : turret_pitch_alt.at(self);
}

// The live host of `self` in the table of every vehicle, or 0.
u32 turret_host(CpuContext& ctx, u32 self);
// Reference property `point` of `host`'s definition (0 when missing).
u32 host_point_name(CpuContext& ctx, u32 host, u32 point);
// The identity of the image, as the buffers the node queries fill start.
Mat3 identity_rotation();
// The mount rotation into a guest buffer of nine floats (left as it was where nothing is found).
void mount_rotation_into(CpuContext& ctx, u32 self, u32 out);
// The rotation built from a (pitch, yaw, roll) triple at `at`.
Mat3 triple_rotation(u32 at);
// Each angle of the (pitch, yaw, roll) triple at `at` wrapped into the shared angle range.
void wrap_triple(u32 at);
}  // namespace gveh

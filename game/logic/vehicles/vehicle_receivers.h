// The vehicles' logic receivers: the common base (owner with virtual bases, a larger sensor
// set, class flags, a linked vehicle), the starfighter's receiver with its steering and the
// ground vehicle's aiming receiver; the rotation <-> angles conversion they all share.
#pragma once
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/transform.h"
#include "game/math/geometry.h"

// ---- LogicReceiverC: after the LogicReceiver part -----------------------------------------------
namespace receiver_c {
constexpr Field<u32, 52> owner;
constexpr Field<u32, 56> side_object_id;    // 999 until the first start
constexpr Field<u32, 60> class_flags;       // bits 16..21, from the owner's definition
constexpr Field<u32, 64> linked_object_id;  // an object of the vehicle table, 999 for none
constexpr u32 size = 68;
static_assert(fields_fit(size, owner, side_object_id, class_flags, linked_object_id));

constexpr VOff OWNER_SET_ROTATION = 0x2C_vb;  // (nine floats)
constexpr VOff OWNER_MOVE = 0x88_vb;          // (vec3): the movement vector, zero stops it
constexpr VOff ENTITY_ITEM = 0x1D8_vb;        // an entity's carried item (or weapon), or 0
constexpr VOff BODY_POSITION = 0x14_vb;       // -> address of three floats
constexpr VOff BODY_ROTATION = 0x18_vb;       // -> address of a row-major 3x3
}  // namespace receiver_c

// The owner's word +288: bit 3 while its receiver holds a link; bit 2 on the linked object.
namespace link_flags {
constexpr Field<u32, 288> word;
constexpr u32 HOLDS_LINK = 8u;
constexpr u32 IS_LINKED = 4u;
}  // namespace link_flags

// The receivers' sensor set: a ReceiverSensorSet and three words of its own.
namespace receiver_c_set {
constexpr Field<u32, 24> alert_record;
constexpr Field<u32, 28> spare;
constexpr Field<u8, 32> enabled;
constexpr u32 size = 36;
static_assert(fields_fit(size, alert_record, spare, enabled));
}  // namespace receiver_c_set

// ---- FlyerLogicReceiver --------------------------------------------------------------------------
namespace flyer_receiver {
constexpr u32 flock = 68;   // 20-byte neighbour record
constexpr Field<u32, 72> flock_id;
constexpr u32 wander = 88;  // 16-byte wander record
constexpr Field<i32, 104> mode;
constexpr Field<float, 108> repick_countdown;
constexpr Field<float, 112> bank_target;
constexpr Field<float, 116> turn_rate;
constexpr Field<float, 120> speed_cap;
constexpr Field<float, 124> speed_b;
constexpr Field<float, 128> speed;
constexpr Field<float, 132> acceleration;
constexpr Field<float, 136> desired_speed;
constexpr u32 velocity = 140;  // vec3
constexpr Field<float, 152> hold_time;
constexpr Field<u32, 156> behaviour_flags;
constexpr u32 size = 160;
static_assert(fields_fit(size, flock_id, mode, repick_countdown, bank_target, turn_rate, speed_cap, speed_b, speed, acceleration,
                         desired_speed, hold_time, behaviour_flags));

constexpr u32 FLOCK = 1u, PROBE_A = 2u, PROBE_B = 4u, WANDER = 8u, TEAM_AT_START = 0x20u, STEERING_OFF = 0x40u;
}  // namespace flyer_receiver

// ---- VehicleLogicReceiver (the ground vehicle's aim) ---------------------------------------------
namespace vehicle_receiver {
constexpr Field<float, 68> pitch_min;
constexpr Field<float, 72> pitch_max;
constexpr Field<float, 76> yaw_min;
constexpr Field<float, 80> yaw_max;
constexpr Field<float, 84> aim_pitch;
constexpr Field<float, 88> aim_yaw;
constexpr u32 aim_direction = 92;  // vec3
constexpr Field<u32, 104> aim_flags;
constexpr u32 size = 108;
static_assert(fields_fit(size, pitch_min, pitch_max, yaw_min, yaw_max, aim_pitch, aim_yaw, aim_flags));

constexpr u32 TAKE_OVER = 1u, AIM_ALONG = 2u, YAW_LIMITS = 4u, KEEP_FLAG = 8u;
}  // namespace vehicle_receiver

// The class-side owner's aim words.
namespace vehicle_owner {
constexpr Field<u32, 668> flags;
constexpr Field<float, 676> aim_pitch;
constexpr Field<float, 680> aim_yaw;
constexpr u32 AIM_TAKEN = 8u;
}  // namespace vehicle_owner

// ---- GroundLogicReceiver and its subclasses ------------------------------------------------------
namespace ground_receiver {
constexpr Field<float, 68> speed_cap;
constexpr Field<float, 72> speed_b;
constexpr Field<float, 76> speed;
constexpr Field<float, 80> acceleration;
constexpr Field<float, 84> desired_speed;
constexpr u32 heading = 88;  // vec3; zero = no turn
constexpr Field<u32, 100> ground_id;
constexpr u32 size = 104;
static_assert(fields_fit(size, speed_cap, speed_b, speed, acceleration, desired_speed, ground_id));

constexpr VOff TURN_TOWARD = 0x54_vb;  // (heading, f12 dt) -> 1 when already facing it
}  // namespace ground_receiver

namespace vehicle_b_receiver {
constexpr Field<float, 104> turn_rate;
constexpr u32 size = 108;
static_assert(fields_fit(size, turn_rate));
}  // namespace vehicle_b_receiver

namespace walker_receiver {
constexpr Field<u8, 104> spin_enabled;
constexpr Field<float, 108> turn_rate;
constexpr u32 size = 112;
static_assert(fields_fit(size, spin_enabled, turn_rate));
}  // namespace walker_receiver

// The walker companion's byte set while a turn is asked for.
namespace walker_owner {
constexpr Field<u8, 668> turning;
}

// ---- Owner access ----------------------------------------------------------------------------------
// The base named 12 bytes before the owner's table (position and rotation) and the one named 16
// bytes before it (id, state bits, team word).
u32 owner_body(u32 obj);
u32 owner_record(u32 obj);
Vec3 owner_position(CpuContext& ctx, u32 obj);
// The owner's rotation, nine floats row-major.
Mat3 owner_rotation(CpuContext& ctx, u32 obj);
inline Vec3 mat3_forward(const Mat3& r) { return Vec3{r.m[2], r.m[5], r.m[8]}; }
// Hands the owner a movement vector (through a stack word when it is not already in guest memory).
void owner_move(CpuContext& ctx, u32 obj, Vec3 v);
// A vector of the image (three floats at `a`).
inline Vec3 image_vec3(u32 a) { return vec3_at(a); }
inline float length_sq(Vec3 v) { return dot3(v, v); }
// The entity's animated sub-object (word +104 of its body) and that object's definition.
constexpr u32 ENTITY_SUB_OBJECT = 104;
constexpr u32 SUB_OBJECT_DEFINITION = 116;
// Turns the owner by the definition's axis and rate over dt (quaternion of half the angle, the
// axis as stored), composed after its current rotation. False (nothing turned) when the
// definition has no axis.
bool owner_spin_by_definition(CpuContext& ctx, u32 owner, u32 def, float dt);

// ---- Rotation angles ----------------------------------------------------------------------------
// (pitch, yaw, bank) in radians: pitch about x, yaw about y, bank about z, built as
// Ry(yaw) * Rx(pitch) * Rz(bank) with the forward axis in the third column.
struct Angles {
    float pitch, yaw, bank;
};
Angles angles_of_rotation(const Mat3& r);
Mat3 rotation_of_angles(Angles a);
// atan2 in radians with the principal range (-pi, pi].
float angle_atan2(float y, float x);

// The vehicle-state table's (table M) object for the receiver's owner id, or 0 when none.
u32 receiver_c_state_object(u32 receiver);

// A float of a receiver's property table: true with `out` set when `key` is in `table`, else
// false with `out` left as it was.
inline bool receiver_table_float(CpuContext& ctx, u32 table, u32 key, float& out) {
    GuestFrame frame(ctx, value_node::size);
    if (gcall<entry::table_find>(ctx, table, key, frame.base()) == 0) return false;
    out = get(frame.base(), typed_value::real);
    return true;
}

// The waypoint agent (logic node of kind 5): the record every agent routine shares, its flag
// bits and the class-table slots the agent code calls. The agent moves one game object (its
// controlled object) through the graph of waypoint objects.
#pragma once
#include "game/logic/core/logic_node.h"
#include "game/logic/waypoint/entries.h"
#include "game/math/geometry.h"
#include <cmath>
#include "game/toolkit/toolkit.h"

namespace wagent {
// Words 0..31 are the LogicNode base (game/logic/core/logic_node.h).
constexpr Field<u32, 32> controlled_object;
constexpr Field<i32, 36> state;
constexpr Field<float, 40> dt;
constexpr Field<i32, 44> current_waypoint_id;
constexpr Field<u32, 48> current_waypoint;
constexpr Field<u32, 52> params;  // the current waypoint's parameter block, or 0
constexpr Field<u32, 56> flags;   // F_* below
constexpr Field<float, 60> countdown;
constexpr Field<float, 64> transition_distance;
constexpr Field<float, 68> leg_time;
constexpr Field<i32, 72> curve_event_index;
constexpr Field<float, 76> curve_distance;
constexpr Field<float, 80> leg_extra;
constexpr Field<float, 84> transition_length;
constexpr Field<float, 88> saved_height;
constexpr u32 transition_points = 92;  // four vec3
constexpr u32 TRANSITION_POINT_COUNT = 4;
constexpr u32 last_position = 140;  // vec3
constexpr Field<i32, 152> next_waypoint_id;
constexpr Field<i32, 156> held_object_id;
constexpr Field<i32, 160> reserved_object_id;
constexpr Field<i32, 164> preferred_waypoint_id;
constexpr Field<i32, 168> forced_destination_id;
constexpr Field<i32, 172> motion_mode;
constexpr Field<u32, 176> sequence;
constexpr Field<float, 180> sequence_start;
constexpr Field<float, 184> hold_time;
constexpr Field<i32, 188> sidestep_state;
constexpr Field<i32, 192> sidestep_action;
constexpr Field<float, 196> sidestep_offset;
constexpr Field<float, 200> sidestep_timer;
constexpr Field<float, 204> pulse_accumulator;
constexpr Field<i32, 208> saved_state;
constexpr u32 anchor = 212;  // vec3
constexpr Field<i32, 224> orientation_level;
constexpr u32 orientation = 228;  // 3x3 floats, row by row
constexpr u32 size = 264;
static_assert(fields_fit(size, controlled_object, state, dt, current_waypoint_id, current_waypoint, params, flags,
                         countdown, transition_distance, leg_time, curve_event_index, curve_distance, leg_extra,
                         transition_length, saved_height, next_waypoint_id, held_object_id, reserved_object_id,
                         preferred_waypoint_id, forced_destination_id, motion_mode, sequence, sequence_start,
                         hold_time, sidestep_state, sidestep_action, sidestep_offset, sidestep_timer,
                         pulse_accumulator, saved_state, orientation_level));
static_assert(orientation + 36 <= size);

constexpr i32 ID_NONE = 999;
constexpr u32 KIND = 5;

constexpr u32 F_LEG_DONE = 1u << 0;
constexpr u32 F_NEXT_CHOSEN = 1u << 1;
constexpr u32 F_HALTED = 1u << 2;
constexpr u32 F_LEAVE_REQUESTED = 1u << 3;
constexpr u32 F_GROUND_SNAP = 1u << 4;
constexpr u32 F_GROUND_SNAPPED = 1u << 5;
constexpr u32 F_LEG_STOP = 1u << 6;
constexpr u32 F_TAKEN = 1u << 7;
constexpr u32 F_RECOVER_REQUESTED = 1u << 8;
constexpr u32 F_NO_OBJECT_AHEAD = 1u << 9;
constexpr u32 F_EXIT_REQUESTED = 1u << 10;
constexpr u32 F_ACTIVE = 1u << 12;

// States the update knows by value (the rest only through the image's table).
constexpr i32 STATE_START = 0;
constexpr i32 STATE_MOVING = 1;  // the update's tail leaves the orientation alone
constexpr i32 STATE_FINISHED = 6;
constexpr u32 STATE_TABLE_SIZE = 7;
constexpr u32 SIDESTEP_TABLE_SIZE = 5;

constexpr i32 STATE_AT_OBJECT = 2;
constexpr i32 STATE_LEG = 3;         // along the current waypoint's curve
constexpr i32 STATE_TRANSITION = 4;  // over to the next waypoint's curve
constexpr i32 STATE_RECOVERY = 5;    // back to the anchor
constexpr i32 STATE_BETWEEN = 7;     // between legs: no state handler runs
constexpr u32 F_BIT11 = 1u << 11;    // makes a take-over look for the next leg at once

// Motion modes of an animation sequence the agent plays.
constexpr i32 MOTION_NONE = 0;
constexpr i32 MOTION_SCHEDULED = 1;
constexpr i32 MOTION_PLAYING = 2;
constexpr i32 MOTION_PLAYING_TRANSFORM = 3;
constexpr i32 MOTION_ENDED = 4;
constexpr i32 MOTION_ENDED_TRANSFORM = 5;
constexpr u32 MOTION_TABLE_SIZE = 6;

// Class-table slots (byte offsets).
constexpr VOff ON_REACH_OBJECT = 0x30_vb;
constexpr VOff ON_STOP = 0x34_vb;
constexpr VOff MAKE_WORK_NODE = 0x3C_vb;   // (work request) -> node or 0
constexpr VOff ADOPT_CHILD = 0x40_vb;      // (node or 0)
constexpr VOff SPEED_FACTOR_OVERRIDE = 0x5C_vb;  // () -> non-zero when SPEED_FACTOR decides
constexpr VOff SPEED_FACTOR = 0x60_vb;     // () -> f0
constexpr VOff ACCEPTS_PREFERRED = 0x64_vb;  // (0) -> non-zero when a preferred waypoint will do
constexpr VOff GET_POSITION = 0x68_vb;     // (out vec3)
constexpr VOff SET_POSITION = 0x6C_vb;     // (vec3, flag) -> accepted
constexpr VOff SET_ORIENTATION = 0x74_vb;  // (matrix, level)
constexpr VOff PRE_UPDATE = 0x78_vb;
constexpr VOff MOTION_VELOCITY = 0x7C_vb;  // (out vec3)
constexpr VOff SET_VARIANT = 0x80_vb;      // (bool)
constexpr VOff ON_PULSE = 0x88_vb;
constexpr VOff SET_OPTION = 0x94_vb;       // (bool)
constexpr VOff ON_STOPPED = 0x98_vb;
constexpr VOff CHECK_LEG_CONDITION = 0x9C_vb;
constexpr VOff STATE_HOOK = 0xA8_vb;
constexpr VOff STOP_ACTIVITY = 0xB0_vb;
constexpr VOff SET_WAYPOINT = 0xB4_vb;     // (waypoint)
constexpr VOff TRAVEL_VELOCITY = 0xC0_vb;  // (out vec3, waypoint, f12 time) -> supplied one
constexpr VOff MOTION_MODE_TICK = 0xC4_vb;
constexpr VOff SET_PARAM_WORD = 0xC8_vb;   // (word)
}  // namespace wagent

// The waypoint's parameter block (its virtual base; the objects agents take over carry the same
// block): bit 3 of its word +4 is the option the agent hands its class.
namespace wparams {
constexpr Field<u32, 4> flags;
constexpr Field<float, 16> wait_min;  // the random countdown's range
constexpr Field<float, 20> wait_max;
constexpr Field<u32, 24> param_word;  // handed to the agent's class
constexpr Field<u32, 28> condition;   // completion condition kind
constexpr Field<float, 36> distance;
constexpr Field<i32, 40> object_id;
constexpr u32 VARIANT_A = 1u << 0;  // with VARIANT_B: how the variant is chosen
constexpr u32 VARIANT_B = 1u << 1;
constexpr u32 OPTION = 1u << 3;
constexpr u32 GROUNDED = 1u << 4;  // the ground snap places without the flag
constexpr u32 SNAP = 1u << 5;      // ground snap, unless NO_SNAP
constexpr u32 NO_SNAP = 1u << 7;
}  // namespace wparams

// Waypoint objects: their links, their curve and its events, and the object that stands at them.
namespace waypoint {
constexpr Field<u32, 60> link_bits;   // bits 4..11: number of links
constexpr u32 position = 64;           // three floats
constexpr Field<u32, 76> links;       // array of link ids (i32 each)
constexpr Field<u32, 80> packed_rotation;  // see packed_rotation_decode
constexpr Field<i32, 84> curve_count;
constexpr Field<u32, 96> curve_distances;  // f32 each, cumulative; index count - 3 is the length
constexpr Field<i32, 108> anchor_object_id;
constexpr Field<i32, 112> object_id;  // the object standing here, in table A; 999 for none
constexpr Field<u32, 116> events;     // curve events, EVENT_SIZE bytes each
constexpr Field<i32, 120> event_count;
constexpr Field<u32, 124> flags;      // F_* below
constexpr Field<i32, 148> leg_stop_mode;
constexpr Field<i32, 152> leg_stop_object_id;
constexpr Field<float, 156> leg_stop_distance;
constexpr u32 EVENT_SIZE = 8;  // f32 trigger distance, u16 event id
constexpr u32 F_NO_OBJECT = 1u << 0;
constexpr u32 F_PREFERRED = 1u << 1;
constexpr u32 F_FACE_BACKWARDS = 1u << 2;
constexpr u32 F_TURN_WITH_CURVE = 1u << 3;
constexpr u32 F_MOTION_VELOCITY = 1u << 5;  // the velocity comes from the agent's motion
constexpr u32 F_APPROACH = 1u << 6;         // the agent uses the object instead of travelling
constexpr VOff USABLE = 0x3C_vb;  // () -> non-zero when it may be chosen now
inline u32 link_count(u32 w) { return (get(w, link_bits) >> 4) & 0xFFu; }
}  // namespace waypoint

// The game object fields the agent code reads of waypoints and of the objects at them.
namespace wobject {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> id;
constexpr Field<u16, 8> type_id;
constexpr Field<u32, 84> bits84;      // table-A objects: bit 5 reserved
constexpr u32 RESERVED = 1u << 5;
constexpr VOff IS_TYPE = 0x7C_vb;  // (type id) -> non-zero when the object is of that type
constexpr u32 WAYPOINT_TYPE = 60;
constexpr u32 OCCUPIED_TYPE = 58;  // objects with an occupant record
constexpr u32 BIT6 = 1u << 6;      // bits of +84 the take-over tests
constexpr u32 BIT7 = 1u << 7;
}  // namespace wobject

// What an actor is playing (24 bytes): the sequence, the place, the heading and the start time.
namespace motion_record {
constexpr u32 position = 0;  // three floats
constexpr Field<float, 12> heading;
constexpr Field<i32, 16> sequence_id;  // -1 for none
constexpr Field<float, 20> start_time;
constexpr u32 size = 24;
static_assert(fields_fit(size, heading, sequence_id, start_time));
constexpr u16 MESSAGE_KIND = 61;
}  // namespace motion_record

// What `agent_use_object` hands the class's work-node factory (16 bytes).
namespace work_request {
constexpr Field<u32, 0> kind;  // KIND_* below
constexpr Field<u32, 4> object;
constexpr Field<u32, 8> waypoint;
constexpr Field<float, 12> value;
constexpr u32 size = 16;
static_assert(fields_fit(size, kind, object, waypoint, value));
constexpr u32 KIND_OBJECT = 1;
constexpr u32 KIND_WAYPOINT = 2;
}  // namespace work_request

// The occupant record of a type-58 object (in entry::beacon_table): who occupies it.
namespace occupant {
constexpr Field<i32, 36> owner_id;
}

// The actions the state interrupt takes for some states (each returns from the interrupt after).
void agent_interrupt_stop_activity(CpuContext& ctx, u32 a);  // stop_activity, then the motion stop
void agent_interrupt_motion_stop(CpuContext& ctx, u32 a);
void agent_interrupt_between_legs(CpuContext& ctx, u32 a);   // state 7, leg fields cleared, motion stop
void agent_interrupt_curve_entry(CpuContext& ctx, u32 a);    // as agent_prepare_curve_entry
void agent_interrupt_end_recovery(CpuContext& ctx, u32 a);   // as agent_end_recovery

// The rotation angles (radians) of a row-major 3x3 matrix or of a quaternion x, y, z, w, through
// the game's own single-precision atan2 and asin.
struct RotationAngles {
    float pitch, yaw, roll;
};
RotationAngles matrix_angles(CpuContext& ctx, const float m[9]);
RotationAngles quat_angles(CpuContext& ctx, float x, float y, float z, float w);

// A waypoint's packed rotation word: three 10-bit components (bits 22..31, 12..21, 2..11) and in
// bits 0..1 the quaternion index that takes the first; the fourth component is rebuilt from the
// unit length `u`. Each raw value r stands for r * scale - offset. The quaternion x, y, z, w goes
// to `q`.
inline void packed_rotation_decode(u32 word, float scale, float offset, float u, u32 q) {
    const u32 k = word & 3u;
    const float c1 = u32_to_f32((word >> 22) & 0x3FFu) * scale - offset;
    const float c2 = u32_to_f32((word >> 12) & 0x3FFu) * scale - offset;
    const float c3 = u32_to_f32((word >> 2) & 0x3FFu) * scale - offset;
    const float t = ((u - c1 * c1) - c2 * c2) - c3 * c3;
    const float c4 = t > 0.0f ? std::sqrt(t) : 0.0f;
    const float c[4] = {c1, c2, c3, c4};
    for (u32 i = 0; i < 4; ++i) wrf(q + 4 * ((k + i) & 3u), c[i]);
}

// The ground vehicle, type 0x801e: a vehicle (+0..+1175), its own block +1176..+1419 (turret
// angles and limits, sway state, mirrors of the companion's state, the turret node and sound),
// then the model object (+1420) and the replicated object (+1688) as virtual bases. The later
// files of the ground vehicle share this view.
#pragma once
#include "game/entities/vehicle/vehicle_base.h"
#include "game/toolkit/toolkit.h"

namespace gveh {
constexpr Field<float, 1176> turret_pitch;
constexpr Field<float, 1180> turret_yaw;
constexpr Field<float, 1184> turret_roll;
constexpr Field<float, 1188> turret_pitch_alt;
constexpr Field<float, 1192> turret_yaw_alt;
constexpr Field<float, 1196> turret_roll_alt;
constexpr u32 turret_angles_applied = 1200;  // three floats
constexpr u32 gun_angles_applied = 1212;     // three floats
constexpr u32 base_rotation_applied = 1224;  // nine floats by rows
constexpr Field<float, 1260> turret_pitch_min;
constexpr Field<float, 1264> turret_pitch_max;
constexpr Field<float, 1268> turret_yaw_min;
constexpr Field<float, 1272> turret_yaw_max;
constexpr Field<float, 1276> sweep_rate;
constexpr Field<float, 1280> sweep_yaw;
constexpr Field<float, 1284> sweep_timer;
constexpr Field<u32, 1288> yaw_mode;
constexpr Field<u32, 1292> turret_mode;      // which of the two turret parts are fitted: a bit each
constexpr Field<u32, 1296> host_point;       // 0..7
constexpr Field<float, 1300> turret_sound_level;
constexpr Field<u32, 1304> avail_state;      // the companion's, as the state record brings it
constexpr Field<float, 1308> hold_progress;
constexpr Field<u8, 1312> turret_option_a;
constexpr Field<float, 1316> sway_phase_pitch;
constexpr Field<float, 1320> sway_phase_yaw;
constexpr Field<float, 1324> sway_phase_speed_pitch;
constexpr Field<float, 1328> sway_phase_speed_yaw;
constexpr Field<float, 1332> sway_amp_pitch;
constexpr Field<float, 1336> sway_amp_yaw;
constexpr Field<float, 1340> sway_amp_speed_pitch;
constexpr Field<float, 1344> sway_amp_speed_yaw;
constexpr Field<float, 1348> sway_pitch;
constexpr Field<float, 1352> sway_yaw;
constexpr Field<float, 1356> sway_pitch_applied;
constexpr Field<float, 1360> sway_yaw_applied;
constexpr u32 sway_params = 1364;            // two profiles of five floats, interleaved
constexpr u32 SWAY_PARAM_COUNT = 10;
constexpr Field<float, 1404> sway_extra;
constexpr Field<u32, 1408> turret_flags;
constexpr Field<u32, 1412> turret_node;      // owned transform node
constexpr Field<i32, 1416> turret_sound2;    // -1: none
constexpr u32 MODEL_AT = 1420, REPLICATED_AT = 1688, size = 1724;
static_assert(vehicle::size == turret_pitch.offset);
static_assert(sway_params + 4 * SWAY_PARAM_COUNT == sway_extra.offset);
static_assert(fields_fit(MODEL_AT, turret_pitch, turret_yaw, turret_roll, turret_pitch_alt, turret_yaw_alt,
                         turret_roll_alt, turret_pitch_min, turret_pitch_max, turret_yaw_min, turret_yaw_max,
                         sweep_rate, sweep_yaw, sweep_timer, yaw_mode, turret_mode, host_point, turret_sound_level,
                         avail_state, hold_progress, turret_option_a, sway_phase_pitch, sway_phase_yaw,
                         sway_phase_speed_pitch, sway_phase_speed_yaw, sway_amp_pitch, sway_amp_yaw,
                         sway_amp_speed_pitch, sway_amp_speed_yaw, sway_pitch, sway_yaw, sway_pitch_applied,
                         sway_yaw_applied, sway_extra, turret_flags, turret_node, turret_sound2));
static_assert(MODEL_AT + 268 == REPLICATED_AT);

// The vehicle block's fields this class names by their roles: the turret sound (a flag byte and
// its voice), the vehicle flag word and the control bits.
constexpr Field<u8, 880> turret_sound_playing;
constexpr Field<i32, 884> turret_sound;
static_assert(turret_sound_playing.offset == vehicle::byte880.offset && turret_sound.offset == vehicle::voice_a.offset);
inline constexpr auto vehicle_flags = vehicle::flags;
inline constexpr auto control_bits = vehicle::flags_b;
// Bit of vehicle_flags that makes the two control-flag queries answer 0.
constexpr u32 QUERIES_OFF = 0x800;
// Bit of control_bits construction clears.
constexpr u32 CONTROL_BIT2 = 0x4;
// Bits of the steerable base's control_flags the two queries give back.
constexpr u32 CONTROL_FLAG18 = 1u << 18, CONTROL_FLAG19 = 1u << 19;

// Bits of turret_flags.
constexpr u32 ANGLE_CHANGED = 1u << 0;
constexpr u32 PARTS_ATTACHED = 1u << 1;
constexpr u32 SOUND2_PLAYING = 1u << 2;
constexpr u32 YAW_MODE_CHOSEN = 1u << 3;
constexpr u32 SWEEP_ON = 1u << 4;
constexpr u32 WRECK_MIRROR = 1u << 5;
constexpr u32 TUNABLE_BIT6 = 1u << 6;
constexpr u32 TUNABLE_BIT7 = 1u << 7;
constexpr u32 WAS_ACTIVE = 1u << 8;          // last frame's answer of the activity query
constexpr u32 REDUCED_STATE = 1u << 9;

constexpr u32 AVAIL_INITIAL = 3;
constexpr u32 TYPE_ID = 0x801e;
constexpr u32 CLASS_KEY = 0xcc9870f0u;
constexpr u32 TURRET_MODEL_NONE = 999;
constexpr u32 HOST_POINT_COUNT = 8;

// Words of the class's table of tables (byte offsets): the vehicle part's group, the model
// object's group (laid out as the other vehicle types lay theirs).
constexpr u32 VTT_VEHICLE = 4, VTT_MODEL = 48;
}  // namespace gveh


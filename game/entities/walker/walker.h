// The walker, type 0x8014: a vehicle (+0..+1175), its own block +1176..+1291 (input and clip
// keys, the gait machine, speeds, head angles, the pose it shows, the bone bodies, its variant
// and flags), then the model object (+1292) and the replicated object (+1560) as virtual bases.
// The later files of the walker share this view.
#pragma once
#include "game/entities/vehicle/vehicle_base.h"
#include "game/toolkit/toolkit.h"

namespace walker {
constexpr Field<float, 1176> strafe_input;
constexpr Field<u32, 1180> anim_key_main;       // clip on the main track, 0 = none
constexpr Field<u32, 1184> anim_key_overlay;    // clip on the overlay track, 0 = none
constexpr Field<i32, 1188> anim_overlay_index;  // 0 = no overlay
constexpr Field<u32, 1192> ground_probe_word;
constexpr Field<u32, 1196> state_machine;       // owned gait machine, 0 = none
constexpr Field<float, 1200> gait_speed;
constexpr Field<float, 1204> wreck_timer;
constexpr Field<float, 1208> head_pitch;
constexpr Field<float, 1212> head_pitch_rate;
constexpr Field<float, 1216> walk_speed;
constexpr Field<float, 1220> run_speed;
constexpr Field<u32, 1224> extra_def;           // reference key, 0 = none
constexpr u32 display_rotation = 1228;          // nine floats by rows
constexpr u32 ground_position = 1264;           // three floats
constexpr Field<u32, 1276> body_count;
constexpr Field<u32, 1280> bodies;              // owned array of owned body handles (entries may be 0)
constexpr Field<i32, 1284> variant;             // 0, or 1..5: the gait machine's class
constexpr Field<u32, 1288> walker_flags;
constexpr u32 MODEL_AT = 1292, REPLICATED_AT = 1560, size = 1596;
static_assert(vehicle::size == strafe_input.offset);
static_assert(display_rotation + 36 == ground_position && ground_position + 12 == body_count.offset);
static_assert(fields_fit(MODEL_AT, strafe_input, anim_key_main, anim_key_overlay, anim_overlay_index,
                         ground_probe_word, state_machine, gait_speed, wreck_timer, head_pitch, head_pitch_rate,
                         walk_speed, run_speed, extra_def, body_count, bodies, variant, walker_flags));
static_assert(MODEL_AT + 268 == REPLICATED_AT);

// The vehicle block's fields the walker names by their roles.
inline constexpr auto control_bits = vehicle::flags_b;
constexpr u32 move_vector = vehicle::local_velocity;  // three floats: the walk direction
constexpr u32 CONTROL_BIT2 = 0x4;                     // set by construction

// Bits of walker_flags.
constexpr u32 RUN_HELD = 1u << 0;
constexpr u32 WALKING_BACKWARD = 1u << 1;
constexpr u32 HEAD_PITCH_READY = 1u << 3;
constexpr u32 WRECK_CRUSH_DONE = 1u << 4;

constexpr u32 TYPE_ID = 0x8014;
constexpr u32 CLASS_KEY = 0xd09a5036u;
constexpr u32 VARIANT_COUNT = 6;  // 0..5 pick a gait machine; anything above builds none

// The gait machine's base record as construction leaves it: class table, state numbers, the
// animation index, five flag bytes and the owner.
namespace gait {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> state;
constexpr Field<i32, 8> pending_state;
constexpr Field<i32, 12> anim_index;
constexpr Field<u8, 16> idle_anim;        // 1 in state 0 only: the clip's first flag
constexpr Field<u8, 17> death_requested;
constexpr Field<u8, 18> backward;         // the clip's second flag
constexpr Field<u8, 19> running;          // the walker's; the machine only keeps it
constexpr Field<u8, 20> aux_flag;
constexpr Field<u32, 24> owner;
constexpr u32 size = 28;
static_assert(fields_fit(size, vtable, state, pending_state, anim_index, idle_anim, death_requested, backward,
                         running, aux_flag, owner));
constexpr i32 NONE = -1;
constexpr i32 REST = 0, FINAL = 7;

// The slots of every machine class's table (byte offsets).
namespace vslot {
inline constexpr VOff destroy = 0_vb;
inline constexpr VOff destroy_delete = 4_vb;
inline constexpr VOff walk = 8_vb;             // (backward)
inline constexpr VOff stand = 12_vb;
inline constexpr VOff turn_negative = 16_vb;
inline constexpr VOff turn_positive = 20_vb;
inline constexpr VOff is_busy = 24_vb;         // () -> bool
inline constexpr VOff die = 32_vb;
inline constexpr VOff enter_state = 36_vb;     // (state) -> 1 entered or current, 0 refused
inline constexpr VOff machine_step = 40_vb;    // (clip finished) -> 1 when the state changed
inline constexpr VOff can_turn = 44_vb;        // () -> bool
inline constexpr VOff leave_state = 48_vb;
inline constexpr VOff next_state = 52_vb;      // (clip finished) -> state
inline constexpr VOff can_interrupt = 56_vb;   // () -> bool
}  // namespace vslot
constexpr u32 TABLE_SIZE = 60;
}  // namespace gait

// The walker's model instance: the library's instance with two vectors after it.
constexpr u32 INSTANCE_BASE_SIZE = 320;
constexpr u32 model_extra_vector = INSTANCE_BASE_SIZE;       // three floats
constexpr u32 model_angles = INSTANCE_BASE_SIZE + 12;        // three angles in radians
constexpr u32 INSTANCE_SIZE = INSTANCE_BASE_SIZE + 24;
constexpr u32 INSTANCE_FLAG_WALKER = 1u << 1;                // set on the instance by the factory

// Words of the class's table of tables (byte offsets): the vehicle part's group, the model
// object's group (laid out as the other vehicle types lay theirs).
constexpr u32 VTT_VEHICLE = 4, VTT_MODEL = 48;
}  // namespace walker

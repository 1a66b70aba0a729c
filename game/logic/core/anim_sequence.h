// Animation sequences: the global table loaded from a resource file's "AXAT" chunk, the four
// sequence kinds with their chains of steps, and the queries their players make (the step that
// is active at a time, a weighted random step, the game's "now").
#pragma once
#include "game/logic/core/entries.h"
#include "game/toolkit/toolkit.h"

namespace anim_sequence {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> kind;  // 0..3, fixed by the class; it decides the steps' class
constexpr Field<i32, 8> id;
constexpr u32 name = 12;       // string record {text, length, length + 1}
constexpr Field<u32, 12> name_text;
constexpr Field<u32, 16> name_length;
constexpr Field<u32, 20> name_capacity;
constexpr Field<u32, 24> first_step;
constexpr u32 size = 28;
// Kind 3 (random set) only.
constexpr Field<float, 28> delay_max;
constexpr Field<float, 32> delay_min;
constexpr Field<float, 36> total_weight;
constexpr u32 random_size = 40;
static_assert(fields_fit(size, vtable, kind, id, name_text, name_length, name_capacity, first_step));
static_assert(fields_fit(random_size, delay_max, delay_min, total_weight));

constexpr u32 KIND_LINKED = 0, KIND_TIMED = 1, KIND_TRANSFORM = 2, KIND_RANDOM = 3, KINDS = 4;

// Class-table slots (byte offsets).
constexpr VOff DELETE = 0x4_vb;
constexpr VOff EVALUATE_MOTION = 0x8_vb;  // (out position, out rotation, f12 time)
constexpr VOff READ = 0xC_vb;             // (stream)
}  // namespace anim_sequence

namespace anim_step {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> flags;  // FLAG_* below; the players read further bits
constexpr Field<float, 8> blend_time;
constexpr Field<u32, 12> next;
constexpr Field<u32, 16> clip_key;
constexpr Field<u32, 20> word20;
constexpr Field<u32, 24> word24;
constexpr Field<float, 24> hold_time;  // word24 as a float: what a holding step keeps the agent for

constexpr Field<u32, 28> word28;
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, flags, blend_time, next, clip_key, word20, word24, word28));
// By class.
constexpr Field<float, 32> repeat;   // linked and timed steps
constexpr Field<i32, 36> link_id;    // linked steps
constexpr Field<float, 32> weight;   // weighted steps
constexpr u32 matrix = 32;           // transform steps: 3x3 floats, then a vector
constexpr u32 vector = 68;
constexpr u32 linked_size = 40, timed_size = 36, transform_size = 80, weighted_size = 36;

constexpr u32 FLAG_LOOP = 1u;
constexpr u32 FLAG_BLEND = 2u;
constexpr u32 FLAG_SECONDS = 8u;  // a looping step's repeat is a duration, not a clip count

// Class-table slots (byte offsets).
constexpr VOff DELETE = 0x4_vb;
constexpr VOff READ = 0x8_vb;  // (stream, owning sequence)
}  // namespace anim_step

// The table: count and array words of the image.
namespace anim_table {
// A record in the chunk takes at least its kind and two version words; a step its two versions.
constexpr u32 MIN_SEQUENCE_BYTES = 12;
constexpr u32 MIN_STEP_BYTES = 8;
}  // namespace anim_table

// The clip record under `key` in the current clip registry (parents included), or 0.
u32 anim_clip_lookup(CpuContext& ctx, u32 key);

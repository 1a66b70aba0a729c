// The trail beam node's record: an animation node that carries a beam of paired registry
// segments along its forward axis, with a ring of recorded poses for the trail it leaves.
#pragma once
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/beam_registry.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/record.h"

namespace trail_beam {
constexpr u32 RING = 20;
constexpr Field<float, 68> length;
constexpr Field<float, 72> level;
constexpr Field<float, 76> rate;
constexpr Field<float, 80> flicker_timer;
constexpr Field<float, 84> hold_timer;
constexpr Field<i32, 88> head;
constexpr Field<i32, 92> child_key;
constexpr Field<u8, 96> trail_mode;
constexpr Field<u8, 97> box_flag;
constexpr Field<u32, 100> attach_id;
constexpr Field<u32, 104> target_id;
constexpr u32 PREV_POSITION = 108;     // 3 floats
constexpr u32 PREV_ORIENTATION = 120;  // quaternion x, y, z, w
constexpr u32 QUERY_POSITION = 136;    // 3 floats
constexpr u32 QUERY_AXIS = 148;        // 3 floats
constexpr u32 SAMPLE_POSITIONS = 160;  // RING x 3 floats
constexpr u32 SAMPLE_DIRECTIONS = 400; // RING x 3 floats
constexpr u32 SERIALS_A = 640;         // RING words
constexpr u32 SERIALS_B = 720;         // RING words
constexpr u32 RECORD_A = 800;          // segment definition, fxdef layout
constexpr u32 RECORD_B = 892;
constexpr Field<u8, 984> view_byte;
constexpr u32 size = 988;
static_assert(fields_fit(size, length, level, rate, flicker_timer, hold_timer, head, child_key, trail_mode, box_flag,
                         attach_id, target_id, view_byte));
static_assert(RECORD_B + fxdef::size <= 984);

constexpr u32 NO_OBJECT = 999;
constexpr u32 COLOURS = 4;

inline u32 sample_position(u32 node, u32 i) { return node + SAMPLE_POSITIONS + 12 * i; }
inline u32 sample_direction(u32 node, u32 i) { return node + SAMPLE_DIRECTIONS + 12 * i; }
inline u32 serial_a(u32 node, u32 i) { return node + SERIALS_A + 4 * i; }
inline u32 serial_b(u32 node, u32 i) { return node + SERIALS_B + 4 * i; }
inline u32 record_colour(u32 record, u32 k) { return record + fxdef::COLOUR_A_LIVE + 16 * k; }

// Virtual slots of the class beyond the node base's own.
inline constexpr VOff SET_SCALE = 0x54_vb;  // (scale)
inline constexpr VOff GET_SCALE = 0x58_vb;  // () -> scale
inline constexpr VOff SET_ALPHA = 0x5C_vb;  // (alpha)
}  // namespace trail_beam

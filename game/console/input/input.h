// Input binding sets: per-layout channels fed by chains of input sources, the stack on which only
// the top set is active, and the doubly linked list the stack is built on.
#pragma once
#include "game/console/input/entries.h"
#include "game/math/dlist.h"
#include "game/toolkit/toolkit.h"

// ---- BindingSet --------------------------------------------------------------------------------
namespace bset {
constexpr Field<u8, 0> active;
constexpr Field<u32, 4> channel_count;
constexpr Field<u32, 8> sources;    // channel_count words: first source of each chain, or 0
constexpr Field<u32, 12> scales;    // channel_count floats
constexpr Field<u32, 16> values;    // channel_count floats, the last update's results
constexpr Field<u32, 20> strengths;  // channel_count floats, clamped weight sums
constexpr u32 size = 24;
static_assert(fields_fit(size, active, channel_count, sources, scales, values, strengths));
}  // namespace bset

// ---- InputSource (the fields the set reads) ----------------------------------------------------
namespace isrc {
constexpr Field<u32, 0> vtable;
constexpr Field<float, 4> weight;
constexpr Field<u32, 8> next;
constexpr Field<u32, 12> flags;  // bit 0: took part in the last evaluation
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, weight, next, flags));
constexpr u32 ENGAGED = 1;

constexpr VOff destroy = 0x00_vb;
constexpr VOff destroy_delete = 0x04_vb;
constexpr VOff reset = 0x08_vb;
constexpr VOff evaluate = 0x0C_vb;  // (active, float* value, float* second)
constexpr VOff is_composite = 0x10_vb;
constexpr VOff input_code = 0x14_vb;
constexpr u32 table_size = 0x18;

// Leaf sources read one input code.
constexpr Field<u32, 16> code;
}  // namespace isrc

namespace axis_src {
constexpr Field<float, 20> level;
constexpr Field<float, 24> rise;
constexpr Field<float, 28> fall;
constexpr Field<float, 32> exponent;
constexpr Field<u32, 36> rise_at;
constexpr Field<u32, 40> fall_at;
constexpr Field<u32, 44> exponent_at;
constexpr Field<i32, 48> half;
constexpr u32 size = 52;
static_assert(fields_fit(size, level, rise, fall, exponent, rise_at, fall_at, exponent_at, half));
}  // namespace axis_src
namespace button_src {
constexpr Field<i32, 20> mode;
constexpr Field<float, 24> previous;
constexpr Field<float, 28> current;
constexpr u32 size = 32;
static_assert(fields_fit(size, mode, previous, current));
}  // namespace button_src
namespace button_axis_src {
constexpr Field<float, 20> duration;
constexpr Field<float, 24> level;
constexpr Field<u32, 28> output_mode;
constexpr Field<u32, 32> ramp_mode;
constexpr Field<float, 36> timer;
constexpr u32 size = 40;
static_assert(fields_fit(size, duration, level, output_mode, ramp_mode, timer));
}  // namespace button_axis_src
// The two tap detectors share their layout up to the state; the analog one has its threshold
// before it.
namespace tap_src {
constexpr Field<i32, 20> taps;
constexpr Field<i32, 24> mode;
constexpr Field<float, 28> hold_limit;
constexpr Field<float, 32> tap_window;
}  // namespace tap_src
namespace button_value_src {
constexpr Field<u32, 36> state;
constexpr Field<u32, 40> count;
constexpr Field<float, 44> timer;
constexpr u32 size = 48;
}  // namespace button_value_src
namespace analog_src {
constexpr Field<float, 36> threshold;
constexpr Field<u32, 40> state;
constexpr Field<u32, 44> count;
constexpr Field<float, 48> timer;
constexpr u32 size = 52;
}  // namespace analog_src
namespace composite_src {
constexpr Field<u32, 16> first;
constexpr Field<u32, 20> second;
constexpr Field<float, 24> product;
constexpr u32 size = 28;
static_assert(fields_fit(size, first, second, product));
}  // namespace composite_src

// Channel defaults. The image holds these as constants whose addresses are not known; these are
// our own values: unit scale, and limits wide enough for any sum of ordinary weights.
constexpr float BINDING_DEFAULT_SCALE = 1.0f;
constexpr float BINDING_STRENGTH_MIN = -1.0f;
constexpr float BINDING_STRENGTH_MAX = 1.0f;
// More sources on one channel than any layout builds: a longer chain is corrupt.
constexpr u32 BINDING_CHAIN_LIMIT = 1u << 16;

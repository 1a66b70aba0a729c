// The music deck record: the two decks and the preload slot share it.
#pragma once
#include "game/toolkit/record.h"

namespace mdeck {
constexpr Field<i32, 0> state;        // one of the states below
constexpr Field<i32, 4> track;        // track number it was started with, 0 when started by name
constexpr Field<i32, 8> stream;       // stream id, -1 = none
constexpr Field<u8, 12> loop;
constexpr Field<float, 16> fade_left;
constexpr Field<float, 20> fade_length;
constexpr Field<u32, 24> name_hash;   // hash_path of the track's file name
constexpr Field<float, 28> volume;
constexpr Field<u8, 32> preloaded;    // holds an opened stream that has not started yet
constexpr u32 size = 36;
static_assert(fields_fit(size, state, track, stream, loop, fade_left, fade_length, name_hash, volume, preloaded));

constexpr i32 IDLE = 0, PLAYING = 1, FADING_IN = 2, FADING_OUT = 3, FADING_TO_PAUSE = 4, PAUSED = 5;
constexpr i32 NO_STREAM = -1;
}  // namespace mdeck

// The table of the level's music sets.
namespace msettable {
constexpr Field<i32, 0> count;
constexpr Field<u32, 4> records;
constexpr Field<i32, 8> lock;  // non-zero: every lookup by index fails
constexpr u32 size = 12;
static_assert(fields_fit(size, count, records, lock));
}  // namespace msettable

// One music set (a theme): thirteen state slots that choose among its tracks.
namespace mset {
constexpr Field<u32, 0> name_text;  // the name's string object: text pointer, then two words
constexpr Field<u32, 4> name_word_a;
constexpr Field<u32, 8> name_word_b;
constexpr Field<u32, 12> id;
constexpr Field<float, 16> time_limit;
constexpr Field<float, 44> volume;
constexpr u32 slots = 48;
constexpr Field<i32, 256> track_count;
constexpr Field<u32, 260> tracks;
constexpr Field<i32, 264> initial_state;
constexpr Field<u32, 268> flags;
constexpr u32 size = 272;
constexpr u32 F_PICK_AGAIN = 0x8;  // main states of two or more tracks pick again after each track
static_assert(fields_fit(size, name_text, name_word_a, name_word_b, id, time_limit, volume, track_count, tracks,
                         initial_state, flags));
}  // namespace mset
namespace mslot {
constexpr Field<i32, 0> first;
constexpr Field<i32, 4> count;
constexpr Field<float, 8> entry_time;
constexpr Field<float, 12> exit_time;
constexpr u32 size = 16;
constexpr i32 STATES = 13;
static_assert(fields_fit(size, first, count, entry_time, exit_time));
}  // namespace mslot
namespace mtrack {
constexpr Field<u32, 0> name_text;
constexpr Field<float, 12> volume;
constexpr u32 size = 16;
static_assert(fields_fit(size, name_text, volume));
}  // namespace mtrack

// A planned change of music: a set, a state of it, and whether the change waits for a period
// boundary (set) or for the end of the current track (clear).
namespace mcue {
constexpr Field<i32, 0> set_index;
constexpr Field<i32, 4> state;
constexpr Field<u8, 8> on_period;
constexpr u32 size = 12;
constexpr i32 RING = 8;
static_assert(fields_fit(size, set_index, state, on_period));
}  // namespace mcue

// The first boundary of a main state's period at or after a track position, as the director
// plans a switch on the period.
float music_period_boundary(float pos, float period, float tolerance);

// The one type-0x8009 object of the session (88 bytes) and the state record it sends to the other
// machines as the body of message 108 (92 bytes), with the replica that takes it there (48 bytes).
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace settings8009 {
constexpr u16 TYPE_ID = 0x8009;
constexpr u32 size = 88;
constexpr Field<u32, 60> session_word_b;  // saved; travels in the record's +52
constexpr Field<u32, 64> session_word_c;  // saved; travels in the record's +56
constexpr u32 keys = 68;           // four side definition keys (name hashes), one per side index
constexpr Field<u32, 84> side_flags;  // bit i: definition i carries the tested property
constexpr u32 KEY_COUNT = 4;
constexpr u32 SAVE_VERSION = 3;
static_assert(keys + 4 * KEY_COUNT == side_flags.offset && side_flags.offset + 4 == size);
}  // namespace settings8009

namespace staterec {
constexpr u32 size = 92;
constexpr Field<i32, 0> state;
constexpr Field<float, 4> end_time;       // the countdown's end on the sender's clock, 0 in state 2
constexpr Field<float, 8> start_time;
constexpr Field<i32, 12> wave_period;     // rounded
constexpr Field<i32, 16> end_offset;      // (end - start) scaled and rounded
constexpr Field<u32, 20> winner;
constexpr Field<u32, 52> session_word_b;  // the receiver's SessionWordB
constexpr Field<u32, 56> session_word_c;  // and its SessionWordC
constexpr Field<u32, 88> flags;           // bit 0, bit 1: the two switch bytes; bits 2-3: the option
static_assert(fields_fit(size, state, end_time, start_time, wave_period, end_offset, winner, session_word_b, session_word_c, flags));
}  // namespace staterec

namespace replica8009 {
constexpr u32 size = 48;
constexpr Field<float, 8> newest;  // stamp of the last record applied
constexpr u32 BASE = 12;           // the replicated base inside the object
constexpr Field<u16, 20> type_id;
static_assert(fields_fit(size, newest, type_id));
}  // namespace replica8009

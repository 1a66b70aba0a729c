// The online board: one list of records fetched page by page from the online service, and the
// record of the local player's own profile. Shared by the board itself and its console commands.
#pragma once
#include "game/toolkit/toolkit.h"

// One record of the board: two texts, a time split into hours, minutes and seconds, an integer
// and a float.
namespace board_entry {
constexpr u32 LONG_TEXT_BYTES = 31, SHORT_TEXT_BYTES = 9;
constexpr Field<u8, 0> long_text;    // char[31]
constexpr Field<u8, 31> short_text;  // char[9]
constexpr Field<u16, 40> hours;
constexpr Field<u8, 42> minutes;
constexpr Field<u8, 43> seconds;
constexpr Field<i32, 44> value;
constexpr Field<float, 48> score;
constexpr u32 size = 52;
static_assert(fields_fit(size, long_text, short_text, hours, minutes, seconds, value, score));
}  // namespace board_entry

namespace board {
constexpr u32 PAGE_RECORDS = 50;
constexpr u32 OWN = 8, PAGE = 60;
constexpr Field<i32, 0> mode;
constexpr Field<i32, 4> page_start;
constexpr Field<i32, 2660> state;
constexpr Field<float, 2664> timer;
constexpr Field<u8, 2668> own_valid;
constexpr Field<i32, 2672> count;
constexpr Field<u32, 2676> reply_start;
constexpr Field<u32, 2680> reply_end;
constexpr Field<u32, 2684> field;
constexpr Field<u32, 2688> cursor;
constexpr u32 size = 2692;
static_assert(PAGE + PAGE_RECORDS * board_entry::size == 2660);
static_assert(fields_fit(size, mode, page_start, state, timer, own_valid, count, reply_start, reply_end, field, cursor));

inline u32 own_record(u32 b) { return b + OWN; }
inline u32 page_record(u32 b, u32 i) { return b + PAGE + i * board_entry::size; }
}  // namespace board

// The board modes the commands accept (0 to 3).
constexpr u32 BOARD_MODES = 4;
// The number of fields a command can print of a record, and of the caption texts.
constexpr u32 BOARD_FIELDS = 5;

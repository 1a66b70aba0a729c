// The session browser's row: one found session as the front end shows and joins it.
#pragma once
#include "game/toolkit/toolkit.h"

// One row (124 bytes).
namespace browser_row {
constexpr Field<u32, 0> address_lo;  // 8 bytes of address
constexpr Field<u32, 4> address_hi;
constexpr Field<u16, 8> port;
constexpr Field<u32, 12> players;
constexpr Field<u32, 16> max_players;
constexpr u32 name = 20;             // 32 UTF-16 units
constexpr Field<u16, 20> name_first;
constexpr Field<u32, 84> round_trip;
constexpr Field<u32, 88> session;
constexpr Field<u8, 92> in_use;
constexpr Field<u32, 96> public_lo;
constexpr Field<u32, 100> public_hi;
constexpr Field<u16, 104> public_port;
constexpr Field<u32, 108> extra;
constexpr Field<u32, 112> extra_length;
constexpr Field<u32, 116> desc;
constexpr Field<u32, 120> desc_length;
constexpr u32 size = 124;
constexpr u32 count = 16;  // rows at entry::browser_rows, `size` bytes apart
static_assert(fields_fit(size, address_lo, address_hi, port, players, max_players, name_first, round_trip, session,
                         in_use, public_lo, public_hi, public_port, extra, extra_length, desc, desc_length));
}  // namespace browser_row

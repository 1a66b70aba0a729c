// The LAN session list: one record per host that answered a discovery query.
#pragma once
#include "game/toolkit/toolkit.h"

constexpr u32 LAN_LIST_MAX = 16;    // hosts the list holds
constexpr u32 LAN_NAME_UNITS = 32;  // UTF-16 units of a session name, terminator included

namespace lanrec {
constexpr Field<u32, 0> address0;  // where the announcement came from (8 bytes)
constexpr Field<u32, 4> address1;
constexpr Field<u16, 8> port;
constexpr Field<float, 12> seen;     // seconds clock at the last announcement
constexpr Field<u32, 16> round_trip;
constexpr Field<u32, 20> session;
constexpr Field<u32, 24> extra;    // operator new[] copies of the extra data and the description
constexpr Field<u32, 28> extra_length;
constexpr Field<u32, 32> desc;
constexpr Field<u32, 36> desc_length;
constexpr Field<u8, 40> players;
constexpr Field<u8, 41> max_players;
constexpr u32 name = 42;           // LAN_NAME_UNITS units
constexpr u32 size = 108;
static_assert(fields_fit(size, address0, address1, port, seen, round_trip, session, extra, extra_length, desc,
                         desc_length, players, max_players));
static_assert(name + 2 * LAN_NAME_UNITS <= size);
}  // namespace lanrec

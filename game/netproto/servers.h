// The record of one game server the browser knows, shared by the records' own code, the query
// engine and the list code.
#pragma once
#include "game/toolkit/toolkit.h"

// One known game server.
namespace server_record {
constexpr Field<u32, 0> public_addr;   // network order
constexpr Field<u16, 4> public_port;   // network order
constexpr Field<u32, 8> private_addr;
constexpr Field<u16, 12> private_port;
constexpr Field<u32, 16> echo_addr;
constexpr Field<u8, 20> flags_a;
constexpr Field<u8, 21> flags_b;
constexpr Field<u32, 24> keys;         // net hash of {key text, value text}
constexpr Field<i32, 28> time;         // query send time, then the ping
constexpr Field<i32, 32> query_key;
constexpr Field<u32, 36> link;
constexpr Field<u8, 40> split_mask;
constexpr u32 size = 44;
static_assert(fields_fit(size, public_addr, public_port, private_addr, private_port, echo_addr, flags_a, flags_b, keys,
                         time, query_key, link, split_mask));
}  // namespace server_record

// Bits of a record's flag byte A: what has arrived and what is in flight.
namespace server_flags_a {
constexpr u8 basic = 0x01, full = 0x02, basic_pending = 0x04, full_pending = 0x08, timed_out = 0x10,
             echo_pending = 0x20, pinged = 0x40, key_first = 0x80;
}
// Bits of flag byte B (the list entry's flags) that the query engine reads.
namespace server_flags_b {
constexpr u8 has_private = 0x02, has_echo = 0x08;
}

// The layer's datagram endpoint: the NetTransport record shared by the socket classes, which owns
// the socket and a fixed set of channel objects handed out one per remote machine.
#pragma once
#include "game/toolkit/toolkit.h"

namespace nettransport {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> socket;     // -1 while there is none
constexpr Field<u32, 8> address0;   // local address (8 bytes)
constexpr Field<u16, 12> address4;  // bytes 4 and 5 of it
constexpr Field<u16, 16> port;      // the bound local port
constexpr Field<u8, 18> spare18;    // cleared, never read
constexpr Field<u8, 19> failed;     // a fatal socket error was handled
constexpr Field<u8, 20> open;
constexpr Field<u8, 21> accepting;  // requests from machines without a channel are taken
constexpr Field<u8, 22> spare22;    // cleared, never read
constexpr Field<u8, 23> fixed_port; // bind to the game's well-known port (the host)
constexpr Field<u32, 24> capacity;
constexpr Field<u32, 28> in_use;    // array[0 .. in_use-1] are the live channels
constexpr Field<u32, 32> channels;  // array of `capacity` channel pointers, or 0
constexpr Field<u32, 36> alloc_hook;
constexpr Field<u32, 40> free_hook;
constexpr u32 record_size = 44;
static_assert(fields_fit(record_size, vtable, socket, address0, address4, port, spare18, failed, open, accepting,
                         spare22, fixed_port, capacity, in_use, channels, alloc_hook, free_hook));

// Operations of the class table, as byte offsets.
constexpr VOff op_dtor = 0x00_vb;
constexpr VOff op_delete = 0x04_vb;
constexpr VOff op_last_error = 0x08_vb;
constexpr VOff op_open = 0x0C_vb;
constexpr VOff op_close = 0x10_vb;
constexpr VOff op_poll = 0x14_vb;
constexpr VOff op_send = 0x18_vb;
constexpr VOff op_broadcast = 0x1C_vb;

inline u32 channel_at(u32 tr, u32 i) { return rd32(get(tr, channels) + 4u * i); }
}  // namespace nettransport

// Sizes and numbers of the datagrams the transport exchanges.
namespace netwire {
constexpr u16 GAME_PORT = 3658;          // where a client looks for the host unless told otherwise
constexpr u32 REQUEST_PREFIX = 20;       // connection-request bytes before the player record
constexpr u32 RECEIVE_MAX = 8192;        // the most a poll takes in one datagram
constexpr u32 MESSAGE_MAX = RECEIVE_MAX - 4;  // a channel message: what fits after the 4-byte header
constexpr u32 POLL_MAX = 64;             // datagrams one poll takes at most
constexpr u32 SHORTEST = 6;              // header and kind: anything shorter is dropped unread
constexpr u32 ANSWER = 12;               // a challenge or refusal
constexpr u32 REFUSE_BAD_KEY = 14;
constexpr u32 DISCONNECT_NO_ROOM = 1, DISCONNECT_CLOSED = 2, DISCONNECT_FAILED = 3, DISCONNECT_BAD_CHECKSUM = 9,
              DISCONNECT_VERSION = 8;
constexpr u32 PROBE_REFUSED = 5;         // a channel's probe-result word: its request was refused
}  // namespace netwire

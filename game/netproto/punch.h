// The record view of one NAT traversal session, shared by the module and the code that reads
// its table.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netproto/entries.h"

// One session, as the table stores it.
namespace punch_session {
constexpr Field<i32, 0> own_socket;
constexpr Field<i32, 4> game_socket;
constexpr Field<u32, 8> cookie;
constexpr Field<i32, 12> client_index;
constexpr Field<i32, 16> state;
constexpr u32 init_acked = 20;  // four words, by INIT sequence
constexpr Field<i32, 36> retry_count;
constexpr Field<i32, 40> retry_limit;
constexpr Field<u32, 44> deadline;
constexpr Field<u32, 48> partner_addr;  // network order
constexpr Field<u16, 52> partner_port;  // host order
constexpr Field<u8, 54> partner_heard;
constexpr Field<u8, 55> heard_sent;
constexpr Field<u32, 56> progress_cb;
constexpr Field<u32, 60> completion_cb;
constexpr Field<u32, 64> user;
constexpr Field<i32, 68> result;
constexpr Field<i32, 72> result_socket;
constexpr u32 result_addr = 76;  // a 16-byte socket address
constexpr u32 size = 92;
static_assert(fields_fit(size, own_socket, game_socket, cookie, client_index, state, retry_count, retry_limit, deadline,
                         partner_addr, partner_port, partner_heard, heard_sent, progress_cb, completion_cb, user, result,
                         result_socket));
}  // namespace punch_session

// The datagrams: a 12-byte header (magic, version, kind, the cookie as two big-endian halves),
// then the body of the kind. A body's words may sit at any offset: those are byte offsets.
namespace punch_packet {
constexpr u32 magic = 0;  // six bytes
constexpr Field<u8, 6> version;
constexpr Field<u8, 7> kind;
constexpr u32 cookie_high = 8, cookie_low = 10;  // big-endian halves
constexpr Field<u8, 12> seq;           // INIT and its acknowledgement
constexpr Field<u8, 13> client_index;  // INIT, REPORT and CONNECT_ACK
}  // namespace punch_packet

// INIT: whether the game's socket is used, the announced address and port, the game name.
namespace punch_init_body {
constexpr Field<u8, 14> has_game_socket;
constexpr u32 local_addr = 15;  // a word
constexpr u32 local_port = 19;  // a half, in the socket address's byte order
constexpr u32 name = 21;
}  // namespace punch_init_body

// PING (and CONNECT, whose last byte is the server's error): the partner as the sender sees it.
namespace punch_ping_body {
constexpr Field<u32, 12> addr;
constexpr u32 port = 16;  // big-endian
constexpr Field<u8, 18> heard;
constexpr Field<u8, 19> not_pinging;  // PING: the sender is past pinging
constexpr Field<u8, 19> error;        // CONNECT: 0, or why no partner was found
}  // namespace punch_ping_body

// REPORT: the outcome, the NAT type and mapping, the game name.
namespace punch_report_body {
constexpr Field<u8, 14> success;
constexpr u32 nat_type = 15;  // a word
constexpr u32 mapping = 19;   // a word
constexpr u32 name = 23;
}  // namespace punch_report_body

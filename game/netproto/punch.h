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

// Record views of the hosted-session reporting module and of its query answers, shared by the
// module and by the code that reads its replies.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netproto/entries.h"

// A datagram being built: 1400 data bytes, then the length.
namespace report_buffer {
constexpr u32 data = 0;
constexpr u32 room = 1400;
constexpr Field<i32, 1400> length;
constexpr u32 size = 1404;
static_assert(fields_fit(size, length));
}  // namespace report_buffer

// Key ids of one section, as the game's key-list callback fills them.
namespace report_keylist {
constexpr u32 ids = 0;
constexpr Field<i32, 256> count;
constexpr u32 size = 260;
constexpr i32 capacity = 254;
static_assert(fields_fit(size, count));
}  // namespace report_keylist

// Where a split reply stands between two of its packets.
namespace report_split_state {
constexpr Field<i32, 0> section;
constexpr Field<i32, 4> packet;
constexpr Field<i32, 8> key_index;
constexpr Field<i32, 12> count;
constexpr Field<i32, 16> item_index;
constexpr u32 keys = 20;  // a report_keylist
constexpr u32 size = 20 + report_keylist::size;
static_assert(fields_fit(size, section, packet, key_index, count, item_index));
}  // namespace report_split_state

// One query key handed to a browsing client.
namespace query_key_entry {
constexpr u32 sender = 0;            // a socket address; free while its address word is 0
constexpr Field<u16, 2> port;        // the sender's port, as in the address record
constexpr Field<u32, 4> address;     // the sender's address word
constexpr Field<u32, 16> key;
constexpr Field<u32, 20> issued;
constexpr u32 size = 24;
static_assert(fields_fit(size, port, address, key, issued));
}  // namespace query_key_entry

// The module's context. The network layer reads the last heartbeat time at +176, the pending
// flag at +184 and the public flag at +192, so one word (unused here) follows the callbacks.
namespace report_context {
constexpr Field<i32, 0> socket;
constexpr u32 game_name = 4;
constexpr u32 secret_key = 68;
constexpr u32 text_room = 64;
constexpr u32 instance_key = 132;  // 4 bytes
constexpr Field<u32, 136> server_cb;
constexpr Field<u32, 140> player_cb;
constexpr Field<u32, 144> team_cb;
constexpr Field<u32, 148> keylist_cb;
constexpr Field<u32, 152> count_cb;
constexpr Field<u32, 156> error_cb;
constexpr Field<u32, 160> cookie_cb;
constexpr Field<u32, 164> message_cb;
constexpr Field<u32, 168> address_cb;
constexpr Field<u32, 172> spare;
constexpr Field<u32, 176> last_heartbeat;
constexpr Field<u32, 180> last_send;
constexpr Field<i32, 184> pending;
constexpr Field<i32, 188> master_state;
constexpr Field<i32, 192> is_public;
constexpr Field<i32, 196> local_port;
constexpr Field<i32, 200> negotiation;
constexpr u32 master_addr = 204;  // a socket address
constexpr u32 ring = 220;         // 10 message keys
constexpr u32 ring_size = 10;
constexpr Field<i32, 260> ring_index;
constexpr Field<u32, 264> public_addr;
constexpr Field<u16, 268> public_port;
constexpr Field<u32, 272> user;
constexpr Field<u8, 276> master_flags;
constexpr u32 query_keys = 280;
constexpr u32 query_key_count = 200;
constexpr u32 size = query_keys + query_key_count * query_key_entry::size;
static_assert(fields_fit(size, socket, server_cb, player_cb, team_cb, keylist_cb, count_cb, error_cb, cookie_cb,
                         message_cb, address_cb, spare, last_heartbeat, last_send, pending, master_state, is_public,
                         local_port, negotiation, ring_index, public_addr, public_port, user, master_flags));
}  // namespace report_context

// The master server's protocol, ours: the request types of the five handlers whose types the
// protocol leaves open (0 and 9 are the query and the query-key request, 3 and 8 the heartbeat and
// the keep-alive the module sends): a challenge 1, an echo request 2, an error 4, a client message
// 6 and a plain acknowledgement 7. The master's host and the texts of the heartbeat and the
// challenge's trailer are texts of ours (game/netproto/entries.list).
namespace report_master {
constexpr u8 challenge_type = 1, echo_type = 2, error_type = 4, message_type = 6, ack_type = 7;
}  // namespace report_master

// Module-wide list of the console's own addresses: a count and at most five words.
namespace report_local_list {
constexpr Field<i32, 0> count;
constexpr u32 addrs = 4;
constexpr u32 capacity = 5;
constexpr u32 size = 24;
}  // namespace report_local_list

// Query answers allowed to one sender address in one window.
namespace report_rate {
constexpr u32 slots = 16;
constexpr u32 slot_size = 12;  // one slot per address
constexpr Field<u32, 0> addr;
constexpr Field<u32, 4> window_start;
constexpr Field<u32, 8> answers;  // in the window; 0 marks a free slot
static_assert(fields_fit(slot_size, addr, window_start, answers));
constexpr u32 window_ms = 1000;
constexpr u32 answers_per_window = 4;
constexpr u32 size = slots * slot_size;
}  // namespace report_rate

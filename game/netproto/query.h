// Record views of the query engine that asks listed servers for their values and pings.
#pragma once
#include "game/toolkit/toolkit.h"

// The ICMP echo the engine sends to ping a server and reads back: type, code, checksum, the send
// time (four bytes, low first), then the server's public address and port as its record holds them.
namespace icmp_echo {
constexpr Field<u8, 0> type;  // 8 request, 0 reply
constexpr Field<u8, 1> code;
constexpr Field<u16, 2> checksum;
constexpr u32 send_time = 4;
constexpr Field<u32, 8> addr;
constexpr Field<u16, 12> port;
constexpr u32 size = 14;
static_assert(fields_fit(size, type, code, checksum, addr, port));
}  // namespace icmp_echo

// Servers linked through their records' link words: first, last and how many.
namespace server_queue {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<i32, 8> count;
constexpr u32 size = 12;
static_assert(fields_fit(size, head, tail, count));
}  // namespace server_queue

namespace query_engine {
constexpr Field<i32, 0> protocol;  // 1 binary queries, else text queries
constexpr Field<i32, 4> max_pending;
constexpr u32 pending = 8;         // a server_queue: queries in flight, oldest first
constexpr u32 waiting = 20;        // a server_queue: servers waiting for a free place
constexpr Field<i32, 32> udp_socket;
constexpr Field<i32, 36> icmp_socket;
constexpr Field<u32, 40> own_addr;  // this machine's public address (network order), 0 unknown
constexpr u32 key_ids = 44;
constexpr u32 key_capacity = 20;
constexpr Field<i32, 64> key_count;
constexpr Field<u32, 68> callback;  // (engine, status, server, user)
constexpr Field<u32, 72> user;
constexpr u32 size = 76;
static_assert(fields_fit(size, protocol, max_pending, udp_socket, icmp_socket, own_addr, key_count, callback, user));

// What the callback hears.
enum Status : u32 { done = 0, timed_out = 1, all_done = 2, keyed_again = 3 };
constexpr u32 timeout_ms = 2500;
// Datagrams one receive pass reads at most, so a flood cannot hold the game's thread.
constexpr u32 reads_per_pass = 32;
constexpr u32 receive_room = 2047;
}  // namespace query_engine

// The constants of the game's data that the query side reads (no image address known: the
// program or a test fills the record), each in a slot of `text_room` bytes.
namespace query_config {
constexpr u32 text_room = 32;
enum Text : u32 {
    indexed_key_format,  // a player or team key: name then item index
    final_marker,        // ends a complete text reply
    ignored_key_1,       // two marker keys of text replies that are not values
    ignored_key_2,
    empty_value,
    basic_request,       // the text protocol's two requests
    status_request,
    text_count,
};
constexpr u32 text(Text t) { return (u32)t * text_room; }
constexpr u32 size = text_count * text_room;
}  // namespace query_config

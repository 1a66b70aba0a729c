// Record views of the server-list side of the browser: the list client (one record inside the
// browser), its sort keys and the stream cipher its answers come in.
#pragma once
#include "game/toolkit/toolkit.h"

// The stream cipher's state: a permutation of the 256 byte values and five running bytes.
namespace sapphire_state {
constexpr u32 cards = 0;
constexpr Field<u8, 256> rotor;
constexpr Field<u8, 257> ratchet;
constexpr Field<u8, 258> avalanche;
constexpr Field<u8, 259> last_plain;
constexpr Field<u8, 260> last_cipher;
constexpr u32 size = 264;
static_assert(fields_fit(size, rotor, ratchet, avalanche, last_plain, last_cipher));
}  // namespace sapphire_state

// A key the list is sorted by: its name (empty: none) and how its values compare.
namespace server_sort_key {
constexpr u32 name = 0;
constexpr u32 name_room = 256;
constexpr Field<i32, 256> mode;  // 0 integer, 1 real, 2 text, 3 text ignoring letter case
constexpr u32 size = 260;
static_assert(fields_fit(size, mode));
}  // namespace server_sort_key

namespace server_list_client {
constexpr Field<i32, 0> state;  // 0 LAN search, 1 idle, 2 connected after the list, 3 list awaited
constexpr Field<u32, 4> servers;  // a net array of record pointers
constexpr Field<u32, 8> keys;
constexpr u32 list_game = 12;   // 36 bytes
constexpr u32 query_game = 48;  // 36 bytes
constexpr u32 secret_key = 84;  // 32 bytes
constexpr u32 challenge = 116;  // 8 bytes
constexpr Field<u32, 124> recv_buffer;
constexpr Field<i32, 128> recv_length;
constexpr u32 popular = 132;  // 255 pooled texts
constexpr Field<i32, 1152> popular_count;
constexpr Field<i32, 1156> expected_count;
constexpr Field<u32, 1160> callback;  // (client, event, server, user)
constexpr Field<u32, 1164> server_message_cb;
constexpr Field<u32, 1168> search_result_cb;
constexpr Field<u32, 1172> user;
constexpr u32 primary_sort = 1176;    // a server_sort_key
constexpr u32 secondary_sort = 1436;  // a server_sort_key
constexpr Field<i32, 1696> sort_ascending;
constexpr Field<u32, 1700> public_address;
constexpr Field<u32, 1704> source_value;
constexpr Field<u16, 1708> default_port;
constexpr Field<u32, 1712> service_text;
constexpr Field<i32, 1716> socket;
constexpr Field<u32, 1720> lan_start_ms;
constexpr Field<u32, 1724> game_value;
constexpr u32 cipher = 1728;  // a sapphire_state
constexpr Field<u32, 1992> options;
constexpr Field<i32, 1996> stage;
constexpr Field<u16, 2000> header_word;
constexpr Field<u32, 2004> lan_bind_text;
constexpr Field<u32, 2008> deferred_free;
constexpr u32 size = 2012;
static_assert(fields_fit(size, state, servers, keys, recv_buffer, recv_length, popular_count, expected_count, callback,
                         server_message_cb, search_result_cb, user, sort_ascending, public_address, source_value,
                         default_port, service_text, socket, lan_start_ms, game_value, options, stage, header_word,
                         lan_bind_text, deferred_free));
static_assert(cipher + 264 <= 1992 && secondary_sort + 260 <= 1696);

// What the owner's callback hears.
enum Event : u32 { added = 0, updated = 1, removing = 2, complete = 3, failed = 4, service_message = 5, public_ip = 6 };
constexpr i32 servers_grow_by = 100;
}  // namespace server_list_client

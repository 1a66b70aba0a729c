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

// One key of the list answer's key list: its pooled name and how its values travel.
namespace list_key_info {
constexpr Field<u32, 0> name;
constexpr Field<i32, 4> type;  // 0 text, 1 one byte, 2 two bytes
constexpr u32 size = 8;
static_assert(fields_fit(size, name, type));
}  // namespace list_key_info

// The list side's constants, all ours, as the list service that stands in the game's is ours: its
// host-name format, failure marker and the browser's field format are texts of ours
// (`srvlist_host_format`, `srvlist_failure_marker`, `srvlist_key_format`); the value that ends
// the entries of a list answer and the kind of each message type 0 to 6 the service sends are
// below.
namespace srvlist_config {
enum Kind : u8 { no_kind = 0, key_list = 1, server_push = 2, server_removal = 3, echo = 4, server_message = 5, search_result = 6 };
// An entry whose address word is all ones ends the answer's list (no server has that address).
constexpr u32 end_marker = 0xFFFFFFFFu;
// The service's message types in kind order; type 6 has no kind, so it is read over.
constexpr Kind kind_of_type[7] = {key_list, server_push, server_removal, echo, server_message, search_result, no_kind};
// The two LAN probes (ours): a request for a query key, type 9 of the reporting module's binary
// protocol (0xFE 0xFD, the type, a 4-byte request key), which every host of the game answers
// whatever its settings; the text protocol's probe is the same request padded to its 10 bytes.
constexpr u8 probe_binary[8] = {0xFE, 0xFD, 0x09, 'L', 'A', 'N', '1', 0x00};
constexpr u8 probe_text[10] = {0xFE, 0xFD, 0x09, 'L', 'A', 'N', '2', 0x00, 0x00, 0x00};
}  // namespace srvlist_config

// What the list-service operations give back.
namespace srvlist_result {
enum Code : u32 { ok = 0, no_socket = 1, no_host = 2, connection = 3, malformed = 4, no_memory = 5, too_long = 6 };
constexpr u16 service_port = 28910;
constexpr u32 buffer_size = 4096;
constexpr u32 longest_text = 256;  // a filter or field list
// Servers one list may hold and one LAN search may add: far above any real list, so an answer or
// a flood of replies cannot fill the memory.
constexpr u32 max_listed = 10000;
constexpr u32 max_lan_added = 512;
// Datagrams one LAN step reads at most, so a flood cannot hold the game's thread.
constexpr u32 lan_reads_per_step = 64;
constexpr u32 lan_window_ms = 2000;
constexpr u32 lan_max_ports = 501;
}  // namespace srvlist_result

// The list service's wire formats. Numbers of more than a byte that sit at an odd offset are
// given as byte offsets; the length words are big-endian.
// A message in either direction: its length (big-endian, itself included), its type, the body.
namespace srvlist_msg {
constexpr u32 length = 0;
constexpr Field<u8, 2> type;
constexpr u32 body = 3;
// A message to one listed server: its address word and port (as the list holds them), then the
// payload.
constexpr u32 to_addr = 3;
constexpr u32 to_port = 7;
constexpr u32 to_header = 9;
}  // namespace srvlist_msg

// One server entry of a list answer: its flags byte, the address word and, with flag 0x10, its
// port; more fields follow as the flags say.
namespace srvlist_entry {
constexpr Field<u8, 0> flags;
constexpr u32 addr = 1;
constexpr u32 port = 5;
constexpr u8 HAS_PORT = 0x10;
}  // namespace srvlist_entry

// The first fields after the answer's key exchange: our public address and the default port;
// the port FF FF instead says an error text follows.
namespace srvlist_first {
constexpr Field<u32, 0> public_addr;
constexpr Field<u16, 4> default_port;
constexpr Field<u8, 4> port_byte_1;
constexpr Field<u8, 5> port_byte_2;
constexpr u32 error_text = 6;
constexpr u32 size = 6;
}  // namespace srvlist_first

// The body of the messages about one listed server (delete, server message): its address and
// port, and for a server message a value (big-endian), how many texts, the texts.
namespace srvlist_server_msg {
constexpr Field<u32, 0> addr;
constexpr Field<u16, 4> port;
constexpr u32 value = 6;
constexpr Field<u8, 10> text_count;
constexpr u32 texts = 11;
}  // namespace srvlist_server_msg

// A search result: whether it is the last one, how many entries, then the entries (a text, the
// address word, the port, a big-endian value, a second text).
namespace srvlist_search {
constexpr Field<u8, 0> last;
constexpr Field<u8, 1> entries;
constexpr u32 first_entry = 2;
}  // namespace srvlist_search

// The browser: a query engine and a list client under one game callback.
namespace server_browser {
constexpr u32 engine = 0;  // a query_engine
constexpr u32 list = 76;   // a server_list_client
constexpr Field<i32, 2088> disconnect_after_list;
constexpr Field<u32, 2092> callback;  // (browser, event, server, user)
constexpr Field<u32, 2096> user;
constexpr u32 size = 2100;
static_assert(fields_fit(size, disconnect_after_list, callback, user));
static_assert(list + server_list_client::size == 2088);
// What the game's callback hears.
enum Event : u32 { added = 0, answered = 1, no_answer = 2, removing = 3, complete = 4, service_message = 5, keyed_again = 6 };
constexpr u32 max_query_keys = 20;
}  // namespace server_browser

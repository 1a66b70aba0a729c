// The profile client: record views of its instance, text buffers, queued events, peer links and
// cache entries, and the result codes and limits its modules share.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netlib/entries.h"

// A growable byte buffer embedded in its owner; all zeros is an empty buffer.
namespace text_buffer {
constexpr Field<u32, 0> data;  // room for capacity + 1 bytes, or 0
constexpr Field<i32, 4> capacity;
constexpr Field<i32, 8> length;
constexpr Field<i32, 12> position;  // first byte not yet sent or not yet consumed
constexpr u32 size = 16;
static_assert(fields_fit(size, data, capacity, length, position));
}  // namespace text_buffer

constexpr i32 PC_CHUNK_GROW = 16384;
constexpr i32 PC_RECEIVE_LIMIT = 131071;
// The most one incomplete message (or link frame) may hold: a peer that never ends its message
// cannot make a buffer grow past this.
constexpr i32 PC_BUFFER_CAP = 1 << 20;
// How long a blocking wait may go without the service answering (library clock, ms).
constexpr u32 PC_WAIT_LIMIT_MS = 60000;

// Results shared by the client's operations.
constexpr u32 PC_OK = 0, PC_NO_MEMORY = 1, PC_BAD_ARGS = 2, PC_FAILED = 3, PC_REFUSED = 4;

// The socket layer's error numbers that only mean "not now".
constexpr i32 PC_EWOULDBLOCK = 11, PC_ETIMEDOUT = 116, PC_EINPROGRESS = 119;

// The client instance (the game holds the address of a word that holds it).
namespace profile_client {
constexpr u32 error_text = 0;
constexpr u32 error_text_room = 256;
constexpr Field<i32, 256> cache_option;
constexpr u32 own_name = 260;         // 31 bytes
constexpr u32 own_unique_name = 291;  // 21 bytes
constexpr u32 own_email = 312;        // 51 bytes
constexpr u32 own_password = 363;     // 31 bytes
constexpr Field<i32, 396> session_key;
constexpr Field<i32, 400> user_id;
constexpr Field<i32, 404> profile_id;
constexpr u32 callbacks = 408;  // nine {callback, user data} pairs
constexpr u32 callback_slots = 9;
constexpr Field<i32, 480> socket;
constexpr Field<i32, 484> state;
constexpr u32 recv_buf = 488;
constexpr Field<u32, 504> msg_data;
constexpr Field<i32, 508> msg_capacity;
constexpr u32 send_buf = 512;
constexpr Field<i32, 528> listen_socket;
constexpr Field<i32, 532> next_op_id;
constexpr Field<i32, 536> query_conns;
constexpr Field<i32, 540> own_status_code;
constexpr u32 own_status_text = 544;      // 256 bytes
constexpr u32 own_location_text = 800;    // 256 bytes
constexpr Field<i32, 1056> last_error;
constexpr Field<i32, 1060> disconnect_pending;
constexpr Field<u32, 1064> operations;
constexpr Field<u32, 1068> cache;
constexpr Field<i32, 1072> list_count;
constexpr Field<u32, 1076> links;
constexpr Field<u32, 1080> event_head;
constexpr Field<u32, 1084> event_tail;
constexpr u32 update_a = 1088;
constexpr u32 update_b = 1104;
constexpr Field<i32, 1120> service_id_1;
constexpr Field<i32, 1124> service_id_2;
constexpr u32 login_ticket = 1128;  // 25 bytes
constexpr u32 size = 1156;
static_assert(fields_fit(size, cache_option, session_key, user_id, profile_id, socket, state, msg_data, msg_capacity,
                         listen_socket, next_op_id, query_conns, own_status_code, last_error, disconnect_pending,
                         operations, cache, list_count, links, event_head, event_tail, service_id_1, service_id_2));
static_assert(login_ticket + 25 <= size && update_b + text_buffer::size == service_id_1.offset);
constexpr u32 callback_pair(u32 slot) { return callbacks + slot * 8u; }

constexpr i32 STATE_IDLE = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_LOGGED_IN = 3, STATE_DISCONNECTED = 4;
}  // namespace profile_client

// One queued callback.
namespace client_event {
constexpr Field<u32, 0> callback;
constexpr Field<u32, 4> user_data;
constexpr Field<u32, 8> payload;
constexpr Field<i32, 12> kind;
constexpr Field<i32, 16> op_id;
constexpr Field<u32, 20> next;
constexpr u32 size = 24;
static_assert(fields_fit(size, callback, user_data, payload, kind, op_id, next));
}  // namespace client_event

// A callback and the user value it is called with (the instance's slots, an operation's).
namespace callback_slot {
constexpr Field<u32, 0> callback;
constexpr Field<u32, 4> user_data;
constexpr u32 size = 8;
static_assert(fields_fit(size, callback, user_data));
}  // namespace callback_slot

// The payloads of the events a player's message raises: who sent it and when, then what the
// event's kind carries.
namespace peer_event {
constexpr Field<i32, 0> from;
constexpr Field<i32, 4> date;
constexpr Field<u32, 8> text;        // kinds 2 and 11: a text block of its own
constexpr Field<u32, 8> list_index;  // kind 5
constexpr u32 request = 8;           // kind 6: the request text in place
constexpr u32 size = 8;              // kinds 10 and 12 carry nothing more
}  // namespace peer_event

// The payload of kind 0: the sender, a number, then a text in place.
namespace peer_number_event {
constexpr Field<i32, 0> from;
constexpr Field<i32, 4> number;
constexpr u32 text = 8;
}  // namespace peer_number_event

// The error event: the error class, the instance's last error, the instance, the fatal flag.
namespace pc_error_event {
constexpr Field<u32, 0> error_class;
constexpr Field<i32, 4> last_error;
constexpr Field<u32, 8> instance;
constexpr Field<u32, 12> fatal;
constexpr u32 size = 16;
static_assert(fields_fit(size, error_class, last_error, instance, fatal));
}  // namespace pc_error_event

// What an operation's callback receives first: its result, and for some kinds a number after
// it (the profile id of a refused login, an updated value).
namespace op_result {
constexpr Field<i32, 0> result;
constexpr Field<i32, 4> value;
}  // namespace op_result

// The blocks the payloads of kinds 3, 4 and 7 own (the payloads are filled by other routines,
// so the fields are named by kind): kind 3 two lists of as many blocks as its count.
namespace event_blocks {
constexpr Field<u32, 12> kind4_block;
constexpr Field<u32, 16> kind7_block;
constexpr Field<i32, 56> kind3_count;
constexpr u32 kind3_lists = 60;  // two words
}  // namespace event_blocks

// A direct link to another player (its other fields belong to the link module).
namespace peer_link {
constexpr Field<i32, 0> state;
constexpr Field<i32, 4> outgoing;
constexpr Field<i32, 8> socket;
constexpr Field<i32, 12> peer_id;
constexpr Field<i32, 16> deadline;
constexpr Field<i32, 20> retries;
constexpr u32 recv_buf = 24;
constexpr u32 send_buf = 40;
constexpr Field<u32, 56> queue;  // net_array of frames waiting, oldest first
constexpr Field<u32, 60> next;
constexpr u32 size = 64;
static_assert(fields_fit(size, state, outgoing, socket, peer_id, deadline, retries, queue, next));
}  // namespace peer_link

// One request the client tracks until its reply or failure.
namespace pending_op {
constexpr Field<i32, 0> kind;  // login 0, profile info 2, query 3; kinds 1, 4 and 5 only pick reply handlers
constexpr Field<u32, 4> argument;
constexpr Field<i32, 8> blocking;
constexpr Field<u32, 12> callback;
constexpr Field<u32, 16> user_data;
constexpr Field<i32, 20> progress;
constexpr Field<i32, 24> id;
constexpr Field<i32, 28> result;
constexpr Field<u32, 32> next;
constexpr u32 size = 36;
static_assert(fields_fit(size, kind, argument, blocking, callback, user_data, progress, id, result, next));
constexpr i32 KIND_LOGIN = 0, KIND_QUERY = 3, KIND_LAST = 5;
constexpr i32 LOGIN_ID = 1, FIRST_ID = 2;
}  // namespace pending_op

// One search or list query, with the socket and buffers it uses for that alone.
namespace query_conn {
constexpr Field<i32, 0> query_type;  // 1 search, 7 own list, 8 unique-name look-up
constexpr Field<i32, 4> socket;
constexpr u32 recv_buf = 8;
constexpr u32 send_buf = 24;
constexpr u32 text_1 = 40;   // 31 bytes: name
constexpr u32 text_2 = 71;   // 21 bytes: unique name (type 8's only parameter)
constexpr u32 text_3 = 92;   // 51 bytes: e-mail, lower case
constexpr u32 text_4 = 143;  // 31 bytes
constexpr u32 text_5 = 174;  // 31 bytes
constexpr Field<i32, 208> number_1;
constexpr Field<i32, 212> number_2;  // first match asked for
constexpr Field<i32, 216> busy;
constexpr Field<i32, 220> done;
constexpr Field<u32, 224> start_ms;
constexpr u32 size = 228;
static_assert(fields_fit(size, query_type, socket, number_1, number_2, busy, done, start_ms));
static_assert(text_5 + 31 <= number_1.offset && send_buf + text_buffer::size == text_1);
constexpr i32 BUFFER_ROOM = 4096;
}  // namespace query_conn

// One player found by a search or listed by the own-list query (texts zero-filled when absent).
namespace search_match {
constexpr Field<i32, 0> profile_id;
constexpr u32 text_a = 4;    // 31 bytes
constexpr u32 text_b = 35;   // 21 bytes
constexpr u32 text_c = 56;   // 31 bytes
constexpr u32 text_d = 87;   // 31 bytes
constexpr u32 text_e = 118;  // 51 bytes
constexpr u32 size = 172;
static_assert(fields_fit(size, profile_id) && text_e + 51 <= size);
}  // namespace search_match

// What a search's callback receives; the callback may change the status to stop the paging.
namespace search_result {
constexpr Field<i32, 0> result;
constexpr Field<i32, 4> count;
constexpr Field<i32, 8> status;
constexpr Field<u32, 12> matches;
constexpr u32 size = 16;
static_assert(fields_fit(size, result, count, status, matches));
constexpr i32 COMPLETE = 1537, MORE_AVAILABLE = 1536;
}  // namespace search_result

// The payloads of the list queries' events (kind 8: matches, kind 9: text addresses).
namespace query_list_result {
constexpr Field<i32, 0> result;
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> items;
constexpr u32 size = 12;
static_assert(fields_fit(size, result, count, items));
constexpr u32 NAME_ROOM = 21;  // each text of a kind-9 list
}  // namespace query_list_result

// One player of the own list as the game reads it.
namespace list_entry_result {
constexpr Field<i32, 0> profile_id;
constexpr Field<i32, 4> status_code;
constexpr u32 status_text = 8;      // 256 bytes
constexpr u32 location_text = 264;  // 256 bytes
constexpr Field<u32, 520> address;  // network byte order
constexpr Field<i32, 524> port;
constexpr u32 size = 528;
static_assert(fields_fit(size, profile_id, status_code, address, port));
}  // namespace list_entry_result

// The query service's failure codes and how long a query may take from its connect start.
constexpr u32 QUERY_ERR_CONNECT = 0xd01, QUERY_ERR_TIMEOUT = 0xd02;
constexpr u32 QUERY_TIMEOUT_MS = 60000;

// What the client keeps about one other player, by value in the cache table.
namespace cache_entry {
constexpr Field<i32, 0> profile_id;
constexpr Field<u32, 4> status;  // peer_status record or 0
constexpr Field<u32, 8> info;    // profile_info record or 0
constexpr Field<u32, 12> request_text;
constexpr Field<i32, 16> request_count;
constexpr Field<u32, 20> signature;
constexpr u32 size = 24;
static_assert(fields_fit(size, profile_id, status, info, request_text, request_count, signature));
constexpr i32 BUCKETS = 32, BUCKET_GROW_BY = 4;
}  // namespace cache_entry

// A listed player's status as the service last announced it.
namespace peer_status {
constexpr Field<i32, 0> list_index;
constexpr Field<i32, 4> status_code;
constexpr Field<u32, 8> status_text;
constexpr Field<u32, 12> location_text;
constexpr Field<u32, 16> address;  // network byte order
constexpr Field<u32, 20> port;     // network byte order in the low half
constexpr u32 size = 24;
static_assert(fields_fit(size, list_index, status_code, status_text, location_text, address, port));
}  // namespace peer_status

// A player's profile as parsed from a reply: texts in blocks of their own.
namespace profile_info {
constexpr u32 text_fields = 6;  // six text addresses from offset 0
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> unique_name;
constexpr Field<u32, 8> email;
constexpr Field<u32, 12> text_4;
constexpr Field<u32, 16> text_5;
constexpr Field<u32, 20> text_7;
constexpr Field<i32, 24> value_6;
constexpr u32 chars_8 = 28;  // 11 bytes
constexpr u32 chars_9 = 39;  // 3 bytes
constexpr Field<u32, 44> real_10;
constexpr Field<u32, 48> real_11;
constexpr u32 chars_12 = 52;  // 128 bytes
constexpr Field<i32, 180> day;
constexpr Field<i32, 184> month;
constexpr Field<i32, 188> year;
constexpr Field<i32, 192> choice_14;
constexpr Field<i32, 196> value_15;
constexpr Field<u32, 200> text_16;
constexpr u32 values_17 = 204;  // nine words
constexpr u32 size = 240;
static_assert(fields_fit(size, name, unique_name, email, text_4, text_5, text_7, value_6, real_10, real_11, day, month,
                         year, choice_14, value_15, text_16));
}  // namespace profile_info

// The flat copy of a profile the game receives.
namespace profile_info_result {
constexpr Field<i32, 0> result;
constexpr Field<i32, 4> profile_id;
constexpr u32 text_1 = 8, text_2 = 39, text_3 = 60, text_4 = 111, text_5 = 142, text_7 = 173;
constexpr Field<i32, 252> value_6;
constexpr u32 chars_8 = 256, chars_9 = 267;
constexpr Field<u32, 272> real_10;
constexpr Field<u32, 276> real_11;
constexpr u32 chars_12 = 280;
constexpr Field<i32, 408> day;
constexpr Field<i32, 412> month;
constexpr Field<i32, 416> year;
constexpr Field<i32, 420> choice_14;
constexpr Field<i32, 424> value_15;
constexpr u32 text_16 = 428;
constexpr u32 values_17 = 480;
constexpr u32 size = 516;
static_assert(fields_fit(size, result, profile_id, value_6, real_10, real_11, day, month, year, choice_14, value_15));
static_assert(values_17 + 9 * 4 == size);
}  // namespace profile_info_result

// The profile service's field keys (ours): the profile reply's 25 keys by number, 1 to 25, which
// the updates use too, and the 11 keys the updates have alone, 0 to 10; and the three texts a
// choice field travels as (its values 1280, 1281 and 1282).
inline u32 profile_info_key(u32 n) {
    constexpr u32 keys[25] = {entry::INFO_KEY_01, entry::INFO_KEY_02, entry::INFO_KEY_03, entry::INFO_KEY_04, entry::INFO_KEY_05,
                              entry::INFO_KEY_06, entry::INFO_KEY_07, entry::INFO_KEY_08, entry::INFO_KEY_09, entry::INFO_KEY_10,
                              entry::INFO_KEY_11, entry::INFO_KEY_12, entry::INFO_KEY_13, entry::INFO_KEY_14, entry::INFO_KEY_15,
                              entry::INFO_KEY_16, entry::INFO_KEY_17, entry::INFO_KEY_18, entry::INFO_KEY_19, entry::INFO_KEY_20,
                              entry::INFO_KEY_21, entry::INFO_KEY_22, entry::INFO_KEY_23, entry::INFO_KEY_24, entry::INFO_KEY_25};
    return keys[n - 1u];
}
inline u32 profile_update_key(u32 i) {
    constexpr u32 keys[11] = {entry::UPDATE_KEY_00, entry::UPDATE_KEY_01, entry::UPDATE_KEY_02, entry::UPDATE_KEY_03,
                              entry::UPDATE_KEY_04, entry::UPDATE_KEY_05, entry::UPDATE_KEY_06, entry::UPDATE_KEY_07,
                              entry::UPDATE_KEY_08, entry::UPDATE_KEY_09, entry::UPDATE_KEY_10};
    return keys[i];
}
inline u32 profile_choice_text(u32 i) {
    constexpr u32 texts[3] = {entry::PROFILE_CHOICE_TEXT_0, entry::PROFILE_CHOICE_TEXT_1, entry::PROFILE_CHOICE_TEXT_2};
    return texts[i];
}

// The login operation's argument: both challenges, the password digest and what the game gave.
namespace login_request {
constexpr u32 server_challenge = 0;
constexpr u32 server_challenge_room = 128;
constexpr u32 client_challenge = 128;  // 33 bytes
constexpr u32 password_digest = 161;   // 33 bytes
constexpr u32 identity = 194;          // 256 bytes
constexpr u32 alternative_password = 450;
constexpr u32 extra = 706;  // 65 bytes
constexpr Field<i32, 772> new_user;
constexpr u32 size = 776;
static_assert(fields_fit(size, new_user) && extra + 65 <= new_user.offset);
}  // namespace login_request

// What the login's callback receives on success.
namespace login_result {
constexpr Field<i32, 0> result;
constexpr Field<i32, 4> profile_id;
constexpr u32 unique_name = 8;  // 21 bytes
constexpr u32 size = 32;
static_assert(fields_fit(size, result, profile_id));
}  // namespace login_result

// One frame waiting on a peer link's queue (kept by value in the queue's array).
namespace link_message {
constexpr u32 frame = 0;  // a text buffer; its position counts the bytes already sent
constexpr Field<i32, 16> type;
constexpr Field<i32, 20> header_length;
constexpr u32 size = 24;
static_assert(fields_fit(size, type, header_length));
}  // namespace link_message

// Peer link states and the idle time a link gets (calendar seconds).
constexpr i32 LINK_NEW = 100, LINK_AWAIT_SIGNATURE = 101, LINK_SIGNATURE_READY = 102, LINK_CONNECTING = 103,
              LINK_HELLO = 104, LINK_ESTABLISHED = 105, LINK_CLOSED = 106;
constexpr i32 LINK_IDLE_SECONDS = 300;

// Makes socket s non-blocking and starts its connect to the named host and port (profile_login.cpp);
// 0 once the connect is under way, else the failure text to report (a text of the image is taken
// only where its failure happens; the others are ours).
u32 pc_start_connect(CpuContext& ctx, i32 s, u32 host_name, u16 port, const ImageData& nonblocking_text);
u32 pc_start_connect(CpuContext& ctx, i32 s, u32 host_name, u16 port, u32 nonblocking_text);
u32 pc_start_connect(CpuContext& ctx, i32 s, u32 host_name, u16 port, const ImageData* image_text, u32 own_text);

// The HTTP client's records: the byte buffer, the connection record with its secure channel, and
// the limits our own code adds to them. The request code of the client works on the same records;
// it calls the connection its request, the channel its secure layer and three of the buffers
// plain, header and raw: the aliases below give those names the same offsets.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netlib/entries.h"

// A byte buffer: growable (owned storage enlarged by grow_by), fixed over lent storage, or a
// read-only view. Writable buffers keep a zero byte behind their contents.
namespace net_buffer {
constexpr Field<u32, 0> owner;  // the connection that takes error reports
constexpr Field<u32, 4> data;
constexpr Field<i32, 8> size;
constexpr Field<i32, 12> len;
constexpr Field<i32, 16> pos;
constexpr Field<i32, 20> grow_by;
constexpr Field<u32, 24> fixed;
constexpr Field<u32, 28> borrowed;
constexpr Field<u32, 32> read_only;
constexpr u32 size_bytes = 36;
static_assert(fields_fit(size_bytes, owner, data, size, len, pos, grow_by, fixed, borrowed, read_only));
// Most bytes one encrypted record may carry.
constexpr u32 encrypt_fragment = 16129;
}  // namespace net_buffer
namespace http_buffer = net_buffer;

// The secure channel inside every connection: the engine's state block and its five operations.
namespace secure_channel {
constexpr Field<u32, 0> state;
constexpr Field<u32, 4> engine;
constexpr Field<u32, 8> created;
constexpr Field<u32, 12> hello_sent;
constexpr Field<u32, 16> handshake;
constexpr Field<u32, 20> encrypt_traffic;
constexpr Field<u32, 24> reserved;
constexpr Field<u32, 28> engine_word;
constexpr Field<u32, 32> create_op;
constexpr Field<u32, 36> destroy_op;
constexpr Field<u32, 40> hello_op;
constexpr Field<u32, 44> encrypt_op;
constexpr Field<u32, 48> decrypt_op;
constexpr u32 size = 52;
static_assert(fields_fit(size, state, engine, created, hello_sent, handshake, encrypt_traffic, reserved, engine_word,
                         create_op, destroy_op, hello_op, encrypt_op, decrypt_op));
}  // namespace secure_channel
namespace secure_layer = secure_channel;

// One HTTP request from its start to its completion callback.
namespace http_conn {
constexpr Field<u32, 0> in_use;
constexpr Field<i32, 4> request_id;  // the slot index
constexpr Field<i32, 8> unique_id;
constexpr Field<i32, 12> kind;  // 0: the body is fetched into memory
constexpr Field<i32, 16> state;
constexpr Field<u32, 20> url;
constexpr Field<u32, 24> host;
constexpr Field<u32, 28> host_addr;
constexpr Field<u16, 32> port;
constexpr Field<u32, 36> path;
constexpr Field<u32, 40> url_secure;
constexpr Field<u32, 44> extra_headers;
// A word nothing else of the client uses: our own code keeps the clock value of the request's
// last progress in it (see http_conn_process).
constexpr Field<u32, 48> progress_time;
constexpr Field<u32, 52> blocking;
constexpr Field<u32, 56> request_flag;
constexpr Field<i32, 60> result;
constexpr Field<u32, 64> progress_cb;
constexpr Field<u32, 68> completed_cb;
constexpr Field<u32, 72> user_param;
constexpr Field<i32, 76> socket;
constexpr Field<i32, 80> socket_errno;
constexpr u32 send_buf = 84;
constexpr u32 stage_buf = 120;
constexpr u32 recv_buf = 156;
constexpr u32 cipher_buf = 192;
constexpr u32 body_buf = 228;
constexpr u32 plain_buf = stage_buf;
constexpr u32 header_buf = recv_buf;
constexpr u32 raw_buf = cipher_buf;
constexpr Field<u32, 264> user_buffer;
constexpr Field<i32, 268> version_major;
constexpr Field<i32, 272> version_minor;
constexpr Field<i32, 276> status;
constexpr Field<i32, 280> reason_start;
constexpr Field<i32, 284> header_start;
constexpr Field<u32, 288> completed;
constexpr Field<i32, 292> bytes_received;
constexpr Field<i32, 296> total_size;
constexpr Field<u32, 300> redirect_url;
constexpr Field<i32, 304> redirects;
constexpr Field<u32, 308> transfer_flag;
constexpr u32 transfer_text = 312;  // 12 bytes
constexpr Field<u32, 324> transfer_word0;
constexpr Field<u32, 328> transfer_word1;
constexpr Field<u32, 332> transfer_word2;
constexpr Field<u32, 336> busy;
constexpr Field<u32, 340> socket_closed;
constexpr Field<u32, 344> throttle;
constexpr Field<u32, 348> throttle_time;
constexpr Field<u32, 352> post;
constexpr Field<u32, 356> post_items;
constexpr Field<i32, 360> post_item;
constexpr Field<i32, 364> posted;
constexpr Field<i32, 368> post_total;
constexpr Field<u32, 372> post_cb;
constexpr Field<u32, 376> post_param;
constexpr Field<u32, 380> continue_wait;
constexpr Field<u32, 384> post_done;
constexpr Field<i32, 388> recv_budget_ms;
constexpr Field<u32, 392> proxy;
constexpr Field<u16, 396> proxy_port;
constexpr u32 channel = 400;
constexpr u32 size = 452;
static_assert(fields_fit(size, in_use, request_id, unique_id, kind, state, url, host, host_addr, port, path, url_secure,
                         extra_headers, progress_time, blocking, request_flag, result, progress_cb, completed_cb,
                         user_param, socket, socket_errno, user_buffer, version_major, version_minor, status,
                         reason_start, header_start, completed, bytes_received, total_size, redirect_url, redirects,
                         transfer_flag, transfer_word0, transfer_word1, transfer_word2, busy, socket_closed, throttle,
                         throttle_time, post, post_items, post_item, posted, post_total, post_cb, post_param,
                         continue_wait, post_done, recv_budget_ms, proxy, proxy_port));
static_assert(body_buf + net_buffer::size_bytes == user_buffer.offset);
static_assert(channel + secure_channel::size == size);

// The processing states.
constexpr i32 STATE_PARSE_URL = 0, STATE_LOOKUP = 1, STATE_LOOKUP_WAIT = 2, STATE_CONNECT = 3, STATE_SECURE = 4,
              STATE_SEND_REQUEST = 5, STATE_POST = 6, STATE_WAIT = 7, STATE_STATUS = 8, STATE_HEADERS = 9,
              STATE_BODY = 10;
// Result codes.
constexpr i32 RESULT_NONE = 0, RESULT_NO_MEMORY = 1, RESULT_BUFFER_FULL = 2, RESULT_SOCKET = 5, RESULT_BAD_RESPONSE = 7,
              RESULT_REJECTED = 8, RESULT_UNAUTHORISED = 9, RESULT_FORBIDDEN = 10, RESULT_NOT_FOUND = 11,
              RESULT_SERVER_ERROR = 12, RESULT_FILE_UPLOAD = 14, RESULT_ENCRYPTION = 17, RESULT_END_WHEN_QUIET = 18;
// Our own limits: a status line that has not ended within this many bytes is a bad response,
// and a request that makes no progress (no byte moved, no state change) for this many
// milliseconds ends as one.
constexpr i32 STATUS_LINE_LIMIT = 8192;
constexpr u32 IDLE_LIMIT_MS = 30000;
}  // namespace http_conn
namespace http_request = http_conn;

// A form a request uploads after its request text (the caller's unless it asks to be freed with
// the request). The connection calls it its post object.
namespace http_post {
constexpr Field<u32, 0> items;  // a dynamic array of http_form_field records
constexpr Field<u32, 4> progress_cb;
constexpr Field<u32, 8> progress_param;
constexpr Field<i32, 12> multipart;
constexpr Field<i32, 16> raw;  // values go unencoded, and the body waits for the server's go-ahead
constexpr Field<i32, 20> dime;
constexpr Field<u32, 24> auto_free;
constexpr u32 min_size = 28;
static_assert(fields_fit(min_size, items, progress_cb, progress_param, multipart, raw, dime, auto_free));
}  // namespace http_post
namespace http_form = http_post;

// One field of a form, by value in the form's array; the words after the name mean what the kind
// says.
namespace http_form_field {
constexpr Field<i32, 0> kind;
constexpr Field<u32, 4> name;
// A text field.
constexpr Field<u32, 8> text;
constexpr Field<i32, 12> text_length;
constexpr Field<u32, 16> encode;        // 1: the value is percent-encoded on the way out
constexpr Field<i32, 20> encoded_chars;  // characters of the value that take three bytes encoded
// A file field.
constexpr Field<u32, 12> file_name;
constexpr Field<u32, 16> file_type;
// A data field.
constexpr Field<u32, 8> data;
constexpr Field<i32, 12> data_length;
constexpr Field<u32, 16> data_file_name;
constexpr Field<u32, 20> data_type;
constexpr u32 size = 24;
static_assert(fields_fit(size, kind, name, text, text_length, encode, encoded_chars));
static_assert(fields_fit(size, file_name, file_type, data, data_length, data_file_name, data_type));
constexpr i32 KIND_TEXT = 0, KIND_FILE = 1, KIND_DATA = 2;
}  // namespace http_form_field

// The upload's progress through one field, by value in the request's array of them.
namespace http_field_state {
constexpr Field<u32, 0> field;
constexpr Field<i32, 4> sent;  // bytes of the value sent; -1 until the part's head has gone
constexpr Field<i32, 8> file;  // an open file of a file field, 0 for none
constexpr Field<i32, 12> file_size;
constexpr u32 size = 16;
static_assert(fields_fit(size, field, sent, file, file_size));
}  // namespace http_field_state

// Error numbers of the system's socket layer that the client tells apart.
constexpr i32 NET_EAGAIN = 11, NET_EINPROGRESS = 119, NET_ETIMEDOUT = 116, NET_ENOTCONN = 128;

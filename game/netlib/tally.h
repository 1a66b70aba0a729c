// The tally client's link state, shared with its tests.
#pragma once
#include "game/netlib/netlib.h"

// The link's module state (the socket word lives apart: it starts at -1).
namespace tally_link_rec {
constexpr Field<i32, 0> state;
constexpr Field<u32, 4> buffer;
constexpr Field<i32, 8> capacity;
constexpr Field<i32, 12> used;
constexpr Field<u32, 16> connect_time;
constexpr Field<i32, 20> client_id;
constexpr Field<i32, 24> sequence;
constexpr Field<i32, 28> server_id;
constexpr Field<i32, 32> texts_completed;
constexpr Field<u32, 36> current_key;
constexpr Field<u32, 40> current_match;
constexpr Field<u32, 44> pending;
constexpr u32 token_text = 48;  // 12 bytes
constexpr Field<i32, 60> value_toggle;
constexpr u32 value_buffers = 64;  // 2 x 256 bytes
constexpr u32 value_room = 256;
constexpr u32 size = 576;
static_assert(fields_fit(size, state, buffer, capacity, used, connect_time, client_id, sequence, server_id,
                         texts_completed, current_key, current_match, pending, value_toggle));
}  // namespace tally_link_rec

// Writes the link's fixed texts once per run (the match records ask for it too).
void tally_complete_texts();

// One pending profile request of the link's list.
namespace tally_request_rec {
constexpr Field<i32, 0> kind;  // 0 authentication, 1 get, 2 set
constexpr Field<i32, 4> id;
constexpr Field<i32, 8> profile;
constexpr Field<i32, 12> type;
constexpr Field<i32, 16> index;
constexpr Field<u32, 20> user;
constexpr Field<u32, 24> callback;
constexpr u32 size = 28;
static_assert(fields_fit(size, kind, id, profile, type, index, user, callback));
}  // namespace tally_request_rec

// Limits of the receiving side: the buffer never grows past `buffer_cap` bytes, and one call
// of tally_receive reads at most `read_per_call` bytes.
namespace tally_limits {
constexpr u32 buffer_cap = 1u << 20;
constexpr u32 read_per_call = 64u * 1024u;
}  // namespace tally_limits

// The keyed value table: a holder of one hash table whose buckets keep entries by value.
namespace kv_table_rec {
constexpr Field<u32, 0> hash;
constexpr u32 size = 4;
static_assert(fields_fit(size, hash));
}  // namespace kv_table_rec

namespace kv_entry_rec {
constexpr Field<u32, 0> key;
constexpr Field<i32, 4> kind;
constexpr Field<i32, 8> samples;
constexpr Field<i32, 16> int_value;
constexpr Field<u32, 16> text_value;
constexpr u32 value = 16;  // int32, 8-byte double or text address
constexpr u32 size = 24;
static_assert(fields_fit(size, key, kind, samples, int_value, text_value));
}  // namespace kv_entry_rec

enum : i32 { KV_INT = 0, KV_DOUBLE = 1, KV_TEXT = 2 };

// One reported match of the link.
namespace tally_match_rec {
constexpr Field<i32, 0> server_id;
constexpr Field<i32, 4> sequence;
constexpr Field<i32, 8> detailed;
constexpr Field<u32, 12> values;
constexpr u32 token = 16;  // 12 bytes
constexpr Field<u32, 28> names;
constexpr Field<u32, 32> group_names;
constexpr u32 size = 36;
static_assert(fields_fit(size, server_id, sequence, detailed, values, names, group_names));
}  // namespace tally_match_rec

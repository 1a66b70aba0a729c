// The tally client's link state, shared with its tests.
#pragma once
#include <algorithm>
#include "game/netlib/netlib.h"

// The tally service's TCP port, which the link connects to.
constexpr u16 TALLY_PORT = 29920;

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

// The growing text that the table's text form is written into, entry by entry.
namespace kv_text_state {
constexpr Field<u32, 0> text;
constexpr Field<u32, 4> capacity;
constexpr Field<u32, 8> length;
constexpr u32 size = 12;
static_assert(fields_fit(size, text, capacity, length));
}  // namespace kv_text_state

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

// The statistics of one player in one level.
namespace player_stat_block {
constexpr Field<i32, 0> side;
constexpr Field<u16, 4> join_s;
constexpr Field<u16, 6> leave_s;
constexpr Field<float, 8> side0_time;
constexpr Field<float, 12> side1_time;
constexpr Field<u16, 16> count_a;
constexpr Field<u16, 18> count_b;
constexpr Field<i16, 20> balance;
constexpr Field<u16, 22> count_c;
constexpr Field<u16, 24> points;
constexpr u32 size = 28;
static_assert(fields_fit(size, side, join_s, leave_s, side0_time, side1_time, count_a, count_b, balance, count_c, points));
}  // namespace player_stat_block

// One slot of the match statistics table (four slots per player the table allows).
namespace match_stats_rec {
constexpr Field<i32, 0> id;  // 0: a free slot
constexpr u32 name = 4;      // 33 bytes
constexpr Field<u8, 37> present;
constexpr u32 stats = 40;  // player_stat_block
constexpr u32 size = 68;
static_assert(fields_fit(size, id, present) && stats + player_stat_block::size == size);
}  // namespace match_stats_rec

// The table's module state. The challenge response reads four of its words at their image
// addresses: the record count (capacity) at the table's start, the present count at +8, the
// records at +12 and the present list at +16; the player limit at +4 and the fields from +20
// on are this port's placement.
namespace match_stats_table {
constexpr Field<i32, 0> capacity;
constexpr Field<i32, 4> max_present;
constexpr Field<i32, 8> present_count;
constexpr Field<u32, 12> records;
constexpr Field<u32, 16> present_list;
constexpr Field<u32, 20> level_start_ms;
constexpr Field<u8, 24> keep_departed;
constexpr Field<u32, 28> report;
constexpr Field<i32, 32> report_capacity;
constexpr Field<i32, 36> report_length;
constexpr u32 scratch = 40;  // player_stat_block
constexpr u32 size = 68;
static_assert(fields_fit(size, max_present, capacity, records, present_list, present_count, level_start_ms, keep_departed,
                         report, report_capacity, report_length) &&
              scratch + player_stat_block::size == size);
}  // namespace match_stats_table

// Copies `n` characters of a template of the configuration into `dst`, terminates it and
// unscrambles it with the template key (ours is empty: our templates read as they are).
inline void tally_unscramble_into(CpuContext& ctx, u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wr8(dst + i, rd8(src + i));
    wr8(dst + n, 0);
    set(entry::tally_link, tally_link_rec::current_key, entry::tally_template_key);
    gcall<entry::tally_scramble>(ctx, dst, n);
}

// Characters written by a bounded format into `room` bytes (a cut text counts what was kept).
inline u32 tally_formatted_length(i32 n, u32 room) { return n < 0 ? 0u : std::min((u32)n, room - 1u); }

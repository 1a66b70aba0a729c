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

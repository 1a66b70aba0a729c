// The notification records of the in-game display: the slot (one message with its kind, keys,
// text and timing), the pool (a ring of slots: one channel) and the panel (nine channels and the
// centre message) that every HUD record embeds, with the host forms of their operations.
#pragma once
#include <bit>
#include "game/toolkit/toolkit.h"

namespace nslot {
constexpr Field<u32, 0> kind;
constexpr Field<u32, 4> key_a;   // item hash of the text (keyed posts) or a caller's value
constexpr Field<u32, 8> key_c;   // item hash of a countdown argument; non-zero rebuilds the text
constexpr Field<u32, 12> key_b;  // group hash of the text (keyed posts) or a caller's value
constexpr Field<float, 16> elapsed;
constexpr Field<u8, 20> plain;   // 1 after a channel-4 post
constexpr Field<u8, 21> active;
constexpr u32 text = 22;         // UTF-16, TEXT_UNITS units with the terminating 0
constexpr Field<float, 792> duration;
constexpr u32 size = 796;
constexpr u32 TEXT_UNITS = 384;
constexpr u32 TEXT_BYTES = 2 * TEXT_UNITS;
constexpr u32 HEAD_BYTES = 22;   // kind .. active, copied as one block
static_assert(fields_fit(size, kind, key_a, key_c, key_b, elapsed, plain, active, duration));
static_assert(text + TEXT_BYTES == 790);
}  // namespace nslot

namespace npool {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> slots;   // count slots from operator new[], the count in the word before
constexpr Field<u32, 12> cursor; // the slot written last
constexpr Field<u8, 16> pinned;  // a pinned channel ignores unforced clears and dismissals
constexpr u32 size = 20;
static_assert(fields_fit(size, capacity, count, slots, cursor, pinned));
}  // namespace npool

namespace npanel {
constexpr Field<u32, 0> shown_a;  // the kind of group A that shows (0 = none)
constexpr Field<u32, 4> shown_b;  // the same for group B
constexpr Field<u32, 8> changed;  // bit c: channel c changed; bit 9: the centre message
constexpr u32 centre = 12;        // a slot
constexpr Field<u8, centre + 21> centre_active;
constexpr u32 channels = 808;     // vector {capacity, count, data} of pool pointers
constexpr Field<u32, 812> channel_count;
constexpr Field<u32, 816> channel_data;
constexpr u32 size = 820;
static_assert(fields_fit(size, shown_a, shown_b, changed, centre_active, channel_count, channel_data));
constexpr u32 CHANNELS = 9;
constexpr u32 CENTRE_BIT = 9;
constexpr u32 WIDE_CHANNEL = 6;     // four slots; also where unknown kinds go
constexpr u32 CH4 = 4;              // the plain posts' channel
constexpr u32 CH4_KIND = 2;         // the kind its posts carry
constexpr u32 KIND_CENTRE = 10, KIND_CH4 = 11, KIND_COUNT = 12;
constexpr u32 KIND_BEYOND = 5;      // the kind a slot keeps for a kind of 12 or more
constexpr u32 KIND_OWN_DURATION = 7;
}  // namespace npanel

// A float passed to the formatter as the double it reads, as a register pair's bits.
inline u64 notify_double_arg(float f) { return std::bit_cast<u64>(f32_to_f64(f)); }

// The text group hash that gameplay code files the HUD's texts under.
constexpr u32 HUD_TEXT_GROUP = 0x8F1639D0u;

// Slots.
void notify_slot_init(CpuContext& ctx, u32 slot, u32 kind);
void notify_slot_copy_from(CpuContext& ctx, u32 dst, u32 src);
void notify_slot_fill(CpuContext& ctx, u32 slot, u32 kind, u32 text, u32 key_a, u32 key_c, u32 key_b, float duration);
void notify_slot_fill_plain(CpuContext& ctx, u32 slot, u32 text, u32 key_a, u32 key_b);
bool notify_slot_step(CpuContext& ctx, u32 slot);  // true when it expired now
bool notify_slot_keys_match(u32 slot, u32 key_a, u32 key_b);  // active, keys 0 are wildcards
bool notify_slot_kind_match(u32 slot, u32 kind, u32 key_a, u32 key_b);

// Pools.
u32 notify_pool_slot(u32 pool, u32 index);            // the slot at index (no reduction)
u32 notify_pool_ring(u32 pool, u32 offset);           // the slot `offset` after the cursor
u32 notify_pool_offset_of(u32 pool, u32 kind, u32 key_a, u32 key_b);  // the count when none
void notify_pool_wipe(u32 pool, bool force);

// Panels.
u32 notify_channel_of(CpuContext& ctx, u32 kind);     // through the image's jump table
u32 notify_panel_pool(u32 panel, u32 channel);        // 0 when missing
void notify_panel_mark(u32 panel, u32 bit);
bool notify_panel_showing(CpuContext& ctx, u32 panel, u32 kind, u32 key_a, u32 key_b);
void notify_panel_wipe(u32 panel, bool force);        // all but channel 6, and the centre
void notify_panel_wipe_all(u32 panel, bool force);

// What the message layer's own sources share (not for other subsystems).
#pragma once
#include "game/console/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/toolkit/toolkit.h"

// Splits a kind-110 bundle into its messages and queues each one (the bundle stays with the caller).
void net_bundle_split(CpuContext& ctx, u32 bundle);
// Empties the incoming queue head first, handing every message to `take`.
void net_queue_drain(CpuContext& ctx, void (*take)(CpuContext&, u32));
void net_queue_node_free(CpuContext& ctx, u32 node);

// NodeList (16 bytes): a doubly linked list head whose 12-byte nodes hold one word each.
namespace nodelist {
constexpr Field<u32, 0> first;
constexpr Field<u32, 4> last;
constexpr Field<u32, 8> alloc_hook;
constexpr Field<u32, 12> free_hook;
constexpr u32 record_size = 16;
static_assert(fields_fit(record_size, first, last, alloc_hook, free_hook));
constexpr Field<u32, 0> node_next;
constexpr Field<u32, 4> node_prev;
constexpr Field<u32, 8> node_value;
}  // namespace nodelist

// A join synchronisation in progress: the player and the ids still to send.
namespace joinsync {
constexpr Field<u32, 0> player;
constexpr u32 ids_list = 4;  // a NodeList
constexpr u32 record_size = 20;
}  // namespace joinsync

// ---- PeerSendBuffer (28 bytes): one slot's packed messages of one kind of delivery -------------
namespace peerbuf {
constexpr Field<u32, 0> data;  // 1240 bytes
constexpr Field<u32, 4> used;
constexpr Field<u32, 8> messages;
constexpr Field<u32, 12> slot;
constexpr Field<u8, 16> reliable;
constexpr Field<u32, 20> alloc_hook;
constexpr Field<u32, 24> free_hook;
constexpr u32 record_size = 28;
static_assert(fields_fit(record_size, data, used, messages, slot, reliable, alloc_hook, free_hook));
}  // namespace peerbuf

// A finished 8-bit text (no format codes, at most 95 characters kept) printed on the console:
// the console output takes a UTF-16 format, so the text goes over as UTF-16 units.
inline void net_console_line(CpuContext& ctx, const char* text) {
    GuestFrame frame(ctx, 2 * 96);
    u32 i = 0;
    for (; text[i] != 0 && i < 95; ++i) wr16(frame.at(2 * i), (u8)text[i]);
    wr16(frame.at(2 * i), 0);
    gcall<entry::console_output>(ctx, frame.base());
}

// Records of the timed event dispatch and the type-id registries.
#pragma once
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"

constexpr u32 EVENT_ID_NONE = 0xFFFF;

// One handler record: a message template with its delay, chance and condition.
namespace evrecord {
constexpr Field<u16, 0> kind;
constexpr Field<u16, 2> payload_size;
constexpr Field<u32, 4> target;
constexpr Field<u32, 8> payload;
constexpr Field<float, 12> delay;
constexpr Field<float, 16> chance;
constexpr Field<u32, 20> condition;
constexpr u32 size = 24;
static_assert(fields_fit(size, kind, payload_size, target, payload, delay, chance, condition));
}  // namespace evrecord

// The records of one id range: per id a record list and its 8-bit record count.
namespace evtable {
constexpr Field<u16, 0> id_count;
constexpr Field<u32, 4> lists;
constexpr Field<u32, 8> counts;
constexpr u32 size = 12;
static_assert(fields_fit(size, id_count, lists, counts));
}  // namespace evtable

// One queue slot.
namespace evslot {
constexpr Field<u16, 0> id;
constexpr Field<u16, 2> index;
constexpr Field<float, 4> delay;
constexpr Field<u32, 8> source;
constexpr u32 size = 12;
static_assert(fields_fit(size, id, index, delay, source));
}  // namespace evslot

// The dispatch: two tables, the queue counters and 100 slots (queued from the bottom, entries
// that came due in the current update from the top).
namespace evdispatch {
constexpr u32 table_size = evtable::size;
constexpr Field<u32, 24> queued;
constexpr Field<u32, 28> ready;
constexpr u32 slots = 32;
constexpr u32 slot_size = evslot::size;
constexpr u32 SLOTS = 100;
constexpr u32 size = slots + slot_size * SLOTS;
static_assert(fields_fit(size, queued, ready));
}  // namespace evdispatch

// A class's static type record. Registry A's shape: create (definition word -> object) and
// schema builder (message kind, type id). Registry B's: message create, message handler and
// loader create (create argument, creation record).
namespace typerec {
constexpr Field<u16, 0> type_id;
constexpr Field<u32, 4> descriptor;
constexpr Field<u32, 8> a_create;
constexpr Field<u32, 12> a_schema;
constexpr Field<u32, 8> b_message_create;
constexpr Field<u32, 12> b_message_handler;
constexpr Field<u32, 16> b_loader_create;
constexpr u32 size_a = 16;
constexpr u32 size_b = 20;
static_assert(fields_fit(size_b, type_id, descriptor, b_message_create, b_message_handler, b_loader_create));
}  // namespace typerec

// The loader's hand-over to a freshly created object (its creation record).
constexpr VOff VT_INIT_FROM_LOADER = 0x2C_vb;

// One of the two windows of recently refused senders.
namespace refusal {
constexpr u32 ids = 0;  // 64 object ids
constexpr Field<u32, 256> count;
constexpr Field<u32, 260> expiry;
constexpr u32 size = 264;
static_assert(fields_fit(size, count, expiry));
}  // namespace refusal

// The game-type presence: the sub-object of a game object's replicated layer, right after the
// layer's mode word.
namespace presence {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr Field<u8, 8> present;
constexpr Field<u8, 9> body_was_enabled;
constexpr Field<u32, 12> mask;
constexpr Field<i32, 16> saved_mark;
constexpr Field<u8, 20> enabled_by_presence;
constexpr Field<u8, 21> unused;
constexpr Field<u8, 22> pending;
constexpr Field<u8, 23> notify;
constexpr u32 size = 24;
static_assert(fields_fit(size, vtable, owner, present, body_was_enabled, mask, saved_mark, enabled_by_presence, unused,
                         pending, notify));
}  // namespace presence
constexpr u32 GAME_OBJECT_PRESENCE = REPLICATED_SUB_VTABLE.offset;
constexpr VOff VT_PRESENCE_ENTER = 0x0C_vb;
constexpr VOff VT_PRESENCE_LEAVE = 0x10_vb;

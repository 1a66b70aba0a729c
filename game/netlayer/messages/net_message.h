// The network layer's pooled message and the records its routing reads. Light on purpose: the
// object model and gameplay code include it for the message view alone.
#pragma once
#include "game/toolkit/record.h"

// ---- NetMessage: the 32-byte pooled message ----------------------------------------------------
namespace netmsg {
constexpr Field<u32, 0> route;     // a route value 0..11, else the object id it goes to; free-list link in the pool
constexpr Field<u32, 4> id;        // object, player or peer id; 999 = none
constexpr Field<u32, 8> time;      // game-clock stamp (float bits)
constexpr Field<u32, 12> spare;    // never read or written by the layer (acquire marks it local, see below)
constexpr Field<u16, 16> kind;
constexpr Field<u16, 18> flags;    // kind-specific; the class type id for a replicated state
constexpr Field<u32, 20> size;     // payload bytes
constexpr Field<u32, 24> payload;  // 0 when size is 0
constexpr Field<u32, 28> bits;     // BIT_* below
// True when message m carries at least `need` payload bytes, all inside guest memory: a payload
// that comes from another machine is read only then.
inline bool payload_holds(u32 m, u32 need) {
    const u32 p = get(m, payload);
    return p != 0 && get(m, size) >= need && guest_clip_len(p, need) == need;
}
constexpr u32 record_size = 32;
static_assert(fields_fit(record_size, route, id, time, spare, kind, flags, size, payload, bits));

constexpr u32 BIT_RELIABLE = 1u;
constexpr u32 BIT_CLONE_SENT = 2u;
constexpr u32 BIT_OWNS_PAYLOAD = 4u;
constexpr u32 ID_NONE = 999;

// The word at +12 is where the layer remembers where a message came from: 0 for one made on this
// machine, else the link slot + 1 of the peer it arrived from (the transport stores it).
constexpr u32 SOURCE_LOCAL = 0;
// What a channel records for a message from a peer that has no link slot (yet).
constexpr u32 SOURCE_NO_LINK = 0xFFFFFFFFu;

// Route values (NetRoute); a route word above ROUTE_LAST is an object id.
constexpr u32 ROUTE_HOST = 0;
constexpr u32 ROUTE_LOCAL = 1;
constexpr u32 ROUTE_OBJECTS = 2;  // NET_ROUTE_OBJECT
constexpr u32 ROUTE_OWNER = 3;
constexpr u32 ROUTE_OBJECT_LOCAL = 4;
constexpr u32 ROUTE_ALL_OBJECTS = 5;
constexpr u32 ROUTE_OTHER_OBJECTS = 6;
constexpr u32 ROUTE_HOST_THEN_ALL = 7;
constexpr u32 ROUTE_ALL = 8;
constexpr u32 ROUTE_PEERS = 9;
constexpr u32 ROUTE_ALL_BUT_OWNER = 10;
constexpr u32 ROUTE_OWNER_MACHINE = 11;
constexpr u32 ROUTE_LAST = 11;

// The layer's own kinds.
constexpr u16 KIND_BUNDLE = 110;
constexpr u16 KIND_STATE_BATCH = 111;
constexpr u16 KIND_ID_ANNOUNCE = 114;
constexpr u16 KIND_PLAYER_REMOVED = 115;
constexpr u16 KIND_HOST_RELAY = 140;
}  // namespace netmsg

// ---- NetMessagePool (20 bytes) -----------------------------------------------------------------
namespace netpool {
constexpr Field<u32, 0> storage;
constexpr Field<u32, 4> free_head;
constexpr Field<u32, 8> element_size;
constexpr Field<u32, 12> capacity;
constexpr Field<u32, 16> in_use;
constexpr u32 record_size = 20;
static_assert(fields_fit(record_size, storage, free_head, element_size, capacity, in_use));
constexpr u32 RECORDS = 1000;
constexpr u32 PAYLOAD_BUFFER_SIZE = 1024;
}  // namespace netpool

// ---- NetQueueNode (8 bytes): the incoming queue ------------------------------------------------
namespace netqnode {
constexpr Field<u32, 0> message;
constexpr Field<u32, 4> next;
constexpr u32 record_size = 8;
static_assert(fields_fit(record_size, message, next));
}  // namespace netqnode

// ---- PeerSlot (24 bytes, 17 of them) and PeerSlotList (an index stack) -------------------------
namespace peerslot {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> ids;  // u32 x 4
constexpr u32 IDS = 4;
constexpr u32 record_size = 24;
static_assert(fields_fit(record_size, capacity, count, ids));
constexpr u32 SLOTS = 17;
inline u32 id_at(u32 slot_record, u32 i) { return rd32(ids.at(slot_record) + 4 * i); }
}  // namespace peerslot

namespace peerlist {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> numbers;
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 12> used;
constexpr Field<u8, 16> owns;
constexpr u32 record_size = 20;
static_assert(fields_fit(record_size, vtable, numbers, capacity, used, owns));
}  // namespace peerlist

// ---- PeerBufferTable (20 bytes): per-slot send buffers ----------------------------------------
namespace peerbuffers {
constexpr Field<u32, 0> unreliable;  // array of send-buffer addresses, one per slot
constexpr Field<u32, 4> reliable;
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> alloc_hook;
constexpr Field<u32, 16> free_hook;
constexpr u32 record_size = 20;
static_assert(fields_fit(record_size, unreliable, reliable, count, alloc_hook, free_hook));
}  // namespace peerbuffers

// ---- The unpacked game-message header (20 bytes) -----------------------------------------------
namespace netheader {
constexpr Field<u16, 0> kind;
constexpr Field<u16, 2> flags;
constexpr Field<u32, 4> route;
constexpr Field<u32, 8> id;
constexpr Field<u32, 12> time;
constexpr Field<u32, 16> size;  // bit 31: the channel flag
constexpr u32 record_size = 20;
static_assert(fields_fit(record_size, kind, flags, route, id, time, size));
constexpr u32 SIZE_MASK = 0x7FFFFFFFu;
constexpr u32 CHANNEL_BIT = 0x80000000u;
constexpr u32 PACKED_MAX = 15;  // bytes of the longest packed header
}  // namespace netheader

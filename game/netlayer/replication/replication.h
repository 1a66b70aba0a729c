// Records of the state replication shared by its sources and tests.
#pragma once
#include "game/toolkit/record.h"

// NetSchema (24 bytes): how one replicated class's state record travels.
namespace netschema {
constexpr Field<u16, 0> kind;
constexpr Field<u16, 2> type_id;
constexpr Field<u32, 4> descriptors;
constexpr Field<u16, 8> state_size;
constexpr Field<u16, 10> encoded_size;
constexpr Field<u8, 12> count;
constexpr Field<u8, 13> capacity;  // kept in the padding so the builders can check it
constexpr Field<u32, 16> senders;    // IdHashTable of sending replicas
constexpr Field<u32, 20> receivers;  // IdHashTable of receiving replicas
constexpr u32 record_size = 24;
static_assert(fields_fit(record_size, kind, type_id, descriptors, state_size, encoded_size, count, capacity, senders, receivers));
constexpr u32 FIELDS_MAX = 62;  // field codes 62 and 63 mean something else on the wire
}  // namespace netschema

// NetFieldDesc (20 bytes): one field of a state record.
namespace netfield {
constexpr Field<u8, 0> kind;
constexpr Field<u8, 1> shift;
constexpr Field<u16, 2> offset;
constexpr Field<u8, 4> memory_bits;
constexpr Field<u8, 5> wire_bits;
constexpr Field<u8, 6> send_mode;
constexpr Field<u8, 7> capacity;
constexpr Field<float, 8> threshold;
constexpr Field<float, 12> range_min;
constexpr Field<float, 16> range_max;
constexpr u32 record_size = 20;
static_assert(fields_fit(record_size, kind, shift, offset, memory_bits, wire_bits, send_mode, capacity, threshold, range_min, range_max));
constexpr u8 KIND_POSITION = 11;
constexpr u8 KIND_BITFIELD = 15;
constexpr u8 KIND_TEXT = 16;
}  // namespace netfield

// StateStream (40 bytes): the fields set up at start.
namespace statestream {
constexpr Field<u32, 0> writer;
constexpr Field<u8, 17> observer_known;
constexpr Field<i32, 32> observer_cell;
constexpr Field<u32, 36> player;
constexpr u32 record_size = 40;
constexpr u32 COUNT = 6;
constexpr u32 WRITER_BYTES = 1024;
}  // namespace statestream

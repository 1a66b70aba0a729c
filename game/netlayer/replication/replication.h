// Records of the state replication shared by its sources and tests.
#pragma once
#include "game/toolkit/toolkit.h"

// NetSchema (24 bytes): how one replicated class's state record travels.
// The position quantisation settings (`net_quant_bits`): the integer width of x, y and z, then
// the width of the fraction; `net_quant_scales` holds 2 to the power of each, in the same order.
namespace quant {
constexpr Field<u32, 0> x_bits;
constexpr Field<u32, 4> y_bits;
constexpr Field<u32, 8> z_bits;
constexpr Field<u32, 12> frac_bits;
constexpr u32 size = 16;
static_assert(fields_fit(size, x_bits, y_bits, z_bits, frac_bits));
constexpr u32 axis(u32 i) { return 4 * i; }  // offset of axis i's width (0 x, 1 y, 2 z)
}  // namespace quant
namespace quant_scale {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<float, 12> frac;
constexpr u32 size = 16;
static_assert(fields_fit(size, x, y, z, frac));
constexpr u32 axis(u32 i) { return 4 * i; }
}  // namespace quant_scale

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

// StateStream (40 bytes): the records of one destination collected during a tick period.
namespace statestream {
constexpr Field<u32, 0> writer;
constexpr Field<u32, 4> records;
constexpr Field<u32, 8> time_records;
constexpr Field<float, 12> base_time;
constexpr Field<u8, 16> time_pending;
constexpr Field<u8, 17> observer_known;
constexpr Field<float, 20> observer_x;  // three floats
constexpr Field<i32, 32> observer_cell;
constexpr Field<u32, 36> player;
constexpr u32 record_size = 40;
static_assert(fields_fit(record_size, writer, records, time_records, base_time, time_pending, observer_known, observer_x,
                         observer_cell, player));
constexpr u32 COUNT = 6;          // the records at their fixed place
constexpr u32 MAX = 16;           // one per player at most: the others live in one extra block
constexpr u32 WRITER_BYTES = 1024;
}  // namespace statestream

// SendingReplica (36 bytes): one replicated object's state as the host last sent it.
namespace sendrep {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> schema;
constexpr Field<u32, 8> state;
constexpr Field<u32, 12> sent;
constexpr Field<u32, 16> field_bytes;
constexpr Field<u32, 20> next_full;
constexpr Field<u32, 24> period;
constexpr Field<u8, 28> wrote_last;
constexpr Field<u32, 32> skips;
constexpr u32 record_size = 36;
static_assert(fields_fit(record_size, id, schema, state, sent, field_bytes, next_full, period, wrote_last, skips));
}  // namespace sendrep

// ReceivingReplica (12 bytes): the last state received for one object.
namespace recvrep {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> schema;
constexpr Field<u32, 8> state;
constexpr u32 record_size = 12;
static_assert(fields_fit(record_size, id, schema, state));
constexpr u32 LIMIT = 4096;  // receiving replicas alive at once, over every schema
}  // namespace recvrep

// Field codes of a state record's body.
namespace statecode {
constexpr u32 BITS = 6;
constexpr u32 END = 62;
constexpr u32 ALL = 63;
}  // namespace statecode

// The writer list {array of StateStream addresses, count} handed to the field encoder.
namespace writerlist {
constexpr Field<u32, 0> array;
constexpr Field<u32, 4> count;
}  // namespace writerlist

// Walks the schema registry with its iteration counter raised: removals meanwhile only mark
// nodes, and the marked ones go once the outermost walk ends.
void net_schemas_each(CpuContext& ctx, void (*act)(CpuContext&, u32 schema, u32 arg), u32 arg);
// The address of StateStream i (0 .. statestream::MAX - 1).
u32 net_state_stream(u32 i);


// The senses of a thinking object: a sensor set holding three sensors (view, stimulus, notify),
// the sensor base they share and the percepts they take from the one global percept pool. The
// stimulus sensor keeps its percepts in a DList rebuilt every update; the notify and view
// sensors keep theirs in a small id table keyed by the percept's source id.
#pragma once
#include "game/logic/core/entries.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// ---- Sensor: the first 40 bytes of every sensor ------------------------------------------------
namespace sensor {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;  // the sensor set that made it
constexpr u32 position = 8;     // three floats, world space
constexpr u32 facing = 20;      // three floats
constexpr Field<float, 32> gain;   // 0 = off
constexpr Field<float, 36> range;  // the stimulus and notify sensors' base range
constexpr u32 size = 40;
static_assert(fields_fit(size, vtable, owner, gain, range));

// Class-table slots (byte offsets).
constexpr VOff DELETE = 0x4_vb;
constexpr VOff CONFIGURE = 0x8_vb;        // (arg)
constexpr VOff LOAD = 0xC_vb;             // (stream)
constexpr VOff SAVE = 0x10_vb;            // (stream)
constexpr VOff UPDATE = 0x14_vb;          // (f12 dt)
constexpr VOff QUERY = 0x18_vb;           // (arg) -> word
constexpr VOff STIMULUS_FILTER = 0x1C_vb; // (stimulus) -> non-zero rejects it
constexpr VOff PERCEPT_FILTER = 0x20_vb;  // (percept) -> non-zero rejects it
constexpr VOff VIEW_TEST = 0x24_vb;       // (point in the sensor's frame) -> 1 inside

constexpr u32 SAVE_VERSION = 0;
}  // namespace sensor

// ---- Percept: one 60-byte element of the global percept pool -----------------------------------
namespace percept {
constexpr Field<u32, 0> serial;
constexpr Field<u32, 4> source_id;  // 999 = none
constexpr Field<u32, 8> kind;
constexpr Field<i32, 12> origin;    // ORIGIN_* below
constexpr Field<u32, 16> tag;
constexpr Field<float, 20> age;
constexpr Field<float, 24> spare;
constexpr u32 where = 28;           // three floats
constexpr u32 direction = 40;       // three floats
constexpr Field<float, 52> distance;
constexpr Field<u32, 56> tag2;
constexpr u32 size = 60;
static_assert(fields_fit(size, serial, source_id, kind, origin, tag, age, spare, distance, tag2));
constexpr i32 ORIGIN_BOARD = 1;
constexpr i32 ORIGIN_NOTIFY = 2;
}  // namespace percept

namespace stimulus_sensor {
constexpr u32 percepts = 40;  // embedded DList of percepts
constexpr u32 size = 60;
static_assert(percepts + dlist::size == size);
}  // namespace stimulus_sensor

namespace notify_sensor {
constexpr u32 table = 40;  // embedded IdHashTable of percepts
constexpr u32 size = 64;
static_assert(table + idtab::record_size == size);
}  // namespace notify_sensor

namespace view_sensor {
constexpr Field<float, 36> tan_side;
constexpr Field<float, 40> tan_down;
constexpr Field<float, 44> tan_up;
constexpr Field<float, 48> range;
constexpr u32 table = 52;  // embedded IdHashTable of percepts
constexpr u32 size = 76;
static_assert(fields_fit(size, tan_side, tan_down, tan_up, range));
static_assert(table + idtab::record_size == size);
}  // namespace view_sensor

// The sensors' percept tables have 2^2 buckets.
constexpr u32 PERCEPT_TABLE_LOG2 = 2;

// ---- SensorSet -------------------------------------------------------------------------------------
namespace sensor_set {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> view;
constexpr Field<u32, 8> stimulus;
constexpr Field<u32, 12> notify;
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, view, stimulus, notify));

// Class-table slots its own code calls (byte offsets).
constexpr VOff NEW_VIEW = 0x24_vb;
constexpr VOff RELEASE_VIEW = 0x28_vb;      // (address of the slot word)
constexpr VOff NEW_STIMULUS = 0x2C_vb;
constexpr VOff RELEASE_STIMULUS = 0x30_vb;
constexpr VOff NEW_NOTIFY = 0x34_vb;
constexpr VOff RELEASE_NOTIFY = 0x38_vb;

constexpr u32 SAVE_VERSION = 1;
}  // namespace sensor_set

// An iterator over a percept table: {table, bucket index, entry}, on the guest side when a
// translated routine is handed one.
namespace idtab_iter {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> entry;
constexpr u32 size = 12;
static_assert(fields_fit(size, table, bucket, entry));
}  // namespace idtab_iter

// One step of the sensors' table iterator: entries marked deleted are not passed over.
void percept_table_step(IdIter& it);
// An iterator on the table's first entry (entry 0 when the table is empty).
IdIter percept_table_first(u32 table);
// A percept from the logic module's pool with the next serial number, or 0 when there is no pool
// or it has none left (the serial is drawn only for a percept handed out).
u32 percept_new(CpuContext& ctx);

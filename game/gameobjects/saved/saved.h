// The saved and switchable object families: the records of their bases, the box record of the
// box triggers, and the byte-cursor helpers their raw forms and level records are read with.
//
// A byte cursor is the address of a guest word holding a byte pointer; every helper here moves
// bytes one at a time at that pointer (records are not aligned) and advances the word.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// ---- Byte cursors ---------------------------------------------------------------------------------
inline u32 cursor_take(u32 cursor, u32 n) {
    const u32 p = rd32(cursor);
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) v |= static_cast<u32>(rd8(p + i)) << (8 * i);
    wr32(cursor, p + n);
    return v;
}
inline u32 cursor_take32(u32 cursor) { return cursor_take(cursor, 4); }
inline u16 cursor_take16(u32 cursor) { return static_cast<u16>(cursor_take(cursor, 2)); }
inline void cursor_skip(u32 cursor, u32 n) { wr32(cursor, rd32(cursor) + n); }
inline void cursor_put(u32 cursor, u32 v, u32 n) {
    const u32 p = rd32(cursor);
    for (u32 i = 0; i < n; ++i) wr8(p + i, static_cast<u8>(v >> (8 * i)));
    wr32(cursor, p + n);
}
inline void cursor_put32(u32 cursor, u32 v) { cursor_put(cursor, v, 4); }
// `n` bytes from the cursor to guest memory at `dst`, in order.
inline void cursor_copy_out(u32 cursor, u32 dst, u32 n) {
    const u32 p = rd32(cursor);
    for (u32 i = 0; i < n; ++i) wr8(dst + i, rd8(p + i));
    wr32(cursor, p + n);
}
inline void cursor_copy_in(u32 cursor, u32 src, u32 n) {
    const u32 p = rd32(cursor);
    for (u32 i = 0; i < n; ++i) wr8(p + i, rd8(src + i));
    wr32(cursor, p + n);
}

// ---- SavedObject: a GameObject with an enabled bit in its set-membership word ---------------------
namespace saved {
constexpr Field<u32, 56> flags;  // bits 0-2 the object manager's, bit 3 enabled
constexpr u32 ENABLED = 1u << 3;
constexpr u32 RECORD_VERSION = 3;
// Versions from which the stored form carries the object's base record.
constexpr i32 BASE_RECORD_FROM = 3;
// The stored form without an enabled flag.
constexpr i32 NO_FLAG_VERSION = 1;
constexpr u32 FIXED_BYTES = 8;  // version word and flag word around the base record
}  // namespace saved

// ---- SavedEventTrigger: five event ids after the SavedObject part ---------------------------------
namespace saved_slots {
constexpr u32 ids = 58;  // five u16 ids, 2 bytes apart
constexpr u32 EVENT_COUNT = 5;
constexpr u32 size = 68;
constexpr u16 NO_EVENT = 0xFFFF;
constexpr u32 STREAM_VERSION = 4;
constexpr u32 OWN_BYTES = 16;  // version, five ids and two fill bytes of the raw form
inline u32 id_at(u32 i) { return ids + 2 * i; }
}  // namespace saved_slots

// ---- OrientedBox: six bounds (x pair, y pair, z pair) and a quaternion x, y, z, w -----------------
namespace obox {
constexpr u32 bounds = 0;
constexpr u32 BOUNDS_BYTES = 24;
constexpr u32 quat = 24;
constexpr u32 QUAT_BYTES = 16;
constexpr u32 size = 40;
// The most boxes a saved stream may give one trigger (a stream has no end to bound it by); a
// level record is bounded by what guest memory after its cursor can hold.
constexpr u32 STREAM_COUNT_MAX = 4096;
}  // namespace obox

// ---- SavedBoxTrigger and SavedViewBoxTrigger (88 bytes) ---------------------------------------------
namespace sbt {
constexpr Field<u32, 68> value;     // kept for derived classes
constexpr Field<u32, 72> other_id;  // kept for derived classes; 999 none
constexpr Field<i32, 76> count;
constexpr Field<u32, 80> boxes;
constexpr Field<u32, 84> flags;
constexpr u32 size = 88;
static_assert(fields_fit(size, value, other_id, count, boxes, flags));
constexpr u16 TYPE_ID = 20, VIEW_TYPE_ID = 40;
constexpr u32 STREAM_VERSION = 4;
constexpr u32 OWN_BYTES = 20;      // version, value, flags, id, count
constexpr u32 VIEW_EXTRA_BYTES = 4;
}  // namespace sbt

// Flag word bits shared by both box trigger families.
namespace boxflag {
constexpr u32 INSIDE = 1u << 0, ONE_SHOT = 1u << 1, INVERTED = 1u << 2;
}

// ---- SwitchableObject: an id-carrying object over a virtual base, with an enabled bit --------------
namespace switchable {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> flags;  // bit 0 the base's, bit 1 enabled
constexpr u32 ENABLED = 1u << 1;
constexpr u32 size = 8;
// VTT words: the primary table, then (at +12) the virtual base's table.
constexpr u32 VTT_PRIMARY = 0, VTT_VBASE = 12;
}  // namespace switchable
// The virtual base of a switchable object or a trigger (its object id, its state halfword).
inline u32 switchable_root(u32 obj) { return object_root_of(obj, Flavour::shared); }

// ---- EventTrigger: five event ids over the switchable part ------------------------------------------
namespace etrig {
constexpr u32 NOT_UPDATED = 1u << 0;  // in the flag word +4
constexpr u32 ids = 6;                // five u16 ids
constexpr u32 size = 16;
constexpr u32 COMPLETE_SIZE = 52;
constexpr u32 VTT_PRIMARY = 0, VTT_VBASE = 20, VTT_BASE_PRIMARY = 4, VTT_BASE_VBASE = 16, VTT_SUB = 8;
inline u32 id_at(u32 i) { return ids + 2 * i; }
}  // namespace etrig

// ---- BoxTrigger: the box list over the event trigger part (72 bytes with its virtual base) -------
namespace btrig {
constexpr Field<u32, 16> value;
constexpr Field<u32, 20> other_id;
constexpr Field<i32, 24> count;
constexpr Field<u32, 28> boxes;
constexpr Field<u32, 32> flags;
constexpr u32 size = 36;
constexpr u32 COMPLETE_SIZE = 72;
static_assert(fields_fit(size, value, other_id, count, boxes, flags));
constexpr u32 VTT_PRIMARY = 0, VTT_VBASE = 28, VTT_SUB = 4;
constexpr u32 INVERTED_FROM = 4;  // records and streams before this version never keep the inverted bit
}  // namespace btrig

// A fresh box array of `count` boxes (operator new[]); 0 boxes gives a 0-byte array.
u32 box_array_new(CpuContext& ctx, u32 count);
// One default box: bounds 0, the image's identity quaternion.
void box_default(u32 box);
// 1 when one of the `count` boxes at `boxes` holds the point (none for a count of 0 or less).
u32 boxes_contain_point(CpuContext& ctx, u32 boxes, i32 count, u32 point);
// A box count from a level record at a byte cursor: at most what guest memory after the cursor
// can hold. A count outside 0..that is refused (false), and the caller keeps one default box.
bool box_count_from_record(u32 cursor, u32 count);
// A box count from a saved stream: 0..STREAM_COUNT_MAX and no more than the stream can still
// deliver where it knows its end, else refused.
bool box_count_from_stream(u32 s, u32 count);
// The boxes of a level record at the cursor, into a new array of `n` boxes.
u32 boxes_read_record(CpuContext& ctx, u32 cursor, u32 n);
// The boxes of a stream: bounds, then quaternion, per box.
void boxes_read_stream(CpuContext& ctx, u32 s, u32 boxes, u32 n);
void boxes_write_stream(CpuContext& ctx, u32 s, u32 boxes, u32 n);

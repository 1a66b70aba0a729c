// The saved and switchable object families: the records of their bases, the box record of the
// box triggers, and the byte-cursor helpers their raw forms and level records are read with.
//
// The raw forms are read and written through a cursor: a guest word whose value points at the
// next byte. The helpers here move single bytes there (nothing is aligned) and step the word on.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/image_rules.h"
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

// The message step the saved and the switchable objects share. Their handlers send kinds 0 to
// 10 through a table of the image whose words are case labels inside the image's own handler;
// each case is one of the actions below. What each word's case is comes from the image's code at
// its label (image_case_calls, on the handler's entry an entry rule finds): the hooks the case
// calls through the object's table (each action has its own slot), what it tells the object
// manager, what it stores into the object and what it answers.
enum class SwitchAction : u8 { enable, disable, action_a, action_b, reset, taken, not_taken };
// What tells one handler's actions apart in its code.
struct SwitchShape {
    u32 hooks[5];  // the slots of the enable, disable, first, second and reset hooks
    i32 flag_at;   // the object's word that holds the enabled bit
    u32 bit;       // that bit
    bool announces;  // enable, disable and reset tell the object manager (object_set_enabled)
};
// The action a case is, or IMAGE_CASE_UNSETTLED with the reason.
u8 switch_action_of(const ImageCaseCalls& c, const SwitchShape& shape, std::string* why);
struct SwitchTable {
    const char* handler;  // its name, for the fatal and the log
    u32 table;
    ImageCaseDecide decide;
    ImageCaseReading reading;
};
// Before the action: true with the answer where the handler gives one without an action (an
// object whose root is being removed takes every message and does nothing; no message, or a kind
// past the table, is not taken; a word bound to a routine of ours runs that routine through the
// table). Else false with the action of the kind (a0 object, a1 message for its routine). A kind
// whose case the image's code does not settle stops with the fatal that names the case, the
// reason in the log line before it.
bool switch_message_step(CpuContext& ctx, u32 obj, u32 root, u32 m, const GuestEntry& handler, SwitchTable& t, u32* answer,
                         SwitchAction* action);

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

// ---- BoxList: a counted array of boxes with a priority (a 16-byte value) -----------------------------
namespace blist {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> boxes;  // operator new[]; owned
constexpr Field<i32, 12> priority;
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, count, boxes, priority));
constexpr i32 DEFAULT_PRIORITY = 50;
constexpr u32 VERSION = 2;
constexpr u32 COUNT_FROM = 1, PRIORITY_FROM = 2;
constexpr u32 FIXED_BYTES = 12;  // version, count, priority
constexpr u32 EMPTY_BYTES = 4;   // an empty record: a version word of 0
}  // namespace blist

// ---- BoxZone: a switchable object with a box list and an owner (64 bytes with its virtual base) ----
namespace bzone {
constexpr u32 list = 8;
constexpr Field<i32, 20> priority;  // the list's
constexpr Field<u32, 24> owner;     // OBJECT_ID_NONE: any object
constexpr u32 size = 28;
constexpr u32 COMPLETE_SIZE = 64;
constexpr u16 TYPE_ID = 51;
// VTT words: the primary and virtual-base tables, those the base is torn down with, the base's VTT.
constexpr u32 VTT_PRIMARY = 0, VTT_VBASE = 20, VTT_BASE_PRIMARY = 4, VTT_BASE_VBASE = 16, VTT_SUB = 8;
}  // namespace bzone

// ---- ThresholdCounter: a value and its thresholds after the SavedEventTrigger part (80 bytes) ------
namespace tcount {
constexpr Field<i32, 68> value;
constexpr Field<u32, 72> count;
constexpr Field<u32, 76> entries;  // operator new[]; owned
constexpr u32 size = 80;
static_assert(fields_fit(size, value, count, entries));
constexpr u16 TYPE_ID = 13;
constexpr u32 STREAM_VERSION = 2;
}  // namespace tcount
// One threshold: the key messages address it by, the threshold, the event, the armed bits.
namespace cthresh {
constexpr Field<u32, 0> key;
constexpr Field<i32, 4> threshold;
constexpr Field<u16, 8> event;
constexpr Field<u16, 10> flags;
constexpr u32 size = 12;
static_assert(fields_fit(size, key, threshold, event, flags));
constexpr u16 ARMED = 1u << 0, STAYS_ARMED = 1u << 1;
}  // namespace cthresh

// ---- RegionBox: an axis-aligned box over the game-object part (100 bytes) -------------------------
namespace rbox {
constexpr u32 bounds = 60;  // six floats: per axis (x, y, z) the lower bound, then the upper
constexpr u32 BOUNDS_BYTES = 24;
constexpr Field<float, 84> setting;
constexpr Field<u32, 88> word_a;
constexpr Field<u32, 92> word_b;
constexpr Field<u32, 96> flags;  // bit 1 switched by messages; bits 0 and 2 only kept
constexpr u32 size = 100;
static_assert(fields_fit(size, setting, word_a, word_b, flags));
constexpr u16 TYPE_ID = 22;
constexpr u32 VERSION = 4;
constexpr u32 SWITCHED = 1u << 1;
constexpr u32 BLOCK_BYTES = 40;
}  // namespace rbox

// ---- WallClock: the local time's follower after the SavedEventTrigger part (140 bytes) -----------
namespace wclock {
constexpr Field<float, 68> countdown;
constexpr u32 seen = 72;  // the date-time record as last polled (8 bytes)
constexpr Field<u32, 80> chime_state;
constexpr Field<u8, 84> chimes_left;
constexpr Field<float, 88> chime_timer;
constexpr Field<u32, 92> events;
constexpr Field<u8, 96> chime_enable;
constexpr Field<float, 100> chime_interval;
constexpr Field<float, 104> spare;
constexpr Field<u32, 108> alarm_hour;
constexpr Field<u32, 112> alarm_minute;
constexpr Field<u32, 116> alarm_second;
constexpr Field<u32, 120> hour_hand;
constexpr Field<u32, 124> minute_hand;
constexpr u32 slots = 128;  // six u16 event ids
constexpr u32 SLOT_COUNT = 6;
constexpr u32 size = 140;
static_assert(fields_fit(size, countdown, chime_state, chimes_left, chime_timer, events, chime_enable, chime_interval, spare,
                         alarm_hour, alarm_minute, alarm_second, hour_hand, minute_hand));
constexpr u16 TYPE_ID = 36;
constexpr u32 HOUR = 5, MINUTE = 6, SECOND = 7;  // bytes of the date-time record
constexpr u32 DATE_TIME_BYTES = 8;
constexpr u32 RECORD_BYTES = 36, RECORD_BYTES_V0 = 28;
constexpr u32 OWN_BYTES = 4 + RECORD_BYTES + 2 * SLOT_COUNT;
constexpr u32 QUARTER = 1u << 0, HALF = 1u << 1, THREE_QUARTERS = 1u << 2, HOURLY = 1u << 3, ALARM = 1u << 4;
constexpr u32 CHIME_IDLE = 0, CHIME_FIRST = 1, CHIME_MORE = 2;
}  // namespace wclock

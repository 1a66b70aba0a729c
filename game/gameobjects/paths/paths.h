// The path family: placed nodes with links (the base), an orientation, a logic link record, posts
// that a logic object occupies and beacons that offer their post to objects nearby. The record
// views, the family's shared construction and teardown steps and its stream helpers.
#pragma once
#include "game/engine/engine.h"
#include "game/objects/objects.h"
#include "game/gameobjects/paths/entries.h"

// ---- PathNode (type 53): a GameObject with a flag word, a position and owned link ids ----------
namespace pnode {
constexpr Field<u16, 8> type;
constexpr Field<u32, 60> flags;
constexpr u32 position = 64;  // x, y, z
constexpr Field<float, 64> x;
constexpr Field<float, 68> y;
constexpr Field<float, 72> z;
constexpr Field<u32, 76> links;  // owned array of link-count object ids, or 0
constexpr u32 size = 80;
static_assert(fields_fit(size, type, flags, x, y, z, links));
static_assert(gobj::size == 60);
constexpr u16 TYPE_ID = 53;
constexpr u32 INITIAL_STATE = 1u << 0;
constexpr u32 REGISTER_CONE = 1u << 13;
constexpr u32 DEFAULT_FLAGS = INITIAL_STATE | REGISTER_CONE;
// Bits 4-11 of the flag word: how many link ids the node owns (at most 255).
inline u32 link_count(u32 flag_word) { return (flag_word >> 4) & 0xFFu; }
}  // namespace pnode

// ---- OrientedPathNode (type 54): a PathNode with one packed rotation word ----------------------
namespace opnode {
constexpr Field<u32, 80> rotation;
constexpr u32 size = 84;
static_assert(fields_fit(size, rotation));
constexpr u16 TYPE_ID = 54;
}  // namespace opnode

// ---- LogicLinkRecord (kind 61): a virtual base that ties its owner to a logic object -----------
namespace llink {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> setting;
constexpr Field<i32, 8> state;
constexpr Field<float, 12> value_a;
constexpr Field<float, 16> value_b;
constexpr Field<float, 20> value_c;
constexpr Field<i32, 24> logic_object_id;  // -1: none
constexpr Field<u32, 28> word_a;
constexpr Field<u32, 32> word_b;
constexpr Field<float, 36> value_d;
constexpr Field<u32, 40> object_id;  // 999: none
constexpr u32 size = 44;
static_assert(fields_fit(size, vtable, setting, state, value_a, value_b, value_c, logic_object_id, word_a, word_b, value_d,
                         object_id));
constexpr u16 KIND = 61;
constexpr u32 DEFAULT_SETTING = 35;
constexpr i32 NO_LOGIC_OBJECT = -1;
}  // namespace llink

// ---- PostPathNode (type 55): an oriented node a logic object can hold ---------------------------
namespace post {
constexpr Field<u32, 84> flags;
constexpr Field<float, 88> value_a;
constexpr Field<float, 92> value_b;
constexpr Field<float, 96> pitch;
constexpr Field<float, 100> yaw;
constexpr Field<u32, 104> word;
constexpr Field<u32, 108> holder_id;  // 999: free
constexpr Field<u16, 112> take_event;
constexpr Field<u16, 114> leave_event;
constexpr u32 size = 116;  // the own part; a complete post carries its record behind it
constexpr u32 complete_size = size + llink::size;
static_assert(fields_fit(size, flags, value_a, value_b, pitch, yaw, word, holder_id, take_event, leave_event));
constexpr u16 TYPE_ID = 55;
constexpr u32 HELD_BY_MESSAGE = 0x80u, SIGNALLED = 0x40u, ASSIGNED = 0x20u;
constexpr u16 NO_EVENT = 0xFFFF;
// A table of tables for the post as a base part: the post's own table, then its record's.
constexpr u32 CTABLE_OWN = 0, CTABLE_RECORD = 4;
}  // namespace post

// ---- BeaconPathNode (type 58): a post that offers itself to simulation objects nearby ---------
namespace beacon {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> mode;  // MODE_* below
constexpr Field<u32, 8> target_id;
constexpr Field<u32, 12> range_unlimited;
constexpr Field<float, 16> offer_radius;
constexpr Field<float, 20> offer_value;
constexpr Field<u32, 24> flags;  // bit 1: offers are taken by busy units too
constexpr Field<float, 28> offer_countdown;
constexpr Field<u32, 32> scan_phase;
constexpr Field<u32, 36> engaged_id;  // 999: not engaged
constexpr u32 size = 40;
constexpr u32 post_at = size;
constexpr u32 record_at = post_at + post::size;
constexpr u32 complete_size = record_at + llink::size;
static_assert(fields_fit(size, vtable, mode, target_id, range_unlimited, offer_radius, offer_value, flags, offer_countdown,
                         scan_phase, engaged_id));
static_assert(complete_size == 200);
constexpr u16 TYPE_ID = 58;
constexpr u32 MODE_TARGET = 0, MODE_AREA = 1;
constexpr u32 ANY_STATE = 1u << 1;
// A table of tables for the beacon as a base part: own, post part, record.
constexpr u32 CTABLE_OWN = 0, CTABLE_POST = 4, CTABLE_RECORD = 8;
}  // namespace beacon
// The payloads a beacon sends (its offer, kind 63, and its release, kind 64), shared by every class
// that is built on one.
namespace beacon_offer {
constexpr Field<u32, 4> beacon_id;
constexpr u32 position = 8;
constexpr Field<u32, 20> range_unlimited;
constexpr Field<float, 24> value;
constexpr Field<u32, 28> flags;
constexpr u32 size = 32;
static_assert(fields_fit(size, beacon_id, range_unlimited, value, flags));
constexpr u32 ANY_STATE = 1u << 0;
}  // namespace beacon_offer
namespace beacon_release {
constexpr Field<u32, 4> beacon_id;
constexpr u32 size = 8;
}  // namespace beacon_release
// An offer's payload from beacon part `node` and its post part `post`: the post's id and
// position, the beacon's range word, value and busy-state bit (the other bits of the last word
// and the first word stay as they were).
void beacon_offer_fill(u32 payload, u32 node, u32 post);

// ---- ConePathNode (type 56): an oriented node with a view cone and up to two slot records ------
namespace cnode {
constexpr Field<float, 84> cosine;  // of the half-angle, always derived from the angle
constexpr Field<float, 88> angle;
constexpr Field<float, 92> min_distance;
constexpr Field<float, 96> value;
constexpr Field<u32, 100> slot_word;  // bits 1-2: used slots
constexpr Field<u16, 102> slot_word_high;
constexpr u32 slots = 104;  // SLOTS records: position (3 floats), vector (3 floats)
constexpr u32 SLOTS = 2, slot_size = 24, slot_vector = 12;
constexpr u32 slot_bytes = 152;  // one byte per slot, each in a 4-byte cell
constexpr u32 size = 160;
static_assert(fields_fit(size, cosine, angle, min_distance, value, slot_word, slot_word_high));
static_assert(slots + SLOTS * slot_size == slot_bytes && slot_bytes + 4 * SLOTS == size);
constexpr u16 TYPE_ID = 56;
inline u32 slot_count(u32 word) { return (word >> 1) & 3u; }
}  // namespace cnode

// ---- SwitchPathNode (type 63): an oriented node with an on/off word -----------------------------
namespace swnode {
constexpr Field<u32, 84> state;  // bit 0: on; the other bits are kept
constexpr u32 size = 88;
static_assert(fields_fit(size, state));
constexpr u16 TYPE_ID = 63;
constexpr u32 ON = 1u << 0;
}  // namespace swnode

// ---- GroupPathNode (type 57): a node naming member nodes, with a float and 40-byte records -----
namespace gmember {  // the embedded member set
constexpr Field<u32, 0> word;
constexpr Field<u32, 4> first;  // the first member's node, not owned
constexpr u32 pairs = 8;        // six {u32, f32}
constexpr u32 PAIRS = 6, pair_size = 8;
constexpr Field<u32, 56> tail;
constexpr u32 size = 60;
static_assert(fields_fit(size, word, first, tail));
}  // namespace gmember
namespace gnode {
constexpr Field<i32, 80> member_count;
constexpr Field<u32, 84> members;  // owned array of member ids, or 0
constexpr u32 member_set = 88;
constexpr Field<float, 300> value;
constexpr Field<u8, 304> record_flag;
constexpr Field<i32, 308> record_count;
constexpr Field<u32, 312> records;  // owned array of RECORD_SIZE-byte records, or 0
constexpr u32 size = 316;
static_assert(fields_fit(size, member_count, members, value, record_flag, record_count, records));
static_assert(member_set + gmember::size <= 148);
constexpr u16 TYPE_ID = 57;
constexpr u32 RECORD_SIZE = 40;  // six floats, then four
}  // namespace gnode

// ---- PathTrack (type 59): a node with a point path as its second base, two ids and markers -----
namespace pathtrack {
constexpr u32 path = 80;  // the PointPath base (the engine's oriented curve)
constexpr Field<u32, 80> path_vtable;
constexpr Field<u32, 84> point_count;
constexpr Field<u32, 88> points;       // point_count positions of 3 floats
constexpr Field<u32, 92> point_flags;  // one byte per point
constexpr Field<u32, 96> knots;        // the parameter at each segment's start
constexpr Field<u32, 108> source_id;
constexpr Field<u32, 112> target_id;
constexpr Field<u32, 116> markers;  // owned array of marker_count markers, or 0
constexpr Field<u32, 120> marker_count;
constexpr u32 size = 124;
static_assert(fields_fit(size, path_vtable, point_count, points, point_flags, knots, source_id, target_id, markers,
                         marker_count));
constexpr u16 TYPE_ID = 59;
}  // namespace pathtrack
namespace tmarker {
constexpr Field<float, 0> time;
constexpr Field<u16, 4> event_id;  // 0xFFFF: none
constexpr u32 size = 8;
static_assert(fields_fit(size, time, event_id));
constexpr u16 NO_EVENT = 0xFFFF;
}  // namespace tmarker

// ---- CurvePathTrack (type 64): a path track plus flags, a float curve and a pair of floats ----
namespace cptrack {
constexpr Field<u32, 124> flags;
constexpr Field<u32, 128> curve;  // an owned FloatCurve (20 bytes), or 0
constexpr Field<float, 132> param_a;
constexpr Field<float, 136> param_b;
constexpr u32 size = 140;
static_assert(fields_fit(size, flags, curve, param_a, param_b));
static_assert(pathtrack::size == 124);
constexpr u16 TYPE_ID = 64;
constexpr u32 OLD_RECORD_CLEARS = 0x10;
constexpr u32 CURVE_SAMPLES = 16;
}  // namespace cptrack

// ---- TimedPathTrack (type 60): a path track run over time, with a logic link record ------------
namespace tptrack {
constexpr Field<u32, 124> flags;
constexpr Field<u32, 128> value_curve;  // an owned FloatCurve, or 0
constexpr Field<float, 132> base_duration;
constexpr Field<float, 136> duration;
constexpr Field<u32, 140> progress_count;
constexpr Field<u32, 144> progress;  // progress_count keys {value, time}, or 0
constexpr Field<u32, 148> extra_enabled;
constexpr Field<u32, 152> extra_id;
constexpr Field<float, 156> extra_value;
constexpr u32 record_at = 160;
constexpr u32 size = record_at + llink::size;
static_assert(fields_fit(record_at, flags, value_curve, base_duration, duration, progress_count, progress, extra_enabled,
                         extra_id, extra_value));
static_assert(size == 204);
constexpr u16 TYPE_ID = 60;
constexpr u32 CONSTANT_VALUE = 0x80, RESCALED = 0x100, OWN_DURATION = CONSTANT_VALUE | RESCALED;
constexpr u32 VTT_OWN = 0, VTT_RECORD = 4;
}  // namespace tptrack
namespace pkey {
constexpr Field<float, 0> value;
constexpr Field<float, 4> time;
constexpr u32 size = 8;
}  // namespace pkey

// Slots of the family's tables (byte offsets).
namespace path_slot {
inline constexpr VOff read_stream = 0x2C_vb;  // (stream): the loader's initialisation step
inline constexpr VOff active = 0x3C_vb;       // () -> true while the object takes part in the game
inline constexpr VOff is_kind = 0x7C_vb;      // (u16 type) -> 1 or 0
}  // namespace path_slot

// The family's loaders and destructors run with this id on the context-id stack.
constexpr u32 PATH_CONTEXT_ID = 7;

// Pushes the family's context id for the scope's life.
class PathContextScope {
public:
    explicit PathContextScope(CpuContext& ctx);
    ~PathContextScope();
    PathContextScope(const PathContextScope&) = delete;
    PathContextScope& operator=(const PathContextScope&) = delete;

private:
    CpuContext& ctx_;
};

// The node base's construction (registered in the node table) and its destruction, as every
// family member's constructors and destructors run them.
void path_node_construct(CpuContext& ctx, u32 node, u32 id);
void path_node_teardown(CpuContext& ctx, u32 node);
// The oriented node's construction steps on top of the base's.
void oriented_path_node_construct(CpuContext& ctx, u32 node, u32 id);
// The post's part teardown after its table words are set: out of table A, then the node base.
void post_path_node_teardown(CpuContext& ctx, u32 node);

// A family file's statics with a registry of 4 buckets, after its colour copies (its initialiser
// makes them first, store_scaled_colours): at start the empty table; at exit the table's nodes,
// then its bucket array. `Init` is the class's own init copy of the table routines, which the start
// builds it through.
void path_file_statics_end(CpuContext& ctx, u32 table);
template <const GuestEntry& Init>
void path_file_statics(CpuContext& ctx, bool construct, u32 table) {
    if (!construct) {
        path_file_statics_end(ctx, table);
        return;
    }
    gcall<Init>(ctx, table, 2u);  // 4 buckets
}
// The path track's construction (into the node table) and its destruction, as the derived
// tracks run them.
void path_track_construct(CpuContext& ctx, u32 track, u32 id);
void path_track_teardown(CpuContext& ctx, u32 track);
// A float curve of its own (20 bytes, no keys, domain [0, t1]); one freed with its keys and table.
u32 path_curve_new(CpuContext& ctx, float t1);
void path_curve_free(CpuContext& ctx, u32 curve);
// The tracks' flat curve: `value` from key 0 to `last_key` with 16 samples, limited to
// [0, upper_limit] with only the lower limit in force, its inner keys clamped, ends and table
// made anew.
u32 path_flat_curve(CpuContext& ctx, float value, float last_key, float upper_limit);

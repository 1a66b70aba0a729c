// The spawner (type 0x803A) with its unit slots, the small id-link base (type 0x802C) and the
// relay (type 0x802E) built on it: their record views and what the spawner's two files share.
#pragma once
#include <functional>
#include "game/gameobjects/paths/paths.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// ---- Spawner: a game object that keeps up to `slot_count` units alive around its points --------
namespace spawner {
constexpr Field<u32, 60> handed_a;          // given to every spawn (the record's +232)
constexpr Field<u32, 64> handed_b;          // given to every spawn (the record's +236)
constexpr u32 position = 68;                // three floats, saved only
constexpr u32 orientation = 80;             // four floats, saved only
constexpr Field<float, 92> orientation_w;
constexpr Field<u32, 96> point_count;
constexpr Field<u32, 100> point_ids;        // owned u32 array
constexpr Field<u32, 104> point_weights;    // owned f32 array
constexpr Field<u32, 108> definition_count;
constexpr Field<u32, 112> definition_a;     // owned u32 arrays, one word per definition
constexpr Field<u32, 116> definition_b;
constexpr Field<u32, 120> definition_c;
constexpr Field<u32, 124> definition_weights;  // owned f32 array
constexpr Field<float, 128> period;
constexpr Field<u32, 132> slot_count;
constexpr Field<i32, 136> limit;            // spawns per cycle, -1 = no end
constexpr Field<float, 140> handed_value;   // given to every spawn (the record's +316)
constexpr Field<u32, 144> choice;           // CHOICE_* below
constexpr Field<float, 148> timer;
constexpr Field<u32, 152> spawned;          // in the current cycle
constexpr Field<u32, 156> cursor;           // the round robin's next point
constexpr Field<u8, 160> suspended;
constexpr Field<u8, 161> alert;
constexpr Field<u32, 164> slots;            // owned u32 array of record ids, 999 = free
constexpr u32 size = 168;
static_assert(fields_fit(size, handed_a, handed_b, orientation_w, point_count, point_ids, point_weights, definition_count,
                         definition_a, definition_b, definition_c, definition_weights, period, slot_count, limit, handed_value,
                         choice, timer, spawned, cursor, suspended, alert, slots));
static_assert(gobj::size == handed_a.offset && position + 12 == orientation && orientation + 12 == orientation_w.offset);
constexpr u16 TYPE_ID = 0x803A;
constexpr u32 CHOICE_NEAREST = 0, CHOICE_FARTHEST = 1, CHOICE_WEIGHTED = 2, CHOICE_ROUND_ROBIN = 3;
constexpr i32 NO_LIMIT = -1;
constexpr u32 FREE_SLOT = OBJECT_ID_NONE;
// Link keys it fires: one of its units was lost; a cycle ended.
constexpr u32 LINK_UNIT_LOST = 3, LINK_CYCLE_END = 10017;
// Messages it sends its units.
constexpr u16 MSG_RECALL = 0x80AE, MSG_SUSPEND = 0x8028, MSG_RESUME = 0x8029, MSG_ALERT = 0x802A;
}  // namespace spawner

// What the spawner and the relay ask of the objects they work with, through their tables.
constexpr VOff VT_ACTIVE_TEST = 0x3C_vb;    // on a spawner, a spawn record, a point: () -> non-zero in use
constexpr VOff VT_UNIT_MESSAGE = 0x04_vb;   // on a unit (its own table): (message) -> handled
constexpr VOff VT_UNIT_POSITION = 0x14_vb;  // on a unit's body part: () -> address of three floats
// A unit's body part (its offset sits in the word at -12 of the unit's table) keeps a health-like
// value; a unit at or below 0 counts as dead.
constexpr Field<float, 40> UNIT_HEALTH;
inline u32 unit_body(u32 unit) { return object_root_of(unit, Flavour::shared); }
// The unit table's units carry their id on the part named 16 bytes before their table.
constexpr Flavour UNIT_FLAVOUR = Flavour::id_vbase;

// ---- IdLinkBase: one word and one object id, with the logic link record as virtual base -----
namespace idlink {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> word;
constexpr Field<u32, 8> object_id;
constexpr u32 size = 12;
static_assert(fields_fit(size, vtable, word, object_id));
constexpr u16 TYPE_ID = 0x802C;
constexpr u32 WORD_START = 1;
// A construction table gives the own part's table, then the virtual base's.
constexpr u32 CTABLE_OWN = 0, CTABLE_BASE = 4;
}  // namespace idlink
// The virtual base: the word 12 bytes before the table says where it lies.
inline u32 id_link_tag_of(u32 obj) { return object_root_of(obj, Flavour::shared); }

// ---- RelayObject: an id-link base in front of a post node and its logic link record ----------
namespace relay {
constexpr Field<u32, 12> sender_id;  // the last 0x803C sender, 999 = none
constexpr u32 LINKED_AT = 16, TAG_AT = LINKED_AT + post::size;
constexpr u32 size = TAG_AT + llink::size;
static_assert(size == 176 && idlink::size == sender_id.offset);
constexpr u16 TYPE_ID = 0x802E;
constexpr u16 MSG_RELAY = 0x803C;
// What the relay reads of its post part: the flag that lets 0x803C through, and its unit's id.
constexpr u32 ACCEPTS_RELAY = post::HELD_BY_MESSAGE;
constexpr Field<u8, 32> gate_enabled;  // of the post part
// The relay's table of tables: its own table, the id-link part's two, the two its base-part
// constructor gives the virtual bases, then the post part's own pair.
constexpr u32 VTT_OWN = 0, VTT_IDLINK = 4, VTT_LINKED = 12, VTT_TAG = 16, VTT_POST = 20;
// On the relay part: whether it loads, saves and answers for the post part.
constexpr VOff VT_OWNS_LINKED = 0x1C_vb;
constexpr u32 FIRST_BLOCK = 1000, BLOCK_VERSION = 1002;
constexpr u32 LINK_KEY_A = 11, LINK_KEY_B = 10016;
}  // namespace relay
// The post part: the word 16 bytes before the relay part's table says where it lies.
inline u32 relay_linked_of(u32 part) { return object_root_of(part, Flavour::id_vbase); }

// The id-link base's steps that the derived constructors, destructors and type tests build in:
// its two table words from a construction table and its start values; the two table words alone;
// its type test (0x802C, else its virtual base's).
void id_link_base_construct(u32 obj, u32 ctable);
void id_link_base_restore(u32 obj, u32 ctable);
bool id_link_base_type_is(CpuContext& ctx, u32 obj, u32 type);

// Every slot of spawner `obj` that names a spawn record still in the record table, in slot order:
// `act` gets the record and its unit (0 when the unit table no longer holds it). The loop looks at
// the count anew on every turn, so an action may free the slot it is handed.
void spawner_for_each_slot(CpuContext& ctx, u32 obj, const std::function<void(u32 record, u32 unit)>& act);

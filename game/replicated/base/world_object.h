// The world object: the base of the networked classes placed in the level, each with a model
// and usually a rigid body. Its own 56 bytes come first; the model object and the
// world-side root are virtual bases, found through the words 12 and 16 bytes before the primary
// table's address point. A plain world object keeps the model object right after its own fields
// and the root last.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/toolkit/toolkit.h"

namespace wobj {
constexpr Field<u32, 0> vtable;
constexpr Field<float, 4> state_time;      // stamp of the last pose record or state bit taken
constexpr Field<float, 8> deactivated_at;  // game clock at the last deactivation
constexpr Field<float, 12> max_health;
constexpr Field<i32, 16> shape_set;        // -1 at first
constexpr Field<u32, 20> category;
constexpr Field<u32, 24> team;             // 4: none
constexpr Field<u32, 28> sim_flags;        // the sender's simulation flags; bit 2: no body
constexpr Field<u32, 32> item;             // the definition's item name hash
constexpr Field<u32, 36> group;            // the definition's group name hash
constexpr Field<u32, 40> body;             // the body in use, 0: none
constexpr Field<u32, 44> link_id;          // the side object it belongs to, 999: none
constexpr Field<float, 48> resync_timer;
constexpr Field<u32, 52> flags;
constexpr u32 size = 56;
static_assert(fields_fit(size, vtable, state_time, deactivated_at, max_health, shape_set, category, team, sim_flags, item, group,
                         body, link_id, resync_timer, flags));

// The flag word.
constexpr u32 BODY_REENABLE = 1u << 0;     // activation turns the body back on
constexpr u32 WAS_ACTIVE = 1u << 1;        // activation puts it back into the active table
constexpr u32 OPEN_TO_B = 1u << 4;
constexpr u32 OPEN_TO_A = 1u << 5;
constexpr u32 OPEN_TO_C = 1u << 6;
constexpr u32 SHOW_PENDING = 1u << 7;      // the late step shows the model
constexpr u32 GATE_FLAG = 1u << 8;         // without it nothing may hit the object
constexpr u32 BODY_BORROWED = 1u << 9;     // the body belongs to the logic side
constexpr u32 FIRST_UPDATE_DONE = 1u << 10;
constexpr u32 INITIAL_FLAGS = GATE_FLAG;
constexpr u32 OPEN_TO_ANY = OPEN_TO_A | OPEN_TO_B | OPEN_TO_C;
constexpr u32 SIM_NO_BODY = 1u << 2;       // bit of the simulation flag word
constexpr u32 SIM_SHOW_ON_SYNC = 1u << 7;  // bit of a received record's simulation flag word

// The parts, through the primary table.
constexpr Flavour MODEL_PART = Flavour::shared;
constexpr Flavour ROOT_PART = Flavour::id_vbase;
// A construction table: the own table, the model object's, the root's.
constexpr u32 CTAB_OWN = 0, CTAB_MODEL = 1, CTAB_ROOT = 2;
// The plain class's complete object.
constexpr u32 COMPLETE_MODEL_AT = size;
constexpr u32 COMPLETE_ROOT_AT = COMPLETE_MODEL_AT + mobj::size;
constexpr u32 COMPLETE_SIZE = COMPLETE_ROOT_AT + robj::size;

// Slots of the primary table that the callers' code fixes: the creation message (the slot every
// class hands a received message to), the first two attacker-class queries (the slots the
// vehicles' activity test asks beside the matching open-to bits), the target test and the view
// position (the slots the entities' target choice asks of any candidate), the team code (the one
// the vehicles compare between two objects), the model-point fallbacks (the slots the base's two
// point queries fall back to), the body description (the one the driving body's lookup asks) and
// the late hook (the one the late step ends with). The state-record test and the second view
// position each have exactly one slot left between two fixed neighbours. The other operations'
// slots are the image's: constants read where they are called (`world_object_*_slot`).
namespace vslot {
inline constexpr VOff init_from_message = 0x08_vb;  // (message, type id)
inline constexpr VOff accepts_state = 0x0C_vb;      // () -> 0: pose records are ignored
inline constexpr VOff is_class_a = 0x10_vb;
inline constexpr VOff is_class_b = 0x14_vb;
inline constexpr VOff may_target = 0x20_vb;         // (target)
inline constexpr VOff team_code = 0x58_vb;
inline constexpr VOff view_position = 0x78_vb;
inline constexpr VOff view_position_a = 0x7C_vb;    // (out)
inline constexpr VOff view_position_b = 0x80_vb;    // (out)
inline constexpr VOff marker_fallback = 0x84_vb;    // (out)
inline constexpr VOff body_description = 0xA0_vb;
inline constexpr VOff after_flush = 0xA4_vb;        // (1)
}  // namespace vslot

inline u32 model_of(u32 obj) { return object_root_of(obj, MODEL_PART); }
inline u32 root_of(u32 obj) { return object_root_of(obj, ROOT_PART); }
inline u32 id_of(u32 obj) { return root_id(obj, ROOT_PART); }
// A class's three tables from its construction table (own, model part, root), each into its part.
inline void install_tables(u32 obj, u32 ct) {
    set(obj, vtable, rd32(ct + 4 * CTAB_OWN));
    set(model_of(obj), mobj::vtable, rd32(ct + 4 * CTAB_MODEL));
    set(root_of(obj), oroot::vtable, rd32(ct + 4 * CTAB_ROOT));
}
inline bool has(u32 obj, u32 bit) { return (get(obj, flags) & bit) != 0; }
inline void put(u32 obj, u32 bit, bool on) {
    const u32 f = get(obj, flags);
    set(obj, flags, on ? f | bit : f & ~bit);
}
// An owned body: there is one and it is not the logic side's.
inline u32 own_body(u32 obj) { return has(obj, BODY_BORROWED) ? 0u : get(obj, body); }
}  // namespace wobj

// The two roots of the networked gameplay classes. The world-side root is an object root with
// the activation gate every message passes first; the logic-side root adds a team, the
// definition's two names, a category, two links to other objects and a flag set to a class that
// holds a simulation object and a game object as virtual bases, and keeps its objects in the
// logic-side id table. Also the 96-byte pose record both sides exchange.
#pragma once
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

// ---- The world-side root: the object root, then its gate -------------------------------------
namespace robj {
constexpr u32 GATE_AT = 20;
constexpr u32 size = 36;
}  // namespace robj
// The gate (its table word first): its owner, whether it is open, whether the owner's body was
// on when it closed, and the variant's word (the sets the owner left when it closed).
namespace rgate {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr Field<u8, 8> enabled;
constexpr Field<u8, 9> body_flag;
constexpr Field<u32, 12> membership;
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, owner, enabled, body_flag, membership));
static_assert(robj::GATE_AT + size == robj::size);
}  // namespace rgate

// ---- The logic-side root's own part (its virtual bases follow the derived class's fields) ------
namespace rsim {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> team;
constexpr Field<u32, 8> item;       // the definition's item name hash
constexpr Field<u32, 12> group;     // the definition's group name hash
constexpr Field<u32, 16> category;
constexpr Field<u32, 20> link_a;    // where damage goes while it can be absorbed there
constexpr Field<u32, 24> link_b;
constexpr Field<u32, 28> flag_word; // the three bytes below as one word
constexpr Field<u8, 28> fire_links_on_death;
constexpr Field<u8, 29> flags;      // bits 8 to 15 of the flag word
constexpr Field<u8, 30> pose_sent;
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, team, item, group, category, link_a, link_b, flag_word));
constexpr u32 TEAM_NONE = 4;
// The flag byte's bits (bit n here is bit n + 8 of the flag word).
constexpr u8 BODY_WAS_ENABLED = 1u << 0, OPEN_TO_B = 1u << 1, OPEN_TO_A = 1u << 2, OPEN_TO_C = 1u << 3, TYPED_DAMAGE_ONLY = 1u << 4,
             GATE_FLAG = 1u << 5, PROPERTY_DAMAGE_ONLY = 1u << 6, ATTACKER_CHECK = 1u << 7;
// Where the class's table keeps the distances to its two virtual bases.
constexpr u32 SIM_BACK = 12, OBJECT_BACK = 16;
constexpr Flavour TABLE_FLAVOUR = Flavour::id_vbase;
// The construction table: the own table, the simulation part's, the game object's.
constexpr u32 CTAB_OWN = 0, CTAB_SIM = 1, CTAB_OBJECT = 2;
}  // namespace rsim

inline u32 rsim_sim_part(u32 obj) { return obj + rd32(get(obj, rsim::vtable) - rsim::SIM_BACK); }
inline u32 rsim_object_part(u32 obj) { return object_root_of(obj, rsim::TABLE_FLAVOUR); }
// A class's three tables from its construction table (own, simulation part, game object), each
// into its part; the parts are found through the own table once it is in.
inline void rsim_install_tables(u32 obj, u32 ct) {
    set(obj, rsim::vtable, rd32(ct + 4 * rsim::CTAB_OWN));
    set(rsim_sim_part(obj), Field<u32, 0>{}, rd32(ct + 4 * rsim::CTAB_SIM));
    set(rsim_object_part(obj), oroot::vtable, rd32(ct + 4 * rsim::CTAB_OBJECT));
}

// ---- The pose record --------------------------------------------------------------------------
namespace pose {
constexpr u32 rotation = 0;  // quaternion x, y, z, w
constexpr u32 position = 16;
constexpr Field<float, 28> health;
constexpr Field<u32, 32> model_key;
constexpr Field<u32, 36> anim_id;
constexpr Field<i32, 40> anim_param;
constexpr Field<float, 44> anim_time;
constexpr Field<float, 48> anim_value;
constexpr Field<u32, 52> sim_flags;
constexpr Field<u32, 56> sim_link;
constexpr Field<u32, 60> sim_link_word;
constexpr Field<i16, 64> sim_level;
constexpr Field<u8, 66> sim_level_byte;
constexpr Field<u32, 68> link_a;
constexpr Field<u32, 72> item;
constexpr Field<u32, 76> group;
constexpr Field<float, 80> health_max;
constexpr Field<u32, 84> team;
constexpr Field<u32, 88> category;
constexpr Field<u32, 92> flags;
constexpr u32 size = 96;
static_assert(fields_fit(size, health, model_key, anim_id, anim_param, anim_time, anim_value, sim_flags, sim_link, sim_link_word,
                         sim_level, sim_level_byte, link_a, item, group, health_max, team, category, flags));
constexpr u32 ACTIVE = 1u << 0, OPEN_TO_B = 1u << 1, OPEN_TO_A = 1u << 2, OPEN_TO_C = 1u << 3, GATE_FLAG = 1u << 4;
constexpr u32 OWN_BITS = 0x1Fu;
}  // namespace pose

// The state stream's version; readers take every version up to it.
constexpr u32 REPLICATED_STATE_VERSION = 19;

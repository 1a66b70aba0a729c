// The node graph of the networked classes: nodes (type 0x8035) joined by links (type 0x8034)
// and held by owners (type 0x8036). The node has a logic side that keeps the authoritative
// record and a receiving side placed in the level; the link and the owner are built here on
// their receiving side only (their logic sides belong to the team managers). Record views of
// every class and of the 128-, 40- and 12-byte state payloads, and the few routines the
// files share.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/objects/objects.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/placed.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/toolkit/toolkit.h"

namespace graph {
constexpr u16 TYPE_LINK = 0x8034, TYPE_NODE = 0x8035, TYPE_OWNER = 0x8036;
constexpr u16 MSG_STATE = 108;
constexpr u32 SIDE_NONE = 2;
// Bucket exponents: every class table has 8 buckets, a node's own links table 4.
constexpr u32 CLASS_TABLE_EXPONENT = 3, LINKS_EXPONENT = 2;
}  // namespace graph

// ---- The node's logic side: the logic-side root's 32 bytes, then these ------------------------
namespace lnlogic {
constexpr Field<u32, 32> word_a;
constexpr Field<u32, 36> name_item;
constexpr Field<u32, 40> name_group;
constexpr Field<u32, 44> state_word;
constexpr u32 links = 48;  // an id table of the links that end here (24 bytes)
constexpr Field<u8, 72> flag_byte;
constexpr Field<u8, 73> side_flag_0;
constexpr Field<u8, 74> side_flag_1;
constexpr Field<u32, 76> owner_id;
constexpr Field<u32, 80> second_id;
constexpr Field<i32, 84> value;
constexpr Field<u32, 88> step_amount;
constexpr Field<u32, 92> state_word_b;
constexpr Field<u8, 96> state_byte;
constexpr Field<u32, 100> side;
constexpr u32 snapshot_1 = 104, snapshot_2 = 116;  // three words each: owner side, value, third word
constexpr u32 own_end = 128;
static_assert(fields_fit(own_end, word_a, name_item, name_group, state_word, flag_byte, side_flag_0, side_flag_1, owner_id,
                         second_id, value, step_amount, state_word_b, state_byte, side));
static_assert(links + idtab::record_size == flag_byte.offset);
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + gobj::size;
constexpr u32 STATE_VERSION = 9;
}  // namespace lnlogic

// The node record, the payload of the node's message 108: the pose record, then these.
namespace lnrec {
constexpr Field<u32, 96> owner_id;
constexpr Field<u32, 100> second_id;
constexpr Field<u32, 104> word_a;
constexpr Field<u32, 108> name_item;
constexpr Field<u32, 112> name_group;
constexpr Field<i32, 116> value;
constexpr Field<u32, 120> step_amount;
constexpr Field<u8, 124> flag_byte;
constexpr u32 size = 128;
static_assert(fields_fit(size, owner_id, second_id, word_a, name_item, name_group, value, step_amount, flag_byte));
static_assert(owner_id.offset == pose::size);
constexpr u32 SCHEMA_FIELDS = 28;
}  // namespace lnrec

// ---- The owner's logic side (the team managers' account record, not built here): a game object
// reached directly by the owner table. Its upgrade list takes the five words after the game
// object, then come the controller, the two name words, the home node and two counters, and
// the team code.
namespace ownlogic {
constexpr Field<u32, 92> home_node;
constexpr Field<u32, 104> team;
}  // namespace ownlogic
// The links' logic side (not built here): a game object reached directly, its two end node ids
// in the first words after the game object.
namespace nllogic {
constexpr Field<u32, gobj::size> end_a;
constexpr Field<u32, gobj::size + 4> end_b;
}  // namespace nllogic
// The capacity of one of the owner's tier items: its integer value, after the item's base words,
// its kind and the kind it needs first.
namespace ownitem {
constexpr Field<i32, 28> cap;
}  // namespace ownitem

// ---- The owner's receiving side: an object with a registered id (its table word and flags),
// these words, then its world-side root as a virtual base.
namespace ownrep {
constexpr Field<u32, 8> name_group;
constexpr Field<u32, 12> name_item;
constexpr Field<u32, 16> home_node;
constexpr Field<u32, 20> value_1;
constexpr Field<u32, 24> value_2;
constexpr Field<u32, 28> node_cap;
constexpr Field<u32, 32> step_limit;
constexpr Field<u32, 36> value_3;
constexpr Field<u32, 40> team;
constexpr Field<u32, 44> colour;
constexpr Field<u32, 48> flags;
constexpr u32 ROOT_AT = 52, SIZE = ROOT_AT + robj::size;
static_assert(fields_fit(ROOT_AT, name_group, name_item, home_node, value_1, value_2, node_cap, step_limit, value_3, team, colour,
                         flags));
constexpr u32 OWNER_FLAG = 1u << 0, UPDATED = 1u << 1;
constexpr u32 START_COLOUR = 0xFFAACFAAu;
constexpr Flavour PART = Flavour::shared;
// The object and root tables the id object's constructor and destructor take.
constexpr u32 VTT_OWN = 0, VTT_ROOT = 4;
}  // namespace ownrep
// The owner's 40-byte state payload.
namespace ownmsg {
constexpr Field<u32, 0> name_group;
constexpr Field<u32, 4> name_item;
constexpr Field<u32, 8> home_node;
constexpr Field<u32, 12> value_1;
constexpr Field<u32, 16> team;
constexpr Field<u32, 20> value_2;
constexpr Field<u32, 24> node_cap;
constexpr Field<u32, 28> step_limit;
constexpr Field<u32, 32> owner_flag;
constexpr Field<u32, 36> value_3;
constexpr u32 size = 40;
static_assert(fields_fit(size, name_group, name_item, home_node, value_1, team, value_2, node_cap, step_limit, owner_flag, value_3));
}  // namespace ownmsg

// ---- The node's receiving side: the world object's 56 bytes, these, then the model object and
// the root as virtual bases.
namespace lnrep {
constexpr Field<u32, 56> word_a;
constexpr Field<u32, 60> name_item;
constexpr Field<u32, 64> name_group;
constexpr Field<u8, 68> flag_byte;
constexpr Field<i32, 72> value;
constexpr Field<u32, 76> step_amount;
constexpr Field<u32, 80> owner_id;
constexpr Field<u32, 84> second_id;
constexpr Field<float, 88> radius;
constexpr u32 links = 92;  // an id table of the links attached here (24 bytes)
constexpr u32 own_end = links + idtab::record_size;
static_assert(fields_fit(links, word_a, name_item, name_group, flag_byte, value, step_amount, owner_id, second_id, radius));
static_assert(wobj::size == word_a.offset);
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
}  // namespace lnrep

// ---- The link's receiving side: the placed object's 84 bytes, these, then the root.
namespace nlrep {
constexpr Field<u8, 84> code_a;
constexpr Field<u8, 85> code_b;
constexpr Field<u32, 88> end_a;  // the smaller end id
constexpr Field<u32, 92> end_b;
constexpr Field<i32, 96> style;
constexpr Field<u32, 100> serial;  // its segment in the beam registry, 0: none
constexpr u32 ROOT_AT = 104, SIZE = ROOT_AT + robj::size;
static_assert(fields_fit(ROOT_AT, code_a, code_b, end_a, end_b, style, serial));
static_assert(placed::size == code_a.offset);
constexpr Flavour PART = Flavour::shared;
constexpr i32 STYLE_PLAIN = 1, STYLE_HIGHLIGHT = 3, STYLE_COUNT = 4;
constexpr u32 CODE_MASK = 0xFu;
// Words of a style record past the beam definition's head: four colour sets of four floats.
constexpr u32 STYLE_WORDS = 23;
}  // namespace nlrep
// The link's 12-byte state payload.
namespace nlmsg {
constexpr Field<u32, 0> end_1;
constexpr Field<u32, 4> end_2;
constexpr Field<u8, 8> code_1;
constexpr Field<u8, 9> code_2;
constexpr u32 size = 12;
static_assert(fields_fit(size, end_1, end_2, code_1, code_2));
}  // namespace nlmsg

// Live objects of the four tables by id, passing over those being removed (id 999 finds none).
inline u32 owner_logic_find(u32 id) {
    return id == OBJECT_ID_NONE ? 0u : id_table_find(entry::owner_logic_table, id, true, Flavour::game);
}
inline u32 owner_replica_find(u32 id) {
    return id == OBJECT_ID_NONE ? 0u : id_table_find(entry::owner_replica_table, id, true, ownrep::PART);
}
inline u32 node_replica_find(u32 id) {
    return id == OBJECT_ID_NONE ? 0u : id_table_find(entry::link_node_replica_table, id, true, wobj::ROOT_PART);
}
inline u32 link_replica_find(u32 id) {
    return id == OBJECT_ID_NONE ? 0u : id_table_find(entry::node_link_replica_table, id, true, nlrep::PART);
}

// The planning weight the computer team's planner gives a node it owns before each valuation.
// The node's record has no word for it, so it is kept on the host by the node's address: a node
// starts without one (it reads 0), loses it when it is destroyed, and a new board forgets every
// node's weight, so a node made where a dead one was never reads the dead one's.
float location_planning_weight(u32 node);
void location_planning_weight_set(u32 node, float weight);
void location_planning_weights_forget();

// The settings every node rule reads afresh: the lowest value, the standard cap and the
// per-step limit (the owner's home cap is `owner_home_value`).
i32 node_min_setting(CpuContext& ctx);
i32 node_cap_setting(CpuContext& ctx);
i32 node_step_setting(CpuContext& ctx);
i32 owner_home_setting(CpuContext& ctx);

// ---- The owner-tinted object's receiving side (type 0x8037): the world object's 56 bytes,
// these, then the model object and the root as virtual bases.
namespace tintrep {
constexpr Field<u32, 56> state_a;
constexpr Field<u32, 60> owner_id;
constexpr Field<u32, 64> state_b;
constexpr u32 own_end = 68;
static_assert(fields_fit(own_end, state_a, owner_id, state_b));
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
constexpr u16 TYPE_ID = 0x8037;
constexpr u32 NO_OWNER_COLOUR = 0x00FFFFFFu, TINT_ADD = 0x0F000000u;
}  // namespace tintrep
// Its 108-byte state payload: the pose record, then these.
namespace tintmsg {
constexpr Field<u32, 96> state_b;
constexpr Field<u32, 100> state_a;
constexpr Field<u32, 104> owner_id;
constexpr u32 size = 108;
static_assert(fields_fit(size, state_b, state_a, owner_id));
}  // namespace tintmsg

// ---- The manager set's receiving side (type 0x803d): an object with a registered id (its table
// word and flags), the eight record words, the member count and the members' list, then the
// world-side root as a virtual base.
namespace mset {
constexpr u32 words = 8;  // eight words: id, two name pairs, three values
constexpr Field<u32, 8> id_word;
constexpr Field<u32, 12> name_a_group;
constexpr Field<u32, 16> name_a_item;
constexpr Field<u32, 20> name_b_group;
constexpr Field<u32, 24> name_b_item;
constexpr Field<u32, 28> value_1;
constexpr Field<u32, 32> value_2;
constexpr Field<u32, 36> value_3;
constexpr Field<u32, 40> member_count;
constexpr u32 members = 44;  // a list of the member objects (20 bytes)
constexpr u32 ROOT_AT = 64, SIZE = ROOT_AT + robj::size;
static_assert(fields_fit(members, id_word, name_a_group, name_a_item, name_b_group, name_b_item, value_1, value_2, value_3,
                         member_count));
constexpr u32 WORD_COUNT = 8, PAYLOAD_SIZE = 4 * WORD_COUNT;
constexpr u16 TYPE_ID = 0x803d;
constexpr Flavour PART = Flavour::shared;
// A member's table: its deleting destructor and its stream load.
constexpr VOff VT_MEMBER_DELETE = 0x04_vb, VT_MEMBER_LOAD = 0x08_vb;
}  // namespace mset

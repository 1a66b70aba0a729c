// Test objects laid out where a soldier companion keeps what its queries read: the link to its
// member list (+300 the list's id, +304 the linked byte) with the list under that id in the
// groups' table, the rules' mark (+192 bit 7) with the equipment words (+228..+248), and the
// words its availability test reads.
#pragma once
#include "game/animation/skeletal/entries.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/toolkit.h"

namespace companion_shape {
constexpr u32 FLAGS = 192, CONFIG = 252, EQUIPMENT = 228, LIST_ID = 300, IN_LIST = 304;
constexpr u32 OWNER = 32, HEALTH = 464 + 40;
constexpr u32 MARK = 1u << 7, AWAY = 1u << 4, HELD = 1u << 7;
constexpr u32 MARKED_KIND = 0xAD6F549Au;  // one of the equipment kinds the marked test matches

// The groups' id table as the start-up builds it (its statics), unless built already.
inline void groups_table(CpuContext& ctx) {
    if (get(u32{entry::type800b_objects_by_id}, idtab::buckets) == 0) gcall<entry::member_group_statics_ctor>(ctx);
}
// The list object `g` under `id` in the groups' table (its id word +4, not being removed).
inline void list_group(CpuContext& ctx, u32 g, u32 id) {
    groups_table(ctx);
    wr32(g + 4, id);
    wr16(g + 10, (u16)(rd16(g + 10) & ~1u));
    id_table_push(ctx, entry::type800b_objects_by_id, g, id);
}
// The object's link to the list with this id (999: none).
inline void link(u32 o, u32 id) {
    wr32(o + LIST_ID, id);
    wr8(o + IN_LIST, id != OBJECT_ID_NONE ? 1 : 0);
}
// Marked by the rules and carrying a marked kind; or carrying none (the flag word, which tests
// also set for its other meanings, is then left as it is).
inline void mark(u32 o, bool on) {
    if (on) wr32(o + FLAGS, rd32(o + FLAGS) | MARK);
    wr32(o + EQUIPMENT, on ? MARKED_KIND : 0u);
}
// Away (unavailable for a regroup) or not; the rest of the test stays as the object holds it.
inline void away(u32 o, bool on) { wr32(o + FLAGS, on ? rd32(o + FLAGS) | AWAY : rd32(o + FLAGS) & ~AWAY); }
// Alive and owned by a player's controller, neither held nor away: available for a regroup
// (the owner test itself answers at its own entry).
inline void available(u32 o, u32 owner_id) {
    wr32(o + OWNER, owner_id);
    wr32(o + CONFIG, rd32(o + CONFIG) & ~HELD);
    away(o, false);
    wrf(o + HEALTH, 100.0f);
}

// The companion's logic node (+200) as a receiver at `recv` (72 bytes) whose top node is an agent
// (kind 5) when `agent` holds; without it the companion has no node at all.
constexpr u32 LOGIC_NODE = 200;
inline void agent_node(u32 o, u32 recv, bool agent) {
    if (!agent) {
        wr32(o + LOGIC_NODE, 0);
        return;
    }
    const u32 top = recv + msg_receiver::size;
    for (u32 i = 0; i < msg_receiver::size + logic_node::size; i += 4) wr32(recv + i, 0);
    set(top, logic_node::kind, 5);
    set(recv, msg_receiver::stack_top, top);
    wr32(o + LOGIC_NODE, recv);
}

// The turn towards a direction reads the orientation (nine floats by rows) through the object's
// simulation part at +464, slot +24 of that part's class table, and hands the turned matrix to
// slot +44 of the object's own table. `turnable` points the part at `sim_vt`; the test puts its
// methods in those two slots.
constexpr u32 SIM_PART = 464, SIM_ORIENTATION_SLOT = 24, TAKE_ORIENTATION_SLOT = 44;
inline void turnable(u32 o, u32 sim_vt) { wr32(o + SIM_PART, sim_vt); }
// The image floats the turn reads, as a test picks them: how closely the facing must match
// before it is taken outright, the cosine above which the blend goes straight, and the matrix to
// quaternion routine's one and half.
inline void turn_settings(float snap_cos, float straight_cos) {
    entry::companion_turn_snap_cos.set(snap_cos);
    entry::companion_turn_slerp_limit.set(straight_cos);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
}
}  // namespace companion_shape

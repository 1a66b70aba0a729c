// The member group (type 0x800B): its record view lives with the behaviour nodes that read it
// (member_list in game/logic/behaviour/node_kinds.h); here are the parts of a member that the
// group's own code touches, and the shared steps of the group files.
#pragma once
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace member_group {
constexpr u32 MAX_MEMBERS = member_list::MAX_MEMBERS;
constexpr u16 TYPE_ID = 0x800B;
// Group kinds the member list treats specially.
constexpr u32 KIND_LEADER_BOUND = 1017;  // removing the leader disbands the group
constexpr u32 KIND_ORDERS_FIRST = 1012, KIND_ORDERS_LAST = 1029;
constexpr u32 ORDER_ACTIONS = KIND_ORDERS_LAST - KIND_ORDERS_FIRST + 1;
constexpr VOff SLOT_OBJECT_RELEASE = 0x78_vb;  // on a slot object: (0) releases it
}  // namespace member_group

// What the group reads and writes on a member (an entity of the member table).
namespace unit_of_group {
constexpr Field<u32, 200> behaviour_node;  // 0 = none
constexpr Field<u32, 280> order_a;
constexpr Field<u32, 284> order_b;
constexpr Field<u32, 288> order_c;
constexpr Field<u32, 292> order_d;
constexpr Field<u32, 296> order_e;
constexpr Field<u32, 300> group_id;  // 999 = none
constexpr Field<u8, 304> in_group;
constexpr Field<u32, 312> slot;
constexpr u32 BODY_BACK = 12;     // the table word that gives the offset of the body base
constexpr u32 BODY_HEALTH = 40;   // float on the body base, above 0 while alive
constexpr VOff BODY_POSITION = 0x14_vb;  // on the body base: () -> address of three floats
}  // namespace unit_of_group

// The two words the group code tests on a member's behaviour node, named by offset: +44 is handed
// to the pool's word query, +12 only tested for zero.
namespace unit_node {
constexpr Field<u32, 12> word12;
constexpr Field<u32, 44> word44;
}  // namespace unit_node

// The member with that id in the member table (objects being removed passed over), or 0.
inline u32 group_resolve(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
}
inline u32 member_body(u32 m) { return m + rd32(rd32(m) - unit_of_group::BODY_BACK); }
inline bool member_alive(u32 m) { return rdf(member_body(m) + unit_of_group::BODY_HEALTH) > 0.0f; }
// The number of slots a walk over the list may visit: the count, never more than five slots.
inline u32 group_slots_in_use(u32 g) {
    const u32 n = get(g, member_list::count);
    return n < member_group::MAX_MEMBERS ? n : member_group::MAX_MEMBERS;
}
inline u32 group_slot_id(u32 g, u32 i) { return rd32(g + member_list::ids + 4 * i); }

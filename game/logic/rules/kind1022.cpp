// Strategy kind 1022: sends the group's members to its goal with 0x8057 orders. In game type 5
// each member heads straight for the goal; in game type 0 the leader's team picks between the goal
// and the stations its goal record lists, dealt out to the members in turn. Members that do not
// belong leave, and release tells every member to stop.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1022;
constexpr u32 ID_NONE = 999;
constexpr u16 MSG_GO_TO = 0x8057;
constexpr u32 GO_TO_PAYLOAD = 4;
constexpr i32 GAME_TYPE_TEAMS = 0, GAME_TYPE_ALL_TO_GOAL = 5;
constexpr u32 TEAM_TO_GOAL = 8, TEAM_TO_SLOTS = 2;
constexpr u32 TRIES_PER_MEMBER = 5;
constexpr Field<u32, 276> member_heading_to;  // the object a member's kind-1005 node goes to
// The goal record's station ids: ended by 999, at most SLOT_CAPACITY of them. The list comes
// from level and save data, so the walk never reads past its capacity, mark or not.
constexpr u32 GOAL_SLOTS = 128;
constexpr u32 SLOT_CAPACITY = 4;

u32 list_count(u32 list) {
    const u32 n = get(list, member_list::count);
    return n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS;
}
bool dispatching(u32 list) { return list != 0 && get(list, member_list::tracked_kind) == KIND; }

// Whether the member already goes to `id` with a kind-1005 node.
bool already_going(CpuContext& ctx, u32 m, u32 receiver, u32 id) {
    return gcall<entry::node_parent_has_kind_1005>(ctx, receiver) != 0 && get(m, member_heading_to) == id;
}
// A 0x8057 order to `id`; false when the pool has no message.
bool send_go_to(CpuContext& ctx, u32 receiver, u32 id) {
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_GO_TO, GO_TO_PAYLOAD, 0u, 0u);
    if (msg == 0) return false;
    if (const u32 payload = get(msg, netmsg::payload)) wr32(payload, id);
    gcall<entry::msg_receiver_post>(ctx, receiver, msg);
    gcall<entry::netmsg_release>(ctx, msg);
    return true;
}

void dispatch(CpuContext& ctx, u32 node) {
    const u32 list = kind_a_list(node);
    if (!dispatching(list)) return;
    const i32 type = entry::game_type.get();
    if (type == GAME_TYPE_ALL_TO_GOAL) {
        gcall<entry::kind1022_assign_goal>(ctx, node);
    } else if (type == GAME_TYPE_TEAMS) {
        if ((gcall<entry::member_list_first_team>(ctx, list) & TEAM_TO_GOAL) != 0) gcall<entry::kind1022_assign_goal>(ctx, node);
        else if ((gcall<entry::member_list_first_team>(ctx, list) & TEAM_TO_SLOTS) != 0)
            gcall<entry::kind1022_assign_goal_slots>(ctx, node);
    }
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1022_ctor, 0x089816FC) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1022_vtable});
    ctx.v0() = node;
}

// a0 node; v0 = 1, after the goal dispatch.
GUEST_FUNCTION(kind1022_ready, 0x08981730) {
    const u32 node = ctx.a0();
    const u32 r = gcall<entry::kind_a_base_true>(ctx, node);
    dispatch(ctx, node);
    ctx.v0() = r;
}

// a0 node: the children back to the owner, then a stop for every member.
GUEST_FUNCTION(kind1022_release, 0x089817EC) {
    const u32 node = ctx.a0();
    gcall<entry::node_release_children>(ctx, node);
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 n = list_count(list);
    for (u32 i = 0; i < n; ++i)
        if (const u32 m = kind_a_resolve_member(ctx, node, i)) gcall<entry::soldier_companion_post_8059>(ctx, m);
}
GUEST_FUNCTION(kind1022_update, 0x08981910) {
    gcall<entry::kind_a_update_common>(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node: members taken elsewhere leave.
GUEST_FUNCTION(kind1022_prune_members, 0x0898192C) {
    kind_a_prune_members(ctx, ctx.a0(), [&](u32 m, u32) {
        return gcall<entry::id_in_high_range>(ctx, m) != 0 || gcall<entry::companion_hash_set_match>(ctx, m) != 0 ||
               (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0 || get(m, member_state::detached) != 0 ||
               get(m, member_state::assignment) != ID_NONE;
    });
}
GUEST_FUNCTION(kind1022_refresh_goals, 0x08981A30) { dispatch(ctx, ctx.a0()); }

// a0 node: every member not yet on its way there is sent to the goal station. Members without
// a receiver cannot be asked and are passed over.
GUEST_FUNCTION(kind1022_assign_goal, 0x08981AD4) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0 || get(list, member_list::goal_id) == ID_NONE) return;
    const u32 goal = id_table_find(entry::station_table, get(list, member_list::goal_id), true, Flavour::game);
    if (goal == 0) return;
    const u32 goal_id = root_id(goal, Flavour::game);
    const u32 n = list_count(list);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        const u32 receiver = get(m, member::receiver);
        if (receiver == 0 || already_going(ctx, m, receiver, goal_id)) continue;
        send_go_to(ctx, receiver, goal_id);
    }
}

// a0 node: the goal record's stations dealt out to the members in turn, one cursor for all of
// them (members without a receiver are passed over). The end mark, or the end of the list's
// room, sends the cursor back to the first station; a station that is gone or fails its tests
// ends the member's search.
GUEST_FUNCTION(kind1022_assign_goal_slots, 0x08981C5C) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0 || get(list, member_list::goal_id) == ID_NONE) return;
    const u32 record = id_table_find(entry::objective_table, get(list, member_list::goal_id), true, Flavour::id_vbase);
    if (record == 0 || rd32(record + GOAL_SLOTS) == ID_NONE || get(list, member_list::count) == 0) return;
    u32 cursor = 0;
    const u32 n = list_count(list);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        const u32 receiver = get(m, member::receiver);
        if (receiver == 0) continue;  // nobody to ask: the cursor stays for the next member
        bool done = false;
        for (u32 tries = 0; tries < TRIES_PER_MEMBER && !done; ++tries) {
            const u32 id = cursor < SLOT_CAPACITY ? rd32(record + GOAL_SLOTS + 4 * cursor) : ID_NONE;
            if (id == ID_NONE) {
                cursor = 0;
                continue;
            }
            const u32 o = gcall<entry::id_table_find_h>(ctx, u32{entry::station_table}, id, 1u);
            if (o != 0 && gcall<entry::goal_link_sides_differ>(ctx, o) != 0 && gcall<entry::id_list_any_live>(ctx, o) != 0) {
                if (!already_going(ctx, m, receiver, id)) done = send_go_to(ctx, receiver, id);
            } else {
                done = true;
            }
            ++cursor;
        }
    }
}

GUEST_STATIC_INIT(kind1022_statics, 0x08981E94, 0x08981F54, -) {
    if (construct) store_scaled_colours(entry::kind1022_colours, entry::kind1022_colour_scale);
}

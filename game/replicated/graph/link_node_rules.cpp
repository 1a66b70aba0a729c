// What the team managers ask of the nodes' logic side: binding a node to an owner, its side and
// per-side flags, the caps and the per-step limit that an addition to its value must respect,
// the two snapshots of every node, the link to a neighbour and the four event keys. Also the
// numbers the rules read from the nodes' settings record on every call.
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/team_settings.h"

using namespace lnlogic;

namespace {
constexpr u32 KEY_OPEN_A = 10021, KEY_CLOSE_A = 10022, KEY_OPEN_B = 10023, KEY_CLOSE_B = 10024;
// The owner's category items whose cap applies, in the order asked.
constexpr u32 CAP_CATEGORIES[] = {3, 2, 1};

u32 node_id(u32 node) { return get(rsim_object_part(node), oroot::id); }
u32 owner_of(u32 node) { return owner_logic_find(get(node, owner_id)); }
u32 side_of_team(CpuContext& ctx, u32 team) { return gcall<entry::team_to_side>(ctx, team); }

u32 set_owner(CpuContext& ctx, u32 node, u32 owner) {
    set(node, owner_id, owner);
    const u32 o = owner_logic_find(owner);
    const u32 team = o != 0 ? get(o, ownlogic::team) : rsim::TEAM_NONE;
    set(node, rsim::team, team);
    return team;
}

u32 owner_for_side(CpuContext& ctx, u32 side_code) {
    u32 found = 0;
    id_table_each(ctx, entry::owner_logic_table, true, Flavour::game, [&](u32 o) {
        if (side_of_team(ctx, get(o, ownlogic::team)) != side_code) return false;
        found = o;
        return true;
    });
    return found;
}

u32 owner_side(CpuContext& ctx, u32 node) {
    const u32 o = owner_of(node);
    return o != 0 ? side_of_team(ctx, get(o, ownlogic::team)) : graph::SIDE_NONE;
}

i32 owner_cap(CpuContext& ctx, u32 owner, u32 id) {
    if (id == get(owner, ownlogic::home_node)) return static_cast<i32>(gcall<entry::owner_home_value>(ctx));
    for (const u32 category : CAP_CATEGORIES)
        if (const u32 item = gcall<entry::find_by_category_id>(ctx, owner, category)) return get(item, ownitem::cap);
    return node_cap_setting(ctx);
}

i32 cap_of(CpuContext& ctx, u32 node) {
    const u32 o = owner_of(node);
    return o != 0 ? owner_cap(ctx, o, node_id(node)) : node_cap_setting(ctx);
}

// The guest adds the two as 32-bit words (the sum wraps) and compares the sum as signed.
bool can_add(CpuContext& ctx, u32 node, i32 amount) {
    const i32 total = guest_add_i32(get(node, value), amount);
    if (total < node_min_setting(ctx)) return false;
    const u32 o = owner_of(node);
    if (o == 0) return false;
    return total <= owner_cap(ctx, o, node_id(node));
}

bool can_add_step(CpuContext& ctx, u32 node, i32 amount) {
    const u32 limit = static_cast<u32>(node_step_setting(ctx));
    if (limit < get(node, step_amount) + static_cast<u32>(amount)) return false;
    return can_add(ctx, node, amount);
}

void snapshot_fill(CpuContext& ctx, u32 node, u32 snap) {
    if (snap == 0) return;
    wr32(snap, owner_side(ctx, node));
    wr32(snap + 8, 0);
    wr32(snap + 4, static_cast<u32>(get(node, value)));
}

void snapshot_copy(u32 node) {
    for (u32 i = 0; i < 3; ++i) wr32(node + snapshot_2 + 4 * i, rd32(node + snapshot_1 + 4 * i));
}

template <typename Act>
void each_node(CpuContext& ctx, Act&& act) {
    id_table_each(ctx, entry::link_node_logic_table, true, rsim::TABLE_FLAVOUR, [&](u32 n) {
        act(n);
        return false;
    });
}

// The link's object id and its two end ids, as the links' logic side keeps them.
u32 find_link(CpuContext& ctx, u32 node, u32 end) {
    u32 found = OBJECT_ID_NONE;
    id_table_each(ctx, node + links, true, Flavour::game, [&](u32 link) {
        if (get(link, nllogic::end_a) != end && get(link, nllogic::end_b) != end) return false;
        found = get(link, oroot::id);
        return true;
    });
    return found;
}

void fire(CpuContext& ctx, u32 node, u32 key) { gcall<entry::object_fire_links>(ctx, rsim_object_part(node), key); }

void open(CpuContext& ctx, u32 node, u32 key) {
    fire(ctx, node, key);
    entry::active_link_node_id.set(node_id(node));
}

u32 active_node() { return id_table_find(entry::link_node_logic_table, entry::active_link_node_id.get(), true, rsim::TABLE_FLAVOUR); }
}  // namespace

// The team settings these rules use: the step in which a node's value moves (also its least
// value), the cap of an owner's home, the cap without an owner's tier and the per-step limit.
i32 node_min_setting(CpuContext& ctx) { return team_setting(ctx, TeamSetting::unit_step); }
i32 node_cap_setting(CpuContext& ctx) { return team_setting(ctx, TeamSetting::default_capacity); }
i32 node_step_setting(CpuContext& ctx) { return team_setting(ctx, TeamSetting::topup_limit); }
i32 owner_home_setting(CpuContext& ctx) { return team_setting(ctx, TeamSetting::home_capacity); }

// v0 the cap of an owner's home node (150 without the setting).
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_home_value) { ctx.v0() = static_cast<u32>(owner_home_setting(ctx)); }
// a0 colour code (not read); v0 the owners' packed colour.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_colour_for_code) { ctx.v0() = 0xFFFFAAAAu; }

// a0 node, a1 owner id; v0 the node's new team code (4 when no live owner has that id).
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_set_owner) { ctx.v0() = set_owner(ctx, ctx.a0(), ctx.a1()); }
// a0 node, a1 owner id, a2 value: the flag byte goes back to 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_assign) {
    const u32 node = ctx.a0(), value_word = ctx.a2();
    set_owner(ctx, node, ctx.a1());
    set(node, value, static_cast<i32>(value_word));
    set(node, flag_byte, u8{0});
}
// a0 node: bound again to the owner of its side (none for side 2); unchanged when no owner
// serves that side.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_rebind_owner) {
    const u32 node = ctx.a0(), s = get(node, side);
    if (s == graph::SIDE_NONE) {
        set_owner(ctx, node, OBJECT_ID_NONE);
        return;
    }
    if (const u32 o = owner_for_side(ctx, s)) set_owner(ctx, node, get(o, oroot::id));
}
// a0 side; v0 the first owner in table order whose team is on that side, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_logic_for_side) { ctx.v0() = owner_for_side(ctx, ctx.a0()); }
// a0 node; v0 its owner's side, 2 without an owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_owner_side) { ctx.v0() = owner_side(ctx, ctx.a0()); }
// a0 node, a1 side; v0 the flag of side 0 or 1, 0 for any other side.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_side_flag) {
    const u32 node = ctx.a0(), s = ctx.a1();
    ctx.v0() = s == 0 ? get(node, side_flag_0) : s == 1 ? get(node, side_flag_1) : 0u;
}
// a0 node; v0 its cap.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_cap) { ctx.v0() = static_cast<u32>(cap_of(ctx, ctx.a0())); }
// a0 owner, a1 node id; v0 the cap the owner grants that node.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_logic_node_cap) { ctx.v0() = static_cast<u32>(owner_cap(ctx, ctx.a0(), ctx.a1())); }
// a0 node; v0 the per-step limit (the same with or without an owner).
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_step_limit) { ctx.v0() = static_cast<u32>(node_step_setting(ctx)); }
// a0 owner; v0 the per-step limit.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_logic_step_limit) { ctx.v0() = static_cast<u32>(node_step_setting(ctx)); }
// a0 node, a1 amount; v0 1 when the sum stays between the lowest value and the owner's cap.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_can_add) { ctx.v0() = can_add(ctx, ctx.a0(), static_cast<i32>(ctx.a1())) ? 1u : 0u; }
// a0 node, a1 amount; v0 as above, and the step's amount stays within its limit.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_can_add_step) {
    ctx.v0() = can_add_step(ctx, ctx.a0(), static_cast<i32>(ctx.a1())) ? 1u : 0u;
}
// a0 node, a1 three words (or 0): owner side, value, 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_snapshot_fill) { snapshot_fill(ctx, ctx.a0(), ctx.a1()); }
// a0 node: the second snapshot takes the first.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_snapshot_copy) { snapshot_copy(ctx.a0()); }
// a0 which (1 or 2): that snapshot of every live node; any other value fills none.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_snapshot_all) {
    const u32 which = ctx.a0();
    each_node(ctx, [&](u32 n) {
        if (which == 1) gcall<entry::link_node_logic_snapshot_fill>(ctx, n, n + snapshot_1);
        else if (which == 2) gcall<entry::link_node_logic_snapshot_fill>(ctx, n, n + snapshot_2);
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_snapshot_copy_all) { each_node(ctx, [](u32 n) { snapshot_copy(n); }); }
// a0 node, a1 end id; v0 the first link of the node with that end, or 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_find_link) { ctx.v0() = find_link(ctx, ctx.a0(), ctx.a1()); }
// a0 node: the event keys. Opening one makes the node the active one.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_event_open_a) { open(ctx, ctx.a0(), KEY_OPEN_A); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_event_close_a) { fire(ctx, ctx.a0(), KEY_CLOSE_A); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_event_open_b) { open(ctx, ctx.a0(), KEY_OPEN_B); }
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_event_close_b) { fire(ctx, ctx.a0(), KEY_CLOSE_B); }
// The active node closes its first pair and stops being active; its second pair closes and it
// stays active.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_active_close_a) {
    if (const u32 n = active_node()) gcall<entry::link_node_logic_event_close_a>(ctx, n);
    entry::active_link_node_id.set(OBJECT_ID_NONE);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(link_node_logic_active_close_b) {
    if (const u32 n = active_node()) gcall<entry::link_node_logic_event_close_b>(ctx, n);
}

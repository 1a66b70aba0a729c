// The group strategy base's helpers for the strategy classes built on it (record views in
// game/logic/behaviour/node_kinds.h).
#pragma once
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"

// Member `index` of the node's group, resolved in the member table (objects being removed are
// passed over), or 0: no owner, no such member, or an id that resolves to nothing.
u32 kind_a_resolve_member(CpuContext& ctx, u32 node, u32 index);
// A strategy class's destructor that adds nothing to the base's: its own table, then the base's
// teardown; the deleting entry frees the storage afterwards.
void kind_a_derived_teardown(CpuContext& ctx, u32 node, u32 vtable, bool free_storage);

// The shared steps of the strategy classes built on the base.
// Base construction, the class's table, and a new mode chain of `modes` modes at +36.
void kind_a_strategy_ctor(CpuContext& ctx, u32 node, u32 owner, i32 kind, u32 vtable, u32 modes);
// A new 24-byte mode chain of `modes` modes.
u32 kind_a_new_chain(CpuContext& ctx, u32 modes);

// Detaches every child of `node`, first to last, and hands each back to the receiver `owner`.
void node_children_hand_back(CpuContext& ctx, u32 node, u32 owner);
// The mode operation of `mode` through the class's slots +52, +56, +60 (as many as it has).
void kind_a_run_mode_slot(CpuContext& ctx, u32 node, i32 mode, i32 modes_with_slots);
// The mode chain's update helpers (the chain at +36).
void kind_a_chain_tick(CpuContext& ctx, u32 node, float dt);
// The group's members from the first on, each resolved (ids of objects being removed skipped):
// `drop` says whether the member leaves the group; the count is read once, so a member that
// moves into a freed slot waits for the next call. Nothing without the node's receiver link,
// its group or a member.
template <typename Drop>
void kind_a_prune_members(CpuContext& ctx, u32 node, Drop&& drop) {
    const u32 list = kind_a_list(node);
    if (get(node, logic_node::receiver) == 0 || list == 0 || get(list, member_list::count) == 0) return;
    u32 n = get(list, member_list::count);
    if (n > member_list::MAX_MEMBERS) n = member_list::MAX_MEMBERS;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        const u32 id = root_id(m, Flavour::id_vbase);
        if (drop(m, i)) gcall<entry::member_list_prune>(ctx, list, id);
    }
}
// What the three group classes test of a member before they drop it.
namespace member_state {
constexpr Field<u32, 192> flags;  // bit 0x80: leaves any group
constexpr Field<u32, 280> assignment;  // 999 = none
constexpr Field<u8, 416> detached;
constexpr u32 LEAVES_GROUP = 0x80;
}  // namespace member_state

// A walk over one of the id tables with the table's own iterator step (`advance`, given the
// iterator record): the table's walk counter stays raised for the whole walk, so removals meanwhile
// only mark their nodes, and `purge` runs on the table when the counter comes back to 0. `act`
// gets every live object, the iterator already moved past it.
template <typename Advance, typename Purge, typename Act>
void kind_a_walk_table(CpuContext& ctx, u32 table, Advance&& advance, Purge&& purge, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    {
        GuestFrame frame(ctx, iditer::size);
        const u32 it = frame.base();
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
        advance(it);
        LoopBound bound("group table walk", 1u << 22);
        while (const u32 node = get(it, iditer::node)) {
            bound.step();
            const u32 obj = get(node, idnode::item);
            advance(it);
            act(obj);
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) purge(table);
}
// Whether an object's id base answers active, and the life its first base holds.
bool kind_a_object_active(CpuContext& ctx, u32 obj);
float kind_a_object_life(u32 obj);
// The liveness most orders need of an object: active, and a life above 0 (a NaN life is not).
// The passes that only leave out a life at or below 0 test the two parts themselves, so a NaN
// life passes there.
bool kind_a_object_live(CpuContext& ctx, u32 obj);

// Strategy holder kind 1011: keeps one strategy child of the kind the group asks for, and makes
// it anew when that kind or the goal changes (or a goal without object moves far enough); a
// group following kind 1014 switches to 1019 once its goal object is the group's own.
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1011;
constexpr i32 KIND_SCORED = 1014, KIND_SELECTOR = 1019, KIND_ADVANCE = 1018;
constexpr u32 ID_NONE = 999;

namespace holder {
constexpr Field<u32, 32> goal_seen;
constexpr Field<i32, 36> kind_seen;
constexpr u32 goal_position_seen = 40;  // three floats
constexpr Field<u32, 52> owner;
constexpr u32 size = 56;
static_assert(fields_fit(size, goal_seen, kind_seen, owner));
}  // namespace holder

u32 list_of(u32 node) {
    const u32 owner = get(node, holder::owner);
    return owner != 0 ? get(owner, logic_receiver::owner) : 0u;
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1011_ctor, 0x08980384) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    gcall<entry::kind_c_base_ctor>(ctx, node, owner, KIND);
    set(node, logic_node::vtable, u32{entry::kind1011_vtable});
    set(node, holder::owner, owner);
    vec3_copy(node + holder::goal_position_seen, entry::vec3_zero);
    set(node, holder::goal_seen, ID_NONE);
    set(node, holder::kind_seen, 0);
    ctx.v0() = node;
}
// a0 node: back to the logic node's table (the deleting entry frees the node too).
GUEST_FUNCTION(kind1011_dtor, 0x089803F8) { set(ctx.a0(), logic_node::vtable, u32{entry::node_base_vtable}); }
GUEST_FUNCTION(kind1011_delete, 0x08980408) {
    const u32 node = ctx.a0();
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
    gcall<entry::cxx_operator_delete>(ctx, node);
}
GUEST_FUNCTION(kind1011_true, 0x08980430) { ctx.v0() = 1; }

// a0 node: every child detached and handed to the owner, first to last.
GUEST_FUNCTION(kind1011_release, 0x08980438) {
    node_children_hand_back(ctx, ctx.a0(), get(ctx.a0(), holder::owner));
}

// a0 node: the child kept in step with the group's kind and goal.
GUEST_FUNCTION(kind1011_update, 0x0898049C) {
    const u32 node = ctx.a0();
    gcall<entry::kind1011_check_switch>(ctx, node);
    const u32 list = list_of(node);
    if (list == 0) return;
    const i32 k = get(list, member_list::tracked_kind);
    const u32 g = get(list, member_list::goal_id);
    GuestFrame frame(ctx, 16);
    const u32 p = frame.at(0);
    vec3_copy(p, gcall<entry::member_group_target_position>(ctx, list));
    const bool moved = g == ID_NONE && k != KIND_ADVANCE &&
                       dist2(p, node + holder::goal_position_seen) > entry::kind1011_goal_moved_dist2.get();
    if (k == get(node, holder::kind_seen) && g == get(node, holder::goal_seen) && !moved) return;
    const u32 old = gcall<entry::node_find_child>(ctx, node, node, (u32)get(node, holder::kind_seen), 0u);
    if (gcall<entry::node_detach_child>(ctx, node, old) != 0) {
        gcall<entry::node_propagate_state>(ctx, old);
        receiver_release_node(ctx, get(node, holder::owner), old);
    }
    gcall<entry::node_spawn_child>(ctx, node, (u32)k, 0u, 1u);
    vec3_copy(node + holder::goal_position_seen, p);
    set(node, holder::kind_seen, k);
    set(node, holder::goal_seen, g);
}

// a0 node: a group following kind 1014 whose goal object is its own switches to 1019.
GUEST_FUNCTION(kind1011_check_switch, 0x08980638) {
    const u32 list = list_of(ctx.a0());
    if (list == 0) return;
    if (get(list, member_list::tracked_kind) == KIND_SCORED && gcall<entry::member_list_goal_owned>(ctx, list) != 0)
        gcall<entry::set_tracked_value>(ctx, list, (u32)KIND_SELECTOR);
}

GUEST_STATIC_INIT(kind1011_statics, 0x08980694, 0x08980754, -) {
    if (construct) store_scaled_colours(entry::kind1011_colours, entry::kind1011_colour_scale);
}

// Strategy kind 1029: the group goes to its goal object and then stands around it, placed in a
// ring formation at random intervals, with one member at a time told to follow. Four modes of
// its chain: starting, approaching, pausing and standing at the goal. It works only while the
// group tracks its kind.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/planners/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1029;
constexpr i32 MODE_START = 0, MODE_APPROACH = 1, MODE_PAUSE = 2, MODE_AT_GOAL = 3;
constexpr u32 MODES = 4;
constexpr u32 ID_NONE = 999;
constexpr u32 RING_SHAPE = 7;
constexpr VOff PLACE_MEMBERS = 0x40_vb;  // (target, direction, first member, first slot, shape,
                                         //  stagger, skip holders, f12 spacing)
constexpr VOff MEMBER_FOLLOW = 0x98_vb;  // on a member: (flag)
constexpr VOff MEMBER_ACTIVE = 0x3C_vb;  // on a member's id base: non-zero while active
constexpr Field<float, 40> member_life;  // on a member's first base
constexpr Field<float, 240> order_countdown;
constexpr Field<u8, 244> follow_called;

// The goal object: in table R, else in table T (both pass over objects being removed), or 0.
u32 find_goal(CpuContext& ctx, u32 list) {
    const u32 id = get(list, member_list::goal_id);
    if (const u32 g = gcall<entry::id_table_find_table_r>(ctx, u32{entry::type8018_objects_by_id}, id, 1u)) return g;
    return gcall<entry::id_table_find_table_t>(ctx, u32{entry::home_marker_table}, id, 1u);
}
void set_mode(CpuContext& ctx, u32 node, i32 mode, u32 force, float hold) {
    gcall<entry::kind_a_set_mode>(ctx, node, (u32)mode, force, hold);
}
bool member_ready(CpuContext& ctx, u32 m) {
    return get(object_root_of(m, Flavour::shared), member_life) > 0.0f &&
           gcall_virtual(ctx, object_root_of(m, Flavour::id_vbase), MEMBER_ACTIVE) != 0 && get(m, member::receiver) != 0;
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1029_ctor, 0x0897C428) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1029_vtable});
    set(node, order_countdown, 0.0f);
    set(node, follow_called, 0);
    set(node, kind_a::chain, kind_a_new_chain(ctx, MODES));
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1029_dtor, 0x0897C488) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1029_vtable, false); }
GUEST_FUNCTION(kind1029_delete, 0x0897C4B0) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1029_vtable, true); }
GUEST_COPIES(kind1029_empty, 0x0897C4E8, 0x0897C4F0, 0x0897C560) {}

// a0 node; v0 = 1: the start mode, forced.
GUEST_FUNCTION(kind1029_activate, 0x0897C4F8) {
    set_mode(ctx, ctx.a0(), MODE_START, 1, entry::kind1029_first_hold.get());
    ctx.v0() = 1;
}
GUEST_FUNCTION(kind1029_release, 0x0897C544) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

// a0 node, f12 seconds: nothing runs, the countdown included, while the group tracks another kind.
GUEST_FUNCTION(kind1029_update, 0x0897C568) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 list = kind_a_list(node);
    if (list == 0 || get(list, member_list::tracked_kind) != get(node, logic_node::kind)) return;
    set(node, order_countdown, get(node, order_countdown) - dt);
    const u32 chain = get(node, kind_a::chain);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1029_run_mode>(ctx, node, (u32)get(chain, mode_chain::mode));
    gcall<entry::kind1029_decide>(ctx, node);
    gcall<entry::square_table_step>(ctx, chain);
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

// a0 node: members taken elsewhere leave.
GUEST_FUNCTION(kind1029_prune, 0x0897C5FC) {
    kind_a_prune_members(ctx, ctx.a0(), [&](u32 m, u32) {
        return gcall<entry::id_in_high_range>(ctx, m) != 0 || gcall<entry::companion_hash_set_match>(ctx, m) != 0 ||
               (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0 || get(m, member_state::detached) != 0 ||
               get(m, member_state::assignment) != ID_NONE;
    });
}

// a0 node, a1 mode: the class's operations for modes 0..2, the stand at the goal for mode 3.
GUEST_FUNCTION(kind1029_run_mode, 0x0897C780) {
    const u32 node = ctx.a0();
    const i32 mode = (i32)ctx.a1();
    if (mode == MODE_AT_GOAL) gcall<entry::kind1029_at_goal>(ctx, node);
    else kind_a_run_mode_slot(ctx, node, mode, MODE_AT_GOAL);
}

// a0 node: the mode the leader's distance to the goal asks for.
GUEST_FUNCTION(kind1029_decide, 0x0897C800) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 goal = find_goal(ctx, list);
    if (goal == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 g = frame.at(0);
    vec3_copy(g, member_position(ctx, goal));
    const float d2 = dist2(gcall<entry::member_list_first_call>(ctx, list), g);
    const u32 chain = get(node, kind_a::chain);
    gcall<entry::square_table_clear>(ctx, chain);
    const float goal_r2 = entry::kind1029_goal_dist2.get();
    const float stand = entry::kind1029_at_goal_hold.get(), move = entry::kind1029_move_hold.get();
    switch (get(chain, mode_chain::mode)) {
    case MODE_START:
        if (get(node, kind_a::destination_ordered) == 0) gcall<entry::member_group_in_formation>(ctx, list);  // drops the dead
        if (d2 < entry::kind1029_start_dist2.get()) set_mode(ctx, node, MODE_AT_GOAL, 1, stand);
        else set_mode(ctx, node, MODE_APPROACH, 1, move);
        break;
    case MODE_APPROACH:
        if (d2 <= goal_r2) set_mode(ctx, node, MODE_AT_GOAL, 1, stand);
        break;
    case MODE_PAUSE:
        if (d2 > goal_r2) set_mode(ctx, node, MODE_APPROACH, 1, move);
        else set_mode(ctx, node, MODE_AT_GOAL, 0, stand);
        break;
    case MODE_AT_GOAL: set_mode(ctx, node, MODE_PAUSE, 0, move); break;
    default: break;
    }
}

// a0 node: when the countdown has run out, a new random interval and the group placed in a ring
// around the goal; then the first ready member without a point to go to is told to follow,
// once per placement.
GUEST_FUNCTION(kind1029_at_goal, 0x0897CB28) {
    const u32 node = ctx.a0();
    if (get(node, order_countdown) < 0.0f) {
        const float u = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind1029_rng_scale.get();
        const float low = entry::kind1029_interval_low.get(), high = entry::kind1029_interval_high.get();
        set(node, order_countdown, low + (high - low) * u + entry::kind1029_interval_add.get());
        set(node, follow_called, 0);
        const u32 list = kind_a_list(node);
        const u32 goal = list != 0 ? find_goal(ctx, list) : 0u;
        if (goal == 0) return;
        GuestFrame frame(ctx, 32);
        const u32 g = frame.at(0), dir = frame.at(16);
        vec3_copy(g, member_position(ctx, goal));
        const float spacing = entry::kind1029_spacing.get();
        vec3_put(dir, Vec3{0.0f, 0.0f, spacing});
        gcall_virtual(ctx, node, PLACE_MEMBERS, g, dir, 0u, 0u, RING_SHAPE, 1u, 0u, spacing);
    }
    if (get(node, follow_called) != 0) return;
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    u32 n = get(list, member_list::count);
    if (n > member_list::MAX_MEMBERS) n = member_list::MAX_MEMBERS;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0 || !member_ready(ctx, m)) continue;
        GuestFrame frame(ctx, 16);
        vec3_copy(frame.at(0), entry::vec3_zero);
        if (gcall<entry::receiver_child_1001_point>(ctx, get(m, member::receiver), frame.at(0)) != 0) continue;
        gcall_virtual(ctx, m, MEMBER_FOLLOW, 1u);
        set(node, follow_called, 1);
        return;
    }
}

// a0 node: the group's order state cleared.
GUEST_FUNCTION(kind1029_stop, 0x0897CDCC) { gcall<entry::kind_a_reset_group>(ctx, ctx.a0()); }

GUEST_STATIC_INIT(kind1029_statics, 0x0897CDE8, 0x0897CEA8, -) {
    if (construct) store_scaled_colours(entry::kind1029_colours, entry::kind1029_colour_scale);
}

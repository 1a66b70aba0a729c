// The rules node of a side: it embeds one manager per game type, starts the ones the game type
// and mode flags call for on its first update, and then, every frame, drops the side's empty
// groups and runs the steps of whichever manager the game type started.
#include "game/effects/render/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/core/sensors.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace rules_node;

constexpr u32 MODE_TYPE0 = 2, MODE_MODE8 = 8;  // bits of the mode flags

u32 controller_of(u32 node) {
    const u32 root = get(node, owner);
    return root != 0 ? rd32(root + OWNER_CONTROLLER) : 0u;
}

u32 group_count(u32 c) { return controller_group_count(c); }

bool manager_active(u32 m) { return get(m, manager::attached) != 0; }


void start_managers(CpuContext& ctx, u32 node, u32 root) {
    switch (entry::game_type.get()) {
    case 5: gcall<entry::game_type5_manager_start>(ctx, node + type5_manager, root); break;
    case 4: gcall<entry::game_type4_manager_start>(ctx, node + type4_manager, root); break;
    case 1:
    case 2:
    case 3: gcall<entry::team_mode_manager_start>(ctx, node + team_manager, root); break;
    case 0:
        if ((gcall<entry::mode_flags_get>(ctx) & MODE_TYPE0) != 0) gcall<entry::game_type0_manager_start>(ctx, node + type0_manager, root);
        if ((gcall<entry::mode_flags_get>(ctx) & MODE_MODE8) != 0) gcall<entry::mode8_manager_start>(ctx, node + mode8_manager, root);
        break;
    default: break;
    }
}

void run_managers(CpuContext& ctx, u32 node) {
    switch (entry::game_type.get()) {
    case 5:
        if (const u32 m = node + type5_manager; manager_active(m)) {
            gcall<entry::game_type5_step_points>(ctx, m);
            gcall<entry::game_type5_step_requests>(ctx, m);
            gcall<entry::game_type5_step_groups>(ctx, m);
            gcall<entry::game_type5_step_assign>(ctx, m);
        }
        break;
    case 4:
        if (const u32 m = node + type4_manager; manager_active(m)) {
            gcall<entry::game_type4_manager_count_step>(ctx, m);
            gcall<entry::game_type4_manager_timer_step>(ctx, m);
        }
        break;
    case 1:
    case 2:
    case 3:
        if (const u32 m = node + team_manager; manager_active(m)) {
            gcall<entry::team_mode_step_track>(ctx, m);
            gcall<entry::team_mode_step_requests>(ctx, m);
            gcall<entry::team_mode_step_groups>(ctx, m);
            gcall<entry::team_mode_step_replan>(ctx, m);
        }
        break;
    case 0:
        if (const u32 m = node + type0_manager; manager_active(m)) {
            gcall<entry::game_type0_manager_group_marked_members>(ctx, m);
            gcall<entry::game_type0_manager_balance_groups>(ctx, m);
            gcall<entry::game_type0_manager_plan_timer>(ctx, m);
        }
        if (const u32 m = node + mode8_manager; manager_active(m)) {
            gcall<entry::mode8_intruder_timer_step>(ctx, m);
            gcall<entry::mode8_crowding_step>(ctx, m);
            gcall<entry::mode8_group_step>(ctx, m);
            gcall<entry::mode8_plan_step>(ctx, m);
        }
        break;
    default: break;
    }
}

void teardown(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::rules_node_vtable});
    gcall<entry::game_type4_manager_dtor>(ctx, node + type4_manager);
    gcall<entry::game_type5_manager_dtor>(ctx, node + type5_manager);
    gcall<entry::team_mode_manager_dtor>(ctx, node + team_manager);
    gcall<entry::game_type0_manager_dtor>(ctx, node + type0_manager);
    gcall<entry::mode8_manager_dtor>(ctx, node + mode8_manager);
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
}  // namespace

// a0 node (a node-pool slot), a1 owner (the LogicRoot).
GUEST_FUNCTION(rules_create, 0x08972ACC) {
    const u32 node = ctx.a0(), root = ctx.a1();
    gcall<entry::kind_c_base_ctor>(ctx, node, root, KIND);
    set(node, logic_node::vtable, u32{entry::rules_node_vtable});
    gcall<entry::mode8_manager_ctor>(ctx, node + mode8_manager);
    gcall<entry::game_type0_manager_ctor>(ctx, node + type0_manager);
    gcall<entry::team_mode_manager_ctor>(ctx, node + team_manager);
    gcall<entry::game_type5_manager_ctor>(ctx, node + type5_manager);
    gcall<entry::game_type4_manager_ctor>(ctx, node + type4_manager);
    set(node, owner, root);
    set(node, started, u8{0});
    set(node, opponent, 0u);
}

// a0 node: the managers torn down last-built first, then back to a plain logic node; the
// deleting form frees the storage too.
GUEST_FUNCTION_ENTRY_UNKNOWN(rules_destroy) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rules_delete) { delete_after_teardown(ctx, teardown); }

// The class's overrides that do nothing, and the one that only answers yes.
GUEST_FUNCTION_ENTRY_UNKNOWN(rules_node_nop) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(rules_node_true) { ctx.v0() = 1; }

// a0 node: every child detached and handed back to the owner for the node pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(rules_release_children) {
    const u32 node = ctx.a0();
    LoopBound bound("rules node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0;) {
        bound.step();
        const u32 next = get(c, logic_node::next_sibling);
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, get(node, owner), c);
        c = next;
    }
}

// a0 node: the last Controller in the table's order whose side differs from ours becomes the
// opponent; without one the word keeps its value.
GUEST_FUNCTION_DIRECT(rules_find_opponent) {
    const u32 node = ctx.a0();
    if (get(node, owner) == 0) return;
    const u32 own = controller_of(node);
    TableWalk walk(ctx, entry::type800c_objects_by_id);
    walk.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_v>(c, it, 1u); }, [&](u32 other) {
        if (get(other, team_commander::team) != get(own, team_commander::team)) set(node, opponent, other);
        return true;
    });
}

// a0 node: each group slot whose group has no member, or whose handle resolves to no group any
// more, is removed. The count is read again on every step and the index moves on after a
// removal, so the handle that slides into a freed slot waits for the next update.
GUEST_FUNCTION_DIRECT(rules_prune_empty_groups) {
    const u32 c = controller_of(ctx.a0());
    if (c == 0) return;
    for (u32 i = 0; i < group_count(c); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
        if (g == 0 || get(g, member_list::count) == 0) gcall<entry::controller_remove_group>(ctx, c, i);
    }
}

// a0 node: the node's frame (the frame time it is handed is not used).
GUEST_FUNCTION_ENTRY_UNKNOWN(rules_update_by_game_type) {
    const u32 node = ctx.a0();
    if (get(node, started) == 0) {
        gcall<entry::rules_find_opponent>(ctx, node);
        const u32 root = get(node, owner);
        if (root != 0) start_managers(ctx, node, root);
        set(node, started, u8{1});
    }
    if (get(node, owner) == 0) return;
    gcall<entry::rules_prune_empty_groups>(ctx, node);
    run_managers(ctx, node);
}

bool pair_fits(CpuContext& ctx, u32 m, u32 a, u32 b, u32 limit) {
    const u32 na = get(a, member_list::count), nb = get(b, member_list::count);
    if (na == 0 || nb == 0) return false;
    if (na + nb <= limit) return true;
    if ((na > nb ? na - nb : nb - na) < 2) return false;
    if (na > nb) gcall<entry::squad_move_balanced>(ctx, m, a, b, limit, 1u);
    else gcall<entry::squad_move_balanced>(ctx, m, b, a, limit, 1u);
    return false;
}

// The image's class tables of the rules node and of three managers hold its own addresses of
// these methods (the node's eight, and those the manager base calls through each manager's table:
// the pair rule at +0x1C, the group top-up at +0x20, the idle-member offer at +0x24).
GUEST_IMAGE_SLOT(rules_node_vtable, 0x00, rules_destroy)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x04, rules_delete)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x14, rules_node_true)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x18, rules_release_children)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x1C, rules_node_nop)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x20, rules_node_nop)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x24, rules_node_nop)
GUEST_IMAGE_SLOT(rules_node_vtable, 0x28, rules_update_by_game_type)
GUEST_IMAGE_SLOT(team_mode_manager_vtable, 0x1C, team_mode_pair_rule)
GUEST_IMAGE_SLOT(team_mode_manager_vtable, 0x24, team_mode_offer_member)
GUEST_IMAGE_SLOT(game_type5_manager_vtable, 0x1C, game_type5_pair_rule)
GUEST_IMAGE_SLOT(game_type5_manager_vtable, 0x20, game_type5_top_up_group)
GUEST_IMAGE_SLOT(game_type5_manager_vtable, 0x24, game_type5_offer_member)
GUEST_IMAGE_SLOT(mode8_manager_vtable, 0x1C, mode8_pair_groups)

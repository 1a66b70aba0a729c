// The directive node (kind 1059): carries out what the agent's commander asks by a state
// number, either by running a patrol child or by sending the agent to an object with a route
// child. It tells the commander once when it starts idle, and on every update while its child
// is missing, finished or failed. The game data's two tables say which leave and entry action
// each of its fifteen states runs.
#include "game/engine/engine.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/node_pool.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace dn = directive_node;

void run_action(CpuContext& ctx, const ImageData& table, u32 node, i32 s, u32 object) {
    if (const u32 a = state_action(table, dn::STATES, s)) gcall_addr(ctx, a, node, object);
}
}  // namespace

// a0 node memory, a1 agent.
GUEST_FUNCTION(directive_node_ctor, 0x089AC800) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_mid_base_ctor>(ctx, node, ctx.a1(), (u32)behaviour_node::KIND_DIRECTIVE);
    set(node, logic_node::vtable, entry::directive_node_vtable);
}

// a0 node, f12 time step (not read): the posted state first; then the first report, or the
// report that the child is missing or over.
GUEST_ENTRY_RULE(directive_node_update, calls mid_base_deliver_pending resolve_id56 resolve_id56)
GUEST_FUNCTION_ENTRY_UNKNOWN(directive_node_update) {
    const u32 node = ctx.a0();
    gcall<entry::mid_base_deliver_pending>(ctx, node);
    const u32 agent = behaviour_agent(node);
    if (get(node, state_base::state) == 0 && get(node, state_base::reported) == 0) {
        gcall<entry::resolve_id56>(ctx, agent, group_report::REACHED);
        set(node, state_base::reported, u8{1});
        return;
    }
    if (behaviour_child_over(node)) gcall<entry::resolve_id56>(ctx, agent, group_report::CHILD_ENDED);
}

// a0 node, a1 new state, a2 the object the directive names (or 0). A state past the table sends
// the node back to its start state.
GUEST_ENTRY_RULE(directive_node_set_state, table directive_node_image_table 0x30)
GUEST_FUNCTION_ENTRY_UNKNOWN(directive_node_set_state) {
    const u32 node = ctx.a0(), object = ctx.a2();
    const i32 s = (i32)ctx.a1();
    run_action(ctx, entry::directive_leave_actions, node, get(node, state_base::state), object);
    set(node, state_base::state, s);
    if (s >= 0 && (u32)s < dn::STATES) run_action(ctx, entry::directive_enter_actions, node, s, object);
    else kind_c_set_state(ctx, node, dn::START, 0u);
}

// a0 node; v0 = 1: the start state is posted for the next update.
GUEST_ENTRY_RULE(directive_node_activate, table directive_node_image_table 0x14)
GUEST_FUNCTION_ENTRY_UNKNOWN(directive_node_activate) {
    set(ctx.a0(), state_base::pending, dn::START);
    ctx.v0() = 1;
}

// ---- Leave actions (a0 node, a1 object) ------------------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(directive_leave_patrol) { behaviour_release_child(ctx, ctx.a0(), behaviour_node::KIND_PATROL); }
GUEST_FUNCTION_ENTRY_UNKNOWN(directive_leave_route) { behaviour_release_child(ctx, ctx.a0(), behaviour_node::KIND_ROUTE); }

// ---- Entry actions (a0 node, a1 object) ------------------------------------------------------------

// A patrol child; without one the node goes back to state 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(directive_enter_patrol) {
    const u32 node = ctx.a0();
    if (behaviour_add_child(ctx, node, behaviour_node::KIND_PATROL) == 0) kind_c_set_state(ctx, node, 0, 0u);
}

// A route child to the live object the directive names; nothing when it names none.
GUEST_FUNCTION_ENTRY_UNKNOWN(directive_enter_go_to) {
    const u32 node = ctx.a0(), object = ctx.a1();
    if (object == 0) return;
    const u32 id = get(object, group_event::object_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 target = id_table_find(entry::replicated_objects_by_id, id, true, Flavour::id_vbase);
    if (target == 0) return;
    const u32 route = behaviour_add_child(ctx, node, behaviour_node::KIND_ROUTE);
    if (route == 0) return;
    set(route, route_node::arrival_radius, entry::directive_arrival_radius.get());
    gcall<entry::route_node_set_target>(ctx, route, object_position_ref(ctx, target));
}

// The class table: the state base's message handler and stop; its own activation, update and
// set state. The late update is the state base's, taken from that base's table in the image.
GUEST_TABLE_SLOT(directive_node_vtable, 0x00, kind_c_simple_dtor)
GUEST_TABLE_SLOT(directive_node_vtable, 0x04, kind_c_simple_delete)
GUEST_TABLE_SLOT(directive_node_vtable, 0x08, node_base_load)
GUEST_TABLE_SLOT(directive_node_vtable, 0x0C, node_base_save)
GUEST_TABLE_SLOT(directive_node_vtable, 0x10, mid_base_handle_event)
GUEST_TABLE_SLOT(directive_node_vtable, 0x14, directive_node_activate)
GUEST_TABLE_SLOT(directive_node_vtable, 0x18, mid_base_stop)
GUEST_TABLE_SLOT(directive_node_vtable, 0x1C, node_base_on_suspend)
GUEST_TABLE_SLOT(directive_node_vtable, 0x20, node_base_on_resume)
GUEST_TABLE_SLOT(directive_node_vtable, 0x24, node_base_on_visit)
GUEST_TABLE_SLOT(directive_node_vtable, 0x28, directive_node_update)
GUEST_TABLE_SLOT_FROM_BASE(directive_node_vtable, 0x2C, kind_c_state_base_vtable)
GUEST_TABLE_SLOT(directive_node_vtable, 0x30, directive_node_set_state)

// The file's colours.
GUEST_STATIC_INIT(directive_node_statics) {
    if (!construct) return;
    store_scaled_colours(entry::directive_colours, entry::directive_colour_scale);
}

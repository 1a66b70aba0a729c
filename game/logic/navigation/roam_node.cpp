// The roam node (kind 1162): keeps an agent with nothing else to do busy. It sends the entity to
// a graph node some distance away through a route child when it can; otherwise the entity turns
// toward random flat directions and goes on in each for a random time, with random waits. The
// game data's three tables say which per-frame handler, leave action and entry action each of
// its five states runs.
#include "game/engine/engine.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/node_graph.h"

namespace {
namespace rm = roam_node;
constexpr Field<u32, 156> ENTITY_BUSY_ID;  // an object the entity is busy with; 999 = none

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

void set_state(CpuContext& ctx, u32 node, u32 s) { gcall<entry::roam_node_set_state>(ctx, node, s); }

// A new random flat direction, the scale and offset turning each draw into -1..1 or so.
void pick_direction(u32 node, float scale, float offset) {
    const float u1 = draw(), u2 = draw();
    vec3_put(node + rm::direction, vec3_unit_or_zero(Vec3{2.0f * scale * u1 + offset, 0.0f, 2.0f * scale * u2 + offset}));
    set(node, rm::facing, u8{0});
}

// While the entity faces its direction the roam timer runs; at its end a new direction.
void roam(u32 node, float dt) {
    if (get(node, rm::facing) == 0) return;
    const float left = get(node, rm::roam_timer) - dt;
    set(node, rm::roam_timer, left);
    if (left > 0.0f) return;
    const float s = entry::roam_turn_scale.get(), base = entry::roam_turn_time.get();
    pick_direction(node, s, entry::roam_turn_offset.get());
    set(node, rm::roam_timer, base + draw() * s * base);
}

void start_roam(u32 node) {
    const float s = entry::roam_scale.get(), base = entry::roam_time.get();
    pick_direction(node, s, entry::roam_offset.get());
    set(node, rm::roam_timer, base + draw() * s * base);
    set(node, rm::steering, u8{1});
}

void run_action(CpuContext& ctx, const ImageData& table, u32 node, u32 s) {
    if (const u32 a = state_action(table, rm::STATES, (i32)s)) gcall_addr(ctx, a, node);
}
}  // namespace

// a0 node memory, a1 agent.
GUEST_FUNCTION(roam_node_ctor, 0x089AE958) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_plain_base_ctor>(ctx, node, ctx.a1(), (u32)behaviour_node::KIND_ROAM);
    set(node, logic_node::vtable, entry::roam_node_vtable);
    set(node, rm::state, 0u);
    set(node, rm::wait_timer, 0.0f);
    set(node, rm::roam_timer, 0.0f);
    vec3_put(node + rm::direction, vec3_at(entry::vec3_zero));
    set(node, rm::steering, u8{0});
    set(node, rm::facing, u8{0});
}

// a0 node, f12 time step: the current state's handler, until the node has ended.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_update) {
    const u32 node = ctx.a0();
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    if (const u32 h = state_action(entry::roam_update_actions, rm::STATES, (i32)get(node, rm::state)))
        gcall_addr(ctx, h, node, ctx.getf(12));
}

// a0 node, a1 new state. Nothing without an agent and its entity.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_set_state) {
    const u32 node = ctx.a0(), s = ctx.a1();
    if (behaviour_entity(node) == 0) return;
    run_action(ctx, entry::roam_leave_actions, node, get(node, rm::state));
    set(node, rm::state, s);
    run_action(ctx, entry::roam_enter_actions, node, s);
}

// ---- Handlers (a0 node, f12 time step) -----------------------------------------------------------

// Turns the entity toward the roam direction until it faces it.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_turn) {
    const u32 node = ctx.a0();
    if (get(node, rm::steering) == 0 || get(node, rm::facing) != 0) return;
    const u32 faced = gcall<entry::agent_steer_toward>(ctx, behaviour_agent(node), node + rm::direction, ctx.getf(12),
                                                       entry::roam_facing_threshold.get());
    set(node, rm::facing, (u8)faced);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_child_watch) {
    if (behaviour_child_over(ctx.a0())) set_state(ctx, ctx.a0(), 2);
}

// The wait runs down (state 1 at its end), then the roam timer in the same frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_timers) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const float left = get(node, rm::wait_timer) - dt;
    set(node, rm::wait_timer, left);
    if (left <= 0.0f) set_state(ctx, node, 1);
    roam(node, dt);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_roam) { roam(ctx.a0(), ctx.getf(12)); }

GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_restart) { set_state(ctx, ctx.a0(), 1); }

// ---- Leave actions (a0 node) ---------------------------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_leave_children) { behaviour_release_children(ctx, ctx.a0(), true); }

GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_leave_steering) {
    set(ctx.a0(), rm::steering, u8{0});
    set(ctx.a0(), rm::facing, u8{0});
}

// ---- Entry actions (a0 node) ---------------------------------------------------------------------

// A route child to a graph node at range; state 3 when the entity stands on no usable node or is
// busy with an object, state 2 when no point or route came of it.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_seek_route) {
    const u32 node = ctx.a0();
    const u32 agent = behaviour_agent(node), entity = behaviour_entity(node);
    const u32 entity_at = object_position_ref(ctx, entity);
    const u32 start = gcall<entry::nav_nearest_usable_node>(ctx, entity_at, get(agent, node_agent::mode));
    if (start == NO_NODE || get(entity, ENTITY_BUSY_ID) != OBJECT_ID_NONE) return set_state(ctx, node, 3);
    GuestFrame frame(ctx, 12);
    if (gcall<entry::nav_find_node_at_range>(ctx, node, start, frame.at(0)) != 0) {
        const u32 route = behaviour_add_child(ctx, node, behaviour_node::KIND_ROUTE);
        if (route != 0 && gcall<entry::route_node_set_target>(ctx, route, frame.at(0)) == 1) return;
    }
    set_state(ctx, node, 2);
}

// A random wait, then a first roam.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_start_wait) {
    const u32 node = ctx.a0();
    const float w0 = entry::roam_wait_min.get(), w1 = entry::roam_wait_max.get();
    set(node, rm::wait_timer, w0 + draw() * entry::roam_scale.get() * (w1 - w0));
    start_roam(node);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_start_roam) { start_roam(ctx.a0()); }

// a0 node: the children go back and the entity stops.
GUEST_FUNCTION_ENTRY_UNKNOWN(roam_node_release) {
    const u32 node = ctx.a0();
    behaviour_release_children(ctx, node, false);
    gcall<entry::entity_set_move_vector>(ctx, behaviour_agent(node), entry::vec3_zero);
}

// The class table: the plain node's saving, messages, suspension and visit; its release, update
// and set state. The activation and the late update are the plain intermediate base's, taken from
// its table in the image.
GUEST_TABLE_SLOT(roam_node_vtable, 0x00, kind_c_simple_dtor)
GUEST_TABLE_SLOT(roam_node_vtable, 0x04, kind_c_simple_delete)
GUEST_TABLE_SLOT(roam_node_vtable, 0x08, node_base_load)
GUEST_TABLE_SLOT(roam_node_vtable, 0x0C, node_base_save)
GUEST_TABLE_SLOT(roam_node_vtable, 0x10, node_base_on_message)
GUEST_TABLE_SLOT_FROM_BASE(roam_node_vtable, 0x14, kind_c_plain_base_vtable)
GUEST_TABLE_SLOT(roam_node_vtable, 0x18, roam_node_release)
GUEST_TABLE_SLOT(roam_node_vtable, 0x1C, node_base_on_suspend)
GUEST_TABLE_SLOT(roam_node_vtable, 0x20, node_base_on_resume)
GUEST_TABLE_SLOT(roam_node_vtable, 0x24, node_base_on_visit)
GUEST_TABLE_SLOT(roam_node_vtable, 0x28, roam_node_update)
GUEST_TABLE_SLOT_FROM_BASE(roam_node_vtable, 0x2C, kind_c_plain_base_vtable)
GUEST_TABLE_SLOT(roam_node_vtable, 0x30, roam_node_set_state)

// The file's colours.
GUEST_STATIC_INIT(roam_node_statics) {
    if (!construct) return;
    store_scaled_colours(entry::roam_colours, entry::roam_colour_scale);
}

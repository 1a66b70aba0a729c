// Kind 1151: keeps its owner roaming. Either the owner walks a random flat heading that is drawn
// again at random intervals while the brain reports it on course (optionally for a random time),
// or a kind-1152 child takes it to a graph node some way off. The game data's three tables say
// which update, exit and enter action each of its five states runs.
#include <cmath>
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"

namespace {
using UL = kind1151_update_label;
using SL = kind1151_set_state_label;
constexpr i32 KIND = 1151, KIND_TRAVEL = 1152;
constexpr u32 STATES = 5;
constexpr i32 WALKING = 1, TRAVEL_OVER = 2, NO_TRAVEL = 3;
constexpr VOff STEER_REQUEST = 0x54_vb;  // the brain's: (direction address, f12 time step) -> 1 or 0
constexpr Field<u32, 156> ENTITY_BUSY_ID;  // an object the owner is busy with; 999 = none

namespace k1151 {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> walk_left;    // of the timed walk
constexpr Field<float, 40> redraw_left;  // before the heading is drawn again
constexpr u32 heading = 44;              // 3 x f32, flat
constexpr Field<u8, 56> walking;
constexpr Field<u8, 57> on_course;       // the brain's last answer
constexpr u32 size = 60;
static_assert(fields_fit(size, state, walk_left, redraw_left, walking, on_course));
}  // namespace k1151

u32 brain_of(u32 node) { return get(node, logic_node::receiver); }

// One step of the game's generator as a float in 0 .. 2^31 - 1.
float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

// A new heading from two draws (each scaled, doubled and offset) and a new re-draw interval
// from a third.
void draw_heading(u32 node, float scale, float offset, float base) {
    const float x = 2.0f * (scale * draw()) + offset;
    const float z = 2.0f * (scale * draw()) + offset;
    vec3_put(node + k1151::heading, vec3_unit_or_zero(Vec3{x, 0.0f, z}));
    set(node, k1151::redraw_left, scale * draw() * base + base);
}

void stop_moving(CpuContext& ctx, u32 node) { gcall<entry::entity_set_move_vector>(ctx, brain_of(node), entry::vec3_zero); }

void start_walk(u32 node) {
    draw_heading(node, entry::k1151_scale.get(), entry::k1151_offset.get(), entry::k1151_base.get());
    set(node, k1151::on_course, u8{0});
    set(node, k1151::walking, u8{1});
}

void set_state(CpuContext& ctx, u32 node, i32 s);

// A kind-1152 child to a graph node about the search's distance away; state 3 when the owner
// stands on no usable node or is busy with an object, state 2 when no destination or route came
// of it.
void travel(CpuContext& ctx, u32 node) {
    const u32 brain = brain_of(node), owner = get(brain, node_agent::entity);
    const u32 owner_at = object_position_ref(ctx, owner);
    const u32 start = gcall<entry::nav_nearest_usable_node>(ctx, owner_at, get(brain, node_agent::mode));
    if (start == graph_query::NONE || get(owner, ENTITY_BUSY_ID) != OBJECT_ID_NONE) return set_state(ctx, node, NO_TRAVEL);
    GuestFrame frame(ctx, 12);
    const u32 point = frame.at(0);
    if (gcall<entry::nav_find_node_at_range>(ctx, node, start, point) != 0) {
        const u32 child = gcall<entry::node_spawn_child>(ctx, node, (u32)KIND_TRAVEL, 0u, 1u);
        if (child != 0 && gcall<entry::kind1152_go_to>(ctx, child, point) != 0) return;
    }
    set_state(ctx, node, TRAVEL_OVER);
}

// The action that a word of the exit or enter table names (the two tables share the labels).
void state_action(CpuContext& ctx, u32 node, u32 table, u32 s) {
    switch (const SL at = GUEST_LABEL_AT(kind1151_set_state, table, s)) {
    case SL::at_08999638:
        stop_moving(ctx, node);
        behaviour_release_children(ctx, node, true);
        break;
    case SL::at_0899993C:
        set(node, k1151::walking, u8{0});
        set(node, k1151::on_course, u8{0});
        break;
    case SL::at_089996C0: travel(ctx, node); break;
    case SL::at_0899977C: {
        const float lo = entry::k1151_walk_min.get(), hi = entry::k1151_walk_max.get();
        set(node, k1151::walk_left, lo + entry::k1151_scale.get() * draw() * (hi - lo));
        start_walk(node);
        break;
    }
    case SL::at_089997E0:
    case SL::at_08999930: start_walk(node); break;
    case SL::at_08999698:
    case SL::at_089995E0:
    case SL::at_089995E4: break;  // the actions that do nothing
    case SL::at_089995B8:
    case SL::at_08999724: label_fatal(ctx, at);  // the routine itself and a step inside it: no actions
    }
}

void set_state(CpuContext& ctx, u32 node, i32 s) {
    const u32 brain = brain_of(node);
    if (brain == 0 || get(brain, node_agent::entity) == 0) return;
    if (const u32 old = get(node, k1151::state); old < STATES) state_action(ctx, node, entry::kind1151_exit_table, old);
    set(node, k1151::state, (u32)s);
    if ((u32)s < STATES) state_action(ctx, node, entry::kind1151_enter_table, (u32)s);
}

// The walk: while the brain reports the owner on course, the re-draw interval runs down.
void walk(u32 node, float dt) {
    if (get(node, k1151::on_course) == 0) return;
    const float left = get(node, k1151::redraw_left) - dt;
    set(node, k1151::redraw_left, left);
    if (left <= 0.0f) draw_heading(node, entry::k1151_turn_scale.get(), entry::k1151_turn_offset.get(), entry::k1151_turn_base.get());
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) {
        ctx.v0() = 1;
        return;
    }
    const u32 s = get(node, k1151::state);
    if (s >= STATES) {
        ctx.v0() = 0;
        return;
    }
    switch (const UL at = GUEST_LABEL_AT(kind1151_update, entry::kind1151_update_table, s)) {
    case UL::at_089993E0:
        if (behaviour_child_over(node)) set_state(ctx, node, TRAVEL_OVER);
        break;
    case UL::at_08999414: {
        const float left = get(node, k1151::walk_left) - dt;
        set(node, k1151::walk_left, left);
        if (left <= 0.0f) set_state(ctx, node, WALKING);
        walk(node, dt);
        break;
    }
    case UL::at_08999430: walk(node, dt); break;
    case UL::at_089993BC: set_state(ctx, node, WALKING); break;
    case UL::at_089993CC:
    case UL::at_089993D0: break;  // the states without an update
    case UL::at_08999360:
    case UL::at_089993C4:
    case UL::at_08999434: label_fatal(ctx, at);  // the routine itself and steps inside it: no actions
    }
}

void kind1151_end(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::kind1151_vtable});
    gcall<entry::kind_c_plain_base_dtor>(ctx, node);
}
}  // namespace

// a0 node memory, a1 navigation brain.
GUEST_FUNCTION(kind1151_ctor, 0x08999228) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_plain_base_ctor>(ctx, node, ctx.a1(), (u32)KIND);
    set(node, logic_node::vtable, u32{entry::kind1151_vtable});
    set(node, k1151::state, 0u);
    set(node, k1151::walk_left, 0.0f);
    set(node, k1151::redraw_left, 0.0f);
    vec3_put(node + k1151::heading, vec3_at(entry::vec3_zero));
    set(node, k1151::walking, u8{0});
    set(node, k1151::on_course, u8{0});
    ctx.v0() = node;
}

// a0 node: the children go back to the brain and the owner stops.
GUEST_FUNCTION(kind1151_release, 0x08999294) {
    const u32 node = ctx.a0();
    behaviour_release_children(ctx, node, false);
    stop_moving(ctx, node);
}

// a0 node, f12 time step: while walking, the brain is asked to keep the owner on the heading.
GUEST_REGION(kind1151_steer, 0x08999304, 0x08999324) {
    const auto at = GUEST_LABEL(kind1151_steer);
    if (at != kind1151_steer_label::at_08999304) label_fatal(ctx, at);  // the request's set-up holds the node
    const u32 node = ctx.a0();
    if (get(node, k1151::walking) == 0) return;
    const u32 answer = gcall_virtual(ctx, brain_of(node), STEER_REQUEST, node + k1151::heading, ctx.getf(12));
    set(node, k1151::on_course, (u8)answer);
}

// a0 node, f12 time step; v0 = 1 once the node has ended, 0 in a state without actions.
GUEST_REGION(kind1151_update, 0x08999360, 0x089993BC, 0x089993C4, 0x089993CC, 0x089993D0, 0x089993E0, 0x08999414, 0x08999430, 0x08999434) {
    const UL at = GUEST_LABEL(kind1151_update);
    if (at != UL::at_08999360) label_fatal(ctx, at);  // the state actions hold the node and dt in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 new state. Nothing changes without a brain and its owner.
GUEST_REGION(kind1151_set_state, 0x089995B8, 0x089995E0, 0x089995E4, 0x08999638, 0x08999698, 0x089996C0, 0x08999724, 0x0899977C, 0x089997E0, 0x08999930, 0x0899993C) {
    const SL at = GUEST_LABEL(kind1151_set_state);
    if (at != SL::at_089995B8) label_fatal(ctx, at);  // the actions run between the exit and the entry
    set_state(ctx, ctx.a0(), (i32)ctx.a1());
}

// a0 node.
GUEST_FUNCTION(kind1151_dtor, 0x08BCD13C) { kind1151_end(ctx, ctx.a0()); }

// a0 node: as the destructor, then the storage goes.
GUEST_FUNCTION(kind1151_deleting_dtor, 0x08BCD164) {
    const u32 node = ctx.a0();
    kind1151_end(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// Kind 1150: closes in on the brain's current target over the node graph. Every frame it checks
// that the tracker still names a live target, keeps the owner's target set to it, has the target
// work out an aim point and snaps that point to a graph node; the current state then either
// drives a kind-1152 child to the aim point (re-planned when the aim point has moved far enough)
// or picks the next state by distance and time. A timed state is stepped toward the aim point.
// While the owner's leaders lead up to an object in the high id range the node holds in state
// 4; a lost target sends it to state 5. The game data's three tables give each of the seven states its
// update, exit and entry action.
#include <algorithm>
#include "game/entities/companion/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/session/messages/entries.h"
#include "game/flow/level/entries.h"
#include "runtime/core/log.h"

namespace {
using UL = kind1150_update_label;
using SL = kind1150_set_state_label;
using KL = kind1150_keeps_target_label;
constexpr i32 KIND = 1150, KIND_PATH = 1152;
constexpr u32 STATES = 7;
enum : i32 { PICK = 0, FAR = 1, NEAR = 2, NO_PATH = 3, KEPT = 4, LOST = 5 };
constexpr VOff STEER_REQUEST = 0x54_vb;  // the brain's: (offset address, f12 time step) -> 1 or 0
constexpr VOff AIM_POINT = 0x3C_vb;      // the target's: (out, 0, 1, from, f12..f16)
// Longer leader chains than this are taken for loops (no real chain comes near it).
constexpr u32 LEADER_WALK_MIN = 256;

namespace k1150 {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> state_time;
constexpr Field<u8, 40> aim_valid;
constexpr u32 aim = 44;          // 3 x f32
constexpr u32 graph_point = 56;  // 3 x f32
constexpr Field<float, 68> check_time;
constexpr u32 given_aim = 72;    // 3 x f32: the aim point the path child was last sent to
constexpr Field<u8, 84> direct;
constexpr Field<u32, 88> action;  // its TimedStateEx, or 0
constexpr u32 size = 92;
static_assert(fields_fit(size, state, state_time, aim_valid, check_time, direct, action));
}  // namespace k1150

u32 brain_of(u32 node) { return get(node, logic_node::receiver); }
u32 owner_of(u32 node) { return get(brain_of(node), node_agent::entity); }

float dist_sq(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}

void set_state(CpuContext& ctx, u32 node, i32 s) { gcall<entry::kind1150_set_state>(ctx, node, (u32)s); }

// The path child sent to the aim point; state 3 when none could be made or it found no route.
void start_path(CpuContext& ctx, u32 node) {
    set(node, k1150::check_time, 0.0f);
    const u32 c = gcall<entry::node_spawn_child>(ctx, node, (u32)KIND_PATH, 0u, 1u);
    if (c != 0) {
        set(c, route_node::arrival_radius, entry::k1150_arrival_radius.get());
        if (gcall<entry::kind1152_go_to>(ctx, c, node + k1150::aim) != 0) {
            vec3_put(node + k1150::given_aim, vec3_at(node + k1150::aim));
            return;
        }
    }
    set_state(ctx, node, NO_PATH);
}

// The action that a word of the exit or entry table names.
void state_action(CpuContext& ctx, u32 node, u32 table, u32 s) {
    switch (const SL at = GUEST_LABEL_AT(kind1150_set_state, table, s)) {
    case SL::at_08998CF4:
    case SL::at_08998DB4: set(node, k1150::direct, u8{0}); break;
    case SL::at_08998D24: set(node, k1150::direct, u8{1}); break;
    case SL::at_08998DCC:
        if (const u32 c = get(node, logic_node::first_child)) {
            gcall<entry::node_detach_child>(ctx, node, c);
            gcall<entry::node_propagate_state>(ctx, c);
            receiver_release_node(ctx, brain_of(node), c);
        }
        break;
    case SL::at_08998D40: start_path(ctx, node); break;
    case SL::at_08998DBC: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_08998CF8:
    case SL::at_08998D2C:
    case SL::at_08998D30: break;  // the actions that do nothing
    case SL::at_08998CB4: label_fatal(ctx, at);  // the routine itself is no action
    }
}

void change_state(CpuContext& ctx, u32 node, i32 s) {
    if (const u32 old = get(node, k1150::state); old < STATES) state_action(ctx, node, entry::kind1150_exit_table, old);
    set(node, k1150::state, (u32)s);
    set(node, k1150::state_time, 0.0f);
    if ((u32)s < STATES) state_action(ctx, node, entry::kind1150_enter_table, (u32)s);
}

// The target's aim point, and the graph node nearest to it (searched from the target's side
// toward the owner) as the point to leave the graph at.
void aim(CpuContext& ctx, u32 node, u32 target) {
    const u32 from = object_position_ref(ctx, owner_of(node));
    gcall_virtual(ctx, target, AIM_POINT, node + k1150::aim, 0u, 1u, from, 0.0f, 0.0f, 0.0f,
                  entry::logic_tuning_word.get(), 0.0f);
    set(node, k1150::aim_valid, u8{1});
    GuestFrame frame(ctx, 12);
    // The owner's position, then the target's.
    const Vec3 owner_at = vec3_at(from);
    const Vec3 target_at = vec3_at(object_position_ref(ctx, target));
    vec3_put(frame.at(0), owner_at - target_at);
    const u32 n = gcall<entry::nav_nearest_usable_node_toward>(ctx, node + k1150::aim, frame.at(0),
                                                               get(brain_of(node), node_agent::mode));
    const u32 g = entry::node_graph_singleton;
    if (n == graph_query::NONE) vec3_put(node + k1150::graph_point, vec3_at(node + k1150::aim));
    else if (n < get(g, node_graph::node_count) && get(g, node_graph::nodes) != 0)
        vec3_put(node + k1150::graph_point, vec3_at(graph_node_at(g, n)));
}

// Whether the owner leads itself and its chain of leaders (word +304 from object to object)
// reaches an object in the high id range before it comes back to the owner or breaks off. A
// chain that loops without passing the owner is cut off after as many steps as the table can
// hold objects (at least 256), with one line in the log.
bool keeps_target(CpuContext& ctx, u32 node) {
    const u32 brain = brain_of(node);
    const u32 owner = brain != 0 ? get(brain, node_agent::entity) : 0u;
    if (owner == 0) return false;
    const u32 self = root_id(owner, Flavour::id_vbase);
    if (gcall<entry::word308_get>(ctx, owner) != self) return false;
    u32 j = gcall<entry::word304_get>(ctx, owner);
    if (j == self) return false;
    const u32 table = entry::ground_vehicle_companions_by_id;
    const u32 limit = std::max(LEADER_WALK_MIN, get(table, idtab::count));
    for (u32 steps = 0; steps < limit; ++steps) {
        const u32 o = j != OBJECT_ID_NONE ? id_table_find(table, j, true, Flavour::id_vbase) : 0u;
        if (o == 0) return false;
        if (gcall<entry::id_in_high_range>(ctx, o) != 0) return true;
        j = gcall<entry::word304_get>(ctx, o);
        if (j == self) return false;
    }
    static LogOnce logged;
    if (!logged) {
        logged = true;
        log_printf("kind 1150: the leader chain of object %u does not end; taken as no leader", self);
    }
    return false;
}

// The target the tracker names (its id in `id`), when it is still listed; 0 otherwise.
u32 live_target(CpuContext& ctx, u32 node, u32& id) {
    const u32 tracker = gcall<entry::brain_tracker_get>(ctx, brain_of(node));
    const u32 e = get(tracker, target_tracker::entry);
    if (e == 0) return 0;
    id = get(e, target_entry::object_id);
    if (id == OBJECT_ID_NONE) return 0;
    return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u);
}

void follow_path(CpuContext& ctx, u32 node, float dt) {
    set(node, k1150::check_time, get(node, k1150::check_time) + dt);
    const u32 c = gcall<entry::node_find_child>(ctx, node, node, (u32)KIND_PATH, 0u);
    if (c == 0 || node_has(c, logic_node::FLAG_FAILED)) return set_state(ctx, node, NO_PATH);
    if (node_has(c, logic_node::FLAG_DONE)) return set_state(ctx, node, NEAR);
    if (!(get(node, k1150::check_time) > entry::k1150_check_interval.get())) return;
    if (dist_sq(vec3_at(node + k1150::aim), vec3_at(node + k1150::given_aim)) > entry::k1150_replan_sq.get()) {
        gcall<entry::kind1152_repath>(ctx, c, node + k1150::aim);
        vec3_put(node + k1150::given_aim, vec3_at(node + k1150::aim));
    }
    set(node, k1150::check_time, 0.0f);
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    set(node, k1150::state_time, get(node, k1150::state_time) + dt);
    u32 id = OBJECT_ID_NONE;
    const u32 target = live_target(ctx, node, id);
    if (target == 0) return set_state(ctx, node, LOST);
    const u32 owner = owner_of(node);
    gcall_virtual(ctx, owner, node_entity::TARGET_SET, id);
    const u32 p = object_position_ref(ctx, owner);
    gcall<entry::kind1150_aim>(ctx, node, target);
    const bool kept = gcall<entry::kind1150_keeps_target>(ctx, node) == 1;
    if (kept && get(node, k1150::state) != (u32)KEPT) set_state(ctx, node, KEPT);
    const u32 s = get(node, k1150::state);
    if (s >= STATES) return;
    switch (const UL at = GUEST_LABEL_AT(kind1150_update, entry::kind1150_update_table, s)) {
    case UL::at_08998768:
        set_state(ctx, node, dist_sq(vec3_at(p), vec3_at(node + k1150::aim)) > entry::k1150_near_sq.get() ? FAR : NEAR);
        break;
    case UL::at_089987FC: follow_path(ctx, node, dt); break;
    case UL::at_089988FC:
        if (dist_sq(vec3_at(p), vec3_at(node + k1150::graph_point)) > entry::k1150_leave_sq.get()) set_state(ctx, node, FAR);
        break;
    case UL::at_08998974:
        if (get(node, k1150::state_time) > entry::k1150_time_limit.get()) set_state(ctx, node, NEAR);
        break;
    case UL::at_08998998:
        if (!kept) set_state(ctx, node, NEAR);
        break;
    case UL::at_089987F4: set_state(ctx, node, FAR); break;
    case UL::at_089987DC: set_state(ctx, node, NEAR); break;
    case UL::at_089988D0: set(node, k1150::check_time, 0.0f); break;
    case UL::at_089985F0: break;  // the states without an update
    case UL::at_089985B4: label_fatal(ctx, at);  // the routine itself is no action
    }
}

// The timed state gets the owner's forward axis and where the aim point lies from it; with direct
// steering on, the brain is asked to turn along the flat offset too.
void step_action(CpuContext& ctx, u32 node, float dt) {
    const u32 owner = owner_of(node);
    GuestFrame frame(ctx, 24);
    const u32 facing = frame.at(0), offset = frame.at(12);
    const Vec3 aim = vec3_at(node + k1150::aim);
    vec3_put(offset, aim - vec3_at(object_position_ref(ctx, owner)));
    vec3_put(facing, object_facing(ctx, owner));
    // Before a successful start there is no timed state to step.
    if (const u32 action = get(node, k1150::action))
        gcall<entry::timed_state_step>(ctx, action, facing, offset, (u32)get(node, k1150::aim_valid), dt);
    if (get(node, k1150::direct) == 0) return;
    set(offset, vec3f::y, 0.0f);
    gcall_virtual(ctx, brain_of(node), STEER_REQUEST, offset, dt);
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = brain_of(node);
    const u32 action = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    // (operator new does not come back without memory)
    gcall<entry::timed_state_ex_ctor>(ctx, action, brain, 1u, entry::k1150_action_range.get(), entry::k1150_action_angle.get());
    set(node, k1150::action, action);
    timed_state_configure_for(ctx, brain, action);
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    behaviour_release_children(ctx, node, false);
    if (const u32 action = get(node, k1150::action)) {
        gcall_virtual(ctx, action, timed_state::DELETE);
        set(node, k1150::action, 0u);
    }
    gcall_virtual(ctx, owner_of(node), node_entity::TARGET_SET, OBJECT_ID_NONE);
}
}  // namespace

// a0 node memory, a1 navigation brain.
GUEST_FUNCTION(kind1150_ctor, 0x08998220) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), (u32)KIND);
    set(node, k1150::state_time, 0.0f);
    const Vec3 zero = vec3_at(entry::vec3_zero);
    vec3_put(node + k1150::aim, zero);
    vec3_put(node + k1150::graph_point, zero);
    set(node, k1150::check_time, 0.0f);
    vec3_put(node + k1150::given_aim, zero);
    set(node, k1150::action, 0u);
    set(node, k1150::state, 0u);
    set(node, k1150::aim_valid, u8{0});
    set(node, k1150::direct, u8{0});
    set(node, logic_node::vtable, u32{entry::kind1150_vtable});
    ctx.v0() = node;
}

// a0 node; v0 = 1 (the timed state is made and configured).
GUEST_REGION(kind1150_start, 0x089982C8, 0x08998394, 0x089983C4) {
    const auto at = GUEST_LABEL(kind1150_start);
    if (at != kind1150_start_label::at_089982C8) label_fatal(ctx, at);  // inside the configuration
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node: the children go back, the timed state goes and the owner's target is cleared.
GUEST_REGION(kind1150_stop, 0x08998404, 0x0899845C) {
    const auto at = GUEST_LABEL(kind1150_stop);
    if (at != kind1150_stop_label::at_08998404) label_fatal(ctx, at);  // the children's loop
    stop(ctx, ctx.a0());
}

// a0 node, f12 time step.
GUEST_REGION(kind1150_step_action, 0x0899849C, 0x08998578) {
    const auto at = GUEST_LABEL(kind1150_step_action);
    if (at != kind1150_step_action_label::at_0899849C) label_fatal(ctx, at);  // the offset lives in the frame
    step_action(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 time step.
GUEST_REGION(kind1150_update, 0x089985B4, 0x089985F0, 0x08998768, 0x089987DC, 0x089987F4, 0x089987FC, 0x089988D0, 0x089988FC, 0x08998974, 0x08998998) {
    const UL at = GUEST_LABEL(kind1150_update);
    if (at != UL::at_089985B4) label_fatal(ctx, at);  // the state actions hold the node and the position
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node; v0 = 1 when the owner's leader chain reaches a qualifying object.
GUEST_REGION(kind1150_keeps_target, 0x089989C8, 0x089989F4, 0x08998AF8) {
    const KL at = GUEST_LABEL(kind1150_keeps_target);
    if (at != KL::at_089989C8) label_fatal(ctx, at);  // the walk holds the ids in registers
    ctx.v0() = keeps_target(ctx, ctx.a0()) ? 1u : 0u;
}

// a0 node, a1 target object.
GUEST_REGION(kind1150_aim, 0x08998B2C, 0x08998C7C) {
    const auto at = GUEST_LABEL(kind1150_aim);
    if (at != kind1150_aim_label::at_08998B2C) label_fatal(ctx, at);  // the graph node is in a register
    aim(ctx, ctx.a0(), ctx.a1());
}

// a0 node, a1 new state.
GUEST_REGION(kind1150_set_state, 0x08998CB4, 0x08998CF4, 0x08998CF8, 0x08998D24, 0x08998D2C, 0x08998D30, 0x08998D40, 0x08998DB4, 0x08998DBC, 0x08998DCC) {
    const SL at = GUEST_LABEL(kind1150_set_state);
    if (at != SL::at_08998CB4) label_fatal(ctx, at);  // the actions run between the exit and the entry
    change_state(ctx, ctx.a0(), (i32)ctx.a1());
}

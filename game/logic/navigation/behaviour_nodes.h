// What the behaviour nodes of the second kind factory share: their agent and its entity, the
// entity's position, the state-action tables of the game data (a code address per state, 0 for
// none) and the ways a node hands its children back to the agent.
#pragma once
#include <cmath>
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/graph_query.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/objects/objects.h"
#include "game/toolkit/guest_global.h"

namespace behaviour_node {
constexpr i32 KIND_DIRECTIVE = 1059, KIND_PATROL = 1113, KIND_ENGAGE = 1161, KIND_ROAM = 1162, KIND_ROUTE = 1163;
}  // namespace behaviour_node

// ---- EngageTargetNode (on the kind-C base) --------------------------------------------------------
namespace engage_node {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> approach_radius;
constexpr Field<float, 40> hold_radius;
constexpr Field<u8, 44> target_valid;  // the burst state's permission
constexpr u32 target_point = 48;       // 3 x f32
constexpr u32 approach_point = 60;     // 3 x f32
constexpr Field<u8, 72> steer_wanted;
constexpr Field<u8, 73> facing_reached;
constexpr Field<float, 76> move_timer;
constexpr u32 last_sent = 80;  // 3 x f32
constexpr Field<float, 92> state_timer;
constexpr Field<u32, 96> burst;  // its TimedStateEx, or 0
constexpr Field<float, 100> cone_cos;
constexpr Field<float, 104> burst_half_angle;
constexpr u32 size = 108;
static_assert(fields_fit(size, state, approach_radius, hold_radius, target_valid, steer_wanted, facing_reached, move_timer,
                         state_timer, burst, cone_cos, burst_half_angle));
constexpr u32 STATES = 8;
constexpr i32 GIVEN_UP = 3, TARGET_LOST = 6;
}  // namespace engage_node

// ---- RoamNode (on the plain intermediate base) ----------------------------------------------------
namespace roam_node {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> wait_timer;
constexpr Field<float, 40> roam_timer;
constexpr u32 direction = 44;  // 3 x f32, second component 0
constexpr Field<u8, 56> steering;
constexpr Field<u8, 57> facing;
constexpr u32 size = 60;
static_assert(fields_fit(size, state, wait_timer, roam_timer, steering, facing));
constexpr u32 STATES = 5;
}  // namespace roam_node

// ---- PatrolNode (on the second intermediate base) -------------------------------------------------
namespace patrol_node {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> state_timer;
constexpr Field<u8, 40> engaged;
constexpr u32 size = 44;
static_assert(fields_fit(size, state, state_timer, engaged));
constexpr u32 STATES = 6;
constexpr Field<float, 360> OBJECT_SIZE;  // of the entity and of the object asking for room
}  // namespace patrol_node

// ---- DirectiveNode (on the state base: state, posted state, reported byte) ------------------------
namespace directive_node {
constexpr u32 STATES = 15;
constexpr i32 START = 3;
}  // namespace directive_node

inline u32 behaviour_agent(u32 node) { return get(node, logic_node::receiver); }
inline u32 behaviour_entity(u32 node) {
    const u32 agent = behaviour_agent(node);
    return agent != 0 ? get(agent, node_agent::entity) : 0u;
}
// The address of the three floats of an object's position (through its placement base).
inline u32 object_position_ref(CpuContext& ctx, u32 obj) {
    return gcall_virtual(ctx, object_root_of(obj, Flavour::shared), nav_entity::POSITION);
}
inline u32 object_rotation_ref(CpuContext& ctx, u32 obj) {
    return gcall_virtual(ctx, object_root_of(obj, Flavour::shared), nav_entity::ROTATION);
}
// The facing: the third column of the rotation.
inline Vec3 object_facing(CpuContext& ctx, u32 obj) {
    const u32 m = object_rotation_ref(ctx, obj);
    const Mat3 r = mat3_at(m);
    return Vec3{r.m[2], r.m[5], r.m[8]};

}

// The word of state `s` in an action table of `count` states; 0 (no action) outside it. The
// tables are the image's: only a state inside one asks where the image keeps it.
inline u32 state_action(const ImageData& table, u32 count, i32 s) {
    return s >= 0 && (u32)s < count ? rd32(table + 4 * (u32)s) : 0u;
}

// A new child of `kind` made through the agent, activated and appended; 0 when none was made.
inline u32 behaviour_add_child(CpuContext& ctx, u32 node, i32 kind) {
    return gcall<entry::node_spawn_child>(ctx, node, (u32)kind, 0u, 1u);
}
// The first direct child of `kind`, stopped and given back to the agent.
inline void behaviour_release_child(CpuContext& ctx, u32 node, i32 kind) {
    const u32 c = gcall<entry::node_find_child>(ctx, node, node, (u32)kind, 0u);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, node, c);
    gcall<entry::node_propagate_state>(ctx, c);
    receiver_release_node(ctx, behaviour_agent(node), c);
}
// Every child given back to the agent; `stop` runs each one's stop first.
inline void behaviour_release_children(CpuContext& ctx, u32 node, bool stop) {
    LoopBound bound("behaviour node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        if (stop) gcall<entry::node_propagate_state>(ctx, c);
        receiver_release_node(ctx, behaviour_agent(node), c);
    }
}
// True when the first child is missing, done or failed.
inline bool behaviour_child_over(u32 node) {
    const u32 c = get(node, logic_node::first_child);
    return c == 0 || node_has(c, logic_node::FLAG_ENDED);
}
// The flat part of a vector (no vertical component), scaled to length 1 unless it is zero.
inline Vec3 flat_unit(Vec3 v) { return vec3_unit_or_zero(Vec3{v.x, 0.0f, v.z}); }
// Configures a timed state from the item definition of the vehicle state that the agent's id
// names, when the vehicle-state table holds one and the registry knows its class.
void timed_state_configure_for(CpuContext& ctx, u32 agent, u32 state);

// Record views of the roaming behaviour node (kind 1004) and the target placing node (kind 1006),
// what they read of the entity they drive and of the sensing records that give them targets, and
// the helpers both use: orders, the move child, and the destinations picked by game type.
#pragma once
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/core/sensors.h"
#include "game/math/geometry.h"

// The word both roaming kinds keep for the objective they last went to (999 = none).
namespace roam_node {
constexpr Field<u32, 40> destination_id;
}  // namespace roam_node

// ---- NodeKind1004: roams, chases, lingers and wanders (72 bytes) --------------------------------
namespace kind1004 {
constexpr Field<u32, 36> state;         // 0..5, the image's three tables give each its cases
constexpr Field<u32, 40> objective_id;  // the objective last roamed to, 999 = none (roam_node)
constexpr Field<u32, 44> target_id;     // 999 = none
constexpr Field<float, 48> linger_time;
constexpr u32 wander_dir = 52;          // three floats, y = 0
constexpr Field<float, 64> near_range;  // squared; kept for others, not read here
constexpr Field<float, 68> far_range;
constexpr u32 size = 72;
static_assert(fields_fit(size, state, objective_id, target_id, linger_time, near_range, far_range));
static_assert(wander_dir + 12 == 64);
constexpr u32 STATE_COUNT = 6;
constexpr i32 KIND = 1004;
constexpr i32 KIND_FIGHT = 1002;  // the companion child of the chase, linger and wander states
constexpr u32 CHASE_TRIES = 6;    // graph nodes drawn at most for one game-type-3 destination
constexpr u32 CHASE_QUERIES = 2;  // route queries made at most for one
}  // namespace kind1004

// ---- NodeKind1006: keeps an attack target and places its owner around it (108 bytes) ---------
namespace kind1006 {
constexpr Field<u32, 36> state;           // 0..7, the image's three tables give each its cases
constexpr Field<u32, 40> destination_id;  // roam_node::destination_id
constexpr Field<u32, 44> target_id;       // 999 = none
constexpr u32 spare_vector = 52;          // three floats nothing here reads
constexpr Field<u32, 64> spare_word;
constexpr Field<float, 68> range_a;  // squared ranges around the current target
constexpr Field<float, 72> range_b;
constexpr Field<float, 76> replan_time;
constexpr Field<float, 80> target_dist_sq;  // horizontal
constexpr Field<float, 84> run_time;        // counted, not read
constexpr Field<float, 88> reselect_time;
constexpr Field<float, 92> countdown;
constexpr Field<float, 96> backoff_duration;
constexpr Field<float, 100> backoff_time;
constexpr Field<u32, 104> target_flags;  // TARGET_* below
constexpr u32 size = 108;
static_assert(fields_fit(size, state, destination_id, target_id, spare_word, range_a, range_b, replan_time, target_dist_sq,
                         run_time, reselect_time, countdown, backoff_duration, backoff_time, target_flags));
static_assert(spare_vector + 12 == 64 && destination_id.offset == roam_node::destination_id.offset);
constexpr u32 TARGET_POST = 1u;     // taken as a post, or adopted while of the post type
constexpr u32 TARGET_VEHICLE = 2u;
constexpr u32 TARGET_REPLAN = 4u;
constexpr u32 TARGET_CLOSE = 8u;
constexpr u32 STATE_COUNT = 8;
constexpr i32 KIND = 1006;
constexpr u32 PICK_DRAWS = 3;        // graph nodes drawn at most for one game-type-3 destination
constexpr VOff TARGET_CHANGED = 0x30_vb;  // on the node itself: (new target id)
constexpr VOff ENGAGEMENT = 0x15C_vb;     // on a carrier: () -> the id it is engaged with
constexpr VOff FACING = 0x38_vb;          // on a target's first base: () -> address of three floats
constexpr u32 TARGET_DROPPED = 0x10u;     // bit of a target's word +192
constexpr u32 SPECIAL_DEFINITION = 0x3165C914u;
constexpr Field<float, 44> life_scale;    // on an owner's first base: what its life is measured by
}  // namespace kind1006

// What the roaming node reads of the entity it drives (beyond `mover` and `attacker`).
namespace roamer {
constexpr Field<u32, 4> team;        // a team code; two entities with one code are on one team
constexpr Field<u32, 32> side;       // on a home marker: the side it belongs to
constexpr Field<u32, 148> home_team; // on an objective: the team code it counts as home for
constexpr Field<u32, 156> zone_id;   // 999 = none
constexpr Field<u32, 160> zone2_id;
constexpr Field<u32, 32> member_word;  // on a member: 999 = takes no part
constexpr Field<u32, 192> flags;
constexpr u32 NOT_A_DESTINATION = 8u;  // bit of `flags`
constexpr VOff ZONE_CONTAINS = 0x98_vb;  // on a zone: (address of a point) -> non-zero inside
}  // namespace roamer

// The controller's sensing record (the receiver's word +44); its sightings are percepts.
namespace roam_sensing {
constexpr Field<u32, 4> sensor;  // the record the nearest-sighting queries take
constexpr u32 TYPE_VEHICLE_A = 0x8014, TYPE_VEHICLE_B = 0x801E, TYPE_VEHICLE_C = 0x801D;
constexpr u32 TYPE_POST = 0x8002, TYPE_FIGHTER = 0x8004;
}  // namespace roam_sensing
inline bool roam_vehicle_type(u32 type) {
    return type == roam_sensing::TYPE_VEHICLE_A || type == roam_sensing::TYPE_VEHICLE_B || type == roam_sensing::TYPE_VEHICLE_C;
}

// A vehicle's size record: the first base's word +4 names a record whose word +16 is its box.
namespace vehicle_box {
constexpr Field<u32, 4> shape;    // on the first base
constexpr Field<u32, 16> box;     // on the shape record
constexpr Field<float, 4> lo_x;   // on the box
constexpr Field<float, 8> hi_x;
constexpr Field<float, 12> lo_y;
constexpr Field<float, 16> hi_y;
constexpr Field<float, 20> lo_z;
constexpr Field<float, 24> hi_z;
}  // namespace vehicle_box

// The diagonal of the box of the vehicle with object id `id`; false when the vehicle, its shape
// record or its box cannot be found.
bool vehicle_box_diagonal(u32 id, float& diagonal);

// ---- Helpers the roaming kinds share (roam_shared.cpp) -------------------------------------------
// (The owner of a node's controller is `target_node_owner`, attack_nodes.h.)
// An object of table P by id, 0 when none (or for 999).
u32 roam_find_target(CpuContext& ctx, u32 id);
// The node's kind-1001 child, or 0.
u32 roam_move_child(CpuContext& ctx, u32 node);
// A kind-1001 child walking the owner to `point` (mode bytes 0 and `mode_b`, as a child); the
// order's answer, 1 when it went out.
u32 roam_order_to(CpuContext& ctx, u32 node, Vec3 point, u8 mode_b, float param);
// The kind-1001 child detached, its state passed on and handed back through the controller.
void roam_end_order(CpuContext& ctx, u32 node);
// What object_team_get answers for an object's second base.
u32 roam_team_of(CpuContext& ctx, u32 obj);

// Destination picks by the session's game type; each writes the point into `position` and
// returns non-zero on success.
// Game type 3: up to `draws` graph nodes and two route queries; a point is taken when the
// owner's zone accepts it or, without a zone, when no marker of another side lies within
// `clearance` (squared). The query lives for the call only.
u32 roam_pick_graph_node(CpuContext& ctx, u32 owner, u32 position, u32 draws, float clearance);
// Game type 5: a team mate of the owner among the first half of the session's count; with
// `strict`, members marked as no destination and members outside the owner's zone are passed.
u32 roam_pick_member(CpuContext& ctx, u32 owner, u32 position, bool strict);
// Other game types: an objective other than the node's last one (roam_node::destination_id),
// which it then becomes.
u32 roam_pick_objective(CpuContext& ctx, u32 node, u32 owner, u32 position);

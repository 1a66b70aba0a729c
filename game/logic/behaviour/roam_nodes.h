// Record views of the roaming behaviour node (kind 1004) and what it reads of the entity it
// drives and of the sensing records that give it targets.
#pragma once
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/core/sensors.h"

// ---- NodeKind1004: roams, chases, lingers and wanders (72 bytes) --------------------------------
namespace kind1004 {
constexpr Field<u32, 36> state;         // 0..5, the image's three tables give each its cases
constexpr Field<u32, 40> objective_id;  // the objective last roamed to, 999 = none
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

// ---- NodeKind1006: keeps an attack target and places its owner around it ----------------------
namespace kind1006 {
constexpr Field<float, 68> range_a;  // squared ranges around the current target
constexpr Field<float, 72> range_b;
}  // namespace kind1006

// What the roaming node reads of the entity it drives (beyond `mover` and `attacker`).
namespace roamer {
constexpr Field<u32, 4> team;        // a team code; two entities with one code are on one team
constexpr Field<u32, 32> side;       // on a home marker: the side it belongs to
constexpr Field<u32, 148> home_team; // on an objective: the team code it counts as home for
constexpr Field<u32, 156> zone_id;   // 999 = none
constexpr Field<u32, 160> zone2_id;
constexpr Field<u32, 32> member_word;  // on a member: 999 = takes no part
constexpr VOff ZONE_CONTAINS = 0x98_vb;  // on a zone: (address of a point) -> non-zero inside
}  // namespace roamer

// The controller's sensing record (the receiver's word +44); its sightings are percepts.
namespace roam_sensing {
constexpr Field<u32, 4> sensor;  // the record the nearest-sighting queries take
constexpr u32 TYPE_VEHICLE_A = 0x8014, TYPE_VEHICLE_B = 0x801E, TYPE_VEHICLE_C = 0x801D;
}  // namespace roam_sensing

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

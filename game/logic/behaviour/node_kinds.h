// The record views and small helpers shared by the node classes of kinds 1000..1029: the
// behaviour-node base (kinds 1001..1010), the group strategy base (kinds 1012..1029), the group's
// member list, the stochastic mode chain both families drive, the move order they post, and the
// member objects they command.
#pragma once
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/objects/objects.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

// ---- KindBBase: a LogicNode plus the seconds it has run ----------------------------------------
namespace kind_b {
constexpr Field<u32, 8> controller;  // the receiver that made the node (LogicNode word +8)
constexpr Field<float, 32> elapsed;
constexpr u32 size = 36;
static_assert(fields_fit(size, controller, elapsed));

constexpr u32 FLAG_HOLD = logic_node::FLAG_FAILED;  // bit 3: no time counted, no state work
constexpr u32 CONTROLLER_RESET_OWNER = 4u;          // bit 2 of the controller's word +16
constexpr VOff OWNER_RESET = 0x88_vb;               // on the owner: (address of a vec3)
constexpr u16 MSG_REPORT = 0x805F;
constexpr u32 REPORT_SIZE = 4;
}  // namespace kind_b

// ---- The move order (message kind 0x8053): its 28-byte body --------------------------------------
namespace move_order {
constexpr u32 point = 0;  // three floats
constexpr Field<u8, 12> hold;         // handed to the member's mode slot
constexpr Field<u8, 13> fast;         // bit 0: the move goes at speed
constexpr Field<u32, 16> object_id;  // 999 = none
constexpr Field<float, 20> start_delay;
constexpr Field<float, 24> radius;
constexpr u32 size = 28;
static_assert(fields_fit(size, hold, fast, object_id, start_delay, radius));
constexpr u16 KIND = 0x8053;
constexpr i32 MOVE_NODE_KIND = 1001;  // the behaviour a member's receiver makes from it
}  // namespace move_order

// ---- ModeChain: the stochastic mode selector (24 bytes, operator new) -------------------------
namespace mode_chain {
constexpr Field<i32, 0> mode;
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> probabilities;  // count floats
constexpr Field<u32, 12> rows;          // count row pointers of count floats each
constexpr Field<u8, 16> holding;
constexpr Field<float, 20> countdown;
constexpr u32 size = 24;
static_assert(fields_fit(size, mode, count, probabilities, rows, holding, countdown));
}  // namespace mode_chain

// ---- The two kinds of group helper embedded in every KindABase -------------------------------
namespace node_id_set {  // 52 bytes at +68
constexpr Field<u32, 0> chain;
constexpr Field<u8, 48> waiting;
constexpr u32 size = 52;
static_assert(fields_fit(size, chain, waiting));
}  // namespace node_id_set
namespace member_group {  // 56 bytes at +120 and +176
constexpr Field<u32, 0> chain;
constexpr Field<u32, 4> list;  // the MemberList it works on, 0 = none
constexpr Field<u8, 8> abort;
constexpr u32 slots = 20;  // five member indices, 999 = none
constexpr Field<u32, 48> count;
constexpr Field<u32, 52> chosen;  // a member index, 999 = none
constexpr u32 size = 56;
static_assert(fields_fit(size, chain, list, abort, count, chosen));
}  // namespace member_group

// ---- KindABase: the group strategy node (240 bytes; derived classes add from +240) ------------
namespace kind_a {
constexpr Field<u32, 32> owner;  // the receiver that made it; its word +52 is the MemberList
constexpr Field<u32, 36> chain;  // the class's ModeChain, 0 in the base
constexpr Field<u8, 40> destination_ordered;
constexpr Field<u8, 41> formation_ordered;
constexpr Field<u8, 42> roles_assigned;
constexpr u32 last_destination = 44;  // three floats
constexpr Field<float, 56> since_destination;
constexpr Field<float, 60> forming_time;
constexpr Field<float, 64> since_reslot;
constexpr u32 id_set = 68;
constexpr u32 group_a = 120;
constexpr u32 group_b = 176;
constexpr Field<u8, 232> announcing;
constexpr Field<float, 236> announce_countdown;
constexpr u32 size = 240;
static_assert(fields_fit(size, owner, chain, destination_ordered, formation_ordered, roles_assigned, since_destination,
                         forming_time, since_reslot, announcing, announce_countdown));
static_assert(id_set + node_id_set::size <= group_a && group_a + member_group::size == group_b &&
              group_b + member_group::size <= 232);

// Slots the base calls on its own node (byte offsets).
constexpr VOff PRE_UPDATE = 0x48_vb;  // (f12 dt)
constexpr VOff REPLAN = 0x58_vb;      // before new orders, after a mode change
}  // namespace kind_a

// ---- MemberList: the group record (the word +52 of a kind-A node's owner) ---------------------
namespace member_list {
constexpr Field<u32, 60> owner;         // the group's logic node, 0 = none yet
constexpr Field<u32, 64> team;
constexpr Field<u8, 73> formed;
constexpr Field<u8, 75> byte_75;
constexpr Field<u8, 76> byte_76;
constexpr Field<u8, 78> objects_changed;
constexpr Field<float, 80> strength;
constexpr Field<float, 84> kind_time;
constexpr Field<u32, 88> goal_id;       // 999 = a position goal
constexpr u32 goal_position = 92;       // three floats
constexpr Field<i32, 104> tracked_kind;  // the kind of the group's strategy node
constexpr Field<u32, 108> order_word;
constexpr Field<float, 112> heading;
constexpr u32 centre = 116;     // three floats
constexpr u32 formation = 128;  // its first word is the shape
constexpr Field<u32, 128> formation_shape;
constexpr Field<u32, 180> placement_mode;  // word +52 of the formation, its primary spot count
constexpr u32 ids = 192;  // MAX_MEMBERS ids, 999 = empty
constexpr Field<u32, 212> count;
constexpr u32 slot_floats = 216;  // MAX_MEMBERS floats, moved with their ids
constexpr u32 slot_bytes = 236;   // MAX_MEMBERS bytes, moved with their ids
constexpr u32 objects = 244;  // MAX_MEMBERS words: the object held for each member, 0 = none
constexpr u32 scores = 264;   // floats
constexpr Field<u8, 281> reform;
constexpr u32 MAX_MEMBERS = 5;
}  // namespace member_list

// ---- A member of a group (an entity of the member table J) -------------------------------------
namespace member {
constexpr Field<u32, 32> id_word;    // 1000..99999: a member that takes no group orders
constexpr Field<u8, 128> replan;     // the leader asks its strategy for a re-plan
constexpr Field<u32, 200> receiver;  // its MsgReceiver, 0 = it takes no messages
constexpr u32 FIRST_BASE_BACK = 12;  // the table word that gives the offset of its first virtual base
constexpr VOff POSITION = 0x14_vb;   // on the first virtual base: address of three floats
}  // namespace member

// ---- NodeKind1001: walks its owner to a point (196 bytes over pool memory) ---------------------
namespace kind1001 {
constexpr Field<u32, 36> move_flags;  // MOVE_* below
constexpr Field<u16, 40> graph_node;  // the graph node walked to, NO_NODE = none
constexpr Field<u16, 42> path_pos;    // index into the route, NO_NODE = route over or unusable
constexpr u32 query = 44;             // a GraphQuery (game/logic/navigation/graph_query.h)
constexpr u32 destination = 56;       // the query's end point: where the order goes
constexpr u32 progress_mark = 88;     // three floats
constexpr u32 heading = 100;          // three floats
constexpr Field<float, 112> speed;
constexpr Field<float, 116> stuck_time;
constexpr Field<float, 120> order_time;
constexpr Field<float, 124> start_delay;
constexpr Field<float, 128> move_time;
constexpr Field<float, 132> radius;
constexpr Field<float, 136> radius_sq;
constexpr Field<float, 140> detour_time;
constexpr Field<float, 144> avoid_time;
constexpr Field<float, 148> crossing_time;
constexpr u32 aim = 152;        // three floats
constexpr u32 direction = 164;  // three floats
constexpr u32 waypoint = 176;   // three floats
constexpr Field<float, 188> aim_dist_sq;
constexpr Field<float, 192> report_countdown;
constexpr u32 size = 196;
static_assert(fields_fit(size, move_flags, graph_node, path_pos, speed, stuck_time, order_time, start_delay, move_time,
                         radius, radius_sq, detour_time, avoid_time, crossing_time, aim_dist_sq, report_countdown));
static_assert(aim + 12 == direction && direction + 12 == waypoint && waypoint + 12 == 188);

constexpr u32 MOVE_STUCK = 1u;          // the stuck report went out
constexpr u32 MOVE_FAST = 2u;           // the order's second mode byte, bit 0: picks the speed
constexpr u32 MOVE_GOAL_OWNED = 8u;     // the group's goal is a live object: any destination goes
constexpr u32 MOVE_FINAL_LEG = 0x10u;   // the waypoint is the destination
constexpr u32 MOVE_AIM_ON_WAYPOINT = 0x20u;
constexpr u32 MOVE_ORDER_TAKEN = 0x40u;
constexpr u16 NO_NODE = 0xFFFFu;
constexpr i32 KIND = 1001;
constexpr u16 MSG_IGNORED = 0x8054;
constexpr u16 MSG_FACING = 0x8050;
constexpr u32 FACING_SIZE = 16;
constexpr u32 FACING_TAG = 0x0035807Du;
constexpr u32 FACING_AHEAD = 35, FACING_BEHIND = 36;
constexpr i32 GROUP_KIND_TARGET_HOLD = 1017;
}  // namespace kind1001

// The facing message's body (FACING_SIZE bytes): the sender clears bit 0 of the first and third
// words, then writes the tag and the event.
namespace facing_body {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> tag;  // kind1001::FACING_TAG
constexpr Field<u32, 8> word8;
constexpr Field<u32, 12> event;
constexpr u32 size = 16;
static_assert(fields_fit(size, word0, tag, word8, event) && size == kind1001::FACING_SIZE);
}  // namespace facing_body

// ---- NodeKind1000: the behaviour root of one entity (204 bytes) --------------------------------
namespace kind1000 {
constexpr Field<u32, 32> moved;  // set by a move order
constexpr Field<float, 36> regroup_time;
constexpr Field<u8, 40> sidestepping;
constexpr u32 anchor = 44;  // three floats
constexpr Field<float, 56> last_life;
constexpr u32 history = 60;  // HISTORY_MAX entries of pain_entry below
constexpr Field<u32, 180> history_count;
constexpr Field<u8, 184> pain_held;
constexpr Field<float, 188> pain_held_time;
constexpr Field<float, 192> class6_delay;
constexpr Field<float, 196> class7_delay;
constexpr Field<u8, 200> threat_standing;
constexpr u32 size = 204;
static_assert(fields_fit(size, moved, regroup_time, sidestepping, last_life, history_count, pain_held, pain_held_time,
                         class6_delay, class7_delay, threat_standing));
constexpr u32 HISTORY_MAX = 15;
constexpr u32 HISTORY_ENTRY = 8;
// One history entry: how long ago the owner lost life, and how much.
namespace pain_entry {
constexpr Field<float, 0> age;
constexpr Field<float, 4> amount;
static_assert(fields_fit(HISTORY_ENTRY, age, amount));
}  // namespace pain_entry

constexpr i32 KIND = 1000;
constexpr u16 MSG_FIRST = 0x8053;
constexpr u32 MSG_COUNT = 11;
}  // namespace kind1000

// ---- NodeKind1008: random ground points as target orders (44 bytes) ---------------------------
namespace kind1008 {
constexpr Field<i32, 36> state;
constexpr Field<float, 40> interval;  // seconds the waiting state lasts
constexpr u32 size = 44;
static_assert(fields_fit(size, state, interval));
constexpr i32 KIND = 1008;
constexpr i32 WAITING = 1, ORDERING = 2;
}  // namespace kind1008

// ---- NodeKind1009: engages one target (68 bytes) -------------------------------------------------
namespace kind1009 {
constexpr Field<u32, 36> state;  // 0..5, the image's three tables give each its cases
constexpr Field<u32, 40> target_id;  // 999 = none
constexpr Field<float, 44> param_a;
constexpr Field<float, 48> param_b;
constexpr Field<float, 52> range_time;
constexpr Field<float, 56> target_dist_sq;
constexpr Field<float, 60> engaged_time;
constexpr Field<u32, 64> range_flags;  // RANGE_* below
constexpr u32 size = 68;
static_assert(fields_fit(size, state, target_id, param_a, param_b, range_time, target_dist_sq, engaged_time, range_flags));
constexpr u32 RANGE_SPOT = 1u;       // the target's type id is TYPE_SPOT
constexpr u32 RANGE_FRESH = 2u;      // cleared by a take-over
constexpr u32 RANGE_REAPPROACH = 4u;
constexpr u32 RANGE_IN = 8u;
constexpr u32 STATE_COUNT = 6;
constexpr i32 KIND = 1009;
constexpr u16 MSG_ENGAGE = 0x805C;
constexpr u32 ENGAGE_SIZE = 4;
constexpr u16 TYPE_SPOT = 0x8002;
constexpr VOff ENTITY_TARGET = 0x15C_vb;  // on the owner's entity: () -> the id it engages
constexpr VOff TARGET_VETO = 0x1C_vb;     // on the target: () -> non-zero to refuse
}  // namespace kind1009
// ---- NodeKind1005: walks its owner round a path's waypoints (56 bytes over pool memory) --------
namespace kind1005 {
constexpr Field<i32, 36> mode;  // MODE_* below
constexpr Field<float, 40> wait;  // seconds to stay on the current waypoint
constexpr Field<u32, 44> path_id;
constexpr Field<u32, 48> waypoint_id;
constexpr Field<u32, 52> previous_id;
constexpr u32 size = 56;
static_assert(fields_fit(size, mode, wait, path_id, waypoint_id, previous_id));
constexpr i32 MODE_START = 0, MODE_WAIT = 1, MODE_MOVE = 2;
constexpr u32 NONE = 999;
constexpr i32 KIND = 1005;
constexpr u16 MSG_PATH = 0x8057;  // body word 0: the new path id
}  // namespace kind1005
// The direction a packed waypoint orientation faces (the third column of its rotation).
Vec3 kind1005_facing(u32 packed);

// ---- NodeKind1003: takes its owner to an object that should take it in (44 bytes) ---------------
namespace kind1003 {
constexpr Field<u32, 36> object_id;  // 999 = none
constexpr Field<u8, 40> spare;
constexpr u32 size = 44;
static_assert(fields_fit(size, object_id, spare));
constexpr u32 NONE = 999;
constexpr i32 KIND = 1003;
constexpr u16 MSG_OBJECT = 0x8055;  // body word 0: the object's id
}  // namespace kind1003

// ---- What the behaviour nodes read and write on the entity they drive ---------------------------
namespace mover {
constexpr Field<u32, 4> side;           // two entities of one side share this word
constexpr Field<u8, 128> stuck;         // set by a mover that got stuck, cleared by a new route
constexpr Field<u16, 130> last_node;    // the graph node it was last steered through
constexpr Field<u32, 192> state;        // STATE_* below
constexpr Field<u32, 272> vehicle_id;   // 999 = none
constexpr Field<u32, 300> group_id;     // resolved with resolve_id300
constexpr Field<u8, 305> walking;       // 1 while a kind-1001 node walks it
constexpr Field<float, 392> slowed;
constexpr Field<u32, 464> carried_items;  // on its carrier object
constexpr u32 STATE_NO_TURN = 2u;
constexpr VOff VELOCITY = 0x38_vb;  // () -> address of three floats
constexpr VOff MOVE = 0x88_vb;      // (address of a velocity)
constexpr VOff MODE = 0x98_vb;      // (byte)
constexpr VOff CARRIER_ORIENTATION = 0x68_vb;  // on the carrier: () -> nine floats
constexpr VOff TARGET_ID = 0xBC_vb; // () -> an object id, 999 = none
constexpr VOff ORIENTATION = 0x18_vb;  // on the first virtual base: () -> nine floats
constexpr VOff ACTIVE = 0x3C_vb;       // on the second virtual base: () -> non-zero while active
constexpr u32 HEALTH = 40;             // float on the first virtual base
}  // namespace mover

// The group record an entity's word +300 names.
namespace mover_group {
constexpr Field<u32, 4> id;
constexpr Field<u32, 88> goal_id;  // 999 = none
constexpr Field<i32, 104> kind;    // the kind of its strategy node
}  // namespace mover_group

// The group record of a kind-A node (its owner's word +52), or 0 without an owner.
inline u32 kind_a_list(u32 node) {
    const u32 owner = get(node, kind_a::owner);
    return owner != 0 ? get(owner, logic_receiver::owner) : 0u;
}
// The address of an entity's position, asked of its first virtual base.
inline u32 member_position(CpuContext& ctx, u32 obj) {
    const u32 base = obj + rd32(rd32(obj) - member::FIRST_BASE_BACK);
    return gcall_virtual(ctx, base, member::POSITION);
}
// The health of an entity (a float of its shared root).
inline float member_health(u32 obj) { return rdf(object_root_of(obj, Flavour::shared) + mover::HEALTH); }
// An entity's object id, from its id base.
inline u32 member_object_id(u32 obj) { return get(object_root_of(obj, Flavour::id_vbase), oroot::id); }
inline float dist2(u32 a, u32 b) {
    float s = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(a + 4 * i) - rdf(b + 4 * i);
        s += d * d;
    }
    return s;
}
inline void vec3_copy(u32 to, u32 from) {
    for (u32 i = 0; i < 3; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// A move order taken from the message pool with its body filled (bytes +14 and +15 keep what
// the buffer held), or 0 when the pool has none. The sender posts it and releases it.
u32 move_order_new(CpuContext& ctx, u32 point, u8 hold, u8 fast, u32 object_id, float start_delay, float radius);

// Each child detached and handed back through the controller, first child first.
void kind_b_release_children(CpuContext& ctx, u32 node);
// The teardown every behaviour class repeats in its own virtual operation: each child goes back
// through the controller, then the owner is reset when the controller asks for it.
void kind_b_teardown(CpuContext& ctx, u32 node);

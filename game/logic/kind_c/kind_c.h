// The record views every node class of the kind families shares: the node as those classes see
// it (the brain at +8 and the class-table slots of the node protocol), the state base with its
// pending state and report flag, the group event message, the owning entity's two virtual bases,
// and the path objects and their records that several kinds walk.
#pragma once
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// ---- The node record of every kind class (32 bytes, LogicNode's layout) -------------------------
namespace kind_c {
constexpr Field<u32, 8> brain;  // the NodeBrain that made the node (LogicNode word +8)
constexpr u32 size = logic_node::size;

// Class-table slots of the node protocol (byte offsets).
constexpr VOff HANDLE_MESSAGE = logic_node::ON_MESSAGE;  // (message) -> taken
constexpr VOff START = logic_node::ON_ACTIVATE;          // () -> success
constexpr VOff STOP = logic_node::ON_DEACTIVATE;
constexpr VOff PAUSE = logic_node::ON_SUSPEND;
constexpr VOff RESUME = logic_node::ON_RESUME;
constexpr VOff UPDATE = logic_node::UPDATE;              // (f12 dt)
constexpr VOff UPDATE_SECOND = logic_node::UPDATE_LATE;  // (f12 dt)
constexpr VOff SET_STATE = 0x30_vb;                      // (state, argument, message)
constexpr VOff NEXT_KIND = 0x34_vb;                      // (state) -> kind of its child, 0 = none
}  // namespace kind_c

// ---- NodeBrain: the brain as the node base sees it ------------------------------------------------
namespace node_brain {
constexpr Field<u32, 52> owner = receiver_c::owner;              // the owning entity
constexpr Field<u32, 56> group_id = receiver_c::side_object_id;  // its commander's id, 999 = none
// The movement request the nodes write (the flyer receiver's layout).
constexpr Field<u32, 4> unit_id = msg_receiver::owner_id;              // 999 = none
constexpr Field<u32, 44> tracker = logic_receiver::sensor_set;          // its TargetTracker
constexpr Field<float, 84> hold_pitch = vehicle_receiver::aim_pitch;    // kept while not holding
constexpr Field<float, 88> hold_yaw = vehicle_receiver::aim_yaw;
constexpr u32 look_dir = vehicle_receiver::aim_direction;              // three floats
constexpr Field<u32, 104> mode = vehicle_receiver::aim_flags;          // HOLD, LOOK below
constexpr u32 zone_skip = 68;                                          // record whose word +4 is skipped
constexpr Field<u32, 112> mode_argument;                               // cleared by mode MODE_CLEARS
constexpr Field<float, 120> speed_min = flyer_receiver::speed_cap;
constexpr Field<float, 124> speed_max = flyer_receiver::speed_b;       // requests are clamped to it
constexpr Field<float, 128> speed = flyer_receiver::speed;             // current speed
constexpr Field<float, 136> speed_wanted = flyer_receiver::desired_speed;
constexpr u32 move_dir = flyer_receiver::velocity;                     // three floats
constexpr Field<u32, 156> flags = flyer_receiver::behaviour_flags;     // FLAG_* below
constexpr u32 FLAG_MARKED = 0x10u;                                     // set by message 0x8093
constexpr u32 HOLD = vehicle_receiver::TAKE_OVER, LOOK = vehicle_receiver::AIM_ALONG;
constexpr u32 MODE_CLEARS = 2;
constexpr VOff CREATE_NODE = msg_receiver::CREATE_NODE;    // (kind, argument) -> node or 0
constexpr VOff RELEASE_NODE = msg_receiver::RELEASE_NODE;  // (address of a word holding the node)
}  // namespace node_brain

// ---- The owning entity (the brain's word +52) ---------------------------------------------------
namespace node_entity {
constexpr u32 FIRST_BASE_BACK = 12;     // class-table word that places the first virtual base
constexpr VOff POSITION = 0x14_vb;      // on the first base: address of three floats, y up
constexpr VOff ROTATION = 0x18_vb;      // on the first base: address of three 12-byte rows
constexpr VOff TARGET_GET = 0xBC_vb;    // () -> object id
constexpr VOff TARGET_SET = 0xC0_vb;    // (object id), 999 clears
constexpr VOff VELOCITY = 0x38_vb;      // () -> address of three floats
constexpr Field<u32, 200> receiver;     // its message receiver
constexpr Field<u32, 256> class_hash;   // the hash that names its class
constexpr Field<u32, 288> word_288 = link_flags::word;
constexpr Field<u32, 292> word_292;     // bit 0 set through the brain
constexpr Field<u32, 676> word_676;
constexpr Field<u32, 692> object_692;   // an object id it holds (its target), 999 = none
constexpr u32 WORD_292_BIT = 1u;
}  // namespace node_entity

// ---- TargetTracker: the brain's sensor set and its current target entry --------------------------
namespace target_tracker {
constexpr Field<u32, 4> view;  // its view sensor (percepts by source id), 0 = none
constexpr Field<u32, 24> entry = receiver_c_set::alert_record;  // 0 in nodes without one
constexpr Field<float, 28> value;  // the sensor set's spare word
}  // namespace target_tracker
namespace target_entry {
constexpr Field<u32, 0> word_0;
constexpr Field<u32, 4> object_id;  // 999 = none
constexpr Field<u32, 8> word_8;
constexpr Field<i32, 12> index;     // -1 = none
constexpr Field<u32, 16> word_16;
constexpr Field<u32, 20> word_20;
constexpr Field<u32, 24> word_24;
constexpr u32 point_a = 28, point_b = 40;  // three floats each
constexpr Field<u32, 52> word_52;
constexpr Field<u32, 56> word_56;
constexpr u32 size = 60;
static_assert(fields_fit(size, word_0, object_id, word_8, index, word_16, word_20, word_24, word_52, word_56));
}  // namespace target_entry

// ---- The state base (kind_c_mid_base_ctor) ------------------------------------------------------
namespace state_base {
constexpr Field<i32, 32> state;
constexpr Field<i32, 36> pending;  // 0 = nothing to deliver
constexpr Field<u8, 40> reported;  // report 1 went to the group and was not withdrawn yet
constexpr u32 size = 44;
static_assert(fields_fit(size, state, pending, reported));
}  // namespace state_base

// ---- ArgRecord: the optional record set_state takes with a state ----------------------------------
namespace arg_record {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 4> first;
constexpr Field<u32, 8> second;
constexpr u32 size = 12;
static_assert(fields_fit(size, tag, first, second));
}  // namespace arg_record

// What the state-child class writes into a child it has just made: a value from the state's
// record and whether the record carried the marking tag.
namespace spawned_child {
constexpr Field<u32, 36> value;
constexpr Field<u8, 40> tagged;
}  // namespace spawned_child

// ---- Reports to the group (resolve_id56) ---------------------------------------------------------
namespace group_report {
constexpr Field<u32, 0> code;
constexpr Field<u32, 4> entity_id;
constexpr u32 size = 8;
static_assert(fields_fit(size, code, entity_id));
constexpr u32 REACHED = 1;    // sent once, when the node reaches its class's report state
constexpr u32 WITHDRAWN = 2;  // sent by the stop of a node that had reported
constexpr u32 CHILD_ENDED = 10, EVENT_TAKEN = 11;
}  // namespace group_report

// ---- The group event (message kind 0x8095): its 12-byte body ------------------------------------
namespace group_event {
constexpr Field<u32, 0> event;      // 0..13
constexpr Field<u32, 4> object_id;  // 999 = none; event 8: a path object of table G
constexpr Field<u32, 8> word;
constexpr u32 size = 12;
static_assert(fields_fit(size, event, object_id, word));
constexpr u16 KIND = 0x8095;
constexpr u32 EVENT_COUNT = 14;  // the size of the state base's table
}  // namespace group_event

// ---- The action-done message's body: the finished action's name hash in its second word ---------
namespace action_done {
constexpr Field<u32, 4> name_hash;
constexpr u32 size = 8;
static_assert(fields_fit(size, name_hash));
}  // namespace action_done


// ---- PathObject: an object of id table G that nodes reserve and walk -----------------------------
namespace path_object {
constexpr Field<u32, 4> id;
constexpr Field<u16, 10> state;  // bit 0: being removed
constexpr Field<u32, 64> path_kind;
constexpr Field<u32, 68> record_count;
constexpr Field<u32, 72> records;   // guest address of record_count PathRecords
constexpr u32 fallback_point = 76;  // three floats
constexpr u32 origin = 112;         // three floats, added to every point
constexpr Field<u32, 124> linked_id;  // 999 = none
constexpr Field<u32, 132> use;        // USE_* below
constexpr Field<u32, 136> user_id;    // 999 = none
constexpr Field<u32, 140> flag_word;
constexpr u32 size = 144;
static_assert(fields_fit(size, id, state, path_kind, record_count, records, linked_id, use, user_id, flag_word));
constexpr u32 USE_FREE = 0, USE_TAKEN = 1, USE_LET_GO = 2;
}  // namespace path_object

// ---- PathRecord (28 bytes, in a PathObject's array) ---------------------------------------------
namespace path_record {
constexpr Field<u32, 4> point_count;
constexpr Field<u32, 8> points;     // point_count points of three floats, relative to the origin
constexpr Field<u32, 12> flags;     // a byte for each point: bit 0 marks a straight segment after it
constexpr Field<u32, 16> distances; // one float per point: the distance along the record so far
constexpr u32 size = 28;
static_assert(fields_fit(size, point_count, points, flags, distances));
constexpr u32 POINT_SIZE = 12;
constexpr u8 STRAIGHT = 1;
}  // namespace path_record

// The point of record `index` of a path object at distance s along it (the origin added), for the
// nodes that walk path records. A record that cannot be walked (index out of range, fewer than
// four points, arrays outside guest memory, distances that decrease) counts as ended: length 0
// and the fallback point of the image.
u32 path_walkable_record(u32 path, u32 index);      // the record's address, or 0
Vec3 path_record_point(u32 path, u32 record, u32 i);  // point i of a walkable record, origin added
float path_record_length(u32 path, u32 index);
Vec3 path_point_at(CpuContext& ctx, u32 path, u32 index, float s);

// ---- Kind 1159: the path follower that other nodes make as a child -----------------------------
namespace kind1159 {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;         // time in the current state
constexpr Field<float, 40> along;         // distance along the record
constexpr Field<float, 44> length;        // the record's usable length
constexpr Field<float, 48> join_distance; // from the unit to the target point when it was chosen
constexpr Field<u32, 52> path_id;         // in table G, 999 = none
constexpr Field<u32, 56> record;
constexpr u32 target = 60;                // three floats
constexpr Field<u32, 72> threat_id;       // kept for the threat search
constexpr Field<u32, 76> arrival;         // run on the unit as the node finishes (0: nothing)
constexpr u32 size = 80;
static_assert(fields_fit(size, state, timer, along, length, join_distance, path_id, record, threat_id, arrival));
}  // namespace kind1159

// The node's brain.
inline u32 kind_c_brain(u32 node) { return get(node, kind_c::brain); }
// The entity that owns the node's brain.
inline u32 kind_c_entity(u32 node) { return get(kind_c_brain(node), node_brain::owner); }
// An entity's object id, read from the base that its class table's word -16 places.
inline u32 node_entity_id(u32 entity) { return root_id(entity, Flavour::id_vbase); }
// Switches the node's state through its class's set_state.
inline void kind_c_set_state(CpuContext& ctx, u32 node, i32 state, u32 argument, u32 message = 0) {
    gcall_virtual(ctx, node, kind_c::SET_STATE, state, argument, message);
}

// A class derived from the state-child class: its constructor runs the state-child one with its
// kind and then stores its own table.
void state_child_derived_ctor(CpuContext& ctx, u32 node, u32 brain, u32 kind, u32 vtable);
// Whether the owner holds an object (its word +692) while its team value has bit 3: then the
// condition kinds post nothing.
bool owner_holds_on_team_bit3(CpuContext& ctx, u32 owner);

// The region of the owner's side as the roaming kinds see it: its centre (the image's zero vector
// when the side has none) and how strongly the brain is drawn back to it (0 when the region, or
// the default box of `side` x `height` x `side`, has no extent along some axis).
struct SideRegionPull {
    Vec3 centre;
    float pull;
};
SideRegionPull side_region_pull(CpuContext& ctx, u32 brain, u32 owner, float side, float height);

// The three gestures a unit plays, named by consecutive hashes from the first.
constexpr u32 NODE_GESTURE_FIRST = 0xCAD6D076u;
constexpr u32 NODE_GESTURES = 3;
inline bool node_is_gesture(u32 name) { return name - NODE_GESTURE_FIRST < NODE_GESTURES; }
// A message of `kind` without a body from the brain's unit (route word `route`), sent when the
// pool has one free.
void node_send_plain(CpuContext& ctx, u32 brain, u16 kind, u32 route = 2);
// Asks the brain's unit to play one of its gestures, drawn at random; nothing (and no draw) when
// the pool has no message free.
void node_send_gesture(CpuContext& ctx, u32 brain);

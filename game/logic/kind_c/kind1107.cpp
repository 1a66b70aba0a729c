// Kind 1107: moves the unit to a path object it reserves and rallies the groups near it. The node
// holds the object's id and a path index, keeps a timed action object that it steps toward the
// object's point every frame, runs a kind-1159 child along the path, tells the network layer where
// the unit is going and when it stops, announces the unit once it arrives, and orders the nearby
// groups while the child walks. Kind 1100 derives from it.
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/id_walk.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/kind_c/kind_c_children.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"

namespace {
using TL = kind1107_set_target_label;
using AL = kind1107_start_label;
using XL = kind1107_stop_label;
using UL = kind1107_update_label;
using RL = kind1107_rally_members_label;
using QL = kind1107_state_update_label;
using SL = kind1107_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<u32, 36> object_id;  // in table G, 999 = none
constexpr Field<u32, 40> path_index;
constexpr Field<u32, 44> action;     // the timed action object, 0 = none
constexpr Field<u8, 48> arrival_pending;
constexpr Field<u32, 52> follower;   // the kind-1159 child of the moving state, 0 when refused
constexpr Field<u8, 56> rallied;
constexpr Field<u8, 57> announced;
constexpr u32 size = 58;
static_assert(fields_fit(size, state, object_id, path_index, action, arrival_pending, follower, rallied, announced));
}  // namespace k

constexpr i32 S_WAIT = 0, S_MOVE = 1, S_DONE = 2;
constexpr u32 FOLLOWER_KIND = 1159;
constexpr i32 FOLLOWER_ARRIVED = 3, FOLLOWER_WALKING = 2;  // the child's states that this node watches
constexpr u16 MSG_MOVING = 0x8070;
constexpr u32 MOVING_PAYLOAD = 16;
constexpr u32 ACTION_TYPE_KEY = 0xD0CDC21Cu;
constexpr u32 ANNOUNCE_HASH = 0x819C26ACu;
constexpr u32 RALLY_ORDER = 0x59E0BD44u;
constexpr u32 RALLY_TEAM_BIT = 2u;
constexpr u32 RESERVED = 1, FREE = 0;
constexpr VOff GROUP_LIVE = 0x3C_vb;  // on a group object: () -> non-zero when it takes orders

namespace moving {  // the body of message 0x8070
constexpr Field<u8, 0> moving;
constexpr u32 point = 4;  // three floats
}  // namespace moving
constexpr Field<u32, 64> group_word_64;  // of a group object, compared with the owner's word +4
constexpr Field<u32, 4> owner_word_4;

u32 object_of(u32 node) { return id_table_find(entry::type803c_objects_by_id, get(node, k::object_id), true, Flavour::game); }
Vec3 world_point(u32 obj) { return vec3_at(obj + path_object::origin) + vec3_at(obj + path_object::fallback_point); }

void set_state(CpuContext& ctx, u32 node, i32 s) { kind_c_set_state(ctx, node, s, 0u); }

// Message 0x8070 for the brain's unit: whether it moves, and where to.
void send_moving(CpuContext& ctx, u32 node, u8 is_moving, Vec3 point) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_MOVING, MOVING_PAYLOAD, 0u, 0u);
    if (m == 0) return;
    const u32 body = get(m, netmsg::payload);
    set(body, moving::moving, is_moving);
    vec3_put(body + moving::point, point);
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(kind_c_brain(node), node_brain::unit_id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void set_target(u32 node, u32 id, u32 index) {
    set(node, k::path_index, index);
    set(node, k::object_id, id);
    if (id == OBJECT_ID_NONE) return;
    if (const u32 obj = object_of(node)) set(obj, path_object::use, RESERVED);
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    // Operator new never gives 0, so the node always has its action object.
    const u32 action = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    gcall<entry::timed_state_ex_ctor>(ctx, action, brain, 0u, entry::k1107_action_range.get(), entry::k1107_action_cone.get());
    set(node, k::action, action);
    const u32 id = get(brain, node_brain::unit_id);
    if (id == OBJECT_ID_NONE) return 1;
    const u32 unit = id_table_find(entry::vehicle_state_table, id, true, Flavour::id_vbase);
    if (unit == 0) return 1;
    const u32 ref = gcall<entry::class_ref_query>(ctx, unit);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, ACTION_TYPE_KEY, ref, frame.at(0)) != 0)
        gcall_virtual(ctx, action, timed_state::CONFIGURE, rd32(frame.at(0)));
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    LoopBound bound("kind 1107 children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, brain, c);
    }
    send_moving(ctx, node, 0, vec3_at(entry::vec3_zero));
    if (const u32 action = get(node, k::action)) gcall_virtual(ctx, action, timed_state::DELETE);
    set(node, k::action, 0u);
    if (const u32 obj = object_of(node)) {
        set(obj, path_object::user_id, OBJECT_ID_NONE);
        set(obj, path_object::use, FREE);
    }
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    const u32 action = get(node, k::action);
    const u32 obj = object_of(node);
    if (obj == 0) {
        gcall<entry::timed_state_step>(ctx, action, dt, u32{entry::vec3_zero}, u32{entry::vec3_zero}, 0u);
        return;
    }
    const u32 owner = kind_c_entity(node);
    const u32 rows = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), node_entity::ROTATION);
    GuestFrame frame(ctx, 24);
    const u32 facing = frame.at(0), offset = frame.at(12);
    const Mat3 r = mat3_at(rows);
    vec3_put(facing, Vec3{r.m[2], r.m[5], r.m[8]});

    const Vec3 point = world_point(obj);
    vec3_put(offset, point - owner_position(ctx, owner));
    gcall<entry::timed_state_step>(ctx, action, dt, facing, offset, 1u);
}

void announce(CpuContext& ctx, u32 node) {
    const u32 owner = kind_c_entity(node);
    if (object_of(node) == 0) return;
    gcall<entry::net_event_send_809d>(ctx, owner, ANNOUNCE_HASH, node_entity_id(owner), 1u);
    set(node, k::announced, u8{1});
}

void rally(CpuContext& ctx, u32 node) {
    const u32 obj = object_of(node);
    if (obj == 0) return;
    const Vec3 p = world_point(obj);
    const u32 owner = kind_c_entity(node);
    KindIdWalk walk(ctx, entry::type800b_objects_by_id, true, Flavour::game);
    for (u32 m = walk.next(); m != 0; m = walk.next()) {
        if (gcall_virtual(ctx, m, GROUP_LIVE) == 0) continue;
        if ((gcall<entry::member_list_first_team>(ctx, m) & RALLY_TEAM_BIT) == 0) continue;
        if (get(m, group_word_64) == get(owner, owner_word_4)) continue;
        const Vec3 q = vec3_at(gcall<entry::member_list_first_call>(ctx, m));
        const float dx = p.x - q.x, dz = p.z - q.z;
        if (dx * dx + dz * dz < entry::k1107_rally_sq.get()) {
            gcall<entry::member_group_send_event>(ctx, m, RALLY_ORDER);
            set(node, k::rallied, u8{1});
        }
    }
}

void fail(CpuContext& ctx, u32 node) {
    node_flags_set(node, logic_node::FLAG_FAILED);
    set_state(ctx, node, S_DONE);
}

void enter_moving(CpuContext& ctx, u32 node) {
    const u32 c = gcall<entry::node_spawn_child>(ctx, node, FOLLOWER_KIND, 0u, 1u);
    set(node, k::follower, c);
    const u32 obj = object_of(node);
    if (obj == 0 || c == 0) return fail(ctx, node);
    if (gcall<entry::kind_c_node_setup>(ctx, c, get(node, k::object_id), get(node, k::path_index)) == 0) return fail(ctx, node);
    send_moving(ctx, node, 1, world_point(obj));
}

void set_state_body(CpuContext& ctx, u32 node, i32 s) {
    if (get(node, k::state) == S_MOVE) behaviour_release_child(ctx, node, FOLLOWER_KIND);
    set(node, k::state, s);
    if (s == S_MOVE) enter_moving(ctx, node);
    else if (s == S_DONE) node_flags_set(node, logic_node::FLAG_DONE);
}

void watch_follower(CpuContext& ctx, u32 node) {
    const u32 c = get(node, logic_node::first_child);
    if (c == 0 || node_has(c, logic_node::FLAG_FAILED)) return fail(ctx, node);
    if (node_has(c, logic_node::FLAG_DONE)) return set_state(ctx, node, S_DONE);
    const u32 follower = get(node, k::follower);
    if (get(node, k::arrival_pending) != 1 || follower == 0) return;
    if (get(follower, kind1159::state) == FOLLOWER_ARRIVED) {
        gcall<entry::net_event_send_807e>(ctx, 1u, 2u, get(kind_c_brain(node), node_brain::unit_id));
        set(node, k::arrival_pending, u8{0});
        if (get(node, k::announced) == 0) announce(ctx, node);
    } else if (get(node, k::rallied) == 0) {
        const u32 f = gcall<entry::node_find_child>(ctx, node, node, FOLLOWER_KIND, 0u);
        if (f != 0 && get(f, kind1159::state) == FOLLOWER_WALKING) rally(ctx, node);
    }
}

void state_update(CpuContext& ctx, u32 node) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    switch (get(node, k::state)) {
    case S_WAIT:
        if (get(node, k::object_id) != OBJECT_ID_NONE) set_state(ctx, node, S_MOVE);
        break;
    case S_MOVE: watch_follower(ctx, node); break;
    case S_DONE: break;
    default: node_flags_set(node, logic_node::FLAG_FAILED);
    }
}
}  // namespace

// a0 node, a1 brain, a2 kind: the class's own fields at their first values.
GUEST_FUNCTION(kind1107_ctor_body, 0x0899F558) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), ctx.a2());
    set(node, logic_node::vtable, u32{entry::kind1107_vtable});
    set(node, k::state, S_WAIT);
    set(node, k::object_id, OBJECT_ID_NONE);
    set(node, k::path_index, 0u);
    set(node, k::action, 0u);
    set(node, k::arrival_pending, u8{1});
    set(node, k::follower, 0u);
    set(node, k::rallied, u8{0});
    set(node, k::announced, u8{0});
}

// a0 node memory, a1 brain. The game writes the body out here; it is the same work.
GUEST_FUNCTION(kind1107_ctor, 0x0899F4FC) { gcall<entry::kind1107_ctor_body>(ctx, ctx.a0(), ctx.a1(), 1107u); }

// a0 node, a1 object id, a2 path index.
GUEST_REGION(kind1107_set_target, 0x0899F5B0, 0x0899F618) {
    const TL at = GUEST_LABEL(kind1107_set_target);
    if (at != TL::at_0899F5B0) label_fatal(ctx, at);  // the later step holds the object in a register
    set_target(ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 node; v0 = 1.
GUEST_REGION(kind1107_start, 0x0899F644, 0x0899F710, 0x0899F740) {
    const AL at = GUEST_LABEL(kind1107_start);
    if (at != AL::at_0899F644) label_fatal(ctx, at);  // the lookup's steps hold the action and unit in registers
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node.
GUEST_REGION(kind1107_stop, 0x0899F780, 0x0899F854) {
    const XL at = GUEST_LABEL(kind1107_stop);
    if (at != XL::at_0899F780) label_fatal(ctx, at);  // the release step holds the node in a register
    stop(ctx, ctx.a0());
}

// a0 node, f12 time step: the action object stepped toward the object's point.
GUEST_REGION(kind1107_update, 0x0899F8A4, 0x0899F8DC, 0x0899F9FC) {
    const UL at = GUEST_LABEL(kind1107_update);
    if (at != UL::at_0899F8A4) label_fatal(ctx, at);  // both steps hold the action and time step in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node.
GUEST_FUNCTION(kind1107_announce, 0x0899FA14) { announce(ctx, ctx.a0()); }

// a0 node.
GUEST_REGION(kind1107_rally_members, 0x0899FA88, 0x0899FBB8, 0x0899FC40) {
    const RL at = GUEST_LABEL(kind1107_rally_members);
    if (at != RL::at_0899FA88) label_fatal(ctx, at);  // the walk's steps keep the iterator in frame slots
    rally(ctx, ctx.a0());
}

// a0 node.
GUEST_REGION(kind1107_state_update, 0x0899FD78, 0x0899FDC0, 0x0899FDE4) {
    const QL at = GUEST_LABEL(kind1107_state_update);
    if (at != QL::at_0899FD78) label_fatal(ctx, at);  // the state cases hold the node in a register
    state_update(ctx, ctx.a0());
}

// a0 node, a1 state.
GUEST_REGION(kind1107_set_state, 0x0899FEC4, 0x0899FEF4, 0x0899FF14, 0x0899FF18) {
    const SL at = GUEST_LABEL(kind1107_set_state);
    if (at != SL::at_0899FEC4) label_fatal(ctx, at);  // the entry cases hold the node in a register
    set_state_body(ctx, ctx.a0(), (i32)ctx.a1());
}

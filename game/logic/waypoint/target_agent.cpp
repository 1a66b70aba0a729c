// The target waypoint agent (node kind 5): the waypoint agent bound to the object that owns its
// receiver. It keeps a target and the object its current waypoint leads to, attaches a kind-1002
// child while it has no assigned target and the release condition holds, builds kind-1001
// go-to-point nodes, suspends and resumes the logic of the owner's ring of linked objects, and
// records the owner's speed. Each method replaces or extends one of the waypoint agent's.
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "runtime/core/log.h"

namespace {
namespace tagent {
constexpr Field<u32, 264> target_flags;
constexpr Field<i32, 268> target_id;
constexpr Field<u32, 272> target_object;
constexpr Field<u32, 276> agent_receiver;
constexpr u32 size = 280;
static_assert(fields_fit(size, target_flags, target_id, target_object, agent_receiver));
constexpr u32 T_FREE = 1u << 0;
constexpr u32 T_CHILD_1002 = 1u << 1;
constexpr u32 T_RELEASE = 1u << 2;
constexpr u32 T_RING_SUSPENDED = 1u << 3;
}  // namespace tagent

constexpr i32 KIND_POINT = 1001, KIND_WAIT = 1002;
constexpr u16 MSG_TARGET = 0x803C, MSG_POINT = 0x8053, MSG_RING = 42;
constexpr u32 POINT_PAYLOAD = 28, RING_PAYLOAD = 8;
// The message bodies the agent reads and fills: the target message's id, the ring's byte, and
// the point message (a position copied as words, two cleared bytes, an id, a word and a value).
namespace target_body {
constexpr Field<u32, 4> id;  // i32 bits; wagent::ID_NONE = none
}  // namespace target_body
namespace ring_body {
constexpr Field<u8, 4> byte;
static_assert(fields_fit(RING_PAYLOAD, byte));
}  // namespace ring_body
namespace point_body {
constexpr u32 position = 0;  // three words
constexpr Field<u8, 12> byte12;
constexpr Field<u8, 13> byte13;
constexpr Field<u32, 16> id;
constexpr Field<u32, 20> word20;
constexpr Field<float, 24> value;
static_assert(fields_fit(POINT_PAYLOAD, byte12, byte13, id, word20, value));
}  // namespace point_body
constexpr Field<u32, 4> point_source_object;  // of the point node's source record
constexpr u32 TYPE_ANCHORED = 0x802D, TYPE_LINKED = 0x802E;
constexpr u16 TYPE_FLYER = 0x8004;
constexpr u32 FLYER_STEERING_OFF = 1u << 6;
constexpr u32 RING_LIMIT = 256;  // no ring of linked objects is longer
constexpr u32 ANCHORED_PART = 160;  // where the object that an anchored waypoint leads to begins

// Owner and receiver fields.
constexpr Field<i32, 100> owner_held_id;
constexpr Field<u32, 200> owner_receiver;
constexpr Field<float, 416> owner_speed;
constexpr Field<float, 40> vb_value_a;  // of the owner's body (12 bytes back)
constexpr Field<float, 44> vb_value_b;
constexpr Field<u16, 8> vb_type;        // of the owner's record base (16 bytes back)
constexpr Field<u32, 44> recv_sensor_set;
constexpr Field<u32, 156> recv_behaviour;
constexpr Field<u32, 4> set_view_sensor;
constexpr Field<u32, 24> set_record;
constexpr Field<i32, 4> record_id;
// The object a waypoint leads to.
constexpr Field<i32, 4> to_mode;        // 0 released
constexpr Field<i32, 8> to_id;
constexpr Field<i32, 12> to_target;
constexpr Field<u32, 4> to_vb_flags;    // of its body
constexpr Field<u32, 28> to_vb_word;
constexpr u32 TO_RELEASED = 1u << 6;

constexpr VOff BODY_POSITION = 0x14_vb;  // of a body: () -> vec3
constexpr VOff BODY_ACTIVE = 0x1C_vb;
constexpr VOff OWNER_SLOT60 = 0x3C_vb;
constexpr VOff OWNER_SLOT152 = 0x98_vb;
constexpr VOff SELF_TEST_B = 0x48_vb;
constexpr VOff SELF_TEST_ID = 0xCC_vb;
constexpr VOff SELF_TRACK_HOOK = 0xD0_vb;

u32 recv(u32 a) { return get(a, logic_node::receiver); }
u32 owner_id(u32 a) { return get(recv(a), msg_receiver::owner_id); }
u32 owner(u32 a) {
    const u32 id = owner_id(a);
    return id == (u32)wagent::ID_NONE ? 0u : id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase);
}
u32 body(u32 o) { return object_root_of(o, Flavour::shared); }
u32 record_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
bool owner_active(CpuContext& ctx, u32 o) { return o != 0 && gcall_virtual(ctx, body(o), BODY_ACTIVE) != 0; }
Vec3 body_position(CpuContext& ctx, u32 o) { return vec3_at(gcall_virtual(ctx, body(o), BODY_POSITION)); }

u32 tflags(u32 a) { return get(a, tagent::target_flags); }
void tset(u32 a, u32 bits) { set(a, tagent::target_flags, tflags(a) | bits); }
void tclear(u32 a, u32 bits) { set(a, tagent::target_flags, tflags(a) & ~bits); }

void remove_wait_child(CpuContext& ctx, u32 a) {
    const u32 c = gcall<entry::node_find_child>(ctx, 0u, a, (u32)KIND_WAIT, 0u);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, a, c);
    gcall<entry::node_propagate_state>(ctx, c);
    receiver_release_node(ctx, recv(a), c);
}
void drop_wait_child_flag(CpuContext& ctx, u32 a) {
    if ((tflags(a) & tagent::T_CHILD_1002) == 0) return;
    remove_wait_child(ctx, a);
    tclear(a, tagent::T_CHILD_1002);
}

u32 find_linked(CpuContext& ctx, i32 id) {
    return gcall<entry::id_table_find_t_vb>(ctx, entry::type802e_objects_by_id, id, 1u);
}
u32 anchored_object(CpuContext& ctx, i32 id) {
    const u32 o = gcall<entry::id_table_find_w>(ctx, entry::anchored_objects_by_id, id, 1u);
    return o != 0 ? o + ANCHORED_PART : 0u;
}
bool is_type(CpuContext& ctx, u32 o, u32 type) { return gcall_virtual(ctx, o, wobject::IS_TYPE, type) != 0; }

// The ring of objects linked to the owner: message 42 with `byte` to each member's receiver,
// following their next-member ids until the ring comes back to the owner.
void walk_ring(CpuContext& ctx, u32 a, u32 o, u32 byte) {
    const u32 own = root_id(o, Flavour::id_vbase);
    const u32 size = gcall<entry::companion_ring_size_get>(ctx, o);
    u32 w = gcall<entry::word304_get>(ctx, o);
    const u32 limit = size < RING_LIMIT ? size : RING_LIMIT;
    u32 steps = 0;
    while (w != own) {
        if (steps++ == limit) {
            log_printf("target_agent_ring_step: the ring of %u does not come back after %u steps", own, limit);
            return;
        }
        const u32 m = id_table_find(entry::vehicle_table, w, true, Flavour::id_vbase);
        if (m == 0) return;
        const u32 msg = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_RING, RING_PAYLOAD, 0u, 0u);
        if (msg != 0) {
            if (const u32 p = get(msg, netmsg::payload)) set(p, ring_body::byte, (u8)byte);
            gcall<entry::msg_receiver_post>(ctx, get(m, owner_receiver), msg);
            gcall<entry::netmsg_release>(ctx, msg);
        }
        w = gcall<entry::word304_get>(ctx, m);
    }
}

void set_target_object_for(CpuContext& ctx, u32 a, u32 w) {
    const i32 id = get(w, wobject::id);
    if (is_type(ctx, w, TYPE_ANCHORED)) set(a, tagent::target_object, anchored_object(ctx, id));
    else set(a, tagent::target_object, find_linked(ctx, id));
}
}  // namespace

// a0 this, a1 receiver: free (no assigned target) when the owner is a member.
GUEST_FUNCTION(target_agent_ctor, 0x089B05CC) {
    const u32 a = ctx.a0(), r = ctx.a1();
    gcall<entry::agent_ctor>(ctx, a, r);
    set(a, tagent::target_id, wagent::ID_NONE);
    set(a, tagent::target_flags, 0u);
    set(a, logic_node::vtable, entry::target_agent_vtable);
    set(a, tagent::target_object, 0u);
    set(a, tagent::agent_receiver, r);
    if (gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(r, msg_receiver::owner_id), 1u) != 0)
        tset(a, tagent::T_FREE);
}

GUEST_FUNCTION(target_agent_dtor, 0x089B0640) { set(ctx.a0(), logic_node::vtable, entry::node_base_vtable); }
GUEST_FUNCTION(target_agent_delete, 0x089B0650) {
    const u32 a = ctx.a0();
    set(a, logic_node::vtable, entry::node_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, a);
}

// a0 this, a1 stream.
GUEST_FUNCTION(target_agent_save, 0x089B0890) {
    gcall<entry::stream_write_u32>(ctx, ctx.a1(), 0u);
    gcall<entry::agent_save>(ctx, ctx.a0(), ctx.a1());
}

// a0 this, a1 stream.
GUEST_FUNCTION(target_agent_load, 0x089B0678) {
    const u32 a = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::agent_load>(ctx, a, s);
    const i32 st = get(a, wagent::state);
    if (st == wagent::STATE_START) return;
    if (const u32 w = get(a, wagent::current_waypoint)) set_target_object_for(ctx, a, w);
    if (st != wagent::STATE_MOVING) return;
    if (const u32 c = get(a, logic_node::first_child)) {
        gcall<entry::node_detach_child>(ctx, a, c);
        gcall<entry::node_propagate_state>(ctx, c);
        gcall_virtual(ctx, a, wagent::ADOPT_CHILD, c);
    }
    if (const u32 o = find_linked(ctx, get(a, wagent::held_object_id)))
        gcall<entry::agent_use_object>(ctx, a, object_root_of(o, Flavour::id_vbase), 0u, entry::target_resume_time.get());
}

// a0 this.
GUEST_FUNCTION(target_agent_clear, 0x089B08D4) {
    const u32 a = ctx.a0();
    LoopBound bound("target_agent_clear children", logic_node::WALK_LIMIT);
    while (const u32 c = get(a, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, a, c);
        receiver_release_node(ctx, recv(a), c);
    }
    if (const u32 o = owner(a)) set(o, owner_held_id, wagent::ID_NONE);
    set(a, tagent::target_object, 0u);
    gcall<entry::agent_reset>(ctx, a);
}

// a0 this, a1 message; v0 = handled.
GUEST_FUNCTION(target_agent_on_message, 0x089B09D0) {
    const u32 a = ctx.a0(), m = ctx.a1();
    if (get(m, netmsg::kind) != MSG_TARGET) {
        ctx.v0() = gcall<entry::agent_on_message>(ctx, a, m);
        return;
    }
    ctx.v0() = 1;
    const u32 p = get(m, netmsg::payload);
    // The id word must be in the payload (messages from the network can be short).
    if (p == 0 || get(m, netmsg::size) < 8) return;
    const i32 id = (i32)get(p, target_body::id);
    if (id == wagent::ID_NONE) {
        set(a, tagent::target_id, wagent::ID_NONE);
        tset(a, tagent::T_FREE);
        return;
    }
    set(a, tagent::target_id, id);
    tclear(a, tagent::T_FREE);
    drop_wait_child_flag(ctx, a);
    ctx.v0() = 1;  // the child's search and release answered for themselves
}

// a0 this.
GUEST_FUNCTION(target_agent_track_step, 0x089B0AA0) {
    const u32 a = ctx.a0();
    gcall_virtual(ctx, a, SELF_TRACK_HOOK);
    const u32 f = tflags(a);
    if ((f & tagent::T_FREE) == 0 || get(a, tagent::target_object) == 0) return;
    if ((f & tagent::T_RELEASE) != 0 && (f & tagent::T_CHILD_1002) == 0) {
        const u32 c = receiver_create_node(ctx, recv(a), KIND_WAIT, 0u);
        if (c == 0) return;
        if (gcall<entry::node_activate>(ctx, c) == 0) {
            gcall<entry::node_propagate_state>(ctx, c);
            receiver_release_node(ctx, recv(a), c);
            return;
        }
        gcall<entry::node_append_child>(ctx, a, c);
        tset(a, tagent::T_CHILD_1002);
    } else if ((f & tagent::T_RELEASE) == 0 && (f & tagent::T_CHILD_1002) != 0) {
        remove_wait_child(ctx, a);
        tclear(a, tagent::T_CHILD_1002);
    }
}

namespace {
void flyer_steering(u32 a, bool off) {
    const u32 o = owner(a);
    if (o == 0 || get(record_base(o), vb_type) != TYPE_FLYER) return;
    const u32 r = recv(a);
    const u32 b = get(r, recv_behaviour);
    set(r, recv_behaviour, off ? b | FLYER_STEERING_OFF : b & ~FLYER_STEERING_OFF);
}
}  // namespace

GUEST_FUNCTION(target_agent_body_motion_3, 0x089B0BC4) {
    gcall<entry::agent_body_motion_3>(ctx, ctx.a0());
    flyer_steering(ctx.a0(), true);
}
GUEST_FUNCTION(target_agent_body_motion_1, 0x089B0C34) {
    gcall<entry::agent_body_motion_1>(ctx, ctx.a0());
    flyer_steering(ctx.a0(), false);
}

// a0 this, a1 source (its word +4 names the object whose point the node goes to); v0 = the node.
GUEST_FUNCTION(target_agent_make_point_node, 0x089B0CA4) {
    const u32 a = ctx.a0(), src = ctx.a1();
    ctx.v0() = 0;
    const u32 from = get(src, point_source_object);
    if (from == 0 || gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, owner_id(a), 1u) == 0) return;
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_POINT, POINT_PAYLOAD, 0u, 0u);
    if (msg == 0) return;
    const u32 p = get(msg, netmsg::payload);
    if (p == 0) return void(ctx.v0() = 0);  // as the game leaves it: the message is not given back here
    for (u32 i = 0; i < 3; ++i) wr32(p + point_body::position + 4 * i, rd32(from + waypoint::position + 4 * i));
    set(p, point_body::byte12, u8{0});
    set(p, point_body::byte13, u8{0});
    set(p, point_body::id, (u32)wagent::ID_NONE);
    set(p, point_body::word20, 0u);
    set(p, point_body::value, entry::point_node_value.get());

    const u32 node = receiver_create_node(ctx, recv(a), KIND_POINT, msg);
    gcall<entry::netmsg_release>(ctx, msg);
    ctx.v0() = node;
}

// a0 this, a1 node or 0.
GUEST_FUNCTION(target_agent_release_node, 0x089B0DA4) {
    if (ctx.a1() != 0) receiver_release_node(ctx, recv(ctx.a0()), ctx.a1());
}

// a0 this, a1 flag byte.
GUEST_FUNCTION(target_agent_owner_slot152, 0x089B0DE4) {
    if (const u32 o = owner(ctx.a0())) gcall_virtual(ctx, o, OWNER_SLOT152, ctx.a1() & 0xFFu);
}

GUEST_FUNCTION(target_agent_owner_value_positive, 0x089B0E50) {
    const u32 o = owner(ctx.a0());
    ctx.v0() = o != 0 && get(body(o), vb_value_a) > 0.0f ? 1u : 0u;
}

// a0 this; v0 = the owner is alerted (an active owner by its sensor set's record, else by the
// stimulus checks).
GUEST_FUNCTION(target_agent_owner_alert, 0x089B0EB4) {
    const u32 a = ctx.a0();
    const u32 r = get(a, tagent::agent_receiver);
    const u32 o = r != 0 ? owner(a) : 0u;
    ctx.v0() = 0;
    if (o == 0) return;
    const u32 set_addr = get(r, recv_sensor_set);
    if (owner_active(ctx, o)) {
        const u32 rec = get(set_addr, set_record);
        ctx.v0() = rec != 0 && get(rec, record_id) != wagent::ID_NONE ? 1u : 0u;
        return;
    }
    GuestFrame frame(ctx, 8);
    wr8(frame.at(0), 0);
    wr8(frame.at(4), 0);
    const u32 hit = gcall<entry::member_passes_checks>(ctx, set_addr, frame.at(0), frame.at(4));
    ctx.v0() = hit != 0 && rd8(frame.at(4)) == 0 ? 1u : 0u;
}

// a0 this, a1 id; v0 = the view sensor holds a percept of it.
GUEST_FUNCTION(target_agent_sees, 0x089B0F7C) {
    const u32 a = ctx.a0();
    const u32 v = get(get(recv(a), recv_sensor_set), set_view_sensor);
    ctx.v0() = v != 0 && gcall<entry::view_sensor_percept_of>(ctx, v, ctx.a1()) != 0 ? 1u : 0u;
}

// a0 this, a1 matrix, a2 word: the controlled object turned towards the target, else as asked.
GUEST_FUNCTION(target_agent_set_rotation, 0x089B0FE8) {
    const u32 a = ctx.a0(), m = ctx.a1(), word = ctx.a2();
    const i32 id = get(a, tagent::target_id);
    if (id == wagent::ID_NONE) {
        if ((tflags(a) & tagent::T_CHILD_1002) == 0) gcall<entry::agent_object_set_rotation>(ctx, a, m, word);
        return;
    }
    Vec3 t{};
    if (const u32 f = id_table_find(entry::all_objects_table, (u32)id, true, Flavour::game)) {
        t = vec3_at(gcall<entry::resolve_id60>(ctx, f));
    } else if (const u32 u = id_table_find(entry::replicated_objects_by_id, (u32)id, true, Flavour::id_vbase)) {
        t = body_position(ctx, u);
    } else {
        return;
    }
    const u32 o = owner(a);
    if (o == 0) return;  // nothing to turn from
    Vec3 d = t - body_position(ctx, o);
    const i32 mode = get(a, wagent::motion_mode);
    if (mode >= wagent::MOTION_SCHEDULED && mode <= wagent::MOTION_PLAYING_TRANSFORM) d.y = 0.0f;
    GuestFrame frame(ctx, 12 + 36);
    vec3_put(frame.at(0), d);
    gcall<entry::basis_from_direction>(ctx, frame.at(12), frame.at(0));
    gcall<entry::agent_object_set_rotation>(ctx, a, frame.at(12), word);
}

// a0 this, a1 out vec3.
GUEST_FUNCTION(target_agent_owner_model_point, 0x089B122C) { gcall<entry::agent_owner_model_point>(ctx, ctx.a0(), ctx.a1()); }

// a0 this, a1 value; v0 = the owner was there to hear it.
GUEST_FUNCTION(target_agent_owner_slot60, 0x089B1314) {
    const u32 o = owner(ctx.a0());
    if (o == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall_virtual(ctx, o, OWNER_SLOT60, ctx.a1(), 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ctx.v0() = 1;
}

// a0 this: the waypoint's condition, unless the object the waypoint leads to decides.
GUEST_FUNCTION(target_agent_check_condition, 0x089B13A4) {
    const u32 a = ctx.a0(), t = get(a, tagent::target_object);
    if (t == 0 || get(body(t), to_vb_word) < 1000u) gcall<entry::agent_check_condition>(ctx, a);
}

// a0 this: as the agent's child watch, on its first kind-1001 child.
GUEST_FUNCTION(target_agent_watch_child, 0x089B13E8) {
    const u32 a = ctx.a0();
    const u32 c = gcall<entry::node_find_child>(ctx, 0u, a, (u32)KIND_POINT, 0u);
    if (c == 0) return;
    if (!node_has(c, logic_node::FLAG_DONE) && get(a, wagent::next_waypoint_id) != wagent::ID_NONE) {
        const u32 w = gcall<entry::id_table_find_t>(ctx, entry::waypoint_table, get(a, wagent::next_waypoint_id), 1u);
        if (w != 0) {
            const u32 block = object_root_of(w, Flavour::shared);
            gcall<entry::agent_check_condition_for>(ctx, a, block);
            if ((get(a, wagent::flags) & wagent::F_LEG_DONE) != 0 && (get(block, wparams::flags) & (1u << 2)) != 0) {
                gcall<entry::agent_state_interrupt>(ctx, a);
                set(a, wagent::flags, get(a, wagent::flags) | wagent::F_EXIT_REQUESTED);
                return;
            }
        }
    }
    if (node_has(c, logic_node::FLAG_ENDED)) {
        gcall_virtual(ctx, a, 0xAC_vb);  // on_child_finished
        if (!node_has(a, logic_node::FLAG_FAILED))
            gcall<entry::agent_take_object>(ctx, a, gcall<entry::id_table_find_a>(ctx, entry::object_table_a, get(a, wagent::held_object_id), 1u));
    }
}

// a0 this: as the agent's finish at the object, failing without the held object and handing
// over its first kind-1001 child.
GUEST_FUNCTION(target_agent_finish_at_object, 0x089B15F8) {
    const u32 a = ctx.a0();
    gcall_virtual(ctx, a, wagent::ON_REACH_OBJECT);
    if (const u32 o = get(a, wagent::controlled_object)) {
        GuestFrame frame(ctx, 16);
        gcall<entry::quat_from_matrix>(ctx, frame.base(), gcall_virtual(ctx, o, 0x18_vb));
        gcall<entry::orient_propose_quat>(ctx, a, frame.base());
    }
    const i32 held_id = get(a, wagent::held_object_id);
    const u32 held = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, held_id, 1u);
    if (held == 0) {
        node_flags_set(a, logic_node::FLAG_FAILED);
        gcall<entry::agent_finish>(ctx, a);
        return;
    }
    if (is_type(ctx, held, wobject::OCCUPIED_TYPE)) {
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, 65u, 0u, 0u, 0u)) {
            set(m, netmsg::route, (u32)held_id);
            set(m, netmsg::id, owner_id(a));
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    }
    if (const u32 c = gcall<entry::node_find_child>(ctx, 0u, a, (u32)KIND_POINT, 0u)) {
        const bool failed = node_has(c, logic_node::FLAG_FAILED);
        gcall<entry::node_detach_child>(ctx, a, c);
        gcall<entry::node_propagate_state>(ctx, c);
        gcall_virtual(ctx, a, wagent::ADOPT_CHILD, c);
        if (!failed) return;
    }
    node_flags_set(a, logic_node::FLAG_FAILED);
    gcall<entry::agent_finish>(ctx, a);
}

// a0 this: the owner's ring suspended once the object the waypoint leads to is released, and
// resumed once the release condition holds.
GUEST_FUNCTION(target_agent_ring_step, 0x089B1760) {
    const u32 a = ctx.a0();
    const u32 s = get(a, tagent::target_object);
    if (s == 0) return;
    const u32 v = body(s);
    const i32 mode = get(s, to_mode);
    if ((get(v, to_vb_flags) & TO_RELEASED) != 0 || mode == 0) {
        tclear(a, tagent::T_RELEASE);
        if ((tflags(a) & tagent::T_RING_SUSPENDED) != 0) return;
        const u32 o = owner(a);
        if (owner_active(ctx, o) && gcall<entry::companion_ring_size_get>(ctx, o) >= 2) walk_ring(ctx, a, o, 1);
        tset(a, tagent::T_RING_SUSPENDED);
        return;
    }
    if ((tflags(a) & tagent::T_RELEASE) == 0) {
        bool met = false;
        if (mode == 1) {
            met = gcall_virtual(ctx, a, SELF_TEST_B) != 0;
        } else if (mode == 2) {
            const i32 id = get(s, to_id);
            if (id == wagent::ID_NONE) return;
            met = gcall_virtual(ctx, a, SELF_TEST_ID, (u32)id) != 0;
        } else if (mode == 3) {
            const u32 o = owner(a);
            met = o != 0 && get(body(o), vb_value_b) > get(body(o), vb_value_a);
        } else if (mode > 3) {
            return;
        }
        if (met) tset(a, tagent::T_RELEASE);
    }
    if ((tflags(a) & (tagent::T_RELEASE | tagent::T_RING_SUSPENDED)) == (tagent::T_RELEASE | tagent::T_RING_SUSPENDED)) {
        const u32 o = owner(a);
        if (owner_active(ctx, o) && gcall<entry::companion_ring_size_get>(ctx, o) >= 2) walk_ring(ctx, a, o, 0);
        tclear(a, tagent::T_RING_SUSPENDED);
    }
}

// a0 this (further arguments as the agent's): off the held object, and a linked waypoint's
// object told so.
GUEST_FUNCTION(target_agent_leave_held_object, 0x089B1B60) {
    const u32 a = ctx.a0();
    gcall<entry::agent_leave_held_object>(ctx, a);
    const u32 w = get(a, wagent::current_waypoint);
    if (w == 0 || !is_type(ctx, w, TYPE_LINKED)) return;
    const u32 x = find_linked(ctx, get(w, wobject::id));
    if (x == 0) return;
    gcall<entry::relay_fire_link_10016>(ctx, x);
    if (get(x, to_target) != wagent::ID_NONE) {
        set(a, tagent::target_id, wagent::ID_NONE);
        tset(a, tagent::T_FREE);
    }
}

// a0 this, a1 waypoint: as the agent's, then the object the waypoint leads to and its target.
GUEST_FUNCTION(target_agent_set_waypoint, 0x089B1C00) {
    const u32 a = ctx.a0();
    gcall<entry::agent_set_waypoint>(ctx, a, ctx.a1());
    const u32 w = get(a, wagent::current_waypoint);
    if (w == 0) return;
    const i32 id = get(w, wobject::id);
    if (is_type(ctx, w, TYPE_ANCHORED)) {
        set(a, tagent::target_object, anchored_object(ctx, id));
        return;
    }
    const u32 x = find_linked(ctx, id);
    if (x == 0) return;
    set(a, tagent::target_object, x);
    gcall<entry::relay_fire_link_11>(ctx, x);
    if (get(x, to_target) != wagent::ID_NONE) set(a, tagent::target_id, get(x, to_target));
    if (get(a, tagent::target_id) == wagent::ID_NONE) return;
    tclear(a, tagent::T_FREE);
    drop_wait_child_flag(ctx, a);
}

// a0 this: the agent's movement, and the owner's speed from how far it went.
GUEST_FUNCTION(target_agent_move_step, 0x089B1D24) {
    const u32 a = ctx.a0();
    const float dt = get(a, wagent::dt);
    const u32 o = owner(a);
    if (!(dt > 0.0f) || o == 0) {
        gcall<entry::agent_move_step>(ctx, a);
        return;
    }
    const Vec3 p0 = body_position(ctx, o);
    gcall<entry::agent_move_step>(ctx, a);
    const Vec3 p1 = body_position(ctx, o);
    if (!owner_active(ctx, o)) return;
    const Vec3 d = p1 - p0;
    const float dd = dot3(d, d);
    if (dd >= entry::owner_speed_min_sq.get()) set(o, owner_speed, std::sqrt(std::fabs(dd)) / dt);
}

GUEST_FUNCTION(target_agent_nop_a, 0x089B0E40) {}
GUEST_FUNCTION(target_agent_nop_b, 0x089B0E48) {}
GUEST_FUNCTION(target_agent_nop_c, 0x089B139C) {}

// The file's colour constants.
GUEST_STATIC_INIT(target_agent_static_init, 0x089B1ECC, 0x089B1F8C, -) {
    if (!construct) return;
    store_scaled_colours(entry::target_colour_blue, entry::target_colour_red, entry::target_colour_white, entry::target_colour_scale);
}

// Kind 1111: takes over the owner's target and moves the owner to one of three flanking points
// beside it (the rear point or one of two points turned about the target's side axis), handed out
// to the kind-1111 nodes in turn. A timed action object is stepped toward the point every frame.
// On arrival the node ends or, on a coin toss, plays a gesture and waits for it to be reported
// finished; a lost target or a threat ends it at once.
#include <cmath>
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/render/render_context.h"
#include "game/session/messages/entries.h"

namespace {
using AL = kind1111_start_label;
using XL = kind1111_stop_label;
using ML = kind1111_on_message_label;
using IL = kind1111_aim_step_label;
using UL = kind1111_update_label;
using FL = kind1111_flank_point_label;
using SL = kind1111_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;    // time in the current state
constexpr Field<u32, 40> selector;   // which flanking point: 0, 1 or 2
constexpr Field<u32, 44> action;     // the timed action object
constexpr u32 point = 48;            // three floats
constexpr Field<u8, 60> configured;  // the action object took its registry entry
constexpr Field<u32, 64> target_id;  // 999 = none
constexpr u32 size = 68;
static_assert(fields_fit(size, state, timer, selector, action, configured, target_id));
}  // namespace k

constexpr i32 S_CHASE = 1, S_GESTURE = 2;
constexpr u16 MSG_FAST = 0x80B5, MSG_GESTURE = 0x8050, MSG_CANCEL = 0x8051, MSG_DONE = 0x8052, MSG_STOPPED = 0x80B6;
constexpr u32 GESTURE_PAYLOAD = 12, DONE_PAYLOAD = 8;
constexpr u32 GESTURE_FIRST = 0xCAD6D076u, GESTURE_COUNT = 3;
constexpr u32 GESTURE_A = 0xCAD6D077u, GESTURE_B = 0xCAD6D078u;
constexpr u32 ACTION_TYPE_KEY = 0xD0CDC21Cu;
constexpr u32 COIN = 2u;  // the bit of a draw that decides
constexpr u32 BRAIN_ON = 1u, BRAIN_OFF = 4u;  // of the brain's flag word, at start
constexpr u32 OWNER_292_CLEAR = 0xCu, OWNER_676_CLEAR = 4u;
constexpr VOff BRAIN_POSITION = 0x50_vb;  // (address of three floats)
constexpr Field<u32, 676> owner_word_676;
namespace gesture {
constexpr Field<u32, 0> word_0;
constexpr Field<u32, 4> name;
constexpr Field<u32, 8> word_8;
}  // namespace gesture

u32 brain_id(u32 brain) { return get(brain, node_brain::unit_id); }

// A message of `kind` from the brain's unit, with `payload` bytes; 0 when the pool has none.
u32 take(CpuContext& ctx, u16 kind, u32 payload = 0) { return gcall<entry::netmsg_acquire>(ctx, (u32)kind, payload, 0u, 0u); }
void send(CpuContext& ctx, u32 brain, u32 m) {
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, brain_id(brain));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
void send_plain(CpuContext& ctx, u32 brain, u16 kind) {
    if (const u32 m = take(ctx, kind)) send(ctx, brain, m);
}
bool coin() { return (game_rng_step(entry::rng_second) & COIN) != 0; }

// The action object takes the entry that the registry holds for the class of the brain's unit.
void configure(CpuContext& ctx, u32 node) {
    const u32 id = brain_id(kind_c_brain(node));
    if (id == OBJECT_ID_NONE) return;
    const u32 unit = id_table_find(entry::vehicle_state_table, id, true, Flavour::id_vbase);
    if (unit == 0) return;
    const u32 ref = gcall<entry::class_ref_query>(ctx, unit);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, ACTION_TYPE_KEY, ref, frame.at(0)) == 0) return;
    gcall_virtual(ctx, get(node, k::action), timed_state::CONFIGURE, rd32(frame.at(0)));
    set(node, k::configured, u8{1});
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 n = entry::flank_counter.get();
    set(node, k::selector, n);
    entry::flank_counter.set(n == 0 ? 1u : n == 1 ? 2u : 0u);
    const u32 brain = kind_c_brain(node);
    set(brain, node_brain::flags, (get(brain, node_brain::flags) | BRAIN_ON) & ~BRAIN_OFF);
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    if (owner != 0) set(owner, node_entity::word_292, get(owner, node_entity::word_292) & ~OWNER_292_CLEAR);
    // Operator new never gives 0, so the start never fails for want of the action object.
    const u32 action = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    gcall<entry::timed_state_ex_ctor>(ctx, action, brain, 0u, entry::k1111_action_range.get(), entry::k1111_action_cone.get());
    set(node, k::action, action);
    configure(ctx, node);
    set(node, k::target_id, gcall_virtual(ctx, owner, node_entity::TARGET_GET));
    gcall_virtual(ctx, owner, node_entity::TARGET_SET, OBJECT_ID_NONE);
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
    if (owner != 0) set(owner, owner_word_676, get(owner, owner_word_676) & ~OWNER_676_CLEAR);
    if (const u32 action = get(node, k::action)) gcall_virtual(ctx, action, timed_state::DELETE);
    set(node, k::action, 0u);
    if (get(node, k::state) == S_GESTURE) {
        send_plain(ctx, brain, MSG_CANCEL);
        gcall<entry::flyer_receiver_reroll_hold>(ctx, brain);
    }
    send_plain(ctx, brain, MSG_STOPPED);
}

u32 on_message(CpuContext& ctx, u32 node, u32 m) {
    if (get(m, netmsg::kind) != MSG_DONE) return 0;
    // From the network: a payload too short to hold the gesture's name is not taken.
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < DONE_PAYLOAD) return 0;
    if (get(body, gesture::name) - GESTURE_FIRST >= GESTURE_COUNT || get(node, k::state) != S_GESTURE) return 0;
    node_flags_set(node, logic_node::FLAG_DONE);
    return 1;
}

Vec3 forward_of(u32 rows) {
    const Mat3 r = mat3_at(rows);
    return Vec3{r.m[2], r.m[5], r.m[8]};
}

void aim_step(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    const u32 owner = kind_c_entity(node);
    const u32 rows = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), node_entity::ROTATION);
    GuestFrame frame(ctx, 24);
    const u32 facing = frame.at(0), offset = frame.at(12);
    vec3_put(facing, forward_of(rows));
    const Vec3 point = vec3_at(node + k::point);
    vec3_put(offset, point - owner_position(ctx, owner));
    gcall<entry::timed_state_step>(ctx, get(node, k::action), dt, facing, offset, 1u);
}

Vec3 flank_point(u32 node, Vec3 p, u32 rows) {
    const Vec3 v = vec3_unit_or_zero(forward_of(rows)) * entry::k1111_flank_distance.get();
    const u32 s = get(node, k::selector);
    if (s == 0) return Vec3{p.x + v.x, p.y + v.y - entry::k1111_rear_drop.get(), p.z + v.z};
    const Mat3 r = mat3_at(rows);
    const Vec3 axis = vec3_unit_or_zero(Vec3{r.m[1], r.m[4], 0.0f});

    const float theta = (s == 1 ? entry::k1111_angle_one.get() : entry::k1111_rear_drop.get()) * entry::k1111_angle_scale.get();
    // The half-angle's sine and cosine as the vector unit gives them (its argument in quarter turns).
    const float half = theta * vq::INV_PI;
    const Vec3 q = axis * vq::sin_q(half);
    const float w = vq::cos_q(half);
    const Vec3 turned = q * (2.0f * dot3(q, v)) + v * (w * w - dot3(q, q)) + cross3(q, v) * (2.0f * w);
    return p + turned;
}

void set_state(CpuContext& ctx, u32 node, i32 s) {
    set(node, k::state, s);
    set(node, k::timer, 0.0f);
    const u32 brain = kind_c_brain(node);
    if (s == S_CHASE) {
        if (coin()) send_plain(ctx, brain, MSG_FAST);
    } else if (s == S_GESTURE) {
        const u32 m = take(ctx, MSG_GESTURE, GESTURE_PAYLOAD);
        if (m == 0) return;  // no message, no draw
        const u32 name = coin() ? GESTURE_B : GESTURE_A;
        const u32 body = get(m, netmsg::payload);
        set(body, gesture::word_0, get(body, gesture::word_0) & ~1u);
        set(body, gesture::name, name);
        set(body, gesture::word_8, get(body, gesture::word_8) & ~1u);
        send(ctx, brain, m);
    }
}

void chase(CpuContext& ctx, u32 node, u32 brain, u32 target) {
    const u32 base = object_root_of(target, Flavour::shared);
    const u32 rows = gcall_virtual(ctx, base, node_entity::ROTATION);
    const Vec3 point = flank_point(node, owner_position(ctx, target), rows);
    vec3_put(node + k::point, point);
    GuestFrame frame(ctx, 24);
    const u32 b = frame.at(0), e = frame.at(12);
    vec3_put(b, vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, brain, BRAIN_POSITION, b);
    const Vec3 from = vec3_at(b);
    vec3_put(e, from - point);
    if (dot3(from - point, from - point) < entry::k1111_arrive_sq.get()) {
        if (coin()) set_state(ctx, node, S_GESTURE);
        else node_flags_set(node, logic_node::FLAG_DONE);
        return;
    }
    const Vec3 velocity = vec3_at(gcall_virtual(ctx, target, node_entity::VELOCITY));
    const float v = std::sqrt(dot3(velocity, velocity));
    const float p = gcall_f<entry::brain_approach_speed>(ctx, brain, node + k::point, e);
    const float t = entry::k1111_speed_margin.get() + v;
    vec3_put(b, point - from);
    gcall<entry::brain_move_dir>(ctx, brain, b, 0u, 0u, p >= t ? p : p + t);
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (get(node, k::configured) == 0) configure(ctx, node);
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    const u32 id = get(node, k::target_id);
    const u32 target = id != OBJECT_ID_NONE ? id_table_find(entry::flyer_companions_by_id, id, true, Flavour::id_vbase) : 0u;
    if (target == 0) return node_flags_set(node, logic_node::FLAG_DONE);
    const u32 brain = kind_c_brain(node);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), OBJECT_ID_NONE);
    if (gcall<entry::brain_find_threat>(ctx, brain, frame.at(0)) != 0) return node_flags_set(node, logic_node::FLAG_DONE);
    set(node, k::timer, get(node, k::timer) + dt);
    switch (get(node, k::state)) {
    case S_GESTURE: return;
    case S_CHASE: return chase(ctx, node, brain, target);
    default: set_state(ctx, node, S_CHASE);
    }
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1111_ctor, 0x089A0DBC) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1111u);
    set(node, logic_node::vtable, u32{entry::kind1111_vtable});
    set(node, k::timer, 0.0f);
    set(node, k::target_id, OBJECT_ID_NONE);
    set(node, k::selector, entry::flank_counter.get());
    vec3_put(node + k::point, vec3_at(entry::vec3_zero));
    set(node, k::state, 0);
    set(node, k::action, 0u);
    set(node, k::configured, u8{0});
}

// a0 node; v0 = 1.
GUEST_REGION(kind1111_start, 0x089A0E38, 0x089A0E64, 0x089A0F68, 0x089A0F98) {
    const AL at = GUEST_LABEL(kind1111_start);
    if (at != AL::at_089A0E38) label_fatal(ctx, at);  // the steps hold the brain and the action in registers
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node.
GUEST_REGION(kind1111_stop, 0x089A1044, 0x089A1088, 0x089A1098) {
    const XL at = GUEST_LABEL(kind1111_stop);
    if (at != XL::at_089A1044) label_fatal(ctx, at);  // the steps hold the node and the brain in registers
    stop(ctx, ctx.a0());
}

// a0 node, a1 message; v0 = 1 when it ended the gesture.
GUEST_REGION(kind1111_on_message, 0x089A1150, 0x089A1164) {
    const ML at = GUEST_LABEL(kind1111_on_message);
    if (at != ML::at_089A1150) label_fatal(ctx, at);  // the step holds the payload in a register
    ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1());
}

// a0 node, f12 frame time.
GUEST_REGION(kind1111_aim_step, 0x089A11C0, 0x089A11F8) {
    const IL at = GUEST_LABEL(kind1111_aim_step);
    if (at != IL::at_089A11C0) label_fatal(ctx, at);  // the step holds the node and time in registers
    aim_step(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 frame time.
GUEST_REGION(kind1111_update, 0x089A12C4, 0x089A12F4, 0x089A1384, 0x089A13E0, 0x089A13EC, 0x089A152C) {
    const UL at = GUEST_LABEL(kind1111_update);
    if (at != UL::at_089A12C4) label_fatal(ctx, at);  // the steps hold the node, target and points in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 target position, a2 target rotation rows, a3 output point.
GUEST_REGION(kind1111_flank_point, 0x089A16B4, 0x089A1840) {
    const FL at = GUEST_LABEL(kind1111_flank_point);
    if (at != FL::at_089A16B4) label_fatal(ctx, at);  // the turn's step holds the vectors in registers
    vec3_put(ctx.a3(), flank_point(ctx.a0(), vec3_at(ctx.a1()), ctx.a2()));
}

// a0 node, a1 state.
GUEST_REGION(kind1111_set_state, 0x089A1AC4, 0x089A1B0C, 0x089A1BC8) {
    const SL at = GUEST_LABEL(kind1111_set_state);
    if (at != SL::at_089A1AC4) label_fatal(ctx, at);  // the cases hold the node in a register
    set_state(ctx, ctx.a0(), (i32)ctx.a1());
}

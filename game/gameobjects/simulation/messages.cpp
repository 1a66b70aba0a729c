// The simulation object's message handler: kinds 0 to 153 go through the image's table of one
// case per kind; higher kinds are left to the generic game-object handling. Each case is a routine of its own
// here, (object, message) in, the answer in v0; the table's words for the kinds the cases are
// known for are bound to them at start-up.
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 KINDS = 154;
constexpr u32 KIND_FLAG6_SET = 27;
constexpr u32 FORWARD_ROUTE = netmsg::ROUTE_OBJECTS, FORWARD_ROUTE_8 = 8;
constexpr u32 KILLED_LINK_KEY = 3;
constexpr VOff VT_REFRESH_LINKS = 0x10_vb, VT_SET_TRANSFORM = 0x34_vb, VT_SET_TOGGLE = 0x6C_vb;
constexpr VOff VT_ROOT_FORWARD_PREDICATE = 0x3C_vb;
// The payload sizes the cases read (a shorter payload is answered without any change).
constexpr u32 TIMER_SIZE = simmsg_timer::size, LEVEL_SIZE = 12, STATE_BIT_SIZE = 1, TOGGLE_SIZE = 1, LINK_SIZE = simmsg_link::SIZE_LINK,
              POSE_SIZE = simmsg_link::SIZE_POSE, POINT_SIZE = simmsg_link::SIZE_POINT,
              TRANSFORM_SIZE = 28;
constexpr u32 LEVEL_HAS_BYTE = 1u << 0, LEVEL_HAS_VALUE = 1u << 1;
// The level payload: which of the two parts it sets, the byte and the value.
namespace level_payload {
constexpr Field<u32, 0> mask;
constexpr Field<u8, 4> byte;
constexpr Field<float, 8> value;
}  // namespace level_payload
// The transform payload: the position's three words, then the rotation quaternion.
constexpr u32 TRANSFORM_ROTATION = 12;

u32 payload(u32 m) { return get(m, netmsg::payload); }
void forward(CpuContext& ctx, u32 obj, u32 m, u32 route) {
    gcall<entry::netmsg_clone_send>(ctx, m, route, get(sim_object_root(obj), oroot::id), 0u);
}
void set_body_off(CpuContext& ctx, u32 obj, bool off) {
    const u32 f = get(obj, simo::flags);
    gcall<entry::sim_object_set_flags>(ctx, obj, off ? f | simo::BODY_OFF : f & ~simo::BODY_OFF);
    gcall_virtual(ctx, obj, VT_REFRESH_LINKS, 0u);
}
}  // namespace

// a0 object, a1 message; v0 1 when handled. A message from outside: a case that reads a payload
// acts only when the payload is there and long enough.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 0;
    if (m == 0) return;
    const u32 kind = get(m, netmsg::kind);
    if (kind >= KINDS) {
        ctx.v0() = gcall<entry::object_handle_base_message>(ctx, sim_object_root(obj), m);
        return;
    }
    ctx.v0() = gcall_case(ctx, entry::sim_object_message_cases, kind, "sim_object_handle_message", obj, m);
}

// The cases: a0 object, a1 message; v0 the handler's answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_timer) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, TIMER_SIZE)) return;
    const u32 p = payload(m);
    gcall<entry::sim_object_set_timer>(ctx, obj, get(p, simmsg_timer::word), get(p, simmsg_timer::second), get(p, simmsg_timer::mode),
                                       get(p, simmsg_timer::value_a), get(p, simmsg_timer::value_b), get(p, simmsg_timer::length));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_level) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, LEVEL_SIZE)) return;
    const u32 p = payload(m), mask = get(p, level_payload::mask);
    if ((mask & LEVEL_HAS_BYTE) != 0) set(obj, simo::level_byte, get(p, level_payload::byte));
    if ((mask & LEVEL_HAS_VALUE) != 0) {
        float v = get(p, level_payload::value) * entry::sim_level_factor.get();
        const float offset = entry::sim_level_offset.get();
        v = v > 0.0f ? v + offset : v - offset;
        set(obj, simo::level, static_cast<u16>(static_cast<u32>(f32_to_i32(v)) & 0xFFFFu));
    }
    forward(ctx, obj, m, FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_forward) {
    forward(ctx, ctx.a0(), ctx.a1(), FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_flag6) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u32 f = get(obj, simo::flags);
    gcall<entry::sim_object_set_flags>(ctx, obj, get(m, netmsg::kind) == KIND_FLAG6_SET ? f | simo::MESSAGE_BIT6 : f & ~simo::MESSAGE_BIT6);
    forward(ctx, obj, m, FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_body_on) {
    set_body_off(ctx, ctx.a0(), false);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_body_off) {
    set_body_off(ctx, ctx.a0(), true);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_state_bit) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, STATE_BIT_SIZE))
        set(obj, simo::state, (get(obj, simo::state) & ~simo::STATE_MESSAGE) | (rd8(payload(m)) & simo::STATE_MESSAGE));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_forward_8) {
    forward(ctx, ctx.a0(), ctx.a1(), FORWARD_ROUTE_8);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_conditional_forward) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (gcall_virtual(ctx, sim_object_root(obj), VT_ROOT_FORWARD_PREDICATE) != 0) forward(ctx, obj, m, FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_full_health) {
    set(ctx.a0(), simo::health, get(ctx.a0(), simo::health_max));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_toggle) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, TOGGLE_SIZE)) gcall_virtual(ctx, obj, VT_SET_TOGGLE, rd8(payload(m)) != 0 ? 1u : 0u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_inside) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, LINK_SIZE)) gcall<entry::sim_object_link_update_a>(ctx, obj, get(payload(m), simmsg_link::partner), get(payload(m), simmsg_link::word), 0u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_visible) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, LINK_SIZE)) gcall<entry::sim_object_link_update_a>(ctx, obj, get(payload(m), simmsg_link::partner), get(payload(m), simmsg_link::word), 1u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_pose) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, POSE_SIZE)) {
        const u32 p = payload(m);
        gcall<entry::sim_object_link_attach_pose>(ctx, obj, get(p, simmsg_link::partner), p + simmsg_link::POSE_POSITION, p + simmsg_link::POSE_ROTATION,
                                                  get(p, simmsg_link::word));
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_point) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, POINT_SIZE)) {
        const u32 p = payload(m);
        gcall<entry::sim_object_link_attach_point>(ctx, obj, get(p, simmsg_link::partner), get(p, simmsg_link::word), get(p, simmsg_link::second),
                                                   p + simmsg_link::POINT_AT);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_detach) {
    gcall<entry::sim_object_link_update_b>(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_transform) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, TRANSFORM_SIZE)) return;
    const u32 p = payload(m);
    const auto [x, y, z, w] = quat_at(p + TRANSFORM_ROTATION);
    const float r[9] = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w,
                        2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w,
                        2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y};
    simbody_ops::StackLocal local(ctx, 64);
    const u32 pos = local.addr(), rot = pos + 16;
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(p + 4 * i));
    for (u32 i = 0; i < 9; ++i) wrf(rot + 4 * i, r[i]);
    gcall_virtual(ctx, obj, VT_SET_TRANSFORM, pos, rot, 1u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_killed) {
    const u32 root = sim_object_root(ctx.a0());
    gcall<entry::object_fire_links>(ctx, root, KILLED_LINK_KEY);
    gcall<entry::object_msg2_apply_and_post>(ctx, root);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_accepted) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_ignored) { ctx.v0() = 0; }

// The table's words of the kinds whose case is named.
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x20, sim_object_msg_timer)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x6C, sim_object_msg_flag6)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x1E4, sim_object_msg_toggle)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x238, sim_object_msg_attach_inside)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x23C, sim_object_msg_attach_visible)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x240, sim_object_msg_attach_pose)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x244, sim_object_msg_attach_point)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x248, sim_object_msg_detach)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x250, sim_object_msg_transform)

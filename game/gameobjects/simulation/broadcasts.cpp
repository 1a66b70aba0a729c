// The simulation object's changes that it announces itself, other than attachments: its timer
// (kind 8), its toggle (kind 121) and the transform of its body (kind 148).
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 KIND_TIMER = 8, KIND_TOGGLE = 121, KIND_TRANSFORM = 148;
constexpr u32 SIZE_TIMER = 24, SIZE_TOGGLE = 1, SIZE_TRANSFORM = 28;
constexpr VOff VT_SET_TOGGLE = 0x6C_vb;

void dispatch_to_objects(CpuContext& ctx, u32 obj, u32 m) {
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(sim_object_root(obj), oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// a0 object, a1 timer word, a2 second word, a3 timer mode, f12, f13 two floats, f14 timer length:
// the timer restarts with the word, mode and length; all six go out to the other machines.
GUEST_ENTRY_RULE(sim_object_set_timer, calls netmsg_acquire object_send_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_timer) {
    const u32 obj = ctx.a0(), a = ctx.a1(), b = ctx.a2(), c = ctx.a3();
    const float f1 = ctx.getf(12), f2 = ctx.getf(13), f3 = ctx.getf(14);
    set(obj, simo::timer_on, a);
    set(obj, simo::timer_mode, c);
    set(obj, simo::timer_elapsed, 0.0f);
    set(obj, simo::timer_length, f3);
    object_message_send(ctx, KIND_TIMER, SIZE_TIMER, 0u, sim_object_root(obj), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        set(p, simmsg_timer::word, a);
        set(p, simmsg_timer::second, b);
        set(p, simmsg_timer::mode, c);
        set(p, simmsg_timer::value_a, f1);
        set(p, simmsg_timer::value_b, f2);
        set(p, simmsg_timer::length, f3);
    });
}

// a0 object, a1 byte on: sent to the other machines, then applied here (also when no message
// could be taken).
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_send_toggle) {
    const u32 obj = ctx.a0(), on = ctx.a1() & 0xFFu;
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_TOGGLE, SIZE_TOGGLE, 0u, 0u)) {
        wr8(get(m, netmsg::payload), on != 0 ? u8{1} : u8{0});
        dispatch_to_objects(ctx, obj, m);
    }
    gcall_virtual(ctx, obj, VT_SET_TOGGLE, on);
}

// a0 object, a1 position, a2 rotation (nine floats by rows), a3 byte broadcast: the body is
// placed; with the byte the transform goes out (as a quaternion) for the others to apply.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_transform_broadcast) {
    const u32 obj = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    const bool broadcast = (ctx.a3() & 0xFFu) != 0;
    if (const u32 h = get(obj, simo::handle)) {
        gcall<entry::simbody_set_position_plain>(ctx, h, pos);
        gcall<entry::simbody_set_rotation>(ctx, h, rot);
    }
    if (!broadcast) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_TRANSFORM, SIZE_TRANSFORM, 0u, 0u);
    if (m == 0 || get(m, netmsg::payload) == 0) return;
    const u32 p = get(m, netmsg::payload);
    for (u32 i = 0; i < 3; ++i) wr32(p + 4 * i, rd32(pos + 4 * i));
    gcall<entry::quat_from_matrix>(ctx, p + 12, rot);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    dispatch_to_objects(ctx, obj, m);
}

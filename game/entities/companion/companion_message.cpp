// The root companion's message handler, the last one of every companion class's chain: the
// transform and values other machines send, switching active and inactive, the hit absorber's
// start, the gameplay kinds its logic node hears, copies sent back onto the network, and the
// replicated object's handler for everything else. Payloads come from other machines: each kind
// reads one only when it is there and as long as the kind needs.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/math/rotation.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace companion;

namespace {
constexpr u32 ABSORBER_SIZE = 32;
// Payload lengths the kinds read.
constexpr u32 BOUNDS_SIZE = 24, TRANSFORM_SIZE = 36, TAKEN_ID_SIZE = 12, TAKEN_VALUE_SIZE = 8, NAMED_SIZE = 8;
// The notice kinds 27 and 28 pass on to the logic node.
constexpr u16 KIND_NOTICE = 42;
constexpr u32 NOTICE_SIZE = 8, NOTICE_FLAG_AT = 4;
constexpr u16 KIND_GONE_INACTIVE = 4, KIND_GONE_ACTIVE = 3;  // what the machine hears of a switch
// The names message 0x8050 and 0x8051 carry for the action components.
constexpr u32 CLASH_REQUEST = 0xE5E03916u, PAIRED_REQUEST = 0x99BCD04Du, STRIKE_RELAY = 0x68686801u;

// Slots of the companion's primary table the handler calls.
constexpr VOff VT_SET_POSITION = 40_vb;
constexpr VOff VT_SET_ROTATION = 44_vb;
constexpr VOff VT_SET_VELOCITY = 136_vb;
constexpr VOff VT_SET_ACTIVE = 140_vb;
constexpr VOff VT_PAYLOAD_809C = 232_vb;
// The game-object part's slot that answers whether the object is active.
constexpr VOff VT_OBJECT_ACTIVE = 60_vb;

u32 own_id(u32 c) { return get(object_part(c), oroot::id); }

u32 post(CpuContext& ctx, u32 c, u32 m) {
    if (const u32 node = get(c, logic_node)) gcall<entry::msg_receiver_post>(ctx, node, m);
    return 1;
}

u32 base(CpuContext& ctx, u32 c, u32 m) { return gcall<entry::object_handle_message>(ctx, c, m); }

void copy_back(CpuContext& ctx, u32 c, u32 m, u32 reliable) {
    gcall<entry::netmsg_clone_send>(ctx, m, netmsg::ROUTE_OBJECTS, own_id(c), reliable);
}

// The pooled notice leaves no byte of its payload as the pool had it.
u32 notice(CpuContext& ctx, u32 c, u32 m, bool on) {
    if (const u32 n = gcall<entry::netmsg_acquire>(ctx, u32{KIND_NOTICE}, NOTICE_SIZE, 0u, 0u)) {
        if (const u32 p = get(n, netmsg::payload)) {
            guest_fill(p, 0, NOTICE_SIZE);
            wr8(p + NOTICE_FLAG_AT, on ? 1 : 0);
        }
        post(ctx, c, n);
        gcall<entry::netmsg_release>(ctx, n);
    }
    return base(ctx, c, m);
}

// Kinds 0x8028 and 0x8029: the machine hears of the change only when the object is not in the
// wanted state yet; the class is told in either case.
u32 switch_active(CpuContext& ctx, u32 c, bool to_active) {
    const u32 root = object_part(c);
    const bool active = gcall_virtual(ctx, root, VT_OBJECT_ACTIVE) != 0;
    if (active == to_active) return 1;
    if (const u32 n = gcall<entry::netmsg_acquire>(ctx, u32{to_active ? KIND_GONE_ACTIVE : KIND_GONE_INACTIVE}, 0u, 0u, 0u)) {
        set(n, netmsg::route, own_id(c));
        gcall<entry::netmsg_dispatch>(ctx, n, 1u, 1u);
    }
    gcall_virtual(ctx, c, VT_SET_ACTIVE, to_active ? 1u : 0u);
    return 1;
}

u32 take_id(u32 c, u32 m) {
    if (!netmsg::payload_holds(m, TAKEN_ID_SIZE)) return 1;
    const i32 type = entry::session_game_type.get();
    if (type != 3 && type != 5) return 1;
    const u32 p = get(m, netmsg::payload);
    if (get(c, taken_id) != rd32(p + 4)) {
        set(c, taken_id, rd32(p + 4));
        set(c, taken_word, rd32(p + 8));
    }
    return 1;
}

u32 take_value(u32 c, u32 m) {
    const float stamp = rdf(netmsg::time.at(m));
    if (!(stamp > get(c, taken_time))) return 1;  // an older (or unordered) one changes nothing
    if (netmsg::payload_holds(m, TAKEN_VALUE_SIZE)) {
        const u32 p = get(m, netmsg::payload), w = rd32(p);
        u32 f = get(c, flags) & ~(TAKEN_BIT3 | TAKEN_BIT4);
        if ((w & 1u) != 0) f |= TAKEN_BIT3;
        if ((w & 2u) == 0) f |= TAKEN_BIT4;
        set(c, flags, f);
        set(c, taken_value, rdf(p + 4));
    }
    set(c, taken_time, stamp);
    return 1;
}

u32 absorber_start(CpuContext& ctx, u32 c, u32 m) {
    if (get(c, absorber) == 0) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, ABSORBER_SIZE);  // never 0: a failure is fatal
        gcall<entry::absorb_meter_init>(ctx, a, c);
        set(c, absorber, a);
    }
    gcall<entry::absorb_meter_handle_message>(ctx, get(c, absorber), m);
    return 1;
}

// A body a remote machine drives follows the received place; a body placed by positions jumps
// there when it lies far off, else moves with its contacts.
void follow(CpuContext& ctx, u32 c, u32 body, u32 p) {
    const Vec3 to = vec3_at(p + 24);
    GuestFrame frame(ctx, 36);
    const u32 rot = frame.at(0);
    mat3_put(rot, matrix_from_euler(rdf(p), rdf(p + 4), rdf(p + 8)));
    if (entry::companion_drift_throttle.get() != 0 && gcall<entry::body_placement_clear>(ctx, body, p + 24, rot) != 0) return;
    gcall_virtual(ctx, c, VT_SET_ROTATION, rot);
    gcall_virtual(ctx, c, VT_SET_VELOCITY, p + 12);
    if (body != 0 && rd32(body) == MOTION_SET_POSITIONS) {
        const Vec3 now = vec3_at(gcall<entry::simbody_get_position>(ctx, body));
        const float dx = to.x - now.x, dy = to.y - now.y, dz = to.z - now.z;
        if (dx * dx + dy * dy + dz * dz > entry::companion_snap_distance_sq.get())
            gcall<entry::simbody_set_position_plain>(ctx, body, p + 24);
        else
            gcall<entry::simbody_set_position>(ctx, body, p + 24);
        return;
    }
    gcall_virtual(ctx, c, VT_SET_POSITION, p + 24);
}

u32 transform(CpuContext& ctx, u32 c, u32 m) {
    const u32 p = netmsg::payload_holds(m, TRANSFORM_SIZE) ? get(m, netmsg::payload) : 0u;
    const bool local = gcall<entry::object_is_local>(ctx, c) != 0;
    if (!local) {
        const u32 body = body_of(c);
        if (body != 0 && rd32(body) != 0 && rd32(body) != MOTION_SET_POSITIONS)
            gcall_virtual(ctx, c, VT_MOTION_CHANGE, MOTION_SET_POSITIONS);
        if (p == 0) return 1;
        follow(ctx, c, body_of(c), p);
    }
    if (p == 0) return 1;
    set(c, flags, get(c, flags) | TRANSFORM_RECEIVED);
    float stamp = rdf(netmsg::time.at(m));
    if (!local) {
        const u32 delay = gcall<entry::net_player_round_trip>(ctx, get(m, netmsg::id));
        stamp += entry::companion_delay_scale.get() * u32_to_f32(delay) + entry::companion_delay_offset.get();
    }
    set(c, received_time, stamp);
    vec3_put(c + received_position, vec3_at(p + 24));
    quat_put(c + received_orientation, quat_from_euler(rdf(p), rdf(p + 4), rdf(p + 8)));
    return 1;
}

u32 named_8050(CpuContext& ctx, u32 c, u32 m) {
    const u32 name = netmsg::payload_holds(m, NAMED_SIZE) ? rd32(get(m, netmsg::payload) + 4) : 0u;
    if (name == CLASH_REQUEST) gcall<entry::strike_clash_arbitrate>(ctx, m);
    else if (name == PAIRED_REQUEST) gcall<entry::paired_strike_handle_request>(ctx, m);
    else copy_back(ctx, c, m, 1u);
    return 1;
}

u32 named_8051(CpuContext& ctx, u32 c, u32 m) {
    post(ctx, c, m);
    if (get(m, netmsg::size) == NAMED_SIZE && netmsg::payload_holds(m, NAMED_SIZE) &&
        rd32(get(m, netmsg::payload) + 4) == STRIKE_RELAY)
        gcall<entry::strike_message_relay>(ctx, m);
    else
        copy_back(ctx, c, m, 1u);
    return 1;
}

u32 handle(CpuContext& ctx, u32 c, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    switch (kind) {
    case 27: return notice(ctx, c, m, true);
    case 28: return notice(ctx, c, m, false);
    case 57: case 58: case 59: case 60: case 62: case 64: case 76: case 78: case 79: case 81:
    case 0x8035: case 0x8036: case 0x803C: case 0x8052: case 0x808D: case 0x8095: case 0x80AE:
        return post(ctx, c, m);
    case 61:
        if (netmsg::payload_holds(m, BOUNDS_SIZE)) {
            const u32 p = get(m, netmsg::payload);
            for (u32 i = 0; i < BOUNDS_SIZE; i += 4) wr32(c + bounds + i, rd32(p + i));
            copy_back(ctx, c, m, 0u);
        }
        return 1;
    case 0x8028: return switch_active(ctx, c, false);
    case 0x8029: return switch_active(ctx, c, true);
    case 0x802A: return 1;
    case 0x803A: return take_id(c, m);
    case 0x8043: return transform(ctx, c, m);
    case 0x8050: return named_8050(ctx, c, m);
    case 0x8051: return named_8051(ctx, c, m);
    case 0x8084: return absorber_start(ctx, c, m);
    case 0x809B: return take_value(c, m);
    case 0x809C:
        if (const u32 p = get(m, netmsg::payload)) gcall_virtual(ctx, c, VT_PAYLOAD_809C, p);
        return 1;
    default: return base(ctx, c, m);
    }
}
}  // namespace

// a0 companion, a1 message; v0 1 when it was handled here, else the replicated object's answer.
GUEST_REGION(companion_base_handle_message, 0x08A8CFFC, 0x08A8D07C, 0x08A8D088, 0x08A8D0C8, 0x08A8D110, 0x08A8D118, 0x08A8D138, 0x08A8D1A0, 0x08A8D244, 0x08A8D248, 0x08A8D3D4, 0x08A8D49C, 0x08A8D4C8, 0x08A8D57C, 0x08A8D610, 0x08A8D6A8, 0x08A8D934) {
    using L = companion_base_handle_message_label;
    switch (const L at = GUEST_LABEL(companion_base_handle_message)) {
    case L::at_08A8CFFC:
        break;
    case L::at_08A8D088:  // the return with the answer in a2
        ctx.v0() = ctx.a2();
        return;
    case L::at_08A8D110:  // a0 the logic node (or 0), a1 the message
        if (ctx.a0() != 0) gcall<entry::msg_receiver_post>(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = 1;
        return;
    case L::at_08A8D118:  // the handled return
        ctx.v0() = 1;
        return;
    // The other points continue a path whose companion and message registers are not described.
    case L::at_08A8D07C:
    case L::at_08A8D0C8:
    case L::at_08A8D138:
    case L::at_08A8D1A0:
    case L::at_08A8D244:
    case L::at_08A8D248:
    case L::at_08A8D3D4:
    case L::at_08A8D49C:
    case L::at_08A8D4C8:
    case L::at_08A8D57C:
    case L::at_08A8D610:
    case L::at_08A8D6A8:
    case L::at_08A8D934:
        label_fatal(ctx, at);
    }
    ctx.v0() = handle(ctx, ctx.a0(), ctx.a1());
}

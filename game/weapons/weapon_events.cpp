// The three one-call senders that change a carrier's items from afar (add to the current item's
// counter, set its float, empty a whole item set), the source file's colours, and how the weapon
// code takes and posts its messages.
#include "game/engine/engine.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"

namespace weapon_msg {
u32 take(CpuContext& ctx, u32 kind, u32 size) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, size, 0u, 0u);
    if (m == 0) return 0;
    if (size != 0 && get(m, netmsg::payload) == 0) {
        gcall<entry::netmsg_release>(ctx, m);
        return 0;
    }
    return m;
}
void post(CpuContext& ctx, u32 m, u32 route, u32 id, bool reliable) {
    set(m, netmsg::route, route);
    set(m, netmsg::id, id);
    if (reliable) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace weapon_msg

namespace {
constexpr u32 KIND_COUNTER_ADD = 0x807E, KIND_FLOAT_SET = 0x807F, KIND_SET_EMPTY = 0x8080;
constexpr u32 SMALL_PAYLOAD = 2, WIDE_PAYLOAD = 8;

// Only the low byte of the set (and of the amount) travels.
u32 item_event(CpuContext& ctx, u32 kind, u32 size, u32 item_set) {
    const u32 m = weapon_msg::take(ctx, kind, size);
    if (m != 0) wr8(weapon_msg::payload_of(m), (u8)item_set);
    return m;
}
void send(CpuContext& ctx, u32 m, u32 carrier_id) { weapon_msg::post(ctx, m, netmsg::ROUTE_OBJECTS, carrier_id, false); }
}  // namespace

// a0 item set (byte; 0 the first set), a1 amount added (its low byte), a2 carrier id.
GUEST_FUNCTION(net_event_send_807e, 0x08AEA588) {
    const u32 amount = ctx.a1(), carrier_id = ctx.a2();
    if (const u32 m = item_event(ctx, KIND_COUNTER_ADD, SMALL_PAYLOAD, ctx.a0())) {
        wr8(weapon_msg::payload_of(m) + 1, (u8)amount);
        send(ctx, m, carrier_id);
    }
}

// a0 item set, a1 carrier id, f12 the value the current item's float takes.
GUEST_FUNCTION(net_event_send_807f, 0x08AEA610) {
    const u32 carrier_id = ctx.a1();
    const float value = ctx.getf(12);
    if (const u32 m = item_event(ctx, KIND_FLOAT_SET, WIDE_PAYLOAD, ctx.a0())) {
        wrf(weapon_msg::payload_of(m) + 4, value);
        send(ctx, m, carrier_id);
    }
}

// a0 item set, a1 carrier id: every item of the set is emptied where the carrier lives.
GUEST_FUNCTION(net_event_send_8080, 0x08AEA694) {
    const u32 carrier_id = ctx.a1();
    if (const u32 m = item_event(ctx, KIND_SET_EMPTY, WIDE_PAYLOAD, ctx.a0())) send(ctx, m, carrier_id);
}

// The file's three colours, from byte components by the image's scale; nothing to undo at exit.
GUEST_STATIC_INIT(netevent_file_statics_init, 0x08AEB670, 0x08AEB730, -) {
    if (construct) store_scaled_colours(entry::netevent_colours, entry::netevent_colour_scale);
}

// How the root companion's state leaves and comes back: its save stream (a version word, the
// replicated object's state, the hit factor), the first replication a new companion sends once,
// the full state record every later replication sends, and the position message it sends for
// another object.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/platform/entries.h"

using namespace companion;

namespace {
constexpr u32 STREAM_VERSION = 1;
constexpr u32 NONE = 999;
constexpr u16 KIND_STATE = 108, KIND_POSITION = 0x8071;
constexpr u32 POSITION_PAYLOAD = ctl_state::size;  // only its first three words carry anything
constexpr u32 SEND_TO_ALL = 2, ROUTE_POSITION = 3;
constexpr u32 PLAYER_ID_LOW = 1000, PLAYER_ID_SPAN = 99000;
// The class's method that sends its first replication (a1 receiver id, a2 flag).
constexpr VOff VT_FIRST_REPLICATION = 52_vb;

u16 type_of(u32 c) { return get(object_part(c), oroot::type_id); }

u32 first_replication(CpuContext& ctx, u32 c) {
    if ((get(c, flags) & FIRST_REPLICATED) != 0) return 0;
    const u32 controller = get(c, controller_id);
    // The player who drives it from elsewhere hears of it first.
    if (controller - PLAYER_ID_LOW < PLAYER_ID_SPAN && gcall<entry::object_is_local>(ctx, c) == 0)
        gcall_virtual(ctx, c, VT_FIRST_REPLICATION, controller, 1u);
    gcall_virtual(ctx, c, VT_FIRST_REPLICATION, NONE, 0u);
    set(c, flags, get(c, flags) | FIRST_REPLICATED);
    return 1;
}

void replicate_state(CpuContext& ctx, u32 c) {
    if (first_replication(ctx, c) != 0) return;
    object_message_send(ctx, u32{KIND_STATE}, ctl_state::size, u32{type_of(c)}, object_part(c), SEND_TO_ALL, [&](u32, u32 p) {
        gcall<entry::controllable_net_build>(ctx, p, c);
    });
}

// The payload leaves the machine whole: what the pool held before is cleared, not only the
// three words the position takes.
void send_position(CpuContext& ctx, u32 c, u32 about, u32 id_word) {
    const u32 id = rd32(about + 4);
    if (id == NONE || id == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_POSITION}, POSITION_PAYLOAD, u32{type_of(c)}, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) return;
    guest_fill(p, 0, POSITION_PAYLOAD);
    const u32 found = id_table_find(entry::replicated_objects_by_id, id, true, Flavour::id_vbase);
    const u32 from = found != 0 ? found : c;
    const u32 at = gcall_virtual(ctx, sim_part(from), VT_SIM_POSITION);
    for (u32 i = 0; i < 3; ++i) wr32(p + 4 * i, rd32(at + 4 * i));
    set(m, netmsg::route, ROUTE_POSITION);
    set(m, netmsg::id, id_word);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// a0 companion, a1 stream.
GUEST_FUNCTION(companion_write_b, 0x08A8F36C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, STREAM_VERSION);
    gcall<entry::object_write_state>(ctx, c, s);
    gcall<entry::stream_write_f32>(ctx, s, get(c, hit_factor));
}

// a0 companion, a1 stream. A stream of version 0 carries no hit factor; a version word the
// stream could not give reads as 0, so the factor stays as it was.
GUEST_REGION(companion_read_b, 0x08A8F3BC, 0x08A8F404) {
    switch (GUEST_LABEL(companion_read_b)) {
    case companion_read_b_label::at_08A8F3BC:
        break;
    case companion_read_b_label::at_08A8F404:  // the epilogue
        return;
    }
    const u32 c = ctx.a0(), s = ctx.a1();
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
    const u32 version = rd32(frame.at(0));
    gcall<entry::object_read_state>(ctx, c, s);
    if (version != 0) gcall<entry::stream_read_u32>(ctx, s, hit_factor.at(c));
}

// a0 companion; v0 1 when it sent its first replication now, 0 when that was done before.
GUEST_REGION(companion_first_replication, 0x08A8F4B4, 0x08A8F4D4, 0x08A8F4FC) {
    using L = companion_first_replication_label;
    switch (const L at = GUEST_LABEL(companion_first_replication)) {
    case L::at_08A8F4B4:
        break;
    case L::at_08A8F4D4:  // the return: the answer waits in v1
        ctx.v0() = ctx.v1();
        return;
    case L::at_08A8F4FC:  // only the class table's register is described there
        label_fatal(ctx, at);
    }
    ctx.v0() = first_replication(ctx, ctx.a0());
}

// a0 companion: the first replication once, the full state record every later time.
GUEST_REGION(companion_base_state_send, 0x08A8F424, 0x08A8F450) {
    switch (GUEST_LABEL(companion_base_state_send)) {
    case companion_base_state_send_label::at_08A8F424:
        break;
    case companion_base_state_send_label::at_08A8F450:  // the epilogue
        return;
    }
    replicate_state(ctx, ctx.a0());
}

// a0 companion, a1 a record whose word +4 names an object, a2 the message's id word: the
// object's position (the companion's own when no object has that id) goes out as message 0x8071.
GUEST_REGION(companion_send_position_8071, 0x08A8F550, 0x08A8F594, 0x08A8F660, 0x08A8F674) {
    using L = companion_send_position_8071_label;
    switch (const L at = GUEST_LABEL(companion_send_position_8071)) {
    case L::at_08A8F550:
        break;
    case L::at_08A8F594:  // the epilogue
        return;
    case L::at_08A8F660:  // the message's register is not described at these two points
    case L::at_08A8F674:
        label_fatal(ctx, at);
    }
    send_position(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// Finding the local player controllers: the one of a slot, whether a slot's (or enough slots')
// entity is down, the message that tells the outermost carrier of a controller's entity about
// it, and whether a team has anyone active.
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u16 MSG_CARRIER = 0x8001;
constexpr u32 CARRIER_BYTES = 32;
// A carrier's own carrier, and how deep such chains may go before the data counts as broken.
constexpr Field<u32, 784> carried_by;
constexpr u32 CARRIER_LINKS = 32;
constexpr Field<float, 84> health;  // of the entity's base 12 bytes back

namespace carrier_body {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> outermost;
constexpr Field<u32, 8> controller;
constexpr Field<float, 12> value;
constexpr Field<u32, 16> word16;
constexpr Field<u32, 20> word20;
constexpr Field<u32, 24> word24;
constexpr Field<u32, 28> word28;
}  // namespace carrier_body

u32 entity_of(CpuContext& ctx, u32 c) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, lpc::entity), SKIP_REMOVED);
}
float health_of(u32 e) { return get(object_root_of(e, Flavour::shared), health); }
// A slot's entity is up only with a health above 0; the count of those down takes only a health
// at or below 0, so a health that is no number is neither up nor counted down.
bool up(u32 e) { return health_of(e) > 0.0f; }
bool counted_down(u32 e) { return health_of(e) <= 0.0f; }

u32 find_slot(CpuContext& ctx, u32 slot) {
    u32 found = 0;
    controllers_walk(ctx, entry::global_id_table, [&](u32 c) {
        if (get(c, lpc::slot) != slot) return true;
        found = c;
        return false;
    });
    return found;
}
}  // namespace

// a0 slot index; v0 its controller, or 0.
GUEST_REGION(registry_walk_find, 0x089F83EC, 0x089F853C, 0x089F855C, 0x089F8564) {
    using L = registry_walk_find_label;
    switch (const L at = GUEST_LABEL(registry_walk_find)) {
    case L::at_089F83EC:
        break;
    case L::at_089F853C:
    case L::at_089F855C:
    case L::at_089F8564:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    ctx.v0() = find_slot(ctx, ctx.a0());
}

// a0 slot index; v0 = 0 only when the slot's controller has an entity that is still up.
GUEST_FUNCTION(controller_entity_down, 0x089F85D0) {
    const u32 c = find_slot(ctx, ctx.a0());
    const u32 e = c != 0 ? entity_of(ctx, c) : 0u;
    ctx.v0() = e != 0 && up(e) ? 0u : 1u;
}

// a0 byte: whether a controller without an entity counts as down. v0 = 1 when at least as many
// controllers are down as the session has local players (so always with none).
GUEST_REGION(local_players_all_down, 0x089F8640, 0x089F86E8, 0x089F8714) {
    using L = local_players_all_down_label;
    switch (const L at = GUEST_LABEL(local_players_all_down)) {
    case L::at_089F8640:
        break;
    case L::at_089F86E8:
    case L::at_089F8714:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const bool count_missing = (ctx.a0() & 0xFFu) != 0;
    u32 n = 0;
    controllers_walk(ctx, entry::global_id_table, [&](u32 c) {
        const u32 e = entity_of(ctx, c);
        if (e != 0 ? counted_down(e) : count_missing) ++n;
        return true;
    });
    ctx.v0() = n >= (u32)entry::local_player_count.get() ? 1u : 0u;
}

// a0 controller id; v0 = 0 when there is no such controller, else 1 (also when the pool is out
// of messages). The message goes to the outermost object that carries the controller's entity.
GUEST_REGION(entity_root_msg_8001_send, 0x089F7B3C, 0x089F7BC8, 0x089F7BD4, 0x089F7C70) {
    using L = entity_root_msg_8001_send_label;
    switch (const L at = GUEST_LABEL(entity_root_msg_8001_send)) {
    case L::at_089F7B3C:
        break;
    case L::at_089F7BC8:
    case L::at_089F7BD4:
    case L::at_089F7C70:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 id = ctx.a0();
    const u32 c = id == NO_ID ? 0u : id_table_find(entry::global_id_table, id, true, Flavour::shared);
    if (c == 0) {
        ctx.v0() = 0;
        return;
    }
    u32 outer = get(c, lpc::entity);
    // A cycle of carriers would never end: the chain is followed a bounded number of links.
    for (u32 links = 0; links < CARRIER_LINKS; ++links) {
        const u32 m = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, outer, SKIP_REMOVED);
        if (m == 0) break;
        outer = get(m, carried_by);
    }
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_CARRIER}, CARRIER_BYTES, 0u, 0u);
    ctx.v0() = 1;
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload); p != 0) {
        set(p, carrier_body::word0, 0xFFFFFFFFu);
        set(p, carrier_body::outermost, outer);
        set(p, carrier_body::controller, id);
        set(p, carrier_body::value, entry::carrier_message_value.get());
        set(p, carrier_body::word16, 0xFFFFFFFFu);
        set(p, carrier_body::word20, 0xFFFFFFFFu);
        set(p, carrier_body::word24, 0u);
        set(p, carrier_body::word28, 1u);
    }
    set(m, netmsg::id, outer);
    set(m, netmsg::route, outer);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    ctx.v0() = 1;
}

// a0 team code; v0 = 1 when the team has active members or no objective is counted at all.
GUEST_FUNCTION(team_has_active_members, 0x089F7EF0) {
    const bool active = gcall<entry::team_objective_count_get>(ctx, ctx.a0(), 1u) != 0;
    ctx.v0() = active || get(entry::objective_view_table, idtab::count) == 0 ? 1u : 0u;
}

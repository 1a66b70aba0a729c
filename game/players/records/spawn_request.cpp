// The session player's spawn requests: the notice that an entity now belongs to the player, and
// the player's id handed to its entity and to the replicated objects of its teams.
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
constexpr u32 SKIP_REMOVED = 1;
constexpr u16 MSG_OWNED = 0x80A9;
constexpr u32 ROUTE_ENTITY = 2;
constexpr VOff VE_TAKE_OWNER = 0x34_vb;  // (owner id, flag)
constexpr Field<u32, 20> team_bits;       // the record's team field
constexpr Field<u32, 8> announce_flags;   // in a replicated object's second base
constexpr u32 ANNOUNCE_BIT = 1u << 7;
}  // namespace

// a0 record, a1 entity id. Nothing is sent when the pool has no message free.
GUEST_REGION(session_player_post_80a9, 0x08A04FD8, 0x08A0502C) {
    using L = session_player_post_80a9_label;
    if (const L at = GUEST_LABEL(session_player_post_80a9); at != L::at_08A04FD8) label_fatal(ctx, at);
    const u32 r = ctx.a0(), id = ctx.a1();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_OWNED}, 4u, 0u, 0u);
    if (m == 0 || get(m, netmsg::payload) == 0) return;
    wr32(get(m, netmsg::payload), get(r, oroot::id));
    set(m, netmsg::route, ROUTE_ENTITY);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 record. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_announce, 0x08A05068, 0x08A05094, 0x08A05184, 0x08A051EC, 0x08A0520C, 0x08A05214) {
    using L = session_player_announce_label;
    if (const L at = GUEST_LABEL(session_player_announce); at != L::at_08A05068) label_fatal(ctx, at);
    const u32 r = ctx.a0(), id = get(r, oroot::id);
    if (get(r, splayer::spawn_requested) != 0)
        if (const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(r, prb::controlled), SKIP_REMOVED))
            gcall_virtual(ctx, e, VE_TAKE_OWNER, id, 1u);
    level::id_table_walk(ctx, entry::replicated_objects_by_id, true, level::VBASE_BACK_ENTITY, [&](u32 o) {
        if ((gcall<entry::object_team_get>(ctx, o, 0u) & get(r, team_bits)) != 0 &&
            (get(object_root_of(o, Flavour::shared), announce_flags) & ANNOUNCE_BIT) != 0)
            gcall_virtual(ctx, o, VE_TAKE_OWNER, id, 0u);
        return false;
    });
}

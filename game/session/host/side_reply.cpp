// The host's answer to a side request: the request's 48 bytes again, then the status of one player
// (one local player) or of each player object (two local players, room for two), sent to the
// requesting player's machine.
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/records/session_player.h"
#include "game/session/host/entries.h"
#include "game/session/host/side_message.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace sidemsg;

namespace entity {
constexpr Field<u16, 8> type;  // of the id-carrying base
constexpr Field<u32, 12> word_12;
constexpr Field<u32, 16> word_16;
constexpr Field<float, 40> health;  // of the second base
constexpr Field<float, 44> health_max;
constexpr u16 TYPE_GROUND_VEHICLE = 0x801E;
}  // namespace entity

u32 entity_find(u32 id) {
    return id == netmsg::ID_NONE ? 0u : id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase);
}

// The entity whose state the player's entry reports: a ground vehicle stands for the entity it
// carries.
u32 reported_entity(CpuContext& ctx, u32 id) {
    const u32 e = entity_find(id);
    if (e == 0) return 0;
    if (get(object_root_of(e, Flavour::id_vbase), entity::type) != entity::TYPE_GROUND_VEHICLE) return e;
    return entity_find(gcall<entry::word308_get>(ctx, e));
}

void write_entry(CpuContext& ctx, u32 at, u32 p, bool alt) {
    for (u32 i = 0; i < status::size; i += 4) wr32(at + i, 0);
    set(at, status::marker, 1u);
    set(at, status::player_id, get(p, oroot::id));
    set(at, status::entity_id, alt ? netmsg::ID_NONE : get(p, prb::controlled));
    if (const u32 e = reported_entity(ctx, get(p, prb::controlled))) {
        const u32 base = object_root_of(e, Flavour::id_vbase), health = object_root_of(e, Flavour::shared);
        set(at, status::entity_word_12, get(base, entity::word_12));
        set(at, status::entity_word_16, get(base, entity::word_16));
        const float max = get(health, entity::health_max);
        set(at, status::health,
            max == 0.0f ? entry::side_reply_default_fraction.get() : get(health, entity::health) / max);
    }
    if (!alt) {
        set(at, status::player_word_284, get(p, splayer::last_name_key));
        set(at, status::player_word_288, get(p, splayer::last_category_key));
        set(at, status::player_value, get(p, splayer::last_fraction));
    }
}
}  // namespace

// a0 request message (kind 0x8024 or 0x80BB), a1 the id of the player to answer.
GUEST_FUNCTION_DIRECT(side_reply_send) {
    const u32 request = ctx.a0(), target = ctx.a1();
    if (request == 0 || target == netmsg::ID_NONE) return;
    const bool two = entry::local_player_count.get() >= 2;
    const u32 size = two ? REPLY_TWO : REPLY_ONE;
    const u16 k = get(request, netmsg::kind);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)k, size, 0u, 0u);
    if (m == 0) return;
    const u32 body = get(m, netmsg::payload), src = get(request, netmsg::payload);
    for (u32 i = 0; i < size; i += 4) wr32(body + i, 0);
    if (src != 0)
        for (u32 i = 0; i < body_size; i += 4) wr32(body + i, rd32(src + i));
    const bool alt = k == KIND_REQUEST_ALT;
    if (!two) {
        const u32 p = id_table_find(entry::player_table_e, target, true, Flavour::game);
        if (p == 0) {
            gcall<entry::netmsg_release>(ctx, m);
            return;
        }
        write_entry(ctx, body + body_size, p, alt);
    } else {
        // The body has room for two entries; further player objects are left out.
        u32 n = 0;
        level::id_table_walk_with(ctx, entry::player_table_e, id_table_purge_deleted, [&](u32 p) {
            if (root_removing(p, Flavour::game)) return false;
            write_entry(ctx, body + body_size + status::size * n, p, alt);
            return ++n == REPLY_ENTRIES_MAX;
        });
    }
    set(m, netmsg::id, target);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, netmsg::ROUTE_OWNER_MACHINE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

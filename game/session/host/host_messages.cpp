// The host's session callback: what the peers address to the hosting machine's session. Each kind
// is taken only with the body it needs, and a kind that names a player on the peer's behalf is
// taken only from the link that player plays on; snapshot restores and stores are limited to one
// a second per peer. Also here: the restore announcement, the stored challenge responses, the
// snapshot store request, and the reserved id raised past at a level's start.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlib/entries.h"
#include "game/netlib/tally.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/session_player.h"
#include "game/platform/entries.h"
#include "game/sides/objects/entries.h"
#include "game/session/entries.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/host_messages.h"
#include "game/session/host/side_message.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/text/entries.h"
#include "runtime/core/log.h"

namespace {
using namespace netmsg;
using namespace hostmsg;

// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_snapshot_rate_log("session host: snapshot request too soon");
LogLimit g_other_player_log("session host: player of another link");

constexpr u32 STATE_CHOSEN = 3;  // of the session player's state word
namespace entity {
constexpr Field<u32, 32> owner;     // the owning player's id
constexpr Field<float, 40> health;  // of the second base
}  // namespace entity

constexpr VOff VT_TAKE_MESSAGE = 0x0C_vb;  // of the type-0x8009 object: (object, message)
constexpr VOff VT_PLAYER_JOINED = 0xBC_vb;  // of a player object
constexpr u32 RESTORE_BODY = 24;
// The bodies read or filled here: the player-team message, the unit event and the restore notice.
namespace team_body {
constexpr Field<u32, 0> player_id;
constexpr Field<u32, 4> team;
}  // namespace team_body
namespace unit_event_body {
constexpr Field<u32, 0> unit;
constexpr Field<u8, 4> event;
}  // namespace unit_event_body
namespace restore_body {
constexpr Field<u32, 0> mode_word;
constexpr u32 reported = 4;  // snapglob::REPORTED words
constexpr Field<u8, 20> flag;
static_assert(fields_fit(RESTORE_BODY, mode_word, flag));
}  // namespace restore_body
constexpr u32 RESPONSE_TEXT = 32;
constexpr u32 RATE_MS = 1000;

u32 body_of(u32 m, u32 need) {
    const u32 p = get(m, payload);
    return p != 0 && get(m, size) >= need ? p : 0u;
}

// A message of `kind` with `n` body bytes on `route` (flagged reliable), or 0 with nothing sent.
template <typename Fill>
void post(CpuContext& ctx, u16 k, u32 n, u32 r, u32 the_id, Fill&& fill) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)k, n, 0u, 0u);
    if (m == 0) return;
    if (n != 0 && get(m, payload) != 0) fill(get(m, payload));
    set(m, route, r);
    set(m, id, the_id);
    set(m, bits, get(m, bits) | BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// A peer's request to store or restore the snapshot: at most one a second from each link.
bool snapshot_request_due(u32 m, u32 which) {
    const u32 source = get(m, spare);
    if (source == SOURCE_LOCAL) return true;
    if (source - 1 >= LINKS) return false;
    const u32 at = entry::host_snapshot_request_times + 4 * (LINKS * which + source - 1);
    const u32 now = entry::unit_count.get(), last = rd32(at);
    if (last != 0 && now - (last - 1) < RATE_MS) {
        g_snapshot_rate_log.printf("session host: a snapshot request of kind 0x%04x from link %u came within a second of the last; dropped",
                   get(m, kind), source - 1);
        return false;
    }
    wr32(at, now + 1);
    return true;
}

// The player objects in state 3 come first; else the first one met.
u32 chosen_player(CpuContext& ctx) {
    u32 choice = 0;
    level::id_table_walk_with(ctx, entry::player_table_e, id_table_purge_deleted, [&](u32 p) {
        if (root_removing(p, Flavour::game)) return false;
        if (choice == 0 || (get(choice, splayer::state) != STATE_CHOSEN && get(p, splayer::state) == STATE_CHOSEN))
            choice = p;
        return false;
    });
    return choice;
}

void remove_player_record(CpuContext& ctx, u32 m) {
    const u32 body = body_of(m, SIZE_REMOVE_RECORD);
    if (body == 0) return;
    const u32 record_id = rd32(body);
    if (record_id == ID_NONE || !host_link_plays(ctx, m, record_id)) return;
    if (const u32 record = id_table_find(entry::all_objects_table, record_id, true, Flavour::game))
        gcall<entry::object_msg2_apply_and_post>(ctx, record);
}

void player_team(CpuContext& ctx, u32 m) {
    const u32 body = body_of(m, SIZE_PLAYER_TEAM);
    if (body == 0) return;
    const u32 player_id = get(body, team_body::player_id), team = get(body, team_body::team);
    if (!host_link_plays(ctx, m, player_id)) return;
    if (gcall<entry::session_state_is_2_or_3>(ctx) != 0) {
        const u32 p = gcall<entry::session_player_find_or_create>(ctx, player_id);
        if (p == 0) return;
        gcall<entry::object_team_set>(ctx, p, team | 1u);
        gcall_virtual(ctx, p, VT_PLAYER_JOINED);
        return;
    }
    post(ctx, KIND_PLAYER_TEAM_LATER, 0, ROUTE_OWNER, player_id, [](u32) {});
}

void area_hits(CpuContext& ctx, u32 m) {
    const u32 body = body_of(m, SIZE_AREA_HITS);
    if (body == 0) return;
    if (!host_link_plays(ctx, m, get(body, area::source))) return;
    const float inner = get(body, area::inner), outer = get(body, area::outer);
    gcall<entry::area_hits_apply>(ctx, body, get(body, area::team), get(body, area::source), get(body, area::word_28),
                                  get(body, area::word_32), 0u, u32{entry::vec3_zero}, ID_NONE, inner, inner, outer);
}
}  // namespace

bool host_link_plays(CpuContext& ctx, u32 m, u32 player_id) {
    const u32 source = get(m, spare);
    if (source == SOURCE_LOCAL) return true;
    if (source - 1 < LINKS && player_id != ID_NONE &&
        (i32)gcall<entry::peer_slot_of_player>(ctx, player_id, 0u) == (i32)(source - 1))
        return true;
    g_other_player_log.printf("session host: a message of kind 0x%04x from link %d names player %u of another link; refused",
               get(m, kind), (i32)source - 1, player_id);
    return false;
}

// a0 message (the caller keeps it).
GUEST_FUNCTION(session_host_callback, 0x08B45368) {
    const u32 m = ctx.a0();
    if (m == 0) return;
    switch (get(m, kind)) {
    case KIND_SETTINGS_REQUEST:
        // The settings go back to the asking peer only.
        if (host_link_plays(ctx, m, get(m, id))) gcall<entry::session_settings_post>(ctx, (u32)KIND_SETTINGS_CHECK, get(m, id));
        return;
    case sidemsg::KIND_REQUEST:
    case sidemsg::KIND_REQUEST_ALT:
        if (body_of(m, sidemsg::body_size) != 0 && host_link_plays(ctx, m, get(m, id)))
            gcall<entry::side_request_host_handle>(ctx, m);
        return;
    case KIND_REMOVE_RECORD: remove_player_record(ctx, m); return;
    case KIND_RESTORE:
        if (const u32 body = body_of(m, SIZE_RESTORE); body != 0 && snapshot_request_due(m, 0))
            gcall<entry::snapshot_restore_announce>(ctx, (u32)rd8(body));
        return;
    case KIND_TO_PLAYER:
        if (const u32 p = chosen_player(ctx)) gcall<entry::netmsg_clone_send>(ctx, m, get(p, oroot::id), 0u, 0u);
        return;
    case KIND_TO_TYPE8009:
        if (const u32 obj = gcall<entry::type8009_create>(ctx)) gcall_virtual(ctx, obj, VT_TAKE_MESSAGE, m);
        return;
    case KIND_PLAYER_TEAM: player_team(ctx, m); return;
    case KIND_STORE:
        if (snapshot_request_due(m, 1)) gcall<entry::snapshot_store_request>(ctx, m);
        return;
    case KIND_HOOK: gcall<entry::session_hook_noop>(ctx); return;
    case KIND_CHALLENGE_RESPONSE:
        if (const u32 body = body_of(m, SIZE_CHALLENGE_RESPONSE)) gcall<entry::challenge_response_store>(ctx, body, get(m, size));
        return;
    case KIND_AREA_HITS: area_hits(ctx, m); return;
    case KIND_UNIT_EVENT:
        if (const u32 body = body_of(m, SIZE_UNIT_EVENT)) gcall<entry::team_unit_event>(ctx, get(body, unit_event_body::unit), (u32)get(body, unit_event_body::event));
        return;
    default: return;
    }
}

// a0 low byte: the flag the announcement carries. Only game type 5 sessions with a stored
// snapshot restore it.
GUEST_FUNCTION_DIRECT(snapshot_restore_announce) {
    const u8 flag = (u8)ctx.a0();
    if (entry::session_game_type.get() != SNAPSHOT_GAME_TYPE || gcall<entry::session_request_allowed>(ctx) == 0) return;
    gcall<entry::snapshot_read>(ctx);
    const u32 g = snapglob::at();
    gcall<entry::cfg_sequence_queue_from>(ctx, get(g, snapglob::config_index));
    gcall<entry::cfg_record_select_by_key>(ctx, get(g, snapglob::config_key));
    const bool applies = (gcall<entry::mode_flags_get>(ctx) & 1u) == 0;
    if (applies) {
        entry::level_variant_a.set(1);
        entry::level_variant_b.set(1);
        entry::spawn_reserved_id.set(get(g, snapglob::id_counter));
    }
    post(ctx, KIND_RESTORED, RESTORE_BODY, ROUTE_ALL, 0u, [&](u32 body) {
        for (u32 i = 0; i < RESTORE_BODY; i += 4) wr32(body + i, 0);
        set(body, restore_body::mode_word, get(g, snapglob::mode_word));
        for (u32 i = 0; i < snapglob::REPORTED; ++i) wr32(body + restore_body::reported + 4 * i, rd32(snapglob::reported.at(g) + 4 * i));
        set(body, restore_body::flag, flag);

    });
    if (applies) gcall<entry::flow_restart_request>(ctx);
}

// a0 body (key, then 32 characters), a1 its size (taken at least 36 by the caller). The response
// goes into the text of the statistics record with that key; it is never logged.
GUEST_FUNCTION_DIRECT(challenge_response_store) {
    const u32 body = ctx.a0();
    if (entry::net_page_word.get() == 0 || body == 0) return;
    const i32 key = (i32)rd32(body);
    const u32 t = entry::match_stats;
    const u32 records = get(t, match_stats_table::records);
    const i32 capacity = get(t, match_stats_table::capacity);
    if (records == 0 || capacity <= 0) return;
    const auto record = [&](i32 r) { return records + match_stats_rec::size * (u32)r; };
    u32 found = 0;
    const u32 list = get(t, match_stats_table::present_list);
    const i32 listed = std::min(get(t, match_stats_table::present_count), capacity);
    for (i32 i = 0; list != 0 && i < listed && found == 0; ++i) {
        const i32 r = (i32)rd32(list + 4 * (u32)i);
        if (r >= 0 && r < capacity && get(record(r), match_stats_rec::id) == key) found = record(r);
    }
    for (i32 r = 0; r < capacity && found == 0; ++r)
        if (get(record(r), match_stats_rec::id) == key) found = record(r);
    if (found == 0) return;
    GuestFrame frame(ctx, RESPONSE_TEXT + 4);
    for (u32 i = 0; i < RESPONSE_TEXT; ++i) wr8(frame.at(i), rd8(body + 4 + i));
    wr8(frame.at(RESPONSE_TEXT), 0);
    gcall<entry::text_printf>(ctx, found + match_stats_rec::name, u32{entry::challenge_response_format}, RESPONSE_TEXT + 1, 1u,
                              frame.base());
}

// a0 message: a game type 5 snapshot taken now, acknowledged to everyone once it was written.
GUEST_FUNCTION_DIRECT(snapshot_store_request) {
    const u32 m = ctx.a0();
    if (gcall<entry::player_entity_alive_any>(ctx) == 0) return;
    if (entry::game_type.get() != SNAPSHOT_GAME_TYPE || get(m, payload) == 0) return;
    gcall<entry::snapshot_write>(ctx);
    gcall<entry::session_hook_noop>(ctx);
    if (get(snapglob::at(), snapglob::written) == 0) return;
    post(ctx, KIND_STORED, 1, STORED_ROUTE, ID_NONE, [](u32) {});
}

// v0 1 when some player controls a live entity with health left (never after a restore here).
GUEST_FUNCTION_DIRECT(player_entity_alive_any) {
    ctx.v0() = 0;
    if (entry::level_variant_b.get() != 0) return;
    bool any = false;
    level::id_table_walk_with(ctx, entry::player_table_e, id_table_purge_deleted, [&](u32 p) {
        if (root_removing(p, Flavour::game) || get(p, prb::controlled) == ID_NONE) return false;
        const u32 e = id_table_find(entry::entity_id_table, get(p, prb::controlled), true, Flavour::id_vbase);
        if (e == 0) return false;
        any = get(object_root_of(e, Flavour::shared), entity::health) > 0.0f && get(e, entity::owner) == get(p, oroot::id);
        return any;
    });
    ctx.v0() = any ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(session_hook_noop) {}

// The level's start raises the object id counter past the id a restored snapshot keeps back.
GUEST_FUNCTION(session_ids_reserve, 0x08B45848) {
    const u32 reserved = entry::spawn_reserved_id.get();
    if (reserved == ID_NONE || reserved >= RESERVED_ID_LIMIT) return;
    gcall<entry::object_id_reserve>(ctx, reserved);
}

// Announcement message 0x8D and the announcer. A message names one sound for each side; the
// player object that receives it picks the one for its entity's side and leaves it waiting,
// and once per frame the announcer starts the waiting sound as a stream when none of its own
// plays, so announcements never overlap.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/events/events.h"
#include "game/events/chatter/entries.h"
#include "game/gameplay/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/resources/entries.h"
#include "game/session/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"

namespace {
constexpr u16 KIND_ANNOUNCE = 0x8D;
constexpr u32 BODY_SIZE = 16;
constexpr u32 ROUTE_ANNOUNCE = 5;
constexpr u32 PLAYER_NOTICE_HASH = 0xC745D166u;
constexpr i32 TYPE_NO_ANNOUNCEMENTS_BUT_ONE = 5;
constexpr i32 TYPE_SILENT = 4;
constexpr u32 SCORE_GATED_TYPES = 4;  // game types 0 to 3 stop announcing once a side is at the limit
constexpr u32 FILTER_EVERYONE = 2;
constexpr u32 SOUND_DEF_TYPE = 0x203E217Du;
constexpr u16 TYPE_SOLDIER = 0x8005;
constexpr u32 INNER_SOLDIER = 784;
constexpr i32 NO_STREAM = -1;
constexpr VOff ENTITY_TEAM_SLOT = 0x58_vb;
constexpr VOff MESSAGE_HANDLER_SLOT = 0x18_vb;
constexpr u32 PLAYER_LIMIT = 64;  // far more local players than a session has

namespace body {
constexpr Field<u32, 0> sound0;
constexpr Field<u32, 4> sound1;
constexpr Field<u8, 8> from_definition;
constexpr Field<u32, 12> filter;
}  // namespace body

bool enabled() { return entry::announcer_enabled.get() != 0; }

bool allowed(u32 hash) { return hash == PLAYER_NOTICE_HASH || entry::session_game_type.get() != TYPE_NO_ANNOUNCEMENTS_BUT_ONE; }

// The sound a definition's reference property names, or 0.
u32 def_sound(CpuContext& ctx, u32 property, u32 def_name) {
    const u32 e = registry_lookup(ctx, SOUND_DEF_TYPE, def_name);
    if (e == 0) return 0;
    const u32 id = gcall<entry::param_get_ref>(ctx, e, property, 0u);
    return gcall<entry::sound_def_find_global>(ctx, id);
}

// The entity whose side decides for a receiver: its controlled entity, or for a vehicle the
// soldier riding it.
u32 deciding_entity(CpuContext& ctx, u32 id) {
    u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
    if (e == 0) return 0;
    if (get(object_root_of(e, Flavour::id_vbase), oroot::type_id) == TYPE_SOLDIER) return e;
    const u32 soldier = rd32(e + INNER_SOLDIER);
    if (soldier == OBJECT_ID_NONE) return 0;
    return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, soldier, 1u);
}

void take_pending(CpuContext& ctx, u32 hash, u32 def_name, bool from_definition) {
    if (hash == 0) return;
    const u32 sound = from_definition ? def_sound(ctx, hash, def_name) : gcall<entry::sound_def_find_global>(ctx, hash);
    if (sound != 0) entry::announce_pending.set(sound);
}

void stop(CpuContext& ctx, bool drop_pending) {
    if (entry::announce_stream.get() != NO_STREAM) {
        gcall<entry::sound_stream_release>(ctx, entry::announce_stream.addr);
        gcall<entry::sound_stream_detach>(ctx, entry::announce_stream.addr);
    }
    if (drop_pending) entry::announce_pending.set(0);
}
}  // namespace

// Arguments: the two sides' hashes (a0 for side 0, a1 for side 1), the subject's id (a2), the
// side filter (a3) and the definition's flag byte (t0).
GUEST_REGION(net_msg_8d_send, 0x08B4E524, 0x08B4E578, 0x08B4E580, 0x08B4E5B8) {
    using L = net_msg_8d_send_label;
    switch (const L at = GUEST_LABEL(net_msg_8d_send)) {
    case L::at_08B4E524:
        break;
    case L::at_08B4E578:  // past the hash tests: which hashes passed sits in registers not described
    case L::at_08B4E580:
    case L::at_08B4E5B8:
        label_fatal(ctx, at);
    }
    const u32 h0 = ctx.a0(), h1 = ctx.a1(), subject = ctx.a2(), filter = ctx.a3();
    const u8 from_definition = (u8)ctx.t0();
    if (!enabled()) return;
    const bool pass0 = from_definition == 0 || allowed(h0);
    const bool pass1 = from_definition == 0 || allowed(h1);
    if (!pass0 && !pass1) return;
    const u32 g = (u32)entry::session_game_type.get();
    if (g < SCORE_GATED_TYPES) {
        const i32 limit = score_limit_for(g);
        const i32 top = std::max(side_score_of(0), side_score_of(1));
        if (limit != 0 && top >= limit) return;
    }
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_ANNOUNCE}, BODY_SIZE, 0u, 0u);
    if (m == 0) return;  // no message to be had (no session or the pool is out)
    if (const u32 b = get(m, netmsg::payload)) {
        set(b, body::sound0, pass0 ? h0 : 0u);
        set(b, body::sound1, pass1 ? h1 : 0u);
        set(b, body::from_definition, from_definition);
        set(b, body::filter, filter);
    }
    set(m, netmsg::route, ROUTE_ANNOUNCE);
    set(m, netmsg::id, subject);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 hash, a1 side code, a2 byte: the filter is the side code as given, a3 definition flag byte.
// The message goes to the first local player object that takes it, never to the network.
GUEST_REGION(net_msg_8d_send_team, 0x08B4E284, 0x08B4E308, 0x08B4E324, 0x08B4E328, 0x08B4E3CC, 0x08B4E41C, 0x08B4E43C, 0x08B4E444) {
    using L = net_msg_8d_send_team_label;
    switch (const L at = GUEST_LABEL(net_msg_8d_send_team)) {
    case L::at_08B4E284:
        break;
    // The side switch's cases and the delivery walk: their registers are not described.
    case L::at_08B4E308:
    case L::at_08B4E324:
    case L::at_08B4E328:
    case L::at_08B4E3CC:
    case L::at_08B4E41C:
    case L::at_08B4E43C:
    case L::at_08B4E444:
        label_fatal(ctx, at);
    }
    const u32 hash = ctx.a0(), code = ctx.a1();
    const bool as_given = (ctx.a2() & 0xFF) != 0;
    const u8 from_definition = (u8)ctx.a3();
    if (!enabled()) return;
    if (from_definition != 0 && !allowed(hash)) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_ANNOUNCE}, BODY_SIZE, 0u, 0u);
    if (m == 0) return;  // no message to be had
    if (const u32 b = get(m, netmsg::payload)) {
        set(b, body::from_definition, from_definition);
        set(b, body::filter, as_given ? code : gcall<entry::other_side>(ctx, code));
        switch ((i32)code) {
        case 0:
            set(b, body::sound0, hash);
            set(b, body::sound1, 0u);
            break;
        case 1:
            set(b, body::sound0, 0u);
            set(b, body::sound1, hash);
            break;
        case 2:
            set(b, body::sound0, hash);
            set(b, body::sound1, hash);
            break;
        default:
            break;  // both words stay as the pool gave them
        }
    }
    {
        IdLiveWalk walk(ctx, entry::global_id_table, true, Flavour::shared);
        for (u32 p = walk.next(); p != 0; p = walk.next())
            if (gcall_virtual(ctx, p, MESSAGE_HANDLER_SLOT, m) != 0) break;
    }
    gcall<entry::netmsg_release>(ctx, m);
}

// a0 hash: v0 1 when it may be announced in the session's game type.
GUEST_FUNCTION(announce_allowed, 0x08B4E688) { ctx.v0() = allowed(ctx.a0()) ? 1u : 0u; }

// a0 message, a1 the id of the receiving player's controlled entity. A body shorter than the
// message's 16 bytes comes from a faulty peer and is dropped.
GUEST_REGION(msg_8d_receive, 0x08B4DF40, 0x08B4E004, 0x08B4E0A0, 0x08B4E0B8, 0x08B4E11C, 0x08B4E120) {
    using L = msg_8d_receive_label;
    switch (const L at = GUEST_LABEL(msg_8d_receive)) {
    case L::at_08B4DF40:
        break;
    case L::at_08B4E004:  // inside the entity search and the filter walk
    case L::at_08B4E0A0:
    case L::at_08B4E0B8:
    case L::at_08B4E11C:
    case L::at_08B4E120:
        label_fatal(ctx, at);
    }
    const u32 m = ctx.a0(), me = ctx.a1();
    if (!enabled() || me == OBJECT_ID_NONE || m == 0) return;
    const u32 e = deciding_entity(ctx, me);
    if (e == 0 || !netmsg::payload_holds(m, BODY_SIZE)) return;
    const u32 b = get(m, netmsg::payload);
    const u32 side = gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, e, ENTITY_TEAM_SLOT));
    const u32 filter = get(b, body::filter);
    if (filter != FILTER_EVERYONE) {
        u32 found = OBJECT_ID_NONE;
        const u32 players = std::min((u32)entry::local_player_count.get(), PLAYER_LIMIT);
        for (u32 i = 0; i < players; ++i) {
            const u32 p = gcall<entry::registry_walk_find>(ctx, i);
            if (p == 0 || gcall<entry::team_to_side>(ctx, get(p, lpc::team)) != filter) continue;
            found = get(p, lpc::entity);
            if (found == me) break;
        }
        if (found != OBJECT_ID_NONE && found != me) return;  // another player's announcement
    }
    const u32 hash = side != 0 ? get(b, body::sound1) : get(b, body::sound0);
    take_pending(ctx, hash, get(object_root_of(e, Flavour::id_vbase), oroot::ref_name), get(b, body::from_definition) != 0);
}

// a0 hash, a1 definition name hash, a2 definition flag byte.
GUEST_REGION(announce_set_pending, 0x08B4E1D8, 0x08B4E1F8) {
    using L = announce_set_pending_label;
    switch (const L at = GUEST_LABEL(announce_set_pending)) {
    case L::at_08B4E1D8:
        take_pending(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFF) != 0);
        break;
    case L::at_08B4E1F8:  // the store after the search
        label_fatal(ctx, at);
    }
}

// a0 property hash, a1 definition name hash: v0 the sound or 0.
GUEST_REGION(announce_def_sound, 0x08B4E224, 0x08B4E260) {
    using L = announce_def_sound_label;
    switch (const L at = GUEST_LABEL(announce_def_sound)) {
    case L::at_08B4E224: {
        const u32 s = def_sound(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = s;
        break;
    }
    case L::at_08B4E260:  // the sound search after the property read
        label_fatal(ctx, at);
    }
}

// Once per frame: the chatter's step, the finished stream handed back, the waiting sound
// started when no more than one entity voice line plays beside it.
GUEST_REGION(msg_8d_stream_step, 0x08B4E6B4, 0x08B4E6EC, 0x08B4E730) {
    using L = msg_8d_stream_step_label;
    switch (const L at = GUEST_LABEL(msg_8d_stream_step)) {
    case L::at_08B4E6B4:
        break;
    case L::at_08B4E6EC:  // inside the stream checks
    case L::at_08B4E730:
        label_fatal(ctx, at);
    }
    if (!enabled()) return;
    gcall<entry::chatter_update>(ctx);
    if (entry::announce_stream.get() != NO_STREAM && gcall<entry::sound_stream_status>(ctx, (u32)entry::announce_stream.get()) == 0) {
        gcall<entry::sound_stream_detach>(ctx, entry::announce_stream.addr);
        entry::announce_stream.set(NO_STREAM);
    }
    if (entry::announce_pending.get() == 0 || entry::announce_stream.get() != NO_STREAM) return;
    const u32 running = gcall<entry::sound_stream_count>(ctx);
    const u32 room = entry::voice_stream_busy.get() != 0 ? 1u : 0u;
    if (running > room) return;
    gcall<entry::sound_start_simple>(ctx, entry::announce_pending.get(), 0u, entry::announce_stream.addr);
    entry::announce_pending.set(0);
}

// a0 byte: also drop the waiting announcement.
GUEST_FUNCTION(announcer_stop, 0x08B4E78C) { stop(ctx, (ctx.a0() & 0xFF) != 0); }

GUEST_FUNCTION(late_objects_level_start, 0x08B4E7E8) {
    entry::announce_stream.set(NO_STREAM);
    entry::announce_pending.set(0);
    if (entry::session_game_type.get() != TYPE_SILENT) entry::announcer_enabled.set(1);
    gcall<entry::chatter_track_player>(ctx, gcall<entry::registry_walk_find>(ctx, 0u));
}

GUEST_FUNCTION(late_objects_level_end, 0x08B4E840) {
    gcall<entry::chatter_clear>(ctx);
    entry::announcer_enabled.set(0);
    stop(ctx, true);
}

// The announcer's console flag. Of the three late-object registrations the server commands'
// set-up makes, this is taken to be the third (the three lie in that address order).
GUEST_REGION(late_objects_c_register_console, 0x08B4E86C, 0x08B4E8A4) {
    using L = late_objects_c_register_console_label;
    switch (const L at = GUEST_LABEL(late_objects_c_register_console)) {
    case L::at_08B4E86C:
        if (gcall<entry::console_has>(ctx, u32{entry::announcer_console_name}) == 0)
            gcall<entry::console_add_bool>(ctx, u32{entry::announcer_console_name}, entry::announce_console_flag.addr, 1u, 0u);
        break;
    case L::at_08B4E8A4:  // the shared ending
        label_fatal(ctx, at);
    }
}

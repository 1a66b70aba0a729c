// The peers' side of the session messages: the filter that decides whether a message may be
// handled now, the session's message handler (side replies, settings, session end, statistics,
// challenges, UI and result notices), the settings request and the challenge reply, and the
// sound state kept from the last side message applied.
//
// Every message here may come from a peer. A handled kind needs the payload its layout reads
// (shorter ones are dropped with a log line), and the kinds only a host sends are taken on a
// client only from its link to the server.
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/sound/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/netlib/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/host/side_message.h"
#include "game/gameobjects/model/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/music/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
using namespace netmsg;

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_short_message_log("session: message shorter than its kind");
LogLimit g_not_host_log("session: host-only message from a link");
}  // namespace

constexpr u16 KIND_STAT_COUNT = 0x8020;
constexpr u16 KIND_IGNORED = 39;
constexpr u16 KIND_UI_OPEN = 77;
constexpr u16 KIND_CLASS_EVENT = 159;
constexpr u16 KIND_DEFINITION = 0x8025;
constexpr u16 KIND_SLOT_RELEASE = 0x8026;
constexpr u16 KIND_SESSION_END = 0x80B2;
constexpr u16 KIND_PHYSICS_PAYLOAD = 0x808C;
constexpr u16 KIND_PHYSICS = 0x80AD;
constexpr u16 KIND_CHALLENGE = 0x809A;
constexpr u16 KIND_CHALLENGE_REPLY = 0x8099;
constexpr u16 KIND_STAT_EVENT = 0x8074;
constexpr u16 KIND_RESULT = 0x80B7;
constexpr u16 KIND_RESULT_REMOVE = 0x80B8;
constexpr u16 KIND_RESULT_A = 3, KIND_RESULT_B = 4, KIND_RESULT_C = 108;
constexpr u16 KIND_SETTINGS_REQUEST = 0x8062;

constexpr i32 FLOW_SETUP = 0, FLOW_JOIN = 2;
constexpr i32 GAME_TYPE_STORY = 5;
constexpr u32 TEAM_CODES = 4;
constexpr u32 STAT_BLOCK = 116;  // the statistics record inside the save record
constexpr u32 STAT_TEAM_WORD = 32, STAT_LINK_WORD = 28;
constexpr u32 STAT_ROUNDS = 0, STAT_LINK_KILL = 3, STAT_CLASS_KILL = 4, STAT_FLAG_0 = 9, STAT_FLAG88 = 10,
              STAT_NAMED = 14, STAT_OTHER = 15, STAT_SEVEN = 16;
constexpr u32 STAT_SEVEN_VALUE = 7;
constexpr u32 STAT_NAME_A = 0xF81ADD30u, STAT_NAME_B = 0x7B086E76u;
constexpr u32 RESULT_SIDE = 1, RESULT_END = 2, RESULT_END_OTHER = 3;
constexpr u32 REJECT_RECORD = 20;  // the replicated object's record inside its virtual base

// On a client, link slot 0 is the one to the server: its messages say slot + 1.
constexpr u32 SOURCE_SERVER_LINK = 1;

constexpr u32 SYNC_BUFFER_SIZE = 256;
constexpr u32 CHALLENGE_TEXT = 8;
constexpr u32 RESPONSE_SIZE = 33;  // 32 characters and the closing zero
constexpr u32 REPLY_SIZE = 36;

// ---- Fixed layouts read here ---------------------------------------------------------------------
namespace endmsg {
constexpr Field<u32, 0> code;
constexpr Field<u8, 20> other;
constexpr u32 size = 21;
static_assert(fields_fit(size, code, other));
}  // namespace endmsg
namespace statmsg {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> other_id;
constexpr Field<u32, 8> flags;
constexpr Field<u32, 12> team;
constexpr Field<u32, 16> name_hash;
constexpr u32 size = 20;
static_assert(fields_fit(size, id, other_id, flags, team, name_hash));
}  // namespace statmsg
namespace defmsg {
constexpr Field<u32, 4> key;
constexpr Field<u32, 8> id;
constexpr u32 size = 12;
}  // namespace defmsg
namespace slotmsg {
constexpr Field<u32, 4> id;
constexpr u32 size = 8;
}  // namespace slotmsg
namespace challenge_reply {
constexpr Field<u32, 0> key;
constexpr u32 response = 4;
static_assert(response + RESPONSE_SIZE - 1 == REPLY_SIZE);
}  // namespace challenge_reply

// The least payload each kind's handling reads; 0 for a kind read by its handler alone.
u32 layout_size(u16 k) {
    switch (k) {
    case ssettings::KIND_ADOPT:
    case ssettings::KIND_CHECK: return ssettings::size;
    case KIND_STAT_COUNT:
    case KIND_UI_OPEN:
    case KIND_RESULT_REMOVE: return 4;
    case KIND_DEFINITION: return defmsg::size;
    case KIND_SLOT_RELEASE: return slotmsg::size;
    case KIND_STAT_EVENT: return statmsg::size;
    case KIND_CHALLENGE: return CHALLENGE_TEXT;
    case sidemsg::KIND_REQUEST:
    case sidemsg::KIND_REQUEST_ALT: return sidemsg::body_size;
    case KIND_SESSION_END: return endmsg::size;
    default: return 0;
    }
}

// Whether the message carries at least its kind's layout; a shorter one is logged.
bool payload_fits(u32 m) {
    const u16 k = get(m, kind);
    const u32 need = layout_size(k);
    if (need == 0) return true;
    if (get(m, payload) != 0 && get(m, netmsg::size) >= need) return true;
    g_short_message_log.printf("session: message of kind 0x%04x dropped: %u payload bytes, %u needed", (unsigned)k,
               (unsigned)get(m, netmsg::size), (unsigned)need);
    return false;
}

// The kinds only the host sends: side replies, settings, the session end and the challenge.
bool host_only(u16 k) {
    return k == sidemsg::KIND_REQUEST || k == sidemsg::KIND_REQUEST_ALT || k == ssettings::KIND_ADOPT ||
           k == ssettings::KIND_CHECK || k == KIND_SESSION_END || k == KIND_CHALLENGE;
}

// Made on this machine, or (on a client) come from the link to the server.
bool from_host(u32 m) {
    const u32 source = get(m, spare);
    if (source == SOURCE_LOCAL) return true;
    if (entry::net_is_host.get() == 0 && source == SOURCE_SERVER_LINK) return true;
    g_not_host_log.printf("session: message of kind 0x%04x from link %u dropped: only the host sends it", (unsigned)get(m, kind),
               (unsigned)source);
    return false;
}

// What the handling of a host-only kind requires before it reads the payload.
bool takeable(u32 m) { return (!host_only(get(m, kind)) || from_host(m)) && payload_fits(m); }

float stamp_of(u32 m) { return rdf(time.at(m)); }
float last_time() { return rdf(entry::reset_word_b.addr); }
// A stamp that is not a finite time later than the last side message applied is not taken: an
// infinite or NaN stamp would otherwise shut out every later message for the rest of the session.
bool later_than_last(float t) { return std::isfinite(t) && t > last_time(); }

bool side_kind(u16 k) { return k == sidemsg::KIND_REQUEST || k == sidemsg::KIND_REQUEST_ALT; }

u32 table_d_find(u32 id) { return id == ID_NONE ? 0u : id_table_find(entry::global_id_table, id, true, Flavour::shared); }

u32 accept(CpuContext& ctx, u32 m) {
    const i32 state = entry::flow_state.get();
    const u16 k = get(m, kind);
    if (state == FLOW_SETUP || state == FLOW_JOIN) {
        if (k == ssettings::KIND_ADOPT) {
            if (state == FLOW_JOIN) return entry::join_ready.get();
            if (!takeable(m)) return 0;
            gcall<entry::session_desc_store>(ctx, get(m, payload));
            if (entry::pending_settings_gate.get() > 0) entry::pending_settings_mark.set(1);
            return 0;
        }
        if (side_kind(k)) return 0;
        return entry::session_desc_pending.get() == 0 ? 1u : 0u;
    }
    if (entry::net_host_handler.get() == 0 && !later_than_last(stamp_of(m))) return 0;
    if (entry::objspatial_in_use.get() == 0) return 1;
    const u32 target = get(m, route);
    if (target == ID_NONE) return 1;
    const u32 obj = id_table_find(entry::shared_objects_by_id, target, true, Flavour::shared);
    if (obj == 0) return 1;
    const u32 record = object_root_of(obj, Flavour::shared) + REJECT_RECORD;
    return gcall<entry::replica_gate_filter>(ctx, record, m) != 0 ? 0u : 1u;
}

// ---- Side messages -------------------------------------------------------------------------------

void sound_state_save(CpuContext& ctx) {
    const u32 stream = entry::session_sync_stream;
    gcall<entry::memstream_seek>(ctx, stream, 0u);
    gcall<entry::music_state_write>(ctx, entry::music_set_table, stream);
}

void side_message(CpuContext& ctx, u32 m) {
    const float t = stamp_of(m);
    if (!later_than_last(t)) return;
    const u32 body = get(m, payload);
    wrf(entry::reset_word_b.addr, t);
    entry::reset_byte_a.set(get(m, kind) == sidemsg::KIND_REQUEST_ALT ? 1 : 0);
    sound_state_save(ctx);
    entry::restart_mode_flags.set(gcall<entry::mode_bit_parse>(ctx, sidemsg::tag_0.at(body)));
    const u8 linked = get(body, sidemsg::linked), linked_copy = get(body, sidemsg::linked_copy);
    entry::side_record_id.set(linked_copy != 0 ? ID_NONE : get(body, sidemsg::record_id));
    entry::reset_byte_b.set(linked);
    entry::reset_byte_c.set(linked_copy);
    entry::side_extra_id.set(get(body, sidemsg::flow_word));
    entry::reset_word_a.set(get(body, sidemsg::side));
    level::id_table_walk(ctx, entry::global_id_table, true, level::VBASE_BACK_PLAYER, [&](u32 obj) {
        gcall<entry::status_record_refresh>(ctx, obj, m);
        return false;
    });
    if (const u32 player = table_d_find(get(m, id)); player != 0 && entry::session_game_type.get() != GAME_TYPE_STORY) {
        const u32 team = rd32(player + STAT_TEAM_WORD);
        if (team < TEAM_CODES) entry::side_extra_id.set(rd32(sidemsg::team_word_at(body, team)));
    }
    gcall<entry::ui_entries_open_matching>(ctx);
    entry::session_match_flag.set(1);
    gcall<entry::level_kind_set>(ctx, RESULT_SIDE, get(body, sidemsg::name_hash));
    gcall<entry::flow_restart_request>(ctx);
}

void session_end(CpuContext& ctx, u32 m) {
    const u32 p = get(m, payload);
    entry::session_match_word.set(1);
    entry::session_match_flag.set(1);
    entry::side_record_id.set(0);
    entry::restart_mode_flags.set(get(p, endmsg::code));
    gcall<entry::level_kind_set>(ctx, get(p, endmsg::other) == 0 ? RESULT_END : RESULT_END_OTHER, 0u);
    gcall<entry::flow_restart_request>(ctx);
}

// ---- Statistics events ---------------------------------------------------------------------------

void stat(CpuContext& ctx, u32 counter) { gcall<entry::stat_counter_add>(ctx, entry::save_record + STAT_BLOCK, counter); }

bool controller_listed(u32 id) {
    return id != ID_NONE && id_table_find(entry::player_replica_table, id, true, Flavour::shared) != 0;
}

void stat_event(CpuContext& ctx, u32 m) {
    const u32 p = get(m, payload);
    const u32 id = get(p, statmsg::id);
    const u32 local = table_d_find(id);
    if (local == 0 || !controller_listed(id) || !controller_listed(get(p, statmsg::other_id))) return;
    if (id != gcall<entry::net_local_id>(ctx)) return;
    if (rd32(local + STAT_TEAM_WORD) == get(p, statmsg::team)) return;
    const bool single = entry::networked_switch.get() == 0 && entry::local_player_count.get() == 1;
    if (!single && entry::session_game_type.get() != GAME_TYPE_STORY) stat(ctx, STAT_ROUNDS);
    const u32 flags = get(p, statmsg::flags);
    if ((flags & 1u) != 0) stat(ctx, STAT_FLAG_0);
    if ((flags & 2u) != 0) {
        if (gcall<entry::controller_flyer_unrestricted>(ctx, local) != 0)
            stat(ctx, STAT_CLASS_KILL);
        else if (const u32 link = rd32(local + STAT_LINK_WORD);
                 link != ID_NONE && lod_entity_find(link) != 0)
            stat(ctx, STAT_LINK_KILL);
    }
    if (gcall<entry::controller_record_flag0>(ctx, local) != 0) stat(ctx, STAT_FLAG88);
    const u32 hash = get(p, statmsg::name_hash);
    if (hash == STAT_NAME_A || hash == STAT_NAME_B) stat(ctx, STAT_NAMED);
}

void handle(CpuContext& ctx, u32 m) {
    const u16 k = get(m, kind);
    const u32 p = get(m, payload);
    switch (k) {
    case ssettings::KIND_CHECK:
        if (takeable(m)) gcall<entry::session_settings_sync>(ctx, m);
        return;
    case ssettings::KIND_ADOPT:
        if (entry::flow_state.get() != FLOW_SETUP && takeable(m)) gcall<entry::session_desc_apply>(ctx, p);
        return;
    case KIND_STAT_COUNT:
        if (takeable(m)) stat(ctx, rd32(p) == STAT_SEVEN_VALUE ? STAT_SEVEN : STAT_OTHER);
        return;
    case KIND_IGNORED: return;
    case KIND_UI_OPEN:
        if (takeable(m)) gcall<entry::ui_screen_open_message>(ctx, m);
        return;
    case KIND_CLASS_EVENT: gcall<entry::message159_handle>(ctx, m); return;
    case KIND_DEFINITION:
        if (p != 0 && takeable(m)) gcall<entry::def_read_common_params>(ctx, get(p, defmsg::key), get(p, defmsg::id));
        return;
    case KIND_SLOT_RELEASE:
        if (p != 0 && takeable(m)) gcall<entry::slot8_release_by_id>(ctx, get(p, slotmsg::id), 0xFFFFFFFFu);
        return;
    case sidemsg::KIND_REQUEST:
    case sidemsg::KIND_REQUEST_ALT:
        if (takeable(m)) side_message(ctx, m);
        return;
    case KIND_SESSION_END:
        if (p != 0 && takeable(m)) session_end(ctx, m);
        return;
    case KIND_PHYSICS_PAYLOAD:
        // The physics items' impact request: only a whole record is played.
        if (netmsg::payload_holds(m, impact::size)) gcall<entry::item_visual_event_apply>(ctx, p);
        return;
    case KIND_PHYSICS: gcall<entry::physics_message_handle>(ctx, m); return;
    case KIND_CHALLENGE:
        if (takeable(m)) gcall<entry::session_challenge_reply>(ctx, p, get(m, netmsg::size));
        return;
    case KIND_STAT_EVENT:
        if (takeable(m)) stat_event(ctx, m);
        return;
    case KIND_RESULT:
    case KIND_RESULT_REMOVE: gcall<entry::session_result_message_route>(ctx, m); return;
    default: return;
    }
}
}  // namespace

// a0 message: v0 = 1 to handle it at once, 0 to drop it. In the set-up state
// a settings message is kept as the pending settings instead.
GUEST_FUNCTION_DIRECT(session_message_accept) { ctx.v0() = accept(ctx, ctx.a0()); }

// a0 message: the session's message callback, which acts on the session kinds.
GUEST_FUNCTION(session_message_handle, 0x08B44148) { handle(ctx, ctx.a0()); }

// a0 challenge payload (8 characters are read), a1 its size (unused). The response travels back
// to the host with this machine's key; neither the stored text nor the response is logged.
GUEST_FUNCTION_DIRECT(session_challenge_reply) {
    const u32 challenge = ctx.a0();
    if (entry::net_page_word.get() == 0) return;
    GuestFrame frame(ctx, 16 + RESPONSE_SIZE + 3);
    const u32 text = frame.at(0), response = frame.at(16);
    for (u32 i = 0; i < CHALLENGE_TEXT; ++i) wr8(text + i, rd8(challenge + i));
    wr8(text + CHALLENGE_TEXT, 0);
    gcall<entry::tally_login_hash>(ctx, text, entry::login_password, response);
    // The message owns its payload: the network layer may hold the message past this frame.
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_CHALLENGE_REPLY, REPLY_SIZE, 0u, 0u);
    if (m == 0) return;
    const u32 out = get(m, payload);
    set(out, challenge_reply::key, entry::net_handle_word.get());
    for (u32 i = 0; i < RESPONSE_SIZE - 1; ++i) wr8(out + challenge_reply::response + i, rd8(response + i));
    set(m, route, ROUTE_HOST);
    set(m, bits, get(m, bits) | BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 message: v0 = 1 when the kind belongs to the result list and was passed on, else 0.
GUEST_FUNCTION_DIRECT(session_result_message_route) {
    const u32 m = ctx.a0();
    ctx.v0() = 0;
    if (m == 0) return;
    switch (get(m, kind)) {
    case KIND_RESULT_A:
    case KIND_RESULT_B:
    case KIND_RESULT_C:
    case KIND_RESULT: gcall<entry::result_message_handle>(ctx, m); break;
    case KIND_RESULT_REMOVE:
        if (!payload_fits(m)) return;
        gcall<entry::result_entry_remove>(ctx, rd32(get(m, payload)));
        break;
    default: return;
    }
    ctx.v0() = 1;
}

// Asks the host for its session settings (a message without payload).
GUEST_FUNCTION(join_notice_send, 0x08B44AA8) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_SETTINGS_REQUEST, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, route, ROUTE_HOST);
    set(m, id, gcall<entry::net_local_id>(ctx));
    set(m, bits, get(m, bits) | BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 unused. Gives the sound system back the music state saved with the last side message.
GUEST_FUNCTION(session_match_join, 0x08B44C68) {
    const u32 stream = entry::session_sync_stream;
    gcall<entry::memstream_seek>(ctx, stream, 0u);
    gcall<entry::music_state_read>(ctx, entry::music_set_table, stream);
}

// The file's colour copies and the stream that keeps the sound state, with a buffer of its own.
GUEST_STATIC_INIT(session_sync_statics) {
    const u32 s = entry::session_sync_stream;
    if (construct) {
        store_scaled_colours(entry::session_handler_colours, entry::session_handler_colour_scale);
        stream_base_init(s, entry::memstream_vtable);
        set(s, memstream::mark_position, 0u);
        set(s, memstream::mark_transferred, 0u);
        set(s, memstream::marked, u8{0});
        set(s, memstream::read_only, u8{0});
        set(s, memstream::buffer, gcall<entry::cxx_operator_new_array>(ctx, SYNC_BUFFER_SIZE));
        set(s, memstream::position, 0u);
        set(s, memstream::capacity, SYNC_BUFFER_SIZE);
        set(s, memstream::growable, u8{1});
        return;
    }
    if (get(s, memstream::growable) != 0 && get(s, memstream::read_only) == 0)
        gcall<entry::cxx_operator_delete_array>(ctx, get(s, memstream::buffer));
    set(s, stream_base::vtable, u32{entry::stream_base_vtable});
}

// The session player record: the class side of type 0x8002 that the machine running the session
// keeps for every player, filed by the player's key in the session player table. On top of the
// player record base it carries its own state word, the stamp of the last message it took, the
// spawn-report state, ordering keys, a navigation query it owns and the player's session-slot
// reference. This file holds its construction and destruction, the find-or-create the type record
// of 0x8002 names, its name and loadout setters, the message stamp test, the notices it posts to
// its player and the small setters the game flow calls.
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlib/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/sides/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/player_state.h"
#include "game/players/records/session_player.h"

namespace {
using namespace splayer;
constexpr u32 NO_ID = pstate::NO_ID;
constexpr u32 TYPE_SESSION_PLAYER = 0x8002;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 ROUTE_TO_PLAYER = netmsg::ROUTE_OWNER;
constexpr u32 MSG_HELLO = 0x8044, MSG_SPAWN_TIME = 0x8045, MSG_ENTITY = 0x8046, MSG_TEAM = 0x8048, MSG_REPORT = 0x804A,
              MSG_TAKE_OVER = 0x8000;
constexpr u32 REPORT_WITHDRAWN = 6, REPORT_NONE = 0;
// The body of message 0x804A: the side's word, then the side's float.
namespace report_body {
constexpr Field<u32, 0> word;
constexpr Field<float, 4> value;
}  // namespace report_body

// Slots of an entity's table that the record calls when control moves.
constexpr VOff VE_REFRESH = 0x84_vb;
constexpr VOff VE_SET_CONTROLLER = 0xB4_vb;

u32 find_entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }

// The message pool's next record for a notice of `kind` with `size` payload bytes, or 0.
u32 notice(CpuContext& ctx, u32 kind, u32 size) { return object_message_take(ctx, kind, size, 0u, 0u); }

void send(CpuContext& ctx, u32 r, u32 m) {
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::object_send_message>(ctx, r, m, ROUTE_TO_PLAYER);
}

void post_empty(CpuContext& ctx, u32 r, u32 kind) {
    if (const u32 m = notice(ctx, kind, 0)) send(ctx, r, m);
}

void take_entity(CpuContext& ctx, u32 r, u32 id) {
    const u32 old_id = get(r, prb::controlled);
    bool keep = false;
    if (const u32 v = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, old_id, SKIP_REMOVED))
        keep = gcall<entry::class_flag_query>(ctx, v) != 0;
    if (const u32 e = find_entity(ctx, old_id)) {
        if (keep) {
            gcall_virtual(ctx, e, VE_SET_CONTROLLER, get(r, oroot::id));
        } else {
            gcall_virtual(ctx, e, VE_SET_CONTROLLER, NO_ID);
            gcall_virtual(ctx, e, VE_REFRESH);
        }
    }
    set(r, prb::controlled, id);
    if (const u32 e = find_entity(ctx, id)) {
        gcall_virtual(ctx, e, VE_SET_CONTROLLER, get(r, oroot::id));
        gcall_virtual(ctx, e, VE_REFRESH);
    }
    set(r, prb::dirty, u8{1});
}

// Message 0x804A: with `with_side`, the side's word of the type-0x8009 object and the game flow's
// float for the side; else two zero words. Gives the float it sent.
float post_report(CpuContext& ctx, u32 r, bool with_side) {
    const u32 m = notice(ctx, MSG_REPORT, 8);
    if (m == 0) return 0.0f;
    const u32 p = get(m, netmsg::payload);
    float value = 0.0f;
    u32 word = 0;
    if (with_side) {
        const u32 side = gcall<entry::team_to_side>(ctx, get(r, prb::team));
        value = rdf(entry::special_unit_offer_left + 4 * side);
        word = gcall<entry::session_side_key>(ctx, gcall<entry::type8009_create>(ctx), side);
    }
    set(p, report_body::word, word);
    set(p, report_body::value, value);
    send(ctx, r, m);
    return value;
}

void set_name(CpuContext& ctx, u32 r, u32 text, u8 flag) {
    gcall<entry::text_printf_alt>(ctx, r + pstate::RECORD_OFFSET + pstate::name.offset, u32{entry::session_player_name_format},
                                  pstate::NAME_UNITS, 1u, text);
    set(r, name_flag, flag);
}

void construct(CpuContext& ctx, u32 r, u32 key) {
    gcall<entry::player_record_base_ctor>(ctx, r, key);
    set(r, oroot::vtable, entry::session_player_vtable);
    set(r, oroot::flags, (get(r, oroot::flags) & ~oroot::TYPE_MASK) | TYPE_SESSION_PLAYER);
    const float order_start = entry::session_player_order_start.get();
    const float deadline_start = entry::session_player_deadline_start.get();
    set(r, state, 0u);
    set(r, spawn_countdown, 0.0f);
    set(r, message_stamp, 0.0f);
    set(r, marked_entity, NO_ID);
    set(r, marked, u8{0});
    set(r, order_key, order_start);
    set(r, order_deadline, deadline_start);
    set(r, release_timer, deadline_start);
    set(r, report_state, REPORT_NONE);
    set(r, reported_value, 0.0f);
    set(r, spawn_requested, u8{0});
    set(r, path_placement, u8{0});
    set(r, last_name_key, 0u);
    set(r, last_category_key, 0u);
    set(r, last_fraction, entry::session_player_fraction_start.get());
    set(r, has_carrier, u8{0});
    set(r, exit_tested_entity, 0u);
    set(r, exit_result, u8{0});
    for (u32 k = 0; k < 12; k += 4) {
        wr32(r + travel_direction + k, rd32(entry::vec3_zero + k));
        wr32(r + travel_target + k, rd32(entry::vec3_zero + k));
    }
    set(r, travel_goal, NO_ID);
    set(r, travel_cost, order_start);
    set(r, travel_phase, 0u);
    set(r, requested_goal, NO_ID);
    set(r, travel_timer, 0.0f);
    set_name(ctx, r, gcall<entry::player_name_by_id>(ctx, key), 0);
    set(r, slot_ref, gcall<entry::player_slot_word8_for_id>(ctx, key));
    // operator new never returns 0: a failed allocation is fatal.
    const u32 q = gcall<entry::cxx_operator_new>(ctx, graph_query::size);
    gcall<entry::graph_query_init>(ctx, q);
    set(r, query, q);
    if (entry::net_session_networked.get() != 0) {
        if (const u32 at = gcall<entry::join_map_find>(ctx, u32{entry::join_time_map}, get(r, oroot::id), 1u))
            set(r, join_time, rdf(at));
    } else {
        set(r, join_time, entry::sync_time.get());
    }
    gcall<entry::id_table_add_direct_pe>(ctx, u32{entry::player_table_e}, r);
}

// What the record's destructors undo before the base's part runs.
void destroy_own(CpuContext& ctx, u32 r) {
    set(r, oroot::vtable, entry::session_player_vtable);
    if (const u32 q = get(r, query)) {
        gcall<entry::owned_buffer_release>(ctx, q);
        gcall<entry::cxx_operator_delete>(ctx, q);
    }
    gcall<entry::id_table_remove_pe>(ctx, u32{entry::player_table_e}, r);
    // The slot reference is the online report's player id (see session_player.h).
    gcall<entry::match_stats_player_leave>(ctx, get(r, slot_ref));
}
}  // namespace

// a0 this, a1 key (the player's id).
GUEST_REGION(session_player_ctor, 0x08A016DC, 0x08A01824) {
    using L = session_player_ctor_label;
    switch (const L at = GUEST_LABEL(session_player_ctor)) {
    case L::at_08A016DC:
        break;
    case L::at_08A01824:
        label_fatal(ctx, at);
    }
    construct(ctx, ctx.a0(), ctx.a1());
}

// a0 this.
GUEST_REGION(session_player_dtor, 0x08A01864, 0x08A01894) {
    using L = session_player_dtor_label;
    switch (const L at = GUEST_LABEL(session_player_dtor)) {
    case L::at_08A01864:
        break;
    case L::at_08A01894:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    destroy_own(ctx, r);
    gcall<entry::player_record_base_dtor>(ctx, r);
}

GUEST_REGION(session_player_delete, 0x08A018DC, 0x08A0190C) {
    using L = session_player_delete_label;
    switch (const L at = GUEST_LABEL(session_player_delete)) {
    case L::at_08A018DC:
        break;
    case L::at_08A0190C:
        label_fatal(ctx, at);
    }
    // Its own part, then the base's deleting copy, which gives the 356 bytes back.
    const u32 r = ctx.a0();
    destroy_own(ctx, r);
    gcall<entry::player_record_base_delete>(ctx, r);
}

// a0 key; v0 the record filed under it, made when there is none. Either way the player is told
// (0x8044) and the record starts its state machine again.
GUEST_REGION(session_player_find_or_create, 0x08A02D64, 0x08A02D9C) {
    using L = session_player_find_or_create_label;
    switch (const L at = GUEST_LABEL(session_player_find_or_create)) {
    case L::at_08A02D64:
        break;
    case L::at_08A02D9C:
        label_fatal(ctx, at);
    }
    const u32 key = ctx.a0();
    u32 r = gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, key, 1u);
    if (r != 0) {
        set(r, message_stamp, 0.0f);
    } else {
        // operator new never returns 0: a failed allocation is fatal.
        r = gcall<entry::cxx_operator_new>(ctx, size);
        construct(ctx, r, key);
        gcall<entry::match_stats_player_join>(ctx, get(r, slot_ref), key);
    }
    gcall<entry::session_player_post_8044>(ctx, r);
    set(r, state, 1u);
    ctx.v0() = r;
}

// a0 this, a1 wide text, a2 byte.
GUEST_FUNCTION(session_player_set_name, 0x08A09CCC) { set_name(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2()); }

// a0 this, a1 the six loadout words; the entity it controls is told.
GUEST_FUNCTION(session_player_loadout_set, 0x08A09C30) {
    const u32 r = ctx.a0(), words = ctx.a1();
    for (u32 k = 0; k < prb::LOADOUT_WORDS; ++k) wr32(r + prb::loadout.offset + 4 * k, rd32(words + 4 * k));
    if (const u32 e = find_entity(ctx, get(r, prb::controlled))) gcall_virtual(ctx, e, VE_REFRESH);
}

// a0 this, a1 message; v0 1 when its stamp is not older than the last one taken (then kept).
GUEST_FUNCTION(session_player_accept_newer, 0x08A07FCC) {
    const u32 r = ctx.a0();
    const float stamp = rdf(netmsg::time.at(ctx.a1()));
    if (get(r, message_stamp) > stamp) {
        ctx.v0() = 0;
        return;
    }
    set(r, message_stamp, stamp);
    ctx.v0() = 1;
}

// a0 this: the ordering key restarts at the game time.
GUEST_FUNCTION(session_player_stamp_time, 0x08A042A8) { set(ctx.a0(), order_key, entry::game_time.get()); }

// v0 1 when the class's stamp lags the frame count.
GUEST_FUNCTION(type8002_class_stamp_due, 0x08A086E8) {
    ctx.v0() = entry::type8002_class_stamp.get() < entry::frame_count.get() ? 1u : 0u;
}
GUEST_FUNCTION(type8002_class_stamp_update, 0x08A08700) { entry::type8002_class_stamp.set(entry::frame_count.get()); }

// a0 this: withdrawn from the report, and the player told without side data.
GUEST_FUNCTION(special_unit_lapse, 0x08A02BC8) {
    const u32 r = ctx.a0();
    set(r, report_state, REPORT_WITHDRAWN);
    post_report(ctx, r, false);
}
// a0 this.
GUEST_FUNCTION(special_unit_clear, 0x08A02BEC) { set(ctx.a0(), report_state, REPORT_NONE); }

// a0 this, a1 entity id: control moves from the entity it had to that one.
GUEST_REGION(session_player_take_entity, 0x08A0CDC0, 0x08A0CE60) {
    using L = session_player_take_entity_label;
    switch (const L at = GUEST_LABEL(session_player_take_entity)) {
    case L::at_08A0CDC0:
        break;
    case L::at_08A0CE60:
        label_fatal(ctx, at);
    }
    take_entity(ctx, ctx.a0(), ctx.a1());
}

// ---- Notices to the player ----------------------------------------------------------------------
// Each: a0 this; nothing is sent (or changed) when the pool has no message free.
GUEST_FUNCTION(session_player_post_8044, 0x08A019D8) { post_empty(ctx, ctx.a0(), MSG_HELLO); }

// a0 this, f12 the spawn time.
GUEST_FUNCTION(session_player_post_8045, 0x08A02E54) {
    const u32 r = ctx.a0();
    const float t = ctx.getf(12);
    const u32 m = notice(ctx, MSG_SPAWN_TIME, 4);
    if (m == 0) return;
    wrf(get(m, netmsg::payload), t);
    send(ctx, r, m);
}

GUEST_FUNCTION(session_player_post_8046, 0x08A02DF0) {
    const u32 r = ctx.a0();
    const u32 m = notice(ctx, MSG_ENTITY, 4);
    if (m == 0) return;
    wr32(get(m, netmsg::payload), get(r, prb::controlled));
    send(ctx, r, m);
}

// The team code in the first word; the second is left as the pool has it.
GUEST_FUNCTION(session_player_post_8048, 0x08A02EC0) {
    const u32 r = ctx.a0();
    const u32 m = notice(ctx, MSG_TEAM, 8);
    if (m == 0) return;
    wr32(get(m, netmsg::payload), get(r, prb::team));
    send(ctx, r, m);
}

// a0 this, a1 flag byte; f0 the float sent.
GUEST_REGION(session_player_post_804a, 0x08A03C18, 0x08A03C70) {
    using L = session_player_post_804a_label;
    switch (const L at = GUEST_LABEL(session_player_post_804a)) {
    case L::at_08A03C18:
        break;
    case L::at_08A03C70:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    const bool with_side = (ctx.a1() & 0xFFu) != 0;
    ctx.setf(0, post_report(ctx, r, with_side));
}

// a0 this, a1 entity id: the record takes that entity, then names it in the second word.
GUEST_FUNCTION(session_player_post_8000, 0x08A03CEC) {
    const u32 r = ctx.a0(), id = ctx.a1();
    const u32 m = notice(ctx, MSG_TAKE_OVER, 8);
    if (m == 0) return;
    take_entity(ctx, r, id);
    wr32(get(m, netmsg::payload) + 4, get(r, prb::controlled));
    send(ctx, r, m);
}

// a0 this, a1 kind (its low byte): a notice without payload.
GUEST_FUNCTION(session_player_post_kind, 0x08A03BBC) { post_empty(ctx, ctx.a0(), ctx.a1() & 0xFFu); }

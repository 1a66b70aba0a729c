// The session player record's message handler: what the player's machine asks (take a free
// object, change the loadout, mark an entity), what the authority answers (team, spawn reply,
// report state), and the kinds the record only passes on. Unknown kinds go to the player record
// base. Payload fields are read only when the message's size word says they are there; a shorter
// payload counts as none.
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/weapons/entries.h"

namespace {
using namespace splayer;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 ROUTE_PASS_ON = 3, ROUTE_MOVE = 2;
constexpr u16 MSG_MOVE = 148;
constexpr u32 MOVE_SIZE = 28;
constexpr u32 FREE_FLIGHT_SIZE = 392;
constexpr u32 STATE_TEAM = 2, STATE_LIVE = 3, STATE_WAITING = 4, STATE_COUNTDOWN = 5, STATE_CONFIG = 6, STATE_LOST = 7;
constexpr u32 REPORT_ACTIVE = 3, REPORT_IDLE = 4;
constexpr u8 SPAWN_AT_POINT = 1;

// Slots of the record's own class table.
constexpr VOff VT_SPAWN_DELAY = 0x80_vb;  // f0 seconds until the next spawn
constexpr VOff VT_SET_CONTROLLED = 0x84_vb;
constexpr VOff VT_APPLY_FLOW_VALUE = 0x9C_vb;
constexpr VOff VT_LINK_MEMBER = 0xA8_vb;
constexpr VOff VT_NO_FREE_OBJECT = 0xB0_vb;
// Slots of other objects' tables.
constexpr VOff VO_MESSAGE = 0x04_vb;       // an entity handed a message
constexpr VOff VO_SET_POSITION = 0x28_vb;  // a new object's position and orientation
constexpr VOff VO_SET_ROTATION = 0x2C_vb;
constexpr VOff VB_POSITION = 0x14_vb;      // body part: the position it keeps
constexpr VOff VS_LOADOUT = 0xF0_vb;       // a soldier's member: the loadout payload

constexpr Field<float, 40> body_life;  // in an object's body part
constexpr Field<u32, 132> point_holder;
constexpr Field<u32, 312> vehicle_crew;  // the soldier crewing a vehicle
constexpr Field<u32, 32> config_id;

// Payload offsets.
constexpr u32 TAKE_TARGET = 4, TAKE_NEED = 8;
constexpr u32 SET_KEY = 4, SET_NEED = 8;
constexpr u32 MARK_ENTITY = 36, MARK_FORWARD = 40, MARK_TEAM = 44, MARK_NEED = 48;
constexpr u32 TEAM_VALUE = 0, TEAM_WORD = 4, TEAM_NEED = 8;
constexpr u32 LOADOUT_ITEMS = 24, LOADOUT_NEED = 40;
constexpr u32 REPLY_CONFIG = 0, REPLY_MODE = 4, REPLY_CLASS = 12, REPLY_KIND = 56, REPLY_HAND_OVER = 57;
constexpr u32 REPLY_NEED = 88;  // the whole set-up record the spawn set-up reads

u32 payload(u32 m) { return get(m, netmsg::payload); }
u32 id_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
u32 body(u32 o) { return object_root_of(o, Flavour::shared); }
u32 find_member(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, SKIP_REMOVED); }
u32 find_entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }

void pass_on(CpuContext& ctx, u32 r, u32 m) { gcall<entry::netmsg_clone_send>(ctx, m, ROUTE_PASS_ON, get(r, oroot::id), 1u); }

// The soldier a record stands for: its own entity, or the one crewing the vehicle it controls.
u32 soldier_of(CpuContext& ctx, u32 r) {
    const u32 id = get(r, prb::controlled);
    if (const u32 s = find_member(ctx, id)) return s;
    if (const u32 v = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, SKIP_REMOVED)) return find_member(ctx, get(v, vehicle_crew));
    return 0;
}

// The last live object of the table (walk order) that no player holds yet, else 999.
u32 last_unheld(CpuContext& ctx, u32 table) {
    u32 chosen = NO_ID;
    level::id_table_walk(ctx, table, true, level::VBASE_BACK_ENTITY, [&](u32 o) {
        if (gcall<entry::has_object_id>(ctx, o) == 0) chosen = get(id_base(o), oroot::id);
        return false;
    });
    return chosen;
}

// Message 148: the object `id` is moved to (x, y, z) with the identity orientation.
void send_move(CpuContext& ctx, u32 id, float x, float y, float z) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_MOVE}, MOVE_SIZE, 0u, 0u);
    if (m == 0) return;
    const u32 p = payload(m);
    wrf(p, x);
    wrf(p + 4, y);
    wrf(p + 8, z);
    gcall<entry::quat_from_matrix>(ctx, p + 12, u32{entry::mat3_identity});
    set(m, netmsg::route, ROUTE_MOVE);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void take_free_object(CpuContext& ctx, u32 r) {
    const u32 controlled = get(r, prb::controlled);
    const u32 f = controlled == NO_ID ? 0u : gcall<entry::type8006_table_find>(ctx, u32{entry::type8006_companion_table}, controlled, SKIP_REMOVED);
    if (f != 0) {
        // Flying free already: hand over to a soldier nobody holds.
        const u32 chosen = last_unheld(ctx, entry::member_table);
        if (chosen == NO_ID) {
            gcall_virtual(ctx, r, VT_NO_FREE_OBJECT);
            return;
        }
        const u32 x = find_member(ctx, chosen);
        if (x == 0 || !(get(body(x), body_life) > 0.0f)) return;  // only a soldier whose value is above 0
        const u32 pos = gcall_virtual(ctx, body(f), VB_POSITION);
        send_move(ctx, chosen, rdf(pos), rdf(pos + 4), rdf(pos + 8));
        gcall_virtual(ctx, r, VT_SET_CONTROLLED, chosen);
        return;
    }
    const u32 chosen = last_unheld(ctx, entry::type8006_companion_table);
    if (chosen == NO_ID) {
        gcall<entry::session_player_spawn_free_flight>(ctx, r);
        return;
    }
    const u32 p = gcall<entry::resolve_id60>(ctx, r);
    send_move(ctx, chosen, rdf(p), rdf(p + 4) - entry::free_object_drop.get(), rdf(p + 8));
    gcall_virtual(ctx, r, VT_SET_CONTROLLED, chosen);
}

void change_loadout_set(CpuContext& ctx, u32 r, u32 m) {
    if (netmsg::payload_holds(m, SET_NEED)) gcall<entry::kit_read_item_keys>(ctx, rd32(payload(m) + SET_KEY), r + prb::loadout.offset);
    if (const u32 s = soldier_of(ctx, r)) gcall<entry::slot_words6_copy>(ctx, s, r + prb::loadout.offset);
    pass_on(ctx, r, m);
}

void mark_entity(CpuContext& ctx, u32 r, u32 id, bool on) {
    const u32 e = find_entity(ctx, id);
    if (e == 0 || gcall<entry::id_in_high_range>(ctx, e) == 0) return;
    gcall<entry::companion_counter_adjust>(ctx, e, on ? 1u : 0u);
    if (on) set(r, marked, u8{1});
}

void mark(CpuContext& ctx, u32 r, u32 m) {
    if (!netmsg::payload_holds(m, MARK_NEED) || get(r, spawn_requested) != 0) return;
    if (gcall<entry::session_player_accept_newer>(ctx, r, m) == 0) return;
    const u32 p = payload(m);
    const u32 marked_team = rd32(p + MARK_TEAM);
    if (marked_team != gcall<entry::object_team_get>(ctx, r, 0u)) return;
    if (get(r, state) == STATE_COUNTDOWN) set(r, state, STATE_LIVE);
    if (get(r, state) != STATE_LIVE) return;
    const u32 want = rd32(p + MARK_ENTITY);
    if (want != get(r, marked_entity)) {
        if (get(r, marked) != 0) {
            mark_entity(ctx, r, get(r, marked_entity), false);
            set(r, marked, u8{0});
        }
        set(r, marked_entity, want);
        mark_entity(ctx, r, want, true);
    }
    // The mark names the entity the record controls: that entity is handed the message too.
    const u32 to = rd32(p + MARK_FORWARD);
    if (to == get(r, prb::controlled))
        if (const u32 e = find_entity(ctx, to)) gcall_virtual(ctx, e, VO_MESSAGE, m);
}

void change_loadout(CpuContext& ctx, u32 r, u32 m) {
    if ((get(r, prb::flag_bits) & prb::FLAG_LABEL) != 0 || !netmsg::payload_holds(m, LOADOUT_NEED)) return;
    if (get(r, prb::controlled) == NO_ID) return;
    const u32 s = soldier_of(ctx, r);
    if (s == 0) return;
    const u32 p = payload(m);
    gcall<entry::session_player_loadout_set>(ctx, r, p);
    for (u32 k = 0; k < prb::ITEM_KEYS; ++k) wr32(r + prb::item_keys.offset + 4 * k, rd32(p + LOADOUT_ITEMS + 4 * k));
    gcall<entry::slot_words6_copy>(ctx, s, r + prb::loadout.offset);
    gcall_virtual(ctx, s, VS_LOADOUT, p);
    gcall_virtual(ctx, r, VT_LINK_MEMBER, s, 0u);
}

void apply_reply(CpuContext& ctx, u32 r, u32 m) {
    if (gcall<entry::session_player_accept_newer>(ctx, r, m) == 0) return;
    if (!netmsg::payload_holds(m, REPLY_NEED)) return;
    const u32 p = payload(m);
    const u32 cfg = entry::cfg_record_current.get();
    const u32 current = cfg == 0 ? 0u : get(cfg, config_id);
    if (rd32(p + REPLY_CONFIG) != current || rd32(p + REPLY_MODE) != (u32)entry::global_mode_word.get()) {
        gcall<entry::match_end_notice_send>(ctx, get(r, oroot::id));
        set(r, state, STATE_CONFIG);
        return;
    }
    gcall<entry::spawn_setup_apply>(ctx, r, p);
    if (rd8(p + REPLY_KIND) != SPAWN_AT_POINT) {
        set(r, state, STATE_COUNTDOWN);
        set(r, spawn_requested, u8{0});
        gcall_virtual(ctx, r, VT_SPAWN_DELAY);
        set(r, spawn_countdown, ctx.getf(0));
        gcall<entry::session_player_post_8045>(ctx, r, get(r, spawn_countdown) + entry::sync_time.get());
        return;
    }
    if (gcall<entry::session_player_spawn_at>(ctx, r, get(r, prb::second_id), rd32(p + REPLY_CLASS), u32{rd8(p + REPLY_HAND_OVER)}) != 0) {
        gcall<entry::session_player_post_8046>(ctx, r);
        return;
    }
    gcall_virtual(ctx, r, VT_SET_CONTROLLED, NO_ID);
    gcall<entry::session_player_post_8046>(ctx, r);
    set(r, state, STATE_LOST);
}

u32 handle(CpuContext& ctx, u32 r, u32 m) {
    const u32 kind = get(m, netmsg::kind);
    switch (kind) {
    case 0x004D: case 0x8015: case 0x8017: case 0x801B: case 0x801D:
    case 0x801E: case 0x8021: case 0x8023: case 0x8038: case 0x80B4:
        pass_on(ctx, r, m);
        return 1;
    case 0x8016: case 0x8018: case 0x801C:
        gcall<entry::session_player_post_kind>(ctx, r, kind);
        return 1;
    case 0x8000:
        if (netmsg::payload_holds(m, TAKE_NEED) && rd32(payload(m) + TAKE_TARGET) == NO_ID)
            take_free_object(ctx, r);
        else
            gcall<entry::player_record_base_handle_message>(ctx, r, m);
        return 1;
    case 0x8031:
        change_loadout_set(ctx, r, m);
        return 1;
    case 0x8043:
        mark(ctx, r, m);
        return 1;
    case 0x8045:
        return gcall<entry::session_player_handle_reply>(ctx, r, m);
    case 0x8047:
        if (netmsg::payload_holds(m, TEAM_NEED) && gcall<entry::session_player_accept_newer>(ctx, r, m) != 0) {
            gcall_virtual(ctx, r, VT_APPLY_FLOW_VALUE, rd32(payload(m) + TEAM_VALUE));
            gcall<entry::object_team_set>(ctx, r, rd32(payload(m) + TEAM_WORD));
            set(r, state, STATE_TEAM);
        }
        return 1;
    case 0x804B:
        if (netmsg::payload_holds(m, 1))
            set(r, report_state, rd8(payload(m)) != 0 && get(r, state) == STATE_LIVE ? REPORT_ACTIVE : REPORT_IDLE);
        return 1;
    case 0x804C:
        if (gcall<entry::session_player_accept_newer>(ctx, r, m) != 0 && get(r, state) == STATE_COUNTDOWN) {
            if (const u32 g = gcall<entry::id_table_find_g>(ctx, u32{entry::type803c_objects_by_id}, get(r, prb::second_id), SKIP_REMOVED))
                set(g, point_holder, 0u);
            set(r, state, STATE_WAITING);
            gcall<entry::session_player_post_8045>(ctx, r, 0.0f);
        }
        return 1;
    case 0x804D:
        change_loadout(ctx, r, m);
        return 1;
    case 0x80B0:
        if (get(r, state) == STATE_LIVE && get(r, has_carrier) != 0) {
            set(r, has_carrier, u8{0});
            if (const u32 k = gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, get(r, prb::controlled), SKIP_REMOVED))
                gcall<entry::flyer_companion_spawn>(ctx, k, 0u);
        }
        return 1;
    default:
        return gcall<entry::player_record_base_handle_message>(ctx, r, m);
    }
}
}  // namespace

// a0 record, a1 message or 0; v0 1 when handled, 0 without a message, else the base's answer.
// Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_handle_message, 0x08A01DD0, 0x08A01E44, 0x08A01E5C, 0x08A01E84, 0x08A01E94, 0x08A01F54, 0x08A02090, 0x08A020E0, 0x08A02100, 0x08A02108, 0x08A023E0, 0x08A02430, 0x08A02450, 0x08A02458, 0x08A02638, 0x08A02660, 0x08A0268C, 0x08A02704, 0x08A027CC, 0x08A028D8, 0x08A02994, 0x08A02A78) {
    using L = session_player_handle_message_label;
    if (const L at = GUEST_LABEL(session_player_handle_message); at != L::at_08A01DD0) label_fatal(ctx, at);
    const u32 r = ctx.a0(), m = ctx.a1();
    ctx.v0() = m == 0 ? 0u : handle(ctx, r, m);
}

// a0 record, a1 spawn reply (0x8045); v0 1. A reply for another session configuration or mode
// sends the player the current one instead.
GUEST_REGION(session_player_handle_reply, 0x08A072D0, 0x08A07328, 0x08A07330) {
    using L = session_player_handle_reply_label;
    if (const L at = GUEST_LABEL(session_player_handle_reply); at != L::at_08A072D0) label_fatal(ctx, at);
    apply_reply(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;  // the callees' answers are not this one's
}

// a0 record: a new free-flight object, given to the record and placed by the spawn search.
GUEST_FUNCTION(session_player_spawn_free_flight, 0x08A03D54) {
    const u32 r = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, FREE_FLIGHT_SIZE);
    gcall<entry::free_flight_companion_ctor>(ctx, o, NO_ID);
    const u32 e = find_entity(ctx, get(id_base(o), oroot::id));
    if (e == 0) return;
    gcall_virtual(ctx, r, VT_SET_CONTROLLED, get(id_base(e), oroot::id));
    const u32 record_team = gcall<entry::object_team_get>(ctx, r, 1u);
    gcall<entry::object_team_set>(ctx, id_base(e), record_team);
    GuestFrame frame(ctx, 16 + 48);
    const u32 pos = frame.at(0), rot = frame.at(16);
    for (u32 k = 0; k < 12; k += 4) wr32(pos + k, rd32(entry::vec3_zero + k));
    for (u32 k = 0; k < 36; k += 4) wr32(rot + k, rd32(entry::mat3_identity + k));
    gcall<entry::spawn_transform_find>(ctx, r, e, pos, rot);
    gcall_virtual(ctx, e, VO_SET_POSITION, pos);
    gcall_virtual(ctx, e, VO_SET_ROTATION, rot);
}

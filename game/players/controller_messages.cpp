// Where messages for a local player controller arrive. What the session replies about team,
// spawn time and entity is taken in time-stamp order and becomes a state request; the rest are
// HUD notices, entities passed over to the player and a few flag words. Kinds of no interest here
// go on to the object root. A payload is read only when the message really carries the bytes a
// kind reads (it may come from another machine).
#include <bit>
#include <cmath>

#include "game/toolkit/entry_rule_form.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/teams/turnmode/entries.h"
#include "game/frontend/entries.h"

namespace {
using namespace lpc;
// NO_ID is the value the entity field holds while the controller has no entity. new_entity and
// entity_answer both test against it, so it must never be handed to a lookup as a real id.
constexpr u32 NO_ID = 999, NO_TEAM = 4;
constexpr u32 SKIP_REMOVED = 1;
// Entity answers are acted on only while session_state is below this value: 3 still passes, 4 does
// not.
constexpr i32 ROUND_OVER = 4;
constexpr i32 GAME_TYPE_5 = 5;
// The states asked for here.
constexpr u32 S_TEAM_CHOICE = 1, S_PLAYING = 3, S_LEAVING_PLAY = 4, S_WAIT_SPAWN = 6, S_SETUP_REQUEST = 7;
// Flag word bits.
constexpr u32 F_WARNING_GIVEN = 0x01, F_CHOICES_PENDING = 0x10, F_MARK_20 = 0x20, F_NOTICE_PENDING = 0x40;

constexpr u32 HUD_GROUP = 0x8F1639D0u;
constexpr u32 HUD_ROUTE_KIND = 2, HUD_TEAM_NOTICE_KIND = 8, HUD_ENTITY_KIND = 7;
constexpr u32 KEY_806D = 0x530C6081u, KEY_806E = 0x530C6082u, KEY_807C = 0x11116C25u, KEY_80B4 = 0x70A2E110u;
constexpr u32 KEY_TEAM_NOTICE = 0x68B04A66u, TEAM_NOTICE_NAME = 0xC745D166u;
constexpr u32 SOLDIER_CATEGORY = 0x203E217Du;
constexpr u32 TEAM_PROPERTY = 0xBEEB1A1Cu;
constexpr u32 TEAM_DEFAULT = 4;
constexpr u32 SETTINGS_CHOICES_NOTICE = 6;  // the settings record's byte that marks new choices

// Gives the payload's address, or 0 when fewer than `need` bytes are there. `need` is the end of
// the last field read, so a kind that reads the word at offset 16 asks for 20. Raise it together
// with any new read.
u32 payload_if(u32 m, u32 need) { return netmsg::payload_holds(m, need) ? get(m, netmsg::payload) : 0u; }
// The time field holds a float's raw bits, so it is reinterpreted and not converted: 0x3F800000
// reads as 1.0.
float stamp(u32 m) { return std::bit_cast<float>(get(m, netmsg::time)); }
void request(CpuContext& ctx, u32 c, u32 s) { gcall<entry::controller_request_state>(ctx, c, s); }
u32 hud_of(CpuContext& ctx, u32 c) { return gcall<entry::hud_record_for_object>(ctx, get(c, id)); }
void notify(CpuContext& ctx, u32 hud, u32 kind, u32 key, u32 group, float t = 0.0f) {
    gcall<entry::hud_notify_keyed>(ctx, hud, kind, key, group, 1u, t);
}
// Asks with the same kind, key and group that the matching notify would use; a nonzero answer
// makes the callers skip that notice.
bool routed(CpuContext& ctx, u32 hud, u32 key) { return gcall<entry::hud_route_by_kind>(ctx, hud, HUD_ROUTE_KIND, key, HUD_GROUP) != 0; }
void notice_unless_routed(CpuContext& ctx, u32 c, u32 key) {
    const u32 hud = hud_of(ctx, c);
    if (hud != 0 && !routed(ctx, hud, key)) notify(ctx, hud, HUD_ROUTE_KIND, key, HUD_GROUP);
}
// The controller keeps an id and not an address, so the object is looked up anew at each use and
// callers must test for 0.
u32 controlled(CpuContext& ctx, u32 c) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, entity), SKIP_REMOVED);
}

// An answer of the session counts when it is not older than the last one taken.
bool newer(u32 c, u32 m) {
    const float t = stamp(m);
    // Equal stamps pass: after 12.5 was taken, another 12.5 is accepted and 12.4 is refused.
    if (t < get(c, answer_stamp)) return false;
    set(c, answer_stamp, t);
    return true;
}

// Works the team out locally, since this kind's payload is not read. Game type 5 takes it from a
// property of the current configuration record; otherwise an active hub gives it by slot, slot 0
// passing 0 and any other slot 1. When neither source applies the team stays as it was, and the
// state is requested all the same.
void team_answer_refresh(CpuContext& ctx, u32 c) {
    if (entry::session_game_type.get() == GAME_TYPE_5) {
        const u32 mode = entry::cfg_record_current.get();
        const u32 ref = mode != 0 ? gcall<entry::cfg_record_ref_b>(ctx, mode) : 0u;
        if (ref != 0) {
            // The lookup writes its result through a guest address, so the out word needs guest
            // stack space and cannot be a host local. It is zeroed before the call.
            GuestFrame frame(ctx, 4);
            const u32 out = frame.at(0);
            wr32(out, 0);
            if (gcall<entry::registry_find_typed>(ctx, SOLDIER_CATEGORY, ref, out) != 0)
                set(c, team, gcall<entry::param_get_int>(ctx, rd32(out), TEAM_PROPERTY, TEAM_DEFAULT));
        }
    } else if (entry::hub_active.get() != 0) {
        set(c, team, gcall<entry::turn_local_team>(ctx, get(c, slot) != 0 ? 1u : 0u));
    }
    request(ctx, c, S_TEAM_CHOICE);
}

void spawn_time_answer(CpuContext& ctx, u32 c, u32 p) {
    // Cleared before the time is judged, so the panel goes whichever state is requested below.
    if (const u32 hud = hud_of(ctx, c)) gcall<entry::notify_panel_clear>(ctx, hud, 0u);
    const float at = rdf(p);
    // A time that is no number is taken as none.
    if (at == 0.0f || !std::isfinite(at)) return request(ctx, c, S_SETUP_REQUEST);
    set(c, countdown, at - entry::sync_time.get());
    // The countdown is the time left, not the time sent: an answer of 130.0 at sync time 118.5
    // stores 11.5. A time already past gives a negative countdown, stored without clamping.
    request(ctx, c, S_WAIT_SPAWN);
}

void entity_answer(CpuContext& ctx, u32 c, u32 p) {
    const u32 e = rd32(p);
    set(c, entity, e);
    if (e == NO_ID) {
        // The status record found under the controller's id carries an entity of its own; it is
        // set to NO_ID too so that the two agree.
        if (const u32 rec = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, get(c, id)))
            set(rec, slot_status::entity, NO_ID);
        entry::reset_byte_a.set(0);
        entry::session_match_word.set(0);
        entry::session_match_flag.set(0);
        return request(ctx, c, S_SETUP_REQUEST);
    }
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    gcall<entry::ui_entry_pages_close>(ctx);
    // Reached only with an entity id other than NO_ID, which is already stored by now.
    request(ctx, c, S_PLAYING);
}

void team_answer(CpuContext& ctx, u32 c, u32 p) {
    const u32 t = rd32(p);
    set(c, team, t);
    // Team 4 means none was given, so the choice state is requested and no side is applied. Team
    // 1, for example, goes on to the setup request.
    if (t == NO_TEAM) return request(ctx, c, S_TEAM_CHOICE);
    gcall<entry::team_side_apply_slot0>(ctx);
    request(ctx, c, S_SETUP_REQUEST);
}

void new_entity(CpuContext& ctx, u32 c, u32 m, u32 p) {
    // Tests the old entity, so it has to run before the new id is stored. Entity 42, or protection
    // still above 0, resets protection to the off value; entity 999 with protection 0 leaves it
    // alone.
    if (get(c, entity) != NO_ID || get(c, protection) > 0.0f) set(c, protection, entry::controller_protection_off.get());
    set(c, entity, rd32(p + 4));
    // The replica is found by the controller's id, not the entity's. Without one, only the
    // controller itself is updated.
    const u32 r = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, get(c, id), SKIP_REMOVED);
    if (r != 0) gcall<entry::player_replica_set_entity>(ctx, r, get(c, entity), 0u, stamp(m));
}

// F_WARNING_GIVEN limits the team message to one per run of unrouted notices. The first sends the
// local notice and the team message and sets the flag; a second sends the local notice alone; one
// that is routed, or finds no HUD, clears the flag so the next starts over.
void team_notice(CpuContext& ctx, u32 c) {
    const u32 hud = hud_of(ctx, c);
    if (hud == 0 || routed(ctx, hud, KEY_806D)) {
        set(c, flags, get(c, flags) & ~F_WARNING_GIVEN);
        return;
    }
    notify(ctx, hud, HUD_ROUTE_KIND, KEY_806D, HUD_GROUP);
    if ((get(c, flags) & F_WARNING_GIVEN) != 0) return;
    // The message carries the side derived from the team code, not the code itself.
    gcall<entry::net_msg_8d_send_team>(ctx, TEAM_NOTICE_NAME, gcall<entry::team_to_side>(ctx, get(c, team)), 0u, 1u);
    notify(ctx, hud, HUD_TEAM_NOTICE_KIND, KEY_TEAM_NOTICE, HUD_GROUP, entry::controller_team_notice_time.get());
    set(c, flags, get(c, flags) | F_WARNING_GIVEN);
}

// Returns whether the kind was handled here.
bool handle(CpuContext& ctx, u32 c, u32 m) {
    // A case returns true even when its payload is too short or no HUD exists, so such a message
    // is dropped here and does not reach the object root.
    switch (get(m, netmsg::kind)) {
    case 0x004D:
        gcall<entry::ui_screen_open_message>(ctx, m);
        return true;
    case 0x008D:
        gcall<entry::msg_8d_receive>(ctx, m, get(c, entity));
        return true;
    case 0x8000:
        if (const u32 p = payload_if(m, 8)) new_entity(ctx, c, m, p);
        return true;
    case 0x801D:
    case 0x801E: {
        const u32 p = payload_if(m, 16);
        const u32 hud = p != 0 ? hud_of(ctx, c) : 0u;
        // hud is also 0 when the payload was too short, so this return must stay ahead of the
        // reads through p.
        if (hud == 0) return true;
        const u32 key = rd32(p + 4), group = rd32(p + 8), kind = rd32(p + 12);
        if (get(m, netmsg::kind) == 0x801D) notify(ctx, hud, kind, key, group);
        else gcall<entry::notify_dismiss>(ctx, hud, kind, key, group);
        return true;
    }
    case 0x8021:
        if (const u32 p = payload_if(m, 12)) {
            gcall<entry::mode_option_set>(ctx, u32{entry::save_record}, get(c, slot), rd32(p + 4), rd32(p + 8));
            // The settings byte is read after the option call, so it reflects the record as that
            // call left it.
            if (rd8(entry::save_record + SETTINGS_CHOICES_NOTICE) != 0) set(c, flags, get(c, flags) | F_CHOICES_PENDING);
        }
        return true;
    case 0x8023: {
        const u32 p = payload_if(m, 20);
        // The kind is fixed here, unlike 0x801D, which takes it from the payload; only the key and
        // group come from the message.
        if (const u32 hud = p != 0 ? hud_of(ctx, c) : 0u) notify(ctx, hud, HUD_ENTITY_KIND, rd32(p + 12), rd32(p + 16));
        return true;
    }
    case 0x8031:
        if (const u32 p = payload_if(m, 8)) gcall<entry::controller_choices_from_registry>(ctx, c, get(c, slot), rd32(p + 4));
        return true;
    case 0x8038:
        set(c, flags, get(c, flags) | F_MARK_20);
        return true;
    case 0x8044:
        if (newer(c, m)) team_answer_refresh(ctx, c);
        return true;
    case 0x8045:
        if (newer(c, m))
            if (const u32 p = payload_if(m, 4)) spawn_time_answer(ctx, c, p);
        return true;
    case 0x8046:
        // newer runs first and records the stamp, so the answer counts as the latest even if the
        // round state or payload length then stops it.
        if (newer(c, m) && entry::session_state.get() < ROUND_OVER)
            if (const u32 p = payload_if(m, 4)) entity_answer(ctx, c, p);
        return true;
    case 0x8048:
        if (newer(c, m))
            if (const u32 p = payload_if(m, 4)) team_answer(ctx, c, p);
        return true;
    case 0x804A:
        if (const u32 p = payload_if(m, 8)) {
            set(c, answer_word, rd32(p));
            set(c, answer_value, rdf(p + 4));
        }
        return true;
    case 0x806D:
        team_notice(ctx, c);
        return true;
    case 0x806E:
        notice_unless_routed(ctx, c, KEY_806E);
        return true;
    case 0x8071:
        if (const u32 p = payload_if(m, 1))
            if (const u32 e = controlled(ctx, c)) gcall<entry::hud_part_point_set>(ctx, e, p);
        return true;
    case 0x807C:
        notice_unless_routed(ctx, c, KEY_807C);
        return true;
    case 0x80AC:
        set(c, presence_countdown, entry::controller_presence_time.get());
        return true;
    case 0x80B0: {
        const float t = stamp(m);
        // Protection has its own stamp, so it and the session answers do not hold each other back.
        // The comparison is strict, unlike in newer: an equal stamp leaves protection unchanged. A
        // zero byte selects the off value, any other the on value.
        if (t > get(c, protection_stamp))
            if (const u32 p = payload_if(m, 1))
                set(c, protection, rd8(p) == 0 ? entry::controller_protection_off.get() : entry::controller_protection_on.get());
        set(c, protection_stamp, t);
        return true;
    }
    case 0x80B4:
        // The pending bit is cleared only once a HUD has been notified; without one it stays set
        // for a later message of this kind.
        if ((get(c, flags) & F_NOTICE_PENDING) != 0)
            if (const u32 hud = hud_of(ctx, c)) {
                notify(ctx, hud, HUD_ROUTE_KIND, KEY_80B4, HUD_GROUP);
                set(c, flags, get(c, flags) & ~F_NOTICE_PENDING);
            }
        return true;
    case 0x80BA:
        // Both the current and the requested state must be playing, so a change already asked for
        // is not overridden.
        if (get(c, state) == S_PLAYING && get(c, requested) == S_PLAYING) {
            request(ctx, c, S_LEAVING_PLAY);
            if (const u32 e = controlled(ctx, c)) gcall<entry::controllable_drop_part80>(ctx, e);
        }
        return true;
    default:
        return false;
    }
}
}  // namespace

// a0 controller, a1 message; v0 = 1 when the kind is one of the controller's own, else the
// object root's answer (0 for no message).
GUEST_REGION(controller_handle_message, 0x089FAC28, 0x089FACB4, 0x089FACD4, 0x089FAD2C, 0x089FAD54, 0x089FAE84, 0x089FAED8, 0x089FAEE0, 0x089FB168, 0x089FB3E0) {
    using L = controller_handle_message_label;
    switch (const L at = GUEST_LABEL(controller_handle_message)) {
    case L::at_089FAC28:
        break;
    case L::at_089FACB4:
    case L::at_089FACD4:
    case L::at_089FAD2C:
    case L::at_089FAD54:
    case L::at_089FAE84:
    case L::at_089FAED8:
    case L::at_089FAEE0:
    case L::at_089FB168:
    case L::at_089FB3E0:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0(), m = ctx.a1();
    // handle reads the kind through m, so an absent message has to be answered before it.
    if (m == 0) {
        ctx.v0() = 0;
        return;
    }
    // Runs before the kind is known, so it also happens for messages that are then passed on.
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    if (handle(ctx, c, m)) {
        ctx.v0() = 1;
        return;
    }
    // The object root sits ROOT bytes into the controller, so the handler gets that address and
    // not c.
    ctx.v0() = gcall<entry::object_handle_state_message>(ctx, c + ROOT, m);
}

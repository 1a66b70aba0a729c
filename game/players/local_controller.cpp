// The local player controller: how one local slot takes part in a session. Construction and
// destruction, the reset, the presence and answer messages, the slot status record's constructor
// this file provides, and the per-frame input step that turns the slot's input channels into the
// pause, the session screen, the answer and the protection request.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/effects/render/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/objects/entries.h"

namespace {
using namespace lpc;
// Both mark an unset field, so a missing entity is tested against 999 and not against 0.
constexpr u32 NO_ID = 999, NO_TEAM = 4;
constexpr u32 MAPPING_SIZE = 112;
constexpr u32 MSG_PRESENCE = 0x80AB, MSG_ANSWER = 0x804B, MSG_PROTECTION = 0x80B0;
constexpr u32 PAUSE_SCREEN_KEY = 0xA4B3256Bu;
constexpr u32 UI_SOUND_PAUSE = 1;
// Compared after the lowest bit is cleared, so it covers the idle watch's states 2 and 3, the
// warning and the wait for release.
constexpr u32 INACTIVITY_WARNING = 2;
// Input channels of the slot's mapping.
constexpr u32 CH_PAUSE = 0, CH_SESSION_SCREEN = 2, CH_YES = 3, CH_NO = 4;
// An entity's mapping, and its slot told which player record controls it.
constexpr Field<u32, 68> entity_mapping;
constexpr VOff VE_SET_CONTROLLER = 0x1E4_vb;
constexpr VOff VM_DELETE = 0x04_vb;
constexpr VOff VM_VALUE = 0x10_vb;
// The presence message's body: the controller's id, then the mode flags.
namespace presence_body {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> mode_flags;
}  // namespace presence_body

// The controller holds its entity by id and looks it up at each use, so callers must handle 0 when
// the entity is no longer in the table.
u32 entity_of(CpuContext& ctx, u32 c) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, entity), 1u);
}

// Replaces the whole flag word, so a pending screen or answering flag is lost too. Id, slot,
// mapping and timers stay as they are.
void reset(u32 c) {
    set(c, flags, F_START);
    set(c, entity, NO_ID);
    set(c, team, NO_TEAM);
    set(c, state, 0u);
    set(c, requested, 0u);
    set(c, answer_word, 0u);
}

// A controller without a mapping reads as not pressed, and any nonzero channel value, negative
// ones included, counts as pressed.
bool pressed(CpuContext& ctx, u32 c, u32 channel) {
    const u32 m = get(c, mapping);
    return m != 0 && gcall_virtual_f(ctx, m, VM_VALUE, channel) != 0.0f;
}

// A slot may pause the game unless this machine serves a session that others play in too.
bool may_pause() {
    if (entry::net_session_networked.get() == 0) return true;
    // In a networked session both conditions must hold: with the switch at 0, one local player may
    // pause and two may not.
    return entry::networked_switch.get() == 0 && entry::local_player_count.get() == 1;
}

void send_presence(CpuContext& ctx, u32 c) {
    // The 8 bytes are the body's two words, at offsets 0 and 4. When no message can be had the
    // presence is silently dropped.
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_PRESENCE, 8u, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    set(p, presence_body::id, get(c, id));
    set(p, presence_body::mode_flags, entry::mode_flags.get());
    set(m, netmsg::route, netmsg::ROUTE_HOST);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The pending question is cleared inside the fill callback, so it stays pending if that callback
// is not run. Once it is cleared, the next input step that gets as far as the answer check drops
// F_ANSWERING.
void send_answer(CpuContext& ctx, u32 c, u8 answer) {
    object_message_send(ctx, MSG_ANSWER, 1u, 0u, c + ROOT, get(c, id), [&](u32 m, u32 p) {
        wr8(p, answer);
        set(c, answer_word, 0u);
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}

// Follows the C++ order: the root base, then the network base, then this class's own class-table
// words. Those words must be in place before the object is filed in the id table, because the -12
// base that holds its id is found through them.
void construct(CpuContext& ctx, u32 c, u32 slot_index, u32 requested_id, u32 team_code, bool announce) {
    gcall<entry::object_root_ctor>(ctx, c + ROOT);
    gcall<entry::net_object_construct>(ctx, c, u32{entry::controller_vtt}, requested_id, 0u);
    set(c, vtable, entry::controller_vtable);
    wr32(c + ROOT, entry::controller_root_vtable);
    // Each start value is read once and shared: the first fills the hint countdown and both
    // protection fields, the second fills both the enemy and friend checks.
    const float timer_start = entry::controller_timer_start.get();
    const float check_start = entry::controller_check_start.get();
    set(c, state, 0u);
    set(c, requested, 0u);
    set(c, mood, 0u);
    set(c, answer_stamp, 0.0f);
    set(c, countdown, 0.0f);
    set(c, mood_hold, 0.0f);
    set(c, entity, NO_ID);
    set(c, team, team_code);
    set(c, answer_word, 0u);
    set(c, answer_value, 0.0f);
    set(c, word56, 0u);
    set(c, hint_countdown, timer_start);
    set(c, idle_hint_timer, 0.0f);
    set(c, spawn_value, 0u);
    set(c, word72, 0u);
    set(c, protection, timer_start);
    set(c, protection_stamp, timer_start);
    set(c, setup_time, entry::controller_setup_time_start.get());
    set(c, presence_countdown, 0.0f);
    set(c, slot, slot_index);
    set(c, enemy_check, check_start);
    set(c, friend_check, check_start);
    set(c, choice_word, 0u);
    set(c, value108, entry::controller_value_a_start.get());
    set(c, value112, entry::controller_value_b_start.get());
    set(c, word116, 0u);
    set(c, soldier_hint, 0u);
    set(c, area_hint, 0u);
    set(c, view_id_a, NO_ID);
    set(c, view_id_b, NO_ID);
    // Copied as raw words: three for the position (offsets 0, 4, 8) and nine for the 3x3 rotation.
    for (u32 k = 0; k < 12; k += 4) wr32(c + view_position + k, rd32(entry::vec3_zero + k));
    for (u32 k = 0; k < 36; k += 4) wr32(c + view_rotation + k, rd32(entry::mat3_identity + k));
    set(c, view_fov, 0.0f);
    set(c, view_blend_left, 0.0f);
    set(c, view_blend_length, 0.0f);
    set(c, view_ray_pending, u8{0});
    set(c, view_faded, NO_ID);
    set(c, view_blends_allowed, u8{0});
    // The add does nothing if the id is already in the table, so the object filed first under an
    // id keeps its place.
    gcall<entry::id_table_add_vbase12_c>(ctx, u32{entry::global_id_table}, c);
    // operator new never returns 0: a failed allocation is fatal.
    const u32 m = gcall<entry::cxx_operator_new>(ctx, MAPPING_SIZE);
    // The controller owns this mapping, and destroy deletes it through the class table written on
    // the next line.
    gcall<entry::input_mapping_construct>(ctx, m, slot_index);
    wr32(m, entry::input_mapping_vtable_a);
    set(c, mapping, m);
    // A zero first unit makes the text empty. Text and flag are globals, so constructing a
    // controller for any slot clears them.
    wr16(entry::message_text, 0);
    entry::message_text_present.set(0);
    // This gives the flags their first value, but it also sets the team to NO_TEAM, which is why
    // the team code is written again after it.
    reset(c);
    set(c, team, team_code);
    // Read back from the object, since a requested id of 999 asks for a new one and is not the id
    // in use.
    const u32 own = get(c, id);
    gcall<entry::fadecut_set_target>(ctx, slot_index, own);
    // Destroying a controller leaves its status record filed, so a later controller with the same
    // id can find one here. That record is then kept as it stands, slot included.
    if (gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, own, 1u) == 0) {
        const u32 rec = gcall<entry::cxx_operator_new>(ctx, slot_status::size);
        // The init files the record itself and sets its slot to 0, so the real slot has to be
        // written after it. The slot is not the table's key, so changing it once filed does no
        // harm to lookups.
        gcall<entry::status_record_init>(ctx, rec, own);
        set(rec, slot_status::slot, slot_index);
    }
    gcall<entry::render_slot_state_set>(ctx, 0u, slot_index);
    // Comes last, when the id is settled and the controller and its status record are filed.
    if (announce) send_presence(ctx, c);
}

// Undoes construct in reverse: own class tables back in force, the object out of the id table,
// entity and mapping let go, then the network base and finally the root base.
void destroy(CpuContext& ctx, u32 c) {
    set(c, vtable, entry::controller_vtable);
    wr32(c + ROOT, entry::controller_root_vtable);
    gcall<entry::render_slot_state_set>(ctx, 0u, get(c, slot));
    entry::controller_overlay_flag.set(0);
    // Needs the class tables set above to reach the object's id. While a walk over the table is
    // on, the node is only marked and not unlinked.
    gcall<entry::id_table_remove_vbase12_c>(ctx, u32{entry::global_id_table}, c);
    // The entity outlives its controller, so it is told that none controls it now. The lookup may
    // still give 0 if the entity went first.
    if (get(c, entity) != NO_ID)
        if (const u32 e = entity_of(ctx, c)) gcall_virtual(ctx, e, VE_SET_CONTROLLER, NO_ID);
    if (const u32 m = get(c, mapping)) {
        gcall_virtual(ctx, m, VM_DELETE);
        set(c, mapping, 0u);
    }
    gcall<entry::net_object_base_dtor>(ctx, c, u32{entry::controller_vtt});
    gcall<entry::object_base_dtor>(ctx, c + ROOT);
}

// A chain of gates whose order matters: console, idle warning, open screen, draw override, then
// the actions.
void input_step(CpuContext& ctx, u32 c) {
    gcall<entry::ui_current_entry_set_adjusted>(ctx, get(c, slot));
    // These two returns leave F_SCREEN_WAS_OPEN alone, so a screen closed in the meantime is still
    // dealt with at the first step that gets past them.
    if (gcall<entry::console_is_open>(ctx) != 0) return;
    // 2 and 3 both become 2 here, while 1 becomes 0 and 4 stays 4. State 3 lasts until no button
    // is down, so the press that dismisses the warning does not also act in the game.
    if ((entry::inactivity_state.get() & ~1u) == INACTIVITY_WARNING) return;
    if (gcall<entry::ui_focus_active>(ctx) != 0) {
        set(c, flags, get(c, flags) | F_SCREEN_WAS_OPEN);
    } else if ((get(c, flags) & F_SCREEN_WAS_OPEN) != 0) {
        // The first step after a screen closes lets go of whatever is still held.
        set(c, flags, get(c, flags) & ~F_SCREEN_WAS_OPEN);
        // The entity has a mapping of its own, so both must be blocked, or the button that closed
        // the screen could still act through the other one.
        if (const u32 m = get(c, mapping)) gcall<entry::input_mapping_block_held>(ctx, m);
        if (const u32 e = entity_of(ctx, c))
            if (const u32 em = get(e, entity_mapping)) gcall<entry::input_mapping_block_held>(ctx, em);
    }
    const u32 m = get(c, mapping);
    // Must come before any channel is read. It runs even while a screen has the focus, as the
    // return for that comes further down.
    if (m != 0) gcall<entry::input_mapping_update>(ctx, m);
    if (entry::draw_override.get() != 0) {
        if (m != 0) gcall<entry::input_mapping_reset_all>(ctx, m);
        return;
    }
    const bool playing = get(c, state) == STATE_PLAYING;
    // State and requested state must both be playing, so a controller already asked to change
    // state cannot open the pause screen.
    if (pressed(ctx, c, CH_PAUSE) && playing && get(c, requested) == STATE_PLAYING && gcall<entry::ui_focus_active>(ctx) == 0 &&
        (gcall<entry::session_state_is_2_or_3>(ctx) & 0xFFu) != 0) {
        // Only the pause itself depends on may_pause: where it is refused, the sound and the
        // screen still come while the game runs on.
        if (may_pause()) gcall<entry::game_pause_set>(ctx, 1u, get(c, slot), 1u);
        gcall<entry::ui_sound_play>(ctx, UI_SOUND_PAUSE);
        gcall<entry::ui_object_open_by_key>(ctx, PAUSE_SCREEN_KEY, 1u, 1u);
    }
    // Asked again because the pause screen may have just taken the focus, in which case the same
    // step must not go on to the other channels.
    if (gcall<entry::ui_focus_active>(ctx) != 0) return;
    if (get(c, state) != STATE_PLAYING) return;
    if (pressed(ctx, c, CH_SESSION_SCREEN)) {
        if (may_pause()) gcall<entry::game_pause_set>(ctx, 1u, get(c, slot), 0u);
        gcall<entry::ui_open_session_screen>(ctx);
    }
    if (get(c, answer_word) != 0 && get(c, state) == STATE_PLAYING) {
        set(c, flags, get(c, flags) | F_ANSWERING);
        // Yes is read first and wins when both channels are pressed.
        if (pressed(ctx, c, CH_YES)) send_answer(ctx, c, 1);
        else if (pressed(ctx, c, CH_NO)) send_answer(ctx, c, 0);
    } else {
        set(c, flags, get(c, flags) & ~F_ANSWERING);
    }
    // Shares the yes and no channels with the answer above, so one press can serve both. Either
    // choice sets the protection value to the hold value, but only yes sends the request, which
    // has no body and is routed to the controller's own id.
    if (get(c, protection) > 0.0f && get(c, state) == STATE_PLAYING) {
        const bool yes = pressed(ctx, c, CH_YES);
        if (yes) {
            if (const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_PROTECTION, 0u, 0u, 0u)) {
                set(msg, netmsg::route, get(c, id));
                set(msg, netmsg::id, get(c, id));
                set(msg, netmsg::bits, get(msg, netmsg::bits) | netmsg::BIT_RELIABLE);
                gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);
            }
        }
        if (yes || pressed(ctx, c, CH_NO)) set(c, protection, entry::controller_protection_hold.get());
    }
}
}  // namespace

// a0 this, a1 slot index, a2 requested object id (999: a new one), a3 team code, t0 announce byte.
GUEST_REGION(player_control_ctor, 0x089F7F2C, 0x089F813C, 0x089F8150) {
    using L = player_control_ctor_label;
    // The body needs a0 to t0 as a caller passes them, which holds at the first label only.
    switch (const L at = GUEST_LABEL(player_control_ctor)) {
    case L::at_089F7F2C:
        break;
    case L::at_089F813C:
    case L::at_089F8150:
        label_fatal(ctx, at);
    }
    // Only the low byte of t0 counts: 0x100 does not announce, 0x101 does.
    construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), (ctx.t0() & 0xFFu) != 0);
}

// a0 this. Its slot status record stays.
GUEST_REGION(controller_dtor, 0x089F81A8, 0x089F823C) {
    using L = controller_dtor_label;
    switch (const L at = GUEST_LABEL(controller_dtor)) {
    case L::at_089F81A8:
        break;
    case L::at_089F823C:
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0());
}

GUEST_REGION(controller_delete, 0x089F8280, 0x089F8314) {
    using L = controller_delete_label;
    switch (const L at = GUEST_LABEL(controller_delete)) {
    case L::at_089F8280:
        break;
    case L::at_089F8314:
        label_fatal(ctx, at);
    }
    // Kept in a local because the calls inside destroy take their own first argument in a0, and
    // the address is needed again for the free.
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 this: back to state 0, no entity, no team.
GUEST_FUNCTION(controller_reset, 0x089FB4B4) { reset(ctx.a0()); }

// a0 this: its id and the session's mode flags to the host.
GUEST_FUNCTION(controller_send_presence, 0x089F8360) { send_presence(ctx, ctx.a0()); }

// a0 this, a1 answer byte: sent to the controller itself.
GUEST_REGION(controller_send_answer, 0x089FD458, 0x089FD4CC) {
    using L = controller_send_answer_label;
    switch (const L at = GUEST_LABEL(controller_send_answer)) {
    case L::at_089FD458:
        break;
    case L::at_089FD4CC:
        label_fatal(ctx, at);
    }
    // Cut to its low byte, and sent whether or not a question is pending.
    send_answer(ctx, ctx.a0(), (u8)ctx.a1());
}

// a0 this.
GUEST_REGION(controller_input_step, 0x089F875C, 0x089F8788, 0x089F878C, 0x089F87C8, 0x089F8820, 0x089F88D8, 0x089F8984, 0x089F8ACC) {
    using L = controller_input_step_label;
    switch (const L at = GUEST_LABEL(controller_input_step)) {
    case L::at_089F875C:
        break;
    case L::at_089F8788:
    case L::at_089F878C:
    case L::at_089F87C8:
    case L::at_089F8820:
    case L::at_089F88D8:
    case L::at_089F8984:
    case L::at_089F8ACC:
        label_fatal(ctx, at);
    }
    input_step(ctx, ctx.a0());
}

// a0 record, a1 id: a fresh slot status record, filed.
GUEST_FUNCTION(status_record_init, 0x089FEC60) {
    const u32 r = ctx.a0();
    set(r, slot_status::entity, NO_ID);
    set(r, slot_status::team, NO_TEAM);
    set(r, slot_status::slot, 0u);
    // Clears word by word with ratio_b included, so every field between the two must lie within
    // this run of words. Zero bits also read as 0.0 in the ratios.
    for (u32 off = slot_status::word16.offset; off <= slot_status::ratio_b.offset; off += 4) wr32(r + off, 0);
    set(r, slot_status::id, ctx.a1());
    // Filed last because the insert takes the key from the record itself. It files nothing when
    // that key is already there, so construct looks for a record first.
    gcall<entry::status_table_insert>(ctx, u32{entry::scene_object_table}, r);
}

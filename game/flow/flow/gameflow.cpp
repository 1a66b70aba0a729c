// The game flow: nine states (load, leave, join, play, results, message, restart, mode select and
// start request) that carry a running game from loading a round through play and results back to
// choosing a mode, with a message state that every failure ends in.
//
// gameflow_step, gameflow_transition and gameflow_draw reach the per-state code through four jump
// tables of the image. Each table word is a label of the jumping function, so those three
// functions run as a small label loop: every block of code ends by naming the label that follows
// it, a table jump names the label read from the table, and entering the function at any of its
// labels starts the loop there. A table naming a label that jumps back would spin; the loop is
// bounded so that corrupt image data ends with a fatal error instead. Every label of the three
// is a documented point of its routine; the few whose work reads a value the routine keeps in a
// register it does not name (the message id of the lost-connection store, the "message asked"
// flag and the request value of the transition's commit) are fatal when entered from outside.
//
// FlowState is a word that the console can set to anything: every table read is preceded by an
// unsigned range check, as in the guest code (update 0..8, exit and enter index 0..9, draw 0..7).
//
// Nothing says what the registers hold at the small routines' inner labels: entering there is fatal.
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/ui/module/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlib/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/entries.h"
#include "game/sound/service/entries.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/ui/core/entries.h"
#include "runtime/shell/server_hooks.h"

namespace {
constexpr u32 UPDATE_TABLE_SIZE = 9;   // states 0..8
constexpr u32 EDGE_TABLE_SIZE = 10;    // states -1..8
constexpr u32 DRAW_TABLE_SIZE = 8;     // states 0..7
constexpr u32 MESSAGE_TABLE_SIZE = 102;
constexpr u32 MESSAGE_DEFAULT_HASH = 0xE903C087u;
constexpr u32 MESSAGE_TEXT_GROUP = 0x0033155Fu;
constexpr u32 QUIT_INPUT = 27;
constexpr u32 MODE_SELECT_SCREEN = 0x5D30E453u;
constexpr VOff SCREEN_KEY_SLOT = 192_vb;
constexpr u32 NET_STATUS_CONNECTION_LOST = 6;
constexpr u32 START_REQUEST_KIND = 0x8039;
// Bound on the label loops: one pass visits a handful of labels.
constexpr u32 LABEL_STEPS_LIMIT = 64;

// The start-request message: route word, id word and payload pointer.
namespace startmsg {
constexpr Field<u32, 0> route;
constexpr Field<u32, 4> id;
constexpr Field<u32, 24> payload;
}  // namespace startmsg

// The object registry_walk_find hands back while joining: either word lets the round start.
namespace joinobj {
constexpr Field<u32, 4> ready_a;
constexpr Field<u32, 8> ready_b;
}  // namespace joinobj

// A configuration record's game-mode masks.
namespace cfgmask {
constexpr Field<u32, 12> masks;       // two words, chosen by the global mode word
constexpr Field<u8, 20> enabled;      // two bytes beside them, for game type 4
constexpr Field<u32, 24> type5_mask;  // game type 5 has its own word
}  // namespace cfgmask

bool hosting() { return entry::net_host_handler.get() != 0; }

// The overlay test every frame runs for the states that show the overlay screen.
bool overlay_wanted(CpuContext& ctx, i32 state) {
    switch (state) {
    case FLOW_LEAVE: return !hosting() && entry::session_match_flag.get() == 0;
    case FLOW_JOIN: return !hosting() && entry::join_overlay.get() != 0;
    case FLOW_RESULTS: return entry::results_overlay.get() != 0;
    case FLOW_MESSAGE: return true;
    case FLOW_MODE_SELECT: return gcall<entry::mode_flags_get>(ctx) < 2u;
    default: return false;
    }
}

// The quit input: pressed this frame, not in the last, and not claimed by a binding slot.
bool quit_pressed(CpuContext& ctx) {
    if (gcall<entry::input_code_suppressed>(ctx, QUIT_INPUT) != 0) return false;
    return rd8(entry::key_states + QUIT_INPUT) != 0 && rd8(entry::key_states_prev + QUIT_INPUT) == 0;
}

// The first steps of the leave and join updates; false when the state stopped for a message.
bool leave_join_prologue(CpuContext& ctx) {
    if (gcall<entry::flow_session_check>(ctx) == 0) return false;
    gcall<entry::console_frame_update>(ctx);
    if (quit_pressed(ctx)) {
        gcall<entry::flow_message_request>(ctx, 101u);
        return false;
    }
    return true;
}

// Counts the state timer down by the frame time; at or below zero, the time-out message.
void timer_step_timeout(CpuContext& ctx) {
    const float left = entry::flow_timer.get() - entry::frame_time.get();
    entry::flow_timer.set(left);
    if (left <= 0.0f) gcall<entry::flow_message_request>(ctx, 11u);
}

void net_host_frame(CpuContext& ctx) {
    if (!hosting()) return;
    gcall<entry::net_frame_update>(ctx);
    gcall<entry::net_server_step>(ctx);
}

// The game-mode bits a configuration record allows for the session's game type. The mode word
// indexes the record's mask words (and, for game type 4, the enable bytes beside them). Game type
// 4 takes the index as it is; the other types only refuse an index above 1 (a signed test, so a
// negative index still reads a word before the masks). Guest memory wraps, so any index is a
// readable address.
u32 cfg_mode_mask(u32 record) {
    const i32 type = entry::session_game_type.get();
    const i32 index = entry::global_mode_word.get();
    if (type == 5) return get(record, cfgmask::type5_mask);
    const u32 i = (u32)index;
    if (type == 4) {
        if (rd8(cfgmask::enabled.at(record) + i) == 0) return 0;
    } else if (index > 1) {
        return 0;
    }
    return rd32(cfgmask::masks.at(record) + 4u * i);
}

bool single_mode_bit(u32 m) { return ((m - 1u) & (m | 0xFFFFFFF8u)) == 0; }
}  // namespace

// ---- One frame ------------------------------------------------------------------------------
GUEST_REGION(gameflow_step, 0x089DC578, 0x089DC5B8, 0x089DC5E8, 0x089DC5F0, 0x089DC614, 0x089DC660, 0x089DC670, 0x089DC680, 0x089DC690, 0x089DC6A0, 0x089DC6B0, 0x089DC6C0, 0x089DC6D0, 0x089DC6F8) {
    using L = gameflow_step_label;
    L at = GUEST_LABEL(gameflow_step);
    if (at == L::at_089DC6F8) label_fatal(ctx, at);  // the store of the lost-connection id: its register is not named
    u32 lost_id = 0;
    LoopBound bound("gameflow_step labels", LABEL_STEPS_LIMIT);
    for (;;) {
        bound.step();
        switch (at) {
        case L::at_089DC578:
            at = L::at_089DC5B8;
            if (gcall<entry::net_mode_in_2_or_7_to_10>(ctx) == 0) break;
            if (entry::net_conn_word.get() != 0) break;
            if (entry::net_conn_byte.get() == 0) break;
            if (entry::net_handle_word.get() != 0xFFFFFFFFu) break;
            lost_id = gcall<entry::net_status_get>(ctx) == NET_STATUS_CONNECTION_LOST ? 17u : 102u;
            at = L::at_089DC6F8;
            break;
        case L::at_089DC6F8:
            entry::net_step_word.set(lost_id);
            entry::flow_message_id.set(entry::net_step_word.get());
            entry::flow_state_request.set(FLOW_MESSAGE);
            at = L::at_089DC5B8;
            break;
        case L::at_089DC5B8: {
            gcall<entry::gameflow_transition>(ctx);
            const u32 state = (u32)entry::flow_state.get();
            at = state < UPDATE_TABLE_SIZE ? GUEST_LABEL_AT(gameflow_step, entry::flow_update_table, state)
                                           : L::at_089DC5F0;
            break;
        }
        case L::at_089DC5E8: gcall<entry::flow_load_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC660: gcall<entry::flow_leave_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC670: gcall<entry::flow_join_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC680: gcall<entry::flow_play_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC690: gcall<entry::flow_results_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC6A0: gcall<entry::flow_message_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC6B0: gcall<entry::flow_restart_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC6C0: gcall<entry::gameflow_state_frontend>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC6D0: gcall<entry::flow_request_update>(ctx); at = L::at_089DC5F0; break;
        case L::at_089DC5F0:
            gcall<entry::inactivity_timer_step>(ctx);
            if (overlay_wanted(ctx, entry::flow_state.get())) gcall<entry::overlay_screen_update>(ctx);
            at = L::at_089DC614;
            break;
        case L::at_089DC614:
            gcall<entry::screen_slots_update>(ctx);
            gcall<entry::gameflow_draw>(ctx);
            gcall<entry::deferred_release_tick>(ctx, 0u);
            return;
        }
    }
}

// ---- Applying a requested state ---------------------------------------------------------------
// The exit routine of the current state, the console closed, the enter routine of the requested
// state, then the commit. The request word is read again after each routine: an exit routine may
// redirect the change; an enter routine's request becomes current without its own enter routine,
// except a request for the message state, whose enter routine still runs.
GUEST_REGION(gameflow_transition, 0x089DD75C, 0x089DD7AC, 0x089DD7B4, 0x089DD7C8, 0x089DD7F8, 0x089DD800, 0x089DD81C, 0x089DD848, 0x089DD858, 0x089DD868, 0x089DD878, 0x089DD888, 0x089DD898, 0x089DD8A8, 0x089DD8B8, 0x089DD8D8, 0x089DD8E8, 0x089DD8F8, 0x089DD908, 0x089DD918, 0x089DD928, 0x089DD938, 0x089DD948) {
    using L = gameflow_transition_label;
    L at = GUEST_LABEL(gameflow_transition);
    // The commit (0x089DD800, and the enter cases that lead to it) reads whether the request was
    // for the message state, and its store (0x089DD81C) the value read: registers nothing names.
    // The exit cases and steps 3 and 4 read only the state words.
    for (const L unnamed : {L::at_089DD800, L::at_089DD81C, L::at_089DD7F8, L::at_089DD848, L::at_089DD858, L::at_089DD868,
                            L::at_089DD878, L::at_089DD888, L::at_089DD898, L::at_089DD8A8, L::at_089DD8B8})
        if (at == unnamed) label_fatal(ctx, at);
    bool asked_message = false;
    i32 committed = 0;
    LoopBound bound("gameflow_transition labels", LABEL_STEPS_LIMIT);
    for (;;) {
        bound.step();
        switch (at) {
        case L::at_089DD75C: {
            const i32 state = entry::flow_state.get();
            if (entry::flow_state_request.get() == state) return;
            const u32 i = (u32)state + 1u;
            at = i < EDGE_TABLE_SIZE ? GUEST_LABEL_AT(gameflow_transition, entry::flow_exit_table, i) : L::at_089DD7B4;
            break;
        }
        // Exit routines.
        case L::at_089DD7AC: gcall<entry::flow_empty>(ctx); at = L::at_089DD7B4; break;
        case L::at_089DD8D8:
        case L::at_089DD918:
        case L::at_089DD948: at = L::at_089DD7B4; break;
        case L::at_089DD8E8: gcall<entry::flow_join_exit>(ctx); at = L::at_089DD7B4; break;
        case L::at_089DD8F8: gcall<entry::flow_play_exit>(ctx); at = L::at_089DD7B4; break;
        case L::at_089DD908: gcall<entry::flow_results_exit>(ctx); at = L::at_089DD7B4; break;
        case L::at_089DD928: gcall<entry::flow_restart_exit>(ctx); at = L::at_089DD7B4; break;
        case L::at_089DD938: gcall<entry::flow_modeselect_exit>(ctx); at = L::at_089DD7B4; break;
        case L::at_089DD7B4:
            if (gcall<entry::console_is_open>(ctx) != 0) gcall<entry::console_close>(ctx, 1u, 1u);
            at = L::at_089DD7C8;
            break;
        case L::at_089DD7C8: {
            const i32 n = entry::flow_state_request.get();
            asked_message = n == FLOW_MESSAGE;
            const u32 i = (u32)n + 1u;
            at = i < EDGE_TABLE_SIZE ? GUEST_LABEL_AT(gameflow_transition, entry::flow_enter_table, i) : L::at_089DD800;
            break;
        }
        // Enter routines.
        case L::at_089DD7F8: gcall<entry::flow_load_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD848: gcall<entry::flow_leave_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD858: gcall<entry::flow_join_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD868: gcall<entry::flow_play_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD878: gcall<entry::flow_results_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD888: gcall<entry::flow_message_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD898: gcall<entry::flow_restart_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD8A8: gcall<entry::flow_modeselect_enter>(ctx); at = L::at_089DD800; break;
        case L::at_089DD8B8: at = L::at_089DD800; break;
        case L::at_089DD800:
            committed = entry::flow_state_request.get();
            if (!asked_message && committed == FLOW_MESSAGE) {
                gcall<entry::flow_message_enter>(ctx);
                committed = entry::flow_state_request.get();
            }
            at = L::at_089DD81C;
            break;
        case L::at_089DD81C:
            entry::flow_state.set(committed);
            return;
        }
    }
}

// ---- Drawing -------------------------------------------------------------------------------------
GUEST_REGION(flow_draw_allowed, 0x089DDB4C, 0x089DDB70) {
    switch (const flow_draw_allowed_label at = GUEST_LABEL(flow_draw_allowed)) {
    case flow_draw_allowed_label::at_089DDB70:
        label_fatal(ctx, at);
    case flow_draw_allowed_label::at_089DDB4C:
        if (entry::flow_state.get() != FLOW_PLAY) {
            ctx.v0() = 1;
            return;
        }
        // The queries answer in v0 too: the answer is set once, after the last of them.
        ctx.v0() = gcall<entry::object_bit8_present>(ctx) != 0 || entry::draw_override.get() != 0 ||
                           gcall<entry::save_op_is_running>(ctx) != 0 || (u32)entry::local_player_count.get() >= 2u
                       ? 1u
                       : 0u;
        break;
    }
}

GUEST_REGION(gameflow_draw, 0x089DDBD4, 0x089DDBF8, 0x089DDC38, 0x089DDC5C, 0x089DDC64, 0x089DDC8C, 0x089DDC9C) {
    using L = gameflow_draw_label;
    L at = GUEST_LABEL(gameflow_draw);
    LoopBound bound("gameflow_draw labels", LABEL_STEPS_LIMIT);
    for (;;) {
        bound.step();
        switch (at) {
        case L::at_089DDBD4: {
            if (entry::flow_state_request.get() != entry::flow_state.get()) return;
            if (gcall<entry::flow_draw_allowed>(ctx) == 0) return;
            gcall<entry::draw2d_begin>(ctx);
            const i32 state = entry::flow_state.get();
            // The mode-select state draws the overlay whatever the mode bits hold.
            if (state == FLOW_MODE_SELECT || overlay_wanted(ctx, state)) gcall<entry::overlay_screen_draw>(ctx);
            const u32 s = (u32)entry::flow_state.get();
            at = s < DRAW_TABLE_SIZE ? GUEST_LABEL_AT(gameflow_draw, entry::flow_draw_table, s) : L::at_089DDC64;
            break;
        }
        case L::at_089DDBF8: return;
        case L::at_089DDC38: at = L::at_089DDC64; break;
        case L::at_089DDC5C: gcall<entry::title_draw>(ctx); at = L::at_089DDC64; break;
        case L::at_089DDC8C: gcall<entry::scene_draw>(ctx); at = L::at_089DDC64; break;
        case L::at_089DDC9C: gcall<entry::flow_modeselect_draw>(ctx); at = L::at_089DDC64; break;
        case L::at_089DDC64:
            gcall<entry::screen_slots_draw>(ctx);
            gcall<entry::flow_stats_draw>(ctx);
            gcall<entry::console_draw>(ctx);
            gcall<entry::draw2d_end>(ctx);
            return;
        }
    }
}

// The overlay test as a function of its own: v0 = v1 = 1 when the current state shows the
// overlay screen. Its two later labels are the two ways the guest code returns.
GUEST_REGION(gameflow_overlay_wanted, 0x089DDAB4, 0x089DDAE4, 0x089DDB04) {
    switch (GUEST_LABEL(gameflow_overlay_wanted)) {
    case gameflow_overlay_wanted_label::at_089DDAB4: {
        const u32 r = overlay_wanted(ctx, entry::flow_state.get()) ? 1u : 0u;
        ctx.v0() = r;
        ctx.v1() = r;
        break;
    }
    case gameflow_overlay_wanted_label::at_089DDAE4: ctx.v0() = ctx.v1(); break;  // v1 holds the answer
    case gameflow_overlay_wanted_label::at_089DDB04: ctx.v1() = ctx.v0(); break;  // v0 holds the answer
    }
}

// ---- Start and end ---------------------------------------------------------------------------------
GUEST_FUNCTION(gameflow_start, 0x089DC538) {
    gcall<entry::online_report_start>(ctx, entry::online_report_word.get());
    entry::flow_state_request.set(FLOW_LEAVE);
    entry::flow_abort_flag.set(0);
    gcall<entry::server_state_start>(ctx, 1u);
    gcall<entry::inactivity_timer_start>(ctx);
}

GUEST_REGION(gameflow_shutdown, 0x089DC714, 0x089DC730, 0x089DC76C) {
    switch (const gameflow_shutdown_label at = GUEST_LABEL(gameflow_shutdown)) {
    case gameflow_shutdown_label::at_089DC730:
    case gameflow_shutdown_label::at_089DC76C:
        label_fatal(ctx, at);
    case gameflow_shutdown_label::at_089DC714:
        if (entry::networked_variant_b.get() != 0) {
            gcall<entry::session_notice_post>(ctx, 1u, 0u);
            entry::start_notice_shown.set(0);
        }
        gcall<entry::inactivity_timer_stop>(ctx);
        gcall<entry::server_state_clear>(ctx);
        entry::flow_state_request.set(FLOW_ENDED);
        gcall<entry::gameflow_transition>(ctx);
        gcall<entry::online_report_stop>(ctx);
        if (entry::net_step_word.get() == 17u) gcall<entry::net_error_acknowledge>(ctx);
        gcall<entry::round_objects_release>(ctx);
        gcall<entry::round_reset>(ctx);
        gcall<entry::mode_text_groups_apply>(ctx);
        break;
    }
}

// ---- Requests other modules make ---------------------------------------------------------------------
GUEST_FUNCTION(flow_message_request, 0x089DD9A4) {
    entry::flow_message_id.set(ctx.a0());
    entry::flow_state_request.set(FLOW_MESSAGE);
}

GUEST_FUNCTION(flow_message_refresh, 0x089DD9BC) {
    if (entry::flow_state_request.get() == FLOW_MESSAGE || entry::flow_state.get() == FLOW_MESSAGE)
        entry::flow_message_id.set(entry::net_step_word.get());
}

GUEST_FUNCTION(flow_round_end_request, 0x089DD9F8) {
    if (((u32)entry::flow_state.get() & ~1u) == FLOW_JOIN) entry::flow_state_request.set(FLOW_RESULTS);
}

GUEST_REGION(flow_abort_to_results, 0x089DDA20, 0x089DDA40) {
    switch (GUEST_LABEL(flow_abort_to_results)) {
    case flow_abort_to_results_label::at_089DDA20: {
        const i32 s = entry::flow_state.get();
        if (s != FLOW_LOAD && s != FLOW_JOIN && s != FLOW_PLAY && s != FLOW_MODE_SELECT) return;
        entry::flow_state_request.set(FLOW_RESULTS);
        entry::flow_abort_flag.set(1);
        break;
    }
    case flow_abort_to_results_label::at_089DDA40:  // v1 holds the state to request
        entry::flow_state_request.set((i32)ctx.v1());
        entry::flow_abort_flag.set(1);
        break;
    }
}

GUEST_FUNCTION(flow_restart_request, 0x089DDA78) {
    const i32 s = entry::flow_state.get();
    if (s == FLOW_JOIN || s == FLOW_PLAY || s == FLOW_REQUEST) entry::flow_state_request.set(FLOW_RESTART);
}

GUEST_FUNCTION(flow_join_ready_set, 0x089DDCBC) {
    if (entry::flow_state.get() == FLOW_JOIN) entry::join_ready.set(1);
}

// A client of a networked session that is still loading asks to leave once the event delay has
// passed.
GUEST_REGION(flow_server_leave_schedule, 0x089DC7B4, 0x089DC800) {
    switch (const flow_server_leave_schedule_label at = GUEST_LABEL(flow_server_leave_schedule)) {
    case flow_server_leave_schedule_label::at_089DC800:
        label_fatal(ctx, at);
    case flow_server_leave_schedule_label::at_089DC7B4:
        if (hosting() || entry::net_session_networked.get() == 0 || entry::flow_state.get() != FLOW_LOAD ||
            entry::net_leave_flag.get() != 0)
            return;
        entry::net_leave_flag.set(1);
        const float now = entry::real_time.get();
        entry::join_ready_time.set(now + gcall_f<entry::net_type_float_get>(ctx, 0u, 0u));
        break;
    }
}

// v0 = 1 when the flow may go on; otherwise the message state has been requested.
GUEST_REGION(flow_session_check, 0x089DD958, 0x089DD984) {
    switch (const flow_session_check_label at = GUEST_LABEL(flow_session_check)) {
    case flow_session_check_label::at_089DD984:
        label_fatal(ctx, at);
    case flow_session_check_label::at_089DD958:
        if (entry::net_msg_pool.get() == 0) {
            gcall<entry::flow_message_request>(ctx, 12u);
            ctx.v0() = 0;
            return;
        }
        const u32 error = entry::net_step_word.get();
        if (error != 0) {
            gcall<entry::flow_message_request>(ctx, error);
            ctx.v0() = 0;
            return;
        }
        ctx.v0() = 1;
        break;
    }
}

GUEST_REGION(flow_net_end, 0x089E001C, 0x089E0034) {
    switch (const flow_net_end_label at = GUEST_LABEL(flow_net_end)) {
    case flow_net_end_label::at_089E0034:
        label_fatal(ctx, at);
    case flow_net_end_label::at_089E001C:
        if (entry::net_msg_pool.get() == 0) return;
        gcall<entry::net_session_destroy>(ctx);
        gcall<entry::player_slots_reset>(ctx);
        break;
    }
}

// ---- Message texts -----------------------------------------------------------------------------------
// a0 = message id; v0 = the hash of its text. Ids from 102 up, negative ones included (the id is
// compared unsigned), take the default text.
GUEST_REGION(message_text_hash, 0x089DC334, 0x089DC35C, 0x089DC368, 0x089DC374, 0x089DC380, 0x089DC38C, 0x089DC398, 0x089DC3A4, 0x089DC3B0, 0x089DC3BC, 0x089DC3C8, 0x089DC3D4, 0x089DC3E0, 0x089DC3EC, 0x089DC3F8, 0x089DC404, 0x089DC410, 0x089DC41C, 0x089DC428, 0x089DC434, 0x089DC440, 0x089DC444, 0x089DC44C, 0x089DC458) {
    using L = message_text_hash_label;
    L at = GUEST_LABEL(message_text_hash);
    if (at == L::at_089DC334) {
        const u32 id = ctx.a0();
        at = id < MESSAGE_TABLE_SIZE ? GUEST_LABEL_AT(message_text_hash, entry::message_text_table, id) : L::at_089DC35C;
    }
    u32& v0 = ctx.v0();
    switch (at) {
    case L::at_089DC334:
    case L::at_089DC35C: v0 = MESSAGE_DEFAULT_HASH; break;
    case L::at_089DC368: v0 = 0x79AD1EB5u; break;
    case L::at_089DC374: v0 = 0x79AA36ACu; break;
    case L::at_089DC380: v0 = 0x80B30A37u; break;
    case L::at_089DC38C: v0 = 0xA15FCFA6u; break;
    case L::at_089DC398: v0 = 0xA1479192u; break;
    case L::at_089DC3A4: v0 = 0x7FA229DBu; break;
    case L::at_089DC3B0: v0 = 0x79A81EF5u; break;
    case L::at_089DC3BC: v0 = 0x8E4E2DFEu; break;
    case L::at_089DC3C8: v0 = 0x0EF33115u; break;
    case L::at_089DC3D4: v0 = 0xABAD619Eu; break;
    case L::at_089DC3E0: v0 = 0x0FA47560u; break;
    case L::at_089DC3EC: v0 = 0xA3FCFB36u; break;
    case L::at_089DC3F8: v0 = 0x44FFEDD2u; break;
    case L::at_089DC404: v0 = 0xDCBA39BEu; break;
    case L::at_089DC410: v0 = 0x4098A302u; break;
    case L::at_089DC41C: v0 = 0xDE26BFF4u; break;
    case L::at_089DC428: v0 = 0x463F57FFu; break;
    case L::at_089DC434: v0 = 0x14A4DCB7u; break;
    case L::at_089DC440: v0 = MESSAGE_DEFAULT_HASH; break;
    case L::at_089DC444: v0 |= 0xC087u; break;  // the lower half of the body above
    case L::at_089DC44C: v0 = 0x244F96B7u; break;
    case L::at_089DC458: v0 = 0xB2C7380Cu; break;
    }
}

// ---- Mode bits -------------------------------------------------------------------------------------------
GUEST_FUNCTION(cfg_mode_mask_get, 0x089E8AE0) { ctx.v0() = cfg_mode_mask(ctx.a0()); }

// v0 = 1 for exactly one of the bits 1, 2, 4, 8; v1 = 1 for any value 1..8.
GUEST_FUNCTION(mode_flag_is_valid, 0x089E9BB0) {
    const u32 m = ctx.a0();
    ctx.v0() = single_mode_bit(m) ? 1u : 0u;
    ctx.v1() = (m - 1u) < 8u ? 1u : 0u;
}

// ---- The states' own routines ------------------------------------------------------------------------------
GUEST_COPIES(flow_empty, 0x089DCBD8, 0x089DCCDC, 0x089DCCE4, 0x089DCD80, 0x089DD6E0) {}

// State 0: polls the loading sequence; once it has ended, either plays (hosting), joins, or first
// applies a session description that arrived from the server.
GUEST_REGION(flow_load_update, 0x089DCB48, 0x089DCB74, 0x089DCB90) {
    switch (const flow_load_update_label at = GUEST_LABEL(flow_load_update)) {
    case flow_load_update_label::at_089DCB74:
    case flow_load_update_label::at_089DCB90:
        label_fatal(ctx, at);
    case flow_load_update_label::at_089DCB48:
        if (gcall<entry::title_step>(ctx) == 0) {
            if (hosting()) {
                entry::flow_state_request.set(FLOW_PLAY);
            } else if (entry::session_desc_pending.get() == 0) {
                entry::flow_state_request.set(FLOW_JOIN);
            } else {
                goto apply_description;
            }
        }
        goto every_frame;
    apply_description:
        gcall<entry::session_desc_apply>(ctx, entry::session_desc_pending.get());
        gcall<entry::session_desc_release>(ctx);
    every_frame:
        gcall<entry::net_frame_update>(ctx);
        if (entry::net_leave_flag.get() != 0) gcall<entry::net_session_leave>(ctx);
        break;
    }
}

// State 1.
GUEST_REGION(flow_leave_enter, 0x089DCBE0, 0x089DCC08) {
    switch (const flow_leave_enter_label at = GUEST_LABEL(flow_leave_enter)) {
    case flow_leave_enter_label::at_089DCC08:
        label_fatal(ctx, at);
    case flow_leave_enter_label::at_089DCBE0:
        entry::flow_timer.set(entry::leave_timeout.get());
        if (!hosting()) gcall<entry::overlay_screen_open>(ctx);
        break;
    }
}

GUEST_REGION(flow_leave_update, 0x089DCC20, 0x089DCC38, 0x089DCC3C) {
    switch (const flow_leave_update_label at = GUEST_LABEL(flow_leave_update)) {
    case flow_leave_update_label::at_089DCC38:
    case flow_leave_update_label::at_089DCC3C:
        label_fatal(ctx, at);
    case flow_leave_update_label::at_089DCC20:
        if (!leave_join_prologue(ctx)) return;
        gcall<entry::net_frame_update>(ctx);
        gcall<entry::net_server_step>(ctx);
        if (gcall<entry::net_session_pending>(ctx) == 0) {
            entry::flow_state_request.set(FLOW_MODE_SELECT);
            return;
        }
        timer_step_timeout(ctx);
        break;
    }
}

// State 2.
GUEST_FUNCTION(flow_join_enter, 0x089DCD88) {
    entry::flow_timer.set(entry::join_timeout.get());
    entry::join_ready.set(0);
    gcall<entry::join_notice_send>(ctx);
}

GUEST_REGION(flow_join_update, 0x089DCDB8, 0x089DCDD0, 0x089DCDD4, 0x089DCE34, 0x089DCE60) {
    switch (const flow_join_update_label at = GUEST_LABEL(flow_join_update)) {
    case flow_join_update_label::at_089DCDD0:
    case flow_join_update_label::at_089DCDD4:
    case flow_join_update_label::at_089DCE34:
    case flow_join_update_label::at_089DCE60:
        label_fatal(ctx, at);
    case flow_join_update_label::at_089DCDB8:
        if (!leave_join_prologue(ctx)) return;
        gcall<entry::net_frame_update>(ctx);
        if (entry::net_leave_flag.get() != 0)
            gcall<entry::net_session_leave>(ctx);
        else
            gcall<entry::net_server_step>(ctx);
        if (entry::join_ready.get() != 0) {
            // While the server's start time has not come, the time-out is held.
            if (!(entry::real_time.get() > entry::join_ready_time.get())) goto overlay;
            const u32 o = gcall<entry::registry_walk_find>(ctx, 0u);
            if (o != 0) gcall<entry::object_timer_step>(ctx, o);
            if (hosting() || (o != 0 && (get(o, joinobj::ready_a) != 0 || get(o, joinobj::ready_b) != 0))) {
                entry::flow_state_request.set(FLOW_PLAY);
                goto overlay;
            }
        }
        timer_step_timeout(ctx);
    overlay:
        if (entry::flow_state_request.get() != FLOW_PLAY) entry::join_overlay.set(1);
        break;
    }
}

GUEST_FUNCTION(flow_join_exit, 0x089DCF34) {
    entry::join_ready_time.set(0.0f);
    entry::join_overlay.set(0);
}

// State 4: the results stay up until the timer runs out; a button cuts the last part short.
GUEST_REGION(flow_results_update, 0x089DD554, 0x089DD574, 0x089DD59C) {
    switch (const flow_results_update_label at = GUEST_LABEL(flow_results_update)) {
    case flow_results_update_label::at_089DD574:
    case flow_results_update_label::at_089DD59C:
        label_fatal(ctx, at);
    case flow_results_update_label::at_089DD554:
        net_host_frame(ctx);
        const float left = entry::flow_timer.get() - entry::frame_time.get();
        entry::flow_timer.set(left);
        if (left <= entry::results_skip_threshold.get() && gcall<entry::input_any_new_press>(ctx) != 0)
            entry::flow_timer.set(0.0f);
        if (entry::flow_timer.get() <= 0.0f) entry::flow_state_request.set(FLOW_LEAVE);
        break;
    }
}

GUEST_FUNCTION(flow_results_exit, 0x089DD5F8) { entry::net_leave_flag.set(0); }

// State 5: writes the message to the console, ends the session and opens the overlay screen.
GUEST_FUNCTION(flow_message_enter, 0x089DD604) {
    entry::flow_timer.set(entry::message_min_time.get());
    const u32 hash = gcall<entry::message_text_hash>(ctx, entry::flow_message_id.get());
    const u32 text = gcall<entry::named_table_lookup>(ctx, MESSAGE_TEXT_GROUP, hash);
    gcall<entry::console_output>(ctx, entry::message_format, text);
    gcall<entry::objmgr_shutdown>(ctx);
    gcall<entry::flow_net_end>(ctx);
    gcall<entry::ui_reset>(ctx);
    gcall<entry::overlay_screen_open>(ctx);
}

// After the minimum display time a button leaves the game mode: to the title when the menu was
// seen in this run, else to the exit mode. The flow state itself stays.
GUEST_REGION(flow_message_update, 0x089DD674, 0x089DD6A4) {
    switch (const flow_message_update_label at = GUEST_LABEL(flow_message_update)) {
    case flow_message_update_label::at_089DD6A4:
        label_fatal(ctx, at);
    case flow_message_update_label::at_089DD674: {
        const float left = entry::flow_timer.get() - entry::frame_time.get();
        entry::flow_timer.set(left);
        if (left > 0.0f) return;
    }
        if (gcall<entry::input_any_new_press>(ctx) == 0) return;
        entry::top_mode_request.set(entry::menu_entered.get() != 0 ? 4 : 3);
        break;
    }
}

// State 6.
GUEST_FUNCTION(flow_restart_enter, 0x089DD6E8) { gcall<entry::mode_flags_set>(ctx, entry::restart_mode_flags.get()); }

GUEST_REGION(flow_restart_update, 0x089DD70C, 0x089DD728) {
    switch (const flow_restart_update_label at = GUEST_LABEL(flow_restart_update)) {
    case flow_restart_update_label::at_089DD728:
        label_fatal(ctx, at);
    case flow_restart_update_label::at_089DD70C:
        net_host_frame(ctx);
        entry::flow_state_request.set(FLOW_LOAD);
        break;
    }
}

GUEST_FUNCTION(flow_restart_exit, 0x089DD750) { entry::net_leave_flag.set(0); }

// State 7: a single allowed mode is taken at once; otherwise the mode-select screen opens.
GUEST_REGION(flow_modeselect_enter, 0x089DC834, 0x089DC898, 0x089DC8D8) {
    u32 mask = 0;
    switch (const flow_modeselect_enter_label at = GUEST_LABEL(flow_modeselect_enter)) {
    case flow_modeselect_enter_label::at_089DC898:
    case flow_modeselect_enter_label::at_089DC8D8:
        label_fatal(ctx, at);
    case flow_modeselect_enter_label::at_089DC834:
        if (gcall<entry::mode_flags_get>(ctx) != 0 || entry::remote_start_flag.get() != 0) return;
        const u32 record = entry::cfg_record_current.get();
        if (record == 0) {
            gcall<entry::flow_message_request>(ctx, 100u);
            return;
        }
        mask = gcall<entry::cfg_mode_mask_get>(ctx, record);
        if (single_mode_bit(mask)) {
            gcall<entry::mode_flags_set>(ctx, mask);
            return;
        }
        if (gcall<entry::mode_flags_get>(ctx) == 0) gcall<entry::overlay_screen_open>(ctx);
        gcall<entry::ui_current_entry_set>(ctx, 0u);
        if (gcall<entry::ui_object_open_by_key>(ctx, MODE_SELECT_SCREEN, 1u, 1u) == 0)
            gcall<entry::mode_flags_set>(ctx, (mask & 2u) != 0 ? 2u : 1u);
        break;
    }
}

// State 7's update. The dedicated-server hook may force a mode in v0 only: ModeFlags stays 0, so
// the load that follows runs with no mode and the zone hook adds the files of every mode.
GUEST_REGION(gameflow_state_frontend, 0x089DC904, 0x089DC93C, 0x089DC940, 0x089DC980) {
    switch (const gameflow_state_frontend_label at = GUEST_LABEL(gameflow_state_frontend)) {
    case gameflow_state_frontend_label::at_089DC93C:
    case gameflow_state_frontend_label::at_089DC940:
    case gameflow_state_frontend_label::at_089DC980:
        label_fatal(ctx, at);
    case gameflow_state_frontend_label::at_089DC904: {
        ctx.v0() = gcall<entry::mode_flags_get>(ctx);
        dedicated_force_result_hook(ctx);
        const u32 m = ctx.v0();
        if (m == 0 && entry::remote_start_flag.get() == 0) goto screen;
    }
        entry::flow_state_request.set(entry::remote_start_flag.get() != 0 ? FLOW_REQUEST : FLOW_LOAD);
        return;
    screen: {
        const u32 s = gcall<entry::screen_current_get>(ctx);
        if (s != 0 && gcall_virtual(ctx, s, SCREEN_KEY_SLOT) == MODE_SELECT_SCREEN) gcall<entry::ui_frame_update>(ctx);
        if (gcall<entry::flow_session_check>(ctx) == 0) return;
        if (entry::net_session_networked.get() != 0) gcall<entry::net_frame_update>(ctx);
    }
        gcall<entry::sound_service>(ctx);
        break;
    }
}

GUEST_REGION(flow_modeselect_exit, 0x089DC9C8, 0x089DC9EC) {
    switch (const flow_modeselect_exit_label at = GUEST_LABEL(flow_modeselect_exit)) {
    case flow_modeselect_exit_label::at_089DC9EC:
        label_fatal(ctx, at);
    case flow_modeselect_exit_label::at_089DC9C8:
        if (gcall<entry::screen_current_word144>(ctx) != MODE_SELECT_SCREEN) return;
        gcall<entry::ui_object_show>(ctx, MODE_SELECT_SCREEN, 1u);
        break;
    }
}

GUEST_REGION(flow_modeselect_draw, 0x089DCA04, 0x089DCA28) {
    switch (const flow_modeselect_draw_label at = GUEST_LABEL(flow_modeselect_draw)) {
    case flow_modeselect_draw_label::at_089DCA28:
        label_fatal(ctx, at);
    case flow_modeselect_draw_label::at_089DCA04:
        if (gcall<entry::screen_current_word144>(ctx) != MODE_SELECT_SCREEN) return;
        gcall<entry::ui_draw_layers>(ctx);
        break;
    }
}

// State 8: a client asks the server to start; the state stays until something else requests one.
GUEST_REGION(flow_request_update, 0x089DCCEC, 0x089DCD60) {
    switch (const flow_request_update_label at = GUEST_LABEL(flow_request_update)) {
    case flow_request_update_label::at_089DCD60:
        label_fatal(ctx, at);
    case flow_request_update_label::at_089DCCEC:
        if (entry::remote_start_flag.get() != 0 && gcall<entry::session_request_allowed>(ctx) != 0) {
            const u32 m = gcall<entry::netmsg_acquire>(ctx, START_REQUEST_KIND, 1u, 0u, 0u);
            set(m, startmsg::route, 0u);
            set(m, startmsg::id, 1u);
            const u32 payload = get(m, startmsg::payload);
            if (payload != 0) wr8(payload, 1);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u, 1u);
            entry::remote_start_flag.set(0);
            return;
        }
        gcall<entry::flow_message_request>(ctx, 101u);
        break;
    }
}

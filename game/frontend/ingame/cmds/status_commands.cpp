// The team screens' status commands: the player's timer and the time left in the round, the
// session's message text, the yes-or-no facts the screens test about the session and the
// player's team, the two notices a networked player sends the host, and leaving the session.
#include <bit>
#include "game/frontend/ingame/cmds/team_cmds.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/entries.h"

namespace {
using namespace team_cmds;

constexpr i32 GAME_TYPE_NET = 5;
constexpr u32 NO_SUBMODE = 4;
constexpr u32 HOLD_SESSION = 1;
constexpr u32 SECONDS_PER_MINUTE = 60;
constexpr u32 LEAVE_SCREEN = 0xB290C501u;
constexpr u32 NOT_NET_SCREEN = 0xE44FE2BAu;
constexpr u32 MESSAGE_PANEL = 0x8DFF9CAEu, MESSAGE_FIELD = 0xD73BD801u;
constexpr u32 TIMER_TEXT_GROUP = 0x8F1639D0u, TIMER_TEXT = 0x7B27AE87u;
constexpr u16 MSG_NOTICE_A = 0x8039, MSG_NOTICE_B = 0x80B3;
constexpr u32 NOTICE_BYTES = 1;
constexpr u32 MODE_BIT_1 = 2, MODE_BIT_2 = 4;
constexpr u32 SESSION_OPTIONS_AT = 16;  // the session options byte in the save record

bool net_game() { return entry::game_type.get() == GAME_TYPE_NET; }
i32 session_type() { return entry::session_game_type.get(); }
bool local_authority(CpuContext& ctx) { return gcall<entry::has_local_authority>(ctx, (u32)session_type()) != 0; }

bool message_empty() { return rd16(entry::message_text) == 0; }

// Pair A: the answers of the yes-or-no commands.
void answer(CpuContext& ctx, bool holds) {
    gcall<entry::console_printf>(ctx, holds ? u32{entry::team_answer_a_yes} : u32{entry::team_answer_a_no});
    ctx.v0() = 1;
}

// A one-byte notice from local player 0 to the session. Without that player's controller
// nothing goes out.
void notice_send(CpuContext& ctx, u16 kind, u32 dispatch_first, bool clear_payload) {
    const u32 p0 = gcall<entry::registry_walk_find>(ctx, 0u);
    if (p0 == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{kind}, NOTICE_BYTES, 0u, 0u);
    if (m == 0) return;
    if (clear_payload && get(m, netmsg::payload) != 0) wr8(get(m, netmsg::payload), 0);
    set(m, netmsg::route, 0u);
    set(m, netmsg::id, player_id(p0));
    gcall<entry::netmsg_dispatch>(ctx, m, dispatch_first, 1u);
}
}  // namespace

// Whether the player's timer is past its limit (outside the networked game type only); help
// prints nothing.
GUEST_FUNCTION(cmd_timer_over_query, 0x08AFD43C) {
    if (usage0(ctx, 0)) return;
    float v = entry::timer_query_default.get();
    if (session_type() != GAME_TYPE_NET)
        if (const u32 p = player(ctx)) v = gcall_f<entry::entity_value_clamp>(ctx, p);
    gcall<entry::console_write_raw>(ctx, v > entry::timer_query_limit.get() ? u32{entry::team_answer_b_yes} : u32{entry::team_answer_b_no});
    ctx.v0() = 1;
}

// The player's timer in seconds, or the named text while it is below the limit. Always 0.
GUEST_FUNCTION(cmd_timer_print, 0x08AFD4CC) {
    ctx.v0() = 0;
    if (byte_set(ctx.a1()) || byte_set(ctx.a2())) {
        gcall<entry::console_output>(ctx, u32{entry::team_usage_timer});
        ctx.v0() = 0;
        return;
    }
    float v = entry::timer_print_default.get();
    if (const u32 p = player(ctx)) v = gcall_f<entry::entity_value_clamp>(ctx, p);
    if (!(v > 0.0f)) v = 0.0f;
    if (v >= entry::timer_print_limit.get()) {
        gcall<entry::console_output>(ctx, u32{entry::team_timer_format}, std::bit_cast<u64>(f32_to_f64(v)));
    } else {
        // A text table without the item gives no text, and nothing is written.
        if (const u32 t = gcall<entry::named_table_lookup>(ctx, TIMER_TEXT_GROUP, TIMER_TEXT)) gcall<entry::console_write_raw>(ctx, t);
    }
    ctx.v0() = 0;
}

// Minutes and seconds to the round's deadline (its arguments are not read). Always 0.
GUEST_FUNCTION(cmd_time_left_print, 0x08AFD384) {
    const float d = entry::round_end_time.get() - entry::sync_time.get();
    const float h = entry::time_left_bias.get();
    const u32 s = (u32)f32_to_i32(d > 0.0f ? d + h : -h);
    const u32 format = s == 0 ? u32{entry::team_time_left_zero_format} : u32{entry::team_time_left_format};
    gcall<entry::console_output>(ctx, format, guest_divu(s, SECONDS_PER_MINUTE), guest_remu(s, SECONDS_PER_MINUTE));
    ctx.v0() = 0;
}

GUEST_FUNCTION(cmd_message_to_widget, 0x08AFD6C4) {
    if (usage0(ctx, entry::team_usage_message_widget)) return;
    if (const u32 s = gcall<entry::screen_current_get>(ctx)) {
        const u32 a = gcall<entry::widget_find_by_key>(ctx, s, MESSAGE_PANEL);
        const u32 b = a != 0 ? gcall<entry::widget_find_by_key>(ctx, a, MESSAGE_FIELD) : 0u;
        if (!message_empty() && b != 0) gcall<entry::widget_text_set_wide>(ctx, b, u32{entry::message_text});
    }
    ctx.v0() = 1;
}

// The message text as it stands (no format is applied to it). Always 0.
GUEST_FUNCTION(cmd_message_print, 0x08AFD760) {
    if (byte_set(ctx.a1()) || byte_set(ctx.a2())) {
        gcall<entry::console_output>(ctx, u32{entry::team_usage_message_print});
    } else if (!message_empty()) {
        gcall<entry::console_write_raw>(ctx, u32{entry::message_text});
    }
    ctx.v0() = 0;
}

// v0 the session options byte of the save record (the byte at +16 of its start).
GUEST_FUNCTION_ENTRY_UNKNOWN(session_flag_get) { ctx.v0() = rd8(entry::save_record + SESSION_OPTIONS_AT); }

// In the networked game type the first notice goes to the session, or, when the session's options
// byte is clear, player slot 1 asks for the pause; elsewhere the screen for other game types opens.
GUEST_FUNCTION(cmd_send_8039, 0x08AFD850) {
    if (usage0(ctx, entry::team_usage_send_8039)) return;
    if (net_game()) {
        if (gcall<entry::session_flag_get>(ctx) != 0) {
            notice_send(ctx, MSG_NOTICE_A, 1u, true);
        } else {
            gcall<entry::cmd_pause_request_set>(ctx, 0u);
        }
    } else {
        gcall<entry::ui_object_open_by_key>(ctx, NOT_NET_SCREEN, 1u, 1u);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_send_80b3, 0x08AFD93C) {
    if (usage0(ctx, entry::team_usage_send_80b3)) return;
    if (net_game() && gcall<entry::session_flag_get>(ctx) != 0) notice_send(ctx, MSG_NOTICE_B, 0u, false);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_session_leave, 0x08AFD9F4) {
    if (usage0(ctx, entry::team_usage_session_leave)) return;
    if (net_game() && entry::session_leave_hold.get() != HOLD_SESSION) {
        gcall<entry::session_continue>(ctx);
        gcall<entry::ui_object_show>(ctx, LEAVE_SCREEN, 1u);
    }
    ctx.v0() = 1;
}

// The yes-or-no facts.
GUEST_FUNCTION(cmd_team_active_query, 0x08AFDA74) {
    if (usage0(ctx, entry::team_usage_team_active)) return;
    const u32 p = player(ctx);
    answer(ctx, p != 0 && gcall<entry::team_objective_count_get>(ctx, get(p, lpc::team), 1u) == 0);
}

GUEST_FUNCTION(cmd_active_count_print, 0x08AFDADC) {
    if (usage0(ctx, entry::team_usage_active_count)) return;
    gcall<entry::console_printf>(ctx, u32{entry::team_active_count_format}, gcall<entry::objective_count_get>(ctx, 1u));
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_submode_is_team_query, 0x08AFDBA0) {
    if (usage0(ctx, entry::team_usage_submode_team)) return;
    const u32 p = player(ctx);
    answer(ctx, p != 0 && entry::round_winner.get() == get(p, lpc::team));
}

GUEST_FUNCTION(cmd_submode_none_query, 0x08AFDC10) {
    if (usage0(ctx, entry::team_usage_submode_none)) return;
    answer(ctx, entry::round_winner.get() == NO_SUBMODE);
}

GUEST_FUNCTION(cmd_authority_query, 0x08AFDC64) {
    if (usage0(ctx, entry::team_usage_authority)) return;
    answer(ctx, local_authority(ctx) && session_type() != GAME_TYPE_NET);
}

GUEST_FUNCTION(cmd_mode2_query, 0x08AFDCD4) {
    if (usage0(ctx, entry::team_usage_mode2)) return;
    answer(ctx, session_type() == GAME_TYPE_NET || (!local_authority(ctx) && (entry::mode_flags.get() & MODE_BIT_1) != 0));
}

GUEST_FUNCTION(cmd_mode4_query, 0x08AFDD60) {
    if (usage0(ctx, entry::team_usage_mode4)) return;
    answer(ctx, !local_authority(ctx) && (entry::mode_flags.get() & MODE_BIT_2) != 0 && session_type() != GAME_TYPE_NET);
}

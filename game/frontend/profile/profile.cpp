// The profile commands of the front end's screens: take the typed name into the profile, start
// the save-data operations one at a time, acknowledge a finished one, reload the typed-name field
// from the profile, and set a flag and the sound value.
#include "game/frontend/profile/profile.h"
#include "game/frontend/profile/entries.h"
#include "game/console/entries.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/service/entries.h"
#include "game/ui/objects/entries.h"

namespace {
constexpr i32 SAVE_IDLE = 0;
constexpr i32 SAVE_AUTOSAVE_OFF = 4;  // the end state after which the automatic save is turned off
constexpr i32 STAGE_GAME = 5;
constexpr u32 PLAY_WORD_NO_SCREENS = 6;
constexpr u32 STAGE_RESULT_SCREEN = 0xB290C501u, PLAYER_RESULT_SCREEN = 0x3B5EA17Fu;
constexpr u32 SIDE = 32;  // a player's side word
constexpr u32 NAME_UNITS = 21;

void usage(CpuContext& ctx, u32 text) { gcall<entry::console_printf>(ctx, text); }
u32 profile() { return entry::save_record; }

void save(CpuContext& ctx, bool automatic) {
    if (automatic) gcall<entry::save_write_auto>(ctx);
    else gcall<entry::save_start_if_idle>(ctx);
    entry::fe_save_round.set(1);
}
}  // namespace

// a0 usage flag; v0 1 in every case below.
GUEST_FUNCTION(fe_profile_name_apply, 0x08AF8118) {
    if (fe_cmd::set(ctx.a0())) gcall<entry::console_printf>(ctx, u32{entry::fe_usage_profile_name_apply}, u32{entry::fe_profile_name_field});
    else gcall<entry::save_name_set>(ctx, profile(), u32{entry::fe_profile_name_field});
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_profile_op2, 0x08AF8168) {
    if (fe_cmd::set(ctx.a0())) usage(ctx, entry::fe_usage_profile_op2);
    else gcall<entry::load_start_if_idle>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_profile_op3, 0x08AFA0B0) {
    if (fe_cmd::set(ctx.a0())) usage(ctx, entry::fe_usage_profile_op3);
    else gcall<entry::save_poll_if_idle>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_save_state_clear, 0x08AF81AC) {
    if (fe_cmd::set(ctx.a0())) usage(ctx, entry::fe_usage_save_state_clear);
    else entry::save_op_state.set(SAVE_IDLE);
    ctx.v0() = 1;
}

// Ends a save round: the screens that follow a save are opened again unless the front end runs
// its forced table, and the state goes back to idle.
GUEST_FUNCTION(fe_save_result_ack, 0x08AF81F0) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_save_result_ack);
        return void(ctx.v0() = 1);
    }
    entry::fe_save_round.set(0);
    if ((i32)entry::save_op_state.get() == SAVE_AUTOSAVE_OFF) entry::save_allowed.set(0);
    if (entry::default_table_forced.get() == 0) {
        if (entry::session_game_type.get() == STAGE_GAME) {
            const u32 entry_index = gcall<entry::ui_current_entry_get>(ctx);
            const u32 player = gcall<entry::registry_walk_find>(ctx, entry_index);
            if (player != 0 && entry::round_winner.get() == rd32(player + SIDE))
                gcall<entry::ui_object_open_by_key>(ctx, STAGE_RESULT_SCREEN, 1u, 0u);
        } else if (entry::play_word.get() != PLAY_WORD_NO_SCREENS) {
            for (i32 i = 0; i < entry::local_player_count.get(); ++i) {
                gcall<entry::ui_current_entry_set_adjusted>(ctx, (u32)i);
                gcall<entry::ui_object_open_by_key>(ctx, PLAYER_RESULT_SCREEN, 1u, 0u);
            }
        }
    }
    entry::save_op_state.set(SAVE_IDLE);
    ctx.v0() = 1;
}

// a0 1 for the automatic save, 0 for a plain write; a1 no-argument flag, a2 usage flag.
GUEST_FUNCTION(fe_profile_save, 0x08AF8354) {
    if (fe_cmd::usage_or_missing(ctx)) usage(ctx, entry::fe_usage_profile_save);
    else save(ctx, fe_cmd::set(ctx.a0()));
    ctx.v0() = 1;
}

// a0 1 to write the renamed profile as well.
GUEST_FUNCTION(fe_profile_create, 0x08AF83C8) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_profile_create);
        return void(ctx.v0() = 1);
    }
    const bool write = fe_cmd::set(ctx.a0());
    gcall<entry::save_name_set>(ctx, profile(), u32{entry::fe_profile_name_field});
    if (write) gcall<entry::fe_profile_save>(ctx, 0u, 0u, 0u);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_profile_name_fetch, 0x08AF9FD0) {
    if (fe_cmd::set(ctx.a0())) usage(ctx, entry::fe_usage_profile_name_fetch);
    else
        gcall<entry::text_printf_alt>(ctx, u32{entry::fe_profile_name_field}, u32{entry::fe_profile_name_fetch_format}, NAME_UNITS, 1u,
                                      profile() + save_rec::name);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_profile_name_reload, 0x08AF9F84) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_profile_name_reload);
        return void(ctx.v0() = 1);
    }
    entry::fe_profile_reload.set(0);
    gcall<entry::fe_profile_name_fetch>(ctx, 0u);
    ctx.v0() = 1;
}

// a0 the flag's new value.
GUEST_FUNCTION(fe_frontend_flag_b_set, 0x08AFA9E0) {
    if (fe_cmd::usage_or_missing(ctx)) usage(ctx, entry::fe_usage_frontend_flag_b);
    else entry::fe_frontend_flag_b.set((u8)ctx.a0());
    ctx.v0() = 1;
}

// The sound value a screen picked goes to the sound manager when it differs; with the usage flag
// nothing happens (the command has no usage line).
GUEST_FUNCTION(fe_sound_value_apply, 0x08AF8314) {
    if (!fe_cmd::set(ctx.a0())) {
        const i32 v = entry::fe_sound_value.get();
        if (v != entry::sound_output_mode.get()) gcall<entry::sound_output_mode_set>(ctx, (u32)v);
    }
    ctx.v0() = 1;
}

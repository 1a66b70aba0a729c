// The turn mode driver: it owns the turn hub, switches the mode on and off when the game flow
// asks, and while it has the frame steps a six-state machine: world set-up, loading the board's
// zone, opening the board, running the hub and at last handing the frame back.
#include "game/teams/turnmode/turn_mode.h"
#include "game/engine/engine.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/save/save_record.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"
#include "game/campaign/entries.h"
#include "game/console/entries.h"
#include "game/console/services/entries.h"
#include "game/effects/render/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/render/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/service/entries.h"
#include "game/teams/hub/entries.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace turn_mode;

// The transition is the tick's second call, after the save operation's step.
GUEST_ENTRY_RULE(turn_mode_transition, call turn_mode_tick 2)

namespace {
constexpr u32 REGISTER_AGAIN = 1;

u32 own_hub() { return entry::turn_hub_ref.get(); }
bool battle_in_progress() { return entry::turn_battle_in_progress.get() != 0; }
bool latch(u32 i) { return rd8(entry::hub_input + hub_in::latch(i)) != 0; }

void frame_update(CpuContext& ctx) { gcall<entry::turn_frame_update>(ctx); }
void frame_draw_2d(CpuContext& ctx) { gcall<entry::turn_frame_draw_2d>(ctx); }

void enter_step(CpuContext& ctx, i32 state) {
    switch (state) {
    case PREPARE: gcall<entry::turn_world_reinit>(ctx); break;
    case LOAD: gcall<entry::turn_load_begin>(ctx); break;
    case START: gcall<entry::turn_start_enter>(ctx); break;
    case RUN: gcall<entry::turn_run_enter>(ctx); break;
    default: break;  // Idle, Finish and codes outside the machine have none
    }
}

void leave_step(CpuContext& ctx, i32 state) {
    if (state == LOAD) gcall<entry::turn_load_leave>(ctx);
}

void update_step(CpuContext& ctx, i32 state) {
    switch (state) {
    case PREPARE: entry::turn_state.set(LOAD); break;
    case LOAD: gcall<entry::turn_load_update>(ctx); break;
    case START: entry::turn_state.set(RUN); break;
    case RUN: gcall<entry::turn_run_update>(ctx); break;
    case FINISH: gcall<entry::turn_finish_update>(ctx); break;
    default: break;
    }
}
}  // namespace

// ---- Entries of the game flow ------------------------------------------------------------------
// Once at start-up: the hub is made, the mode is off and the battle snapshot is empty.
GUEST_FUNCTION(turn_mode_create, 0x08B0C730) {
    // operator new never comes back empty (a failed allocation is fatal).
    const u32 hub = gcall<entry::cxx_operator_new>(ctx, hub::size);
    gcall<entry::turn_hub_ctor>(ctx, hub);
    entry::turn_hub_ref.set(hub);
    entry::hub_active.set(0);
    entry::turn_map_key.set(0);
    gcall<entry::queue_record_reset>(ctx, u32{entry::turn_battle_snapshot});
}

// Once at shutdown. The reference is cleared with the hub, so a second call finds none.
GUEST_FUNCTION(turn_mode_destroy, 0x08B0C9E0) {
    if (const u32 hub = own_hub()) {
        gcall<entry::turn_hub_dtor>(ctx, hub);
        gcall<entry::cxx_operator_delete>(ctx, hub);
        entry::turn_hub_ref.set(0);
    }
    entry::turn_map_key.set(0);
}

// The caption display calls this for each line of a timed caption: the board shows none.
GUEST_FUNCTION(turn_caption_line_none, 0x08B0CAA0) {}

// Once the game flow has the campaign's session running.
GUEST_FUNCTION(turn_mode_begin, 0x08B0CA2C) {
    entry::turn_begun.set(1);
    if (!battle_in_progress()) {
        if (const u32 record = entry::cfg_record_current.get()) entry::turn_map_key.set(get(record, cfg::key));
    }
    entry::subtitle_draw_hook.set(guest_entry_address(entry::turn_caption_line_none));
    gcall<entry::session_players_prepare>(ctx);  // the mode's text groups loaded
    entry::hub_active.set(1);
    entry::turn_state.set(PREPARE);
}

// One frame while the game flow's activity is the turn mode.
GUEST_FUNCTION(turn_mode_tick, 0x08B0CAA8) {
    gcall<entry::save_op_update>(ctx);
    gcall<entry::turn_mode_transition>(ctx);
    update_step(ctx, entry::turn_state.get());
    gcall<entry::screen_slots_update>(ctx);
}

// When the game flow ends a session (also the one of a battle).
GUEST_FUNCTION(turn_mode_session_end, 0x08B0CB48) {
    if (entry::hub_active.get() == 0) {
        entry::battle_team_code.set(NO_TEAM);
        entry::turn_state.set(PREPARE);
    }
    entry::turn_begun.set(0);
    if (const u32 hub = own_hub()) gcall<entry::turn_hub_leave_map>(ctx, hub);
    if (!battle_in_progress()) gcall<entry::round_reset>(ctx);
    gcall<entry::mode_text_groups_apply>(ctx);  // and dropped again
}

// a0 the value whose low byte says that gameplay came back from a battle.
GUEST_FUNCTION(turn_mode_mark_returned, 0x08B0D2D4) {
    if (const u32 hub = own_hub()) set(hub, hub::battle_returned, (u8)ctx.a0());
}

// v0 0 only while the hub is to deal a new campaign; the movie interlude then stops early.
GUEST_FUNCTION(turn_mode_new_campaign_clear, 0x08B0D2F0) {
    const u32 hub = own_hub();
    ctx.v0() = hub == 0 || get(hub, hub::new_campaign) == 0 ? 1u : 0u;
}

// After gameplay returns with the cancel byte set: the campaign is dropped. The cancel byte is
// cleared too, so the next return from gameplay does not cancel again.
GUEST_FUNCTION(turn_mode_cancel, 0x08B0DBA0) {
    entry::hub_done.set(0);
    entry::battle_team_code.set(NO_TEAM);
    entry::turn_state.set(PREPARE);
    entry::turn_battle_in_progress.set(0);
    entry::hub_active.set(0);
}

// v0 the battle snapshot's address.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_record) { ctx.v0() = entry::turn_battle_snapshot; }

// ---- The machine -------------------------------------------------------------------------------
// The leave step of the state that was entered last, then the enter step of the state as it is
// after that leave step; the enter step's own change waits for the next frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_mode_transition) {
    if (entry::turn_state.get() == entry::turn_prev_state.get()) return;
    leave_step(ctx, entry::turn_prev_state.get());
    enter_step(ctx, entry::turn_state.get());
    entry::turn_prev_state.set(entry::turn_state.get());
}

// Prepare: the administration commands again, then the level start's own object, team and
// network steps, in the order the level start runs them.
// The image's routine makes exactly these five calls, one after the other, the first to the
// registration; only the registration is named, as which routines carry the level start's object
// and network steps is not settled. The team count is its fourth call.
GUEST_ENTRY_RULE(turn_world_reinit, calls register_server_commands * * * *)
GUEST_ENTRY_RULE(team_count_refresh, call turn_world_reinit 4, call turn_world_reinit -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_world_reinit) {
    gcall<entry::register_server_commands>(ctx, REGISTER_AGAIN);
    gcall<entry::objmgr_level_start_game_objects>(ctx);
    gcall<entry::objmgr_level_start_shared_objects>(ctx);
    gcall<entry::team_count_refresh>(ctx);
    gcall<entry::net_clock_resync>(ctx);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(turn_load_begin) {
    if (battle_in_progress())
        gcall<entry::cfg_record_select_by_key>(ctx, entry::turn_map_key.get());
    else
        gcall<entry::round_reset>(ctx);
    gcall<entry::team_accounts_create>(ctx, own_hub());
    gcall<entry::title_start>(ctx);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(turn_loading_draw) {
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::loading_screen_draw>(ctx);
    gcall<entry::draw2d_end>(ctx);
}

// The loading screen while the zone still loads; the board opens once it has. The game flow's
// loading step polls the loader thread's state and closes the loading once it is done.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_load_update) {
    if (gcall<entry::title_step>(ctx) != 0)
        gcall<entry::turn_loading_draw>(ctx);
    else
        entry::turn_state.set(START);
}

// The hub comes back from the battle snapshot after a battle, else from the campaign's saved
// turn unless it is to start afresh. This step alone goes through the hub's own pointer.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_load_leave) {
    const u32 hub = entry::manager_singleton.get();
    if (hub == 0) return;
    if (battle_in_progress()) {
        gcall<entry::turn_hub_snapshot_restore>(ctx, hub, u32{entry::turn_battle_snapshot});
        return;
    }
    if (get(hub, hub::reset_pending) == 0) {
        const u32 saved = entry::save_record + (entry::hub_table_select.get() == 0 ? save_rec::queue1 : save_rec::queue2);
        gcall<entry::turn_hub_snapshot_restore>(ctx, hub, saved);
        entry::turn_restored.set(1);
    } else {
        entry::turn_restored.set(0);
    }
}

// One frame update, then the hub's board opening: the only routine calling exactly these two.
GUEST_ENTRY_RULE(turn_start_enter, calls turn_frame_update *)
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_start_enter) {
    frame_update(ctx);
    if (const u32 hub = own_hub()) gcall<entry::turn_hub_enter_map>(ctx, hub);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(turn_run_enter) {
    if (const u32 hub = own_hub()) gcall<entry::turn_hub_enter_turns>(ctx, hub);
}

// One board frame, then the requests the hub's input left: the save prompt, then leaving the
// board or, failing that, a battle. The hub's input step clears the latches.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_run_update) {
    frame_update(ctx);
    if (const u32 hub = own_hub()) gcall<entry::turn_hub_frame>(ctx, hub);
    frame_draw_2d(ctx);
    if (latch(hub_in::LATCH_SAVE_PROMPT)) {
        const u32 save = entry::save_record;
        set(save, save_rec::dirty, u8{1});
        const u32 key = get(save, save_rec::save_enable) != 0 ? SAVE_SCREEN_KEY : SAVING_OFF_KEY;
        gcall<entry::ui_object_open_by_key>(ctx, key, 1u);
    }
    if (latch(hub_in::LATCH_FINISH))
        entry::turn_state.set(FINISH);
    else if (latch(hub_in::LATCH_BATTLE))
        entry::top_mode_request.set(ACTIVITY_BATTLE);
}

// Frames go on until a running save ends and the UI's first used entry answers 0 (a page focused
// in entry 0; with no focused page it answers the entry count); then the board is left.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_finish_update) {
    frame_update(ctx);
    frame_draw_2d(ctx);
    if (gcall<entry::save_op_is_running>(ctx) != 0) {
        gcall<entry::save_op_update>(ctx);
        return;
    }
    if (gcall<entry::ui_first_used_entry>(ctx) != 0) return;
    entry::top_mode_request.set(ACTIVITY_LEAVE);
    entry::hub_active.set(0);
}

// ---- The frame ---------------------------------------------------------------------------------
// The engine's update list, all of known routines but the last setter: the one routine that makes
// exactly these calls.
GUEST_ENTRY_RULE(turn_frame_update, calls ui_current_entry_set ui_frame_update net_frame_update handler_tree_walk_all objmgr_frame_update fx_update sim_frame_step console_frame_update net_session_leave sound_service *)
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_frame_update) {
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    gcall<entry::ui_frame_update>(ctx);
    gcall<entry::net_frame_update>(ctx);
    gcall<entry::handler_tree_walk_all>(ctx);
    gcall<entry::objmgr_frame_update>(ctx);
    gcall<entry::fx_update>(ctx);
    gcall<entry::sim_frame_step>(ctx);
    gcall<entry::console_frame_update>(ctx);
    gcall<entry::net_session_leave>(ctx);
    gcall<entry::sound_service>(ctx);
    gcall<entry::fog_set_enabled>(ctx, 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(turn_frame_draw) {
    // A second view left selected goes back to the first record.
    if (entry::view_count.get() != 0 && entry::view_index.get() != 0) {
        entry::view_current.set(entry::view_records);
        entry::view_dirty.set(1);
        entry::view_index.set(0);
        entry::view_select_bit.set(1);
    }
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    gcall<entry::zoneset_update_view>(ctx, 0u, 0u);
    gcall<entry::gfx_render_state_defaults>(ctx, u32{entry::render_state_block});
    gcall<entry::fx_draw_sorted_pass>(ctx);
    gcall<entry::fx_draw_pass3>(ctx);
    gcall<entry::world_pass_draw>(ctx);
    gcall<entry::render_scene_draw>(ctx);
    gcall<entry::fx_draw_pass2>(ctx);
    gcall<entry::placed_objects_draw>(ctx);
    gcall<entry::gfx_glow_pass>(ctx, 0u, entry::display_draw_buffer.get());
    gcall<entry::fx_draw_pass0>(ctx);
    gcall<entry::fx_draw_pass1>(ctx);
    gcall<entry::gfx_colour_grade_pass>(ctx, 0u, entry::display_draw_buffer.get());
    if (const u32 hub = own_hub()) gcall<entry::board_view_draw>(ctx, hub);
    gcall<entry::fx_draw_pass5>(ctx);
    gcall<entry::ui_draw_layers>(ctx);
    gcall<entry::screen_slots_draw>(ctx);
    gcall<entry::console_draw>(ctx);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(turn_frame_draw_2d) {
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::turn_frame_draw>(ctx);
    gcall<entry::draw2d_end>(ctx);
}

GUEST_STATIC_INIT(turn_mode_statics) {
    if (construct) store_scaled_colours(entry::turn_mode_colours, entry::turn_mode_colour_scale);
}

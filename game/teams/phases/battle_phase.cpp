// The played battle: both sides are frozen and the hub is written to the battle snapshot, the
// game flow is sent to the battle once no save runs, and when the board comes back the result
// is written to the attacker's account, the attacked location and the hub.
#include "game/teams/phases/end_phases.h"
#include <algorithm>
#include <cmath>
#include "game/console/services/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/session/host/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/common/team_common.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace battle_phase;

static_assert(hub::battle + battle_phase::size <= hub::move_result);

namespace {
constexpr i32 PHASE_MOVE_ORDER = 5, PHASE_MOVE_RESULT = 8;
constexpr u32 FACTOR_SETTING = 0x0cf6e899u;
constexpr u32 LOCAL_FLAGS = 8, SHARED_FLAGS = 2;
constexpr u32 LOCAL_GAME_MODES = 2;  // session modes below this are played on this machine
// The result record: the winner's team code, then one count per team code 0 to 3.
constexpr Field<u32, 0> result_winner;
constexpr u32 RESULT_COUNTS = 4, RESULT_TEAMS = 4;

u32 hub_now() { return entry::manager_singleton.get(); }

u32 result_count(u32 code) {
    return code < RESULT_TEAMS ? rd32(entry::battle_result_record + RESULT_COUNTS + 4 * code) : 0u;
}

// The share of the starting count the winner kept, scaled by the setting and kept in bounds.
// The quotient is a plain float division: a session with no starting count gives infinity when
// units were lost (the upper bound wins) and not-a-number when none were. Which bound a NaN
// ends at is not known, so that case stops rather than picking one.
float survivor_factor(CpuContext& ctx, u32 winner) {
    const i32 n = static_cast<i16>(gcall<entry::player_slot_get>(ctx) & 0xFFFFu);
    const u32 lost = result_count(gcall<entry::opposing_team>(ctx, winner));
    const float remaining = u32_to_f32(static_cast<u32>(n) - lost);
    const float ratio = remaining / i32_to_f32(n);
    const float f = ratio * team_setting_float_of(ctx, FACTOR_SETTING, entry::battle_factor_default.get());
    if (std::isnan(f))
        runtime_fatal("battle result: the survivor share is not a number (starting count %d, %u lost); "
                      "which bound it clamps to is not known",
                      n, lost);
    const float lo = entry::battle_factor_min.get(), hi = entry::battle_factor_max.get();
    return std::min(std::max(f, lo), hi);
}

u32 scaled(u32 count, float factor) {
    return static_cast<u32>(team_round_scaled(u32_to_f32(count) * factor, entry::battle_survivor_round.get()));
}

u32 round_up(u32 x, u32 step) { return (step + x - 1) / step * step; }

void result_apply(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    const u32 t = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    const u32 o = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, h));
    if (t != 0 && o != 0) {
        const u32 loc = gcall<entry::location_find>(ctx, get(h, hub::target_location));
        const u32 w = get(u32{entry::battle_result_record}, result_winner);
        const bool attacker_won = w == get(t, account::team);
        if (get(h, hub::battle_returned) != 0) {
            if (attacker_won) set(self, defender_survivors, 0u);
            else set(self, attacker_survivors, 0u);
        }
        set(h, hub::acting_code, w);
        const float factor = survivor_factor(ctx, w);
        if (attacker_won) {
            set(self, attacker_survivors, scaled(get(t, account::pending), factor));
            set(self, defender_survivors, 0u);
            set(h, hub::move_mode, move_mode::WON);
        } else if (w == get(o, account::team)) {
            set(self, attacker_survivors, 0u);
            set(self, defender_survivors, loc != 0 ? scaled(static_cast<u32>(get(loc, lnlogic::value)), factor) : 0u);
            set(h, hub::move_mode, move_mode::LOST);
        }
        set(self, winner_code, w);
        const u32 step = static_cast<u32>(team_setting(ctx, TeamSetting::unit_step));  // never 0 or less
        set(self, attacker_survivors, round_up(get(self, attacker_survivors), step));
        set(self, defender_survivors, round_up(get(self, defender_survivors), step));
        if (loc != 0) {
            set(loc, lnlogic::value, static_cast<i32>(get(self, defender_survivors)));
            set(t, account::pending, get(self, attacker_survivors));
            gcall<entry::link_node_logic_active_close_a>(ctx);
        }
    }
    set(u32{entry::hub_flags}, hub_fl::side0_byte, u8{0});
    set(u32{entry::hub_flags}, hub_fl::side1_byte, u8{0});
}

// The game flow leaves the board for the target's battle, played for the current team.
void launch(CpuContext& ctx) {
    const u32 h = hub_now();
    const u32 loc = gcall<entry::location_find>(ctx, get(h, hub::target_location));
    const u32 team = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    if (loc == 0 || team == 0) return;
    wr8(entry::hub_input + hub_in::latch(hub_in::LATCH_BATTLE), 1);
    set(h, hub::battle_returned, u8{0});
    gcall<entry::session_game_type_set>(ctx, 0u);
    entry::battle_team_code.set(get(team, account::team));
    entry::cfg_selector_copy.set(entry::cfg_selector_word.get());
    // The location's first word is the key of its battle's configuration record.
    gcall<entry::cfg_record_select_by_key>(ctx, get(loc, lnlogic::word_a));
    const bool local = static_cast<u32>(entry::session_mode.get()) < LOCAL_GAME_MODES && !phase_team_is_machine(ctx, team);
    gcall<entry::mode_flags_set>(ctx, local ? LOCAL_FLAGS : SHARED_FLAGS);
}

void update(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    if (get(self, done) != 0) {
        set(u32{entry::hub_input}, hub_in::requested_phase, PHASE_MOVE_ORDER);
        return;
    }
    if (entry::turn_battle_in_progress.get() != 0) {
        gcall<entry::battle_result_apply>(ctx, self);
        entry::turn_battle_in_progress.set(0);
        if (const u32 view = get(h, hub::board_view)) {
            set(view, board_view::paused, u8{0});
            gcall<entry::board_sides_assign>(ctx, view);
        }
        set(u32{entry::hub_input}, hub_in::requested_phase, PHASE_MOVE_RESULT);
        return;
    }
    if (get(self, launched) != 0) {
        if (gcall<entry::save_op_is_running>(ctx) != 0) return;
        gcall<entry::board_view_pause>(ctx, h);
        entry::turn_battle_in_progress.set(1);
        gcall<entry::battle_phase_launch>(ctx);
        return;
    }
    gcall<entry::team_records_capture>(ctx, h);
    // As the pause menu's save: the snapshot is marked valid only when the writer says the board
    // went in whole, never as a valid record with no board objects in it.
    const u32 snapshot = entry::turn_battle_snapshot;
    if (gcall<entry::turn_hub_snapshot_write>(ctx, h, snapshot) != 0) set(snapshot, queue_rec::valid, u8{1});
    set(self, launched, u8{1});
}

void clear(u32 self) {
    hub_status_clear();
    set(self, done, u8{0});
    set(self, launched, u8{0});
}

// The battle is not played: the units the order took go back to the source.
void skip(CpuContext& ctx, u32 self) {
    set(self, done, u8{1});
    set(self, launched, u8{0});
    hub_status_clear();
    const u32 h = hub_now();
    const u32 src = gcall<entry::location_find>(ctx, get(h, hub::source_location));
    const u32 team = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    if (src == 0 || team == 0) return;
    const u32 n = get(team, account::pending);
    set(src, lnlogic::value, static_cast<i32>(static_cast<u32>(get(src, lnlogic::value)) + n));
    set(src, lnlogic::step_amount, get(src, lnlogic::step_amount) + n);
}
}  // namespace

// a0 the component (inside the hub): no winner yet.
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_ctor) {
    const u32 self = ctx.a0();
    set(self, phase::vtable, u32{entry::battle_phase_vtable});
    set(self, name_hash, NAME_HASH);
    set(self, object_id, hub::NO_ID);
    set(self, winner_code, hub::NO_TEAM);
    set(self, attacker_survivors, 0u);
    set(self, defender_survivors, 0u);
    set(self, done, u8{0});
    set(self, launched, u8{0});
}
GUEST_ENTRY_RULE(battle_phase_dtor, table battle_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_dtor) { phase_destroy(ctx, ctx.a0(), entry::battle_phase_vtable); }
GUEST_ENTRY_RULE(battle_phase_delete, table battle_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_delete) { phase_destroy_and_free(ctx, ctx.a0(), entry::battle_phase_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_clear) { clear(ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_skip) { skip(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(battle_phase_update, table battle_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_update) { update(ctx, ctx.a0()); }
// a0 the component.
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_phase_launch) { launch(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(battle_result_apply) { result_apply(ctx, ctx.a0()); }

// Entering (or resuming) clears the phase. The skip has no slot in our table order: whoever
// drops a battle that was not played calls it by name.
GUEST_TABLE_SLOT(battle_phase_vtable, 0x00, battle_phase_dtor)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x04, battle_phase_delete)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x08, battle_phase_update)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x20, battle_phase_clear)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x30, phase_op_code_6)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(battle_phase_vtable, 0x3C, phase_op_false)

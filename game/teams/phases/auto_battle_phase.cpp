// The automatic battle: the current team's pending units and the target's units fight in timed
// rounds, one unit falling per round by a roll weighted by the teams' strengths, until a side
// has none; what is left is written to the attacker's account, the target and the hub.
#include "game/teams/phases/end_phases.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace auto_battle_phase;

static_assert(hub::auto_battle + auto_battle_phase::size <= hub::battle);

namespace {
constexpr i32 PHASE_MOVE_RESULT = 8;
constexpr i32 EVEN_CHANCE = 50;
constexpr u32 ROLL_RANGE = 100;
constexpr u32 REGISTERED = 1;

u32 hub_now() { return entry::manager_singleton.get(); }
u32 current_team(CpuContext& ctx, u32 h) { return gcall<entry::team_account_find>(ctx, get(h, hub::current_team)); }
u32 next_team(CpuContext& ctx, u32 h) {
    return gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, h));
}
u32 target(CpuContext& ctx, u32 h) { return gcall<entry::location_find>(ctx, get(h, hub::target_location)); }
i32 strength(CpuContext& ctx, u32 acc) { return static_cast<i32>(gcall<entry::team_strength>(ctx, acc)); }

void enter(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    const u32 loc = target(ctx, h), a = current_team(ctx, h), d = next_team(ctx, h);
    if (loc != 0) {
        if (a != 0 && d != 0) {
            set(self, attackers, get(a, account::pending));
            set(self, elapsed, 0.0f);
            set(self, defenders, static_cast<u32>(get(loc, lnlogic::value)));
            // The attacker's strength, then the defender's.
            const i32 attack = strength(ctx, a);
            const i32 defence = strength(ctx, d);
            i32 chance = attack - defence + EVEN_CHANCE;
            if (chance < CHANCE_MIN + 1) chance = CHANCE_MIN;
            if (chance > CHANCE_MAX) chance = CHANCE_MAX;
            set(self, win_chance, chance);
        }
        gcall<entry::link_node_logic_event_open_b>(ctx, loc);
    }
    hub_status_clear();
}

// A fresh entry, then who acts follows who holds the source.
void enter_from_source(CpuContext& ctx, u32 self) {
    gcall_virtual(ctx, self, phase::ENTER);
    const u32 h = hub_now();
    set(h, hub::fourth_id, get(h, hub::source_location));
    const u32 team = current_team(ctx, h);
    const u32 src = gcall<entry::location_find>(ctx, get(h, hub::source_location));
    if (team == 0 || src == 0) return;
    const u32 code = get(team, account::team);
    if (get(src, rsim::team) == code) {
        set(h, hub::acting_code, code);
        set(h, hub::move_mode, move_mode::WON);
    } else {
        set(h, hub::move_mode, move_mode::LOST);
        set(h, hub::acting_code, gcall<entry::opposing_team>(ctx, code));
    }
}

// The side with units left wins; a draw goes to the defender.
void finish(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    const u32 a = current_team(ctx, h), d = next_team(ctx, h), loc = target(ctx, h);
    if (a != 0 && d != 0 && loc != 0) {
        const bool won = get(self, defenders) < get(self, attackers);
        const u32 winner = won ? a : d;
        set(self, winner_id, get(winner, oroot::id));
        set(self, winner_code, get(winner, account::team));
        set(h, hub::move_mode, won ? move_mode::WON : move_mode::LOST);
        set(h, hub::acting_code, get(self, winner_code));
        set(a, account::pending, get(self, attackers));
        set(loc, lnlogic::value, static_cast<i32>(get(self, defenders)));
        gcall<entry::link_node_logic_active_close_b>(ctx);
        gcall<entry::link_node_logic_active_close_a>(ctx);
    }
    set(u32{entry::hub_flags}, hub_fl::side0_byte, u8{0});
    set(u32{entry::hub_flags}, hub_fl::side1_byte, u8{0});
    set(u32{entry::hub_input}, hub_in::requested_phase, PHASE_MOVE_RESULT);
}

// One round: a roll below the win chance takes a defender, any other an attacker.
void roll(CpuContext& ctx, u32 self) {
    const u32 r = game_rng_below(entry::rng_main, ROLL_RANGE);
    set(self, elapsed, 0.0f);
    if (static_cast<i32>(r) < get(self, win_chance)) set(self, defenders, get(self, defenders) - 1);
    else set(self, attackers, get(self, attackers) - 1);
    const u32 h = hub_now();
    const u32 team = current_team(ctx, h), loc = target(ctx, h);
    if (team != 0 && loc != 0) {
        set(team, account::pending, get(self, attackers));
        set(loc, lnlogic::value, static_cast<i32>(get(self, defenders)));
    }
    const float left = u32_to_f32(get(self, attackers)), right = u32_to_f32(get(self, defenders));
    set(self, share, left / (left + right));
}

void update(CpuContext& ctx, u32 self) {
    set(self, elapsed, get(self, elapsed) + entry::game_delta.get());
    if (get(self, attackers) == 0 || get(self, defenders) == 0) {
        finish(ctx, self);
        return;
    }
    if (constant_field_get(self, interval, entry::auto_battle_round_interval) > get(self, elapsed)) return;
    gcall<entry::auto_battle_roll>(ctx, self);
}
}  // namespace

// a0 the component (inside the hub): the game's round interval, no winner, nothing fought.
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_phase_ctor) {
    const u32 self = ctx.a0();
    set(self, phase::vtable, u32{entry::auto_battle_phase_vtable});
    constant_field_copy(self, interval, entry::auto_battle_round_interval);
    set(self, elapsed, 0.0f);
    set(self, share, 0.0f);
    set(self, winner_id, hub::NO_ID);
    set(self, winner_code, hub::NO_TEAM);
    set(self, attackers, 0u);
    set(self, defenders, 0u);
    set(self, win_chance, 0);
}
GUEST_ENTRY_RULE(auto_battle_phase_dtor, table auto_battle_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_phase_dtor) { phase_destroy(ctx, ctx.a0(), entry::auto_battle_phase_vtable); }
GUEST_ENTRY_RULE(auto_battle_phase_delete, table auto_battle_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_phase_delete) { phase_destroy_and_free(ctx, ctx.a0(), entry::auto_battle_phase_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_phase_enter) { enter(ctx, ctx.a0()); }
// a0 the component: entered again, the acting team and move mode taken from the source's holder.
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_phase_enter_from_source) { enter_from_source(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(auto_battle_phase_update, table auto_battle_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_phase_update) { update(ctx, ctx.a0()); }
// a0 the component: one round at once (the roll and what it leaves).
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_roll) { roll(ctx, ctx.a0()); }
// a0 the component: its attacker share as a console float, and its removal by name. The
// registration makes the one float registration and no other call.
GUEST_ENTRY_RULE(auto_battle_console_register, calls console_add_float)
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_console_register) {
    gcall<entry::console_add_float>(ctx, entry::auto_battle_share_name.get(), ctx.a0() + share.offset, REGISTERED, 0u,
                                    entry::auto_battle_share_min.get(), entry::auto_battle_share_max.get());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(auto_battle_console_remove) {
    gcall<entry::console_remove_variables>(ctx, entry::auto_battle_share_name.get(), 0u);
}

// The entry from the source has no slot in our table order: its callers reach it by name.
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x00, auto_battle_phase_dtor)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x04, auto_battle_phase_delete)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x08, auto_battle_phase_update)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x20, auto_battle_phase_enter)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x30, phase_op_code_7)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(auto_battle_phase_vtable, 0x3C, phase_op_false)

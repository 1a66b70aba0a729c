// The machine's team controller: it asks its planner for the turn's plan and plays it through the
// hub's latches and location words, one press at a time. Between presses it pauses for a tuned
// number of seconds, so someone looking at the board sees each move happen. Once a hub message
// has shown, it only presses the phase key and leaves the turn to the hub's own reaction.
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/computer_controller.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/phases.h"
#include "game/teams/planner/entries.h"
#include "game/teams/planner/planner.h"
#include "game/teams/phases/entries.h"


namespace {
// The wait after each kind of press, by setting name.
constexpr u32 WAIT_PLANNED = 0x5a148a22u, WAIT_SOURCE = 0x60d2dab1u, WAIT_STEP = 0x7b9023eeu, WAIT_TOPUP = 0x184eba64u;
// Where the player's handlers in team_controllers.cpp use the same latches the numbers agree, so a
// press made here reaches the hub as a pad press would. The two lists have to stay in step.
constexpr u32 L_END = 0, L_ACT = 1, L_MORE = 4, L_SITE_ACT = 6, L_BUY = 9, L_CONFIRM = 10;
constexpr u32 F_CROSS = 4;
constexpr u32 KIND_ASSAULT = 101, KIND_FOURTH = 104;

// The steps of the machine's move selection (by the phase's second step word) and of its
// redistribution (by its step word): source, target, amount, nothing, done.
enum Step : u32 { S_SOURCE, S_TARGET, S_AMOUNT, S_NOTHING, S_DONE };
// Step word 3 leaves the machine idle, 4 and 5 end the phase. A word past the table becomes
// NO_STEP, which run_step also takes as done.
constexpr u32 MOVE_SELECT_STEPS[6] = {S_SOURCE, S_TARGET, S_AMOUNT, S_NOTHING, S_DONE, S_DONE};
constexpr u32 REDISTRIBUTE_STEPS[5] = {S_SOURCE, S_TARGET, S_AMOUNT, S_NOTHING, S_DONE};

u32 hub_of(u32 c) { return get(c, tctrl::hub); }
// The plan lies inside the planner, so this is an address and not a loaded pointer. It means
// something only while the planner word is nonzero, which update checks before any handler runs.
u32 plan_of(u32 c) { return get(c, cctrl::planner) + tplanner::best; }
void raise(u32 latch) { wr8(entry::hub_input + hub_in::latch(latch), 1); }
// Only marks the phase as finished; update raises L_END on a later call, once any wait has run out
// and if the phase is still the same.
void done(u32 c) { set(c, cctrl::done, u8{1}); }
void wait_for(CpuContext& ctx, u32 c, u32 setting) { set(c, cctrl::wait, team_setting_float_of(ctx, setting, 0.0f)); }
void press(CpuContext& ctx, u32 c, u32 latch, u32 setting) {
    raise(latch);
    wait_for(ctx, c, setting);
}
u32 current_account(u32 c) { return owner_logic_find(get(hub_of(c), hub::current_team)); }
bool list_empty(u32 list) { return get(list, dlist::count) == 0; }

// Takes at least two updates: the first writes the wanted source, and the act press follows only
// once the hub reports that location as its own source. No wait is set in between, so the
// comparison is repeated on each update.
void select_source(CpuContext& ctx, u32 c) {
    const u32 s = get(plan_of(c), tplan::source);
    if (s == OBJECT_ID_NONE) return done(c);
    if (s == get(hub_of(c), hub::source_location)) return press(ctx, c, L_ACT, WAIT_SOURCE);
    set(entry::hub_input, hub_in::source_location, s);
}
// The same two-stage exchange as select_source, but the wish goes into the selected-location word
// while the answer is read from the hub's target.
void select_target(CpuContext& ctx, u32 c) {
    const u32 t = get(plan_of(c), tplan::target);
    if (t == OBJECT_ID_NONE) return done(c);
    if (t == get(hub_of(c), hub::target_location)) return press(ctx, c, L_ACT, WAIT_STEP);
    set(entry::hub_input, hub_in::selected_location, t);
}
void amount_step(CpuContext& ctx, u32 c) {
    const u32 acc = current_account(c);
    // One press per update until the pending count reaches the plan's amount: with 2 pending and 3
    // planned it presses more, with 3 pending it acts. Without an account it goes straight to the
    // act.
    if (acc != 0 && static_cast<i32>(get(acc, account::pending)) < get(plan_of(c), tplan::amount))
        return press(ctx, c, L_MORE, WAIT_STEP);
    raise(L_ACT);
}
void run_step(CpuContext& ctx, u32 c, u32 step) {
    switch (step) {
    case S_SOURCE: select_source(ctx, c); break;
    case S_TARGET: select_target(ctx, c); break;
    case S_AMOUNT: amount_step(ctx, c); break;
    // Neither presses nor marks the phase done, so update comes back here until the hub's step
    // changes.
    case S_NOTHING: break;
    default: done(c); break;
    }
}

void topup_step(CpuContext& ctx, u32 c) {
    const u32 acc = current_account(c);
    const u32 loc = planner_location(get(hub_of(c), hub::source_location));
    if (acc == 0 || loc == 0) return;
    // Here `a` is what the plan still wants at this location and `p` what has been dialled in so
    // far. With a = 3 the more latch is pressed while p is 0 to 2; at p = 3 the remainder becomes
    // 0 and the confirm follows. That zero makes staging_step pass over the location afterwards.
    const u32 p = get(acc, account::pending), a = get(committed_of(loc), ltriple::added);
    if (p < a) return press(ctx, c, L_MORE, WAIT_STEP);
    set(committed_of(loc), ltriple::added, a - p);
    press(ctx, c, L_CONFIRM, WAIT_TOPUP);
}

// Purchases come first, then the planned reinforcements, one location at a time. It is entered
// again whenever the phase is back at its menu, so progress is kept in `bought` and in each
// location's remaining count.
void staging_step(CpuContext& ctx, u32 c) {
    const u32 plan = plan_of(c);
    if (get(c, cctrl::bought) == 0) {
        // `bought` stays 0 here; purchase_step sets it, whether or not the buying works out.
        if (!list_empty(plan + tplan::upgrades) || !list_empty(plan + tplan::assets)) return raise(L_BUY);
        set(c, cctrl::bought, u8{1});
    }
    // Set on the assumption that nothing is left; the walk below takes it back when it finds a
    // location with units still to add. An empty walk therefore ends the phase.
    done(c);
    const u32 team = get(hub_of(c), hub::current_team);
    planner_each_location(ctx, [&](u32 loc) {
        if (get(loc, lnlogic::owner_id) != team || get(committed_of(loc), ltriple::added) == 0) return false;
        set(c, cctrl::done, u8{0});
        // The hub must have this location as its source before the site action is pressed, so a
        // first update only moves the source and a later one presses.
        const u32 id = get(rsim_object_part(loc), oroot::id);
        if (id == get(hub_of(c), hub::source_location)) {
            press(ctx, c, L_SITE_ACT, WAIT_STEP);
        } else {
            set(entry::hub_input, hub_in::source_location, id);
            wait_for(ctx, c, WAIT_SOURCE);
        }
        return true;
    });
}

// With the lists empty, staging_step finds nothing to buy from this plan.
void forget_purchases(CpuContext& ctx, u32 c) { team_plan_empty_lists(ctx, plan_of(c)); }

// Runs in two stages told apart by `bought`: the first call buys everything and opens the banner,
// later calls hold it until cross is pressed and then confirm.
void purchase_step(CpuContext& ctx, u32 c) {
    const u32 plan = plan_of(c);
    if (get(c, cctrl::bought) != 0) {
        // The poll fills the cross flag only when it is a full one, so a partial poll cannot close
        // the banner.
        if (rd8(c + tctrl::FLAGS + F_CROSS) == 0) return;
        forget_purchases(ctx, c);
        raise(L_CONFIRM);
        return;
    }
    const u32 a = current_account(c);
    // This second account only supplies the other team for the voice cues, but nothing is bought
    // unless both are found.
    const u32 b = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, hub_of(c)));
    bool ok = a != 0 && b != 0;
    if (ok) {
        const u32 ta = get(a, account::team), tb = get(b, account::team);
        plan_list_each(plan + tplan::upgrades, [&](u32 u) {
            const u32 kind = static_cast<u32>(team_upgrade_kind_of(ctx, u));
            // The call stands left of `&&` so that each upgrade is tried even after an earlier one
            // failed; the other way round, the short circuit would skip it.
            ok = (gcall<entry::team_account_buy>(ctx, a, kind) != 0) && ok;
            gcall<entry::voice_cue_upgrade>(ctx, kind, ta, tb);
            if (kind == KIND_ASSAULT) {
                const u32 objective = get(plan, tplan::objective);
                // An objective without a location record skips both the reassignment to
                // OBJECT_ID_NONE and its voice cue.
                if (const u32 loc = planner_location(objective)) {
                    gcall<entry::link_node_logic_assign>(ctx, loc, OBJECT_ID_NONE, 0u);
                    gcall<entry::voice_cue_location>(ctx, objective, ta, tb);
                }
            } else if (kind == KIND_FOURTH) {
                set(entry::hub_flags, hub_fl::keep_turn, u8{1});
            }
        });
        plan_list_each(plan + tplan::assets, [&](u32 block) {
            // Unlike the upgrades, whose list value is passed on as it is, an asset's list value
            // is the address of a block whose first word is the id.
            ok = (gcall<entry::team_account_buy_asset_by_id>(ctx, a, rd32(block)) != 0) && ok;
        });
        if (ok) {
            entry::turn_advance_marker.set(0u);
            gcall<entry::turn_banner_open>(ctx);
            set(c, cctrl::bought, u8{1});
            return;
        }
    }
    // Reached when an account is missing or a purchase was refused. Setting both `done` and
    // `bought` ends the phase without another L_BUY.
    forget_purchases(ctx, c);
    done(c);
    set(c, cctrl::bought, u8{1});
}

u32 sub_state(CpuContext& ctx, u32 c, VOff which) {
    // Between phases the hub may have no current component; NO_SUB_STATE then stands in for a
    // virtual call on a null object.
    const u32 comp = get(hub_of(c), hub::current);
    return comp != 0 ? gcall_virtual(ctx, comp, which) : phase::NO_SUB_STATE;
}

// The order of the gates matters: poll, fast forward, wait, finished phase, and only then the
// phase's handler. Each gate that applies ends the update, so at most one handler runs per call.
void update(CpuContext& ctx, u32 c, bool full) {
    const u32 h = hub_of(c);
    if (get(c, cctrl::planner) == 0 || current_account(c) == 0) return;
    // Polled ahead of the gates, so the watching player's shoulder and start buttons still reach
    // the hub while the machine is waiting.
    gcall<entry::team_controller_poll>(ctx, c, full ? 1u : 0u);
    // The byte set below makes this stick: after one message every later update takes this branch,
    // even when the message is gone. In this class only the constructor clears it.
    if (get(entry::hub_flags, hub_fl::message_visible) != 0 || get(c, cctrl::fast_forward) != 0) {
        raise(hub_in::LATCH_PHASE_KEY);
        set(c, cctrl::fast_forward, u8{1});
        return;
    }
    const float w = get(c, cctrl::wait);
    // A wait may end below zero, which counts as elapsed. With 0.04 left and frames of 0.033 it
    // goes to 0.007, then to -0.026, and the third update acts.
    if (w > 0.0f) {
        set(c, cctrl::wait, w - entry::game_delta.get());
        return;
    }
    // `done` holds only for the phase it was set in. When the hub has moved on, the memo differs
    // and the flag is dropped below; until then L_END is raised again on each update.
    if (get(c, cctrl::done) != 0 && get(c, cctrl::phase_memo) == get(h, hub::phase_code)) {
        raise(L_END);
        return;
    }
    set(c, cctrl::done, u8{0});
    gcall<entry::team_controller_dispatch>(ctx, c);
    set(c, cctrl::phase_memo, get(h, hub::phase_code));
}
}  // namespace

// a0 controller, a1 hub: the base, then the machine's table and a planner of its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_ctor) {
    const u32 c = ctx.a0(), h = ctx.a1();
    // Has to come first: the base constructor writes its own class table, which the next line
    // replaces.
    gcall<entry::team_controller_ctor>(ctx, c, h);
    set(c, tctrl::vtable, u32{entry::computer_controller_vtable});
    set(c, cctrl::phase_memo, cctrl::NO_PHASE);
    set(c, cctrl::done, u8{0});
    set(c, cctrl::fast_forward, u8{0});
    set(c, cctrl::planned, u8{0});
    set(c, cctrl::bought, u8{0});
    set(c, cctrl::wait, 0.0f);
    // The controller owns this block; its destructor resets the plan and frees it.
    const u32 p = gcall<entry::cxx_operator_new>(ctx, tplanner::size);
    set(c, cctrl::planner, p);
    gcall<entry::team_planner_init>(ctx, p, h);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_dtor) {
    const u32 c = ctx.a0();
    set(c, tctrl::vtable, u32{entry::computer_controller_vtable});
    if (const u32 p = get(c, cctrl::planner)) {
        // The plan lies in the planner's memory, so it is reset before that block is freed. The
        // word is then zeroed, and a second pass would skip the release.
        gcall<entry::team_plan_reset>(ctx, p + tplanner::best);
        gcall<entry::cxx_operator_delete>(ctx, p);
        set(c, cctrl::planner, 0u);
    }
    gcall<entry::team_controller_dtor>(ctx, c);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_delete) {
    // Kept in a local because the destructor's guest calls may change the argument registers
    // before the block is freed.
    const u32 c = ctx.a0();
    computer_controller_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, c);
}
// The player's controller answers 0 to the same query, which is how a caller can tell the two
// apart.
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_planner_query) { ctx.v0() = 1; }
// a0 controller, a1 full poll (low byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_update) { update(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// The handlers (a0 controller). The income: the turn's plan with purchases.
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_plan) {
    const u32 c = ctx.a0();
    // A zero answer means the plan is not ready; the handler then leaves everything as it is and
    // asks again on the next update.
    if (gcall<entry::team_planner_step>(ctx, get(c, cctrl::planner), 1u, 0u) == 0) return;
    // Since update counts the wait down before it looks at `done`, the income phase stays up for
    // the planned pause and ends after it.
    done(c);
    wait_for(ctx, c, WAIT_PLANNED);
    set(get(c, cctrl::planner), tplanner::searching, u8{0});
    set(c, cctrl::bought, u8{0});
    set(c, cctrl::planned, u8{0});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_site_action) {
    const u32 c = ctx.a0();
    switch (static_cast<i32>(sub_state(ctx, c, phase::SUB_STATE))) {
    case site_action_phase::MENU: staging_step(ctx, c); break;
    case site_action_phase::AMOUNT: topup_step(ctx, c); break;
    case site_action_phase::OVERVIEW: purchase_step(ctx, c); break;
    // Takes the steps the machine does not play, the neutralise confirmation among them, and ends
    // the phase.
    default: done(c); break;
    }
}
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_move_selection) {
    const u32 c = ctx.a0();
    const u32 comp = get(hub_of(c), hub::current);
    // Once the phase's bonus byte is set, the selection is ended whatever step it is in.
    if (comp != 0 && get(comp, move_selection_phase::bonus_seen) != 0) return done(c);
    run_step(ctx, c, tctrl::step_for(MOVE_SELECT_STEPS, sub_state(ctx, c, phase::SUB_STATE_2)));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_redistribution) {
    const u32 c = ctx.a0();
    // The redistribution is planned once per turn, as the moves have changed the board since the
    // income plan. The byte is cleared again when the next income plan is ready.
    if (get(c, cctrl::planned) == 0) {
        if (gcall<entry::team_planner_step>(ctx, get(c, cctrl::planner), 0u, 1u) == 0) return;
        set(c, cctrl::planned, u8{1});
        set(get(c, cctrl::planner), tplanner::searching, u8{0});
    }
    run_step(ctx, c, tctrl::step_for(REDISTRIBUTE_STEPS, sub_state(ctx, c, phase::SUB_STATE)));
}
// Confirming: the watching player's cross ends the phase.
GUEST_FUNCTION_ENTRY_UNKNOWN(computer_controller_confirm) {
    // Raises the latch directly instead of marking the phase done, so the machine does not move on
    // until someone presses cross.
    if (rd8(ctx.a0() + tctrl::FLAGS + F_CROSS) != 0) raise(L_END);
}

// The table, in the handler order of team_controller.h: the income plans, the site actions,
// the move selection and the redistribution are played; the move order keeps the base's keys;
// the move result, the turn start and the game end wait for the watching player's cross.
GUEST_TABLE_SLOT(computer_controller_vtable, 0x00, computer_controller_dtor)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x04, computer_controller_delete)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x08, computer_controller_update)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x0C, team_controller_nothing)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x10, computer_controller_planner_query)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x14, computer_controller_plan)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x18, computer_controller_site_action)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x1C, computer_controller_move_selection)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x20, team_controller_move_order)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x24, computer_controller_confirm)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x28, computer_controller_redistribution)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x2C, computer_controller_confirm)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x30, computer_controller_confirm)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x34, team_controller_nothing)
GUEST_TABLE_SLOT(computer_controller_vtable, 0x38, team_controller_nothing)

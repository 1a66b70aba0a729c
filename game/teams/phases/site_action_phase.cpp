// The site action phase: the current team acts on the source location. It may add units to a
// location of its own (paid from its balance, a unit step at a time), take a location from the
// other team back to no owner, or look at the location; the end latch moves on to choosing an
// order. Every update first writes the prompt the hub's screen shows for the step it is at.
#include "game/teams/phases/phase_common.h"
#include "game/objects/id_table_walk.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/toolkit/entry_rule_form.h"

using namespace phase_io;
using namespace site_action_phase;

namespace {
constexpr u32 LATCH_END = 0, LATCH_MORE = 4, LATCH_LESS = 5, LATCH_ACT = 6, LATCH_LIST = 8, LATCH_INFO = 9,
              LATCH_CONFIRM = 10, LATCH_BACK = 11;
constexpr i32 PHASE_SELECT = 4;
constexpr u32 VIEW_LOCATION = 3;
constexpr i32 NEUTRALISE_KIND = 101;
// The messages of a refusal.
constexpr u32 MSG_NOT_OWN = 0x1691155du, MSG_FUNDS = 0xf077885eu, MSG_FULL = 0xadeba8d6u, MSG_LIMIT = 0xfdf81ea1u,
              MSG_CANNOT_NEUTRALISE = 0x03022057u;

struct Settings {
    u32 step, price;
};
Settings settings(CpuContext& ctx) {
    return {static_cast<u32>(team_setting(ctx, TeamSetting::unit_step)),
            static_cast<u32>(team_setting(ctx, TeamSetting::unit_price))};
}

u32 units_of(u32 loc) { return static_cast<u32>(get(loc, lnlogic::value)); }
u32 moved_of(u32 loc) { return get(loc, lnlogic::step_amount); }
bool can_take(CpuContext& ctx, u32 loc, u32 n) { return gcall<entry::link_node_logic_can_add_step>(ctx, loc, n) != 0; }
// Whether `n` more units keep within what may be added to the location this turn.
bool within_limit(CpuContext& ctx, u32 loc, u32 n) {
    const u32 limit = gcall<entry::link_node_logic_step_limit>(ctx, loc);
    return limit >= n + moved_of(loc);
}

void reset(u32 self) {
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    set(self, amount, 0);
    status_clear();
    set(self, sub_state, MENU);
}

void prompt(CpuContext& ctx, u32 self, u32 h) {
    switch (get(self, sub_state)) {
    case MENU:
        status_set(status_value(1), 1);
        status_set(status_value(2), 1);
        status_set(STATUS_KIND, get(h, hub::view_mode) != VIEW_LOCATION ? 1u : 0u);
        status_set(status_value(4), gcall<entry::turn_hub_view_class>(ctx, h));
        break;
    case AMOUNT:
        status_set(STATUS_KIND, 2);
        status_set(status_value(3), 1);
        status_set(status_value(4), 5);
        break;
    case NEUTRALISE:
        status_set(STATUS_KIND, 3);
        status_set(status_value(3), 1);
        status_set(status_value(4), 2);
        break;
    default: break;
    }
}

void menu(CpuContext& ctx, u32 self, u32 h, u32 account) {
    const u32 f = entry::hub_flags;
    if (get(f, hub_fl::first_snapshot) != 0) {
        set(self, sub_state, NEUTRALISE);
        set(f, hub_fl::first_snapshot, u8{0});
        return;
    }
    if (latch(LATCH_ACT)) {
        const Settings s = settings(ctx);
        const u32 loc = source_location();
        const bool own = loc != 0 && get(loc, lnlogic::owner_id) == get(h, hub::current_team);
        const bool fits = loc != 0 && can_take(ctx, loc, s.step);
        const bool room = loc != 0 && within_limit(ctx, loc, s.step);
        const bool funds = account != 0 && get(account, account::balance) >= s.price;
        if (own && fits && room && funds) {
            set(self, sub_state, AMOUNT);
            set(self, amount, static_cast<i32>(s.step));
            sound(ctx, SOUND_ACCEPT);
        } else {
            message(ctx, !own ? MSG_NOT_OWN : fits && room ? MSG_FUNDS : !fits && room ? MSG_FULL : MSG_LIMIT);
        }
    } else if (latch(LATCH_END)) {
        request_phase(PHASE_SELECT);
        sound(ctx, SOUND_BACK);
    } else if (latch(LATCH_INFO)) {
        set(self, sub_state, OVERVIEW);
    }
}

void choose_amount(CpuContext& ctx, u32 self, u32 account) {
    const Settings s = settings(ctx);
    const u32 loc = source_location();
    const u32 n = static_cast<u32>(get(self, amount));
    if (latch(LATCH_LESS)) {
        if (loc != 0 && can_take(ctx, loc, n - s.step) && s.step < n) {
            set(self, amount, static_cast<i32>(n - s.step));
            sound(ctx, SOUND_STEP);
        } else {
            sound(ctx, SOUND_REFUSE);
        }
    } else if (latch(LATCH_MORE)) {
        const bool fits = loc != 0 && can_take(ctx, loc, n + s.step);
        const bool room = loc != 0 && within_limit(ctx, loc, s.step + n);
        const auto short_of_price = [&] {
            const u32 balance = get(account, account::balance);
            return balance < gcall<entry::unit_count_price>(ctx, 0u, n + s.step);
        };
        const bool poor = account == 0 || short_of_price();
        if (fits && room && !poor) {
            set(self, amount, static_cast<i32>(n + s.step));
            sound(ctx, SOUND_STEP);
        } else {
            message(ctx, fits && room ? MSG_FUNDS : fits ? MSG_LIMIT : room ? MSG_FULL : MSG_LIMIT);
        }
    } else if (latch(LATCH_CONFIRM)) {
        if (loc != 0 && account != 0) {
            set(loc, lnlogic::value, static_cast<i32>(units_of(loc) + n));
            set(loc, lnlogic::step_amount, moved_of(loc) + n);
            // The charge is the units themselves while the check above used their price: with a
            // price below one per unit the charge can be more than the balance, which then ends
            // at 0 instead of wrapping round.
            const u32 balance = get(account, account::balance);
            set(account, account::balance, balance >= n ? balance - n : 0u);
            sound(ctx, SOUND_ACCEPT);
        }
        set(self, amount, 0);
        set(self, sub_state, MENU);
    } else if (latch(LATCH_BACK)) {
        sound(ctx, SOUND_BACK);
        set(self, amount, 0);
        set(self, sub_state, MENU);
    }
    if (account != 0) set(account, account::pending, static_cast<u32>(get(self, amount)));
}

void neutralise(CpuContext& ctx, u32 self, u32 h) {
    if (latch(LATCH_CONFIRM)) {
        const u32 loc = source_location();
        if (loc != 0) {
            const u32 id = location_id(loc);
            if (get(loc, lnlogic::owner_id) == hub::NO_ID || gcall<entry::location_owned_by_current_team>(ctx, h, id) != 0 ||
                get(loc, lnlogic::flag_byte) != 0) {
                message(ctx, MSG_CANNOT_NEUTRALISE);
                return;
            }
        }
        const u32 account = current_account(ctx), viewer = board_viewer_account(ctx);
        if (loc == 0 || account == 0 || viewer == 0) return;
        gcall<entry::link_node_logic_assign>(ctx, loc, hub::NO_ID, 0u);
        gcall<entry::team_account_buy>(ctx, account, NEUTRALISE_KIND);
        raise(LATCH_LIST);
        set(self, sub_state, MENU);
        sound(ctx, SOUND_ACCEPT);
        gcall<entry::voice_cue_location>(ctx, location_id(loc), get(account, account::team), get(viewer, account::team));
        gcall<entry::location_groups_update_all>(ctx);
    } else if (latch(LATCH_BACK)) {
        set(self, sub_state, MENU);
        raise(LATCH_LIST);
        sound(ctx, SOUND_BACK);
    }
}

void overview(CpuContext& ctx, u32 self) {
    if (latch(LATCH_CONFIRM)) {
        set(self, sub_state, MENU);
        gcall<entry::turn_banner_close>(ctx);
        sound(ctx, SOUND_ACCEPT);
    } else if (latch(LATCH_END)) {
        request_phase(PHASE_SELECT);
        sound(ctx, SOUND_ACCEPT);
    }
}

void update(CpuContext& ctx, u32 self) {
    status_clear();
    const u32 h = hub_now();
    const u32 account = current_account(ctx);
    if (played_here(ctx, account)) prompt(ctx, self, h);
    switch (get(self, sub_state)) {
    case MENU: menu(ctx, self, h, account); break;
    case AMOUNT: choose_amount(ctx, self, account); break;
    case NEUTRALISE: neutralise(ctx, self, h); break;
    case OVERVIEW: overview(ctx, self); break;
    default: break;
    }
}
}  // namespace

// a0 the component. Entering also starts every location's count of units moved this turn again.
GUEST_FUNCTION_ENTRY_UNKNOWN(site_action_phase_enter) {
    reset(ctx.a0());
    id_table_each(ctx, entry::link_node_logic_table, true, rsim::TABLE_FLAVOUR, [](u32 loc) {
        set(loc, lnlogic::step_amount, 0u);
        return false;
    });
}
// a0 the component: back at the menu with nothing chosen.
GUEST_FUNCTION_ENTRY_UNKNOWN(site_action_phase_reset) { reset(ctx.a0()); }
GUEST_ENTRY_RULE(site_action_phase_update, table site_action_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(site_action_phase_update) {
    if (hub_now() != 0) update(ctx, ctx.a0());
}
// v0 1: the pause menu, the info overlay and the view keys are open to the team in these phases.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_true) { ctx.v0() = 1; }

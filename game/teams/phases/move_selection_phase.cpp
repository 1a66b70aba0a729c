// The move selection phase: the current team gives one order, a source location of its own, a
// target and a number of units. An order onto a location nobody holds occupies it and one onto
// the team's own location reinforces it (both go on to the move's result); one onto the other
// team's location waits a moment before the order is confirmed. Ending the phase without any
// order is the end latch's work.
#include "game/teams/phases/phase_common.h"
#include "game/engine/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/toolkit/entry_rule_form.h"

using namespace phase_io;
using namespace move_selection_phase;

namespace {
// The attack wait the constructor copied from the image's constant.
float wait_of(u32 self) { return constant_field_get(self, wait_duration, entry::move_selection_wait_duration); }
constexpr u32 LATCH_END = 0, LATCH_ACT = 1, LATCH_CANCEL = 2, LATCH_MORE = 4, LATCH_LESS = 5;
constexpr i32 SOURCE = 0, TARGET = 1, AMOUNT = 2, WAIT = 3;
constexpr i32 PHASE_ORDER = 5, PHASE_RESULT = 8, PHASE_REDISTRIBUTE = 9;
constexpr u32 VIEW_LOCATION = 3, VIEW_WAITING = 4;
constexpr u32 MOVE_OCCUPY = 0, MOVE_REINFORCE = 1;
// The modifier kinds of an asset that give a second order in a turn and a free choice of target.
constexpr i32 KIND_EXTRA_ORDER = 206, KIND_FREE_TARGET = 207;
constexpr u32 MSG_NOT_OWN = 0x1691155du, MSG_CANNOT_GIVE = 0xf5978a35u, MSG_CANNOT_TAKE = 0xadeba8d6u,
              MSG_SAME = 0x37a1c58du;

i32 unit_step(CpuContext& ctx) { return team_setting(ctx, TeamSetting::unit_step); }
bool can_change(CpuContext& ctx, u32 loc, i32 delta) {
    return gcall<entry::link_node_logic_can_add>(ctx, loc, static_cast<u32>(delta)) != 0;
}
u32 current_team() { return get(hub_now(), hub::current_team); }
bool owned_here(u32 loc) { return loc != 0 && get(loc, lnlogic::owner_id) == current_team(); }
void highlight(CpuContext& ctx, u32 link) { gcall<entry::node_link_set_highlight>(ctx, link); }
void take_units(u32 loc, u32 n) {
    set(loc, lnlogic::value, static_cast<i32>(static_cast<u32>(get(loc, lnlogic::value)) - n));
    set(loc, lnlogic::step_amount, get(loc, lnlogic::step_amount) - n);
}

u32 adjust(CpuContext& ctx, u32 n) {
    const u32 source = source_location(), target = target_location();
    if (source == 0 || target == 0) return n;
    const u32 step = static_cast<u32>(unit_step(ctx));
    if (latch(LATCH_LESS)) {
        if (n >= 2 * step) {
            n -= step;
            sound(ctx, SOUND_STEP);
        } else {
            sound(ctx, SOUND_REFUSE);
        }
        return n;
    }
    if (!latch(LATCH_MORE)) return n;
    const bool give = can_change(ctx, source, -static_cast<i32>(n + step));
    bool take;
    if (owned_here(target)) {
        take = can_change(ctx, target, static_cast<i32>(n + step));
    } else {
        // A target the team does not hold yet is measured by the room it would have as the team's.
        const u32 account = current_account(ctx);
        take = account != 0 && gcall<entry::owner_logic_node_cap>(ctx, account, location_id(target)) >= step + n;
    }
    if (give && take) {
        n += step;
        sound(ctx, SOUND_STEP);
    } else {
        message(ctx, give ? MSG_CANNOT_TAKE : MSG_CANNOT_GIVE);
    }
    return n;
}

void enter(CpuContext& ctx, u32 self) {
    const u32 account = current_account(ctx);
    if (account != 0) set(account, account::pending, 0u);
    set(self, order_id, hub::NO_ID);
    set(self, amount, 0u);
    set(self, sub_state, SOURCE);
    if (entry::extra_order_flag.get() != 0) {
        set(self, bonus_seen, u8{1});
        const u32 a = account != 0 ? gcall<entry::team_account_asset_with_modifier>(ctx, account, KIND_EXTRA_ORDER) : 0u;
        if (a != 0) {
            const u32 hub = hub_now();
            set(hub, hub::fifth_id, gcall<entry::team_asset_group_id>(ctx, a));
        }
    } else {
        set(self, bonus_seen, u8{0});
    }
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    status_clear();
    set(self, wait_timer, wait_of(self));
    highlight(ctx, hub::NO_ID);
}

// When the team holds the source and its group's asset, that asset may grant a second order
// this turn and free the choice of target.
void source_asset_bonus(CpuContext& ctx, u32 self, u32 source) {
    const u32 account = current_account(ctx);
    if (account == 0) return;
    const u32 g = gcall<entry::location_group_of_location>(ctx, location_id(source));
    if (g == 0 || get(g, lgroup::owner) != account_id(account)) return;
    const u32 side = gcall<entry::team_to_side>(ctx, get(account, account::team));
    const u32 a = gcall<entry::location_group_side_asset>(ctx, g, side);
    if (a == 0 || get(a, asset::owner) != account_id(account)) return;
    if (get(self, bonus_seen) == 0 && gcall<entry::team_asset_modifier>(ctx, a, KIND_EXTRA_ORDER) != 0)
        entry::extra_order_flag.set(1);
    if (gcall<entry::team_asset_modifier>(ctx, a, KIND_FREE_TARGET) != 0) set(hub_now(), hub::free_target, u8{1});
}

void choose_source(CpuContext& ctx, u32 self) {
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    highlight(ctx, hub::NO_ID);
    entry::extra_order_flag.set(0);
    set(hub_now(), hub::free_target, u8{0});
    if (latch(LATCH_ACT)) {
        const u32 source = source_location();
        if (!owned_here(source)) {
            message(ctx, MSG_NOT_OWN);
        } else if (!can_change(ctx, source, -unit_step(ctx))) {
            message(ctx, MSG_CANNOT_GIVE);
        } else {
            set(self, sub_state, TARGET);
            source_asset_bonus(ctx, self, source);
            sound(ctx, SOUND_ACCEPT);
        }
    } else if (latch(LATCH_END)) {
        request_phase(PHASE_REDISTRIBUTE);
        sound(ctx, SOUND_BACK);
    }
}

void choose_target(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    const u32 source = source_location();
    highlight(ctx, source != 0 ? gcall<entry::link_node_logic_find_link>(ctx, source, get(h, hub::target_location)) : hub::NO_ID);
    if (latch(LATCH_ACT)) {
        const u32 target = target_location();
        const bool ok = owned_here(target) ? can_change(ctx, target, unit_step(ctx)) : true;
        const bool same = target == 0 || location_id(target) == get(h, hub::source_location);
        if (!ok) {
            message(ctx, MSG_CANNOT_TAKE);
        } else if (same) {
            message(ctx, MSG_SAME);
        } else {
            set(self, sub_state, AMOUNT);
            set(self, amount, static_cast<u32>(unit_step(ctx)));
            sound(ctx, SOUND_ACCEPT);
        }
    } else if (latch(LATCH_CANCEL)) {
        set(self, sub_state, SOURCE);
        sound(ctx, SOUND_BACK);
    }
}

void choose_amount(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    const u32 source = source_location(), target = target_location(), account = current_account(ctx);
    if (source == 0 || target == 0 || account == 0) return;
    const u32 n = adjust(ctx, get(self, amount));
    set(self, amount, n);
    set(account, account::pending, n);
    set(h, hub::move_mode, hub::MOVE_NONE);
    set(h, hub::fourth_id, location_id(target));
    if (latch(LATCH_ACT)) {
        const u32 owner = get(target, lnlogic::owner_id);
        if (owner == hub::NO_ID || owner == current_team()) {
            const bool occupy = owner == hub::NO_ID;
            set(self, occupied, u8{occupy ? u8{1} : u8{0}});
            set(self, reinforced, u8{occupy ? u8{0} : u8{1}});
            set(u32{entry::hub_input}, hub_in::source_location, location_id(target));
            take_units(source, n);
            request_phase(PHASE_RESULT);
            set(h, hub::acting_code, get(account, account::team));
            set(h, hub::move_mode, occupy ? MOVE_OCCUPY : MOVE_REINFORCE);
        } else {
            // An attack: the units stay where they are until the order is confirmed.
            set(self, wait_timer, wait_of(self));
            set(self, sub_state, WAIT);
            set(self, occupied, u8{0});
            set(self, reinforced, u8{0});
            if (const u32 defender = gcall<entry::team_account_find>(ctx, owner)) set(defender, account::view_mode, get(h, hub::view_mode));
        }
        sound(ctx, SOUND_ACCEPT);
    } else if (latch(LATCH_CANCEL)) {
        set(self, sub_state, SOURCE);
        sound(ctx, SOUND_BACK);
    }
}

// The wait counts down in game time; the act latch cuts it short.
void wait(u32 self) {
    const float timer = get(self, wait_timer);
    if (latch(LATCH_ACT) || timer <= 0.0f) {
        set(self, wait_timer, wait_of(self));
        request_phase(PHASE_ORDER);
        set(u32{entry::hub_input}, hub_in::forced_view, VIEW_LOCATION);
        return;
    }
    set(u32{entry::hub_input}, hub_in::forced_view, VIEW_WAITING);
    set(self, wait_timer, timer - entry::game_delta.get());
}

void update(CpuContext& ctx, u32 self) {
    status_clear();
    const u32 h = hub_now();
    const bool prompt = played_here(ctx, current_account(ctx));
    switch (get(self, sub_state)) {
    case SOURCE:
        if (prompt) {
            status_set(status_value(1), 1);
            status_set(STATUS_KIND, get(h, hub::view_mode) == VIEW_LOCATION ? 0u : 6u);
            status_set(status_value(2), 2);
            status_set(status_value(4), gcall<entry::turn_hub_view_class>(ctx, h));
        }
        choose_source(ctx, self);
        break;
    case TARGET:
        if (prompt) {
            status_set(STATUS_KIND, 7);
            status_set(status_value(3), 1);
            status_set(status_value(4), 2);
        }
        choose_target(ctx, self);
        break;
    case AMOUNT:
        if (prompt) {
            status_set(STATUS_KIND, 4);
            status_set(status_value(3), 1);
            status_set(status_value(4), 5);
        }
        choose_amount(ctx, self);
        break;
    case WAIT: wait(self); break;
    default: break;
    }
}
}  // namespace

// a0 the component.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_enter) { enter(ctx, ctx.a0()); }
// a0 the component: entered afresh, then the team's saved view comes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_resume) {
    gcall_virtual(ctx, ctx.a0(), phase::ENTER);
    if (const u32 account = current_account(ctx))
        set(u32{entry::hub_input}, hub_in::forced_view, get(account, account::view_mode));
}
GUEST_ENTRY_RULE(move_selection_phase_leave, table move_selection_phase_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_leave) {
    if (const u32 h = hub_now()) {
        set(h, hub::fifth_id, hub::NO_ID);
        set(h, hub::free_target, u8{0});
    }
    highlight(ctx, hub::NO_ID);
}
GUEST_ENTRY_RULE(move_selection_phase_update, table move_selection_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_update) {
    if (hub_now() != 0) update(ctx, ctx.a0());
}
// a0 the component: the wait starts over.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_timer_reset) { set(ctx.a0(), wait_timer, wait_of(ctx.a0())); }
// a0 the component; f0 how far the wait has gone, from 0 up to a full bar.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_wait_progress) {
    const u32 self = ctx.a0();
    const float full = entry::move_selection_full_bar.get();
    ctx.setf(0, std::min(full, std::max(0.0f, full - get(self, wait_timer) / wait_of(self))));
}
// a0 the amount of an order; v0 the amount after this frame's increase or decrease latch.
GUEST_FUNCTION_ENTRY_UNKNOWN(order_amount_adjust) { ctx.v0() = adjust(ctx, ctx.a0()); }

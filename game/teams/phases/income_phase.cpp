// The income phase, which opens a team's turn: on entry the team is paid what its locations,
// groups and assets earn, each sum cut so that the balance stays within the limit; the end
// latch then moves on to the site actions. Its four income words are console variables.
#include "game/teams/common/team_walk.h"
#include "game/teams/phases/phase_common.h"
#include "game/console/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/teams/phases/turn_phases.h"
#include "game/toolkit/entry_rule_form.h"

using namespace phase_io;

namespace {
constexpr u32 NAME_HASH = 0x3c22c507u;
constexpr u32 LATCH_END = 0;
constexpr i32 PHASE_SITE_ACTIONS = 3;
constexpr u32 STATUS_INCOME = 2;
constexpr u32 CONSOLE_MAX = 0x7fffffffu, CONSOLE_REGISTERED = 1;

// One income sum over a table of live objects. A location's income is the first word of its
// record (the word its view shows first).
using Sum = u32 (*)(CpuContext&, u32 team, u32 self);

u32 location_sum(CpuContext& ctx, u32 team, u32) {
    u32 sum = 0;
    id_table_each(ctx, entry::link_node_logic_table, true, rsim::TABLE_FLAVOUR, [&](u32 loc) {
        if (get(loc, lnlogic::owner_id) == team) sum += get(loc, lnlogic::word_a);
        return false;
    });
    return sum;
}
u32 group_sum(CpuContext& ctx, u32 team, u32) {
    u32 sum = 0;
    team_table_each(ctx, entry::location_group_table, true, [&](u32 g) {
        if (get(g, lgroup::owner) == team) sum += static_cast<u32>(get(g, lgroup::income));
        return false;
    });
    return sum;
}
u32 asset_sum(CpuContext& ctx, u32 team, u32 self) {
    const u32 term_a = gcall_virtual(ctx, self, phase::INCOME_A);
    const u32 term_b = gcall_virtual(ctx, self, phase::INCOME_B);
    const u32 terms = term_a + term_b;
    u32 sum = 0;
    team_table_each(ctx, entry::team_asset_table, false, [&](u32 a) {
        if (get(a, asset::owner) == team) sum += gcall<entry::team_asset_income>(ctx, a, terms);
        return false;
    });
    return sum;
}

void clear_income(u32 self) {
    set(self, income_phase::total, 0);
    set(self, income_phase::location_income, 0);
    set(self, income_phase::group_income, 0);
    set(self, income_phase::asset_income, 0);
}

// The four words from the team's holdings. Each sum is cut to the room left under the limit;
// all of it is unsigned, so a balance already past the limit leaves a huge room and cuts nothing.
void recalculate(CpuContext& ctx, u32 self) {
    clear_income(self);
    const u32 h = hub_now();
    if (h == 0) return;
    const u32 account = get(self, income_phase::team);
    if (account == 0) {
        entry::turn_advance_marker.set(0);
        return;
    }
    set(u32{entry::hub_input}, hub_in::source_location, get(account, account::home));
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    gcall<entry::team_overview_balance_snap>(ctx, h);
    const u32 team = account_id(account), balance = get(account, account::balance);
    const u32 limit = static_cast<u32>(team_setting(ctx, TeamSetting::balance_limit));
    u32 total = 0;
    const std::pair<Sum, u32> terms[] = {{location_sum, income_phase::location_income.offset},
                                         {group_sum, income_phase::group_income.offset},
                                         {asset_sum, income_phase::asset_income.offset}};
    for (const auto& [sum, at] : terms) {
        const u32 room = limit - (total + balance);
        const u32 granted = std::min(room, sum(ctx, team, self));
        total += granted;
        wr32(self + at, granted);
    }
    total = std::min(total, limit - balance);
    set(self, income_phase::total, static_cast<i32>(total));
    status_clear();
    if (played_here(ctx, current_account(ctx))) status_set(STATUS_KIND, STATUS_INCOME);
    entry::turn_advance_marker.set(0);
}

void enter(CpuContext& ctx, u32 self) {
    const u32 account = current_account(ctx);
    set(self, income_phase::team, account);
    if (account == 0) {
        recalculate(ctx, self);
        return;
    }
    if (played_here(ctx, account)) gcall<entry::voice_cue_team>(ctx, get(account, account::team));
    recalculate(ctx, self);
    // A balance past the limit is not cut, so the payment could carry past the top of the word:
    // it stops there instead.
    const u64 paid = u64{get(account, account::balance)} + static_cast<u32>(get(self, income_phase::total));
    set(account, account::balance, static_cast<u32>(std::min<u64>(paid, 0xFFFFFFFFu)));
}

void update(CpuContext& ctx) {
    if (gcall<entry::turn_banner_visible>(ctx) != 0) gcall<entry::turn_banner_close>(ctx);
    if (latch(LATCH_END)) {
        request_phase(PHASE_SITE_ACTIONS);
        sound(ctx, SOUND_ACCEPT);
    }
}

// The console names of the four words, in field order.
u32 console_name(u32 i) {
    switch (i) {
    case 0: return entry::income_var_total_name.get();
    case 1: return entry::income_var_location_name.get();
    case 2: return entry::income_var_group_name.get();
    default: return entry::income_var_asset_name.get();
    }
}
}  // namespace

// a0 the component (inside the hub).
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_ctor) {
    const u32 self = ctx.a0();
    set(self, phase::vtable, u32{entry::income_phase_vtable});
    set(self, income_phase::name_hash, NAME_HASH);
    set(self, income_phase::team, 0u);
}
GUEST_ENTRY_RULE(income_phase_dtor, table income_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_dtor) { destroy(ctx, ctx.a0(), entry::income_phase_vtable); }
GUEST_ENTRY_RULE(income_phase_delete, table income_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_delete) { destroy_and_free(ctx, ctx.a0(), entry::income_phase_vtable); }
// a0 the component: the team is looked up and paid.
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_enter) { enter(ctx, ctx.a0()); }
// a0 the component: a continued turn shows the income again without paying it.
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_resume) {
    const u32 self = ctx.a0();
    set(self, income_phase::team, current_account(ctx));
    recalculate(ctx, self);
}
GUEST_ENTRY_RULE(income_phase_update, table income_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_update) { update(ctx); }
// a0 the component: it lets go of the team when the turn moves on.
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_leave) { set(ctx.a0(), income_phase::team, 0u); }
// Only clears the marker of how the last turn passed.
GUEST_FUNCTION_ENTRY_UNKNOWN(income_phase_marker_clear) { entry::turn_advance_marker.set(0); }

// a0 the component: its four words become console integers, and go again by their names. The
// registration makes the four integer registrations, all through the second entry, and no
// other call.
GUEST_ENTRY_RULE(income_console_register, calls console_add_int:2 console_add_int:2 console_add_int:2 console_add_int:2)
GUEST_FUNCTION_ENTRY_UNKNOWN(income_console_register) {
    const u32 self = ctx.a0();
    for (u32 i = 0; i < 4; ++i)
        gcall<entry::console_add_int>(ctx, console_name(i), self + income_phase::total.offset + 4 * i, 0u, CONSOLE_MAX,
                                      CONSOLE_REGISTERED, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(income_console_remove) {
    for (u32 i = 0; i < 4; ++i) gcall<entry::console_remove_variables>(ctx, console_name(i), 0u);
}

// The queries, the display value and the two income terms are the base's (every answer 0).
GUEST_TABLE_SLOT(income_phase_vtable, 0x00, income_phase_dtor)
GUEST_TABLE_SLOT(income_phase_vtable, 0x04, income_phase_delete)
GUEST_TABLE_SLOT(income_phase_vtable, 0x08, income_phase_update)
GUEST_TABLE_SLOT(income_phase_vtable, 0x0C, income_phase_leave)
GUEST_TABLE_SLOT(income_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(income_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(income_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(income_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(income_phase_vtable, 0x20, income_phase_enter)
GUEST_TABLE_SLOT(income_phase_vtable, 0x24, income_phase_resume)
GUEST_TABLE_SLOT(income_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(income_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(income_phase_vtable, 0x30, phase_op_code_2)
GUEST_TABLE_SLOT(income_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(income_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(income_phase_vtable, 0x3C, phase_op_false)

// The move result: the hub's move mode is applied to the target location (with its voice line),
// the target's units are brought to a whole number of steps, and on the end latch the phase asks
// for the game end, another order or the redistribution.
#include "game/teams/phases/end_phases.h"
#include "game/console/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/toolkit/entry_rule_form.h"

static_assert(hub::move_result + move_result_phase::size <= hub::redistribution);

namespace {
constexpr u32 LATCH_END = 0;
constexpr u32 STATUS_KIND = 2;
constexpr u32 SOUND_ACCEPT = 1;
constexpr i32 PHASE_SELECT = 4, PHASE_REDISTRIBUTE = 9, PHASE_GAME_END = 11;
constexpr u32 INT_MIN_WORD = 0x80000000u, INT_MAX_WORD = 0x7FFFFFFFu, REGISTERED = 1;

u32 hub_now() { return entry::manager_singleton.get(); }
u32 id_of(u32 acc) { return get(acc, oroot::id); }
u32 location_id(u32 loc) { return get(rsim_object_part(loc), oroot::id); }
u32 team_of(u32 acc) { return get(acc, account::team); }
u32 home_of(CpuContext& ctx, u32 acc) { return acc != 0 ? gcall<entry::location_find>(ctx, get(acc, account::home)) : 0u; }

void status_reset(u32 self) {
    hub_status_put(STATUS_KIND, 0, 0, 0, 0);
    set(self, move_result_phase::game_over, u8{0});
}

// What the order leaves on the target, plus the pending units in both of the target's counts.
void add_units(u32 loc, u32 n) {
    set(loc, lnlogic::value, static_cast<i32>(static_cast<u32>(get(loc, lnlogic::value)) + n));
    set(loc, lnlogic::step_amount, get(loc, lnlogic::step_amount) + n);
}

// The target's units rise to the next whole step; an empty target gets the least garrison.
void round_units(CpuContext& ctx, u32 loc) {
    const u32 step = static_cast<u32>(team_setting(ctx, TeamSetting::unit_step));  // never 0 or less
    const u32 c = static_cast<u32>(get(loc, lnlogic::value));
    const u32 r = c % step;
    if (r != 0) {
        set(loc, lnlogic::value, static_cast<i32>(c - r));
        set(loc, lnlogic::step_amount, get(loc, lnlogic::step_amount) - r);
        add_units(loc, step);
    } else if (c == 0) {
        add_units(loc, static_cast<u32>(team_setting(ctx, TeamSetting::min_garrison)));
    }
}

void apply(CpuContext& ctx, u32 self, u32 h, u32 x, u32 y, u32 t) {
    const u32 listener = phase_listener(ctx, x, y);
    if (listener == 0) return;
    const u32 acting = get(h, hub::acting_code);
    const bool y_acts = team_of(y) == acting;
    set(self, move_result_phase::acting_code, static_cast<i32>(team_of(y_acts ? y : x)));
    set(self, move_result_phase::other_code, static_cast<i32>(team_of(y_acts ? x : y)));
    const u32 hears = team_of(listener), pending = get(x, account::pending);
    switch (const u32 mode = get(h, hub::move_mode)) {
    case move_mode::LOST: gcall<entry::voice_cue_attack>(ctx, team_of(x), hears); break;
    case move_mode::REINFORCE:
        add_units(t, pending);
        gcall<entry::voice_cue_reinforce>(ctx, team_of(x), hears);
        break;
    case move_mode::NOTHING: break;
    default:
        gcall<entry::link_node_logic_assign>(ctx, t, id_of(x), pending);
        if (phase_team_is_machine(ctx, x)) gcall<entry::voice_cue_machine_team>(ctx, location_id(t), hears);
        else if (mode == move_mode::OCCUPY) gcall<entry::voice_cue_occupy>(ctx, location_id(t), hears);
        else gcall<entry::voice_cue_capture>(ctx, location_id(t), hears);
        break;
    }
    round_units(ctx, t);
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    set(u32{entry::hub_input}, hub_in::source_location, location_id(t));
}

void enter(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    const u32 x = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    const u32 y = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, h));
    const u32 t = gcall<entry::location_find>(ctx, get(h, hub::target_location));
    if (x != 0 && y != 0 && t != 0) apply(ctx, self, h, x, y, t);
    gcall<entry::move_result_status_reset>(ctx, self);
}

// A team lost its home: either home is gone from its team (both must be there to tell).
bool home_lost(CpuContext& ctx) {
    const u32 h = hub_now();
    const u32 current = get(h, hub::current_team), next = gcall<entry::team_list_find>(ctx, h);
    const u32 h1 = home_of(ctx, gcall<entry::team_account_find>(ctx, current));
    const u32 h2 = home_of(ctx, gcall<entry::team_account_find>(ctx, next));
    if (h1 == 0 || h2 == 0) return false;
    return get(h1, lnlogic::owner_id) != current || get(h2, lnlogic::owner_id) != next;
}

void update(CpuContext& ctx, u32 self) {
    if (rd8(entry::hub_input + hub_in::latch(LATCH_END)) == 0) return;
    i32 next = entry::extra_order_flag.get() != 0 ? PHASE_SELECT : PHASE_REDISTRIBUTE;
    if (gcall<entry::home_location_lost>(ctx) != 0) {
        set(self, move_result_phase::game_over, u8{1});
        next = PHASE_GAME_END;
    }
    set(u32{entry::hub_input}, hub_in::requested_phase, next);
    gcall<entry::ui_sound_play>(ctx, SOUND_ACCEPT);
}

// The current team's twin hands its view word over (needs the hub); the groups are looked at
// again whether or not a hub is there, unless the game has just ended.
void leave(CpuContext& ctx, u32 self) {
    if (const u32 h = hub_now())
        if (const u32 twin = owner_replica_find(get(h, hub::current_team))) {
            set(u32{entry::hub_input}, hub_in::forced_view, get(twin, ownrep::value_3));
            set(twin, ownrep::value_3, 0u);
        }
    if (get(self, move_result_phase::game_over) == 0) gcall<entry::location_groups_update_all>(ctx);
}

// The three values' console names, each with the value's place in the component.
template <typename Each>
void console_ints(Each&& each) {
    each(entry::move_result_acting_name.get(), move_result_phase::acting_code.offset);
    each(entry::move_result_other_name.get(), move_result_phase::other_code.offset);
    each(entry::move_result_third_name.get(), move_result_phase::third_value.offset);
}
}  // namespace

// a0 the component (inside the hub): no game over, the three values 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_phase_ctor) {
    const u32 self = ctx.a0();
    set(self, phase::vtable, u32{entry::move_result_phase_vtable});
    set(self, move_result_phase::game_over, u8{0});
    set(self, move_result_phase::acting_code, 0);
    set(self, move_result_phase::other_code, 0);
    set(self, move_result_phase::third_value, 0);
}
GUEST_ENTRY_RULE(move_result_phase_dtor, table move_result_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_phase_dtor) { phase_destroy(ctx, ctx.a0(), entry::move_result_phase_vtable); }
GUEST_ENTRY_RULE(move_result_phase_delete, table move_result_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_phase_delete) { phase_destroy_and_free(ctx, ctx.a0(), entry::move_result_phase_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_phase_enter) { enter(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(move_result_phase_update, table move_result_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_phase_update) { update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(move_result_phase_leave, table move_result_phase_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_phase_leave) { leave(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_status_reset) { status_reset(ctx.a0()); }
// v0 1 when a team's home is held by the other team (or nobody).
GUEST_FUNCTION_ENTRY_UNKNOWN(home_location_lost) { ctx.v0() = home_lost(ctx) ? 1u : 0u; }
// a0 the component: its three values as console integers, and their removal by name. The
// registration makes only the three integer registrations.
GUEST_ENTRY_RULE(move_result_console_register, calls console_add_int console_add_int console_add_int)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_console_register) {
    const u32 self = ctx.a0();
    console_ints([&](u32 name, u32 offset) {
        gcall<entry::console_add_int>(ctx, name, self + offset, INT_MIN_WORD, INT_MAX_WORD, REGISTERED, 0u);
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(move_result_console_remove) {
    console_ints([&](u32 name, u32) { gcall<entry::console_remove_variables>(ctx, name, 0u); });
}

// The status reset is reached by name: our table order gives it no slot of its own.
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x00, move_result_phase_dtor)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x04, move_result_phase_delete)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x08, move_result_phase_update)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x0C, move_result_phase_leave)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x20, move_result_phase_enter)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x30, phase_op_code_8)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(move_result_phase_vtable, 0x3C, phase_op_false)

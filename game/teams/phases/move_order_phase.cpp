// The move order phase: the team confirms its pending units for the move from the source to the
// target location (they leave the source at once, and the automatic or the played battle carries
// the move out) or cancels it and goes back to choosing.
#include "game/teams/phases/phase_common.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/teams/phases/turn_phases.h"
#include "game/toolkit/entry_rule_form.h"

using namespace phase_io;

namespace {
constexpr u32 LATCH_CANCEL = 2, LATCH_AUTO_BATTLE = 12, LATCH_PLAYED_BATTLE = 13;
constexpr i32 PHASE_SELECT = 4, PHASE_PLAYED_BATTLE = 6, PHASE_AUTO_BATTLE = 7;
constexpr u32 VIEW_ORDER = 3;
constexpr u32 STATUS_ORDER = 5;
// Session modes below this one are games on this machine alone, where a battle may be played.
constexpr u32 SESSION_NETWORKED = 2;

bool local_game() { return static_cast<u32>(entry::session_mode.get()) < SESSION_NETWORKED; }

void take_units(u32 source, u32 units) {
    set(source, lnlogic::step_amount, get(source, lnlogic::step_amount) - units);
    set(source, lnlogic::value, static_cast<i32>(static_cast<u32>(get(source, lnlogic::value)) - units));
}

void cancel(CpuContext& ctx, u32 account) {
    set(account, account::pending, 0u);
    gcall<entry::link_node_logic_active_close_a>(ctx);
    request_phase(PHASE_SELECT);
    // The view the team had before the order comes back once.
    const u32 twin = owner_replica_find(get(hub_now(), hub::current_team));
    if (twin != 0) {
        set(u32{entry::hub_input}, hub_in::forced_view, get(twin, ownrep::value_3));
        set(twin, ownrep::value_3, 0u);
    }
    sound(ctx, SOUND_BACK);
}

void update(CpuContext& ctx) {
    const u32 source = source_location(), target = target_location(), account = current_account(ctx);
    const bool local = local_game();
    if (source != 0 && target != 0 && account != 0) {
        const bool automatic = latch(LATCH_AUTO_BATTLE);
        if (automatic || (latch(LATCH_PLAYED_BATTLE) && local)) {
            take_units(source, get(account, account::pending));
            request_phase(automatic ? PHASE_AUTO_BATTLE : PHASE_PLAYED_BATTLE);
            sound(ctx, automatic ? SOUND_STEP : SOUND_ACCEPT);
        } else if (latch(LATCH_CANCEL)) {
            cancel(ctx, account);
        }
    }
    status_set(STATUS_KIND, local ? STATUS_ORDER : 0u);
    status_set(status_value(1), 0);
    status_set(status_value(2), 3);
    status_set(status_value(4), 0);
    status_set(status_value(3), played_here(ctx, current_account(ctx)) ? 1u : 0u);
}
}  // namespace

// a0 the component (inside the hub).
GUEST_FUNCTION_ENTRY_UNKNOWN(move_order_phase_ctor) { set(ctx.a0(), phase::vtable, u32{entry::move_order_phase_vtable}); }
GUEST_ENTRY_RULE(move_order_phase_dtor, table move_order_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_order_phase_dtor) { destroy(ctx, ctx.a0(), entry::move_order_phase_vtable); }
GUEST_ENTRY_RULE(move_order_phase_delete, table move_order_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_order_phase_delete) { destroy_and_free(ctx, ctx.a0(), entry::move_order_phase_vtable); }
// The board looks at the order, and the target's first event links fire.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_order_phase_enter) {
    set(u32{entry::hub_input}, hub_in::forced_view, VIEW_ORDER);
    if (const u32 target = target_location()) gcall<entry::link_node_logic_event_open_a>(ctx, target);
    status_clear();
}
GUEST_ENTRY_RULE(move_order_phase_update, table move_order_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_order_phase_update) { update(ctx); }

GUEST_TABLE_SLOT(move_order_phase_vtable, 0x00, move_order_phase_dtor)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x04, move_order_phase_delete)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x08, move_order_phase_update)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x20, move_order_phase_enter)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x30, phase_op_code_5)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(move_order_phase_vtable, 0x3C, phase_op_false)

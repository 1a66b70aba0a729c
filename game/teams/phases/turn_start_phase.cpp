// The turn start: the turn goes to the next team (or stays, when the keep-turn byte asks), the
// board looks at that team's home and the turn banner opens; the phase waits for the banner.
// Also the helpers the end phases share and the end phases' file statics.
#include "game/teams/phases/end_phases.h"
#include "game/engine/engine.h"
#include "game/libcxx/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/toolkit/entry_rule_form.h"

// Runs the first phase of a team's turn as a pair of calls: enter picks the team and sets the
// scene once, then update polls until the banner is gone. The phase object holds only its table
// word, so results go into the hub, its flags and its input block. Leaving works by request:
// update writes the income phase into the hub input and does not switch phases itself. The status,
// listener and destroy helpers after the namespace have external linkage so that other phases can
// use them.
static_assert(hub::turn_start + turn_start_phase::size <= hub::game_end);

namespace {
constexpr u32 LATCH_END = 0;
// The machine's controller keeps, after the base's words, its planner, the phase it last
// dispatched and two bytes: done, then fast-forward. A new turn lets it act on its own again.
constexpr u32 COMPUTER_FAST_FORWARD = tctrl::size + 9;

u32 hub_now() { return entry::manager_singleton.get(); }

// The order matters: the current team is stored first, because the account lookups below read it
// back from the hub.
void enter(CpuContext& ctx) {
    const u32 h = hub_now();
    const u32 f = entry::hub_flags;
    // The keep-turn byte works once: it is cleared here, so the next entry passes the turn on
    // unless it is set again.
    if (get(f, hub_fl::keep_turn) != 0) {
        entry::turn_advance_marker.set(turn_start_phase::MARKER_KEPT);
        set(f, hub_fl::keep_turn, u8{0});
    } else {
        set(h, hub::current_team, gcall<entry::team_list_find>(ctx, h));
        // Looks up the team just stored, so the fast-forward byte cleared is the incoming team's,
        // not that of the team that has finished.
        const u32 t = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
        if (t != 0 && phase_team_is_machine(ctx, t))
            if (const u32 c = get(t, account::controller)) wr8(c + COMPUTER_FAST_FORWARD, 0);
        entry::turn_advance_marker.set(turn_start_phase::MARKER_PASSED);
    }
    // Done for kept and passed turns alike. A team without an account leaves the previous source
    // location in place.
    if (const u32 t = gcall<entry::team_account_find>(ctx, get(h, hub::current_team)))
        set(u32{entry::hub_input}, hub_in::source_location, get(t, account::home));
    set(u32{entry::hub_input}, hub_in::forced_view, u32{hub::VIEW_MODE_DEFAULT});
    hub_status_clear();
    if (h != 0)
        if (const u32 view = get(h, hub::board_view)) gcall<entry::board_sides_assign>(ctx, view);
    // Must happen before the first update, which takes a banner that is not visible as the end of
    // the phase.
    gcall<entry::turn_banner_open>(ctx);
}

void update(CpuContext& ctx) {
    // The close comes before the visibility test, so a banner that disappears at once lets the
    // same update request the income phase; otherwise a later update does.
    if (rd8(entry::hub_input + hub_in::latch(LATCH_END)) != 0) gcall<entry::turn_banner_close>(ctx);
    if (gcall<entry::turn_banner_visible>(ctx) == 0) set(u32{entry::hub_input}, hub_in::requested_phase, hub::PHASE_INCOME);
}
}  // namespace

void hub_status_clear() {
    for (u32 i = 0; i < hub_st::WORDS; ++i) wr32(entry::hub_status + 4 * i, 0);
}

void hub_status_put(u32 kind, u32 v1, u32 v2, u32 v3, u32 v4) {
    const u32 s = entry::hub_status;
    set(s, hub_status_words::kind, kind);
    wr32(s + hub_status_words::value(1), v1);
    wr32(s + hub_status_words::value(2), v2);
    wr32(s + hub_status_words::value(3), v3);
    wr32(s + hub_status_words::value(4), v4);
}

// Only the low byte of the guest's answer counts: 0x100 reads as false, 0x01 as true.
bool phase_team_is_machine(CpuContext& ctx, u32 acc) {
    return (gcall<entry::team_played_by_computer>(ctx, acc) & 0xFFu) != 0;
}

// Gives the current account unless a machine plays it, then the next one. A current of 0 gives 0
// even when next is set.
u32 phase_listener(CpuContext& ctx, u32 current, u32 next) {
    if (current == 0) return 0;
    return phase_team_is_machine(ctx, current) ? next : current;
}

// Puts the phase's own table back before the base destructor runs, as a C++ destructor does at
// each level of a class.
void phase_destroy(CpuContext& ctx, u32 self, u32 table) {
    set(self, phase::vtable, table);
    gcall<entry::phase_component_dtor>(ctx, self);
}

// The destructor must come first, since it still writes to the object's memory.
void phase_destroy_and_free(CpuContext& ctx, u32 self, u32 table) {
    phase_destroy(ctx, self, table);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 the component (inside the hub).
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_start_phase_ctor) { set(ctx.a0(), phase::vtable, u32{entry::turn_start_phase_vtable}); }
GUEST_ENTRY_RULE(turn_start_phase_dtor, table turn_start_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_start_phase_dtor) { phase_destroy(ctx, ctx.a0(), entry::turn_start_phase_vtable); }
GUEST_ENTRY_RULE(turn_start_phase_delete, table turn_start_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_start_phase_delete) { phase_destroy_and_free(ctx, ctx.a0(), entry::turn_start_phase_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_start_phase_enter) { enter(ctx); }
GUEST_ENTRY_RULE(turn_start_phase_update, table turn_start_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_start_phase_update) { update(ctx); }

GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x00, turn_start_phase_dtor)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x04, turn_start_phase_delete)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x08, turn_start_phase_update)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x20, turn_start_phase_enter)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x30, phase_op_code_10)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(turn_start_phase_vtable, 0x3C, phase_op_false)

// The file's three colours, made only by the start-up's construct call.
GUEST_STATIC_INIT(end_phases_statics) {
    // Without the construct flag the call leaves the colours untouched.
    if (construct) store_scaled_colours(entry::end_phases_colours, entry::end_phases_colour_scale);
}

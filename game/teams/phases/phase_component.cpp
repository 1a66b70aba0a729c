// The phase component base and the refresh phase. The base's operations answer nothing and do
// nothing, except resume, which enters the component as a fresh entry would.
#include "game/teams/phases/phases.h"
#include "game/engine/engine.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/entry_rule_form.h"

void phase_enter_component(CpuContext& ctx, u32 component) {
    if (entry::phase_resume_flag.get() != 0) {
        gcall_virtual(ctx, component, phase::RESUME);
        entry::phase_resume_flag.set(0);
        return;
    }
    gcall_virtual(ctx, component, phase::ENTER);
}

// a0 the component.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_enter) { phase_enter_component(ctx, ctx.a0()); }

// ---- The base ----------------------------------------------------------------------------------
// a0 the component: only the base's own table word goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_component_dtor) { set(ctx.a0(), phase::vtable, u32{entry::phase_component_vtable}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_component_delete) {
    const u32 self = ctx.a0();
    phase_component_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_nothing) {}
// v0 0: the answer of every query a component does not define.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_false) { ctx.v0() = 0; }
// v0 "no step": the answer of a component that does not go through steps.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_no_sub_state) { ctx.v0() = phase::NO_SUB_STATE; }
// a0 the component: a continued turn enters the component like a new one.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_resume_enters) { gcall_virtual(ctx, ctx.a0(), phase::ENTER); }

GUEST_TABLE_SLOT(phase_component_vtable, 0x00, phase_component_dtor)
GUEST_TABLE_SLOT(phase_component_vtable, 0x04, phase_component_delete)
GUEST_TABLE_SLOT(phase_component_vtable, 0x08, phase_op_nothing)
GUEST_TABLE_SLOT(phase_component_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(phase_component_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x20, phase_op_nothing)
GUEST_TABLE_SLOT(phase_component_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(phase_component_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x30, phase_op_false)
GUEST_TABLE_SLOT(phase_component_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(phase_component_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(phase_component_vtable, 0x3C, phase_op_false)

// ---- The refresh phase -------------------------------------------------------------------------
// a0 the component (inside the hub): built in place, not yet refreshed.
GUEST_FUNCTION_ENTRY_UNKNOWN(refresh_phase_ctor) {
    const u32 self = ctx.a0();
    set(self, phase::vtable, u32{entry::refresh_phase_vtable});
    set(self, refresh_phase::refreshed, u8{0});
}
GUEST_ENTRY_RULE(refresh_phase_dtor, table refresh_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(refresh_phase_dtor) {
    set(ctx.a0(), phase::vtable, u32{entry::refresh_phase_vtable});
    phase_component_dtor(ctx, entry);
}
GUEST_ENTRY_RULE(refresh_phase_delete, table refresh_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(refresh_phase_delete) {
    const u32 self = ctx.a0();
    refresh_phase_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(refresh_phase_enter) { set(ctx.a0(), refresh_phase::refreshed, u8{0}); }

GUEST_ENTRY_RULE(refresh_phase_update, table refresh_phase_image_table 0x08)
// The first update rebuilds the board; the next asks for the income phase and rearms, so a turn
// held in this phase keeps refreshing every other frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(refresh_phase_update) {
    const u32 self = ctx.a0();
    if (get(self, refresh_phase::refreshed) == 0) {
        gcall<entry::turn_hub_board_refresh>(ctx, entry::manager_singleton.get());
        set(self, refresh_phase::refreshed, u8{1});
        return;
    }
    set(entry::hub_input, hub_in::requested_phase, hub::PHASE_INCOME);
    set(self, refresh_phase::refreshed, u8{0});
}

GUEST_TABLE_SLOT(refresh_phase_vtable, 0x00, refresh_phase_dtor)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x04, refresh_phase_delete)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x08, refresh_phase_update)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x20, refresh_phase_enter)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x30, phase_op_false)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(refresh_phase_vtable, 0x3C, phase_op_false)

GUEST_STATIC_INIT(phase_component_statics) {
    if (construct) store_scaled_colours(entry::phase_component_colours, entry::phase_component_colour_scale);
}

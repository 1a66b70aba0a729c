// The three phases the controllers follow step by step (site actions, move selection and
// redistribution): their construction, destruction and the answers the controllers ask of them,
// the phase code and the step word. What each phase does on its frames fills the slots still
// marked unknown when those phases are built.
#include "game/teams/phases/phases.h"
#include "game/libcxx/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/toolkit/entry_rule_form.h"

static_assert(hub::site_action + site_action_phase::size <= hub::move_selection &&
              hub::move_selection + move_selection_phase::size <= hub::move_order &&
              hub::redistribution + redistribution_phase::size <= hub::turn_start);

// a0 the component: its step word (the third word of the object).
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_third_word) { ctx.v0() = rd32(ctx.a0() + 8); }
// The phase-code answers: every phase of the turn answers with the code the hub's phase switch
// knows it by.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_2) { ctx.v0() = 2; }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_3) { ctx.v0() = static_cast<u32>(site_action_phase::CODE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_4) { ctx.v0() = static_cast<u32>(move_selection_phase::CODE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_5) { ctx.v0() = 5; }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_6) { ctx.v0() = 6; }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_7) { ctx.v0() = 7; }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_8) { ctx.v0() = 8; }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_9) { ctx.v0() = static_cast<u32>(redistribution_phase::CODE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_10) { ctx.v0() = 10; }
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_op_code_11) { ctx.v0() = 11; }
static_assert(site_action_phase::sub_state.offset == 8);

namespace {
void construct(u32 self, u32 table, u32 name_hash) {
    set(self, phase::vtable, table);
    set(self, phase_steps::name_hash, name_hash);
}
// The class's own table word goes back, then the base's destructor runs.
void destroy(CpuContext& ctx, u32 self, u32 table) {
    set(self, phase::vtable, table);
    gcall<entry::phase_component_dtor>(ctx, self);
}
void destroy_and_free(CpuContext& ctx, u32 self, u32 table) {
    destroy(ctx, self, table);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
}  // namespace

// Each a0 the component (inside the hub).
GUEST_FUNCTION_ENTRY_UNKNOWN(site_action_phase_ctor) {
    construct(ctx.a0(), entry::site_action_phase_vtable, site_action_phase::NAME_HASH);
}
GUEST_ENTRY_RULE(site_action_phase_dtor, table site_action_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(site_action_phase_dtor) { destroy(ctx, ctx.a0(), entry::site_action_phase_vtable); }
GUEST_ENTRY_RULE(site_action_phase_delete, table site_action_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(site_action_phase_delete) { destroy_and_free(ctx, ctx.a0(), entry::site_action_phase_vtable); }

// The wait is the game's, and it has not started.
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_ctor) {
    const u32 self = ctx.a0();
    construct(self, entry::move_selection_phase_vtable, move_selection_phase::NAME_HASH);
    constant_field_copy(self, move_selection_phase::wait_duration, entry::move_selection_wait_duration);
    set(self, move_selection_phase::wait_timer, 0.0f);
}
GUEST_ENTRY_RULE(move_selection_phase_dtor, table move_selection_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_dtor) { destroy(ctx, ctx.a0(), entry::move_selection_phase_vtable); }
GUEST_ENTRY_RULE(move_selection_phase_delete, table move_selection_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(move_selection_phase_delete) {
    destroy_and_free(ctx, ctx.a0(), entry::move_selection_phase_vtable);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(redistribution_phase_ctor) {
    construct(ctx.a0(), entry::redistribution_phase_vtable, redistribution_phase::NAME_HASH);
}
GUEST_ENTRY_RULE(redistribution_phase_dtor, table redistribution_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(redistribution_phase_dtor) { destroy(ctx, ctx.a0(), entry::redistribution_phase_vtable); }
GUEST_ENTRY_RULE(redistribution_phase_delete, table redistribution_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(redistribution_phase_delete) {
    destroy_and_free(ctx, ctx.a0(), entry::redistribution_phase_vtable);
}

// The tables. The frame, entry, leave and query slots are each phase's own work and are not
// built yet; the income terms are the base's. The move selection's controllers key on its step
// word through the second step query too (its answers are 0 to 3).
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x00, site_action_phase_dtor)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x04, site_action_phase_delete)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x08, site_action_phase_update)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x0C, site_action_phase_reset)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x10, phase_op_true)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x14, phase_op_true)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x18, phase_op_true)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x20, site_action_phase_enter)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x24, site_action_phase_reset)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x30, phase_op_code_3)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x34, phase_op_third_word)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(site_action_phase_vtable, 0x3C, phase_op_false)

GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x00, move_selection_phase_dtor)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x04, move_selection_phase_delete)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x08, move_selection_phase_update)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x0C, move_selection_phase_leave)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x10, phase_op_true)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x14, phase_op_true)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x18, phase_op_true)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x20, move_selection_phase_enter)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x24, move_selection_phase_resume)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x30, phase_op_code_4)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x34, phase_op_third_word)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x38, phase_op_third_word)
GUEST_TABLE_SLOT(move_selection_phase_vtable, 0x3C, phase_op_false)

GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x00, redistribution_phase_dtor)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x04, redistribution_phase_delete)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x08, redistribution_phase_update)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x20, redistribution_phase_enter)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x30, phase_op_code_9)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x34, phase_op_third_word)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(redistribution_phase_vtable, 0x3C, phase_op_false)

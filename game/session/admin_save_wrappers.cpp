// The front end's way into the save operations: nothing starts while an operation is under way,
// and the automatic save needs three things at once (the game wants saves, the profile holds
// unsaved changes, the memory stick answers). Two read-only console variables show the state.
#include "game/session/admin.h"
#include "game/console/services/entries.h"
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"

namespace {
constexpr u32 SAVE_RUNNING = 1;
constexpr u32 SAVE_NOT_WANTED = 5;  // the automatic save was skipped
constexpr u32 INT_LOWEST = 0x80000000u, INT_HIGHEST = 0x7FFFFFFFu;

bool idle() { return entry::save_op_state.get() != SAVE_RUNNING; }
u32 profile() { return entry::save_record; }

void write_auto(CpuContext& ctx) {
    if (!idle()) return;
    if (entry::save_allowed.get() != 0 && get(profile(), save_rec::dirty) != 0) {
        if (entry::save_variant_byte.get() != 0) gcall<entry::save_start>(ctx, profile());
        else gcall<entry::save_start_list>(ctx, profile());
        return;
    }
    entry::save_op_state.set(SAVE_NOT_WANTED);
}
}  // namespace

// Forgets the save slot the next automatic save would write to.
GUEST_FUNCTION_DIRECT(save_pending_clear_call) { gcall<entry::save_autosave_forget>(ctx); }

GUEST_FUNCTION_DIRECT(save_start_if_idle) {
    if (idle()) gcall<entry::save_start>(ctx, profile());
}

// The guarded automatic save, after a round and from the front end.
GUEST_FUNCTION(save_write_if_ready, 0x08B36D04) {
    if (entry::save_allowed.get() == 0) return;
    if (gcall<entry::save_medium_ready>(ctx) == 0) return;
    if (gcall<entry::save_autosave_ready>(ctx) == 0) return;
    write_auto(ctx);
}

GUEST_FUNCTION_DIRECT(save_write_auto) { write_auto(ctx); }

GUEST_FUNCTION_DIRECT(load_start_if_idle) {
    if (idle()) gcall<entry::load_start>(ctx, profile());
}

GUEST_FUNCTION_DIRECT(save_poll_if_idle) {
    if (idle()) gcall<entry::save_op_update>(ctx, entry::save_op_state.get());
}

// The save state and the save variant, as session-scoped variables that a console line cannot set.
GUEST_FUNCTION_DIRECT(register_save_variables) {
    const u32 state_name = entry::save_state_name_ref.get(), variant_name = entry::save_variant_name_ref.get();
    gcall<entry::console_add_int>(ctx, state_name, entry::save_op_state.addr, INT_LOWEST, INT_HIGHEST,
                                  admin::SESSION_SCOPED, 0u);
    gcall<entry::console_set_flag>(ctx, state_name);
    gcall<entry::console_set_help>(ctx, state_name, entry::save_state_help);
    gcall<entry::console_add_bool>(ctx, variant_name, entry::save_variant_byte.addr, admin::SESSION_SCOPED, 0u);
    gcall<entry::console_set_flag>(ctx, variant_name);
}

// The file's colour copies.
GUEST_STATIC_INIT(save_helpers_colours_init) {
    if (construct) store_scaled_colours(entry::save_helpers_colours, entry::save_helpers_colour_scale);
}

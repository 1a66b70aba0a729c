// One-line operations of the page class and of the control base that the UI core and the
// screens reach through the classes' tables: the page's focus reset and its four spare words,
// the control's focus and blur commands and its active byte, and the slots that answer 0.
#include "game/ui/controls/ui_control.h"

// ---- Pages -------------------------------------------------------------------------------------
// a0 page: no focused control, and none asked for.
GUEST_FUNCTION_ENTRY_UNKNOWN(page_focus_clear) {
    const u32 p = ctx.a0();
    set(p, ui_object::focus_widget, 0u);
    set(p, ui_object::focus_id, 0);
}

namespace {
u32 page_word(u32 p, u32 i) { return rd32(p + ui_object::record_words + 4 * i); }
void page_word_put(u32 p, u32 i, u32 v) { wr32(p + ui_object::record_words + 4 * i, v); }
}  // namespace

// a0 page: v0 its first, second or third spare word.
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word0_get) { ctx.v0() = page_word(ctx.a0(), 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word1_get) { ctx.v0() = page_word(ctx.a0(), 1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word2_get) { ctx.v0() = page_word(ctx.a0(), 2); }
// a0 page, a1 value: stored into its first to fourth spare word.
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word0_set) { page_word_put(ctx.a0(), 0, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word1_set) { page_word_put(ctx.a0(), 1, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word2_set) { page_word_put(ctx.a0(), 2, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word3_set) { page_word_put(ctx.a0(), 3, ctx.a1()); }
// a0 page: v0 its fourth spare word, or its id while that word is 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(page_word3_or_id) {
    const u32 p = ctx.a0();
    const u32 w = page_word(p, 3);
    ctx.v0() = w != 0 ? w : get(p, widget::id);
}

// ---- Controls ----------------------------------------------------------------------------------
// a0 control: v0 1 whatever the console says; its focus command ran with its own argument.
GUEST_FUNCTION_ENTRY_UNKNOWN(control_focus_command_run) {
    gcall<entry::ui_console_command_run>(ctx, ctx.a0() + ui_control::focus_command, 0u, 0u);
    ctx.v0() = 1;
}
// a0 control: v0 1 whatever the console says; its blur command ran with its own argument.
GUEST_FUNCTION_ENTRY_UNKNOWN(control_blur_command_run) {
    gcall<entry::ui_console_command_run>(ctx, ctx.a0() + ui_control::blur_command, 0u, 0u);
    ctx.v0() = 1;
}
// a0 control, a1 active (its low byte): stored.
GUEST_FUNCTION_ENTRY_UNKNOWN(control_active_set) { set(ctx.a0(), ui_control::active, (u8)(ctx.a1() & 0xFFu)); }

// ---- Every class ---------------------------------------------------------------------------------
// The slots of the widget, page and control tables that only answer no: v0 0, nothing changed.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_value_false) { ctx.v0() = 0; }

// Pad input of the UI entries: the action bits read from the UI's binding record, the one-frame
// input swallow after a focus change, and the on-screen keyboard requests of text controls.
#include <string_view>
#include "game/ui/core/entries.h"
#include "game/ui/core/own_texts.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/module/ui_module.h"
#include "game/ui/objects/entries.h"

namespace {
using namespace ui_module;
constexpr u32 RECORD_SIZE = 24;       // one UI binding record
constexpr u32 PRESSED_AND_HELD = 30;  // logical inputs 0-14 pressed, 15-29 held
constexpr u32 PAIR_SPAN = 15;
constexpr u32 EXTRA_A = 31, EXTRA_B = 32;  // bits 30 and 31
// Our values where the image's are not known: the two extra inputs give their bits, a stick
// counts as a direction past half its travel, and a keyboard request without a description of
// its own shows this one (16-bit units, as the keyboard takes it).
constexpr bool EXTRA_BITS = true;
constexpr float AXIS_HIGH = 0.5f, AXIS_LOW = -0.5f;
constexpr std::u16string_view KEYBOARD_DESCRIPTION = u"Enter text";
constexpr u32 AXIS_X = 33, AXIS_Y = 34;
constexpr u32 HELD_UP = 0x8000, HELD_DOWN = 0x10000, HELD_LEFT = 0x20000, HELD_RIGHT = 0x40000;
constexpr u32 PRESSED_UP = 0x1, PRESSED_DOWN = 0x2, PRESSED_LEFT = 0x4, PRESSED_RIGHT = 0x8;
constexpr u32 FOCUS_FLAG_BIT = 0x2;  // the page bit shown on the console while it has the focus

// The binding record the current entry reads, or 0 when it reads none.
u32 entry_record() {
    const u32 records = entry::ui_mapping.get(), e = current_entry();
    if (records == 0 || e == 0) return 0;
    const i32 index = get(e, ui_entry::input_index);
    // The array's own count word (in front of it) bounds the index.
    if (index < 0 || (u32)index >= rd32(records - 4u)) return 0;
    return records + RECORD_SIZE * (u32)index;
}

float input_value(CpuContext& ctx, u32 record, u32 i) {
    return record == 0 ? 0.0f : gcall_f<entry::binding_set_value>(ctx, record, i);
}
bool pressed(CpuContext& ctx, u32 i) { return gcall<entry::ui_input_pressed>(ctx, i) != 0; }
}  // namespace

// a0 all (byte): the next input step of every entry (or, when 0, of the current one) reads no
// buttons.
// The UI frame swallows input third, after asking whether the console is open and has the pad.
GUEST_ENTRY_RULE(ui_entry_clear_flag17, call ui_frame_update 3)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_clear_flag17) {
    if ((ctx.a0() & 0xFFu) != 0) {
        const u32 first = entry::ui_entries.get();
        if (first == 0) return;
        const u32 n = entry::ui_entry_count.get();
        for (u32 i = 0; i < n; ++i) set(first + ui_entry::size * i, ui_entry::input_armed, (u8)0);
        return;
    }
    if (const u32 e = current_entry()) set(e, ui_entry::input_armed, (u8)0);
}

// a0 logical input; v0 1 when the current entry's binding record gives it a value other than 0.0.
GUEST_FUNCTION_DIRECT(ui_input_pressed) {
    const u32 record = entry_record();
    u32 r = 0;
    if (record != 0) r = gcall_f<entry::binding_set_value>(ctx, record, ctx.a0()) != 0.0f ? 1u : 0u;
    ctx.v0() = r;
}

// v0 the current entry's action bits: at most one logical input (the lowest-numbered), with its
// pressed and its held bit; the stick counts as the four directions.
// The input step reads the buttons in its one call before the entry update that ends it.
GUEST_ENTRY_RULE(ui_buttons_read, call ui_entry_input_step -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_buttons_read) {
    u32 mask = 0;
    for (u32 i = 0; i < PRESSED_AND_HELD; ++i)
        if (pressed(ctx, i)) mask |= 1u << i;
    if (EXTRA_BITS) {
        if (pressed(ctx, EXTRA_A)) mask |= 1u << 30;
        if (pressed(ctx, EXTRA_B)) mask |= 1u << 31;
    }
    const u32 record = entry_record();
    const float x = input_value(ctx, record, AXIS_X), y = input_value(ctx, record, AXIS_Y);
    const float hi = AXIS_HIGH;
    const auto lo = [] { return AXIS_LOW; };
    const float px = entry::ui_prev_axis_x.get(), py = entry::ui_prev_axis_y.get();
    // A pressed direction only in the step in which the stick goes past its threshold.
    if (x > hi) {
        mask |= HELD_RIGHT | (hi > px ? PRESSED_RIGHT : 0u);
    } else if (x < lo()) {
        mask |= HELD_LEFT | (lo() < px ? PRESSED_LEFT : 0u);
    }
    if (y > hi) {
        mask |= HELD_DOWN | (hi > py ? PRESSED_DOWN : 0u);
    } else if (y < lo()) {
        mask |= HELD_UP | (lo() < py ? PRESSED_UP : 0u);
    }
    entry::ui_prev_axis_x.set(x);
    entry::ui_prev_axis_y.set(y);
    u32 r = mask;
    for (u32 k = 0; k < PAIR_SPAN; ++k) {
        const u32 pair = (1u << k) | (1u << (k + PAIR_SPAN));
        if ((mask & pair) != 0) {
            r = mask & pair;
            break;
        }
    }
    ctx.v0() = r;
}

// a0 entry index (the current one): shows the focused page on the console, reads this step's
// buttons (none while a system dialog runs or the step after a swallow) and runs the entry's
// update with them.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_input_step) {
    entry::ui_input_claim.set(0);
    entry::ui_focus_flag_readout.set(0);
    const u32 e = current_entry();
    if (e != 0) {
        const u32 f = (u32)get(e, ui_entry::screen_index);
        if (const u32 p = page_at(f)) {
            entry::ui_focus_flag_readout.set((get(p, ui_object::ui_flags) & FOCUS_FLAG_BIT) != 0 ? 1 : 0);
            entry::ui_focus_readout.set(get(p, widget::id));
        }
    }
    if (entry::ui_entries.get() == 0 || e == 0) return;
    u32 buttons = 0;
    if ((gcall<entry::ui_no_dialog_busy>(ctx) & 0xFFu) != 0 && get(e, ui_entry::input_armed) != 0)
        buttons = gcall<entry::ui_buttons_read>(ctx);
    set(e, ui_entry::last_buttons, buttons);
    set(e, ui_entry::input_armed, (u8)1);
    gcall<entry::ui_entry_update>(ctx, buttons);
}

// a0 widget id, a1 its UTF-16 text buffer, a2 the text's longest length, a3 the description or 0:
// records the request on the current entry and starts the on-screen keyboard. A request while
// another is pending on the entry is refused: the keyboard's work copy of the first would be lost.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_keyboard_open) {
    const u32 e = current_entry();
    if (e == 0) return;
    const u32 id = ctx.a0(), text = ctx.a1(), max_len = ctx.a2();
    if (get(e, ui_entry::dialog_widget_id) != 0) {
        log_printf("ui: keyboard request of widget %u refused: widget %u is still editing", id,
                   get(e, ui_entry::dialog_widget_id));
        return;
    }
    set(e, ui_entry::dialog_widget_id, id);
    const u32 desc = ctx.a3() != 0 ? ctx.a3() : ui_texts::put(entry::ui_keyboard_description, KEYBOARD_DESCRIPTION);
    gcall<entry::ui_text_field_edit>(ctx, desc, text, max_len);
}

// Steps the current entry's keyboard request: once the dialog is done, the text goes back into the
// requester's buffer, the requester (when it still exists) hears of it, and the request ends.
// The entry update ends with this step.
GUEST_ENTRY_RULE(ui_dialog_step, call ui_entry_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_dialog_step) {
    const u32 e = current_entry();
    if (e == 0 || get(e, ui_entry::dialog_widget_id) == 0) return;
    gcall<entry::ui_sysdlg_update>(ctx);
    if ((gcall<entry::ui_dialog_idle>(ctx) & 0xFFu) == 0) return;
    gcall<entry::ui_text_field_edit_finish>(ctx);
    if (const u32 w = gcall<entry::ui_widget_find_by_id>(ctx, get(e, ui_entry::dialog_widget_id)))
        ui_widgets::call_at_slot(ctx, w, entry::widget_keyboard_done_slot.get());
    set(e, ui_entry::dialog_widget_id, 0u);
}

// Helpers the UI widget system gets from the platform layer: its input mapping and entry
// array, the confirm-button test, editing a text field with the on-screen keyboard, and the
// black background (plus an overlay widget) drawn behind an active system dialog.
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"

namespace {
constexpr u32 MAPPING_SIZE = 24;
constexpr u32 MAPPING_ACTIONS = 35;
constexpr u32 UI_ENTRY_SIZE = 40;
constexpr u32 ARRAY_LIMIT = 1u << 16;

struct Binding {
    u32 action, source;
};
// Each source bound twice: once in mode 2 and once, fifteen actions further on, in mode 0.
constexpr Binding BINDINGS[] = {{0, 0x1CF},  {1, 0x1D0},  {2, 0x1D1}, {3, 0x1D2}, {4, 0x1C3}, {5, 0x1C5},
                                {6, 0x1C6},  {8, 0x1CA},  {9, 0x1C9}, {10, 0x1CB}, {11, 0x1CC}, {14, 0x1C4}};
constexpr u32 SECOND_SET = 15;
constexpr u32 PAIR_ACTION = 30;
constexpr u32 PAIR_SOURCE = 0x1CA;

// An array from operator new[] with its element count in the word in front: destroys the
// elements from the last to the first, then frees it.
void array_destroy(CpuContext& ctx, u32 first, u32 elem_size, void (*destroy)(CpuContext&, u32)) {
    const u32 count = rd32(first - 4u);
    LoopBound bound("UI array elements", ARRAY_LIMIT);
    for (u32 i = count; i-- > 0;) {
        bound.step();
        destroy(ctx, first + elem_size * i);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4u);
}

// The first element of a new one-element array (count word in front).
u32 array_one(CpuContext& ctx, u32 elem_size) {
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, elem_size + 4u);
    wr32(block, 1);
    return block + 4u;
}
}  // namespace

// ---- Controller mapping and entries ------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_input_mapping_create) {
    if (entry::ui_mapping.get() != 0) return;
    const u32 m = array_one(ctx, MAPPING_SIZE);
    gcall<entry::binding_set_construct>(ctx, m);
    entry::ui_mapping.set(m);
    gcall<entry::binding_set_init>(ctx, m, MAPPING_ACTIONS);
    const float scale = entry::ui_binding_scale.get();
    for (const Binding& b : BINDINGS) gcall<entry::binding_set_add_button>(ctx, m, b.action, b.source, 2u, scale);
    for (const Binding& b : BINDINGS) gcall<entry::binding_set_add_button>(ctx, m, b.action + SECOND_SET, b.source, 0u, scale);
    gcall<entry::binding_set_add_button_axis>(ctx, m, PAIR_ACTION, PAIR_SOURCE, 0u, 0u, scale, scale);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(ui_input_mapping_destroy) {
    const u32 m = entry::ui_mapping.get();
    if (m == 0) return;
    array_destroy(ctx, m, MAPPING_SIZE, [](CpuContext& c, u32 e) { gcall<entry::binding_set_destroy>(c, e); });
    entry::ui_mapping.set(0);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entries_destroy) {
    const u32 first = entry::ui_entries.get();
    if (first != 0) array_destroy(ctx, first, UI_ENTRY_SIZE, [](CpuContext& c, u32 e) { gcall<entry::ui_entry_destroy>(c, e); });
    entry::ui_entries.set(0);
    entry::ui_entry_index.set(0);
    entry::ui_entry_count.set(0);
    entry::ui_entries_exist.set(0);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entries_create) {
    gcall<entry::ui_entries_destroy>(ctx);
    const u32 first = array_one(ctx, UI_ENTRY_SIZE);
    gcall<entry::ui_entry_construct>(ctx, first);
    entry::ui_entries.set(first);
    entry::ui_entry_count.set(1);
    entry::ui_entry_index.set(0);
    entry::ui_entries_exist.set(1);
}

// ---- Small answers ------------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_platform_true) { ctx.v0() = 1; }
// Three identical empty routines in the image; one is known so far.
GUEST_ENTRY_RULE(ui_platform_nop, call ui_draw_layers 1, call ui_draw_layers -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_platform_nop) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_no_dialog_busy) { ctx.v0() = gcall<entry::sysdlg_busy>(ctx) == 0 ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_sysdlg_update) { ctx.v0() = gcall<entry::sysdlg_update>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_dialog_idle) { ctx.v0() = entry::sysdlg_result.get() != 1 ? 1u : 0u; }

// a0 buttons now, a1 buttons before: CROSS (with the 0x20000000 bit) newly down.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_cross_pressed) {
    constexpr u32 CROSS = 0x4000, NOW_MASK = 0x20000000u | CROSS;
    ctx.v0() = (ctx.a0() & NOW_MASK) == NOW_MASK && (ctx.a1() & CROSS) == 0 ? 1u : 0u;
}

namespace ui_pair {
constexpr Field<u32, 0> first;
constexpr Field<u32, 4> second;
}  // namespace ui_pair
// a0 pair: both words set to the default scale. The UI module's start and the entries' layout
// each end with it.
GUEST_ENTRY_RULE(ui_pair_set_default, call ui_init -1, call ui_entries_layout -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_pair_set_default) {

    const u32 bits = rd32(entry::ui_pair_default.addr);
    set(ctx.a0(), ui_pair::first, bits);
    set(ctx.a0(), ui_pair::second, bits);
}

// ---- Backdrop and overlay while a system dialog is up -----------------------------------------------------
namespace {
constexpr u32 QUAD_COLOUR = 64;
constexpr u32 QUAD_WORD_84 = 84;
constexpr u32 BACKDROP_COLOUR = 0xFF000000u;

void draw_backdrop(CpuContext& ctx) {
    const u32 quad = entry::backdrop_quad;
    entry::backdrop_quad_mark.set(-1);
    gcall<entry::sprite2d_set_rect>(ctx, quad, 0.0f, 0.0f, entry::backdrop_width.get(), entry::backdrop_height.get());
    wr32(quad + QUAD_COLOUR, BACKDROP_COLOUR);
    wr32(quad + QUAD_WORD_84, 0);
    gcall<entry::sprite2d_draw>(ctx, quad, 1u);
    gcall<entry::gfx_reset_render_mode>(ctx);
}
}  // namespace

// v0 = 1 when no dialog is up, else 0 (the backdrop was drawn or the overlay updated).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_dialog_overlay_frame) {
    if (entry::backdrop_ready.get() == 0) {
        entry::overlay_word_addr.set(entry::sysdlg_title_record.addr);
        entry::backdrop_ready.set(1);
    }
    const u32 word = entry::overlay_word_addr.get();
    if (gcall<entry::sysdlg_busy>(ctx) == 0) {
        if (entry::overlay_widget.get() != 0) {
            gcall<entry::ui_object_show_overlay>(ctx, rd32(word));
            entry::overlay_widget.set(0);
        }
        return void(ctx.v0() = 1);
    }
    if (rd32(word) == 0) {
        draw_backdrop(ctx);
        return void(ctx.v0() = 0);
    }
    const u32 widget = entry::overlay_widget.get();
    if (widget != 0) {
        gcall_virtual(ctx, widget, 0x10_vb, entry::game_delta.get());
        gcall_virtual(ctx, widget, 0x08_vb, 2u);
        return void(ctx.v0() = 0);
    }
    // The popup just opened is the overlay (found by the key it was opened with, in this entry).
    if (gcall<entry::ui_object_dismiss>(ctx, rd32(word), 0u) != 0) entry::overlay_widget.set(gcall<entry::ui_object_find>(ctx, rd32(word), 1u));
    // No overlay came of it: forget the object so the next frames only draw the backdrop.
    if (entry::overlay_widget.get() == 0) wr32(word, 0);
    draw_backdrop(ctx);
    ctx.v0() = 0;
}

// ---- Text-field editing through the on-screen keyboard ----------------------------------------------------
namespace {
constexpr u32 OSK_INPUT_CLASS = 4;
// Units of the field being edited (its maximum length plus the terminator). Every copy between
// the field and the keyboard's buffer stays within it.
u32 g_edit_units = 0;
}  // namespace

// a0 description, a1 the field's UTF-16 text, a2 its maximum length; v0 = the keyboard start's result.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_field_edit) {
    const u32 desc = ctx.a0(), field = ctx.a1();
    // A length whose buffer size would not fit in 32 bits asks for the largest size, which the
    // allocator refuses loudly instead of handing out a short buffer.
    const u32 max_len = ctx.a2() > 0x7FFFFFFEu ? 0x7FFFFFFEu : ctx.a2();
    const u32 units = max_len + 1u;
    entry::edit_active.set(1);
    entry::edit_field.set(field);
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, units * 2u);
    entry::edit_copy.set(copy);
    g_edit_units = units;
    wstr::copy_within(copy, field, units);
    ctx.v0() = gcall<entry::sysdlg_osk_open>(ctx, desc, field, copy, units, OSK_INPUT_CLASS);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_field_edit_finish) {
    entry::edit_active.set(0);
    const u32 copy = entry::edit_copy.get(), field = entry::edit_field.get();
    if (copy != 0 && field != 0) wstr::copy_within(field, copy, g_edit_units);
    gcall<entry::cxx_operator_delete_array>(ctx, copy);
    entry::edit_copy.set(0);
    entry::edit_field.set(0);
}

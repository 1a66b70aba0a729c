// The text list: construction, destruction, copy and its layout record; its rows (text widgets
// it owns) and their refill from the row command's console output every frame; the selection
// kept across the refill; the rows laid out under the scrolled view; the arrows and the scroll
// bar; the draw with the selected row pulsing; the pad and pointer input with auto-repeat; and
// the hooks by which it opens, closes, runs its commands and obeys list commands.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include <cmath>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/ui/controls/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "runtime/core/guest_memory.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/ui/controls/text_list.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace uc = ui_control;
namespace tl = text_list;
namespace tw = text_widget;
using ui_widgets::call_at_slot;
constexpr u32 VERSION_NO_SIZE = 11, VERSION_SCALE = 7, VERSION_PARAM_A = 8, VERSION_FLAGS = 1, VERSION_COMMANDS = 2,
              VERSION_ROW_COMMAND = 3, VERSION_ARROWS = 4, VERSION_REPEAT = 5, VERSION_PARAM_B = 6, VERSION_VARIABLE = 9,
              VERSION_SCROLL_BAR = 10, VERSION_OPTIONS = 12;
constexpr u32 STYLE_BYTES = 256;
constexpr u32 INDEX_UNITS = 12;  // the text a row index is written into
constexpr u32 MARGIN_SHIFT = 2, MARGIN_MASK = 0xFF << MARGIN_SHIFT;
constexpr u32 UP_PRESSED = 0x1, DOWN_PRESSED = 0x2, UP_HELD = 0x8000, DOWN_HELD = 0x10000;
constexpr u32 POINTER_HELD = 0x80000000u;
constexpr u32 CONFIRM = 0x10;
constexpr u32 SOUND_MOVE = 0, SOUND_REFUSED = 4;
// The anchor numbers a row takes with a scale flag of the list: 3 with the flag of the same axis,
// 4 with the other axis's. Which ways of following the parent they select is the image's (the
// placement asks its words), as for the numbers the layout records on the disc carry.
constexpr u32 ANCHOR_SAME_AXIS = 3, ANCHOR_OTHER_AXIS = 4;
LogOnce g_rows_refused_logged, g_text_refused_logged;

u32 own_id(u32 l) { return get(l, widget::id); }
float unit() { return entry::text_list_unit.get(); }
u32 layout_rect(u32 l) { return l + widget::rect; }
float as_float(u32 v) { return u32_to_f32(v); }
// A float turned to a whole number away from zero by the bias, saturating at the 32-bit ends.
i32 rounded(float v, float bias) {
    const float r = v >= 0.0f ? v + bias : v - bias;
    if (!(r == r)) return 0;
    if (r >= 2147483647.0f) return 2147483647;
    if (r <= -2147483648.0f) return (-2147483647 - 1);
    return (i32)r;
}

// The row height for the list's rectangle; 0 rows in view give rows of no height.
void row_height_update(u32 l) {
    const u32 n = get(l, tl::visible_rows);
    set(l, tl::row_height, n != 0 ? corners::height(layout_rect(l)) / as_float(n) : 0.0f);
}

// The string setter: a copy of `text` (or nothing for a null text) in place of what it held.
void style_set(CpuContext& ctx, u32 rec, u32 text) {
    if (get(rec, padded_string::data) != 0 && get(rec, padded_string::data) == text) return;
    ui_widgets::padded_free(ctx, rec);
    if (text == 0) return;
    heap_string_set(ctx, rec, text);
}

void post(CpuContext& ctx, u32 l, u32 kind, u32 value) {
    gcall<entry::ui_event_post_fields>(ctx, (u32)ui_event::TO_PEERS, own_id(l), kind, tl::TYPE, value);
}
void selection_post(CpuContext& ctx, u32 l) { post(ctx, l, tl::EV_SELECTION, (u32)get(l, tl::selection)); }

u32 hit(CpuContext& ctx, u32 w, u32 point) { return call_at_slot(ctx, w, entry::widget_hit_test_slot.get(), point); }

void flags_put(CpuContext& ctx, u32 w, u32 bits, bool on) { gcall<entry::widget_flags_set>(ctx, w, bits, on ? 1u : 0u); }

// The packed form of four float channels, R in the top byte.
u32 pack(const float c[4]) {
    const float scale = entry::text_list_colour_scale.get(), half = entry::text_list_round.get();
    u32 v = 0;
    for (u32 k = 0; k < 4; ++k) v = (v << 8) | ((u32)std::clamp(rounded(c[k] * scale, half), 0, 255) & 0xFFu);
    return v;
}
u32 pack_at(u32 at) {
    float c[4];
    for (u32 k = 0; k < 4; ++k) c[k] = rdf(at + 4 * k);
    return pack(c);
}
void highlight_unpack(u32 l, u32 packed) {
    const float s = entry::text_list_byte_unit.get();
    for (u32 k = 0; k < 4; ++k) wrf(l + tl::highlight + 4 * k, as_float((packed >> (24 - 8 * k)) & 0xFFu) * s);
}
}  // namespace

// ---- Construction, destruction -----------------------------------------------------------------
// a0 list: a control of type 2005 with no rows, nothing selected, one row in view and the image's
// defaults for the timings, the highlight and the scales.
// Found as the one routine of the image that writes 2005, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(ui_text_list_init, stores a0+4 0x7D5)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_init) {
    const u32 l = ctx.a0();
    gcall<entry::screen_base_init>(ctx, l);
    set(l, widget::vtable, entry::text_list_vtable.get());
    guest_fill(l + uc::size, 0, tl::size - uc::size);
    const float one = unit();
    set(l, tl::repeat_delay, entry::text_list_repeat_delay_default.get());
    set(l, tl::repeat_interval, entry::text_list_repeat_interval_default.get());
    for (u32 k = 0; k < 4; ++k) wrf(l + tl::highlight + 4 * k, one);
    set(l, tl::flash_time, entry::text_list_flash_time_default.get());
    set(l, tl::selection, -1);
    set(l, tl::saved_selection, -1);
    set(l, tl::visible_rows, 1u);
    set(l, tl::text_scale, one);
    set(l, tl::shown_text_scale, one);
    set(l, tl::row_param_a, one);
    set(l, tl::pulse, one);
    gcall<entry::ui_string_init>(ctx, l + tl::variable);
    set(l, widget::type_id, tl::TYPE);
}

// a0 list: its rows (nothing selected or filled afterwards), both arrays freed.
// The destructor's first step.
GUEST_ENTRY_RULE(ui_text_list_rows_free, call ui_text_list_destroy 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_rows_free) {
    const u32 l = ctx.a0();
    const u32 first = get(l, tl::rows), rects = get(l, tl::row_rects);
    if (first == 0 && rects == 0) return;
    set(l, tl::selection, -1);
    set(l, tl::row_count, 0u);
    if (first != 0) {
        for (u32 i = get(l, tl::max_rows); i-- > 0;) gcall<entry::text_widget_destroy>(ctx, first + i * tw::size);
        gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
    }
    if (rects != 0) gcall<entry::cxx_operator_delete_array>(ctx, rects);
    set(l, tl::rows, 0u);
    set(l, tl::row_rects, 0u);
}

// a0 list: destroyed (rows, texts, commands, variable, style), then the control base.
GUEST_ENTRY_RULE(ui_text_list_destroy, table text_list_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_destroy) {
    const u32 l = ctx.a0();
    set(l, widget::vtable, entry::text_list_vtable.get());
    gcall<entry::ui_text_list_rows_free>(ctx, l);
    ui_widgets::padded_free(ctx, l + tl::row_command + ui_command::argument);
    ui_widgets::padded_free(ctx, l + tl::row_command + ui_command::command);
    gcall<entry::command_action_list_destroy>(ctx, l + tl::commands);
    ui_widgets::padded_free(ctx, l + tl::variable + cvar_binding::name);
    ui_widgets::padded_free(ctx, l + tl::row_style);
    gcall<entry::ui_control_destroy>(ctx, l);
}
GUEST_ENTRY_RULE(ui_text_list_destroy_and_free, table text_list_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_destroy_and_free) {
    const u32 l = ctx.a0();
    gcall<entry::ui_text_list_destroy>(ctx, l);
    gcall<entry::cxx_operator_delete>(ctx, l);
}

// ---- Rows ----------------------------------------------------------------------------------------
// a0 list, a1 count (at most the cap): that many fresh rows, each styled, coloured and scaled as
// the list says and laid out one row high across the list; the old rows go.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_rows_build) {
    const u32 l = ctx.a0(), n = std::min(ctx.a1(), tl::ROWS_CAP);
    const u32 first = gcall<entry::ui_widget_array_create>(ctx, n);
    u32 rects = 0;
    if (n != 0) {
        rects = gcall<entry::cxx_operator_new_array>(ctx, n * tl::RECT_SIZE);
        guest_fill(rects, 0, n * tl::RECT_SIZE);
    }
    gcall<entry::ui_text_list_rows_free>(ctx, l);
    const u32 lr = layout_rect(l), sf = get(l, widget::scale_flags);
    GuestFrame frame(ctx, 16);
    const u32 r = frame.at(0);
    for (u32 i = 0; i < n; ++i) {
        const u32 row = first + i * tw::size;
        gcall<entry::text_widget_font_set>(ctx, row, get(l + tl::row_style, padded_string::data));
        set(row, widget::parent, l);
        set(row, tw::options, get(l, tl::text_flags));
        for (u32 k = 0; k < 4; ++k) wr32(row + widget::colour + 4 * k, rd32(l + widget::colour + 4 * k));
        set(row, tw::line_spacing, get(l, tl::row_param_a));
        set(row, tw::scroll_speed, get(l, tl::row_param_b));
        set(row, tw::scale, get(l, tl::shown_text_scale));
        const float x0 = rdf(row + widget::rect), y0 = rdf(row + widget::rect + 4);
        wrf(r, x0), wrf(r + 4, y0), wrf(r + 8, x0 + std::fabs(rdf(lr + 8) - x0)), wrf(r + 12, y0 + get(l, tl::row_height));
        call_at_slot(ctx, row, entry::widget_set_rect_slot.get(), r);
        u32 flags = 0;
        if ((sf & widget::SF_X_BY_X) != 0) flags |= widget::SF_X_BY_X, set(row, widget::anchor_x, ANCHOR_SAME_AXIS);
        else if ((sf & widget::SF_X_BY_Y) != 0) flags |= widget::SF_X_BY_Y, set(row, widget::anchor_x, ANCHOR_OTHER_AXIS);
        if ((sf & widget::SF_Y_BY_Y) != 0) flags |= widget::SF_Y_BY_Y, set(row, widget::anchor_y, ANCHOR_SAME_AXIS);
        else if ((sf & widget::SF_Y_BY_X) != 0) flags |= widget::SF_Y_BY_X, set(row, widget::anchor_y, ANCHOR_OTHER_AXIS);
        if (flags != 0) gcall<entry::widget_scale_flags_set>(ctx, row, flags, 1u);
    }
    set(l, tl::rows, first);
    set(l, tl::row_rects, rects);
}

// a0 list, a1 count: rows rebuilt for it; a count past the cap is refused (said once).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_set_max_rows) {
    const u32 l = ctx.a0(), n = ctx.a1();
    if (n > tl::ROWS_CAP) {
        if (!g_rows_refused_logged) {
            g_rows_refused_logged = true;
            log_printf("text list: %u rows asked for, more than %u; the count is not taken", n, tl::ROWS_CAP);
        }
        return;
    }
    gcall<entry::ui_text_list_rows_build>(ctx, l, n);
    set(l, tl::max_rows, n);
    set(l, tl::relayout, u8{1});
}

// a0 list, a1 rows in view: the row height follows (0 rows in view: rows of no height).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_set_visible_rows) {
    const u32 l = ctx.a0();
    set(l, tl::visible_rows, ctx.a1());
    row_height_update(l);
}

// a0 list, a1 rectangle: the layout rectangle, then the row height for it.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_layout_rect_set) {
    const u32 l = ctx.a0();
    gcall<entry::widget_layout_rect_set>(ctx, l, ctx.a1());
    row_height_update(l);
}

// a0 list, a1 UTF-16 text: the next free row shows it (the first one selected when nothing was);
// nothing once every row is filled or without rows. The console output callback below makes
// just this call, on the list being filled.
GUEST_ENTRY_RULE(ui_text_list_append, call ui_text_list_console_output 1, call ui_text_list_console_output -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_append) {
    const u32 l = ctx.a0(), text = ctx.a1();
    const u32 n = get(l, tl::row_count);
    if (get(l, tl::rows) == 0 || n >= get(l, tl::max_rows)) return;
    gcall<entry::widget_text_set_wide>(ctx, tl::row_at(l, n), text);
    set(l, tl::row_count, n + 1);
    if (get(l, tl::selection) == -1) set(l, tl::selection, 0);
    set(l, tl::relayout, u8{1});
}

// The console's output callback during a refill: a0 UTF-16 text, appended to the list being
// filled; ignored when no list is. The update hands it to the command run of its refill.
GUEST_ENTRY_RULE(ui_text_list_console_output, arg ui_text_list_update ui_console_command_run 1 a2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_console_output) {
    if (const u32 l = entry::ui_text_list_filling.get()) gcall<entry::ui_text_list_append>(ctx, l, ctx.a0());
}

// a0 list: nothing selected, no row filled.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_clear) {
    set(ctx.a0(), tl::selection, -1);
    set(ctx.a0(), tl::row_count, 0u);
}

// a0 list, a1 child: v0 the Widget's removal; an arrow or the bar that goes is forgotten.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_child_remove) {
    const u32 l = ctx.a0(), w = ctx.a1();
    for (const u32 at : {tl::more_above.offset, tl::more_below.offset, tl::scroll_bar.offset})
        if (rd32(l + at) == w) wr32(l + at, 0u);
    ctx.v0() = gcall<entry::widget_child_remove>(ctx, l, w);
}

// a0 list, a1 word list: the commands' names, the row command's, then the Widget's.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_dependencies_collect) {
    const u32 l = ctx.a0(), words = ctx.a1();
    gcall<entry::command_action_list_collect_hashes>(ctx, l + tl::commands, words);
    const u32 c = l + tl::row_command + ui_command::command;
    if (!ui_widgets::padded_is_empty(c)) {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), gcall<entry::hash_path>(ctx, get(c, padded_string::data)));
        gcall<entry::nodelist_push_back>(ctx, words, frame.at(0));
    }
    gcall<entry::widget_dependencies_collect>(ctx, l, words);
}

// a0 list: v0 its children and filled rows, which its layout and moves carry along.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_linked_count) {
    const u32 l = ctx.a0();
    const u32 children = gcall_virtual(ctx, l, widget::child_count_get);
    ctx.v0() = children + get(l, tl::row_count);
}
// a0 list, a1 index: v0 a child, then a filled row, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_linked_at) {
    const u32 l = ctx.a0(), i = ctx.a1();
    const u32 n = gcall_virtual(ctx, l, widget::child_count_get);
    if (i < n) return void(ctx.v0() = gcall_virtual(ctx, l, widget::child_at, i));
    ctx.v0() = i - n < get(l, tl::row_count) ? tl::row_at(l, i - n) : 0u;
}

// ---- Small operations (a0 list) -----------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_max_rows_get) { ctx.v0() = get(ctx.a0(), tl::max_rows); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_visible_rows_get) { ctx.v0() = get(ctx.a0(), tl::visible_rows); }
// a1 8-bit text or 0: the rows' style name from now on (a copy).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_set_row_style) { style_set(ctx, ctx.a0() + tl::row_style, ctx.a1()); }
// a1 string record: made to hold its own copy of the style name.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_get_row_style) {
    const u32 out = ctx.a1();
    guest_fill(out, 0, padded_string::record_size);
    ui_widgets::padded_assign(ctx, out, ctx.a0() + tl::row_style);
    ctx.v0() = out;
}
// a1 four floats: the highlight's channels copied out.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_highlight_get) {
    for (u32 k = 0; k < 4; ++k) wr32(ctx.a1() + 4 * k, rd32(ctx.a0() + tl::highlight + 4 * k));
}
// a1 packed colour (R in the top byte): the highlight's channels.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_highlight_set) { highlight_unpack(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_flash_time_get) { ctx.setf(0, get(ctx.a0(), tl::flash_time)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_flash_time_set) { set(ctx.a0(), tl::flash_time, ctx.getf(12)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_text_flags_get) { ctx.v0() = get(ctx.a0(), tl::text_flags); }
// a1 mask: v0 1 when the text flags share a bit with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_option_test) { ctx.v0() = (get(ctx.a0(), tl::text_flags) & ctx.a1()) != 0 ? 1u : 0u; }
// a1 widget (stored as given).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_more_above_set) { set(ctx.a0(), tl::more_above, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_more_below_set) { set(ctx.a0(), tl::more_below, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_scroll_bar_set) { set(ctx.a0(), tl::scroll_bar, ctx.a1()); }
// An arrow's flash started.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_flash_above) { set(ctx.a0(), tl::above_flash, get(ctx.a0(), tl::flash_time)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_flash_below) { set(ctx.a0(), tl::below_flash, get(ctx.a0(), tl::flash_time)); }

// ---- Copy and record ---------------------------------------------------------------------------
// a0 list, a1 source: the control part and the source's settings (the highlight through 8 bits a
// channel), then rows of the source's count. Selection, scroll, arrows and bar stay its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_copy) {
    const u32 l = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, l, src);
    set(l, tl::repeat_delay, get(src, tl::repeat_delay));
    set(l, tl::repeat_interval, get(src, tl::repeat_interval));
    set(l, tl::row_param_b, get(src, tl::row_param_b));
    set(l, tl::visible_rows, get(src, tl::visible_rows));
    row_height_update(l);
    ui_widgets::padded_assign(ctx, l + tl::row_style, src + tl::row_style);
    set(l, tl::text_scale, get(src, tl::text_scale));
    set(l, tl::row_param_a, get(src, tl::row_param_a));
    set(l, tl::text_flags, get(src, tl::text_flags));
    gcall<entry::command_action_list_assign>(ctx, l + tl::commands, src + tl::commands);
    gcall<entry::ui_console_command_assign>(ctx, l + tl::row_command, src + tl::row_command);
    highlight_unpack(l, pack_at(src + tl::highlight));
    set(l, tl::flash_time, get(src, tl::flash_time));
    const u32 kept = tl::FIT_CHILDREN | tl::SCALE_MARGIN | MARGIN_MASK;
    set(l, tl::layout_options, (get(l, tl::layout_options) & ~kept) | (get(src, tl::layout_options) & kept));
    gcall<entry::widget_cvar_binding_assign>(ctx, l + tl::variable, src + tl::variable);
    gcall<entry::ui_text_list_set_max_rows>(ctx, l, get(src, tl::max_rows));
}

// a0 list, a1 stream, a2 parent, a3 the record's version: the control part, the children, then
// the list's own fields as its version has them; a row count past the cap refuses the record's
// rows (the list keeps none).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_load) {
    const u32 l = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::ui_control_load>(ctx, l, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, l, s, l);
    GuestFrame frame(ctx, STYLE_BYTES);
    const u32 style = frame.at(0);
    const auto f32_read = [&] { return u2f(stream_word(ctx, s)); };
    // The arrows and the bar are looked up by the id the record names, 0 included: a subtree
    // widget that carries no id answers for 0 as for any other id.
    const auto id_child = [&](u32 id) { return gcall<entry::widget_find_by_id>(ctx, l, id); };
    float width = 0.0f, height = 0.0f;
    if (v < VERSION_NO_SIZE) width = f32_read(), height = f32_read();
    const u32 rows = stream_word(ctx, s), visible = stream_word(ctx, s);
    wr8(style, 0);
    gcall<entry::stream_read_cstring>(ctx, s, style, STYLE_BYTES);
    wr8(style + STYLE_BYTES - 1, 0);
    style_set(ctx, l + tl::row_style, style);
    // An older record lacks the two fields; only then does the stand-in value count.
    const float scale = v >= VERSION_SCALE ? f32_read() : entry::text_list_old_text_scale.get();
    const float param_a = v >= VERSION_PARAM_A ? f32_read() : entry::text_list_old_text_scale.get();
    if (v >= VERSION_FLAGS) set(l, tl::text_flags, stream_word(ctx, s));
    if (v >= VERSION_COMMANDS) gcall<entry::command_action_list_read>(ctx, l + tl::commands, s);
    if (v >= VERSION_ROW_COMMAND) gcall<entry::ui_console_command_read>(ctx, l + tl::row_command, s);
    if (v >= VERSION_ARROWS) {
        set(l, tl::more_above, id_child(stream_word(ctx, s)));
        set(l, tl::more_below, id_child(stream_word(ctx, s)));
        for (u32 k = 0; k < 4; ++k) wrf(l + tl::highlight + 4 * k, f32_read());
        set(l, tl::flash_time, f32_read());
    }
    if (v >= VERSION_REPEAT) {
        set(l, tl::repeat_delay, f32_read());
        set(l, tl::repeat_interval, f32_read());
    }
    if (v >= VERSION_PARAM_B) set(l, tl::row_param_b, f32_read());
    if (v >= VERSION_VARIABLE) gcall<entry::widget_cvar_binding_read>(ctx, l + tl::variable, s);
    if (v >= VERSION_SCROLL_BAR) set(l, tl::scroll_bar, id_child(stream_word(ctx, s)));
    if (v >= VERSION_OPTIONS) set(l, tl::layout_options, stream_word(ctx, s));
    const u32 lr = layout_rect(l);
    if (v < VERSION_NO_SIZE) {
        wrf(lr + 8, rdf(lr) + width);
        wrf(lr + 12, rdf(lr + 4) + height);
    }
    set(l, tl::text_scale, scale);
    set(l, tl::row_param_a, param_a);
    set(l, tl::visible_rows, visible);
    row_height_update(l);
    gcall<entry::ui_text_list_set_max_rows>(ctx, l, rows);
}

// ---- The frame ---------------------------------------------------------------------------------
// a0 clip rectangle, a1 rectangle: the second cut to the first, all zeros when wholly outside.
GUEST_FUNCTION_ENTRY_UNKNOWN(rect_clip) {
    const u32 a = ctx.a0(), b = ctx.a1();
    if (rdf(b + 4) > rdf(a + 12) || rdf(b + 12) < rdf(a + 4) || rdf(b) > rdf(a + 8) || rdf(b + 8) < rdf(a))
        return void(guest_fill(b, 0, 16));
    wrf(b + 12, std::min(rdf(b + 12), rdf(a + 12)));
    wrf(b + 4, std::max(rdf(b + 4), rdf(a + 4)));
    wrf(b + 8, std::min(rdf(b + 8), rdf(a + 8)));
    wrf(b, std::max(rdf(b), rdf(a)));
}

// a0 list: when asked for, the filled rows placed one under the other from the scrolled top,
// cut to the view (bottom or centre aligned when their content is shorter than the view), and
// the list's bounds applied again so that they carry the rows along.
// Laid out (unless disabled) just before the update's four closing steps; the scroll step between
// makes no call.
GUEST_ENTRY_RULE(ui_text_list_layout, call ui_text_list_update -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_layout) {
    const u32 l = ctx.a0();
    if (get(l, tl::relayout) == 0) return;
    const u32 lr = layout_rect(l), n = get(l, tl::row_count), flags = get(l, tl::text_flags);
    const float w = corners::span_x(lr), h = corners::span_y(lr), rh = get(l, tl::row_height);
    GuestFrame frame(ctx, 16);
    const u32 view = frame.at(0);
    wrf(view, 0.0f), wrf(view + 4, 0.0f), wrf(view + 8, w), wrf(view + 12, h);
    float y = -get(l, tl::scroll) * rh, content = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        const u32 r = tl::rect_at(l, i), row = tl::row_at(l, i);
        wrf(r, 0.0f), wrf(r + 4, y), wrf(r + 8, std::fabs(w)), wrf(r + 12, y + rh);
        if (get(row, widget::type_id) == tl::ROW_TYPE) {
            set(row, tw::options, get(row, tw::options) & ~(tl::ALIGN_BOTTOM | tl::ALIGN_CENTRE));
            set(row, tw::offset_y, y < 0.0f ? y : 0.0f);
        }
        gcall<entry::rect_clip>(ctx, view, r);
        y += rh;
        if (gcall<entry::text_widget_is_empty>(ctx, row) == 0) content += rh;
    }
    if ((flags & (tl::ALIGN_BOTTOM | tl::ALIGN_CENTRE)) != 0 && content < std::fabs(h)) {
        float d = std::fabs(h) - content;
        if ((flags & tl::ALIGN_CENTRE) != 0) d *= entry::text_list_centre_factor.get();
        for (u32 i = 0; i < n; ++i) {
            const u32 r = tl::rect_at(l, i);
            wrf(r + 4, rdf(r + 4) + d);
            wrf(r + 12, rdf(r + 12) + d);
        }
    }
    for (u32 i = 0; i < n; ++i) {
        const u32 row = tl::row_at(l, i);
        set(row, tw::scale, get(l, tl::text_scale));
        call_at_slot(ctx, row, entry::widget_set_rect_slot.get(), tl::rect_at(l, i));
        set(row, tw::options, flags);
    }
    gcall_virtual(ctx, l, widget::bounds_set, l + widget::bounds);
    set(l, tl::relayout, u8{0});
}

// a0 list: the arrows hidden at the ends of the list (or of the view, with a scroll bar), and
// the scroll bar's value from the view's place.
// The update ends with these four steps, this one first; the flash count-down between them makes
// no call.
GUEST_ENTRY_RULE(ui_text_list_arrows_update, call ui_text_list_update -4)
// With a scroll bar the arrows' update first sets the bar's value, then the two arrows' flags: the
// bar's setter is the first of its three calls.
GUEST_ENTRY_RULE(scroll_bar_value_set, call ui_text_list_arrows_update 1, call ui_text_list_arrows_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_arrows_update) {
    const u32 l = ctx.a0();
    const u32 sel = (u32)get(l, tl::selection), max = get(l, tl::max_rows), n = get(l, tl::row_count), vis = get(l, tl::visible_rows);
    bool at_start, at_end;
    if (const u32 bar = get(l, tl::scroll_bar)) {
        const float scroll = get(l, tl::scroll);
        at_start = scroll <= 0.0f;
        at_end = as_float(n - (vis + 1)) < scroll;
        const float span = as_float(n - vis);
        const float value = span >= unit() ? scroll * unit() / span : 0.0f;
        gcall<entry::scroll_bar_value_set>(ctx, bar, value);
    } else {
        at_end = sel >= max - 1;
        at_start = sel == 0;
    }
    if (const u32 a = get(l, tl::more_above)) flags_put(ctx, a, tl::WF_OFF, at_start);
    if (const u32 b = get(l, tl::more_below)) flags_put(ctx, b, tl::WF_OFF, at_end);
}

// a0 list, f12 time step: the control's update, the rows filled afresh by running the row
// command once per row index (each line it prints becomes the next row), the selection kept
// within what was filled, the rows laid out, the view moved towards its target, the arrows, the
// flashes, and the area and scale of the texts. A row command that fills another list from
// inside this refill leaves this one named again when it returns.
GUEST_ENTRY_RULE(ui_text_list_update, table text_list_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_update) {
    const u32 l = ctx.a0();
    const float dt = ctx.getf(12);
    set(l, tl::frame_time, dt);
    gcall<entry::ui_control_update>(ctx, l, dt);
    set(l, tl::saved_selection, get(l, tl::selection));
    set(l, tl::selection, -1);
    set(l, tl::row_count, 0u);
    if (gcall<entry::ui_console_command_is_empty>(ctx, l + tl::row_command) == 0) {
        GuestFrame frame(ctx, INDEX_UNITS);
        const u32 index = frame.at(0);
        const u32 outer = entry::ui_text_list_filling.get();
        for (u32 i = 0; i < get(l, tl::max_rows); ++i) {
            wr8(index, 0);
            gcall<entry::text_printf>(ctx, index, u32{entry::text_list_row_format}, INDEX_UNITS, 1u, i);
            entry::ui_text_list_filling.set(l);
            gcall<entry::ui_console_command_run>(ctx, l + tl::row_command, index, guest_entry_address(entry::ui_text_list_console_output));
        }
        entry::ui_text_list_filling.set(outer);
    }
    const u32 n = get(l, tl::row_count);
    const i32 saved = get(l, tl::saved_selection);
    if (n > 0 && saved != -1) set(l, tl::selection, (i32)std::min(n - 1, (u32)saved));
    if (get(l, uc::state) != uc::DISABLED) gcall<entry::ui_text_list_layout>(ctx, l);
    const float vel = get(l, tl::scroll_velocity);
    if (vel != 0.0f) {
        set(l, tl::relayout, u8{1});
        const float s = get(l, tl::scroll) + dt * vel * entry::text_list_scroll_speed.get(), target = get(l, tl::scroll_target);
        set(l, tl::scroll, s);
        if ((vel > 0.0f && target < s) || (vel < 0.0f && s < target)) {
            set(l, tl::scroll, target);
            set(l, tl::scroll_velocity, 0.0f);
        }
    }
    gcall<entry::ui_text_list_arrows_update>(ctx, l);
    gcall<entry::ui_text_list_flash_tick>(ctx, l);
    gcall<entry::ui_text_list_content_rect_update>(ctx, l);
    gcall<entry::ui_text_list_text_scale_update>(ctx, l);
    gcall<entry::ui_text_list_fit_children>(ctx, l);
}

// a0 list: both arrow flashes counted down by the last time step.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_flash_tick) {
    const u32 l = ctx.a0();
    const float dt = get(l, tl::frame_time);
    for (const u32 at : {tl::above_flash.offset, tl::below_flash.offset})
        if (rdf(l + at) > 0.0f) wrf(l + at, rdf(l + at) - dt);
}

// a0 list: with FIT_CHILDREN or SHRINK_TO_FIT, the area every row's text covers (held to the
// list's bounds with FIT_CHILDREN), widened by the margin.
GUEST_ENTRY_RULE(ui_text_list_content_rect_update, call ui_text_list_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_content_rect_update) {
    const u32 l = ctx.a0();
    const u32 max = get(l, tl::max_rows), opts = get(l, tl::layout_options);
    if (get(l, tl::rows) == 0 || max == 0) return;
    if ((opts & tl::FIT_CHILDREN) == 0 && (get(l, tl::text_flags) & tl::SHRINK_TO_FIT) == 0) return;
    const u32 c = l + tl::content_rect;
    for (u32 k = 0; k < 4; ++k) wr32(c + 4 * k, rd32(tl::row_at(l, 0) + tw::text_bounds + 4 * k));
    for (u32 i = 1; i < max; ++i) {
        const u32 tb = tl::row_at(l, i) + tw::text_bounds;
        gcall<entry::rect_include_point>(ctx, c, tb);
        gcall<entry::rect_include_point>(ctx, c, tb + 8);
    }
    if ((opts & tl::FIT_CHILDREN) != 0) {
        const u32 b = l + widget::bounds;
        wrf(c, std::max(rdf(c), rdf(b))), wrf(c + 4, std::max(rdf(c + 4), rdf(b + 4)));
        wrf(c + 8, std::min(rdf(c + 8), rdf(b + 8))), wrf(c + 12, std::min(rdf(c + 12), rdf(b + 12)));
    }
    const float m = as_float((opts & MARGIN_MASK) >> MARGIN_SHIFT);
    wrf(c, rdf(c) - m), wrf(c + 4, rdf(c + 4) - m), wrf(c + 8, rdf(c + 8) + m), wrf(c + 12, rdf(c + 12) + m);
}

// a0 list: the rows' drawn scale; with SHRINK_TO_FIT smaller when their texts are taller than the
// list's bounds.
GUEST_ENTRY_RULE(ui_text_list_text_scale_update, call ui_text_list_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_text_scale_update) {
    const u32 l = ctx.a0();
    const float scale = get(l, tl::text_scale);
    float shown = scale;
    if ((get(l, tl::text_flags) & tl::SHRINK_TO_FIT) != 0) {
        const float hc = std::fabs(corners::height(l + tl::content_rect)), hb = corners::height(l + widget::bounds);
        if (hc != 0.0f && hb < hc) shown = scale * std::sqrt(hb / hc);
    }
    set(l, tl::shown_text_scale, shown);
}

// a0 list: with FIT_CHILDREN, its own children laid out over the area the texts cover.
GUEST_ENTRY_RULE(ui_text_list_fit_children, call ui_text_list_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_fit_children) {
    const u32 l = ctx.a0();
    if ((get(l, tl::layout_options) & tl::FIT_CHILDREN) == 0) return;
    const u32 lr = layout_rect(l), c = l + tl::content_rect;
    const float lw = corners::width(lr), lh = corners::height(lr);
    GuestFrame frame(ctx, 8);
    const u32 s = frame.at(0);
    wrf(s, lw > 0.0f ? corners::width(c) * unit() / lw : unit());
    wrf(s + 4, lh > 0.0f ? corners::height(c) * unit() / lh : unit());
    const u32 n = gcall_virtual(ctx, l, widget::child_count_get);
    for (u32 i = 0; i < n; ++i)
        if (const u32 child = gcall_virtual(ctx, l, widget::child_at, i)) gcall<entry::widget_child_fit>(ctx, l, child, s, c);
}

// a0 list, a1 rectangle: the Widget's bounds setter (which places the children), then each filled
// row placed in the new bounds as well, since the rows are no children; with SCALE_MARGIN the
// margin follows the change of size (by the smaller of the two axes' factors, so it never
// outgrows either).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_bounds_set) {
    const u32 l = ctx.a0(), r = ctx.a1();
    gcall<entry::widget_set_bounds_scaled>(ctx, l, r);
    const u32 lr = layout_rect(l), opts = get(l, tl::layout_options), b = l + widget::bounds;
    const float lw = corners::width(lr), lh = corners::height(lr);
    const float sx = lw != 0.0f ? corners::width(b) * unit() / lw : unit(), sy = lh != 0.0f ? corners::height(b) * unit() / lh : unit();
    {
        GuestFrame frame(ctx, 8);
        const u32 pair = frame.at(0);
        wrf(pair, sx);
        wrf(pair + 4, sy);
        for (u32 i = 0; i < get(l, tl::row_count); ++i) gcall<entry::widget_child_fit>(ctx, l, tl::row_at(l, i), pair, b);
    }
    if ((opts & tl::SCALE_MARGIN) == 0) return;
    const float m = as_float((opts & MARGIN_MASK) >> MARGIN_SHIFT) * std::min(sx, sy) / unit();
    const u32 margin = (u32)std::clamp(rounded(m, entry::text_list_round.get()), 0, 255);
    set(l, tl::layout_options, (opts & ~MARGIN_MASK) | (margin << MARGIN_SHIFT));
}

// a0 list, a1 draw flags: the arrows in the highlight while they flash, the control's children,
// then the filled rows (unless the list is off), the selected one in the pulsing highlight while
// the list is focused.
GUEST_ENTRY_RULE(ui_text_list_draw, table text_list_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_draw) {
    const u32 l = ctx.a0(), flags = ctx.a1();
    const u32 above = get(l, tl::more_above), below = get(l, tl::more_below);
    const u32 a = above != 0 ? pack_at(above + widget::colour) : 0u, b = below != 0 ? pack_at(below + widget::colour) : 0u;
    if (above != 0 && get(l, tl::above_flash) > 0.0f) gcall<entry::widget_colour_set_floats>(ctx, above, l + tl::highlight);
    if (below != 0 && get(l, tl::below_flash) > 0.0f) gcall<entry::widget_colour_set_floats>(ctx, below, l + tl::highlight);
    gcall<entry::ui_control_draw>(ctx, l, flags);
    if (above != 0) call_at_slot(ctx, above, entry::widget_colour_set_slot.get(), a);
    if (below != 0) call_at_slot(ctx, below, entry::widget_colour_set_slot.get(), b);
    if ((get(l, widget::flags) & tl::WF_OFF) != 0) return;
    const bool focused = get(l, uc::state) == uc::FOCUSED;
    for (u32 i = 0; i < get(l, tl::row_count); ++i) {
        const u32 row = tl::row_at(l, i);
        const bool lit = focused && (i32)i == get(l, tl::selection);
        u32 kept[4] = {};
        if (lit) {
            for (u32 k = 0; k < 4; ++k) kept[k] = rd32(row + widget::colour + 4 * k);
            for (u32 k = 0; k < 3; ++k) wr32(row + widget::colour + 4 * k, rd32(l + tl::highlight + 4 * k));
            wrf(row + widget::colour + 12, get(l, tl::pulse));
            // The pulse's constants are taken only here, for the lit row: the floor on the way
            // down, the ceiling on the way up.
            float p = get(l, tl::pulse);
            const float step = entry::game_delta.get() * entry::text_list_round.get();
            if (get(l, tl::pulse_rising) == 0) {
                p -= step;
                const float floor = entry::text_list_round.get();
                if (p <= floor) p = floor, set(l, tl::pulse_rising, u8{1});
            } else {
                p += step;
                const float ceiling = entry::text_list_pulse_ceiling.get();
                if (p >= ceiling) p = ceiling, set(l, tl::pulse_rising, u8{0});
            }
            set(l, tl::pulse, p);
        }
        set(row, tw::options, get(l, tl::text_flags));
        set(row, tw::scale, get(l, tl::shown_text_scale));
        gcall_virtual(ctx, row, widget::draw, flags);
        if (lit)
            for (u32 k = 0; k < 4; ++k) wr32(row + widget::colour + 4 * k, kept[k]);
    }
    gcall<entry::gfx_reset_render_mode>(ctx);
}

// ---- Input -------------------------------------------------------------------------------------
// a0 list, a1 pressed (its low byte): v0 1 when a held direction acts this frame: at once, then
// after the delay, then once every interval (the time left over carried on).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_repeat_step) {
    const u32 l = ctx.a0();
    if ((ctx.a1() & 0xFFu) == 0) {
        set(l, tl::repeat_timer, 0.0f);
        set(l, tl::repeat_state, 0u);
        return void(ctx.v0() = 0);
    }
    const u32 st = get(l, tl::repeat_state);
    if (st == 0) {
        set(l, tl::repeat_state, 1u);
        set(l, tl::repeat_timer, get(l, tl::repeat_delay));
        return void(ctx.v0() = 1);
    }
    const float t = get(l, tl::repeat_timer) - get(l, tl::frame_time);
    set(l, tl::repeat_timer, t);
    if (!(t < 0.0f)) return void(ctx.v0() = 0);
    set(l, tl::repeat_state, 2u);
    set(l, tl::repeat_timer, t + get(l, tl::repeat_interval));
    ctx.v0() = 1;
}

// a0 list: the view jumps to show the selection (as near the top as the rows allow).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_scroll_to_selection) {
    const u32 l = ctx.a0();
    set(l, tl::relayout, u8{1});
    const u32 sel = (u32)get(l, tl::selection), n = get(l, tl::row_count), vis = get(l, tl::visible_rows);
    float target = as_float(sel);
    if (n - vis < sel) target = as_float(n - vis);
    if (sel < vis) target = 0.0f;
    set(l, tl::scroll_target, target);
    set(l, tl::scroll, target);
}

namespace {
// Whether row i lies in the view, with the given bias on its edges.
bool in_view(u32 l, u32 i, float bias) {
    const float lo = get(l, tl::scroll) - bias, at = as_float(i);
    return lo < at && at < lo + as_float(get(l, tl::visible_rows));
}
}  // namespace

// a0 list, a1 input: v0 the bits taken. Up and down (held, with auto-repeat) move the selection and
// scroll the view a step when it leaves the rows in view; a pressed bit without its held one
// scrolls without moving it. The pointer picks a row, steps the view with the arrows and drags
// the bar. Without a direction the control base's input step runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_input) {
    const u32 l = ctx.a0(), in = ctx.a1();
    const u32 bits = get(in, ui_input::code);
    bool up = (bits & UP_HELD) != 0, down = (bits & DOWN_HELD) != 0;
    const bool up_step = (bits & UP_PRESSED) != 0 && !up, down_step = (bits & DOWN_PRESSED) != 0 && !down;
    u32 taken = bits & (UP_HELD | DOWN_HELD);
    if (gcall<entry::ui_text_list_repeat_step>(ctx, l, (up || down) ? 1u : 0u) == 0) up = down = false;
    const bool pointer = get(in, ui_input::has_point) != 0;
    const u32 point = ui_input::x.at(in);
    // Each part below takes the rounding bias and the scroll step only where it needs them.
    const auto bias = [] { return entry::text_list_input_bias.get(); };
    const auto step = [] { return entry::text_list_scroll_step.get(); };
    const u32 n = get(l, tl::row_count), vis = get(l, tl::visible_rows);
    if (pointer && hit(ctx, l, point) != 0)
        for (u32 i = 0; i < n; ++i)
            if (in_view(l, i, bias()) && hit(ctx, tl::row_at(l, i), point) != 0) {
                set(l, tl::selection, (i32)i);
                break;
            }
    if (pointer && (bits & uc::POINTER_CLICK) != 0) {
        if (const u32 bar = get(l, tl::scroll_bar); bar != 0 && hit(ctx, bar, point) != 0) {
            set(l, tl::dragging_bar, u8{1});
            taken |= uc::POINTER_CLICK;
        }
        if (const u32 a = get(l, tl::more_above); a != 0 && hit(ctx, a, point) != 0) {
            taken |= uc::POINTER_CLICK;
            if (step() <= get(l, tl::scroll_target)) {
                set(l, tl::scroll_target, get(l, tl::scroll_target) - step());
                set(l, tl::scroll_velocity, entry::text_list_scroll_up_speed.get());
            }
        }
        if (const u32 b = get(l, tl::more_below); b != 0 && hit(ctx, b, point) != 0) {
            taken |= uc::POINTER_CLICK;
            if (as_float(n) - as_float(vis) > get(l, tl::scroll_target)) {
                set(l, tl::scroll_velocity, step());
                set(l, tl::scroll_target, get(l, tl::scroll_target) + step());
            }
        }
    }
    if (get(l, tl::dragging_bar) != 0) {
        const u32 bar = get(l, tl::scroll_bar);
        if (!pointer || (bits & POINTER_HELD) == 0 || bar == 0) {
            set(l, tl::dragging_bar, u8{0});
        } else {
            const float v = gcall_f<entry::scroll_bar_value_at>(ctx, bar, point);
            const float t = std::max(as_float(n) - as_float(vis), 0.0f) * v;
            const float r = (float)rounded(t, bias());
            set(l, tl::scroll_target, r);
            set(l, tl::scroll_velocity, r - get(l, tl::scroll));
        }
    }
    const i32 sel = get(l, tl::selection);
    const auto target_row = [&] { return rounded(get(l, tl::scroll_target), bias()); };
    if (up || up_step) {
        if (sel == 0) {
            gcall<entry::ui_sound_play>(ctx, SOUND_REFUSED);
            return void(ctx.v0() = taken);
        }
        if (!up_step) set(l, tl::selection, sel - 1);
        gcall<entry::ui_sound_play>(ctx, SOUND_MOVE);
        set(l, tl::above_flash, get(l, tl::flash_time));
        if ((get(l, widget::flags) & tl::WF_REPORT_MOVES) != 0) selection_post(ctx, l);
        if ((u32)get(l, tl::selection) >= (u32)target_row() && !up_step) return void(ctx.v0() = taken);
        set(l, tl::relayout, u8{1});
        set(l, tl::scroll_target, std::max(get(l, tl::scroll_target) - step(), 0.0f));
        set(l, tl::scroll_velocity, entry::text_list_scroll_up_speed.get());
        if (get(l, tl::scroll) < 0.0f) {
            set(l, tl::scroll, 0.0f);
            set(l, tl::scroll_velocity, 0.0f);
        }
        return void(ctx.v0() = taken);
    }
    if (down || down_step) {
        if (!((u32)sel < n - 1)) {
            gcall<entry::ui_sound_play>(ctx, SOUND_REFUSED);
            return void(ctx.v0() = taken);
        }
        if (!down_step) set(l, tl::selection, sel + 1);
        gcall<entry::ui_sound_play>(ctx, SOUND_MOVE);
        set(l, tl::below_flash, get(l, tl::flash_time));
        if ((get(l, widget::flags) & tl::WF_REPORT_MOVES) != 0) selection_post(ctx, l);
        if ((u32)get(l, tl::selection) < (u32)target_row() + vis && !down_step) return void(ctx.v0() = taken);
        set(l, tl::scroll_velocity, step());
        set(l, tl::relayout, u8{1});
        set(l, tl::scroll_target, get(l, tl::scroll_target) + step());
        if (n < vis) {
            set(l, tl::scroll, 0.0f);
            set(l, tl::scroll_target, 0.0f);
            set(l, tl::scroll_velocity, 0.0f);
        }
        const float m = as_float(n - vis);
        if (get(l, tl::scroll_target) > m) set(l, tl::scroll_target, m);
        if (get(l, tl::scroll) > m) {
            set(l, tl::scroll, m);
            set(l, tl::scroll_velocity, 0.0f);
        }
        return void(ctx.v0() = taken);
    }
    ctx.v0() = taken | gcall<entry::ui_control_handle_input>(ctx, l, in);
}

// a0 list, a1 point: v0 the list when a row in view lies under the point, else the control base's
// pick. The rows' bounds are on the screen, as the point is, so each row is asked with the point
// itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_pick) {
    const u32 l = ctx.a0(), p = ctx.a1();
    if (uc::focusable(l)) {
        // The window's bias, taken per row.
        for (u32 i = 0; i < get(l, tl::row_count); ++i)
            if (in_view(l, i, entry::text_list_pick_bias.get()) && hit(ctx, tl::row_at(l, i), p) != 0)
                return void(ctx.v0() = l);
    }
    ctx.v0() = gcall<entry::ui_control_pick>(ctx, l, p);
}

// ---- Event hooks (a0 list, a1 event; v0 1) -----------------------------------------------------
// A press: the selection reported on a confirm when the list reports its moves; its commands run
// with the selection as their argument.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_button_hook) {
    const u32 l = ctx.a0(), e = ctx.a1();
    u32 bits = get(e, ui_event::value);
    if (bits == uc::POINTER_CLICK) bits = CONFIRM;
    if ((get(l, widget::flags) & tl::WF_REPORT_MOVES) != 0 && bits == CONFIRM) {
        selection_post(ctx, l);
        gcall<entry::ui_sound_play>(ctx, SOUND_MOVE);
    }
    gcall<entry::command_action_list_run_value>(ctx, l + tl::commands, bits, (u32)get(l, tl::selection), 1u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_focus_gained_hook) {
    const u32 l = ctx.a0();
    set(l, uc::state, uc::FOCUS_IN);
    set(l, tl::pulse, entry::text_list_pulse_gained.get());
    set(l, tl::pulse_rising, u8{0});
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_focus_lost_hook) {
    const u32 l = ctx.a0();
    set(l, uc::state, uc::FOCUS_OUT);
    set(l, tl::pulse, entry::text_list_pulse_lost.get());
    set(l, tl::pulse_rising, u8{0});
    ctx.v0() = 1;
}
// Opened: the child controls hear of it; the selection from the bound variable (the view jumps to
// it); the rows rebuilt; the opening reported.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_open_hook) {
    const u32 l = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, l);
    if (gcall<entry::widget_cvar_binding_is_empty>(ctx, l + tl::variable) == 0) {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0);
        gcall<entry::widget_cvar_read_int>(ctx, l + tl::variable, frame.at(0));
        set(l, tl::selection, (i32)std::min(get(l, tl::row_count) - 1, rd32(frame.at(0))));
        call_at_slot(ctx, l, entry::text_list_scroll_slot.get());
    }
    gcall<entry::ui_text_list_rows_build>(ctx, l, get(l, tl::max_rows));
    post(ctx, l, tl::EV_OPENED_REPORT, 0u);
    ctx.v0() = 1;
}
// Closed: the selection reported when asked for; the rows freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_close_hook) {
    const u32 l = ctx.a0();
    if ((get(l, widget::flags) & tl::WF_REPORT_CLOSE) != 0) selection_post(ctx, l);
    gcall<entry::ui_text_list_rows_free>(ctx, l);
    ctx.v0() = 1;
}

namespace {
// Whether a text of the row capacity's length at most (and its terminator) lies wholly in guest
// memory from `at` on: what an append command hands over is any word a poster chose.
bool text_in_memory(u32 at, u32 units) {
    if (at == 0 || (at & 1u) != 0 || (at & ~GUEST_ADDR_MASK) != 0) return false;
    for (u32 i = 0; i <= units; ++i) {
        const u64 a = (u64)at + 2ull * i;
        if (a + 2 > (u64)GUEST_MEM_SIZE) return false;
        if (rd16((u32)a) == 0) return true;
    }
    return false;
}
constexpr u32 APPEND_UNITS = 1023;  // the longest text an append command hands a row
}  // namespace

// A list command from another control (for text lists): clear, report, select a row (the view
// jumps to it) or append the text the value points at (refused unless it is a terminated text in
// guest memory, said once).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_command_hook) {
    const u32 l = ctx.a0(), e = ctx.a1();
    if (get(e, ui_event::sender_id) == (i32)own_id(l) || get(e, ui_event::param) != tl::TYPE) return void(ctx.v0() = 1);
    const u32 value = get(e, ui_event::value);
    switch (get(e, ui_event::kind) >> 16) {
    case tl::CMD_CLEAR: gcall<entry::ui_text_list_clear>(ctx, l); break;
    case tl::CMD_REPORT: selection_post(ctx, l); break;
    case tl::CMD_SELECT:
        if (value < get(l, tl::row_count)) {
            set(l, tl::selection, (i32)value);
            call_at_slot(ctx, l, entry::text_list_scroll_slot.get());
        }
        break;
    case tl::CMD_APPEND:
        if (text_in_memory(value, APPEND_UNITS)) {
            gcall<entry::ui_text_list_append>(ctx, l, value);
        } else if (!g_text_refused_logged) {
            g_text_refused_logged = true;
            log_printf("text list: an append command's text at %08x is not a terminated text in memory; ignored", value);
        }
        break;
    default: break;
    }
    ctx.v0() = 1;
}
// A value request from another control: the selection reported.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_list_report_hook) {
    const u32 l = ctx.a0(), e = ctx.a1();
    if (get(e, ui_event::sender_id) != (i32)own_id(l)) selection_post(ctx, l);
    ctx.v0() = 1;
}

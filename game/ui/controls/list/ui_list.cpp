// The list control (type 2010): a vertical list that scrolls, rebuilding its rows from the row
// template on each frame, as many as the rows' console commands report. It keeps a selection,
// glides the view to keep it visible, marks that more rows lie beyond either edge, has a scroll
// bar, moves the selection with the up and down keys (with auto-repeat and,
// when allowed, wrap-around) or the pointer, and runs its console commands with the selected
// index. Its record, its row array, its naming and copying are here too.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include <cmath>
#include "game/engine/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/render/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/core/own_texts.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/core/log.h"

namespace {
namespace ul = ui_list;
namespace lr = list_row;
namespace uc = ui_control;
using ui_widgets::call_at_slot;

// Record versions from which the fields are there (the size fields only before the last).
constexpr u32 V_CONTENT = 1, V_CONTENT_KEYS = 2, V_WRAP = 3, V_VISIBILITY = 4, V_MARKERS = 5, V_NO_SIZE = 6;

u32 templ(u32 l) { return l + ul::row_template; }
u32 row_at(u32 l, u32 i) { return get(l, ul::rows) + i * lr::size; }
u32 child_count(CpuContext& ctx, u32 w) { return gcall_virtual(ctx, w, widget::child_count_get); }
u32 hit_test(CpuContext& ctx, u32 w, u32 point) { return call_at_slot(ctx, w, entry::widget_hit_test_slot.get(), point); }
float fu(u32 v) { return (float)v; }  // counts convert as unsigned numbers
// Truncation towards zero after the bias is added (a negative value has it taken off).
u32 rounded(float v) {
    const float b = list_choice::ROUND_BIAS;
    return (u32)(i32)(v >= 0.0f ? v + b : v - b);
}

// The height of one row: the list's height shared by the visible rows; 0 without visible rows.
void row_height_update(u32 l) {
    const u32 n = get(l, ul::visible_rows);
    const float h = std::fabs(rdf(l + widget::rect + 12) - rdf(l + widget::rect + 4));
    set(l, ul::row_height, n != 0 ? h / fu(n) : 0.0f);
}

// One binding record read into the tree's entry for `key`; a key with no entry has its record
// read and dropped so the stream stays in step.
void binding_read(CpuContext& ctx, u32 l, u32 key, bool content, u32 s) {
    const u32 b = content ? gcall<entry::ui_list_binding_a_find>(ctx, l, key) : gcall<entry::ui_list_binding_b_find>(ctx, l, key);
    if (b != 0) return void(gcall<entry::ui_console_command_read>(ctx, b, s));
    GuestFrame frame(ctx, ui_command::size);
    const u32 tmp = frame.at(0);
    guest_fill(tmp, 0, ui_command::size);
    gcall<entry::ui_console_command_read>(ctx, tmp, s);
    ui_widgets::padded_free(ctx, tmp + ui_command::argument);
    ui_widgets::padded_free(ctx, tmp + ui_command::command);
}

void tree_free(CpuContext& ctx, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_free_nodes_v24>(ctx, tree, root);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}

// The list's report of its selection (and of its opening) to whoever listens.
void post(CpuContext& ctx, u32 l, u32 kind, u32 value) {
    gcall<entry::ui_event_post_fields>(ctx, (u32)ui_event::TO_PEERS, get(l, widget::id), kind, ul::TYPE, value);
}
void post_selection(CpuContext& ctx, u32 l) { post(ctx, l, uc::EV_VALUE, get(l, ul::selection)); }

// y of row i in the list's layout space.
float row_y(u32 l, u32 i) { return (fu(i) - get(l, ul::scroll)) * get(l, ul::row_height); }
// Whether row i lies in the window the pointer and the pick look at.
bool in_pick_window(u32 l, u32 i) {
    const float lo = get(l, ul::scroll) - list_choice::PICK_MARGIN;
    return lo < fu(i) && fu(i) < lo + fu(get(l, ul::visible_rows));
}

void common_init(CpuContext& ctx, u32 l, u32 table, float delay, float interval, u32 type) {
    gcall<entry::screen_base_init>(ctx, l);
    set(l, widget::vtable, table);
    guest_fill(l + ul::repeat_dt.offset, 0, ul::row_template - ul::repeat_dt.offset);
    set(l, ul::repeat_delay, delay);
    set(l, ul::repeat_interval, interval);
    gcall<entry::list_row_init>(ctx, templ(l));
    gcall<entry::list_row_owner_set>(ctx, templ(l), l);
    guest_fill(l + ul::rows.offset, 0, ul::size - ul::rows.offset);
    set(l, ul::visible_rows, 1u);
    set(l, widget::type_id, type);
}
}  // namespace

// ---- Construction and destruction --------------------------------------------------------------
// a0 list: the control base with the list's table and type, the image's repeat timings, its row
// template (owned by the list), one visible row, no rows, empty commands and trees.
// The class's creator allocates the object and then runs this constructor on it.
GUEST_ENTRY_RULE(control_2010_init, call control_2010_create 2, call control_2010_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2010_init) {
    common_init(ctx, ctx.a0(), entry::control_2010_vtable.get(), entry::control_2010_default_a.get(),
                entry::control_2010_default_b.get(), ul::TYPE);
}
// a0 list: the same for the centred list, with its own repeat timings, table and type.
// Found as the one routine of the image that writes 2012, the class's type id, into the type
// word at +4 on every way through it.
// Its one call is the image's own copy of the list's set-up (which writes the plain list's id),
// a routine with no entry here.
GUEST_ENTRY_RULE(centred_list_init, stores a0+4 0x7DC, calls *)
GUEST_FUNCTION_ENTRY_UNKNOWN(centred_list_init) {
    common_init(ctx, ctx.a0(), entry::centred_list_vtable.get(), list_choice::CENTRED_REPEAT_DELAY,
                list_choice::CENTRED_REPEAT_INTERVAL, ul::CENTRED_TYPE);
}

// a0 list: its rows, both trees with their queues, its commands and its template freed, then the
// control part.
// The centred list's destructor puts its own table back and makes this one call.
GUEST_ENTRY_RULE(ui_list_destroy, call centred_list_destroy 1, call centred_list_destroy -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_destroy) {
    const u32 l = ctx.a0();
    set(l, widget::vtable, entry::control_2010_vtable.get());
    gcall<entry::ui_list_rows_free>(ctx, l);
    tree_free(ctx, l + ul::visibility_commands);
    tree_free(ctx, l + ul::content_commands);
    gcall<entry::command_action_list_destroy>(ctx, l + ul::commands);
    gcall<entry::list_row_destroy>(ctx, templ(l));
    gcall<entry::ui_control_destroy>(ctx, l);
}
// a0 list: destroyed, then its storage freed.
GUEST_ENTRY_RULE(ui_list_destroy_and_free, table control_2010_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_destroy_and_free) {
    const u32 l = ctx.a0();
    gcall<entry::ui_list_destroy>(ctx, l);
    gcall<entry::cxx_operator_delete>(ctx, l);
}
// a0 centred list: the list's destruction, from the centred list's table.
GUEST_ENTRY_RULE(centred_list_destroy, table centred_list_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(centred_list_destroy) {
    const u32 l = ctx.a0();
    set(l, widget::vtable, entry::centred_list_vtable.get());
    gcall<entry::ui_list_destroy>(ctx, l);
}
GUEST_ENTRY_RULE(centred_list_destroy_and_free, table centred_list_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(centred_list_destroy_and_free) {
    const u32 l = ctx.a0();
    gcall<entry::centred_list_destroy>(ctx, l);
    gcall<entry::cxx_operator_delete>(ctx, l);
}

// ---- The layout record ---------------------------------------------------------------------------
// a0 list, a1 stream, a2 parent, a3 record version: the control record and the children, the size
// (before version 6), the row counts, the commands, the template (its own header, then its
// record), the two sets of bindings by version, the repeat timings, wrap, and the ids of the two
// indicators and the scroll bar. Row counts above the limit are refused (logged): the list keeps
// the ones it had.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_load) {
    const u32 l = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::ui_control_load>(ctx, l, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, l, s, l);
    float width = 0.0f, height = 0.0f;
    if (v < V_NO_SIZE) {
        width = stream_float(ctx, s);
        height = stream_float(ctx, s);
    }
    const u32 max_rows = stream_word(ctx, s), visible = stream_word(ctx, s);
    gcall<entry::command_action_list_read>(ctx, l + ul::commands, s);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const u32 tv = gcall<entry::widget_record_header_read>(ctx, s, frame.at(0));
    gcall<entry::list_row_load>(ctx, templ(l), s, 0u, tv);
    const u32 t = templ(l);
    if (v >= V_CONTENT) {
        const u32 n = child_count(ctx, t);
        for (u32 i = 0; i < n; ++i) {
            const u32 c = gcall_virtual(ctx, t, widget::child_at, i);
            const u32 key = v >= V_CONTENT_KEYS ? stream_word(ctx, s) : c != 0 ? get(c, widget::id) : 0u;
            binding_read(ctx, l, key, true, s);
        }
    }
    if (v >= V_VISIBILITY) {
        const u32 n = child_count(ctx, t);
        for (u32 i = 0; i < n; ++i) binding_read(ctx, l, stream_word(ctx, s), false, s);
    }
    set(l, ul::repeat_delay, stream_float(ctx, s));
    set(l, ul::repeat_interval, stream_float(ctx, s));
    if (v >= V_WRAP) set(l, ul::wrap, u8{stream_byte(ctx, s) != 0});
    if (v >= V_MARKERS) {
        const u32 ids[3] = {stream_word(ctx, s), stream_word(ctx, s), stream_word(ctx, s)};
        set(l, ul::more_above, gcall<entry::widget_find_by_id>(ctx, l, ids[0]));
        set(l, ul::more_below, gcall<entry::widget_find_by_id>(ctx, l, ids[1]));
        set(l, ul::scroll_bar, gcall<entry::widget_find_by_id>(ctx, l, ids[2]));
    }
    if (v < V_NO_SIZE) {
        wrf(l + widget::rect + 8, rdf(l + widget::rect) + width);
        wrf(l + widget::rect + 12, rdf(l + widget::rect + 4) + height);
    }
    if (max_rows > ul::ROWS_LIMIT || visible > ul::ROWS_LIMIT) {
        log_printf("ui list: a record asks for %u rows, %u of them visible (at most %u each); its row counts are left out",
                   max_rows, visible, ul::ROWS_LIMIT);
        row_height_update(l);
        return;
    }
    set(l, ul::visible_rows, visible);
    row_height_update(l);
    gcall<entry::ui_list_max_rows_set>(ctx, l, max_rows);
}

// ---- The rows ------------------------------------------------------------------------------------
// a0 list, a1 n: a new array of n rows, each set up as a control made with the template's
// rectangle, belonging to the list, with the template's triggers, actions, anchors and scale
// flags; the old array freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_rows_build) {
    const u32 l = ctx.a0(), n = ctx.a1(), t = templ(l);
    GuestFrame frame(ctx, 4);
    const u32 first = counted_array_alloc(ctx, frame.at(0), n, lr::size);
    for (u32 i = 0; i < n; ++i) gcall<entry::list_row_init>(ctx, first + i * lr::size);
    for (u32 i = 0; i < n; ++i) {
        const u32 r = first + i * lr::size;
        gcall<entry::ui_object_name_and_register>(ctx, lr::TYPE, r, t + widget::rect);
        gcall<entry::list_row_owner_set>(ctx, r, l);
        gcall<entry::widget_copy_triggers>(ctx, r, t);
        gcall<entry::widget_copy_actions>(ctx, r, t);
        set(r, widget::anchor_x, get(t, widget::anchor_x));
        set(r, widget::scale_flags, get(t, widget::scale_flags));
        set(r, widget::anchor_y, get(t, widget::anchor_y));
    }
    gcall<entry::ui_list_rows_free>(ctx, l);
    set(l, ul::rows, first);
}
// a0 list: the row array destroyed, last row first, and freed; no rows built.
// The list destructor frees its rows first.
GUEST_ENTRY_RULE(ui_list_rows_free, call ui_list_destroy 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_rows_free) {
    const u32 l = ctx.a0(), first = get(l, ul::rows);
    if (first == 0) return;
    set(l, ul::row_count, 0u);
    for (u32 i = rd32(first - 4); i > 0; --i) gcall<entry::list_row_destroy>(ctx, first + (i - 1) * lr::size);
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
    set(l, ul::rows, 0u);
}
// a0 list: no rows built (the next update builds them again).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_rows_reset_count) { set(ctx.a0(), ul::row_count, 0u); }
// a0 list, a1 n: v0 1. An existing array of another size is made over; the rows are placed again.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_max_rows_set) {
    const u32 l = ctx.a0(), n = ctx.a1();
    if (get(l, ul::rows) != 0 && get(l, ul::max_rows) != n) gcall<entry::ui_list_rows_build>(ctx, l, n);
    set(l, ul::max_rows, n);
    set(l, ul::relayout, u8{1});
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_max_rows_get) { ctx.v0() = get(ctx.a0(), ul::max_rows); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_visible_rows_get) { ctx.v0() = get(ctx.a0(), ul::visible_rows); }
// a0 list, a1 n: that many rows fit the view; the row height follows.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_visible_rows_set) {
    set(ctx.a0(), ul::visible_rows, ctx.a1());
    row_height_update(ctx.a0());
}
// a0 list, a1 rectangle (x0, y0, x1, y1): the list's layout rectangle; the row height follows.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_layout_rect_set) {
    const u32 l = ctx.a0();
    gcall<entry::widget_layout_rect_set>(ctx, l, ctx.a1());
    row_height_update(l);
}
// a0 list, a1 index: selected (the next update brings it inside the rows), the view jumps to it.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_select) {
    set(ctx.a0(), ul::selection, ctx.a1());
    gcall<entry::ui_list_scroll_to_selection>(ctx, ctx.a0());
}
// a0 list: v0 the last row the keys reach; every row built is in reach.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_selectable_reset) {
    const u32 l = ctx.a0();
    set(l, ul::first_selectable, 0u);
    set(l, ul::last_selectable, get(l, ul::row_count) - 1);
    ctx.v0() = get(l, ul::last_selectable);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_more_above_set) { set(ctx.a0(), ul::more_above, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_more_below_set) { set(ctx.a0(), ul::more_below, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_scroll_bar_set) { set(ctx.a0(), ul::scroll_bar, ctx.a1()); }
// a0 list, a1 child: v0 as the Widget's removal answers; an indicator or the scroll bar that
// leaves is forgotten first.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_child_remove) {
    const u32 l = ctx.a0(), child = ctx.a1();
    for (const u32 at : {ul::more_above.offset, ul::more_below.offset, ul::scroll_bar.offset})
        if (rd32(l + at) == child) wr32(l + at, 0);
    ctx.v0() = gcall<entry::widget_child_remove>(ctx, l, child);
}
// a0 list: v0 what layout and movement carry: the children, the template and this frame's rows.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_linked_count) {
    const u32 l = ctx.a0();
    const u32 children = child_count(ctx, l);
    ctx.v0() = children + 1 + get(l, ul::row_count);
}
// a0 list, a1 index: v0 the child, the template or the row at that place of the same order, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_linked_at) {
    const u32 l = ctx.a0(), i = ctx.a1();
    const u32 c = child_count(ctx, l);
    if (i < c) return void(ctx.v0() = gcall_virtual(ctx, l, widget::child_at, i));
    if (i == c) return void(ctx.v0() = templ(l));
    const u32 k = i - c - 1;
    ctx.v0() = k < get(l, ul::row_count) ? row_at(l, k) : 0u;
}
// a0 list, a1 8-bit name: the list's key from the name, and its template's from the name put
// into our template format.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_name_set) {
    const u32 l = ctx.a0(), name = ctx.a1();
    constexpr u32 NAME_BYTES = 128;
    set(l, widget::key, gcall<entry::hash_path>(ctx, name));
    GuestFrame frame(ctx, NAME_BYTES);
    wr8(frame.at(0), 0);
    const u32 format = ui_texts::put(entry::ui_list_texts, list_choice::TEMPLATE_FORMAT);
    gcall<entry::text_printf>(ctx, frame.at(0), format, NAME_BYTES, 1u, name);
    set(templ(l), widget::key, gcall<entry::hash_path>(ctx, frame.at(0)));
}
// a0 list, a1 string holder (its first word the address of an 8-bit name, or 0): the list's key
// from the name, and its template's from the name followed by our template suffix, joined
// in a heap copy that is freed again. A missing name counts as empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_key_set_from_holder) {
    const u32 l = ctx.a0(), name = rd32(ctx.a1());
    constexpr u32 NAME_LIMIT = 0x10000;  // longer names are cut there
    set(l, widget::key, gcall<entry::hash_path>(ctx, name));
    const u32 suffix = ui_texts::put(entry::ui_list_texts, list_choice::TEMPLATE_SUFFIX);
    const u32 n = name != 0 ? guest_strnlen(name, NAME_LIMIT) : 0u, m = guest_strnlen(suffix, NAME_LIMIT);
    const u32 joined = gcall<entry::cxx_operator_new_array>(ctx, n + m + 1);
    for (u32 i = 0; i < n; ++i) wr8(joined + i, rd8(name + i));
    for (u32 i = 0; i < m; ++i) wr8(joined + n + i, rd8(suffix + i));
    wr8(joined + n + m, 0);
    set(templ(l), widget::key, gcall<entry::hash_path>(ctx, joined));
    gcall<entry::cxx_operator_delete_array>(ctx, joined);
}
// a0 list, a1 source list: the control part, the visible rows (the height from the list's own
// rectangle), the number of row objects, the commands (the list made over to fit them) and the
// template's control part. Selection, scrolling, timings, wrap, indicators and bindings stay.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_copy) {
    const u32 l = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, l, src);
    set(l, ul::visible_rows, get(src, ul::visible_rows));
    row_height_update(l);
    gcall<entry::ui_list_max_rows_set>(ctx, l, get(src, ul::max_rows));
    gcall<entry::command_action_list_assign>(ctx, l + ul::commands, src + ul::commands);
    gcall<entry::ui_control_copy>(ctx, templ(l), templ(src));
}

// ---- The frame -----------------------------------------------------------------------------------
// a0 list, f12 frame time: the control update; the rows built from the template until the first
// that does not exist, each updated; the selection kept among them; the class's reset of the
// range the keys reach (through its table); the scroll animation (not while disabled); the indicators; and, only when something
// changed, the rows placed one under the other and the list laid out again.
GUEST_ENTRY_RULE(ui_list_update, table centred_list_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_update) {
    const u32 l = ctx.a0();
    const float dt = ctx.getf(12);
    set(l, ul::repeat_dt, dt);
    set(l, ul::prev_row_count, get(l, ul::row_count));
    gcall<entry::ui_control_update>(ctx, l, dt);
    if (get(l, ul::rows) == 0) gcall<entry::ui_list_rows_build>(ctx, l, get(l, ul::max_rows));
    const u32 old = get(l, ul::row_count);
    set(l, ul::row_count, 0u);
    set(l, ul::rows_changed, u8{0});
    // Never more rows than the array holds, whatever the count says.
    const u32 first = get(l, ul::rows);
    const u32 max = first != 0 ? std::min(get(l, ul::max_rows), rd32(first - 4)) : 0u;
    for (u32 i = 0; i < max && get(l, ul::rows) == first; ++i) {
        const u32 r = row_at(l, i);
        if (gcall<entry::list_row_build>(ctx, r, i, templ(l)) == 0) break;
        if (get(r, lr::row_changed) != 0) set(l, ul::rows_changed, u8{1});
        gcall_virtual(ctx, r, widget::update, dt);
        set(l, ul::row_count, i + 1);
    }
    const u32 n = get(l, ul::row_count);
    if (get(l, ul::selection) >= n) {
        set(l, ul::selection, n - 1);
        gcall<entry::ui_list_scroll_to_selection>(ctx, l);
    } else if (n != old) {
        gcall<entry::ui_list_scroll_to_selection>(ctx, l);
    }
    call_at_slot(ctx, l, entry::ui_list_selectable_reset_slot.get());
    const float vel = get(l, ul::scroll_velocity);
    if (get(l, uc::state) != uc::DISABLED && vel != 0.0f) {
        set(l, ul::scroll, get(l, ul::scroll) + dt * vel * entry::ui_list_scroll_speed.get());
        set(l, ul::relayout, u8{1});
        if (vel > 0.0f && get(l, ul::scroll_target) < get(l, ul::scroll)) {
            set(l, ul::scroll, get(l, ul::scroll_target));
            set(l, ul::scroll_velocity, 0.0f);
        }
        if (get(l, ul::scroll_velocity) < 0.0f && get(l, ul::scroll) < get(l, ul::scroll_target)) {
            set(l, ul::scroll, get(l, ul::scroll_target));
            set(l, ul::scroll_velocity, 0.0f);
        }
    }
    gcall<entry::ui_list_indicators_update>(ctx, l);
    if (get(l, ul::rows_changed) != 0 || get(l, ul::relayout) != 0 || get(l, ul::prev_row_count) != n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 rect = row_at(l, i) + widget::rect;
            const float y = row_y(l, i);
            wrf(rect + 8, corners::span_x(rect));
            wrf(rect + 12, rdf(rect + 12) + (y - rdf(rect + 4)));
            wrf(rect, 0.0f);
            wrf(rect + 4, y);
        }
        gcall_virtual(ctx, l, widget::bounds_set, gcall_virtual(ctx, l, ui_object::get_bounds));
        set(l, ul::relayout, u8{0});
    }
}
// a0 list: the view jumps so the selection shows: to the top when it is on the first page, else
// with the selection at the top, but never past the last full page.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_scroll_to_selection) {
    const u32 l = ctx.a0();
    const u32 n = get(l, ul::row_count);
    if (n == 0) return;
    set(l, ul::relayout, u8{1});
    const u32 sel = get(l, ul::selection), vis = get(l, ul::visible_rows);
    float target = fu(sel);
    if (n - vis < sel) target = fu(n - vis);
    if (sel < vis) target = 0.0f;
    set(l, ul::scroll_target, target);
    set(l, ul::scroll, target);
}

// a0 list: with a scroll bar the more-above and more-below marks track the view, and the bar
// shows the scroll position; without one the marks follow the selection against the row objects.
// The update's last call but one: only the relayout's bounds call through the table follows it.
GUEST_ENTRY_RULE(ui_list_indicators_update, call ui_list_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_indicators_update) {
    const u32 l = ctx.a0();
    bool hide_above = false, hide_below = false;
    const u32 n = get(l, ul::row_count), vis = get(l, ul::visible_rows);
    if (const u32 bar = get(l, ul::scroll_bar)) {
        const float scroll = get(l, ul::scroll);
        hide_above = scroll <= 0.0f;
        hide_below = scroll > fu(n) - (fu(vis) + 1.0f);
        const float surplus = fu(n) - fu(vis), scale = entry::ui_list_bar_scale.get();
        const float value = surplus >= scale ? scale / surplus * scroll : 0.0f;
        gcall<entry::scroll_bar_value_set>(ctx, bar, value);
        gcall_virtual(ctx, bar, widget::bounds_set, gcall_virtual(ctx, bar, ui_object::get_bounds));
    } else {
        const u32 sel = get(l, ul::selection);
        hide_below = sel >= get(l, ul::max_rows) - 1;
        hide_above = sel == 0;
    }
    if (const u32 w = get(l, ul::more_above)) gcall<entry::widget_flags_set>(ctx, w, lr::WF_OFF, hide_above ? 1u : 0u);
    if (const u32 w = get(l, ul::more_below)) gcall<entry::widget_flags_set>(ctx, w, lr::WF_OFF, hide_below ? 1u : 0u);
}

// a0 list, a1 draw flags: the list's own children by its state, then every row that lies wholly
// in the view, the selected one focused while the list is; rows outside are switched off.
GUEST_ENTRY_RULE(ui_list_draw, table control_2010_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_draw) {
    const u32 l = ctx.a0(), flags = ctx.a1();
    if ((get(l, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) return;
    gcall<entry::ui_control_draw>(ctx, l, flags);
    const u32 n = get(l, ul::row_count);
    const float h = get(l, ul::row_height);
    const float top = list_choice::DRAW_TOP_MARGIN * h;
    const float bottom = (fu(get(l, ul::visible_rows)) - list_choice::DRAW_BOTTOM_MARGIN) * h;
    const bool focused = get(l, uc::state) == uc::FOCUSED;
    for (u32 i = 0; i < n; ++i) {
        const u32 r = row_at(l, i);
        const float y = row_y(l, i);
        if (top < y && y < bottom) {
            set(r, uc::state, focused && i == get(l, ul::selection) ? uc::FOCUSED : uc::NORMAL);
            ui_widgets::flags_put(r, lr::WF_OFF, (get(r, widget::flags) & ul::WF_ROW_DISABLED) != 0);
        } else {
            ui_widgets::flags_put(r, lr::WF_OFF, true);
        }
    }
    for (u32 i = 0; i < n; ++i) gcall_virtual(ctx, row_at(l, i), widget::draw, flags);
}

// a0 list, a1 point: v0 the list itself when a focusable list has a row in view under the point;
// otherwise what the control's pick finds.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_pick) {
    const u32 l = ctx.a0(), point = ctx.a1();
    const u32 n = get(l, ul::row_count);
    if (uc::focusable(l) && n != 0) {
        for (u32 i = 0; i < n; ++i)
            if (in_pick_window(l, i) && hit_test(ctx, row_at(l, i), point) != 0) return void(ctx.v0() = l);
    }
    ctx.v0() = gcall<entry::ui_control_pick>(ctx, l, point);
}

// ---- Input -----------------------------------------------------------------------------------------
// a0 list, a1 pressed (low byte): v0 1 when a held key acts in this frame: at once, then after the
// delay, then once every interval. The time past zero is carried over.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_repeat_step) {
    const u32 l = ctx.a0();
    if ((ctx.a1() & 0xFFu) == 0) {
        set(l, ul::repeat_timer, 0.0f);
        set(l, ul::repeat_state, 0u);
        return void(ctx.v0() = 0);
    }
    const u32 st = get(l, ul::repeat_state);
    if (st == 0) {
        set(l, ul::repeat_state, 1u);
        set(l, ul::repeat_timer, get(l, ul::repeat_delay));
        return void(ctx.v0() = 1);
    }
    const float t = get(l, ul::repeat_timer) - get(l, ul::repeat_dt);
    set(l, ul::repeat_timer, t);
    if (t >= 0.0f) return void(ctx.v0() = 0);
    if (st == 1) set(l, ul::repeat_state, 2u);
    set(l, ul::repeat_timer, t + get(l, ul::repeat_interval));
    ctx.v0() = 1;
}

// a0 list, a1 input record: v0 the bits taken. The up and down keys (with repeat) move the
// selection, wrapping when allowed and scrolling a step when it leaves the view; the pointer
// selects the row under it, presses the indicators and drags the scroll bar; what is left goes to
// the control's own input step.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_input) {
    const u32 l = ctx.a0(), in = ctx.a1();
    const u32 bits = get(in, ui_input::code);
    const u32 point = ui_input::x.at(in);
    const bool has_point = get(in, ui_input::has_point) != 0;
    bool up = (bits & ul::KEY_UP) != 0, down = (bits & ul::KEY_DOWN) != 0;
    u32 consumed = bits & (ul::KEY_UP | ul::KEY_DOWN);
    const u32 max_rows = get(l, ul::max_rows), vis = get(l, ul::visible_rows);
    const auto step = [] { return list_choice::SCROLL_STEP; };
    if (gcall<entry::ui_list_repeat_step>(ctx, l, (up || down) ? 1u : 0u) == 0) up = down = false;
    if (has_point && hit_test(ctx, l, point) != 0) {
        for (u32 i = 0; i < get(l, ul::row_count); ++i) {
            if (!in_pick_window(l, i) || hit_test(ctx, row_at(l, i), point) == 0) continue;
            set(l, ul::selection, i);
            if ((bits & ul::POINTER_PRESS) != 0) {
                consumed |= ul::POINTER_PRESS;
                gcall<entry::command_action_list_run_value>(ctx, l + ul::commands, ul::CONFIRM, i, 1u);
            }
            break;
        }
    }
    if (has_point && (bits & ul::POINTER_PRESS) != 0 && (consumed & ul::POINTER_PRESS) == 0) {
        if (const u32 bar = get(l, ul::scroll_bar); bar != 0 && hit_test(ctx, bar, point) != 0) {
            set(l, ul::dragging_bar, u8{1});
            consumed |= ul::POINTER_PRESS;
        }
        if (const u32 w = get(l, ul::more_above); w != 0 && hit_test(ctx, w, point) != 0) {
            consumed |= ul::POINTER_PRESS;
            if (step() <= get(l, ul::scroll_target)) {
                set(l, ul::scroll_target, get(l, ul::scroll_target) - step());
                set(l, ul::scroll_velocity, list_choice::SCROLL_UP_SPEED);
            }
        }
        if (const u32 w = get(l, ul::more_below); w != 0 && hit_test(ctx, w, point) != 0) {
            consumed |= ul::POINTER_PRESS;
            if (fu(get(l, ul::row_count)) - fu(vis) > get(l, ul::scroll_target)) {
                set(l, ul::scroll_velocity, step());
                set(l, ul::scroll_target, get(l, ul::scroll_target) + step());
            }
        }
    }
    if (get(l, ul::dragging_bar) != 0) {
        const u32 bar = get(l, ul::scroll_bar);
        if (!has_point || (bits & ul::POINTER_HELD) == 0 || bar == 0) {
            set(l, ul::dragging_bar, u8{0});
        } else {
            const float v = gcall_f<entry::scroll_bar_value_at>(ctx, bar, point);
            const float surplus = std::max(fu(get(l, ul::row_count)) - fu(vis), 0.0f);
            set(l, ul::scroll_target, fu(rounded(v * surplus)));
            set(l, ul::scroll_velocity, get(l, ul::scroll_target) - get(l, ul::scroll));
        }
    }
    const u32 first = get(l, ul::first_selectable), last = get(l, ul::last_selectable);
    const bool wrap = get(l, ul::wrap) != 0;
    const bool report = (get(l, widget::flags) & ul::WF_REPORT_MOVES) != 0;
    if (up) {
        const u32 sel = get(l, ul::selection);
        if (sel <= first && !wrap) {
            gcall<entry::ui_sound_play>(ctx, ul::SOUND_REFUSED);
        } else {
            if (sel == first) {
                set(l, ul::selection, last);
                gcall<entry::ui_list_scroll_to_selection>(ctx, l);
            } else {
                set(l, ul::selection, sel - 1);
                if (sel - 1 < rounded(get(l, ul::scroll_target))) {
                    set(l, ul::relayout, u8{1});
                    set(l, ul::scroll_target, get(l, ul::scroll_target) - step());
                    set(l, ul::scroll_velocity, list_choice::SCROLL_UP_SPEED);
                    if (get(l, ul::scroll_target) < 0.0f) {
                        set(l, ul::scroll_velocity, 0.0f);
                        set(l, ul::scroll_target, 0.0f);
                    }
                }
            }
            gcall<entry::ui_sound_play>(ctx, ul::SOUND_MOVE);
            if (report) post_selection(ctx, l);
        }
    } else if (down) {
        const u32 sel = get(l, ul::selection);
        if (sel < last || wrap) {
            if (sel == last) {
                set(l, ul::selection, first);
                gcall<entry::ui_list_scroll_to_selection>(ctx, l);
            } else {
                set(l, ul::selection, sel + 1);
                if (sel + 1 >= rounded(get(l, ul::scroll_target)) + vis) {
                    set(l, ul::relayout, u8{1});
                    set(l, ul::scroll_velocity, step());
                    set(l, ul::scroll_target, get(l, ul::scroll_target) + step());
                    const float end = fu(max_rows - vis);
                    if (get(l, ul::scroll_target) > end) {
                        set(l, ul::scroll, end);
                        set(l, ul::scroll_velocity, 0.0f);
                    }
                }
            }
            gcall<entry::ui_sound_play>(ctx, ul::SOUND_MOVE);
            if (report) post_selection(ctx, l);
        } else {
            gcall<entry::ui_sound_play>(ctx, ul::SOUND_REFUSED);
        }
    }
    consumed += gcall<entry::ui_control_handle_input>(ctx, l, in);
    ctx.v0() = consumed;
}

// ---- Event hooks -----------------------------------------------------------------------------------
// a0 list, a1 button event: v0 1. A lone confirm on a reporting list reports the selection; the
// commands that answer to the event's bits run with the selected index.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_button_hook) {
    const u32 l = ctx.a0(), value = get(ctx.a1(), ui_event::value);
    if ((get(l, widget::flags) & ul::WF_REPORT_MOVES) != 0 && value == ul::CONFIRM) {
        post_selection(ctx, l);
        gcall<entry::ui_sound_play>(ctx, ul::SOUND_MOVE);
    }
    gcall<entry::command_action_list_run_value>(ctx, l + ul::commands, value, get(l, ul::selection), 1u);
    ctx.v0() = 1;
}
// a0 list, a1 opened event: v0 1. The child controls are opened, the row array is made afresh and
// the list reports that it opened.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_open_hook) {
    const u32 l = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, l);
    gcall<entry::ui_list_rows_build>(ctx, l, get(l, ul::max_rows));
    post(ctx, l, uc::EV_REQUEST, 0u);
    ctx.v0() = 1;
}
// a0 list, a1 closed event: v0 1. A list that reports on close does; its rows are freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_close_hook) {
    const u32 l = ctx.a0();
    if ((get(l, widget::flags) & ul::WF_REPORT_ON_CLOSE) != 0) post_selection(ctx, l);
    gcall<entry::ui_list_rows_free>(ctx, l);
    ctx.v0() = 1;
}
// a0 list, a1 value event: v0 1. A list command from another list: clear the rows, report the
// selection, or select a row that exists and jump to it.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_command_hook) {
    const u32 l = ctx.a0(), e = ctx.a1();
    ctx.v0() = 1;
    if ((u32)get(e, ui_event::sender_id) == get(l, widget::id) || get(e, ui_event::param) != ul::TYPE) return;
    switch (get(e, ui_event::kind) >> 16) {
    case ul::CMD_CLEAR: set(l, ul::row_count, 0u); break;
    case ul::CMD_REPORT: post_selection(ctx, l); break;
    case ul::CMD_SELECT:
        if (get(e, ui_event::value) < get(l, ul::row_count)) {
            set(l, ul::selection, get(e, ui_event::value));
            gcall<entry::ui_list_scroll_to_selection>(ctx, l);
        }
        break;
    default: break;
    }
}
// a0 list, a1 value request: v0 1. Another control's request is answered with the selection.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_report_hook) {
    const u32 l = ctx.a0();
    if ((u32)get(ctx.a1(), ui_event::sender_id) != get(l, widget::id)) post_selection(ctx, l);
    ctx.v0() = 1;
}

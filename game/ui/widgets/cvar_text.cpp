// The console-variable label: a list of items, each a localized text with a colour and a test
// against the value of one integer console variable. Each update reads the variable and picks,
// in list order, the earliest item it satisfies; each draw shows that item's text in its colour,
// once the widget's triggers and animations are applied. Also its record, copy and destructors.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/text_widget.h"
#include "runtime/core/log.h"

namespace {
namespace ct = cvar_text;
constexpr u32 CONTENT_VERSION_ANY = 0xFFFFFFFFu;
constexpr u32 ITEM_GROWTH = 5;
constexpr u32 LAST_TEST_KIND = 6;
constexpr u32 OPT_WRAP = 0x80, OPT_IN_BOX = 0x100;
// Bytes one item takes in a record: its group is missing from version 0 records.
constexpr u32 ITEM_BYTES = 32, ITEM_BYTES_V0 = 28;

// Each comparison of an item with the constant of the image that is its test kind.
const ct::TestNumber TESTS[] = {
    {&entry::cvar_text_test_equal, ct::EQUAL},     {&entry::cvar_text_test_not_equal, ct::NOT_EQUAL},
    {&entry::cvar_text_test_less, ct::LESS},       {&entry::cvar_text_test_less_equal, ct::LESS_EQUAL},
    {&entry::cvar_text_test_greater, ct::GREATER}, {&entry::cvar_text_test_greater_equal, ct::GREATER_EQUAL},
    {&entry::cvar_text_test_always, ct::ALWAYS},
};

// Whether item value `v` passes test kind `kind` against the current value `c`.
bool passes(u32 kind, i32 v, i32 c) {
    if (kind > LAST_TEST_KIND) return true;
    switch (ct::test_numbered(kind, TESTS)) {
    case ct::EQUAL: return c == v;
    case ct::ALWAYS: return true;
    case ct::LESS: return v < c;
    case ct::LESS_EQUAL: return v <= c;
    case ct::GREATER: return v > c;
    case ct::GREATER_EQUAL: return v >= c;
    case ct::NOT_EQUAL: return c != v;
    case ct::TEST_UNKNOWN: break;
    }
    return false;
}

u32 item_at(u32 w, u32 i) { return get(w, ct::items) + i * ct::item::size; }

void reserve(CpuContext& ctx, u32 w, u32 n) {
    if (n == 0 || get(w, ct::items) != 0) return;
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, n * ct::item::size);
    guest_fill(arr, 0, n * ct::item::size);
    set(w, ct::items, arr);
    set(w, ct::item_capacity, n);
    set(w, ct::item_count, 0u);
}

// A full array is replaced by one five items larger holding the same items; a failed
// allocation leaves it as it was.
void grow(CpuContext& ctx, u32 w) {
    const u32 capacity = get(w, ct::item_capacity);
    const u32 grown = get(w, ct::item_count) + ITEM_GROWTH;
    if ((u64)grown * ct::item::size > GUEST_MEM_SIZE) return;
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, grown * ct::item::size);
    if (arr == 0) return;
    guest_fill(arr, 0, grown * ct::item::size);
    if (const u32 old = get(w, ct::items)) {
        for (u32 i = 0; i < std::min(capacity, grown) * ct::item::size; i += 4) wr32(arr + i, rd32(old + i));
        gcall<entry::cxx_operator_delete_array>(ctx, old);
    }
    set(w, ct::items, arr);
    set(w, ct::item_capacity, grown);
}

void add(CpuContext& ctx, u32 w, u32 group, u32 id, u32 test, i32 value, const u32 colour[4]) {
    if (get(w, ct::item_count) == get(w, ct::item_capacity)) gcall<entry::cvar_text_items_grow>(ctx, w);
    const u32 n = get(w, ct::item_count);
    if (n >= get(w, ct::item_capacity)) {
        // The array could not grow: the item is dropped rather than written past its end.
        log_printf("ui cvar text: no room for item %u; dropped", n);
        return;
    }
    const u32 it = item_at(w, n);
    set(it, ct::item::value, value);
    set(it, ct::item::test, test);
    set(it, ct::item::text_group, group);
    set(it, ct::item::text_id, id);
    for (u32 i = 0; i < 4; ++i) wr32(it + ct::item::colour + 4 * i, colour[i]);
    set(w, ct::item_count, n + 1);
}

void items_free(CpuContext& ctx, u32 w) {
    if (const u32 arr = get(w, ct::items)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(w, ct::items, 0u);
    set(w, ct::item_count, 0u);
    set(w, ct::item_capacity, 0u);
}

void select_item(u32 w) {
    set(w, ct::text_group, 0u);
    set(w, ct::text_id, 0u);
    const i32 c = get(w, ct::value);
    const u32 n = get(w, ct::item_count);
    for (u32 i = 0; i < n; ++i) {
        const u32 it = item_at(w, i);
        if (!passes(get(it, ct::item::test), get(it, ct::item::value), c)) continue;
        set(w, ct::text_group, get(it, ct::item::text_group));
        set(w, ct::text_id, get(it, ct::item::text_id));
        for (u32 k = 0; k < 4; ++k) wr32(w + ct::colour + 4 * k, rd32(it + ct::item::colour + 4 * k));
        return;
    }
}

void draw(CpuContext& ctx, u32 w, u32 mask, u32 in_rect) {
    ui_widgets::TextDraw p{};
    for (u32 i = 0; i < 4; ++i) p.rect[i] = rdf(in_rect + 4 * i);
    p.offset_x = gcall_f<entry::cvar_text_offset_x_get>(ctx, w);
    p.offset_y = gcall_f<entry::cvar_text_offset_y_get>(ctx, w);
    p.scale = gcall_f<entry::cvar_text_scale_get>(ctx, w);
    p.options = gcall<entry::cvar_text_options_get>(ctx, w);
    const u32 hash = get(w, ct::font_hash);
    if (get(w, ct::font_slot) == -1 && hash != 0) set(w, ct::font_slot, (i32)gcall<entry::font_find_by_hash>(ctx, hash));
    float channels[4];
    for (u32 i = 0; i < 4; ++i) channels[i] = rdf(w + ct::colour + 4 * i);
    p.colour = ui_widgets::text_colour_pack(channels);
    p.mode = ui_widgets::call_at_slot(ctx, w, entry::widget_extra_get_slot.get());
    const u32 group = get(w, ct::text_group), id = get(w, ct::text_id);
    p.text = group != 0 && id != 0 ? gcall<entry::named_table_lookup>(ctx, group, id) : 0u;
    p.font_slot = get(w, ct::font_slot);
    ui_widgets::text_draw_resolve_by_entry(ctx, w, mask, p, false);
    const u32 previous = gcall<entry::text_set_draw_mode>(ctx, p.mode);
    gcall<entry::font_select>(ctx, (u32)p.font_slot);
    if (p.text != 0) {
        u32 options = p.options | OPT_IN_BOX;
        if (p.offset_x == 0.0f) options |= OPT_WRAP;
        GuestFrame frame(ctx, 16);
        for (u32 i = 0; i < 4; ++i) wrf(frame.at(4 * i), p.rect[i]);
        gcall<entry::text_draw_printf_alt>(ctx, frame.at(0), p.colour, options, p.text, p.offset_x, p.offset_y,
                                           entry::cvar_text_line_spacing.get(), p.scale);
    }
    gcall<entry::text_set_draw_mode>(ctx, previous);
}
}  // namespace

// a0 widget: the content sub-base, then the class's table, type and defaults: unbound, no font,
// no items, the image's text scale.
// Found by the type id 1005 it writes at +4 on every way, checked by its two calls: the content
// constructor and the binding's.
GUEST_ENTRY_RULE(cvar_text_widget_init, stores a0+4 0x3ED, calls content_widget_init ui_string_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_widget_init) {
    const u32 w = ctx.a0();
    gcall<entry::content_widget_init>(ctx, w);
    set(w, widget::vtable, entry::cvar_text_widget_vtable.get());
    set(w, widget::type_id, ct::TYPE_ID);
    gcall<entry::ui_string_init>(ctx, w + ct::binding);
    set(w, ct::value, 0);
    set(w, ct::font_slot, -1);
    set(w, ct::font_hash, 0u);
    set(w, ct::offset_x, 0.0f);
    set(w, ct::offset_y, 0.0f);
    set(w, ct::scale, entry::cvar_text_scale_default.get());
    set(w, ct::options, 0u);
    set(w, ct::item_count, 0u);
    set(w, ct::item_capacity, 0u);
    set(w, ct::items, 0u);
    set(w, ct::text_group, 0u);
    set(w, ct::text_id, 0u);
    for (u32 i = 0; i < 4; ++i) wrf(w + ct::colour + 4 * i, 0.0f);
}

// a0 widget, f12 frame time: the base update, the variable read, then the first passing item's
// text and colour taken (no text when none passes; the colour then stays).
// The class table, whose address the constructor stores, keeps the update fifth.
GUEST_ENTRY_RULE(cvar_text_update, table cvar_text_widget_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_update) {
    const u32 w = ctx.a0();
    gcall<entry::widget_update>(ctx, w, ctx.getf(12));
    gcall<entry::cvar_text_value_read>(ctx, w);
    select_item(w);
}
// a0 widget: the bound variable's value (kept when the widget is not bound).
// The update calls the base update and then this; the item choice after it calls nothing.
GUEST_ENTRY_RULE(cvar_text_value_read, call cvar_text_update 2, call cvar_text_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_value_read) {
    const u32 w = ctx.a0();
    gcall<entry::widget_cvar_read_int>(ctx, w + ct::binding, ct::value.at(w));
}
// a0 widget, a1 state mask, a2 rectangle: the chosen text drawn in it.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_draw) { draw(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 widget, a1 source: the Widget part, font hash, scale, options and binding, then the source's
// items after any the widget has.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_copy) {
    const u32 w = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, w, src);
    set(w, ct::font_hash, gcall<entry::cvar_text_font_hash_get>(ctx, src));
    set(w, ct::scale, gcall_f<entry::cvar_text_scale_get>(ctx, src));
    set(w, ct::options, gcall<entry::cvar_text_options_get>(ctx, src));
    gcall<entry::widget_cvar_binding_assign>(ctx, w + ct::binding, src + ct::binding);
    const u32 n = get(src, ct::item_count);
    if (get(w, ct::items) == 0) gcall<entry::cvar_text_items_reserve>(ctx, w, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 it = item_at(src, i);
        gcall<entry::cvar_text_item_add>(ctx, w, get(it, ct::item::text_group), get(it, ct::item::text_id),
                                         get(it, ct::item::test), (u32)get(it, ct::item::value), it + ct::item::colour);
    }
}

// a0 widget: its items and the binding's name released, then the content sub-base's destructor.
// The same table holds the two destructors first.
GUEST_ENTRY_RULE(cvar_text_destroy, table cvar_text_widget_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_destroy) {
    const u32 w = ctx.a0();
    items_free(ctx, w);
    ui_widgets::padded_free(ctx, w + ct::binding + cvar_binding::name);
    gcall<entry::content_widget_destroy>(ctx, w);
}
GUEST_ENTRY_RULE(cvar_text_destroy_and_free, table cvar_text_widget_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::cvar_text_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}

// a0 widget, a1 stream, a2 parent, a3 version (0 to 2): the content block, the font (a name in
// versions 0 and 1, its hash from 2), scale, options, the binding, the items (version 0 records
// give each the default group) and the children. A count whose items could not fit in what the
// stream still holds reads none.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_read) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::content_widget_read>(ctx, w, s, parent, CONTENT_VERSION_ANY);
    set(w, ct::font_hash, v <= 1 ? ui_widgets::stream_font_name_hash(ctx, s) : stream_word(ctx, s));
    set(w, ct::scale, u2f(stream_word(ctx, s)));
    set(w, ct::options, stream_word(ctx, s));
    gcall<entry::widget_cvar_binding_read>(ctx, w + ct::binding, s);
    u32 n = stream_word(ctx, s);
    if (!stream_record_fits(ctx, s, (u64)n * (v == 0 ? ITEM_BYTES_V0 : ITEM_BYTES), "ui cvar text items")) n = 0;
    gcall<entry::cvar_text_items_reserve>(ctx, w, n);
    GuestFrame frame(ctx, 16);
    const u32 colour = frame.at(0);
    for (u32 i = 0; i < n; ++i) {
        const u32 test = stream_word(ctx, s);
        const u32 value = stream_word(ctx, s);
        const u32 group = v != 0 ? stream_word(ctx, s) : text_widget::DEFAULT_GROUP;
        const u32 id = stream_word(ctx, s);
        for (u32 k = 0; k < 4; ++k) wr32(colour + 4 * k, stream_word(ctx, s));
        gcall<entry::cvar_text_item_add>(ctx, w, group, id, test, value, colour);
    }
    gcall<entry::widget_read_children>(ctx, w, s, w);
}

// a0 widget, a1 text group, a2 text hash, a3 test kind, t0 value, t1 four colour floats.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_item_add) {
    const u32 c = ctx.t1();
    const u32 colour[4] = {rd32(c), rd32(c + 4), rd32(c + 8), rd32(c + 12)};
    add(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), (i32)ctx.t0(), colour);
}
// a0 widget, a1 count: an array of that many empty items for a widget that has none.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_items_reserve) { reserve(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_items_grow) { grow(ctx, ctx.a0()); }
// a0 widget, a1 index: v0 that item, or 0 at or past the count.
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_item_at) {
    const u32 w = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < get(w, ct::item_count) ? item_at(w, i) : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_scale_get) { ctx.setf(0, get(ctx.a0(), ct::scale)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_offset_x_get) { ctx.setf(0, get(ctx.a0(), ct::offset_x)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_offset_y_get) { ctx.setf(0, get(ctx.a0(), ct::offset_y)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_options_get) { ctx.v0() = get(ctx.a0(), ct::options); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_font_hash_get) { ctx.v0() = get(ctx.a0(), ct::font_hash); }

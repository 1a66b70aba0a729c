// The widget base: the defaults every UI element starts from, the destructor that releases
// everything a widget holds (its child widgets, the arrays behind its triggers and actions, and
// each condition its visibility set keeps), the per-frame update that follows the visibility
// condition, the searches over a widget's subtree and the small accessors of its fields.
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"

// The value widgets keep their value and its range after the Widget part.
constexpr u32 VALUE = 248, VALUE_MIN = 252, VALUE_MAX = 256;

namespace {
constexpr float CHANNEL_MAX = 255.0f;

// The first widget below `w` (pre-order, `w` itself left out) that `match` accepts, or 0. The
// children are reached through the widget's own count and child operations, the count asked
// again after each child; `deep` false looks at the direct children only.
template <typename Match>
u32 find_below(CpuContext& ctx, u32 w, bool deep, Match match) {
    for (u32 i = 0; i < gcall_virtual(ctx, w, widget::child_count_get); ++i) {
        const u32 child = gcall_virtual(ctx, w, widget::child_at, i);
        if (child == 0) continue;
        if (match(child)) return child;
        if (!deep) continue;
        if (const u32 found = find_below(ctx, child, true, match)) return found;
    }
    return 0;
}

using ui_widgets::call_at_slot;
using ui_widgets::release_records;
using ui_widgets::flags_put;
}  // namespace

// a0 widget: the base's defaults: no children, records or points, draw mode 1, the full colour
// in every channel, an empty visibility set, the Widget operation table.
// The control base's constructor runs this one before anything else it does.
GUEST_ENTRY_RULE(widget_base_init, call screen_base_init 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_base_init) {
    const u32 w = ctx.a0();
    guest_fill(w, 0, widget::size);
    set(w, widget::vtable, entry::widget_vtable.get());
    const float c = CHANNEL_MAX * entry::widget_colour_unit.get();
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::colour + 4 * i, c);
    set(w, widget::mode, widget::DEFAULT_MODE);
    gcall<entry::condition_set_init>(ctx, w + widget::visibility);
}

// Reached from the content destructor, whose only call it is.
GUEST_ENTRY_RULE(widget_destroy, call content_widget_destroy 1, call content_widget_destroy -1)
// a0 widget: everything it owns released, depth first; every count left at 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_destroy) {
    const u32 w = ctx.a0();
    set(w, widget::vtable, entry::widget_vtable.get());
    if (const u32 kids = get(w, widget::children)) {
        // The count is read again after each child: a child's destructor may change it.
        for (u32 i = 0; i < get(w, widget::child_count); ++i) {
            const u32 child = rd32(kids + 4 * i);
            if (child != 0) gcall_virtual(ctx, child, widget::destroy_and_free);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, kids);
    }
    set(w, widget::children, 0u);
    set(w, widget::child_count, u16{0});
    set(w, widget::child_capacity, u16{0});
    release_records(ctx, w, widget::triggers.offset, get(w, widget::trigger_count),
                    [&](u32 t) { gcall<entry::trigger_destroy>(ctx, t); });
    set(w, widget::trigger_capacity, u8{0});
    set(w, widget::trigger_count, u8{0});
    release_records(ctx, w, widget::actions.offset, get(w, widget::action_count),
                    [&](u32 a) { gcall<entry::condition_set_destroy>(ctx, a); });
    set(w, widget::action_capacity, u8{0});
    set(w, widget::action_count, u8{0});
    gcall<entry::condition_set_destroy>(ctx, w + widget::visibility);
}

// The Widget table, whose address the destructor stores, holds the deleting destructor second.
GUEST_ENTRY_RULE(widget_destroy_and_free, table widget_vtable 0x04)
// a0 widget: destroyed, then its storage freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::widget_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}

// The content update runs this one unchanged.
GUEST_ENTRY_RULE(widget_update, call content_widget_update 1, call content_widget_update -1)
// a0 widget, f12 frame time: the widget follows its visibility condition; a shown one runs its
// per-frame hook, then the update of each child with the same frame time.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_update) {
    const u32 w = ctx.a0();
    const float dt = ctx.getf(12);
    const bool hidden = !ui_widgets::condition_set_holds(ctx, w + widget::visibility);
    if (hidden != ((get(w, widget::flags) & widget::WF_HIDDEN) != 0)) {
        call_at_slot(ctx, w, entry::widget_set_hidden_slot.get(), (u32)hidden);
        flags_put(w, widget::WF_HIDDEN_BY_CONDITION, hidden);
    }
    if (hidden) return;
    call_at_slot(ctx, w, entry::widget_tick_slot.get());
    // The count is read again after each child: an update may add or remove children.
    for (u32 i = 0; i < get(w, widget::child_count); ++i)
        gcall_virtual(ctx, rd32(get(w, widget::children) + 4 * i), widget::update, dt);
}

// a0 widget, a1 hidden (its low byte): the base reaction to a change of visibility, which sets
// or clears WF_HIDDEN.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_set_hidden) { flags_put(ctx.a0(), widget::WF_HIDDEN, (ctx.a1() & 0xFF) != 0); }

// The base child walk: no content class overrides it, so the image widget's table holds it.
GUEST_ENTRY_RULE(widget_child_count, slot image_widget_image_table 0x78)
// ---- The child list as every walk sees it ------------------------------------------------------
// a0 widget: v0 its number of children.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_count) { ctx.v0() = get(ctx.a0(), widget::child_count); }
GUEST_ENTRY_RULE(widget_child_at, slot image_widget_image_table 0x7C)
// a0 widget, a1 index: v0 that child, or 0 at or past the count.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_at) {
    const u32 w = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < get(w, widget::child_count) ? rd32(get(w, widget::children) + 4 * i) : 0u;
}

// ---- Searches ----------------------------------------------------------------------------------
// a0 widget, a1 key: v0 the first match below it, in pre-order (the widget itself is not tested)
// whose name key is a1, or 0.
GUEST_FUNCTION(widget_find_by_key, 0x088B1BC8) {
    const u32 key = ctx.a1();
    ctx.v0() = find_below(ctx, ctx.a0(), true, [key](u32 c) { return get(c, widget::key) == key; });
}
// a0 widget, a1 key: v0 the direct child whose name key is a1, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_find_child_by_key) {
    const u32 key = ctx.a1();
    ctx.v0() = find_below(ctx, ctx.a0(), false, [key](u32 c) { return get(c, widget::key) == key; });
}
// a0 widget, a1 id: v0 the first match below it, in pre-order (the widget itself is not tested)
// with that id, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_find_by_id) {
    const u32 id = ctx.a1();
    ctx.v0() = find_below(ctx, ctx.a0(), true, [id](u32 c) { return get(c, widget::id) == id; });
}

// ---- Fields ------------------------------------------------------------------------------------
// a0 widget, a1 bits, a2 on (its low byte): the bits set in the flag word when on, else cleared.
// The text list's arrow step ends by showing or hiding the upper arrow, then the lower one.
GUEST_ENTRY_RULE(widget_flags_set, call ui_text_list_arrows_update -2, call ui_text_list_arrows_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_flags_set) { flags_put(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFF) != 0); }
// a0 a value widget (a gauge), f12 the value: stored within the widget's range, first raised to
// its lower bound, then lowered to its upper one.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_value_clamp_set) {
    const u32 w = ctx.a0();
    float v = ctx.getf(12);
    if (v < rdf(w + VALUE_MIN)) v = rdf(w + VALUE_MIN);
    if (v > rdf(w + VALUE_MAX)) v = rdf(w + VALUE_MAX);
    wrf(w + VALUE, v);
}
// a0 out pair, a1 widget: the top-left corner of the screen rectangle; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_position_get) {
    const u32 out = ctx.a0(), w = ctx.a1();
    wr32(out, rd32(w + widget::bounds));
    wr32(out + 4, rd32(w + widget::bounds + 4));
    ctx.v0() = out;
}
// a0 out pair, a1 widget: the top-left corner of the layout rectangle; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_rect_origin_get) {
    const u32 out = ctx.a0(), w = ctx.a1();
    wr32(out, rd32(w + widget::rect));
    wr32(out + 4, rd32(w + widget::rect + 4));
    ctx.v0() = out;
}
// The base hit test, just before the packed colour setter.
GUEST_ENTRY_RULE(widget_hit_test, slot image_widget_image_table 0x48)
// a0 widget, a1 point (x, y): v0 1 when the point lies in the screen rectangle, its edges
// included (a NaN coordinate never does), else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_hit_test) {
    const u32 b = ctx.a0() + widget::bounds, p = ctx.a1();
    const float x = rdf(p), y = rdf(p + 4);
    ctx.v0() = (rdf(b) <= x && x <= rdf(b + 8) && rdf(b + 4) <= y && y <= rdf(b + 12)) ? 1u : 0u;
}

// Small readers and setters of widget fields that screens and other widget classes call instead
// of touching the fields, the readers of a trigger's value in each of its shapes, and the walk
// up to the UI object a widget belongs to.
#include "game/ui/widgets/widget_anim.h"

// a0 widget: v0 its type id.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_type_id_get) { ctx.v0() = get(ctx.a0(), widget::type_id); }
// a0 widget: v0 its flag word.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_flags_get) { ctx.v0() = get(ctx.a0(), widget::flags); }
// a0 widget, a1 bits: v0 1 when the flag word has one of them.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_flag_test) { ctx.v0() = (get(ctx.a0(), widget::flags) & ctx.a1()) != 0 ? 1u : 0u; }
// a0 widget: v0 the address of its four colour channels.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_colour_ptr) { ctx.v0() = ctx.a0() + widget::colour; }

// a0 widget, a1 point (x, y): the layout rectangle shifted to start at the point,
// its size kept.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_rect_move_to) {
    const u32 r = ctx.a0() + widget::rect, p = ctx.a1();
    const float x = rdf(p), y = rdf(p + 4);
    wrf(r + 8, rdf(r + 8) + (x - rdf(r)));
    wrf(r + 12, rdf(r + 12) + (y - rdf(r + 4)));
    wrf(r, x);
    wrf(r + 4, y);
}

// a0 widget: v0 how many triggers it uses.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_trigger_count_get) { ctx.v0() = get(ctx.a0(), widget::trigger_count); }
// a0 widget, a1 index: v0 that trigger; 0 at or past the array's capacity, which is not read then.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_trigger_at) {
    const u32 w = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < get(w, widget::trigger_capacity) ? rd32(get(w, widget::triggers) + 4 * i) : 0u;
}
// a0 widget, a1 index below its action count: v0 that action.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_action_at) { ctx.v0() = rd32(get(ctx.a0(), widget::actions) + 4 * ctx.a1()); }

// ---- A trigger's value, read in the shape its user expects ---------------------------------------
// a0 out pair, a1 trigger: the value's two words; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_value_vec2) {
    const u32 out = ctx.a0(), v = get(ctx.a1(), trigger::value);
    for (u32 i = 0; i < 2; ++i) wr32(out + 4 * i, rd32(v + 4 * i));
    ctx.v0() = out;
}
// a0 out of four words, a1 trigger: the value's four words; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_value_vec4) {
    const u32 out = ctx.a0(), v = get(ctx.a1(), trigger::value);
    for (u32 i = 0; i < 4; ++i) wr32(out + 4 * i, rd32(v + 4 * i));
    ctx.v0() = out;
}
// a0 trigger: f0 the value's float.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_value_float) { ctx.setf(0, rdf(get(ctx.a0(), trigger::value))); }
// a0 trigger: v0 the value's word. (The image holds three identical copies of this reader.)
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_value_word) { ctx.v0() = rd32(get(ctx.a0(), trigger::value)); }
// a0 trigger: v0 the value's address. (The image holds three identical copies of this reader.)
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_value_ptr) { ctx.v0() = get(ctx.a0(), trigger::value); }

// a0 widget: v0 the topmost widget above it when that is a UI object (type 1), else 0; a widget
// without a parent has none.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_root_plain) {
    u32 top = get(ctx.a0(), widget::parent);
    if (top == 0) return void(ctx.v0() = 0);
    while (const u32 up = get(top, widget::parent)) top = up;
    ctx.v0() = get(top, widget::type_id) == 1u ? top : 0u;
}

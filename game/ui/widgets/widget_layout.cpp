// Layout and movement of widgets: an element is placed in its parent's new rectangle about its
// pivot point, following the parent's growth as its anchors say and its scale flags scale it;
// a move shifts a widget's screen rectangle and everything it carries along by the same vector.
#include <cmath>
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_layout.h"

using ui_layout::Placement;

Placement ui_layout::anchor_placement(u32 mode) {
    if (mode >= ANCHOR_LIMIT) return Placement::Fixed;
    if (mode == entry::widget_anchor_fixed.get()) return Placement::Fixed;
    if (mode == entry::widget_anchor_fraction.get()) return Placement::Fraction;
    if (mode == entry::widget_anchor_full.get()) return Placement::Full;
    if (mode == entry::widget_anchor_scaled.get()) return Placement::Scaled;
    if (mode == entry::widget_anchor_cross_scaled.get()) return Placement::CrossScaled;
    return Placement::Fixed;
}

namespace {
// The operation at byte offset `slot` of w's table for operations that hand a pair back through
// the address in a0 (the widget in a1): the pair is read back from `out`.
template <typename... A>
void pair_at_slot(CpuContext& ctx, u32 w, u32 slot, u32 out, A... args) {
    gcall_addr(ctx, guest_table_word(w, get(w, widget::vtable), slot), out, w, args...);
}


// One pivot coordinate q moved as the anchor number says: growth is how much the parent's
// rectangle grew on this axis, s_same and s_other the parent's scale on this and the other axis.
float follow(u32 mode, float q, float growth, float s_same, float s_other) {
    switch (ui_layout::anchor_placement(mode)) {
    case Placement::Fraction: return q + entry::widget_anchor_share.get() * growth;
    case Placement::Full: return q + growth;
    case Placement::Scaled: return q * s_same;
    case Placement::CrossScaled: return q * s_other;
    case Placement::Fixed: break;
    }
    return q;
}

void place(CpuContext& ctx, u32 parent, u32 e, u32 scale, u32 b) {
    if (e == 0) return;
    const u32 lr = e + widget::rect;
    float x0 = rdf(lr), y0 = rdf(lr + 4), x1 = rdf(lr + 8), y1 = rdf(lr + 12);
    const float px = x0 + std::fabs(x1 - x0) * get(e, widget::pivot_x);
    const float py = y0 + std::fabs(y1 - y0) * get(e, widget::pivot_y);
    x0 -= px, x1 -= px, y0 -= py, y1 -= py;
    const u32 pl = parent + widget::rect;
    const float sx = rdf(scale), sy = rdf(scale + 4);
    const float qx = follow(get(e, widget::anchor_x), px, corners::width(b) - corners::width(pl), sx, sy);
    const float qy = follow(get(e, widget::anchor_y), py, corners::height(b) - corners::height(pl), sy, sx);
    GuestFrame frame(ctx, 32);
    const u32 r = frame.at(0), off = frame.at(8), out = frame.at(16);
    pair_at_slot(ctx, e, entry::widget_child_scale_slot.get(), r, scale);
    pair_at_slot(ctx, parent, entry::widget_content_offset_slot.get(), off);
    const float rx = rdf(r), ry = rdf(r + 4);
    const float ox = rdf(off) + rdf(b), oy = rdf(off + 4) + rdf(b + 4);
    wrf(out, x0 * rx + qx + ox);
    wrf(out + 4, y0 * ry + qy + oy);
    wrf(out + 8, x1 * rx + qx + ox);
    wrf(out + 12, y1 * ry + qy + oy);
    gcall_virtual(ctx, e, widget::bounds_set, out);
}

void move_by(CpuContext& ctx, u32 w, u32 delta) {
    const float dx = rdf(delta), dy = rdf(delta + 4);
    const float eps = entry::widget_move_threshold.get();
    if (std::fabs(dx) <= eps && std::fabs(dy) <= eps) return;
    const u32 b = w + widget::bounds;
    wrf(b, rdf(b) + dx);
    wrf(b + 8, rdf(b + 8) + dx);
    wrf(b + 4, rdf(b + 4) + dy);
    wrf(b + 12, rdf(b + 12) + dy);
    const u32 n = ui_widgets::call_at_slot(ctx, w, entry::widget_linked_count_slot.get());
    for (u32 i = 0; i < n; ++i)
        if (const u32 e = ui_widgets::call_at_slot(ctx, w, entry::widget_linked_at_slot.get(), i))
            ui_widgets::call_at_slot(ctx, e, entry::widget_move_by_slot.get(), delta);
}
}  // namespace

// a0 parent, a1 element (nothing for 0), a2 the parent's scale pair, a3 the parent's new screen
// rectangle: the element's screen rectangle worked out from its layout rectangle and handed to
// its own bounds setter, which lays out what it carries in turn.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_fit) { place(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 out pair, a1 widget, a2 the parent's scale pair: the scale of each axis, taken from the pair
// as the scale flags pick it (same axis first) or the default; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_scale) {
    const u32 out = ctx.a0(), w = ctx.a1(), s = ctx.a2();
    const u32 f = get(w, widget::scale_flags);
    const float sx = rdf(s), sy = rdf(s + 4);
    float x = 0.0f, y = 0.0f;
    if (f & widget::SF_X_BY_X) x = sx;
    else if (f & widget::SF_X_BY_Y) x = sy;
    else x = entry::widget_child_scale_default.get();
    if (f & widget::SF_Y_BY_Y) y = sy;
    else if (f & widget::SF_Y_BY_X) y = sx;
    else y = entry::widget_child_scale_default.get();
    wrf(out, x);
    wrf(out + 4, y);
    ctx.v0() = out;
}

// a0 widget, a1 bits, a2 on (its low byte): the bits set in the scale flags when on, else cleared.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_scale_flags_set) {
    const u32 w = ctx.a0(), bits = ctx.a1(), f = get(w, widget::scale_flags);
    set(w, widget::scale_flags, (ctx.a2() & 0xFF) != 0 ? (f | bits) : (f & ~bits));
}

// The base content offset, the last operation before the bounds getter.
GUEST_ENTRY_RULE(widget_content_offset, slot image_widget_image_table 0x20)
// a0 out pair, a1 widget: what the base adds to its elements' positions, nothing; v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_content_offset) {
    wrf(ctx.a0(), 0.0f);
    wrf(ctx.a0() + 4, 0.0f);
    ctx.v0() = ctx.a0();
}

// Base operations the image widget inherits, found in its class table.
GUEST_ENTRY_RULE(widget_bounds_ptr, slot image_widget_image_table 0x24)
// a0 widget: v0 the address of its screen rectangle.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_bounds_ptr) { ctx.v0() = ctx.a0() + widget::bounds; }

// a0 widget, f12 to f15 x0, y0, x1, y1: that rectangle through the widget's own bounds setter.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_bounds_set_floats) {
    GuestFrame frame(ctx, 16);
    const u32 r = frame.at(0);
    for (u32 i = 0; i < 4; ++i) wrf(r + 4 * i, ctx.getf(12 + i));
    gcall_virtual(ctx, ctx.a0(), widget::bounds_set, r);
}

// Between the offset in the parent and the bounds setter.
GUEST_ENTRY_RULE(widget_layout_rect_set, slot image_widget_image_table 0x2C)
// a0 widget, a1 rectangle: stored as its layout rectangle, word for word.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_layout_rect_set) {
    for (u32 i = 0; i < 4; ++i) wr32(ctx.a0() + widget::rect + 4 * i, rd32(ctx.a1() + 4 * i));
}

// Right after the move to a point.
GUEST_ENTRY_RULE(widget_move_by, slot image_widget_image_table 0x38)
// a0 widget, a1 vector: unless both parts are within the threshold, its screen rectangle and, in
// turn, each element it carries along move by the vector. The layout rectangle stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_move_by) { move_by(ctx, ctx.a0(), ctx.a1()); }

GUEST_ENTRY_RULE(widget_move_to, slot image_widget_image_table 0x34)
// a0 widget, a1 point: shifted by its own move until its top-left corner lands on the point.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_move_to) {
    const u32 w = ctx.a0(), p = ctx.a1();
    GuestFrame frame(ctx, 8);
    const u32 d = frame.at(0);
    wrf(d, rdf(p) - rdf(w + widget::bounds));
    wrf(d + 4, rdf(p + 4) - rdf(w + widget::bounds + 4));
    ui_widgets::call_at_slot(ctx, w, entry::widget_move_by_slot.get(), d);
}

GUEST_ENTRY_RULE(widget_offset_in_parent, slot image_widget_image_table 0x28)
// a0 out pair, a1 widget: its top-left corner on screen, less its parent's when it has one;
// v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_offset_in_parent) {
    const u32 out = ctx.a0(), w = ctx.a1(), parent = get(w, widget::parent);
    float x = rdf(w + widget::bounds), y = rdf(w + widget::bounds + 4);
    if (parent != 0) {
        x -= rdf(parent + widget::bounds);
        y -= rdf(parent + widget::bounds + 4);
    }
    wrf(out, x);
    wrf(out + 4, y);
    ctx.v0() = out;
}

// a0 rectangle, a1 point: the rectangle grown just enough to hold the point.
// The text list's content rectangle grows by both corners of each row, and makes no other call.
GUEST_ENTRY_RULE(rect_include_point, call ui_text_list_content_rect_update 1, call ui_text_list_content_rect_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(rect_include_point) {
    const u32 r = ctx.a0();
    const float x = rdf(ctx.a1()), y = rdf(ctx.a1() + 4);
    if (x > rdf(r + 8)) wrf(r + 8, x);
    if (y > rdf(r + 12)) wrf(r + 12, y);
    if (rdf(r) > x) wrf(r, x);
    if (rdf(r + 4) > y) wrf(r + 4, y);
}

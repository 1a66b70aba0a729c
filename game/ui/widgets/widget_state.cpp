// A widget's visible state kept in step with its conditions, its reset, its colour from floats,
// the tests of its flag word and scale flags, its draw mode, the names its subtree depends on,
// one animation copied onto it, the animations' start tests, and the scale flags and anchors
// handed down to the elements it carries along.
#include <algorithm>
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 DEPENDENCIES_SLOT = 0x70;  // where every widget table keeps the dependency walk

// The widget follows its conditions: when whether they fail differs from the disabled bit, its
// class is told through its visibility change and the hidden-by-conditions bit follows too.
// True when the widget is off.
bool follow_conditions(CpuContext& ctx, u32 w) {
    const bool off = !ui_widgets::condition_set_holds(ctx, w + widget::visibility);
    if (off != ((get(w, widget::flags) & widget::WF_HIDDEN) != 0)) {
        ui_widgets::call_at_slot(ctx, w, entry::widget_set_hidden_slot.get(), (u32)off);
        ui_widgets::flags_put(w, widget::WF_HIDDEN_BY_CONDITION, off);
    }
    return off;
}

void refresh(CpuContext& ctx, u32 w) {
    if (follow_conditions(ctx, w)) return;
    // The count is read again after each child: a class's reaction may change the list.
    for (u32 i = 0; i < get(w, widget::child_count); ++i)
        if (const u32 child = rd32(get(w, widget::children) + 4 * i)) refresh(ctx, child);
}
}  // namespace

// a0 widget: it and, while shown, its subtree follow their conditions; a widget that is off
// leaves its subtree as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_enable_refresh) { refresh(ctx, ctx.a0()); }

// a0 widget, a1 mask: v0 1 when the flag word shares a bit with the mask.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_flags_test) { ctx.v0() = (get(ctx.a0(), widget::flags) & ctx.a1()) != 0 ? 1u : 0u; }

// a0 widget: v0 its draw mode. a0 widget, a1 mode: stored.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_mode_get) { ctx.v0() = get(ctx.a0(), widget::mode); }
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_mode_set) { set(ctx.a0(), widget::mode, ctx.a1()); }

// a0 widget, a1 four floats R, G, B, A: the colour.
// The slider's draw flashes its arrows (the decrease arrow first) before the control's draw and
// the two colour restores that end it.
GUEST_ENTRY_RULE(widget_colour_set_floats, call slider_draw -5, call slider_draw -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_colour_set_floats) {
    for (u32 i = 0; i < 4; ++i) wr32(ctx.a0() + widget::colour + 4 * i, rd32(ctx.a1() + 4 * i));
}
// a0 widget, f12 to f15 R, G, B, A: the colour.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_colour_set_channels) {
    for (u32 i = 0; i < 4; ++i) wrf(ctx.a0() + widget::colour + 4 * i, ctx.getf(12 + i));
}

// The base walk, which the image widget inherits: found in its class table.
GUEST_ENTRY_RULE(widget_dependencies_collect, slot image_widget_image_table 0x70)
// a0 widget, a1 word list: the variable-name hashes of its own conditions, then of each property
// and each animation it holds, then those its children's own walks add, in order.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_dependencies_collect) {
    const u32 w = ctx.a0(), list = ctx.a1();
    gcall<entry::condition_set_collect_hashes>(ctx, w + widget::visibility, list);
    const u32 props = std::min<u32>(get(w, widget::trigger_count), get(w, widget::trigger_capacity));
    for (u32 i = 0; get(w, widget::triggers) != 0 && i < props; ++i)
        if (const u32 t = rd32(get(w, widget::triggers) + 4 * i)) gcall<entry::condition_set_collect_hashes>(ctx, t, list);
    for (u32 i = 0; get(w, widget::actions) != 0 && i < get(w, widget::action_count); ++i)
        if (const u32 a = rd32(get(w, widget::actions) + 4 * i)) gcall<entry::condition_set_collect_hashes>(ctx, a, list);
    for (u32 i = 0; i < get(w, widget::child_count); ++i)
        if (const u32 child = rd32(get(w, widget::children) + 4 * i)) ui_widgets::call_at_slot(ctx, child, DEPENDENCIES_SLOT, list);
}

// a0 widget, a1 source animation: v0 a new copy appended to the widget's animation array, or 0
// (and nothing made) when it has no array or no free slot.
GUEST_FUNCTION_ENTRY_UNKNOWN(animator_copy) {
    const u32 w = ctx.a0(), src = ctx.a1();
    const u32 arr = get(w, widget::actions);
    const u8 n = get(w, widget::action_count);
    if (arr == 0 || n >= get(w, widget::action_capacity)) return void(ctx.v0() = 0);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
    gcall<entry::widget_action_copy_init>(ctx, a, src);
    wr32(arr + 4u * n, a);
    set(w, widget::action_count, (u8)(n + 1));
    ctx.v0() = a;
}

namespace {
// The four bytes of `packed`, highest first, each times `scale`, into the channels in `order`
// (indexes of R, G, B, A in the colour).
void unpack(u32 w, u32 packed, float scale, const u32 (&order)[4]) {
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::colour + 4 * order[i], (float)((packed >> (24 - 8 * i)) & 0xFFu) * scale);
}
}  // namespace

// The packed colour setter, which the image widget inherits, in its class table.
GUEST_ENTRY_RULE(widget_colour_set_packed, slot image_widget_image_table 0x4C)
// a0 widget, a1 packed colour read from its high byte down as red, green, blue, alpha.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_colour_set_packed) {
    unpack(ctx.a0(), ctx.a1(), entry::widget_packed_colour_scale.get(), {0, 1, 2, 3});
}
// a0 widget, a1 colour with A in the top byte, then R, G and B: the channels.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_colour_set_argb) {
    unpack(ctx.a0(), ctx.a1(), entry::widget_argb_colour_scale.get(), {3, 0, 1, 2});
}

// The base pick, which the image widget inherits: the slot between the hit test and the
// element walk.
GUEST_ENTRY_RULE(widget_pick_children, slot image_widget_image_table 0x44)
// a0 widget, a1 point: v0 the first answer of its children's own picks, in child order, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_pick_children) {
    const u32 w = ctx.a0(), point = ctx.a1();
    for (u32 i = 0; i < get(w, widget::child_count); ++i) {
        const u32 child = rd32(get(w, widget::children) + 4 * i);
        if (child == 0) continue;
        if (const u32 hit = ui_widgets::call_at_slot(ctx, child, entry::widget_pick_slot.get(), point)) return void(ctx.v0() = hit);
    }
    ctx.v0() = 0;
}

// The reset every widget table keeps third; the image widget inherits the base one.
GUEST_ENTRY_RULE(widget_reset, slot image_widget_image_table 0x0C)
// a0 widget: back to how it started: it follows its own conditions (its subtree is not walked
// for that), every animation goes back to its start, then each child resets itself. An animation
// that restarts on resuming starts over: its time back to 0 and its whole delay to wait again;
// any other is rewound.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_reset) {
    const u32 w = ctx.a0();
    follow_conditions(ctx, w);
    for (u32 i = 0; get(w, widget::actions) != 0 && i < get(w, widget::action_count); ++i) {
        const u32 a = rd32(get(w, widget::actions) + 4 * i);
        if (a == 0) continue;
        if (get(a, widget_action::restart_on_resume) != 0) {
            set(a, widget_action::time, 0.0f);
            set(a, widget_action::delay_left, get(a, widget_action::delay));
        } else {
            gcall<entry::widget_anim_rewind>(ctx, a);
        }
    }
    for (u32 i = 0; i < get(w, widget::child_count); ++i)
        if (const u32 child = rd32(get(w, widget::children) + 4 * i)) gcall_virtual(ctx, child, widget::prepare_open);
}

// a0 widget: each of its animations tests its start conditions, in order.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_animators_update) {
    const u32 w = ctx.a0();
    for (u32 i = 0; get(w, widget::actions) != 0 && i < get(w, widget::action_count); ++i)
        if (const u32 a = rd32(get(w, widget::actions) + 4 * i)) gcall<entry::widget_anim_trigger_update>(ctx, a);
}

// a0 widget, a1 mask: v0 1 when the scale flags share a bit with the mask.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_scale_flags_test) {
    ctx.v0() = (get(ctx.a0(), widget::scale_flags) & ctx.a1()) != 0 ? 1u : 0u;
}

namespace {
// Each element the widget carries along (the count asked once; empty places passed over) gets
// `copy` done to it, then is told through the operation at `told_slot`.
template <typename Copy>
void hand_down(CpuContext& ctx, u32 w, u32 told_slot, Copy copy) {
    const u32 n = ui_widgets::call_at_slot(ctx, w, entry::widget_linked_count_slot.get());
    for (u32 i = 0; i < n; ++i) {
        const u32 e = ui_widgets::call_at_slot(ctx, w, entry::widget_linked_at_slot.get(), i);
        if (e == 0) continue;
        copy(e);
        ui_widgets::call_at_slot(ctx, e, told_slot);
    }
}
}  // namespace

// a0 widget: its scale flags handed to each element it carries along.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_scale_flags_propagate) {
    const u32 w = ctx.a0();
    hand_down(ctx, w, entry::widget_scale_flags_changed_slot.get(),
              [w](u32 e) { set(e, widget::scale_flags, get(w, widget::scale_flags)); });
}
// a0 widget: its anchor numbers of both axes handed to each element it carries along.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anchors_propagate) {
    const u32 w = ctx.a0();
    hand_down(ctx, w, entry::widget_anchors_changed_slot.get(), [w](u32 e) {
        set(e, widget::anchor_x, get(w, widget::anchor_x));
        set(e, widget::anchor_y, get(w, widget::anchor_y));
    });
}

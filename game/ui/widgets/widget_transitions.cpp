// How long a widget's opening or closing takes, from the one-shot animations its actions play
// for that state and those of its children, and the rewind of every animation of a tree when
// its object opens again.
#include <algorithm>
#include "game/ui/widgets/widget_anim.h"

// a0 widget, a1 state: f0 the longest transition the widget and its subtree play for exactly that
// state: each action's delay plus its curve's play time at its speed (0 at speed 0). Looping and
// back-and-forth curves never end, so they do not count; an action without a curve plays for
// state 0 alone.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_transition_duration) {
    const u32 w = ctx.a0(), state = ctx.a1();
    float d = 0.0f;
    const u32 actions = get(w, widget::actions);
    for (u32 i = 0; actions != 0 && i < get(w, widget::action_count); ++i) {
        const u32 a = rd32(actions + 4 * i);
        if (a == 0) continue;
        const u32 curve = get(a, widget_action::curve);
        if (curve != 0 && (get(curve, anim_curve::flags) & (anim_curve::LOOP | anim_curve::PING_PONG))) continue;
        const u32 mask = curve != 0 ? get(curve, anim_curve::trigger_mask) : 0u;
        if (mask != state) continue;
        d = std::max(d, get(a, widget_action::delay) + ui_widgets::anim_play_length(a));
    }
    for (u32 i = 0; i < get(w, widget::child_count); ++i) {
        const u32 child = rd32(get(w, widget::children) + 4 * i);
        if (child == 0) continue;
        ui_widgets::call_at_slot(ctx, child, entry::widget_transition_duration_slot.get(), state);
        d = std::max(d, ctx.getf(0));
    }
    ctx.setf(0, d);
}

// a0 widget: every animation of the widget and then of its subtree, depth first, back to where
// a fresh opening starts it.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_animations_rewind) {
    const u32 w = ctx.a0();
    const u32 actions = get(w, widget::actions);
    for (u32 i = 0; actions != 0 && i < get(w, widget::action_count); ++i)
        if (const u32 a = rd32(actions + 4 * i)) gcall<entry::widget_anim_rewind>(ctx, a);
    for (u32 i = 0; i < get(w, widget::child_count); ++i)
        if (const u32 child = rd32(get(w, widget::children) + 4 * i)) gcall<entry::widget_animations_rewind>(ctx, child);
}

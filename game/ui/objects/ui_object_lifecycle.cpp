// Parts of a UI object's opening and closing: the state word with the timer that restarts on
// every change, and the length of its transitions.
#include <algorithm>
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"

// a0 object, a1 state: a new state restarts the timer; the same state leaves both alone.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_state_set) {
    const u32 o = ctx.a0(), state = ctx.a1();
    if (get(o, ui_object::ui_state) == state) return;
    set(o, ui_object::ui_state, state);
    set(o, ui_object::state_time, 0.0f);
}

// a0 object, a1 state: f0 the longest transition of the object and its children for that state.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_transition_duration) {
    const u32 o = ctx.a0(), state = ctx.a1();
    float d = gcall_f<entry::widget_transition_duration>(ctx, o, state);
    const u32 n = gcall_virtual(ctx, o, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, o, widget::child_at, i);
        if (child == 0) continue;
        ui_widgets::call_at_slot(ctx, child, entry::widget_transition_duration_slot.get(), state);
        d = std::max(d, ctx.getf(0));
    }
    ctx.setf(0, d);
}

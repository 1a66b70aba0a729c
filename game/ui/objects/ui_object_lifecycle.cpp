// A UI object's opening and closing as it lives through them: the state word with the timer that
// restarts on every change, the length of its transitions, the frame that counts them down, the
// layout it takes when it opens and its answers to its own opening and closing events.
#include <algorithm>
#include <cmath>
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/entries.h"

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

namespace {
using control_widget::focusable;
using control_widget::is_control;
bool is_screen(CpuContext& ctx, u32 o) {
    const u32 screen_id = gcall<entry::screen_current_word144>(ctx);
    return screen_id == get(o, widget::id);
}
void run_command(CpuContext& ctx, u32 command) { gcall<entry::ui_console_command_run>(ctx, command, 0u, 0u); }

using ui_objects::deliver;

// The transition length for `state`, cut to the image's cap.
float capped_duration(CpuContext& ctx, u32 o, u32 state) {
    ui_widgets::call_at_slot(ctx, o, entry::widget_transition_duration_slot.get(), state);
    return std::min(ctx.getf(0), entry::ui_object_duration_cap.get());
}

void flags_put(u32 o, u32 bits, bool on) {
    const u32 f = get(o, ui_object::ui_flags);
    set(o, ui_object::ui_flags, on ? (f | bits) : (f & ~bits));
}

// The focus an opening object starts with: the one asked for at the opening, else its default;
// a control that is gone gives way to the object's first choice among its children.
void choose_focus(CpuContext& ctx, u32 o) {
    const i32 pending = get(o, ui_object::pending_focus_id);
    if (pending != 0) {
        set(o, ui_object::focus_id, pending);
        set(o, ui_object::pending_focus_id, 0);
    } else {
        set(o, ui_object::focus_id, get(o, ui_object::default_focus_id));
    }
    if (get(o, ui_object::focus_id) == 0) return;
    u32 c = gcall<entry::ui_object_find_control>(ctx, o, (u32)get(o, ui_object::focus_id));
    set(o, ui_object::focus_widget, c);
    if (c == 0) {
        c = gcall<entry::ui_object_default_focus>(ctx, o);
        if (c == 0) return;
        set(o, ui_object::focus_widget, c);
        set(o, ui_object::focus_id, (i32)get(c, widget::id));
    }
    deliver(ctx, c, ui_object::UEV_FOCUS_GAINED, (u32)get(o, ui_object::focus_id), get(o, widget::id));
}
}  // namespace

// a0 object, a1 bits, a2 on (its low byte): the bits set in the object's option word when on,
// else cleared.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_flags_change) { flags_put(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); }
// a0 object, a1 bits: v0 1 when its option word has one of them, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_flags256_test) { ctx.v0() = (get(ctx.a0(), ui_object::ui_flags) & ctx.a1()) != 0 ? 1u : 0u; }

// a0 object: f0 how long it has been open: as its entry's screen the screen time, as a popup its
// state time, else 0; 0 in every state but open.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_active_time) {
    const u32 o = ctx.a0();
    float t = 0.0f;
    if (get(o, ui_object::ui_state) == ui_object::OPEN) {
        if (is_screen(ctx, o)) t = get(o, ui_object::screen_time);
        else if ((get(o, ui_object::ui_flags) & ui_object::UOB_POPUP) != 0) t = get(o, ui_object::state_time);
    }
    ctx.setf(0, t);
}

// a0 object, f12 frame time: the frame of a UI object. An opening object waits while other
// objects of the drawn entry are still closing; the focus check runs every frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_update) {
    const u32 o = ctx.a0();
    const float dt = ctx.getf(12);
    u32 state = get(o, ui_object::ui_state);
    if (state == ui_object::OPENING || state == ui_object::OPEN) {
        gcall<entry::widget_update>(ctx, o, dt);
        run_command(ctx, o + ui_object::frame_command);
        state = get(o, ui_object::ui_state);
    }
    if (state == ui_object::OPENING) {
        if (get(entry::ui_closing_list, ui_closing::count) != 0) return;
        const float left = get(o, ui_object::state_time) - dt;
        set(o, ui_object::state_time, left);
        if (left <= 0.0f) gcall<entry::ui_object_state_set>(ctx, o, ui_object::OPEN);
    } else if (state == ui_object::CLOSING) {
        const float left = get(o, ui_object::state_time) - dt;
        set(o, ui_object::state_time, left);
        if (left <= 0.0f) gcall<entry::ui_object_state_set>(ctx, o, ui_object::CLOSED);
    } else if (state == ui_object::OPEN) {
        set(o, ui_object::state_time, get(o, ui_object::state_time) + dt);
    }
    set(o, ui_object::screen_time, is_screen(ctx, o) ? get(o, ui_object::screen_time) + dt : 0.0f);
    const u32 f = get(o, ui_object::focus_widget);
    if (f == 0) return;
    if (!is_control(f)) {
        gcall<entry::page_focus_clear>(ctx, o);
    } else if (!focusable(f) && get(o, ui_object::focus_id) != 0) {
        // Queued again each frame while the focused control cannot hold the focus.
        gcall<entry::ui_event_post_fields>(ctx, (u32)get(o, ui_object::focus_id), get(o, widget::id),
                                           ui_object::UEV_FOCUS_LOST, 0u, 0u);
    }
}

// a0 object: its entry made current, and its bounds set from its own, the entry's rectangle
// (when it asks for that and the entry has one) and the centring it asks for. The entries' layout
// calls it last but for the scale query that ends it, and the opening last but for the state set.
GUEST_ENTRY_RULE(ui_object_layout_open, call ui_entries_layout -2, call ui_object_open -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_layout_open) {
    const u32 o = ctx.a0();
    const u32 index = ui_widgets::call_at_slot(ctx, o, entry::ui_object_entry_index_slot.get());
    if (index < entry::ui_entry_count.get()) gcall<entry::ui_current_entry_set>(ctx, index);
    const u32 b = gcall_virtual(ctx, o, ui_object::get_bounds);
    float r[4];
    for (u32 i = 0; i < 4; ++i) r[i] = rdf(b + 4 * i);
    const u32 flags = get(o, ui_object::ui_flags);
    if ((flags & ui_object::UOB_ENTRY_RECT) != 0 && entry::ui_entries.get() != 0 && gcall<entry::ui_current_entry_has_rect>(ctx) != 0) {
        const u32 e = gcall<entry::ui_current_entry_record>(ctx);
        for (u32 i = 0; i < 4; ++i) r[i] = rdf(e + ui_entry::rect + 4 * i);
    }
    if ((flags & ui_object::UOB_CENTRE) != 0) {
        const float k = entry::ui_object_centre_factor.get();
        const float dx = entry::screen_centre_x.get() - k * std::fabs(r[2] - r[0]) - r[0];
        const float dy = entry::screen_centre_y.get() - k * std::fabs(r[3] - r[1]) - r[1];
        r[0] += dx, r[2] += dx, r[1] += dy, r[3] += dy;
    }
    GuestFrame frame(ctx, 16);
    for (u32 i = 0; i < 4; ++i) wrf(frame.at(4 * i), r[i]);
    gcall_virtual(ctx, o, ui_object::set_bounds, frame.at(0));
}

// a0 object, a1 event: its own opening event: animations rewound, the opening's length set, the
// open command run, its controls told, the focus chosen. v0 0 for another object's event.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_on_opened) {
    const u32 o = ctx.a0(), e = ctx.a1();
    if ((u32)get(e, ui_event::target_id) != get(o, widget::id)) return void(ctx.v0() = 0);
    gcall<entry::widget_animations_rewind>(ctx, o);
    gcall<entry::ui_object_state_set>(ctx, o, ui_object::OPENING);
    set(o, ui_object::state_time, capped_duration(ctx, o, ui_object::OPENING));
    set(o, ui_object::screen_time, 0.0f);
    run_command(ctx, o + ui_object::open_command);
    const u32 n = gcall_virtual(ctx, o, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 c = gcall_virtual(ctx, o, widget::child_at, i);
        if (c != 0 && is_control(c)) deliver(ctx, c, ui_object::UEV_OPENED, get(c, widget::id), get(o, widget::id));
    }
    choose_focus(ctx, o);
    flags_put(o, ui_object::UOB_ACTIVE, true);
    ctx.v0() = 1;
}

// a0 object, a1 event: its own closing event: the closing's length set, the close command run and
// every child told. v0 0 for another object's event.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_on_closed) {
    const u32 o = ctx.a0(), e = ctx.a1();
    if ((u32)get(e, ui_event::target_id) != get(o, widget::id)) return void(ctx.v0() = 0);
    gcall<entry::ui_object_state_set>(ctx, o, ui_object::CLOSING);
    set(o, ui_object::state_time, capped_duration(ctx, o, ui_object::CLOSING));
    run_command(ctx, o + ui_object::close_command);
    const u32 n = gcall_virtual(ctx, o, widget::child_count_get);
    for (u32 i = 0; i < n; ++i)
        if (const u32 c = gcall_virtual(ctx, o, widget::child_at, i))
            deliver(ctx, c, ui_object::UEV_CLOSED, get(c, widget::id), get(o, widget::id));
    flags_put(o, ui_object::UOB_ACTIVE, false);
    ctx.v0() = 1;
}

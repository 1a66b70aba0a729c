// How a UI object hands an event on (its own reaction, a control of its tree, or every child),
// its answer per event kind, its input step (pointer hover, the back input, the focused control)
// and the chain of objects the back input returns along.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/objects/ui_objects.h"
#include "runtime/core/log.h"

namespace {
using ui_widgets::call_at_slot;

i32 target_of(u32 e) { return get(e, ui_event::target_id); }
u32 handle_event(CpuContext& ctx, u32 w, u32 e) { return call_at_slot(ctx, w, entry::widget_handle_event_slot.get(), e); }
u32 on_event(CpuContext& ctx, u32 w, u32 e) { return call_at_slot(ctx, w, entry::widget_on_event_slot.get(), e); }
u32 handle_input(CpuContext& ctx, u32 w, u32 input) { return call_at_slot(ctx, w, entry::widget_handle_input_slot.get(), input); }
bool flag(u32 o, u32 bit) { return (get(o, ui_object::ui_flags) & bit) != 0; }
void focus_put(u32 o, u32 w, i32 id) {
    set(o, ui_object::focus_widget, w);
    set(o, ui_object::focus_id, id);
}
void links_clear(u32 o) {
    set(o, ui_object::return_focus_id, 0);
    set(o, ui_object::return_key, 0);
}

// The objects a return walk has passed: a return link back to one of them is a loop, which ends
// the walk there (once reported).
class Visited {
public:
    explicit Visited(u32 first) { seen_[n_++] = first; }
    // False when `o` was passed already (or more objects than the table holds were).
    bool enter(u32 o) {
        if (std::find(seen_, seen_ + n_, o) != seen_ + n_ || n_ == CAP) {
            static bool told = false;
            if (!told) log_printf("ui objects: the return links loop back to an object already passed; the walk stops there");
            told = true;
            return false;
        }
        seen_[n_++] = o;
        return true;
    }

private:
    static constexpr u32 CAP = ui_objects::CAPACITY + 1;
    u32 seen_[CAP] = {};
    u32 n_ = 0;
};

struct Target {
    i32 key, focus;
};

// The object and focus the back input returns to from `o`, the links of every object passed on
// the way cleared.
Target return_walk(CpuContext& ctx, u32 o, bool stop, Visited& visited) {
    Target out{get(o, ui_object::return_key), get(o, ui_object::return_focus_id)};
    if (stop) return out;
    u32 p = gcall<entry::ui_object_find>(ctx, (u32)out.key, 1u);
    while (p != 0 && visited.enter(p)) {
        if (flag(p, ui_object::UOB_RETURN_STOP)) {
            out.key = (i32)get(p, widget::id);
            return out;
        }
        out = return_walk(ctx, p, false, visited);
        links_clear(p);
        p = gcall<entry::ui_object_find>(ctx, (u32)out.key, 1u);
    }
    return out;
}

// The back input of an open object: its back widget takes it, or it returns along its chain
// (and closes, when it asks to); v0 the input's answer.
u32 go_back(CpuContext& ctx, u32 o) {
    const u32 back = get(o, ui_object::back_widget);
    if (back != 0 && control_widget::focusable(back)) {
        GuestFrame frame(ctx, ui_input::size);
        const u32 in = frame.at(0);
        guest_fill(in, 0, ui_input::size);
        set(in, ui_input::code, ui_input::BACK_WIDGET_CODE);
        handle_input(ctx, back, in);
        return ui_input::CONSUMED;
    }
    if (!flag(o, ui_object::UOB_REMEMBER_RETURN)) return 0;
    gcall<entry::ui_sound_play>(ctx, ui_object::SOUND_BACK);
    GuestFrame frame(ctx, 8);
    gcall<entry::ui_object_return_target>(ctx, o, frame.at(0), frame.at(4), 0u);
    const u32 key = rd32(frame.at(0)), focus = rd32(frame.at(4));
    if (key != 0) {
        if (const u32 to = gcall<entry::ui_object_find>(ctx, key, 0u)) {
            const u32 to_key = ui_object::key_of(to);
            if (flag(to, ui_object::UOB_POPUP)) gcall<entry::ui_object_dismiss>(ctx, to_key, 1u);
            else gcall<entry::ui_object_open>(ctx, to_key, focus, 1u, 0u);
        }
    }
    links_clear(o);
    if (flag(o, ui_object::UOB_CLOSE_ON_BACK) && get(o, ui_object::ui_state) == ui_object::OPEN) {
        if (flag(o, ui_object::UOB_POPUP)) gcall<entry::ui_object_show_overlay>(ctx, ui_object::key_of(o));
        else gcall<entry::ui_object_show>(ctx, ui_object::key_of(o), 1u);
    }
    return ui_input::CONSUMED;
}
}  // namespace

// a0 object, a1 event: v0 what handled it. An event for one of its controls goes to the object's
// own reaction, then to the control, whose answer counts; one for the object itself stops there;
// a broadcast the object does not take goes to its children until one takes it after the event
// got a target.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_handle_event) {
    const u32 o = ctx.a0(), e = ctx.a1();
    const i32 t = target_of(e);
    if (t != 0 && t != (i32)get(o, widget::id)) {
        const u32 c = gcall<entry::ui_object_find_control>(ctx, o, (u32)t);
        if (c == 0) return void(ctx.v0() = 0);
        on_event(ctx, o, e);
        ctx.v0() = handle_event(ctx, c, e);
        return;
    }
    u32 r = on_event(ctx, o, e);
    if (target_of(e) == 0 && r == 0) {
        for (u32 i = 0; i < gcall_virtual(ctx, o, widget::child_count_get); ++i) {
            const u32 child = gcall_virtual(ctx, o, widget::child_at, i);
            if (child == 0) continue;
            r = handle_event(ctx, child, e);
            if (r == 1 && target_of(e) != 0) break;
        }
    }
    ctx.v0() = r;
}

// a0 object, a1 event: v0 the answer of the handler the image's kind table names for the event's
// kind; 0 for kind 0, a kind above 8 and an event of another UI entry. Before handler f the
// object takes the event's target as its focus.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_on_event) {
    const u32 o = ctx.a0(), e = ctx.a1();
    const u32 k = get(e, ui_event::kind) & 0xFFFFu;
    ctx.v0() = 0;
    if (k == 0 || k >= ui_object::EVENT_KINDS) return;
    // The event's entry, then the object's.
    const auto event_entry = get(e, ui_event::entry);
    if (event_entry != call_at_slot(ctx, o, entry::ui_object_entry_index_slot.get())) return void(ctx.v0() = 0);
    const u32 handler = rd32(entry::ui_object_event_kind_table.get() + 4 * k);
    if (handler >= ui_object::EVENT_HANDLERS) return void(ctx.v0() = 0);  // no word of the image does this
    if (handler == ui_object::FOCUS_HANDLER) {
        const i32 t = target_of(e);
        if (t != 0 && t != (i32)get(o, widget::id)) {
            const u32 w = gcall<entry::ui_object_find_control>(ctx, o, (u32)t);
            if (w != 0 && !control_widget::is_control(w)) focus_put(o, 0u, 0);
            else focus_put(o, w, t);
        }
    }
    ctx.v0() = call_at_slot(ctx, o, entry::ui_object_event_handler_slot.get() + 4 * handler, e);
}

// a0 object, a1 event: v0 1 when the event is for the object itself, which then queues a control
// action for everyone from the event's sender.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_on_addressed) {
    const u32 o = ctx.a0(), e = ctx.a1();
    if (target_of(e) != (i32)get(o, widget::id)) return void(ctx.v0() = 0);
    gcall<entry::ui_event_post_fields>(ctx, 0u, (u32)get(e, ui_event::sender_id), ui_object::UEV_CONTROL_ACTION, 0u, 0u);
    ctx.v0() = 1;
}

// The one routine that plays UI sound 5 (the pointer moving the focus).
GUEST_ENTRY_RULE(ui_object_handle_input, passes ui_sound_play a0 5)
// a0 object, a1 input: v0 the input's answer (0x4000 when it was used). The pointer moves the
// focus to the control under it; the back input of an open object goes back; anything else goes
// to the focused control, or, with none, the object's first choice takes the focus.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_handle_input) {
    const u32 o = ctx.a0(), in = ctx.a1();
    const u32 code = get(in, ui_input::code);
    const i32 self = (i32)get(o, widget::id);
    u32 result = 0;
    if (get(in, ui_input::has_point) != 0 && ((i32)code >= 0 || (code & ui_input::POINT_ANYWAY) != 0)) {
        const u32 w = call_at_slot(ctx, o, entry::widget_hit_test_slot.get(), ui_input::x.at(in));
        const u32 old = get(o, ui_object::focus_widget);
        if (w != 0 && w != old) {
            ui_objects::deliver(ctx, w, ui_object::UEV_FOCUS_GAINED, get(w, widget::id), (u32)self);
            if (old != 0) ui_objects::deliver(ctx, old, ui_object::UEV_FOCUS_LOST, get(old, widget::id), (u32)self);
            gcall<entry::ui_sound_play>(ctx, ui_object::SOUND_HOVER);
            focus_put(o, w, (i32)get(w, widget::id));
        }
    }
    if ((code & ui_input::BACK) == ui_input::BACK && get(o, ui_object::ui_state) == ui_object::OPEN)
        return void(ctx.v0() = go_back(ctx, o));
    if (const u32 f = get(o, ui_object::focus_widget)) {
        result = handle_input(ctx, f, in);
    } else if (const u32 c = gcall<entry::ui_object_default_focus>(ctx, o)) {
        focus_put(o, c, (i32)get(c, widget::id));
        ui_objects::deliver(ctx, c, ui_object::UEV_FOCUS_GAINED, get(c, widget::id), (u32)self);
    } else {
        set(o, ui_object::focus_id, 0);
    }
    ctx.v0() = result;
}

// a0 object, a1 out key, a2 out focus id, a3 stop (its low byte): where the back input returns
// to. Without stop the chain is followed to its first object that stops it (whose id is the
// key), clearing the links of the objects passed; a loop of links ends at the first object met
// twice.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_return_target) {
    const u32 o = ctx.a0(), out_key = ctx.a1(), out_focus = ctx.a2();
    Visited visited(o);
    const Target t = return_walk(ctx, o, (ctx.a3() & 0xFFu) != 0, visited);
    wr32(out_key, (u32)t.key);
    wr32(out_focus, (u32)t.focus);
}

// a0 object, a1 stop (its low byte): v0 the key the back chain ends at, as the walk above, the
// first object found without the entry's form of the key. A loop ends at the first object met
// twice.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_return_key) {
    const u32 o = ctx.a0();
    u32 key = (u32)get(o, ui_object::return_key);
    if ((ctx.a1() & 0xFFu) != 0) return void(ctx.v0() = key);
    Visited visited(o);
    u32 p = gcall<entry::ui_object_find>(ctx, key, 0u);
    while (p != 0 && visited.enter(p)) {
        if (flag(p, ui_object::UOB_RETURN_STOP)) return void(ctx.v0() = get(p, widget::id));
        key = (u32)get(p, ui_object::return_key);
        links_clear(p);
        p = gcall<entry::ui_object_find>(ctx, key, 1u);
    }
    ctx.v0() = key;
}

// a0 object, a1 mask: v0 1 when its second settings word has any bit of the mask.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_settings_b_test) {
    const u32 o = ctx.a0(), mask = ctx.a1();
    ctx.v0() = (call_at_slot(ctx, o, entry::ui_object_settings_b_slot.get()) & mask) != 0 ? 1u : 0u;
}

// The control base every focusable control derives from: its defaults, its layout record, copy
// and destruction; the input step that turns action bits into a move of the focus along the
// control's links or into a button event addressed to itself; the walk along links past controls
// that cannot take the focus; the routing of events to the per-kind hooks of the control's class;
// the drawing of the children that its focus state selects; and picking under the pointer.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/entries.h"
#include "game/ui/controls/ui_control.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/controls/entries.h"
#include "runtime/core/log.h"

namespace {
using ui_widgets::call_at_slot;
namespace uc = ui_control;

// The record kind under which the newest control record version is kept.
constexpr u32 CONTROL_RECORD_KIND = 10003;
constexpr u32 VERSION_COMMANDS = 2, VERSION_SELECTABLE = 1, VERSION_ALWAYS = 3;

u32 hit_test(CpuContext& ctx, u32 w, u32 point) {
    return call_at_slot(ctx, w, entry::widget_hit_test_slot.get(), point);
}

// The class's own set-active operation, and its hook `h`, through the control's table.
u32 set_active(CpuContext& ctx, u32 c, u32 on) {
    return call_at_slot(ctx, c, entry::control_set_active_slot.get(), on & 0xFFu);
}
u32 hook(CpuContext& ctx, u32 c, uc::Hook h, u32 event) {
    return call_at_slot(ctx, c, entry::control_set_active_slot.get() + 4 * (1 + (u32)h), event);
}

// Frees both texts of a command record (its argument first).
void command_free(CpuContext& ctx, u32 cmd) {
    ui_widgets::padded_free(ctx, cmd + ui_command::argument);
    ui_widgets::padded_free(ctx, cmd + ui_command::command);
}

}  // namespace

// ---- Construction, destruction, copy -----------------------------------------------------------
// a0 control: a Widget with the control base's table, empty focus and blur commands, free to take
// the focus, without it, in the normal state and without links.
// The panel's constructor makes this one call before it stores its own table and type.
GUEST_ENTRY_RULE(screen_base_init, call panel_init 1, call panel_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_base_init) {
    const u32 c = ctx.a0();
    gcall<entry::widget_base_init>(ctx, c);
    set(c, widget::vtable, entry::control_vtable.get());
    guest_fill(c + uc::focus_command, 0, 2 * ui_command::size);
    set(c, uc::active, u8{1});
    set(c, uc::selectable, u8{1});
    set(c, uc::always_selectable, u8{0});
    set(c, uc::has_focus, u8{0});
    set(c, uc::state, uc::NORMAL);
    guest_fill(c + uc::links, 0, 4 * uc::LINKS);
}

// a0 control: its id out of the UI id map, the texts of both commands freed, then the Widget part.
GUEST_ENTRY_RULE(ui_control_destroy, table control_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_destroy) {
    const u32 c = ctx.a0();
    set(c, widget::vtable, entry::control_vtable.get());
    gcall<entry::ui_id_map_unregister>(ctx, get(c, widget::id));
    command_free(ctx, c + uc::blur_command);
    command_free(ctx, c + uc::focus_command);
    gcall<entry::widget_destroy>(ctx, c);
}

// a0 control: destroyed, then its storage freed.
GUEST_ENTRY_RULE(ui_control_destroy_and_free, table control_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_destroy_and_free) {
    const u32 c = ctx.a0();
    gcall<entry::ui_control_destroy>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 control, a1 source control: the Widget part, both commands and the two selection bytes.
// Links, the active byte, the focus byte and the state stay the control's own.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_copy) {
    const u32 c = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, c, src);
    gcall<entry::ui_console_command_assign>(ctx, c + uc::focus_command, src + uc::focus_command);
    gcall<entry::ui_console_command_assign>(ctx, c + uc::blur_command, src + uc::blur_command);
    set(c, uc::always_selectable, get(src, uc::always_selectable));
    set(c, uc::selectable, get(src, uc::selectable));
}

// a0 control, a1 stream, a2 parent, a3 the version the header gave (not used): the Widget part,
// then the control's own record: its version, the four links, the two commands (version 2 on),
// whether it may be selected (version 1 on) and whether always (version 3). A version newer than
// any known reads nothing after it. Whatever the version, the control's id goes into the UI id
// map with the object being loaded.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_load) {
    const u32 c = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    gcall<entry::widget_load>(ctx, c, s, parent, 0xFFFFFFFFu);
    const u32 v = stream_word(ctx, s);
    if (v <= gcall<entry::record_latest_version>(ctx, CONTROL_RECORD_KIND)) {
        for (u32 k = 0; k < uc::LINKS; ++k) wr32(c + uc::links + 4 * k, stream_word(ctx, s));
        if (v >= VERSION_COMMANDS) {
            gcall<entry::ui_console_command_read>(ctx, c + uc::focus_command, s);
            gcall<entry::ui_console_command_read>(ctx, c + uc::blur_command, s);
        }
        if (v >= VERSION_SELECTABLE) set(c, uc::selectable, u8{stream_byte(ctx, s) != 0});
        if (v >= VERSION_ALWAYS) set(c, uc::always_selectable, u8{stream_byte(ctx, s) != 0});
    }
    gcall<entry::ui_focus_cache_insert>(ctx, c, entry::ui_loading_object.get());
}

// ---- The frame ---------------------------------------------------------------------------------
// a0 control, f12 frame time: the Widget update (children included), then a focus that just
// arrived or just left settles.
GUEST_ENTRY_RULE(ui_control_update, table control_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_update) {
    const u32 c = ctx.a0();
    gcall<entry::widget_update>(ctx, c, ctx.getf(12));
    const u32 st = get(c, uc::state);
    if (st == uc::FOCUS_IN) set(c, uc::state, uc::FOCUSED);
    else if (st == uc::FOCUS_OUT) set(c, uc::state, uc::NORMAL);
}

// a0 control, a1 draw flags: nothing while the conditions keep it off; otherwise each child whose
// flag word names the current state, drawn with the state added to the flags, the render mode
// reset after each so the next child sets its own.
GUEST_ENTRY_RULE(ui_control_draw, table control_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_draw) {
    const u32 c = ctx.a0(), flags = ctx.a1();
    if ((get(c, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) return;
    const u32 st = get(c, uc::state);
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child == 0 || (get(child, widget::flags) & st) == 0) continue;
        gcall_virtual(ctx, child, widget::draw, st | flags);
        gcall<entry::gfx_reset_render_mode>(ctx);
    }
}

// ---- Links and navigation ----------------------------------------------------------------------
// a0 control, a1 link index (0 left, 1 right, 2 up, 3 down), a2 list of up to 64 ids already
// passed, a3 how many it holds: v0 the id the link leads to. A link to a control that cannot take
// the focus goes on along the same link of that control; 0 for no link or a loop back to an id
// passed; a link to a missing widget or to one that is no control counts as reached; once 64 ids
// are listed the walk stops at the id it got to.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_resolve_link) {
    const u32 k = ctx.a1(), visited = ctx.a2();
    u32 n = ctx.a3(), cur = ctx.a0();
    if (k >= uc::LINKS) return void(ctx.v0() = 0);
    for (;;) {
        const u32 id = uc::link_at(cur, k);
        if (id == 0) return void(ctx.v0() = 0);
        for (u32 i = 0; i < std::min(n, uc::VISITED_MAX); ++i)
            if (rd32(visited + 4 * i) == id) return void(ctx.v0() = 0);
        const u32 w = gcall<entry::ui_widget_find_by_id>(ctx, id);
        if (w == 0 || !uc::is_control(w) || uc::focusable(w) || n >= uc::VISITED_MAX) return void(ctx.v0() = id);
        wr32(visited + 4 * n, id);
        ++n;
        cur = w;
    }
}

// a0 control, a1 link index, a2 id: the link set.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_set_link) {
    if (ctx.a1() < uc::LINKS) wr32(ctx.a0() + uc::links + 4 * ctx.a1(), ctx.a2());
}

// a0 control, a1 to a3 and t0 the ids to move to for the bits 1 (up), 2 (down), 4 (left) and
// 8 (right): stored into links 2, 3, 0 and 1, in that order.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_set_links) {
    const u32 c = ctx.a0();
    const u32 ids[uc::LINKS] = {ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()};
    for (u32 i = 0; i < uc::LINKS; ++i) gcall<entry::ui_control_set_link>(ctx, c, uc::NAV_LINKS[i], ids[i]);
}

// a0 control, a1 action bits: v0 the navigation bit acted on, or 0. Only a control with some link
// that leads anywhere navigates; the first of the bits 1, 2, 4 and 8 that is set picks its link.
// A link that leads somewhere queues the focus move (gained there, lost here) with the move
// sound; one that leads nowhere plays the refused sound.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_navigate) {
    const u32 c = ctx.a0(), bits = ctx.a1();
    bool any = false;
    for (u32 i = 0; i < uc::LINKS && !any; ++i) any = gcall<entry::widget_neighbour_from>(ctx, c, uc::NAV_LINKS[i]) != 0;
    if (!any) return void(ctx.v0() = 0);
    u32 i = 0;
    while (i < uc::LINKS && (bits & uc::NAV_BITS[i]) == 0) ++i;
    if (i == uc::LINKS) return void(ctx.v0() = 0);
    const u32 to = gcall<entry::widget_neighbour_from>(ctx, c, uc::NAV_LINKS[i]);
    if (to == 0) {
        gcall<entry::ui_sound_play>(ctx, uc::SOUND_REFUSED);
        return void(ctx.v0() = 0);
    }
    uc::focus_move_post(ctx, get(c, widget::id), to);
    gcall<entry::ui_sound_play>(ctx, uc::SOUND_MOVE);
    ctx.v0() = uc::NAV_BITS[i];
}

// a0 control, a1 input (action bits, pointer point, pointer present): v0 the bits taken. A
// navigation takes its bit; otherwise every bit 0 to 13 given is taken. A pointer click on the
// control is taken too. Whatever was taken beyond a plain navigation goes to the control itself
// as one button event, its value the bits taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_handle_input) {
    const u32 c = ctx.a0(), in = ctx.a1();
    const u32 bits = get(in, ui_input::code);
    u32 consumed = gcall<entry::ui_control_navigate>(ctx, c, bits);
    bool report = false;
    if (consumed == 0 && (bits & uc::BUTTON_BITS) != 0) {
        consumed |= bits & uc::BUTTON_BITS;
        report = true;
    }
    if (get(in, ui_input::has_point) != 0 && hit_test(ctx, c, ui_input::x.at(in)) != 0 && (bits & uc::POINTER_CLICK) != 0) {
        consumed |= uc::POINTER_CLICK;
        report = true;
    }
    if (report) {
        const u32 id = get(c, widget::id);
        gcall<entry::ui_event_post_fields>(ctx, id, id, uc::EV_BUTTON, get(c, widget::type_id), consumed);
    }
    ctx.v0() = consumed;
}

// ---- Events ------------------------------------------------------------------------------------
// a0 control, a1 event: v0 the answer of the class's hook for the event's kind (the low 16 bits of
// its kind word), 0 for kind 0 and kinds above 8. The focus events keep the focus byte whatever
// the state; a disabled control skips the button and focus hooks.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_handle_event) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const u32 kind = get(e, ui_event::kind) & 0xFFFFu;
    const bool disabled = get(c, uc::state) == uc::DISABLED;
    u32 r = 0;
    switch (kind) {
    case uc::EV_BUTTON: r = disabled ? 0u : hook(ctx, c, uc::BUTTON, e); break;
    case uc::EV_FOCUS_GAINED:
        set(c, uc::has_focus, u8{1});
        r = disabled ? 0u : hook(ctx, c, uc::GAINED, e);
        break;
    case uc::EV_FOCUS_LOST:
        set(c, uc::has_focus, u8{0});
        r = disabled ? 0u : hook(ctx, c, uc::LOST, e);
        break;
    case uc::EV_OPENED: r = hook(ctx, c, uc::OPEN, e); break;
    case uc::EV_CLOSED: r = hook(ctx, c, uc::CLOSE, e); break;
    case uc::EV_VALUE: r = hook(ctx, c, uc::COMMAND, e); break;
    case uc::EV_REQUEST: r = hook(ctx, c, uc::REPORT, e); break;
    case uc::EV_ENABLE: r = hook(ctx, c, uc::ENABLE, e); break;
    default: break;
    }
    ctx.v0() = r;
}

// a0 control, a1 event: v0 what handled it. An event for this control (or for everyone) goes to
// its own handler first, which ends an addressed event it took; then to each child in turn, until
// one takes an addressed event with exactly 1. The answer is the last one got.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_dispatch) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const i32 t = get(e, ui_event::target_id);
    u32 r = 0;
    if (t == 0 || t == (i32)get(c, widget::id)) {
        r = call_at_slot(ctx, c, entry::widget_on_event_slot.get(), e);
        if (r != 0 && t != 0) return void(ctx.v0() = r);
    }
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child == 0) continue;
        r = uc::dispatch(ctx, child, e);
        if (r == 1 && t != 0) return void(ctx.v0() = 1u);
    }
    ctx.v0() = r;
}

// a0 control, a1 point: v0 the widget under the point. A control that can take the focus answers
// for itself when the point is on it and on one of its children; otherwise its children's picks.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_pick) {
    const u32 c = ctx.a0(), point = ctx.a1();
    if (uc::focusable(c) && hit_test(ctx, c, point) != 0) {
        for (u32 i = 0; i < gcall_virtual(ctx, c, widget::child_count_get); ++i) {
            const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
            if (child != 0 && hit_test(ctx, child, point) != 0) return void(ctx.v0() = c);
        }
    }
    ctx.v0() = gcall<entry::widget_pick_children>(ctx, c, point);
}

// a0 control: v0 0. Each child control is handed an opened event of its own directly (not
// queued); the control goes back to the normal state.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_open_children) {
    const u32 c = ctx.a0();
    uc::children_handed(ctx, c, uc::EV_OPENED, true);
    set(c, uc::state, uc::NORMAL);
    ctx.v0() = 0;
}

// a0 control, a1 disabled (its low byte): the disabled flag set or cleared, then the class's own
// set-active operation told the opposite, so a disabled control cannot take the focus unless it
// always may.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_set_inactive) {
    const u32 c = ctx.a0();
    const bool off = (ctx.a1() & 0xFFu) != 0;
    ui_widgets::flags_put(c, widget::WF_HIDDEN, off);
    set_active(ctx, c, off ? 0u : 1u);
}

// a0 control, a1 enable event: v0 1. Disabled for a value of 0; otherwise focused or normal by
// whether it holds the focus. The control types share it as their enable hook.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_control_on_enable) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const u32 st = get(e, ui_event::value) == 0 ? uc::DISABLED : get(c, uc::has_focus) != 0 ? uc::FOCUSED : uc::NORMAL;
    set(c, uc::state, st);
    ctx.v0() = 1;
}

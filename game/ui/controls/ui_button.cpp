// The push button: its construction and copy, the press sound, the active switch that keeps a
// primary button its page's first choice of focus, and what a press leads to: another page, a
// control to focus, the page that opened this one, or just the close of its own page.
#include "game/ui/controls/ui_button.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"

namespace {
namespace ub = ui_button;

u32 options_of(u32 b) { return rd32(b + ub::options); }
bool page_flag(u32 p, u32 bit) { return (get(p, ui_object::ui_flags) & bit) != 0; }
void back_link_put(u32 p, i32 key, i32 focus) {
    set(p, ui_object::return_key, key);
    set(p, ui_object::return_focus_id, focus);
}

// Follows the back link of the button's page: opens the page it leads to (a popup as a popup),
// clears the link and, when the page asks for it, closes the page. v0 1 once it went back.
u32 go_back(CpuContext& ctx, u32 b) {
    const u32 p = gcall<entry::ui_page_find_for_widget>(ctx, get(b, widget::id));
    if (p == 0 || !page_flag(p, ui_object::UOB_REMEMBER_RETURN)) return 0;
    gcall<entry::ui_sound_play>(ctx, ub::SOUND_PRIMARY);
    GuestFrame frame(ctx, 8);
    gcall<entry::ui_object_return_target>(ctx, p, frame.at(0), frame.at(4), 0u);
    const u32 key = rd32(frame.at(0)), focus = rd32(frame.at(4));
    if (key != 0) {
        const u32 to = gcall<entry::ui_object_find>(ctx, key, 0u);
        if (to != 0 && page_flag(to, ui_object::UOB_POPUP)) gcall<entry::ui_object_dismiss>(ctx, key, 1u);
        else gcall<entry::ui_object_open>(ctx, key, focus, 1u, 0u);
    }
    back_link_put(p, 0, 0);
    if (page_flag(p, ui_object::UOB_CLOSE_ON_BACK) && get(p, ui_object::ui_state) == ui_object::OPEN) {
        if (page_flag(p, ui_object::UOB_POPUP)) gcall<entry::ui_object_show_overlay>(ctx, get(p, widget::key));
        else gcall<entry::ui_object_show>(ctx, get(p, widget::key), 1u);
    }
    return 1;
}

// Opens `page` (with `focus` on it, or none), recording the way back unless the button says not
// to, or handing on the way back of its own page; v0 whether the button's page is to close.
u32 open_elsewhere(CpuContext& ctx, u32 b, u32 page, u32 focus, u32 own_page, u32 played) {
    const u32 opts = options_of(b);
    gcall<entry::ui_button_press_sound>(ctx, b);
    wr8(played, 1);
    const u32 back = (opts & (ub::NO_RETURN | ub::PASS_RETURN)) == 0 ? 1u : 0u;
    gcall<entry::ui_object_open>(ctx, get(page, widget::key), focus, 1u, back);
    if ((opts & ub::PASS_RETURN) != 0 && own_page != 0)
        back_link_put(page, get(own_page, ui_object::return_key), get(own_page, ui_object::return_focus_id));
    return own_page != 0 && (opts & ub::CLOSE_PAGE) != 0 ? 1u : 0u;
}
}  // namespace

// a0 button: a control of type 2001 that closes its page when pressed, with no target, no
// commands and no delays.
// Found as the one routine of the image that writes 2001, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(ui_button_init, stores a0+4 0x7D1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_init) {
    const u32 b = ctx.a0();
    gcall<entry::screen_base_init>(ctx, b);
    set(b, widget::vtable, entry::control_2001_vtable.get());
    set(b, widget::type_id, ub::TYPE);
    wr32(b + ub::options, ub::DEFAULT_OPTIONS);
    wr32(b + ub::target_id, 0u);
    gcall<entry::command_action_list_init>(ctx, b + ub::commands);
    set(b, ub::show_delay, 0.0f);
    set(b, ub::auto_press_delay, 0.0f);
}

// a0 button, a1 source button: the control part, then the options, the target, the commands (the
// list made large enough first) and the two delays.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_copy) {
    const u32 b = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, b, src);
    wr32(b + ub::options, options_of(src));
    wr32(b + ub::target_id, rd32(src + ub::target_id));
    gcall<entry::command_action_list_assign>(ctx, b + ub::commands, src + ub::commands);
    set(b, ub::auto_press_delay, get(src, ub::auto_press_delay));
    set(b, ub::show_delay, get(src, ub::show_delay));
}

// a0 button: the press sound, the primary one for a primary button; none for one that presses
// itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_press_sound) {
    const u32 opts = options_of(ctx.a0());
    if ((opts & ub::AUTO_PRESS) != 0) return;
    gcall<entry::ui_sound_play>(ctx, (opts & ub::PRIMARY) != 0 ? ub::SOUND_PRIMARY : ub::SOUND_PRESS);
}

// a0 button, a1 active (its low byte): stored. A primary button whose chance to take the focus
// changed becomes, or stops being, its page's first choice of focus.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_set_active) {
    const u32 b = ctx.a0();
    const bool was = ui_control::focusable(b);
    set(b, ui_control::active, (u8)(ctx.a1() & 0xFFu));
    const bool now = ui_control::focusable(b);
    if ((options_of(b) & ub::PRIMARY) == 0 || was == now) return;
    if (const u32 p = gcall<entry::widget_root_plain>(ctx, b))
        set(p, ui_object::default_focus_id, now ? (i32)get(b, widget::id) : 0);
}

// a0 button, a1 address of a byte set to 1 when a press sound was played (0 otherwise): v0 1 when
// the button's page is to close after the press. Without a target a back button goes back and a
// closing button just closes; with one, a page opens, or a control of this page takes the focus,
// or the page of a control elsewhere opens with the focus on it. Only the page shown as the
// entry's screen (or a button on no page) leads anywhere.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_action) {
    const u32 b = ctx.a0(), played = ctx.a1();
    wr8(played, 0);
    const u32 opts = options_of(b), target = rd32(b + ub::target_id);
    if (target == 0) {
        if ((opts & ub::BACK) != 0) return void(ctx.v0() = go_back(ctx, b));
        if ((opts & ub::CLOSE_PAGE) != 0 && gcall<entry::widget_root_plain>(ctx, b) != 0) {
            gcall<entry::ui_button_press_sound>(ctx, b);
            wr8(played, 1);
            return void(ctx.v0() = 1);
        }
        return void(ctx.v0() = 0);
    }
    const u32 t = gcall<entry::ui_widget_find_by_id>(ctx, target);
    if (t == 0) return void(ctx.v0() = 0);
    const u32 mine = gcall<entry::ui_page_find_for_widget>(ctx, get(b, widget::id));
    const u32 theirs = gcall<entry::ui_page_find_for_widget>(ctx, target);
    if (mine != 0 && mine != gcall<entry::screen_current_get>(ctx)) return void(ctx.v0() = 0);
    if (get(t, widget::type_id) == widget_classes::UI_OBJECT) {
        ctx.v0() = t == mine ? 0u : open_elsewhere(ctx, b, t, 0u, mine, played);
    } else if (theirs == mine) {
        ui_control::focus_move_post(ctx, get(b, widget::id), target);
        ctx.v0() = 0;
    } else if (theirs == 0) {
        ctx.v0() = 0;  // a control on no page: nothing to open
    } else {
        ctx.v0() = open_elsewhere(ctx, b, theirs, target, mine, played);
    }
}

// ---- Record, frame and hooks -------------------------------------------------------------------
namespace {
constexpr u32 VERSION_ONE_COMMAND = 1, VERSION_LIST = 2, VERSION_DELAYS = 3;

u32 page_of(CpuContext& ctx, u32 b) { return gcall<entry::widget_root_plain>(ctx, b); }
// The off byte of the button's conditions: while set they do not hold, so the button stays off.
void off_put(u32 b, bool off) { set(b + widget::visibility, condition_set::disabled, u8{off}); }
void press(CpuContext& ctx, u32 b, u32 bits) { gcall<entry::control_activate>(ctx, b, bits, 0u); }
// A primary button that can take the focus becomes, or stops being, its page's first choice.
void primary_focus_put(CpuContext& ctx, u32 b, bool take) {
    if ((options_of(b) & ub::PRIMARY) == 0 || !ui_control::focusable(b)) return;
    if (const u32 p = page_of(ctx, b)) set(p, ui_object::default_focus_id, take ? (i32)get(b, widget::id) : 0);
}
}  // namespace

// a0 button, a1 stream, a2 parent, a3 the version its header gave: the control part and the
// children, then the target and the options, the commands (one command in version 1, a list from
// version 2 on) and, from version 3 on, the delays.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_load) {
    const u32 b = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::ui_control_load>(ctx, b, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, b, s, b);
    wr32(b + ub::target_id, stream_word(ctx, s));
    wr32(b + ub::options, stream_word(ctx, s));
    const u32 list = b + ub::commands;
    if (v == VERSION_ONE_COMMAND) {
        // The one command goes into an entry of its own: a new button has none to read it into.
        if (get(list, command_action_list::count) == 0) gcall<entry::command_action_list_resize>(ctx, list, 1u);
        set(list, command_action_list::count, 1u);
        gcall<entry::ui_console_command_read>(ctx, gcall<entry::command_action_list_at>(ctx, list, 0u) + command_action::command, s);
    }
    if (v >= VERSION_LIST) gcall<entry::command_action_list_read>(ctx, list, s);
    if (v >= VERSION_DELAYS) {
        set(b, ub::show_delay, u2f(stream_word(ctx, s)));
        set(b, ub::auto_press_delay, u2f(stream_word(ctx, s)));
    }
}

// a0 button, f12 frame time. On a page only: off until the page has been open for the show
// delay; the Widget update; a button that can take the focus then presses itself once the page
// has been open for the auto-press delay (on the screen or a popup), or presses with any button
// of the entry's last input step while another control has the page's focus. Otherwise the
// focus settles and a press is over; a focused button that can no longer hold the focus hands it
// along its first link that leads anywhere.
GUEST_ENTRY_RULE(ui_button_update, table control_2001_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_update) {
    const u32 b = ctx.a0();
    const float t = ctx.getf(12);
    const u32 p = page_of(ctx, b);
    if (p == 0) return;
    const float open = gcall_f<entry::ui_object_active_time>(ctx, p);
    off_put(b, get(b, ub::show_delay) > open);
    gcall<entry::widget_update>(ctx, b, t);
    const u32 opts = options_of(b);
    if (ui_control::focusable(b)) {
        const u32 screen = gcall<entry::screen_current_get>(ctx);
        if ((opts & ub::AUTO_PRESS) != 0 && open >= get(b, ub::auto_press_delay) &&
            (p == screen || page_flag(p, ui_object::UOB_POPUP))) {
            if (get(b, ui_control::state) != ui_control::PRESSED) press(ctx, b, control::ACTIVATE);
            return;
        }
        if ((opts & ub::ANY_BUTTON) != 0 && p == screen && get(p, ui_object::focus_id) != (i32)get(b, widget::id)) {
            const u32 bits = gcall<entry::ui_entry_last_buttons_get>(ctx) & ui_control::BUTTON_BITS;
            if (bits != 0) return press(ctx, b, bits);
        }
    }
    const u32 st = get(b, ui_control::state);
    if (st == ui_control::FOCUS_IN || st == ui_control::PRESSED) set(b, ui_control::state, ui_control::FOCUSED);
    else if (st == ui_control::FOCUS_OUT) set(b, ui_control::state, ui_control::NORMAL);
    if (st != ui_control::FOCUSED || ui_control::focusable(b)) return;
    for (u32 k = 0; k < ui_control::LINKS; ++k) {
        if (const u32 to = gcall<entry::widget_neighbour_from>(ctx, b, k)) return ui_control::focus_move_post(ctx, get(b, widget::id), to);
    }
}

// a0 button, a1 event: v0 1. Its children that are controls are told the page opened; a primary
// button becomes the page's first choice of focus; the button is switched on.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_on_open) {
    const u32 b = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, b);
    primary_focus_put(ctx, b, true);
    off_put(b, false);
    ctx.v0() = 1;
}

// a0 button, a1 event: v0 1. A primary button stops being the page's first choice; the button is
// switched on; each child is handed a closed event of its own directly.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_on_close) {
    const u32 b = ctx.a0();
    primary_focus_put(ctx, b, false);
    off_put(b, false);
    ui_control::children_closed(ctx, b);
    ctx.v0() = 1;
}

// a0 button, a1 button event: v0 1 when it pressed with the event's bits, which it does only
// while it can take the focus.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_on_button) {
    const u32 b = ctx.a0(), e = ctx.a1();
    if (!ui_control::focusable(b)) return void(ctx.v0() = 0);
    press(ctx, b, get(e, ui_event::value));
    ctx.v0() = 1;
}

// a0 button, a1 event: v0 1; its focus command ran and the focus is arriving.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_on_focus) {
    const u32 b = ctx.a0();
    gcall<entry::ui_console_command_run>(ctx, b + ui_control::focus_command, 0u, 0u);
    set(b, ui_control::state, ui_control::FOCUS_IN);
    ctx.v0() = 1;
}

// a0 button, a1 event: v0 1; its blur command ran and the focus is leaving.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_on_blur) {
    const u32 b = ctx.a0();
    gcall<entry::ui_console_command_run>(ctx, b + ui_control::blur_command, 0u, 0u);
    set(b, ui_control::state, ui_control::FOCUS_OUT);
    ctx.v0() = 1;
}

// a0 button, a1 event: v0 1, nothing done (the button takes no value commands or requests).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_on_value) { ctx.v0() = 1; }

// a0 button: its commands freed, then the control part.
GUEST_ENTRY_RULE(ui_button_destroy, table control_2001_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_destroy) {
    const u32 b = ctx.a0();
    gcall<entry::command_action_list_destroy>(ctx, b + ub::commands);
    gcall<entry::ui_control_destroy>(ctx, b);
}

// a0 button: destroyed, then its storage freed.
GUEST_ENTRY_RULE(ui_button_destroy_and_free, table control_2001_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_button_destroy_and_free) {
    const u32 b = ctx.a0();
    gcall<entry::ui_button_destroy>(ctx, b);
    gcall<entry::cxx_operator_delete>(ctx, b);
}

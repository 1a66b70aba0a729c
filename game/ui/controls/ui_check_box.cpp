// The check box: construction, destruction, copy and its layout record; the per-frame step that
// follows the bound variable; drawing by state and value; its own pad handling when it takes the
// pad itself; and the event hooks through which presses, other check boxes and value requests
// reach it.
#include "game/ui/controls/ui_check_box.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/entries.h"

namespace {
namespace uc = ui_control;
namespace cb = ui_check_box;

u32 options_of(u32 c) { return get(c, cb::options); }
bool direct(u32 c) { return (options_of(c) & cb::DIRECT_TOGGLE) != 0; }
u32 own_id(u32 c) { return get(c, widget::id); }

// The value turned over, with the given UI sound; the user touched the box.
void flip(CpuContext& ctx, u32 c, u32 sound) {
    set(c, cb::value, u8{get(c, cb::value) != 1 ? u8{1} : u8{0}});
    gcall<entry::ui_sound_play>(ctx, sound);
}
}  // namespace

// ---- Construction, destruction, copy, record ---------------------------------------------------
// a0 check box: a control of type 2002, unchecked, bound to nothing, no options.
// Found as the one routine of the image that writes 2002, the class's type id, into the type
// word at +4 on every way through it.
// Its two calls: the control base's constructor, then the binding's set-up.
GUEST_ENTRY_RULE(check_box_init, stores a0+4 0x7D2, calls screen_base_init *)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_init) {
    const u32 c = ctx.a0();
    gcall<entry::screen_base_init>(ctx, c);
    set(c, widget::vtable, entry::control_2002_vtable.get());
    set(c, cb::value, u8{0});
    gcall<entry::ui_string_init>(ctx, c + cb::variable);
    set(c, widget::type_id, cb::TYPE);
    set(c, cb::options, 0u);
}

// a0 check box: the variable's name freed, then the control base's destruction.
GUEST_ENTRY_RULE(check_box_destroy, table control_2002_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_destroy) {
    const u32 c = ctx.a0();
    set(c, widget::vtable, entry::control_2002_vtable.get());
    ui_widgets::padded_free(ctx, c + cb::variable + cvar_binding::name);
    gcall<entry::ui_control_destroy>(ctx, c);
}

// a0 check box: destroyed, then its storage freed.
GUEST_ENTRY_RULE(check_box_destroy_and_free, table control_2002_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_destroy_and_free) {
    const u32 c = ctx.a0();
    gcall<entry::check_box_destroy>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 check box, a1 source: the control part, the variable's binding and the options. The value
// stays the box's own until the next read of the variable.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_copy) {
    const u32 c = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, c, src);
    gcall<entry::widget_cvar_binding_assign>(ctx, c + cb::variable, src + cb::variable);
    set(c, cb::options, get(src, cb::options));
}

// a0 check box, a1 stream, a2 parent, a3 the record's version: the control part, the children
// (the box their parent), the variable from version 1 on and the options from version 2 on.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_load) {
    const u32 c = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::ui_control_load>(ctx, c, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, c, s, c);
    if (v >= 1) gcall<entry::widget_cvar_binding_read>(ctx, c + cb::variable, s);
    if (v >= 2) set(c, cb::options, stream_word(ctx, s));
}

// ---- The variable and the options --------------------------------------------------------------
// a0 check box: the value taken from the bound variable (0 when the console has no boolean of
// that name); without a name the value stays.
// The box's update follows its variable right after the widget update, and calls nothing more.
GUEST_ENTRY_RULE(check_box_read_variable, call check_box_update 2, call check_box_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_read_variable) {
    const u32 c = ctx.a0();
    gcall<entry::widget_cvar_read_bool>(ctx, c + cb::variable, cb::value.at(c));
}
// a0 check box: the value written to the bound variable by name; nothing without a name.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_write_variable) {
    const u32 c = ctx.a0();
    gcall<entry::widget_cvar_write_bool>(ctx, c + cb::variable, (u32)get(c, cb::value));
}
// a0 check box: v0 its options.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_options_get) { ctx.v0() = options_of(ctx.a0()); }
// a0 check box, a1 mask: v0 1 when the options share a bit with the mask.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_option_test) { ctx.v0() = (options_of(ctx.a0()) & ctx.a1()) != 0 ? 1u : 0u; }

// ---- The frame ---------------------------------------------------------------------------------
// a0 check box, f12 frame time: the Widget update, the value read again (so a change made by a
// console line or another control shows), then a focus that arrived or left settles.
GUEST_ENTRY_RULE(check_box_update, table control_2002_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_update) {
    const u32 c = ctx.a0();
    gcall<entry::widget_update>(ctx, c, ctx.getf(12));
    gcall<entry::check_box_read_variable>(ctx, c);
    const u32 st = get(c, uc::state);
    if (st == uc::FOCUS_IN || st == uc::PRESSED) set(c, uc::state, uc::FOCUSED);
    else if (st == uc::FOCUS_OUT) set(c, uc::state, uc::NORMAL);
}

// a0 check box, a1 draw flags: nothing when it draws nothing; otherwise each child whose flag word
// names the state and whose value tests accept the value, drawn with the state added to the
// flags, the render mode reset after each.
GUEST_ENTRY_RULE(check_box_draw, table control_2002_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_draw) {
    const u32 c = ctx.a0(), flags = ctx.a1();
    if ((get(c, widget::flags) & cb::WF_DRAWS_NOTHING) != 0) return;
    const u32 st = get(c, uc::state);
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child == 0 || (get(child, widget::flags) & st) == 0) continue;
        if (gcall<entry::widget_tests_pass>(ctx, child, (u32)get(c, cb::value)) != 1) continue;
        gcall_virtual(ctx, child, widget::draw, st | flags);
        gcall<entry::gfx_reset_render_mode>(ctx);
    }
}

// a0 check box, a1 input: v0 the bits taken. Without its own pad handling, the control base's
// input step (a press becomes a button event to the box). With it: bit 1 or 2 moves the focus
// along the up or down link (bit 1 first), else bit 4 or 8 flips the box; a pointer click on it
// flips it too. No button event is posted then.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_handle_input) {
    const u32 c = ctx.a0(), in = ctx.a1();
    if (!direct(c)) return void(ctx.v0() = gcall<entry::ui_control_handle_input>(ctx, c, in));
    const u32 bits = get(in, ui_input::code);
    u32 taken = 0, target = 0;
    bool moved = false, toggle = false;
    if ((bits & 0x1u) != 0) {
        target = gcall<entry::widget_neighbour_from>(ctx, c, 2u);
        taken = 0x1, moved = true;
    } else if ((bits & 0x2u) != 0) {
        target = gcall<entry::widget_neighbour_from>(ctx, c, 3u);
        taken = 0x2, moved = true;
    } else if ((bits & 0x4u) != 0) {
        taken = 0x4, toggle = true;
    } else if ((bits & 0x8u) != 0) {
        taken = 0x8, toggle = true;
    }
    if (get(in, ui_input::has_point) != 0 &&
        ui_widgets::call_at_slot(ctx, c, entry::widget_hit_test_slot.get(), ui_input::x.at(in)) != 0 &&
        (bits & uc::POINTER_CLICK) != 0) {
        taken |= uc::POINTER_CLICK;
        toggle = true;
    }
    if (target != 0) uc::focus_move_post(ctx, own_id(c), target);
    if (moved) gcall<entry::ui_sound_play>(ctx, target != 0 ? uc::SOUND_MOVE : uc::SOUND_REFUSED);
    if (toggle) {
        flip(ctx, c, cb::SOUND_FLIP);
        ui_widgets::flags_put(c, cb::WF_TOUCHED, true);
        gcall<entry::check_box_write_variable>(ctx, c);
    }
    ctx.v0() = taken;
}

// ---- Event hooks (a0 check box, a1 event; v0 the answer) ----------------------------------------
// Opened: the child controls hear of it, then the value is read.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_open_hook) {
    const u32 c = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, c);
    gcall<entry::check_box_read_variable>(ctx, c);
    ctx.v0() = 1;
}
// Closed: the value written back when the box asks for that.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_close_hook) {
    const u32 c = ctx.a0();
    if ((get(c, widget::flags) & cb::WF_WRITE_ON_CLOSE) != 0) gcall<entry::check_box_write_variable>(ctx, c);
    ctx.v0() = 1;
}
// A value event: one for check boxes from another control sets the value (any non-zero value is
// 1) and writes it; the box's own is not taken (0).
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_command_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    if (get(e, ui_event::sender_id) == (i32)own_id(c)) return void(ctx.v0() = 0);
    if (get(e, ui_event::param) == cb::TYPE) {
        set(c, cb::value, u8{get(e, ui_event::value) != 0 ? u8{1} : u8{0}});
        gcall<entry::check_box_write_variable>(ctx, c);
    }
    ctx.v0() = 1;
}
// A value request from another control: answered with a value event for check boxes. This is the
// one routine that posts an event carrying the check box's type id (2002) as its argument.
GUEST_ENTRY_RULE(check_box_report_hook, passes ui_event_post_fields a3 0x7D2)
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_report_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const i32 from = get(e, ui_event::sender_id);
    if (from == (i32)own_id(c)) return void(ctx.v0() = 0);
    gcall<entry::ui_event_post_fields>(ctx, (u32)from, own_id(c), uc::EV_VALUE, cb::TYPE, (u32)get(c, cb::value));
    ctx.v0() = 1;
}
// A press: the accept bit alone (when the box does not take the pad itself) or a pointer click
// alone flips it; any press marks it touched and writes the value.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_button_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const u32 v = get(e, ui_event::value);
    if ((v == cb::PRESS_ACCEPT && !direct(c)) || v == uc::POINTER_CLICK) flip(ctx, c, cb::SOUND_PRESS_FLIP);
    ui_widgets::flags_put(c, cb::WF_TOUCHED, true);
    gcall<entry::check_box_write_variable>(ctx, c);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_focus_gained_hook) {
    set(ctx.a0(), uc::state, uc::FOCUS_IN);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_focus_lost_hook) {
    set(ctx.a0(), uc::state, uc::FOCUS_OUT);
    ctx.v0() = 1;
}
// Enable: disabled for value 0, else focused or normal by whether the box holds the focus.
GUEST_FUNCTION_ENTRY_UNKNOWN(check_box_enable_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const u32 st = get(e, ui_event::value) == 0 ? uc::DISABLED : get(c, uc::has_focus) != 0 ? uc::FOCUSED : uc::NORMAL;
    set(c, uc::state, st);
    ctx.v0() = 1;
}

// The panel control: a control the focus passes by, which shows all its children whatever its own
// state (plain widgets among them as in the normal state), leaves picking to its children, hands
// its colour down to them and tells each of them when its page closes.
#include "game/ui/controls/ui_panel.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"

namespace {
namespace uc = ui_control;
namespace up = ui_panel;
}  // namespace

// ---- Construction and destruction --------------------------------------------------------------
// a0 control: the control base with the panel's table and type, not selectable.
// Found as the one routine of the image that writes 2006, the class's type id, into the type
// word at +4 on every way through it.
// Its one call is the control base's constructor, whose own rule starts from this routine, so
// the check names no routine.
GUEST_ENTRY_RULE(panel_init, stores a0+4 0x7D6, calls *)
GUEST_FUNCTION_ENTRY_UNKNOWN(panel_init) {
    const u32 c = ctx.a0();
    gcall<entry::screen_base_init>(ctx, c);
    set(c, widget::vtable, entry::control_2006_vtable.get());
    set(c, widget::type_id, up::TYPE);
    set(c, uc::selectable, u8{0});
}

// a0 control: the control base's destruction, from the panel's table.
GUEST_ENTRY_RULE(panel_destroy, table control_2006_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(panel_destroy) {
    const u32 c = ctx.a0();
    set(c, widget::vtable, entry::control_2006_vtable.get());
    gcall<entry::ui_control_destroy>(ctx, c);
}

// a0 control: destroyed, then its storage freed.
GUEST_ENTRY_RULE(panel_destroy_and_free, table control_2006_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(panel_destroy_and_free) {
    const u32 c = ctx.a0();
    gcall<entry::panel_destroy>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 control, a1 stream, a2 parent, a3 the version its header gave (no field depends on it): the
// control record, then its children, with the panel made unselectable again in between whatever
// the control record said (its always-selectable byte stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(panel_load) {
    const u32 c = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    gcall<entry::ui_control_load>(ctx, c, s, parent, 0xFFFFFFFFu);
    set(c, uc::selectable, u8{0});
    gcall<entry::widget_read_children>(ctx, c, s, c);
}

// ---- Drawing and colour ------------------------------------------------------------------------
// a0 control, a1 draw flags: nothing while its conditions keep it off; otherwise every child in
// order, a control with the flags as given (it picks its own look by its own state), any other
// widget with the normal state's bit added; the render mode reset after each.
GUEST_ENTRY_RULE(panel_draw, table control_2006_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(panel_draw) {
    const u32 c = ctx.a0(), flags = ctx.a1();
    if ((get(c, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) return;
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child == 0) continue;
        const u32 type = get(child, widget::type_id);
        const bool control = type >= up::CONTROL_FIRST && type <= up::CONTROL_LAST;
        gcall_virtual(ctx, child, widget::draw, control ? flags : flags | uc::NORMAL);
        gcall<entry::gfx_reset_render_mode>(ctx);
    }
}

// a0 control, a1 packed colour (red in the top byte down to alpha): the panel's own colour, then
// each child's through its own class, so panels inside pass it further down.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_set_colour) {
    const u32 c = ctx.a0(), packed = ctx.a1();
    gcall<entry::widget_colour_set_packed>(ctx, c, packed);
    const u32 n = gcall_virtual(ctx, c, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child != 0) ui_widgets::call_at_slot(ctx, child, entry::widget_colour_set_slot.get(), packed);
    }
}

// ---- Events ------------------------------------------------------------------------------------
// a0 control, a1 closed event: v0 1. Each child, of any type, is handed a closed event of its own
// straight away (not queued), from the panel, in the current UI entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(panel_close_hook) {
    uc::children_closed(ctx, ctx.a0());
    ctx.v0() = 1;
}

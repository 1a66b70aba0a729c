// The sub-base of the widgets that draw something of their own (images, texts, paths, model views
// and console-variable texts): its constructor and destructors, the draw step, which passes the
// screen rectangle on to the class's content drawing, and the event walk that offers
// an event to the widget and then to its children.
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
// The flag word every content class starts from, before a layout record replaces it.
constexpr u32 CONTENT_DEFAULT_FLAGS = 0x43F;
// Where every widget table keeps its bounds getter.
constexpr u32 GET_BOUNDS_SLOT = 0x24;
using ui_widgets::call_at_slot;
}  // namespace

// a0 widget: the base defaults, then the content class table and its flag word.
// The model view's constructor makes this one call and nothing else; its own one call, the base
// constructor, checks what that finds.
GUEST_ENTRY_RULE(content_widget_init, call model_view_widget_init 1, call model_view_widget_init -1, calls widget_base_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_init) {
    const u32 w = ctx.a0();
    gcall<entry::widget_base_init>(ctx, w);
    set(w, widget::vtable, entry::content_widget_vtable.get());
    set(w, widget::flags, CONTENT_DEFAULT_FLAGS);
}

// The image widget's destructor puts the content table back through this one call.
GUEST_ENTRY_RULE(content_widget_destroy, call image_widget_destroy 1, call image_widget_destroy -1)
// a0 widget: the content table put back (a subclass's overrides end here), then the base
// destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_destroy) {
    const u32 w = ctx.a0();
    set(w, widget::vtable, entry::content_widget_vtable.get());
    gcall<entry::widget_destroy>(ctx, w);
}

// The content table, whose address the content destructor stores, holds it second.
GUEST_ENTRY_RULE(content_widget_destroy_and_free, table content_widget_vtable 0x04)
// a0 widget: destroyed as above, then its storage freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::content_widget_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}

// The image widget does not override the update: its table holds the content one.
GUEST_ENTRY_RULE(content_widget_update, slot image_widget_image_table 0x10)
// a0 widget, f12 frame time: the base update as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_update) { gcall<entry::widget_update>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 widget, a1 source of the same class: the content classes' copy. Here only the Widget part is
// copied; every content class puts its own fields after that.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_copy_from) { gcall<entry::widget_copy_from>(ctx, ctx.a0(), ctx.a1()); }

GUEST_ENTRY_RULE(content_widget_draw, call image_widget_draw 1, call image_widget_draw -1)
// a0 widget, a1 state word: unless its condition hides it, the class draws its content in the
// rectangle the bounds getter gives, then the per-frame hook runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_draw) {
    const u32 w = ctx.a0(), state = ctx.a1();
    if (get(w, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) return;
    const u32 rect = call_at_slot(ctx, w, GET_BOUNDS_SLOT);
    call_at_slot(ctx, w, entry::content_draw_content_slot.get(), state, rect);
    call_at_slot(ctx, w, entry::widget_tick_slot.get());
}

// a0 widget, a1 event: v0 what handled it. An event for this widget or for everyone (target 0)
// goes to its own reaction first; a targeted event stops at the first that takes it, while a
// broadcast one reaches every child and answers the last child's result.
GUEST_FUNCTION_ENTRY_UNKNOWN(content_widget_handle_event) {
    const u32 w = ctx.a0(), ev = ctx.a1();
    const i32 target = get(ev, ui_event::target_id);
    u32 r = 0;
    if (target == 0 || target == (i32)get(w, widget::id)) {
        r = call_at_slot(ctx, w, entry::widget_on_event_slot.get(), ev);
        if (r != 0 && target != 0) {
            ctx.v0() = r;
            return;
        }
    }
    // The count is asked once, before the first child.
    const u32 n = gcall_virtual(ctx, w, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = rd32(get(w, widget::children) + 4 * i);
        r = call_at_slot(ctx, child, entry::widget_handle_event_slot.get(), ev);
        if (r == 1 && target != 0) {
            ctx.v0() = 1;
            return;
        }
    }
    ctx.v0() = r;
}

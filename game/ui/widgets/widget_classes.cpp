// The widget classes a layout is built from: for each class the creator (its storage from the
// heap, then its constructor) and the constructors of the UI object, the image widget and the
// controls whose own fields live here (the button's is with the front-end controls). Each
// constructor runs the base or sub-base constructor, installs its class's operation table and
// type id, then gives its own fields their defaults.
#include "game/ui/controls/anim_image.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/controls/ui_check_box.h"
#include "game/ui/controls/ui_panel.h"
#include "game/ui/controls/ui_slider.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/controls/text_entry.h"
#include "game/ui/controls/text_list.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/model_view.h"
#include "game/ui/widgets/path_widget.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
// A fresh object of `size` bytes run through `init`.
template <const GuestEntry& Init>
u32 create(CpuContext& ctx, u32 size) {
    const u32 w = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<Init>(ctx, w);
    return w;
}
void table_and_type(u32 w, u32 table, u32 type) {
    set(w, widget::vtable, table);
    set(w, widget::type_id, type);
}
}  // namespace

// ---- Constructors ------------------------------------------------------------------------------
// a0 object: a UI object with no focus, empty open, close and frame commands, no back widget or
// return target, option bits 7, closed.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_plain_init) {
    const u32 w = ctx.a0();
    gcall<entry::widget_base_init>(ctx, w);
    table_and_type(w, entry::ui_object_vtable.get(), widget_classes::UI_OBJECT);
    guest_fill(w + widget::size, 0, ui_object::size - widget::size);
    set(w, ui_object::ui_flags, widget_classes::UI_OBJECT_DEFAULT_FLAGS);
}

// a0 widget: an image widget with no texture, the full uv square, no turn, and an atlas key that
// names no record.
// Found as the one routine of the image that writes 1001, the class's type id, into the type word
// at +4 on every way through it; its one call, the content sub-base's constructor, checks it.
GUEST_ENTRY_RULE(image_widget_init, stores a0+4 0x3E9, calls content_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_init) {
    const u32 w = ctx.a0();
    gcall<entry::content_widget_init>(ctx, w);
    table_and_type(w, entry::image_widget_vtable.get(), image_widget::TYPE);
    set(w, image_widget::texture_id, -1);
    set(w, image_widget::texture_name_hash, 0u);
    set(w, image_widget::atlas_entry_id, image_widget::ATLAS_NONE);
    const float full = entry::image_uv_max.get();
    const float uv[4] = {0.0f, 0.0f, full, full};
    for (u32 i = 0; i < 4; ++i) wrf(w + image_widget::uv0 + 4 * i, uv[i]);
    set(w, image_widget::rotation, 0.0f);
}

// ---- Creators ----------------------------------------------------------------------------------
// v0 a new object of the class.
// A content widget's or a control's creator makes two calls, operator new and then the class's
// constructor: the one routine of the image with exactly those calls. The plain list's constructor writes an id that the
// centred list's set-up writes too, so it and its creator have no rule here; the factory builds a
// row itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_plain_widget_create) { ctx.v0() = create<entry::widget_plain_init>(ctx, ui_object::size); }
GUEST_ENTRY_RULE(image_widget_create, calls cxx_operator_new image_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(image_widget_create) { ctx.v0() = create<entry::image_widget_init>(ctx, image_widget::size); }
GUEST_ENTRY_RULE(text_widget_create, calls cxx_operator_new text_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_create) { ctx.v0() = create<entry::text_widget_init>(ctx, text_widget::size); }
GUEST_ENTRY_RULE(path_widget_create, calls cxx_operator_new path_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_create) { ctx.v0() = create<entry::path_widget_init>(ctx, path_widget::size); }
GUEST_ENTRY_RULE(model_view_widget_create, calls cxx_operator_new model_view_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_view_widget_create) {
    ctx.v0() = create<entry::model_view_widget_init>(ctx, model_view::size);
}
GUEST_ENTRY_RULE(cvar_text_widget_create, calls cxx_operator_new cvar_text_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(cvar_text_widget_create) {
    ctx.v0() = create<entry::cvar_text_widget_init>(ctx, cvar_text::size);
}
GUEST_ENTRY_RULE(control_2001_create, calls cxx_operator_new ui_button_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2001_create) { ctx.v0() = create<entry::ui_button_init>(ctx, control_2001::size); }
GUEST_ENTRY_RULE(control_2002_create, calls cxx_operator_new check_box_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2002_create) { ctx.v0() = create<entry::check_box_init>(ctx, ui_check_box::size); }
GUEST_ENTRY_RULE(control_2006_create, calls cxx_operator_new panel_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2006_create) { ctx.v0() = create<entry::panel_init>(ctx, ui_panel::size); }
GUEST_ENTRY_RULE(control_2007_create, calls cxx_operator_new anim_image_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2007_create) { ctx.v0() = create<entry::anim_image_init>(ctx, anim_image::size); }
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2010_create) { ctx.v0() = create<entry::control_2010_init>(ctx, ui_list::size); }
GUEST_ENTRY_RULE(control_2003_create, calls cxx_operator_new bar_slider_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2003_create) { ctx.v0() = create<entry::bar_slider_init>(ctx, control_2003::size); }
GUEST_ENTRY_RULE(control_2004_create, calls cxx_operator_new text_entry_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2004_create) { ctx.v0() = create<entry::text_entry_init>(ctx, text_entry::size); }
GUEST_ENTRY_RULE(control_2005_create, calls cxx_operator_new ui_text_list_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2005_create) { ctx.v0() = create<entry::ui_text_list_init>(ctx, text_list::size); }
GUEST_ENTRY_RULE(control_2008_create, calls cxx_operator_new gauge_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2008_create) { ctx.v0() = create<entry::gauge_init>(ctx, control_2008::size); }
GUEST_ENTRY_RULE(control_2009_create, calls cxx_operator_new slider_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2009_create) { ctx.v0() = create<entry::slider_init>(ctx, ui_slider::size); }
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2011_create) { ctx.v0() = create<entry::list_row_init>(ctx, list_row::size); }
GUEST_ENTRY_RULE(control_2012_create, calls cxx_operator_new centred_list_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(control_2012_create) { ctx.v0() = create<entry::centred_list_init>(ctx, ui_list::size); }

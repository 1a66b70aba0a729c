// The list row (type 2011): the control a list embeds as its row template and keeps an array of
// as its rows. Every frame the list rebuilds each row from the template: a row holds one child
// per template child, of that child's type; the child's visibility command decides whether it
// shows, and its content command (or the template child itself) gives it its content. The commands get the
// row's index as their argument and hand their output to the row through the builder's state,
// which names the row and the template child being filled.
//
// The template also updates the owning list's two command trees whenever its children change.
#include "game/engine/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/core/own_texts.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/model_view.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"

namespace {
namespace lr = list_row;
namespace ri = row_image;
using ui_widgets::call_at_slot;

u32 child_count(CpuContext& ctx, u32 w) { return gcall_virtual(ctx, w, widget::child_count_get); }
u32 child_at(CpuContext& ctx, u32 w, u32 i) { return gcall_virtual(ctx, w, widget::child_at, i); }
u32 type_of(u32 w) { return get(w, widget::type_id); }

// The row's child at the index being built, and the template child there.
u32 current_child(CpuContext& ctx, u32 row) { return child_at(ctx, row, entry::row_build_index.get()); }
u32 current_template_child(CpuContext& ctx) {
    const u32 t = entry::row_build_template.get();
    return t != 0 ? child_at(ctx, t, entry::row_build_index.get()) : 0u;
}
// The row's mirror of the current template child, made when it is missing.
u32 current_mirror(CpuContext& ctx, u32 row) {
    const u32 t = current_template_child(ctx);
    return t != 0 ? gcall<entry::list_row_child_for_template>(ctx, row, t) : 0u;
}

void copy_pair(u32 to, u32 from) {
    wr32(to, rd32(from));
    wr32(to + 4, rd32(from + 4));
}
bool pair_differs(u32 a, u32 b) { return rdf(a) != rdf(b) || rdf(a + 4) != rdf(b + 4); }

// The three numbers of a model text, read as the console writes them: up to three integers
// separated by spaces. One that does not parse leaves it and all after it at 0.
void model_numbers(CpuContext& ctx, u32 text, i32 out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (text == 0 || rd16(text) == 0) return;
    GuestFrame frame(ctx, 4);
    const u32 v = frame.at(0);
    u32 p = text;
    for (u32 i = 0; i < 3 && rd16(p) != 0; ++i) {
        wr32(v, 0);
        if (gcall<entry::wstr_parse_int>(ctx, p, v, 0u) == 0) return;
        out[i] = (i32)rd32(v);
        LoopBound bound("list row model text", 1u << 16);
        while (rd16(p) != 0 && rd16(p) != ' ') {
            bound.step();
            p += 2;
        }
        while (rd16(p) == ' ') {
            bound.step();
            p += 2;
        }
    }
}

// The builder's state, kept aside while a build runs so that a command that builds another list
// leaves it as it found it.
struct BuildState {
    u32 target, templ, index;
    u8 visible;
    static BuildState take() {
        return {entry::row_build_target.get(), entry::row_build_template.get(), entry::row_build_index.get(),
                entry::row_build_visible.get()};
    }
    void put() const {
        entry::row_build_target.set(target);
        entry::row_build_template.set(templ);
        entry::row_build_index.set(index);
        entry::row_build_visible.set(visible);
    }
};

u32 run(CpuContext& ctx, u32 binding, u32 arg, const GuestEntry& output) {
    return gcall<entry::ui_console_command_run>(ctx, binding, arg, guest_entry_address(output)) != 0 ? 1u : 0u;
}
}  // namespace

// ---- Construction ----------------------------------------------------------------------------------
// a0 row: the control base with the row's table and type, belonging to no list yet. The list
// constructor builds its row template with it right after the control base's constructor.
// Found as the one routine of the image that writes 2011, the row's type id, into the type word
// at +4 on every way through it (a list that built its template in place would write it further
// into the list); its one call is the control base's constructor.
GUEST_ENTRY_RULE(list_row_init, stores a0+4 0x7DB, calls screen_base_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_init) {
    const u32 r = ctx.a0();
    gcall<entry::screen_base_init>(ctx, r);
    set(r, widget::vtable, entry::control_2011_vtable.get());
    set(r, widget::type_id, lr::TYPE);
    set(r, lr::owner_list, 0u);
    set(r, lr::row_changed, u8{0});
}

// a0 row: the control base's destruction, from the row's table.
GUEST_ENTRY_RULE(list_row_destroy, table control_2011_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_destroy) {
    const u32 r = ctx.a0();
    set(r, widget::vtable, entry::control_2011_vtable.get());
    gcall<entry::ui_control_destroy>(ctx, r);
}
// a0 row: destroyed, then its storage freed.
GUEST_ENTRY_RULE(list_row_destroy_and_free, table control_2011_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_destroy_and_free) {
    const u32 r = ctx.a0();
    gcall<entry::list_row_destroy>(ctx, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// a0 row, a1 list: the list becomes the row's parent and owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_owner_set) {
    set(ctx.a0(), widget::parent, ctx.a1());
    set(ctx.a0(), lr::owner_list, ctx.a1());
}
// a0 row: v0 its list, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_owner_get) { ctx.v0() = get(ctx.a0(), lr::owner_list); }
// a0 row: v0 1 when it is the template embedded in its own list.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_is_template) {
    const u32 r = ctx.a0(), list = get(r, lr::owner_list);
    ctx.v0() = list != 0 && list + ui_list::row_template == r ? 1u : 0u;
}

// a0 row, a1 stream, a2 parent, a3 the version its header gave (no field depends on it): the
// control record, then its children; a row read without a parent takes its list as one.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_load) {
    const u32 r = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    gcall<entry::ui_control_load>(ctx, r, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, r, s, r);
    if (get(r, widget::parent) == 0) set(r, widget::parent, get(r, lr::owner_list));
}

// ---- The template's bookkeeping ------------------------------------------------------------------
// a0 row, a1 child: v0 1 when attached. A child of a template gets an id when it has none and an
// empty entry in both of the list's command trees.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_child_add) {
    const u32 r = ctx.a0(), child = ctx.a1();
    if (gcall<entry::widget_child_add>(ctx, r, child) == 0) return void(ctx.v0() = 0);
    if (gcall<entry::list_row_is_template>(ctx, r) != 0) {
        gcall<entry::widget_id_ensure>(ctx, child);
        const u32 list = get(r, lr::owner_list), id = get(child, widget::id);
        gcall<entry::ui_list_binding_a_insert>(ctx, list, id);
        gcall<entry::ui_list_binding_b_insert>(ctx, list, id);
    }
    ctx.v0() = 1;
}
// a0 row, a1 child: v0 1 when detached; a template's child leaves both trees.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_child_remove) {
    const u32 r = ctx.a0(), child = ctx.a1();
    if (gcall<entry::widget_child_remove>(ctx, r, child) == 0) return void(ctx.v0() = 0);
    if (gcall<entry::list_row_is_template>(ctx, r) != 0) {
        const u32 list = get(r, lr::owner_list), id = get(child, widget::id);
        gcall<entry::ui_list_binding_a_remove>(ctx, list, id);
        gcall<entry::ui_list_binding_b_remove>(ctx, list, id);
    }
    ctx.v0() = 1;
}
// a0 row, a1 old id, a2 new id: a template's child keeps its two commands under its new id.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_child_id_changed) {
    const u32 r = ctx.a0(), from = ctx.a1(), to = ctx.a2();
    if (gcall<entry::list_row_is_template>(ctx, r) == 0) return;
    const u32 list = get(r, lr::owner_list);
    gcall<entry::ui_list_binding_a_rekey>(ctx, list, from, to);
    gcall<entry::ui_list_binding_b_rekey>(ctx, list, from, to);
}

// a0 row, a1 child id: v0 the list's content command for the child, or 0 without a list.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_content_command) {
    const u32 list = get(ctx.a0(), lr::owner_list);
    ctx.v0() = list != 0 ? gcall<entry::ui_list_binding_a_find>(ctx, list, ctx.a1()) : 0u;
}
// a0 row, a1 child id: v0 the list's visibility command for the child, or 0 without a list.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_visibility_command) {
    const u32 list = get(ctx.a0(), lr::owner_list);
    ctx.v0() = list != 0 ? gcall<entry::ui_list_binding_b_find>(ctx, list, ctx.a1()) : 0u;
}
// a0 binding or 0: v0 1 when it names a command.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_binding_has_command) {
    const u32 b = ctx.a0();
    ctx.v0() = b != 0 && !ui_widgets::padded_is_empty(b + ui_command::command) ? 1u : 0u;
}

// ---- Building a row --------------------------------------------------------------------------------
// a0 row, a1 row index, a2 template: v0 0 when a command failed (there is no such row), else 1.
// For each template child in order: its visibility command shows or hides the row's copy, then its
// content command fills it (without one, the template child's own content does). A failing
// command lets its own child finish and ends the build there. The builder's state is put back as
// it was, so a command that builds another list leaves this build's state in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_build) {
    const u32 row = ctx.a0(), index = ctx.a1(), templ = ctx.a2();
    const BuildState saved = BuildState::take();
    GuestFrame frame(ctx, 16 + 2 * lr::MODEL_UNITS + ri::size);
    const u32 arg = frame.at(0), model_text = frame.at(16), req = frame.at(16 + 2 * lr::MODEL_UNITS);
    wr8(arg, 0);
    const u32 arg_format = ui_texts::put(entry::ui_list_texts, list_choice::ROW_ARG_FORMAT);
    gcall<entry::text_printf>(ctx, arg, arg_format, lr::ARG_UNITS, 1u, index);
    entry::row_build_target.set(row);
    entry::row_build_template.set(templ);
    const u32 n = child_count(ctx, templ);
    entry::row_build_index.set(0);
    u32 ok = 1;
    while (entry::row_build_index.get() < n) {
        const u32 t = child_at(ctx, templ, entry::row_build_index.get());
        const u32 id = t != 0 ? get(t, widget::id) : 0u;
        const u32 content = gcall<entry::list_row_content_command>(ctx, templ, id);
        const u32 vis = gcall<entry::list_row_visibility_command>(ctx, templ, id);
        bool visible = true;
        if (gcall<entry::list_row_binding_has_command>(ctx, vis) != 0) {
            entry::row_build_visible.set(0);
            ok &= run(ctx, vis, arg, entry::list_row_visibility_output);
            visible = entry::row_build_visible.get() != 0;
        }
        if (t != 0) {
            if (const u32 c = gcall<entry::list_row_child_for_template>(ctx, row, t))
                gcall<entry::widget_flags_set>(ctx, c, lr::WF_OFF, visible ? 0u : 1u);
            const bool has = gcall<entry::list_row_binding_has_command>(ctx, content) != 0;
            switch (type_of(t)) {
            case lr::KIND_TEXT:
                if (has) ok &= run(ctx, content, arg, entry::list_row_text_output);
                else gcall<entry::list_row_set_text>(ctx, row, ui_widgets::text_widget_text(ctx, t));
                break;
            case lr::KIND_MODEL:
                if (has) {
                    ok &= run(ctx, content, arg, entry::list_row_model_output);
                } else {
                    wr16(model_text, 0);
                    const u32 model_format = ui_texts::put(entry::ui_list_texts, list_choice::ROW_MODEL_FORMAT);
                    gcall<entry::text_printf_alt>(ctx, model_text, model_format, lr::MODEL_UNITS, 1u,
                                                  get(t, model_view::model_key), get(t, model_view::anim_key),
                                                  get(t, model_view::anim_mode));
                    gcall<entry::list_row_set_model_text>(ctx, row, model_text);
                }
                break;
            case lr::KIND_IMAGE:
                if (has) {
                    ok &= run(ctx, content, arg, entry::list_row_image_output);
                } else {
                    guest_fill(req, 0, ri::size);
                    set(req, ri::image, (u32)get(t, image_widget::texture_id));
                    copy_pair(req + ri::uv0, t + image_widget::uv0);
                    copy_pair(req + ri::uv1, t + image_widget::uv1);
                    gcall<entry::list_row_set_image>(ctx, row, req);
                }
                break;
            default: break;
            }
        }
        if (ok == 0) break;
        entry::row_build_index.set(entry::row_build_index.get() + 1);
    }
    saved.put();
    ctx.v0() = ok;
}

// a0 row, a1 template child: v0 the row's child at the index being built when it has the template
// child's type (left as it is); otherwise a fresh copy of the template child, appended after any
// child of another type there is taken out and destroyed. 0 when the factory makes none.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_child_for_template) {
    const u32 row = ctx.a0(), t = ctx.a1();
    const u32 c = current_child(ctx, row);
    if (c != 0 && type_of(c) == type_of(t)) return void(ctx.v0() = c);
    if (c != 0) {
        call_at_slot(ctx, row, entry::widget_child_remove_slot.get(), c);
        gcall_virtual(ctx, c, widget::destroy_and_free);
    }
    GuestFrame frame(ctx, 16);
    const u32 rect = frame.at(0);
    guest_fill(rect, 0, 16);
    const u32 made = gcall<entry::screen_create_by_id>(ctx, type_of(t), rect);
    if (made != 0) {
        call_at_slot(ctx, made, entry::widget_copy_from_slot.get(), t);
        call_at_slot(ctx, row, entry::widget_add_child_slot.get(), made);
    }
    ctx.v0() = made;
}

// ---- Content setters -------------------------------------------------------------------------------
// a0 row, a1 UTF-16 text or 0: v0 1 unless the row's current child is a text whose text equals it
// (letter case aside; two missing texts are equal).
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_text_differs) {
    const u32 row = ctx.a0(), text = ctx.a1();
    const u32 c = current_child(ctx, row);
    if (c == 0 || type_of(c) != lr::KIND_TEXT) return void(ctx.v0() = 1);
    const u32 own = ui_widgets::text_widget_text(ctx, c);
    if (text != 0 && own != 0) return void(ctx.v0() = gcall<entry::wstr_icmp>(ctx, text, own) != 0 ? 1u : 0u);
    ctx.v0() = text != own ? 1u : 0u;
}
// a0 row, a1 UTF-16 text or 0: the row's copy of the current template child takes the text when it
// differs. Without a row (outside a build) nothing happens.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_set_text) {
    const u32 row = ctx.a0(), text = ctx.a1();
    if (row == 0) return;
    const bool changed = gcall<entry::list_row_text_differs>(ctx, row, text) != 0;
    set(row, lr::row_changed, u8{changed});
    if (!changed) return;
    if (const u32 c = current_mirror(ctx, row)) gcall<entry::widget_text_set_wide>(ctx, c, text);
}

// a0 row, a1 resource, a2 animation key, a3 animation parameter: v0 1 unless the row's current
// child is a model view holding exactly these three.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_model_differs) {
    const u32 c = current_child(ctx, ctx.a0());
    if (c == 0 || type_of(c) != lr::KIND_MODEL) return void(ctx.v0() = 1);
    ctx.v0() = get(c, model_view::model_key) != ctx.a1() || get(c, model_view::anim_key) != ctx.a2() ||
                       get(c, model_view::anim_mode) != ctx.a3()
                   ? 1u
                   : 0u;
}
// a0 row, a1 UTF-16 text of up to three numbers (resource, animation key, parameter): the row's
// model view takes them when they differ, and plays the animation when it has its model.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_set_model_text) {
    const u32 row = ctx.a0(), text = ctx.a1();
    if (row == 0) return;
    i32 v[3];
    model_numbers(ctx, text, v);
    const bool changed = gcall<entry::list_row_model_differs>(ctx, row, (u32)v[0], (u32)v[1], (u32)v[2]) != 0;
    set(row, lr::row_changed, u8{changed});
    if (!changed) return;
    const u32 c = current_mirror(ctx, row);
    if (c == 0) return;
    gcall<entry::model_view_set_model>(ctx, c, (u32)v[0]);
    set(c, model_view::anim_key, (u32)v[1]);
    set(c, model_view::anim_mode, (u32)v[2]);
    if (get(c, model_view::model) != 0) gcall<entry::model_view_play_anim>(ctx, c, (u32)v[1], (u32)v[2]);
}

// a0 row, a1 image request: v0 1 unless the row's current child is an image showing the request's image
// and corners and, when the request has a rectangle, standing in it.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_image_differs) {
    const u32 req = ctx.a1();
    const u32 c = current_child(ctx, ctx.a0());
    if (c == 0 || type_of(c) != lr::KIND_IMAGE) return void(ctx.v0() = 1);
    bool changed = (u32)get(c, image_widget::texture_id) != get(req, ri::image) ||
                   pair_differs(c + image_widget::uv0, req + ri::uv0) || pair_differs(c + image_widget::uv1, req + ri::uv1);
    if (!changed && get(req, ri::has_rect) != 0) {
        const float x = get(req, ri::x), y = get(req, ri::y);
        const float want[4] = {x, y, x + get(req, ri::width), y + get(req, ri::height)};
        for (u32 i = 0; i < 4; ++i) changed = changed || rdf(c + widget::rect + 4 * i) != want[i];
    }
    ctx.v0() = changed ? 1u : 0u;
}
// a0 row, a1 image request: the row's image takes the request's image, corners and, when it has one,
// rectangle, when they differ.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_set_image) {
    const u32 row = ctx.a0(), req = ctx.a1();
    if (row == 0) return;
    const bool changed = gcall<entry::list_row_image_differs>(ctx, row, req) != 0;
    set(row, lr::row_changed, u8{changed});
    if (!changed) return;
    const u32 c = current_mirror(ctx, row);
    if (c == 0) return;
    set(c, image_widget::texture_id, (i32)get(req, ri::image));
    for (u32 i = 0; i < 2; ++i) {
        const u32 uv = req + (i == 0 ? ri::uv0 : ri::uv1);
        gcall<entry::widget_point_set>(ctx, c, i, rdf(uv), rdf(uv + 4));
    }
    if (get(req, ri::has_rect) != 0) {
        GuestFrame frame(ctx, 16);
        const u32 rect = frame.at(0);
        const float x = get(req, ri::x), y = get(req, ri::y);
        const float r[4] = {x, y, x + get(req, ri::width), y + get(req, ri::height)};
        for (u32 i = 0; i < 4; ++i) wrf(rect + 4 * i, r[i]);
        call_at_slot(ctx, c, entry::widget_set_rect_slot.get(), rect);
    }
}

// ---- What the commands print -----------------------------------------------------------------------
// a0 UTF-16 output or 0: a first character '1' shows the child, '0' hides it; others change nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_visibility_output) {
    const u32 text = ctx.a0();
    if (text == 0) return;
    const u16 c = rd16(text);
    if (c == '1') entry::row_build_visible.set(1);
    else if (c == '0') entry::row_build_visible.set(0);
}
// a0 UTF-16 output: the text of the row being built.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_text_output) {
    gcall<entry::list_row_set_text>(ctx, entry::row_build_target.get(), ctx.a0());
}
// a0 UTF-16 output: the model numbers of the row being built.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_model_output) {
    gcall<entry::list_row_set_model_text>(ctx, entry::row_build_target.get(), ctx.a0());
}
// a0 UTF-16 output, not used: an image command sets the row's image itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(list_row_image_output) {}

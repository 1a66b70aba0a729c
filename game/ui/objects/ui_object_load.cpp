// The UI object's record in a layout stream and the loader that reads it (with the conversion of
// records older than version 9, whose rectangles were sizes around their children), its
// destructors, its bounds under the UI scale, the scaling walk over a widget tree, its draw, its
// copy and the child list operations it keeps.
#include <algorithm>
#include "game/libcxx/cxx_new.h"
#include "game/engine/streams.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/ui/objects/ui_objects.h"

namespace {
namespace uo = ui_object;
constexpr u32 LEGACY_VERSION = 9;  // records below it store a size and child rectangles of the old form
constexpr u32 DROPPED_TEXT_BYTES = 1024;
constexpr u32 CONTENT_STATE = 0x43F;
constexpr u32 RECORD_WORDS = 4;
inline constexpr VOff ORIGIN_OFFSET_GET = 0x28_vb;
using ui_widgets::call_at_slot;

struct Rect {
    float x0, y0, x1, y1;
};
Rect rect_of(u32 at) { return {rdf(at), rdf(at + 4), rdf(at + 8), rdf(at + 12)}; }
void rect_put(u32 at, const Rect& r) {
    wrf(at, r.x0);
    wrf(at + 4, r.y0);
    wrf(at + 8, r.x1);
    wrf(at + 12, r.y1);
}

u32 child_of(u32 w, u32 i) { return rd32(get(w, widget::children) + 4 * i); }

void commands_free(CpuContext& ctx, u32 o) {
    for (const u32 c : {uo::frame_command, uo::close_command, uo::open_command}) {
        ui_widgets::padded_free(ctx, o + c + ui_command::argument);
        ui_widgets::padded_free(ctx, o + c + ui_command::command);
    }
}

// An old record's rectangles, deepest first: each widget's rectangle grows to take in its
// children (placed by its own origin and offset), and the children move by as much as its corner
// moved, so that they keep their places on screen.
void legacy_fix(CpuContext& ctx, u32 w, LoopBound& bound) {
    bound.step();
    Rect r = rect_of(w + widget::rect);
    const float ox = r.x0, oy = r.y0;
    for (u32 i = 0; i < get(w, widget::child_count); ++i) {
        const u32 c = child_of(w, i);
        legacy_fix(ctx, c, bound);
        GuestFrame frame(ctx, 8);
        gcall_addr(ctx, guest_table_word(w, get(w, widget::vtable), ORIGIN_OFFSET_GET.bytes), frame.at(0), w);
        const float px = ox + rdf(frame.at(0)), py = oy + rdf(frame.at(4));
        const Rect cr = rect_of(c + widget::rect);
        r.x0 = std::min(r.x0, cr.x0 + px);
        r.y0 = std::min(r.y0, cr.y0 + py);
        r.x1 = std::max(r.x1, cr.x1 + px);
        r.y1 = std::max(r.y1, cr.y1 + py);
    }
    GuestFrame frame(ctx, 16);
    rect_put(frame.at(0), r);
    call_at_slot(ctx, w, entry::widget_set_rect_slot.get(), frame.at(0));
    if (r.x0 != ox || r.y0 != oy) {
        const float dx = r.x0 - ox, dy = r.y0 - oy;
        for (u32 i = 0; i < get(w, widget::child_count); ++i) {
            const u32 c = child_of(w, i) + widget::rect;
            const Rect cr = rect_of(c);
            rect_put(c, {cr.x0 - dx, cr.y0 - dy, cr.x1 - dx, cr.y1 - dy});
        }
    }
}

void tree_scale(CpuContext& ctx, u32 w, float sx, float sy, LoopBound& bound) {
    bound.step();
    const u32 b = w + widget::bounds;
    wrf(b, rdf(b) * sx);
    wrf(b + 8, rdf(b + 8) * sx);
    wrf(b + 4, rdf(b + 4) * sy);
    wrf(b + 12, rdf(b + 12) * sy);
    const u32 n = call_at_slot(ctx, w, entry::widget_layout_child_count_slot.get());
    for (u32 i = 0; i < n; ++i)
        if (const u32 c = call_at_slot(ctx, w, entry::widget_layout_child_at_slot.get(), i)) tree_scale(ctx, c, sx, sy, bound);
}

// Deep enough for any layout; a cycle of children in corrupt data ends here.
constexpr u32 TREE_LIMIT = 1u << 16;
}  // namespace

// a0 object: its command texts released (the frame command first, each argument before its
// command), then the base destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_destroy) {
    const u32 o = ctx.a0();
    set(o, widget::vtable, entry::ui_object_vtable.get());
    commands_free(ctx, o);
    gcall<entry::widget_destroy>(ctx, o);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_destroy_and_free) {
    const u32 o = ctx.a0();
    gcall<entry::ui_object_destroy>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 widget: its old-form rectangles converted, its children's first.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_legacy_bounds_fix) {
    LoopBound bound("ui legacy rectangles", TREE_LIMIT);
    legacy_fix(ctx, ctx.a0(), bound);
}

// a0 object, a1 stream, a2 parent, a3 record version: the base record, the size of a record
// below version 9, the children (read while the object is the one loading), the default focus,
// an unused text from 1, an unused word in 2 to 6, the open and close commands from 3 (the frame
// command from 6), the option bits from 4 and the four record words from 8. The object then
// joins the table and takes its own rectangle as its bounds; an object whose key was taken
// already has been destroyed by then and is left alone.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_load) {
    const u32 o = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    gcall<entry::widget_load>(ctx, o, s, parent, 0xFFFFFFFFu);
    const u32 r = o + widget::rect;
    if (v < LEGACY_VERSION) {
        const float w = u2f(stream_word(ctx, s)), h = u2f(stream_word(ctx, s));
        wrf(r + 8, rdf(r) + w);
        wrf(r + 12, rdf(r + 4) + h);
    }
    entry::ui_loading_object.set(o);
    gcall<entry::widget_read_children>(ctx, o, s, o);
    entry::ui_loading_object.set(0);
    if (v < LEGACY_VERSION) {
        for (u32 i = 0; i < get(o, widget::child_count); ++i) gcall<entry::ui_legacy_bounds_fix>(ctx, child_of(o, i));
    }
    gcall<entry::ui_object_default_focus_set>(ctx, o, stream_word(ctx, s));
    if (v >= 1) {
        GuestFrame frame(ctx, DROPPED_TEXT_BYTES);
        gcall<entry::stream_read_cstring>(ctx, s, frame.at(0), DROPPED_TEXT_BYTES);
    }
    if (v >= 2 && v <= 6) stream_word(ctx, s);
    if (v >= 3) {
        gcall<entry::ui_console_command_read>(ctx, o + uo::open_command, s);
        gcall<entry::ui_console_command_read>(ctx, o + uo::close_command, s);
        if (v >= 6) gcall<entry::ui_console_command_read>(ctx, o + uo::frame_command, s);
    }
    if (v >= 4) set(o, uo::ui_flags, stream_word(ctx, s));
    if (v >= 8)
        for (u32 i = 0; i < RECORD_WORDS; ++i) wr32(o + uo::record_words + 4 * i, stream_word(ctx, s));
    // A taken key destroys the object inside the registration: nothing touches it after a 0.
    if (gcall<entry::ui_object_register>(ctx, o) == 1) gcall_virtual(ctx, o, uo::set_bounds, o + widget::rect);
}

// a0 object, a1 rectangle: at the reference scale the rectangle as it is; otherwise brought back
// to the reference scale for the layout, after which the whole tree's bounds take the UI scale.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_set_bounds) {
    const u32 o = ctx.a0(), rect = ctx.a1();
    const float u = entry::ui_reference_scale.get();
    const float sx = entry::ui_widget_scale_x.get(), sy = entry::ui_widget_scale_y.get();
    if (sx == u && sy == u) {
        gcall<entry::widget_set_bounds_scaled>(ctx, o, rect);
        return;
    }
    const Rect in = rect_of(rect);
    GuestFrame frame(ctx, 24);
    rect_put(frame.at(0), {in.x0 * u / sx, in.y0 * u / sy, in.x1 * u / sx, in.y1 * u / sy});
    gcall<entry::widget_set_bounds_scaled>(ctx, o, frame.at(0));
    const u32 scale = frame.at(16);
    wrf(scale, sx), wrf(scale + 4, sy);
    gcall<entry::widget_tree_scale>(ctx, o, scale);
}

// a0 object, f12 width, f13 height: its bounds from its layout corner with that size.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_set_size) {
    const u32 o = ctx.a0();
    const float w = ctx.getf(12), h = ctx.getf(13);
    const Rect r = rect_of(o + widget::rect);
    GuestFrame frame(ctx, 16);
    rect_put(frame.at(0), {r.x0, r.y0, r.x0 + w, r.y0 + h});
    gcall_virtual(ctx, o, uo::set_bounds, frame.at(0));
}

// a0 widget, a1 scale pair: the x of every bounds in the tree times its first, the y times its
// second.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_tree_scale) {
    LoopBound bound("ui tree scale", TREE_LIMIT);
    tree_scale(ctx, ctx.a0(), rdf(ctx.a1()), rdf(ctx.a1() + 4), bound);
}

// a0 object, a1 not read: the render device's pre-draw hook first when the object's option bits
// ask for it, then its shown children in order, controls with the object's state, the others with
// the content state and the render mode reset after each.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_draw) {
    const u32 o = ctx.a0();
    if ((get(o, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) return;
    if ((get(o, uo::ui_flags) & uo::UOB_RENDER_HOOK) != 0) gcall<entry::gfx_predraw_hook>(ctx);
    const u32 n = gcall_virtual(ctx, o, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 c = child_of(o, i);
        if ((get(c, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) continue;
        const u32 type = get(c, widget::type_id);
        if (type >= control_widget::TYPE_FIRST && type <= control_widget::TYPE_LAST) {
            gcall_virtual(ctx, c, widget::draw, get(o, uo::ui_state));
        } else {
            gcall_virtual(ctx, c, widget::draw, CONTENT_STATE);
            gcall<entry::gfx_reset_render_mode>(ctx);
        }
    }
}

// a0 object, a1 id: v0 1 when a control of that id is in its tree.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_has_control) {
    ctx.v0() = gcall<entry::ui_object_find_control>(ctx, ctx.a0(), ctx.a1()) != 0 ? 1u : 0u;
}

// a0 object, a1 source object: the Widget part, the default focus (kept when this tree has that
// control), the three commands, the option bits and the two settings words.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_copy_from) {
    const u32 o = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, o, src);
    gcall<entry::ui_object_default_focus_set>(ctx, o, (u32)get(src, uo::default_focus_id));
    for (const u32 c : {uo::open_command, uo::frame_command, uo::close_command})
        gcall<entry::ui_console_command_assign>(ctx, o + c, src + c);
    set(o, uo::ui_flags, get(src, uo::ui_flags));
    call_at_slot(ctx, o, entry::ui_object_settings_a_set_slot.get(), call_at_slot(ctx, src, entry::ui_object_settings_a_get_slot.get()));
    call_at_slot(ctx, o, entry::ui_object_settings_b_set_slot.get(), call_at_slot(ctx, src, entry::ui_object_settings_b_get_slot.get()));
}

// a0 widget: a full child array grows by five slots.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_room) {
    const u32 w = ctx.a0();
    if (get(w, widget::child_count) >= get(w, widget::child_capacity)) gcall<entry::widget_children_grow>(ctx, w);
}
// a0 widget: v0 1 when it has no children.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_has_no_children) { ctx.v0() = get(ctx.a0(), widget::child_count) == 0 ? 1u : 0u; }

// a0 object, a1 child: v0 1 when the child was appended (its parent then names the object), 0
// when the list could not grow.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_add_child) {
    const u32 o = ctx.a0(), child = ctx.a1();
    gcall<entry::widget_child_room>(ctx, o);
    const u16 n = get(o, widget::child_count);
    u32 r = 0;
    if (n < get(o, widget::child_capacity)) {
        wr32(get(o, widget::children) + 4u * n, child);
        set(o, widget::child_count, (u16)(n + 1));
        set(child, widget::parent, o);
        r = 1;
    }
    ctx.v0() = r;
}

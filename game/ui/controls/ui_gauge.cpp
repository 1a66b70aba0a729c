// The gauge: a control that shows where a value lies between two bounds as the filled share of up
// to four image children, each growing from one of its edges with its texture cut rather than
// squeezed. A console variable can drive the value; value events set, step and ask for it.
#include <cmath>
#include "game/toolkit/entry_rule_form.h"
#include "game/console/console.h"
#include "game/ui/controls/ui_gauge.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace ug = ui_gauge;
namespace gp = ui_gauge::part;
using ui_widgets::call_at_slot;
constexpr u32 GET_BOUNDS_SLOT = 0x24;  // where every widget table keeps its bounds getter
constexpr u32 NO_SLOT = 0xFFFFFFFFu;

// Half away from zero, then toward zero; a value that is no number or does not fit gives the
// largest word, as the processor's conversion does.
i32 rounded(float v) {
    const float half = entry::gauge_round_half.get();
    v = v > 0.0f ? v + half : v - half;
    if (!(v < 2147483648.0f && v >= -2147483648.0f)) return 0x7FFFFFFF;
    return (i32)v;
}
float snapped(float v) { return (float)rounded(v); }

bool is_image(u32 w) { return w != 0 && get(w, widget::type_id) == image_widget::TYPE; }
u32 bounds_of(CpuContext& ctx, u32 w) { return call_at_slot(ctx, w, GET_BOUNDS_SLOT); }

// The image child's two texture corners into `uv0` and `uv1` (pairs of floats).
void corners_read(CpuContext& ctx, u32 child, u32 uv0, u32 uv1) {
    gcall<entry::widget_point_get>(ctx, uv0, child, 0u);
    gcall<entry::widget_point_get>(ctx, uv1, child, 1u);
}

// The index of the part bound to `id`, NO_SLOT for none.
u32 part_index(u32 g, u32 id) {
    for (u32 k = 0; k < ug::PARTS; ++k)
        if (get(ug::part_at(g, k), gp::id) == id) return k;
    return NO_SLOT;
}

void value_post(CpuContext& ctx, u32 g, i32 target, u32 kind, float scaled) {
    gcall<entry::ui_event_post_fields>(ctx, (u32)target, get(g, widget::id), kind, ug::TYPE, (u32)rounded(scaled));
}

}  // namespace

// ---- Construction, destruction -----------------------------------------------------------------
// a0 gauge: a control of type 2008 at the bottom of its range, all parts free and no variable.
// Found as the one routine of the image that writes 2008, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(gauge_init, stores a0+4 0x7D8)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_init) {
    const u32 g = ctx.a0();
    gcall<entry::screen_base_init>(ctx, g);
    set(g, widget::vtable, entry::gauge_vtable.get());
    set(g, widget::type_id, ug::TYPE);
    set(g, ug::frame_time, 0.0f);
    set(g, ug::fraction, 0.0f);
    set(g, ug::min_value, 0.0f);
    set(g, ug::max_value, entry::gauge_default_max.get());
    set(g, ug::step, 0.0f);
    guest_fill(ug::part_at(g, 0), 0, ug::PARTS * gp::size);
    gcall<entry::ui_string_init>(ctx, g + ug::binding);
    set(g, ug::bound, u8{0});
}

// a0 gauge: the variable's name freed, then the control part.
GUEST_ENTRY_RULE(gauge_destroy, table gauge_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_destroy) {
    const u32 g = ctx.a0();
    set(g, widget::vtable, entry::gauge_vtable.get());
    ui_widgets::padded_free(ctx, g + ug::binding + cvar_binding::name);
    gcall<entry::ui_control_destroy>(ctx, g);
}
// a0 gauge: destroyed, then its storage freed.
GUEST_ENTRY_RULE(gauge_destroy_and_free, table gauge_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_destroy_and_free) {
    const u32 g = ctx.a0();
    gcall<entry::gauge_destroy>(ctx, g);
    gcall<entry::cxx_operator_delete>(ctx, g);
}

// ---- The value and its range -------------------------------------------------------------------
// a0 gauge: f0 the value its fraction stands for.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_value) {
    const u32 g = ctx.a0();
    const float lo = get(g, ug::min_value), hi = get(g, ug::max_value);
    ctx.setf(0, lo + get(g, ug::fraction) * (hi - lo));
}

// a0 gauge, f12 value: the fraction it lies at, held between empty and full. A range of no width
// (or one that is no number) holds no share of anything, so such a gauge shows empty rather than
// the quotient of nothing by nothing.
// Whichever way the refresh reads the variable, it ends by handing the value here.
GUEST_ENTRY_RULE(gauge_set_value, call gauge_refresh -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_set_value) {
    const u32 g = ctx.a0();
    const float v = ctx.getf(12), lo = get(g, ug::min_value), hi = get(g, ug::max_value);
    // The image's full fraction is read only by the cases that reach it (a value below the
    // range is 0 without it).
    float f;
    if (v < lo) f = 0.0f;
    else if (v > hi) f = entry::gauge_full_fraction.get();
    else {
        const float full = entry::gauge_full_fraction.get();
        const float range = hi - lo;
        f = range != 0.0f && std::isfinite(range) ? (v - lo) / range : 0.0f;
        if (!std::isfinite(f)) f = 0.0f;
        if (f > full) f = full;
        if (f < 0.0f) f = 0.0f;
    }
    set(g, ug::fraction, f);
}

// a0 gauge: the value one step up, or down.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_increase) {
    const u32 g = ctx.a0();
    const float value = gcall_f<entry::gauge_value>(ctx, g);
    gcall<entry::gauge_set_value>(ctx, g, value + get(g, ug::step));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_decrease) {
    const u32 g = ctx.a0();
    const float value = gcall_f<entry::gauge_value>(ctx, g);
    gcall<entry::gauge_set_value>(ctx, g, value - get(g, ug::step));
}

// a0 gauge, f12 and f13 the two bounds in either order.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_set_range) {
    const u32 g = ctx.a0();
    const float a = ctx.getf(12), b = ctx.getf(13);
    set(g, ug::min_value, a < b ? a : b);
    set(g, ug::max_value, a < b ? b : a);
}
// a0 gauge, f12 bound: kept only above the lower bound, or only below the upper one.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_set_max) {
    const u32 g = ctx.a0();
    if (ctx.getf(12) > get(g, ug::min_value)) set(g, ug::max_value, ctx.getf(12));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_set_min) {
    const u32 g = ctx.a0();
    if (ctx.getf(12) < get(g, ug::max_value)) set(g, ug::min_value, ctx.getf(12));
}
// a0 gauge, f12 step: kept only when the range holds it.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_set_step) {
    const u32 g = ctx.a0();
    if (get(g, ug::max_value) - get(g, ug::min_value) >= ctx.getf(12)) set(g, ug::step, ctx.getf(12));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_min_get) { ctx.setf(0, get(ctx.a0(), ug::min_value)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_max_get) { ctx.setf(0, get(ctx.a0(), ug::max_value)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_step_get) { ctx.setf(0, get(ctx.a0(), ug::step)); }

// ---- Parts -------------------------------------------------------------------------------------
// a0 gauge, a1 child id: v0 the index of the part bound to it, -1 for none.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_part_index) { ctx.v0() = part_index(ctx.a0(), ctx.a1()); }
// a0 gauge, a1 index: v0 that part's record, 0 past the last.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_part_at) { ctx.v0() = ctx.a1() < ug::PARTS ? ug::part_at(ctx.a0(), ctx.a1()) : 0u; }

// a0 gauge, a1 index, a2 child id, a3 fill direction, t0 options: the part bound to the image
// widget of that id below the gauge, with its texture corners; freed when there is no such image.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_set_part) {
    const u32 g = ctx.a0(), k = ctx.a1(), id = ctx.a2(), mode = ctx.a3(), opts = ctx.t0();
    if (k >= ug::PARTS) return;
    const u32 p = ug::part_at(g, k);
    const u32 child = gcall<entry::widget_find_by_id>(ctx, g, id);
    if (!is_image(child)) {
        guest_fill(p, 0, gp::size);
        return;
    }
    set(p, gp::id, get(child, widget::id));
    corners_read(ctx, child, p + gp::uv0, p + gp::uv1);
    set(p, gp::options, opts);
    set(p, gp::fill_mode, mode);
}

// a0 gauge: each bound part takes its child's id and corners again while that image is still there.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_refresh_parts) {
    const u32 g = ctx.a0();
    for (u32 k = 0; k < ug::PARTS; ++k) {
        const u32 p = ug::part_at(g, k);
        if (get(p, gp::id) == 0) continue;
        const u32 child = gcall<entry::widget_find_by_id>(ctx, g, get(p, gp::id));
        if (!is_image(child)) continue;
        set(p, gp::id, get(child, widget::id));
        corners_read(ctx, child, p + gp::uv0, p + gp::uv1);
    }
}

// a0 gauge, a1 part record, a2 its child: the part's rectangle, the child's bounds cut to the
// filled share from the part's edge, and the child's corners taken again.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_fill_rect) {
    const u32 g = ctx.a0(), p = ctx.a1(), child = ctx.a2();
    if (p == 0 || child == 0) return;
    const u32 b = bounds_of(ctx, child);
    const u32 r = p + gp::fill_rect;
    for (u32 i = 0; i < 4; ++i) wr32(r + 4 * i, rd32(b + 4 * i));
    corners_read(ctx, child, p + gp::uv0, p + gp::uv1);
    for (u32 i = 0; i < 4; ++i) wr32(p + gp::uv_copy + 4 * i, rd32(p + gp::uv0 + 4 * i));
    const float f = get(g, ug::fraction);
    const float x0 = rdf(r), y0 = rdf(r + 4), x1 = rdf(r + 8), y1 = rdf(r + 12);
    switch (get(p, gp::fill_mode)) {
    case ug::FILL_RIGHT: wrf(r + 8, x0 + f * (x1 - x0)); break;
    case ug::FILL_DOWN: wrf(r + 12, y0 + f * (y1 - y0)); break;
    case ug::FILL_UP: wrf(r + 4, y1 - f * (y1 - y0)); break;
    case ug::FILL_LEFT: wrf(r, x1 - f * (x1 - x0)); break;
    default: break;
    }
}

// a0 gauge, a1 part index, a2 draw mask, a3 child index: the part's filled rectangle drawn as one
// quad through the shared sprite, in the child's colour after its own draw changes, snapped to
// whole pixels; with CROP the texture is cut by the share of the child's bounds left out.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_draw_part) {
    const u32 g = ctx.a0(), k = ctx.a1(), mask = ctx.a2(), index = ctx.a3();
    if (k >= ug::PARTS) return;
    const u32 child = gcall_virtual(ctx, g, widget::child_at, index);
    if (child == 0) return;
    const u32 p = ug::part_at(g, k);
    gcall<entry::gauge_fill_rect>(ctx, g, p, child);
    const u32 r = p + gp::fill_rect;
    // The ten parameters the image's draw changes, in a frame of the guest stack.
    constexpr u32 X = 0, Y = 4, W = 8, H = 12, COLOUR = 16, MODE = 32, TEXTURE = 36, UV0 = 40, UV1 = 48, TURN = 56;
    GuestFrame frame(ctx, 60);
    const u32 q = frame.at(0);
    wrf(q + X, rdf(r));
    wrf(q + Y, rdf(r + 4));
    wrf(q + W, corners::width(r));
    wrf(q + H, corners::height(r));
    for (u32 i = 0; i < 4; ++i) wr32(q + COLOUR + 4 * i, rd32(child + widget::colour + 4 * i));
    wr32(q + MODE, call_at_slot(ctx, child, entry::widget_extra_get_slot.get()));
    wr32(q + TEXTURE, (u32)get(child, image_widget::texture_id));
    for (u32 i = 0; i < 2; ++i) {
        wr32(q + UV0 + 4 * i, rd32(p + gp::uv0 + 4 * i));
        wr32(q + UV1 + 4 * i, rd32(p + gp::uv1 + 4 * i));
    }
    wrf(q + TURN, 0.0f);
    gcall<entry::image_widget_resolve>(ctx, child, mask, q + X, q + Y, q + W, q + H, q + COLOUR, q + MODE, q + TEXTURE, q + UV0,
                                       q + UV1, q + TURN);
    const float x0 = snapped(rdf(q + X)), y0 = snapped(rdf(q + Y));
    const float x1 = snapped(rdf(q + X) + rdf(q + W)), y1 = snapped(rdf(q + Y) + rdf(q + H));
    float ua = rdf(q + UV0), va = rdf(q + UV0 + 4), ub = rdf(q + UV1), vb = rdf(q + UV1 + 4);
    if ((get(p, gp::options) & ug::CROP) != 0) {
        const u32 b = bounds_of(ctx, child);
        const float fx0 = rdf(b), fy0 = rdf(b + 4), fx1 = rdf(b + 8), fy1 = rdf(b + 12);
        const float du = ub - ua, dv = vb - va;
        const auto unit = [] { return entry::gauge_crop_unit.get(); };
        const float fw = std::fabs(fx1 - fx0), fh = std::fabs(fy1 - fy0);
        // A child of no width or height has nothing to cut along that side (and needs no unit).
        if (fw != 0.0f) {
            ua += du * std::fmax(0.0f, x0 - fx0) / fw;
            ub -= du * std::fmax(0.0f, fx1 - x1) * (unit() / fw);
        }
        if (fh != 0.0f) {
            va += dv * std::fmax(0.0f, y0 - fy0) * (unit() / fh);
            vb -= dv * std::fmax(0.0f, fy1 - y1) * (unit() / fh);
        }
    }
    const u32 s = entry::ui_sprite;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {ua, ub, ub, ua}, vs[4] = {va, va, vb, vb};
    for (u32 i = 0; i < 4; ++i) {
        wrf(s + spr::X + 4 * i, xs[i]);
        wrf(s + spr::Y + 4 * i, ys[i]);
        wrf(s + spr::U + 4 * i, us[i]);
        wrf(s + spr::V + 4 * i, vs[i]);
    }
    const float scale = entry::gauge_colour_scale.get();
    u32 c[4];
    for (u32 i = 0; i < 4; ++i) c[i] = (u32)rounded(rdf(q + COLOUR + 4 * i) * scale);
    set(s, spr::first_colour, ((c[3] * 256u + c[0]) * 256u + c[1]) * 256u + c[2]);
    set(s, spr::texture, (i32)rd32(q + TEXTURE));
    set(s, spr::draw_mode, rd32(q + MODE));
    set(s, spr::per_corner_colour, u8{0});
    set(s, spr::axis_aligned, u8{1});
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
}

// ---- The frame ---------------------------------------------------------------------------------
// a0 gauge: the value taken from the bound variable (a float one, or an integer one as a float);
// a binding of another kind is looked up again and shows 0.
// The update's second and last call, after the widget update.
GUEST_ENTRY_RULE(gauge_refresh, call gauge_update 2, call gauge_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_refresh) {
    const u32 g = ctx.a0();
    if (get(g, ug::bound) == 0) return;
    const u32 b = g + ug::binding;
    GuestFrame frame(ctx, 4);
    float v = 0.0f;
    switch (get(b, cvar_binding::kind)) {
    case VAR_FLOAT:
        wrf(frame.at(0), 0.0f);
        gcall<entry::widget_cvar_read_float>(ctx, b, frame.at(0));
        v = rdf(frame.at(0));
        break;
    case VAR_INT:
        wr32(frame.at(0), 0);
        gcall<entry::widget_cvar_read_int>(ctx, b, frame.at(0));
        v = (float)(i32)rd32(frame.at(0));
        break;
    default: gcall<entry::widget_cvar_binding_resolve>(ctx, b); break;
    }
    gcall<entry::gauge_set_value>(ctx, g, v);
}

// a0 gauge, f12 frame time: the Widget update (children included), a focus that just came or went
// settled, then the value from the variable.
GUEST_ENTRY_RULE(gauge_update, table gauge_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_update) {
    const u32 g = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::widget_update>(ctx, g, dt);
    set(g, ug::frame_time, dt);
    const u32 st = get(g, ui_control::state);
    if (st == ui_control::FOCUS_IN) set(g, ui_control::state, ui_control::FOCUSED);
    else if (st == ui_control::FOCUS_OUT) set(g, ui_control::state, ui_control::NORMAL);
    gcall<entry::gauge_refresh>(ctx, g);
}

// a0 gauge, a1 draw mask: nothing while its conditions keep it off. Each child whose flag word
// names the gauge's state and whose value tests pass for the whole part of the value is drawn: a
// part's child as its filled share, any other by its own draw.
GUEST_ENTRY_RULE(gauge_draw, table gauge_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_draw) {
    const u32 g = ctx.a0(), mask = ctx.a1();
    if ((get(g, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0) return;
    const float v = gcall_f<entry::gauge_value>(ctx, g);
    const i32 whole = std::isfinite(v) && std::fabs(v) < 2147483648.0f ? (i32)v : 0x7FFFFFFF;
    const u32 st = get(g, ui_control::state);
    const u32 n = gcall_virtual(ctx, g, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, g, widget::child_at, i);
        if (child == 0 || (get(child, widget::flags) & st) == 0) continue;
        if (gcall<entry::widget_tests_pass>(ctx, child, (u32)whole) != 1) continue;
        const u32 k = part_index(g, get(child, widget::id));
        if (k == NO_SLOT) gcall_virtual(ctx, child, widget::draw, mask);
        else gcall<entry::gauge_draw_part>(ctx, g, k, mask, i);
    }
}

// ---- Record and copy ---------------------------------------------------------------------------
// a0 gauge, a1 stream, a2 parent, a3 record version: the control part, the children, the upper
// and lower bounds and the step (each kept only where the range allows it), from version 1 the
// variable's name, then the four parts (child id, direction, options).
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_load) {
    const u32 g = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), version = ctx.a3();
    gcall<entry::ui_control_load>(ctx, g, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, g, s, g);
    gcall<entry::gauge_set_max>(ctx, g, u2f(stream_word(ctx, s)));
    gcall<entry::gauge_set_min>(ctx, g, u2f(stream_word(ctx, s)));
    gcall<entry::gauge_set_step>(ctx, g, u2f(stream_word(ctx, s)));
    if (version >= 1) {
        gcall<entry::widget_cvar_binding_read>(ctx, g + ug::binding, s);
        set(g, ug::bound, u8{gcall<entry::widget_cvar_binding_is_empty>(ctx, g + ug::binding) == 0});
    }
    for (u32 k = 0; k < ug::PARTS; ++k) {
        const u32 id = stream_word(ctx, s);
        const u32 mode = stream_word(ctx, s);
        const u32 opts = stream_word(ctx, s);
        gcall<entry::gauge_set_part>(ctx, g, k, id, mode, opts);
    }
}

// a0 gauge, a1 source gauge: the control part, the range, the step where it fits, the variable;
// then each source part whose child is one of the source's own is bound to the copy's widget of
// the same key, with the same direction and options.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_copy) {
    const u32 g = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, g, src);
    gcall<entry::gauge_set_range>(ctx, g, get(src, ug::min_value), get(src, ug::max_value));
    gcall<entry::gauge_set_step>(ctx, g, get(src, ug::step));
    gcall<entry::widget_cvar_binding_assign>(ctx, g + ug::binding, src + ug::binding);
    set(g, ug::bound, get(src, ug::bound));
    const u32 n = gcall_virtual(ctx, src, widget::child_count_get);
    for (u32 k = 0; k < ug::PARTS; ++k) {
        const u32 sp = ug::part_at(src, k);
        const u32 id = get(sp, gp::id);
        if (id == 0) continue;
        u32 from = 0;
        for (u32 i = 0; i < n && from == 0; ++i) {
            const u32 c = gcall_virtual(ctx, src, widget::child_at, i);
            if (c != 0 && get(c, widget::id) == id) from = c;
        }
        if (from == 0) continue;
        const u32 to = gcall<entry::widget_find_by_key>(ctx, g, get(from, widget::key));
        if (to == 0) continue;
        gcall<entry::gauge_set_part>(ctx, g, k, get(to, widget::id), get(sp, gp::fill_mode), get(sp, gp::options));
    }
    gcall<entry::widget_cvar_binding_assign>(ctx, g + ug::binding, src + ug::binding);
    set(g, ug::bound, u8{gcall<entry::widget_cvar_binding_is_empty>(ctx, g + ug::binding) == 0});
}

// a0 gauge, a1 rectangle: the Widget's bounds setter, then the parts' corners read again.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_bounds_set) {
    const u32 g = ctx.a0();
    gcall<entry::widget_set_bounds_scaled>(ctx, g, ctx.a1());
    gcall<entry::gauge_refresh_parts>(ctx, g);
}

// a0 gauge: its variable looked up again, then the Widget's own reset.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_reset) {
    const u32 g = ctx.a0();
    gcall<entry::widget_cvar_binding_resolve>(ctx, g + ug::binding);
    gcall<entry::widget_reset>(ctx, g);
}

namespace {
// Each bound part's image, found by its id below the gauge, gets `copy` done to it: the parts may
// sit deeper than the elements the Widget's hand-down reaches.
template <typename Copy>
void parts_handed(CpuContext& ctx, u32 g, Copy copy) {
    for (u32 k = 0; k < ug::PARTS; ++k) {
        const u32 id = get(ug::part_at(g, k), gp::id);
        if (id == 0) continue;
        if (const u32 child = gcall<entry::widget_find_by_id>(ctx, g, id)) copy(child);
    }
}
}  // namespace

// a0 gauge: the Widget's hand-down of the scale flags, then each part's image takes them too.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_scale_flags_propagate) {
    const u32 g = ctx.a0();
    gcall<entry::widget_scale_flags_propagate>(ctx, g);
    parts_handed(ctx, g, [g](u32 w) { set(w, widget::scale_flags, get(g, widget::scale_flags)); });
}
// a0 gauge: the Widget's hand-down of the anchors, then each part's image takes both too.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_anchors_propagate) {
    const u32 g = ctx.a0();
    gcall<entry::widget_anchors_propagate>(ctx, g);
    parts_handed(ctx, g, [g](u32 w) {
        set(w, widget::anchor_x, get(g, widget::anchor_x));
        set(w, widget::anchor_y, get(g, widget::anchor_y));
    });
}

// a0 gauge, a1 word list: the bound variable's name hash, then what the Widget collects.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_dependencies_collect) {
    const u32 g = ctx.a0(), list = ctx.a1();
    if (gcall<entry::widget_cvar_binding_is_empty>(ctx, g + ug::binding) == 0)
        gcall<entry::nodelist_push_back>(ctx, list, cvar_binding::hash.at(g + ug::binding));
    gcall<entry::widget_dependencies_collect>(ctx, g, list);
}

// ---- Event hooks -------------------------------------------------------------------------------
// a0 gauge, a1 event: v0 1. The child controls are opened, then the gauge asks for its value.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_on_open) {
    const u32 g = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, g);
    gcall<entry::ui_event_post_fields>(ctx, 0xFFFFFFFFu, get(g, widget::id), ui_control::EV_REQUEST, ug::TYPE, 0u);
    ctx.v0() = 1;
}

// a0 gauge, a1 event: v0 1. A gauge that reports on close sends its fraction; each child is then
// told directly that the page closed.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_on_close) {
    const u32 g = ctx.a0();
    if ((get(g, widget::flags) & ug::WF_REPORT_ON_CLOSE) != 0)
        value_post(ctx, g, -1, ui_control::EV_VALUE, get(g, ug::fraction) * entry::gauge_close_scale.get());
    ui_control::children_closed(ctx, g);
    ctx.v0() = 1;
}

// a0 gauge, a1 value event: v0 0 for its own, else 1. One meant for a gauge sets the value, asks
// for it (the answer goes back to the sender), or steps it up or down.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_on_command) {
    const u32 g = ctx.a0(), e = ctx.a1();
    const i32 sender = get(e, ui_event::sender_id);
    if (sender == (i32)get(g, widget::id)) return void(ctx.v0() = 0);
    if (get(e, ui_event::param) == ug::TYPE) {
        switch (get(e, ui_event::kind) >> 16) {
        case ug::SET:
            gcall<entry::gauge_set_value>(ctx, g, (float)get(e, ui_event::value) * entry::gauge_set_scale.get());
            break;
        case ug::QUERY:
            value_post(ctx, g, sender, ui_control::EV_VALUE, gcall_f<entry::gauge_value>(ctx, g) * entry::gauge_query_scale.get());
            break;
        case ug::INCREASE: gcall<entry::gauge_increase>(ctx, g); break;
        case ug::DECREASE: gcall<entry::gauge_decrease>(ctx, g); break;
        default: break;
        }
    }
    ctx.v0() = 1;
}

// a0 gauge, a1 request: v0 0 for its own, else 1 after the value went back to the sender.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_on_report) {
    const u32 g = ctx.a0(), e = ctx.a1();
    const i32 sender = get(e, ui_event::sender_id);
    if (sender == (i32)get(g, widget::id)) return void(ctx.v0() = 0);
    value_post(ctx, g, sender, ui_control::EV_VALUE, gcall_f<entry::gauge_value>(ctx, g) * entry::gauge_report_scale.get());
    ctx.v0() = 1;
}

// a0 gauge, a1 event: v0 1; the focus arriving, or leaving, to be settled by the next update.
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_on_gained) {
    set(ctx.a0(), ui_control::state, ui_control::FOCUS_IN);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gauge_on_lost) {
    set(ctx.a0(), ui_control::state, ui_control::FOCUS_OUT);
    ctx.v0() = 1;
}

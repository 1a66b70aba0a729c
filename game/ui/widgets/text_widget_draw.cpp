// How a label draws: its parameters resolved for the draw, its text aligned in the box, run as a
// marquee (three copies around a separator) when it is too wide to stand still, or drawn through
// a recorded batch kept per state mask. Also its hit test against the text's own width, the
// bounds of its laid-out text, and the bounds setter any widget uses to move and resize itself
// with its children.
#include <cmath>
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace tw = text_widget;
using ui_widgets::TextDraw;
constexpr u32 UNITS_ALL = 0xFFFFFFFFu;
inline constexpr VOff GET_BOUNDS = 0x24_vb;

u32 bounds_of(CpuContext& ctx, u32 w) { return gcall_virtual(ctx, w, GET_BOUNDS); }
float width_of(CpuContext& ctx, u32 text, float scale) { return gcall_f<entry::text_width>(ctx, text, UNITS_ALL, scale); }

// The marquee for this draw: clears it, then, when the text is wider than a box that is wide
// enough, advances its position by the frame's real step and wraps it over text and separator.
// Gives the text's and the separator's widths (0 when it does not run).
void scroll_update(CpuContext& ctx, u32 w, float scale, float box, float speed, float& text_w, float& sep_w) {
    text_w = 0.0f;
    sep_w = 0.0f;
    set(w, tw::scrolling, u8{0});
    if (speed == 0.0f && get(w, tw::scroll_position) == 0.0f) return;
    text_w = width_of(ctx, gcall<entry::text_widget_text_get>(ctx, w), scale);
    if (text_w <= box || box < entry::text_marquee_min_width.get()) {
        set(w, tw::scroll_position, 0.0f);
        return;
    }
    float pos = get(w, tw::scroll_position) + entry::frame_time.get() * speed;
    sep_w = width_of(ctx, entry::text_marquee_separator.get(), scale);
    pos = gcall_f<entry::libc_fmodf>(ctx, pos, text_w + sep_w);
    set(w, tw::scroll_position, pos);
    set(w, tw::scrolling, u8{1});
}

void draw_content(CpuContext& ctx, u32 w, u32 mask, u32 in_rect) {
    ui_widgets::text_widget_font(ctx, w);
    TextDraw p{};
    p.rect[0] = i32_to_f32(f32_to_i32(rdf(in_rect)));
    p.rect[1] = i32_to_f32(f32_to_i32(rdf(in_rect + 4)));
    p.rect[2] = rdf(in_rect + 8);
    p.rect[3] = rdf(in_rect + 12);
    p.text = gcall<entry::text_widget_text_get>(ctx, w);
    p.scale = get(w, tw::scale);
    p.offset_x = get(w, tw::offset_x);
    p.offset_y = get(w, tw::offset_y);
    p.options = get(w, tw::options);
    p.scroll_speed = get(w, tw::scroll_speed);
    const float spacing = get(w, tw::line_spacing);
    float channels[4];
    for (u32 i = 0; i < 4; ++i) channels[i] = rdf(w + widget::colour + 4 * i);
    p.colour = ui_widgets::text_colour_pack(channels);
    p.mode = ui_widgets::call_at_slot(ctx, w, entry::widget_extra_get_slot.get());
    p.font_slot = get(w, tw::font_slot);
    ui_widgets::text_draw_resolve_by_entry(ctx, w, mask, p, true);

    const u32 previous = gcall<entry::text_set_draw_mode>(ctx, p.mode);
    if (p.text != 0) {
        if (p.font_slot != -1) {
            gcall<entry::font_select>(ctx, (u32)p.font_slot);
            gcall<entry::font_set_scale>(ctx, (u32)p.font_slot, entry::text_widget_font_scale.get());
        }
        GuestFrame frame(ctx, 24);
        const u32 rect = frame.at(0), widths = frame.at(16);
        for (u32 i = 0; i < 4; ++i) wrf(rect + 4 * i, p.rect[i]);
        gcall<entry::text_widget_scroll_update>(ctx, w, widths, widths + 4, p.scale, std::fabs(p.rect[2] - p.rect[0]),
                                                p.scroll_speed);
        const float text_w = rdf(widths), sep_w = rdf(widths + 4);
        if (get(w, tw::scrolling) != 0) {
            // Centring would move each copy on its own: the three run from the left edge.
            const float x = -get(w, tw::scroll_position);
            const u32 options = (p.options | tw::OPT_IN_BOX) & ~tw::OPT_CENTRE_X;
            auto draw = [&](u32 text, float at) {
                gcall<entry::text_draw>(ctx, text, rect, p.colour, options, at, p.offset_y, spacing, p.scale);
            };
            draw(p.text, x);
            draw(entry::text_marquee_separator.get(), x + text_w);
            draw(p.text, x + text_w + sep_w);
        } else {
            u32 options = p.options | tw::OPT_IN_BOX;
            if (p.offset_x != 0.0f) options &= ~tw::OPT_WRAP;
            if ((mask & tw::STATE_CACHED) != 0) {
                if (get(w, tw::text_object) != 0 && get(w, tw::text_object_state) != mask) {
                    gcall<entry::text_mesh_free>(ctx, get(w, tw::text_object));
                    set(w, tw::text_object, 0u);
                }
                if (get(w, tw::text_object) == 0) {
                    set(w, tw::text_object, gcall<entry::text_mesh_build>(ctx, p.text, rect, options, spacing, p.scale));
                    set(w, tw::text_object_state, mask);
                }
                gcall<entry::text_mesh_draw>(ctx, get(w, tw::text_object), 0u, p.colour);
            } else {
                gcall<entry::text_draw>(ctx, p.text, rect, p.colour, options, p.offset_x, p.offset_y, spacing, p.scale);
            }
        }
    }
    gcall<entry::text_set_draw_mode>(ctx, previous);
}

struct Factors {
    float x = 0.0f, y = 0.0f;
};
void align_factors(u32 w, Factors& f) {
    const u32 o = get(w, tw::options);
    if ((o & tw::OPT_CENTRE_X) != 0) {
        f.x = entry::text_align_centre.get();
    } else if ((o & tw::OPT_RIGHT) != 0) {
        f.x = entry::text_align_far.get();
    }
    if ((o & tw::OPT_CENTRE_Y) != 0) {
        f.y = entry::text_align_centre.get();
    } else if ((o & tw::OPT_BOTTOM) != 0) {
        f.y = entry::text_align_far.get();
    }
}

void bounds_update(CpuContext& ctx, u32 w) {
    const u32 tb = w + tw::text_bounds;
    const u32 b = bounds_of(ctx, w);
    const u32 text = gcall<entry::text_widget_text_get>(ctx, w);
    const u32 o = get(w, tw::options);
    const float scale = get(w, tw::scale);
    const float left = 0.0f, top = 0.0f;
    const float right = gcall_f<entry::text_measure_width>(ctx, text, b, o, scale);
    const float bottom = gcall_f<entry::text_measure_height>(ctx, text, b, o, get(w, tw::line_spacing), scale);
    Factors f;
    {
        GuestFrame frame(ctx, 8);
        const u32 pair = frame.at(0);
        wrf(pair, 0.0f), wrf(pair + 4, 0.0f);
        gcall<entry::text_align_factors>(ctx, w, pair);
        f.x = rdf(pair), f.y = rdf(pair + 4);
    }
    const float sx = f.x * (corners::width(b) - std::fabs(right - left));
    const float sy = f.y * (corners::height(b) - std::fabs(bottom - top));
    const float ox = rdf(w + widget::bounds) + sx, oy = rdf(w + widget::bounds + 4) + sy;
    wrf(tb, left + ox);
    wrf(tb + 4, top + oy);
    wrf(tb + 8, right + ox);
    wrf(tb + 12, bottom + oy);
}

void set_bounds_scaled(CpuContext& ctx, u32 w, u32 r) {
    const u32 b = w + widget::bounds, lr = w + widget::rect;
    for (u32 i = 0; i < 4; ++i) wr32(b + 4 * i, rd32(r + 4 * i));
    const float k = entry::widget_bounds_unit.get();
    float sx = k, sy = k;
    const float rw = corners::span_x(lr), rh = corners::span_y(lr);
    if (rw != 0.0f) sx = corners::width(b) * k / std::fabs(rw);
    if (rh != 0.0f) sy = corners::height(b) * k / std::fabs(rh);
    GuestFrame frame(ctx, 8);
    const u32 pair = frame.at(0);
    wrf(pair, sx);
    wrf(pair + 4, sy);
    // The placement reads the whole new rectangle (its far corner for the anchors that follow the
    // parent's growth), so it gets the bounds themselves, not a copy of their corner.
    const u32 n = gcall_virtual(ctx, w, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, w, widget::child_at, i);
        gcall<entry::widget_child_fit>(ctx, w, child, pair, b);
    }
}
}  // namespace

// a0 label, a1 state mask, a2 rectangle: the label's text drawn in it.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_draw_content) { draw_content(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 label, a1 state mask: the content widgets' draw.
GUEST_ENTRY_RULE(text_widget_draw, table text_widget_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_draw) { gcall<entry::content_widget_draw>(ctx, ctx.a0(), ctx.a1()); }

// a0 label, a1 text width out, a2 separator width out, f12 scale, f13 box width, f14 speed.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_scroll_update) {
    // The width calls inside clobber the argument registers: the two outputs are taken first.
    const u32 text_out = ctx.a1(), sep_out = ctx.a2();
    float text_w = 0.0f, sep_w = 0.0f;
    scroll_update(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14), text_w, sep_w);
    wrf(text_out, text_w);
    wrf(sep_out, sep_w);
}

// a0 label, a1 point: v0 1 when the point lies on the text: its box narrowed to the text's width
// as the alignment places it, edges included. A label its condition hides never hits.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_hit_test) {
    const u32 w = ctx.a0(), pt = ctx.a1();
    u32 r = 0;
    if ((get(w, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) == 0) {
        const u32 b = bounds_of(ctx, w);
        float x0 = rdf(b), x1 = rdf(b + 8);
        const float y0 = rdf(b + 4), y1 = rdf(b + 12);
        const i32 slot = ui_widgets::text_widget_font(ctx, w);
        gcall<entry::font_select>(ctx, (u32)slot);
        const u32 text = gcall<entry::text_widget_text_get>(ctx, w);
        const float text_w = width_of(ctx, text, get(w, tw::scale));
        const float box = std::fabs(x1 - x0);
        if (text_w < box) {
            const u32 o = get(w, tw::options);
            if ((o & tw::OPT_RIGHT) != 0) {
                x0 = x1 - text_w;
            } else if ((o & tw::OPT_CENTRE_X) != 0) {
                x0 = x0 + (box - text_w) * entry::text_align_centre.get();
                x1 = x0 + text_w;
            } else {
                x1 = x0 + text_w;
            }
        }
        const float x = rdf(pt), y = rdf(pt + 4);
        r = x0 <= x && x <= x1 && y0 <= y && y <= y1 ? 1u : 0u;
    }
    ctx.v0() = r;
}

// a0 label, a1 rectangle: moved and resized with its children, then its text bounds again.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_set_bounds) {
    const u32 w = ctx.a0();
    gcall<entry::widget_set_bounds_scaled>(ctx, w, ctx.a1());
    gcall<entry::text_widget_bounds_update>(ctx, w);
}
// a0 label: the bounds of its laid-out text, in screen units.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_widget_bounds_update) { bounds_update(ctx, ctx.a0()); }
// a0 label, a1 pair (0, 0 from the caller): the horizontal and vertical alignment factors.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_align_factors) {
    const u32 out = ctx.a1();
    Factors f{rdf(out), rdf(out + 4)};
    align_factors(ctx.a0(), f);
    wrf(out, f.x);
    wrf(out + 4, f.y);
}
// a0 widget, a1 rectangle: the widget's screen rectangle, each child fitted to the change of size
// against its layout rectangle.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_set_bounds_scaled) { set_bounds_scaled(ctx, ctx.a0(), ctx.a1()); }

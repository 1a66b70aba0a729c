// The sprite and icon marker panels: they draw one small picture per marker straight through the
// render device, with no widget per marker. Each keeps a 2D sprite shaped after its image widget
// (size, colour, texture corners) and, when drawing, moves a copy of it onto every marker. The
// sprite panel draws the same picture at every point; the icon panel draws the bank picture each
// entry names. Also the sprite helpers both use.
#include <cmath>
#include "game/engine/entries.h"
#include "game/hud/bank_picture.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_panel.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/sprite_quads.h"
#include "game/text/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
namespace mpanel {
constexpr Field<u32, 40> marker_source;
constexpr u32 sprite = 44;  // the panel's sprite
constexpr u32 SPRITE_BYTES = 94;
constexpr u32 sprite_size = 140;
constexpr Field<float, 140> anchor_x;  // icon panel only
constexpr Field<float, 144> anchor_y;
constexpr Field<float, 148> anchor_z;
constexpr u32 icon_size = 152;
static_assert(fields_fit(icon_size, marker_source, anchor_x, anchor_y, anchor_z));
static_assert(sprite + SPRITE_BYTES <= sprite_size);
}  // namespace mpanel

// A marker source's vector {capacity, count, data}; points are {x, y, depth}, icon entries the
// same with the picture's id after them.
constexpr u32 POINT_BYTES = 12, ENTRY_BYTES = 16;
constexpr Field<u32, 12> entry_id;

constexpr u32 IMAGE_WIDGET = 1001;
constexpr u32 WIDGET_COLOUR = 8, WIDGET_POINTS = 168;
constexpr VOff SRC_VALUE = 20_vb, PANEL_WIDGET = 44_vb, WIDGET_BOUNDS = 36_vb;

i32 round_away(float v, float bias) { return f32_to_i32(v > 0.0f ? v + bias : v - bias); }

float bound(CpuContext& ctx, u32 w, u32 at) { return rdf(gcall_virtual(ctx, w, WIDGET_BOUNDS) + at); }

void construct(u32 p, u32 w, u32 src, u32 vtable) {
    hud_panel_init(p, w, src);
    set(p, hudpanel::vtable, vtable);
    set(p, mpanel::marker_source, src);
    for (u32 i = 0; i < mpanel::SPRITE_BYTES; ++i) wr8(p + mpanel::sprite + i, rd8(entry::backdrop_quad + i));
}

void destruct(u32 p, u32 vtable) {
    set(p, hudpanel::vtable, vtable);
    set(p, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

// Shapes the panel's sprite after the widget it follows; the icon panel also keeps how far its
// widget's pivot puts the picture from the marker.
void layout(CpuContext& ctx, u32 p, bool icon) {
    gcall<entry::hud_panel_update>(ctx, p);
    const u32 w = gcall_virtual(ctx, p, PANEL_WIDGET);
    if (w == 0 || get(w, widget::type_id) != IMAGE_WIDGET) return;
    const u32 s = p + mpanel::sprite;
    if (!icon) set(s, spr::texture, get(w, image_widget::texture_id));
    const float scale = (icon ? entry::icon_marker_colour_scale : entry::sprite_marker_colour_scale).get();
    const float bias = (icon ? entry::icon_marker_colour_bias : entry::sprite_marker_colour_bias).get();
    u32 c[4];
    for (u32 i = 0; i < 4; ++i) c[i] = (u32)round_away(rdf(w + WIDGET_COLOUR + 4 * i) * scale, bias);
    // Alpha, red, green, blue from the top byte down, added without masking.
    wr32(s + spr::COLOUR, ((((((c[3] << 8) + c[0]) << 8) + c[1]) << 8) + c[2]));
    const float x0 = bound(ctx, w, 0), y0 = bound(ctx, w, 4);
    // Each coordinate is read afresh: the right edge, then the left; the bottom, then the top.
    const float x1 = bound(ctx, w, 8);
    const float left = bound(ctx, w, 0);
    const float width = std::fabs(x1 - left);
    const float y1 = bound(ctx, w, 12);
    const float top = bound(ctx, w, 4);
    const float height = std::fabs(y1 - top);
    gcall<entry::sprite2d_set_rect>(ctx, s, x0, y0, width, height);
    const float pu = rdf(w + WIDGET_POINTS), pv = rdf(w + WIDGET_POINTS + 4);
    gcall<entry::sprite2d_set_uv_rect>(ctx, s, pu, pv, rdf(w + WIDGET_POINTS + 8) - pu, rdf(w + WIDGET_POINTS + 12) - pv);
    if (!icon) return;
    const float pivot_bias = entry::icon_marker_colour_bias.get();
    set(p, mpanel::anchor_x, width * (get(w, widget::pivot_x) - pivot_bias));
    set(p, mpanel::anchor_y, height * (get(w, widget::pivot_y) - pivot_bias));
}

void copy_sprite(u32 to, u32 from) {
    for (u32 i = 0; i < mpanel::SPRITE_BYTES; ++i) wr8(to + i, rd8(from + i));
}

void draw_begin(CpuContext& ctx, u32 s) {
    set(s, spr::axis_aligned, u8{1});
    gcall<entry::gfx_set_fragment_double>(ctx, 0u);
    gcall<entry::gfx_set_lighting>(ctx, 0u);
    const u32 rs = entry::render_state_block;
    if (get(rs, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, rs, 0u);
    gcall<entry::gfx_bind_texture>(ctx, (u32)get(s, spr::texture));
    if (static_cast<i32>(get(s, spr::draw_mode)) != get(rs, rsb::draw_mode))
        gcall<entry::gfx_set_draw_mode>(ctx, rs, get(s, spr::draw_mode));
    if (get(rs, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, rs, 1u);
    if (get(rs, rsb::depth_write) != 1) gcall<entry::gfx_set_depth_write>(ctx, rs, 1u);
}

// Moves the sprite so that its anchor (the first two corners' sums times the image's factor)
// lands on (x, y).
void move_to(u32 s, float x, float y) {
    const float f = entry::sprite_anchor_factor.get();
    const float ax = (rdf(s + spr::X) + rdf(s + spr::X + 4)) * f, ay = (rdf(s + spr::Y) + rdf(s + spr::Y + 4)) * f;
    for (u32 i = 0; i < 4; ++i) {
        wrf(s + spr::X + 4 * i, rdf(s + spr::X + 4 * i) + (x - ax));
        wrf(s + spr::Y + 4 * i, rdf(s + spr::Y + 4 * i) + (y - ay));
    }
}

void draw_at_depth(CpuContext& ctx, u32 s, float depth, float bias) {
    const float d = gcall_f<entry::gfx_depth_of_distance>(ctx, depth);
    gcall<entry::gfx_sprite_draw>(ctx, s, (u32)round_away(d, bias));
}

void draw_at_points(CpuContext& ctx, u32 sprite, u32 first, u32 end) {
    GuestFrame frame(ctx, spr::size);
    const u32 s = frame.at(0);
    copy_sprite(s, sprite);
    draw_begin(ctx, s);
    const float bias = entry::sprite_points_depth_bias.get();
    for (u32 p = first; p < end; p += POINT_BYTES) {
        move_to(s, rdf(p), rdf(p + 4));
        draw_at_depth(ctx, s, rdf(p + 8), bias);
    }
}

void sprite_draw(CpuContext& ctx, u32 p) {
    const u32 src = get(p, mpanel::marker_source);
    if (src == 0) return;
    const u32 v = gcall_virtual(ctx, src, SRC_VALUE);
    const u32 data = get(v, hvec::data);
    gcall<entry::sprite_draw_at_points>(ctx, p + mpanel::sprite, data, data + POINT_BYTES * get(v, hvec::count));
}

void icon_draw(CpuContext& ctx, u32 p) {
    GuestFrame frame(ctx, spr::size);
    const u32 s = frame.at(0);
    copy_sprite(s, p + mpanel::sprite);
    const u32 src = get(p, mpanel::marker_source);
    if (src == 0) return;
    const u32 v = gcall_virtual(ctx, src, SRC_VALUE);
    const u32 data = get(v, hvec::data), end = data + ENTRY_BYTES * get(v, hvec::count);
    const float bias = entry::sprite_depth_bias.get();
    u32 rec = 0;
    for (u32 e = data; e < end; e += ENTRY_BYTES) {
        const u32 id = get(e, entry_id);
        // An id of 0 keeps the picture of the entry before.
        if (rec == 0 || (id != 0 && id != get(rec, bankpic::key))) {
            rec = gcall<entry::bank_find>(ctx, id);
            if (rec == 0) continue;
        }
        const float u0 = get(rec, bankpic::left), v0 = get(rec, bankpic::top);
        gcall<entry::sprite2d_set_uv_rect>(ctx, s, u0, v0, get(rec, bankpic::right) - u0, get(rec, bankpic::bottom) - v0);
        set(s, spr::texture, get(rec, bankpic::texture));
        draw_begin(ctx, s);
        move_to(s, rdf(e) - get(p, mpanel::anchor_x), rdf(e + 4) - get(p, mpanel::anchor_y));
        draw_at_depth(ctx, s, rdf(e + 8), bias);
    }
}
}  // namespace

// ---- The sprite panel ----------------------------------------------------------------------------
// a0 panel, a1 widget, a2 point source.
GUEST_FUNCTION(sprite_marker_panel_construct, 0x08B27D58) {
    construct(ctx.a0(), ctx.a1(), ctx.a2(), entry::hud_sprite_marker_vtable);
}
GUEST_FUNCTION(sprite_marker_panel_destruct, 0x08B27DF4) { destruct(ctx.a0(), entry::hud_sprite_marker_vtable); }
GUEST_FUNCTION(sprite_marker_panel_delete, 0x08B27E1C) {
    destruct(ctx.a0(), entry::hud_sprite_marker_vtable);
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
GUEST_REGION(sprite_marker_panel_update, 0x08B27E54, 0x08B27E94, 0x08B27F20, 0x08B27F50, 0x08B27F84, 0x08B27FB8) {
    using L = sprite_marker_panel_update_label;
    switch (const L at = GUEST_LABEL(sprite_marker_panel_update)) {
    case L::at_08B27E54: layout(ctx, ctx.a0(), false); break;
    case L::at_08B27E94:
    case L::at_08B27F20:
    case L::at_08B27F50:
    case L::at_08B27F84:
    case L::at_08B27FB8: label_fatal(ctx, at);
    }
}
GUEST_REGION(sprite_marker_panel_draw, 0x08B28134, 0x08B2815C) {
    using L = sprite_marker_panel_draw_label;
    switch (const L at = GUEST_LABEL(sprite_marker_panel_draw)) {
    case L::at_08B28134: sprite_draw(ctx, ctx.a0()); break;
    case L::at_08B2815C: label_fatal(ctx, at);
    }
}

// ---- The icon panel ------------------------------------------------------------------------------
// a0 panel, a1 widget, a2 entry source.
GUEST_FUNCTION(icon_marker_panel_construct, 0x08B281C0) {
    const u32 p = ctx.a0();
    construct(p, ctx.a1(), ctx.a2(), entry::hud_icon_marker_vtable);
    set(p, mpanel::anchor_x, 0.0f);
    set(p, mpanel::anchor_y, 0.0f);
    set(p, mpanel::anchor_z, 0.0f);
}
GUEST_FUNCTION(icon_marker_panel_destruct, 0x08B2826C) { destruct(ctx.a0(), entry::hud_icon_marker_vtable); }
GUEST_FUNCTION(icon_marker_panel_delete, 0x08B28294) {
    destruct(ctx.a0(), entry::hud_icon_marker_vtable);
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
GUEST_REGION(icon_marker_panel_update, 0x08B282CC, 0x08B2831C, 0x08B283B8, 0x08B283E8, 0x08B2841C, 0x08B28450) {
    using L = icon_marker_panel_update_label;
    switch (const L at = GUEST_LABEL(icon_marker_panel_update)) {
    case L::at_08B282CC: layout(ctx, ctx.a0(), true); break;
    case L::at_08B2831C:
    case L::at_08B283B8:
    case L::at_08B283E8:
    case L::at_08B2841C:
    case L::at_08B28450: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(icon_marker_panel_draw, 0x08B2859C) { icon_draw(ctx, ctx.a0()); }

// ---- Sprite helpers --------------------------------------------------------------------------------
// The sprite (a0) drawn once at each point of the range from a1 up to a2.
GUEST_FUNCTION(sprite_draw_at_points, 0x08B31778) { draw_at_points(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 sprite: the render state and texture for drawing it.
GUEST_REGION(sprite_draw_begin, 0x08B316B0, 0x08B316FC) {
    using L = sprite_draw_begin_label;
    switch (const L at = GUEST_LABEL(sprite_draw_begin)) {
    case L::at_08B316B0: draw_begin(ctx, ctx.a0()); break;
    case L::at_08B316FC: label_fatal(ctx, at);
    }
}
// a0 sprite, a1 the point (x, y) its anchor moves onto.
GUEST_FUNCTION(sprite_move_to, 0x08B30548) { move_to(ctx.a0(), rdf(ctx.a1()), rdf(ctx.a1() + 4)); }
// a0 sprite, f12 its depth in the view.
GUEST_REGION(sprite_draw_at_depth, 0x08B31878, 0x08B318AC) {
    using L = sprite_draw_at_depth_label;
    switch (const L at = GUEST_LABEL(sprite_draw_at_depth)) {
    case L::at_08B31878: draw_at_depth(ctx, ctx.a0(), ctx.getf(12), entry::sprite_depth_bias.get()); break;
    case L::at_08B318AC: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(marker_noop, 0x08B318D8) {}

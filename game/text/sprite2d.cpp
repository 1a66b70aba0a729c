// Handing a 2D sprite to the render device, and turning one glyph into a clipped quad on the
// shared sprite (with an optional drop shadow drawn first).
#include "game/render/entries.h"
#include "game/text/text.h"

namespace {
void put_corners(u32 sprite, u32 first_array, float a0, float a1, float a2, float a3) {
    wrf(sprite + first_array, a0);
    wrf(sprite + first_array + 4, a1);
    wrf(sprite + first_array + 8, a2);
    wrf(sprite + first_array + 12, a3);
}

// Corners run top left, top right, bottom right, bottom left. The texture arrays must use the same
// order.
void put_quad(u32 sprite, float x0, float y0, float x1, float y1) {
    put_corners(sprite, spr::X, x0, x1, x1, x0);
    put_corners(sprite, spr::Y, y0, y0, y1, y1);
}
}  // namespace

namespace text {
// Clearing resets these fields only after the draw has used them. The shadow pass asks for no
// clearing, because the glyph drawn next still needs the same sprite state.
void draw_sprite(CpuContext& ctx, u32 sprite, bool clear) {
    gcall<entry::gfx_sprite_draw>(ctx, sprite);
    if (clear) {
        set(sprite, spr::word_88, 0u);
        set(sprite, spr::per_corner_colour, 0);
        set(sprite, spr::axis_aligned, 0);
    }
}

// The device writes four floats into the temporary frame, and they are copied into the returned
// Box before the frame is released.
Box screen_box(CpuContext& ctx) {
    GuestFrame frame(ctx, 16);
    gcall<entry::gfx_get_screen_rect>(ctx, frame.at(0));
    return text_box_at(frame.at(0));
}

// Returns 1 when a quad was drawn and 0 when the glyph is missing or wholly outside the clip.
// Colour and shadow options come from shared words that the text drawing routine sets beforehand.
u32 quad_clip(CpuContext& ctx, u32 clip, u32 g, u32 page, float x, float y, float scale) {
    if (page == 0 || g == 0) return 0;
    const u32 f = current_font();
    const float height = f != 0 ? get(f, font::height) : 0.0f;
    const float adv = get(g, glyph::advance);
    float uL = get(g, glyph::u), vT = get(g, glyph::v);
    // Cell sizes are in texture pixels, so an advance of 16 on a page 256 wide spans 0.0625.
    float uR = uL + adv / u32_to_f32(get(page, fpage::tex_width));
    float vB = vT + height / u32_to_f32(get(page, fpage::tex_height));
    const float vs = vertical_scale(ctx, entry::glyph_vscale_default.get());
    float x0 = x, y0 = y;
    float x1 = x + adv * scale, y1 = y + vs * (height * scale);
    const Box r = clip != 0 ? text_box_at(clip) : screen_box(ctx);
    // Merely touching the clip edge draws nothing. Passing this test also keeps the divisors in
    // the cuts below above zero.
    if (!(r.r > x0 && r.b > y0 && r.l < x1 && r.t < y1)) return 0;

    // Each cut moves the texture edge by the same fraction of the cell as the screen edge.
    if (x0 < r.l) {
        // A cell from 10 to 26 cut at 14 loses 4/16 of its texture span: u from 0.5 to 0.5625 then
        // starts at 0.515625.
        uL += (r.l - x0) / (x1 - x0) * (uR - uL);
        x0 = r.l;
    }
    if (r.r < x1) {
        // Uses uL and x0 as the left cut left them. They must change together, or the texture
        // would shift.
        uR = uL + (r.r - x0) / (x1 - x0) * (uR - uL);
        x1 = r.r;
    }
    if (y0 < r.t) {
        vT += (r.t - y0) / (y1 - y0) * (vB - vT);
        y0 = r.t;
    }
    if (r.b < y1) {
        vB = vT + (r.b - y0) / (y1 - y0) * (vB - vT);
        y1 = r.b;
    }

    const u32 s = SHARED_SPRITE;
    set(s, spr::texture, get(page, fpage::texture));
    set(s, spr::axis_aligned, 1);
    set(s, spr::per_corner_colour, 0);
    set(s, spr::draw_mode, entry::glyph_draw_mode.get());
    put_corners(s, spr::U, uL, uR, uR, uL);
    put_corners(s, spr::V, vT, vT, vB, vB);

    const u32 options = entry::text_options.get();
    if ((options & (topt::shadow | topt::shadow_b)) != 0) {
        const float factor = (options & topt::shadow_b) != 0 ? entry::shadow_alpha_factor_b.get()
                                                             : entry::shadow_alpha_factor_a.get();
        // The shadow takes its alpha from the text colour's top byte and leaves the other bits
        // zero. With alpha 128, factor 0.5, multiplier 1 and bias 0.5, the colour word is
        // 0x40000000. When both shadow bits are set, factor b wins.
        const float a = u32_to_f32(entry::text_colour.get() >> 24) * factor * entry::shadow_alpha_mul.get();
        const i32 h = round_with(a, entry::shadow_round_bias.get());
        set(s, spr::first_colour, guest_sll((u32)h, 24));
        const float d1 = entry::shadow_offset_tl.get(), d2 = entry::shadow_offset_br.get();
        // The two offsets move opposite edges, so they can resize the shadow as well: 1 and 2 turn
        // 10 to 26 into 11 to 28.
        put_corners(s, spr::X, x0 + d1, x1 + d2, x1 + d2, x0 + d1);
        put_corners(s, spr::Y, y0 + d1, y0 + d1, y1 + d2, y1 + d2);
        draw_sprite(ctx, s, false);
    }
    set(s, spr::first_colour, entry::text_colour.get());
    // The shadow pass overwrote the corners, so they are set again before the glyph is drawn on
    // top.
    put_quad(s, x0, y0, x1, y1);
    draw_sprite(ctx, s, true);
    return 1;
}
}  // namespace text

// Only the low byte of a1 decides about clearing; 0x100 counts as false.
GUEST_FUNCTION(sprite2d_draw, 0x08903D28) { text::draw_sprite(ctx, ctx.a0(), (ctx.a1() & 0xFF) != 0); }

// The colour argument (a1) is not read: glyphs take the current text colour.
GUEST_FUNCTION(quad_clip_uv, 0x088FFA0C) {
    ctx.v0() = text::quad_clip(ctx, ctx.a0(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}

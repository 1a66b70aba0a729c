// The 2D frame bracket (per-frame counters reset, frame opened and presented on the render
// device), the sprite rectangle setters, and this file's statics.
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/text/text.h"
#include "game/math/angles.h"

namespace {
// Four floats of one of the sprite's corner arrays, corner by corner.
void put4(u32 at, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, v[i]);
}


void set_rect(u32 s, float x, float y, float w, float h) {
    const float r = x + w, b = y + h;
    set(s, spr::axis_aligned, 1);
    put4(s + spr::X, x, r, r, x);
    put4(s + spr::Y, y, y, b, b);
}
}  // namespace

GUEST_FUNCTION(draw2d_begin, 0x08903E24) {
    for (u32 i = 0; i < 11; ++i) wr32(entry::frame_draw_counters + 4 * i, 0);
    for (u32 i = 0; i < 2; ++i) wr32(entry::frame_counters_b + 4 * i, 0);
    for (u32 i = 0; i < 5; ++i) wr32(entry::frame_words_c + 4 * i, 0);
    gcall<entry::gfx_frame_begin_entry>(ctx);
}

GUEST_FUNCTION(draw2d_end, 0x08903E9C) { gcall<entry::gfx_frame_end_entry>(ctx); }

GUEST_FUNCTION(sprite2d_set_uv_rect, 0x08903BDC) {
    const u32 s = ctx.a0();
    const float u = ctx.getf(12), v = ctx.getf(13);
    const float r = u + ctx.getf(14), b = v + ctx.getf(15);
    put4(s + spr::U, u, r, r, u);
    put4(s + spr::V, v, v, b, b);
}

GUEST_FUNCTION(sprite2d_set_rect, 0x08903C08) { set_rect(ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14), ctx.getf(15)); }

// Turns the rectangle about (x, y), which sits at the image's pivot fraction of its size. The
// radians are scaled to quarter turns before vq::sin_q / vq::cos_q see them, as the game scales
// them, so the rounding of that product shows in the corners.
GUEST_FUNCTION(sprite2d_set_rotated_rect, 0x08903C3C) {
    const u32 s = ctx.a0();
    const float x = ctx.getf(12), y = ctx.getf(13), w = ctx.getf(14), h = ctx.getf(15), angle = ctx.getf(16);
    const float k = entry::sprite_pivot_fraction.get();
    const float quarters = angle * vq::TURNS_PER_RADIAN;
    const float c = vq::cos_q(quarters), sn = vq::sin_q(quarters);
    set_rect(s, -k * w, -k * h, w, h);
    for (u32 i = 0; i < 4; ++i) {
        const float xi = rdf(s + spr::X + 4 * i), yi = rdf(s + spr::Y + 4 * i);
        wrf(s + spr::X + 4 * i, c * xi + x - sn * yi);
        wrf(s + spr::Y + 4 * i, c * yi + y + sn * xi);
    }
    set(s, spr::axis_aligned, 0);
}

GUEST_FUNCTION(draw2d_static_init, 0x08903F6C) {
    set(SHARED_SPRITE, spr::word_88, 0u);
    set(SHARED_SPRITE, spr::per_corner_colour, 0);
    set(SHARED_SPRITE, spr::axis_aligned, 0);
    entry::draw2d_array.set(0);
    entry::draw2d_array_w1.set(0);
    entry::draw2d_array_w2.set(0);
    entry::screen_shift_x.set(0.0f);
    entry::screen_shift_y.set(0.0f);
}

GUEST_FUNCTION(draw2d_static_destroy, 0x08903F8C) {
    if (const u32 a = entry::draw2d_array.get()) gcall<entry::cxx_operator_delete_array>(ctx, a);
    entry::draw2d_array.set(0);
    entry::draw2d_array_w1.set(0);
    entry::draw2d_array_w2.set(0);
}

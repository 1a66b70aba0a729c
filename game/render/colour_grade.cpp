// The colour grading pass: the frame is shrunk to 120 x 120, each channel is looked up in a
// palette of tint x level and the three lookups summed, and the tinted picture is stretched back
// over the frame, cross-faded with it by the grade amount.
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/render/post_process.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 GRADE_EDGE = 120;
constexpr u32 GRADE_WORK_B = 0x162100;  // directly after A's 120 x 120 pixels

// K x value x level, rounded away from zero by the image's half, within 0 .. 255.
u32 palette_byte(float k, float value, float level, float half) {
    const float p = k * value * level;
    const i32 v = f32_to_i32(p > 0.0f ? p + half : p - half);
    return v <= 0 ? 0u : v >= 255 ? 255u : (u32)v;
}

void enable(CpuContext& ctx, u32 s) { gcall<entry::gelib_enable>(ctx, s); }
void disable(CpuContext& ctx, u32 s) { gcall<entry::gelib_disable>(ctx, s); }

void set_area(CpuContext& ctx, u32 area, u32 offset) {
    set(area, post::area_address, gsyscall<sys::sceGeEdramGetAddr>(ctx) + offset);
    set(area, post::area_offset, offset);
}
}  // namespace

// a0 enable (byte), a1 red, a2 green, a3 blue, t0 amount (signed words). The palettes are
// rebuilt only when a value changed.
GUEST_FUNCTION(gfx_set_colour_grade, 0x089414B8) {
    const u8 on = (u8)ctx.a0();
    const i32 r = (i32)ctx.a1(), g = (i32)ctx.a2(), b = (i32)ctx.a3(), amount = (i32)ctx.t0();
    entry::grade_enable.set(on);
    if (on == 0) return;
    if (r == entry::grade_red.get() && g == entry::grade_green.get() && b == entry::grade_blue.get() &&
        amount == entry::grade_amount.get())
        return;
    const float k = entry::grade_scale.get(), half = entry::grade_half.get();
    const float fr = i32_to_f32(r), fg = i32_to_f32(g), fb = i32_to_f32(b), fa = i32_to_f32(amount);
    for (u32 i = 0; i < post::TABLE_ENTRIES; ++i) {
        const float level = u32_to_f32(i);
        const u32 e = palette_byte(k, fr, level, half) | palette_byte(k, fg, level, half) << 8 |
                      palette_byte(k, fb, level, half) << 16 | palette_byte(k, fa, level, half) << 24;
        for (u32 table : {entry::grade_table_1, entry::grade_table_2, entry::grade_table_3}) wr32(table + 4 * i, e);
    }
    entry::grade_red.set(r);
    entry::grade_green.set(g);
    entry::grade_blue.set(b);
    entry::grade_amount.set(amount);
}

// a0 = EDRAM address of a 512-stride frame, a1 = EDRAM offset of the target, a2 width, a3 height.
GUEST_FUNCTION(gfx_downsample_frame, 0x089418D0) {
    const u32 source = ctx.a0(), target = ctx.a1(), w = ctx.a2(), h = ctx.a3();
    gcall<entry::gfx_set_target_texture>(ctx, source, 512u, 512u, 0u, 0u);
    gcall<entry::gfx_set_render_target>(ctx, target, w, h);
    gcall<entry::gfx_blit_strips>(ctx, 480u, 272u, w, h, 1u, 0u, 0u);
}

// a0 ignored, a1 = EDRAM offset of the frame being drawn.
GUEST_FUNCTION(gfx_colour_grade_pass, 0x08941B58) {
    const u32 draw_offset = ctx.a1();
    if (entry::grade_enable.get() == 0 || entry::post_enable.get() == 0) return;
    gcall<entry::gfx_set_render_mode>(ctx, 1u, 0xFFFFFFFFu);
    const u32 a = entry::grade_area_a_address, b = entry::grade_area_b_address;
    set_area(ctx, a, edram::WORK_1);
    set_area(ctx, b, GRADE_WORK_B);
    const u32 frame = gsyscall<sys::sceGeEdramGetAddr>(ctx) + draw_offset;
    enable(ctx, ge_state::TEXTURE_2D);
    disable(ctx, ge_state::DEPTH_TEST);
    disable(ctx, ge_state::BLEND);
    gcall<entry::gfx_set_stencil_test>(ctx, 0u);
    disable(ctx, ge_state::ALPHA_TEST);
    gcall<entry::gfx_downsample_frame>(ctx, frame, get(a, post::area_offset), GRADE_EDGE, GRADE_EDGE);

    // The three channel lookups summed into B.
    gcall<entry::gfx_set_render_target>(ctx, get(b, post::area_offset), GRADE_EDGE, GRADE_EDGE);
    gcall<entry::gfx_set_target_texture>(ctx, get(a, post::area_address), GRADE_EDGE, GRADE_EDGE, 1u, 0u);
    enable(ctx, ge_state::BLEND);
    const u32 tables[3] = {entry::grade_table_1, entry::grade_table_2, entry::grade_table_3};
    for (u32 ch = 0; ch < 3; ++ch) {
        // The first lookup replaces what B held; the others add to it.
        if (ch < 2) gcall<entry::gelib_blend_func>(ctx, 0u, 10u, 10u, 0xFFFFFFu, ch == 0 ? 0u : 0xFFFFFFu);
        gcall<entry::gelib_clut_mode>(ctx, 3u, 8 * ch, 0xFFu, 0u);
        gcall<entry::gelib_clut_load>(ctx, 32u, tables[ch]);
        gcall<entry::gfx_blit_strips>(ctx, GRADE_EDGE, GRADE_EDGE, GRADE_EDGE, GRADE_EDGE, 1u, 0u, 0u);
    }

    // Back onto the frame, mixed by the amount.
    gcall<entry::gfx_restore_screen_target>(ctx, draw_offset);
    gcall<entry::gfx_set_target_texture>(ctx, get(b, post::area_address), GRADE_EDGE, GRADE_EDGE, 0u, 0u);
    enable(ctx, ge_state::BLEND);
    const u32 amount = (u32)entry::grade_amount.get(), rest = 255u - amount;
    auto grey = [](u32 v) { return 0xFF000000u | v | v << 8 | v << 16; };
    gcall<entry::gelib_blend_func>(ctx, 0u, 10u, 10u, grey(amount), grey(rest));
    disable(ctx, ge_state::COLOR_TEST);
    enable(ctx, ge_state::TEXTURE_2D);
    disable(ctx, ge_state::DEPTH_TEST);
    disable(ctx, ge_state::ALPHA_TEST);
    gcall<entry::gfx_blit_strips>(ctx, GRADE_EDGE, GRADE_EDGE, 480u, 272u, 1u, 0u, 0u);
    gcall<entry::gelib_tex_filter>(ctx, 7u, 1u);
    gcall<entry::gelib_tex_wrap>(ctx, 0u, 0u);
    gcall<entry::gfx_render_state_defaults>(ctx, entry::render_state_block);
}

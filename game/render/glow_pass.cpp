// Drawing into EDRAM work images, stretching textures across them in strips, and the glow. The pass copies the pixels of the frame
// marked with alpha 254 into a 128 x 128 work image, halves it down to the glow size, runs each
// channel through a tone curve held in three palettes, grows it back and adds it onto the
// frame where the stencil marks it. Two EDRAM work areas take turns as source and target.
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/render/post_process.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 TOP_BIT = 0x80000000u;

// The toolchain's float-to-unsigned conversion: below the limit (2^31, read from the image) a
// plain truncation, from it on the top bit plus the truncation of the rest.
u32 to_unsigned(float x, float limit) {
    if (x < limit) return f32_to_word(x);
    return f32_to_word(x - limit) | TOP_BIT;
}

void enable(CpuContext& ctx, u32 s) { gcall<entry::gelib_enable>(ctx, s); }
void disable(CpuContext& ctx, u32 s) { gcall<entry::gelib_disable>(ctx, s); }

struct Areas {
    u32 a, b;  // the two area records (address, offset); A holds the latest picture
    u32 a_address() const { return get(a, post::area_address); }
    u32 b_offset() const { return get(b, post::area_offset); }
    // After each step the target becomes the next source.
    void exchange() {
        const u32 addr = get(a, post::area_address), off = get(a, post::area_offset);
        set(a, post::area_address, get(b, post::area_address));
        set(a, post::area_offset, get(b, post::area_offset));
        set(b, post::area_address, addr);
        set(b, post::area_offset, off);
    }
};

void set_area(CpuContext& ctx, u32 area, u32 offset) {
    set(area, post::area_address, gsyscall<sys::sceGeEdramGetAddr>(ctx) + offset);
    set(area, post::area_offset, offset);
}

// The tone curve: linear up to the knee, then a second slope up to the curve's end.
void build_glow_tables(CpuContext& ctx) {
    const u32 k = entry::glow_knee_in.get(), m = entry::glow_knee_out.get();
    const float kf = u32_to_f32(k), mf = u32_to_f32(m);
    const float g1 = entry::glow_slope.get(), g2 = entry::glow_curve_end.get(), limit = entry::glow_unsigned_limit.get();
    const float upper = u32_to_f32(255u - m);
    for (u32 i = 0; i < post::TABLE_ENTRIES; ++i) {
        const float fi = u32_to_f32(i);
        const float t = i <= k ? mf * (g1 / kf * fi) : upper * (g1 / (g2 - kf) * (fi - kf)) + mf;
        const u32 v = to_unsigned(t, limit);
        wr32(entry::glow_table_red + 4 * i, TOP_BIT | v);
        wr32(entry::glow_table_green + 4 * i, TOP_BIT | guest_sll(v, 8));
        wr32(entry::glow_table_blue + 4 * i, TOP_BIT | guest_sll(v, 16));
    }
    entry::glow_tables_ready.set(1);
    for (u32 table : {entry::glow_table_red, entry::glow_table_green, entry::glow_table_blue})
        gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, table, 4 * post::TABLE_ENTRIES);
}

LogOnce g_bad_size_logged;
}  // namespace

// a0 = EDRAM offset of the target, a1 width, a2 height (low 16 bits).
GUEST_FUNCTION(gfx_set_render_target, 0x08941804) {
    const u32 buffer = ctx.a0(), w = ctx.a1() & 0xFFFFu, h = ctx.a2() & 0xFFFFu;
    gcall<entry::gelib_draw_buffer_list>(ctx, edram::PSM_8888, buffer, w);
    gcall<entry::gelib_offset>(ctx, 0u, 0u);
    gcall<entry::gelib_viewport>(ctx, 0u, 0u, w, h);
    gcall<entry::gelib_scissor>(ctx, 0u, 0u, w, h);
}

// a0 = EDRAM offset of the frame to draw into again.
GUEST_FUNCTION(gfx_restore_screen_target, 0x08941878) {
    const u32 buffer = ctx.a0();
    gcall<entry::gelib_draw_buffer_list>(ctx, edram::PSM_8888, buffer, edram::STRIDE);
    gcall<entry::gelib_offset>(ctx, 0x710u, 0x778u);
    gcall<entry::gelib_viewport>(ctx, 2048u, 2048u, 480u, 272u);
    gcall<entry::gelib_scissor>(ctx, 0u, 0u, 480u, 272u);
}

// a0 = EDRAM address, a1 width, a2 height, a3 indexed (byte), t0 16-bit palette entries (byte).
GUEST_FUNCTION(gfx_set_target_texture, 0x089416C0) {
    const u32 address = ctx.a0(), w = ctx.a1(), h = ctx.a2();
    const bool indexed = (u8)ctx.a3() != 0, sixteen = (u8)ctx.t0() != 0;
    auto pow2 = [](u32 v) {
        if (v < 2) return v;
        u32 p = 1;
        while (p < v && p < TOP_BIT) p <<= 1;
        return p;
    };
    gcall<entry::gelib_tex_image>(ctx, 0u, pow2(w), pow2(h), w, address);
    gcall<entry::gelib_tex_mode>(ctx, indexed ? (sixteen ? 6u : 7u) : edram::PSM_8888, 0u, 0u, 0u);
    gcall<entry::gelib_tex_wrap>(ctx, 1u, 1u);
    gcall<entry::gelib_tex_offset>(ctx, 0.0f, 0.0f);
    const float s = entry::target_texture_scale.get();
    gcall<entry::gelib_tex_scale>(ctx, s, s);
    gcall<entry::gelib_tex_flush>(ctx);
}

GUEST_FUNCTION(gfx_set_target_texture_512, 0x08941698) {
    gcall<entry::gfx_set_target_texture>(ctx, ctx.a0(), 512u, 512u, 0u, 0u);
}

// a0 source width, a1 source height, a2 destination width, a3 destination height, t0 linear
// (byte), t1 x0, t2 y0: the source texture stretched onto the target in 64-texel strips.
GUEST_FUNCTION(gfx_blit_strips, 0x0894193C) {
    const u32 sw = ctx.a0(), sh = ctx.a1(), dw = ctx.a2(), dh = ctx.a3(), x0 = ctx.t1(), y0 = ctx.t2();
    const bool linear = (u8)ctx.t0() != 0;
    const float c = entry::strip_inverse_width.get(), limit = entry::strip_unsigned_limit.get();
    const float strips = c * u32_to_f32(sw);
    const u32 r = to_unsigned(strips, limit);
    if (r > post::MAX_STRIPS) {
        log_printf("gfx_blit_strips: %u strips for a source %u wide, not drawn", r, sw);
        return;
    }
    const u32 rest_src = sw - post::STRIP * r;
    const u32 q = to_unsigned(u32_to_f32(dw) / strips, limit);
    const u32 e = q * r;
    const u32 rest_dst = dw - e;
    gcall<entry::gelib_tex_filter>(ctx, linear ? 1u : 0u, linear ? 1u : 0u);
    gcall<entry::gelib_set_rect_params>(ctx, post::STRIP, sh & 0xFFFFu, q & 0xFFFFu, dh & 0xFFFFu);
    for (u32 i = 0; i < r; ++i)
        gcall<entry::gelib_draw_rect>(ctx, (i * q - x0) & 0xFFFFu, (0u - y0) & 0xFFFFu, 0u, (post::STRIP * i) & 0xFFFFu, 0u, 0u);
    if (rest_src == 0) return;
    gcall<entry::gelib_set_rect_params>(ctx, rest_src & 0xFFFFu, sh & 0xFFFFu, rest_dst & 0xFFFFu, dh & 0xFFFFu);
    gcall<entry::gelib_draw_rect>(ctx, (e - x0) & 0xFFFFu, (0u - y0) & 0xFFFFu, 0u, (post::STRIP * r) & 0xFFFFu, 0u, 0u);
}

// a0 ignored, a1 = EDRAM offset of the frame being drawn.
GUEST_FUNCTION(gfx_glow_pass, 0x0893FF68) {
    const u32 draw_offset = ctx.a1();
    if (entry::glow_enable.get() == 0 || entry::post_enable.get() == 0) return;
    const u32 size = entry::glow_size.get();
    // Halving from 128 never meets any other size, and the pass would not end.
    if (!post::glow_size_ok(size)) {
        if (!g_bad_size_logged) log_printf("gfx_glow_pass: glow size %u is not 128 halved, pass skipped", size);
        g_bad_size_logged = true;
        return;
    }
    gcall<entry::gfx_set_render_mode>(ctx, 1u, 0xFFFFFFFFu);
    gcall<entry::gfx_set_fragment_double>(ctx, 0u);
    Areas areas{entry::glow_area_a_address, entry::glow_area_b_address};
    set_area(ctx, areas.a, edram::WORK_1);
    set_area(ctx, areas.b, edram::WORK_2);
    const u32 frame = gsyscall<sys::sceGeEdramGetAddr>(ctx) + draw_offset;
    // The tables follow the knee of the first run only: nothing clears the ready flag, so a
    // strength a later level sets does not reach them.
    if (entry::glow_tables_ready.get() == 0) build_glow_tables(ctx);

    // Extract the marked pixels into A at 128 x 128.
    enable(ctx, ge_state::TEXTURE_2D);
    gcall<entry::gfx_set_stencil_test>(ctx, 0u);
    disable(ctx, ge_state::DEPTH_TEST);
    disable(ctx, ge_state::BLEND);
    disable(ctx, ge_state::ALPHA_TEST);
    gcall<entry::gfx_set_render_target>(ctx, get(areas.a, post::area_offset), post::GLOW_FULL, post::GLOW_FULL);
    gcall<entry::gfx_set_target_texture>(ctx, frame, 512u, 512u, 0u, 0u);
    gcall<entry::gelib_clear_color>(ctx, 0u);
    gcall<entry::gfx_set_clear_stencil>(ctx, 128u);
    gcall<entry::gelib_clear>(ctx, 3u);
    enable(ctx, ge_state::ALPHA_TEST);
    gcall<entry::gelib_alpha_func>(ctx, 2u, 254u, 0xFFu);
    gcall<entry::gfx_blit_strips>(ctx, 480u, 272u, post::GLOW_FULL, post::GLOW_FULL, 1u, 0u, 0u);
    disable(ctx, ge_state::ALPHA_TEST);

    u32 w = post::GLOW_FULL, h = post::GLOW_FULL;
    while (w != size) {
        gcall<entry::gfx_set_render_target>(ctx, areas.b_offset(), w / 2, h / 2);
        gcall<entry::gfx_set_target_texture>(ctx, areas.a_address(), w, h, 0u, 0u);
        gcall<entry::gfx_blit_strips>(ctx, w, h, w / 2, h / 2, 1u, 0u, 0u);
        areas.exchange();
        w /= 2;
        h /= 2;
    }

    // Tone: each channel looked up in its palette and summed into B.
    enable(ctx, ge_state::TEXTURE_2D);
    disable(ctx, ge_state::DEPTH_TEST);
    disable(ctx, ge_state::BLEND);
    gcall<entry::gfx_set_stencil_test>(ctx, 0u);
    gcall<entry::gfx_set_render_target>(ctx, areas.b_offset(), w, h);
    gcall<entry::gelib_clear_color>(ctx, 0xFF000000u);
    gcall<entry::gfx_set_clear_stencil>(ctx, 128u);
    gcall<entry::gelib_clear>(ctx, 3u);
    gcall<entry::gfx_set_target_texture>(ctx, areas.a_address(), w, h, 1u, 0u);
    enable(ctx, ge_state::BLEND);
    gcall<entry::gelib_blend_func>(ctx, 0u, 10u, 10u, 0xFFFFFFu, 0xFFFFFFu);
    const u32 tables[3] = {entry::glow_table_red, entry::glow_table_green, entry::glow_table_blue};
    for (u32 ch = 0; ch < 3; ++ch) {
        gcall<entry::gelib_clut_mode>(ctx, 3u, 8 * ch, 0xFFu, 0u);
        gcall<entry::gelib_clut_load>(ctx, 32u, tables[ch]);
        gcall<entry::gfx_blit_strips>(ctx, w, h, w, h, 1u, 0u, 0u);
    }
    areas.exchange();
    disable(ctx, ge_state::BLEND);

    while (w != post::GLOW_FULL) {
        gcall<entry::gfx_set_render_target>(ctx, areas.b_offset(), 2 * w, 2 * h);
        gcall<entry::gfx_set_target_texture>(ctx, areas.a_address(), w, h, 0u, 0u);
        gcall<entry::gfx_blit_strips>(ctx, w, h, 2 * w, 2 * h, 1u, 0u, 0u);
        areas.exchange();
        w *= 2;
        h *= 2;
    }

    // Add onto the frame where the stencil holds the mark.
    gcall<entry::gfx_set_stencil_op>(ctx, 0u, 0u, 2u);
    gcall<entry::gfx_set_stencil_func>(ctx, 3u, 254u, 0xFFu);
    gcall<entry::gfx_set_stencil_test>(ctx, 1u);
    enable(ctx, ge_state::COLOR_TEST);
    gcall<entry::gelib_color_func>(ctx, 3u, 0u, 0xFFFFFFu);
    gcall<entry::gfx_restore_screen_target>(ctx, draw_offset);
    gcall<entry::gfx_set_target_texture>(ctx, areas.a_address(), w, h, 0u, 0u);
    enable(ctx, ge_state::BLEND);
    gcall<entry::gelib_blend_func>(ctx, 0u, 10u, 10u, 0xFFFFFFFFu, 0xFFFFFFFFu);
    enable(ctx, ge_state::TEXTURE_2D);
    disable(ctx, ge_state::DEPTH_TEST);
    disable(ctx, ge_state::ALPHA_TEST);
    gcall<entry::gfx_blit_strips>(ctx, w, h, 480u, 272u, 1u, 0u, 0u);

    gcall<entry::gfx_set_stencil_test>(ctx, 0u);
    gcall<entry::gelib_alpha_func>(ctx, 3u, 0u, 0xFFu);
    disable(ctx, ge_state::COLOR_TEST);
    gcall<entry::gelib_tex_filter>(ctx, 7u, 1u);
    gcall<entry::gelib_tex_wrap>(ctx, 0u, 0u);
    gcall<entry::gfx_render_state_defaults>(ctx, entry::render_state_block);
}

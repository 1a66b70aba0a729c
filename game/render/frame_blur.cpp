// The frame-end blur: the picture still on display is laid over the new frame as a fan of ten
// vertices, its centre and rim blended with their own alphas. Long frames weaken it and very long
// ones skip it.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/shapes.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 FAN_VERTICES = 10, FAN_VERTEX_BYTES = 16, FAN_COLOUR = 4;
constexpr u32 VTYPE_FAN = 0x0080011Eu;  // 16-bit texture coordinates, 32-bit colour, screen positions
constexpr u32 PRIM_FAN = 5;
constexpr u32 WHITE_RGB = 0x00FFFFFFu;

// Rounded away from zero by the image's half constant, then truncated.
i32 rounded(float x) {
    const float h = entry::blur_half.get();
    return f32_to_i32(x > 0.0f ? x + h : x - h);
}

void depth_write_to(CpuContext& ctx, u8 on) {
    const u32 block = entry::render_state_block;
    if (get(block, rsb::depth_write) == on) return;
    set(block, rsb::depth_write, on);
    gcall<entry::gelib_depth_mask>(ctx, on != 0 ? 0u : 1u);
}
}  // namespace

GUEST_FUNCTION(gfx_frame_blur, 0x08944200) {
    const float strength = entry::blur_strength.get();
    if (entry::movie_hide_byte.get() == 0 || strength == 0.0f) return;
    const float t = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
    if (t >= entry::blur_time_limit.get()) return;
    const i32 c = rounded(entry::blur_centre_scale.get() * strength);
    const i32 r = rounded(entry::blur_rim_scale.get() * strength);
    const float t1 = entry::blur_time_1.get(), t2 = entry::blur_time_2.get(), base = entry::blur_base.get();
    i32 centre = c, rim = r;
    if (t <= t1) {
    } else if (t < t2) {
        centre = rounded(i32_to_f32(c) * (base - entry::blur_slope_1.get() * (t - t1)));
    } else {
        rim = rounded(entry::blur_rim_scale.get() * (base - entry::blur_slope_2.get() * (t - t2)));
    }
    // Only the low byte of each alpha reaches the colour word.
    for (u32 v = 0; v < FAN_VERTICES; ++v)
        wr32(entry::blur_fan + FAN_VERTEX_BYTES * v + FAN_COLOUR, WHITE_RGB | (u32)(v == 0 ? centre : rim) << 24);
    const u32 edram = gsyscall<sys::sceGeEdramGetAddr>(ctx);

    gcall<entry::gelib_disable>(ctx, ge_state::CULL_FACE);
    gcall<entry::gfx_set_lighting>(ctx, 0u);
    gcall<entry::gelib_disable>(ctx, ge_state::DEPTH_TEST);
    gcall<entry::gelib_enable>(ctx, ge_state::TEXTURE_2D);
    depth_write_to(ctx, 1);
    gcall<entry::gelib_tex_level_mode>(ctx, 1u, 0.0f);
    gcall<entry::gelib_tex_filter>(ctx, 7u, 1u);
    gcall<entry::gelib_tex_mode>(ctx, 3u, 0u, 0u, 0u);
    gcall<entry::gelib_tex_func>(ctx, 0u, 0u);
    gcall<entry::gelib_tex_wrap>(ctx, 1u, 1u);
    // Texture scale and offset go out only when the cached values differ (a NaN always does).
    const u32 scale = entry::tex_scale_cache, offset = entry::tex_offset_cache;
    if (base != get(scale, uvpair::u) || base != get(scale, uvpair::v)) {
        set(scale, uvpair::u, base);
        set(scale, uvpair::v, base);
        gcall<entry::gelib_tex_scale>(ctx, base, base);
    }
    if (get(offset, uvpair::u) != 0.0f || get(offset, uvpair::v) != 0.0f) {
        set(offset, uvpair::u, 0.0f);
        set(offset, uvpair::v, 0.0f);
        gcall<entry::gelib_tex_offset>(ctx, 0.0f, 0.0f);
    }
    gcall<entry::gelib_tex_image>(ctx, 0u, 512u, 512u, edram::STRIDE, edram + entry::display_show_buffer.get());
    gcall<entry::gelib_offset>(ctx, 0x710u, 0x778u);
    gcall<entry::gelib_viewport>(ctx, 2048u, 2048u, 480u, 272u);
    gcall<entry::gelib_scissor>(ctx, 0u, 0u, 480u, 272u);
    gcall<entry::gelib_enable>(ctx, ge_state::BLEND);
    gcall<entry::gelib_blend_func>(ctx, 0u, 2u, 3u, 0u, 0u);
    gcall<entry::gelib_alpha_func>(ctx, 1u, 0u, 0xFFu);
    gcall<entry::gelib_tex_level_mode>(ctx, 1u, 0.0f);
    gcall<entry::matlib_draw_array>(ctx, PRIM_FAN, VTYPE_FAN, FAN_VERTICES, 0u, entry::blur_fan);
    gcall<entry::gelib_enable>(ctx, ge_state::CULL_FACE);
    gcall<entry::gelib_enable>(ctx, ge_state::DEPTH_TEST);
    depth_write_to(ctx, 0);
    gcall<entry::gelib_tex_func>(ctx, 0u, 1u);
    gcall<entry::gelib_tex_level_mode>(ctx, 2u, 0.0f);
    gcall<entry::gelib_alpha_func>(ctx, 6u, 4u, 0xFFu);
    gcall<entry::gfx_render_state_defaults>(ctx, entry::render_state_block);
}

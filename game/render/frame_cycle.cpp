// One frame is one display list: the begin locks the device, opens the list in the current list
// buffer, clears and sets up the full-screen view; the end finishes the list, shows the last
// picture once the GE is idle, sends the new list and flips to the other buffer.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/frame_cycle.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 GPO_LIST_OVERFLOW = 0x20;
constexpr u32 STOP_SLEEP_US = 1000;
// Clear flags: depth and stencil in strips, and the same with the colour buffer.
constexpr u32 CLEAR_DEPTH_STENCIL = 0x16, CLEAR_ALL = 0x17;

void sleep_for_ever(CpuContext& ctx) {
    for (;;) gsyscall<sys::sceKernelDelayThreadCB>(ctx, STOP_SLEEP_US);
}
FrameOverflowStop g_overflow_stop = sleep_for_ever;

// The list buffer of the frame being built. The word only ever holds 0 or 1; keeping its low bit
// keeps a damaged word from placing the list outside the two buffers.
u32 list_buffer() { return entry::list_buffers + (entry::list_index.get() & 1u) * LIST_BUFFER_BYTES; }

// A fog colour channel scaled to a byte value, rounded away from zero.
i32 clear_channel(float c) {
    const float x = c * entry::clear_color_scale.get(), h = entry::clear_color_round.get();
    return f32_to_i32(x > 0.0f ? x + h : x - h);
}

u32 clear_colour() {
    const u32 f = entry::fog_settings;
    if (get(f, fog::on) == 0) return 0;
    const i32 a = clear_channel(get(f, fog::alpha)), b = clear_channel(get(f, fog::blue));
    const i32 g = clear_channel(get(f, fog::green)), r = clear_channel(get(f, fog::red));
    i32 v = guest_add_i32(guest_mul_i32(a, 256), b);
    v = guest_add_i32(guest_mul_i32(v, 256), g);
    return (u32)guest_add_i32(guest_mul_i32(v, 256), r);
}
}  // namespace

void gfx_set_frame_overflow_stop(FrameOverflowStop fn) { g_overflow_stop = fn != nullptr ? fn : sleep_for_ever; }

GUEST_FUNCTION(gfx_frame_begin, 0x08942A3C) {
    gcall<entry::gfx_device_lock>(ctx);
    gcall<entry::gelib_start>(ctx, 2u, list_buffer(), LIST_BUFFER_BYTES);
    gcall<entry::gelib_draw_buffer_list>(ctx, edram::PSM_8888, entry::display_draw_buffer.get(), edram::STRIDE);
    const u32 block = entry::render_state_block;
    if (get(block, rsb::depth_write) != 1) {
        set(block, rsb::depth_write, 1);
        gcall<entry::gelib_depth_mask>(ctx, 0u);
    }
    gcall<entry::gelib_clear_color>(ctx, clear_colour());
    gcall<entry::gelib_clear>(ctx, entry::movie_screen_flag.get() != 0 ? CLEAR_ALL : CLEAR_DEPTH_STENCIL);
    const u32 r = render_ctx_current();
    gcall<entry::gfx_set_view_matrix>(ctx, r + rctx::ROTATION, r);
    gcall<entry::gfx_set_projection>(ctx, 2.0f * get(r, rctx::half_angle_v), 0.0f);
    // A NaN on either side counts as a change.
    const float slope = entry::frame_tex_slope.get();
    if (slope != entry::tex_slope_cache.get()) {
        entry::tex_slope_cache.set(slope);
        gcall<entry::gelib_tex_slope>(ctx, slope);
    }
    gcall<entry::gfx_setup_fog>(ctx);
    gcall<entry::gfx_texcache_frame_begin>(ctx);
}

// Shows the last finished picture: waits for the GE, swaps the frame buffers, moves the GPO
// light, takes a requested screenshot and clears the per-frame counters.
GUEST_FUNCTION(gfx_present, 0x08942C50) {
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
    gcall<entry::display_buffers_reset>(ctx);
    if (entry::render_display_touch.get() != 0) gsyscall<sys::sceDisplayWaitVblankStartCB>(ctx);
    gsyscall<sys::sceKernelSetGPO>(ctx, 1u << (entry::frame_count.get() >> 2 & 3u));
    if (entry::screenshot_request.get() != 0) {
        gcall<entry::gfx_save_screenshot>(ctx);
        entry::screenshot_request.set(0);
    }
    gcall<entry::sprite_pool_counts_reset>(ctx);
    gcall<entry::fx_frame_word_reset>(ctx);
    gcall<entry::clip_strip_count_reset>(ctx);
}

GUEST_FUNCTION(gfx_end_frame, 0x08942DA4) {
    gcall<entry::gfx_texcache_frame_tick>(ctx);
    gcall<entry::gfx_frame_blur>(ctx);
    const u32 used = gcall<entry::gelib_list_bytes_used>(ctx);
    if (used > LIST_BUFFER_BYTES) {
        // The frame has overrun its list buffer: the game stops here for good.
        log_printf("gfx_end_frame: display list needs 0x%X bytes, its buffer holds 0x%X; stopping", used,
                   LIST_BUFFER_BYTES);
        gsyscall<sys::sceKernelSetGPO>(ctx, GPO_LIST_OVERFLOW);
        g_overflow_stop(ctx);
        return;
    }
    const u32 list = list_buffer();
    const u32 size = gcall<entry::gelib_send_list_tail>(ctx);
    const bool after = entry::display_present_after_send.get() != 0;
    if (!after) gcall<entry::gfx_present>(ctx);
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, list, size);
    gcall<entry::gelib_send_list>(ctx, 0u, list);
    if (after) gcall<entry::gfx_present>(ctx);
    entry::list_index.set(1u - (entry::list_index.get() & 1u));
    gcall<entry::gfx_device_unlock>(ctx);
}

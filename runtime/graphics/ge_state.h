// Records shared by the GE front end and both renderers: the render-state snapshot a primitive
// is drawn with, the screen-space vertex, and the queued primitive. The front end fills the
// per-flush tables; the software rasteriser and the GPU thread only read them while the
// flushing guest thread waits.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

// Render state of one primitive, derived from the GE register file at each drawing command.
// Plain words only (no host pointers), compared byte for byte to share snapshots.
struct GeDrawState {
    u32 fb_address;        // 0x04xxxxxx colour buffer
    u32 depth_address;     // 0x04xxxxxx depth buffer
    u32 fb_stride;         // pixels
    u32 depth_stride;      // pixels
    u32 fb_format;         // 0 RGB565, 1 RGBA5551, 2 RGBA4444, 3 RGBA8888
    u32 scissor_x1;
    u32 scissor_y1;
    u32 scissor_x2;
    u32 scissor_y2;
    u32 clear_mode;
    u32 clear_flags;       // bit 0 colour, 1 alpha, 2 depth
    u32 depth_test;
    u32 depth_func;
    u32 depth_write;
    u32 alpha_test;
    u32 alpha_func;
    u32 alpha_ref;
    u32 alpha_mask;
    u32 blend;
    u32 blend_src;
    u32 blend_dst;
    u32 blend_op;
    u32 blend_fix_a;       // 0x00BBGGRR
    u32 blend_fix_b;
    u32 texture;
    u32 tex_func;
    u32 tex_rgba;
    u32 tex_double;
    u32 tex_env_color;
    u32 rgb_write_mask;    // a set bit keeps the stored bit
    u32 alpha_write_mask;
    u32 fog_color;
    u32 fog;
    u32 shade_gouraud;
    u32 fast_write;
    u32 min_z;
    u32 max_z;
    u32 z_range_test;
    u32 tex_address;
    u32 tex_width;
    u32 tex_height;
    u32 tex_buf_width;     // texels, never 0
    u32 tex_format;        // 0-3 direct, 4-7 CLUT4/8/16/32, 8-10 DXT1/3/5
    u32 tex_swizzle;
    u32 tex_clamp_u;
    u32 tex_clamp_v;
    u32 tex_row_bytes;
    u32 tex_row_blocks;
    u32 tex_bpp_shift;
    u32 tex_width_mask;
    u32 tex_height_mask;
    u32 tex_mag_linear;
    u32 clut_format;
    u32 clut_shift;
    u32 clut_mask;
    u32 clut_offset;
    u32 clut[512];         // converted colours, 0xAABBGGRR
};
static_assert(offsetof(GeDrawState, z_range_test) == 37 * 4);
static_assert(offsetof(GeDrawState, clut_offset) == 55 * 4);
static_assert(offsetof(GeDrawState, clut) == 56 * 4);
static_assert(sizeof(GeDrawState) == (56 + 512) * 4);

// A vertex ready for rasterisation.
struct XformVertex {
    float x, y;   // screen pixels
    float z;      // 0..65535
    float w_inv;  // reciprocal of w (fixed at 1 for through-mode vertices, points, lines)
    float u, v;   // texels, already multiplied by w_inv
    float r, g, b, a;  // 0..255
    float fog;    // 0 all fog colour .. 1 no fog
};
static_assert(sizeof(XformVertex) == 11 * 4);

constexpr u32 RASTER_JOB_TRIANGLE = 0;
constexpr u32 RASTER_JOB_RECT = 1;

// One queued primitive. A rectangle uses v[0] and v[1] as opposite corners.
struct RasterJob {
    u32 kind;
    const GeDrawState* state;  // snapshot in this flush's state pool
    XformVertex v[3];
    XformVertex flat;  // colour source when shade_gouraud is 0
};

// Per-flush table sizes.
constexpr u32 GE_MAX_JOBS = 8192;
constexpr u32 GE_MAX_STATES = 512;

// ---- Texel fetch (shared by the software pipeline and the GPU texture cache) ------------------
// The texel at integer coordinates (addressing mode applied) as 0xAABBGGRR.
u32 tex_fetch(const GeDrawState& st, int x, int y);
// The filtered texel at float texel coordinates (nearest or bilinear by tex_mag_linear).
u32 tex_sample(const GeDrawState& st, float u, float v);

// ---- Renderer hand-off (filled by the rasteriser and GPU modules) -----------------------------
// Starts `count` band worker threads (called once by the GE registrar, 0 with the GPU renderer).
void raster_start_workers(u32 count);
// Draws one flush's jobs with the active renderer and returns when the drawing is complete
// (the GPU thread, with a software draw first while a frame dump is pending; or the band
// threads). The caller counts the flush and its time and resets the tables afterwards.
void ge_draw_jobs(const RasterJob* jobs, u32 count);

// GPU renderer: start-up (1: the OpenGL renderer runs), queued jobs, block transfers and guest
// writes into video memory the GPU copies must forget.
i32 gpu_init();
// Ends the renderer's thread after the command in hand: its context is deleted with every
// texture and target, the caches are emptied, and gpu_init may start it again (for a window
// started again meanwhile). Does nothing when gpu_init started no thread.
void gpu_shutdown();
void gpu_submit_jobs(const RasterJob* jobs, u32 count);
void gpu_block_transfer(u32 src, u32 src_bw, u32 src_x, u32 src_y, u32 dst, u32 dst_bw, u32 dst_x,
                        u32 dst_y, u32 width, u32 height, u32 bpp);
void gpu_invalidate(u32 address, u32 length);

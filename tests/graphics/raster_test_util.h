// Helpers for the software rasteriser tests: states as the GE front end would derive them,
// vertices, jobs, and VRAM readers.
#pragma once
#include <cstring>
#include <random>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/colour.h"
#include "runtime/graphics/ge_state.h"

namespace raster_test {

constexpr u32 VRAM = 0x04000000u;
constexpr u32 FB = VRAM;                 // colour buffer, stride 512
constexpr u32 DEPTH = VRAM + 0x110000u;  // depth buffer, stride 512
constexpr u32 TEX = 0x08900000u;         // textures in main memory

// A plain state: RGBA8888 colour buffer at FB with stride 512, depth at DEPTH, full scissor,
// nothing enabled, write masks open.
inline GeDrawState base_state() {
    GeDrawState st;
    std::memset(&st, 0, sizeof st);
    st.fb_address = FB;
    st.depth_address = DEPTH;
    st.fb_stride = 512;
    st.depth_stride = 512;
    st.fb_format = 3;
    st.scissor_x2 = 479;
    st.scissor_y2 = 271;
    st.depth_write = 1;
    st.shade_gouraud = 1;
    st.alpha_mask = 0xFF;
    st.max_z = 65535;
    st.tex_buf_width = 1;
    return st;
}

// The front end's fast-write rule.
inline void derive_fast_write(GeDrawState& st) {
    st.fast_write = !st.blend && !st.clear_mode && !st.rgb_write_mask && !st.fog &&
                    !st.alpha_write_mask && st.fb_format == 3;
}

// Texture fields as the front end derives them from format, size and buffer width.
inline void set_texture(GeDrawState& st, u32 addr, u32 format, u32 log_w, u32 log_h, u32 buf_w,
                        u32 swizzle = 0) {
    static const u32 bpp_shift[16] = {4, 4, 4, 5, 2, 3, 4, 5, 2, 3, 3, 3, 3, 3, 3, 3};
    st.texture = 1;
    st.tex_address = addr;
    st.tex_format = format;
    st.tex_width = 1u << log_w;
    st.tex_height = 1u << log_h;
    st.tex_buf_width = buf_w ? buf_w : 1;
    st.tex_swizzle = swizzle;
    st.tex_bpp_shift = bpp_shift[format & 15];
    const u32 bits = st.tex_buf_width << st.tex_bpp_shift;
    st.tex_row_bytes = bits >> 3;
    st.tex_row_blocks = bits < 128 ? 1 : bits >> 7;
    st.tex_width_mask = st.tex_width - 1;
    st.tex_height_mask = st.tex_height - 1;
}

inline XformVertex vert(float x, float y, float z, u32 rgba, float u = 0, float v = 0,
                        float w_inv = 1, float fog = 1) {
    return {x, y, z, w_inv, u * w_inv, v * w_inv, (float)(rgba & 0xFF), (float)((rgba >> 8) & 0xFF),
            (float)((rgba >> 16) & 0xFF), (float)(rgba >> 24), fog};
}

inline RasterJob tri(const GeDrawState* st, XformVertex a, XformVertex b, XformVertex c) {
    return {RASTER_JOB_TRIANGLE, st, {a, b, c}, c};
}
inline RasterJob rect(const GeDrawState* st, XformVertex a, XformVertex b) {
    return {RASTER_JOB_RECT, st, {a, b, b}, b};
}

inline u32 fb32(int x, int y, u32 base = FB, u32 stride = 512) { return rd32(base + (x + y * stride) * 4); }
inline u32 fb16(int x, int y, u32 base = FB, u32 stride = 512) { return rd16(base + (x + y * stride) * 2); }
inline u32 depth_at(int x, int y) { return rd16(DEPTH + (x + y * 512) * 2); }

// The colour buffer as 0xAABBGGRR words, 480 x 272 (16-bit formats widened).
inline std::vector<u32> read_picture(u32 fmt, u32 base = FB, u32 stride = 512) {
    std::vector<u32> out(480 * 272);
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x)
            out[y * 480 + x] = fmt == 3 ? fb32(x, y, base, stride) : rgb16_to_rgba(fmt, fb16(x, y, base, stride));
    return out;
}

inline void clear_vram() { std::memset(gptr(VRAM), 0, 0x200000); }

// A scene that exercises most of the pipeline: textured, blended, depth-tested triangles and
// rectangles of random sizes over the whole screen.
struct RandomScene {
    GeDrawState states[3];
    std::vector<RasterJob> jobs;
};
inline void make_random_scene(RandomScene& s, u32 seed, u32 count) {
    for (GeDrawState& st : s.states) st = base_state();
    s.states[0].depth_test = 1, s.states[0].depth_func = 4;  // less, write
    derive_fast_write(s.states[0]);
    GeDrawState& bl = s.states[1];
    bl.depth_test = 1, bl.depth_func = 7, bl.depth_write = 0;
    bl.blend = 1, bl.blend_src = 2, bl.blend_dst = 3;
    set_texture(bl, TEX, 3, 4, 4, 16);
    bl.tex_rgba = 1, bl.tex_mag_linear = 1;
    GeDrawState& fg = s.states[2];
    fg.fog = 1, fg.fog_color = 0x203040, fg.alpha_test = 1, fg.alpha_func = 6, fg.alpha_ref = 0x30;
    std::mt19937 rng(seed);
    auto f = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (u32 i = 0; i < count; ++i) {
        const GeDrawState* st = &s.states[rng() % 3];
        const float cx = f(-20, 500), cy = f(-20, 290), r = f(1, 60);
        auto v = [&] {
            return vert(cx + f(-r, r), cy + f(-r, r), f(0, 65535), (u32)rng(), f(0, 32), f(0, 32), f(0.2f, 2), f(0, 1));
        };
        if (rng() % 5 == 0) s.jobs.push_back(rect(st, v(), v()));
        else s.jobs.push_back(tri(st, v(), v(), v()));
    }
    for (u32 i = 0; i < 16 * 16; ++i) wr32(TEX + 4 * i, i * 0x01030507u);
}


}  // namespace raster_test

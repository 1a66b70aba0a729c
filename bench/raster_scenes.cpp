// The rasteriser benchmark's scenes; see raster_scenes.h.
#include "bench/raster_scenes.h"
#include <cmath>
#include <random>
#include "runtime/core/guest_memory.h"
#include "tests/graphics/raster_test_util.h"

using namespace raster_test;

// Builds four fixed drawing workloads from one random generator and textures it first writes to
// guest memory. Each block fills in states[0], makes its jobs from that state and adds the pixels
// it expects to touch to the scene's fragment count. The blocks share the generator, so an extra
// draw in one changes the scenes after it. These names are indexed by scene id and must keep the
// enum's order.
const char* const RASTER_SCENE_NAMES[RASTER_SCENE_COUNT] = {"sprites", "clut8_tris", "overdraw", "typical_frame"};

namespace {

// Half the absolute cross product of the two edges from v[0], so winding does not matter: (0,0),
// (10,0), (0,10) gives 50. Neither screen edges nor the depth test reduce it.
float tri_area(const RasterJob& j) {
    return std::fabs((j.v[1].x - j.v[0].x) * (j.v[2].y - j.v[0].y) - (j.v[2].x - j.v[0].x) * (j.v[1].y - j.v[0].y)) / 2;
}

}  // namespace

void build_raster_scenes(RasterScene (&scenes)[RASTER_SCENE_COUNT]) {
    // Made afresh: a scene built again (each run of a benchmark) holds its jobs once.
    for (RasterScene& s : scenes) s = RasterScene{};
    // The constant seed makes each build repeat the same sequence of draws.
    std::mt19937 rng(42);
    auto f = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // A 64 x 64 RGBA8888 texture and a 64 x 64 CLUT8 texture with a 16-bit palette.
    for (u32 i = 0; i < 64 * 64; ++i) wr32(TEX + 4 * i, (u32)rng() | 0x80000000u);
    // The first texture takes 64 * 64 * 4 = 0x4000 bytes, so this offset leaves the two apart.
    constexpr u32 TEX8 = TEX + 0x10000;
    for (u32 i = 0; i < 64 * 64; ++i) wr8(TEX8 + i, (u8)rng());

    {  // Full-screen pass of 16 x 16 textured, blended sprites.
        RasterScene& s = scenes[SCENE_SPRITES];
        GeDrawState& st = s.states[0] = base_state();
        set_texture(st, TEX, 3, 6, 6, 64);
        st.tex_rgba = 1, st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
        for (int y = 0; y < 272; y += 16)
            for (int x = 0; x < 480; x += 16) {
                // A start of at most 47 keeps the far edge, u + 16, at 63 or less, inside the
                // 64-texel texture.
                const float u = (float)(rng() % 48), v = (float)(rng() % 48);
                s.jobs.push_back(rect(&st, vert((float)x, (float)y, 0, 0xFFFFFFFF, u, v),
                                      vert((float)x + 16, (float)y + 16, 0, 0xFFFFFFFF, u + 16, v + 16)));
                // 30 columns by 17 rows of 256 pixels make 130,560, exactly one screen.
                s.fragments += 256;
            }
    }
    {  // 8192 small depth-tested CLUT8 triangles.
        RasterScene& s = scenes[SCENE_CLUT8_TRIS];
        GeDrawState& st = s.states[0] = base_state();
        set_texture(st, TEX8, 5, 6, 6, 64);
        st.clut_format = 0, st.clut_mask = 0xFF, st.depth_test = 1, st.depth_func = 5;
        for (u32 i = 0; i < 512; ++i) st.clut[i] = (u32)rng() | 0xFF000000u;
        derive_fast_write(st);
        for (int i = 0; i < 8192; ++i) {
            // With offsets of up to 6, corners reach from -2 to 482 across and -2 to 274 down, so
            // some triangles cross the screen's edge.
            const float cx = f(4, 476), cy = f(4, 268);
            auto v = [&] { return vert(cx + f(-6, 6), cy + f(-6, 6), f(0, 65535), (u32)rng(), f(0, 64), f(0, 64)); };
            s.jobs.push_back(tri(&st, v(), v(), v()));
            s.fragments += tri_area(s.jobs.back());
        }
    }
    {  // Heavy overdraw: eight full-screen blended Gouraud layers.
        RasterScene& s = scenes[SCENE_OVERDRAW];
        GeDrawState& st = s.states[0] = base_state();
        st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
        for (int layer = 0; layer < 8; ++layer) {
            auto c = [&] { return ((u32)rng() & 0xFFFFFF) | 0x80000000u; };
            // Both triangles use the same b and d, so position and colour agree along the shared
            // diagonal.
            const XformVertex a = vert(0, 0, 0, c()), b = vert(480, 0, 0, c()), d = vert(0, 272, 0, c()), e = vert(480, 272, 0, c());
            s.jobs.push_back(tri(&st, a, b, d));
            s.jobs.push_back(tri(&st, b, e, d));
            s.fragments += 480 * 272;
        }
    }
    {  // A typical frame: about 5,000 small textured, blended, depth-tested triangles.
        RasterScene& s = scenes[SCENE_TYPICAL];
        GeDrawState& st = s.states[0] = base_state();
        set_texture(st, TEX, 3, 6, 6, 64);
        st.tex_rgba = 1, st.blend = 1, st.blend_src = 2, st.blend_dst = 3, st.depth_test = 1, st.depth_func = 5;
        for (int i = 0; i < 5000; ++i) {
            const float cx = f(8, 472), cy = f(8, 264);
            auto v = [&] {
                return vert(cx + f(-10, 10), cy + f(-10, 10), f(0, 65535), (u32)rng() | 0xC0000000u, f(0, 64), f(0, 64));
            };
            s.jobs.push_back(tri(&st, v(), v(), v()));
            s.fragments += tri_area(s.jobs.back());
        }
    }
}

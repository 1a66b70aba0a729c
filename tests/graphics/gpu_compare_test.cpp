// The OpenGL renderer against the software rasteriser: each scene is drawn by both from the same
// raster jobs (software into guest VRAM, OpenGL into its render target, read back) and compared
// pixel by pixel. At scale 1 a pixel passes when it is near the software pixel at its own
// position or at one of the eight neighbours (edge coverage and interpolation round a little
// differently); at higher scales each guest pixel is the average of its block and must lie in
// the range its software neighbourhood spans. A few isolated misses are allowed.
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/gpu_test_util.h"
#include "tests/graphics/raster_test_util.h"

namespace graphics_gpu_compare_test {
namespace {

namespace {

namespace rt = raster_test;

struct SceneBuilder {
    std::deque<GeDrawState> states;
    std::vector<RasterJob> jobs;
    std::mt19937 rng{7};

    float f(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    GeDrawState& state() {
        states.push_back(rt::base_state());
        return states.back();
    }
    // Clear-mode rectangle over the whole screen: colour, alpha and depth.
    void clear(u32 rgba, float z) {
        GeDrawState& c = state();
        c.clear_mode = 1, c.clear_flags = 7;
        jobs.push_back(rt::rect(&c, rt::vert(0, 0, z, rgba), rt::vert(480, 272, z, rgba)));
    }
    // Two triangles over the whole screen with corner colours.
    void background(const GeDrawState& st, u32 c0, u32 c1, u32 c2, u32 c3, float z = 0) {
        jobs.push_back(rt::tri(&st, rt::vert(0, 0, z, c0), rt::vert(480, 0, z, c1), rt::vert(0, 272, z, c2)));
        jobs.push_back(rt::tri(&st, rt::vert(480, 0, z, c1), rt::vert(480, 272, z, c3), rt::vert(0, 272, z, c2)));
    }
    // Random overlapping triangles with random colours, depths and texture coordinates. Textured
    // ones keep uv_max small enough that texels are magnified: a minified noise texture samples
    // texels at higher scales that the scale-1 picture never shows.
    void random_tris(const GeDrawState& st, int n, bool perspective = false, u32 alpha_lo = 0, u32 alpha_hi = 255,
                     float uv_max = 64) {
        for (int i = 0; i < n; ++i) {
            const float cx = f(40, 440), cy = f(40, 230);
            // One draw after another: as arguments of one call, the draws would come in an order
            // each compiler picks for itself, and the scene would differ between builds.
            auto v = [&] {
                const u32 a = alpha_lo + (u32)rng() % (alpha_hi - alpha_lo + 1);
                const float fog = f(0, 1);
                const float w_inv = perspective ? f(0.4f, 1.0f) : 1.0f;
                const float tv = f(0, uv_max);
                const float tu = f(0, uv_max);
                const u32 rgb = (u32)rng() & 0xFFFFFF;
                const float z = f(1000, 64000);
                const float y = cy + f(-60, 60);
                const float x = cx + f(-80, 80);
                return rt::vert(x, y, z, rgb | a << 24, tu, tv, w_inv, fog);
            };
            const XformVertex c = v();
            const XformVertex b = v();
            const XformVertex a = v();
            jobs.push_back(rt::tri(&st, a, b, c));
        }
    }
    // An axis-aligned textured sprite with texels one to one.
    void sprite(const GeDrawState& st, float x, float y, float w, float h) {
        jobs.push_back(rt::rect(&st, rt::vert(x, y, 0, 0xFFFFFFFF, 0, 0), rt::vert(x + w, y + h, 0, 0xFFFFFFFF, w, h)));
    }
};

// Texture data somewhere in main memory, written from a seeded generator.
constexpr u32 TEX_A = rt::TEX;
constexpr u32 TEX_B = rt::TEX + 0x40000;

void fill_random(u32 addr, u32 bytes, u32 seed) {
    std::mt19937 r(seed);
    for (u32 i = 0; i < bytes; i += 4) wr32(addr + i, (u32)r());
}

// A palette of 256 colours with varied alpha.
void set_palette(GeDrawState& st, u32 seed) {
    std::mt19937 r(seed);
    st.clut_format = 3;
    st.clut_mask = 0xFF;
    for (u32 i = 0; i < 512; ++i) st.clut[i] = (u32)r() | 0x40000000u;
}

struct Scene {
    const char* name;
    std::function<void(SceneBuilder&)> build;
};

const Scene SCENES[] = {
    {"shading_and_depth",
     [](SceneBuilder& s) {
         s.clear(0xFF000000u, 65535);
         GeDrawState& bg = s.state();
         bg.depth_test = 1, bg.depth_func = 1;
         s.background(bg, 0xFF2040FFu, 0xFF40FF20u, 0xFFFF4020u, 0xFF808080u, 60000);
         GeDrawState& less = s.state();
         less.depth_test = 1, less.depth_func = 4;
         rt::derive_fast_write(less);
         s.random_tris(less, 14, true);
         GeDrawState& flat = s.state();
         flat.depth_test = 1, flat.depth_func = 7, flat.depth_write = 0, flat.shade_gouraud = 0;
         s.random_tris(flat, 5);
     }},
    {"blend",
     [](SceneBuilder& s) {
         s.clear(0x00000000u, 0);
         GeDrawState& bg = s.state();
         s.background(bg, 0x20FF2000u, 0x9000FF80u, 0xE02080FFu, 0x60C0C0C0u);
         // Every state draws overlapping triangles, so blends that read the destination must see
         // what the earlier triangles of the same flush wrote.
         const struct {
             u32 src, dst, op, fa, fb;
         } modes[] = {
             {2, 3, 0, 0, 0},               // the usual transparency
             {10, 10, 0, 0x406080, 0x804020},  // fixed colours
             {0, 1, 0, 0, 0},               // destination and source colours as factors
             {8, 10, 0, 0, 0x505050},       // doubled destination alpha
             {2, 9, 0, 0, 0},               // doubled inverse destination alpha
             {6, 7, 0, 0, 0},               // doubled source alphas, destination factor above one
             {10, 6, 2, 0x808080, 0},       // reverse subtract with a doubled destination factor
             {6, 3, 1, 0, 0},               // doubled source factor, then subtract
             {2, 3, 5, 0, 0},               // absolute difference
             {4, 5, 4, 0, 0},               // maximum
         };
         for (const auto& m : modes) {
             GeDrawState& b = s.state();
             b.blend = 1, b.blend_src = m.src, b.blend_dst = m.dst, b.blend_op = m.op;
             b.blend_fix_a = m.fa, b.blend_fix_b = m.fb;
             s.random_tris(b, 3, false, 0x40, 0xF0);
         }
     }},
    {"clut_textures",
     [](SceneBuilder& s) {
         s.clear(0xFF101010u, 0);
         fill_random(TEX_A, 64 * 64, 11);
         fill_random(TEX_B, 64 * 64, 12);
         // CLUT4, unswizzled, modulate; CLUT8 swizzled, replace with its alpha; CLUT8 with a
         // shifted, masked and offset index, decal.
         GeDrawState& c4 = s.state();
         rt::set_texture(c4, TEX_A, 4, 6, 6, 64);
         set_palette(c4, 21);
         c4.tex_func = 0, c4.tex_rgba = 1;
         s.random_tris(c4, 4, true, 0, 255, 16);
         GeDrawState& c8 = s.state();
         rt::set_texture(c8, TEX_B, 5, 6, 6, 64, 1);
         set_palette(c8, 22);
         c8.tex_func = 3, c8.tex_rgba = 1;
         s.sprite(c8, 300, 20, 64, 64);
         s.random_tris(c8, 3, false, 0, 255, 16);
         GeDrawState& idx = s.state();
         rt::set_texture(idx, TEX_B, 5, 5, 5, 64);
         set_palette(idx, 23);
         idx.clut_shift = 2, idx.clut_mask = 0x1F, idx.clut_offset = 0x40;
         idx.tex_func = 1, idx.tex_rgba = 1;
         s.sprite(idx, 380, 150, 64, 64);
     }},
    {"dxt_textures",
     [](SceneBuilder& s) {
         s.clear(0xFF302010u, 0);
         // Random block data: every colour code, both DXT1 block modes and every alpha code occur.
         const u32 fmts[] = {8, 9, 10};
         for (int i = 0; i < 3; ++i) {
             const u32 addr = rt::TEX + 0x10000u * (u32)i;
             fill_random(addr, 64 * 64, 31 + (u32)i);
             GeDrawState& t = s.state();
             rt::set_texture(t, addr, fmts[i], 6, 6, 64);
             t.tex_func = 3, t.tex_rgba = 1;
             s.sprite(t, 20.0f + 100.0f * (float)i, 20, 64, 64);
             GeDrawState& m = s.state();
             rt::set_texture(m, addr, fmts[i], 6, 6, 64);
             m.tex_func = 0, m.tex_rgba = 1;
             m.blend = 1, m.blend_src = 2, m.blend_dst = 3;
             s.random_tris(m, 2, true, 0, 255, 16);
         }
     }},
    {"alpha_test_fog_and_masks",
     [](SceneBuilder& s) {
         s.clear(0x80404040u, 0);
         GeDrawState& bg = s.state();
         s.background(bg, 0x11FF2000u, 0x2200FF80u, 0x332080FFu, 0x44FFFFFFu);
         GeDrawState& t = s.state();
         rt::set_texture(t, TEX_A, 3, 5, 5, 32);
         fill_random(TEX_A, 32 * 32 * 4, 41);
         t.tex_func = 0, t.tex_rgba = 1;
         t.alpha_test = 1, t.alpha_func = 6, t.alpha_ref = 0x80;
         s.random_tris(t, 4, true, 255, 255, 12);
         GeDrawState& fog = s.state();
         fog.fog = 1, fog.fog_color = 0x4080C0;
         s.random_tris(fog, 5);
         GeDrawState& g = s.state();
         g.rgb_write_mask = 0x00FF00;  // keeps the stored green
         g.alpha_write_mask = 0xFF;
         s.random_tris(g, 4);
     }},
};
constexpr int SCENE_COUNT = (int)(sizeof SCENES / sizeof SCENES[0]);

int scene_index(const char* name) {
    for (int i = 0; i < SCENE_COUNT; ++i)
        if (std::string(SCENES[i].name) == name) return i;
    return 0;
}

struct Param {
    int scene;
    int scale;
};

class GpuMatchesSoftware : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { START_RENDERER_OR_SKIP(GetParam().scale); }
};

// Counts the guest pixels of the GPU picture that match no software pixel nearby.
int count_misses(const gpu_test::Picture& gpu, const std::vector<u32>& sw, int tol, std::string* first) {
    int misses = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) {
            const u32 got = gpu.at(x, y);
            bool ok = false;
            int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= 480 || ny >= 272) continue;
                    const u32 want = sw[(size_t)ny * 480 + nx];
                    ok = gpu_test::near_rgba(got, want, tol);
                    for (int k = 0; k < 4; ++k) {
                        const int c = (int)((want >> (8 * k)) & 0xFF);
                        lo[k] = std::min(lo[k], c);
                        hi[k] = std::max(hi[k], c);
                    }
                }
            if (!ok && gpu.scale > 1) {
                // An averaged block at an edge mixes the colours on both sides of it.
                ok = true;
                for (int k = 0; k < 4; ++k) {
                    const int c = (int)((got >> (8 * k)) & 0xFF);
                    if (c < lo[k] - tol || c > hi[k] + tol) ok = false;
                }
            }
            if (!ok && misses++ == 0) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "first miss at (%d, %d): gpu %08X, software %08X", x, y, got,
                              sw[(size_t)y * 480 + x]);
                *first = buf;
            }
        }
    return misses;
}

}  // namespace

TEST_P(GpuMatchesSoftware, SameSceneSamePicture) {
    const Scene& scene = SCENES[GetParam().scene];
    SCOPED_TRACE(scene.name);
    SceneBuilder s;
    rt::clear_vram();
    scene.build(s);
    // OpenGL first: its target starts from the cleared guest frame buffer.
    gpu_submit_jobs(s.jobs.data(), (u32)s.jobs.size());
    raster_band_threads(s.jobs.data(), (u32)s.jobs.size(), 0, 1);
    const std::vector<u32> sw = rt::read_picture(3);
    const gpu_test::Picture gpu = gpu_test::read(rt::FB);
    ASSERT_EQ(gpu.rb.width, 512 * gpu.scale);
    std::string first;
    const int misses = count_misses(gpu, sw, 4, &first);
    EXPECT_LE(misses, 60) << first;
    // Both drew a varied picture, not one colour.
    int changes = 0;
    for (size_t i = 1; i < sw.size(); ++i) changes += sw[i] != sw[i - 1];
    EXPECT_GT(changes, 2000);
}

namespace {
std::vector<Param> params() {
    std::vector<Param> out;
    for (int scale : {1, 2})
        for (int i = 0; i < SCENE_COUNT; ++i) out.push_back({i, scale});
    // The largest internal resolutions for the scenes with the most per-pixel work.
    out.push_back({scene_index("blend"), 4});
    out.push_back({scene_index("dxt_textures"), 8});
    return out;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Scenes, GpuMatchesSoftware, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param>& i) {
                             return std::string(SCENES[i.param.scene].name) + "_x" + std::to_string(i.param.scale);
                         });

// ---- the flush's GPU path ----------------------------------------------------------------------

// With the OpenGL renderer active a flush goes to the GPU thread only; while a frame dump is
// pending it is drawn by the software rasteriser into guest memory first as well, so both dumps
// show the same frame.
TEST(GpuFlushPath, SoftwareDrawsTooOnlyWhileADumpIsPending) {
    START_RENDERER_OR_SKIP(2);
    vblank_reset();
    rt::clear_vram();
    GeDrawState plain = rt::base_state();
    GeDrawState blended = rt::base_state();
    blended.blend = 1, blended.blend_src = 8, blended.blend_dst = 10, blended.blend_fix_b = 0x404040;
    const std::vector<RasterJob> first = {rt::rect(&plain, rt::vert(0, 0, 0, 0x802040C0u), rt::vert(64, 64, 0, 0x802040C0u))};
    const std::vector<RasterJob> second = {
        rt::rect(&blended, rt::vert(16, 16, 0, 0xFF60A020u), rt::vert(48, 48, 0, 0xFF60A020u))};

    ge_draw_jobs(first.data(), (u32)first.size());
    EXPECT_EQ(rt::fb32(20, 20), 0u);  // guest memory untouched
    EXPECT_TRUE(gpu_test::near_rgba(gpu_test::read(rt::FB).at(20, 20), 0x802040C0u, 1));

    // An F8 press is picked up by the next vblank tick (one per period of the kernel clock).
    window_input.dump_request.store(1);
    for (int i = 0; i < 2000 && !vblank_dump_pending(); ++i) {
        vblank_tick();
        host_sleep_us(1000);
    }
    ASSERT_TRUE(vblank_dump_pending());

    // The software draw of the second flush blends over what guest memory holds (nothing there:
    // the first flush went to the GPU only); the GPU blends over its own first picture.
    ge_draw_jobs(second.data(), (u32)second.size());
    const u32 sw = rt::fb32(20, 20), sw_outside = rt::fb32(8, 8);
    EXPECT_EQ(sw_outside, 0u);
    EXPECT_EQ(sw, 0u);  // destination alpha 0 and colour 0: source factor 0, nothing added
    const gpu_test::Picture p = gpu_test::read(rt::FB);
    // Source: 2 × 0x80 alpha doubles the colour; destination: 0x40 of the stored colour.
    auto mul = [](u32 a, u32 b) { return (a * b + ((a * b) >> 8) + 1) >> 8; };
    u32 want = 0x80000000u;
    const u32 src[3] = {0x20, 0xA0, 0x60}, dst[3] = {0xC0, 0x40, 0x20};
    for (int k = 0; k < 3; ++k) want |= std::min(255u, mul(2 * 0x80, src[k]) + mul(0x40, dst[k])) << (8 * k);
    EXPECT_TRUE(gpu_test::near_rgba(p.at(20, 20), want, 1));
    EXPECT_TRUE(gpu_test::near_rgba(p.at(8, 8), 0x802040C0u, 1));

    // Both flushes in one, over cleared guest memory: the software picture is the GPU's.
    rt::clear_vram();
    const std::vector<RasterJob> both = {first[0], second[0]};
    ge_draw_jobs(both.data(), (u32)both.size());
    EXPECT_EQ(rt::fb32(20, 20), want);
    EXPECT_EQ(rt::fb32(8, 8), 0x802040C0u);
}

}  // namespace
}  // namespace graphics_gpu_compare_test

// Small scenes drawn by the software rasteriser through the real flush and by Mesa llvmpipe
// through plain OpenGL, compared pixel by pixel. Both take triangle vertices on the 1/16-pixel
// grid and cover pixel centres with a top-left rule, but they round blends and interpolation
// differently, so a pixel passes when it is within the channel tolerance of the reference at
// its own position or at one of its eight neighbours; a handful of isolated misses is allowed.
#include <gtest/gtest.h>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"
#include "tests/support/gl_reference.h"

using namespace raster_test;

namespace {

struct SceneBuilder {
    u32 fb_format = 3;
    std::deque<GeDrawState> states;
    std::vector<RasterJob> jobs;
    std::mt19937 rng{1};

    float f(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    GeDrawState& state() {
        states.push_back(base_state());
        states.back().fb_format = fb_format;
        return states.back();
    }
    // A full-screen two-triangle background with corner colours.
    void background(const GeDrawState& st, u32 c0, u32 c1, u32 c2, u32 c3, float z = 0) {
        jobs.push_back(tri(&st, vert(0, 0, z, c0), vert(480, 0, z, c1), vert(0, 272, z, c2)));
        jobs.push_back(tri(&st, vert(480, 0, z, c1), vert(480, 272, z, c3), vert(0, 272, z, c2)));
    }
    // Random triangles of moderate size with random colours, depths and texture coordinates.
    void random_tris(const GeDrawState& st, int n, bool perspective = false, u32 alpha_lo = 0, u32 alpha_hi = 255) {
        for (int i = 0; i < n; ++i) {
            const float cx = f(30, 450), cy = f(30, 240);
            auto v = [&] {
                const u32 a = alpha_lo + (u32)rng() % (alpha_hi - alpha_lo + 1);
                return vert(cx + f(-90, 90), cy + f(-70, 70), f(1000, 64000), ((u32)rng() & 0xFFFFFF) | a << 24,
                            f(0, 64), f(0, 64), perspective ? f(0.3f, 1.0f) : 1.0f, f(0, 1));
            };
            jobs.push_back(tri(&st, v(), v(), v()));
        }
    }
};

// A 32 x 32 RGBA8888 texture at TEX: coloured checks with an alpha ramp.
void put_texture(GeDrawState& st) {
    set_texture(st, TEX, 3, 5, 5, 32);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const u32 check = ((x / 4) ^ (y / 4)) & 1;
            const u32 rgb = check ? 0xF0C020u : 0x2040E0u + x * 4;
            wr32(TEX + (y * 32 + x) * 4, rgb | (x * 8 + 4) << 24);
        }
}

struct Scene {
    const char* name;
    u32 fb_format;
    std::function<void(SceneBuilder&)> build;
};

const Scene SCENES[] = {
    {"depth", 3,
     [](SceneBuilder& s) {
         GeDrawState& d = s.state();
         d.depth_test = 1, d.depth_func = 4;
         derive_fast_write(d);
         s.random_tris(d, 14);
         GeDrawState& ge = s.state();
         ge.depth_test = 1, ge.depth_func = 7, ge.depth_write = 0;
         s.random_tris(ge, 6);
     }},
    {"blend", 3,
     [](SceneBuilder& s) {
         GeDrawState& bg = s.state();
         s.background(bg, 0x40FF2000, 0x4000FF80, 0x402080FF, 0x40FFFFFF);
         const struct { u32 src, dst, op, fa, fb; } modes[] = {
             {2, 3, 0, 0, 0}, {10, 10, 0, 0xFFFFFF, 0xFFFFFF}, {0, 0, 0, 0, 0}, {4, 5, 0, 0, 0},
             {2, 10, 2, 0, 0xFFFFFF}, {10, 10, 3, 0xFFFFFF, 0xFFFFFF}, {10, 10, 4, 0xFFFFFF, 0xFFFFFF},
             {10, 3, 1, 0x808080, 0},
         };
         for (const auto& m : modes) {
             GeDrawState& b = s.state();
             b.blend = 1, b.blend_src = m.src, b.blend_dst = m.dst, b.blend_op = m.op;
             b.blend_fix_a = m.fa, b.blend_fix_b = m.fb;
             s.random_tris(b, 3);
         }
     }},
    {"texture", 3,
     [](SceneBuilder& s) {
         for (u32 func : {0u, 1u, 3u, 4u}) {
             GeDrawState& t = s.state();
             put_texture(t);
             t.tex_func = func, t.tex_rgba = 1;
             derive_fast_write(t);
             s.random_tris(t, 4, true);
         }
         GeDrawState& r = s.state();  // a sprite with texels one to one
         put_texture(r);
         r.tex_func = 3, r.tex_rgba = 1;
         s.jobs.push_back(rect(&r, vert(400, 200, 0, 0xFFFFFFFF, 0, 0), vert(464, 264, 0, 0xFFFFFFFF, 64, 64)));
     }},
    {"alpha test and fog", 3,
     [](SceneBuilder& s) {
         GeDrawState& bg = s.state();
         s.background(bg, 0xFF101010, 0xFF303030, 0xFF505050, 0xFF707070);
         GeDrawState& t = s.state();
         put_texture(t);
         t.tex_func = 0, t.tex_rgba = 1;
         t.alpha_test = 1, t.alpha_func = 6, t.alpha_ref = 0x80;
         s.random_tris(t, 5, true, 255, 255);
         GeDrawState& fog = s.state();
         fog.fog = 1, fog.fog_color = 0x4080C0;
         s.random_tris(fog, 6);
     }},
    {"clear mode", 3,
     [](SceneBuilder& s) {
         GeDrawState& bg = s.state();
         s.background(bg, 0x80FF0000, 0x8000FF00, 0x800000FF, 0x80FFFFFF, 30000);
         GeDrawState& colour_only = s.state();
         colour_only.clear_mode = 1, colour_only.clear_flags = 1;
         s.random_tris(colour_only, 3);
         GeDrawState& all = s.state();
         all.clear_mode = 1, all.clear_flags = 7;
         s.jobs.push_back(rect(&all, vert(20, 20, 0, 0), vert(200, 120, 20000, 0xC0336699)));
         // Depth written by the clear decides what this draws.
         GeDrawState& d = s.state();
         d.depth_test = 1, d.depth_func = 4, d.depth_write = 0;
         s.jobs.push_back(rect(&d, vert(0, 0, 0, 0), vert(480, 272, 25000, 0xFF00FFFF)));
     }},
    {"write masks", 3,
     [](SceneBuilder& s) {
         GeDrawState& bg = s.state();
         s.background(bg, 0x11FF2000, 0x2200FF80, 0x332080FF, 0x44FFFFFF);
         GeDrawState& g = s.state();
         g.rgb_write_mask = 0x00FF00;
         s.random_tris(g, 4);
         GeDrawState& a = s.state();
         a.alpha_write_mask = 0xFF, a.rgb_write_mask = 0xFF0000;
         s.random_tris(a, 4);
     }},
};

void scene_with_format(SceneBuilder& s, u32 fmt) {
    s.fb_format = fmt;
    GeDrawState& bg = s.state();
    s.background(bg, 0xFFFF2000, 0x0000FF80, 0x802080FF, 0x40FFFFFF);
    GeDrawState& d = s.state();
    d.depth_test = 1, d.depth_func = 5;
    s.random_tris(d, 6);
    GeDrawState& b = s.state();
    b.blend = 1, b.blend_src = 2, b.blend_dst = 3;
    s.random_tris(b, 6);
}

// Compares the two pictures in the units of the frame-buffer format; returns the misses.
int compare(const std::vector<u32>& ours, const std::vector<u32>& ref, u32 fmt, std::string* first) {
    // Per channel: rounding slack for RGBA8888; two steps of the stored field for the 16-bit
    // formats, where every blended layer re-reads a narrowed destination.
    static const int tol[4][4] = {{18, 10, 18, 0}, {18, 18, 18, 0}, {36, 36, 36, 36}, {4, 4, 4, 4}};
    auto near = [&](u32 a, u32 b) {
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs((int)((a >> (8 * c)) & 0xFF) - (int)((b >> (8 * c)) & 0xFF));
            if (fmt == 1 && c == 3 ? d > 0 : d > tol[fmt][c]) return false;
        }
        return true;
    };
    int misses = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) {
            const u32 mine = ours[y * 480 + x];
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= 480 || ny >= 272) continue;
                    ok = near(mine, ref[ny * 480 + nx]);
                }
            if (!ok && misses++ == 0 && first) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "first miss at (%d, %d): ours %08X, llvmpipe %08X", x, y, mine,
                              ref[y * 480 + x]);
                *first = buf;
            }
        }
    return misses;
}

void run_scene(const char* name, u32 fmt, const std::function<void(SceneBuilder&)>& build) {
    SCOPED_TRACE(name);
    SceneBuilder s;
    s.fb_format = fmt;
    build(s);
    // Same start in both: colour 0, depth 65535.
    clear_vram();
    for (u32 i = 0; i < 512 * 272; ++i) wr16(DEPTH + 2 * i, 0xFFFF);
    ge_draw_jobs(s.jobs.data(), (u32)s.jobs.size());
    const std::vector<u32> ours = read_picture(fmt);

    GlReference gl;
    ASSERT_TRUE(gl.open(480, 272, fmt)) << gl.error();
    gl.clear(0, 0xFFFF);
    ASSERT_TRUE(gl.draw(s.jobs.data(), (u32)s.jobs.size())) << gl.error();
    std::vector<u32> ref = gl.read();
    // Read back, a 16-bit target widens with rounding; narrow and widen it as ours does.
    if (fmt != 3) {
        for (u32& p : ref) {
            auto q = [&](int shift, int bits) {
                const u32 c = (p >> shift) & 0xFF;
                return (c * ((1u << bits) - 1) + 127) / 255;
            };
            u32 raw;
            if (fmt == 0) raw = q(0, 5) | q(8, 6) << 5 | q(16, 5) << 11;
            else if (fmt == 1) raw = q(0, 5) | q(8, 5) << 5 | q(16, 5) << 10 | q(24, 1) << 15;
            else raw = q(0, 4) | q(8, 4) << 4 | q(16, 4) << 8 | q(24, 4) << 12;
            p = rgb16_to_rgba(fmt, raw);
        }
    }
    std::string first;
    const int misses = compare(ours, ref, fmt, &first);
    EXPECT_LE(misses, 40) << first;
    // The scene drew something in both.
    int drawn = 0;
    for (u32 p : ours) drawn += (p & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 480 * 272 / 10);
}

class LlvmpipeCompare : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guest_mem_init()); }
};

}  // namespace

// One process per scene keeps each well inside its time limit under the sanitizers.
class LlvmpipeScene : public LlvmpipeCompare, public ::testing::WithParamInterface<int> {};

TEST_P(LlvmpipeScene, MatchesInRgba8888) {
    const Scene& sc = SCENES[GetParam()];
    run_scene(sc.name, sc.fb_format, sc.build);
}
INSTANTIATE_TEST_SUITE_P(Scenes, LlvmpipeScene, ::testing::Range(0, (int)(sizeof SCENES / sizeof SCENES[0])),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = SCENES[info.param].name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST_F(LlvmpipeCompare, SixteenBitFrameBufferFormats) {
    for (u32 fmt : {0u, 1u, 2u}) {
        const std::string name = "format " + std::to_string(fmt);
        run_scene(name.c_str(), fmt, [fmt](SceneBuilder& s) { scene_with_format(s, fmt); });
    }
}

// The software rasteriser drawn on the calling thread: coverage rules, interpolation, scissor,
// bands, and the checks that decide whether bands may run side by side.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

namespace graphics_rasterizer_unit_test {
namespace {

using namespace raster_test;

namespace {

class RasterizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest_mem_init());
        st = base_state();
        derive_fast_write(st);
    }
    GeDrawState st;
    void draw(const std::vector<RasterJob>& jobs) { raster_band_threads(jobs.data(), (u32)jobs.size(), 0, 1); }
    // Set pixels (any non-zero word) inside [0, w) x [0, h).
    std::vector<std::pair<int, int>> covered(int w = 40, int h = 40) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (fb32(x, y)) out.push_back({x, y});
        return out;
    }
};

}  // namespace

TEST_F(RasterizerTest, RectangleCoversHalfOpenPixelRange) {
    draw({rect(&st, vert(12.5f, 12.5f, 0, 0xFFFFFFFF), vert(10.5f, 10.5f, 0, 0xFF00FF00))});
    const std::vector<std::pair<int, int>> want = {{10, 10}, {11, 10}, {10, 11}, {11, 11}};
    EXPECT_EQ(covered(), want);
    EXPECT_EQ(fb32(10, 10), 0xFF00FF00u);  // colour of the second corner
}

TEST_F(RasterizerTest, RectangleMapsTexelsOneToOne) {
    set_texture(st, TEX, 3, 3, 3, 8);
    st.tex_func = 3, st.tex_rgba = 1;
    for (u32 i = 0; i < 64; ++i) wr32(TEX + 4 * i, (i * 4 + 3) << 24 | i);
    // Corners given right-to-left: u follows its x.
    draw({rect(&st, vert(28, 18, 0, 0, 8, 8), vert(20, 10, 0, 0, 0, 0))});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(fb32(20 + x, 10 + y), (u32)(y * 8 + x) * 0x04000001u + 0x03000000u) << x << "," << y;
    EXPECT_EQ(fb32(28, 10), 0u);
    // Modulating by white gives the texels as they are, on a rectangle and on a flat triangle.
    st.tex_func = 0, st.shade_gouraud = 0;
    clear_vram();
    draw({rect(&st, vert(28, 18, 0, 0, 8, 8), vert(20, 10, 0, 0xFFFFFFFF, 0, 0)),
          tri(&st, vert(40, 10, 0, 0, 0, 0), vert(48, 10, 0, 0, 8, 0), vert(40, 18, 0, 0xFFFFFFFF, 0, 8))});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const u32 texel = (u32)(y * 8 + x) * 0x04000001u + 0x03000000u;
            ASSERT_EQ(fb32(20 + x, 10 + y), texel) << x << "," << y;
            if (x + y < 7) {
                ASSERT_EQ(fb32(40 + x, 10 + y), texel) << x << "," << y;
            }
        }
}

// Coverage pictures worked out by hand: a pixel is drawn when its centre is inside the
// triangle, or on an edge that is a top edge (horizontal, inside below) or a left edge
// (inside to the right); vertices are first snapped to 1/16 pixel. Each picture is given as
// rows {y, first x, last x} and must come out the same for every vertex order.
TEST_F(RasterizerTest, TriangleCoverageTable) {
    struct Row {
        int y, x0, x1;
    };
    struct Case {
        const char* what;
        float v[3][2];
        std::vector<Row> rows;
    } cases[] = {
        // Legs on centres: top and left edges drawn, the hypotenuse (right edge) not.
        {"top-left right angle", {{2.5f, 2.5f}, {6.5f, 2.5f}, {2.5f, 6.5f}}, {{2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}}},
        // Its partner over the shared hypotenuse (a left edge here): bottom and right edges not drawn.
        {"bottom-right right angle", {{6.5f, 2.5f}, {6.5f, 6.5f}, {2.5f, 6.5f}}, {{3, 5, 5}, {4, 4, 5}, {5, 3, 5}}},
        // The other diagonal of the same square: y = x as a right edge, then as a left edge.
        {"bottom-left right angle", {{2.5f, 2.5f}, {6.5f, 6.5f}, {2.5f, 6.5f}}, {{3, 2, 2}, {4, 2, 3}, {5, 2, 4}}},
        {"top-right right angle", {{2.5f, 2.5f}, {6.5f, 2.5f}, {6.5f, 6.5f}}, {{2, 2, 5}, {3, 3, 5}, {4, 4, 5}, {5, 5, 5}}},
        // Integer vertices: no centre lies on the legs; x + y = 3 lies on the hypotenuse.
        {"integer corners", {{0, 0}, {4, 0}, {0, 4}}, {{0, 0, 2}, {1, 0, 1}, {2, 0, 0}}},
        {"integer partner", {{4, 0}, {4, 4}, {0, 4}}, {{0, 3, 3}, {1, 2, 3}, {2, 1, 3}, {3, 0, 3}}},
        // Apex on a centre, flat bottom through centres (a bottom edge: not drawn).
        {"apex up", {{4.5f, 1.5f}, {7.5f, 4.5f}, {1.5f, 4.5f}}, {{2, 3, 4}, {3, 2, 5}}},
        // Flat top through the same centres (a top edge: drawn).
        {"apex down", {{1.5f, 4.5f}, {7.5f, 4.5f}, {4.5f, 7.5f}}, {{4, 1, 6}, {5, 2, 5}, {6, 3, 4}}},
        // A steep left edge through the centre (2.5, 2.5); vertices on centres of right edges.
        {"slope 2 left edge", {{1.5f, 0.5f}, {3.5f, 4.5f}, {7.5f, 2.5f}}, {{1, 2, 3}, {2, 2, 6}, {3, 3, 4}}},
        // Reaches above the scissor: row -1 is cut off.
        {"above the scissor", {{1.5f, 0.5f}, {7.5f, 2.5f}, {5.5f, -1.5f}}, {{0, 1, 5}, {1, 4, 6}}},
        // Off-grid vertices that snap onto the centres of the first case.
        {"snapped to the grid", {{2.52f, 2.49f}, {6.47f, 2.51f}, {2.5f, 6.53f}}, {{2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}}},
        // Vertices on the 1/16 grid away from centres.
        {"sub-pixel", {{0.3125f, 0.6875f}, {9.1875f, 3.125f}, {3.6875f, 8.625f}},
         {{1, 1, 2}, {2, 1, 6}, {3, 2, 8}, {4, 2, 7}, {5, 2, 6}, {6, 3, 5}, {7, 3, 4}}},
        // A sliver that passes between centres covers nothing.
        {"sliver", {{1.0625f, 1.5f}, {12.9375f, 2.25f}, {1.5f, 2.0f}}, {}},
    };
    const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> want;
        for (const Row& r : c.rows)
            for (int x = r.x0; x <= r.x1; ++x) want.push_back({x, r.y});
        for (const auto& o : orders) {
            clear_vram();
            auto v = [&](int i) { return vert(c.v[o[i]][0], c.v[o[i]][1], 0, 0xFFFFFFFF); };
            draw({tri(&st, v(0), v(1), v(2))});
            EXPECT_EQ(covered(), want) << c.what << ", order " << o[0] << o[1] << o[2];
        }
    }
}

// Half-transparent white over black: a pixel drawn once is 128, twice 192.
class RasterSeamTest : public RasterizerTest {
protected:
    void SetUp() override {
        RasterizerTest::SetUp();
        st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
        derive_fast_write(st);
    }
    XformVertex white(float x, float y) { return vert(x, y, 0, 0x80FFFFFF); }
    // Pixels drawn once, and the first pixel drawn more than once.
    int drawn_once(int w = 40, int h = 40, std::pair<int, int>* twice = nullptr) {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const u32 c = fb32(x, y) & 0xFF;
                if (c == 128) ++n;
                else if (c != 0 && twice && twice->first < 0) *twice = {x, y};
            }
        return n;
    }
};

TEST_F(RasterSeamTest, QuadOfTwoTrianglesBlendsEveryPixelOnce) {
    struct Quad {
        const char* what;
        float p[4][2];  // corners in order around the quad
        int pixels;     // pixels whose centres it covers (0: not counted)
    } quads[] = {
        {"square on centres", {{2.5f, 2.5f}, {18.5f, 2.5f}, {18.5f, 18.5f}, {2.5f, 18.5f}}, 256},
        {"square on integers", {{3, 3}, {13, 3}, {13, 13}, {3, 13}}, 100},
        {"diamond through centres", {{10.5f, 0.5f}, {20.5f, 10.5f}, {10.5f, 20.5f}, {0.5f, 10.5f}}, 200},
        {"sub-pixel quad", {{1.3125f, 2.0625f}, {27.75f, 5.4375f}, {22.125f, 30.875f}, {3.5625f, 19.25f}}, 0},
    };
    for (const Quad& q : quads)
        for (int flip = 0; flip < 2; ++flip) {
            clear_vram();
            auto v = [&](int i) { return white(q.p[i][0], q.p[i][1]); };
            // A strip 0, 1, 3, 2 as the GE assembles it (second triangle with swapped winding),
            // or a list with both triangles wound the same way.
            if (flip) draw({tri(&st, v(0), v(1), v(3)), tri(&st, v(1), v(2), v(3))});
            else draw({tri(&st, v(0), v(1), v(3)), tri(&st, v(3), v(1), v(2))});
            std::pair<int, int> twice{-1, -1};
            const int once = drawn_once(40, 40, &twice);
            EXPECT_EQ(twice, std::make_pair(-1, -1)) << q.what << " drawn twice at " << twice.first << "," << twice.second;
            if (q.pixels) {
                EXPECT_EQ(once, q.pixels) << q.what;
            }
        }
}

TEST_F(RasterSeamTest, FanAroundOneVertexBlendsEveryPixelOnce) {
    struct Fan {
        const char* what;
        float centre[2];
        std::vector<std::pair<float, float>> ring;  // convex, in order
    } fans[] = {
        // Spokes along rows, columns and diagonals of centres, hub on a centre.
        {"spokes through centres", {10.5f, 10.5f},
         {{16.5f, 10.5f}, {16.5f, 16.5f}, {10.5f, 16.5f}, {4.5f, 16.5f}, {4.5f, 10.5f}, {4.5f, 4.5f}, {10.5f, 4.5f}, {16.5f, 4.5f}}},
        {"irregular", {13.25f, 12.6875f},
         {{25.5f, 11.0f}, {21.0625f, 22.5f}, {12.5f, 25.75f}, {3.1875f, 18.5f}, {2.5f, 9.5f}, {8.0f, 2.25f}, {19.5f, 3.5f}}},
    };
    for (const Fan& f : fans)
        for (int reverse = 0; reverse < 2; ++reverse) {
            clear_vram();
            std::vector<std::pair<float, float>> ring = f.ring;
            if (reverse) std::reverse(ring.begin(), ring.end());
            std::vector<RasterJob> jobs;
            const XformVertex hub = white(f.centre[0], f.centre[1]);
            for (size_t i = 0; i < ring.size(); ++i) {
                const auto& a = ring[i];
                const auto& b = ring[(i + 1) % ring.size()];
                jobs.push_back(tri(&st, hub, white(a.first, a.second), white(b.first, b.second)));
            }
            draw(jobs);
            // Every centre strictly inside the ring is drawn exactly once, nothing twice.
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
                    int sign = 0;
                    bool inside = true;
                    for (size_t i = 0; i < ring.size(); ++i) {
                        const auto& a = ring[i];
                        const auto& b = ring[(i + 1) % ring.size()];
                        const float cross = (b.first - a.first) * (cy - a.second) - (b.second - a.second) * (cx - a.first);
                        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
                        if (s == 0 || (sign && s != sign)) inside = false;
                        if (!sign) sign = s;
                    }
                    const u32 c = fb32(x, y) & 0xFF;
                    ASSERT_TRUE(c == 0 || c == 128) << f.what << " at " << x << "," << y << ": " << c;
                    if (inside) {
                        ASSERT_EQ(c, 128u) << f.what << " at " << x << "," << y;
                    }
                }
            if (f.centre[0] == 10.5f) {
                EXPECT_EQ(drawn_once(), 144) << f.what;  // [4.5, 16.5) squared
            }
        }
}

TEST_F(RasterizerTest, GouraudColoursRoundToNearest) {
    // Red rises 0.5 per column and green 0.3 per row, so a centre's exact values are
    // 0.5 (x + 0.5) and 0.3 (y + 0.5), never halfway between two integers.
    draw({tri(&st, vert(0, 0, 0, 0xFF800000), vert(20, 0, 0, 0xFF80000A), vert(0, 20, 0, 0xFF800600))});
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x + y < 19; ++x) {
            const u32 c = fb32(x, y);
            ASSERT_EQ(c & 0xFF, (u32)std::floor(0.5 * (x + 0.5) + 0.5)) << x << "," << y;
            ASSERT_EQ((c >> 8) & 0xFF, (u32)std::floor(0.3 * (y + 0.5) + 0.5)) << x << "," << y;
            ASSERT_EQ(c >> 16, 0xFF80u) << x << "," << y;
        }
    // Fractional vertex colours of flat triangles and rectangles round the same way.
    auto fractional = [](float x, float y) {
        XformVertex c = vert(x, y, 0, 0);
        c.r = 127.5f, c.g = 0.49f, c.b = 254.51f, c.a = 200.2f;
        return c;
    };
    st.shade_gouraud = 0;
    draw({tri(&st, vert(24, 0, 0, 0), vert(40, 0, 0, 0), fractional(24, 16)),
          rect(&st, vert(24, 20, 0, 0), fractional(30, 30))});
    EXPECT_EQ(fb32(28, 1), 0xC8FF0080u);
    EXPECT_EQ(fb32(26, 25), 0xC8FF0080u);
}

// Blended primitives over a random 32-bit picture give the same pixels whether they take the
// common path's spans (no choices left per pixel) or the general pipeline (an alpha test that
// always passes sends them there): Gouraud fills, textured triangles with depth, perspective
// and both samplers, and textured rectangles.
TEST_F(RasterizerTest, CommonPathSpansMatchTheGeneralPipeline) {
    for (int i = 0; i < 16 * 16; ++i) wr32(TEX + 4 * i, i * 0x01030507u + 0x11000000u * (u32)(i & 7));
    struct Case {
        const char* name;
        bool textured, rects, depth, linear, perspective;
    };
    const Case cases[] = {{"gouraud fill", false, false, false, false, false},
                          {"textured triangles with depth", true, false, true, false, false},
                          {"textured triangles, filtered, perspective", true, false, false, true, true},
                          {"textured rectangles", true, true, false, false, false}};
    for (const Case& c : cases) {
        std::mt19937 rng(9);
        auto f = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        GeDrawState common = base_state();
        common.blend = 1, common.blend_src = 2, common.blend_dst = 3;
        if (c.textured) {
            set_texture(common, TEX, 3, 4, 4, 16);
            common.tex_rgba = 1, common.tex_mag_linear = c.linear;
        }
        if (c.depth) common.depth_test = 1, common.depth_func = 7;
        derive_fast_write(common);
        GeDrawState general = common;
        general.alpha_test = 1, general.alpha_func = 1;
        std::vector<RasterJob> common_jobs, general_jobs;
        for (int i = 0; i < 300; ++i) {
            const float cx = f(0, 480), cy = f(0, 272), r = f(2, 80);
            auto v = [&] {
                return vert(cx + f(-r, r), cy + f(-r, r), f(0, 65535), (u32)rng(), f(-8, 40), f(-8, 40),
                            c.perspective ? f(0.3f, 2) : 1.0f);
            };
            const XformVertex p = v(), q = v(), t = v();
            common_jobs.push_back(c.rects ? rect(&common, p, q) : tri(&common, p, q, t));
            general_jobs.push_back(c.rects ? rect(&general, p, q) : tri(&general, p, q, t));
        }
        std::vector<u32> background(512 * 272);
        for (u32& w : background) w = (u32)rng();
        auto picture = [&](const std::vector<RasterJob>& jobs) {
            std::memcpy(gptr(FB), background.data(), background.size() * 4);
            for (u32 i = 0; i < 512 * 272; ++i) wr16(DEPTH + 2 * i, (u16)(i * 40503u >> 4));
            draw(jobs);
            std::vector<u32> out = read_picture(3);
            for (int i = 0; i < 512 * 272; i += 7) out.push_back(rd16(DEPTH + 2 * i));
            return out;
        };
        const std::vector<u32> on_common = picture(common_jobs), on_general = picture(general_jobs);
        EXPECT_TRUE(on_common == on_general) << c.name;
        u32 changed = 0;
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x) changed += on_common[y * 480 + x] != background[y * 512 + x];
        EXPECT_GT(changed, 480u * 272u / 4) << c.name;
    }
}

TEST_F(RasterizerTest, PerspectiveCorrectTexture) {
    // u runs 0..16 across a quad-half whose right side is four times as far away.
    set_texture(st, TEX, 3, 4, 0, 16);
    st.tex_func = 3, st.tex_rgba = 1, st.tex_clamp_u = 1;
    for (u32 i = 0; i < 16; ++i) wr32(TEX + 4 * i, 0xFF000000u | i);
    draw({tri(&st, vert(0, 0, 0, 0, 0, 0, 1.0f), vert(64, 0, 0, 0, 16, 0, 0.25f), vert(0, 64, 0, 0, 0, 0, 1.0f))});
    // At screen x = 32 on row 0: u = (0.5 * 16 * 0.25) / (0.5 + 0.5 * 0.25) = 3.2 (linear would be 8).
    EXPECT_EQ(fb32(32, 0) & 0xFF, 3u);
}

TEST_F(RasterizerTest, ScissorAndHostileCoordinates) {
    st.scissor_x1 = 5, st.scissor_y1 = 5, st.scissor_x2 = 9, st.scissor_y2 = 9;
    draw({tri(&st, vert(0, 0, 0, 0xFFFFFFFF), vert(30, 0, 0, 0xFFFFFFFF), vert(0, 30, 0, 0xFFFFFFFF))});
    const auto cov = covered();
    EXPECT_EQ(cov.size(), 25u);
    for (auto [x, y] : cov) EXPECT_TRUE(x >= 5 && x <= 9 && y >= 5 && y <= 9);
    clear_vram();
    draw({tri(&st, vert(20, 20, 0, 0xFFFFFFFF), vert(30, 20, 0, 0xFFFFFFFF), vert(20, 30, 0, 0xFFFFFFFF))});
    EXPECT_TRUE(covered().empty());

    // Non-finite, huge and degenerate input draws nothing or stays inside the scissor.
    st = base_state();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    XformVertex bad = vert(10, 10, nan, 0xFFFFFFFF, nan, nan, nan, nan);
    bad.r = nan, bad.g = inf, bad.b = -inf, bad.a = 1e30f;
    draw({tri(&st, vert(nan, 0, 0, 0xFFFFFFFF), vert(10, 0, 0, 0xFFFFFFFF), vert(0, 10, 0, 0xFFFFFFFF)),
          tri(&st, vert(inf, 0, 0, 0xFFFFFFFF), vert(-inf, 0, 0, 0xFFFFFFFF), vert(0, inf, 0, 0xFFFFFFFF)),
          tri(&st, vert(1, 1, 0, 0xFFFFFFFF), vert(2, 2, 0, 0xFFFFFFFF), vert(3, 3, 0, 0xFFFFFFFF)),
          rect(&st, vert(nan, 0, 0, 0xFFFFFFFF), vert(5, 5, 0, 0xFFFFFFFF))});
    EXPECT_TRUE(covered(480, 272).empty());
    st.depth_test = 1, st.depth_func = 1;
    set_texture(st, TEX, 3, 2, 2, 4);
    st.fog = 1;
    draw({tri(&st, vert(-1e9f, -1e9f, 0, 0xFFFFFFFF), vert(1e9f, -5, 1e9f, 0xFFFFFFFF), bad),
          rect(&st, vert(-1e30f, -1e30f, 0, 0, 1, 1, 0), bad)});
    EXPECT_FALSE(covered(480, 272).empty());
}

TEST_F(RasterizerTest, BandsOfFourRowsPerThread) {
    const std::vector<RasterJob> jobs = {rect(&st, vert(0, 0, 0, 0xFFFFFFFF), vert(4, 40, 0, 0xFFFFFFFF))};
    raster_band_threads(jobs.data(), 1, 1, 4);  // thread 1 of 4
    for (int y = 0; y < 40; ++y) EXPECT_EQ(fb32(0, y) != 0, y / 4 % 4 == 1) << y;
    clear_vram();
    raster_band_threads(jobs.data(), 1, 0, 4);
    for (int y : {0, 3, 16, 19, 32, 35}) EXPECT_NE(fb32(0, y), 0u) << y;
    for (int y : {4, 15, 20, 31}) EXPECT_EQ(fb32(0, y), 0u) << y;
}

TEST_F(RasterizerTest, BandsUnionIsTheSerialPicture) {
    RandomScene s;
    make_random_scene(s, 3, 400);
    draw(s.jobs);
    const std::vector<u32> serial = read_picture(3);
    for (u32 threads : {2u, 3u, 8u}) {
        clear_vram();
        // Bands drawn in reverse order: each thread owns its rows outright.
        for (u32 i = threads; i-- > 0;) raster_band_threads(s.jobs.data(), (u32)s.jobs.size(), i, threads);
        ASSERT_EQ(read_picture(3), serial) << threads;
    }
}

TEST(RasterFlush, NoWorkersDrawsEverythingOnTheCallingThread) {
    ASSERT_TRUE(guest_mem_init());
    EXPECT_EQ(raster_thread_count(), 1u);
    GeDrawState st = base_state();
    const std::vector<RasterJob> jobs = {rect(&st, vert(0, 0, 0, 0xFFFFFFFF), vert(480, 272, 0, 0xFFFFFFFF))};
    ge_draw_jobs(jobs.data(), 1);
    for (int y = 0; y < 272; y += 3) ASSERT_EQ(fb32(479, y), 0xFFFFFFFFu) << y;
    ge_draw_jobs(nullptr, 0);  // an empty flush is harmless
}

TEST(RasterFlush, ThreadsPerFlushFollowTheRowsAndPixelsItReaches) {
    ASSERT_TRUE(guest_mem_init());
    GeDrawState st = base_state();
    auto at = [](float x, float y) { return vert(x, y, 0, 0xFFFFFFFF); };
    // `copies` of the same job in one flush, with `available` threads.
    auto threads = [&](RasterJob job, u32 copies, u32 available) {
        const std::vector<RasterJob> jobs(copies, job);
        return raster_flush_threads(jobs.data(), copies, available);
    };
    const RasterJob screen = rect(&st, at(0, 0), at(480, 272));
    EXPECT_EQ(threads(screen, 1, 8), 8u) << "full screen";
    EXPECT_EQ(threads(screen, 1, 2), 2u) << "full screen, two threads";
    EXPECT_EQ(threads(screen, 1, 1), 1u) << "no workers";
    EXPECT_EQ(threads(rect(&st, at(0, 0), at(64, 64)), 1, 8), 1u) << "4096 pixels";
    EXPECT_EQ(threads(rect(&st, at(0, 0), at(128, 128)), 1, 8), 2u) << "16384 pixels";
    EXPECT_EQ(threads(rect(&st, at(0, 16), at(480, 32)), 8, 8), 4u) << "rows 16-31: four bands";
    EXPECT_EQ(threads(tri(&st, at(0, 16), at(480, 16), at(240, 27.5f)), 8, 8), 3u) << "rows 16-27: three bands";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(threads(tri(&st, at(nan, 0), at(480, 0), at(0, 272)), 8, 8), 1u) << "draws nothing";
    st.scissor_y1 = 100, st.scissor_y2 = 103;
    EXPECT_EQ(threads(screen, 8, 8), 1u) << "scissor of one band";
    st = base_state();
    st.depth_test = 1, st.depth_address = FB + 0x40000;
    EXPECT_EQ(threads(screen, 1, 8), 1u) << "depth inside the colour rows";
}

TEST(RasterFlush, SharedMemoryBetweenBandsForcesOneThread) {
    struct Case {
        const char* what;
        u32 depth_address, fb_stride, depth_stride, scissor_x2, depth_test;
        bool independent;
    } cases[] = {
        {"separate buffers", DEPTH, 512, 512, 479, 1, true},
        {"depth over the colour rows", FB + 0x40000, 512, 512, 479, 1, false},
        {"depth over colour, depth unused", FB + 0x40000, 512, 512, 479, 0, true},
        {"depth is the colour buffer, same pitch in bytes", FB, 512, 1024, 479, 1, true},
        {"colour stride below the drawn width", DEPTH, 256, 512, 479, 1, false},
        {"colour stride 0", DEPTH, 0, 512, 479, 1, false},
        {"depth stride below the drawn width", DEPTH, 512, 256, 479, 1, false},
    };
    for (const Case& c : cases) {
        GeDrawState st = base_state();
        st.depth_address = c.depth_address, st.fb_stride = c.fb_stride, st.depth_stride = c.depth_stride;
        st.scissor_x2 = c.scissor_x2, st.depth_test = c.depth_test;
        const RasterJob job = rect(&st, vert(0, 0, 0, 0), vert(1, 1, 0, 0));
        EXPECT_EQ(raster_bands_independent(&job, 1), c.independent) << c.what;
    }
    // Two states whose colour buffers overlap with different row pitches.
    GeDrawState a = base_state(), b = base_state();
    b.fb_address = FB + 0x800, b.fb_stride = 480;
    const RasterJob jobs[2] = {rect(&a, vert(0, 0, 0, 0), vert(1, 1, 0, 0)), rect(&b, vert(0, 0, 0, 0), vert(1, 1, 0, 0))};
    EXPECT_FALSE(raster_bands_independent(jobs, 2));
    b.fb_address = FB + 512 * 272 * 4;
    EXPECT_TRUE(raster_bands_independent(jobs, 2));
    // A texture in one job that another job draws over.
    set_texture(a, FB + 512 * 272 * 4 + 0x1000, 3, 6, 6, 64);
    EXPECT_FALSE(raster_bands_independent(jobs, 2));
    // The same texture read by both jobs, away from every buffer, is fine.
    set_texture(a, TEX, 3, 6, 6, 64);
    set_texture(b, TEX, 3, 6, 6, 64);
    EXPECT_TRUE(raster_bands_independent(jobs, 2));
}

}  // namespace
}  // namespace graphics_rasterizer_unit_test

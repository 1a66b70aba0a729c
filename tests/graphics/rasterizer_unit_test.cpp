// The software rasteriser drawn on the calling thread: coverage rules, interpolation, scissor,
// bands, and the checks that decide whether bands may run side by side.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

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
    for (u32 i = 0; i < 64; ++i) wr32(TEX + 4 * i, 0xFF000000u | i);
    // Corners given right-to-left: u follows its x.
    draw({rect(&st, vert(28, 18, 0, 0, 8, 8), vert(20, 10, 0, 0, 0, 0))});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(fb32(20 + x, 10 + y), 0xFF000000u | (y * 8 + x)) << x << "," << y;
    EXPECT_EQ(fb32(28, 10), 0u);
}

TEST_F(RasterizerTest, TriangleEdgesThroughPixelCentresAreDrawn) {
    // Right triangle with its legs on pixel centres: (2.5, 2.5), (6.5, 2.5), (2.5, 6.5).
    draw({tri(&st, vert(2.5f, 2.5f, 0, 0xFFFFFFFF), vert(6.5f, 2.5f, 0, 0xFFFFFFFF), vert(2.5f, 6.5f, 0, 0xFFFFFFFF))});
    int count = 0;
    for (auto [x, y] : covered()) {
        EXPECT_LE((x - 2) + (y - 2), 4) << x << "," << y;
        ++count;
    }
    EXPECT_EQ(count, 15);  // 5 + 4 + 3 + 2 + 1, hypotenuse included
    // Winding does not matter.
    clear_vram();
    draw({tri(&st, vert(2.5f, 2.5f, 0, 0xFFFFFFFF), vert(2.5f, 6.5f, 0, 0xFFFFFFFF), vert(6.5f, 2.5f, 0, 0xFFFFFFFF))});
    EXPECT_EQ(covered().size(), 15u);
}

TEST_F(RasterizerTest, GouraudColoursAndFlatClearMode) {
    const RasterJob t = tri(&st, vert(0, 0, 0, 0xFF0000FF), vert(32, 0, 0, 0xFF00FF00), vert(0, 32, 0, 0xFFFF0000));
    draw({t});
    const u32 c = fb32(2, 2);
    EXPECT_GT(c & 0xFF, 200u);  // near the red corner
    EXPECT_LT((c >> 8) & 0xFF, 40u);
    // Shading flat: every pixel takes the colour of `flat` (the last vertex).
    st.shade_gouraud = 0;
    draw({t});
    EXPECT_EQ(fb32(2, 2), 0xFFFF0000u);
    // Clear mode ignores Gouraud shading.
    st.shade_gouraud = 1, st.clear_mode = 1, st.clear_flags = 3;
    draw({t});
    EXPECT_EQ(fb32(2, 2), 0xFFFF0000u);
    EXPECT_EQ(fb32(20, 5), 0xFFFF0000u);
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

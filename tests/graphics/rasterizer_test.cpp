// Flushes spread over the rasteriser's worker threads (they live to the end of the process).
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

namespace graphics_rasterizer_test {
namespace {

using namespace raster_test;

TEST(RasterFlush, SamePictureWithOneTwoAndEightThreads) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(7);
    ASSERT_EQ(raster_thread_count(), 8u);
    RandomScene s;
    make_random_scene(s, 11, 3000);
    std::vector<u32> first;
    for (u32 threads : {1u, 2u, 8u, 2u, 8u}) {
        raster_set_thread_limit(threads);
        ASSERT_EQ(raster_thread_count(), threads);
        for (int frame = 0; frame < 3; ++frame) {
            clear_vram();
            // Several flushes per picture, as the GE queues them.
            const u32 n = (u32)s.jobs.size();
            ge_draw_jobs(s.jobs.data(), n / 3);
            ge_draw_jobs(s.jobs.data() + n / 3, n - n / 3);
            const std::vector<u32> pic = read_picture(3);
            if (first.empty()) first = pic;
            else ASSERT_EQ(pic, first) << threads << " threads";
        }
    }
    std::vector<u32> nonzero;
    for (u32 p : first) if (p) nonzero.push_back(p);
    EXPECT_GT(nonzero.size(), first.size() / 2);
    raster_set_thread_limit(0);
}

// A half-transparent mesh of triangles over the whole screen, with jittered sub-pixel vertices,
// flushed strip by strip (flushes of a few dozen rows, shared out over up to eight threads):
// every pixel is blended exactly once, with any number of threads.
TEST(RasterFlush, TranslucentMeshBlendsEveryPixelOnceOnAnyThreadCount) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(7);
    GeDrawState st = base_state();
    st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
    constexpr int COLS = 24, ROWS = 17;  // cells of 20 x 16 pixels
    std::mt19937 rng(7);
    float gx[ROWS + 1][COLS + 1], gy[ROWS + 1][COLS + 1];
    for (int j = 0; j <= ROWS; ++j)
        for (int i = 0; i <= COLS; ++i) {
            // Inner vertices move by up to 4 pixels in steps of 1/16; the border stays put.
            auto jitter = [&](int k, int n) { return k == 0 || k == n ? 0.0f : (float)((int)(rng() % 129) - 64) / 16.0f; };
            gx[j][i] = (float)(i * 20) + jitter(i, COLS);
            gy[j][i] = (float)(j * 16) + jitter(j, ROWS);
        }
    // Flushes of two cell rows each.
    std::vector<std::vector<RasterJob>> strips((ROWS + 1) / 2);
    for (int j = 0; j < ROWS; ++j)
        for (int i = 0; i < COLS; ++i) {
            auto v = [&](int dj, int di) { return vert(gx[j + dj][i + di], gy[j + dj][i + di], 0, 0x80FFFFFF); };
            // Alternate the diagonal and the winding from cell to cell.
            std::vector<RasterJob>& strip = strips[j / 2];
            if ((i + j) & 1) {
                strip.push_back(tri(&st, v(0, 0), v(0, 1), v(1, 1)));
                strip.push_back(tri(&st, v(1, 1), v(1, 0), v(0, 0)));
            } else {
                strip.push_back(tri(&st, v(0, 1), v(1, 1), v(1, 0)));
                strip.push_back(tri(&st, v(0, 0), v(0, 1), v(1, 0)));
            }
        }
    // A flush of two cell rows is shared out over several threads.
    EXPECT_GE(raster_flush_threads(strips[1].data(), (u32)strips[1].size(), 8), 4u);
    for (u32 threads : {1u, 2u, 8u}) {
        raster_set_thread_limit(threads);
        clear_vram();
        for (const std::vector<RasterJob>& s : strips) ge_draw_jobs(s.data(), (u32)s.size());
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x) ASSERT_EQ(fb32(x, y), 0x00808080u) << x << "," << y << ", " << threads << " threads";
    }
    raster_set_thread_limit(0);
}

TEST(RasterFlush, OverlappingBuffersDrawLikeOneThread) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(3);
    RandomScene s;
    make_random_scene(s, 5, 1500);
    // Every state's depth buffer lies inside the colour rows, 100 rows down.
    for (GeDrawState& st : s.states) st.depth_address = FB + 100 * 512 * 4;
    raster_band_threads(s.jobs.data(), (u32)s.jobs.size(), 0, 1);
    const std::vector<u32> serial = read_picture(3);
    for (int round = 0; round < 5; ++round) {
        clear_vram();
        ge_draw_jobs(s.jobs.data(), (u32)s.jobs.size());
        ASSERT_EQ(read_picture(3), serial) << round;
    }
}

// Tall blended triangles, drawn over each other in queue order, that cross every boundary of
// the rows the threads share out, down to the last row a scissor reaches (1023), in flushes
// whose first row lies partway into such a share: two and eight threads draw the picture one
// thread draws.
TEST(RasterFlush, PrimitivesAcrossEveryThreadsRowsDownToTheLastRowDrawLikeOneThread) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(7);
    constexpr u32 TALL = 0x08A00000u;  // 480 x 1024 colour buffer in main memory, stride 512
    constexpr u32 WORDS = 512 * 1024;
    GeDrawState st = base_state();
    st.fb_address = TALL;
    st.scissor_y1 = 3;
    st.scissor_y2 = 1023;
    st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
    std::mt19937 rng(3);
    std::vector<RasterJob> jobs;
    for (int i = 0; i < 600; ++i) {
        // Tops anywhere, heights from a few rows to the whole buffer, so that later jobs often
        // start above earlier ones and cover rows in several shares.
        const float top = (float)(rng() % 1024), h = (float)(2 + rng() % 1100), x = (float)(rng() % 470);
        const float w = (float)(4 + rng() % 120) + (float)(rng() % 16) / 16.0f;
        auto c = [&] { return ((u32)rng() & 0xFFFFFF) | 0x80000000u; };
        jobs.push_back(tri(&st, vert(x, top, 0, c()), vert(x + w, top + h * 0.4f, 0, c()), vert(x + w * 0.3f, top + h, 0, c())));
    }
    ASSERT_EQ(raster_flush_threads(jobs.data(), (u32)jobs.size(), 8), 8u);
    auto picture = [&](u32 threads) {
        raster_set_thread_limit(threads);
        std::memset(gptr(TALL), 0, WORDS * 4);
        ge_draw_jobs(jobs.data(), 200);
        ge_draw_jobs(jobs.data() + 200, (u32)jobs.size() - 200);
        std::vector<u32> out(WORDS);
        std::memcpy(out.data(), gptr(TALL), WORDS * 4);
        return out;
    };
    const std::vector<u32> one = picture(1);
    u32 drawn_last_row = 0;
    for (int x = 0; x < 480; ++x) drawn_last_row += one[1023 * 512 + x] != 0;
    EXPECT_GT(drawn_last_row, 0u);
    for (u32 threads : {2u, 8u}) EXPECT_TRUE(picture(threads) == one) << threads << " threads";
    raster_set_thread_limit(0);
}

// A full queue (the largest job number sits in the last word of a thread's chunk marks) and a
// longer array drawn as consecutive flushes, with tall primitives whose rows fall in chunks of
// several bins: eight threads draw the picture one thread draws.
TEST(RasterFlush, FullQueueAndTheFlushAfterItDrawLikeOneThread) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(7);
    RandomScene s;
    make_random_scene(s, 23, GE_MAX_JOBS + 300);
    // The last jobs of the full queue reach down the whole screen.
    for (u32 i = GE_MAX_JOBS - 70; i < GE_MAX_JOBS; ++i) {
        RasterJob& j = s.jobs[i];
        j.v[0].y = -5.0f, j.v[1].y = 140.0f + (float)(i % 7), j.v[2].y = 290.0f;
    }
    ASSERT_GT(raster_flush_threads(s.jobs.data(), GE_MAX_JOBS, 8), 1u);
    auto picture = [&](u32 threads) {
        raster_set_thread_limit(threads);
        clear_vram();
        ge_draw_jobs(s.jobs.data(), (u32)s.jobs.size());
        return read_picture(3);
    };
    const std::vector<u32> one = picture(1);
    for (int round = 0; round < 3; ++round) ASSERT_EQ(picture(8), one) << round;
    raster_set_thread_limit(0);
}

// Flushes of many jobs (enough for the workers to be woken before the flush is planned) that
// still stay on one thread, because their buffers overlap or their pixels are few, each followed
// at once by a flush that is shared out: the workers woken for nothing never draw the wrong
// flush, and the picture is the one thread's, round after round.
TEST(RasterFlush, FlushesOfManyJobsKeptOnOneThreadBetweenSharedOnesDrawLikeOneThread) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(7);
    RandomScene overlap, shared;
    make_random_scene(overlap, 31, 700);
    for (GeDrawState& st : overlap.states) st.depth_address = FB + 100 * 512 * 4;
    make_random_scene(shared, 37, 1500);
    GeDrawState small = base_state();
    small.blend = 1, small.blend_src = 2, small.blend_dst = 3;
    std::vector<RasterJob> few;  // 600 triangles of a pixel or two each
    for (u32 i = 0; i < 600; ++i) {
        const float x = (float)(i * 37 % 470), y = (float)(i * 13 % 262);
        few.push_back(tri(&small, vert(x, y, 0, 0x80FF0000u + i), vert(x + 2.0f, y, 0, 0x8000FF00u), vert(x, y + 2.0f, 0, 0x800000FFu)));
    }
    ASSERT_EQ(raster_flush_threads(overlap.jobs.data(), (u32)overlap.jobs.size(), 8), 1u);
    ASSERT_EQ(raster_flush_threads(few.data(), (u32)few.size(), 8), 1u);
    ASSERT_GT(raster_flush_threads(shared.jobs.data(), (u32)shared.jobs.size(), 8), 1u);
    auto picture = [&](u32 threads) {
        raster_set_thread_limit(threads);
        clear_vram();
        ge_draw_jobs(overlap.jobs.data(), (u32)overlap.jobs.size());
        ge_draw_jobs(shared.jobs.data(), (u32)shared.jobs.size() / 2);
        ge_draw_jobs(few.data(), (u32)few.size());
        ge_draw_jobs(shared.jobs.data() + shared.jobs.size() / 2, (u32)(shared.jobs.size() - shared.jobs.size() / 2));
        return read_picture(3);
    };
    const std::vector<u32> one = picture(1);
    for (int round = 0; round < 8; ++round) ASSERT_EQ(picture(8), one) << round;
    raster_set_thread_limit(0);
}

// Shared flushes one after another whose bin count grows by one from each to the next (a
// 128-row sprite on a bin boundary, then four rows lower): a thread that has just seen the
// previous flush's bins run out meets the next flush's larger count. Each bin must still be
// drawn once, in its own flush (the blend shows a bin drawn twice), and every flush must end.
TEST(RasterFlush, FlushesWithOneBinMoreThanTheLastEachDrawEveryBinOnce) {
    ASSERT_TRUE(guest_mem_init());
    raster_start_workers(7);
    GeDrawState st = base_state();
    st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
    std::vector<RasterJob> sprites;
    for (u32 i = 0; i < 300; ++i) {
        const float x = (float)(i * 7 % 200), y = (i & 1) ? 4.0f : 0.0f;
        const u32 colour = 0x40000000u | (i * 0x9E3779B1u & 0xFFFFFFu);
        sprites.push_back(rect(&st, vert(x, y, 0, colour), vert(x + 256.0f, y + 128.0f, 0, colour)));
    }
    ASSERT_EQ(raster_flush_threads(&sprites[0], 1, 8), 4u);
    ASSERT_EQ(raster_flush_threads(&sprites[1], 1, 8), 4u);
    auto picture = [&](u32 threads) {
        raster_set_thread_limit(threads);
        clear_vram();
        for (const RasterJob& job : sprites) ge_draw_jobs(&job, 1);
        return read_picture(3);
    };
    const std::vector<u32> one = picture(1);
    for (int round = 0; round < 4; ++round) ASSERT_EQ(picture(8), one) << round;
    raster_set_thread_limit(0);
}

}  // namespace
}  // namespace graphics_rasterizer_test

// Flushes spread over the rasteriser's worker threads (they live to the end of the process).
#include <gtest/gtest.h>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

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

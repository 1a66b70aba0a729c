// ondrel_raster_ref: draws the rasteriser benchmark's scenes with Mesa llvmpipe through plain
// OpenGL and prints "<scene> <median ms> <least ms>" per frame for each (a frame: clear, draw,
// finish), or "<scene> -1 -1" when it cannot draw it.
// The rasteriser benchmark starts it once per thread count with LP_NUM_THREADS set, as a
// fresh program, so no OpenGL state of the benchmark process ever reaches it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "bench/raster_scenes.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/gl_reference.h"

int main() {
    if (!guest_mem_init()) return 1;
    static RasterScene scenes[RASTER_SCENE_COUNT];
    build_raster_scenes(scenes);
    GlReference gl;
    const bool open = gl.open(480, 272, 3);
    if (!open) std::fprintf(stderr, "ondrel_raster_ref: %s\n", gl.error().c_str());
    for (int s = 0; s < RASTER_SCENE_COUNT; ++s) {
        const RasterScene& sc = scenes[s];
        double median_ms = -1.0, min_ms = -1.0;
        gl.clear(0, 0xFFFF);
        // The first frame uploads the textures and warms up.
        if (open && gl.draw(sc.jobs.data(), (u32)sc.jobs.size())) {
            gl.finish();
            std::vector<double> frames;
            const auto start = std::chrono::steady_clock::now();
            do {
                const auto t0 = std::chrono::steady_clock::now();
                gl.clear(0, 0xFFFF);
                gl.draw(sc.jobs.data(), (u32)sc.jobs.size());
                gl.finish();
                frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300) && frames.size() < 500);
            std::sort(frames.begin(), frames.end());
            median_ms = frames[frames.size() / 2];
            min_ms = frames[0];
        }
        std::printf("%s %.4f %.4f\n", RASTER_SCENE_NAMES[s], median_ms, min_ms);
    }
    std::fflush(stdout);
    // Skips the SDL and Mesa teardown: only the figures above matter.
    std::_Exit(0);
}

// ondrel_raster_ref: draws the rasteriser benchmark's scenes with Mesa llvmpipe through plain
// OpenGL and prints "<scene> <ms per frame>" for each, or "<scene> -1" when it cannot draw it.
// The rasteriser benchmark starts it once per thread count with LP_NUM_THREADS set, as a
// fresh program, so no OpenGL state of the benchmark process ever reaches it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        double ms_per_frame = -1.0;
        gl.clear(0, 0xFFFF);
        // The first frame uploads the textures and warms up.
        if (open && gl.draw(sc.jobs.data(), (u32)sc.jobs.size())) {
            gl.finish();
            int frames = 0;
            double ms = 0;
            const auto t0 = std::chrono::steady_clock::now();
            do {
                gl.clear(0, 0xFFFF);
                gl.draw(sc.jobs.data(), (u32)sc.jobs.size());
                gl.finish();
                ++frames;
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            } while (ms < 500 && frames < 500);
            ms_per_frame = ms / frames;
        }
        std::printf("%s %.4f\n", RASTER_SCENE_NAMES[s], ms_per_frame);
    }
    std::fflush(stdout);
    // Skips the SDL and Mesa teardown: only the figures above matter.
    std::_Exit(0);
}

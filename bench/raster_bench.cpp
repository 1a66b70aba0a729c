// Software rasteriser: flush latency and fragment rate at 480 x 272 with 1, 2, 4 and 8 band
// threads, beside Mesa llvmpipe drawing the same jobs through plain OpenGL with
// LP_NUM_THREADS set to the same count (measured in a child process per count, since llvmpipe
// reads the variable once per process). Counters: flush_ms (ours), llvmpipe_ms, ratio
// (ours / llvmpipe) and Mpix/s (fragments covered by the scene per second).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"
#include "tests/support/gl_reference.h"

using namespace raster_test;

namespace {

enum SceneId { SPRITES, CLUT8_TRIS, OVERDRAW, TYPICAL, SCENE_COUNT };
const char* const SCENE_NAMES[SCENE_COUNT] = {"sprites", "clut8_tris", "overdraw", "typical_frame"};

struct Scene {
    GeDrawState states[2];
    std::vector<RasterJob> jobs;
    double fragments = 0;  // covered area in pixels
};
Scene g_scenes[SCENE_COUNT];

float tri_area(const RasterJob& j) {
    return std::fabs((j.v[1].x - j.v[0].x) * (j.v[2].y - j.v[0].y) - (j.v[2].x - j.v[0].x) * (j.v[1].y - j.v[0].y)) / 2;
}

void build_scenes() {
    std::mt19937 rng(42);
    auto f = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // A 64 x 64 RGBA8888 texture and a 64 x 64 CLUT8 texture with a 16-bit palette.
    for (u32 i = 0; i < 64 * 64; ++i) wr32(TEX + 4 * i, (u32)rng() | 0x80000000u);
    constexpr u32 TEX8 = TEX + 0x10000;
    for (u32 i = 0; i < 64 * 64; ++i) wr8(TEX8 + i, (u8)rng());

    {  // Full-screen pass of 16 x 16 textured, blended sprites.
        Scene& s = g_scenes[SPRITES];
        GeDrawState& st = s.states[0] = base_state();
        set_texture(st, TEX, 3, 6, 6, 64);
        st.tex_rgba = 1, st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
        for (int y = 0; y < 272; y += 16)
            for (int x = 0; x < 480; x += 16) {
                const float u = (float)(rng() % 48), v = (float)(rng() % 48);
                s.jobs.push_back(rect(&st, vert((float)x, (float)y, 0, 0xFFFFFFFF, u, v),
                                      vert((float)x + 16, (float)y + 16, 0, 0xFFFFFFFF, u + 16, v + 16)));
                s.fragments += 256;
            }
    }
    {  // 8192 small depth-tested CLUT8 triangles.
        Scene& s = g_scenes[CLUT8_TRIS];
        GeDrawState& st = s.states[0] = base_state();
        set_texture(st, TEX8, 5, 6, 6, 64);
        st.clut_format = 0, st.clut_mask = 0xFF, st.depth_test = 1, st.depth_func = 5;
        for (u32 i = 0; i < 512; ++i) st.clut[i] = (u32)rng() | 0xFF000000u;
        derive_fast_write(st);
        for (int i = 0; i < 8192; ++i) {
            const float cx = f(4, 476), cy = f(4, 268);
            auto v = [&] { return vert(cx + f(-6, 6), cy + f(-6, 6), f(0, 65535), (u32)rng(), f(0, 64), f(0, 64)); };
            s.jobs.push_back(tri(&st, v(), v(), v()));
            s.fragments += tri_area(s.jobs.back());
        }
    }
    {  // Heavy overdraw: eight full-screen blended Gouraud layers.
        Scene& s = g_scenes[OVERDRAW];
        GeDrawState& st = s.states[0] = base_state();
        st.blend = 1, st.blend_src = 2, st.blend_dst = 3;
        for (int layer = 0; layer < 8; ++layer) {
            auto c = [&] { return ((u32)rng() & 0xFFFFFF) | 0x80000000u; };
            const XformVertex a = vert(0, 0, 0, c()), b = vert(480, 0, 0, c()), d = vert(0, 272, 0, c()), e = vert(480, 272, 0, c());
            s.jobs.push_back(tri(&st, a, b, d));
            s.jobs.push_back(tri(&st, b, e, d));
            s.fragments += 480 * 272;
        }
    }
    {  // A typical frame: about 5,000 small textured, blended, depth-tested triangles.
        Scene& s = g_scenes[TYPICAL];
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

constexpr u32 THREAD_COUNTS[] = {1, 2, 4, 8};
// llvmpipe ms per frame by scene and thread count (negative: not measured).
std::map<std::pair<int, u32>, double> g_llvmpipe;

// Runs llvmpipe for one thread count in a child process; returns ms per frame for each scene.
std::vector<double> measure_llvmpipe(u32 threads) {
    std::vector<double> out(SCENE_COUNT, -1.0);
    int fds[2];
    if (pipe(fds) != 0) return out;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        GlReference gl;
        std::vector<double> res(SCENE_COUNT, -1.0);
        if (gl.open(480, 272, 3)) {
            for (int s = 0; s < SCENE_COUNT; ++s) {
                const Scene& sc = g_scenes[s];
                gl.clear(0, 0xFFFF);
                gl.draw(sc.jobs.data(), (u32)sc.jobs.size());  // warm-up and texture upload
                gl.finish();
                int frames = 0;
                const auto t0 = std::chrono::steady_clock::now();
                double ms = 0;
                do {
                    gl.clear(0, 0xFFFF);
                    gl.draw(sc.jobs.data(), (u32)sc.jobs.size());
                    gl.finish();
                    ++frames;
                    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                } while (ms < 300 && frames < 500);
                res[s] = ms / frames;
            }
        }
        const ssize_t n = write(fds[1], res.data(), res.size() * sizeof(double));
        _exit(n == (ssize_t)(res.size() * sizeof(double)) ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        const ssize_t n = read(fds[0], out.data(), out.size() * sizeof(double));
        if (n != (ssize_t)(out.size() * sizeof(double))) out.assign(SCENE_COUNT, -1.0);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

void set_up_once() {
    static bool done = false;
    if (done) return;
    done = true;
    guest_mem_init();
    build_scenes();
    // llvmpipe first, before our worker threads exist, so the children fork a quiet process.
    for (u32 t : THREAD_COUNTS) {
        const std::vector<double> ms = measure_llvmpipe(t);
        for (int s = 0; s < SCENE_COUNT; ++s) g_llvmpipe[{s, t}] = ms[s];
    }
    raster_start_workers(7);
}

void BM_RasterFlush(benchmark::State& state) {
    set_up_once();
    const int scene = (int)state.range(0);
    const u32 threads = (u32)state.range(1);
    state.SetLabel(SCENE_NAMES[scene]);
    raster_set_thread_limit(threads);
    const Scene& sc = g_scenes[scene];
    double flush_ms_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_vram();
        for (u32 i = 0; i < 512 * 272; ++i) wr16(DEPTH + 2 * i, 0xFFFF);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        ge_draw_jobs(sc.jobs.data(), (u32)sc.jobs.size());
        flush_ms_total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    raster_set_thread_limit(0);
    const double flush_ms = flush_ms_total / (double)state.iterations();
    const double llvm = g_llvmpipe[{scene, threads}];
    state.counters["Mpix/s"] = sc.fragments / 1e3 / flush_ms;
    state.counters["flush_ms"] = flush_ms;
    state.counters["llvmpipe_ms"] = llvm;
    state.counters["ratio"] = llvm > 0 ? flush_ms / llvm : -1.0;
}

void register_all() {
    for (int s = 0; s < SCENE_COUNT; ++s)
        for (u32 t : THREAD_COUNTS)
            benchmark::RegisterBenchmark((std::string("BM_RasterFlush/") + SCENE_NAMES[s] + "/T" + std::to_string(t)).c_str(),
                                         BM_RasterFlush)
                ->Args({s, (int64_t)t})
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
}

const bool registered = (register_all(), true);

}  // namespace

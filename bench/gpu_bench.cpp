// CPU cost of the OpenGL renderer per frame: a state-heavy flush (many distinct draw states,
// textured and blended) plus the present, and the bytes of texture data hashed per frame with
// many cached textures. Runs on Mesa through SDL's offscreen driver; the internal resolution
// comes from ONDREL_BENCH_SCALE (default 4; run once more with 1 for the other figure).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/gpu_internal.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

namespace {

bool renderer_up() {
    static const bool up = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        guest_mem_init();
        RuntimeSettings s = settings_defaults();
        KeyBindingTable k{};
        const char* scale = std::getenv("ONDREL_BENCH_SCALE");
        s.renderer = true;
        s.resolution_scale = scale ? std::atoi(scale) : 4;
        static SettingsRestore kept;  // the renderer's settings stay for the whole run
        kept = settings_set_for_test(s, k);
        window_start_and_wait();
        return gpu_init() == 1;
    }();
    return up;
}

GeDrawState textured(u32 tex, u32 size) {
    GeDrawState st{};
    st.fb_address = 0x04000000u;
    st.fb_stride = 512;
    st.fb_format = 3;
    st.scissor_x2 = 479;
    st.scissor_y2 = 271;
    st.shade_gouraud = 1;
    st.max_z = 65535;
    st.texture = 1;
    st.tex_rgba = 1;
    st.tex_address = tex;
    st.tex_width = st.tex_height = size;
    st.tex_buf_width = size;
    st.tex_format = 3;
    st.tex_bpp_shift = 5;
    st.tex_row_bytes = size * 4;
    st.tex_width_mask = st.tex_height_mask = size - 1;
    return st;
}

RasterJob quad(const GeDrawState* st, float x, float y) {
    RasterJob j{};
    j.kind = RASTER_JOB_RECT;
    j.state = st;
    for (int i = 0; i < 2; ++i) {
        XformVertex& v = j.v[i];
        v.x = x + (float)(i * 24);
        v.y = y + (float)(i * 24);
        v.w_inv = 1.0f;
        v.u = v.v = (float)(i * 64);
        v.r = v.g = v.b = 200.0f;
        v.a = 128.0f;
        v.fog = 1.0f;
    }
    j.flat = j.v[1];
    return j;
}

// 512 states (the most one flush holds), each with its own blend setup and one of 64 textures
// of 64 × 64 texels, 8 rectangles per state.
void BM_GpuStateHeavyFrame(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    if (!renderer_up()) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    std::vector<GeDrawState> states(512);
    for (u32 i = 0; i < 512; ++i) {
        states[i] = textured(0x08900000u + (i % 64) * 0x4000u, 64);
        states[i].blend = 1;
        states[i].blend_src = i % 11;
        states[i].blend_dst = (i / 11) % 11;
        states[i].depth_test = i & 1;
        states[i].depth_func = 7;
        states[i].alpha_test = (i >> 1) & 1;
        states[i].alpha_func = 6;
    }
    std::vector<RasterJob> jobs;
    for (u32 i = 0; i < 512; ++i)
        for (int k = 0; k < 8; ++k) jobs.push_back(quad(&states[i], (float)((i * 7 + k * 31) % 440), (float)((i * 13 + k) % 240)));
    for (auto _ : state) {
        gpu_submit_jobs(jobs.data(), (u32)jobs.size());
        gpu_present(0x04000000u, 512, 3);
    }
    state.counters["scale"] = gpu_stats().scale;
}
BENCHMARK(BM_GpuStateHeavyFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Texture hashing: 256 textures of 128 × 128 8888 texels (64 KB each) used once per frame.
// The figure is a whole frame: the 256 draws and the present, rendered by the OpenGL driver
// (Mesa's llvmpipe renders on the CPU, and its time is the larger part), plus one hash of every
// texture. The first frame, which creates and uploads the 256 textures, runs before timing
// starts; BM_GpuTexelHash gives the hashing alone.
void BM_GpuTextureHashPerFrame(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    if (!renderer_up()) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    std::vector<GeDrawState> states(256);
    std::vector<RasterJob> jobs;
    for (u32 i = 0; i < 256; ++i) {
        states[i] = textured(0x09000000u + i * 0x10000u, 128);
        jobs.push_back(quad(&states[i], (float)(i % 400), (float)(i % 200)));
    }
    gpu_submit_jobs(jobs.data(), (u32)jobs.size());
    gpu_present(0x04000000u, 512, 3);
    const u64 before = gpu_stats().hashed_bytes;
    u64 frames = 0;
    for (auto _ : state) {
        gpu_submit_jobs(jobs.data(), (u32)jobs.size());
        gpu_present(0x04000000u, 512, 3);
        ++frames;
    }
    state.counters["hashed_bytes_per_frame"] = frames ? (double)(gpu_stats().hashed_bytes - before) / (double)frames : 0.0;
}
BENCHMARK(BM_GpuTextureHashPerFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The texture cache's data hash alone, over the same 256 textures of 64 KB (16.8 MB a frame),
// without drawing: how fast the cache can tell whether texture data changed.
void BM_GpuTexelHash(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    if (!guest_mem_init()) return state.SkipWithError("no guest memory");
    u32 x = 1;
    for (u32 a = 0; a < 256u * 0x10000u; a += 4) wr32(0x09000000u + a, x = x * 1664525u + 1013904223u);
    u64 sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < 256; ++i) sum += gpu::texel_hash_guest(0x09000000u + i * 0x10000u, 0x10000u);
        bench::consume(sum);
    }
    state.SetBytesProcessed((i64)state.iterations() * 256 * 0x10000);
}
BENCHMARK(BM_GpuTexelHash)->Unit(benchmark::kMillisecond);

}  // namespace

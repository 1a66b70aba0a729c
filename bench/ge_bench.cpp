// GE costs per display list: the front end (command decoding, vertex processing, primitive
// assembly) plus the software rasteriser that draws the queued jobs at the list's end, on the
// calling thread (the band threads are capped at one here). µs per drawing command of a
// state-heavy list, ns per vertex for a skinned, lit, indexed mesh of 4096 vertices and for
// through-mode sprites. Counter draw_us: the time per list spent drawing in the flush (the
// rest is the front end). With the OpenGL renderer running in this process (started by a
// benchmark that ran earlier), the benchmarks stop with an error instead of timing it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_guest.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/ge.h"
#include "runtime/graphics/ge_internal.h"
#include "runtime/graphics/raster_internal.h"

namespace {
constexpr u32 LIST = 0x08A00000u;
constexpr u32 VERTS = 0x08B00000u;
constexpr u32 INDICES = 0x08C00000u;

u32 cmd(u32 op, u32 arg = 0) { return op << 24 | (arg & 0xFFFFFF); }
u32 fcmd(u32 op, float f) { return cmd(op, f2u(f) >> 8); }

struct Bench {
    std::vector<u32> words;
    CpuContext ctx{};
    Bench() {
        guest_mem_init();
        ge_reset();
        raster_set_thread_limit(1);
    }
    ~Bench() { raster_set_thread_limit(0); }
    // False (and the benchmark stopped) when the flush would go to the OpenGL renderer.
    bool software(benchmark::State& state) {
        if (!gpu_renderer_active()) return true;
        state.SkipWithError("the OpenGL renderer runs in this process; the software rasteriser would not");
        return false;
    }
    // Times the list `state` asks for and reports the drawing part per list.
    void measure(benchmark::State& state) {
        ge_take_flush_time_us();
        for (auto _ : state) run();
        state.counters["draw_us"] = static_cast<double>(ge_take_flush_time_us()) / static_cast<double>(state.iterations());
    }
    void add(u32 w) { words.push_back(w); }
    void matrices() {
        add(cmd(0x3A));
        for (int i = 0; i < 12; ++i) add(fcmd(0x3B, i % 4 == 0 ? 1.0f : 0.0f));
        add(cmd(0x3C));
        for (int i = 0; i < 12; ++i) add(fcmd(0x3D, i % 4 == 0 ? 1.0f : 0.0f));
        add(cmd(0x3E));
        for (int i = 0; i < 16; ++i) add(fcmd(0x3F, i % 5 == 0 ? 1.0f : 0.0f));
        const u32 vp[] = {fcmd(0x42, 240.0f), fcmd(0x43, -136.0f), fcmd(0x44, 32768.0f), fcmd(0x45, 2048.0f),
                          fcmd(0x46, 2048.0f), fcmd(0x47, 32768.0f), cmd(0x4C, 1808 << 4), cmd(0x4D, 1912 << 4),
                          cmd(0x9C, 0), cmd(0x9D, 512), cmd(0xD5, 271 << 10 | 479)};
        for (u32 w : vp) add(w);
    }
    void place() {
        for (std::size_t i = 0; i < words.size(); ++i) wr32(LIST + 4 * static_cast<u32>(i), words[i]);
    }
    void run() {
        ctx.r[R_A0] = LIST;
        ctx.r[R_A1] = 0;
        ctx.r[R_A2] = 0;
        sceGeListEnQueue(ctx);
        ge_flush();
    }
};

// 256 small strips (4 float vertices), each after a new world matrix.
void BM_StateHeavyList(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    Bench b;
    for (u32 i = 0; i < 4; ++i) {
        wrf(VERTS + 12 * i, static_cast<float>(i & 1) * 0.1f);
        wrf(VERTS + 12 * i + 4, static_cast<float>(i >> 1) * 0.1f);
        wrf(VERTS + 12 * i + 8, 0.5f);
    }
    b.matrices();
    constexpr u32 draws = 256;
    for (u32 d = 0; d < draws; ++d) {
        b.add(cmd(0x3A));
        for (int i = 0; i < 12; ++i) b.add(fcmd(0x3B, i % 4 == 0 ? 1.0f : (i == 9 ? 0.001f * static_cast<float>(d) : 0.0f)));
        b.add(cmd(0x10, 0x080000));
        b.add(cmd(0x01, VERTS & 0xFFFFFF));
        b.add(cmd(0x12, 3 << 7));
        b.add(cmd(0x04, 4 << 16 | 4));
    }
    b.add(cmd(0x0C));
    b.place();
    if (!b.software(state)) return;
    b.measure(state);
    state.counters["us_per_draw"] =
        benchmark::Counter(static_cast<double>(draws) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * draws);
}
BENCHMARK(BM_StateHeavyList)->Unit(benchmark::kMicrosecond);

// A 64 x 64 grid (4096 vertices, 2 skinning weights of 8 bits, float normal and position,
// 16-bit indices of a triangle list), lit by four lights (argument 1: one of them a spot).
void BM_SkinnedLitIndexedMesh(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    Bench b;
    constexpr u32 side = 64, size = 28;
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            const u32 a = VERTS + (y * side + x) * size;
            wr8(a, 96);
            wr8(a + 1, 32);
            wrf(a + 4, 0.0f);
            wrf(a + 8, 0.0f);
            wrf(a + 12, 1.0f);
            wrf(a + 16, static_cast<float>(x) / 64.0f - 0.5f);
            wrf(a + 20, static_cast<float>(y) / 64.0f - 0.5f);
            wrf(a + 24, 2.0f);
        }
    u32 n = 0;
    for (u32 y = 0; y + 1 < side; ++y)
        for (u32 x = 0; x + 1 < side; ++x) {
            const u16 i0 = static_cast<u16>(y * side + x);
            const u16 tri[6] = {i0, static_cast<u16>(i0 + 1), static_cast<u16>(i0 + side), static_cast<u16>(i0 + 1),
                                static_cast<u16>(i0 + side + 1), static_cast<u16>(i0 + side)};
            for (u16 v : tri) {
                if (n < 4096 * 6) wr16(INDICES + 2 * n, v);
                ++n;
            }
        }
    b.matrices();
    b.add(cmd(0x3E, 11));
    b.add(fcmd(0x3F, 1.0f));
    b.add(fcmd(0x3F, 0.0f));
    b.add(fcmd(0x3F, 0.0f));
    b.add(fcmd(0x3F, 0.0f));
    b.add(fcmd(0x3F, 0.0f));
    b.add(cmd(0x2A));
    for (int i = 0; i < 24; ++i) b.add(fcmd(0x2B, i % 4 == 0 ? 1.0f : 0.0f));
    const u32 lit[] = {cmd(0x17, 1), cmd(0x5C, 0x202020), cmd(0x5D, 0xFF), cmd(0x55, 0x808080), cmd(0x56, 0xC0C0C0),
                       cmd(0x58, 0xFF), cmd(0x53, 0)};
    for (u32 w : lit) b.add(w);
    for (u32 l = 0; l < 4; ++l) {
        b.add(cmd(0x18 + l, 1));
        // Directional, point, point, directional; with the argument set, light 2 is a spot light
        // (whose power term costs a logarithm and an exponential per vertex).
        const u32 type = l == 1 ? 1 : l == 2 ? (state.range(0) ? 2 : 1) : 0;
        b.add(cmd(0x5F + l, type << 8));
        b.add(fcmd(0x63 + 3 * l, 0.5f));
        b.add(fcmd(0x64 + 3 * l, 0.5f));
        b.add(fcmd(0x65 + 3 * l, 4.0f));
        b.add(fcmd(0x71 + 3 * l, -1.0f));
        b.add(fcmd(0x7B + 3 * l, 1.0f));
        b.add(fcmd(0x87 + l, 2.0f));
        b.add(fcmd(0x8B + l, 0.5f));
        b.add(cmd(0x90 + 3 * l, 0xFFFFFF));
    }
    b.add(cmd(0x10, 0x080000));
    b.add(cmd(0x01, VERTS & 0xFFFFFF));
    b.add(cmd(0x02, INDICES & 0xFFFFFF));
    b.add(cmd(0x12, 1 << 9 | 1 << 14 | 3 << 5 | 3 << 7 | 2 << 11));
    // One command takes at most 4096 indices: the mesh's first 4095 indices (1365 triangles)
    // touch about 1400 distinct vertices, so draw index windows that cover all of them.
    const u32 per = 4095;
    u32 drawn = 0, distinct = 0;
    for (u32 start = 0; start + per <= n && start + per <= 4096 * 6; start += per) {
        b.add(cmd(0x02, (INDICES + 2 * start) & 0xFFFFFF));
        b.add(cmd(0x04, 3 << 16 | per));
        drawn += per;
        std::vector<bool> seen(side * side);
        for (u32 j = start; j < start + per; ++j) {
            const u16 v = rd16(INDICES + 2 * j);
            if (!seen[v]) ++distinct;
            seen[v] = true;
        }
    }
    b.add(cmd(0x0C));
    b.place();
    if (!b.software(state)) return;
    b.measure(state);
    // Shared vertices are transformed once per command: the cost per transformed vertex
    // (assembly included) and per index position.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * distinct);
    state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(distinct) * 1e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["ns_per_index"] = benchmark::Counter(static_cast<double>(drawn) * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkinnedLitIndexedMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 2048 through-mode sprites (4096 vertices with 16-bit texture coordinates, 8888 colour and
// 16-bit positions).
void BM_ThroughSprites(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    Bench b;
    constexpr u32 count = 4096, size = 16;
    for (u32 i = 0; i < count; ++i) {
        const u32 a = VERTS + i * size;
        wr16(a, static_cast<u16>(i & 63));
        wr16(a + 2, static_cast<u16>(i & 31));
        wr32(a + 4, 0xFF808080u);
        wr16(a + 8, static_cast<u16>((i * 7) % 480));
        wr16(a + 10, static_cast<u16>((i * 3) % 272));
        wr16(a + 12, 0);
    }
    b.add(cmd(0x9C, 0));
    b.add(cmd(0x9D, 512));
    b.add(cmd(0x1E, 1));
    b.add(cmd(0xB8, 0x0606));
    b.add(cmd(0x10, 0x080000));
    b.add(cmd(0x01, VERTS & 0xFFFFFF));
    b.add(cmd(0x12, 1u << 23 | 2 | 7 << 2 | 2 << 7));
    b.add(cmd(0x04, 6 << 16 | count));
    b.add(cmd(0x0C));
    b.place();
    if (!b.software(state)) return;
    b.measure(state);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(count) * 1e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThroughSprites)->Unit(benchmark::kMicrosecond);
}  // namespace

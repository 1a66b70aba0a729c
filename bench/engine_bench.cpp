// Engine frame services: hash_path over typical resource names, and the host CPU that the frame
// cap's wait uses while it holds a frame to its cap, with how exactly the frame ends.
//
// The cap wait sleeps (sceKernelDelayThread) while more than its 2 ms tail is left, then polls:
// one yield and one timer read per pass. The sleep is a stand-in that sleeps the host thread as
// the kernel's idle wait does when no other guest thread is ready (host_sleep_us, whole
// milliseconds). The yield is a stand-in too: range(1) = 0 returns at once, as the kernel's
// rotate does when no other guest thread is ready; range(1) = 1 also gives the host thread up
// once (std::this_thread::yield), the worst case on a busy host. Counters: cpu_share (CPU time / wall time), passes_per_frame (polling passes),
// sleeps_per_frame, late_us_mean / _median / _max (frame length beyond the cap's frame time) and
// late_share (the share of frames more than 0.25 ms late).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <string>
#include <thread>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"

namespace {
constexpr u32 NAMES = 0x09000000u;

bool mem_ready() {
    return bench::guest_memory_ready();
}

const char* const kNames[] = {
    "textures/ui/hud_ammo.tex", "Models\\Characters\\Player_01.mdl", "sound/banks/weapons.bnk",
    "levels/harbour/harbour.lvl", "fx/sparks_small.pfx", "anim/player/run_forward.anm",
    "scripts/mission_03.lua", "text/english/menus.txt",
};

void BM_HashPath(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!mem_ready()) return st.SkipWithError("no guest memory");
    std::vector<u32> at;
    u32 a = NAMES, bytes = 0;
    for (const char* n : kNames) {
        const u32 len = (u32)std::char_traits<char>::length(n);
        guest_write_bytes(a, n, len + 1);
        at.push_back(a);
        a += (len + 16) & ~7u;
        bytes += len;
    }
    CpuContext ctx{};
    for (auto _ : st)
        for (u32 s : at) {
            ctx.a0() = s;
            hash_path(ctx, entry::hash_path.addr);
            bench::consume(ctx.v0());
        }
    st.SetBytesProcessed((i64)st.iterations() * bytes);
    st.SetItemsProcessed((i64)st.iterations() * (i64)at.size());
}
BENCHMARK(BM_HashPath);

// ---- The cap wait against the host clock ---------------------------------------------------------
u64 g_passes = 0, g_sleeps = 0;
bool g_host_yield = false;
// The platform clock reads the system timer: here the host's microsecond clock.
void time_host(CpuContext& ctx) { ctx.v0() = (u32)host_clock_us(); }
void yield_host(CpuContext& ctx) {
    ++g_passes;
    if (g_host_yield) std::this_thread::yield();
    ctx.v0() = 0;
}
void sleep_host(CpuContext& ctx) {
    ++g_sleeps;
    host_sleep_us(ctx.a0());
    ctx.v0() = 0;
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void install_host_clock() {
    entry::clock_value_a.set(1000000.0f);
    entry::clock_value_b.set(60.0f);
    bench::install_game_table({});
    bench::install_kernel_stubs({{"sceKernelRotateThreadReadyQueue", yield_host},
                                 {"sceKernelGetSystemTimeLow", time_host},
                                 {"sceKernelDelayThread", sleep_host}});
}

// One iteration is one frame at a cap of range(0) frames per second (all waiting, no work).
void BM_FrameCapWait(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!mem_ready()) return st.SkipWithError("no guest memory");
    install_host_clock();
    CpuContext ctx{};
    ctx.r[R_SP] = 0x09F00000u;
    ctx.r[R_RA] = GUEST_RETURN_ADDR;
    wrf(entry::clock_time_scale_default.addr, 1.0f);
    wrf(entry::clock_unit_factor.addr, 0.001f);
    wrf(entry::clock_rate_numerator.addr, 1.0f);
    wrf(entry::clock_min_frame_rate.addr, 1.0f);
    wrf(entry::clock_rate_average_factor.addr, 0.1f);
    wrf(entry::clock_cap_numerator.addr, 1.0f);
    clock_reset(ctx, entry::clock_reset.addr);
    const i64 fps = st.range(0);
    g_host_yield = st.range(1) != 0;
    entry::frame_rate_cap.set((float)fps);
    const double frame_us = 1e6 / (double)fps;
    clock_frame_update(ctx, entry::clock_frame_update.addr);  // the first frame starts here
    g_passes = 0;
    g_sleeps = 0;
    std::vector<double> lates;
    lates.reserve(256);
    const double cpu0 = cpu_seconds();
    const u64 wall0 = host_clock_us();
    u64 last = wall0;
    for (auto _ : st) {
        clock_frame_update(ctx, entry::clock_frame_update.addr);
        const u64 now = host_clock_us();
        const double late = (double)(now - last) - frame_us;
        last = now;
        lates.push_back(late);
    }
    const double cpu = cpu_seconds() - cpu0;
    const double wall = (double)(host_clock_us() - wall0) * 1e-6;
    const double frames = (double)std::max<i64>(1, (i64)st.iterations());
    st.counters["cpu_share"] = wall > 0 ? cpu / wall : 0.0;
    st.counters["passes_per_frame"] = (double)g_passes / frames;
    st.counters["sleeps_per_frame"] = (double)g_sleeps / frames;
    std::sort(lates.begin(), lates.end());
    double late_sum = 0.0;
    for (double l : lates) late_sum += l;
    st.counters["late_us_mean"] = late_sum / frames;
    st.counters["late_us_median"] = lates.empty() ? 0.0 : lates[lates.size() / 2];
    st.counters["late_us_max"] = lates.empty() ? 0.0 : lates.back();
    double late_frames = 0.0;
    for (double l : lates) late_frames += l > 250.0 ? 1.0 : 0.0;
    st.counters["late_share"] = late_frames / frames;  // frames more than 0.25 ms late
    bench::install_game_table({});
}
BENCHMARK(BM_FrameCapWait)
    ->ArgsProduct({{500, 60}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
}  // namespace

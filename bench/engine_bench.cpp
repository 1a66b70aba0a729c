// Engine frame services: hash_path over typical resource names, and the host CPU that the frame
// cap's polling wait uses while it holds a frame to its cap.
//
// The cap wait is one yield and one timer read per pass and never sleeps; whatever the host
// saves while the guest waits comes from the runtime's yield. Here the yield is a stand-in that
// gives the host thread up once (std::this_thread::yield), so the CPU share reported is that of
// a bare poll; run with the kernel's own yield to see the runtime's saving.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <string>
#include <thread>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"

namespace {
constexpr u32 NAMES = 0x09000000u;

bool mem_ready() {
    static const bool ok = bench::clean_guest_memory();
    return ok;
}

const char* const kNames[] = {
    "textures/ui/hud_ammo.tex", "Models\\Characters\\Player_01.mdl", "sound/banks/weapons.bnk",
    "levels/harbour/harbour.lvl", "fx/sparks_small.pfx", "anim/player/run_forward.anm",
    "scripts/mission_03.lua", "text/english/menus.txt",
};

void BM_HashPath(benchmark::State& st) {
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
            benchmark::DoNotOptimize(ctx.v0());
        }
    st.SetBytesProcessed((i64)st.iterations() * bytes);
    st.SetItemsProcessed((i64)st.iterations() * (i64)at.size());
}
BENCHMARK(BM_HashPath);

// ---- The cap wait against the host clock ---------------------------------------------------------
u64 g_passes = 0;
// The platform clock reads the system timer: here the host's microsecond clock.
void time_host(CpuContext& ctx) { ctx.v0() = (u32)host_clock_us(); }
void yield_host(CpuContext& ctx) {
    ++g_passes;
    std::this_thread::yield();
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
    bench::install_kernel_stubs({{"sceKernelRotateThreadReadyQueue", yield_host}, {"sceKernelGetSystemTimeLow", time_host}});
}

// One iteration is one frame at a cap of 500 frames per second (2 ms of waiting, no work).
void BM_FrameCapWait(benchmark::State& st) {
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
    entry::frame_rate_cap.set(500.0f);
    g_passes = 0;
    const double cpu0 = cpu_seconds();
    const u64 wall0 = host_clock_us();
    for (auto _ : st) clock_frame_update(ctx, entry::clock_frame_update.addr);
    const double cpu = cpu_seconds() - cpu0;
    const double wall = (double)(host_clock_us() - wall0) * 1e-6;
    st.counters["cpu_share"] = wall > 0 ? cpu / wall : 0.0;
    st.counters["passes_per_frame"] = (double)g_passes / (double)std::max<i64>(1, (i64)st.iterations());
    bench::install_game_table({});
}
BENCHMARK(BM_FrameCapWait)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);
}  // namespace

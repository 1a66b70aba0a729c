// The one-word rotation packing that runs on every replicated orientation, over a ring of unit
// quaternions in guest memory.
//   ondrel_bench --benchmark_filter=QuatPack
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/resources/anim/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"

namespace {
// Times one packing call per iteration, reading a quaternion from one guest array and writing its
// word to a second. ready() fills the input from a fixed seed, so repeated runs pack the same
// values.
constexpr u32 STACK_TOP = 0x08F00000u;
constexpr u32 QUATS = 0x09000000u;  // 1024 quaternions, then their words
constexpr u32 WORDS = QUATS + 1024 * 16;

bool ready(CpuContext& ctx) {
    // The static makes the memory initialisation run once, although the benchmark function may be
    // entered several times.
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    std::memset(&ctx, 0, sizeof ctx);
    // Must follow the memset, which would otherwise clear the stack pointer.
    ctx.sp() = STACK_TOP;
    entry::quat_pack_bias.set(1.0f);
    entry::quat_pack_scale.set(511.5f);
    entry::quat_pack_half.set(0.5f);
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (u32 i = 0; i < 1024; ++i) {
        float q[4] = {n(rng), n(rng), n(rng), n(rng)};
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // A zero-length draw becomes 0, 0, 0, 1 instead of dividing by zero.
        for (u32 c = 0; c < 4; ++c) wrf(QUATS + 16 * i + 4 * c, len > 0.0f ? q[c] / len : (c == 3 ? 1.0f : 0.0f));
    }
    return true;
}

void BM_QuatPack10bit(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    u32 i = 0;
    for (auto _ : st) {
        gcall<entry::quat_pack_10bit>(ctx, WORDS + 4 * i, QUATS + 16 * i);
        bench::consume(rd32(WORDS + 4 * i));
        // The mask wraps 1023 back to 0, which works because the ring size is a power of two.
        i = (i + 1) & 1023u;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_QuatPack10bit);
}  // namespace

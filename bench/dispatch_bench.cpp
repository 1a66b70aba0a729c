// call_addr on a table the size of the game's (44758 rows) against a direct call, and a system
// call through hle_dispatch.
#include <benchmark/benchmark.h>
#include <vector>
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"

namespace {
void leaf(CpuContext& ctx, u32 entry) { ctx.r[R_V0] += entry & 1; }
void handler(CpuContext& ctx) { ctx.r[R_V0] += 1; }

std::vector<DispatchEntry>& big_table() {
    static std::vector<DispatchEntry> rows = [] {
        std::vector<DispatchEntry> r;
        for (u32 i = 0; i < 44758; ++i) r.push_back({0x08810000u + 8u * i, leaf});
        return r;
    }();
    return rows;
}

void BM_DirectCall(benchmark::State& st) {
    CpuContext ctx{};
    GuestFn volatile fn = leaf;
    for (auto _ : st) fn(ctx, 0x08810000);
    benchmark::DoNotOptimize(ctx.r[R_V0]);
}
BENCHMARK(BM_DirectCall);

void BM_CallAddr(benchmark::State& st) {
    auto& rows = big_table();
    dispatch_install(rows.data(), (u32)rows.size());
    CpuContext ctx{};
    u32 i = 0;
    for (auto _ : st) {
        call_addr(ctx, rows[i].addr);
        i = (i + 7919) % (u32)rows.size();
    }
    benchmark::DoNotOptimize(ctx.r[R_V0]);
}
BENCHMARK(BM_CallAddr);

void BM_HleDispatch(benchmark::State& st) {
    guest_mem_init();
    hle_reset();
    StubEntry s[1] = {{"Bench", 0x12345678, 0x08BFBD1C}};
    hle_set_stubs(s, 1);
    hle_register(0x12345678, "bench", handler);
    hle_resolve_stubs();
    CpuContext ctx{};
    hle_dispatch(ctx, 0);  // the first two calls write log lines
    hle_dispatch(ctx, 0);
    for (auto _ : st) hle_dispatch(ctx, 0);
    benchmark::DoNotOptimize(ctx.r[R_V0]);
}
BENCHMARK(BM_HleDispatch);
}  // namespace

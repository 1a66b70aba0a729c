// A global whose image address a rule may find is read and written through the address the
// start-up settled (one host word more per access) instead of a fixed one. The pair below runs
// the same counter step through each: a console_commands-like list head (found by rule) and a
// console_variables-like one (a fixed place of the state area).
//   ondrel_bench --benchmark_filter=GuestGlobal
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/console/entries.h"

namespace guest_global_bench {
namespace {
constexpr int STEPS = 1024;

template <typename Var>
void count_through(benchmark::State& state, const Var& v) {
    bench::GuestScope scope;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("no guest memory");
        return;
    }
    for (auto _ : state) {
        for (int k = 0; k < STEPS; ++k) {
            v.set(v.get() + 1u);
            benchmark::ClobberMemory();  // each step reads and writes guest memory, as game code does
        }
        benchmark::DoNotOptimize(v.get());
    }
    state.SetItemsProcessed(state.iterations() * STEPS);
}

void BM_GuestGlobalStartUpAddress(benchmark::State& state) { count_through(state, entry::console_commands); }
void BM_GuestGlobalFixedAddress(benchmark::State& state) { count_through(state, entry::console_variables); }
BENCHMARK(BM_GuestGlobalStartUpAddress);
BENCHMARK(BM_GuestGlobalFixedAddress);
}  // namespace
}  // namespace guest_global_bench

// The cost of one item beside a benchmark's time: run at several sizes, a family shows in one
// run how the cost per item grows with the size.
#pragma once
#include <benchmark/benchmark.h>
#include <cstdint>

namespace bench {
// Counts `items` per iteration as processed and adds "per_item", the time one of them took.
inline void per_item(benchmark::State& state, int64_t items) {
    const double total = (double)state.iterations() * (double)items;
    state.SetItemsProcessed((int64_t)total);
    state.counters["per_item"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}  // namespace bench

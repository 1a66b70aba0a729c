// The cost of a log line that its kind's limit leaves out: what each further malformed datagram
// of a flood pays for its line (the host clock read, the limit's lock and counters; the line
// itself is never formatted).
//   ondrel_bench --benchmark_filter=LogLimit
#include <benchmark/benchmark.h>
#include "runtime/core/log.h"

namespace {
void BM_LogLimitDroppedLine(benchmark::State& state) {
    static LogLimit flood("bench: dropped datagram");
    unsigned left_out = 0;
    while (flood.admit(&left_out)) {
    }  // the first lines of the kind, not written
    for (auto _ : state) flood.printf("net: bundle of %u bytes cut short at byte %u; the rest is dropped", 40u, 3u);
    state.counters["left_out"] = (double)flood.suppressed_total();
    log_limits_reset();
}
BENCHMARK(BM_LogLimitDroppedLine);
}  // namespace

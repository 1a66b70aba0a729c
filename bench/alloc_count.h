// Host allocations made so far by the benchmark program (every malloc, and so every operator new),
// for the benchmarks that show a hot path allocates nothing on the host. Counting is off in
// sanitizer builds, which take malloc over themselves; host_allocations() is then always 0.
#pragma once
#include "runtime/core/types.h"

namespace bench {
bool host_allocations_counted();
u64 host_allocations();
}  // namespace bench

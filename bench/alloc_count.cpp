// The benchmark program's malloc: glibc's own, counted. Memory still comes from and goes back to
// glibc's allocator (free, realloc and the rest are glibc's), so only the count is added.
#include "bench/alloc_count.h"
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ONDREL_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ONDREL_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ONDREL_COUNT_ALLOCATIONS
#if defined(__GLIBC__) || defined(__linux__)
#define ONDREL_COUNT_ALLOCATIONS 1
#else
#define ONDREL_COUNT_ALLOCATIONS 0
#endif
#endif

namespace {
std::atomic<u64> g_allocations{0};
}

#if ONDREL_COUNT_ALLOCATIONS
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif

namespace bench {
bool host_allocations_counted() { return ONDREL_COUNT_ALLOCATIONS != 0; }
u64 host_allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace bench

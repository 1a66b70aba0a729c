// The game heap on guest memory: mem_alloc/mem_free pairs of mixed sizes against the host's
// malloc/free on the same pattern (the reference for the ratio). A ring of live blocks keeps
// the heap fragmented: every iteration frees the oldest block and allocates the next size.
//
// The heap's pool comes from small stand-ins for the kernel's memory functions, so the
// benchmark needs no guest thread; the measured loop makes no system call (the heap lock is
// off while no background thread is active). Run it where the guest kernel has not been
// booted, e.g.  ondrel_bench --benchmark_filter=Heap
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "bench/bench_guest.h"
#include "game/platform/platform.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"

namespace {
constexpr u32 POOL_BLOCK = 0x09000000u;
constexpr u32 POOL_SIZE = 0x00F00000u;
constexpr u32 STACK_TOP = 0x08F00000u;
constexpr u32 RING = 256;
constexpr u32 SIZES = 1024;

void discard_log(const char*, std::size_t) {}
void max_free(CpuContext& ctx) { ctx.v0() = POOL_SIZE + HEAP_SYSTEM_RESERVE; }
void create_pool(CpuContext& ctx) { ctx.v0() = 0x01000003u; }
void allocate_pool(CpuContext& ctx) {
    wr32(ctx.a1(), POOL_BLOCK);
    ctx.v0() = 0;
}
void ignore(CpuContext& ctx) { ctx.v0() = 0; }

// 60% of 8..128 bytes, 30% up to 2 KB, 10% up to 32 KB.
const std::vector<u32>& mixed_sizes() {
    static const std::vector<u32> sizes = [] {
        std::vector<u32> v(SIZES);
        u32 rng = 2024;
        for (u32& s : v) {
            rng = rng * 1103515245u + 12345u;
            const u32 r = rng >> 8, k = r % 10;
            s = k < 6 ? 8 + r % 121 : k < 9 ? 129 + r % 1920 : 2049 + r % 30720;
        }
        return v;
    }();
    return sizes;
}

// Fresh guest memory state for the heap: the stand-in system functions and an empty heap.
bool heap_ready(CpuContext& ctx) {
    if (!guest_mem_init()) return false;
    log_set_sink(discard_log);
    static const char* const names[] = {"sceKernelTotalFreeMemSize", "sceKernelMaxFreeMemSize",
                                        "sceKernelPrintf", "sceKernelCreateFpl", "sceKernelTryAllocateFpl"};
    static const HleHandler handlers[] = {max_free, max_free, ignore, create_pool, allocate_pool};
    StubEntry stubs[5];
    hle_reset();
    for (u32 i = 0; i < 5; ++i) {
        std::memset(&stubs[i], 0, sizeof stubs[i]);
        std::strcpy(stubs[i].module, "SysMemUserForUser");
        stubs[i].nid = psp_nid(names[i]);
        stubs[i].addr = STUB_AREA_START + 8u * i;
        hle_register_name(names[i], handlers[i]);
    }
    hle_set_stubs(stubs, 5);
    hle_resolve_stubs();
    guest_fill(entry::heap_state, 0, HEAP_STATE_SIZE);
    wr8(entry::heap_pool_pending.addr, 1);
    wr8(entry::heap_threads_active.addr, 0);
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
    return true;
}

void BM_HeapGuestMixedPairs(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!heap_ready(ctx)) return st.SkipWithError("no guest memory");
    const std::vector<u32>& sizes = mixed_sizes();
    u32 ring[RING];
    for (u32 i = 0; i < RING; ++i) {
        ctx.a0() = sizes[i];
        mem_alloc(ctx, entry::mem_alloc.addr);
        ring[i] = ctx.v0();
    }
    u32 i = 0;
    for (auto _ : st) {
        const u32 slot = i % RING;
        ctx.a0() = ring[slot];
        mem_free(ctx, entry::mem_free.addr);
        ctx.a0() = sizes[i % SIZES];
        mem_alloc(ctx, entry::mem_alloc.addr);
        ring[slot] = ctx.v0();
        ++i;
    }
    for (u32 k = 0; k < RING; ++k) {
        if (ring[k] == 0) st.SkipWithError("the heap ran out");
        ctx.a0() = ring[k];
        mem_free(ctx, entry::mem_free.addr);
    }
    log_set_sink(nullptr);
}
BENCHMARK(BM_HeapGuestMixedPairs);

void BM_HeapHostMallocMixedPairs(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    const std::vector<u32>& sizes = mixed_sizes();
    void* ring[RING];
    for (u32 i = 0; i < RING; ++i) ring[i] = std::malloc(sizes[i]);
    u32 i = 0;
    for (auto _ : st) {
        const u32 slot = i % RING;
        std::free(ring[slot]);
        ring[slot] = std::malloc(sizes[i % SIZES]);
        benchmark::DoNotOptimize(ring[slot]);
        ++i;
    }
    for (void* p : ring) std::free(p);
}
BENCHMARK(BM_HeapHostMallocMixedPairs);
}  // namespace

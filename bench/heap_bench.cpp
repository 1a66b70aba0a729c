// The game heap on guest memory: mem_alloc/mem_free pairs against the host's malloc/free on the
// same pattern (the reference for the ratio), on two patterns:
// - MixedPairs: a ring of live blocks of the game's size mix; every iteration frees the oldest
//   block and allocates the next size.
// - Fragmenting: sizes spread evenly in log scale over 16 B..64 KB, a random live block freed and
//   a new one allocated in its place each iteration. 100k such blocks (about 790 MB) cannot fit
//   in the pool the game gets (the user partition less the system reserve, about 17 MB), so the
//   live set is scaled down to FRAG_LIVE blocks (about 8 MB live on average).
// host_allocs counts the host allocations per iteration of the guest heap's loop (it must be 0).
// The malloc reference depends on the state of the host's heap in the process: while glibc still
// gives the top of its heap back to the system after frees (in a process where nothing has yet
// freed a block large enough to raise its thresholds, e.g. these benchmarks run alone) the mixed
// pairs make a system call every few iterations and cost two to three times as much as in a
// process where an earlier benchmark has raised them (a full run). The guest heap never shrinks its
// pool, so the second state is the fair reference.
//
// The heap's pool comes from small stand-ins for the kernel's memory functions, so the
// benchmark needs no guest thread; the measured loop makes no system call (the heap lock is
// off while no background thread is active). Run it where the guest kernel has not been
// booted, e.g.  ondrel_bench --benchmark_filter=Heap
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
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
constexpr u32 FRAG_LIVE = 1024;
constexpr u32 FRAG_STEPS = 1u << 16;  // length of the size and slot tables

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

// The fragmenting pattern: log-uniform sizes over 16 B..64 KB and the slot freed at each step.
struct FragPattern {
    std::vector<u32> sizes, slots;
};
const FragPattern& frag_pattern() {
    static const FragPattern pattern = [] {
        FragPattern f;
        f.sizes.resize(FRAG_STEPS);
        f.slots.resize(FRAG_STEPS);
        u32 rng = 77;
        auto next = [&] { return rng = rng * 1103515245u + 12345u, rng >> 8; };
        for (u32 i = 0; i < FRAG_STEPS; ++i) {
            const double t = (double)next() / (double)(1u << 24);  // [0, 1)
            f.sizes[i] = (u32)std::lround(16.0 * std::exp2(12.0 * t));
            f.slots[i] = next() % FRAG_LIVE;
        }
        return f;
    }();
    return pattern;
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
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        const u32 slot = i % RING;
        ctx.a0() = ring[slot];
        mem_free(ctx, entry::mem_free.addr);
        ctx.a0() = sizes[i % SIZES];
        mem_alloc(ctx, entry::mem_alloc.addr);
        ring[slot] = ctx.v0();
        ++i;
    }
    st.counters["host_allocs"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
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
        bench::consume(ring[slot]);
        ++i;
    }
    for (void* p : ring) std::free(p);
}
BENCHMARK(BM_HeapHostMallocMixedPairs);

void BM_HeapGuestFragmenting(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!heap_ready(ctx)) return st.SkipWithError("no guest memory");
    const FragPattern& f = frag_pattern();
    std::vector<u32> live(FRAG_LIVE);
    for (u32 k = 0; k < FRAG_LIVE; ++k) {
        ctx.a0() = f.sizes[(FRAG_STEPS - 1 - k)];
        mem_alloc(ctx, entry::mem_alloc.addr);
        live[k] = ctx.v0();
    }
    u32 i = 0;
    bool ran_out = false;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        const u32 step = i % FRAG_STEPS, slot = f.slots[step];
        ctx.a0() = live[slot];
        mem_free(ctx, entry::mem_free.addr);
        ctx.a0() = f.sizes[step];
        mem_alloc(ctx, entry::mem_alloc.addr);
        live[slot] = ctx.v0();
        ran_out |= live[slot] == 0;
        ++i;
    }
    st.counters["host_allocs"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
    if (ran_out) st.SkipWithError("the heap ran out");
    for (u32 block : live) {
        ctx.a0() = block;
        mem_free(ctx, entry::mem_free.addr);
    }
    log_set_sink(nullptr);
}
BENCHMARK(BM_HeapGuestFragmenting);

void BM_HeapHostMallocFragmenting(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    const FragPattern& f = frag_pattern();
    std::vector<void*> live(FRAG_LIVE);
    for (u32 k = 0; k < FRAG_LIVE; ++k) live[k] = std::malloc(f.sizes[(FRAG_STEPS - 1 - k)]);
    u32 i = 0;
    for (auto _ : st) {
        const u32 step = i % FRAG_STEPS, slot = f.slots[step];
        std::free(live[slot]);
        live[slot] = std::malloc(f.sizes[step]);
        bench::consume(live[slot]);
        ++i;
    }
    for (void* p : live) std::free(p);
}
BENCHMARK(BM_HeapHostMallocFragmenting);
}  // namespace

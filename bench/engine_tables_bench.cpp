// The engine's lookup tables on guest memory: named-table lookups, id-map lookups that fall
// back from the current bank, releasing a bank at level end (500 slot searches) and
// allocate/free pairs on a fixed-size element pool.
//
// The heap and the id map's semaphore run on small stand-ins for the kernel's functions, so no
// guest thread is needed. Run these where the guest kernel has not been booted, e.g.
//   ondrel_bench --benchmark_filter=EngineTables
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/fixed_pool.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "runtime/kernel/kernel.h"

namespace {
constexpr u32 POOL_BLOCK = 0x09000000u;
constexpr u32 POOL_SIZE = 0x00F00000u;
constexpr u32 NAMES = 0x08E00000u;  // name texts for the id map, 16 bytes each

void max_free(CpuContext& ctx) { ctx.v0() = POOL_SIZE + HEAP_SYSTEM_RESERVE; }
void create_pool(CpuContext& ctx) { ctx.v0() = 0x01000003u; }
// Writes the block's address through the caller's second argument and returns 0. Each call hands
// out the same block, so only one pool can be in use at a time.
void allocate_pool(CpuContext& ctx) {
    wr32(ctx.a1(), POOL_BLOCK);
    ctx.v0() = 0;
}
void ok(CpuContext& ctx) { ctx.v0() = 0; }
void thread_id(CpuContext& ctx) { ctx.v0() = 0x04000001u; }

// Prepares the kernel stubs, heap state and context afresh for each benchmark. Both checks come
// first, so a refusal leaves the registered handlers as they were.
bool ready(CpuContext& ctx) {
    if (kernel_current_thread()) return false;
    if (!bench::guest_memory_ready()) return false;
    static const char* const names[] = {"sceKernelTotalFreeMemSize", "sceKernelMaxFreeMemSize", "sceKernelPrintf",
                                        "sceKernelCreateFpl",        "sceKernelTryAllocateFpl", "sceKernelCreateSema",
                                        "sceKernelWaitSema",         "sceKernelSignalSema",     "sceKernelGetThreadId",
                                        "sceKernelDeleteSema"};
    // Paired with names by index, so both lists must keep the same order and length: entry 4,
    // sceKernelTryAllocateFpl, gets allocate_pool. The semaphore calls get ok, so a wait returns 0
    // at once and never blocks.
    static const HleHandler handlers[] = {max_free, max_free, ok, create_pool, allocate_pool, ok, ok, ok, thread_id, ok};
    constexpr u32 n = sizeof names / sizeof names[0];
    StubEntry stubs[n];
    hle_reset();
    for (u32 i = 0; i < n; ++i) {
        std::memset(&stubs[i], 0, sizeof stubs[i]);
        std::strcpy(stubs[i].module, "BenchImports");
        stubs[i].nid = psp_nid(names[i]);
        stubs[i].addr = STUB_AREA_START + 8u * i;
        hle_register_name(names[i], handlers[i]);
    }
    hle_set_stubs(stubs, n);
    hle_resolve_stubs();
    // Clearing the heap state here lets a benchmark end with blocks still allocated, as the fixed
    // pool one does.
    guest_fill(entry::heap_state, 0, HEAP_STATE_SIZE);
    wr8(entry::heap_pool_pending.addr, 1);
    wr8(entry::heap_threads_active.addr, 0);

    bench::install_game_table({});

    bench::fresh_context(ctx);
    wr32(entry::index_pool_vtable, entry::index_pool_dtor);
    wr32(entry::index_pool_vtable + 4, entry::index_pool_delete);
    wr32(entry::index_pool_vtable + 8, entry::index_pool_give_back);
    return true;
}

// The address depends on i alone, so asking twice for one name gives the same pointer and rewrites
// the same text. For i = 7 that is "tex007.tga" at 0x08E00070.
u32 name_at(u32 i) {
    const u32 p = NAMES + 16 * i;
    char text[16];
    std::snprintf(text, sizeof text, "tex%03u.tga", i);
    for (u32 k = 0; k < 16; ++k) wr8(p + k, (u8)text[k]);
    return p;
}

void BM_EngineTablesNamedLookup(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    // These are the arguments of GCC's static-initialisation routine: 1 asks for construction and
    // 0xFFFF is the default priority.
    gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
    for (u32 g = 0; g < 64; ++g) {
        // Multiplying by an odd constant modulo 2^32 spreads the keys and keeps all 64 distinct.
        const u32 group = gcall<entry::named_table_add_group>(ctx, g * 0x9E3779B1u, 32u, 16u);
        for (u32 i = 0; i < 32; ++i) gcall<entry::named_group_set_value>(ctx, group, i * 0x85EBCA6Bu + 1, g * 100 + i);
    }
    u32 k = 0;
    for (auto _ : st) {
        // The group changes on each lookup, the entry after every 64: k = 65 gives group 1, entry
        // 1. All 2048 filed pairs come up before one repeats.
        const u32 g = k % 64, i = (k / 64) % 32;
        benchmark::DoNotOptimize(gcall<entry::named_table_lookup>(ctx, g * 0x9E3779B1u, i * 0x85EBCA6Bu + 1));
        ++k;
    }
    gcall<entry::engine_trees_shutdown>(ctx);
}
BENCHMARK(BM_EngineTablesNamedLookup);

void idmap_start(CpuContext& ctx) {
    gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
    gcall<entry::idmap_init>(ctx);
}

// Names filed in bank 1, looked up from bank 5: each lookup misses twice before it hits.
void BM_EngineTablesIdMapFallbackLookup(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    idmap_start(ctx);
    std::vector<u32> keys;
    for (u32 i = 0; i < 400; ++i) {
        gcall<entry::idmap_acquire_by_name>(ctx, name_at(i), 1u, 0u);
        // Hashed ahead of time, so the timed loop pays for the lookup alone.
        keys.push_back(gcall<entry::hash_path_stem>(ctx, name_at(i)));
    }
    entry::idmap_current_bank.set(5);
    u32 k = 0;
    for (auto _ : st) benchmark::DoNotOptimize(gcall<entry::idmap_lookup_banked>(ctx, keys[k++ % keys.size()]));
    gcall<entry::idmap_shutdown>(ctx);
}
BENCHMARK(BM_EngineTablesIdMapFallbackLookup);

// Level end: 300 slots of bank 6 among 500 entries released by bank.
void BM_EngineTablesIdMapReleaseBank(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    idmap_start(ctx);
    // These 200 entries of bank 3 stay filed throughout, so each release has others to pass over.
    for (u32 i = 0; i < 200; ++i) gcall<entry::idmap_acquire_by_name>(ctx, name_at(i), 3u, 0u);
    for (auto _ : st) {
        // The release empties bank 6, so its 300 names are filed again before each pass, off the
        // clock.
        st.PauseTiming();
        for (u32 i = 200; i < 500; ++i) {
            const u32 slot = gcall<entry::idmap_acquire_by_name>(ctx, name_at(i), 6u, 0u);
            // The owner table holds one word per slot, so slot 10 is at offset 40.
            wr32(entry::idmap_owner_bank + 4 * slot, 6);
        }
        st.ResumeTiming();
        gcall<entry::idmap_release_bank>(ctx, 6u);
    }
    gcall<entry::idmap_shutdown>(ctx);
}
BENCHMARK(BM_EngineTablesIdMapReleaseBank);

// Allocate/free pairs with 200 elements kept live across two chunks of 128.
void BM_EngineTablesFixedPoolPairs(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    // The header is filled by hand with no first chunk, so pool_alloc has to create one. The 200
    // live elements then take 128 places in one chunk and 72 in the next.
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, fpool::size);
    set(pool, fpool::first_chunk, 0u);
    set(pool, fpool::per_chunk, 128u);
    set(pool, fpool::elem_size, 12u);
    std::vector<u32> live;
    for (u32 i = 0; i < 200; ++i) live.push_back(gcall<entry::pool_alloc>(ctx, pool));
    u32 k = 0;
    for (auto _ : st) {
        // 7 shares no factor with 200, so the steps reach every index: k = 29 gives 203 % 200 = 3.
        const u32 at = (k * 7) % live.size();
        // Freeing before allocating keeps the live count at 200 or below, so the pairs need no
        // third chunk.
        gcall<entry::pool_free>(ctx, pool, live[at]);
        // The new element may lie elsewhere, so its address replaces the freed one; otherwise a
        // later round could free a stale address.
        live[at] = gcall<entry::pool_alloc>(ctx, pool);
        ++k;
    }
}
BENCHMARK(BM_EngineTablesFixedPoolPairs);
}  // namespace

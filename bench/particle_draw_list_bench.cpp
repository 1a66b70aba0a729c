// The particle draw list: one layer's worth of 300 particle batches over 40 particle
// definitions, queued and then flushed in key order. The batches' owners have no bounds yet, so
// the real geometry step finds them in no view and draws nothing: the figure is the list's own
// cost: the tree walks, the bucket and entry
// allocations and the ordered flush, on the real game heap. guest_blocks_per_layer counts the
// heap blocks the list holds once a layer's batches are in (buckets, entries, and the entry
// pool's chunks: its two words put 32 entries in each chunk, so 300 batches take ten chunks);
// guest_heap_live_delta what the timed layers left held (0: each layer gives back what it took).
// host_allocs_per_layer counts the host's allocations (work lists of the tree walks), after a
// first layer has grown them.
//   ondrel_bench --benchmark_filter=ParticleDrawList
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/effects/effects.h"
#include "game/effects/emitter_records.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DEFS = 0x08E00000u, TINT = 0x08E10000u;
constexpr u32 DEF_SIZE = 0x100, DEF_COUNT = 40, BATCHES = 300;
constexpr u32 OWNERS = 0x09800000u, PARTICLES = 0x09700000u;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    // Definitions of mixed modes, flags and textures, so the key order uses every rule.
    for (u32 i = 0; i < DEF_COUNT; ++i) {
        const u32 d = DEFS + DEF_SIZE * i;
        guest_fill(d, 0, DEF_SIZE);
        set(d, pdef::mode, (i32)(i % 3));
        set(d, pdef::texture, (i32)(i % 7));
        set(d, pdef::flags, (i % 5) == 0 ? 1u << 28 : 0u);
    }
    for (u32 i = 0; i < 4; ++i) wrf(TINT + 4 * i, 1.0f);
    return true;
}

void BM_ParticleDrawListLayer(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const u32 list = entry::sorted_draw_list;
    // One layer; with `held`, the game heap's live blocks the list holds once its batches are in.
    const auto layer = [&](u32* held) {
        gcall<entry::fxdraw_list_init>(ctx, list);
        const u32 before = held ? bench::heap_live_block_count() : 0;
        for (u32 b = 0; b < BATCHES; ++b) {
            const u32 def = DEFS + DEF_SIZE * ((b * 17u) % DEF_COUNT);
            gcall<entry::fxdraw_list_add>(ctx, list, def, OWNERS + 32u * b, 8u, TINT, PARTICLES, 0u);
        }
        if (held) *held = bench::heap_live_block_count() - before;
        gcall<entry::fxdraw_list_flush>(ctx, list);
    };
    u32 held = 0;
    layer(&held);
    const bench::HeapProbe heap;
    const u64 host_before = bench::host_allocations();
    for (auto _ : st) layer(nullptr);
    st.SetItemsProcessed(st.iterations() * BATCHES);
    st.counters["guest_blocks_per_layer"] = (double)held;
    st.counters["guest_heap_live_delta"] = heap.live_delta();
    st.counters["host_allocs_per_layer"] =
        benchmark::Counter((double)(bench::host_allocations() - host_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParticleDrawListLayer);
}  // namespace

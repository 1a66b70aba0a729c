// The particle draw list: one layer's worth of 300 particle batches over 40 particle
// definitions, queued and then flushed in key order. The particle drawing itself is an empty
// double, so the figure is the list's own cost: the tree walks, the bucket and entry
// allocations and the ordered flush. The allocs_per_layer counter shows how the entry pool
// grows: its two words put 32 entries in each chunk, so 300 batches take ten chunks.
//   ondrel_bench --benchmark_filter=ParticleDrawList
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "game/effects/effects.h"
#include "game/effects/emitter_records.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

namespace {
constexpr u32 ARENA = 0x09000000u, STACK_TOP = 0x08F00000u, DEFS = 0x08E00000u, TINT = 0x08E10000u;
constexpr u32 DEF_SIZE = 0x100, DEF_COUNT = 40, BATCHES = 300;
u32 g_next = ARENA;
u64 g_allocs = 0;

void discard_log(const char*, std::size_t) {}
void bump_alloc(CpuContext& ctx, u32) {
    ++g_allocs;
    ctx.v0() = g_next;
    g_next += (ctx.a0() + 15u) & ~15u;
}
void nothing(CpuContext&, u32) {}

std::vector<DispatchEntry> g_table;

bool ready(CpuContext& ctx) {
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    log_set_sink(discard_log);
    g_table.assign(game_dispatch_table, game_dispatch_table + game_dispatch_count);
    const u32 replaced[] = {entry::mem_alloc.addr & GUEST_ADDR_MASK, entry::mem_free.addr & GUEST_ADDR_MASK,
                            entry::effect_emit_geometry.addr & GUEST_ADDR_MASK};
    g_table.erase(std::remove_if(g_table.begin(), g_table.end(),
                                 [&](const DispatchEntry& e) { return std::find(std::begin(replaced), std::end(replaced), e.addr) != std::end(replaced); }),
                  g_table.end());
    g_table.push_back(DispatchEntry{replaced[0], bump_alloc});
    g_table.push_back(DispatchEntry{replaced[1], nothing});
    g_table.push_back(DispatchEntry{replaced[2], nothing});
    std::sort(g_table.begin(), g_table.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.addr < b.addr; });
    dispatch_install(g_table.data(), (u32)g_table.size());
    dispatch_route_built_calls(true);
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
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
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const u32 list = entry::sorted_draw_list;
    u64 allocs = 0;
    for (auto _ : st) {
        g_next = ARENA;
        gcall<entry::fxdraw_list_init>(ctx, list);
        const u64 before = g_allocs;
        for (u32 b = 0; b < BATCHES; ++b) {
            const u32 def = DEFS + DEF_SIZE * ((b * 17u) % DEF_COUNT);
            gcall<entry::fxdraw_list_add>(ctx, list, def, 0x09800000u + 32u * b, 8u, TINT, 0x09700000u, 0u);
        }
        gcall<entry::fxdraw_list_flush>(ctx, list);
        allocs += g_allocs - before;
    }
    st.SetItemsProcessed(st.iterations() * BATCHES);
    st.counters["allocs_per_layer"] = benchmark::Counter((double)allocs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParticleDrawListLayer);
}  // namespace

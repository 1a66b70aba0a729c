// The effect table: handle lookups over 1024 live effects, and a layer-0 draw pass in which 256
// of them die (each death renumbers the node of the last slot), also over 256 and 512 effects.
//
// The heap is the game heap, its pool made by host answers to its system calls; the layer's draw
// set-up and flush are the real ones, writing a display list; the effects' own draw and destroy
// slots are empty doubles, so no guest kernel is needed.
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "bench/per_item.h"
#include "game/effects/effects.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/render_context.h"
#include "game/sdk/gelib.h"
#include "tests/render/mode_case_tables.h"

namespace {
using bench::nothing;
constexpr u32 FX_VT = 0x08E00000u, FX_NOTHING = 0x08E00100u;
constexpr u32 LIST = 0x09C00000u, LIST_BYTES = 0x10000u;  // the display list a pass writes

void ok(CpuContext& ctx) { ctx.v0() = 0; }
void one_thread(CpuContext& ctx) { ctx.v0() = 0x4D41u; }
// A fresh display list for the next pass.
void list_start(CpuContext& ctx) { gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FX_NOTHING, nothing}});
    // The layer's draw set-up and flush write a display list; its system calls and the locks of
    // the id map (the layer texture's lookup) are answered on the host.
    bench::install_kernel_stubs({{"sceGeListEnQueue", ok}, {"sceGeListUpdateStallAddr", ok},
                                 {"sceKernelDcacheWritebackRange", ok}, {"sceKernelDcacheInvalidateRange", ok},
                                 {"sceKernelGetThreadId", one_thread}, {"sceKernelWaitSema", ok}, {"sceKernelSignalSema", ok}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        wr32(entry::gelib_enable_words + 4 * s, 0x22000001u);
        wr32(entry::gelib_disable_words + 4 * s, 0x22000000u);
    }
    render_test::mode_case_tables_put();
    entry::view_current.set(render_ctx_record(0));
    for (u32 i = 0; i < 4; ++i) wr32(FX_VT + 4 * i, FX_NOTHING);
    for (auto v : {entry::keyed_table_top_chance, entry::keyed_table_insert_chance}) v.set(1.0f);
    for (auto v : {entry::keyed_table_top_scale, entry::keyed_table_insert_scale, entry::keyed_table_remove_scale,
                   entry::keyed_table_join_scale})
        v.set(1.0f / 2147483648.0f);
    wr32(entry::rng_main, 0xFFFFFFFFu);
    wr32(entry::rng_main + 4, 0);
    return true;
}

// A fresh table of `n` live layer-0 effects with handles 1..n, on a fresh heap (the dead effects
// of the last pass are never destroyed: their destroy slot is empty).
std::vector<u32> fill(CpuContext& ctx, u32 n) {
    bench::use_real_heap();
    gcall<entry::effect_statics_ctor>(ctx);  // the effects file's start-up: the effect table and its registries
    std::vector<u32> fx;
    for (u32 h = 1; h <= n; ++h) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, fxobj::size);
        guest_fill(e, 0, fxobj::size);
        wr32(e, FX_VT);
        set(e, fxobj::flags, fxobj::CONSTRUCTED);
        set(e, fxobj::handle, h);
        gcall<entry::keyed_table_insert>(ctx, entry::effect_table, e, h);
        fx.push_back(e);
    }
    return fx;
}

void BM_EffectsTableGet(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    fill(ctx, 1024);
    u32 h = 0;
    for (auto _ : st) {
        h = h % 1024u + 1u;
        benchmark::DoNotOptimize(gcall<entry::keyed_table_get>(ctx, entry::effect_table, h));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_EffectsTableGet);

void BM_EffectsLayerPassWith256Deaths(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    entry::effect_layers_enabled.set(1);
    u64 host_allocs = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const std::vector<u32> fx = fill(ctx, 1024);
        for (u32 i = 0; i < 1024; i += 4) set(fx[i], fxobj::state, fxobj::DEAD);
        list_start(ctx);
        const u64 before = bench::host_allocations();
        st.ResumeTiming();
        gcall<entry::effects_draw_layer>(ctx, 0u);
        st.PauseTiming();
        host_allocs += bench::host_allocations() - before;
        st.ResumeTiming();
    }
    // Host allocations of one pass (256 deaths), the first pass's included.
    st.counters["host_allocs_per_pass"] = benchmark::Counter((double)host_allocs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EffectsLayerPassWith256Deaths);

// The same pass over 256, 512 and 1024 effects with every fourth one dead; per_item is the time
// per effect in the table.
void BM_EffectsLayerPassQuarterDying(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    entry::effect_layers_enabled.set(1);
    const u32 n = (u32)st.range(0);
    for (auto _ : st) {
        st.PauseTiming();
        const std::vector<u32> fx = fill(ctx, n);
        for (u32 i = 0; i < n; i += 4) set(fx[i], fxobj::state, fxobj::DEAD);
        list_start(ctx);
        st.ResumeTiming();
        gcall<entry::effects_draw_layer>(ctx, 0u);
    }
    bench::per_item(st, n);
}
BENCHMARK(BM_EffectsLayerPassQuarterDying)->Arg(256)->Arg(512)->Arg(1024);
}  // namespace

// The view shakes applied to the views once per frame: eight running shakes over four views, each
// view within reach of every shake (eight strength tests and eight turns per view), with the
// hand-back to the render context. The second figure counts host allocations per iteration
// (0 expected).
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/view_shakes.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace vshake;

bool build(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::fresh_context(ctx);
    entry::view_shake_full_factor.set(1.0f);
    entry::view_shake_k1.set(2.0f);
    entry::view_shake_k2.set(3.0f);
    entry::view_shake_k3.set(0.5f);
    entry::view_shake_k4.set(0.25f);
    gcall<entry::render_view_count_set>(ctx, 4u);
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
    for (u32 v = 0; v < 4; ++v) {
        const u32 r = render_ctx_record(v);
        set(r, rctx::pos_x, (float)v);
        for (u32 k = 0; k < 3; ++k) wrf(r + rctx::rot(k, k), 1.0f);
    }
    for (u32 i = 0; i < SLOTS; ++i) {
        const u32 s = slot_at(i);
        set(s, slot::in_use, u8{1});
        set(s, slot::pos_x, 1.5f);
        set(s, slot::range_sq, 100.0f);
        set(s, slot::amplitude, 0.01f);
        set(s, slot::scale, 1.0f);
        set(s, slot::frequency, 20.0f + (float)i);
        set(s, slot::elapsed, 0.1f * (float)i);
        set(s, slot::sign_x, 1.0f);
        set(s, slot::sign_y, -1.0f);
        set(s, slot::sign_z, 1.0f);
    }
    return true;
}

void BM_ViewShakeApplyEightSlotsFourViews(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!build(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) {
        gcall<entry::view_shake_apply_all_views>(ctx);
        benchmark::DoNotOptimize(rdf(render_ctx_record(3) + rctx::rot(0, 0)));
    }
    if (!(rdf(render_ctx_record(3) + rctx::rot(0, 1)) != 0.0f)) state.SkipWithError("no view was turned");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_ViewShakeApplyEightSlotsFourViews);
}  // namespace

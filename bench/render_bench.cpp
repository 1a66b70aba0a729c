// The render device's CPU cost of a 2D frame: 2048 axis-aligned sprites through gfx_sprite_draw
// between frame begin and frame end (one iteration is one frame). The GE is not run: the list
// functions of the system are stand-ins that accept the list, so only the game side is measured.
// Run it where the guest kernel has not been booted, e.g.  ondrel_bench --benchmark_filter=Render
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/render_frame_setup.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/render/sprite_quads.h"
#include "game/sdk/gelib.h"
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 SPRITE = 0x09000000u;
constexpr u32 SPRITES_PER_FRAME = 2048;

bool ready(CpuContext& ctx) {
    if (!bench::render_frame_ready(ctx)) return false;
    // One upright, untextured sprite with a flat colour.
    const float xs[4] = {10, 42, 42, 10}, ys[4] = {20, 20, 52, 52}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; ++i) {
        wrf(SPRITE + spr::X + 4 * i, xs[i]);
        wrf(SPRITE + spr::Y + 4 * i, ys[i]);
        wrf(SPRITE + spr::U + 4 * i, us[i]);
        wrf(SPRITE + spr::V + 4 * i, vs[i]);
        wr32(SPRITE + spr::COLOUR + 4 * i, 0xFF8040C0u);
    }
    set(SPRITE, spr::texture, -1);
    return true;
}

void BM_RenderSpriteFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        gcall<entry::gfx_frame_begin>(ctx);
        for (u32 i = 0; i < SPRITES_PER_FRAME; ++i) {
            set(SPRITE, spr::axis_aligned, 1);
            gcall<entry::gfx_sprite_draw>(ctx, SPRITE);
        }
        gcall<entry::gfx_end_frame>(ctx);
    }
    st.counters["sprites"] = benchmark::Counter((double)SPRITES_PER_FRAME * (double)st.iterations(), benchmark::Counter::kIsRate);
    if (entry::sprite_pool_count.get() != 0) st.SkipWithError("the pools were not reset at the present");
}
BENCHMARK(BM_RenderSpriteFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

// The sprite pool's draw: 256 records tried against two views each frame (distance, cells and
// view volume per view, the real sphere test against two views that see every record). The vertex
// buffer is an empty double, so the figure is the pool walk and the per-view culling.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CELL_TABLE = 0x08E00000u;
constexpr u32 RECORDS = 256;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{entry::sprite_buffer_begin.addr, bench::nothing},
                               {entry::sprite_buffer_add.addr, bench::nothing},
                               {entry::sprite_buffer_end.addr, bench::nothing}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    gcall<entry::fx_pool_init>(ctx);
    entry::sprite_max_distance_sq.set(1.0e6f);
    entry::view_count.set(2);
    entry::view_index.set(0);
    // Two views 300 units back from the row of records, looking along +z with 90 degrees each way:
    // the real sphere test finds every record inside both.
    for (u32 v = 0; v < 2; ++v) {
        const u32 r = render_ctx_record(v);
        guest_fill(r, 0, rctx::size);
        set(r, rctx::pos_x, 128.0f);
        set(r, rctx::pos_z, -300.0f);
        for (u32 k = 0; k < 3; ++k) wrf(r + rctx::rot(k, k), 1.0f);
        set(r, rctx::tan_h, 1.0f);
        set(r, rctx::sec_h, 1.4142135f);
        set(r, rctx::sec_v, 1.4142135f);
        set(r, rctx::inv_aspect, 1.0f);
    }
    guest_fill(CELL_TABLE, 0x3, 64);
    set(entry::zone_set, zset::visible, CELL_TABLE);
    set(entry::zone_set, zset::count, 64);
    for (u32 i = 0; i < RECORDS; ++i) {
        const i32 h = (i32)gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global);
        const u32 r = fx_pool_record_of(rd32(entry::fx_pool_global), h);
        wrf(r, (float)i);
        set(r, sprec::half_size, 1.0f);
        // Half the records test their cells; each lists four, the last one seen.
        if (i % 2 == 0) {
            set(r, sprec::flags, sprec::TEST_CELLS);
            for (u32 k = 0; k < 4; ++k) wr16(r + sprec::CELLS + 2 * k, (u16)(k == 3 ? 1 : 40 + k));
            for (u32 k = 0; k < 3; ++k) wr8(CELL_TABLE + 40 + k, 0);
        }
    }
    return true;
}

void BM_SpritePoolDraw(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    for (auto _ : state) {
        gcall<entry::fx_pool_draw>(ctx, entry::fx_pool_global);
        benchmark::DoNotOptimize(entry::view_index.get());
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_SpritePoolDraw);
}  // namespace

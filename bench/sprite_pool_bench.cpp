// The sprite pool's draw: 256 records tried against two views each frame (distance, cells and
// view volume per view, the real sphere test against two views that see every record) and the
// sprite buffer's vertices and draws into a display list ("list_bytes" a frame writes; the buffer
// keeps 512 vertices, two per sprite, and drops the sprites past them).
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "bench/view_records.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"
#include "game/sdk/gelib.h"
#include "tests/render/mode_case_tables.h"

namespace {
constexpr u32 CELL_TABLE = 0x08E00000u;
constexpr u32 RECORDS = 256;
constexpr u32 LIST = 0x09C00000u, LIST_BYTES = 0x40000u;  // the display list a frame writes
void ok(CpuContext& ctx) { ctx.v0() = 0; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    // The sprite buffer writes a display list: its system calls are answered on the host.
    bench::install_kernel_stubs({{"sceGeListEnQueue", ok}, {"sceGeListUpdateStallAddr", ok},
                                 {"sceKernelDcacheWritebackRange", ok}, {"sceKernelDcacheInvalidateRange", ok}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        wr32(entry::gelib_enable_words + 4 * s, 0x22000001u);
        wr32(entry::gelib_disable_words + 4 * s, 0x22000000u);
    }
    render_test::mode_case_tables_put();
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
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
        bench::view_record_square(r);
        set(r, rctx::near, 1.0f);
        set(r, rctx::far, 1000.0f);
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
    u32 list_bytes = 0;
    for (auto _ : state) {
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        entry::frame_count.set(entry::frame_count.get() + 1);  // each frame rewinds the vertex array
        gcall<entry::fx_pool_draw>(ctx, entry::fx_pool_global);
        list_bytes = entry::gelib_list_ptr.get() - LIST;
        bench::consume(list_bytes);
    }
    if (list_bytes > LIST_BYTES) state.SkipWithError("the frame's list is larger than its buffer");
    state.counters["list_bytes"] = list_bytes;
    state.counters["vertices"] = entry::sprite_buffer_count.get();
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_SpritePoolDraw);
}  // namespace

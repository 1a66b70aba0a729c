// The sprite pool's draw: 256 records tried against two views each frame (distance, cells and
// view volume per view). The vertex buffer and the view-volume test are empty doubles that
// always pass, so the figure is the pool walk and the per-view culling.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/text/zones.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

namespace {
constexpr u32 ARENA = 0x09000000u, STACK_TOP = 0x08F00000u, CELL_TABLE = 0x08E00000u;
constexpr u32 RECORDS = 256;
u32 g_next = ARENA;

void discard_log(const char*, std::size_t) {}
void bump_alloc(CpuContext& ctx, u32) {
    ctx.v0() = g_next;
    g_next += (ctx.a0() + 15u) & ~15u;
}
void nothing(CpuContext&, u32) {}
void seen(CpuContext& ctx, u32) { ctx.v0() = 1; }

std::vector<DispatchEntry> g_table;

void install(u32 addr, GuestFn fn) {
    const u32 a = addr & GUEST_ADDR_MASK;
    g_table.erase(std::remove_if(g_table.begin(), g_table.end(), [a](const DispatchEntry& e) { return e.addr == a; }), g_table.end());
    g_table.push_back(DispatchEntry{a, fn});
}

bool ready(CpuContext& ctx) {
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    log_set_sink(discard_log);
    g_table.assign(game_dispatch_table, game_dispatch_table + game_dispatch_count);
    install(entry::mem_alloc.addr, bump_alloc);
    install(entry::mem_free.addr, nothing);
    for (u32 a : {entry::sprite_buffer_begin.addr, entry::sprite_buffer_add.addr, entry::sprite_buffer_end.addr}) install(a, nothing);
    install(entry::camera_sphere_visible.addr, seen);
    std::sort(g_table.begin(), g_table.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.addr < b.addr; });
    dispatch_install(g_table.data(), (u32)g_table.size());
    dispatch_route_built_calls(true);
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
    g_next = ARENA;
    gcall<entry::fx_pool_init>(ctx);
    entry::sprite_max_distance_sq.set(1.0e6f);
    entry::view_count.set(2);
    entry::view_index.set(0);
    for (u32 v = 0; v < 2; ++v) guest_fill(render_ctx_record(v), 0, rctx::size);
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

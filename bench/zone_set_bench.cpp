// The per-frame zone visibility of a level of 500 zones (a 25 x 20 grid of touching cells, each
// with its four side neighbours) for four views, with the view test refining every zone. The
// zones' spatial tree is one whose every node box is the whole level's, so the real walk hands
// every leaf to the zone filter: its worst case.
//   ondrel_bench --benchmark_filter=ZoneSet
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BASE = 0x09000000u;
constexpr u32 COLS = 25, ROWS = 20, N = COLS * ROWS;
constexpr u32 ZONES = BASE + 4, GEOMS = BASE + 0x10000, NEIGH = BASE + 0x20000, VIS = BASE + 0x30000;
constexpr u32 CAND = BASE + 0x31000, LEAVES = BASE + 0x32000, DATA = BASE + 0x34000, INFOS = BASE + 0x34100;
constexpr u32 TREE = BASE + 0x38000, CAMERA = BASE + 0x39000, TREE_NODES = BASE + 0x3A000;

// The zones' tree: N - 1 internal nodes over N leaves, every node byte 0 (a child keeps its
// parent's box), under a root box holding the whole grid.
void level_tree() {
    wr32(TREE, N - 1);
    box_put(TREE + 4, MinMaxBox{{-10, -10, -10}, {COLS * 10.0f + 10, 20, ROWS * 10.0f + 10}});
    wr32(TREE + 28, TREE_NODES);
    guest_fill(TREE_NODES, 0, 12 * N);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    level_tree();

    const u32 zs = entry::zone_set;
    wr32(ZONES - 4, N);
    for (u32 i = 0; i < N; ++i) {
        const float x = (float)(i % COLS) * 10.0f, z = (float)(i / COLS) * 10.0f;
        const u32 zr = ZONES + zone::size * i, g = GEOMS + 32 * i, nl = NEIGH + 16 * i;
        box_put(g + zone::GEOMETRY_BOX, MinMaxBox{{0, 0, 0}, {10, 10, 10}});
        set(zr, zone::geometry, g);
        vec3_put(zr + zone::position, Vec3{x, 0, z});
        u32 n = 0;
        if (i % COLS != 0) wr32(nl + 4 * n++, i - 1);
        if (i % COLS != COLS - 1) wr32(nl + 4 * n++, i + 1);
        if (i >= COLS) wr32(nl + 4 * n++, i - COLS);
        if (i + COLS < N) wr32(nl + 4 * n++, i + COLS);
        set(zr, zone::neighbours, nl);
        set(zr, zone::neighbour_count, (i32)n);
        wr32(LEAVES + 4 * i, i);
        set(INFOS + zinfo::size * i, zinfo::flags, i % 7 == 0 ? zinfo::SECOND_CLASS : 0u);
    }
    set(DATA, zdata::count, (i32)N);
    set(DATA, zdata::infos, INFOS);
    set(zs, zset::zones, ZONES);
    set(zs, zset::tree, TREE);
    set(zs, zset::leaves, LEAVES);
    set(zs, zset::leaf_count, N);
    set(zs, zset::count, (i32)N);
    set(zs, zset::visible, VIS);
    set(zs, zset::candidate, CAND);
    set(zs, zset::loaded, 1);
    set(zs, zset::camera_cull, 1);
    set(zs, zset::view_test, 1);
    set(zs, zset::data, DATA);
    entry::zone_culling_enabled.set(1);
    entry::zone_camera_box_min.set(1e30f);
    entry::zone_camera_box_max.set(-1e30f);
    entry::view_count.set(4);
    entry::view_index.set(0);
    entry::view_select_bit.set(1);
    entry::view_current.set(render_ctx_record(0));
    // Planes that keep the half of the grid with x below 125.
    for (u32 v = 0; v < 4; ++v) {
        const u32 rc = render_ctx_record(v);
        for (u32 k = 0; k < rctx::PLANES; ++k) {
            vec3_put(rc + rctx::normal(k, 0), Vec3{k == 0 ? 1.0f : 0.0f, 0, 0});
            vec3_put(rc + rctx::abs_normal(k, 0), Vec3{k == 0 ? 1.0f : 0.0f, 0, 0});
            wrf(rc + rctx::dist(k), k == 0 ? 125.0f : 1.0f);
        }
    }
    return true;
}

void BM_ZoneSetUpdateFourViews(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const Vec3 cams[4] = {{15, 5, 15}, {105, 5, 55}, {205, 5, 105}, {45, 5, 185}};
    for (auto _ : st) {
        for (u32 v = 0; v < 4; ++v) {
            render_view_select(v);
            vec3_put(CAMERA, cams[v]);
            gcall<entry::zoneset_update_view>(ctx, CAMERA, 0u);
        }
        bench::consume(rd8(VIS));
    }
    st.SetItemsProcessed(st.iterations() * 4);
}
BENCHMARK(BM_ZoneSetUpdateFourViews);
}  // namespace

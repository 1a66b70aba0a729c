// The simulation object's navigation-link collection on a dense graph: node 0 with 200 links
// fanning out through the body's box (each with its way back), so the collection fills all 255
// references; one forced collection per iteration.
//   ondrel_bench --benchmark_filter=SimObjectCollectBlockedLinks
#include <benchmark/benchmark.h>

#include "bench/bench_guest.h"
#include "game/engine/item_box_tree.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
// The blocks must not overlap: BODY's 0x400 cleared bytes end exactly where SHAPE begins, so a
// larger body needs SHAPE and TREE moved.
constexpr u32 OBJ = DATA, HANDLE = DATA + 0x100, BODY = DATA + 0x200, SHAPE = DATA + 0x600, TREE = DATA + 0x700;
constexpr u32 NODES = DATA + 0x1000, LINKS = DATA + 0x4000;
// Must stay at 255 or below, because node 0's link count is stored through a u8 cast and a larger
// fan would wrap.
constexpr u32 FAN = 200;

// Returns false before touching any guest state when there is no guest memory, so the caller must
// skip and not go on to build().
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    entry::ray_margin.set(0.0f);
    entry::box_candidate_start.set(-1.0f);
    entry::box_numerator.set(1.0f);
    entry::nav_block_margin_factor.set(1.0f);
    entry::nav_block_direction_scale.set(1.0f);
    entry::nav_block_sample_step.set(0.5f);
    entry::nav_block_height_limit.set(1.0f);
    return true;
}

void build(CpuContext& ctx) {
    // Node 0 at the origin, node i at (10, y, 0) with y across -1.5..1.5: every link 0→i crosses
    // the box x 4..6, y -1..1 of the body; each node i links back to node 0.
    u32 link = LINKS;
    // One cursor lays out all links back to back: node 0 takes the first 200, then nodes 1 to 200
    // take one each, 400 in all, more than the 255 references that can be filled.
    for (u32 i = 0; i <= FAN; ++i) {
        const u32 n = NODES + graph_node::size * i;
        guest_fill(n, 0, graph_node::size);
        // Node 1 gets y = -1.5 and node 200 gets 1.5. At x = 6 the outermost link has reached only
        // y = 0.9, so it is still inside the box. Node 0 is handled apart because the unsigned i -
        // 1 would wrap.
        const float y = i == 0 ? 0.0f : -1.5f + 3.0f * static_cast<float>(i - 1) / static_cast<float>(FAN - 1);
        wrf(n, i == 0 ? 0.0f : 10.0f);
        wrf(n + 4, y);
        set(n, graph_node::links, link);
        const u32 count = i == 0 ? FAN : 1;
        set(n, graph_node::link_count, static_cast<u8>(count));
        for (u32 k = 0; k < count; ++k) {
            guest_fill(link, 0, graph_link::size);
            set(link, graph_link::target, static_cast<u16>(i == 0 ? k + 1 : 0));
            link += graph_link::size;
        }
    }
    const u32 g = entry::node_graph_singleton;
    set(g, node_graph::node_count, static_cast<u16>(FAN + 1));
    set(g, node_graph::nodes, NODES);
    set(g, node_graph::tree, TREE);
    guest_fill(TREE, 0, item_box_tree::size);
    box6_write(TREE + item_box_tree::root_box, Box6{{-1, 1, -1, 1, -1, 1}});
    guest_fill(HANDLE, 0, simhandle::size);
    guest_fill(BODY, 0, 0x400);
    set(HANDLE, simhandle::body, BODY);
    set(HANDLE, simhandle::shape_source, SHAPE);
    // Ones at byte offsets 0, 20 and 40 form an identity rotation over the cleared body, so the
    // axes stay unturned.
    for (u32 r = 0; r < 3; ++r) wrf(BODY + simbody::rows + 16 * r + 4 * r, 1.0f);
    // Starts at x = 0.5 to overlap the tree's root box, which ends at x = 1; the shape's own range
    // of 4 to 6 would miss it.
    box6_write(BODY + simbody::bounds, Box6{{0.5f, 6, -1, 1, -1, 1}});
    guest_fill(SHAPE, 0, 0x40);
    box6_write(SHAPE + 4, Box6{{4, 6, -1, 1, -1, 1}});
    guest_fill(OBJ, 0, simo::size);
    set(OBJ, simo::flags, simo::BLOCKS_LINKS);
    gcall<entry::nav_block_workspace_alloc>(ctx, 255u);
}

void BM_SimObjectCollectBlockedLinks(benchmark::State& state) {
    // Declared before ctx, so it is destroyed after it.
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    for (auto _ : state) gcall<entry::sim_object_collect_blocked_links>(ctx, OBJ, HANDLE, 1u);
    // Checked once after the loop, outside the timing, on the count the last collection left.
    if (get(OBJ, simo::link_count) != 255) state.SkipWithError("the collection did not fill its 255 references");
    state.counters["references"] = static_cast<double>(get(OBJ, simo::link_count));
}
BENCHMARK(BM_SimObjectCollectBlockedLinks);
}  // namespace

// The level's movement graph and item box trees on guest memory: A* across a 64 × 64 grid of
// nodes and, with the Manhattan estimate, across grids of 256 to 16384 nodes, the nearest-node
// search for random points, and overlap queries on a tree of 4096 random boxes.
//
// The heap runs on small stand-ins for the kernel's functions, so no guest thread is needed.
// Run these where the guest kernel has not been booted, e.g.
//   ondrel_bench --benchmark_filter=NodeGraph
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/per_item.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/item_box_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/platform/platform.h"
#include "game/resources/entries.h"
#include "runtime/core/hle.h"
#include "runtime/kernel/kernel.h"

namespace {
constexpr u32 POOL_BLOCK = 0x09000000u;
constexpr u32 POOL_SIZE = 0x00F00000u;
constexpr u32 GRAPH_DATA = 0x08E00000u;  // nodes, then links
constexpr u32 SCRATCH = 0x08DF0000u;     // points, boxes, path and length
constexpr u32 ESTIMATE = 0x09F00000u;
constexpr u32 GOAL = 0x09F00100u;
constexpr u32 FILL = 0x09F00200u;
constexpr u32 COUNT_ITEMS = 0x09F00300u;
constexpr u32 SIDE = 64;
constexpr u32 NODES = SIDE * SIDE;
// Has to match the grid in memory, since the estimate turns node indices into rows and columns
// with it; make_grid sets it.
u32 g_side = SIDE;  // the grid the estimate measures on

// The reserve is added on top, so a heap that keeps it back still has POOL_SIZE left for its pool.
void max_free(CpuContext& ctx) { ctx.v0() = POOL_SIZE + HEAP_SYSTEM_RESERVE; }
void create_pool(CpuContext& ctx) { ctx.v0() = 0x01000003u; }
// The block's address goes out through the second argument and the zero returned means success.
// The address is fixed, so the heap lies in the same place in each run.
void allocate_pool(CpuContext& ctx) {
    wr32(ctx.a1(), POOL_BLOCK);
    ctx.v0() = 0;
}
void ok(CpuContext& ctx) { ctx.v0() = 0; }
void thread_id(CpuContext& ctx) { ctx.v0() = 0x04000001u; }

u32 g_goal = 0;
bool g_manhattan = false;
// One box per item as min x, max x, min y, max y, min z, max z; fill copies them in this order.
std::vector<std::array<float, 6>> g_boxes;
u32 g_items = 0;

// Distance along the grid to the goal, never more than the cheapest way there.
void estimate(CpuContext& ctx, u32) {
    // Signed, so that the differences below can go negative before abs. On the 64-wide grid, from
    // node 0 to node 4095 the distance is 63 + 63 = 126 steps.
    const i32 n = (i32)ctx.a0(), gl = (i32)g_goal;
    const i32 side = (i32)g_side;
    const i32 d = std::abs(n % side - gl % side) + std::abs(n / side - gl / side);
    // A step counts 10, the length make_grid gives each link. Zero for every node leaves the
    // search with path cost alone to order it. The result goes in f0, the float return register.
    ctx.setf(0, g_manhattan ? 10.0f * (float)d : 0.0f);
}
void goal(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() == g_goal ? 1 : 0; }
// Called while a tree is built, with the item count in a0 and the destination in a1. g_boxes must
// hold at least that many boxes, as the index is not checked; a box takes 24 bytes, six floats.
void fill(CpuContext& ctx, u32) {
    for (u32 i = 0; i < ctx.a0(); ++i)
        for (u32 j = 0; j < 6; ++j) wrf(ctx.a1() + 24 * i + 4 * j, g_boxes[i][j]);
    ctx.v0() = 0;
}
void count_items(CpuContext& ctx, u32) {
    ++g_items;
    ctx.v0() = 1;
}
bool ready(CpuContext& ctx) {
    // Tested before anything is changed: the reset below would replace the handlers a booted
    // kernel is using.
    if (kernel_current_thread()) return false;
    if (!bench::guest_memory_ready()) return false;
    static const char* const names[] = {"sceKernelTotalFreeMemSize", "sceKernelMaxFreeMemSize", "sceKernelPrintf",
                                        "sceKernelCreateFpl",        "sceKernelTryAllocateFpl", "sceKernelCreateSema",
                                        "sceKernelWaitSema",         "sceKernelSignalSema",     "sceKernelGetThreadId",
                                        "sceKernelDeleteSema"};
    // Paired with names by position, so an entry added to or moved in one list needs the same
    // change in the other.
    static const HleHandler handlers[] = {max_free, max_free, ok, create_pool, allocate_pool, ok, ok, ok, thread_id, ok};
    constexpr u32 n = sizeof names / sizeof names[0];
    StubEntry stubs[n];
    hle_reset();
    for (u32 i = 0; i < n; ++i) {
        std::memset(&stubs[i], 0, sizeof stubs[i]);
        std::strcpy(stubs[i].module, "BenchImports");
        stubs[i].nid = psp_nid(names[i]);
        // Eight bytes a stub, the room of two MIPS instructions.
        stubs[i].addr = STUB_AREA_START + 8u * i;
        hle_register_name(names[i], handlers[i]);
    }
    hle_set_stubs(stubs, n);
    hle_resolve_stubs();
    // The benchmarks do not free their trees and penalties; clearing the state lets the next one
    // start over on the same pool.
    guest_fill(entry::heap_state, 0, HEAP_STATE_SIZE);
    wr8(entry::heap_pool_pending.addr, 1);
    wr8(entry::heap_threads_active.addr, 0);

    bench::install_game_table({{ESTIMATE, estimate},
                               {GOAL, goal},
                               {FILL, fill},
                               {COUNT_ITEMS, count_items}});
    dispatch_route_built_calls(true);

    bench::fresh_context(ctx);
    // Image constants the code reads, with values that suit the benchmark.
    entry::bbox_centre_half.set(0.5f);
    entry::bbox_split_half.set(0.5f);
    // Empty boxes start inside out, so the first real box merged in replaces both bounds: the
    // smaller of 1e30 and -4 is -4, the larger of -1e30 and 4 is 4.
    for (auto* v : {&entry::bbox_root_empty_min, &entry::bbox_side_empty_min}) v->set(1e30f);
    for (auto* v : {&entry::bbox_root_empty_max, &entry::bbox_side_empty_max}) v->set(-1e30f);
    entry::bbox_count_weight.set(0.01f);
    entry::bbox_extent_substitute.set(1.0f);
    entry::bbox_quantise_scale.set(255.0f);
    entry::bbox_child_step_scale.set(1.0f / 256.0f);
    entry::node_graph_weight_default.set(2.0f);
    entry::link_cost_length_scale.set(1.0f);
    // Searches for a smallest value start from 1e30, far above any distance on these grids, so the
    // first candidate is taken.
    entry::open_pop_start.set(1e30f);
    entry::nearest_tree_start.set(1e30f);
    entry::nearest_box_empty_max.set(-1e30f);
    entry::nearest_box_614.set(15.0f);
    entry::nearest_box_618.set(30.0f);
    entry::nearest_box_608.set(30.0f);
    entry::nearest_box_604.set(60.0f);
    entry::nearest_box_60c.set(120.0f);
    entry::nearest_box_610.set(60.0f);
    entry::nearest_scan_start.set(1e30f);
    for (auto* v : {&entry::nearest_tree_scale, &entry::nearest_scan_scale, &entry::contains_point_scale, &entry::point_in_node_scale})
        v->set(0.5f);
    return true;
}

// A grid of `side` × `side` nodes (64 × 64 unless asked), 10 units apart, each node linked to
// its four neighbours, with a tree over the nodes' spheres.
u32 make_grid(CpuContext& ctx, u32 side = SIDE) {
    // Node indices and the node count are stored in 16 bits, so a side may be at most 255: 256 ×
    // 256 = 65536 would be stored as 0. The nodes and links must also end before the pool, 2 MB
    // above GRAPH_DATA.
    const u32 nodes = side * side;
    g_side = side;
    const u32 g = entry::node_graph_singleton;
    gcall<entry::node_graph_static_init_ctor>(ctx);
    // A fixed seed gives the same penalties, and so the same cheapest paths, in each run.
    std::mt19937 rng(3);
    const u32 links = GRAPH_DATA + nodes * graph_node::size;
    u32 next = links;
    g_boxes.clear();
    const u32 penalties = gcall<entry::cxx_operator_new_array>(ctx, nodes);
    for (u32 i = 0; i < nodes; ++i) {
        const u32 a = GRAPH_DATA + i * graph_node::size;
        // Node i lies in column i % side and row i / side. On the 64-wide grid node 130 is column
        // 2, row 2, at x = 20, z = 20, and links to 131, 129, 194 and 66.
        const i32 x = (i32)(i % side), y = (i32)(i / side);
        guest_fill(a, 0, graph_node::size);
        set(a, graph_node::x, 10.0f * (float)x);
        set(a, graph_node::z, 10.0f * (float)y);
        set(a, graph_node::links, next);
        set(a, graph_node::node_size, u16{8});
        wr8(penalties + i, (u8)(rng() % 3));
        u8 count = 0;
        const i32 dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
        for (u32 d = 0; d < 4; ++d) {
            const i32 nx = x + dx[d], ny = y + dy[d];
            // Nodes on the rim get fewer links, three on an edge and two in a corner, which is why
            // the count is kept per node.
            if (nx < 0 || ny < 0 || nx >= (i32)side || ny >= (i32)side) continue;
            set(next, graph_link::target, (u16)(ny * (i32)side + nx));
            set(next, graph_link::attributes, u16{0});
            set(next, graph_link::block_count, u16{0});
            set(next, graph_link::length, u16{10});
            // A node's links lie one after another from the address stored in it, so next moves on
            // only for links really written.
            next += graph_link::size;
            ++count;
        }
        set(a, graph_node::link_count, count);
        // The boxes reach 4 units each way, the half of node_size 8, which leaves gaps of 2
        // between neighbours 10 apart. All of them must be in g_boxes before the tree is built,
        // because fill reads them then.
        const float cx = 10.0f * (float)x, cz = 10.0f * (float)y;
        g_boxes.push_back({cx - 4, cx + 4, -4, 4, cz - 4, cz + 4});
    }
    set(g, node_graph::node_count, (u16)nodes);
    set(g, node_graph::nodes, GRAPH_DATA);
    set(g, node_graph::penalties, penalties);
    set(g, node_graph::tree, gcall<entry::bbox_tree_build>(ctx, nodes, FILL));
    set(g, node_graph::loaded, u8{1});
    // Comes last, once the node count, node table, penalties and tree are in the graph.
    gcall<entry::node_graph_prepare_search>(ctx, g);
    return g;
}

// Searches from corner to corner and back on a grid of `nodes` nodes.
void corner_searches(CpuContext& ctx, benchmark::State& st, u32 g, u32 nodes) {
    // The path has 0x4000 bytes before it would run into the length. A path without detours on the
    // 128-wide grid has 127 + 127 + 1 = 255 nodes.
    const u32 path = SCRATCH, length = SCRATCH + 0x4000;
    u32 k = 0;
    for (auto _ : st) {
        const u32 start = k % 2 ? nodes - 1 : 0;
        // Set before the call, as both the goal test and the estimate read it during the search.
        g_goal = k % 2 ? 0 : nodes - 1;
        // The estimate and goal test run on the host, while link cost and blocking use the game's
        // own functions; the time measured covers all four.
        gcall<entry::graph_find_path>(ctx, g, path, length, nodes, start, 0u, 0u, ESTIMATE,
                                      entry::graph_link_cost_thunk.addr, GOAL, entry::graph_link_blocked_thunk.addr);
        if (rd32(length) == 0) st.SkipWithError("no path found");
        ++k;
    }
}

// Corner to corner and back, args.range(0) = 1 with an estimate, 0 without.
void BM_NodeGraphAStarGrid(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    const u32 g = make_grid(ctx);
    g_manhattan = st.range(0) != 0;
    corner_searches(ctx, st, g, NODES);
}
BENCHMARK(BM_NodeGraphAStarGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Corner to corner with the Manhattan estimate on grids of 16 × 16 to 128 × 128 nodes
// (args.range(0) = the side); per_item is the time per node of the grid.
void BM_NodeGraphAStarManhattan(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    const u32 side = (u32)st.range(0), nodes = side * side;
    const u32 g = make_grid(ctx, side);
    g_manhattan = true;
    corner_searches(ctx, st, g, nodes);
    bench::per_item(st, nodes);
    g_side = SIDE;
}
BENCHMARK(BM_NodeGraphAStarManhattan)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_NodeGraphNearestNode(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    const u32 g = make_grid(ctx);
    std::mt19937 rng(9);
    // Spans the 64-wide grid, whose last node is at 63 × 10 = 630. Some points fall between boxes:
    // x = 5 lies between the one ending at 4 and the one starting at 6.
    std::uniform_real_distribution<float> pos(0.0f, 630.0f);
    std::vector<std::array<float, 3>> points(256);
    for (auto& p : points) p = {pos(rng), 0.0f, pos(rng)};
    u32 k = 0;
    for (auto _ : st) {
        const auto& p = points[k++ % points.size()];
        // The search takes the point by guest address, so these three writes are part of the time
        // measured.
        for (u32 i = 0; i < 3; ++i) wrf(SCRATCH + 4 * i, p[i]);
        benchmark::DoNotOptimize(gcall<entry::spatial_find_node>(ctx, g, SCRATCH, 0xFFFCu, 0u, 1u, 1u));
    }
}
BENCHMARK(BM_NodeGraphNearestNode);

void BM_NodeGraphBoxTreeQuery(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest kernel booted or no guest memory: run this alone");
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f), half(0.5f, 10.0f);
    g_boxes.clear();
    // As many boxes as the count given to the build below, which fill relies on.
    for (u32 i = 0; i < NODES; ++i) {
        const float x = pos(rng), y = pos(rng), z = pos(rng), h = half(rng);
        g_boxes.push_back({x - h, x + h, y - h, y + h, z - h, z + h});
    }
    const u32 tree = gcall<entry::bbox_tree_build>(ctx, NODES, FILL);
    std::vector<std::array<float, 6>> queries(256);
    for (auto& q : queries) {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        q = {x - 40, x + 40, y - 40, y + 40, z - 40, z + 40};
    }
    u32 k = 0;
    // The counter is global and the function may be run several times with growing iteration
    // counts, so each run starts it from zero.
    g_items = 0;
    for (auto _ : st) {
        const auto& q = queries[k++ % queries.size()];
        for (u32 i = 0; i < 6; ++i) wrf(SCRATCH + 4 * i, q[i]);
        gcall<entry::bbox_tree_query>(ctx, tree, SCRATCH, COUNT_ITEMS);
    }
    // k is the number of queries made; the lower bound of 1 avoids dividing by zero when none ran.
    st.counters["items_per_query"] = benchmark::Counter((double)g_items / (double)std::max<u32>(k, 1));
}
BENCHMARK(BM_NodeGraphBoxTreeQuery);
}  // namespace

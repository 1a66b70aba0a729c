// A* over the level's node graph: shortest paths as a plain Dijkstra finds them on random
// graphs with blocked and restricted links, the search's early exits and limits, tie order,
// an open list that more entries want than it has room for, and the default callbacks.
#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include "tests/math/node_graph_fixture.h"

namespace math_graph_path_search_test {

namespace {
using graph_test::Link;
using graph_test::Node;
constexpr u32 ESTIMATE = 0x09100200u;
constexpr u32 GOAL = 0x09100300u;
constexpr u32 PATH = 0x09200000u;
// Lies 4080 bytes after the path, clear of the 2000 bytes that 1000 node numbers of 16 bits take.
constexpr u32 LENGTH = 0x09200FF0u;

// Read by the goal double at each call and also handed to the search that takes a goal node, so it
// must be set before a search starts.
u32 g_goal = 0;
// Counts calls of the estimate and goal doubles only; the cost and filter callbacks are the
// engine's own and do not touch it.
u32 g_callback_calls = 0;
// May hold a lambda that captures a test's locals by reference, so it must be replaced or cleared
// before a search runs after those locals are gone. Empty means an estimate of zero for every
// node.
std::function<float(u32)> g_estimate;
// Takes the node number from the first argument register and leaves its answer in float register
// 0, where the guest caller looks for a float result.
void estimate(CpuContext& ctx, u32) {
    ++g_callback_calls;
    ctx.setf(0, g_estimate ? g_estimate(ctx.a0()) : 0.0f);
}
void goal(CpuContext& ctx, u32) {
    ++g_callback_calls;
    ctx.v0() = ctx.a0() == g_goal ? 1 : 0;
}

class PathSearchTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        register_double(ESTIMATE, estimate);
        register_double(GOAL, goal);
        g_callback_calls = 0;
        g_estimate = nullptr;
    }
    // Runs the search from `start` to g_goal with the default cost and filter; gives the path.
    static std::vector<u32> find(CpuContext& ctx, u32 start, u32 flags = 0, u32 limit = 1000, bool to_goal = false) {
        // The length is filled with a junk value first, so a search that returns without writing
        // it gives a path of 1000 entries, the loop's cap, and cannot pass for an empty one.
        const u32 g = entry::node_graph_singleton;
        wr32(LENGTH, 0xDEAD);
        if (to_goal) {
            gcall<entry::graph_find_path_to>(ctx, g, PATH, LENGTH, limit, start, g_goal, flags, 0u, ESTIMATE,
                                             entry::graph_link_cost_thunk.addr, GOAL, entry::graph_link_blocked_thunk.addr);
        } else {
            gcall<entry::graph_find_path>(ctx, g, PATH, LENGTH, limit, start, flags, 0u, ESTIMATE,
                                          entry::graph_link_cost_thunk.addr, GOAL, entry::graph_link_blocked_thunk.addr);
        }
        std::vector<u32> path;
        for (u32 i = 0; i < rd32(LENGTH) && i < 1000; ++i) path.push_back(rd16(PATH + 2 * i));
        return path;
    }
};

// Restates the link filter independently of the guest code. Attribute bit 1 closes a link whatever
// the flags; bits 2, 4 and 0x10 each need their own flag, 1, 2 and 4. A link with attributes 6
// therefore opens for flags 3 but not for flags 1.
bool usable(u16 attributes, u32 flags) {
    if (attributes & 1) return false;
    if ((attributes & 4) && !(flags & 2)) return false;
    if ((attributes & 2) && !(flags & 1)) return false;
    return !((attributes & 0x10) && !(flags & 4));
}
// The penalty belongs to the node being left, so the start's penalty counts and the goal's does
// not.
float link_cost(const Node& from, const Link& l) { return (float)l.length + graph_test::WEIGHT * (float)from.penalty; }

// Cheapest cost from start to goal over usable links (infinity when unreachable).
float dijkstra(const std::vector<Node>& nodes, u32 start, u32 goal_node, u32 flags) {
    std::vector<float> best(nodes.size(), std::numeric_limits<float>::infinity());
    using Item = std::pair<float, u32>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    best[start] = 0;
    open.push({0, start});
    while (!open.empty()) {
        const auto [d, n] = open.top();
        open.pop();
        // An improved node is pushed again while its older entry stays queued; the older one is
        // recognised here by its higher cost and dropped.
        if (d > best[n]) continue;
        for (const Link& l : nodes[n].links) {
            // Random graphs hold links to nodes that do not exist, and the range test must come
            // before `best` is indexed with the target.
            if (l.target >= nodes.size() || !usable(l.attributes, flags)) continue;
            const float nd = d + link_cost(nodes[n], l);
            if (nd < best[l.target]) {
                best[l.target] = nd;
                open.push({nd, l.target});
            }
        }
    }
    return best[goal_node];
}

// The cost of a returned path, checking each step is a usable link (infinity when one is not).
float path_cost(const std::vector<Node>& nodes, const std::vector<u32>& path, u32 flags) {
    // A path names nodes and not links, so between two nodes joined by several usable links the
    // cheapest is taken. A path of no nodes or one node costs 0, which is why an empty path has to
    // be ruled out separately.
    float total = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        float step = std::numeric_limits<float>::infinity();
        for (const Link& l : nodes[path[i]].links)
            if (l.target == path[i + 1] && usable(l.attributes, flags)) step = std::min(step, link_cost(nodes[path[i]], l));
        total += step;
    }
    return total;
}

// The seed fixes the whole graph. Half of the attribute choices are free links, one is closed for
// good and three depend on the flags. Each node gets 0 to 4 links of length 1 to 20, and the
// braces around a link's fields make its three draws happen in the written order.
std::vector<Node> random_graph(u32 n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<Node> nodes(n);
    const u16 attributes[] = {0, 0, 0, 0, 1, 2, 4, 0x10};
    for (u32 i = 0; i < n; ++i) {
        nodes[i].x = (float)(rng() % 100);
        nodes[i].y = nodes[i].z = 0;
        nodes[i].penalty = (u8)(rng() % 4);
        const u32 links = rng() % 5;
        for (u32 j = 0; j < links; ++j)
            nodes[i].links.push_back({(u16)(rng() % (n + 2)), attributes[rng() % 8], (u16)(1 + rng() % 20)});  // some targets ≥ N
    }
    return nodes;
}

TEST_F(PathSearchTest, FindsTheCheapestPathOnRandomGraphs) {
    run([&](CpuContext& ctx) {
        for (u32 seed = 1; seed <= 6; ++seed) {
            const std::vector<Node> nodes = random_graph(40, seed);
            load_graph(ctx, nodes, false);
            std::mt19937 rng(seed);
            for (u32 q = 0; q < 25; ++q) {
                const u32 start = rng() % 40, flags = rng() % 8;
                g_goal = rng() % 40;
                // Half the runs with an estimate that never overshoots: the distance along x
                // scaled well below the cheapest link.
                g_estimate = q % 2 ? std::function<float(u32)>([&](u32 n) {
                    // Coordinates run from 0 to 99, so the estimate is at most 0.99, under the
                    // shortest link length of 1. A larger factor could overshoot, and the search
                    // would then no longer have to find the cheapest path.
                    return 0.01f * std::fabs(nodes[n].x - nodes[g_goal].x);
                })
                                   : nullptr;
                const std::vector<u32> path = find(ctx, start, flags);
                const float want = dijkstra(nodes, start, g_goal, flags);
                SCOPED_TRACE(testing::Message() << "seed " << seed << " from " << start << " to " << g_goal);
                if (std::isinf(want)) {
                    EXPECT_TRUE(path.empty());
                    continue;
                }
                ASSERT_FALSE(path.empty());
                EXPECT_EQ(path.front(), start);
                EXPECT_EQ(path.back(), g_goal);
                // Costs are compared and not node lists, because several routes may be equally
                // cheap. Both totals are summed from the start onward, so one route gives the same
                // float in each.
                EXPECT_EQ(path_cost(nodes, path, flags), want);
            }
            // Ends this seed's graph before the next pass loads another into the same singleton.
            gcall<entry::node_graph_level_reset>(ctx);
        }
    });
}

TEST_F(PathSearchTest, EarlyExitsLimitsAndGroups) {
    run([&](CpuContext& ctx) {
        // A chain 0 → 1 → 2 → 3; node 4 stands alone in group 1 and links to nothing usable.
        std::vector<Node> nodes(5);
        for (u32 i = 0; i < 5; ++i) nodes[i].x = (float)i;
        for (u32 i = 0; i < 3; ++i) nodes[i].links.push_back({(u16)(i + 1), 0, 1});
        nodes[4].group = 1;
        // The first link is closed for good and the second needs flag 1, so with flags 0 a search
        // from node 4 has nowhere to go.
        nodes[4].links = {{0, 1, 1}, {1, 2, 1}};
        load_graph(ctx, nodes, false);
        struct Case {
            const char* what;
            u32 start, goal, flags, limit;
            bool to_goal;
            std::vector<u32> want;
        };
        // The limit is exclusive: the four-node path is returned for a limit of 5 and refused for
        // 4. A start of 0x10000 keeps only its low 16 bits and so begins at node 0.
        const Case cases[] = {
            {"start is the goal", 2, 2, 0, 5, false, {2}},
            {"path just fits", 0, 3, 0, 5, false, {0, 1, 2, 3}},
            {"path as long as the limit", 0, 3, 0, 4, false, {}},
            {"every link refused", 4, 0, 0, 5, false, {}},
            {"start past the nodes", 5, 0, 0, 5, false, {}},
            {"start's low 16 bits count", 0x10000, 3, 0, 5, false, {0, 1, 2, 3}},
            {"goal in the same group", 0, 3, 0, 5, true, {0, 1, 2, 3}},
            {"goal node past the nodes", 0, 9, 0, 5, true, {}},
        };
        for (const Case& c : cases) {
            g_goal = c.goal;
            EXPECT_EQ(find(ctx, c.start, c.flags, c.limit, c.to_goal), c.want) << c.what;
        }
        // Different groups: nothing is asked of the callbacks unless flag bit 3 switches the
        // group test off (then the search runs and finds node 4 unreachable).
        g_goal = 4;
        // The table of cases has already driven the counter up, so it must restart for the zero
        // check to mean anything.
        g_callback_calls = 0;
        EXPECT_TRUE(find(ctx, 0, 0, 5, true).empty());
        EXPECT_EQ(g_callback_calls, 0u);
        EXPECT_TRUE(find(ctx, 0, 8, 5, true).empty());
        EXPECT_GT(g_callback_calls, 0u);
    });
}

TEST_F(PathSearchTest, OpenListTakesTheFirstLowestAndNeverOutgrowsItsRoom) {
    run([&](CpuContext& ctx) {
        // Open list order and ties, on a graph of four nodes.
        const u32 g = load_graph(ctx, std::vector<Node>(4), false);
        const u32 records = get(g, node_graph::search_records);
        // The estimates are zero, so these are the full totals. Entry 1 wins over its equal, entry
        // 2, by standing earlier; entry 3 then fills its place, leaving 0, 3, 2. The remaining
        // pops give 2, 3 and 0.
        const float totals[] = {5, 3, 3, 4};
        for (u32 i = 0; i < 4; ++i) {
            set(records + 16 * i, graph_search_record::cost, totals[i]);
            set(records + 16 * i, graph_search_record::estimate, 0.0f);
            gcall<entry::graph_open_push>(ctx, g, records + 16 * i);
        }
        std::vector<u32> popped;
        // A pop from an empty list returns 0, which ends the loop; dividing the record's offset by
        // 16, the record size, recovers the node number.
        for (u32 r; (r = gcall<entry::graph_open_pop_best>(ctx, g)) != 0;) popped.push_back((r - records) / 16);
        EXPECT_EQ(popped, (std::vector<u32>{1, 2, 3, 0})) << "the last entry moves into the popped place";

        // Every node of a row of k reaches both targets, each more cheaply than the one
        // before: each improvement adds an entry while the old ones stay, 2k + k entries in
        // all for room of k + 3.
        gcall<entry::node_graph_level_reset>(ctx);
        // Through row node i the first target costs i + 200 - 3i = 200 - 2i and the second 300 -
        // 3i, so both fall as i grows. Row nodes cost at most 30 to reach, far below either
        // target, so the whole row is expanded and each node improves on the last before a target
        // is popped.
        constexpr u16 K = 30;
        std::vector<Node> nodes(K + 3);
        const u16 T1 = K + 1, T2 = K + 2;
        for (u16 i = 1; i <= K; ++i) {
            nodes[0].links.push_back({i, 0, i});
            nodes[i].links.push_back({T1, 0, (u16)(200 - 3 * i)});
            nodes[i].links.push_back({T2, 0, (u16)(300 - 4 * i)});
        }
        load_graph(ctx, nodes, false);
        // A sentinel right after the open list's room.
        const u32 open = get(g, node_graph::open_list);
        // An open list entry takes 8 bytes and there is room for one per node, 33 here. The word
        // after that is only read beforehand, and must be unchanged once both searches have run.
        const u32 after = open + 8 * (K + 3);
        const u32 sentinel = rd32(after);
        for (const u16 target : {T1, T2}) {
            g_goal = target;
            const std::vector<u32> path = find(ctx, 0);
            EXPECT_EQ(path_cost(nodes, path, 0), dijkstra(nodes, 0, target, 0));
            EXPECT_LE(get(g, node_graph::open_count), (i32)(K + 3));
        }
        EXPECT_EQ(rd32(after), sentinel);
    });
}

TEST_F(PathSearchTest, DefaultLinkCostAndFilter) {
    run([&](CpuContext& ctx) {
        std::vector<Node> nodes(2);
        nodes[1].penalty = 3;
        // The costed link leaves node 1, which carries the penalty, so charging the target's
        // penalty in place of the origin's would be noticed.
        nodes[1].links.push_back({0, 0, 7});
        const u32 g = load_graph(ctx, nodes, false);
        gcall<entry::graph_link_cost_default>(ctx, g, 1u, 0u);
        EXPECT_EQ(ctx.getf(0), 7.0f + graph_test::WEIGHT * 3.0f);
        struct Case {
            u32 attributes, flags, refused;
        };
        // The pairs show that attribute 1 is refused even with flags 7, that 0x10 is not opened by
        // the other two flags, and that attributes 6 need both flags at once.
        const Case cases[] = {{0, 0, 0},     {1, 7, 1},     {4, 0, 1},     {4, 2, 0},    {2, 0, 1},
                              {2, 1, 0},     {0x10, 3, 1},  {0x10, 4, 0},  {6, 3, 0},    {0x10001, 0, 1}};
        for (const Case& c : cases)
            EXPECT_EQ(gcall<entry::graph_link_blocked_default>(ctx, g, c.attributes, c.flags), c.refused)
                << c.attributes << " " << c.flags;
    });
}

// ---- The search as it was: the open list scanned on every pop ------------------------------------
// The same steps as graph_astar, but through the guest's own push and scanning pop.
void reference_astar(CpuContext& ctx, u32 g, u32 path, u32 length_out, u32 limit, u32 start, u32 flags) {
    const u32 est = ESTIMATE, cost = entry::graph_link_cost_thunk.addr, goal_fn = GOAL,
              filter = entry::graph_link_blocked_thunk.addr;
    const u32 n = get(g, node_graph::node_count);
    const auto record = [&](u32 node) { return get(g, node_graph::search_records) + node * 16; };
    // Each node has two state bytes: the first is set while it waits in the open list, the second
    // once it has been expanded.
    const auto state = [&](u32 node) { return get(g, node_graph::search_states) + 2 * node; };
    // Written before any exit, so an early return, an exhausted search and a path over the limit
    // all report length 0.
    wr32(length_out, 0);
    if (start >= n) return;
    gcall<entry::vfpu_block_fill>(ctx, get(g, node_graph::search_states), 0u, 2 * n);
    set(g, node_graph::open_count, 0);
    const u32 first = record(start);
    wr8(state(start), 1);
    set(first, graph_search_record::cost, 0.0f);
    set(first, graph_search_record::estimate, gcall_addr_f(ctx, est, start, 0u));
    set(first, graph_search_record::parent, 0u);
    gcall<entry::graph_open_push>(ctx, g, first);
    u32 goal_record = 0;
    for (;;) {
        const u32 r = gcall<entry::graph_open_pop_best>(ctx, g);
        if (r == 0) break;
        const u32 node = get(r, graph_search_record::node) & 0xFFFFu;
        if (gcall_addr(ctx, goal_fn, node, 0u) != 0) {
            goal_record = r;
            break;
        }
        const u32 a = graph_node_at(g, node);
        const u32 links = get(a, graph_node::links), link_count = get(a, graph_node::link_count);
        for (u32 j = 0; j < link_count; ++j) {
            const u32 l = links + j * graph_link::size;
            // The filter runs before the target's range check and before the cost callback, so a
            // refused link is never costed.
            if (gcall_addr(ctx, filter, (u32)get(l, graph_link::attributes), flags, 0u) != 0) continue;
            const u32 t = get(l, graph_link::target);
            if (t >= n) continue;
            const float c = gcall_addr_f(ctx, cost, node, j, flags, 0u);
            const float reached = get(r, graph_search_record::cost) + c;
            const u32 tr = record(t), ts = state(t);
            // A node already seen is taken up again only for a strictly lower cost, so on a tie
            // the first parent found stays. This holds for expanded nodes too, which matters when
            // an estimate overshoots.
            if ((rd8(ts) != 0 || rd8(ts + 1) != 0) && reached >= get(tr, graph_search_record::cost)) continue;
            set(tr, graph_search_record::cost, reached);
            set(tr, graph_search_record::parent, r);
            set(tr, graph_search_record::estimate, gcall_addr_f(ctx, est, t, 0u));
            // An expanded node that got cheaper is reopened. Any older entry for it stays in the
            // list and points at this same record, so it now carries the new total as well.
            wr8(ts, 1);
            wr8(ts + 1, 0);
            gcall<entry::graph_open_push>(ctx, g, tr);
        }
        wr8(state(node), 0);
        wr8(state(node) + 1, 1);
    }
    if (goal_record == 0) return;
    // Parents lead from the goal back to the start, whose parent is 0. The path is counted first
    // so it can be filled from its end: with three nodes the goal goes to index 2 and the start to
    // index 0.
    u32 count = 0;
    for (u32 r = goal_record; r != 0; r = get(r, graph_search_record::parent)) ++count;
    if ((i32)count >= (i32)limit) return;
    u32 pos = count;
    for (u32 r = goal_record; r != 0; r = get(r, graph_search_record::parent))
        wr16(path + 2 * --pos, (u16)get(r, graph_search_record::node));
    wr32(length_out, count);
}

// What a search reads and writes: its path and length, the records, states and open list. The
// bytes are taken, and put back, as one block per region.
struct Regions {
    std::vector<std::pair<u32, u32>> at;  // address, length
    // Addresses and sizes are read from the graph at construction, so an instance is good only for
    // the graph loaded at that time. The open list is covered for its full room, including entries
    // left behind by pops.
    explicit Regions(u32 g) {
        const u32 n = get(g, node_graph::node_count);
        at = {{LENGTH, 4},
              {PATH, 2000},
              {get(g, node_graph::search_records), 16 * n},
              {get(g, node_graph::search_states), 2 * n},
              {get(g, node_graph::open_list), 8 * n},
              {node_graph::open_count.at(g), 4}};
    }
    std::vector<u8> take() const {
        std::vector<u8> out;
        for (auto [addr, len] : at) {
            const size_t from = out.size();
            out.resize(from + len);
            guest_read_bytes(addr, out.data() + from, len);
        }
        return out;
    }
    // Expects bytes from `take` on the same instance, since the regions are told apart only by
    // their order and lengths.
    void put(const std::vector<u8>& bytes) const {
        size_t from = 0;
        for (auto [addr, len] : at) {
            guest_write_bytes(addr, bytes.data() + from, len);
            from += len;
        }
    }
};

// Grids whose every total ties (no estimate, equal links, no penalties), the same with an
// estimate that makes many totals tie, random graphs with random estimates (some overshooting,
// some negative), and a graph whose open list overflows its room: each search by the queue
// leaves exactly what the scanning search leaves.
TEST_F(PathSearchTest, TheQueuedSearchLeavesWhatTheScanningSearchLeaves) {
    run([&](CpuContext& ctx) {
        const u32 g = entry::node_graph_singleton;
        struct Graph {
            const char* what;
            std::vector<Node> nodes;
            bool manhattan;
        };
        std::vector<Graph> graphs;
        const auto grid = [](u32 side, bool penalties) {
            std::vector<Node> nodes(side * side);
            std::mt19937 rng(side);
            for (u32 i = 0; i < side * side; ++i) {
                const i32 x = (i32)(i % side), y = (i32)(i / side);
                nodes[i].x = (float)x;
                nodes[i].z = (float)y;
                nodes[i].penalty = penalties ? (u8)(rng() % 3) : 0;
                // The direction order is the link order, which decides which of several equal
                // entries is pushed first. The bounds test below keeps the right edge from running
                // on into the next row: in a 12-wide grid, node 11 must not link to node 12.
                const i32 dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
                for (u32 d = 0; d < 4; ++d) {
                    const i32 nx = x + dx[d], ny = y + dy[d];
                    if (nx >= 0 && ny >= 0 && nx < (i32)side && ny < (i32)side)
                        nodes[i].links.push_back({(u16)(ny * (i32)side + nx), 0, 10});
                }
            }
            return nodes;
        };
        graphs.push_back({"all totals equal", grid(12, false), false});
        graphs.push_back({"manhattan ties", grid(12, false), true});
        graphs.push_back({"penalties", grid(10, true), true});
        for (u32 seed = 1; seed <= 3; ++seed) graphs.push_back({"random", random_graph(60, seed), false});
        {
            constexpr u16 K = 30;
            std::vector<Node> nodes(K + 3);
            for (u16 i = 1; i <= K; ++i) {
                nodes[0].links.push_back({i, 0, i});
                nodes[i].links.push_back({K + 1, 0, (u16)(200 - 3 * i)});
                nodes[i].links.push_back({K + 2, 0, (u16)(300 - 4 * i)});
            }
            graphs.push_back({"overflowing open list", nodes, false});
        }
        for (const Graph& gr : graphs) {
            const u32 n = (u32)gr.nodes.size();
            load_graph(ctx, gr.nodes, false);
            // Seeded by the node count, so the two plain 144-node grids get the same starts, flags
            // and goals and differ only in their estimate.
            std::mt19937 rng(n);
            for (u32 q = 0; q < 12; ++q) {
                const u32 start = rng() % n, flags = rng() % 8;
                g_goal = q == 0 ? n + 5 : rng() % n;  // the first search finds no goal: it empties the list
                // The impossible goal of the first search has no coordinates, so the distance
                // estimate uses node 0 to stay inside the node array.
                const u32 goal_node = g_goal < n ? g_goal : 0;
                std::mt19937 est_rng(q);
                std::vector<float> noise(n);
                // Values run from -10 to 29. They are fixed per node before either search begins,
                // because both must be given the same estimates to be comparable.
                for (float& v : noise) v = (float)((i32)(est_rng() % 40) - 10);
                g_estimate = [&](u32 node) {
                    // Ten per cell equals the link length, so on the grid without penalties all
                    // nodes along any shortest route share one total and the tie order alone
                    // decides.
                    if (gr.manhattan)
                        return std::fabs(gr.nodes[node].x - gr.nodes[goal_node].x) * 10.0f +
                               std::fabs(gr.nodes[node].z - gr.nodes[goal_node].z) * 10.0f;
                    return std::string(gr.what) == "random" ? noise[node] : 0.0f;
                };
                SCOPED_TRACE(testing::Message() << gr.what << ", search " << q << " from " << start);
                const Regions regions(g);
                // Both searches must start from the same bytes, because the comparison includes
                // parts neither of them may write. The reference runs first, its result is saved,
                // and the earlier contents are put back before the engine's search.
                const std::vector<u8> before = regions.take();
                reference_astar(ctx, g, PATH, LENGTH, 1000, start, flags);
                const std::vector<u8> want = regions.take();
                regions.put(before);
                gcall<entry::graph_find_path>(ctx, g, PATH, LENGTH, 1000u, start, flags, 0u, ESTIMATE,
                                              entry::graph_link_cost_thunk.addr, GOAL, entry::graph_link_blocked_thunk.addr);
                ASSERT_EQ(regions.take(), want);
            }
            gcall<entry::node_graph_level_reset>(ctx);
        }
        // The last lambda refers to locals of the loops above, which no longer exist here.
        g_estimate = nullptr;
    });
}
}  // namespace

}  // namespace math_graph_path_search_test

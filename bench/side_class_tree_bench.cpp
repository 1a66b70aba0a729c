// The entity tree of the side classes: a unit class is picked for each new entity (its id, handed
// out rising, filed in the tree) and given back when the entity goes (its node searched, unlinked
// and released). Ids filed rising make the tree a list down its right links. One iteration gives
// back a held id picked at random and files the next new id, at 250 to 16,000 held ids:
// - Indexed: the search as the class release makes it (tree_find_indexed), whose index also
//   starts the removal at the node;
// - Walk: the same search and removal walking the tree from its root (the path before the index);
// - Native: the same job on a host std::map, the yardstick.
// per_item is the time of one give-back and file.
//   ondrel_bench --benchmark_filter=SideClassTree
#include <benchmark/benchmark.h>
#include <map>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/per_item.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/level/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 NODE_SIZE = 16;  // entity id, class key, left, right
constexpr u32 CLASS_KEY = 0x46683D11u;

// The held ids, and the next id to hand out.
struct Held {
    std::vector<u32> ids;
    u32 next = 1;
    u32 seed = 12345;
    // Takes a held id at random out of the list.
    u32 take() {
        seed = seed * 1664525u + 1013904223u;
        const size_t i = (size_t)(seed >> 8) % ids.size();
        const u32 id = ids[i];
        ids[i] = ids.back();
        ids.pop_back();
        return id;
    }
};

void run(benchmark::State& st, bool indexed) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    const u32 tree = entry::entity_class_tree;
    guest_fill(tree, 0, ktree::size);
    const u32 n = (u32)st.range(0);
    Held held;
    for (u32 i = 0; i < n; ++i) {
        if (const u32 node = tree_add(ctx, tree, held.next, NODE_SIZE, LINKS_V4)) set(node, ktnode4::value, CLASS_KEY);
        held.ids.push_back(held.next++);
    }
    u32 classes = 0;
    for (auto _ : st) {
        const u32 id = held.take();
        const u32 node = indexed ? tree_find_indexed(tree, id, LINKS_V4, true) : tree_find(tree, id, LINKS_V4, true);
        if (node == 0) return st.SkipWithError("a held id is not in the tree");
        classes += get(node, ktnode4::value) == CLASS_KEY ? 1u : 0u;
        if (const u32 gone = tree_unlink(tree, id, LINKS_V4)) tree_release(ctx, tree, gone);
        if (const u32 added = tree_add(ctx, tree, held.next, NODE_SIZE, LINKS_V4)) set(added, ktnode4::value, CLASS_KEY);
        held.ids.push_back(held.next++);
        benchmark::DoNotOptimize(classes);
    }
    if (get(tree, ktree::count) != (i32)n) return st.SkipWithError("the tree lost or gained nodes");
    bench::per_item(st, 1);
}

void BM_SideClassTreeIndexed(benchmark::State& st) { run(st, true); }
void BM_SideClassTreeWalk(benchmark::State& st) { run(st, false); }
BENCHMARK(BM_SideClassTreeIndexed)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_SideClassTreeWalk)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000);

void BM_SideClassTreeNative(benchmark::State& st) {
    const u32 n = (u32)st.range(0);
    std::map<u32, u32> tree;
    Held held;
    for (u32 i = 0; i < n; ++i) {
        tree.emplace(held.next, CLASS_KEY);
        held.ids.push_back(held.next++);
    }
    u32 classes = 0;
    for (auto _ : st) {
        const u32 id = held.take();
        const auto it = tree.find(id);
        if (it == tree.end()) return st.SkipWithError("a held id is not in the tree");
        classes += it->second == CLASS_KEY ? 1u : 0u;
        tree.erase(it);
        tree.emplace(held.next, CLASS_KEY);
        held.ids.push_back(held.next++);
        benchmark::DoNotOptimize(classes);
    }
    bench::per_item(st, 1);
}
BENCHMARK(BM_SideClassTreeNative)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000);
}  // namespace

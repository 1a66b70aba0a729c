// The sequence system's keyed tree and its frame step: find, insert and walk over a tree of 1000
// keys filed in random order (a tree of about 2 log n depth) and in rising order (a tree as deep
// as it is long), and the scopes' frame update with 8 scopes of 20 running nodes each. The nodes'
// own frame step belongs to playback, not built: a host stand-in that does nothing.
//   ondrel_bench --benchmark_filter=Sequence
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x09800000u;
constexpr u32 TREE = DATA, VALUE = DATA + 0x40, NODE_VT = DATA + 0x100, NAMES = DATA + 0x1000, NODES = DATA + 0x10000;
// The stand-in code address of the nodes' frame step.
constexpr u32 NODE_STEP = 0x08BB0F50u;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above
constexpr u32 KEYS = 1000, SCOPES = 8, NODES_PER_SCOPE = 20;

std::vector<u32> tree_keys(bool sorted) {
    std::vector<u32> keys;
    u32 x = 0x12345678u;
    for (u32 i = 0; i < KEYS; ++i) {
        x = x * 1664525u + 1013904223u;
        keys.push_back(sorted ? i + 1 : x | 1u);
    }
    return keys;
}

bool set_up(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{NODE_STEP, bench::nothing}});
    dispatch_route_built_calls(true);
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    guest_fill(TREE, 0, ktree::size);
    return true;
}

void fill(CpuContext& ctx, const std::vector<u32>& keys) {
    for (const u32 k : keys) {
        wr32(VALUE, k);
        gcall<entry::keyed_tree_insert_h>(ctx, TREE, k, VALUE);
    }
}

void clear(CpuContext& ctx) {
    if (const u32 root = get(TREE, ktree::root)) gcall<entry::keyed_tree_free_nodes_h>(ctx, TREE, root);
    guest_fill(TREE, 0, ktree::size);
}

void BM_SequenceTreeFind(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!set_up(ctx)) return st.SkipWithError("no guest memory");
    const std::vector<u32> keys = tree_keys(st.range(0) != 0);
    fill(ctx, keys);
    u32 i = 0, found = 0;
    for (auto _ : st) {
        found += gcall<entry::keyed_tree_find_e_h>(ctx, TREE, keys[i % KEYS], 0u) != 0 ? 1u : 0u;
        ++i;
    }
    if (found != i) st.SkipWithError("a filed key was not found");
}
BENCHMARK(BM_SequenceTreeFind)->ArgName("sorted")->Arg(0)->Arg(1);

// One iteration files all 1000 keys into an empty tree and frees them again.
void BM_SequenceTreeInsert(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!set_up(ctx)) return st.SkipWithError("no guest memory");
    const std::vector<u32> keys = tree_keys(st.range(0) != 0);
    for (auto _ : st) {
        fill(ctx, keys);
        if (get(TREE, ktree::count) != (i32)KEYS) return st.SkipWithError("a key was not filed");
        clear(ctx);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * KEYS);
}
BENCHMARK(BM_SequenceTreeInsert)->ArgName("sorted")->Arg(0)->Arg(1);

// One iteration walks every node once with the running set's stop callback (every value 0, so
// the callback only looks).
void BM_SequenceTreeWalk(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!set_up(ctx)) return st.SkipWithError("no guest memory");
    for (const u32 k : tree_keys(st.range(0) != 0)) {
        wr32(VALUE, 0);
        gcall<entry::keyed_tree_insert_h>(ctx, TREE, k, VALUE);
    }
    for (auto _ : st) gcall<entry::keyed_tree_walk_all>(ctx, TREE, entry::handler_context_release_cb, 0u);
    st.SetItemsProcessed((int64_t)st.iterations() * KEYS);
}
BENCHMARK(BM_SequenceTreeWalk)->ArgName("sorted")->Arg(0)->Arg(1);

// 8 scopes of 20 nodes, every node running, playing and in target mode: one iteration is one
// frame's update of every scope.
void BM_SequenceScopesUpdateAll(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!set_up(ctx)) return st.SkipWithError("no guest memory");
    wr32(NODE_VT + 0x20, NODE_STEP);
    u32 name = NAMES;
    std::vector<u32> scopes;
    for (u32 s = 0; s < SCOPES; ++s) {
        const u32 scope = gcall<entry::handler_tables_scope_open>(ctx, 0x100u + s, 0u);
        if (scope == 0) return st.SkipWithError("no scope");
        scopes.push_back(scope);
        entry::handler_registry.set(scope);
        for (u32 n = 0; n < NODES_PER_SCOPE; ++n) {
            const u32 node = NODES + cutscene::size * (s * NODES_PER_SCOPE + n);
            guest_fill(node, 0, cutscene::size);
            wr32(node, NODE_VT);
            for (u32 c = 0; c < 3; ++c) wr8(name + c, (u8)('a' + (c == 0 ? s : c == 1 ? n / 10 : n % 10)));
            wr8(name + 3, 0);
            set(node + cutscene::name, heap_string::data, name);
            name += 4;
            set(node, cutscene::target_mode, u8{1});
            set(node, cutscene::playing, u8{1});
            gcall<entry::cutscene_register>(ctx, scope + hctx::named, node);
            gcall<entry::sequence_scope_request_start>(ctx, scope, node);
        }
    }
    entry::game_delta.set(1.0f / 60.0f);
    gcall<entry::handler_tree_walk_all>(ctx);  // the starts reach the running trees
    for (const u32 scope : scopes)
        if (get(scope + hctx::active, ktree::count) != (i32)NODES_PER_SCOPE) return st.SkipWithError("a node is not running");
    for (auto _ : st) gcall<entry::handler_tree_walk_all>(ctx);
    st.SetItemsProcessed((int64_t)st.iterations() * SCOPES * NODES_PER_SCOPE);
}
BENCHMARK(BM_SequenceScopesUpdateAll);
}  // namespace

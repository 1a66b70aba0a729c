// Finding a named handler by its name hash: a named-handler tree of 1000 handlers keyed by the
// hashes of their names, whose parent chain (a parent and a grandparent, eight handlers between
// them) answers one lookup in eight. The parent chain is searched by the sequence system's tree
// lookup.
//   ondrel_bench --benchmark_filter=HandlerLookup
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/entries.h"

namespace {
constexpr u32 DATA = 0x09100000u;
constexpr u32 TREE = DATA, PARENT = DATA + 0x40, GRAND = DATA + 0x80, NAME = DATA + 0x100;
constexpr u32 HANDLERS = 1000, PARENT_HANDLERS = 8;

u32 name_hash(CpuContext& ctx, const char* prefix, u32 i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s_%04u", prefix, i);
    u32 at = NAME;
    for (const char* p = text;; ++p, ++at) {
        wr8(at, (u8)*p);
        if (*p == 0) break;
    }
    return gcall<entry::hash_path>(ctx, NAME);
}

void BM_HandlerLookupFindD(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    for (u32 t : {TREE, PARENT, GRAND}) guest_fill(t, 0, ktree::size);
    set(TREE, ktree::parent, PARENT);
    set(PARENT, ktree::parent, GRAND);
    std::vector<u32> keys;
    for (u32 i = 0; i < HANDLERS; ++i) {
        const u32 key = name_hash(ctx, "handler", i);
        if (const u32 node = tree_add(ctx, TREE, key, 16, LINKS_V4)) wr32(node + 4, 0x0A000000u + i);
        keys.push_back(key);
    }
    std::vector<u32> up;
    for (u32 i = 0; i < PARENT_HANDLERS; ++i) {
        const u32 tree = i % 2 == 0 ? PARENT : GRAND;
        const u32 key = name_hash(ctx, "shared", i);
        if (const u32 node = tree_add(ctx, tree, key, 16, LINKS_V4)) wr32(node + 4, 0x0B000000u + i);
        up.push_back(key);
    }
    u32 k = 0, found = 0;
    for (auto _ : st) {
        const u32 key = (k & 7) == 7 ? up[(k >> 3) % PARENT_HANDLERS] : keys[k % HANDLERS];
        found += gcall<entry::keyed_tree_find_d>(ctx, TREE, key) != 0 ? 1u : 0u;
        bench::consume(found);
        ++k;
    }
    if (found != k) st.SkipWithError("a filed handler was not found");
}
BENCHMARK(BM_HandlerLookupFindD);
}  // namespace

// The game object families' shared code: the id finds of the object model's table at 4, 16 and
// 32 buckets (96 live objects, a quarter of the looked-up ids absent), the insert and remove of
// one class copy, a walk that removes every third object on the way (with the purge at its end),
// and the oriented-box test on separated and on overlapping pairs.
//   ondrel_bench --benchmark_filter='IdTable|ObbOverlap'
#include <benchmark/benchmark.h>
#include <bit>

#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/gameobjects/common/common.h"
#include "game/gameobjects/common/entries.h"
#include "game/math/entries.h"
#include "game/math/obb_overlap.h"
#include "tests/support/image_table.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 TABLE = DATA, ITER = DATA + 0x40, OBJS = DATA + 0x1000, STRIDE = 0x20;
constexpr u32 BOX_A = DATA + 0x100, BOX_B = DATA + 0x200;
constexpr u32 COUNT = 96, FIRST_ID = 3000;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

u32 object(u32 i) { return OBJS + STRIDE * i; }

// COUNT objects that carry their ids themselves, in a table of 1 << exponent buckets.
void fill(CpuContext& ctx, u32 exponent) {
    gcall<entry::active_set_host_init>(ctx, TABLE, exponent);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = object(i);
        guest_fill(o, 0, STRIDE);
        set(o, oroot::id, FIRST_ID + i);
        gcall<entry::active_set_host_insert>(ctx, TABLE, o);
    }
}

void BM_IdTableFind(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 buckets = static_cast<u32>(state.range(0));
    fill(ctx, buckets == 4 ? 2 : buckets == 16 ? 4 : 5);
    u32 found = 0, k = 0;
    for (auto _ : state) {
        // Three in four ids are live; the rest lie just past the last one.
        const u32 id = FIRST_ID + (k * 37) % (COUNT + COUNT / 3);
        ++k;
        found += gcall<entry::id_table_find_c>(ctx, TABLE, id, 1u) != 0 ? 1u : 0u;
        bench::consume(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IdTableFind)->Arg(4)->Arg(16)->Arg(32);

// One object removed (its node released) and inserted again (a fresh node at its chain's head).
void BM_IdTableInsertRemove(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    fill(ctx, 4);
    u32 k = 0;
    for (auto _ : state) {
        const u32 o = object((k * 13) % COUNT);
        ++k;
        gcall<entry::active_set_host_remove>(ctx, TABLE, o);
        gcall<entry::active_set_host_insert>(ctx, TABLE, o);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IdTableInsertRemove);

// A walk over all objects by the callers' protocol, removing every third one on the way (marked,
// then purged at the walk's end); they are inserted again afterwards for the next round.
void BM_IdTableWalkWithRemoval(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    fill(ctx, 4);
    for (auto _ : state) {
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1);
        wr32(ITER, TABLE);
        wr32(ITER + 4, 0);
        wr32(ITER + 8, 0);
        for (id_table_iter_advance(ITER, true, Flavour::game); get(ITER, iditer::node) != 0; id_table_iter_advance(ITER, true, Flavour::game)) {
            const u32 o = get(get(ITER, iditer::node), idnode::item);
            if (get(o, oroot::id) % 3 == 0) gcall<entry::active_set_host_remove>(ctx, TABLE, o);
        }
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) - 1);
        if (get(TABLE, idtab::walks) == 0) id_table_purge_deleted(ctx, TABLE);
        for (u32 i = 0; i < COUNT; ++i)
            if ((FIRST_ID + i) % 3 == 0) gcall<entry::active_set_host_insert>(ctx, TABLE, object(i));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_IdTableWalkWithRemoval);

void put_box(u32 at, float cx, float cy, float cz, float turn) {
    guest_fill(at, 0, obb::size);
    wrf(at + 0, 1.0f);
    wrf(at + 4, 0.5f);
    wrf(at + 8, 2.0f);
    wrf(at + obb::centre, cx);
    wrf(at + obb::centre + 4, cy);
    wrf(at + obb::centre + 8, cz);
    const float c = 1.0f - turn * turn * 0.5f, s = turn;  // a small turn about z, near enough unit
    wrf(at + obb::axes, c);
    wrf(at + obb::axes + 4, s);
    wrf(at + obb::axes + obb::axis_stride, -s);
    wrf(at + obb::axes + obb::axis_stride + 4, c);
    wrf(at + obb::axes + 2 * obb::axis_stride + 8, 1.0f);
}

// Arg 0: boxes apart along x (the first axis separates); arg 1: overlapping (all fifteen axes).
void BM_ObbOverlap(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    image_table_put(entry::obb_axis_epsilon.addr, {std::bit_cast<u32>(1e-6f)});  // standing in for the image's word
    const bool overlapping = state.range(0) != 0;
    put_box(BOX_A, 0, 0, 0, 0.1f);
    put_box(BOX_B, overlapping ? 1.0f : 5.0f, 0.3f, 0.2f, -0.2f);
    u32 sum = 0;
    for (auto _ : state) {
        sum += gcall<entry::vfpu_geom_routine_b>(ctx, BOX_A, BOX_B);
        bench::consume(sum);
    }
    if (sum != (overlapping ? static_cast<u32>(state.iterations()) : 0u)) state.SkipWithError("unexpected answer");
}
BENCHMARK(BM_ObbOverlap)->Arg(0)->Arg(1);
}  // namespace

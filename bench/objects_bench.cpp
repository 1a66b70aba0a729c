// Per-call paths of the object layer: a ray query through the object spatial index, and the
// timed-event queue's frame step with entries coming due. The "host_allocs_per_call" counter
// is the number of host allocations one call makes (once its work lists have grown).
//
// The index is a hand-made complete tree of 512 placed objects in a row along x; their ray
// test is an empty double (no hit), so a query walks every node its ray reaches. The queue
// steps run with empty event tables: every entry that comes due is looked up and dropped.
//   ondrel_bench --benchmark_filter=Object
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 INDEX = DATA, QUERY = DATA + 0x100, RESULT = DATA + 0x200, VTABLE = DATA + 0x400;
constexpr u32 OBJECTS = DATA + 0x1000, NODES = DATA + 0x20000, DISPATCH = DATA + 0x40000;
constexpr u32 OBJECT_SIZE = 0x40;
constexpr u32 LEAVES = 512, NODE_COUNT = 2 * LEAVES - 1;
constexpr u32 FN_NO_HIT = 0x08A30000u;

void no_hit(CpuContext& c, u32) { c.v0() = 0; }

void set_box(u32 box, float x0, float x1) {
    const float b[6] = {x0, x1, -1.0f, 1.0f, -1.0f, 1.0f};
    for (u32 i = 0; i < 6; ++i) wrf(box + 4 * i, b[i]);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_NO_HIT, no_hit}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Node i has children 2i + 1 and 2i + 2; leaf k (node LEAVES - 1 + k) holds object k, whose box
// spans x = 2k .. 2k + 1.
void build_index() {
    wr32(VTABLE - SHARED_ROOT_VBASE_BACK, 0);  // the object is its own root
    wr32(VTABLE + VT_PLACED_RAY_TEST.bytes, FN_NO_HIT);
    for (u32 k = 0; k < LEAVES; ++k) {
        const u32 obj = OBJECTS + OBJECT_SIZE * k;
        guest_fill(obj, 0, OBJECT_SIZE);
        wr32(obj, VTABLE);
        const u32 node = NODES + snode::size * (LEAVES - 1 + k);
        set_box(node + snode::box, 2.0f * (float)k, 2.0f * (float)k + 1.0f);
        set(node, snode::first_child, 0u);
        set(node, snode::object, obj);
    }
    for (u32 i = LEAVES - 1; i-- > 0;) {
        const u32 node = NODES + snode::size * i, c = 2 * i + 1;
        const float lo = rdf(NODES + snode::size * c + snode::box), hi = rdf(NODES + snode::size * (c + 1) + snode::box + 4);
        set_box(node + snode::box, lo, hi);
        set(node, snode::first_child, c);
        set(node, snode::object, 0u);
    }
    guest_fill(INDEX, 0, ospatial::size);
    set(INDEX, ospatial::nodes, NODES);
    set(INDEX, ospatial::object_count, LEAVES);
    set(INDEX, ospatial::node_count, NODE_COUNT);
}

// A ray along +x from x0 over `length`.
void put_ray(float x0, float length) {
    guest_fill(QUERY, 0, query::size);
    guest_fill(RESULT, 0, qresult::size);
    vec3_put(QUERY + query::origin, Vec3{x0, 0.25f, 0.0f});
    vec3_put(QUERY + query::direction, Vec3{1.0f, 0.0f, 0.0f});
    set(QUERY, query::excluded_id, OBJECT_ID_NONE);
    set(QUERY, query::max_distance, length);
    set(RESULT, qresult::distance, length);
}

void BM_ObjectIndexRayQuery(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_index();
    u32 k = 0;
    gcall<entry::spatial_index_query>(ctx, INDEX, QUERY, RESULT);  // the work lists grow here
    const u64 before = bench::host_allocations();
    for (auto _ : st) {
        put_ray(2.0f * (float)(k++ % 480) - 0.5f, 64.0f);  // about 32 objects along the ray
        gcall<entry::spatial_index_query>(ctx, INDEX, QUERY, RESULT);
    }
    st.counters["host_allocs_per_call"] =
        benchmark::Counter((double)(bench::host_allocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ObjectIndexRayQuery);

// 100 queued entries of which 40 come due in each step (record indexes in falling order, so
// the due ones need sorting); they are queued again before the next step.
void BM_ObjectTimedEventsStep(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    guest_fill(DISPATCH, 0, evdispatch::size);
    entry::frame_time.set(0.5f);
    // The image's event id ranges are not known: two ranges of 100 ids stand in for them.
    entry::event_range0_start.set(0);
    entry::event_range0_end.set(99);
    entry::event_range1_start.set(100);
    entry::event_range1_end.set(199);
    const auto queue = [] {
        for (u32 i = 0; i < evdispatch::SLOTS; ++i) {
            const u32 s = DISPATCH + evdispatch::slots + evdispatch::slot_size * i;
            set(s, evslot::id, (u16)7);
            set(s, evslot::index, (u16)(evdispatch::SLOTS - i));
            set(s, evslot::delay, i % 5 < 2 ? 0.25f * (float)(i % 3) : 100.0f);
            set(s, evslot::source, i);
        }
        set(DISPATCH, evdispatch::queued, evdispatch::SLOTS);
        set(DISPATCH, evdispatch::ready, 0u);
    };
    queue();
    gcall<entry::event_dispatch_update>(ctx, DISPATCH);
    const u64 before = bench::host_allocations();
    for (auto _ : st) {
        queue();
        gcall<entry::event_dispatch_update>(ctx, DISPATCH);
    }
    st.counters["host_allocs_per_call"] =
        benchmark::Counter((double)(bench::host_allocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ObjectTimedEventsStep);
}  // namespace

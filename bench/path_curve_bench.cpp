// Baking a keyed float curve into its 16-entry sample table: sixteen evaluations of a curve of
// six keys (four inner keys and the two phantom ends) per refresh.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/paths/paths.h"
#include "game/platform/entries.h"
#include "game/resources/util/table_curves.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 SAMPLES = 16;

bool ready(CpuContext& ctx, u32& curve) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    entry::float_fraction_one.set(1.0f);
    curve = gcall<entry::cxx_operator_new>(ctx, table_curve::size);
    table_curve_init(curve, 3.0f);
    set(curve, table_curve::count, SAMPLES);
    set(curve, table_curve::values, gcall<entry::cxx_operator_new_array>(ctx, 4 * SAMPLES));
    const float keys[][2] = {{0.0f, -1.0f}, {1.0f, 0.0f}, {3.0f, 1.0f}, {2.0f, 2.0f}, {5.0f, 3.0f}, {0.0f, 4.0f}};
    for (const auto& k : keys) gcall<entry::float_keylist_insert>(ctx, curve, k[0], k[1]);
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
    return true;
}

void BM_FloatSlotRefresh(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    u32 curve = 0;
    if (!ready(ctx, curve)) return st.SkipWithError("no guest memory");
    for (auto _ : st) gcall<entry::float_slot_refresh>(ctx, curve);
    st.SetItemsProcessed((int64_t)st.iterations() * SAMPLES);
}
BENCHMARK(BM_FloatSlotRefresh);
}  // namespace

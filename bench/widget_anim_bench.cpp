// The colour evaluation of widget actions as a drawn menu runs it: one colour effect evaluates
// its action three times per frame, and a frame moves ~200 widgets' actions on. The curves are
// built records in the real registry, filled as the curve reader fills them.
// ns per widget (three evaluations each).
//   ondrel_bench --benchmark_filter=WidgetAnim
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 SIZES = S;
constexpr u32 WIDGETS = 200;

bool ready(CpuContext& ctx, std::vector<u32>& actions, u32& out) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    image_table_put(SIZES, {0, 4, 8, 16, 4, 8});
    entry::anim_curve_element_sizes.set(SIZES);
    entry::widget_anim_one.set(1.0f);
    entry::widget_action_default_speed.set(1.0f);
    entry::widget_anim_colour_default.set(1.0f);
    entry::frame_time.set(1.0f / 60.0f);
    gcall<entry::anim_curve_registry_statics_ctor>(ctx);
    // A looping colour curve of four keys.
    const u32 curve = gcall<entry::cxx_operator_new>(ctx, anim_curve::size);
    const u32 name = gcall<entry::cxx_operator_new>(ctx, 8u);
    guest_write_bytes(name, "glow", 5);
    gcall<entry::widget_anim_curve_create>(ctx, curve, name);
    constexpr u32 KEYS = 4, KIND_QUAD = 3;
    const u32 times = gcall<entry::cxx_operator_new_array>(ctx, 4 * KEYS);
    const u32 values = gcall<entry::anim_curve_values_alloc>(ctx, KEYS, KIND_QUAD);
    const float key_times[KEYS] = {0.0f, 0.3f, 0.6f, 1.0f};
    for (u32 k = 0; k < KEYS; ++k) wrf(times + 4 * k, key_times[k]);
    for (u32 k = 0; k < 4 * KEYS; ++k) wrf(values + 4 * k, (float)k / 16.0f);
    set(curve, anim_curve::value_kind, KIND_QUAD);
    set(curve, anim_curve::key_count, KEYS);
    set(curve, anim_curve::key_times, times);
    set(curve, anim_curve::key_values, values);
    set(curve, anim_curve::length, 2.0f);
    set(curve, anim_curve::flags, anim_curve::LOOP | anim_curve::INTERPOLATE);
    for (u32 i = 0; i < WIDGETS; ++i) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        set(a, widget_action::curve, curve);
        actions.push_back(a);
    }
    out = gcall<entry::cxx_operator_new>(ctx, 16u);
    return true;
}

void WidgetAnimColourThreeTimesPerFrame(benchmark::State& state) {
    bench::GuestScope scope;
    CpuContext ctx;
    std::vector<u32> actions;
    u32 out = 0;
    if (!ready(ctx, actions, out)) {
        state.SkipWithError("no guest memory");
        return;
    }
    u32 frame = 1;
    for (auto _ : state) {
        entry::frame_count.set(++frame);
        for (const u32 a : actions)
            for (int k = 0; k < 3; ++k) gcall<entry::widget_anim_eval_colour>(ctx, out, a);
        benchmark::DoNotOptimize(rdf(out));
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
}  // namespace

BENCHMARK(WidgetAnimColourThreeTimesPerFrame);

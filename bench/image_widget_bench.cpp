// One image widget drawn as a frame draws it: four triggers (an offset, a width, an alpha scale
// and a uv rectangle) and two animations (a width scale and an offset) resolved, the colour
// packed and the quad written into a display list through the real sprite draw. The widget is
// made by its real creator on the game heap; the operations of its table that are not built
// yet (bounds getter, draw mode getter, per-frame hook) are small host stand-ins. The display
// list starts afresh before each draw. ns per widget per frame.
//   ondrel_bench --benchmark_filter=ImageWidget
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/sdk/gelib.h"
#include "game/text/text.h"
#include "game/toolkit/toolkit.h"
#include "tests/render/mode_case_tables.h"
#include "tests/ui/widgets/image_widget_setup.h"

namespace {
using namespace image_widget_setup;
constexpr u32 LIST = 0x09C00000u, LIST_BYTES = 0x10000u;
constexpr u32 MASK = 2;

void ok(CpuContext& ctx) { ctx.v0() = 0; }

u32 heap_words(CpuContext& ctx, std::initializer_list<float> v) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, 16u);
    u32 i = 0;
    for (float f : v) wrf(p + 4 * i++, f);
    return p;
}

u32 trigger_of(CpuContext& ctx, u32 effect, u32 kind, std::initializer_list<float> value) {
    const u32 t = gcall<entry::cxx_operator_new>(ctx, trigger::size);
    gcall<entry::trigger_init>(ctx, t);
    set(t, trigger::effect, effect);
    set(t, trigger::value_kind, kind);
    set(t, trigger::value, heap_words(ctx, value));
    return t;
}

// An action playing a one-key looping curve of the effect (element kind 1: a float, 2: a pair).
u32 action_of(CpuContext& ctx, u32 effect, u32 kind, std::initializer_list<float> value) {
    const u32 c = gcall<entry::cxx_operator_new>(ctx, anim_curve::size);
    guest_fill(c, 0, anim_curve::size);
    set(c, anim_curve::trigger_mask, MASK);
    set(c, anim_curve::effect, effect);
    set(c, anim_curve::value_kind, kind);
    set(c, anim_curve::key_count, 1u);
    set(c, anim_curve::key_times, heap_words(ctx, {0.0f}));
    set(c, anim_curve::key_values, heap_words(ctx, value));
    set(c, anim_curve::length, 1.0f);
    set(c, anim_curve::flags, anim_curve::LOOP);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
    gcall<entry::widget_action_init>(ctx, a);
    set(a, widget_action::curve, c);
    return a;
}

u32 array_of(CpuContext& ctx, std::initializer_list<u32> items) {
    const u32 arr = gcall<entry::cxx_operator_new>(ctx, 4u * (u32)items.size());
    u32 i = 0;
    for (u32 x : items) wr32(arr + 4 * i++, x);
    return arr;
}

bool ready(CpuContext& ctx, u32& w) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{EXTRA_GET, extra_get_fn}, {TICK, tick_fn}});
    bench::install_kernel_stubs({{"sceGeListEnQueue", ok}, {"sceGeListUpdateStallAddr", ok},
                                 {"sceKernelDcacheWritebackRange", ok}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        wr32(entry::gelib_enable_words + 4 * s, 0x22000001u);
        wr32(entry::gelib_disable_words + 4 * s, 0x22000000u);
    }
    render_test::mode_case_tables_put();
    const u32 order[] = {0, 1, 3, 2};
    image_table_put(entry::sprite_corner_order, order, 4);
    for (auto v : {entry::sprite_bias_rect, entry::sprite_bias_quad, entry::sprite_bias_gradient}) v.set(0.5f);
    entry::list_index.set(1);
    constants_put();
    tables_put();
    const u32 sizes = heap_words(ctx, {0, 0, 0, 0});
    for (u32 i = 0; i < 4; ++i) wr32(sizes + 4 * i, i == 0 ? 0u : 4u << (i - 1));
    entry::anim_curve_element_sizes.set(sizes);
    entry::widget_anim_one.set(1.0f);
    entry::widget_action_default_speed.set(1.0f);

    w = gcall<entry::image_widget_create>(ctx);
    const float bounds[4] = {10, 20, 110, 70};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, bounds[i]);
    set(w, widget::triggers,
        array_of(ctx, {trigger_of(ctx, T_OFFSET, trigger::VEC2, {5, 7}), trigger_of(ctx, T_WIDTH, trigger::FLOAT, {40}),
                       trigger_of(ctx, T_ALPHA, trigger::FLOAT, {0.5f}),
                       trigger_of(ctx, T_UV_RECT, trigger::VEC4, {0, 0, 0.5f, 0.5f})}));
    set(w, widget::trigger_count, u8{4});
    set(w, widget::trigger_capacity, u8{4});
    set(w, widget::actions, array_of(ctx, {action_of(ctx, A_WIDTH_SCALE, 1, {0.5f}), action_of(ctx, A_OFFSET, 2, {3, 4})}));
    set(w, widget::action_count, u8{2});
    set(w, widget::action_capacity, u8{2});
    return true;
}

void ImageWidgetDraw(benchmark::State& state) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 w = 0;
    if (!ready(ctx, w)) return state.SkipWithError("no guest memory");
    u32 frame = 0;
    for (auto _ : state) {
        entry::frame_count.set(++frame);
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        gcall<entry::image_widget_draw>(ctx, w, MASK);
    }
    // Width 40 halved, moved by the trigger and the animation: the quad's right edge.
    if (rdf(entry::ui_sprite + spr::X + 4) != 10.0f + 5 + 3 + 20) state.SkipWithError("the draw left another quad");
}
}  // namespace

BENCHMARK(ImageWidgetDraw);

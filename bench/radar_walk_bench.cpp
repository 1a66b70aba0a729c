// The radar's object walk: 64 and 512 objects, half in each of the two radar lists, each asked
// for its icon and placed on the disc (every fourth outside it with the rim arrow, every eighth
// with a second icon). The icon widgets are test widgets whose move and colour do nothing and
// whose draws are counted; per_object is the time per listed object.
//   ondrel_bench --benchmark_filter=RadarDrawObjects
#include <benchmark/benchmark.h>
#include <bit>
#include "bench/bench_guest.h"
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 B = 0x0A000000u;  // clear of the heap pool
constexpr u32 SRC = B, SRC_VT = B + 0x40, RW = B + 0x100, WVT = B + 0x300, KIDS = B + 0x400, ICONS = B + 0x500;
constexpr u32 FN = B + 0x800, FN_ZERO = FN, FN_BOUNDS = FN + 4, FN_COUNT = FN + 8, FN_AT = FN + 12;
constexpr u32 FN_DESCRIBE = FN + 16, FN_POSITION = FN + 20, FN_IGNORE = FN + 24, FN_DRAW = FN + 28;
constexpr u32 OBJ_VT = B + 0x1000, ROOT_VT = B + 0x1100, OBJS = B + 0x2000, OBJ_STRIDE = 0x80, ROOT_AT = 0x40;
constexpr u32 KEYS[3] = {0x1111, 0x2222, 0x3333};  // kinds 0 (the icon), 1 (the arrow), 7 (the second icon)

u32 bits(float f) { return std::bit_cast<u32>(f); }
u64 g_drawn = 0;
void zero(CpuContext& c, u32) { c.v0() = 0; }
void drawn(CpuContext&, u32) { ++g_drawn; }
void bounds(CpuContext& c, u32) { c.v0() = c.a0() + widget::bounds; }
void child_count(CpuContext& c, u32) { c.v0() = 3; }
void child_at(CpuContext& c, u32) { c.v0() = rd32(KIDS + 4 * c.a1()); }
// Object i asks for icon 0 in colour i % 6; every eighth wants the second icon too.
void describe(CpuContext& c, u32) {
    const u32 i = (c.a0() - OBJS) / OBJ_STRIDE;
    wr32(c.a2(), 0);
    wr32(c.a2() + 4, i % 6);
    wr32(c.a2() + 8, i % 8 == 0 ? 0x23u : 0x03u);
}
// Both position calls answer the point the object keeps at +0x10.
void position(CpuContext& c, u32) {
    const u32 obj = rd32(c.a0()) == ROOT_VT ? c.a0() - ROOT_AT : c.a0();
    c.v0() = obj + 0x10;
}

void widget_put(u32 w, u32 type, float size) {
    wr32(w, WVT);
    wr32(w + 4, type);
    const float box[4] = {0, 0, size, size};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, box[i]);
}

u32 ready(CpuContext& ctx, u32 objects) {
    if (!bench::guest_memory_ready()) return 0;
    bench::install_game_table({{FN_ZERO, zero},
                               {FN_BOUNDS, bounds},
                               {FN_COUNT, child_count},
                               {FN_AT, child_at},
                               {FN_DESCRIBE, describe},
                               {FN_POSITION, position},
                               {FN_IGNORE, bench::nothing},
                               {FN_DRAW, drawn}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    // The image's values: pulse and scale, radius factor 0.5, a full turn, period, blend; the icon
    // radius factor; rim radius 1, icon half 0.5, arrow reference (0, -1); the angle's bounds.
    image_table_put(entry::radar_pulse_start.addr, {bits(0.3f), bits(1.0f), bits(0.5f), bits(6.2831855f), bits(1.0f), bits(0.5f)});
    image_table_put(entry::radar_icon_radius_factor.addr, {bits(0.5f)});
    image_table_put(entry::radar_rim_radius.addr, {bits(1.0f), bits(0.5f), bits(-1.0f)});
    image_table_put(entry::hud_cos_upper.addr, {bits(1.0f), bits(-1.0f), bits(6.2831855f)});
    image_table_put(entry::radar_zoom_memory, {bits(1.0f)});
    image_table_put(entry::radar_icon_keys, {KEYS[0], KEYS[1], 0, 0, 0, 0, 0, KEYS[2]});
    image_table_put(entry::hud_radar_vtable + 36, {entry::hud_panel_context.addr});
    entry::ui_widget_scale_x.set(1.0f);
    entry::ui_widget_scale_y.set(1.0f);
    wr32(SRC, SRC_VT);
    wr32(SRC_VT + 8, FN_ZERO);
    // The radar widget (100 x 100) and its three image children; their move and colour slots do
    // nothing, their draw is counted.
    wr32(WVT + 8, FN_DRAW);
    wr32(WVT + 36, FN_BOUNDS);
    wr32(WVT + 52, FN_IGNORE);
    wr32(WVT + 76, FN_IGNORE);
    wr32(WVT + 120, FN_COUNT);
    wr32(WVT + 124, FN_AT);
    widget_put(RW, 0, 100.0f);
    for (u32 k = 0; k < 3; ++k) {
        const u32 w = ICONS + 0x100 * k;
        widget_put(w, 1001, 8.0f);
        wr32(w + 52, KEYS[k]);
        wr32(KIDS + 4 * k, w);
    }
    // The objects: ids 0 on in each list, points on a ring of radius 0.9 world units (every
    // fourth at 2, off the disc).
    gcall<entry::radar_file_init_ctor>(ctx);
    wr32(OBJ_VT - ID_VBASE_BACK, ROOT_AT);
    wr32(OBJ_VT - SHARED_ROOT_VBASE_BACK, ROOT_AT);
    wr32(OBJ_VT + 28, FN_POSITION);
    wr32(OBJ_VT + 64, FN_DESCRIBE);
    wr32(OBJ_VT + 100, FN_DESCRIBE);
    wr32(ROOT_VT + 28, FN_POSITION);
    for (u32 i = 0; i < objects; ++i) {
        const u32 o = OBJS + OBJ_STRIDE * i;
        wr32(o, OBJ_VT);
        wr32(o + ROOT_AT, ROOT_VT);
        wr32(o + ROOT_AT + 4, i / 2);
        const float r = i % 4 == 3 ? 2.0f : 0.9f, a = 0.1f * (float)i;
        wrf(o + 0x10, r * __builtin_cosf(a));
        wrf(o + 0x18, r * __builtin_sinf(a));
        if (i % 2 == 0)
            gcall<entry::object_list_add_a>(ctx, o);
        else
            gcall<entry::object_list_add_c>(ctx, o);
    }
    const u32 radar = gcall<entry::cxx_operator_new>(ctx, 172u);
    gcall<entry::radar_construct>(ctx, radar, RW, SRC);
    // As an update with the entity at the origin, heading 0, leaves it.
    wrf(radar + 128, 0.0f);
    wrf(radar + 132, 1.0f);
    return radar;
}

void BM_RadarDrawObjects(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    const u32 objects = (u32)st.range(0);
    CpuContext ctx;
    const u32 radar = ready(ctx, objects);
    if (radar == 0) return st.SkipWithError("no guest memory");
    g_drawn = 0;
    for (auto _ : st) gcall<entry::radar_draw_objects>(ctx, radar);
    st.counters["icons_per_walk"] = (double)g_drawn / (double)st.iterations();
    st.counters["per_object"] =
        benchmark::Counter((double)objects * (double)st.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RadarDrawObjects)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
}  // namespace

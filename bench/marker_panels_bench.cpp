// The sprite marker panel's draw: one copy of its sprite moved onto each of 512 points and drawn
// through the render device between frame begin and frame end (one iteration is one frame; the
// rate is markers per second). The panel is shaped after a test image widget by its own update;
// the source, which is not built here, stands in at its class's value slot. The GE is not run.
//   ondrel_bench --benchmark_filter=SpriteMarker
#include <benchmark/benchmark.h>
#include <bit>
#include "bench/bench_guest.h"
#include "bench/render_frame_setup.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/render/sprite_quads.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/kernel/kernel.h"

namespace {
constexpr u32 B = 0x09C00000u;
constexpr u32 PANEL = B, SRC = B + 0x100, SRC_VT = B + 0x140, VEC = B + 0x180, W = B + 0x400, WVT = B + 0x600;
constexpr u32 FN = B + 0x800, FN_VALUE = FN, FN_ZERO = FN + 4, FN_WIDGET = FN + 8, FN_BOUNDS = FN + 12;
constexpr u32 POINTS = B + 0x1000;
constexpr u32 MARKERS = 512;

void value(CpuContext& c, u32) { c.v0() = VEC; }
void zero(CpuContext& c, u32) { c.v0() = 0; }
void widget_of(CpuContext& c, u32) { c.v0() = get(c.a0(), hudpanel::widget); }
void bounds(CpuContext& c, u32) { c.v0() = c.a0() + widget::bounds; }

bool ready(CpuContext& ctx) {
    if (!bench::render_frame_ready(ctx, {{FN_VALUE, value}, {FN_ZERO, zero}, {FN_WIDGET, widget_of}, {FN_BOUNDS, bounds}}))
        return false;
    image_table_put(entry::sprite_anchor_factor.addr, {std::bit_cast<u32>(0.5f)});
    image_table_put(entry::hud_sprite_marker_vtable + 36, {entry::hud_panel_context.addr});
    image_table_put(entry::hud_sprite_marker_vtable + 44, {FN_WIDGET});
    wr32(SRC, SRC_VT);
    wr32(SRC_VT + 8, FN_ZERO);
    wr32(SRC_VT + 20, FN_VALUE);
    wr32(VEC + 4, MARKERS);
    wr32(VEC + 8, POINTS);
    for (u32 i = 0; i < MARKERS; ++i) {
        wrf(POINTS + 12 * i, (float)(i % 32) * 14.0f);
        wrf(POINTS + 12 * i + 4, (float)(i / 32) * 16.0f);
        wrf(POINTS + 12 * i + 8, 10.0f);
    }
    // An untextured 12 x 12 image widget.
    wr32(W, WVT);
    wr32(W + 4, 1001);
    const float box[4] = {0, 0, 12, 12};
    for (u32 i = 0; i < 4; ++i) wrf(W + widget::bounds + 4 * i, box[i]);
    wr32(W + 156, 0xFFFFFFFFu);
    wrf(W + 176, 1.0f);
    wrf(W + 180, 1.0f);
    for (u32 i = 0; i < 4; ++i) wrf(W + 8 + 4 * i, 1.0f);
    wr32(WVT + 36, FN_BOUNDS);
    gcall<entry::sprite_marker_panel_construct>(ctx, PANEL, W, SRC);
    gcall<entry::sprite_marker_panel_update>(ctx, PANEL);
    return true;
}

void BM_SpriteMarkerPanelDraw(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        gcall<entry::gfx_frame_begin>(ctx);
        gcall<entry::sprite_marker_panel_draw>(ctx, PANEL);
        gcall<entry::gfx_end_frame>(ctx);
    }
    st.counters["markers"] = benchmark::Counter((double)MARKERS * (double)st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpriteMarkerPanelDraw)->Unit(benchmark::kMicrosecond);
}  // namespace

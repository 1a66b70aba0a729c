// The notification panel's frame update: every channel of every panel holds active messages
// (the wide channel all four), so each frame ticks every slot and then walks both kind groups
// with a query per kind. Run for one and for four panels; the rate is panels per second.
//
// The panels are built on the game heap by their own constructor, over the image's data put in
// place through the image-put helpers (tests/hud/notify_image.h).
//   ondrel_bench --benchmark_filter=NotifyPanel
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/notify.h"
#include "tests/hud/notify_image.h"

namespace {
constexpr u32 PANELS = 0x09C00000u, PANEL_SPAN = 0x400;
constexpr u32 BENCH_TEXTS = 0x09C10000u;
constexpr float LONG = 1.0e9f;  // the messages outlast any run

u32 panel_at(u32 i) { return PANELS + PANEL_SPAN * i; }

void fill(CpuContext& ctx, u32 panel, u32& texts) {
    const u32 msg = notify_test::put_text(texts, u"message");
    // One kind per channel through the test's case table (0, 4, 2, 3, 5, 7, 1 and the wide
    // channel's 12); kind 7's own duration is the image's, set long below.
    for (const u32 kind : {0u, 4u, 2u, 3u, 5u, 7u, 1u, 12u, 12u, 12u, 12u})
        gcall<entry::hud_route_text>(ctx, panel, kind, msg, 0u, 0u, 0u, 1u, LONG);
    gcall<entry::notify_post_ch4>(ctx, panel, msg, 0u, 0u);
}

void BM_NotifyPanelUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    u32 texts = BENCH_TEXTS;
    if (!notify_test::notify_image_put(ctx, texts)) return st.SkipWithError("no room in the named table");
    image_table_put(entry::notify_kind7_duration.addr, {notify_test::bits(LONG)});
    image_table_put(entry::notify_plain_duration.addr, {notify_test::bits(LONG)});
    entry::game_delta.set(1.0f / 30.0f);
    const u32 count = (u32)st.range(0);
    for (u32 i = 0; i < count; ++i) {
        gcall<entry::notify_panel_construct>(ctx, panel_at(i));
        fill(ctx, panel_at(i), texts);
    }
    for (auto _ : st)
        for (u32 i = 0; i < count; ++i) gcall<entry::notify_panel_update>(ctx, panel_at(i));
    for (u32 i = 0; i < count; ++i) {
        const u32 p = panel_at(i);
        // Group A shows 7 (its order is 9, 7, ...), group B shows 2.
        if (get(p, npanel::shown_a) != 7u || get(p, npanel::shown_b) != 2u) st.SkipWithError("a panel lost its messages");
        gcall<entry::notify_panel_destruct>(ctx, p);
    }
    gcall<entry::notify_file_statics_dtor>(ctx);
    st.SetItemsProcessed(st.iterations() * count);
    st.counters["ns_per_panel"] =
        benchmark::Counter(static_cast<double>(st.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NotifyPanelUpdate)->Arg(1)->Arg(4);
}  // namespace

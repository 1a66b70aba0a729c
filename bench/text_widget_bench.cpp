// A text label's content draw as the UI runs it for every shown label each frame, on its two
// paths: a static text drawn through the batch recorded once for its state mask, and a text too
// wide for its box running as a marquee (its width and the separator's measured, three copies
// laid out and drawn). The text system, the font table and the display list are the real ones,
// with a fixed-pitch font; the draw mode getter of the widget table is a small host stand-in at
// an address of its own. ns per label.
//   ondrel_bench --benchmark_filter=TextLabel
#include <benchmark/benchmark.h>
#include <string>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/ui/widgets/text_widget.h"
#include "tests/render/mode_case_tables.h"
#include "tests/support/image_table.h"
#include "tests/text/fixed_font.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TABLE = S, TEXTS = S + 0x400, RECT = S + 0x800, FONT = S + 0x10000;
constexpr u32 LIST = 0x09C00000u, LIST_BYTES = 0x100000u, MATRICES = 0x09D00000u;
constexpr u32 EXTRA_GET = 0x08A32000u, EXTRA_GET_SLOT = 0x84;
constexpr u32 LABELS_PER_LIST = 256;  // the list is started again before it fills
void ok(CpuContext& ctx) { ctx.v0() = 0; }
void extra_get(CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); }

u32 wide(u32 at, const std::u16string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u16)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
    return at;
}

// The text system with its font, an open list and one label showing `text`; false without memory.
bool ready(CpuContext& ctx, const std::u16string& text, float speed, u32& w) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{EXTRA_GET, extra_get}});
    bench::install_kernel_stubs({{"sceGeListEnQueue", ok}, {"sceGeListUpdateStallAddr", ok},
                                 {"sceKernelDcacheWritebackRange", ok}, {"sceKernelDcacheInvalidateRange", ok}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    u32 enable[ge_state::COUNT], disable[ge_state::COUNT];
    for (u32 s = 0; s < ge_state::COUNT; ++s) enable[s] = 0x22000001u, disable[s] = 0x22000000u;
    image_table_put(entry::gelib_enable_words, enable, ge_state::COUNT);
    image_table_put(entry::gelib_disable_words, disable, ge_state::COUNT);
    render_test::mode_case_tables_put();
    gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
    gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
    drawn_text::text_start(ctx);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    if (gcall<entry::font_register>(ctx, drawn_text::font_build(FONT, "Main")) != 1) return false;

    // The image's widget tables and the constants the label reads, as the tests stand in for them.
    image_table_put(TABLE + EXTRA_GET_SLOT, {EXTRA_GET});
    for (auto* t : {&entry::widget_vtable, &entry::content_widget_vtable, &entry::text_widget_vtable}) t->set(TABLE);
    entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
    entry::widget_colour_unit.set(1.0f / 255.0f);
    for (auto* v : {&entry::text_widget_scale_default, &entry::text_widget_spacing_default, &entry::text_widget_font_scale})
        v->set(1.0f);
    entry::text_marquee_min_width.set(16.0f);
    entry::text_colour_scale.set(255.0f);
    entry::text_colour_round.set(0.5f);
    entry::text_marquee_separator.set(wide(TEXTS, u" - "));
    entry::frame_time.set(1.0f / 60.0f);

    w = gcall<entry::cxx_operator_new>(ctx, text_widget::size);
    gcall<entry::text_widget_init>(ctx, w);
    gcall<entry::widget_text_set_wide>(ctx, w, wide(TEXTS + 0x100, text));
    set(w, text_widget::options, 0u);
    set(w, text_widget::scroll_speed, speed);
    const float r[4] = {20.0f, 40.0f, 180.0f, 60.0f};
    for (u32 i = 0; i < 4; ++i) wrf(RECT + 4 * i, r[i]);
    return true;
}

void run(benchmark::State& state, const std::u16string& text, float speed, u32 mask) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 w = 0;
    if (!ready(ctx, text, speed, w)) {
        state.SkipWithError("no guest memory");
        return;
    }
    u32 n = 0;
    for (auto _ : state) {
        if (++n % LABELS_PER_LIST == 0) gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        gcall<entry::text_widget_draw_content>(ctx, w, mask, RECT);
    }
    const bool scrolling = get(w, text_widget::scrolling) != 0;
    if (scrolling != (speed != 0.0f)) state.SkipWithError("the label did not take the path it was set up for");
    if (speed == 0.0f && get(w, text_widget::text_object) == 0) state.SkipWithError("no batch was recorded");
}

void TextLabelCached(benchmark::State& state) { run(state, u"Start Game", 0.0f, text_widget::STATE_CACHED | 2u); }
void TextLabelMarquee(benchmark::State& state) {
    run(state, u"A long line of text that runs past its box", 40.0f, 2u);
}
}  // namespace

BENCHMARK(TextLabelCached);
BENCHMARK(TextLabelMarquee);

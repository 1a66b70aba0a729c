// The browser screen's listing as its script runs it: one console line "FE.Name n" per row, parsed
// and dispatched by the real line executor to the front end's row command (registered by the
// front end's own registration), which prints the found game's name into the console's ring.
// The list holds its sixteen found games; the lines ask for 32 rows, so half of them end past
// the list as the screen's last line does. µs per line.
//   ondrel_bench --benchmark_filter=FeBrowserNameRows
#include <benchmark/benchmark.h>
#include <string>
#include "bench/bench_guest.h"
#include "bench/ui_console_bench.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/peers/session_browser.h"
#include "game/netlayer/transport/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TEXTS = S, GAMES = S + 0x10000, LINES = S + 0x20000;
constexpr u32 ROWS_ASKED = 32, LINE_BYTES = 64;
constexpr u32 OPTIONS_BYTES = 108;

void put16(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    ui_console_bench::image_put(TEXTS);
    // The console's ring of lines, where what the row prints goes.
    const u32 table = gcall<entry::cxx_operator_new>(ctx, 4 * CONSOLE_RING_LINES);
    for (u32 i = 0; i < CONSOLE_RING_LINES; ++i)
        wr32(table + 4 * i, gcall<entry::cxx_operator_new>(ctx, 2 * CONSOLE_RING_UNITS));
    entry::console_line_table.set(table);
    image_text_put(entry::fe_browser_name_name, std::u16string(u"FE.Name"));
    image_text_put(entry::browser_name_format, std::u16string(u"%s"));
    image_text_put(entry::fe_plain_format, std::u16string(u"%s"));
    gcall<entry::frontend_b_console_register>(ctx);
    for (u32 i = 0; i < browser_row::count; ++i) {
        const u32 at = GAMES + 0x200 * i, address = at + 0x80, options = at + 0x100;
        put16(at, "Found game " + std::to_string(i));
        wr32(address, 0x0A000001u + i);
        wr32(address + 4, 0);
        wr32(options + 8, OPTIONS_BYTES);
        gcall<entry::session_browser_set_entry>(ctx, i, address, 3658u, 2u, 8u, at, 80u, i, 0u, 0u, options, OPTIONS_BYTES);
    }
    entry::browser_listed_count.set(browser_row::count);
    for (u32 n = 0; n < ROWS_ASKED; ++n) put16(LINES + LINE_BYTES * n, "FE.Name " + std::to_string(n));
    return true;
}

void FeBrowserNameRows(benchmark::State& state) {
    bench::GuestScope scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("no guest memory");
        return;
    }
    const u32 result = LINES - 16;
    u32 n = 0, answered = 0;
    for (auto _ : state) {
        gcall<entry::console_execute>(ctx, LINES + LINE_BYTES * n, result, 0u);
        answered += rd8(result);
        n = (n + 1) % ROWS_ASKED;
        entry::console_line_count.set(0);
    }
    state.SetItemsProcessed(state.iterations());
    // Every listed row answers 1, every row past the list 0.
    if (state.iterations() >= ROWS_ASKED && answered < state.iterations() / 2 - 1)
        state.SkipWithError("the listed rows should answer 1");
}
}  // namespace

BENCHMARK(FeBrowserNameRows)->Unit(benchmark::kMicrosecond);

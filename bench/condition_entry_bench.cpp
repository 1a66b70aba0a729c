// One condition entry's test as every visible widget runs it every frame, in its two forms: the
// variable form looks an integer console variable up by hash and compares it with its operand;
// the command form formats a console line, runs it through the real line executor (the command
// prints a number through the console's output, caught by the capture callback) and parses the
// printed text. The console, the parsers and the formatter are the built ones; the command's
// handler is a small host stand-in at a code address of its own. ns per evaluation.
//   ondrel_bench --benchmark_filter=ConditionEntry
#include <benchmark/benchmark.h>
#include <string>
#include "bench/bench_guest.h"
#include "bench/ui_console_bench.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/widgets/widget_records.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TEXTS = S, HANDLER = 0x08A32000u;

void print_seven(CpuContext& c, u32) {
    gcall<entry::console_output>(c, TEXTS + 0x100);
    c.v0() = 1;
}

// The console, the parsers' and formatter's image data and one entry; false without memory.
bool ready(CpuContext& ctx, bool command_form, u32& e) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLER, print_seven}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    ui_console_bench::image_put(TEXTS);

    ui_console_bench::console_items_add(ctx, HANDLER);

    e = gcall<entry::cxx_operator_new>(ctx, condition_entry::size);
    gcall<entry::condition_entry_init>(ctx, e);
    ui_console_bench::entry_fill(ctx, e, command_form);
    return true;
}

void run(benchmark::State& state, bool command_form) {
    bench::GuestScope scope;
    CpuContext ctx;
    u32 e = 0;
    if (!ready(ctx, command_form, e)) {
        state.SkipWithError("no guest memory");
        return;
    }
    u32 held = 0;
    for (auto _ : state) held += gcall<entry::condition_entry_eval>(ctx, e);
    if (held != state.iterations()) state.SkipWithError("the entry should hold on every evaluation");
}

void ConditionEntryVariable(benchmark::State& state) { run(state, false); }
void ConditionEntryCommand(benchmark::State& state) { run(state, true); }
}  // namespace

BENCHMARK(ConditionEntryVariable);
BENCHMARK(ConditionEntryCommand);

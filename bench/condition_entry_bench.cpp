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
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/ui/widgets/widget_records.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/ui_record_image.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 TEXTS = S, HANDLER = 0x08A32000u;

void print_seven(CpuContext& c, u32) {
    gcall<entry::console_output>(c, TEXTS + 0x100);
    c.v0() = 1;
}

u32 heap_text8(CpuContext& ctx, const std::string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, (u32)s.size() + 1);
    guest_write_bytes(p, s.c_str(), (u32)s.size() + 1);
    return p;
}
u32 heap_text16(CpuContext& ctx, const std::u16string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, 2 * (u32)s.size() + 2);
    for (u32 i = 0; i <= s.size(); ++i) wr16(p + 2 * i, i < s.size() ? s[i] : 0);
    return p;
}

// The console, the parsers' and formatter's image data and one entry; false without memory.
bool ready(CpuContext& ctx, bool command_form, u32& e) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLER, print_seven}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    format_tables::put();
    format_tables::put_wide();
    image_text_put(entry::bool_true_text_a, std::string("true"));
    image_text_put(entry::bool_true_text_b, std::string("yes"));
    image_text_put(entry::bool_false_text_a, std::string("false"));
    image_text_put(entry::bool_false_text_b, std::string("no"));
    image_text_put(entry::wbool_true_text_a, std::u16string(u"true"));
    image_text_put(entry::wbool_true_text_b, std::u16string(u"yes"));
    image_text_put(entry::wbool_false_text_a, std::u16string(u"false"));
    image_text_put(entry::wbool_false_text_b, std::u16string(u"no"));
    entry::parse_float_base.set(10.0f);
    entry::parse_float_fraction.set(0.1f);
    entry::wparse_float_base.set(10.0f);
    entry::wparse_float_fraction.set(0.1f);
    ui_record_image::put(TEXTS);
    image_text_put(TEXTS + 0x100, std::u16string(u"7"));

    const u32 value = gcall<entry::cxx_operator_new>(ctx, 4u);
    wr32(value, 3);
    gcall<entry::console_add_int>(ctx, heap_text16(ctx, u"count"), value, (u32)-100, 100u, 0u, 0u);
    gcall<entry::console_add_command_kind0>(ctx, heap_text16(ctx, u"report"), HANDLER, 0u, 0u);

    e = gcall<entry::cxx_operator_new>(ctx, condition_entry::size);
    gcall<entry::condition_entry_init>(ctx, e);
    const u32 b = e + condition_entry::binding;
    heap_string_set(ctx, b + cvar_binding::name, command_form ? 0u : heap_text8(ctx, "count"));
    gcall<entry::widget_cvar_binding_resolve>(ctx, b);
    heap_string_set(ctx, e + condition_entry::operand, heap_text8(ctx, "5"));
    if (command_form) heap_string_set(ctx, e + condition_entry::command + ui_command::command, heap_text8(ctx, "report"));
    set(e, condition_entry::compare_op, 2u);  // less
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

// An entry rule's `calls` list read along the graph of one routine that has N steps, each a call
// made on one way only (a branch past it) and a call made on every way, found by its list of 2N
// calls (the two callees named in turn). The cost of the placing grows with the calls times the
// routine's graph and the calls squared; N = 512 stands far past the longest list the game's
// rules write (19).
//   ondrel_bench --benchmark_filter=EntryRuleCalls
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/eboot_builder.h"

namespace entry_rules_calls_bench {
namespace {
constexpr u32 TEXT_AT = 0x08A40000u;
u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

// The two leaves at the text's start, the routine after them; false when the loader refuses it.
bool load_steps_image(u32 steps, u32* leaf_a, u32* leaf_b, u32* routine) {
    std::vector<u32> w = {0x03E00008u, 0u, 0x03E00008u, 0u};  // jr ra; nop (twice)
    *leaf_a = TEXT_AT, *leaf_b = TEXT_AT + 8u, *routine = TEXT_AT + 16u;
    w.insert(w.end(), {0x27BDFFF8u, 0xAFBF0004u});  // addiu sp, sp, -8; sw ra, 4(sp)
    for (u32 k = 0; k < steps; ++k)  // beq a0, zero, past the first call; nop; jal a; nop; jal b; nop
        w.insert(w.end(), {0x10800003u, 0u, jal(*leaf_a), 0u, jal(*leaf_b), 0u});
    w.insert(w.end(), {0x8FBF0004u, 0x03E00008u, 0x27BD0008u});  // lw ra, 4(sp); jr ra; addiu sp, sp, 8
    std::vector<u8> text(4u * w.size());
    for (size_t k = 0; k < w.size(); ++k) EbootBuilder::put32(text, 4u * (u32)k, w[k]);
    EbootBuilder b;
    b.add_segment(TEXT_AT - IMAGE_BASE, text);
    b.sections.push_back({".text", TEXT_AT - IMAGE_BASE, (u32)text.size()});
    return bench::load_built_image(b);
}

void BM_EntryRuleCallsAlongTheGraph(benchmark::State& state) {
    const bench::GuestScope scope;
    const u32 steps = (u32)state.range(0);
    u32 a = 0, b = 0, routine = 0;
    if (!bench::guest_memory_ready() || !load_steps_image(steps, &a, &b, &routine)) return state.SkipWithError("the image was refused");
    const GuestEntry leaf_a{a, nullptr, false}, leaf_b{b, nullptr, false};
    std::vector<GuestEntryRuleSite> list;
    for (u32 k = 0; k < steps; ++k) list.push_back({"leaf_a", &leaf_a, 0}), list.push_back({"leaf_b", &leaf_b, 0});
    const GuestEntryRule rule{"steps", entry::camera_zoom_step.fn, EntryRuleKind::calls, "bench", list.data(), (u32)list.size(),
                              0u, 0u, 0u, nullptr, 0u};
    std::vector<EntryRuleOutcome> out;
    u32 found = 0;
    for (auto _ : state) {
        found = entry_rules_run(&rule, 1u, image_text_of_loaded_image(), out);
        bench::consume(found + out[0].addr);
    }
    if (found != 1u || out[0].addr != routine) return state.SkipWithError(("the routine was not found: " + out[0].reason).c_str());
    state.counters["calls"] = (double)list.size();
}
BENCHMARK(BM_EntryRuleCallsAlongTheGraph)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace entry_rules_calls_bench

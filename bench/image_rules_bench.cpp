// The locator of the image's constants, which runs once per start: every rule over an image that
// the loader accepted (a synthetic one holding the clang-built camera_init of the rules' tests),
// each rule on its own, and the trace of one long routine (8192 instructions of stores), the
// size that bounds a rule's cost. The whole start-up share should stay well under 50 ms.
//   ondrel_bench --benchmark_filter=ImageRules
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/entry.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"

namespace image_rules_bench {
namespace {
#include "tests/toolkit/image_rules/image_rules_bytes.inc"

constexpr u32 LONG_AT = 0x08A40000u, LONG_INSNS = 8192;

// Loads an image with the camera routine and a long routine of its own; false when the loader
// refuses it.
bool load_bench_image() {
    EbootBuilder b;
    b.gp = camera_clang_gp;
    std::vector<u8> text(4u * camera_clang_text_words);
    std::memcpy(text.data(), camera_clang_text, text.size());
    b.add_segment(camera_clang_text_at - IMAGE_BASE, text);
    b.sections.push_back({".text", camera_clang_text_at - IMAGE_BASE, (u32)text.size()});
    // sw $zero, k($a0) for k = 0, 4, ... then jr $ra with a nop.
    std::vector<u8> longer(4u * LONG_INSNS);
    for (u32 k = 0; k + 2 < LONG_INSNS; ++k) EbootBuilder::put32(longer, 4u * k, 0xAC800000u | ((4u * k) & 0x7FFCu));
    EbootBuilder::put32(longer, 4u * (LONG_INSNS - 2), 0x03E00008u);
    EbootBuilder::put32(longer, 4u * (LONG_INSNS - 1), 0u);
    b.add_segment(LONG_AT - IMAGE_BASE, longer);
    b.sections.push_back({".text.long", LONG_AT - IMAGE_BASE, (u32)longer.size()});
    return bench::load_built_image(b);
}

void BM_ImageRulesAllOverTheImage(benchmark::State& state) {
    const bench::GuestScope scope;
    if (!bench::guest_memory_ready() || !load_bench_image()) return state.SkipWithError("the image was refused");
    u32 found = 0;
    for (auto _ : state) {
        const ImageReport r = image_locate(false);
        found = 0;
        for (const ImageReportLine& l : r.lines) found += l.found ? 1u : 0u;
        bench::consume(found);
    }
    state.counters["rows"] = (double)guest_unknown_constant_count;
    state.counters["rules"] = (double)image_constant_rule_count;
    state.counters["found"] = (double)found;
}
BENCHMARK(BM_ImageRulesAllOverTheImage)->Unit(benchmark::kMicrosecond);

// The six rules of camera_init, the routine the bench image holds, each on its own.
const char* const CAMERA_RULES[] = {"camera_default_distance", "camera_default_fade_end", "camera_default_fade_start",
                                    "camera_default_full_speed", "camera_default_rate_in", "camera_unit_zoom"};

void BM_ImageRulesEachRule(benchmark::State& state) {
    const bench::GuestScope scope;
    const char* const name = CAMERA_RULES[state.range(0)];
    const ImageConstantRule* rule = nullptr;
    for (u32 i = 0; i < image_constant_rule_count; ++i)
        if (std::strcmp(image_constant_rules[i].name, name) == 0) rule = &image_constant_rules[i];
    if (rule == nullptr) return state.SkipWithError("no such rule");
    if (!bench::guest_memory_ready() || !load_bench_image()) return state.SkipWithError("the image was refused");
    state.SetLabel(name);
    u32 value = 0;
    std::string why;
    for (auto _ : state) {
        if (!image_rule_find(*rule, &value, &why)) return state.SkipWithError("the rule found nothing in the bench image");
        bench::consume(value);
    }
}
BENCHMARK(BM_ImageRulesEachRule)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_ImageRulesLongRoutine(benchmark::State& state) {
    const bench::GuestScope scope;
    if (!bench::guest_memory_ready() || !load_bench_image()) return state.SkipWithError("the image was refused");
    const ImageConstantRule rule{"bench", 0u, ImageValueType::u32_, false, "store bench_long a0+64", ImageRuleKind::store,
                                 "bench_long", LONG_AT, 4, 64, nullptr, 0u, 0, 0};
    u32 value = 0;
    std::string why;
    bool found = false;
    for (auto _ : state) {
        found = image_rule_find(rule, &value, &why);
        bench::consume(found);
    }
    state.counters["insns"] = LONG_INSNS;
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_ImageRulesLongRoutine)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace image_rules_bench

// The start-up's analysis of the user's image (every entry, global and constant rule, then the
// choice of the routines that run from the image's code, as `ondrel -image-report` runs them)
// over synthetic images whose text is 64 KB, 256 KB or 1 MB of one shape of code, placed where
// the game's own routines lie, so the rules that read known entries read it too:
//   ordinary     small routines that open a frame, call the one before, store a word into
//                their object and return (no routine overlaps another)
//   jal_run      nothing but `jal` words, each calling the next word: every word starts a
//                routine and no routine ends before the run does
//   store_pairs  `jal <this word>; sw v0, 4(a0)` pairs with no return: a routine at every pair,
//                each holding every store after it
//   call_chain   routines of four words, each calling the next and returning: as many routines
//                as the code holds, each reached from the one before
//   registrations  small routines that each hand the type registrar an id of their own: every
//                one a caller that the rules naming that registrar read
//   run_on_calls routines of 64 calls each to the registrar, a second frame opened after the last
//                and a return: each may run on into another routine there, so each is read for
//                the calls before that point too, by the listing and by every rule that names
//                the registrar first
// The cost should grow with the code, not faster: the `per_kb` counter (seconds per KB of code)
// stays about flat from one size to the next. Peak memory: run one case alone under
// `/usr/bin/time -v` and compare its maximum resident size with the ordinary image's.
//   ondrel_bench --benchmark_filter=ImageAnalysisGrowth
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/fallback.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"

namespace image_analysis_growth_bench {
namespace {
constexpr u32 TEXT_AT = IMAGE_BASE + 0x1000u;  // the loader takes no section at the image base itself

u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

enum Shape : int { ordinary, jal_run, store_pairs, call_chain, registrations, run_on_calls };
const char* const SHAPE_NAMES[] = {"ordinary", "jal_run", "store_pairs", "call_chain", "registrations", "run_on_calls"};

std::vector<u8> text_of(Shape shape, u32 bytes) {
    std::vector<u8> t(bytes, 0);
    const u32 words = bytes / 4;
    const auto put = [&](u32 k, u32 w) { EbootBuilder::put32(t, 4u * k, w); };
    switch (shape) {
    case ordinary:
        // addiu sp, sp, -24; sw ra, 20(sp); jal <the routine before>; sw zero, 4(a0);
        // lw ra, 20(sp); jr ra; addiu sp, sp, 24; nop
        for (u32 k = 0; k + 8 <= words; k += 8) {
            const u32 at = TEXT_AT + 4u * k, before = k ? at - 32u : at;
            const u32 body[] = {0x27BDFFE8u, 0xAFBF0014u, jal(before), 0xAC800004u, 0x8FBF0014u, 0x03E00008u, 0x27BD0018u, 0u};
            for (u32 i = 0; i < 8; ++i) put(k + i, body[i]);
        }
        break;
    case jal_run:
        for (u32 k = 0; k < words; ++k) put(k, jal(TEXT_AT + 4u * ((k + 1) % words)));
        break;
    case call_chain:
        // jal <the next routine>; nop; jr ra; nop
        for (u32 k = 0; k + 4 <= words; k += 4) {
            put(k, jal(TEXT_AT + 4u * ((k + 4) % words)));
            put(k + 2, 0x03E00008u);
        }
        break;
    case registrations:
        // addiu sp, sp, -8; sw ra, 4(sp); jal type_id_register3; addiu a1, zero, <an id of its own>;
        // lw ra, 4(sp); jr ra; addiu sp, sp, 8; nop: every routine a caller that the `passes`
        // and `handed` rules of that registrar read
        for (u32 k = 0; k + 8 <= words; k += 8) {
            const u32 body[] = {0x27BDFFF8u, 0xAFBF0004u, jal(entry::type_id_register3.addr), 0x24050000u | ((k / 8u) & 0x7FFFu),
                                0x8FBF0004u, 0x03E00008u, 0x27BD0008u, 0u};
            for (u32 i = 0; i < 8; ++i) put(k + i, body[i]);
        }
        break;
    case run_on_calls: {
        // addiu sp, sp, -8; (jal type_id_register3; nop) x 64; addiu sp, sp, -8; jr ra;
        // addiu sp, sp, 16; nop
        constexpr u32 CALLS = 64, LEN = 1 + 2 * CALLS + 4;
        for (u32 k = 0; k + LEN <= words; k += LEN) {
            put(k, 0x27BDFFF8u);
            for (u32 c = 0; c < CALLS; ++c) put(k + 1 + 2 * c, jal(entry::type_id_register3.addr));
            put(k + 1 + 2 * CALLS, 0x27BDFFF8u);
            put(k + 2 + 2 * CALLS, 0x03E00008u);
            put(k + 3 + 2 * CALLS, 0x27BD0010u);
        }
        break;
    }
    case store_pairs:
        for (u32 k = 0; k + 2 <= words; k += 2) {
            put(k, jal(TEXT_AT + 4u * k));
            put(k + 1, 0xAC820004u);  // sw v0, 4(a0)
        }
        break;
    }
    return t;
}

bool load_image(Shape shape, u32 bytes) {
    EbootBuilder b;
    b.add_segment(TEXT_AT - IMAGE_BASE, text_of(shape, bytes));
    b.sections.push_back({".text", TEXT_AT - IMAGE_BASE, bytes});
    return bench::load_built_image(b);
}

void BM_ImageAnalysisGrowth(benchmark::State& state) {
    const bench::GuestScope scope;
    const Shape shape = (Shape)state.range(0);
    const u32 kb = (u32)state.range(1);
    if (!bench::guest_memory_ready() || !load_image(shape, kb * 1024u)) return state.SkipWithError("the image was refused");
    state.SetLabel(std::string(SHAPE_NAMES[shape]) + "/" + std::to_string(kb) + "KB");
    u32 found = 0;
    for (auto _ : state) {
        const ImageReport r = image_locate(false);
        const std::string fallback = game_fallback_report_text(r);
        found = 0;
        for (const ImageReportLine& l : r.lines) found += l.found ? 1u : 0u;
        bench::consume(found + (u32)fallback.size());
    }
    state.counters["found"] = (double)found;
    state.counters["per_kb"] = benchmark::Counter((double)kb, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The registrations shape traces every routine it holds, about a second a megabyte in a release
// build and many times that in the sanitizer build the test suite runs the list in: two sizes.
BENCHMARK(BM_ImageAnalysisGrowth)
    ->ArgsProduct({{ordinary, jal_run, store_pairs, call_chain, run_on_calls}, {64, 256, 1024}})
    ->ArgsProduct({{registrations}, {64, 256}})
    ->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace image_analysis_growth_bench

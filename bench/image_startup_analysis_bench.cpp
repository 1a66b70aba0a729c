// The whole start-up analysis of an image as `ondrel -image-report` runs it (the start values, then
// under one hold every entry, global and constant rule, then the choice of the routines that give
// way to the image's own code), over images laid out as modules linked from 0 (`.text` at relative
// 0):
//   big_clang, big_gcc  the test image of a real module's size (tests/support/big_image.py: over
//                3 MB of compiled code of a game's shapes, with the image rules' registrations
//                inside), as the build makes it with each compiler
//   jal_self     64 KB, 256 KB or 3968 KB (the most code below the stub area) of `jal <this
//                word>`: every word starts a routine that never ends
//   jal_store    the same sizes of `jal <this word>; sw v0, 4(a0)` pairs
// Counters: `per_kb` (seconds per KB of code: flat from one size to the next when the cost is
// linear in the code) and `allocs_per_word` (host allocations per code word and run; 0 in
// sanitizer builds, which do not count them).
//   ondrel_bench --benchmark_filter=ImageStartupAnalysis
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <climits>
#include <string>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/fallback.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/big_image.h"
#include "tests/support/eboot_builder.h"

namespace image_startup_analysis_bench {
namespace {
u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

enum Shape : int { big_clang, big_gcc, jal_self, jal_store };
const char* const SHAPE_NAMES[] = {"big_clang", "big_gcc", "jal_self", "jal_store"};

// Where the build put the big images: gen/big_image/ beside this program.
std::string big_image_dir() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string dir(self, (std::size_t)n);
    return dir.substr(0, dir.rfind('/')) + "/gen/big_image";
}

// The image of `shape` (its code `kb` KB for the made shapes), loaded; its code's size in bytes.
u32 load_image(Shape shape, u32 kb, std::string& why) {
    EbootBuilder b;
    if (shape == big_clang || shape == big_gcc) {
        BigImage image;
        if (!big_image_add(big_image_dir(), shape == big_clang ? "clang" : "gcc", b, image, why)) return 0;
        if (!bench::load_built_image(b)) return why = "the loader refused the image", 0;
        return image.text_size;
    }
    const u32 bytes = kb * 1024u, words = bytes / 4u;
    std::vector<u8> t(bytes, 0);
    for (u32 k = 0; k < words; ++k) {
        const u32 at = IMAGE_BASE + 4u * k;
        if (shape == jal_self) EbootBuilder::put32(t, 4u * k, jal(at));
        else EbootBuilder::put32(t, 4u * k, k % 2 ? 0xAC820004u /* sw v0, 4(a0) */ : jal(at));
    }
    b.add_segment(0, std::move(t));
    b.sections.push_back({".text", 0, bytes});
    if (!bench::load_built_image(b)) return why = "the loader refused the image", 0;
    return bytes;
}

void BM_ImageStartupAnalysis(benchmark::State& state) {
    const bench::GuestScope scope;
    const Shape shape = (Shape)state.range(0);
    std::string why;
    if (!bench::guest_memory_ready()) return state.SkipWithError("no guest memory");
    const u32 bytes = load_image(shape, (u32)state.range(1), why);
    if (!bytes) return state.SkipWithError(why.c_str());
    state.SetLabel(std::string(SHAPE_NAMES[shape]) + "/" + std::to_string(bytes / 1024u) + "KB");
    u32 found = 0;
    u64 allocations = 0;
    for (auto _ : state) {
        const u64 before = bench::host_allocations();
        // What the image report runs (game_image_report), without printing.
        guest_state_start_values_install();
        const ImageAnalysisHold hold;
        const ImageReport r = image_locate(false);
        const std::string fallback = game_fallback_report_text(r);
        found = 0;
        for (const ImageReportLine& l : r.lines) found += l.found ? 1u : 0u;
        bench::consume(found + (u32)fallback.size());
        allocations += bench::host_allocations() - before;
    }
    state.counters["found"] = (double)found;
    state.counters["per_kb"] =
        benchmark::Counter((double)bytes / 1024.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_word"] = (double)allocations / (double)state.iterations() / (bytes / 4.0);
}
BENCHMARK(BM_ImageStartupAnalysis)
    ->Args({big_clang, 0})
    ->Args({big_gcc, 0})
    ->ArgsProduct({{jal_self, jal_store}, {64, 256, 3968}})
    ->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace image_startup_analysis_bench

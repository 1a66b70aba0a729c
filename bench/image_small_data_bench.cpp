// `ondrel -image-report` over a synthetic image whose code reads and writes its small-data area:
// the image's rules, then the choice of the routines that run from the image's code, as the report
// makes them (game_image_report, its output discarded). The first question about a word of .sdata
// (a rule's trace loading through gp) makes the scan of the stores into small data; it is made once
// for both passes, and reads only the code that may reach .sdata. The text is 1 MB or 4 MB of
// small routines placed where the game's own routines lie (so the rules that read known entries
// read it): each opens a frame, calls the one before and returns; one in 16 loads a word of .sdata
// through gp, one in 64 stores one. `sdata` 0: the same image without a small-data area, where no
// scan is made. The cost with .sdata should stay near the cost without it.
//   ondrel_bench --benchmark_filter=ImageReportSmallData
// The scan alone, over the code that may reach .sdata and over all of it: BM_SmallDataScan.
// BM_CaseReadingAfterStartUp: a handler's case reading as its first message makes it, after the
// start-up step, on the 1 MB image with .sdata whose text begins with the handler (a switch of 10
// labels, each loading a word of .sdata through gp and calling a routine): the start-up made the
// facts the questions share, so the reading makes at most one scan of the image's code (the
// benchmark stops with an error where it makes more; "scans" is how many it made).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"

namespace image_small_data_bench {
namespace {
constexpr u32 TEXT_AT = IMAGE_BASE + 0x1000u;  // the loader takes no section at the image base itself
constexpr u32 SDATA_BYTES = 0x4000u;

u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

// The small-data area follows the text, 64 KB on; gp is its base plus 0x8000.
u32 sdata_at(u32 text_bytes) { return (TEXT_AT + text_bytes + 0x10000u) & ~0xFFFFu; }

// The handler at the start of the text (with_handler): its switch on a0 over HANDLER_LABELS labels
// through the table at the start of .rodata, then the routines from HANDLER_WORDS on.
constexpr u32 HANDLER_LABELS = 10, HANDLER_WORDS = 64;
u32 rodata_at(u32 text_bytes) { return TEXT_AT + text_bytes; }
void put_handler(std::vector<u8>& t, u32 table) {
    constexpr u32 first = 10u;                           // the word of the first label
    constexpr u32 out = first + 5u * HANDLER_LABELS;     // the words of its return
    const u32 head[first] = {0x27BDFFE8u, 0xAFBF0014u,   // addiu sp, sp, -24; sw ra, 20(sp)
                             0x2C880000u | HANDLER_LABELS,  // sltiu t0, a0, LABELS
                             0x11000000u | (out - 4u),      // beq t0, zero, out
                             0x00044880u,                   // sll t1, a0, 2
                             0x3C0A0000u | ((table >> 16) + ((table >> 15) & 1u)),  // lui t2, %hi(table)
                             0x01495021u,                   // addu t2, t2, t1
                             0x8D4A0000u | (table & 0xFFFFu),  // lw t2, %lo(table)(t2)
                             0x01400008u, 0u};              // jr t2; nop
    for (u32 i = 0; i < first; ++i) EbootBuilder::put32(t, 4u * i, head[i]);
    const u32 callee = TEXT_AT + 4u * HANDLER_WORDS;  // the first routine after the handler
    for (u32 k = 0; k < HANDLER_LABELS; ++k) {
        // lw t3, OFF(gp); jal callee; nop; j out; nop
        const u32 off = (0x8000u + 8u * k) & 0xFFFFu;
        const u32 body[] = {0x8F8B0000u | off, jal(callee), 0u, 0x08000000u | (((TEXT_AT + 4u * out) >> 2) & 0x03FFFFFFu), 0u};
        for (u32 i = 0; i < 5; ++i) EbootBuilder::put32(t, 4u * (first + 5u * k + i), body[i]);
    }
    const u32 tail[] = {0x8FBF0014u, 0x03E00008u, 0x27BD0018u};  // lw ra, 20(sp); jr ra; addiu sp, sp, 24
    for (u32 i = 0; i < 3; ++i) EbootBuilder::put32(t, 4u * (out + i), tail[i]);
}
u32 handler_label(u32 k) { return TEXT_AT + 4u * (10u + 5u * k); }

bool load_image(u32 text_bytes, bool sdata, bool with_handler = false) {
    std::vector<u8> t(text_bytes, 0);
    const u32 words = text_bytes / 4;
    // addiu sp, sp, -24; sw ra, 20(sp); jal <the routine before>; <the fourth word>;
    // lw ra, 20(sp); jr ra; addiu sp, sp, 24; nop. The fourth word: lw t0, OFF(gp) in one routine
    // of 16, sw zero, OFF(gp) in one of 64 (another word each), else nop.
    for (u32 k = with_handler ? HANDLER_WORDS : 0u, n = 0; k + 8 <= words; k += 8, ++n) {
        const u32 at = TEXT_AT + 4u * k, before = k && !(with_handler && k == HANDLER_WORDS) ? at - 32u : at;
        const u32 off = (0x8000u + 4u * (n % (SDATA_BYTES / 4u))) & 0xFFFFu;  // from gp: a word of .sdata
        const u32 fourth = !sdata ? 0u : n % 64 == 1 ? 0xAF800000u | off : n % 16 == 0 ? 0x8F880000u | off : 0u;
        const u32 body[] = {0x27BDFFE8u, 0xAFBF0014u, jal(before), fourth, 0x8FBF0014u, 0x03E00008u, 0x27BD0018u, 0u};
        for (u32 i = 0; i < 8; ++i) EbootBuilder::put32(t, 4u * (k + i), body[i]);
    }
    EbootBuilder b;
    if (with_handler) {
        put_handler(t, rodata_at(text_bytes));
        std::vector<u8> r(4u * HANDLER_LABELS, 0);
        for (u32 k = 0; k < HANDLER_LABELS; ++k) EbootBuilder::put32(r, 4u * k, handler_label(k));
        b.add_segment(rodata_at(text_bytes) - IMAGE_BASE, r);
        b.sections.push_back({".rodata", rodata_at(text_bytes) - IMAGE_BASE, 4u * HANDLER_LABELS});
    }
    b.add_segment(TEXT_AT - IMAGE_BASE, t);
    b.sections.push_back({".text", TEXT_AT - IMAGE_BASE, text_bytes});
    if (sdata) {
        const u32 at = sdata_at(text_bytes);
        b.gp = at + 0x8000u;  // the area lies below gp, as far as an offset reaches
        std::vector<u8> d(SDATA_BYTES, 0);
        for (u32 k = 0; k < SDATA_BYTES; k += 4) EbootBuilder::put32(d, k, 0x3F800000u + k);
        b.add_segment(at - IMAGE_BASE, d);
        b.sections.push_back({".sdata", at - IMAGE_BASE, SDATA_BYTES});
    }
    return bench::load_built_image(b);
}

// Discards what the report prints while it runs.
class Quiet {
public:
    Quiet() : saved_(dup(1)) {
        std::cout.flush();
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_;
};

void BM_ImageReportSmallData(benchmark::State& state) {
    const bench::GuestScope scope;
    const u32 kb = (u32)state.range(0);
    const bool sdata = state.range(1) != 0;
    if (!bench::guest_memory_ready() || !load_image(kb * 1024u, sdata)) return state.SkipWithError("the image was refused");
    state.SetLabel(std::to_string(kb) + "KB" + (sdata ? " with .sdata" : " without .sdata"));
    for (auto _ : state) {
        const Quiet quiet;
        game_image_report();
    }
}
BENCHMARK(BM_ImageReportSmallData)->ArgsProduct({{1024, 4096}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_SmallDataScan(benchmark::State& state) {
    const bench::GuestScope scope;
    const bool every_region = state.range(0) != 0;
    if (!bench::guest_memory_ready() || !load_image(4096u * 1024u, true)) return state.SkipWithError("the image was refused");
    state.SetLabel(every_region ? "all the code" : "the code that may reach .sdata");
    u32 written = 0;
    for (auto _ : state) {
        written = (u32)image_small_data_written(every_region).size();
        bench::consume(written);
    }
    state.counters["written"] = (double)written;
}
BENCHMARK(BM_SmallDataScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

u8 any_case(const ImageCaseCalls&, std::string*) { return 0; }

void BM_CaseReadingAfterStartUp(benchmark::State& state) {
    const bench::GuestScope scope;
    constexpr u32 TEXT_BYTES = 1024u * 1024u;
    if (!bench::guest_memory_ready() || !load_image(TEXT_BYTES, true, true)) return state.SkipWithError("the image was refused");
    {
        const Quiet quiet;
        game_start_up();
    }
    u32 scans = 0;
    for (auto _ : state) {
        const u32 before = image_analysis_scans();
        ImageCaseReading reading;  // a handler's first message reads its table afresh
        reading.update(TEXT_AT, rodata_at(TEXT_BYTES), HANDLER_LABELS, any_case);
        scans = image_analysis_scans() - before;
        if (reading.unsettled != 0) return state.SkipWithError(("a case of the handler was not read: " + reading.why).c_str());
        if (scans > 1) return state.SkipWithError(("a case reading after the start-up scanned the image's code " + std::to_string(scans) + " times").c_str());
    }
    state.counters["scans"] = (double)scans;
}
BENCHMARK(BM_CaseReadingAfterStartUp)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace image_small_data_bench

// The interpreter of the image's code against the same C built for the host: a bitwise CRC-32
// over 64 KB, an insertion sort of 2,048 words and an 8x8 float matrix product repeated, each
// run from clang's bytes for the PSP's CPU (tests/core/interpreter/programs.c) as one activation,
// and natively. The CRC also reports guest instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_guest.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/interpreter.h"
#include "tests/core/interpreter/program_image.h"
#include "tests/support/eboot_builder.h"

namespace interp_host {
#include "tests/core/interpreter/programs.c"
}
// call_out's translated callee; the benchmarks never run call_out.
int interp_host::host_combine(int, int, int, int) { return 0; }

namespace {
using namespace program_image;

constexpr u32 DATA = 0x09000000u;
constexpr u32 CRC_BYTES = 64u * 1024u;
constexpr u32 SORT_WORDS = 2048;
constexpr int MAT_REPS = 100;

// Guest memory with the program image loaded and prepared, and a context to run it on; the
// scope puts the process back as it was.
struct Machine {
    bench::GuestScope scope;
    TempDir dir;
    CpuContext ctx{};
    bool ready = false;
    const char* why = "";
    Machine() {
        if (!bench::guest_memory_ready()) {
            why = "no guest memory";
            return;
        }
        if (program_image::load(dir.file("EBOOT.BIN")) != 0) {
            why = "the program image did not load";
            return;
        }
        bench::fresh_context(ctx);
        ctx.gp() = GP;
        ready = true;
    }
    void run(u32 entry, std::initializer_list<u32> args) {
        u32 r = R_A0;
        for (u32 a : args) ctx.r[r++] = a;
        image_code_run(ctx, entry);
    }
};

// Guest instructions one CRC call runs: clang unrolls the bit loop, so the byte loop is one
// backward branch; its words run once per byte, the words before and after it once.
u64 crc_instructions(u32 bytes) {
    const u32 first = (programs_fn_crc32_bits - programs_text_at) / 4u;
    for (u32 i = first; i < programs_text_words; ++i) {
        const u32 w = programs_text[i];
        const u32 op = w >> 26;
        if ((op == 4 || op == 5) && (w & 0x8000u)) {  // beq/bne back
            const u32 target = i + 1u - (0x10000u - (w & 0xFFFFu));
            const u64 loop = i + 2u - target;           // with its delay slot
            return (target - first) + loop * bytes + 2u;  // then jr ra and its delay slot
        }
    }
    return 0;
}

std::vector<u8> crc_input() {
    std::vector<u8> b(CRC_BYTES);
    for (u32 i = 0; i < CRC_BYTES; ++i) b[i] = (u8)(i * 2654435761u >> 13);
    return b;
}
std::vector<int> sort_input() {
    std::vector<int> v(SORT_WORDS);
    for (u32 i = 0; i < SORT_WORDS; ++i) v[i] = (int)(i * 2246822519u >> 5) - 0x4000000;
    return v;
}

void BM_InterpCrc32(benchmark::State& state) {
    Machine m;
    if (!m.ready) return state.SkipWithError(m.why);
    const std::vector<u8> in = crc_input();
    guest_write_bytes(DATA, in.data(), CRC_BYTES);
    u32 crc = 0;
    for (auto _ : state) {
        m.run(programs_fn_crc32_bits, {DATA, CRC_BYTES});
        crc = m.ctx.v0();
        benchmark::DoNotOptimize(crc);
    }
    if (crc != interp_host::crc32_bits(in.data(), CRC_BYTES)) state.SkipWithError("interpreted CRC differs from the host's");
    state.counters["guest_ips"] =
        benchmark::Counter((double)crc_instructions(CRC_BYTES) * (double)state.iterations(), benchmark::Counter::kIsRate);
}
void BM_HostCrc32(benchmark::State& state) {
    const std::vector<u8> in = crc_input();
    for (auto _ : state) {
        const u8* p = in.data();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(interp_host::crc32_bits(p, CRC_BYTES));
    }
}

void BM_InterpInsertionSort(benchmark::State& state) {
    Machine m;
    if (!m.ready) return state.SkipWithError(m.why);
    const std::vector<int> in = sort_input();
    for (auto _ : state) {
        guest_write_bytes(DATA, in.data(), 4u * SORT_WORDS);
        m.run(programs_fn_insertion_sort, {DATA, SORT_WORDS});
        benchmark::ClobberMemory();
    }
    std::vector<int> want = in, got(SORT_WORDS);
    interp_host::insertion_sort(want.data(), (int)SORT_WORDS);
    guest_read_bytes(DATA, got.data(), 4u * SORT_WORDS);
    if (got != want) state.SkipWithError("interpreted sort differs from the host's");
}
void BM_HostInsertionSort(benchmark::State& state) {
    const std::vector<int> in = sort_input();
    std::vector<int> v(SORT_WORDS);
    for (auto _ : state) {
        std::memcpy(v.data(), in.data(), 4u * SORT_WORDS);
        interp_host::insertion_sort(v.data(), (int)SORT_WORDS);
        benchmark::ClobberMemory();
    }
}

void mat_inputs(float* a, float* b) {
    for (int i = 0; i < 64; ++i) a[i] = 0.125f * (float)(i % 7) - 0.25f, b[i] = 0.5f - 0.0625f * (float)(i % 11);
}
void BM_InterpMat8(benchmark::State& state) {
    Machine m;
    if (!m.ready) return state.SkipWithError(m.why);
    float a[64], b[64], c[64] = {};
    mat_inputs(a, b);
    guest_write_bytes(DATA, a, sizeof a);
    guest_write_bytes(DATA + 0x100, b, sizeof b);
    for (auto _ : state) {
        guest_write_bytes(DATA + 0x200, c, sizeof c);
        m.run(programs_fn_mat8_mul, {DATA, DATA + 0x100, DATA + 0x200, (u32)MAT_REPS});
        benchmark::ClobberMemory();
    }
    float want[64] = {}, got[64];
    interp_host::mat8_mul(a, b, want, MAT_REPS);
    guest_read_bytes(DATA + 0x200, got, sizeof got);
    if (std::memcmp(got, want, sizeof got) != 0) state.SkipWithError("interpreted product differs from the host's");
}
void BM_HostMat8(benchmark::State& state) {
    float a[64], b[64], c[64];
    mat_inputs(a, b);
    for (auto _ : state) {
        std::memset(c, 0, sizeof c);
        benchmark::DoNotOptimize(a);
        interp_host::mat8_mul(a, b, c, MAT_REPS);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_InterpCrc32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostCrc32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterpInsertionSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostInsertionSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterpMat8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostMat8)->Unit(benchmark::kMicrosecond);
}  // namespace

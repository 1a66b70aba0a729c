// VFPU interpreter and FloatMath costs: ns per interpreted instruction word (single words and a
// representative mix) and ns per call of each FloatMath function.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>

#include "runtime/core/cpu_context.h"
#include "runtime/core/float_math.h"
#include "runtime/core/vfpu.h"

namespace {

constexpr u32 SZ_Q = 0x8080;

constexpr u32 vop(u32 op, u32 sub, u32 size, u32 vd, u32 vs, u32 vt) {
    return op << 26 | sub << 23 | vt << 16 | size | vs << 8 | vd;
}
constexpr u32 v52(u32 e, u32 f, u32 size, u32 vd, u32 vs) {
    return 52u << 26 | e << 21 | f << 16 | size | vs << 8 | vd;
}

// Destinations in matrices 0 and 4..7, sources in matrices 1..3, so repeating a word never
// feeds its own result back (no drift into infinities or denormals).
constexpr u32 kVmmul = vop(60, 0, SZ_Q, 0 << 2, 1 << 2 | 0x20, 2 << 2);          // vmmul.q M000, E100, M200
constexpr u32 kVtfm4 = vop(60, 3, SZ_Q, 4 << 2, 1 << 2 | 0x20, 3 << 2);          // vtfm4.q C400, E100, C300
constexpr u32 kVrot = 60u << 26 | 7u << 23 | 1u << 21 | 1u << 18 | SZ_Q | (3 << 2 | 1) << 8 | 5 << 2;
constexpr u32 kVsin = v52(0, 18, SZ_Q, 6 << 2, 3 << 2 | 2);                        // vsin.q C600, C320
constexpr u32 kVf2iz = v52(17, 16, SZ_Q, 7 << 2, 3 << 2 | 2);                      // vf2iz.q C700, C320, 1/65536
constexpr u32 kVpfxs = 0xDC000000u | 0x1B;                                         // vpfxs [w, z, y, x]
constexpr u32 kVadd = vop(24, 0, SZ_Q, 7 << 2 | 1, 3 << 2 | 2, 3 << 2 | 3);        // vadd.q C710, C320, C330

CpuContext make_context() {
    CpuContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    for (u32 i = 0; i < 128; ++i) ctx.v[i] = std::bit_cast<u32>(0.25f + 0.01f * static_cast<float>(i));
    ctx.vfpu_ctrl[VFPU_SPFX] = 0xE4;
    ctx.vfpu_ctrl[VFPU_TPFX] = 0xE4;
    return ctx;
}

void run_word(benchmark::State& state, u32 word) {
    CpuContext ctx = make_context();
    for (auto _ : state) {
        vfpu_exec(ctx, word);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VfpuMatrixMultiply(benchmark::State& s) { run_word(s, kVmmul); }
void BM_VfpuTransform(benchmark::State& s) { run_word(s, kVtfm4); }
void BM_VfpuRotation(benchmark::State& s) { run_word(s, kVrot); }
void BM_VfpuSine(benchmark::State& s) { run_word(s, kVsin); }
void BM_VfpuFloatToInt(benchmark::State& s) { run_word(s, kVf2iz); }
BENCHMARK(BM_VfpuMatrixMultiply);
BENCHMARK(BM_VfpuTransform);
BENCHMARK(BM_VfpuRotation);
BENCHMARK(BM_VfpuSine);
BENCHMARK(BM_VfpuFloatToInt);

// A prefixed add is two words: the prefix and the add. Time per word.
void BM_VfpuPrefixedAdd(benchmark::State& state) {
    CpuContext ctx = make_context();
    for (auto _ : state) {
        vfpu_exec(ctx, kVpfxs);
        vfpu_exec(ctx, kVadd);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["ns_per_word"] = benchmark::Counter(
        static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VfpuPrefixedAdd);

// The representative mix, one pass = 7 words.
void BM_VfpuMix(benchmark::State& state) {
    static constexpr u32 kMix[] = {kVmmul, kVtfm4, kVrot, kVsin, kVf2iz, kVpfxs, kVadd};
    CpuContext ctx = make_context();
    for (auto _ : state) {
        for (u32 w : kMix) vfpu_exec(ctx, w);
        benchmark::ClobberMemory();
    }
    const double words = static_cast<double>(state.iterations()) * std::size(kMix);
    state.SetItemsProcessed(static_cast<int64_t>(words));
    state.counters["ns_per_word"] =
        benchmark::Counter(words, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VfpuMix);

// ---- FloatMath: ns per call over a spread of arguments ------------------------------------------

constexpr int kArgs = 256;

template <typename Gen>
struct Args {
    float v[kArgs];
    explicit Args(Gen gen) {
        for (int i = 0; i < kArgs; ++i) v[i] = gen(i);
    }
};

template <typename Fn, typename Gen>
void run_float(benchmark::State& state, Fn fn, Gen gen) {
    Args<Gen> args(gen);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(args.v[i]));
        i = (i + 1) & (kArgs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

auto spread(float lo, float hi) {
    return [lo, hi](int i) { return lo + (hi - lo) * static_cast<float>(i) / kArgs; };
}

void BM_FloatSin(benchmark::State& s) { run_float(s, float_sin, spread(-10.0f, 10.0f)); }
void BM_FloatCos(benchmark::State& s) { run_float(s, float_cos, spread(-10.0f, 10.0f)); }
void BM_FloatExp2(benchmark::State& s) { run_float(s, float_exp2, spread(-20.0f, 20.0f)); }
void BM_FloatLog2(benchmark::State& s) { run_float(s, float_log2, spread(0.01f, 1000.0f)); }
void BM_FloatAsin(benchmark::State& s) { run_float(s, float_asin, spread(-1.0f, 1.0f)); }
void BM_FloatFloor(benchmark::State& s) { run_float(s, float_floor, spread(-100.0f, 100.0f)); }
void BM_FloatAbs(benchmark::State& s) { run_float(s, float_abs, spread(-100.0f, 100.0f)); }
void BM_FloatLdexp(benchmark::State& s) {
    run_float(s, [](float x) { return float_ldexp(x, static_cast<i32>(x)); }, spread(-100.0f, 100.0f));
}
void BM_HalfToFloat(benchmark::State& s) {
    run_float(s, [](float x) { return half_to_float(static_cast<u32>(x)); }, spread(0.0f, 65535.0f));
}
BENCHMARK(BM_FloatSin);
BENCHMARK(BM_FloatCos);
BENCHMARK(BM_FloatExp2);
BENCHMARK(BM_FloatLog2);
BENCHMARK(BM_FloatAsin);
BENCHMARK(BM_FloatFloor);
BENCHMARK(BM_FloatAbs);
BENCHMARK(BM_FloatLdexp);
BENCHMARK(BM_HalfToFloat);

}  // namespace

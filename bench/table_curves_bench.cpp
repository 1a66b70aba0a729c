// Float curves as the effect code uses them each frame: one frame of 64 effects, each sampling
// four 32-sample tables (float_table_sample) and evaluating a six-key clamped curve
// (float_curve_eval) at its own time.
//   ondrel_bench --benchmark_filter=TableCurve
#include <benchmark/benchmark.h>
#include <cstring>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/resources/util/table_curves.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 STACK_TOP = 0x08F00000u;
constexpr u32 CURVES = 0x09000000u;   // 4 × 64 table curves
constexpr u32 SAMPLES = 0x09100000u;  // their values
constexpr u32 KEYED = 0x09200000u;    // one keyed curve, its holder and keys
constexpr u32 EFFECTS = 64, TABLES = 4, SAMPLE_COUNT = 32, KEYS = 6;

void discard_log(const char*, std::size_t) {}

// The static runs guest_mem_init once per process and remembers its result; the context and curves
// are rebuilt on every call. On failure it returns before any guest address is written.
bool ready(CpuContext& ctx) {
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    log_set_sink(discard_log);
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
    guest_state_start_values_install();  // the spline's coefficients, as the program's start-up gives them
    // Curve c keeps its 32 floats 128 bytes apart from the next curve's, so the 256 blocks fill
    // 0x8000 bytes and stay below KEYED.
    for (u32 c = 0; c < EFFECTS * TABLES; ++c) {
        const u32 curve = CURVES + c * table_curve::size, values = SAMPLES + c * 4 * SAMPLE_COUNT;
        // Stepping by 7 modulo 13 makes neighbouring samples differ: curve 0 begins 0, 7, 1, 8.
        for (u32 i = 0; i < SAMPLE_COUNT; ++i) wrf(values + 4 * i, u32_to_f32((c + i * 7) % 13));
        set(curve, table_curve::keys, 0u);
        set(curve, table_curve::count, SAMPLE_COUNT);
        set(curve, table_curve::values, values);
        set(curve, table_curve::t0, 0.0f);
        set(curve, table_curve::t1, 2.0f);
    }
    // Curve, holder and keys lie back to back, so each address follows from the record sizes.
    const u32 holder = KEYED + table_curve::size;
    table_curve_init(KEYED, 1.0f);
    set(KEYED, table_curve::keys, holder);
    set(holder, float_key_list::min, 0.0f);
    set(holder, float_key_list::max, 4.0f);
    set(holder, float_key_list::flags, 3u);
    // Keys run from time -0.4 to 1.6 in steps of 0.4, with values 0, 5, 3, 1, 6, 4. Zero links end
    // the list both ways.
    for (u32 k = 0; k < KEYS; ++k) {
        const u32 node = holder + float_key_list::size + k * float_key::size;
        set(node, float_key::value, u32_to_f32((k * 5) % 7));
        set(node, float_key::time, u32_to_f32(k) * 0.4f - 0.4f);
        set(node, float_key::next, k + 1 < KEYS ? node + float_key::size : 0u);
        set(node, float_key::prev, k > 0 ? node - float_key::size : 0u);
    }
    wr32(holder, holder + float_key_list::size);
    return true;
}

void BM_TableCurveFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    float t = 0.0f, sum = 0.0f;
    for (auto _ : st) {
        for (u32 e = 0; e < EFFECTS; ++e) {
            const float te = t + u32_to_f32(e) * 0.01f;
            // The index must match the numbering in ready: effect 2 reads curves 8 to 11.
            for (u32 c = 0; c < TABLES; ++c)
                sum += gcall_f<entry::float_table_sample>(ctx, CURVES + (e * TABLES + c) * table_curve::size, te);
            sum += gcall_f<entry::float_curve_eval>(ctx, KEYED, te);
        }
        // Time climbs to about 1.504, then restarts. The last effect adds 0.63, so late frames
        // also ask for times past the tables' t1 of 2 and the last key at 1.6.
        t = t < 1.5f ? t + 0.016f : 0.0f;
        bench::consume(sum);
    }
    // One item is one curve evaluation, 320 per frame.
    st.SetItemsProcessed(st.iterations() * EFFECTS * (TABLES + 1));
}
BENCHMARK(BM_TableCurveFrame);
}  // namespace

// The angle conversions of rotation.h, a million angle triples built into a matrix and read back:
// our helpers as a run takes them, the same loop with the trigonometry done by the vector unit's
// own words through the interpreter, and the loop written natively on the C library's functions
// (the first yardstick), and once more natively on the game's own float routines (the sine,
// cosine and arcsine that give the same bits on every host, and the shared arctangent): a port
// that must match the console's results can use no cheaper ones, so this second loop is the
// yardstick of the game's shape. Goal: the helpers within 2x of the native loop.
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/bench_consume.h"
#include "game/math/rotation.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/vfpu.h"

namespace {
constexpr int N = 1000000;

float angle(int i, float scale) { return (float)(i % 977) * scale - 1.5f; }

void BM_EulerHelpers(benchmark::State& state) {
    for (auto _ : state) {
        float acc = 0.0f;
        const int n = bench::opaque(N);  // else the whole pass is the same on every run, and may be lifted out
        for (int i = 0; i < n; ++i) {
            const Vec3 a = euler_from_matrix(matrix_from_euler(angle(i, 0.003f), angle(i, 0.005f), angle(i, 0.007f)));
            acc += a.x + a.y + a.z;
        }
        bench::consume(acc);
    }
}
BENCHMARK(BM_EulerHelpers)->Unit(benchmark::kMillisecond);

// The sines and cosines come from vcos.t and vsin.t on column C700; the rest as the helpers.
void BM_EulerVectorUnitWords(benchmark::State& state) {
    CpuContext ctx{};
    auto el = [&](u32 m, u32 c, u32 r) -> u32& { return ctx.v[32 * r + 4 * m + c]; };
    for (auto _ : state) {
        float acc = 0.0f;
        const int n = bench::opaque(N);
        for (int i = 0; i < n; ++i) {
            const float q[3] = {angle(i, 0.003f) * vq::TURNS_PER_RADIAN, angle(i, 0.005f) * vq::TURNS_PER_RADIAN,
                                angle(i, 0.007f) * vq::TURNS_PER_RADIAN};
            for (u32 k = 0; k < 3; ++k) el(7, 0, k) = f2u(q[k]);
            vfpu_exec(ctx, 0xd0139c1du);
            vfpu_exec(ctx, 0xd0129c1eu);
            const float cx = u2f(el(7, 1, 0)), cy = u2f(el(7, 1, 1)), cz = u2f(el(7, 1, 2));
            const float sx = u2f(el(7, 2, 0)), sy = u2f(el(7, 2, 1)), sz = u2f(el(7, 2, 2));
            const float sxsy = sx * sy, sxcy = sx * cy;
            const Mat3 m{{sxsy * sz + cy * cz, sxsy * cz - cy * sz, sy * cx, cx * sz, cx * cz, -sx, sxcy * sz - sy * cz,
                          sy * sz + sxcy * cz, cx * cy}};
            const Vec3 a = euler_from_matrix(m);
            acc += a.x + a.y + a.z;
        }
        bench::consume(acc);
    }
}
BENCHMARK(BM_EulerVectorUnitWords)->Unit(benchmark::kMillisecond);

void BM_EulerNative(benchmark::State& state) {
    for (auto _ : state) {
        float acc = 0.0f;
        const int n = bench::opaque(N);
        for (int i = 0; i < n; ++i) {
            const float x = angle(i, 0.003f), y = angle(i, 0.005f), z = angle(i, 0.007f);
            const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
            const float m[9] = {sx * sy * sz + cy * cz, sx * sy * cz - cy * sz, sy * cx, cx * sz, cx * cz, -sx,
                                sx * cy * sz - sy * cz, sy * sz + sx * cy * cz, cx * cy};
            float ax, ay, az;
            if (m[5] < 1.0f && -m[5] < 1.0f) {
                ax = std::asin(-m[5]), ay = std::atan2(m[2], m[8]), az = std::atan2(m[3], m[4]);
            } else {
                ax = m[5] >= 1.0f ? -1.5707964f : 1.5707964f, ay = 0.0f, az = std::atan2(m[6], m[0]);
            }
            acc += ax + ay + az;
        }
        bench::consume(acc);
    }
}
BENCHMARK(BM_EulerNative)->Unit(benchmark::kMillisecond);

void BM_EulerNativeGameMath(benchmark::State& state) {
    for (auto _ : state) {
        float acc = 0.0f;
        const int n = bench::opaque(N);
        for (int i = 0; i < n; ++i) {
            const float x = angle(i, 0.003f), y = angle(i, 0.005f), z = angle(i, 0.007f);
            const float cx = float_cos(x), sx = float_sin(x), cy = float_cos(y), sy = float_sin(y), cz = float_cos(z),
                        sz = float_sin(z);
            const float m[9] = {sx * sy * sz + cy * cz, sx * sy * cz - cy * sz, sy * cx, cx * sz, cx * cz, -sx,
                                sx * cy * sz - sy * cz, sy * sz + sx * cy * cz, cx * cy};
            float ax, ay, az;
            if (m[5] < 1.0f && -m[5] < 1.0f) {
                ax = float_asin(-m[5]), ay = qatan2(m[2], m[8]), az = qatan2(m[3], m[4]);
            } else {
                ax = m[5] >= 1.0f ? -1.5707964f : 1.5707964f, ay = 0.0f, az = qatan2(m[6], m[0]);
            }
            acc += ax + ay + az;
        }
        bench::consume(acc);
    }
}
BENCHMARK(BM_EulerNativeGameMath)->Unit(benchmark::kMillisecond);
}  // namespace

// The six pose kernels as a layer evaluation runs them: the root entry, and a range of all 32
// bones of a skeleton, blended by interpolation or added on top, or completed from the bind pose.
// Every other bone of the target is present before each call, so the copy and the blend paths
// both run; nothing may allocate.
//   ondrel_bench --benchmark_filter=PoseKernel
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/models/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/guest_memory.h"

namespace {
constexpr u32 STACK_TOP = 0x08F00000u;
constexpr u32 PS = 0x09000000u, PT = PS + 0x100, DEF = PS + 0x200;
constexpr u32 S_BONES = PS + 0x1000, T_BONES = PS + 0x2000, BIND = PS + 0x3000;
constexpr u32 BONES = 32;
constexpr u32 HALF = 0x55555555u;

bool ready(CpuContext& ctx) {
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
    entry::root_blend_one.set(1.0f);
    entry::root_slerp_threshold.set(0.9995f);
    entry::bone_blend_one.set(1.0f);
    entry::bone_slerp_threshold.set(0.9995f);
    entry::math_one.set(1.0f);
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    math_constants_init(ctx, entry::math_constants_init);
    for (u32 i = 0; i < BONES; ++i) {
        const float a = 0.05f * (float)i;
        bone_put(S_BONES + 28 * i, BoneXf{Vec3{1.0f + a, 2.0f, 3.0f}, Quat{0.0f, 0.0f, std::sin(a), std::cos(a)}});
        bone_put(T_BONES + 28 * i, BoneXf{Vec3{4.0f, 5.0f - a, 6.0f}, Quat{std::sin(0.3f + a), 0.0f, 0.0f, std::cos(0.3f + a)}});
        bone_put(BIND + 28 * i, BoneXf{Vec3{0.0f, 1.0f, 0.0f}, Quat{0.0f, 0.0f, 0.0f, 1.0f}});
    }
    for (u32 p : {PS, PT}) {
        set(p, lpose::header, BONES);
        set(p, lpose::bones, p == PS ? S_BONES : T_BONES);
    }
    set(PS, lpose::valid_mask, 0xFFFFFFFFu);
    set(DEF, skeldef::bone_count, (i32)BONES);
    set(DEF, skeldef::bones, BIND);
    return true;
}

// Argument: the kernel (0 root interpolate, 1 root additive, 2 root fill, 3 range interpolate,
// 4 range additive, 5 range fill).
void BM_PoseKernel(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    static const char* const names[6] = {"root interpolate", "root additive", "root fill",
                                         "bones interpolate", "bones additive", "bones fill"};
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const int k = (int)st.range(0);
    st.SetLabel(names[k]);
    const float w = 0.4f;
    // The root kernels blend (bit 0 present); the root fill has the root to complete.
    const u32 mask = k == 2 ? HALF & ~1u : HALF;
    const u64 before = bench::host_allocations();
    for (auto _ : st) {
        set(PT, lpose::valid_mask, mask);
        switch (k) {
        case 0: gcall<entry::pose_blend_root_interpolate>(ctx, PS, PT, w); break;
        case 1: gcall<entry::pose_blend_root_additive>(ctx, PS, PT, w); break;
        case 2: gcall<entry::pose_fill_root_from_def>(ctx, PT, DEF); break;
        case 3: gcall<entry::pose_blend_bones_interpolate>(ctx, PS, 0u, BONES - 1, PT, w); break;
        case 4: gcall<entry::pose_blend_bones_additive>(ctx, PS, 0u, BONES - 1, PT, w); break;
        default: gcall<entry::pose_fill_bones_from_def>(ctx, PT, 0u, BONES - 1, DEF); break;
        }
        bench::consume(rd32(T_BONES));
    }
    st.counters["host_allocs"] = benchmark::Counter((double)(bench::host_allocations() - before));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PoseKernel)->DenseRange(0, 5);
}  // namespace

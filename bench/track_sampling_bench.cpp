// Sampling one clip track at a clip time (anim_decode_packed_keys), as every sampled bone of
// every playing track does each frame: packed and wide tracks of 2, 16 and 256 keys, sampled at
// times spread over the clip.
//   ondrel_bench --benchmark_filter=TrackSample
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "runtime/core/guest_memory.h"

namespace {
constexpr u32 STACK_TOP = 0x08F00000u;
constexpr u32 CLIP = 0x09000000u, OUT = CLIP + 0x100, DATA = CLIP + 0x1000;

// One track of n keys turning about z, in the packed form (wide = false) or the wide one.
bool ready(CpuContext& ctx, u32 n, bool wide) {
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
    entry::clip_key_scale.set(2.0f / 1023.0f);
    entry::clip_key_offset.set(1.0f);
    entry::clip_time_unit.set(1.0f);
    entry::clip_time_step.set(1.0f / 65535.0f);
    entry::clip_slerp_threshold.set(0.9995f);
    for (u32 off = 0; off < aclip::size; off += 4) wr32(CLIP + off, 0);
    set(CLIP, aclip::track_count, 1);
    const u32 table = DATA, keys = DATA + 0x100, times = keys + 20 * n, pos = times + 4 * n;
    for (u32 i = 0; i < n; ++i) {
        const float a = 0.5f * (float)i / (float)n, t = (float)i / (float)(n - 1);
        const float q[4] = {0.0f, 0.0f, std::sin(a), std::cos(a)};
        for (u32 c = 0; c < 3; ++c) wrf(pos + 12 * i + 4 * c, t * (float)(c + 1));
        if (wide) {
            for (u32 c = 0; c < 4; ++c) wrf(keys + 20 * i + 4 * c, q[c]);
            wrf(keys + 20 * i + 16, t);
        } else {
            // The largest component (w) left out: k = 0 stores x, y, z.
            u32 w = 0;
            for (u32 c = 0; c < 3; ++c) w |= (u32)std::lround((q[c] + 1.0f) * 511.5f) << (22 - 10 * c);
            wr32(keys + 4 * i, w);
            wr16(times + 2 * i, (u16)(i + 1 == n ? 0xFFFFu : (u32)std::lround(t * 65535.0f)));
        }
    }
    if (wide) {
        set(CLIP, aclip::tracks, table);
        wr32(table, n);
        wr32(table + 4, 0);
        wr32(table + 8, keys);
        wr32(table + 12, pos);
    } else {
        set(CLIP, aclip::packed_tracks, table);
        set(CLIP, aclip::key_count, (i32)n);
        set(CLIP, aclip::position_count, (i32)n);
        set(CLIP, aclip::key_words, keys);
        set(CLIP, aclip::key_times, times);
        set(CLIP, aclip::positions, pos);
        wr16(table, (u16)n);
        wr16(table + 2, 0);
        wr16(table + 4, (u16)n);
        wr16(table + 6, 0);
    }
    return true;
}

// Arguments: key count, 1 for the wide form.
void BM_TrackSample(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const u32 n = (u32)st.range(0);
    const bool wide = st.range(1) != 0;
    if (!ready(ctx, n, wide)) return st.SkipWithError("no guest memory");
    st.SetLabel(wide ? "wide" : "packed");
    float t = 0.0f;
    const u64 before = bench::host_allocations();
    for (auto _ : st) {
        gcall<entry::anim_decode_packed_keys>(ctx, CLIP, 0u, OUT + 16, OUT, t);
        t += 0.0137f;
        if (t > 1.0f) t -= 1.0f;
        bench::consume(rd32(OUT));
    }
    st.counters["host_allocs"] = benchmark::Counter((double)(bench::host_allocations() - before));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TrackSample)->ArgsProduct({{2, 16, 256}, {0, 1}});
}  // namespace

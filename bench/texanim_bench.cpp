// Texture-animation evaluation (texanim_evaluate), as the material readers ask for it while
// textures are bound: 4 scopes of 64 animations each (two curves of four blended keys), the
// current scope holding the names asked for. SameName asks for one name with one play state over
// and over in a frame (the memo answers after the first); DistinctNames cycles through 64 names,
// so every question finds and samples its entry.
//   ondrel_bench --benchmark_filter=TexAnim
#include <benchmark/benchmark.h>
#include <string>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 TEXT = 0x08F80000u;  // the name text being made
constexpr u32 SCOPES = 4, NAMES = 64, KEYS = 4;

u32 g_scope = 0;
u32 g_keys[NAMES] = {};

u32 add_entry(CpuContext& ctx, u32 scope, const std::string& name) {
    for (u32 i = 0; i <= name.size(); ++i) wr8(TEXT + i, i < name.size() ? (u8)name[i] : 0);
    const u32 out = TEXT + 0x40;
    gcall<entry::anim_item_find_or_create>(ctx, scope, TEXT, out);
    const u32 e = rd32(out);
    wr32(e + 12, 2);
    gcall<entry::array_alloc_16>(ctx, e + 16, 2u);
    for (u32 c = 0; c < 2; ++c) {
        const u32 curve = rd32(e + 16) + 16 * c;
        gcall<entry::texanim_curve_init>(ctx, curve);
        wrf(curve + 8, 2.0f);
        wr32(curve + 12, 0x3);  // wrap, blend
        wr32(curve, KEYS);
        gcall<entry::anim_subpart_array_alloc>(ctx, curve + 4, KEYS);
        for (u32 k = 0; k < KEYS; ++k) {
            const u32 key = rd32(curve + 4) + 20 * k;
            wrf(key, 0.25f * (float)k);
            wrf(key + 4, 0.5f * (float)k);
            wrf(key + 8, (float)k / (float)(KEYS - 1));
            wr32(key + 12, 1u << k);
            wr32(key + 16, 0);
        }
    }
    wrf(e + 20, 0.3f);
    return gcall<entry::hash_path>(ctx, TEXT);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    entry::model_clock_rate_default.set(1.0f);
    entry::texanim_blend_limit.set(1.0f);
    entry::texanim_random_scale.set(1.0f / 2147483648.0f);
    gcall<entry::texanim_file_static_init>(ctx, 1u, GUEST_STATICS_PRIORITY);
    for (u32 s = 0; s < SCOPES; ++s) {
        const u32 scope = gcall<entry::anim_ctrl_scope_open>(ctx, 0x100u + s, 0u);
        for (u32 n = 0; n < NAMES; ++n) {
            const u32 key = add_entry(ctx, scope, "scope" + std::to_string(s) + "_anim" + std::to_string(n));
            if (s == SCOPES - 1) g_keys[n] = key;
        }
        g_scope = scope;
    }
    entry::frame_count.set(1);
    return true;
}

void BM_TexAnimSameName(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::texanim_evaluate>(ctx, g_scope, g_keys[7], 0u));
}
BENCHMARK(BM_TexAnimSameName);

void BM_TexAnimDistinctNames(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    u32 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gcall<entry::texanim_evaluate>(ctx, g_scope, g_keys[i], 0u));
        i = (i + 1) % NAMES;
    }
}
BENCHMARK(BM_TexAnimDistinctNames);
}  // namespace

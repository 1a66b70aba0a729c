// Dynamic light display copies, 200 of them: one frame step each, with the flicker, the colour
// and range cycles running (fading and holding with random durations) and no followed object.
//
// The copies are laid out by hand (the class's tables with the offsets of its parts, a light slot
// per copy, no glow); the heap is the game heap.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 PT = S + 0x100, LT = S + 0x200, MT = S + 0x300, RT = S + 0x400;
constexpr u32 RECS = S + 0x1000, OBJS = S + 0x8000, STRIDE = 488, COUNT = 200;
constexpr u32 LIGHT_AT = 172, MODEL_AT = 184, ROOT_AT = 452;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    guest_fill(S, 0, OBJS + COUNT * STRIDE - S);
    wr32(PT - 32, LIGHT_AT);
    wr32(PT - 12, MODEL_AT);
    wr32(PT - 16, ROOT_AT);
    wr32(LT - 12, MODEL_AT - LIGHT_AT);
    wr32(MT - 12, ROOT_AT - MODEL_AT);
    // The image's constants: the unset marker, the fade clamp, the random scale; the frame time.
    entry::dynamic_light_unset.set(-1.0f);
    entry::dynamic_light_fade_one.set(1.0f);
    entry::dynamic_light_random_scale.set(1.0f / 2147483648.0f);
    entry::game_delta.set(1.0f / 60.0f);
    set(entry::rng_main, game_rng::a, 0x12345678u);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + STRIDE * i;
        wr32(o, PT);
        wr32(o + LIGHT_AT, LT);
        set(o + LIGHT_AT, lrep::record, RECS + light_elem::size * i);
        set(o + LIGHT_AT, lrep::glow, -1);
        wr32(o + MODEL_AT, MT);
        set(o + MODEL_AT, mobj::level, 1.0f);
        wr32(o + ROOT_AT, RT);
        set(o + ROOT_AT, oroot::id, 1000 + i);
        // Flicker between short on and off periods; both cycles fade and hold for a few frames.
        for (u32 off = dlrep::FLICKER; off < dlrep::FLICKER + 16; off += 4) wrf(o + off, 0.05f + 0.01f * (float)(i % 5));
        for (u32 off = 0; off < 32; off += 4) {
            wrf(o + dlrep::COLOUR_TIMES + off, 0.1f + 0.02f * (float)(off / 4));
            wrf(o + dlrep::RANGE_TIMES + off, 0.15f + 0.02f * (float)(off / 4));
        }
        for (u32 c = 0; c < 3; ++c) wrf(o + dlrep::COLOUR_B + 4 * c, 1.0f);
        set(o, dlrep::range_a, 5.0f);
        set(o, dlrep::range_b, 20.0f);
        set(o, dlrep::colour_state, dlrep::HOLD_B);
        set(o, dlrep::range_state, dlrep::HOLD_B);
        set(o, dlrep::attach_id, OBJECT_ID_NONE);
        set(o, dlrep::opts, dlrep::OPT_ON | dlrep::OPT_COLOUR_REPEATS | dlrep::OPT_RANGE_REPEATS);
    }
    return true;
}

void BM_DynamicLightReplicaUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::dynamic_light_replica_update>(ctx, OBJS + STRIDE * i);
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_DynamicLightReplicaUpdate);
}  // namespace

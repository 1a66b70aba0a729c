// The sound engine's play path and its per-frame service, on the real sound manager started as
// the game starts it (the device's start-up runs on host answers to its system calls; the sample
// file is served from memory under the game's file layer).
//
// SoundPlayStop: one sound_play_def of a looping one-sample sound with a handle word and its
// sound_stop, over and over, on the real game heap. "guest_heap_changed" is 1 when the heap's
// state record differs after the loop from before it (a block still held, or one taken from the
// top and given back to a free list), "host_allocs" counts the host's allocations (both should
// stay 0: voices, players and channels come from fixed pools).
// SoundServiceFrame: one sound_service frame with 64 voices playing positioned loops, heard by
// four listeners rebuilt from four views. The time per iteration is one frame (goal: below 1 ms).
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "bench/sound_world.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/render/render_context.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/service/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 NAMES = S, HANDLES = S + 0x100, POSITIONS = S + 0x400;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above
constexpr i32 VOICES = 64, LISTENERS = 4;

// The heap's state record, to compare before and after a run.
std::vector<u8> heap_state_bytes() {
    std::vector<u8> b(HEAP_STATE_SIZE);
    guest_read_bytes(entry::heap_state, b.data(), HEAP_STATE_SIZE);
    return b;
}

// The manager started, one context open, and a looping sound of one sample.
u32 g_def = 0;
bool set_up(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({BENCH_SOUND_WORLD_DOUBLES});
    bench::sound_world::start(ctx, HEAP);
    g_def = bench::sound_world::one_sample_def(ctx, NAMES, true);
    return g_def != 0;
}

void SoundPlayStop(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!set_up(ctx)) return state.SkipWithError("no guest memory, or the sample did not load");
    for (u32 i = 0; i < 3; ++i) wrf(POSITIONS + 4 * i, 1.0f);
    const std::vector<u8> heap_before = heap_state_bytes();
    const u64 host_before = bench::host_allocations();
    for (auto _ : state) {
        gcall<entry::sound_play_def>(ctx, g_def, HANDLES, POSITIONS, 1.0f, 1.0f);
        gcall<entry::sound_stop>(ctx, HANDLES, 0.0f);
    }
    state.counters["guest_heap_changed"] = heap_state_bytes() != heap_before ? 1.0 : 0.0;
    state.counters["host_allocs"] = (double)(bench::host_allocations() - host_before);
}
BENCHMARK(SoundPlayStop);

void SoundServiceFrame(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!set_up(ctx)) return state.SkipWithError("no guest memory, or the sample did not load");
    // Four active views, a listener each, spread over the room the voices play in.
    entry::sound_listeners_enabled.set(1);
    entry::view_count.set((u32)LISTENERS);
    entry::game_delta.set(1.0f / 30.0f);
    for (i32 i = 0; i < LISTENERS; ++i) {
        const u32 v = render_ctx_record((u32)i);
        wrf(v, 10.0f * (float)i);
        wrf(v + 8, -5.0f * (float)i);
        for (u32 k = 0; k < 9; ++k) wrf(v + rctx::ROTATION + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        set(v, rctx::draw_world, u8{1});
    }
    for (i32 i = 0; i < VOICES; ++i) {
        const u32 p = POSITIONS + 12u * (u32)i;
        wrf(p, (float)(i % 8) * 6.0f - 10.0f);
        wrf(p + 4, 1.0f);
        wrf(p + 8, (float)(i / 8) * 5.0f - 20.0f);
        gcall<entry::sound_play_def>(ctx, g_def, HANDLES + 4u * (u32)i, p, 1.0f, 1.0f);
    }
    entry::frame_time.set(1.0f / 30.0f);
    for (auto _ : state) gcall<entry::sound_service>(ctx);
    const i32 playing = get(entry::sound_voice_pool.get(), ipool::taken);
    state.counters["voices"] = (double)playing;
}
BENCHMARK(SoundServiceFrame);
}  // namespace

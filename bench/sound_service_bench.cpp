// The sound engine's play path and its per-frame service, on the real sound manager started as
// the game starts it (the device's start-up runs on host answers to its system calls; the sample
// loader stands in).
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
constexpr u32 FAKE_CODE = 0x08BB0F40u;  // where the image's element methods sit
constexpr u32 INDEX_STACK_DELETE = 0x08BB0EF0u, INDEX_STACK_GIVE_BACK = 0x08BB0F00u;  // and the pools' methods
constexpr i32 VOICES = 64, LISTENERS = 4;

void zero(CpuContext& c) { c.v0() = 0; }
// The heap's state record, to compare before and after a run.
std::vector<u8> heap_state_bytes() {
    std::vector<u8> b(HEAP_STATE_SIZE);
    guest_read_bytes(entry::heap_state, b.data(), HEAP_STATE_SIZE);
    return b;
}
void thread_made(CpuContext& c) { c.v0() = 0x4000101u; }
void priority(CpuContext& c) { c.v0() = 32; }
void one(CpuContext& c, u32) { c.v0() = 1; }
void kind_def(CpuContext& c, u32) { c.v0() = 2; }
void kind_sample(CpuContext& c, u32) { c.v0() = 1; }

void text(u32 at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
}

// The manager started, one context open, and a looping sound of one sample.
u32 g_def = 0;
bool set_up(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    // The device's start-up runs for real: the SAS, audio, thread and stream system calls it makes
    // are answered on the host (no thread runs). The sample loader reads files, which cannot be
    // had here: it stands in.
    bench::install_game_table({{entry::snd_bank_load.addr, one},
                               {FAKE_CODE + 0x40, kind_def},
                               {FAKE_CODE + 0x44, kind_sample}});
    dispatch_route_built_calls(true);  // the double above stands in for built code
    bench::install_kernel_stubs({{"sceKernelGetThreadId", zero}, {"sceKernelWaitSema", zero}, {"sceKernelSignalSema", zero},
                                 {"__sceSasInit", zero}, {"__sceSasGetOutputmode", zero}, {"__sceSasRevVON", zero},
                                 {"__sceSasSetADSR", zero}, {"sceAudioOutput2Reserve", zero},
                                 {"sceKernelCreateThread", thread_made}, {"sceKernelStartThread", zero},
                                 {"sceKernelCreateSema", thread_made}, {"sceKernelCreateEventFlag", thread_made},
                                 {"sceKernelGetThreadCurrentPriority", priority}, {"sceKernelRotateThreadReadyQueue", zero}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    for (u32 m : {u32{entry::snd_output_lock}, u32{entry::snd_voice_lock}, u32{entry::sound_lock}}) set(m, rmutex::owner, -1);
    const std::pair<const GuestVar<float>*, float> image[] = {
        {&entry::sound_slot_start_factor, 1.0f}, {&entry::sound_slot_sample_factor, 1.0f},
        {&entry::sound_voice_unit, 1.0f}, {&entry::sound_def_unit, 1.0f}, {&entry::sound_def_near_start, 1.0f},
        {&entry::sound_def_far_start, 50.0f}, {&entry::sound_def_audible_start, 1000.0f},
        {&entry::sound_def_draw_scale, 1.0f / 2147483648.0f}, {&entry::sound_def_pan_blend, 0.5f},
        {&entry::sound_def_modulation_start, 1.0f}, {&entry::sound_sample_unit, 1.0f}, {&entry::player_unit, 1.0f},
        {&entry::player_draw_scale, 1.0f / 2147483648.0f}, {&entry::player_pan_offset, 1.0f},
        {&entry::snd_default_level, 1.0f}, {&entry::sound_play_audible_min, 100.0f},
        {&entry::place_start_volume, 1.0f}, {&entry::place_start_pan, 0.5f}, {&entry::place_near_limit, 1.0f},
        {&entry::place_unit, 1.0f}, {&entry::place_centre, 0.5f}, {&entry::place_full_turn, 6.2831853f},
        {&entry::place_angle_high, 4.712389f}, {&entry::place_angle_mid, 3.1415927f},
        {&entry::place_angle_low, 1.5707964f}, {&entry::place_pan_scale, 0.31830987f}, {&entry::falloff_unit, 1.0f},
        {&entry::sound_pan_narrowing, 5.0f}, {&entry::channel_device_scale, 100.0f},
        {&entry::channel_device_max, 64.0f}, {&entry::sound_listener_velocity_factor, 1.0f},
    };
    for (const auto& [var, v] : image) var->set(v);
    for (u32 i = 0; i < 3; ++i) {
        wr32(entry::sound_def_vtable + 4 * i, FAKE_CODE + 4 * i);
        wr32(entry::sound_sample_vtable + 4 * i, FAKE_CODE + 12 + 4 * i);
    }
    wr32(entry::sound_def_vtable + 16, FAKE_CODE + 0x40);
    wr32(entry::sound_sample_vtable + 16, FAKE_CODE + 0x44);
    game_image_slots_bind();
    // The index pools' class: its delete and give-back words where the image holds them.
    wr32(entry::index_stack_vtable + 4, INDEX_STACK_DELETE);
    wr32(entry::index_stack_vtable + 8, INDEX_STACK_GIVE_BACK);
    game_image_slots_bind();
    gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::sound_bank_registry_static>(ctx, 1u, 0xFFFFu);
    gcall<entry::sound_player_pool_static>(ctx, 1u, 0xFFFFu);
    gcall<entry::sound_init>(ctx);
    gcall<entry::sound_scope_open>(ctx, 1u, 0u);
    entry::sound_channel_reserve.set(0);

    text(NAMES, "loop_file");
    gcall<entry::sound_sample_load>(ctx, 0x55u, 64u, 0x100u, NAMES);
    const u32 smp = gcall<entry::cxx_operator_new>(ctx, ssample::size);
    text(NAMES, "loop");
    gcall<entry::sound_sample_def_construct>(ctx, smp, NAMES);
    set(smp, ssample::loop, u8{1});
    set(smp, ssample::wave_key, 0x100u);
    g_def = gcall<entry::cxx_operator_new>(ctx, sdef::size);
    text(NAMES, "sound");
    gcall<entry::sound_def_construct>(ctx, g_def, NAMES);
    const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(list, smp);
    set(g_def, sdef::elements, list);
    set(g_def, sdef::count, 1u);
    set(g_def, sdef::looping, u8{1});
    set(g_def, sdef::placement, 2u);
    gcall<entry::sound_def_set_kind>(ctx, g_def, 0u);
    return true;
}

void SoundPlayStop(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!set_up(ctx)) return state.SkipWithError("no guest memory");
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
    if (!set_up(ctx)) return state.SkipWithError("no guest memory");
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

// The game's sound manager started for a benchmark as the game starts it: the device's start-up
// on host answers to its SAS, audio, thread and stream system calls (no thread runs), the image's
// constants and class words in place, the manager's statics and one sound context open. The
// sample loader reads its file through the game's file layer, over a file served from memory
// (tests/platform/memory_file.h). A benchmark's table holds BENCH_SOUND_WORLD_DOUBLES: the
// two element kinds the image's methods answer.
#pragma once
#include <string>
#include <utility>
#include "bench/bench_guest.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/memory_file.h"

namespace bench::sound_world {

constexpr u32 FAKE_CODE = 0x08BB0F40u;  // where the image's element methods sit
constexpr u32 INDEX_STACK_DELETE = 0x08BB0EF0u, INDEX_STACK_GIVE_BACK = 0x08BB0F00u;  // and the pools' methods

inline void zero(CpuContext& c) { c.v0() = 0; }
inline void handle_made(CpuContext& c) { c.v0() = 0x4000101u; }
inline void priority(CpuContext& c) { c.v0() = 32; }
inline void kind_def(CpuContext& c, u32) { c.v0() = 2; }
inline void kind_sample(CpuContext& c, u32) { c.v0() = 1; }

}  // namespace bench::sound_world

#define BENCH_SOUND_WORLD_DOUBLES                                                                \
    {bench::sound_world::FAKE_CODE + 0x40, bench::sound_world::kind_def},                        \
        {bench::sound_world::FAKE_CODE + 0x44, bench::sound_world::kind_sample}

namespace bench::sound_world {

inline void text(u32 at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
}

// After guest_memory_ready and the table: the kernel calls, the real game heap (its pool at
// `heap_pool`), a fresh context and the manager started with one context open.
inline void start(CpuContext& ctx, u32 heap_pool) {
    bench::install_kernel_stubs({{"sceKernelGetThreadId", zero}, {"sceKernelWaitSema", zero}, {"sceKernelSignalSema", zero},
                                 {"__sceSasInit", zero}, {"__sceSasGetOutputmode", zero}, {"__sceSasRevVON", zero},
                                 {"__sceSasSetADSR", zero}, {"sceAudioOutput2Reserve", zero},
                                 {"sceKernelCreateThread", handle_made}, {"sceKernelStartThread", zero},
                                 {"sceKernelCreateSema", handle_made}, {"sceKernelCreateEventFlag", handle_made},
                                 {"sceKernelGetThreadCurrentPriority", priority}, {"sceKernelRotateThreadReadyQueue", zero},
                                 {"sceKernelDcacheWritebackInvalidateAll", zero}});
    bench::use_real_heap(heap_pool);
    bench::fresh_context(ctx);
    memory_file::install(ctx, [](u32, GuestFn) {});
    // The device's three locks as the start-up steps of their files make them.
    gcall<entry::snd_output_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::snd_voice_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::snd_sync_create>(ctx, 1u, 0xFFFFu);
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
        {&entry::snd_file_pitch, 1.0f},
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
}

// A sound of one looping sample, itself looping or not, its texts written at `names`; 0 when
// the sample did not load.
inline u32 one_sample_def(CpuContext& ctx, u32 names, bool looping) {
    // The sample file: its 48-byte header (the sample rate, big-endian, at +16) and 16 bytes of
    // sample data, loaded through the file layer.
    std::vector<u8> file(64, 0);
    file[16 + 2] = 0xAC, file[16 + 3] = 0x44;  // 44100
    const u32 handle = memory_file::open(ctx, "loop_file.vag", file);
    text(names, "loop_file");
    const u32 loaded = gcall<entry::sound_sample_load>(ctx, handle, 64u, 0x100u, names);
    memory_file::close(ctx, handle);
    memory_file::g_files.clear();
    if (loaded == 0) return 0;
    const u32 smp = gcall<entry::cxx_operator_new>(ctx, ssample::size);
    text(names, "loop");
    gcall<entry::sound_sample_def_construct>(ctx, smp, names);
    set(smp, ssample::loop, u8{1});
    set(smp, ssample::wave_key, 0x100u);
    const u32 def = gcall<entry::cxx_operator_new>(ctx, sdef::size);
    text(names, "sound");
    gcall<entry::sound_def_construct>(ctx, def, names);
    const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(list, smp);
    set(def, sdef::elements, list);
    set(def, sdef::count, 1u);
    set(def, sdef::looping, looping ? u8{1} : u8{0});
    set(def, sdef::placement, 2u);
    gcall<entry::sound_def_set_kind>(ctx, def, 0u);
    return def;
}

}  // namespace bench::sound_world

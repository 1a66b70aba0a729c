// Test support for the sound device: the image's constants and texts the device reads, and the
// format engine's tables, written where the game image has them.
#pragma once
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace sound_image {
inline void put_text(u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        wr8(at + i, (u8)s[i]);
        if (s[i] == 0) return;
    }
}

// The format engine's tables (d to its integer handler, the other letters to the general one).
inline void format_tables_put() { format_tables::put(); }

// The device's constants and texts; `open_wait` is both waits of a stream slot's file open.
inline void device_put(float open_wait) {
    using namespace snd;
    const std::pair<GuestVar<float>, float> floats[] = {
        {entry::snd_mix_volume_scale, 1000.0f},    {entry::snd_mix_volume_round, 0.5f},
        {entry::snd_stream_mix_level, 0.25f},      {entry::snd_gain_target_single, 1.0f},
        {entry::snd_gain_target_both, 1.0f},       {entry::snd_gain_step, 0.25f},
        {entry::snd_stream_gain, 1.0f},            {entry::snd_stream_volume, 1.0f},
        {entry::snd_stream_level_max, 4.0f},       {entry::snd_stream_default_volume, 1.0f},
        {entry::snd_stream_fade_step, 0.5f},       {entry::snd_stream_frame_seconds, 0.5f},
        {entry::snd_pan_one, 1.0f},                {entry::snd_volume_scale, 4096.0f},
        {entry::snd_file_pitch, 0.25f},            {entry::snd_bank_pitch, 0.5f},
        {entry::snd_stream_open_retry, open_wait}, {entry::snd_stream_open_wait, open_wait},
    };
    for (const auto& [var, value] : floats) wrf(var.addr, value);
    put_text(entry::snd_name_format, "%s");
    put_text(entry::snd_stream_path_format, "%s");
    put_text(entry::snd_stream_default_path, "");
    put_text(entry::snd_stream_reader_name, "Stream%d");
    const char ext[4] = {'.', 'a', 't', '3'};
    for (u32 i = 0; i < 4; ++i) wr8(entry::snd_stream_extension + i, (u8)ext[i]);
    entry::snd_stream_extension_end.set(0);
    for (u32 c = 0; c < VOICES; ++c) wr32(entry::snd_channel_sample + 4 * c, 0xFFFFFFFFu);
}
// The device's three locks (the output's, the voices' and the streams', with the streams' two
// event flags) as the start-up steps of their files make them: each gets its semaphore from the
// kernel and no owner. The kernel's create calls must be served (by the kernel, or by
// lock_calls_install).
inline void device_locks_start(CpuContext& ctx) {
    gcall<entry::snd_output_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::snd_voice_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::snd_sync_create>(ctx, 1u, 0xFFFFu);
}
// The start-up steps of the device's and the manager's files in turn: the device's locks, then
// the manager's slots (the index stack's give-back word put in place and bound first) and its
// bank registry.
inline void sound_files_start(CpuContext& ctx) {
    device_locks_start(ctx);
    index_stack_give_back_put();
    gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::sound_bank_registry_static>(ctx, 1u, 0xFFFFu);
}
// For tests that reach the device from the sound channels: the kernel calls behind the device's
// locks answer as one thread that always gets its semaphore (the create calls of their start-up
// steps hand out ids from 0x100 on), and every device channel below 16
// is bound to resident sample `id` (base pitch `pitch`) on a voice that plays. A voice's volume
// and pitch words start at `unset`, so a test sees whether a request reached the voice.
inline constexpr i32 VOICE_UNSET = -7;
inline void lock_calls_install() {
    std::vector<StubEntry> rows;  // after the stubs already in place (the heap's, where it is made ready)
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    for (const char* n : {"sceKernelGetThreadId", "sceKernelWaitSema", "sceKernelSignalSema", "sceKernelCreateSema",
                          "sceKernelCreateEventFlag"})
        add_stub(rows, "Test", n);
    install_stubs(rows);
    static u32 next_id;
    next_id = 0x100;
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_register_name("sceKernelWaitSema", [](CpuContext& c) { c.v0() = 0; });
    hle_register_name("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
    hle_register_name("sceKernelCreateSema", [](CpuContext& c) { c.v0() = next_id++; });
    hle_register_name("sceKernelCreateEventFlag", [](CpuContext& c) { c.v0() = next_id++; });
    hle_resolve_stubs();
}
inline void playing_channels_put(u32 id, float pitch) {
    using namespace snd;
    const u32 e = sample_at(id);
    set(e, sample::kind, (i32)KIND_RESIDENT);
    set(e, sample::data, 0u);
    set(e, sample::size_owned, 0u);
    set(e, sample::base_pitch, pitch);
    for (u32 c = 0; c < VOICES; ++c) {
        wr32(entry::snd_channel_sample + 4 * c, id);
        const u32 v = voice_at(c);
        set(v, voice::sample, (i32)id);
        set(v, voice::pitch, VOICE_UNSET);
        set(v, voice::left, VOICE_UNSET);
        set(v, voice::right, VOICE_UNSET);
        set(v, voice::flags, (u32)V_KEYED_ON);
    }
}
}  // namespace sound_image

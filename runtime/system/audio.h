// sceAudio: blocks of 16-bit stereo that the game has already mixed are handed to the host's
// audio device, and the kernel clock holds the game's sound thread to 44100 samples a second.
// The SAS stand-ins registered here give way once the SAS module registers its own.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

constexpr u32 AUDIO_RATE = 44100;
constexpr u32 AUDIO_BUFFERS = 8;
constexpr u32 AUDIO_BUFFER_BYTES = 0x4000;                  // 16 KB
constexpr u32 AUDIO_MAX_FRAMES = AUDIO_BUFFER_BYTES / 4;    // 4096 stereo frames
// Pacing: the sound thread may run this far ahead of real time before it sleeps, and sleeps
// until it is only this far ahead.
constexpr u64 AUDIO_AHEAD_MAX_US = 40000;
constexpr u64 AUDIO_AHEAD_KEEP_US = 30000;

struct AudioState {
    u32 samples_per_block;  // set by sceAudioOutput2Reserve
    u64 last_deadline;      // kernel clock µs
};
AudioState& audio_state();
void audio_state_reset();  // tests

// Host sound device (audio_open is declared in runtime/core/modules.h). The device plays 8
// buffers of 16 KB in a fixed round-robin order.
// Queues `frames` stereo frames (two signed 16-bit samples each, left first) into the next
// buffer. Nothing happens for 0 or more than 4096 frames or without a device; when the next
// buffer is still playing the block is dropped.
void audio_submit(const void* samples, u32 frames);
bool audio_device_ready();            // a device was opened
u32 audio_next_buffer();              // the buffer the next block goes to (0..7)
bool audio_buffer_free(u32 index);    // the device is done with that buffer
// Test hook: holds the device from playing on (its callback waits) as a stalled device would,
// or lets it go on; audio_close lets a held device go first.
void audio_hold_for_test(bool hold);

// System-function handlers.
void sceAudioOutput2Reserve(CpuContext& ctx);
void sceAudioOutput2Release(CpuContext& ctx);
void sceAudioOutput2OutputBlocking(CpuContext& ctx);
void sas_placeholder_init(CpuContext& ctx);
void sas_placeholder_core(CpuContext& ctx);
void sas_placeholder_core_with_mix(CpuContext& ctx);
void sas_placeholder_get_end_flag(CpuContext& ctx);
void sas_placeholder_get_all_envelope_heights(CpuContext& ctx);
void sas_placeholder_stub(CpuContext& ctx);
u32 sas_placeholder_grain();  // the grain kept by the __sceSasInit placeholder

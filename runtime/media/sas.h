// sceSasCore: the emulated sound core. Up to 32 voices read ADPCM (VAG) or plain 16-bit data
// from guest memory; one call mixes a grain of stereo frames in integers, inside the system call.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

constexpr int SAS_VOICES = 32;
constexpr i32 SAS_MAX_GRAIN = 2048;
constexpr i32 SAS_DEFAULT_GRAIN = 256;
constexpr i32 SAS_PITCH_UNITY = 0x1000;
constexpr i32 SAS_PITCH_MAX = 0x4000;
constexpr i32 SAS_ENVELOPE_FULL = 0x40000000;
constexpr i32 SAS_RELEASE_STEP = 486957;  // envelope fall per output frame after key-off
constexpr u32 SAS_ERR_INVALID_VOICE = 0x80420010u;

struct SasVoice {
    i32 on;
    i32 pcm;              // 0 VAG ADPCM, 1 16-bit PCM
    u32 address;
    u32 size;             // VAG: bytes; PCM: samples
    i32 loop;             // VAG: loop mode; PCM: set for a non-negative loop position
    i32 pcm_loop_pos;
    i32 pitch;
    i32 volume_left;
    i32 volume_right;
    u32 position;         // VAG: next block; PCM: next sample
    i32 history1;
    i32 history2;
    i32 loop_block;       // -1 until a loop-start block is seen
    i32 end_reached;
    i16 decoded[28];
    i32 decoded_index;
    i32 decoded_count;
    u32 phase;            // 12 fraction bits
    i16 current_sample;
    i16 previous_sample;
    i32 envelope;
    i32 key_off;
    i32 paused;
};

// System-function handlers, registered under the "__sceSas..." names (a C++ name may not begin
// with two underscores). a0, the game's SAS core address, is ignored by all of them.
void sceSasInit(CpuContext& ctx);
void sceSasCore(CpuContext& ctx);
void sceSasCoreWithMix(CpuContext& ctx);
void sceSasSetVoice(CpuContext& ctx);
void sceSasSetVoicePCM(CpuContext& ctx);
void sceSasSetPitch(CpuContext& ctx);
void sceSasSetVolume(CpuContext& ctx);
void sceSasSetKeyOn(CpuContext& ctx);
void sceSasSetKeyOff(CpuContext& ctx);
void sceSasSetPause(CpuContext& ctx);
void sceSasGetPauseFlag(CpuContext& ctx);
void sceSasGetEndFlag(CpuContext& ctx);
void sceSasGetEnvelopeHeight(CpuContext& ctx);
void sceSasGetAllEnvelopeHeights(CpuContext& ctx);
void sceSasGetGrain(CpuContext& ctx);
void sceSasSetGrain(CpuContext& ctx);
void sceSasGetOutputmode(CpuContext& ctx);
void sceSasSetOutputmode(CpuContext& ctx);
void sas_ignored(CpuContext& ctx);  // envelope shaping, noise and reverb: accepted, no effect

// Adds `count` stereo frames of every sounding voice to the mix accumulator.
void sas_mix(i32 count);

// State access (tests, diagnostics).
const SasVoice* sas_voice(int index);  // null outside 0..31
i32 sas_grain();
// Back to the start-of-run state: grain 256, output mode 0, every voice zero.
void sas_reset();

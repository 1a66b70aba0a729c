// sceSasCore: the voice table, the VAG ADPCM block decoder and the integer mixer.
//
// Every voice advances through its source at its pitch (12 fraction bits), interpolating
// linearly between the last two source samples, scaled by its envelope (only the key-off
// release moves it) and its two volumes. The sums of one grain are kept in 32-bit accumulators
// and clamped to 16 bits only when the core functions write the grain out.
#include "runtime/media/sas.h"
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"

namespace {
struct SasState {
    i32 grain;
    u32 output_mode;
    SasVoice voices[SAS_VOICES];
};
SasState g_sas{SAS_DEFAULT_GRAIN, 0, {}};
i32 g_accum[2 * SAS_MAX_GRAIN];

// VAG prediction filters in 64ths; predictors 5 to 7 fall back to the first (no prediction).
constexpr i32 k_filter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

constexpr u8 VAG_FLAG_LOOP_END = 1;
constexpr u8 VAG_FLAG_REPEAT = 2;
constexpr u8 VAG_FLAG_LOOP_START = 4;
constexpr u8 VAG_FLAG_STOP = 7;

i32 cap_grain(i32 g) { return g < SAS_MAX_GRAIN ? g : SAS_MAX_GRAIN; }

// |v| as a 32-bit value; the one value without a positive counterpart saturates.
i32 magnitude(u32 v) {
    const i32 s = (i32)v;
    if (s == INT32_MIN) return INT32_MAX;
    return s < 0 ? -s : s;
}

i16 clamp16(i64 v) { return (i16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

SasVoice* voice_at(u32 index) { return index < (u32)SAS_VOICES ? &g_sas.voices[index] : nullptr; }

// Decodes the voice's next 16-byte block; false when the data has ended.
bool decode_vag_block(SasVoice& v) {
    if (v.end_reached) return false;
    const u64 b = v.position;
    if (b * 16 + 16 > v.size) return false;
    const u32 base = v.address + (u32)(b * 16);
    const u8 head = rd8(base);
    const u8 flags = rd8(base + 1);
    if (flags == VAG_FLAG_STOP) return false;
    if (flags & VAG_FLAG_LOOP_START) v.loop_block = (i32)b;

    u32 predictor = (head >> 4) & 7;
    if (predictor > 4) predictor = 0;
    const i32 c1 = k_filter[predictor][0], c2 = k_filter[predictor][1];
    const int shift = head & 15;
    i32 h1 = v.history1, h2 = v.history2;
    for (int i = 0; i < 28; ++i) {
        const u8 byte = rd8(base + 2 + (u32)(i >> 1));
        const u32 nibble = (i & 1) ? (byte >> 4) : (byte & 15);
        const i32 raw = (i16)(u16)(nibble << 12);
        i32 s = (raw >> shift) + ((h1 * c1 + h2 * c2) >> 6);
        if (s > 32767) s = 32767;
        if (s < -32768) s = -32768;
        h2 = h1;
        h1 = s;
        v.decoded[i] = (i16)s;
    }
    v.history1 = h1;
    v.history2 = h2;
    v.decoded_count = 28;
    v.position = (u32)b + 1;
    if (flags & VAG_FLAG_LOOP_END) {
        if ((flags & VAG_FLAG_REPEAT) && v.loop != 0)
            v.position = v.loop_block > 0 ? (u32)v.loop_block : 0;
        else
            v.end_reached = 1;  // this block still plays
    }
    return true;
}

// The voice's next source sample; false when its source has ended.
bool next_sample(SasVoice& v, i16* out) {
    if (v.pcm) {
        if (v.position >= v.size) {
            if (!v.loop) return false;
            v.position = (u32)v.pcm_loop_pos;
        }
        *out = (i16)rd16(v.address + 2 * v.position);
        ++v.position;
        return true;
    }
    if (v.decoded_index >= v.decoded_count) {
        if (!decode_vag_block(v)) return false;
        v.decoded_index = 0;
    }
    *out = v.decoded[v.decoded_index++];
    return true;
}

void end_voice(SasVoice& v) {
    v.on = 0;
    v.envelope = 0;
}

void mix_voice(SasVoice& v, i32 count) {
    i32 step = v.pitch;
    if (step > SAS_PITCH_MAX) step = SAS_PITCH_MAX;
    if (step <= 0) step = SAS_PITCH_UNITY;
    const i64 vol_l = v.volume_left, vol_r = v.volume_right;
    // The loop works on locals: the accumulator is an i32 array too, so the compiler would
    // otherwise reload the voice fields after every sum.
    u32 phase = v.phase;
    i32 prev = v.previous_sample, cur = v.current_sample;
    i32 envelope = v.envelope;
    const bool releasing = v.key_off != 0;
    i32* acc = g_accum;
    bool ended = false;
    for (i32 j = 0; j < count; ++j) {
        phase += (u32)step;
        while (phase >= 0x1000) {
            phase -= 0x1000;
            prev = cur;
            i16 s;
            if (!next_sample(v, &s)) {
                ended = true;
                break;
            }
            cur = s;
        }
        if (ended) break;
        if (releasing) {
            envelope -= SAS_RELEASE_STEP;
            if (envelope <= 0) {
                ended = true;
                break;
            }
        }
        i32 x = prev + (((cur - prev) * (i32)phase) >> 12);
        x = (i32)(((i64)x * (envelope >> 15)) >> 15);
        // 32-bit sums that wrap like the guest's registers instead of overflowing.
        acc[2 * j] = (i32)((u32)acc[2 * j] + (u32)(i32)((vol_l * x) >> 12));
        acc[2 * j + 1] = (i32)((u32)acc[2 * j + 1] + (u32)(i32)((vol_r * x) >> 12));
    }
    v.phase = phase;
    v.previous_sample = (i16)prev;
    v.current_sample = (i16)cur;
    v.envelope = envelope;
    if (ended) end_voice(v);
}

// Clears the accumulator and mixes one grain; the number of stereo frames, 0 for a grain
// below 1 (nothing is mixed, cleared or written then).
i32 mix_grain() {
    const i32 grain = g_sas.grain;
    if (grain <= 0) return 0;
    std::memset(g_accum, 0, sizeof(i32) * 2 * (std::size_t)grain);
    sas_mix(grain);
    return grain;
}
}  // namespace

void sas_mix(i32 count) {
    if (count <= 0) return;
    if (count > SAS_MAX_GRAIN) count = SAS_MAX_GRAIN;
    for (SasVoice& v : g_sas.voices)
        if (v.on && !v.paused) mix_voice(v, count);
}

const SasVoice* sas_voice(int index) { return index >= 0 && index < SAS_VOICES ? &g_sas.voices[index] : nullptr; }
i32 sas_grain() { return g_sas.grain; }
void sas_reset() { g_sas = SasState{SAS_DEFAULT_GRAIN, 0, {}}; }

// ---- handlers ---------------------------------------------------------------------------------
void sceSasInit(CpuContext& ctx) {
    g_sas.grain = cap_grain((i32)ctx.a1());
    g_sas.output_mode = ctx.a3();
    std::memset(g_sas.voices, 0, sizeof g_sas.voices);
    ctx.v0() = 0;
}

void sceSasCore(CpuContext& ctx) {
    const i32 frames = mix_grain();
    const u32 out = ctx.a1();
    for (i32 i = 0; i < 2 * frames; ++i) wr16(out + 2 * (u32)i, (u16)clamp16(g_accum[i]));
    ctx.v0() = 0;
}

void sceSasCoreWithMix(CpuContext& ctx) {
    const i32 frames = mix_grain();
    const u32 buf = ctx.a1();
    for (i32 i = 0; i < 2 * frames; ++i) {
        const u32 a = buf + 2 * (u32)i;
        wr16(a, (u16)clamp16((i64)(i16)rd16(a) + g_accum[i]));
    }
    ctx.v0() = 0;
}

void sceSasSetVoice(CpuContext& ctx) {
    SasVoice* v = voice_at(ctx.a1());
    if (!v) {
        ctx.v0() = SAS_ERR_INVALID_VOICE;
        return;
    }
    v->pcm = 0;
    v->address = ctx.a2();
    v->size = ctx.a3();
    v->loop = (i32)ctx.t0();
    ctx.v0() = 0;
}

void sceSasSetVoicePCM(CpuContext& ctx) {
    SasVoice* v = voice_at(ctx.a1());
    if (!v) {
        ctx.v0() = SAS_ERR_INVALID_VOICE;
        return;
    }
    v->pcm = 1;
    v->address = ctx.a2();
    v->size = ctx.a3();
    v->pcm_loop_pos = (i32)ctx.t0();
    v->loop = v->pcm_loop_pos >= 0 ? 1 : 0;
    ctx.v0() = 0;
}

void sceSasSetPitch(CpuContext& ctx) {
    if (SasVoice* v = voice_at(ctx.a1())) v->pitch = (i32)ctx.a2();
    ctx.v0() = 0;
}

void sceSasSetVolume(CpuContext& ctx) {
    if (SasVoice* v = voice_at(ctx.a1())) {
        v->volume_left = magnitude(ctx.a2());
        v->volume_right = magnitude(ctx.a3());
    }
    ctx.v0() = 0;
}

void sceSasSetKeyOn(CpuContext& ctx) {
    SasVoice* v = voice_at(ctx.a1());
    if (!v) {
        ctx.v0() = SAS_ERR_INVALID_VOICE;
        return;
    }
    v->on = 1;
    v->envelope = SAS_ENVELOPE_FULL;
    v->key_off = 0;
    v->position = 0;
    v->history1 = v->history2 = 0;
    v->loop_block = -1;
    v->end_reached = 0;
    v->decoded_index = v->decoded_count = 0;
    v->phase = 0;
    v->current_sample = v->previous_sample = 0;
    ctx.v0() = 0;
}

void sceSasSetKeyOff(CpuContext& ctx) {
    SasVoice* v = voice_at(ctx.a1());
    if (v && v->on) v->key_off = 1;
    ctx.v0() = 0;
}

void sceSasSetPause(CpuContext& ctx) {
    const u32 mask = ctx.a1();
    for (int i = 0; i < SAS_VOICES; ++i)
        if (mask & (1u << i)) g_sas.voices[i].paused = (i32)ctx.a2();
    ctx.v0() = 0;
}

void sceSasGetPauseFlag(CpuContext& ctx) {
    u32 bits = 0;
    for (int i = 0; i < SAS_VOICES; ++i)
        if (g_sas.voices[i].paused) bits |= 1u << i;
    ctx.v0() = bits;
}

void sceSasGetEndFlag(CpuContext& ctx) {
    u32 bits = 0;
    for (int i = 0; i < SAS_VOICES; ++i)
        if (!g_sas.voices[i].on) bits |= 1u << i;
    ctx.v0() = bits;
}

void sceSasGetEnvelopeHeight(CpuContext& ctx) {
    const SasVoice* v = voice_at(ctx.a1());
    ctx.v0() = v ? (u32)v->envelope : 0;
}

void sceSasGetAllEnvelopeHeights(CpuContext& ctx) {
    for (int i = 0; i < SAS_VOICES; ++i) wr32(ctx.a1() + 4 * (u32)i, (u32)g_sas.voices[i].envelope);
    ctx.v0() = 0;
}

void sceSasGetGrain(CpuContext& ctx) { ctx.v0() = (u32)g_sas.grain; }

void sceSasSetGrain(CpuContext& ctx) {
    g_sas.grain = cap_grain((i32)ctx.a1());
    ctx.v0() = 0;
}

void sceSasGetOutputmode(CpuContext& ctx) { ctx.v0() = g_sas.output_mode; }

void sceSasSetOutputmode(CpuContext& ctx) {
    g_sas.output_mode = ctx.a1();
    ctx.v0() = 0;
}

void sas_ignored(CpuContext& ctx) { ctx.v0() = 0; }

void sas_register() {
    hle_register(0x42778A9Fu, "__sceSasInit", sceSasInit);
    hle_register(0xA3589D81u, "__sceSasCore", sceSasCore);
    hle_register(0x50A14DFCu, "__sceSasCoreWithMix", sceSasCoreWithMix);
    hle_register(0x99944089u, "__sceSasSetVoice", sceSasSetVoice);
    hle_register(0xE1CD9561u, "__sceSasSetVoicePCM", sceSasSetVoicePCM);
    hle_register(0xAD84D37Fu, "__sceSasSetPitch", sceSasSetPitch);
    hle_register(0x440CA7D8u, "__sceSasSetVolume", sceSasSetVolume);
    hle_register(0x76F01ACAu, "__sceSasSetKeyOn", sceSasSetKeyOn);
    hle_register(0xA0CF2FA4u, "__sceSasSetKeyOff", sceSasSetKeyOff);
    hle_register(0x787D04D5u, "__sceSasSetPause", sceSasSetPause);
    hle_register(0x2C8E6AB3u, "__sceSasGetPauseFlag", sceSasGetPauseFlag);
    hle_register(0x68A46B95u, "__sceSasGetEndFlag", sceSasGetEndFlag);
    hle_register(0x74AE582Au, "__sceSasGetEnvelopeHeight", sceSasGetEnvelopeHeight);
    hle_register(0x07F58C24u, "__sceSasGetAllEnvelopeHeights", sceSasGetAllEnvelopeHeights);
    hle_register(0xBD11B7C2u, "__sceSasGetGrain", sceSasGetGrain);
    hle_register(0xD1E0A01Eu, "__sceSasSetGrain", sceSasSetGrain);
    hle_register(0xE175EF66u, "__sceSasGetOutputmode", sceSasGetOutputmode);
    hle_register(0xE855BF76u, "__sceSasSetOutputmode", sceSasSetOutputmode);
    hle_register(0x019B25EBu, "__sceSasSetADSR", sas_ignored);
    hle_register(0x9EC3676Au, "__sceSasSetADSRmode", sas_ignored);
    hle_register(0x5F9529F6u, "__sceSasSetSL", sas_ignored);
    hle_register(0xCBCD4F79u, "__sceSasSetSimpleADSR", sas_ignored);
    hle_register(0xB7660A23u, "__sceSasSetNoise", sas_ignored);
    hle_register(0x267A6DD2u, "__sceSasRevParam", sas_ignored);
    hle_register(0x33D4AB37u, "__sceSasRevType", sas_ignored);
    hle_register(0xD5A229C9u, "__sceSasRevEVOL", sas_ignored);
    hle_register(0xF983B186u, "__sceSasRevVON", sas_ignored);
}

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
    // The nibbles (low one first) as shifted 16-bit values; only the filter below depends on
    // the samples before.
    i32 raw[28];
    for (int i = 0; i < 14; ++i) {
        const u8 byte = rd8(base + 2 + (u32)i);
        raw[2 * i] = (i32)(i16)(u16)((byte & 15u) << 12) >> shift;
        raw[2 * i + 1] = (i32)(i16)(u16)((u32)(byte >> 4) << 12) >> shift;
    }
    i32 h1 = v.history1, h2 = v.history2;
    for (int i = 0; i < 28; ++i) {
        i32 s = raw[i] + ((h1 * c1 + h2 * c2) >> 6);
        // Rarely taken: as a branch it stays off the chain from one sample to the next.
        if (s > 32767 || s < -32768) [[unlikely]]
            s = s > 32767 ? 32767 : -32768;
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

// Reads up to `n` further source samples of the voice into `out`, in order, exactly as taking
// them one at a time would; stops at the first sample the source cannot give (its end).
// Returns the count read.
u32 read_samples(SasVoice& v, i16* out, u32 n) {
    u32 got = 0;
    if (v.pcm) {
        while (got < n) {
            if (v.position >= v.size) {
                if (!v.loop) break;
                v.position = (u32)v.pcm_loop_pos;
            }
            // A loop position at or past the end gives one sample per pass, as it always has.
            const u32 run = v.position < v.size ? v.size - v.position : 1u;
            const u32 take = run < n - got ? run : n - got;
            for (u32 k = 0; k < take; ++k) out[got + k] = (i16)rd16(v.address + 2 * (v.position + k));
            v.position += take;
            got += take;
        }
        return got;
    }
    while (got < n) {
        if (v.decoded_index >= v.decoded_count) {
            if (!decode_vag_block(v)) break;
            v.decoded_index = 0;
        }
        const u32 left = (u32)(v.decoded_count - v.decoded_index);
        const u32 take = left < n - got ? left : n - got;
        std::memcpy(out + got, v.decoded + v.decoded_index, take * sizeof(i16));
        v.decoded_index += (i32)take;
        got += take;
    }
    return got;
}

void end_voice(SasVoice& v) {
    v.on = 0;
    v.envelope = 0;
}

// Source samples one grain can take: at most 4 per frame (the highest pitch) after the phase.
constexpr u32 SOURCE_MAX = (u32)((0xFFFu + (u64)SAS_MAX_GRAIN * (u64)SAS_PITCH_MAX) >> 12);

// Output frame by output frame, a voice adds (phase in 12 fraction bits) phase += pitch, takes
// one source sample per whole unit the phase passed (the last two taken are `prev` and `cur`),
// interpolates between them, applies the envelope and the volumes, and adds to the accumulator.
// It ends in the frame in which its source runs out (that frame is not mixed) or, after key-off,
// in the frame in which the falling envelope reaches 0 (not mixed either).
//
// The samples the grain needs are read first, into `src` after the two held ones, so the frame
// loop indexes an array and does no tests. A sounding voice's phase is below 0x1000: key-on
// sets 0, each frame leaves it below 0x1000, and a voice that ends is off.
void mix_voice(SasVoice& v, i32 count) {
    i32 step = v.pitch;
    if (step > SAS_PITCH_MAX) step = SAS_PITCH_MAX;
    if (step <= 0) step = SAS_PITCH_UNITY;
    const u32 ustep = (u32)step;
    const i64 vol_l = v.volume_left, vol_r = v.volume_right;
    const u32 phase0 = v.phase & 0xFFFu;
    i32 envelope = v.envelope;
    const bool releasing = v.key_off != 0;

    // Frames that get as far as taking their samples: after key-off, up to the one in which the
    // envelope, lowered by one step per frame, reaches 0.
    u32 frames = (u32)count;
    bool release_ends = false;
    if (releasing) {
        const u32 last = envelope <= 0 ? 1u : (u32)(((i64)envelope + SAS_RELEASE_STEP - 1) / SAS_RELEASE_STEP);
        if (last <= frames) {
            frames = last;
            release_ends = true;
        }
    }
    i16 src[2 + SOURCE_MAX];
    src[0] = (i16)v.previous_sample;
    src[1] = (i16)v.current_sample;
    const u32 need = (u32)(((u64)phase0 + (u64)frames * ustep) >> 12);
    const u32 got = read_samples(v, src + 2, need);
    // Frames whose samples all came: frame j needs (phase + (j + 1) * step) >> 12 of them.
    const bool source_ends = got < need;
    u32 whole = frames;
    if (source_ends) whole = (u32)(((u64)(got + 1) * 0x1000u - phase0 - 1) / ustep);
    // Frames mixed: all whole ones but the one the release ends in.
    const u32 mixed = (!source_ends && release_ends) ? frames - 1 : whole;

    // Frame j's phase sum is t = phase + (j + 1) * pitch: its current sample is src[1 + (t >> 12)],
    // the one before it the previous sample, and t & 0xFFF the phase between them.
    i32* acc = g_accum;
    u32 t = phase0;
    const auto add = [&](u32 j, i32 gain) {
        const u32 at = 1 + (t >> 12);
        const i32 prev = src[at - 1], cur = src[at];
        i32 x = prev + (((cur - prev) * (i32)(t & 0xFFFu)) >> 12);
        x = (i32)(((i64)x * gain) >> 15);
        // 32-bit sums that wrap like the guest's registers instead of overflowing.
        acc[2 * j] = (i32)((u32)acc[2 * j] + (u32)(i32)((vol_l * x) >> 12));
        acc[2 * j + 1] = (i32)((u32)acc[2 * j + 1] + (u32)(i32)((vol_r * x) >> 12));
    };
    if (releasing) {
        for (u32 j = 0; j < mixed; ++j) {
            t += ustep;
            envelope -= SAS_RELEASE_STEP;
            add(j, envelope >> 15);
        }
    } else {
        const i32 gain = envelope >> 15;
        for (u32 j = 0; j < mixed; ++j) {
            t += ustep;
            add(j, gain);
        }
    }
    if (source_ends) {
        // The frame that ran out: its phase passed got + 1 whole units in all, the last of
        // them finding no sample; both held samples are the last one taken.
        v.phase = (u32)((u64)phase0 + (u64)(whole + 1) * ustep - (u64)(got + 1) * 0x1000u);
        v.previous_sample = v.current_sample = src[1 + got];
        end_voice(v);
        return;
    }
    // The last frame of a release takes its samples; then the envelope is spent.
    if (release_ends) t += ustep;
    v.phase = t & 0xFFFu;
    v.previous_sample = src[t >> 12];
    v.current_sample = src[1 + (t >> 12)];
    if (release_ends)
        end_voice(v);
    else
        v.envelope = envelope;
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

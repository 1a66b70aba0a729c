// The sound device's output pass: 16 device voices with requests to turn into SAS calls and both
// stream slots decoding (a scripted decoder that hands over a whole block per call). The SAS
// core and the output call are host stand-ins that do nothing, so the figure is the pass's own
// work: the stream mix and the voice service. "block_share" is the part of one 46.4 ms block
// (2048 frames at 44100 Hz) that one pass takes (goal: below 1 %).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory.h"

namespace {
using namespace snd;
constexpr u32 SAMPLE_DATA = 0x09800000u;

void zero(CpuContext& c) { c.v0() = 0; }
void drive_ready(CpuContext& c) { c.v0() = 0x22; }
void made(CpuContext& c) { c.v0() = 0x4000101u; }
void decode(CpuContext& c) {
    for (u32 i = 0; i < BLOCK_FRAMES; ++i) wr32(c.a1() + 4 * i, 0x01000100u * (i & 7));
    wr32(c.a2(), BLOCK_FRAMES);
    c.v0() = 0;
}

bool set_up(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});  // no movie is shown: the output pass mixes no movie sound
    bench::install_kernel_stubs({{"sceKernelGetThreadId", zero}, {"sceKernelWaitSema", zero}, {"sceKernelSignalSema", zero},
                                 {"sceUmdGetDriveStat", drive_ready}, {"__sceSasGetEndFlag", zero},
                                 {"__sceSasSetPitch", zero}, {"__sceSasSetVolume", zero}, {"__sceSasSetPause", zero},
                                 {"__sceSasSetKeyOn", zero}, {"__sceSasSetKeyOff", zero}, {"__sceSasSetVoice", zero},
                                 {"__sceSasCore", zero}, {"__sceSasCoreWithMix", zero}, {"sceAtracDecodeData", decode},
                                 {"sceAtracGetStreamDataInfo", zero}, {"sceAudioOutput2OutputBlocking", zero},
                                 {"sceKernelCreateSema", made}, {"sceKernelCreateEventFlag", made}});
    bench::fresh_context(ctx);
    // The device's three locks as the start-up steps of their files make them.
    gcall<entry::snd_output_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::snd_voice_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::snd_sync_create>(ctx, 1u, 0xFFFFu);
    for (u32 i = 0; i < 2; ++i) wrf(entry::sound_master_levels + 4 * i, 0.8f);  // read by the voice and stream steps
    wrf(entry::snd_mix_volume_scale.addr, 1000.0f);
    wrf(entry::snd_mix_volume_round.addr, 0.5f);
    wrf(entry::snd_stream_mix_level.addr, 1.0f);
    wrf(entry::snd_gain_target_single.addr, 1.0f);
    wrf(entry::snd_gain_target_both.addr, 0.7f);
    wrf(entry::snd_gain_step.addr, 0.05f);
    wrf(entry::snd_stream_volume.addr, 1.0f);
    wrf(entry::snd_stream_level_max.addr, 1.0f);
    for (u32 id = 0; id < VOICES; ++id) {
        const u32 e = sample_at(id);
        set(e, sample::kind, (i32)KIND_RESIDENT);
        set(e, sample::data, SAMPLE_DATA);
        set(e, sample::size_owned, 4096u << 1);
        set(e, sample::base_pitch, 4096.0f);
        set(voice_at(id), voice::sample, (i32)id);
        set(voice_at(id), voice::pitch, 0x1000);
        set(voice_at(id), voice::left, 0x800);
        set(voice_at(id), voice::right, 0x600);
    }
    for (u32 s = 0; s < SLOTS; ++s) {
        const u32 e = slot_at(s);
        set(e, slot::decoding, u8{1});
        set(e, slot::atrac_id, (i32)s);
        set(e, slot::channel, (i32)(16 + s));
        set(e, slot::volume, 0.9f);
        set(e, slot::category, 1);
    }
    return true;
}

void SoundOutputPass(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!set_up(ctx)) return state.SkipWithError("no guest memory");
    u32 n = 0;
    for (auto _ : state) {
        // A quarter of the voices get a start or a stop request each pass.
        for (u32 v = n % 4; v < VOICES; v += 4) {
            const u32 f = get(voice_at(v), voice::flags);
            set(voice_at(v), voice::flags, (f & V_KEYED_ON) ? (f | V_KEY_OFF) : (f | V_SET_VOICE));
        }
        ++n;
        output_pass(ctx);
    }
    state.counters["block_share"] = benchmark::Counter(
        (double)BLOCK_FRAMES / 44100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(SoundOutputPass);
}  // namespace

// The SAS mixer and the ATRAC3+ decoder against real time.
//
// SasCore mixes 32 sounding voices (half VAG ADPCM, half 16-bit PCM, looping, at assorted
// pitches) for one grain per iteration; the "realtime_share" counter is the part of one core
// that 44100 frames per second would take (goal: below 2% at grain 256).
//
// AtracDecode decodes one frame per iteration through the libavcodec wrapper; "x_realtime" is
// how many times faster than playback that is (goal: 20 or more). No ATRAC3+ encoder exists on
// these machines, so the frame is the smallest one the decoder accepts (no channel data):
// the figure covers the wrapper, the packet path and the synthesis, not spectral decoding of
// real music, and is an upper bound for the speed.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/media/atrac.h"
#include "runtime/media/atrac_decoder.h"
#include "runtime/media/sas.h"

namespace {
constexpr u32 OUT = 0x08A00000u;
constexpr u32 VAG = 0x08B00000u;
constexpr u32 PCM = 0x08C00000u;
constexpr u32 VAG_BLOCKS = 4096;
constexpr u32 PCM_SAMPLES = 65536;

void call(void (*h)(CpuContext&), CpuContext& ctx, u32 a1, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0) {
    ctx.r[R_A0] = 0;
    ctx.r[R_A1] = a1;
    ctx.r[R_A2] = a2;
    ctx.r[R_A3] = a3;
    ctx.r[R_T0] = t0;
    h(ctx);
}

void setup_voices(CpuContext& ctx, i32 grain) {
    guest_mem_init();
    u32 rng = 12345;
    auto next = [&] { return rng = rng * 1103515245u + 12345u; };
    for (u32 b = 0; b < VAG_BLOCKS; ++b) {
        const u32 at = VAG + 16 * b;
        wr8(at, (u8)(((next() >> 16) % 5) << 4 | ((next() >> 16) % 13)));
        wr8(at + 1, b == VAG_BLOCKS - 1 ? 3 : 0);  // the last block repeats from block 0
        for (u32 i = 2; i < 16; ++i) wr8(at + i, (u8)(next() >> 16));
    }
    for (u32 i = 0; i < PCM_SAMPLES; ++i) wr16(PCM + 2 * i, (u16)(next() >> 16));
    call(sceSasInit, ctx, (u32)grain, 32, 0, 44100);
    for (u32 v = 0; v < 32; ++v) {
        if (v % 2)
            call(sceSasSetVoicePCM, ctx, v, PCM, PCM_SAMPLES, 0);
        else
            call(sceSasSetVoice, ctx, v, VAG, VAG_BLOCKS * 16, 1);
        call(sceSasSetPitch, ctx, v, 0x800 + 0x180 * v);
        call(sceSasSetVolume, ctx, v, 0x400, 0x300);
        call(sceSasSetKeyOn, ctx, v);
    }
}

void SasCore(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const i32 grain = (i32)state.range(0);
    CpuContext ctx{};
    setup_voices(ctx, grain);
    for (auto _ : state) {
        call(sceSasCore, ctx, OUT);
        bench::consume(g_guest_mem[OUT & GUEST_ADDR_MASK]);
    }
    // Seconds of sound produced per second of mixing, inverted: the share of one core.
    state.counters["realtime_share"] = benchmark::Counter(
        (double)grain / 44100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(SasCore)->Arg(256)->Arg(2048);

void AtracDecode(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const int block_align = 0x230;
    AtracDecoder* dec = atrac_decoder_create(2, block_align);
    if (!dec) {
        state.SkipWithError("no ATRAC3+ decoder");
        return;
    }
    std::vector<u8> frame((std::size_t)block_align, 0);
    frame[0] = 0x60;  // no channel data
    static i16 out[2 * ATRAC_MAX_FRAME_SAMPLES];
    if (atrac_decode_frame(dec, frame.data(), block_align, out, 2) != ATRAC_MAX_FRAME_SAMPLES) {
        state.SkipWithError("the frame was not accepted");
        atrac_decoder_destroy(dec);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(atrac_decode_frame(dec, frame.data(), block_align, out, 2));
    state.counters["x_realtime"] = benchmark::Counter(2048.0 / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
    atrac_decoder_destroy(dec);
}
BENCHMARK(AtracDecode);
}  // namespace

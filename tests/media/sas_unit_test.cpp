// The SAS mixer: VAG blocks decoded by hand (filter 0), voice volumes, loops and end flags, the
// key-off release, pausing, clamping in both core functions and the grain bounds.
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/media/sas.h"
#include "tests/media/media_util.h"
#include "tests/support/guest_fixture.h"
#include "tests/media/sas_fixture.h"
#include "tests/support/stub_table.h"

TEST_F(SasTest, VolumesAndTwoVoicesSum) {
    const std::vector<i16> a{1000, -2000, 3001, -4001, 5000, 6000};
    const std::vector<i16> b{100, 200, 300, 400, 500, 600};
    put_pcm(DATA, a);
    put_pcm(DATA2, b);
    pcm_voice(0, DATA, 6);
    pcm_voice(31, DATA2, 6);
    sas(sceSasSetVolume, 0, (u32)-0x1000, 0x800);  // a negative volume plays at its magnitude
    sas(sceSasSetVolume, 31, 0x2000, 0);
    const std::vector<i16> out = core();
    for (int j = 1; j < 6; ++j) {  // the last sample is cut: fetching past it ends the voice
        const i32 x = a[j - 1], y = b[j - 1];
        EXPECT_EQ(out[2 * j], x + 2 * y) << j;
        EXPECT_EQ(out[2 * j + 1], (0x800 * x) >> 12) << j;  // arithmetic shift: rounds down
    }
}

// Filter 0 needs no history: every sample is its nibble shifted, computed here by hand.
TEST_F(SasTest, VagFilterZeroBlocksByHand) {
    std::vector<int> n0(28, 0), n1(28, 0);
    n0[0] = 1; n0[1] = -1; n0[2] = -8; n0[3] = 7;
    n1[0] = -1; n1[1] = 7; n1[26] = -8; n1[27] = 5;
    std::vector<u8> data = vag_block(0, 4, 0, n0);
    const std::vector<u8> second = vag_block(0, 12, 1, n1);  // loop end without repeat: last block
    data.insert(data.end(), second.begin(), second.end());
    put_blocks(DATA, data);
    vag_voice(2, DATA, (u32)data.size(), 1);

    const std::vector<i16> l = left(60);
    std::vector<i32> want(60, 0);
    want[1] = 256;     // 0x1000 >> 4
    want[2] = -256;    // 0xF000 >> 4
    want[3] = -2048;   // 0x8000 >> 4
    want[4] = 1792;    // 0x7000 >> 4
    want[29] = -1;     // 0xF000 >> 12
    want[30] = 7;
    want[55] = -8;
    // want[56] stays 0: the voice ends when it fetches past the last sample, so that sample
    // (5) is never heard.
    for (int j = 0; j < 60; ++j) EXPECT_EQ(l[j], want[j]) << j;
    EXPECT_NE(end_flags() & (1u << 2), 0u);
    EXPECT_EQ(sas(sceSasGetEnvelopeHeight, 2), 0u);
}

TEST_F(SasTest, VagLoopsAndEnds) {
    // Block k holds the constant k + 1 (shift 12), so the output shows the block order.
    auto data_with = [](std::vector<u8> flags) {
        std::vector<u8> d;
        for (std::size_t k = 0; k < flags.size(); ++k) {
            const std::vector<u8> b = vag_block(0, 12, flags[k], std::vector<int>(28, (int)k + 1));
            d.insert(d.end(), b.begin(), b.end());
        }
        return d;
    };
    struct Case {
        const char* name;
        std::vector<u8> flags;
        u32 loop_mode;
        std::vector<int> blocks;  // the order of blocks heard, 0 = silence after the end
        bool ended;
    };
    const Case cases[] = {
        {"repeat to the loop start", {0, 4, 3}, 1, {1, 2, 3, 2, 3, 2}, false},
        {"repeat without loop start", {0, 0, 3}, 1, {1, 2, 3, 1, 2, 3}, false},
        {"loop mode 0 plays out", {0, 4, 3}, 0, {1, 2, 3, 0, 0, 0}, true},
        {"no loop flags: data size ends", {0, 0, 0}, 1, {1, 2, 3, 0, 0, 0}, true},
        {"stop block first", {7, 0, 0}, 1, {0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        sas_reset();
        const std::vector<u8> d = data_with(c.flags);
        put_blocks(DATA, d);
        vag_voice(9, DATA, (u32)d.size(), c.loop_mode);
        const std::vector<i16> l = left(1 + 28 * 6);
        for (std::size_t b = 0; b < c.blocks.size(); ++b)
            for (std::size_t i = 0; i < 28; ++i) {
                // A voice that ends stops as it fetches past its last sample, which is not heard.
                const bool last = c.ended && c.blocks[b] != 0 && (b + 1 == c.blocks.size() || c.blocks[b + 1] == 0);
                const int want = last && i == 27 ? 0 : c.blocks[b];
                ASSERT_EQ(l[1 + 28 * b + i], want) << c.name << " block " << b << " sample " << i;
            }
        EXPECT_EQ((end_flags() >> 9) & 1, c.ended ? 1u : 0u) << c.name;
    }
}

TEST_F(SasTest, PcmLoopPositions) {
    const std::vector<i16> s{10, 20, 30, 40};
    put_pcm(DATA, s);
    struct Case {
        i32 loop_pos;
        std::vector<i32> heard;  // frames 1..10
        bool ended;
    };
    const Case cases[] = {
        {-1, {10, 20, 30, 0, 0, 0, 0, 0, 0, 0}, true},  // the last sample is not heard
        {0, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20}, false},
        {2, {10, 20, 30, 40, 30, 40, 30, 40, 30, 40}, false},
    };
    for (const Case& c : cases) {
        sas_reset();
        pcm_voice(1, DATA, 4, c.loop_pos);
        const std::vector<i16> l = left(11);
        for (int j = 1; j <= 10; ++j) EXPECT_EQ(l[j], c.heard[j - 1]) << c.loop_pos << " frame " << j;
        EXPECT_EQ((end_flags() >> 1) & 1, c.ended ? 1u : 0u) << c.loop_pos;
    }
}

TEST_F(SasTest, KeyOffReleasesOver2205Frames) {
    std::vector<i16> dc(64, 10000);
    put_pcm(DATA, dc);
    pcm_voice(4, DATA, 64, 0);
    sas(sceSasSetKeyOff, 6);  // a voice that is not on stays as it is
    EXPECT_EQ(sas_voice(6)->key_off, 0);

    sas(sceSasSetGrain, 1);
    left(2);  // past the silent first frame
    ASSERT_EQ(sas(sceSasSetKeyOff, 4), 0u);
    sas(sceSasSetGrain, 735);
    const std::vector<i16> l = left(3 * 735);
    EXPECT_EQ(sas(sceSasGetEnvelopeHeight, 4), (u32)(0x40000000 - 2205 * 486957));
    EXPECT_EQ((end_flags() >> 4) & 1, 0u);
    // The level falls frame by frame while the voice is still on.
    EXPECT_LT(l[0], 10000);
    EXPECT_LT(l[2204], l[1000]);
    EXPECT_GE(l[2204], 0);
    for (int j = 1; j < 2205; ++j) ASSERT_LE(l[j], l[j - 1]) << j;
    sas(sceSasSetGrain, 1);
    EXPECT_EQ(core()[0], 0);  // the 2206th frame: off
    EXPECT_EQ((end_flags() >> 4) & 1, 1u);
    EXPECT_EQ(sas(sceSasGetEnvelopeHeight, 4), 0u);
}

TEST_F(SasTest, CoreFunctionsClampTheGrain) {
    const std::vector<i16> hi(8, 20000), lo(8, -20000);
    put_pcm(DATA, hi);
    put_pcm(DATA2, lo);
    sas(sceSasSetGrain, 4);
    for (u32 v = 0; v < 4; ++v) {
        pcm_voice(v, v < 2 ? DATA : DATA2, 8, 0);
        sas(sceSasSetVolume, v, v < 2 ? 0x1000 : 0, v < 2 ? 0 : 0x1000);
    }
    core();  // past the silent first frame
    const std::vector<i16> out = core();
    EXPECT_EQ(out[0], 32767);   // two voices of 20000 on the left
    EXPECT_EQ(out[1], -32768);  // two of -20000 on the right

    sas_reset();
    sas(sceSasSetGrain, 4);
    const std::vector<i16> ten(8, 10000), minus(8, -10000);
    put_pcm(DATA, ten);
    put_pcm(DATA2, minus);
    pcm_voice(0, DATA, 8, 0);
    sas(sceSasSetVolume, 0, 0x1000, 0);
    pcm_voice(1, DATA2, 8, 0);
    sas(sceSasSetVolume, 1, 0, 0x1000);
    core();
    const i16 existing[8] = {30000, -30000, 100, 200, -32768, 32767, 0, 0};
    put_bytes(OUT, existing, sizeof existing);
    ASSERT_EQ(sas(sceSasCoreWithMix, OUT, 0x1000, 0x1000), 0u);
    const i16 want[8] = {32767, -32768, 10100, -9800, -22768, 22767, 10000, -10000};
    for (int i = 0; i < 8; ++i) EXPECT_EQ((i16)rd16(OUT + 2 * i), want[i]) << i;
}

TEST_F(SasTest, GrainBounds) {
    struct Case {
        u32 value;
        i32 stored;
    };
    for (const Case& c : {Case{4096, 2048}, Case{2048, 2048}, Case{100, 100}, Case{0, 0}, Case{(u32)-5, -5}}) {
        sas(sceSasSetGrain, c.value);
        EXPECT_EQ((i32)sas(sceSasGetGrain), c.stored) << c.value;
        sas(sceSasInit, c.value, 32, 0, 44100);
        EXPECT_EQ(sas_grain(), c.stored) << c.value;
    }
    // A grain below 1 mixes nothing, writes nothing and leaves the voices where they were.
    const std::vector<i16> s(16, 1234);
    put_pcm(DATA, s);
    pcm_voice(0, DATA, 16);
    guest_fill(OUT, 0x5A, 64);
    for (u32 g : {0u, (u32)-1, 0x80000000u}) {
        sas(sceSasSetGrain, g);
        EXPECT_EQ(sas(sceSasCore, OUT), 0u);
        EXPECT_EQ(sas(sceSasCoreWithMix, OUT, 0, 0), 0u);
        for (u32 i = 0; i < 64; ++i) ASSERT_EQ(rd8(OUT + i), 0x5A) << g;
        EXPECT_EQ(sas_voice(0)->position, 0u);
    }
    sas(sceSasSetOutputmode, 1);
    EXPECT_EQ(sas(sceSasGetOutputmode), 1u);
}

TEST_F(SasTest, PauseAndVoiceQueries) {
    const std::vector<i16> s(600, 500);
    put_pcm(DATA, s);
    pcm_voice(3, DATA, 600);
    pcm_voice(4, DATA, 600);
    EXPECT_EQ(end_flags(), ~((1u << 3) | (1u << 4)));
    sas(sceSasSetPause, (1u << 3) | (1u << 20), 1);
    EXPECT_EQ(sas(sceSasGetPauseFlag), (1u << 3) | (1u << 20));
    core();
    EXPECT_EQ(sas_voice(3)->position, 0u);  // a paused voice is frozen
    EXPECT_EQ(sas_voice(4)->position, 256u);
    sas(sceSasSetKeyOn, 3);  // key-on keeps the pause
    EXPECT_EQ(sas(sceSasGetPauseFlag) & (1u << 3), 1u << 3);
    sas(sceSasSetPause, 1u << 3, 0);
    core();
    EXPECT_EQ(sas_voice(3)->position, 256u);

    guest_fill(OUT, 0xFF, 128);
    ASSERT_EQ(sas(sceSasGetAllEnvelopeHeights, OUT), 0u);
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(rd32(OUT + 4 * i), i == 3 || i == 4 ? 0x40000000u : 0u) << i;

    // Invalid voice numbers: an error from the three set-up calls, 0 from the rest.
    struct Case {
        void (*h)(CpuContext&);
        u32 v0;
    };
    const Case cases[] = {{sceSasSetVoice, 0x80420010u},  {sceSasSetVoicePCM, 0x80420010u},
                          {sceSasSetKeyOn, 0x80420010u},  {sceSasSetPitch, 0},
                          {sceSasSetVolume, 0},           {sceSasSetKeyOff, 0},
                          {sceSasGetEnvelopeHeight, 0}};
    for (const Case& c : cases)
        for (u32 v : {32u, 0xFFFFFFFFu}) EXPECT_EQ(sas(c.h, v, DATA, 16, 0), c.v0) << v;
}

// The mixer reads a grain's source samples ahead and then runs its frame loop over them. Here a
// frame-by-frame model (one sample taken whenever the phase passes a whole unit, the voice ending
// in the frame whose sample is missing or whose release reaches 0) follows PCM voices through
// many grains: at every pitch range, with and without loops (a loop position past the end too),
// sources that end inside a grain, key-off mid-way and grains of odd sizes; the output and the
// voice's state must agree after every grain. A VAG voice must then sound exactly like a PCM
// voice over its decoded samples at the same pitches.
namespace {
struct ModelVoice {
    bool on = true;
    u32 address = 0, size = 0, position = 0, phase = 0;
    i32 loop_pos = -1, pitch = 0, vol_l = 0, vol_r = 0, envelope = 0x40000000;
    i32 prev = 0, cur = 0;
    bool releasing = false;

    bool next(i32* out) {
        if (position >= size) {
            if (loop_pos < 0) return false;
            position = (u32)loop_pos;
        }
        *out = (i16)rd16(address + 2 * position);
        ++position;
        return true;
    }
    // Adds `count` frames to the left and right sums.
    void mix(std::vector<i32>& l, std::vector<i32>& r, i32 count) {
        if (!on) return;
        i32 step = pitch > 0x4000 ? 0x4000 : pitch;
        if (step <= 0) step = 0x1000;
        for (i32 j = 0; j < count; ++j) {
            phase += (u32)step;
            while (phase >= 0x1000) {
                phase -= 0x1000;
                prev = cur;
                if (!next(&cur)) {
                    on = false;
                    envelope = 0;
                    return;
                }
            }
            if (releasing) {
                envelope -= 486957;
                if (envelope <= 0) {
                    on = false;
                    envelope = 0;
                    return;
                }
            }
            i32 x = prev + (((cur - prev) * (i32)phase) >> 12);
            x = (i32)(((i64)x * (envelope >> 15)) >> 15);
            l[(std::size_t)j] += (i32)(((i64)vol_l * x) >> 12);
            r[(std::size_t)j] += (i32)(((i64)vol_r * x) >> 12);
        }
    }
};

i16 clamp_to_16(i32 v) { return (i16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
}  // namespace

TEST_F(SasTest, GrainReadAheadAgreesWithFrameByFrameMixing) {
    std::vector<i16> samples(700);
    u32 seed = 7;
    for (i16& s : samples) s = (i16)((seed = seed * 1103515245u + 12345u) >> 16);
    put_pcm(DATA, samples);
    struct Case {
        i32 pitch, loop_pos;
        u32 size;
        int key_off_grain;  // -1: never
    };
    const Case cases[] = {
        {0x1000, -1, 700, -1}, {0x0001, 0, 700, -1},   {0x07FF, -1, 300, -1},  {0x1234, 5, 300, -1},
        {0x3FFF, 699, 700, 2}, {0x4000, -1, 700, -1},  {0x9000, 0, 41, -1},    {0, 3, 10, 1},
        {-7, -1, 700, 0},      {0x2801, 800, 650, -1}, {0x1001, 0, 0, -1},     {0x0FFF, 0, 1, 3},
        {0x4000, 0, 700, 0},   {0x0C00, 100, 700, 1},  {0x1800, -1, 1, -1},    {0x3000, 0, 3, 2},
    };
    const i32 grains[] = {256, 1, 333, 2048, 7, 735, 64, 1000};
    int n = 0;
    for (const Case& c : cases) {
        sas_reset();
        ASSERT_EQ(sas(sceSasSetVoicePCM, 5, DATA, c.size, (u32)c.loop_pos), 0u);
        sas(sceSasSetPitch, 5, (u32)c.pitch);
        const i32 vl = 0x1000 - 0x70 * n, vr = 0x300 + 0x40 * n;
        sas(sceSasSetVolume, 5, (u32)vl, (u32)vr);
        ASSERT_EQ(sas(sceSasSetKeyOn, 5), 0u);
        ModelVoice m;
        m.address = DATA;
        m.size = c.size;
        m.loop_pos = c.loop_pos;
        m.pitch = c.pitch;
        m.vol_l = vl;
        m.vol_r = vr;
        for (int g = 0; g < (int)std::size(grains); ++g) {
            if (g == c.key_off_grain) {
                sas(sceSasSetKeyOff, 5);
                m.releasing = m.on;
            }
            sas(sceSasSetGrain, (u32)grains[g]);
            std::vector<i32> l((std::size_t)grains[g]), r((std::size_t)grains[g]);
            m.mix(l, r, grains[g]);
            const std::vector<i16> out = core();
            for (i32 j = 0; j < grains[g]; ++j) {
                ASSERT_EQ(out[2 * (std::size_t)j], clamp_to_16(l[(std::size_t)j])) << "case " << n << " grain " << g << " frame " << j;
                ASSERT_EQ(out[2 * (std::size_t)j + 1], clamp_to_16(r[(std::size_t)j])) << "case " << n << " grain " << g << " frame " << j;
            }
            const SasVoice* v = sas_voice(5);
            ASSERT_EQ(v->on != 0, m.on) << "case " << n << " grain " << g;
            ASSERT_EQ(v->envelope, m.envelope) << "case " << n << " grain " << g;
            ASSERT_EQ(v->phase, m.phase) << "case " << n << " grain " << g;
            ASSERT_EQ(v->position, m.position) << "case " << n << " grain " << g;
            ASSERT_EQ(v->previous_sample, m.prev) << "case " << n << " grain " << g;
            ASSERT_EQ(v->current_sample, m.cur) << "case " << n << " grain " << g;
            if (!m.on) break;
        }
        ++n;
    }
}

TEST_F(SasTest, VagVoiceSoundsLikeItsDecodedSamplesAtAnyPitch) {
    // Twelve blocks of every filter and shift, the last repeating from the fourth.
    std::vector<u8> blocks;
    u32 seed = 99;
    for (int b = 0; b < 12; ++b) {
        std::vector<int> nibbles(28);
        for (int& x : nibbles) x = (int)((seed = seed * 1103515245u + 12345u) >> 28) - 8;
        const u8 flags = b == 3 ? 4 : b == 11 ? 3 : 0;
        const std::vector<u8> blk = vag_block(b % 5, 2 + b % 9, flags, nibbles);
        blocks.insert(blocks.end(), blk.begin(), blk.end());
    }
    put_blocks(DATA, blocks);
    // The decoded samples: at unity pitch and volume each frame plays the previous sample.
    vag_voice(0, DATA, (u32)blocks.size(), 1);
    sas(sceSasSetGrain, 1000);
    const std::vector<i16> heard = left(3001);
    const std::vector<i16> decoded(heard.begin() + 1, heard.end());
    put_pcm(DATA2, decoded);
    for (i32 pitch : {0x0800, 0x1000, 0x1555, 0x2FFF, 0x4000}) {
        sas_reset();
        vag_voice(0, DATA, (u32)blocks.size(), 1);
        pcm_voice(1, DATA2, (u32)decoded.size());
        sas(sceSasSetVolume, 1, 0, 0x1000);
        sas(sceSasSetVolume, 0, 0x1000, 0);
        sas(sceSasSetPitch, 0, (u32)pitch);
        sas(sceSasSetPitch, 1, (u32)pitch);
        for (i32 grain : {333, 256, 1}) {
            sas(sceSasSetGrain, (u32)grain);
            const std::vector<i16> out = core();
            for (i32 j = 0; j < grain; ++j)
                ASSERT_EQ(out[2 * (std::size_t)j], out[2 * (std::size_t)j + 1]) << "pitch " << pitch << " frame " << j;
        }
    }
}

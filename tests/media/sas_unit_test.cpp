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

// The SAS mixer against outside tools (sox makes the sound, ffmpeg decodes the VAG blocks, both
// run as child processes) and the handler registration that replaces the audio module's
// placeholders.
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

namespace media_sas_test {
namespace {

namespace {

// Source sample k of a voice, 0 before the first (the interpolation starts from silence).
i32 src(const std::vector<i16>& s, long k) { return k < 0 ? 0 : s[(std::size_t)k]; }
}  // namespace

TEST_F(SasTest, PcmVoiceFromSoxWavAtEachPitch) {
    TempDir dir;
    const std::vector<i16> pcm = sox_synth(dir, "tone.wav", "0.2", {"sine", "300-5000"});
    ASSERT_GE(pcm.size(), 8000u);
    put_pcm(DATA, pcm);

    struct Case {
        i32 pitch;
        std::function<i32(long)> expected;  // output frame j
    };
    const Case cases[] = {
        // At the data's own rate frame j carries source sample j - 1: the first frame is silent.
        {0x1000, [&](long j) { return src(pcm, j - 1); }},
        {0, [&](long j) { return src(pcm, j - 1); }},       // 0 and below play at unity
        {-0x2000, [&](long j) { return src(pcm, j - 1); }},
        {0x2000, [&](long j) { return src(pcm, 2 * j); }},
        {0x8000, [&](long j) { return src(pcm, 4 * j + 2); }},  // capped at four samples a frame
        {0x800, [&](long j) {  // half speed: odd frames land on samples, even ones halfway
             const long k = j / 2 - 1;
             if (j % 2) return src(pcm, k);
             const i32 a = src(pcm, k - 1 + 0), b = src(pcm, k);
             return k < 0 ? 0 : a + (((b - a) * 0x800) >> 12);
         }},
    };
    for (const Case& c : cases) {
        sas_reset();
        pcm_voice(5, DATA, (u32)pcm.size());
        sas(sceSasSetPitch, 5, (u32)c.pitch);
        sas(sceSasSetVolume, 5, 0x1000, 0x1000);
        for (int g = 0; g < 6; ++g) {
            const std::vector<i16> out = core();
            for (long i = 0; i < 256; ++i) {
                const long j = g * 256 + i;
                ASSERT_EQ(out[2 * i], c.expected(j)) << "pitch " << c.pitch << " frame " << j;
                ASSERT_EQ(out[2 * i + 1], out[2 * i]) << "pitch " << c.pitch << " frame " << j;
            }
        }
    }
}

// Every filter, against ffmpeg's decoder of the same blocks. The two round the prediction
// differently, and the filters' feedback carries such differences on, so every filtered block
// follows a block of filter 0 (which needs no history): both decoders then start each filtered
// block from the same history and may differ only by what builds up inside one block.
TEST_F(SasTest, VagAllFiltersAgreeWithFfmpeg) {
    TempDir dir;
    std::vector<i16> pcm = sox_synth(dir, "mix.wav", "0.1", {"sine", "200-3000", "vol", "0.7"});
    ASSERT_GE(pcm.size(), 28u * 40);
    pcm.resize(28 * 40);
    const std::vector<u8> blocks =
        vag_encode(pcm, [](std::size_t b) { return b % 2 ? (int)(b / 2 % 4) + 1 : 0; });
    const std::vector<i16> ref = ffmpeg_decode_vag(dir, blocks);
    ASSERT_EQ(ref.size(), pcm.size());

    put_blocks(DATA, blocks);
    vag_voice(7, DATA, (u32)blocks.size(), 0);
    sas(sceSasSetGrain, 2048);
    const std::vector<i16> l = left(pcm.size() + 1);
    int worst[5] = {};
    long long enc_err = 0;
    // The last sample is never heard (the voice ends as it fetches past it).
    for (std::size_t k = 0; k + 1 < pcm.size(); ++k) {
        const std::size_t b = k / 28;
        const int f = b % 2 ? (int)(b / 2 % 4) + 1 : 0;
        worst[f] = std::max(worst[f], std::abs(l[k + 1] - ref[k]));
        enc_err += std::abs(l[k + 1] - pcm[k]);
    }
    EXPECT_EQ(worst[0], 0);  // no prediction: nothing to round
    // Up to one unit of rounding per sample, carried on by the feedback within one block; a
    // wrong coefficient, shift or nibble order is off by thousands.
    for (int f = 1; f < 5; ++f) EXPECT_LE(worst[f], 96) << "filter " << f;
    // The blocks really carry the tone (the encoder is not feeding both decoders silence): the
    // mean error is below a tenth of the tone's mean level.
    long long level = 0;
    for (i16 x : pcm) level += std::abs(x);
    EXPECT_LT(enc_err * 10, level);
    // The data ran out after the last block: the voice has ended.
    EXPECT_NE(end_flags() & (1u << 7), 0u);
}

// sas_register comes last in the master order: every SAS stub, placeholder or not, ends at the
// real handler, under the NID of its name.
TEST_F(SasTest, RegistrationReplacesEveryPlaceholder) {
    static const char* const names[] = {
        "__sceSasInit", "__sceSasCore", "__sceSasCoreWithMix", "__sceSasSetVoice", "__sceSasSetVoicePCM",
        "__sceSasSetPitch", "__sceSasSetVolume", "__sceSasSetKeyOn", "__sceSasSetKeyOff", "__sceSasSetPause",
        "__sceSasGetPauseFlag", "__sceSasGetEndFlag", "__sceSasGetEnvelopeHeight",
        "__sceSasGetAllEnvelopeHeights", "__sceSasGetGrain", "__sceSasSetGrain", "__sceSasGetOutputmode",
        "__sceSasSetOutputmode", "__sceSasSetADSR", "__sceSasSetADSRmode", "__sceSasSetSL",
        "__sceSasSetSimpleADSR", "__sceSasSetNoise", "__sceSasRevParam", "__sceSasRevType", "__sceSasRevEVOL",
        "__sceSasRevVON"};
    std::vector<StubEntry> stubs;
    for (const char* n : names) add_stub(stubs, "sceSasCore", n);
    hle_reset();
    install_stubs(stubs);
    audio_register();
    sas_register();
    log_capture_clear();
    hle_resolve_stubs();
    EXPECT_TRUE(log_contains("hle: 27 imports, 0 unimplemented (return 0)"));
    for (u32 i = 0; i < 27; ++i) EXPECT_STREQ(hle_stub_name(i), names[i]);
    EXPECT_EQ(hle_stub_handler(11), sceSasGetEndFlag);
    EXPECT_EQ(hle_stub_handler(26), sas_ignored);
}

}  // namespace
}  // namespace media_sas_test

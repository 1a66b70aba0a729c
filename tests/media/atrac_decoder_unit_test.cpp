// The libavcodec ATRAC3+ wrapper: which decoders open, frames it rejects, the smallest frame
// it accepts (an immediately terminated frame: 2048 samples of silence), the output layouts,
// the float conversion, and the same paths reached through sceAtrac with the real decoder.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/media/atrac.h"
#include "runtime/media/atrac_decoder.h"
#include "tests/media/media_util.h"
#include "tests/support/guest_fixture.h"

namespace media_atrac_decoder_unit_test {
namespace {

using namespace media_test;

namespace {
// Start bit 0, then the terminating channel-unit id: a frame with no channel data.
std::vector<u8> empty_frame(int block_align) {
    std::vector<u8> f((std::size_t)block_align, 0);
    f[0] = 0x60;
    return f;
}
}  // namespace

TEST(AtracDecoder, OpensOnlyWithUsableParameters) {
    struct Case {
        int channels, block_align;
        bool opens;
    };
    for (const Case& c : {Case{2, 0x230, true}, Case{1, 0x178, true}, Case{2, 0, false}, Case{2, -8, false},
                          Case{0, 0x100, false}, Case{3, 0x100, false}}) {
        AtracDecoder* d = atrac_decoder_create(c.channels, c.block_align);
        EXPECT_EQ(d != nullptr, c.opens) << c.channels << " " << c.block_align;
        atrac_decoder_destroy(d);
    }
    atrac_decoder_destroy(nullptr);
}

TEST(AtracDecoder, DecodesAcceptedFramesAndRejectsOthers) {
    u8 frame[16] = {0x60};
    EXPECT_EQ(atrac_decode_frame(nullptr, frame, 16, nullptr, 2), -1);

    for (int channels : {1, 2}) {
        AtracDecoder* d = atrac_decoder_create(channels, 0x230);
        ASSERT_NE(d, nullptr);
        const std::vector<u8> good = empty_frame(0x230);
        std::vector<i16> out(2 * 2048 + 8, 0x5555);
        EXPECT_EQ(atrac_decode_frame(d, good.data(), 0x230, out.data(), 2), 2048) << channels;
        for (int i = 0; i < 2 * 2048; ++i) ASSERT_EQ(out[i], 0) << i;
        EXPECT_EQ(out[2 * 2048], 0x5555);  // nothing past the frame

        std::fill(out.begin(), out.end(), 0x5555);
        EXPECT_EQ(atrac_decode_frame(d, good.data(), 0x230, out.data(), 1), 2048);
        EXPECT_EQ(out[2047], 0);
        EXPECT_EQ(out[2048], 0x5555);  // one channel only

        const std::vector<u8> bad(0x230, 0xFF);  // start bit set
        EXPECT_LT(atrac_decode_frame(d, bad.data(), 0x230, out.data(), 2), 0);
        EXPECT_LT(atrac_decode_frame(d, good.data(), 0, out.data(), 2), 0);  // an empty packet is refused
        // The decoder goes on after a rejected frame, and counts without an output.
        EXPECT_EQ(atrac_decode_frame(d, good.data(), 0x230, nullptr, 2), 2048);
        atrac_decoder_destroy(d);
    }
}

TEST(AtracDecoder, FloatToSixteenBit) {
    struct Case {
        float x;
        i16 want;
    };
    const Case cases[] = {{0.0f, 0},          {1.0f, 32767},     {7.5f, 32767},     {-1.0f, -32767},
                          {-9.0f, -32767},    {0.5f, 16383},     {-0.5f, -16383},   {0.99999f, 32766},
                          {std::numeric_limits<float>::infinity(), 32767},
                          {-std::numeric_limits<float>::infinity(), -32767},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(atrac_float_to_s16(c.x), c.want) << c.x;
}

// sceAtrac with libavcodec behind it: a file of empty frames plays silence, a file of frames
// the decoder refuses gives the decode error.
class AtracRealDecoderTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        atrac_set_decoder_ops(nullptr);
        atrac_reset();
    }
    void TearDown() override {
        atrac_reset();
        GuestFixture::TearDown();
    }
    // A stereo RIFF file (fact with offset 0) of `frames` copies of `frame`.
    void put_file(u32 at, const std::vector<u8>& frame, int frames) {
        std::vector<u8> f;
        auto text = [&](const char* s) { f.insert(f.end(), s, s + 4); };
        auto u32le = [&](u32 v) { for (int i = 0; i < 4; ++i) f.push_back((u8)(v >> (8 * i))); };
        auto u16le = [&](u32 v) { f.push_back((u8)v); f.push_back((u8)(v >> 8)); };
        text("RIFF");
        u32le(0);
        text("WAVE");
        text("fmt ");
        u32le(52);
        u16le(0xFFFE);
        u16le(2);
        u32le(44100);
        u32le(0);
        u16le((u32)frame.size());
        f.resize(f.size() + 10, 0);
        static const u8 guid[16] = {0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44,
                                    0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62};
        f.insert(f.end(), guid, guid + 16);
        f.resize(f.size() + 12, 0);
        text("fact");
        u32le(8);
        u32le(0);
        u32le(0);
        text("data");
        u32le((u32)(frame.size() * frames));
        for (int k = 0; k < frames; ++k) f.insert(f.end(), frame.begin(), frame.end());
        const u32 riff = (u32)f.size() - 8;  // the RIFF chunk's length: all that follows its header
        for (int i = 0; i < 4; ++i) f[4 + (std::size_t)i] = (u8)(riff >> (8 * i));
        put_bytes(at, f.data(), (u32)f.size());
        size_ = (u32)f.size();
    }
    u32 size_ = 0;
};

TEST_F(AtracRealDecoderTest, PlaysAcceptedFramesAndReportsRejectedOnes) {
    constexpr u32 BUF = 0x08A00000, OUT = 0x08B00000, OUTS = 0x08B10000;
    put_file(BUF, empty_frame(0x230), 4);
    ASSERT_EQ(call_handler(ctx, sceAtracSetDataAndGetID, BUF, size_), 0u);
    guest_fill(OUT, 0x33, 2048 * 4);
    ASSERT_EQ(call_handler(ctx, sceAtracDecodeData, 0, OUT, OUTS, OUTS + 4, OUTS + 8), 0u);
    EXPECT_EQ(rd32(OUTS), 1680u);
    for (u32 i = 0; i < 1680; ++i) ASSERT_EQ(rd32(OUT + 4 * i), 0u) << i;
    EXPECT_EQ(rd32(OUT + 4 * 1680), 0x33333333u);

    put_file(BUF + 0x10000, std::vector<u8>(0x230, 0xFF), 4);
    // Set-up decodes (and drops) the first frame; its failure stops that but not the set-up.
    ASSERT_EQ(call_handler(ctx, sceAtracSetDataAndGetID, BUF + 0x10000, size_), 1u);
    EXPECT_EQ(call_handler(ctx, sceAtracDecodeData, 1, OUT, OUTS, OUTS + 4, OUTS + 8), 0x80630002u);
    EXPECT_EQ(rd32(OUTS), 0u);
    EXPECT_EQ(rd32(OUTS + 4), 0u);
}

}  // namespace
}  // namespace media_atrac_decoder_unit_test

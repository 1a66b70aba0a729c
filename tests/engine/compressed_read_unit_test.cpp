// The compressed-read decoder against a test encoder that writes canonical codes first bit first
// into 32-bit little-endian words from bit 0 up, read through a file slot and from memory.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include "game/engine/engine.h"
#include "game/platform/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"

namespace engine_compressed_read_unit_test {
namespace {

namespace {
constexpr u32 READER = 0x09000000u;  // the decoder record (FileHandle + 4)
constexpr u32 TABLE = 0x09001000u;
constexpr u32 SOURCE = 0x09010000u;
constexpr u32 OUT = 0x09100000u;

// A code assignment: the bytes in code order and each one's length.
struct Code {
    std::vector<u8> order;   // bytes, shortest codes first
    std::vector<u32> length; // per entry of `order`
};

// Lengths 2, 3, 4, then 125 of 8, 8 of 9 and 120 of 11: a complete code over all 256 bytes.
Code mixed_code() {
    Code c;
    for (u32 i = 0; i < 256; ++i) c.order.push_back((u8)((i * 37 + 11) & 0xFF));
    c.length = {2, 3, 4};
    c.length.insert(c.length.end(), 125, 8);
    c.length.insert(c.length.end(), 8, 9);
    c.length.insert(c.length.end(), 120, 11);
    return c;
}

// The 308-byte header and the bit stream of `data` under code `c`.
std::vector<u8> encode(const Code& c, const std::vector<u8>& data, u32 spare_word = 0) {
    std::vector<u8> out(308, 0);
    u32 counts[11] = {};
    for (u32 len : c.length) ++counts[len - 1];
    for (u32 i = 0; i < 11; ++i) std::memcpy(&out[8 + 4 * i], &counts[i], 4);
    for (size_t i = 0; i < c.order.size(); ++i) out[307 - i] = c.order[i];
    std::memcpy(&out[4], &spare_word, 4);
    // Canonical codes in order.
    std::map<u8, std::pair<u32, u32>> code_of;  // byte -> (code, length)
    u32 code = 0, prev = c.length.empty() ? 0 : c.length[0];
    for (size_t i = 0; i < c.order.size(); ++i) {
        if (i > 0) {
            ++code;
            code <<= c.length[i] - prev;
        }
        prev = c.length[i];
        code_of[c.order[i]] = {code, c.length[i]};
    }
    std::vector<u32> words;
    u32 bit = 0;
    for (u8 b : data) {
        const auto [cd, len] = code_of.at(b);
        for (u32 k = len; k-- > 0;) {  // first code bit first
            if (bit % 32 == 0) words.push_back(0);
            words.back() |= ((cd >> k) & 1u) << (bit % 32);
            ++bit;
        }
    }
    const u32 size = (u32)words.size() * 4;
    std::memcpy(&out[0], &size, 4);
    for (u32 w : words) out.insert(out.end(), (const u8*)&w, (const u8*)&w + 4);
    return out;
}

std::vector<u8> sample(const Code& c, u32 n) {
    std::vector<u8> v;
    u32 x = 12345;
    for (u32 i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Mostly the short codes, now and then any byte.
        const u32 pick = (x >> 16) % 16;
        v.push_back(pick < 8 ? c.order[pick % 4] : c.order[(x >> 8) % 256]);
    }
    return v;
}

// The decoder reads its file through the file layer's slot reads, on a handle opened direct, so
// that every read the decoder asks of the slot reaches the system (memory_file counts them).
class Decoder : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        guest_fill(READER, 0x5A, 352);
        wr32(READER + 316, TABLE);
    }
    // Opens `file` (the file served before is closed) and the decoder on its slot: the slot.
    u32 open_slot(const std::vector<u8>& file) {
        if (slot_ != NO_SLOT) memory_file::close(ctx, slot_);
        slot_ = memory_file::open(ctx, "PACKED.BIN", file, true);
        EXPECT_LT(slot_, 3u);
        gcall<entry::codec_open>(ctx, READER, slot_);
        return slot_;
    }
    static constexpr u32 NO_SLOT = 3;
    u32 slot_ = NO_SLOT;
    std::vector<u8> read(u32 n, u32* got = nullptr) {
        guest_fill(OUT, 0xEE, n + 16);
        const u32 r = gcall<entry::codec_read>(ctx, READER, OUT, n);
        if (got) *got = r;
        return stream_test::bytes_at(OUT, r);
    }
};
}  // namespace

TEST_F(Decoder, DecodesThroughTheFileSlotInReadsOfAnySize) {
    const Code c = mixed_code();
    const std::vector<u8> data = sample(c, 5000);
    const u32 slot = open_slot(encode(c, data, 0xABCD));
    EXPECT_EQ(rd32(READER + 0), 0u);
    EXPECT_EQ(rd32(READER + 4), slot);
    EXPECT_EQ(rd32(READER + 12), 0xABCDu);
    EXPECT_EQ(rd8(READER + 348), 0u);
    std::vector<u8> got;
    for (u32 step : {1u, 7u, 100u, 3u, 4889u}) {
        u32 n = 0;
        const std::vector<u8> part = read(step, &n);
        EXPECT_EQ(n, step);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(rd8(OUT + 4889), 0xEEu);  // nothing past the bytes asked for

    // A reset starts over at the first bit (the slot is read on from where it is, so point it back).
    ASSERT_EQ(gcall<entry::slot_seek>(ctx, slot, 308u), 1u);
    gcall<entry::codec_reset>(ctx, READER);
    EXPECT_EQ(read(5000), data);
}

TEST_F(Decoder, DecodesFromMemoryAndFetchesNoMoreThanTheStreamHolds) {
    const Code c = mixed_code();
    const std::vector<u8> data = sample(c, 777);
    const std::vector<u8> file = encode(c, data);
    open_slot(file);
    const u32 size = rd32(READER + 8);
    put_bytes(SOURCE, file.data() + 308, size);
    guest_fill(SOURCE + size, 0xFF, 64);  // not part of the stream
    wr32(READER + 0, SOURCE);
    const u32 raw_before = memory_file::g_reads;
    EXPECT_EQ(read(777), data);
    EXPECT_EQ(memory_file::g_reads, raw_before);
    // Asking for more: the zero bits that fill the stream's last word may still decode, but no
    // code is taken from past the stream's end, and the bytes after it are never fetched.
    u32 n = 0;
    read(4000, &n);
    EXPECT_LT(n, 16u);
    EXPECT_LE(rd32(READER + 0), SOURCE + size);
    u32 again = 1;
    read(10, &again);
    EXPECT_EQ(again, 0u) << "a used-up stream stays used up";
}

// A file that ends before the stream size its header gives: the decoder stops where the file
// does, and says how little it can still produce.
TEST_F(Decoder, StreamCutShortByItsFileEndsTheDecode) {
    const Code c = mixed_code();
    const std::vector<u8> data = sample(c, 3000);
    std::vector<u8> file = encode(c, data);
    const u32 real = (u32)file.size() - 308;
    const u32 claimed = real + 4000;
    std::memcpy(&file[0], &claimed, 4);
    open_slot(file);
    // Before the first code: at most every stream bit a byte of the shortest code (2 bits).
    EXPECT_EQ(codec_output_most(READER), claimed * 8 / 2);
    u32 n = 0;
    const std::vector<u8> got = read(100000, &n);
    ASSERT_GE(n, data.size());
    EXPECT_LT(n, data.size() + 16);
    EXPECT_EQ(std::vector<u8>(got.begin(), got.begin() + (long)data.size()), data);
    EXPECT_EQ(rd32(READER + 8), real) << "the stream now ends where its file did";
    EXPECT_LT(codec_output_most(READER), 16u);
    const u32 raw = memory_file::g_reads;
    read(100, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(memory_file::g_reads, raw) << "nothing more is asked of the file";
}

TEST_F(Decoder, AllEightBitCodesAndASingleByteStream) {
    Code c;
    for (u32 i = 0; i < 256; ++i) c.order.push_back((u8)(255 - i)), c.length.push_back(8);
    std::vector<u8> data;
    for (u32 i = 0; i < 1024; ++i) data.push_back((u8)(i * 7));
    open_slot(encode(c, data));
    EXPECT_EQ(read(1024), data);
    // The table: every entry holds (length, byte, 0, 0).
    for (u32 i = 0; i < 2048; ++i) EXPECT_EQ(rd32(TABLE + 4 * i) & 0xFFFF00FFu, 8u) << i;
}

TEST_F(Decoder, MissingCodesEndTheReadWithTheBytesSoFar) {
    // Only one code ("0" -> 'A'): a 1 bit has no code.
    Code c;
    c.order = {'A'};
    c.length = {1};
    std::vector<u8> file = encode(c, std::vector<u8>(5, 'A'));
    file[308] |= 0x40;  // the seventh bit is a 1
    open_slot(file);
    EXPECT_EQ(rd32(TABLE + 0), (u32)'A' << 8 | 1u);
    EXPECT_EQ(rd32(TABLE + 4), 0xFFu);  // filled as missing before the build
    u32 n = 0;
    EXPECT_EQ(read(20, &n), std::vector<u8>(6, 'A'));
    EXPECT_EQ(n, 6u);
}

TEST_F(Decoder, HostileHeadersBuildABoundedTable) {
    // A count far beyond the code space at length 1, and more codes than byte values: the build
    // stops when the code space is full, and codes beyond the 256th byte read as missing.
    std::vector<u8> header(308, 0);
    const u32 huge = 0xFFFFFFFFu;
    std::memcpy(&header[8], &huge, 4);
    for (u32 i = 0; i < 256; ++i) header[307 - i] = (u8)i;
    guest_fill(TABLE + 2048 * 4, 0x5A, 4);
    open_slot(header);
    EXPECT_EQ(rd32(TABLE + 0), 1u);              // code "0": byte 0
    EXPECT_EQ(rd32(TABLE + 4), 1u | 1u << 8);    // code "1": byte 1
    EXPECT_EQ(rd32(TABLE + 2048 * 4), 0x5A5A5A5Au);  // nothing written past the table

    // 4096 codes of length 11 claimed: the first 2048 fill the space, bytes run out after 256.
    std::vector<u8> h2(308, 0);
    const u32 many = 4096;
    std::memcpy(&h2[8 + 40], &many, 4);
    for (u32 i = 0; i < 256; ++i) h2[307 - i] = (u8)i;
    guest_fill(TABLE, 0, 2048 * 4 + 4);
    open_slot(h2);
    u32 missing = 0;
    for (u32 i = 0; i < 2048; ++i) missing += (rd32(TABLE + 4 * i) & 0xFF) == 0xFF ? 1 : 0;
    EXPECT_EQ(missing, 2048u - 256u);
    EXPECT_EQ(rd32(TABLE + 2048 * 4), 0u);
    // Its stream is empty: nothing decodes, however the zero words behind it would read.
    u32 n = 1;
    EXPECT_EQ(read(10, &n), std::vector<u8>{});
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(codec_output_most(READER), 0u);
}

}  // namespace
}  // namespace engine_compressed_read_unit_test

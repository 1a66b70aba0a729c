// The network bit buffer, MD5 digests and the memory write stream's fixed-capacity rules.
#include <gtest/gtest.h>
#include "tests/engine/stream_fixture.h"

namespace engine_bits_digest_unit_test {
namespace {

using namespace stream_test;
using Bytes = std::vector<u8>;

namespace {
constexpr u32 BB = 0x09000000u;    // a bit buffer record
constexpr u32 DATA = 0x09001000u;  // its bytes

// A writer over DATA with `cap` bytes, cleared.
void writer(CpuContext& ctx, u32 cap) {
    // The capacity is at +8 and the data address at +12. The fill runs 8 bytes past the capacity,
    // so a write beyond the end shows up as a changed 0xEE.
    wr32(BB + 8, cap);
    wr32(BB + 12, DATA);
    guest_fill(DATA, 0xEE, cap + 8);
    gcall<entry::bitbuf_clear>(ctx, BB);
}
// The record's first word: bits written so far for a writer, bits still unread for a reader.
u32 bits(u32 b) { return rd32(b); }
}  // namespace

TEST_F(StreamFixture, BitBufferPacksMostSignificantBitFirst) {
    writer(ctx, 4);
    EXPECT_EQ(rd32(DATA), 0u);
    EXPECT_EQ(rd8(DATA + 4), 0xEEu);  // cleared to its capacity only
    // 5 in three bits is 101, and seven ones follow: 1011 1111 11, padded with zeros to BF C0.
    gcall<entry::bitbuf_write_bits>(ctx, BB, 5u, 3u);
    gcall<entry::bitbuf_write_bits>(ctx, BB, 0xFFFFFF7Fu, 7u);  // only the low 7 bits count
    EXPECT_EQ(stream_test::bytes_at(DATA, 2), (Bytes{0xBF, 0xC0}));
    gcall<entry::bitbuf_get_bytes>(ctx, BB, 0x09000100u, 0x09000104u);
    EXPECT_EQ(rd32(0x09000100u), DATA);
    // 10 bits are reported as 2 bytes, a started byte counting as a whole one.
    EXPECT_EQ(rd32(0x09000104u), 2u);

    // Refused: a 0-bit write, and anything past the capacity (32 bits here).
    gcall<entry::bitbuf_write_bits>(ctx, BB, 1u, 0u);
    EXPECT_EQ(bits(BB), 10u);
    // 10 + 23 = 33 bits is one too many, and the write is dropped whole, not cut to fit. The 22
    // bits that follow reach 32 exactly.
    gcall<entry::bitbuf_write_bits>(ctx, BB, 0xFFFFFFFFu, 23u);
    EXPECT_EQ(bits(BB), 10u);
    EXPECT_EQ(rd8(DATA + 4), 0xEEu);
    gcall<entry::bitbuf_write_bits>(ctx, BB, 0x3FFFFFu, 22u);
    EXPECT_EQ(bits(BB), 32u);
    EXPECT_EQ(rd32(DATA), 0xFFFFFFBFu);  // bytes BF FF FF FF
    gcall<entry::bitbuf_set_byte>(ctx, BB, 4u, 0x12u);  // outside: refused
    EXPECT_EQ(rd8(DATA + 4), 0xEEu);

    // Counts above 32 act as 32; a zero byte at a byte boundary still counts its 8 bits.
    writer(ctx, 16);
    // The length is given in bytes: 1 puts the write position at bit 8, so the eight zero bits
    // bring it to 16.
    gcall<entry::bitbuf_set_length>(ctx, BB, 1u);
    gcall<entry::bitbuf_write_bits>(ctx, BB, 0u, 8u);
    EXPECT_EQ(bits(BB), 16u);
    gcall<entry::bitbuf_write_bits>(ctx, BB, 0x80000001u, 40u);
    // 16 + 32 = 48, not 16 + 40.
    EXPECT_EQ(bits(BB), 48u);
    gcall<entry::bitbuf_set_byte>(ctx, BB, 0u, 0x5Au);
    EXPECT_EQ(stream_test::bytes_at(DATA, 7), (Bytes{0x5A, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00}));
}

TEST_F(StreamFixture, BitBufferReaderConsumesFromTheFront) {
    put_bytes(DATA, "\xBF\xC0", 2);
    gcall<entry::bitbuf_attach>(ctx, BB, DATA, 2u);
    // A peek leaves the position alone, so the read after it returns the same 5.
    EXPECT_EQ(gcall<entry::bitbuf_peek_bits>(ctx, BB, 3u), 5u);
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 3u), 5u);
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 0u), 0u);  // consumes nothing
    EXPECT_EQ(bits(BB), 13u);
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 7u), 127u);
    // A read of more bits than are left returns 0 and also discards the remaining 6. The count of
    // consumed bits at +4 stays at 10, and the 0 looks just like a real zero value.
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 7u), 0u);  // 6 left
    EXPECT_EQ(bits(BB), 0u);
    EXPECT_EQ(rd32(BB + 4), 10u);

    put_bytes(DATA, "\x12\x34\x56\x78\x9A", 5);
    gcall<entry::bitbuf_attach>(ctx, BB, DATA, 5u);
    // The reads cross byte boundaries: 4 bits give 1, the next 32 give 23456789, and the last 4
    // give A, which uses up all 40.
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 4u), 1u);
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 99u), 0x23456789u);  // as 32
    EXPECT_EQ(gcall<entry::bitbuf_read_bits>(ctx, BB, 4u), 0xAu);
}

// ---- MD5 ---------------------------------------------------------------------------------------------
namespace {
std::string hex(u32 addr) {
    std::string s;
    char b[3];
    for (u32 i = 0; i < 16; ++i) std::snprintf(b, sizeof b, "%02x", rd8(addr + i)), s += b;
    return s;
}
constexpr u32 MSG = 0x09010000u, DIGEST = 0x09000300u, MD5CTX = 0x09000400u;
}  // namespace

TEST_F(StreamFixture, Md5MatchesTheRfcTestSuiteAndPaddingBranches) {
    // The digest code takes its padding from this guest table, so it must be filled before the
    // first digest: one 0x80 byte, then zeros.
    Bytes pad(64, 0);
    pad[0] = 0x80;
    put_bytes(entry::md5_padding, pad.data(), 64);
    // Lengths 55 to 64 sit around the padding branch. 55 bytes plus the 0x80 byte and the 8-byte
    // bit length fill one 64-byte block exactly; with 56 the length no longer fits and a second
    // block is needed.
    const struct {
        std::string msg;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const auto& c : cases) {
        put_bytes(MSG, c.msg.data(), (u32)c.msg.size());
        gcall<entry::md5_buffer>(ctx, MSG, (u32)c.msg.size(), DIGEST);
        EXPECT_EQ(hex(DIGEST), c.digest) << c.msg.size();
        // Split at every few bytes: the same digest, and the context reads as zeros after.
        for (u32 step : {1u, 3u, 17u, 64u}) {
            gcall<entry::md5_init>(ctx, MD5CTX);
            // An update of 0 bytes must leave the state as it was.
            gcall<entry::md5_update>(ctx, MD5CTX, MSG, 0u);
            for (u32 at = 0; at < c.msg.size(); at += step)
                gcall<entry::md5_update>(ctx, MD5CTX, MSG + at, std::min<u32>(step, (u32)c.msg.size() - at));
            // Written 0x20 further on, so the digest from md5_buffer stays at DIGEST for the
            // comparison after the loop.
            gcall<entry::md5_final>(ctx, MD5CTX, DIGEST + 0x20);
            EXPECT_EQ(hex(DIGEST + 0x20), c.digest) << c.msg.size() << " by " << step;
            // 88 bytes is the whole context: 16 of state, 8 of bit count and a 64-byte block
            // buffer.
            EXPECT_EQ(stream_test::bytes_at(MD5CTX, 88), Bytes(88, 0));
        }
    }
    EXPECT_EQ(gcall<entry::md5_digest_equal>(ctx, DIGEST, DIGEST + 0x20), 1u);
    // Flips one bit in the last of the 16 bytes, so a comparison that stopped early would still
    // report equal.
    wr8(DIGEST + 15, rd8(DIGEST + 15) ^ 1);
    EXPECT_EQ(gcall<entry::md5_digest_equal>(ctx, DIGEST, DIGEST + 0x20), 0u);
}

// ---- Memory write stream (fields set as the constructor leaves them) -------------------------------------
namespace {
constexpr u32 MW = 0x09000800u, MWBUF = 0x09002000u;
// Builds the stream record by hand over MWBUF. The table entries and the header text must be in
// place before the reset at the end, which with 1 as its argument writes the 8-byte header into
// the buffer.
void memwriter_over(CpuContext& ctx, u32 cap) {
    put_table(entry::memwriter_vtable, {{2, entry::memwriter_write}});
    wr32(entry::memwriter_vtable + 48, entry::memwriter_reserve);
    guest_write_bytes(entry::memwriter_header, "HDR-0001", 8);
    wr32(MW, entry::memwriter_vtable);
    for (u32 off = 4; off < 36; off += 4) wr32(MW + off, 0);
    set(MW, memwriter::base, MWBUF);
    set(MW, memwriter::write_cursor, MWBUF);
    set(MW, memwriter::capacity, cap);
    set(MW, memwriter::bytes_free, cap);
    gcall<entry::memwriter_reset>(ctx, MW, 1u);
}
}  // namespace

TEST_F(StreamFixture, MemoryWriteStreamIsAllOrNothingWithinItsCapacity) {
    memwriter_over(ctx, 8);  // exactly the header
    EXPECT_EQ(stream_test::bytes_at(MWBUF, 8), (Bytes{'H', 'D', 'R', '-', '0', '0', '0', '1'}));
    // The header has used up all 8 bytes, so even one more is refused and the size stays at 8.
    EXPECT_EQ(gcall<entry::memwriter_write>(ctx, MW, MSG, 1u), 0u);
    EXPECT_EQ(gcall<entry::memwriter_size>(ctx, MW), 8u);

    memwriter_over(ctx, 24);
    put_bytes(MSG, "0123456789ABCDEFGHIJ", 20);
    // 24 less the header leaves 16 free, so 17 bytes are refused whole. The 4 and 12 bytes written
    // below then fill the space exactly.
    EXPECT_EQ(gcall<entry::memwriter_write>(ctx, MW, MSG, 17u), 0u);
    EXPECT_EQ(gcall<entry::memwriter_reserve>(ctx, MW, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(gcall<entry::memwriter_write_reserved>(ctx, MW, MSG, 4u), 1u);
    EXPECT_EQ(gcall<entry::memwriter_write>(ctx, MW, MSG + 4, 12u), 1u);  // exactly the free space
    EXPECT_EQ(get(MW, memwriter::bytes_free), 0u);
    // The last two arguments are length and offset: 20 + 4 = 24 just fits, and "GHIJ" replaces
    // "CDEF" at the end. Offset 21 would end at 25. In the wrapping case 0xFFFFFFF8 + 0x10 comes
    // to 8 in 32 bits, which would pass a plain check of the sum.
    EXPECT_EQ(gcall<entry::memwriter_write_at>(ctx, MW, MSG + 16, 4u, 20u), 1u);
    EXPECT_EQ(gcall<entry::memwriter_write_at>(ctx, MW, MSG, 4u, 21u), 0u);       // past the capacity
    EXPECT_EQ(gcall<entry::memwriter_write_at>(ctx, MW, MSG, 0x10u, 0xFFFFFFF8u), 0u);  // wrapping range
    EXPECT_EQ(rd32(MWBUF + 24), 0u);
    gcall<entry::memwriter_rewind>(ctx, MW);
    // The zeros end the string that get_string reads back, since the stream stores no terminator.
    guest_fill(MSG + 0x100, 0, 64);
    gcall<entry::memwriter_read_skip>(ctx, MW, 8u);
    gcall<entry::memwriter_read>(ctx, MW, MSG + 0x100, 17u);  // 16 are there
    EXPECT_EQ(get_string(MSG + 0x100), "0123456789ABGHIJ");
    // The skipped header counts as read: 8 + 16 = 24. The 17th byte asked for is not counted.
    EXPECT_EQ(gcall<entry::memwriter_bytes_read>(ctx, MW), 24u);
    EXPECT_EQ(get(MW, memwriter::bytes_left), 0u);

    gcall<entry::memwriter_reset>(ctx, MW, 0u);  // empty, without the header
    EXPECT_EQ(gcall<entry::memwriter_size>(ctx, MW), 0u);
    EXPECT_EQ(gcall<entry::stream_used_bytes>(ctx, MW), 0u);
}

}  // namespace
}  // namespace engine_bits_digest_unit_test

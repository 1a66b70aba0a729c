// The engine's binary streams on guest memory: typed helpers and their copies at every entry,
// the on-stream string format, MemStream bounds, chunk sequences, and the cursor, counting,
// forwarding and file streams.
#include <gtest/gtest.h>
#include <map>
#include "game/platform/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"

namespace engine_streams_unit_test {
namespace {

using namespace stream_test;
using Bytes = std::vector<u8>;

namespace {
// Reads the field at its MemStream place, so it suits MemStream records alone; moved reads the
// stream base and works for the other stream classes too.
u32 pos(u32 s) { return get(s, memstream::position); }
u32 moved(u32 s) { return get(s, stream_base::transferred); }
}  // namespace

// ---- Typed helpers ---------------------------------------------------------------------------------
TEST_F(StreamFixture, TypedValuesRoundTripThroughMemStreamAsRawLittleEndianBytes) {
    make_memstream(STREAM, BUF, 256);
    EXPECT_EQ(gcall<entry::stream_write_u32>(ctx, STREAM, 0x12345678u), STREAM);
    // The helpers take a full register and store its low part: two bytes here, and 0x1AB below
    // leaves 0xAB.
    gcall<entry::stream_write_u16>(ctx, STREAM, 0xFFFFFFFFu);  // -1 as a short
    gcall<entry::stream_write_u8>(ctx, STREAM, 0x1ABu);
    gcall<entry::stream_write_f32>(ctx, STREAM, 1.5f);
    // Placed ahead of time for the boolean read at the end. The writes below stop at 99, so they
    // leave byte 100 alone.
    put_bytes(BUF + 100, "\x80", 1);
    // The four values take 4 + 2 + 1 + 4 = 11 bytes with no padding between them, so the float
    // starts at the odd offset 7. 1.5f is 0x3FC00000, stored low byte first.
    EXPECT_EQ(bytes_at(BUF, 11), (Bytes{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xAB, 0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(moved(STREAM), 11u);

    // The values 0.25 to 8.25 are exact in a float, so they can be compared for equality later.
    // Each of the four writers starts from VALUE, so each stored vector begins again at 0.25.
    for (u32 i = 0; i < 9; ++i) put_float(VALUE + 4 * i, (float)i + 0.25f);
    gcall<entry::stream_write_vec3>(ctx, STREAM, VALUE);
    gcall<entry::stream_write_vec4_f32>(ctx, STREAM, VALUE);
    gcall<entry::stream_write_f32_array_b>(ctx, STREAM, VALUE);
    gcall<entry::stream_write_f32_array>(ctx, STREAM, VALUE);
    EXPECT_EQ(pos(STREAM), 11u + 4 * (3 + 4 + 6 + 9));

    set(STREAM, memstream::position, 0u);
    const u32 out = VALUE + 0x100;
    gcall<entry::stream_read_u32>(ctx, STREAM, out);
    gcall<entry::stream_read_u16>(ctx, STREAM, out + 4);
    gcall<entry::stream_read_u8>(ctx, STREAM, out + 6);
    // The word reader fetches the float here; the raw bits are moved, so they still read as 1.5f.
    gcall<entry::stream_read_u32>(ctx, STREAM, out + 8);
    EXPECT_EQ(rd32(out), 0x12345678u);
    EXPECT_EQ(rd16(out + 4), 0xFFFFu);
    EXPECT_EQ(rd8(out + 6), 0xABu);
    EXPECT_EQ(rdf(out + 8), 1.5f);
    // The readers have to stay in the order of the writes above, since each one goes on where the
    // last stopped. The counts 3, 4, 6 and 9 are those the writers stored.
    const struct {
        const GuestEntry& fn;
        u32 floats;
    } vectors[] = {{entry::stream_read_vec3, 3}, {entry::stream_read_vec4, 4}, {entry::stream_read_word_loop, 6},
                   {entry::stream_read_f32_array, 9}};
    for (const auto& v : vectors) {
        // Clearing the target lets the check after the loop see a reader that stores one float too
        // many. The longest vector is 36 bytes, so the word after it still lies within the 64.
        guest_fill(out, 0, 64);
        gcall_addr(ctx, v.fn, STREAM, out);
        for (u32 i = 0; i < v.floats; ++i) EXPECT_EQ(rdf(out + 4 * i), (float)i + 0.25f) << v.floats;
        EXPECT_EQ(rd32(out + 4 * v.floats), 0u) << v.floats;
    }
    EXPECT_EQ(pos(STREAM), 11u + 4 * (3 + 4 + 6 + 9));

    // A stored byte 0x80 reads back as the boolean 1.
    set(STREAM, memstream::position, 100u);
    // The preset 7 differs from both booleans, so the 1 has to come from the reader.
    wr8(out, 7);
    gcall<entry::stream_read_bool>(ctx, STREAM, out);
    EXPECT_EQ(rd8(out), 1u);
}

// Every copy of a helper, reached through its own address, moves the same bytes.
TEST_F(StreamFixture, EveryHelperCopyWorksAtItsOwnEntry) {
    // Each row gives an entry address, the number of bytes it moves and its direction. Calling by
    // address tests each copy itself and not one shared entry.
    const struct {
        u32 addr;
        u32 width;
        bool write;
    } copies[] = {
        {0x088425D4u, 4, false}, {0x08842648u, 4, false}, {0x088426BCu, 4, false}, {0x0884260Cu, 4, true},
        {0x08842680u, 4, true},  {0x08842730u, 2, false}, {0x088427A8u, 2, false}, {0x08842990u, 2, false},
        {0x08842768u, 2, true},  {0x088427E0u, 2, true},  {0x088429C8u, 2, true},  {0x08842820u, 1, false},
        {0x08842898u, 1, false}, {0x08842858u, 1, true},  {0x088428D0u, 1, true},  {0x08842954u, 1, true},
    };
    for (const auto& c : copies) {
        make_memstream(STREAM, BUF, 16);
        put_words(BUF, {0xA1B2C3D4u, 0});
        // Cleared so that a narrow reader leaves 0 above its width, which the masked comparison
        // below relies on.
        wr32(VALUE, 0);
        // The second argument is the value itself for a writer and the target address for a
        // reader.
        EXPECT_EQ(call_at(c.addr, {STREAM, c.write ? 0x11223344u : VALUE}), STREAM) << std::hex << c.addr;
        EXPECT_EQ(pos(STREAM), c.width) << std::hex << c.addr;
        if (c.write) {
            const Bytes all{0x44, 0x33, 0x22, 0x11};
            EXPECT_EQ(bytes_at(BUF, c.width), Bytes(all.begin(), all.begin() + c.width)) << std::hex << c.addr;
        } else {
            // The mask keeps the low bytes: width 2 gives 0xFFFF and so 0xC3D4. Width 4 has its
            // own branch because shifting a 32-bit one by 32 is undefined.
            EXPECT_EQ(rd32(VALUE), 0xA1B2C3D4u & (c.width == 4 ? 0xFFFFFFFFu : (1u << (8 * c.width)) - 1)) << std::hex << c.addr;
        }
    }
    // The vector copies.
    for (u32 addr : {0x08842A64u, 0x08842AB0u, 0x08842B48u, 0x08842F00u}) {
        make_memstream(STREAM, BUF, 64);
        EXPECT_EQ(call_at(addr, {STREAM, VALUE}), STREAM);
        // The list mixes copies of three and four floats, so 12 or 16 bytes moved is accepted
        // without checking which belongs to which address.
        EXPECT_TRUE(pos(STREAM) == 12 || pos(STREAM) == 16) << std::hex << addr;
    }
    for (u32 addr : {0x08842AFCu, 0x08842BC8u, 0x08842B88u, 0x08842F40u}) {
        make_memstream(STREAM, BUF, 64);
        call_at(addr, {STREAM, VALUE});
        EXPECT_TRUE(pos(STREAM) == 12 || pos(STREAM) == 16) << std::hex << addr;
    }
}

TEST_F(StreamFixture, ByteFillSkipAndWordThroughALocal) {
    make_memstream(STREAM, BUF, 16);
    guest_fill(BUF, 0, 16);
    // A count of 0 must leave the stream where it is.
    gcall<entry::stream_write_bytes>(ctx, STREAM, 0u, 0x55u);
    EXPECT_EQ(pos(STREAM), 0u);
    // The fill value is cut to its low byte, 0xFF. The fourth byte is still 0, which shows that
    // the fill stopped after three.
    gcall<entry::stream_write_bytes>(ctx, STREAM, 3u, 0x1FFu);
    EXPECT_EQ(bytes_at(BUF, 4), (Bytes{0xFF, 0xFF, 0xFF, 0x00}));
    gcall<entry::stream_slot3_if_nonzero>(ctx, STREAM, 0u);
    EXPECT_EQ(moved(STREAM), 3u);
    // A skip of 1 byte takes the position from 3 to 4, so the word below is stored at offset 4 and
    // read back from there.
    gcall<entry::stream_slot3_if_nonzero>(ctx, STREAM, 1u);
    EXPECT_EQ(pos(STREAM), 4u);
    wr32(VALUE, 0xCAFEF00Du);
    gcall<entry::stream_write_u32_via_ptr>(ctx, STREAM, VALUE);
    set(STREAM, memstream::position, 4u);
    gcall<entry::stream_read_u32_via_local>(ctx, STREAM, VALUE + 4);
    EXPECT_EQ(rd32(VALUE + 4), 0xCAFEF00Du);
}

// The one-value readers host code uses: each width through its typed reader, then a stream with
// nothing left: a fresh word reads as its preset, a caller's word keeps what it held.
TEST_F(StreamFixture, OneValueReadersAndADryStream) {
    // The capacity is exactly what the readers below take: two words, a half and four single
    // bytes, 8 + 2 + 4 = 14. The stream is therefore dry when the second group starts.
    make_memstream(STREAM, BUF, 14);
    put_words(BUF, {0xA1B2C3D4u, f2u(-2.5f)});
    put_bytes(BUF + 8, "\x34\x12\x9C\x80\x00\x07", 6);
    EXPECT_EQ(stream_word(ctx, STREAM), 0xA1B2C3D4u);
    EXPECT_EQ(stream_float(ctx, STREAM), -2.5f);
    EXPECT_EQ(stream_half(ctx, STREAM), 0x1234u);
    EXPECT_EQ(stream_byte(ctx, STREAM), 0x9Cu);
    EXPECT_EQ(stream_flag(ctx, STREAM), 1u) << "a non-zero byte is the flag 1";
    EXPECT_EQ(stream_flag(ctx, STREAM), 0u);
    EXPECT_EQ(stream_byte_in(ctx, STREAM, VALUE), 7u);
    EXPECT_EQ(moved(STREAM), 14u);

    // The stream refuses this read, so the result is the preset, 0 unless the caller gives
    // another. A caller therefore can't tell a stored 0 from a dry stream by the value alone.
    EXPECT_EQ(stream_word(ctx, STREAM), 0u);
    EXPECT_EQ(stream_word(ctx, STREAM, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(stream_half(ctx, STREAM), 0u);
    wr32(VALUE, 0x5A5A5A5Au);
    EXPECT_EQ(stream_word_in(ctx, STREAM, VALUE), 0x5A5A5A5Au);
    // With a preset, the caller's word is set to it before the read. The failed read leaves it
    // there, so 9 is both the result and what VALUE holds afterwards.
    EXPECT_EQ(stream_word_in(ctx, STREAM, VALUE, 9u), 9u);
    EXPECT_EQ(rd32(VALUE), 9u);

    // Through the read operation itself: whether the four bytes came.
    make_memstream(STREAM, BUF, 6);
    // Starts at a value the stream does not hold, so the next check proves that the word was
    // really stored.
    u32 w = 1;
    EXPECT_TRUE(stream_slot_word(ctx, STREAM, w));
    EXPECT_EQ(w, 0xA1B2C3D4u);
    EXPECT_FALSE(stream_slot_word(ctx, STREAM, w)) << "two bytes left";
}

// ---- Strings -----------------------------------------------------------------------------------------
TEST_F(StreamFixture, PaddedStringsHaveTheirOnStreamForm) {
    // The terminator always goes on the stream, so "abcd" grows from 4 bytes to 8 and the empty
    // string takes 4 zeros. A null record has its own 4-byte form, with 0xFF in the middle, and so
    // stays distinct from an empty string.
    const struct {
        const char* text;  // null: a null string record
        Bytes bytes;
    } cases[] = {
        {"abc", {0x61, 0x62, 0x63, 0x00}},
        {"abcd", {0x61, 0x62, 0x63, 0x64, 0x00, 0x00, 0x00, 0x00}},
        {"", {0x00, 0x00, 0x00, 0x00}},
        {nullptr, {0x00, 0xFF, 0xFF, 0x00}},
    };
    for (const auto& c : cases) {
        make_memstream(STREAM, BUF, 64);
        // The filler shows that the terminator and padding are really written and are not zeros
        // left in the buffer.
        guest_fill(BUF, 0xEE, 64);
        const u32 text = VALUE + 0x80;
        if (c.text) put_string(text, c.text);
        const u32 len = c.text ? (u32)std::strlen(c.text) : 0;
        put_words(VALUE, {c.text ? text : 0u, len, c.text ? len + 1 : 0u});
        EXPECT_EQ(gcall<entry::stream_write_string_padded>(ctx, STREAM, VALUE), STREAM);
        EXPECT_EQ(pos(STREAM), (u32)c.bytes.size()) << (c.text ? c.text : "null");
        EXPECT_EQ(bytes_at(BUF, (u32)c.bytes.size()), c.bytes) << (c.text ? c.text : "null");
    }
}

TEST_F(StreamFixture, CStringReaderCutsLongStringsAndStaysInStep) {
    // The limit is rounded down to a multiple of 4, with 4 as the least, and includes the
    // terminator: 8 keeps 7 characters, and 7 keeps 3. A text that is cut is still consumed to its
    // padded end, 12 bytes for "abcdefgh", so the next read starts at the right place.
    const struct {
        std::string stored;  // bytes on the stream, then a marker word
        u32 max;
        // Result of the reader: 1 if the whole string with its terminator fitted, 0 if it was cut
        // or the stream ended first.
        u32 fitted;
        std::string text;
        u32 consumed;
    } cases[] = {
        {std::string("abc\0", 4), 16, 1, "abc", 4},
        {std::string("abcdefg\0", 8), 8, 1, "abcdefg", 8},
        {std::string("abcdefgh\0\0\0\0", 12), 8, 0, "abcdefg", 12},
        {std::string("abcdefghij\0\0", 12), 7, 0, "abc", 12},   // 7 acts as 4
        {std::string("abcdefghij\0\0", 12), 0, 0, "abc", 12},   // below 4 acts as 4
        {std::string("", 0), 64, 0, "", 0},                      // nothing left on the stream
    };
    for (const auto& c : cases) {
        // The explicit lengths in the table keep the embedded zeros, so size() counts the padding
        // too and the stream ends right after the string.
        const u32 n = (u32)c.stored.size();
        make_memstream(STREAM, BUF, n);
        put_bytes(BUF, c.stored.data(), n);
        // No zero is left in the target, so the terminator has to come from the reader, even when
        // the stream is empty.
        guest_fill(VALUE, 0x77, 64);
        EXPECT_EQ(gcall<entry::stream_read_cstring>(ctx, STREAM, VALUE, c.max), c.fitted) << c.text;
        EXPECT_EQ(get_string(VALUE, 64), c.text);
        EXPECT_EQ(pos(STREAM), c.consumed) << c.text;
    }
    // A stored string that never ends: the reader stops where the stream runs dry.
    make_memstream(STREAM, BUF, 64);
    guest_fill(BUF, 'x', 64);
    // The text keeps 15 characters and a terminator, yet the reader goes on looking for the end
    // through all 64 bytes.
    EXPECT_EQ(gcall<entry::stream_read_cstring>(ctx, STREAM, VALUE, 16u), 0u);
    EXPECT_EQ(get_string(VALUE, 64), "xxxxxxxxxxxxxxx");
    EXPECT_EQ(pos(STREAM), 64u);
    make_memstream(STREAM, BUF, 10);
    EXPECT_EQ(gcall<entry::stream_read_cstring>(ctx, STREAM, VALUE, 64u), 0u);
    // The reader takes whole words: two of them give 8 characters, and the third is refused with 2
    // bytes left. Those last two characters are not delivered.
    EXPECT_EQ(get_string(VALUE, 64), "xxxxxxxx");
}

// ---- MemStream ----------------------------------------------------------------------------------------
TEST_F(StreamFixture, FixedMemStreamRefusesWhatDoesNotFit) {
    make_memstream(STREAM, BUF, 8);
    EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM, 4u, VALUE), 4u);
    EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM, 4u, VALUE), 4u);
    // The two writes before this one fill the 8 bytes exactly, so the full stream refuses the
    // third and stays at 8.
    EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM, 4u, VALUE), 0u);
    EXPECT_EQ(pos(STREAM), 8u);
    // A seek has to land below the capacity. Position 8 can be reached by writing but not by
    // seeking, while 7 is accepted.
    EXPECT_EQ(gcall<entry::memstream_seek>(ctx, STREAM, 8u), 0u);
    EXPECT_EQ(gcall<entry::memstream_seek>(ctx, STREAM, 7u), 1u);
    EXPECT_EQ(pos(STREAM), 7u);

    // Sizes whose sum with the position wraps are refused like any other overrun.
    set(STREAM, memstream::position, 4u);
    const u32 before = moved(STREAM);
    // From position 4 the first two sizes wrap to 1 and 3, which a plain sum would take as
    // fitting. The 5 is the ordinary case, ending at 9 in a buffer of 8.
    for (u32 huge : {0xFFFFFFFDu, 0xFFFFFFFFu, 5u}) {
        EXPECT_EQ(gcall<entry::memstream_read>(ctx, STREAM, huge, VALUE), 0u) << huge;
        EXPECT_EQ(gcall<entry::memstream_reserve>(ctx, STREAM, huge), 0u) << huge;
        EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM, huge, VALUE), 0u) << huge;
        EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM, huge, VALUE, 4u), 0u) << huge;
        // Here the offset makes the sum wrap: 0xFFFFFFFE + 4 is 2.
        EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM, 4u, VALUE, 0xFFFFFFFEu), 0u) << huge;
    }
    EXPECT_EQ(pos(STREAM), 4u);
    // A refused call must not count as moved bytes, whichever operation refused it.
    EXPECT_EQ(moved(STREAM), before);
}

TEST_F(StreamFixture, MemStreamWriteAtPeekReserveAndReadOnly) {
    make_memstream(STREAM, BUF, 32);
    for (u32 i = 0; i < 4; ++i) gcall<entry::stream_write_u32>(ctx, STREAM, 0x10u + i);
    put_word(VALUE, 0xAABBCCDDu);
    EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM, 4u, VALUE, 0u), 4u);
    EXPECT_EQ(rd32(BUF), 0xAABBCCDDu);
    // Writing at an offset replaces stored bytes without touching the position or the transferred
    // count; both stay at the 16 of the four words.
    EXPECT_EQ(pos(STREAM), 16u);
    EXPECT_EQ(moved(STREAM), 16u);
    EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM, 4u, VALUE, 24u), 4u);  // beyond the position, inside
    EXPECT_EQ(gcall<entry::memstream_tell>(ctx, STREAM), 16u);

    set(STREAM, memstream::position, 4u);
    // Position 4 holds the second word, 0x11. Both peeks must leave the position alone, since the
    // read after them expects the same word.
    EXPECT_EQ(gcall<entry::memstream_peek_u32>(ctx, STREAM), 0x11u);
    EXPECT_EQ(pos(STREAM), 4u);
    EXPECT_EQ(gcall<entry::stream_peek_u32>(ctx, STREAM), 0x11u);  // the generic peek over the slots
    gcall<entry::stream_read_u32>(ctx, STREAM, VALUE);
    EXPECT_EQ(rd32(VALUE), 0x11u);
    // Reserving moves the position like a read, but hands over no data: 4 becomes 8 with the read
    // above and 12 here.
    EXPECT_EQ(gcall<entry::memstream_reserve>(ctx, STREAM, 4u), 4u);
    EXPECT_EQ(pos(STREAM), 12u);

    // The buffer is kept, so its first word is still 0xAABBCCDD. VALUE now holds 0x11, so a write
    // that slipped through would show up in the read below.
    make_memstream(STREAM, BUF, 32, /*read_only=*/true);
    EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM, 4u, VALUE), 0u);
    EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM, 4u, VALUE, 0u), 0u);
    EXPECT_EQ(gcall<entry::memstream_read>(ctx, STREAM, 4u, VALUE), 4u);
    EXPECT_EQ(rd32(VALUE), 0xAABBCCDDu);
}

// ---- Chunks --------------------------------------------------------------------------------------------
TEST_F(StreamFixture, ChunksWrittenThenWalkedWithAnEndTag) {
    make_memstream(STREAM, BUF, 256);
    for (u32 i = 0; i < 3; ++i) put_word(VALUE + 4 * i, 0x100u + i);
    // The header is four words: the tag, the length and the two values given here. The length is
    // not known yet and is not passed in.
    gcall<entry::chunk_begin_write>(ctx, STREAM, 0x54584554u, 7u, 9u);
    gcall<entry::memstream_write>(ctx, STREAM, 12u, VALUE);
    EXPECT_EQ(gcall<entry::chunk_end_write>(ctx, STREAM), 4u);
    gcall<entry::chunk_begin_write>(ctx, STREAM, 0x4E534253u, 1u, 2u);
    EXPECT_EQ(gcall<entry::chunk_end_write>(ctx, STREAM), 4u);
    // A zero word where a tag is expected ends the sequence.
    gcall<entry::stream_write_u32>(ctx, STREAM, 0u);
    EXPECT_EQ(pos(STREAM), 28u + 16u + 4u);
    EXPECT_EQ(get(STREAM, stream_base::chunk_state), 0);
    Bytes first = bytes_at(BUF, 16);
    // The length word counts the header as well: 16 + 12 = 28. The second chunk has no body and
    // takes 16 bytes.
    EXPECT_EQ(first, (Bytes{0x54, 0x45, 0x58, 0x54, 28, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}));

    // A second record reads the same buffer, with the capacity set to the 48 bytes written. Its
    // own position and chunk state start fresh.
    make_memstream(STREAM2, BUF, 48);
    const u32 hdr = VALUE + 0x40;
    EXPECT_EQ(gcall<entry::chunk_read_tag>(ctx, STREAM2, hdr), 1u);
    EXPECT_EQ(get(STREAM2, stream_base::chunk_state), 2);
    // The tag is read first and the other header words by this call, which is told the full header
    // size. It also sets the chunk's end, 0 + 28, which the skip later uses.
    EXPECT_EQ(gcall<entry::chunk_read_payload>(ctx, STREAM2, hdr, 16u), 1u);
    EXPECT_EQ(get(STREAM2, stream_base::chunk_end), 28u);
    // This takes the position from 16 to 20. The skip then has 8 bytes left to pass to reach 28.
    gcall<entry::stream_read_u32>(ctx, STREAM2, VALUE + 0x80);  // part of the body, the rest is skipped
    EXPECT_EQ(gcall<entry::chunk_skip>(ctx, STREAM2), 1u);
    EXPECT_EQ(pos(STREAM2), 28u);
    EXPECT_EQ(gcall<entry::chunk_read_tag>(ctx, STREAM2, hdr), 1u);
    EXPECT_EQ(gcall<entry::chunk_read_payload>(ctx, STREAM2, hdr, 16u), 1u);
    // With an empty body the position is already at the chunk's end, so the transferred count must
    // not change across the skip.
    const u32 skips = moved(STREAM2);
    EXPECT_EQ(gcall<entry::chunk_skip>(ctx, STREAM2), 1u);  // a chunk with no body: no skip call
    EXPECT_EQ(moved(STREAM2), skips);
    // The end tag also returns 0, like a failed stream. The state tells them apart: 1 here, -1
    // after a failure.
    EXPECT_EQ(gcall<entry::chunk_read_tag>(ctx, STREAM2, hdr), 0u);
    EXPECT_EQ(get(STREAM2, stream_base::chunk_state), 1);
    EXPECT_EQ(pos(STREAM2), 48u);
}

TEST_F(StreamFixture, OverReadChunkFailsTheStreamForEveryLaterReaderStep) {
    make_memstream(STREAM, BUF, 64);
    // The first chunk claims 16 bytes, which is its header alone. The word after it belongs to no
    // chunk, and another header starts at offset 20.
    put_words(BUF, {0x41424344u, 16u, 0u, 0u, 0x11111111u, 0x45464748u, 16u, 0u, 0u});
    const u32 hdr = VALUE;
    EXPECT_EQ(gcall<entry::chunk_read_tag>(ctx, STREAM, hdr), 1u);
    EXPECT_EQ(gcall<entry::chunk_read_payload>(ctx, STREAM, hdr, 16u), 1u);
    gcall<entry::stream_read_u32>(ctx, STREAM, VALUE + 0x40);  // 4 bytes past the chunk end
    // The position is 20 and the chunk ended at 16. A skip can't go back, so it marks the stream
    // as failed.
    EXPECT_EQ(gcall<entry::chunk_skip>(ctx, STREAM), 0u);
    EXPECT_EQ(get(STREAM, stream_base::chunk_state), -1);
    // The position stands on a complete header, so the refusal comes from the state -1 and not
    // from a lack of data. None of the three calls moves the stream.
    EXPECT_EQ(gcall<entry::chunk_read_tag>(ctx, STREAM, hdr), 0u);
    EXPECT_EQ(gcall<entry::chunk_read_payload>(ctx, STREAM, hdr, 16u), 0u);
    EXPECT_EQ(gcall<entry::chunk_skip>(ctx, STREAM), 0u);
    EXPECT_EQ(pos(STREAM), 20u);

    // A skip that the stream refuses (a chunk claiming more than is there) fails it too; a short
    // header is reported while the chunk end still follows the length word.
    make_memstream(STREAM, BUF, 12);
    put_words(BUF, {0x41424344u, 1000u, 5u});
    EXPECT_EQ(gcall<entry::chunk_read_tag>(ctx, STREAM, hdr), 1u);
    // The header size is the caller's: 12 here stands for the tag, the length and one more word,
    // and the call succeeds because all 12 are present.
    EXPECT_EQ(gcall<entry::chunk_read_payload>(ctx, STREAM, hdr, 12u), 1u);
    // The chunk would end at 1000, so 988 more bytes are needed after the 12 that were read. None
    // are left, and the refused skip puts the stream into the failed state.
    EXPECT_EQ(gcall<entry::chunk_skip>(ctx, STREAM), 0u);
    EXPECT_EQ(get(STREAM, stream_base::chunk_state), -1);
}

// ---- Cursor, counting and forwarding streams -------------------------------------------------------
TEST_F(StreamFixture, CursorStreamMovesTheCallersCursor) {
    // The stream does not keep the current address to itself: it lives in this guest word, which
    // the caller owns and can read after each step.
    const u32 word = VALUE, mem = BUF;
    put_word(word, mem);
    for (u32 i = 0; i < 8; ++i) put_word(mem + 4 * i, 0xC0u + i);
    make_cursorstream(STREAM, word);
    gcall<entry::stream_read_vec3>(ctx, STREAM, VALUE + 0x40);
    EXPECT_EQ(rd32(word), mem + 12);
    EXPECT_EQ(get(STREAM, cursorstream::offset), 12u);
    EXPECT_EQ(rd32(VALUE + 0x48), 0xC2u);
    // The fourth word, 0xC3, is next. The peek must restore the caller's word and the transferred
    // count as well, which the next two checks cover.
    EXPECT_EQ(gcall<entry::stream_peek_u32>(ctx, STREAM), 0xC3u);
    EXPECT_EQ(rd32(word), mem + 12);
    EXPECT_EQ(moved(STREAM), 12u);

    put_word(VALUE + 0x40, 0xDEADBEEFu);
    // An offset up to the stream's current one is accepted. With 12 bytes passed, offset 12 works
    // and 13 below is refused.
    EXPECT_EQ(gcall<entry::cursorstream_write_at>(ctx, STREAM, 4u, VALUE + 0x40, 12u), 4u);
    EXPECT_EQ(rd32(mem + 12), 0xDEADBEEFu);
    EXPECT_EQ(gcall<entry::cursorstream_write_at>(ctx, STREAM, 4u, VALUE + 0x40, 13u), 0u);
    EXPECT_EQ(gcall<entry::cursorstream_write>(ctx, STREAM, 4u, VALUE + 0x40), 4u);
    EXPECT_EQ(rd32(mem + 12), 0xDEADBEEFu);
    EXPECT_EQ(rd32(word), mem + 16);
    EXPECT_EQ(gcall<entry::cursorstream_skip>(ctx, STREAM, 8u), 8u);
    EXPECT_EQ(get(STREAM, cursorstream::offset), 24u);

    // The new record takes its base from the cursor word, now at mem + 24. Offset 0 is within the
    // rule above, so the refusal of the write at an offset comes from the protection flag.
    make_cursorstream(STREAM, word, /*write_protect=*/true);
    EXPECT_EQ(gcall<entry::cursorstream_write>(ctx, STREAM, 4u, VALUE), 0u);
    EXPECT_EQ(gcall<entry::cursorstream_write_at>(ctx, STREAM, 4u, VALUE, 0u), 0u);
    EXPECT_EQ(rd32(word), mem + 24);

    // A cursor near the end of guest memory: the copy stops at the end; the cursor still moves.
    put_word(word, 0x0FFFFFFCu);
    make_cursorstream(STREAM, word);
    EXPECT_EQ(gcall<entry::cursorstream_read>(ctx, STREAM, 64u, VALUE + 0x100), 64u);
    // The cursor moves by the full size asked for: 0x0FFFFFFC + 64 = 0x1000003C. The result is 64
    // too, so neither one shows that the copy was cut short.
    EXPECT_EQ(rd32(word), 0x1000003Cu);
}

TEST_F(StreamFixture, CountingStreamOnlyCounts) {
    make_countingstream(STREAM);
    const u32 text = VALUE + 0x80;
    put_string(text, "hi");
    put_words(VALUE, {text, 2u, 3u});
    gcall<entry::stream_write_u32>(ctx, STREAM, 5u);
    gcall<entry::stream_write_vec3>(ctx, STREAM, VALUE + 0x40);
    gcall<entry::stream_write_string_padded>(ctx, STREAM, VALUE);
    // The word, the vector and the padded "hi" add up: 4 + 12 + 4 = 20. No buffer is needed, so a
    // size can be measured before real output is made.
    EXPECT_EQ(get(STREAM, countingstream::count), 20u);
    EXPECT_EQ(gcall<entry::countingstream_peek_u32>(ctx, STREAM), 0u);
    EXPECT_EQ(get(STREAM, countingstream::count), 20u);
    // Reached by its address, this entry takes a size, adds it to the count and returns it: 20 + 7
    // = 27.
    EXPECT_EQ(call_at(0x08BA3B5Cu, {STREAM, 7u}), 7u);
    EXPECT_EQ(get(STREAM, countingstream::count), 27u);
    // A stored string read from a counting stream ends at once instead of spinning.
    EXPECT_EQ(gcall<entry::stream_read_cstring>(ctx, STREAM, VALUE + 0x100, 16u), 1u);
}

namespace fwd {
// Calls reach the device in this order. The list and write_result outlive a test, so the test
// clears the list first and puts write_result back to 1 after changing it.
std::vector<std::string> calls;
u32 write_result = 1;
void read(CpuContext& ctx, u32) {
    // The address arrives in a1 and the size in a2. The address is logged relative to VALUE, so
    // the expected text holds small numbers.
    calls.push_back("read " + std::to_string(ctx.a1() - VALUE) + " " + std::to_string(ctx.a2()));
    ctx.v0() = 0;
}
void write(CpuContext& ctx, u32) {
    calls.push_back("write " + std::to_string(ctx.a1() - VALUE) + " " + std::to_string(ctx.a2()));
    ctx.v0() = write_result;
}
void handle(CpuContext& ctx, u32) {
    // Logs 1 if the device itself was passed as the object, and 0 if it was something else, such
    // as the stream.
    calls.push_back("handle " + std::to_string(ctx.a0() == INNER));
    ctx.v0() = 2;
}
}  // namespace fwd

TEST_F(StreamFixture, ForwardingStreamPassesAddressThenSizeToItsDevice) {
    fwd::calls.clear();
    register_double(0x09100000u, fwd::read);
    register_double(0x09100100u, fwd::write);
    register_double(0x09100200u, fwd::handle);
    // The device has its own slot order: read in 2, write in 3 and handle in 7, while the stream's
    // own write sits in slot 4.
    put_words(INNER_TABLE, {0, 0, 0x09100000u, 0x09100100u, 0, 0, 0, 0x09100200u});
    put_word(INNER, INNER_TABLE);
    gcall<entry::forwarding_stream_init>(ctx, STREAM, INNER);
    EXPECT_EQ(get(STREAM, stream_base::vtable), u32{entry::forwarding_stream_vtable});
    EXPECT_EQ(get(STREAM, stream_base::chunk_end), 0xFFFFFFFFu);
    // The device's read returns 0, and the stream then reports the full 12 bytes asked for. The
    // stream's slots take size before address, so the two are swapped on the way through.
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::read, 12u, VALUE + 8), 12u);
    // The write's result does not follow the size: 16 bytes were asked for, and a device result of
    // 1 gives 4. A device result of 0 gives 0.
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::write, 16u, VALUE + 4), 4u);
    fwd::write_result = 0;
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::write, 16u, VALUE + 4), 0u);
    fwd::write_result = 1;
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::handle), 2u);
    // The read's 12 bytes are counted; the writes leave the transferred count alone.
    EXPECT_EQ(moved(STREAM), 12u);
    EXPECT_EQ(fwd::calls, (std::vector<std::string>{"read 8 12", "write 4 16", "write 4 16", "handle 1"}));

    // With no device both operations return 0, and the log stays at four entries because nothing
    // was called.
    gcall<entry::forwarding_stream_init>(ctx, STREAM, 0u);
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::read, 4u, VALUE), 0u);
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::write, 4u, VALUE), 0u);
    EXPECT_EQ(fwd::calls.size(), 4u);
}

// ---- FileStream over a file the real file layer opens and reads ---------------------------------
TEST_F(StreamFixture, FileStreamReadsRealFilesAndZeroFillsFailedReads) {
    use_real_heap();
    memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    // The 15 bytes are a word, the float 1.0, "hi" padded to 4, and three more bytes for the skip
    // and the short read.
    const u32 handle = memory_file::open(ctx, "DATA.BIN", {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 'h', 'i', 0, 0, 1, 2, 3});
    // A failed open must end the test here, since the later calls all use the handle.
    ASSERT_LT(handle, 3u);

    make_filestream(STREAM, handle);
    gcall<entry::stream_read_u32>(ctx, STREAM, VALUE);
    gcall<entry::stream_read_u32>(ctx, STREAM, VALUE + 4);
    EXPECT_EQ(rd32(VALUE), 0x12345678u);
    EXPECT_EQ(rdf(VALUE + 4), 1.0f);
    EXPECT_EQ(gcall<entry::stream_read_cstring>(ctx, STREAM, VALUE + 8, 16u), 1u);
    EXPECT_EQ(get_string(VALUE + 8), "hi");
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::tell), 12u);
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::write, 4u, VALUE), 0u);
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::write_at, 4u, VALUE, 0u), 0u);
    // At position 12 three bytes are left, so a skip of 9 is refused without moving. The skip of 1
    // then succeeds and brings the count to 13.
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::skip, 9u), 0u);
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::skip, 1u), 1u);
    EXPECT_EQ(moved(STREAM), 13u);

    guest_fill(VALUE, 0xAA, 8);
    EXPECT_EQ(gcall_virtual(ctx, STREAM, stream_slot::read, 8u, VALUE), 0u);  // 2 bytes left
    // The target is cleared completely, including the places of the two bytes that were still
    // there. A caller therefore gets no part of a short read and none of its old data.
    EXPECT_EQ(bytes_at(VALUE, 8), Bytes(8, 0));
    EXPECT_EQ(moved(STREAM), 13u);
    // The file's own position has to agree with the stream's count after the failed read, or later
    // reads would be out of step.
    EXPECT_EQ(gcall<entry::file_position>(ctx, handle), 13u);
    memory_file::close(ctx, handle);
}

}  // namespace
}  // namespace engine_streams_unit_test

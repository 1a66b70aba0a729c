// The engine streams' uses of the game heap: strings read into heap copies, owned MemStream
// buffers that grow, the memory write stream's buffer, the bit buffer's and the decoder's tables.
#include <gtest/gtest.h>
#include <functional>
#include "game/libcxx/cxx_new.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/platform_fixture.h"

namespace engine_streams_heap_test {
namespace {

using namespace stream_test;

namespace {
// The running test's body waits here because body_main, the plain function handed to run_main, has
// no parameter that could carry it.
std::function<void(CpuContext&)> g_body;
void body_main(CpuContext& ctx, u32) { g_body(ctx); }
void delay_cb_double(CpuContext& ctx) { ctx.v0() = 0; }

class StreamHeap : public PlatformFixture {
protected:
    // StreamHeap derives from PlatformFixture and not from StreamFixture, so it has to put the
    // stream tables in place itself. Without them the calls that go through a stream's slots would
    // have no table to go through.
    void SetUp() override {
        PlatformFixture::SetUp();
        install_stream_tables();
        import_double("sceKernelDelayThreadCB", delay_cb_double);  // the heap's halt path waits
    }
    void run(std::function<void(CpuContext&)> body) {
        // The body has to be stored before run_main starts, since body_main calls whatever g_body
        // holds at that moment.
        g_body = std::move(body);
        run_main(body_main);
        // A body that stopped on a fatal error may have skipped its remaining checks, so an empty
        // message is required as well.
        EXPECT_EQ(fatal_message, "");
    }
};

// A null data pointer gives a marker text, which keeps a null record apart from an empty string.
// The local buffer of 600 bytes leaves room for the longest text expected here, 511 characters.
std::string text_of(u32 rec) {
    const u32 data = get(rec, padded_string::data);
    if (data == 0) return "<null>";
    char buf[600];
    guest_read_cstr(data, buf, sizeof buf);
    return buf;
}
}  // namespace

TEST_F(StreamHeap, StringsRoundTripIntoHeapCopies) {
    run([](CpuContext& ctx) {
        const u32 rec = VALUE, copy = VALUE + 0x20, text = VALUE + 0x100;
        // The table below keeps a pointer into this string, so it has to outlive the loop.
        const std::string long_text(600, 'q');
        const struct {
            const char* text;  // null: a null record
            std::string back;
            // Bytes taken on the stream: the text and its terminator, rounded up to a multiple of
            // 4. "abcd" needs 5 and takes 8; 600 characters need 601 and take 604. The reader
            // keeps 511 of those characters but still consumes all 604 bytes.
            u32 stored;
        } cases[] = {
            {"abc", "abc", 4}, {"abcd", "abcd", 8}, {"", "", 4}, {nullptr, "<null>", 4}, {long_text.c_str(), std::string(511, 'q'), 604},
        };
        for (const auto& c : cases) {
            // A new record per case starts at position 0, so the position after the write is the
            // stored size itself.
            make_memstream(STREAM, BUF, 1024);
            const u32 len = c.text ? (u32)std::strlen(c.text) : 0;
            if (c.text) guest_write_bytes(text, c.text, len + 1);
            // A string record is three words: text address, length, and size with the terminator.
            // The null record has 0 in all three.
            wr32(rec, c.text ? text : 0u);
            wr32(rec + 4, len);
            wr32(rec + 8, c.text ? len + 1 : 0u);
            gcall<entry::stream_write_string_padded>(ctx, STREAM, rec);
            EXPECT_EQ(get(STREAM, memstream::position), c.stored);
            // Read back into a record that already holds a heap string (it is freed first).
            const u32 old = gcall<entry::cxx_operator_new_array>(ctx, 8u);
            guest_write_bytes(old, "old", 4);
            wr32(copy, old);
            wr32(copy + 4, 3);
            wr32(copy + 8, 4);
            set(STREAM, memstream::position, 0u);
            gcall<entry::stream_read_string_copy>(ctx, STREAM, copy);
            EXPECT_EQ(text_of(copy), c.back);
            EXPECT_EQ(get(copy, padded_string::length), c.text ? (u32)c.back.size() : 0u);
            EXPECT_EQ(get(copy, padded_string::size), c.text ? (u32)c.back.size() + 1 : 0u);
            EXPECT_EQ(get(STREAM, memstream::position), c.stored);
            // Without a record the string is consumed and dropped.
            set(STREAM, memstream::position, 0u);
            gcall<entry::stream_read_string_copy>(ctx, STREAM, 0u);
            EXPECT_EQ(get(STREAM, memstream::position), c.stored);
            // The null case leaves no data pointer. In the other cases the copy is a heap block
            // that the record holds, and it is released before the next round.
            if (get(copy, padded_string::data) != 0) gcall<entry::cxx_operator_delete_array>(ctx, get(copy, padded_string::data));
        }
    });
}

TEST_F(StreamHeap, OwnedMemStreamGrowsAndKeepsItsBytes) {
    run([](CpuContext& ctx) {
        const u32 buf = gcall<entry::cxx_operator_new_array>(ctx, 256u);
        // The buffer comes from the heap because a growable stream replaces it. The 64 words fill
        // the 256 bytes exactly, so the single byte that follows forces the growth to 512.
        make_memstream(STREAM, buf, 256, false, true);
        for (u32 i = 0; i < 64; ++i) gcall<entry::stream_write_u32>(ctx, STREAM, i);
        gcall<entry::stream_write_u8>(ctx, STREAM, 0xAAu);
        EXPECT_EQ(get(STREAM, memstream::capacity), 512u);
        EXPECT_EQ(get(STREAM, memstream::position), 257u);
        // Growth can move the buffer, so its address is taken from the record again and buf is no
        // longer used.
        const u32 grown = get(STREAM, memstream::buffer);
        for (u32 i = 0; i < 64; ++i) EXPECT_EQ(rd32(grown + 4 * i), i);
        EXPECT_EQ(rd8(grown + 256), 0xAAu);

        // Short by 300 bytes of 256: the step doubles to 512.
        const u32 b2 = gcall<entry::cxx_operator_new_array>(ctx, 256u);
        make_memstream(STREAM2, b2, 256, false, true);
        EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM2, 556u, VALUE), 556u);
        // The step starts at the capacity: 256 is less than the missing 300, so it becomes 512,
        // and 256 + 512 = 768.
        EXPECT_EQ(get(STREAM2, memstream::capacity), 768u);
        // Growth for a write at an offset; and no growth past the cap (refused, unchanged).
        EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM2, 4u, VALUE, 1000u), 4u);
        // The write ends at 1004, which is 236 past 768. One step of 768 covers that, giving 1536.
        EXPECT_EQ(get(STREAM2, memstream::capacity), 1536u);
        // Position 556 plus this size wraps round to 300, which would seem to fit in 1536 if the
        // sum were trusted.
        EXPECT_EQ(gcall<entry::memstream_write>(ctx, STREAM2, 0xFFFFFF00u, VALUE), 0u);
        EXPECT_EQ(gcall<entry::memstream_write_at>(ctx, STREAM2, 16u, VALUE, memstream::max_capacity), 0u);
        EXPECT_EQ(get(STREAM2, memstream::capacity), 1536u);
        // The write at offset 1000 did not move the position, nor did the two refused writes.
        EXPECT_EQ(get(STREAM2, memstream::position), 556u);
        gcall<entry::cxx_operator_delete_array>(ctx, get(STREAM, memstream::buffer));
        gcall<entry::cxx_operator_delete_array>(ctx, get(STREAM2, memstream::buffer));
    });
}

TEST_F(StreamHeap, MemoryWriteStreamConstructsWithItsHeaderAndSurvivesAFailedBuffer) {
    run([](CpuContext& ctx) {
        // install_stream_tables does not cover this class, so its table and its 8 header bytes are
        // placed here before construction.
        put_table(entry::memwriter_vtable, {{2, entry::memwriter_write}});
        guest_write_bytes(entry::memwriter_header, "HDR-0001", 8);
        const u32 w = VALUE;
        gcall<entry::memwriter_construct>(ctx, w, 64u);
        EXPECT_EQ(get(w, memwriter::vtable), u32{entry::memwriter_vtable});
        const u32 base = get(w, memwriter::base);
        ASSERT_NE(base, 0u);
        EXPECT_EQ(base % 16, 0u);
        EXPECT_EQ(get(w, memwriter::bytes_written), 8u);
        // The header counts as written data: 64 - 8 = 56 bytes remain.
        EXPECT_EQ(get(w, memwriter::bytes_free), 56u);
        char hdr[9] = {};
        guest_read_bytes(base, hdr, 8);
        EXPECT_STREQ(hdr, "HDR-0001");
        gcall<entry::memwriter_destroy>(ctx, w);
        EXPECT_EQ(get(w, memwriter::vtable), u32{entry::memwriter_root_vtable});
        EXPECT_EQ(get(w, memwriter::base), 0u);

        // No buffer to be had: capacity and free space 0, every write refused, address 0 untouched.
        wr32(0, 0x5A5A5A5Au);
        gcall<entry::memwriter_construct>(ctx, w, 0xFFFFFFE0u);
        EXPECT_EQ(get(w, memwriter::base), 0u);
        EXPECT_EQ(get(w, memwriter::capacity), 0u);
        EXPECT_EQ(get(w, memwriter::bytes_free), 0u);
        EXPECT_EQ(get(w, memwriter::bytes_written), 0u);
        EXPECT_EQ(gcall<entry::memwriter_write>(ctx, w, VALUE + 0x40, 1u), 0u);
        // A write through the null base would have landed on this word.
        EXPECT_EQ(rd32(0), 0x5A5A5A5Au);
    });
}

TEST_F(StreamHeap, BitBufferAndDecoderTablesComeFromTheHeap) {
    run([](CpuContext& ctx) {
        const u32 bb = VALUE;
        gcall<entry::bitbuf_create>(ctx, bb, 8u);
        const u32 owned = rd32(bb + 12);
        ASSERT_NE(owned, 0u);
        EXPECT_EQ(rd32(bb + 8), 8u);
        EXPECT_EQ(rd32(owned), 0u);
        EXPECT_EQ(rd32(owned + 4), 0u);
        gcall<entry::bitbuf_write_bits>(ctx, bb, 0x5u, 3u);
        // Bits fill a byte from the top: 5 in three bits is 101, so the byte becomes 1010 0000.
        EXPECT_EQ(rd8(owned), 0xA0u);
        gcall<entry::bitbuf_destroy>(ctx, bb);

        const u32 reader = VALUE + 0x40;
        // The word at 316 holds the table's address. It is cleared first so that the free below
        // finds no block.
        wr32(reader + 316, 0);
        gcall<entry::codec_buffer_free>(ctx, reader);  // nothing to free
        gcall<entry::codec_buffer_alloc>(ctx, reader);
        const u32 table = rd32(reader + 316);
        ASSERT_NE(table, 0u);
        wr32(table + 8188, 0x01020304u);  // the whole 8 KB is ours
        gcall<entry::codec_buffer_free>(ctx, reader);
        // The heap hands the same block out again: it was given back.
        EXPECT_EQ(gcall<entry::cxx_operator_new_array>(ctx, 8192u), table);
    });
}

}  // namespace
}  // namespace engine_streams_heap_test

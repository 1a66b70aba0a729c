// Tagged float records: the serialised size of each kind in every writer, round trips through a
// memory stream and a game file, payload bytes a kind does not use, a file that ends early and a
// cursor that would run off guest memory.
#include <cstring>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "tests/engine/stream_fixture.h"

namespace effects_tagged_floats_unit_test {
namespace {

using namespace stream_test;

namespace {
constexpr u32 S = 0x09320000u;
constexpr u32 REC = S, BACK = S + 0x40, CURSOR = S + 0x80, BYTES = S + 0x100, MEM = S + 0x200, STRM = S + 0x400;
constexpr u8 FILL = 0xAB;
std::vector<u8> g_file;
size_t g_at = 0;

struct KindCase {
    i32 kind;
    u32 size;
};
constexpr KindCase KINDS[] = {{0, 8}, {1, 32}, {2, 12}, {3, 20}, {7, 8}};

class TaggedFloatsTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        g_file.clear();
        g_at = 0;
        // The file double hands out the next bytes; a read past the end gives what is left and 0.
        register_double(entry::file_read.addr, [](CpuContext& c, u32) {
            const u32 dst = c.a1(), n = c.a2();
            const size_t take = std::min<size_t>(n, g_file.size() - g_at);
            if (take != 0) guest_write_bytes(dst, g_file.data() + g_at, (u32)take);
            g_at += take;
            c.v0() = take == n ? 1u : 0u;
        });
    }
    void record(u32 at, i32 kind) {
        put_word(at, (u32)kind);
        for (u32 i = 1; i < 7; ++i) put_float(at + 4 * i, 0.5f * (float)i);
        put_word(at + 28, 0xC0FFEE00u + (u32)kind);
    }
    void fill(u32 at, u32 n) {
        for (u32 i = 0; i < n; ++i) wr8(at + i, FILL);
    }
    u32 written_by_cursor(u32 rec) {
        put_word(CURSOR, BYTES);
        gcall<entry::tagged_floats_write_bytes>(ctx, rec, CURSOR);
        return rd32(CURSOR) - BYTES;
    }
};

TEST_F(TaggedFloatsTest, EveryWriterAndTheSavedSizeAgree) {
    for (const auto& k : KINDS) {
        SCOPED_TRACE(k.kind);
        record(REC, k.kind);
        EXPECT_EQ(gcall<entry::tagged_floats_saved_size>(ctx, REC), k.size);
        EXPECT_EQ(written_by_cursor(REC), k.size);
        make_memstream(STRM, MEM, 64);
        gcall<entry::tagged_floats_write_stream>(ctx, REC, STRM);
        EXPECT_EQ(get(STRM, memstream::position), k.size);
        EXPECT_EQ(bytes_at(MEM, k.size), bytes_at(BYTES, k.size)) << "stream and cursor write the same bytes";
        EXPECT_EQ(rd32(BYTES + 4), 0xC0FFEE00u + (u32)k.kind) << "the word follows the kind";
    }
}

TEST_F(TaggedFloatsTest, StreamRoundTripTouchesOnlyTheKindsPayload) {
    for (const auto& k : KINDS) {
        SCOPED_TRACE(k.kind);
        record(REC, k.kind);
        make_memstream(STRM, MEM, 64);
        gcall<entry::tagged_floats_write_stream>(ctx, REC, STRM);
        fill(BACK, 32);
        make_memstream(STRM, MEM, k.size, true);
        gcall<entry::tagged_floats_read_stream>(ctx, BACK, STRM);
        EXPECT_EQ(get(STRM, memstream::position), k.size);
        EXPECT_EQ(bytes_at(BACK, 4), bytes_at(REC, 4));
        EXPECT_EQ(bytes_at(BACK + 28, 4), bytes_at(REC + 28, 4));
        const u32 used = k.size - 8;
        EXPECT_EQ(bytes_at(BACK + 4, used), bytes_at(REC + 4, used));
        EXPECT_EQ(bytes_at(BACK + 4 + used, 24 - used), std::vector<u8>(24 - used, FILL));
    }
}

TEST_F(TaggedFloatsTest, FileReadTakesAWholeRecordAndRefusesAShortOne) {
    record(REC, 3);
    written_by_cursor(REC);
    g_file = bytes_at(BYTES, 20);
    fill(BACK, 32);
    EXPECT_EQ(gcall<entry::tagged_floats_read_file>(ctx, BACK, 5u), 1u);
    EXPECT_EQ(bytes_at(BACK, 16), bytes_at(REC, 16));
    EXPECT_EQ(rd32(BACK + 28), rd32(REC + 28));
    EXPECT_EQ(bytes_at(BACK + 16, 12), std::vector<u8>(12, FILL)) << "kind 3 leaves +16..+27";

    for (u32 cut : {2u, 6u, 19u}) {
        SCOPED_TRACE(cut);
        g_file = bytes_at(BYTES, cut);
        g_at = 0;
        fill(BACK, 32);
        EXPECT_EQ(gcall<entry::tagged_floats_read_file>(ctx, BACK, 5u), 0u);
        EXPECT_EQ(rd32(BACK), 0u) << "a record cut short is left as none";
    }
}

TEST_F(TaggedFloatsTest, CursorAtTheEndOfGuestMemoryWritesNothing) {
    record(REC, 1);
    const u32 near_end = 0x0FFFFFF0u;
    put_word(CURSOR, near_end);
    gcall<entry::tagged_floats_write_bytes>(ctx, REC, CURSOR);
    EXPECT_EQ(rd32(CURSOR), near_end);
    EXPECT_EQ(rd32(near_end), 0u);
}
}  // namespace

}  // namespace
}  // namespace effects_tagged_floats_unit_test

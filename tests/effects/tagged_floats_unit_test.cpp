// Tagged float records: the serialised size of each kind in every writer, round trips through a
// memory stream and a game file, payload bytes a kind does not use, a file that ends early and a
// cursor that would run off guest memory.
#include <cstring>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"

namespace effects_tagged_floats_unit_test {
namespace {

using namespace stream_test;

namespace {
constexpr u32 S = 0x09320000u;
constexpr u32 REC = S, BACK = S + 0x40, CURSOR = S + 0x80, BYTES = S + 0x100, MEM = S + 0x200, STRM = S + 0x400;
constexpr u8 FILL = 0xAB;

struct KindCase {
    i32 kind;
    u32 size;
};
constexpr KindCase KINDS[] = {{0, 8}, {1, 32}, {2, 12}, {3, 20}, {7, 8}};

class TaggedFloatsTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        // Files are served from memory under the game's own file layer.
        use_real_heap();
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    // Serves `bytes` as a file and opens it: the handle.
    u32 file(const std::vector<u8>& bytes) {
        if (handle_ != NO_HANDLE) memory_file::close(ctx, handle_);
        handle_ = memory_file::open(ctx, "TAGGED.BIN", bytes);
        return handle_;
    }
    static constexpr u32 NO_HANDLE = 0xFFFFFFFFu;
    u32 handle_ = NO_HANDLE;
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

// A file that ends inside a record is read on regardless: every read past the end leaves zeros
// (the file layer's own behaviour), and the kind that arrived picks the payload read.
TEST_F(TaggedFloatsTest, FileReadTakesAWholeRecordAndReadsOnPastTheEnd) {
    record(REC, 3);
    written_by_cursor(REC);
    u32 h = file(bytes_at(BYTES, 20));
    fill(BACK, 32);
    gcall<entry::tagged_floats_read_file>(ctx, BACK, h);
    EXPECT_EQ(bytes_at(BACK, 16), bytes_at(REC, 16));
    EXPECT_EQ(rd32(BACK + 28), rd32(REC + 28));
    EXPECT_EQ(bytes_at(BACK + 16, 12), std::vector<u8>(12, FILL)) << "kind 3 leaves +16..+27";

    struct Cut {
        u32 bytes;
        u32 kind, word;
        bool payload_read;
    };
    const Cut cuts[] = {{2, 0, 0, false}, {6, 3, 0, true}, {19, 3, rd32(REC + 28), true}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.bytes);
        h = file(bytes_at(BYTES, c.bytes));
        fill(BACK, 32);
        gcall<entry::tagged_floats_read_file>(ctx, BACK, h);
        EXPECT_EQ(rd32(BACK), c.kind) << "the kind is kept as read";
        EXPECT_EQ(rd32(BACK + 28), c.word);
        EXPECT_EQ(bytes_at(BACK + 4, 12), std::vector<u8>(12, c.payload_read ? 0 : FILL));
        EXPECT_EQ(bytes_at(BACK + 16, 12), std::vector<u8>(12, FILL));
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

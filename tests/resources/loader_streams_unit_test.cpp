// The small methods the stream classes share and the memory stream's destructors: which word
// each accessor returns, and when a memory stream lets go of its buffer.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "tests/engine/stream_fixture.h"

namespace resources_loader_streams_unit_test {

namespace {
using namespace stream_test;

// The real heap stands behind these tests, so a destructor's effect can be read from the list of
// live blocks rather than from a recorded call.
class LoaderStreamsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
    }
    // Matches a block by its exact start address, so it must be given the pointer the allocator
    // returned, not one inside the block.
    static bool live(u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    }
};

TEST_F(LoaderStreamsTest, AccessorsAndTrivialOperations) {
    make_filestream(STREAM, 2);
    EXPECT_EQ(call(stream_handle_get, 0, {STREAM}), 2u);
    make_memstream(STREAM2, BUF, 0x300);
    // The same accessor that gave the file stream's handle, 2, must give the buffer's address for
    // a memory stream.
    EXPECT_EQ(call(stream_handle_get, 0, {STREAM2}), BUF);
    EXPECT_EQ(call(stream_size_get, 0, {STREAM2}), 0x300u);
    EXPECT_EQ(call(stream_pass_through, 0, {STREAM, 77}), 77u);
    EXPECT_EQ(call(stream_nothing, 0, {STREAM, 77}), 0u);
}

TEST_F(LoaderStreamsTest, MemoryStreamFreesOnlyABufferItOwnsAndMayDrop) {
    struct Case {
        const char* what;
        bool keep, owns, deleting;
        bool buffer_freed, object_freed;
    };
    // The buffer goes only when owns is set and keep is clear; deleting alone decides whether the
    // object goes, whatever happens to the buffer.
    const Case cases[] = {
        {"owned buffer", false, true, false, true, false},
        {"owned buffer, kept", true, true, false, false, false},
        {"caller's buffer", false, false, false, false, false},
        {"deleting form frees the object too", false, true, true, true, true},
        {"deleting form, kept buffer", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 stream = gcall<entry::mem_alloc>(ctx, memstream::size), buf = gcall<entry::mem_alloc>(ctx, 0x100u);
        ASSERT_NE(stream, 0u);
        ASSERT_NE(buf, 0u);
        make_memstream(stream, buf, 0x100, c.keep, c.owns);
        // Taken after both allocations, so it counts the stream and its buffer. In the fourth case
        // both go, and the size left plus 1 plus 1 must equal this one.
        const std::vector<u32> before = heap_live_blocks();
        call(c.deleting ? memstream_delete : memstream_dtor, 0, {stream});
        EXPECT_EQ(live(buf), !c.buffer_freed);
        EXPECT_EQ(live(stream), !c.object_freed);
        EXPECT_EQ(heap_live_blocks().size() + c.buffer_freed + c.object_freed, before.size()) << "nothing else is freed";
        // Read only while the object's block is still live; the destructor leaves the base class's
        // table in its first word.
        if (!c.object_freed) { EXPECT_EQ(rd32(stream), u32{entry::stream_base_vtable}); }
        // Whatever the case left alive is freed here, and the live check keeps a block the
        // destructor already released from being freed twice.
        for (u32 b : {stream, buf})
            if (live(b)) gcall<entry::mem_free>(ctx, b);
    }
    const std::vector<u32> before = heap_live_blocks();
    // Deleting a null stream must leave the heap's blocks as they were.
    call(memstream_delete, 0, {0});
    EXPECT_EQ(heap_live_blocks(), before);
}

// A FileStream built by the loader starts in the chunk loop's initial state and, when it goes,
// leaves the file's position alone.
TEST_F(LoaderStreamsTest, LoaderFileStreamStartsFreshAndLeavesTheFileAlone) {
    const u32 sp = ctx.sp();
    // Kept outside the inner scope so that the stream's words can still be looked at once the C++
    // object is gone.
    u32 at = 0;
    {
        LoaderFileStream fs(ctx, 1);
        const u32 s = fs.stream();
        at = s;
        EXPECT_EQ(rd32(s), u32{entry::filestream_vtable});
        EXPECT_EQ(get(s, stream_base::chunk_state), 0);
        EXPECT_EQ(get(s, stream_base::chunk_tag), 0u);
        EXPECT_EQ(get(s, stream_base::chunk_end), 0xFFFFFFFFu);
        EXPECT_EQ(get(s, stream_base::transferred), 0u);
        EXPECT_EQ(get(s, filestream::handle), 1u);
        // The stream takes its room from the guest stack, which must be given back when the scope
        // ends.
        EXPECT_LT(ctx.sp(), sp);
    }
    EXPECT_EQ(ctx.sp(), sp);
    // This memory now lies below the restored stack pointer, so a guest call placed before this
    // read could overwrite it.
    EXPECT_EQ(rd32(at), u32{entry::stream_base_vtable});  // the plain destructor ran
    EXPECT_TRUE(heap_live_blocks().empty()) << "nothing came from the heap or went back to it";
}
}  // namespace

}  // namespace resources_loader_streams_unit_test

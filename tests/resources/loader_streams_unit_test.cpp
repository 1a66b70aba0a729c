// The small methods the stream classes share and the memory stream's destructors: which word
// each accessor returns, and when a memory stream lets go of its buffer.
#include <gtest/gtest.h>
#include <vector>
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "tests/engine/stream_fixture.h"

namespace resources_loader_streams_unit_test {

namespace {
using namespace stream_test;

std::vector<u32> g_freed;
void mem_free_spy(CpuContext& ctx, u32) { g_freed.push_back(ctx.a0()); }

class LoaderStreamsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_freed.clear();
        register_double(entry::mem_free, mem_free_spy);
    }
};

TEST_F(LoaderStreamsTest, AccessorsAndTrivialOperations) {
    make_filestream(STREAM, 2);
    EXPECT_EQ(call(stream_handle_get, 0, {STREAM}), 2u);
    make_memstream(STREAM2, BUF, 0x300);
    EXPECT_EQ(call(stream_handle_get, 0, {STREAM2}), BUF);
    EXPECT_EQ(call(stream_size_get, 0, {STREAM2}), 0x300u);
    EXPECT_EQ(call(stream_pass_through, 0, {STREAM, 77}), 77u);
    EXPECT_EQ(call(stream_nothing, 0, {STREAM, 77}), 0u);
}

TEST_F(LoaderStreamsTest, MemoryStreamFreesOnlyABufferItOwnsAndMayDrop) {
    struct Case {
        const char* what;
        bool keep, owns, deleting;
        std::vector<u32> freed;
    };
    const Case cases[] = {
        {"owned buffer", false, true, false, {BUF}},
        {"owned buffer, kept", true, true, false, {}},
        {"caller's buffer", false, false, false, {}},
        {"deleting form frees the object too", false, true, true, {BUF, STREAM2}},
        {"deleting form, kept buffer", true, true, true, {STREAM2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_freed.clear();
        make_memstream(STREAM2, BUF, 0x100, c.keep, c.owns);
        call(c.deleting ? memstream_delete : memstream_dtor, 0, {STREAM2});
        EXPECT_EQ(g_freed, c.freed);
        EXPECT_EQ(rd32(STREAM2), u32{entry::stream_base_vtable});
    }
    g_freed.clear();
    call(memstream_delete, 0, {0});
    EXPECT_TRUE(g_freed.empty());
}

// A FileStream built by the loader starts in the chunk loop's initial state and, when it goes,
// leaves the file's position alone.
TEST_F(LoaderStreamsTest, LoaderFileStreamStartsFreshAndLeavesTheFileAlone) {
    const u32 sp = ctx.sp();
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
        EXPECT_LT(ctx.sp(), sp);
    }
    EXPECT_EQ(ctx.sp(), sp);
    EXPECT_EQ(rd32(at), u32{entry::stream_base_vtable});  // the plain destructor ran
    EXPECT_TRUE(g_freed.empty());
}
}  // namespace

}  // namespace resources_loader_streams_unit_test

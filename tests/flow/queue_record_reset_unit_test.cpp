// Queue record reset: both lists drained in order, the objects destroyed through their table,
// the start values written, and the blob stream made once and rewound on every reset.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"

namespace flow_queue_record_reset_unit_test {

namespace {
constexpr u32 REC = 0x09000000u;
constexpr u32 OBJECTS = 0x09000400u;
constexpr u32 VTABLE = 0x09000800u;
constexpr u32 DTOR = 0x09F80000u;

std::vector<u32> g_destroyed;
// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

class QueueRecordResetTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_destroyed.clear();
        register_double(DTOR, [](CpuContext& c, u32) { g_destroyed.push_back(c.a0()); });
        put_words(VTABLE, {0, DTOR});
        // The image's class table of memory write streams: the blob stream is a real one.
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    }
};

TEST_F(QueueRecordResetTest, DrainsListsAndWritesStartValues) {
    for (u32 w = 0; w < 128; w += 4) put_word(REC + w, 0xEEEEEEEEu);
    dlist_init(REC + 48, 0, 0);
    dlist_init(REC + 68, 0, 0);
    put_word(REC + 120, 0);
    const u32 objs[3] = {OBJECTS, OBJECTS + 32, OBJECTS + 64};
    for (u32 o : objs) {
        put_word(o, VTABLE);
        dlist_insert_value(ctx, REC + 48, o, false);
    }
    dlist_insert_value(ctx, REC + 48, 0u, false);  // a zero value is only unlinked
    const u32 held = gcall<entry::cxx_operator_new>(ctx, 16u);  // a block the second list owns
    dlist_insert_value(ctx, REC + 68, held, false);

    gcall<entry::queue_record_reset>(ctx, REC);
    EXPECT_EQ(g_destroyed, (std::vector<u32>(objs, objs + 3)));
    EXPECT_FALSE(given_out(held)) << "the second list's value went back";
    for (u32 list : {REC + 48, REC + 68}) {
        EXPECT_EQ(get(list, dlist::head), 0u);
        EXPECT_EQ(get(list, dlist::tail), 0u);
        EXPECT_EQ(get(list, dlist::count), 0u);
    }
    struct Word {
        u32 offset, value;
    };
    for (const Word& w : {Word{4, 0}, Word{8, 2}, Word{12, 2}, Word{16, 0}, Word{24, 0}, Word{28, 6}, Word{32, 999},
                          Word{36, 999}, Word{40, 999}, Word{88, 0}, Word{92, 0}, Word{96, 999}, Word{100, 999},
                          Word{104, 0}, Word{108, 999}, Word{112, 0}, Word{124, 8192}})
        EXPECT_EQ(rd32(REC + w.offset), w.value) << w.offset;
    EXPECT_EQ(rd8(REC + 0), 0);
    EXPECT_EQ(rd8(REC + 116), 1);

    // The reset made the blob stream: an empty memory writer of the record's capacity.
    const u32 blob = rd32(REC + 120);
    ASSERT_TRUE(given_out(blob));
    EXPECT_EQ(get(blob, memwriter::vtable), u32{entry::memwriter_vtable});
    EXPECT_EQ(get(blob, memwriter::capacity), 8192u);
    EXPECT_EQ(get(blob, memwriter::bytes_written), 0u);
    EXPECT_EQ(get(blob, memwriter::write_cursor), get(blob, memwriter::base));
    // Something written; the next reset keeps the same stream (no new one) and rewinds it.
    set(blob, memwriter::write_cursor, get(blob, memwriter::base) + 5);
    set(blob, memwriter::bytes_written, 5u);
    set(blob, memwriter::bytes_free, 8192u - 5);
    const size_t blocks = heap_live_blocks().size();
    gcall<entry::queue_record_reset>(ctx, REC);
    EXPECT_EQ(rd32(REC + 120), blob);
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "made once";
    EXPECT_EQ(get(blob, memwriter::bytes_written), 0u);
    EXPECT_EQ(get(blob, memwriter::write_cursor), get(blob, memwriter::base));
    EXPECT_EQ(get(blob, memwriter::bytes_free), 8192u);
}

TEST_F(QueueRecordResetTest, PopFrontAndClearInstances) {
    constexpr u32 LIST = 0x09000300u;
    dlist_init(LIST, 0, 0);
    for (u32 v : {7u, 8u}) dlist_insert_value(ctx, LIST, v, false);
    const u32 second = rd32(rd32(LIST) + 8);
    EXPECT_EQ(gcall<entry::dlist_pop_front_q>(ctx, LIST), 7u);
    EXPECT_EQ(get(LIST, dlist::head), second);
    EXPECT_EQ(rd32(second + 4), 0u);
    EXPECT_EQ(get(LIST, dlist::tail), second);
    EXPECT_EQ(gcall<entry::dlist_pop_front_b>(ctx, LIST), 8u);
    EXPECT_EQ(get(LIST, dlist::tail), 0u);
    EXPECT_EQ(gcall<entry::dlist_pop_front_q>(ctx, LIST), 0u);

    for (u32 v : {1u, 2u}) dlist_insert_value(ctx, LIST, v, false);
    set(LIST, dlist::count, 9u);  // a wrong count still ends at 0
    const auto blocks = heap_live_blocks().size();
    gcall<entry::dlist_clear_f>(ctx, LIST);
    EXPECT_EQ(heap_live_blocks().size(), blocks - 2) << "both nodes went back";
    EXPECT_EQ(get(LIST, dlist::count), 0u);
    EXPECT_EQ(get(LIST, dlist::head), 0u);
}
}  // namespace

}  // namespace flow_queue_record_reset_unit_test

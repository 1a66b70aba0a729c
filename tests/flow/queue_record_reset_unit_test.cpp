// Queue record reset: both lists drained in order, the objects destroyed through their table,
// the start values written, and the blob stream made once and rewound on every reset.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"

namespace flow_queue_record_reset_unit_test {

namespace {
constexpr u32 REC = 0x09000000u;
constexpr u32 OBJECTS = 0x09000400u;
constexpr u32 VTABLE = 0x09000800u;
constexpr u32 STREAM = 0x09000900u;
constexpr u32 STREAM_VT = 0x09000A00u;
constexpr u32 DTOR = 0x09F80000u, REWIND = 0x09F80010u;

std::vector<u32> g_destroyed;
// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}
u32 g_created = 0, g_rewinds = 0;

class QueueRecordResetTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_destroyed.clear();
        g_created = g_rewinds = 0;
        register_double(DTOR, [](CpuContext& c, u32) { g_destroyed.push_back(c.a0()); });
        register_double(REWIND, [](CpuContext& c, u32) { g_rewinds += c.a1() == 0 ? 1 : 100; });
        register_double(entry::queue_record_blob_new, [](CpuContext& c, u32) {
            ++g_created;
            wr32(c.a0() + 120, STREAM);
            c.v0() = STREAM;
        });
        put_words(VTABLE, {0, DTOR});
        put_words(STREAM, {STREAM_VT});
        for (u32 i = 0; i < 10; ++i) put_word(STREAM_VT + 4 * i, REWIND);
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

    gcall<entry::queue_record_reset>(ctx, REC);
    EXPECT_EQ(g_created, 1u);
    EXPECT_EQ(g_rewinds, 2u);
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

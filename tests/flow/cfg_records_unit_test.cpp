// The configuration records: lookup with and without hidden records, the one snapshot walk,
// the mode masks and the definition accessors, and the static set-up and teardown.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_cfg_records_unit_test {

namespace {
i32 g_word = 0;
bool g_has_word = false;
u32 g_option_args[3];

bool live(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

class CfgRecordsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_has_word = false;
        register_double(entry::param_get_word, [](CpuContext& c, u32) { c.v0() = g_has_word ? (u32)g_word : c.a2(); });
        register_double(entry::cfg_record_int_param, [](CpuContext& c, u32) {
            g_option_args[0] = c.a0();
            g_option_args[1] = c.a1();
            g_option_args[2] = c.a2();
            c.v0() = 0x55;
        });
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
    }
    u32 add(u32 key) { return gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, 0u, 0u); }
    u32 lock_count() { return rd32(entry::cfg_record_tree + 12); }
};

TEST_F(CfgRecordsTest, FindHonoursTheHiddenByte) {
    for (u32 k = 1; k <= 20; ++k) add(k);  // ascending keys: a chain to the right
    const u32 r = add(77);
    wr8(r + 28, 1);
    EXPECT_EQ(gcall<entry::cfg_record_find>(ctx, 77u, 1u), r);
    EXPECT_EQ(gcall<entry::cfg_record_find>(ctx, 77u, 0u), 0u);
    EXPECT_EQ(gcall<entry::cfg_record_find>(ctx, 78u, 1u), 0u);
    for (u32 k = 1; k <= 20; ++k) EXPECT_EQ(rd32(gcall<entry::cfg_record_find>(ctx, k, 0u) - 4), k);
}

TEST_F(CfgRecordsTest, OneWalkAtATime) {
    const u32 it = gcall<entry::cfg_iter_begin>(ctx);
    ASSERT_EQ(it, entry::cfg_record_iterator);
    EXPECT_EQ(rd32(it + 4), 0u);  // empty tree: no array and no lock
    EXPECT_EQ(rd32(it + 8), 0u);
    EXPECT_EQ(lock_count(), 0u);
    EXPECT_EQ(gcall<entry::cfg_iter_begin>(ctx), 0u);
    gcall<entry::cfg_iter_end>(ctx);
    gcall<entry::cfg_iter_end>(ctx);  // no walk: nothing happens

    for (u32 k : {30u, 10u, 20u}) add(k);
    ASSERT_EQ(gcall<entry::cfg_iter_begin>(ctx), it);
    ASSERT_EQ(rd32(it + 8), 3u);
    EXPECT_EQ(lock_count(), 1u);
    EXPECT_EQ(add(40), 0u);  // the walk keeps the record set fixed
    std::vector<u32> keys;
    for (u32 i = 0; i < 3; ++i) keys.push_back(rd32(rd32(rd32(it + 4) + 4 * i)));
    EXPECT_EQ(keys, (std::vector<u32>{10, 20, 30}));
    const u32 array = rd32(it + 4);
    ASSERT_TRUE(live(array));
    const auto blocks = heap_live_blocks().size();
    gcall<entry::cfg_iter_end>(ctx);
    EXPECT_EQ(lock_count(), 0u);
    EXPECT_EQ(rd32(it + 4), 0u);
    EXPECT_EQ(rd8(it + 16), 0u);
    EXPECT_FALSE(live(array)) << "the walk's array went back";
    EXPECT_EQ(heap_live_blocks().size(), blocks - 1) << "and nothing else";
}

TEST_F(CfgRecordsTest, ModeMasksAndDefaultModeWord) {
    const u32 r = add(5);
    put_words(r + 12, {0x6, 0x8});
    put_words(r + 24, {0x1});
    struct Case {
        i32 type, word;
        u8 flag0, flag1;
        u32 want;
    };
    for (const Case& c : {Case{5, 7, 0, 0, 0x1}, Case{2, 0, 0, 0, 0x6}, Case{2, 1, 0, 0, 0x8}, Case{2, 2, 0, 0, 0},
                          Case{2, -1, 0, 0, 0}, Case{4, 1, 1, 0, 0}, Case{4, 1, 0, 1, 0x8}, Case{4, 0, 1, 0, 0x6},
                          Case{4, 2, 1, 1, 0}, Case{4, 15, 1, 1, 0}}) {
        wr8(r + 20, c.flag0);
        wr8(r + 21, c.flag1);
        EXPECT_EQ(gcall<entry::cfg_record_mode_mask>(ctx, r, (u32)c.type, (u32)c.word), c.want)
            << c.type << " " << c.word;
    }
    struct Word {
        bool present;
        i32 value;
        u32 want;
    };
    for (const Word& w : {Word{false, 0, 1}, Word{true, 0, 0}, Word{true, -4, 0}, Word{true, 8, 3}, Word{true, 1, 0}}) {
        g_has_word = w.present;
        g_word = w.value;
        EXPECT_EQ(gcall<entry::cfg_record_default_mode_word>(ctx, r), w.want) << w.value;
    }
}

TEST_F(CfgRecordsTest, ModeOptionOnlyInAGameOrHub) {
    const u32 r = add(5);
    entry::global_mode_word.set(1);
    entry::session_game_type.set(5);
    entry::top_mode_request.set(1);
    entry::flow_mode.set(3);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0u);
    entry::flow_mode.set(1);
    entry::top_mode_request.set(4);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0u);
    entry::top_mode_request.set(1);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0x55u);
    EXPECT_EQ(g_option_args[0], r);
    EXPECT_EQ(g_option_args[1], 1u);
    EXPECT_EQ(g_option_args[2], 1u);
    EXPECT_EQ(gcall<entry::cfg_record_option>(ctx, r, 0u, 0x100u), 0x55u);  // the flag is cut to a byte
    EXPECT_EQ(g_option_args[2], 0u);
}

TEST_F(CfgRecordsTest, TeardownReleasesRecordsAndTheWalk) {
    const auto before = heap_live_blocks();
    const u32 a = add(10), b = add(20);
    // The records' two owned blocks (the second of b left empty).
    const u32 owned[3] = {gcall<entry::cxx_operator_new_array>(ctx, 16u), gcall<entry::cxx_operator_new_array>(ctx, 16u),
                          gcall<entry::cxx_operator_new_array>(ctx, 16u)};
    put_words(a, {owned[0], owned[1]});
    put_words(b, {owned[2], 0});
    ASSERT_NE(gcall<entry::cfg_iter_begin>(ctx), 0u);
    const u32 array = rd32(entry::cfg_record_iterator + 4);
    for (const u32 block : {array, a - 4, b - 4, owned[0], owned[1], owned[2]}) ASSERT_TRUE(live(block));
    ctx.a0() = 0;
    ctx.a1() = 0xFFFF;
    cfg_static_init_fini(ctx, 0);
    EXPECT_EQ(heap_live_blocks(), before) << "the walk's array, both records and their blocks went back";
    EXPECT_EQ(lock_count(), 0u);
    EXPECT_EQ(rd32(entry::cfg_record_tree), 0u);
}

// The image may enter the set-up routine at its inner labels: each runs the routine, which still
// decides by the (phase, priority) pair.
TEST_F(CfgRecordsTest, InnerLabelsRunTheSetUpRoutine) {
    for (u32 label : {0x089EA23Cu, 0x089EA25Cu, 0x089EA268u, 0x089EA280u}) {
        SCOPED_TRACE(label);
        add(10);
        call_at(label, {2, 0xFFFF});  // not a phase: nothing happens
        EXPECT_NE(rd32(entry::cfg_record_tree), 0u);
        call_at(label, {0, 0xFFFF});
        EXPECT_EQ(rd32(entry::cfg_record_tree), 0u);
        call_at(label, {1, 0xFFFF});
        EXPECT_EQ(rd32(entry::cfg_record_iterator), entry::cfg_record_tree);
    }
}
}  // namespace

}  // namespace flow_cfg_records_unit_test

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
#include "game/flow/catalogue/cfg_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace flow_cfg_records_unit_test {

namespace {
// The definitions' registry type, and the keys of the definitions the tests load.
constexpr u32 DEF_TYPE = 0x0BADF00Du;
constexpr u32 NO_WORD = 1, WORD_0 = 2, WORD_MINUS_4 = 3, WORD_8 = 4, WORD_1 = 5, OPTIONS = 6;
constexpr u32 PROP_MODE_WORD = 0x7C342E44u;
constexpr u32 PROP_FIXED_SIDE_OPTION = 0x25D2A058u, PROP_MODE_OPTION = 0x44E2904Au, PROP_PLAIN_OPTION = 0xFF0822A6u;

bool live(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

class CfgRecordsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
    }
    // The definitions in the real registry: the mode word present with several values or
    // absent, and one definition with the three option properties.
    void load_definitions() {
        flow_registry::RegistryFile f;
        f.start(1).type(DEF_TYPE, 6);
        f.entry(NO_WORD, 1).int_prop(0x1234u, 8);  // another property only
        f.entry(WORD_0, 1).int_prop(PROP_MODE_WORD, 0);
        f.entry(WORD_MINUS_4, 1).int_prop(PROP_MODE_WORD, (u32)-4);
        f.entry(WORD_8, 1).int_prop(PROP_MODE_WORD, 8);
        f.entry(WORD_1, 1).int_prop(PROP_MODE_WORD, 1);
        f.entry(OPTIONS, 3).int_prop(PROP_FIXED_SIDE_OPTION, 0x55).int_prop(PROP_MODE_OPTION, 0x66).int_prop(PROP_PLAIN_OPTION, 0x77);
        flow_registry::load(ctx, f);
    }
    u32 definition(u32 key) { return flow_registry::find(ctx, DEF_TYPE, key); }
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
                          Case{4, -1, 1, 1, 0}, Case{4, 1, 1, 0, 0}, Case{4, 1, 0, 1, 0x8}, Case{4, 0, 1, 0, 0x6},
                          Case{4, 2, 1, 1, 0}, Case{4, 15, 1, 1, 0}}) {
        wr8(r + 20, c.flag0);
        wr8(r + 21, c.flag1);
        EXPECT_EQ(gcall<entry::cfg_record_mode_mask>(ctx, r, (u32)c.type, (u32)c.word), c.want)
            << c.type << " " << c.word;
    }
    // Outside game types 4 and 5 only a word above 1 is refused: a negative one reads the words
    // before the masks (word -1 is the definition word at +8, -2 the stem at +4).
    const u32 stem = rd32(r + 4), definition_word = rd32(r + 8);
    put_words(r + 4, {0x11, 0x22});
    EXPECT_EQ(gcall<entry::cfg_record_mode_mask>(ctx, r, 2u, (u32)-1), 0x22u);
    EXPECT_EQ(gcall<entry::cfg_record_mode_mask>(ctx, r, 3u, (u32)-2), 0x11u);
    put_words(r + 4, {stem, definition_word});
    // The default mode word is the lowest set bit of the definition's mode word (2 when it has
    // none, so bit 1); nothing positive gives 0.
    load_definitions();
    struct Word {
        u32 definition, want;
    };
    for (const Word& w : {Word{NO_WORD, 1}, Word{WORD_0, 0}, Word{WORD_MINUS_4, 0}, Word{WORD_8, 3}, Word{WORD_1, 0}}) {
        const u32 def = definition(w.definition);
        ASSERT_NE(def, 0u);
        set(r, cfg::definition, def);
        EXPECT_EQ(gcall<entry::cfg_record_default_mode_word>(ctx, r), w.want) << w.definition;
    }
}

TEST_F(CfgRecordsTest, ModeOptionOnlyInAGameOrHub) {
    // The record's definition holds an option per kind of question: the answer tells which
    // one was asked.
    load_definitions();
    const u32 r = add(5);
    set(r, cfg::definition, definition(OPTIONS));
    entry::global_mode_word.set(1);
    entry::session_game_type.set(5);
    entry::top_mode_request.set(1);
    entry::flow_mode.set(3);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0u);
    entry::flow_mode.set(1);
    entry::top_mode_request.set(4);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0u);
    entry::top_mode_request.set(1);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0x55u) << "game type 5: the fixed-side option";
    entry::session_game_type.set(2);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0x66u) << "mode word 1";
    entry::global_mode_word.set(0);
    EXPECT_EQ(gcall<entry::cfg_record_mode_option>(ctx, r), 0x77u) << "mode word 0";
    EXPECT_EQ(gcall<entry::cfg_record_option>(ctx, r, 0u, 0x100u), 0x77u);  // the flag is cut to a byte
    EXPECT_EQ(gcall<entry::cfg_record_option>(ctx, r, 3u, 0u), 0x66u);
    EXPECT_EQ(gcall<entry::cfg_record_option>(ctx, r, 0u, 1u), 0x55u);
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

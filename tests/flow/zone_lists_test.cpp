// Zone lists: the title, level and hub lists in load order, the shared files listed once, the
// path formats and the availability answers, and the dedicated server's extra mode files.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/server_hooks.h"
#include "tests/shell/shell_test_util.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_zone_lists_test {

namespace {
constexpr u32 CFG = 0x09000000u;
constexpr u32 TEXTS = 0x09000100u;
constexpr u32 BUF = 0x09000800u;

class ZoneListsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        shell_test::configure([](RuntimeSettings& s) { s.dedicated = false; });
        server_hooks_reset_for_test();
        put_string(entry::zone_path_format, "%s/%s/%s_%s");
        put_string(entry::zone_hub_path_format, "hub/%s/%s");
        put_string(entry::zone_side_text_fixed, "solo");
        put_string(TEXTS, "tag");
        put_string(TEXTS + 16, "stem");
        put_string(TEXTS + 32, "side0");
        put_string(TEXTS + 48, "side1");
        put_word(CFG + 0, TEXTS);
        put_word(CFG + 4, TEXTS + 16);
        entry::base_zone_mode.set(1);
        entry::base_zone_mode_type4.set(16);
        format_tables::put();  // paths are made by the real formatter
        // The sides' names come from the real team table: its two words name the texts above.
        image_table_put(entry::side_words, {TEXTS + 32, TEXTS + 48});
        // The mode bits' names come from the real name routine, over its jump table as the image
        // holds it (bit 0, the five single bits, the default for the rest); the short texts stand
        // in for the image's.
        using L = mode_bit_name_label;
        const L bit_cases[5] = {L::at_089E9CF4, L::at_089E9D00, L::at_089E9D0C, L::at_089E9D18, L::at_089E9D24};
        for (u32 i = 0; i < 17; ++i) image_table_put(entry::mode_bit_name_table + 4 * i, {(u32)L::at_089E9CEC});
        image_table_put(entry::mode_bit_name_table, {(u32)L::at_089E9CE4});
        for (u32 i = 0; i < 5; ++i) image_table_put(entry::mode_bit_name_table + 4 * (1u << i), {(u32)bit_cases[i]});
        const std::pair<u32, const char*> bit_texts[] = {
            {entry::mode_bit_name_default, "m?"}, {entry::mode_bit_name_a, "m0"}, {entry::mode_bit_name_b, "m1"},
            {entry::mode_bit_name_c, "m2"},       {entry::mode_bit_name_d, "m4"}, {entry::mode_bit_name_e, "m8"},
            {entry::mode_bit_name_f, "m16"}};
        for (const auto& [at, text] : bit_texts) put_string(at, text);
        // The level kind's table test is real, over the kind table as the image holds it: kind 0
        // answers 0 (the level needs its zone files), kind 1 answers 1.
        image_table_put(entry::level_kind_table_a, {(u32)level_kind_test_a_label::at_089E6F0C,
                                              (u32)level_kind_test_a_label::at_089E6F10, entry::same_record_test, 0, 0});
        entry::flow_scratch_state.set(0);
    }
    void TearDown() override {
        shell_test::configure([](RuntimeSettings& s) { s.dedicated = false; });
        GuestFixture::TearDown();
    }
    void level_state(u32 top_mode) {
        entry::top_mode_request.set((i32)top_mode);
        entry::flow_mode.set(top_mode);
        entry::cfg_record_current.set(CFG);
        entry::session_game_type.set(2);
        entry::global_mode_word.set(0);
        entry::mode_flags.set(4);
    }
    u32 load_all() {
        for (u32 i = 0; i < 20; ++i) put_word(entry::zone_file_table + 4 * i, 0);
        entry::zone_mode_file_index.set(-1);
        return gcall<entry::zone_load_all>(ctx);
    }
    std::vector<u32> table() {
        std::vector<u32> out;
        for (u32 i = 0; i < 20 && rd32(entry::zone_file_table + 4 * i) != 0; ++i)
            out.push_back(rd32(entry::zone_file_table + 4 * i));
        return out;
    }
};

TEST_F(ZoneListsTest, TitleListsItsTenNamesInOrder) {
    entry::top_mode_request.set(4);
    EXPECT_EQ(load_all(), 10u);
    const std::vector<u32> want = {entry::zone_name_a, entry::zone_name_f, entry::zone_name_g, entry::zone_name_h,
                                   entry::zone_name_i, entry::zone_name_j, entry::zone_name_k, entry::zone_name_m,
                                   entry::zone_name_l, entry::zone_name_e};
    EXPECT_EQ(table(), want);
    EXPECT_EQ(entry::zone_mode_file_index.get(), 10);
    EXPECT_EQ(entry::zone_base_file_count.get(), 0u);
}

TEST_F(ZoneListsTest, SharedFilesAreListedOnceAcrossLevels) {
    level_state(1);
    EXPECT_EQ(load_all(), 7u);
    const std::vector<u32> first = {entry::zone_name_a, entry::zone_name_b, entry::zone_name_c, entry::zone_name_d,
                                    entry::zone_name_m, entry::zone_path_base, entry::zone_path_mode};
    EXPECT_EQ(table(), first);
    EXPECT_EQ(entry::zone_base_file_count.get(), 6u);
    EXPECT_EQ(entry::zone_mode_file_index.get(), 6);
    EXPECT_EQ(get_string(entry::zone_path_base), "side0/tag/stem_m1");
    EXPECT_EQ(get_string(entry::zone_path_mode), "side0/tag/stem_m4");

    entry::session_game_type.set(4);  // the base file takes the other mode value
    EXPECT_EQ(load_all(), 2u);
    EXPECT_EQ(table(), (std::vector<u32>{entry::zone_path_base, entry::zone_path_mode}));
    EXPECT_EQ(entry::zone_base_file_count.get(), 1u);
    EXPECT_EQ(entry::zone_mode_file_index.get(), 1);
    EXPECT_EQ(get_string(entry::zone_path_base), "side0/tag/stem_m16");

    entry::flow_scratch_state.set(1);  // a level kind that needs only the mode file
    EXPECT_EQ(load_all(), 1u);
    EXPECT_EQ(table(), std::vector<u32>{entry::zone_path_mode});
    EXPECT_EQ(entry::zone_base_file_count.get(), 0u);
    EXPECT_EQ(entry::zone_mode_file_index.get(), 0);
}

TEST_F(ZoneListsTest, HubListsItsSharedFilesAndTheHubPath) {
    level_state(2);
    EXPECT_EQ(load_all(), 5u);
    EXPECT_EQ(table(), (std::vector<u32>{entry::zone_name_a, entry::zone_name_c, entry::zone_name_d,
                                         entry::zone_name_m, entry::zone_path_mode}));
    EXPECT_EQ(entry::zone_mode_file_index.get(), 4);
    EXPECT_EQ(entry::zone_base_file_count.get(), 0u);
    EXPECT_EQ(get_string(entry::zone_path_mode), "hub/tag/stem");
}

TEST_F(ZoneListsTest, NoRecordListsNothing) {
    level_state(1);
    entry::cfg_record_current.set(0);
    EXPECT_EQ(load_all(), 0u);
    EXPECT_TRUE(table().empty());
}

TEST_F(ZoneListsTest, ResolveAnswersFromTheRecordsMasksAndBytes) {
    put_word(CFG + 12, 0x6);  // word 0 offers 2 and 4
    put_word(CFG + 16, 0x8);
    wr8(CFG + 20, 7);          // bytes are answered as stored
    wr8(CFG + 21, 0);
    put_word(CFG + 24, 0x1);
    wr8(CFG + 28, 1);
    struct Case {
        u32 kind, mode, want;
    };
    for (const Case& c : {Case{2, 4, 1}, Case{2, 8, 0}, Case{3, 8, 1}, Case{3, 2, 0}, Case{1, 1, 1}, Case{1, 2, 0},
                          Case{2, 16, 7}, Case{3, 16, 0}, Case{1, 16, 0}, Case{1, 0, 1}, Case{2, 0, 1}, Case{3, 0, 1},
                          Case{4, 8, 1}, Case{0, 0, 0}, Case{5, 0, 0}}) {
        EXPECT_EQ(gcall<entry::zone_file_resolve>(ctx, CFG, 0u, 1024u, c.kind, c.mode), c.want)
            << c.kind << " " << c.mode;
    }
    // Formatting happens before the answer; an unknown kind leaves the buffer alone.
    put_string(BUF, "untouched");
    EXPECT_EQ(gcall<entry::zone_file_resolve>(ctx, CFG, BUF, 1024u, 5u, 0u), 0u);
    EXPECT_EQ(get_string(BUF), "untouched");
    EXPECT_EQ(gcall<entry::zone_file_resolve>(ctx, CFG, BUF, 1024u, 3u, 2u), 0u);
    EXPECT_EQ(get_string(BUF), "side1/tag/stem_m2");
    EXPECT_EQ(gcall<entry::zone_file_resolve>(ctx, CFG, BUF, 1024u, 1u, 1u), 1u);
    EXPECT_EQ(get_string(BUF), "solo/tag/stem_m1");
    EXPECT_EQ(gcall<entry::zone_file_resolve>(ctx, CFG, BUF, 8u, 1u, 1u), 1u);  // bounded by the size
    EXPECT_EQ(get_string(BUF), "solo/ta");
}

TEST_F(ZoneListsTest, LoadFileChoosesTheKindFromTheSession) {
    put_word(CFG + 12, 0x4);
    put_word(CFG + 16, 0x0);
    level_state(1);
    put_string(BUF, "untouched");
    entry::global_mode_word.set(3);  // no kind fits: nothing formatted
    EXPECT_EQ(gcall<entry::zone_load_file>(ctx, CFG, BUF, 1024u, 0u), 0u);
    EXPECT_EQ(get_string(BUF), "untouched");
    entry::global_mode_word.set(1);
    EXPECT_EQ(gcall<entry::zone_load_file>(ctx, CFG, 0u, 0u, 0u), 0u);
    entry::global_mode_word.set(0);
    EXPECT_EQ(gcall<entry::zone_load_file>(ctx, CFG, 0u, 0u, 0u), 1u);
    entry::session_game_type.set(5);
    EXPECT_EQ(gcall<entry::zone_load_file>(ctx, CFG, BUF, 1024u, 0u), 0u);
    EXPECT_EQ(get_string(BUF), "solo/tag/stem_m4");
}

TEST_F(ZoneListsTest, DedicatedServerAddsTheOtherModesFiles) {
    partition_reset(USER_PARTITION_START, PARTITION_END);
    shell_test::configure([](RuntimeSettings& s) { s.dedicated = true; });
    level_state(1);
    entry::mode_flags.set(0);
    put_word(CFG + 12, 0x2 | 0x8);
    wr8(SESSION_SERVER_BYTE, 1);
    put_word(SESSION_SLOT_COUNT, 1);
    put_word(SESSION_LOCAL_SLOT, 0);
    put_word(SESSION_SLOTS, CFG);
    put_word(SESSION_SLOTS + 12, 0);
    log_capture_start();
    EXPECT_EQ(load_all(), 9u);
    const std::vector<u32> t = table();
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(get_string(t[7]), "side0/tag/stem_m2");
    EXPECT_EQ(get_string(t[8]), "side0/tag/stem_m8");
    EXPECT_EQ(entry::zone_base_file_count.get(), 9u);
    EXPECT_EQ(entry::mode_flags.get(), 0u);
    EXPECT_TRUE(log_contains("dedicated: also loading zone file side0/tag/stem_m2"));
    EXPECT_TRUE(log_contains("dedicated: also loading zone file side0/tag/stem_m8"));
}
}  // namespace

}  // namespace flow_zone_lists_test

// Notice texts: which progress word and reward word an unlock notice gets, the award message's
// appended word, the reward-kind predicate and the colour constants.
#include <gtest/gtest.h>
#include <functional>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_notice_texts_unit_test {

namespace {
constexpr u32 KIND_WORDS[] = {0xE86F4C94u, 0xE871E0D2u, 0xE554ABB3u, 0xE554ABB4u, 0x0B3896ECu, 0xAD15E08Eu, 0xACB6D9DCu};
constexpr u32 PROGRESS_WORDS[] = {0xDF30BB80u, 0xC1A09FE2u, 0xDE22ED55u, 0xDF2D8CA8u};
constexpr u32 TEXT_GROUP = 0x8F1639D0u, NAME_GROUP = 0x0033155Fu, NOTICE_FORMAT = 0x0DFCCE24u;
constexpr u32 GROUP = 0x09000000u, TIER = 0x09000100u, NODE = 0x09000200u, DEST = 0x09001000u;
constexpr u32 TEXTS = 0x09100000u;  // the stand-in texts, 0x80 bytes each

void put_text16(u32 at, const std::string& s) {
    for (u32 i = 0; i <= s.size(); ++i) wr16(at + 2 * i, i < s.size() ? (u8)s[i] : 0);
}
std::string text16(u32 at, u32 limit = 600) {
    std::string out;
    for (u32 i = 0; i < limit && rd16(at + 2 * i) != 0; ++i) out.push_back((char)rd16(at + 2 * i));
    return out;
}
// The stand-in text of a word: its hash in hex.
std::string word_text(u32 hash) {
    char b[16];
    std::snprintf(b, sizeof b, "w%08X", hash);
    return b;
}

class NoticeTextsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The localized texts in the real named table on the game heap: the words and the
        // notice's format in the text group, the group's name in the name group. The image's
        // texts are not known here; stand-ins tell each word by its hash, and the formats (the
        // notice's, the word copy's and the append's) show where each part went.
        use_real_heap();
        format_tables::put_wide();
        u32 next = TEXTS;
        const auto text = [&](const std::string& t) {
            put_text16(next, t);
            next += 0x80;
            return next - 0x80;
        };
        const u32 words = gcall<entry::named_table_add_group>(ctx, TEXT_GROUP, 16u, 16u);
        ASSERT_NE(words, 0u);
        for (const u32 h : KIND_WORDS) gcall<entry::named_group_set_value>(ctx, words, h, text(word_text(h)));
        for (const u32 h : PROGRESS_WORDS) gcall<entry::named_group_set_value>(ctx, words, h, text(word_text(h)));
        gcall<entry::named_group_set_value>(ctx, words, NOTICE_FORMAT, text("%s|%s|%s"));
        const u32 names = gcall<entry::named_table_add_group>(ctx, NAME_GROUP, 4u, 16u);
        ASSERT_NE(names, 0u);
        gcall<entry::named_group_set_value>(ctx, names, 0x4242u, text("G42"));
        put_text16(entry::notice_word_format, "%s");
        put_text16(entry::notice_append_format, "%s+%s");
        for (u32 w = 0; w < 36; w += 4) put_word(entry::unlock_progress_tree + w, 0);
        // The two kind tables are the image's (at their known places, which a real run loads), and
        // which kind leads to which word is their content, which we do not know: an order of the
        // test's own, kind k leading to the k-th word label except kind 2, which leads elsewhere.
        const u32 notice_labels[] = {0x089EE858u, 0x089EE86Cu, 0x089EE8DCu, 0x089EE894u, 0x089EE8A8u, 0x089EE8BCu, 0x089EE8D0u};
        const u32 award_labels[] = {0x089EEA04u, 0x089EEA38u, 0x089EE9B0u, 0x089EEA60u, 0x089EEA74u, 0x089EEA88u, 0x089EEA9Cu};
        for (u32 k = 0; k < 7; ++k) {
            image_table_put(entry::notice_kind_table + 4 * k, {notice_labels[k]});
            image_table_put(entry::award_kind_table + 4 * k, {award_labels[k]});
        }
    }
    // The notice as the format puts it together: first word, the group's name, second word.
    static std::string notice(std::optional<u32> w1, std::optional<u32> w2) {
        return (w1 ? word_text(*w1) : "") + "|G42|" + (w2 ? word_text(*w2) : "");
    }
};

TEST_F(NoticeTextsTest, NoticeWordsFollowTierCountProgressAndKind) {
    struct Case {
        u32 tiers;
        int last_tier;  // -1: no progress entry
        u32 kind;
        std::optional<u32> w1, w2;
    };
    const Case cases[] = {
        {1, 1, 0, 0xDF30BB80u, KIND_WORDS[0]},   // one tier: always the same word
        {3, -1, 1, 0xC1A09FE2u, KIND_WORDS[1]},  // no progress yet
        {3, 0, 3, 0xDE22ED55u, KIND_WORDS[3]},
        {3, 1, 6, 0xDF2D8CA8u, KIND_WORDS[6]},
        {3, 2, 2, std::nullopt, std::nullopt},   // no first word; kind 2 leads to no word
        {3, 0, 7, 0xDE22ED55u, std::nullopt},    // kinds above 6 have no word
        {3, 0, 0xFFFFFFFFu, 0xDE22ED55u, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tiers) + " " + std::to_string(c.last_tier) + " " + std::to_string(c.kind));
        put_text16(DEST, "old text");
        put_words(GROUP, {0x4242u, 0, 0, c.tiers});
        put_words(TIER, {0, 0, 0, c.kind});
        put_word(entry::unlock_progress_tree, 0);
        if (c.last_tier >= 0) {
            put_words(NODE, {0x4242u, 0, (u32)c.last_tier, 0, 0});
            put_word(entry::unlock_progress_tree, NODE);
        }
        gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
        EXPECT_EQ(text16(DEST), notice(c.w1, c.w2));
    }
}

TEST_F(NoticeTextsTest, ProgressFoundOnlyInTheParentTree) {
    // The progress tree's parent is a real keyed tree (on the game heap) whose node for the
    // group holds the progress value {0, 1}; the tree itself holds only another key.
    constexpr u32 PARENT = 0x09000400u, GRANDPARENT = 0x09000440u;
    for (u32 i = 0; i < 36; i += 4) wr32(PARENT + i, 0), wr32(GRANDPARENT + i, 0);
    put_words(GROUP, {0x4242u, 0, 0, 3});
    put_words(TIER, {0, 0, 0, 9});
    put_words(NODE, {0x1111u, 0, 1, 0, 0});  // another key in the tree itself
    put_word(entry::unlock_progress_tree, NODE);
    put_word(entry::unlock_progress_tree + 24, 0);
    gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
    EXPECT_EQ(text16(DEST), notice(0xC1A09FE2u, std::nullopt)) << "no parent: no progress";
    // A parent without the key, whose own parent has it: the lookup goes up the chain.
    put_word(entry::unlock_progress_tree + 24, PARENT);
    put_word(PARENT + 24, GRANDPARENT);
    const u32 value = gcall<entry::keyed_tree_insert_v8>(ctx, GRANDPARENT, 0x4242u);
    ASSERT_NE(value, 0u);
    put_words(value, {0, 1});
    gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
    EXPECT_EQ(text16(DEST), notice(0xDF2D8CA8u, std::nullopt));
    // The parent's own node for the key comes first (here with progress {0, 0}).
    const u32 own = gcall<entry::keyed_tree_insert_v8>(ctx, PARENT, 0x4242u);
    ASSERT_NE(own, 0u);
    put_words(own, {0, 0});
    gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
    EXPECT_EQ(text16(DEST), notice(0xDE22ED55u, std::nullopt));
}

TEST_F(NoticeTextsTest, AwardMessageGetsItsKindWordOnce) {
    const u32 award = 0x09000500u, message = 0x09002000u;
    // A message without the word gets it appended, by the append format.
    put_text16(message, "Medal");
    put_word(award + 28, 3);
    gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
    EXPECT_EQ(text16(message), "Medal+" + word_text(KIND_WORDS[3]));

    // Already present: unchanged. A kind that leads to no word returns at once.
    for (const u32 kind : {3u, 2u}) {
        const std::string before = text16(message);
        put_word(award + 28, kind);
        gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
        EXPECT_EQ(text16(message), before) << kind;
    }
    // Above 6: no word, then the usual containment test on the empty word, which finds nothing:
    // the append format runs with the empty word.
    put_text16(message, "Plain");
    put_word(award + 28, 7);
    gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
    EXPECT_EQ(text16(message), "Plain+");

    // The whole message is copied before the append: a message of 511 units keeps them all, and
    // the 512-unit destination has no room left for the word.
    for (u32 i = 0; i < 511; ++i) wr16(message + 2 * i, (u16)('a' + i % 26));
    wr16(message + 2 * 511, 0);
    const std::string full = text16(message);
    put_word(award + 28, 3);
    gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
    EXPECT_EQ(text16(message), full);
    EXPECT_EQ(rd16(message + 2 * 511), 0u);
}

TEST_F(NoticeTextsTest, KindFlagFollowsTheTableUpToThirteen) {
    for (u32 k = 0; k < 14; ++k) image_table_put(entry::kind_flag_table + 4 * k, {k % 3 == 0 ? 0x089EEAD4u : 0x089EEADCu});
    for (u32 k = 0; k < 14; ++k) EXPECT_EQ(gcall<entry::unlock_kind_flag>(ctx, k), k % 3 == 0 ? 1u : 0u) << k;
    image_table_put(entry::kind_flag_table + 4 * 14, {0x089EEAD4u});
    EXPECT_EQ(gcall<entry::unlock_kind_flag>(ctx, 14u), 0u);
    EXPECT_EQ(gcall<entry::unlock_kind_flag>(ctx, 0xFFFFFFFFu), 0u);
}

TEST_F(NoticeTextsTest, TableWordsThatAreNoCaseStop) {
    // A word of one of the three kind tables that names no label of its routine, or the
    // routine's own start, stops with the label's message instead of counting as "no word"
    // or "not flagged".
    put_words(GROUP, {0x4242u, 0, 0, 3});
    put_words(TIER, {0, 0, 0, 4});
    const u32 award = 0x09000500u, message = 0x09002000u;
    put_text16(message, "Medal");
    put_word(award + 28, 4);
    for (u32 k = 0; k < 14; ++k) image_table_put(entry::kind_flag_table + 4 * k, {0x089EEADCu});
    struct Case {
        u32 table, word;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {entry::notice_kind_table, 0x09000000u, [&] { gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER); },
         "region 089EE6F4 entered at unknown label 09000000"},
        {entry::notice_kind_table, 0x089EE6F4u, [&] { gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER); },
         "region 089EE6F4 entered at unknown label 089EE6F4"},
        {entry::award_kind_table, 0x09000000u, [&] { gcall<entry::award_text_append_kind>(ctx, 0u, message, award); },
         "region 089EE94C entered at unknown label 09000000"},
        {entry::award_kind_table, 0x089EE94Cu, [&] { gcall<entry::award_text_append_kind>(ctx, 0u, message, award); },
         "region 089EE94C entered at unknown label 089EE94C"},
        {entry::kind_flag_table, 0x09000000u, [&] { gcall<entry::unlock_kind_flag>(ctx, 4u); },
         "region 089EEAB0 entered at unknown label 09000000"},
        {entry::kind_flag_table, 0x089EEAB0u, [&] { gcall<entry::unlock_kind_flag>(ctx, 4u); },
         "region 089EEAB0 entered at unknown label 089EEAB0"},
    };
    for (const Case& c : cases) {
        const u32 kept = rd32(c.table + 4 * 4);
        image_table_put(c.table + 4 * 4, {c.word});
        EXPECT_EQ(fatal_message_of(c.call), c.message);
        image_table_put(c.table + 4 * 4, {kept});
    }
    EXPECT_EQ(text16(message), "Medal") << "the message is left as it was";
}

TEST_F(NoticeTextsTest, ColoursOnlyForTheConstructPair) {
    entry::notice_colour_factor.set(0.5f);
    for (u32 w = 0; w < 48; w += 4) put_word(entry::notice_colour_a + w, 0);
    gcall<entry::notice_colours_init>(ctx, 1u, 0xFFFEu);
    gcall<entry::notice_colours_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rd32(entry::notice_colour_b), 0u);
    gcall<entry::notice_colours_static_init>(ctx);
    EXPECT_EQ(rdf(entry::notice_colour_a + 4), 54.0f);
    EXPECT_EQ(rdf(entry::notice_colour_b), 89.5f);
    EXPECT_EQ(rdf(entry::notice_colour_c + 12), 127.5f);
}
}  // namespace

}  // namespace flow_notice_texts_unit_test

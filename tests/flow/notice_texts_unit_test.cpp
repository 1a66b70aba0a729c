// Notice texts: which progress word and reward word an unlock notice gets, the award message's
// appended word, the reward-kind predicate and the colour constants.
#include <gtest/gtest.h>
#include <optional>
#include <tuple>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_notice_texts_unit_test {

namespace {
constexpr u32 KIND_WORDS[] = {0xE86F4C94u, 0xE871E0D2u, 0xE554ABB3u, 0xE554ABB4u, 0x0B3896ECu, 0xAD15E08Eu, 0xACB6D9DCu};
constexpr u32 GROUP = 0x09000000u, TIER = 0x09000100u, NODE = 0x09000200u, DEST = 0x09001000u;

struct Printf {
    u32 dest, format, a, b, c;
};
std::vector<Printf> g_calls;
u32 g_parent_value = 0;
bool g_contains = false;

class NoticeTextsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        g_parent_value = 0;
        g_contains = false;
        // A looked-up text is stood in for by its item hash.
        register_double(entry::named_table_lookup, [](CpuContext& c, u32) { c.v0() = c.a1(); });
        register_double(entry::text_printf_alt, [](CpuContext& c, u32) {
            g_calls.push_back({c.a0(), c.a1(), c.t0(), c.t1(), c.t2()});
        });
        register_double(entry::keyed_tree_find_v8, [](CpuContext& c, u32) { c.v0() = g_parent_value; });
        register_double(entry::wstr_find_index, [](CpuContext& c, u32) { c.v0() = g_contains ? 1u : 0u; });
        for (u32 w = 0; w < 36; w += 4) put_word(entry::unlock_progress_tree + w, 0);
        // Kind k leads to the k-th word label, except kind 2 which leads elsewhere.
        const u32 notice_labels[] = {0x089EE858u, 0x089EE86Cu, 0x089EE8DCu, 0x089EE894u, 0x089EE8A8u, 0x089EE8BCu, 0x089EE8D0u};
        const u32 award_labels[] = {0x089EEA04u, 0x089EEA38u, 0x089EE9B0u, 0x089EEA60u, 0x089EEA74u, 0x089EEA88u, 0x089EEA9Cu};
        for (u32 k = 0; k < 7; ++k) {
            put_word(entry::notice_kind_table + 4 * k, notice_labels[k]);
            put_word(entry::award_kind_table + 4 * k, award_labels[k]);
        }
    }
    // The word hash that was copied into `buffer`, if any.
    std::optional<u32> word_in(u32 buffer) {
        for (const Printf& p : g_calls)
            if (p.dest == buffer) return p.a;
        return std::nullopt;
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
        g_calls.clear();
        put_words(GROUP, {0x4242u, 0, 0, c.tiers});
        put_words(TIER, {0, 0, 0, c.kind});
        put_word(entry::unlock_progress_tree, 0);
        if (c.last_tier >= 0) {
            put_words(NODE, {0x4242u, 0, (u32)c.last_tier, 0, 0});
            put_word(entry::unlock_progress_tree, NODE);
        }
        gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
        ASSERT_FALSE(g_calls.empty());
        const Printf last = g_calls.back();
        EXPECT_EQ(last.dest, DEST);
        EXPECT_EQ(last.format, 0x0DFCCE24u);
        EXPECT_EQ(last.b, 0x4242u);  // the group's name
        EXPECT_EQ(word_in(last.a), c.w1) << c.tiers << " " << c.last_tier;
        EXPECT_EQ(word_in(last.c), c.w2) << c.kind;
    }
}

TEST_F(NoticeTextsTest, ProgressFoundOnlyInTheParentTree) {
    put_words(GROUP, {0x4242u, 0, 0, 3});
    put_words(TIER, {0, 0, 0, 9});
    put_words(NODE, {0x1111u, 0, 1, 0, 0});  // another key in the tree itself
    put_word(entry::unlock_progress_tree, NODE);
    const u32 value = 0x09000300u;
    put_words(value, {0, 1});
    g_parent_value = value;
    put_word(entry::unlock_progress_tree + 24, 0);
    gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
    EXPECT_EQ(word_in(g_calls.back().a), std::optional<u32>(0xC1A09FE2u));  // no parent: no progress
    g_calls.clear();
    put_word(entry::unlock_progress_tree + 24, 0x09000400u);
    gcall<entry::unlock_notice_compose>(ctx, 0u, DEST, GROUP, TIER);
    EXPECT_EQ(word_in(g_calls.back().a), std::optional<u32>(0xDF2D8CA8u));
}

TEST_F(NoticeTextsTest, AwardMessageGetsItsKindWordOnce) {
    const u32 award = 0x09000500u, message = 0x09002000u;
    for (u32 i = 0; i < 512; ++i) wr16(message + 2 * i, (u16)('a' + i % 26));
    put_word(award + 28, 3);
    gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].a, KIND_WORDS[3]);
    EXPECT_EQ(g_calls[1].dest, message);
    EXPECT_EQ(g_calls[1].format, entry::notice_append_format);
    EXPECT_EQ(rd16(g_calls[1].a + 2 * 511), rd16(message + 2 * 511));  // the whole message was copied

    // Already present: unchanged. A kind that leads to no word returns at once.
    for (const auto& [kind, contains, calls] : {std::tuple{3u, true, 1u}, std::tuple{2u, false, 0u}}) {
        g_calls.clear();
        g_contains = contains;
        put_word(award + 28, kind);
        gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
        EXPECT_EQ(g_calls.size(), calls) << kind;
    }
    // Above 6: no word, then the usual containment test on the empty word.
    g_calls.clear();
    g_contains = false;
    put_word(award + 28, 7);
    gcall<entry::award_text_append_kind>(ctx, 0u, message, award);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(rd16(g_calls[0].b), 0u);
}

TEST_F(NoticeTextsTest, KindFlagFollowsTheTableUpToThirteen) {
    for (u32 k = 0; k < 14; ++k) put_word(entry::kind_flag_table + 4 * k, k % 3 == 0 ? 0x089EEAD4u : 0x089EEADCu);
    for (u32 k = 0; k < 14; ++k) EXPECT_EQ(gcall<entry::unlock_kind_flag>(ctx, k), k % 3 == 0 ? 1u : 0u) << k;
    put_word(entry::kind_flag_table + 4 * 14, 0x089EEAD4u);
    EXPECT_EQ(gcall<entry::unlock_kind_flag>(ctx, 14u), 0u);
    EXPECT_EQ(gcall<entry::unlock_kind_flag>(ctx, 0xFFFFFFFFu), 0u);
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

// The notification slot, panel and routing: durations and kinds of an activation, the countdown
// text, the tick, the rings of the channels, the centre message, the plain channel-4 posts and
// their withdrawal, wildcard keys, pins and clears, unknown kinds, the frame update with its group
// choice and visibility, the n-th text of a channel, and the operations over every panel.
#include <gtest/gtest.h>
#include <vector>
#include "game/hud/hud_containers.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/platform/entries.h"
#include "tests/hud/notify_fixture.h"

namespace hud_notify_unit_test {
namespace {
using namespace notify_test;

class NotifySlotTest : public NotifyFixture {
protected:
    u32 s = 0;
    void SetUp() override {
        NotifyFixture::SetUp();
        s = gcall<entry::cxx_operator_new>(ctx, nslot::size);
        gcall<entry::notify_slot_construct>(ctx, s, 0u);
    }
    void activate(u32 kind, float seconds, u32 key_c = 0) {
        gcall<entry::notify_slot_activate>(ctx, s, kind, text(u"hello"), ITEM_FORMAT, key_c, HUD_TEXT_GROUP, seconds);
    }
};

TEST_F(NotifySlotTest, ActivationTakesItsDurationAndKeepsKindsInsideTheTables) {
    struct Case {
        u32 kind;
        float seconds;
        u32 want_kind;
        float want_duration;
    } const cases[] = {
        {3, 0.0f, 3, DEFAULT_DURATION},   // no duration: the default
        {3, 1.5f, 3, 1.5f},
        {7, 0.0f, 7, KIND7_DURATION},     // kind 7 always takes its own
        {7, 1.5f, 7, KIND7_DURATION},
        {12, 1.5f, 5, 1.5f},              // beyond the tables: kept as kind 5
        {0x7FFFFFFFu, 1.5f, 5, 1.5f},
        {0xFFFFFFFFu, 1.5f, 5, 1.5f},     // a negative kind as well, so no table is read before its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        activate(c.kind, c.seconds);
        EXPECT_EQ(get(s, nslot::kind), c.want_kind);
        EXPECT_EQ(get(s, nslot::duration), c.want_duration);
        EXPECT_EQ(get(s, nslot::active), 1);
        EXPECT_EQ(text16(s + nslot::text), "hello");
    }
    EXPECT_EQ(gcall<entry::notify_kind_style>(ctx, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(gcall<entry::notify_kind_style>(ctx, STYLED_KIND), 1u);
}

TEST_F(NotifySlotTest, StyledKindWrapsItsTextAroundTheGlyph) {
    activate(STYLED_KIND, 1.0f);
    const std::string t = text16(s + nslot::text);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(rd16(s + nslot::text), 0xEAE4u);
    EXPECT_EQ(rd16(s + nslot::text + 2), STYLED_GLYPH);
    EXPECT_EQ(rd16(s + nslot::text + 4), 0xEAE2u);
    EXPECT_EQ(t.substr(3, 5), "hello");
}

TEST_F(NotifySlotTest, CountdownTextIsRebuiltWhenTheWholeSecondChanges) {
    activate(3, 10.0f, ITEM_ARGUMENT);
    set(s, nslot::elapsed, 6.8f);  // 3.2 seconds left
    entry::game_delta.set(0.3f);
    // Both lookups of the countdown use group 0: the HUD group would not find them there.
    const u32 zero_group = gcall<entry::named_table_add_group>(ctx, 0u, 4u, 4u);
    gcall<entry::named_group_set_value>(ctx, zero_group, ITEM_FORMAT, text(u"<%s>"));
    gcall<entry::named_group_set_value>(ctx, zero_group, ITEM_ARGUMENT, text(u"2s"));
    EXPECT_EQ(gcall<entry::notify_slot_tick>(ctx, s), 0u);  // 3.2 -> 2.9: rebuilt
    EXPECT_EQ(text16(s + nslot::text), "<2s>");
    wr16(s + nslot::text, 'x');
    entry::game_delta.set(0.8f);  // 2.9 -> 2.1: the same whole second
    gcall<entry::notify_slot_tick>(ctx, s);
    EXPECT_EQ(rd16(s + nslot::text), 'x');
    // Without a countdown key the text never changes.
    activate(3, 10.0f, 0u);
    set(s, nslot::elapsed, 6.8f);
    entry::game_delta.set(0.3f);
    gcall<entry::notify_slot_tick>(ctx, s);
    EXPECT_EQ(text16(s + nslot::text), "hello");
}

TEST_F(NotifySlotTest, TickCountsOnlyActiveSlotsAndExpiresAtTheDuration) {
    activate(3, 1.0f);
    entry::game_delta.set(0.6f);
    EXPECT_EQ(gcall<entry::notify_slot_tick>(ctx, s), 0u);
    EXPECT_FLOAT_EQ(get(s, nslot::elapsed), 0.6f);
    EXPECT_EQ(gcall<entry::notify_slot_tick>(ctx, s), 1u);
    EXPECT_EQ(get(s, nslot::active), 0);
    EXPECT_EQ(get(s, nslot::elapsed), 0.0f);
    // Inactive: the time stays; it reports expiry only when the time already reaches the end.
    set(s, nslot::elapsed, 0.25f);
    EXPECT_EQ(gcall<entry::notify_slot_tick>(ctx, s), 0u);
    EXPECT_EQ(get(s, nslot::elapsed), 0.25f);
    set(s, nslot::elapsed, 1.0f);
    EXPECT_EQ(gcall<entry::notify_slot_tick>(ctx, s), 1u);
    EXPECT_EQ(get(s, nslot::elapsed), 0.0f);
    // The never-expires marker stops the tick at once.
    activate(3, NEVER);
    entry::game_delta.set(100.0f);
    EXPECT_EQ(gcall<entry::notify_slot_tick>(ctx, s), 0u);
    EXPECT_EQ(get(s, nslot::active), 1);
}

using NotifyPanelTest = NotifyFixture;

TEST_F(NotifyPanelTest, WideChannelKeepsTheLastFourPosts) {
    const u32 p = build();
    const u32 wide = pool(p, npanel::WIDE_CHANNEL);
    ASSERT_EQ(get(wide, npool::count), 4u);
    const char16_t* names[] = {u"m1", u"m2", u"m3", u"m4", u"m5"};
    for (const char16_t* n : names) post(p, 9, text(n));
    // The cursor moves before each copy: the first post went to slot 1, the fifth over it.
    EXPECT_EQ(text16(slot(wide, 1) + nslot::text).substr(3, 2), "m5");
    EXPECT_EQ(text16(slot(wide, 2) + nslot::text).substr(3, 2), "m2");
    EXPECT_EQ(text16(slot(wide, 0) + nslot::text).substr(3, 2), "m4");
    EXPECT_EQ(get(wide, npool::cursor), 1u);
    EXPECT_EQ(get(p, npanel::changed), 1u << npanel::WIDE_CHANNEL);
}

TEST_F(NotifyPanelTest, UnknownKindsGoToTheWideChannelAsKind5) {
    const u32 p = build();
    for (const u32 kind : {12u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(gcall<entry::notify_kind_channel>(ctx, p, kind), npanel::WIDE_CHANNEL);
        post(p, kind, text(u"x"));
        EXPECT_EQ(get(slot(pool(p, npanel::WIDE_CHANNEL), get(pool(p, npanel::WIDE_CHANNEL), npool::cursor)), nslot::kind), 5u);
    }
    EXPECT_FALSE(showing(p, 5));  // kind 5 has a channel of its own: they are not looked for there
    for (u32 k = 0; k < npanel::KIND_COUNT; ++k) EXPECT_EQ(gcall<entry::notify_kind_channel>(ctx, p, k), CHANNEL_OF[k]) << k;
}

TEST_F(NotifyPanelTest, CentreMessageIsFormattedFromTwoKeyedTexts) {
    const u32 p = build();
    EXPECT_EQ(get(p, npanel::shown_a), 0u);  // no stale words before the first update
    EXPECT_EQ(get(p, npanel::shown_b), 0u);
    post(p, npanel::KIND_CENTRE, text(u"ignored"), ITEM_FORMAT, 0, 2.5f, ITEM_ARGUMENT);
    EXPECT_EQ(text16(p + npanel::centre + nslot::text), "F[arg]");
    EXPECT_EQ(get(p, npanel::centre_active), 1);
    EXPECT_EQ(get(p + npanel::centre, nslot::duration), 2.5f);
    EXPECT_EQ(get(p, npanel::changed), 1u << npanel::CENTRE_BIT);
    EXPECT_TRUE(showing(p, npanel::KIND_CENTRE));
    gcall<entry::notify_panel_clear>(ctx, p, 0u);
    EXPECT_FALSE(showing(p, npanel::KIND_CENTRE));
    // A format item that names no text (a peer's message may carry any key) gives an empty
    // text, not whatever the stack held before.
    for (u32 at = ctx.sp() - 0x2000; at < ctx.sp(); at += 2) wr16(at, 'x');
    post(p, npanel::KIND_CENTRE, 0u, 0x7777u, 0, 2.5f, ITEM_ARGUMENT);
    EXPECT_EQ(text16(p + npanel::centre + nslot::text), "");
}

TEST_F(NotifyPanelTest, Kind11LandsInChannel4AsKind2) {
    const u32 p = build();
    post(p, npanel::KIND_CH4, text(u"plain"), 0x55u, 0x66u);
    const u32 s = slot(pool(p, npanel::CH4), 0);
    EXPECT_EQ(get(s, nslot::kind), 2u);
    EXPECT_EQ(get(s, nslot::plain), 1);
    EXPECT_EQ(get(s, nslot::duration), PLAIN_DURATION);
    EXPECT_EQ(get(p, npanel::changed), 1u << npanel::CH4);
    EXPECT_TRUE(showing(p, npanel::KIND_CH4, 0x55u, 0x66u));
    EXPECT_FALSE(showing(p, 2, 0x55u, 0x66u));  // kind 2 looks in its own channel
    EXPECT_EQ(gcall<entry::notify_ch4_contains>(ctx, p, 0x55u, 0u), 1u);
    EXPECT_EQ(gcall<entry::notify_ch4_contains>(ctx, p, 0x56u, 0u), 0u);
    // The keyed form looks its text up in the group it is given.
    gcall<entry::notify_post_keyed_ch4>(ctx, p, ITEM_HELLO, HUD_TEXT_GROUP);
    EXPECT_EQ(text16(s + nslot::text), "hello");
    EXPECT_EQ(get(s, nslot::key_a), ITEM_HELLO);
}

TEST_F(NotifyPanelTest, KeyedPostAndQueryWithWildcards) {
    const u32 p = build();
    gcall<entry::hud_notify_keyed>(ctx, p, 3u, ITEM_HELLO, HUD_TEXT_GROUP, 1u, 0.0f);
    const u32 s = slot(pool(p, CHANNEL_OF[3]), 0);
    EXPECT_EQ(text16(s + nslot::text), "hello");
    struct Q {
        u32 kind, a, b;
        bool want;
    } const queries[] = {
        {3, 0, 0, true}, {3, ITEM_HELLO, 0, true}, {3, 0, HUD_TEXT_GROUP, true}, {3, ITEM_HELLO, HUD_TEXT_GROUP, true},
        {3, ITEM_FORMAT, 0, false}, {3, 0, 1, false}, {4, 0, 0, false},
    };
    for (const Q& q : queries) EXPECT_EQ(showing(p, q.kind, q.a, q.b), q.want) << q.kind << " " << q.a << " " << q.b;
    // The unkeyed post carries no keys: only the wildcard query finds it.
    gcall<entry::hud_notify>(ctx, p, 7u, text(u"seven"), 1u, 0.0f);
    EXPECT_TRUE(showing(p, 7));
    EXPECT_FALSE(showing(p, 7, ITEM_HELLO));
    // Withdrawal by kind and keys.
    gcall<entry::notify_dismiss>(ctx, p, 3u, ITEM_HELLO, 0u);
    EXPECT_FALSE(showing(p, 3));
}

TEST_F(NotifyPanelTest, PinnedChannelSurvivesUnforcedClearAndDismissal) {
    const u32 p = build();
    post(p, 3, text(u"a"));
    post(p, 7, text(u"b"));
    post(p, 9, text(u"w"));
    gcall<entry::notify_pin_kind>(ctx, p, 3u);
    gcall<entry::notify_panel_clear>(ctx, p, 0u);
    EXPECT_TRUE(showing(p, 3));
    EXPECT_FALSE(showing(p, 7));
    EXPECT_TRUE(showing(p, 9));  // the wide channel is not cleared here
    gcall<entry::notify_dismiss>(ctx, p, 3u, 0u, 0u);
    EXPECT_TRUE(showing(p, 3));
    set(p, npanel::changed, 0u);
    gcall<entry::notify_clear_kind>(ctx, p, 3u);  // still marked, though nothing was cleared
    EXPECT_TRUE(showing(p, 3));
    EXPECT_EQ(get(p, npanel::changed), 1u << CHANNEL_OF[3]);
    gcall<entry::notify_panel_clear_all>(ctx, p, 0u);
    EXPECT_TRUE(showing(p, 3));
    EXPECT_FALSE(showing(p, 9));
    gcall<entry::notify_panel_clear>(ctx, p, 1u);
    EXPECT_FALSE(showing(p, 3));
    gcall<entry::notify_unpin_kind>(ctx, p, 3u);
    EXPECT_EQ(get(pool(p, CHANNEL_OF[3]), npool::pinned), 0);
}

TEST_F(NotifyPanelTest, Channel4WithdrawalOnlyBeforeTheFirstTick) {
    const u32 p = build();
    gcall<entry::notify_post_keyed_ch4>(ctx, p, ITEM_HELLO, HUD_TEXT_GROUP);
    frame(p, 0.1f);
    gcall<entry::notify_dismiss_ch4>(ctx, p, ITEM_HELLO, HUD_TEXT_GROUP);
    EXPECT_TRUE(showing(p, npanel::KIND_CH4, ITEM_HELLO, HUD_TEXT_GROUP));
    gcall<entry::notify_post_keyed_ch4>(ctx, p, ITEM_HELLO, HUD_TEXT_GROUP);  // fresh again
    gcall<entry::notify_dismiss_ch4>(ctx, p, ITEM_HELLO, HUD_TEXT_GROUP);
    EXPECT_FALSE(showing(p, npanel::KIND_CH4));
}

TEST_F(NotifyPanelTest, PanelsJoinTheLiveListAndShareGroupsBuiltOnce) {
    const u32 a = build(PANEL);
    const u32 groups = get(entry::notify_group_a, hvec::data);
    ASSERT_NE(groups, 0u);
    const u32 b = build(PANEL_B);
    EXPECT_EQ(get(entry::notify_group_a, hvec::data), groups);
    EXPECT_EQ(get(entry::notify_group_a, hvec::count), 5u);
    EXPECT_EQ(get(entry::notify_group_b, hvec::count), 4u);
    EXPECT_EQ(get(entry::notify_panel_list, dlist::count), 2u);
    EXPECT_EQ(get(get(entry::notify_panel_list, dlist::head), dlist_node::value), b);  // newest first
    gcall<entry::notify_panel_destruct>(ctx, b);
    EXPECT_EQ(get(entry::notify_panel_list, dlist::count), 1u);
    EXPECT_EQ(get(get(entry::notify_panel_list, dlist::head), dlist_node::value), a);
    gcall<entry::notify_panel_destruct>(ctx, a);
    EXPECT_EQ(get(entry::notify_panel_list, dlist::count), 0u);
}

// The live list's own allocation callback, where the image's list has one, is handed the list,
// as the list insert the panel joins through hands it.
TEST_F(NotifyPanelTest, TheLiveListsAllocationCallbackIsHandedTheList) {
    static std::vector<u32> s_handed;
    s_handed.clear();
    constexpr u32 ALLOC = 0x09402000u;  // a routine of this test at an address of its own
    register_double(ALLOC, [](CpuContext& c, u32) {
        s_handed.push_back(c.a0());
        c.v0() = gcall<entry::cxx_operator_new>(c, dlist_node::size);
    });
    set(entry::notify_panel_list, dlist::node_alloc, ALLOC);
    const u32 p = build(PANEL);
    EXPECT_EQ(s_handed, std::vector<u32>{u32{entry::notify_panel_list}});
    set(entry::notify_panel_list, dlist::node_alloc, 0u);
    gcall<entry::notify_panel_destruct>(ctx, p);
}

using NotifyUpdateTest = NotifyFixture;

TEST_F(NotifyUpdateTest, GroupAChoosesByOrderAndMovesOnAfterExpiry) {
    const u32 p = build();
    post(p, 4, text(u"four"), 0, 0, 5.0f);
    post(p, 7, text(u"seven"));  // kind 7's own duration
    frame(p, 0.0f);
    EXPECT_EQ(get(p, npanel::shown_a), 7u);
    const u32 s4 = slot(pool(p, CHANNEL_OF[4]), 0), s7 = slot(pool(p, CHANNEL_OF[7]), 0);
    EXPECT_EQ(gcall<entry::notify_slot_visible>(ctx, p, s7), 1u);
    EXPECT_EQ(gcall<entry::notify_slot_visible>(ctx, p, s4), 0u);
    EXPECT_EQ(gcall<entry::notify_kind_showing_filtered>(ctx, p, 4u), 0u);
    EXPECT_EQ(gcall<entry::notify_selection_visible>(ctx, p), 1u);
    set(p, npanel::changed, 0u);
    set(s7, nslot::elapsed, KIND7_DURATION - 0.5f);
    frame(p, 1.0f);  // 7 expires, 4 has time left
    EXPECT_EQ(get(p, npanel::shown_a), 4u);
    EXPECT_EQ(get(p, npanel::changed), 1u << CHANNEL_OF[7] | 1u << CHANNEL_OF[4]);
    EXPECT_EQ(gcall<entry::notify_slot_visible>(ctx, p, s4), 1u);
}

TEST_F(NotifyUpdateTest, VisibilityFollowsTheFilterAndTheShowAllSwitch) {
    const u32 p = build();
    post(p, FILTER_HIDDEN_KIND, text(u"hidden"));
    frame(p, 0.0f);
    const u32 s = slot(pool(p, CHANNEL_OF[FILTER_HIDDEN_KIND]), 0);
    EXPECT_EQ(gcall<entry::notify_kind_hidden>(ctx, p, FILTER_HIDDEN_KIND), 1u);
    EXPECT_EQ(gcall<entry::notify_kind_hidden>(ctx, p, 6u), 0u);
    EXPECT_EQ(gcall<entry::notify_slot_visible>(ctx, p, s), 0u);
    entry::movie_trigger_byte.set(1);
    EXPECT_EQ(gcall<entry::notify_slot_visible>(ctx, p, s), 1u);
    // Kind 0 and kinds beyond the table never show, whatever the switch says.
    const u32 kinds = text(u"");
    for (const u32 k : {0u, 12u, 0xFFFFFFFFu}) {
        wr32(kinds, k);
        EXPECT_EQ(gcall<entry::notify_slot_visible>(ctx, p, kinds), 0u) << k;
    }
}

TEST_F(NotifyUpdateTest, TextAtCountsTheActiveSlotsFromTheCursor) {
    const u32 p = build();
    const u32 wide = pool(p, npanel::WIDE_CHANNEL);
    for (const char16_t* n : {u"s1", u"s2", u"s3", u"s0"}) post(p, 12, text(n));  // slots 1, 2, 3, 0
    set(wide, npool::cursor, 0u);
    set(slot(wide, 0), nslot::active, u8{0});
    set(slot(wide, 2), nslot::active, u8{0});
    EXPECT_EQ(text16(gcall<entry::notify_pool_text_at>(ctx, p, wide, 1u)), "s3");
    EXPECT_EQ(text16(gcall<entry::notify_pool_text_at>(ctx, p, wide, 0u)), "s1");
    EXPECT_EQ(gcall<entry::notify_pool_text_at>(ctx, p, wide, 2u), u32{entry::notify_empty_text});
    EXPECT_EQ(gcall<entry::notify_pool_text_at>(ctx, p, wide, 0xFFFFFFFFu), u32{entry::notify_empty_text});
    set(wide, npool::cursor, 1u);
    EXPECT_EQ(text16(gcall<entry::notify_pool_text_at>(ctx, p, wide, 0xFFFFFFFFu)), "s1");
}

using NotifyBroadcastTest = NotifyFixture;

TEST_F(NotifyBroadcastTest, OperationsReachEveryPanel) {
    EXPECT_EQ(gcall<entry::notify_any_showing_ch4>(ctx, 0u, 0u), 0u);  // no panel yet
    const u32 older = build(PANEL), newer = build(PANEL_B);
    gcall<entry::notify_post_keyed_ch4>(ctx, older, ITEM_HELLO, HUD_TEXT_GROUP);
    EXPECT_EQ(gcall<entry::notify_any_showing_ch4>(ctx, ITEM_HELLO, 0u), 1u);
    gcall<entry::notify_all_dismiss_ch4>(ctx, ITEM_HELLO, 0u);
    EXPECT_EQ(gcall<entry::notify_any_showing_ch4>(ctx, ITEM_HELLO, 0u), 0u);
    gcall<entry::notify_all_post_keyed_ch4>(ctx, ITEM_HELLO, HUD_TEXT_GROUP);
    EXPECT_TRUE(showing(older, npanel::KIND_CH4) && showing(newer, npanel::KIND_CH4));
    for (const u32 p : {older, newer}) post(p, 3, text(u"t"));
    gcall<entry::notify_all_pin_kind>(ctx, 3u);
    gcall<entry::notify_all_clear>(ctx, 0u);
    EXPECT_TRUE(showing(older, 3) && showing(newer, 3));
    EXPECT_FALSE(showing(older, npanel::KIND_CH4) || showing(newer, npanel::KIND_CH4));
    gcall<entry::notify_all_unpin_kind>(ctx, 3u);
    gcall<entry::notify_all_clear_kind>(ctx, 3u);
    EXPECT_FALSE(showing(older, 3) || showing(newer, 3));
}
}  // namespace
}  // namespace hud_notify_unit_test

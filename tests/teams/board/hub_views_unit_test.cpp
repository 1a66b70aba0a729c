// The hub's view records on the real board classes and twins: the team overview's balance count
// and unit trend, the location view seen from the current team, the item offers' refresh, and
// the status block with its report words. The twins are made by their first state message; the
// location twin's class tables are the image's (placed here), its team query one of the test's.
#include <gtest/gtest.h>
#include "tests/support/image_table.h"
#include <bit>
#include <vector>

#include "game/engine/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/teams/hub_count_rate.h"

namespace teams_board_hub_views_unit_test {
namespace {
using namespace board_test;
using model_object_test::VttClass;
constexpr u32 T = S + 0xB000;
constexpr u32 WT = T, MT = T + 0x400, RT = T + 0x800, OT = T + 0xC00, ORT = T + 0xE00;
constexpr u32 M_ZERO = FN + 0xA0, M_NONE = FN + 0xB0, M_POS = FN + 0xC0, M_TEAM = FN + 0xD0;
constexpr u32 MSG = T + 0x1000, PAY = T + 0x1100, VIEW = T + 0x1200, KIND_FLAGS = T + 0x1300;
constexpr VttClass NODE_CLASS{MT, RT, entry::link_node_replica_model_vtt.place, lnrep::MODEL_AT, lnrep::ROOT_AT, lnrep::SIZE};
constexpr u32 TEAM = 6000, PLACE = 5000;

class HubViewsTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::owner_replica_descriptor);
        gcall<entry::owner_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::link_node_replica_descriptor);
        gcall<entry::link_node_replica_statics_ctor>(ctx);
        model_object_test::vtt_put(NODE_CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::link_node_replica_model_vtt);
        put_word(WT - 12, lnrep::MODEL_AT);
        put_word(WT - 16, lnrep::ROOT_AT);
        put_words(image_data_stand_in(entry::link_node_replica_ctable), {WT, MT, RT});
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        put_word(WT + wobj::vslot::after_flush.bytes, M_NONE);
        put_word(WT + wobj::vslot::team_code.bytes, M_TEAM);
        put_word(MT + mobj::vslot::position.bytes, M_POS);
        put_word(OT - 12, ownrep::ROOT_AT);
        put_words(image_data_stand_in(entry::owner_replica_vtt), {OT, ORT});
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_NONE, [](CpuContext&, u32) {});
        register_double(M_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + placed::position; });
        register_double(M_TEAM, [](CpuContext& c, u32) { c.v0() = 1; });
        hub_count_rate_test::hub_count_rate_stand_in();  // a default rate of 50, no least rate, a fallback of 1
        entry::tier_upgrade_factor.set(1.0f);
        entry::tier_upgrade_round.set(0.5f);
        entry::upgrade_kind_flag_table.set(KIND_FLAGS);  // the image's table: no kind flagged
        guest_fill(KIND_FLAGS, 0, 12);
        guest_fill(VIEW, 0, team_overview::size);
    }
    void TearDown() override {
        gcall<entry::link_node_replica_statics_dtor>(ctx);
        gcall<entry::owner_replica_statics_dtor>(ctx);
        BoardFixture::TearDown();
    }
    u32 message(u32 bytes, u16 type) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::time, std::bit_cast<u32>(2.0f));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, u32{PAY});
        guest_fill(PAY, 0, bytes);
        return MSG;
    }
    u32 make(const GuestEntry& fn, u32 id) {
        entry::creating_object_id.set(id);
        return gcall_addr(ctx, guest_entry_address(fn), u32{MSG});
    }
    // A team's twin as its state message makes it.
    u32 team_twin(u32 id, u32 balance, u32 pending, u32 node_cap, u32 limit) {
        message(ownmsg::size, graph::TYPE_OWNER);
        set(PAY, ownmsg::home_node, hub::NO_ID);
        set(PAY, ownmsg::value_1, balance);
        set(PAY, ownmsg::value_2, pending);
        set(PAY, ownmsg::node_cap, node_cap);
        set(PAY, ownmsg::step_limit, limit);
        return make(entry::owner_replica_create, id) - ownrep::ROOT_AT;
    }
    u32 location_twin(u32 id, u32 owner, i32 units) {
        message(lnrec::size, graph::TYPE_NODE);
        wrf(PAY + pose::rotation + 12, 1.0f);
        set(PAY, lnrec::owner_id, owner);
        set(PAY, lnrec::word_a, 17u);
        set(PAY, lnrec::value, units);
        return make(entry::link_node_replica_create, id) - lnrep::ROOT_AT;
    }
    void overview_fill(u32 twin) { gcall<entry::team_overview_fill>(ctx, u32{VIEW}, twin); }
};

// The count rate is fixed when the overview is made: the setting (here its default), or the
// fallback when the least rate lies above it; a later change of the constants does not reach a
// made overview.
TEST_F(HubViewsTest, TheCountRateIsTakenWhenTheOverviewIsMade) {
    struct Case {
        float least, rate;
    };
    const u32 r = team_twin(TEAM, 1000, 0, 0, 0);
    entry::game_delta.set(1.0f);
    for (const Case c : {Case{0.0f, 50.0f}, Case{50.0f, 50.0f}, Case{50.5f, 1.0f}}) {
        entry::hub_count_rate_least.set(c.least);
        gcall<entry::team_overview_construct>(ctx, u32{VIEW}, 0u);
        EXPECT_FLOAT_EQ(get(u32{VIEW}, team_overview::count_rate), c.rate) << c.least;
        entry::hub_count_rate_default.set(7.0f);
        entry::hub_count_rate_least.set(0.0f);
        overview_fill(r);
        EXPECT_EQ(get(u32{VIEW}, team_overview::displayed_balance), (u32)c.rate) << "counted at the made rate";
        entry::hub_count_rate_default.set(50.0f);
    }
}

TEST_F(HubViewsTest, TheBalanceCountsToItsTargetAndLandsOnIt) {
    gcall<entry::team_overview_construct>(ctx, u32{VIEW}, 0u);
    EXPECT_EQ(get(u32{VIEW}, team_overview::name), 0u) << "no text, no name";
    EXPECT_FLOAT_EQ(get(u32{VIEW}, team_overview::count_rate), 50.0f) << "taken as it is made";
    entry::game_delta.set(0.5f);  // 25 a frame
    const u32 r = team_twin(TEAM, 60, 0, 0, 0);
    struct Step {
        u32 balance, shown, falling, rising;
    };
    const Step steps[] = {
        {60, 25, 0, 1}, {60, 50, 0, 1}, {60, 60, 0, 1}, {60, 60, 0, 0},  // up, and it lands exactly
        {40, 40, 1, 0}, {40, 40, 0, 0},                                   // down, not below the target
    };
    for (const Step& s : steps) {
        set(r, ownrep::value_1, s.balance);
        overview_fill(r);
        EXPECT_FLOAT_EQ(get(u32{VIEW}, team_overview::count_rate), 50.0f) << "the setting's default";
        EXPECT_EQ(get(u32{VIEW}, team_overview::displayed_balance), s.shown) << s.balance;
        EXPECT_EQ(get(u32{VIEW}, team_overview::falling), s.falling) << s.shown;
        EXPECT_EQ(get(u32{VIEW}, team_overview::rising), s.rising) << s.shown;
    }
    // At rate 0 the count never moves until the balance comes to it.
    set(u32{VIEW}, team_overview::count_rate, 0.0f);
    set(r, ownrep::value_1, 90u);
    for (int i = 0; i < 3; ++i) overview_fill(r);
    EXPECT_EQ(get(u32{VIEW}, team_overview::displayed_balance), 40u);
    set(r, ownrep::value_1, 40u);
    overview_fill(r);
    EXPECT_EQ(get(u32{VIEW}, team_overview::rising), 0u);
}

// The balance is an unsigned word: one at or above 2^31 lies above the shown count, which rises
// toward it, and lands on it from above as from below.
TEST_F(HubViewsTest, TheBalanceCountsAsAnUnsignedWord) {
    gcall<entry::team_overview_construct>(ctx, u32{VIEW}, 0u);
    entry::game_delta.set(0.5f);  // 25 a frame
    const u32 r = team_twin(TEAM, 0x80000010u, 0, 0, 0);
    struct Step {
        u32 balance, shown, falling, rising;
    };
    const Step steps[] = {
        {0x80000010u, 25, 0, 1},
        {0x80000010u, 50, 0, 1},
    };
    for (const Step& s : steps) {
        set(r, ownrep::value_1, s.balance);
        overview_fill(r);
        EXPECT_EQ(get(u32{VIEW}, team_overview::displayed_balance), s.shown) << std::hex << s.balance;
        EXPECT_EQ(get(u32{VIEW}, team_overview::falling), s.falling) << s.shown;
        EXPECT_EQ(get(u32{VIEW}, team_overview::rising), s.rising) << s.shown;
    }
    set(u32{VIEW}, team_overview::displayed_balance, 0xFFFFFFF8u);
    set(r, ownrep::value_1, 0x80000000u);
    overview_fill(r);
    EXPECT_EQ(get(u32{VIEW}, team_overview::displayed_balance), 0xFFFFFFF8u - 25u);
    EXPECT_EQ(get(u32{VIEW}, team_overview::falling), 1u);
    set(u32{VIEW}, team_overview::displayed_balance, 0x80000008u);
    overview_fill(r);
    EXPECT_EQ(get(u32{VIEW}, team_overview::displayed_balance), 0x80000000u) << "lands on the balance";
}

TEST_F(HubViewsTest, TheOverviewFollowsThePendingUnitsAndTheAccount) {
    const u32 acc = account(TEAM, 0);
    const u32 r = team_twin(TEAM, 0, 3, 20, 5);
    set(u32{HUB}, hub::source_location, u32{PLACE});
    struct Step {
        u32 pending, decreasing, increasing, at_limit;
    };
    for (const Step s : {Step{3, 0, 1, 0}, Step{5, 0, 1, 1}, Step{5, 0, 0, 1}, Step{1, 1, 0, 0}}) {
        set(r, ownrep::value_2, s.pending);
        overview_fill(r);
        EXPECT_EQ(get(u32{VIEW}, team_overview::pending_units), s.pending);
        EXPECT_EQ(get(u32{VIEW}, team_overview::decreasing), s.decreasing) << s.pending;
        EXPECT_EQ(get(u32{VIEW}, team_overview::increasing), s.increasing) << s.pending;
        EXPECT_EQ(get(u32{VIEW}, team_overview::at_topup_limit), s.at_limit) << s.pending;
    }
    EXPECT_EQ(get(u32{VIEW}, team_overview::topup_limit), 5u);
    EXPECT_EQ(get(u32{VIEW}, team_overview::source_capacity), 20u) << "the tier capacity away from home";
    // The account's best items of the first and second chains give their values and name keys.
    const u32 first = gcall<entry::team_best_upgrade_in_range>(ctx, acc, 4u, 6u);
    const u32 second = gcall<entry::team_best_upgrade_in_range>(ctx, acc, 7u, 9u);
    std::vector<u32> keys;
    for (const u32 u : {first, second})
        if (u != 0) keys.push_back(get(u, tupg::name_text));
    ASSERT_EQ(get(u32{VIEW}, team_overview::entry_count), keys.size());
    for (u32 i = 0; i < keys.size(); ++i) EXPECT_EQ(rd32(VIEW + team_overview::entry_keys + 4 * i), keys[i]) << i;
}

TEST_F(HubViewsTest, ALocationViewIsSeenFromTheCurrentTeam) {
    const u32 o = location_twin(PLACE, TEAM, 12);
    team_twin(TEAM, 0, 4, 30, 0);
    constexpr u32 V = VIEW;
    guest_fill(V, 0, location_view::size);
    // No twin of the current team: the team's own numbers keep what they showed.
    set(V, location_view::difference, 111u);
    set(V, location_view::sum, 222u);
    set(V, location_view::current_capacity, 333u);
    set(V, location_view::share, 0.5f);
    set(u32{HUB}, hub::current_team, 6999u);
    gcall<entry::location_view_fill>(ctx, V, o);
    EXPECT_EQ(get(V, location_view::first_value), 17u);
    EXPECT_EQ(get(V, location_view::unit_value), 12u);
    EXPECT_EQ(get(V, location_view::team_code), 1u);
    EXPECT_EQ(get(V, location_view::owner_capacity), 30u);
    EXPECT_EQ(get(V, location_view::difference), 111u);
    EXPECT_EQ(get(V, location_view::sum), 222u);
    EXPECT_EQ(get(V, location_view::current_capacity), 333u);
    EXPECT_FLOAT_EQ(get(V, location_view::share), 0.5f);
    // The owner is current: its units against the team's pending ones.
    set(u32{HUB}, hub::current_team, TEAM);
    gcall<entry::location_view_fill>(ctx, V, o);
    EXPECT_EQ(get(V, location_view::difference), 8u);
    EXPECT_EQ(get(V, location_view::sum), 16u);
    EXPECT_EQ(get(V, location_view::current_capacity), 30u);
    EXPECT_FLOAT_EQ(get(V, location_view::share), 12.0f / 30.0f);
}

TEST_F(HubViewsTest, AnItemOfferIsLookedUpAgainOnlyWhenItsKindChanges) {
    const u32 acc = account(TEAM, 0);
    set(u32{HUB}, hub::current_team, TEAM);
    constexpr u32 V = VIEW;
    guest_fill(V, 0, purchase_view::size);
    set(V, purchase_view::option, 0xFFu);
    gcall<entry::plain_item_view_fill>(ctx, V, 2u);
    const u32 price = gcall<entry::team_upgrade_price>(ctx, acc, 2u);
    EXPECT_EQ(get(V, purchase_view::option), 2u);
    EXPECT_EQ(get(V, purchase_view::price), price);
    EXPECT_EQ(get(V, purchase_view::valid), 1u);
    struct Step {
        u32 kind, balance, price_before, price_after, affordable;
    };
    // The same kind again: the price stays what the view holds, the balance is compared anew, as
    // an unsigned word like the price (a balance or price past 2^31 is no negative number).
    constexpr u32 HIGH = 0x80000000u;
    const Step steps[] = {Step{2, 6, 7, 7, 0},       Step{2, 7, 7, 7, 1},
                          Step{2, HIGH, 7, 7, 1},    Step{2, 7, HIGH, HIGH, 0},
                          Step{2, HIGH, HIGH + 1, HIGH + 1, 0}, Step{3, 0, 0, 0xFFFFFFFFu, 2}};
    for (const Step s : steps) {
        set(V, purchase_view::price, s.price_before);
        set(acc, account::balance, s.balance);
        gcall<entry::plain_item_view_fill>(ctx, V, s.kind);
        const u32 want = s.price_after != 0xFFFFFFFFu ? s.price_after : gcall<entry::team_upgrade_price>(ctx, acc, s.kind);
        EXPECT_EQ(get(V, purchase_view::price), want) << s.kind << " " << s.balance;
        if (s.affordable != 2) {
            EXPECT_EQ(get(V, purchase_view::affordable), s.affordable) << s.balance;
        }
    }
    EXPECT_EQ(get(V, purchase_view::class_flag), 0u);
}

TEST_F(HubViewsTest, TheStatusBlockAndItsReportWords) {
    gcall<entry::refresh_phase_ctor>(ctx, HUB + hub::refresh);
    const u32 v = HUB + hub::status_view;
    for (u32 i = 0; i < hub::status_words; ++i) wr32(v + 4 * i, 0xEEu);
    gcall<entry::status_view_reset>(ctx, v);
    for (u32 i = 0; i < hub::status_words; ++i) EXPECT_EQ(rd32(v + 4 * i), 0u) << i;
    EXPECT_EQ(entry::hub_report_page.get(), 0xFFFFFFFFu);
    EXPECT_EQ(entry::turn_advance_marker.get(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(entry::hub_report_ids + 4 * i), hub::NO_ID) << i;
    // The hub's state into the block.
    set(u32{HUB}, hub::phase_code, 4);
    set(u32{HUB}, hub::view_mode, 2u);
    set(u32{HUB}, hub::current, HUB + hub::refresh);
    set(u32{HUB}, hub::source_location, 5001u);
    set(u32{HUB}, hub::target_location, 5002u);
    set(u32{entry::hub_flags}, hub_fl::message_visible, u8{7});
    entry::hub_message_word.set(0x1234u);
    gcall<entry::status_view_fill>(ctx, v, u32{HUB});
    EXPECT_EQ(get(v, status_view::phase_code), 4u);
    EXPECT_EQ(get(v, status_view::view_mode), 2u);
    EXPECT_EQ(get(v, status_view::target_selected), 1u);
    EXPECT_EQ(get(v, status_view::message_visible), 1u);
    EXPECT_EQ(get(v, status_view::message_word), 0x1234u);
    EXPECT_EQ(get(v, status_view::no_open_panel), 1u);
    EXPECT_EQ(get(v, status_view::current_team_owns), 0u) << "no twin of the focused location";
    const u32 ids = entry::hub_report_ids;
    EXPECT_EQ(rd32(ids + 4 * hub_views::REPORT_FOCUSED), 5002u);
    EXPECT_EQ(rd32(ids + 4 * hub_views::REPORT_SOURCE), 5001u);
    EXPECT_EQ(rd32(ids + 4 * hub_views::REPORT_TARGET), 5002u);
    // Without a block only the report words start again.
    gcall<entry::status_view_reset>(ctx, 0u);
    EXPECT_EQ(rd32(ids), hub::NO_ID);
}
}  // namespace
}  // namespace teams_board_hub_views_unit_test

// The team account and the board classes' scheme on their real bases: start-up and shutdown of
// the class tables, the schemas, kind queries over the own list and the assets, prices with a
// discount and a factor, purchases and their predecessor rule, the asset purchase's voice cue,
// the saved record both ways and a truncated one, and the state payload the replica decodes.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/math/dlist.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace teams_board_team_account_unit_test {
namespace {
constexpr u32 S = 0x09A00000u;
constexpr u32 HUB = S + 0x1000, CTRL = S + 0x1400, CTRL_VT = S + 0x1500, FN = S + 0x1600;
constexpr u32 M_TRUE = FN, MS = S + 0x2000, BUF = S + 0x3000, PAY = S + 0x4000;
constexpr u32 KIND4 = 0x2270c4a2u, KIND2 = 0x67c38189u, KIND204 = 0xff35c1d7u, KIND205 = 0x08764f87u, COST = 0x002eafcdu,
              STRENGTH = 0x2d670de5u;

constexpr u32 MODULE = 0x55;

class TeamAccountTest : public board_test::BoardFixture {
protected:
    u32 extra_definitions() const override { return 4; }
    void add_definitions(flow_registry::RegistryFile& f) override {
        f.entry(KIND4, 1).int_prop(COST, 20);
        f.entry(KIND2, 2).int_prop(COST, 10).int_prop(STRENGTH, 7);
        f.entry(KIND204, 1).int_prop(UPGRADE_INT_VALUE_NAME, 50);
        f.entry(KIND205, 1).float_prop(UPGRADE_FLOAT_VALUE_NAME, 3.0f);
    }
    void SetUp() override {
        BoardFixture::SetUp();
        entry::asset_cost_factor.set(2.0f);
        entry::asset_cost_round.set(0.5f);
        // A controller of the machine's kind (its class is not built): its planner query says yes.
        put_word(CTRL, CTRL_VT);
        put_word(CTRL_VT + tctrl::PLANNER_QUERY.bytes, M_TRUE);
        register_double(M_TRUE, [](CpuContext& c, u32) { c.v0() = 1; });
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
    }
    void TearDown() override {
        for (const u32 a : made_) gcall<entry::team_account_delete>(ctx, a);
        BoardFixture::TearDown();
    }
    u32 account(u32 id, u32 team = 0, u32 balance = 0) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, account::size);
        gcall<entry::team_account_ctor>(ctx, a, id);
        set(a, account::team, team);
        set(a, account::balance, balance);
        made_.push_back(a);
        return a;
    }
    // A team asset loaded from a record of the current version with these modifier records.
    u32 asset(u32 id, u32 owner, u32 team = 0, u32 price = 0, std::vector<u32> modifiers = {}) {
        const u32 x = BoardFixture::asset(id, team);
        std::vector<u32> w = record_of(x, 4, {owner, 0, 0, 0, 0, 0, team, price, modifiers.empty() ? 0u : 1u});
        w.insert(w.end(), modifiers.begin(), modifiers.end());
        gcall<entry::team_asset_load>(ctx, x, stream(w));
        return x;
    }
    std::vector<i32> kinds(u32 a) {
        std::vector<i32> v;
        for (u32 n = get(a + account::upgrades, dlist::head); n != 0; n = get(n, dlist_node::next))
            v.push_back(team_upgrade_kind_of(ctx, get(n, dlist_node::value)));
        return v;
    }
    u32 find(u32 a, i32 kind) { return gcall<entry::find_by_category_id>(ctx, a, static_cast<u32>(kind)); }
    std::vector<u32> made_;
};

TEST_F(TeamAccountTest, StartUpMakesTheTablesAndShutdownFreesOnlyTheNodes) {
    for (const u32 t : {u32{entry::owner_logic_table}, u32{entry::team_asset_table}, u32{entry::location_link_table},
                        u32{entry::location_group_table}})
        EXPECT_EQ(get(t, idtab::size), 8u);
    // Any other pair changes nothing.
    gcall<entry::team_class_static_init>(ctx, 1u, 0xFFFEu);
    gcall<entry::team_class_static_init>(ctx, 2u, 0xFFFFu);
    const u32 a = account(7000);
    const u32 buckets = get(entry::owner_logic_table, idtab::buckets);
    gcall<entry::team_class_static_init>(ctx, 0u, 0x1234u);
    EXPECT_EQ(get(entry::owner_logic_table, idtab::buckets), buckets);
    EXPECT_EQ(get(entry::owner_logic_table, idtab::count), 1u);
    // Shutdown with the account still in its table: the table goes, the account stays whole.
    gcall<entry::team_class_static_init_dtor>(ctx);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::count(live.begin(), live.end(), buckets), 0) << "the bucket array went back";
    EXPECT_EQ(std::count(live.begin(), live.end(), a), 1) << "the account did not";
    EXPECT_EQ(get(entry::owner_logic_table, idtab::count), 0u);
    EXPECT_EQ(get(a, oroot::id), 7000u);
    EXPECT_EQ(kinds(a), (std::vector<i32>{7, 1}));
    assumed_c_image_data_stand_in();
    gcall<entry::team_class_static_init_ctor>(ctx);
    id_table_insert(ctx, entry::owner_logic_table, a, Flavour::game);
}

// The class descriptors are the image's data: where the start-up found no place for one, that
// file's start-up stops with the named fatal where it registers the class, and its shutdown, which
// does not need it, still gives the table's buckets back.
TEST_F(TeamAccountTest, WithoutTheImagesDescriptorStartUpStopsAndShutdownStillRuns) {
    image_data_unplace(entry::team_asset_descriptor);
    const u32 buckets = get(entry::team_asset_table, idtab::buckets);
    ASSERT_NE(buckets, 0u);
    gcall<entry::team_asset_class_static_init_dtor>(ctx);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::count(live.begin(), live.end(), buckets), 0) << "the bucket array went back";
    assumed_c_image_data_stand_in();
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::team_asset_class_static_init_ctor>(ctx); }),
              "image data: team_asset_descriptor is used, but where the game image keeps it is not known");
}

TEST_F(TeamAccountTest, SchemasHaveTheirFieldsOverTheirPayloads) {
    struct Case {
        GuestEntry schema;
        u32 type, fields, payload;
    };
    const Case cases[] = {{entry::location_link_schema, 0x8034, 4, 12}, {entry::team_account_schema, 0x8036, 10, 40},
                          {entry::team_asset_schema, 0x803d, 8, 32}, {entry::location_group_schema, 0x8037, 23, 108}};
    gcall<entry::net_replication_globals_ctor>(ctx);
    entry::pose_health_max_limit.set(1000.0f);
    entry::pose_health_max_threshold.set(1.0f);
    for (const Case& c : cases) {
        const u32 size = gcall_addr(ctx, guest_entry_address(c.schema), 108u, c.type);
        const u32 s = gcall<entry::schema_registry_find>(ctx, 108u << 16 | c.type);
        ASSERT_NE(s, 0u) << std::hex << c.type;
        EXPECT_EQ(get(s, netschema::count), c.fields);
        EXPECT_EQ(get(s, netschema::state_size), c.payload);
        EXPECT_EQ(get(s, netschema::encoded_size), size);
    }
}

TEST_F(TeamAccountTest, KindQueriesWalkTheAssetsOnlyBelow210) {
    const u32 a = account(7000);
    asset(300, 7000, 0, 0, {204, 1, MODULE});
    asset(301, 7001, 0, 0, {201, 2, MODULE});  // another owner's
    EXPECT_EQ(team_upgrade_kind_of(ctx, find(a, 7)), 7);
    EXPECT_EQ(find(a, 4), 0u) << "kind 4 costs 20: a balance of 0 did not buy it";
    EXPECT_EQ(team_upgrade_kind_of(ctx, find(a, 204)), 204) << "the modifier of an asset it owns";
    EXPECT_EQ(find(a, 201), 0u) << "another owner's asset";
    for (const i32 k : {0, 10, 100, 105, 200, 210, 1000}) EXPECT_EQ(find(a, k), 0u) << k;
    EXPECT_EQ(gcall<entry::team_best_upgrade_in_range>(ctx, a, 3u, 1u), 0u);
    EXPECT_EQ(gcall<entry::team_best_kind_in_range>(ctx, a, 1u, 9u), 7u);
    EXPECT_EQ(gcall<entry::team_account_asset_with_modifier>(ctx, a, 204u), id_table_find(entry::team_asset_table, 300, true, Flavour::game));
}

TEST_F(TeamAccountTest, PurchasesNeedTheTierBelowAndTheMoney) {
    const u32 a = account(7000, 0, 25);
    EXPECT_EQ(kinds(a), (std::vector<i32>{7, 1}));
    EXPECT_EQ(gcall<entry::team_account_can_buy>(ctx, a, 3u), 0u) << "tier 2 is not owned";
    EXPECT_EQ(gcall<entry::team_account_can_buy>(ctx, a, 1u), 0u) << "owned already";
    EXPECT_EQ(gcall<entry::team_account_can_buy>(ctx, a, 10u), 0u) << "no such kind";
    EXPECT_EQ(gcall<entry::team_upgrade_price>(ctx, a, 2u), 10u);
    EXPECT_EQ(gcall<entry::team_account_buy>(ctx, a, 2u), 1u);
    EXPECT_EQ(get(a, account::balance), 15u);
    EXPECT_EQ(gcall<entry::team_account_buy>(ctx, a, 4u), 0u) << "20 is more than 15";
    EXPECT_EQ(get(a, account::balance), 15u);
    EXPECT_EQ(gcall<entry::team_account_can_buy>(ctx, a, 3u), 1u);
    EXPECT_EQ(gcall<entry::team_strength>(ctx, a), 7u);
    EXPECT_EQ(kinds(a), (std::vector<i32>{2, 7, 1}));
}

TEST_F(TeamAccountTest, ADiscountAboveTheCostSaturates) {
    const u32 a = account(7000);
    asset(300, 7000, 0, 0, {204, 1, MODULE});
    EXPECT_EQ(gcall<entry::team_upgrade_price>(ctx, a, 4u), 2147483647u) << "20 - 50 as an unsigned difference";
    EXPECT_EQ(gcall<entry::team_upgrade_price>(ctx, a, 0u), 0u);
}

TEST_F(TeamAccountTest, AFactorModifierStandsInForTheDefaultFactor) {
    const u32 a = account(7000);
    const u32 x = asset(300, OBJECT_ID_NONE, 0, 20);
    EXPECT_EQ(gcall<entry::team_account_asset_price>(ctx, a, x), 40u) << "the default factor 2";
    entry::upgrade_205_default.set(1.0f);  // the modifier's own start value, before its definition's
    asset(301, 7000, 0, 0, {205, 1, MODULE});
    // With a factor of its own the account never needs the image's default: a run whose rules
    // did not find it prices as well.
    guest_constant_mark_unknown(entry::asset_cost_factor);
    guest_constant_mark_unknown(entry::upgrade_cost_factor);
    EXPECT_EQ(gcall<entry::team_account_asset_price>(ctx, a, x), 60u) << "20 x 3";
    EXPECT_EQ(gcall<entry::team_upgrade_price>(ctx, a, 2u), 30u) << "10 x 3";
}

TEST_F(TeamAccountTest, AssetPurchaseCuesTheWatchingTeam) {
    const u32 played = account(7000, 0, 100), watching = account(7001, 1);
    set(played, account::controller, CTRL);
    set(HUB, hub::current_team, 7000u);
    const u32 x = asset(300, OBJECT_ID_NONE, 0, 20);
    set(x, asset::cue_row, 2u);
    const u32 grp = group(8000, {}, 300);
    set(grp, lgroup::owner, 7001u);
    EXPECT_EQ(gcall<entry::team_account_buy_asset>(ctx, played, x), 0u) << "the group is another's";
    set(grp, lgroup::owner, 7000u);
    EXPECT_EQ(gcall<entry::team_account_asset_price>(ctx, played, x), 40u);
    EXPECT_EQ(gcall<entry::team_account_buy_asset_by_id>(ctx, played, 300u), 1u);
    EXPECT_EQ(get(played, account::balance), 60u);
    EXPECT_EQ(get(x, asset::owner), 7000u);
    // The machine plays this turn: the team after it in the accounts' table (team 1) hears it, and
    // for a bought asset of the other side that is column 1 + 2 of the asset's row.
    EXPECT_EQ(cues(), (std::vector<board_test::Cue>{{'a', 2, 3, 0}}));
    EXPECT_EQ(gcall<entry::team_account_owned_asset>(ctx, played, 300u), x);
    set(played, account::controller, 0u);
    (void)watching;
}

TEST_F(TeamAccountTest, SaveAndLoadReverseTheListAndAShortRecordStops) {
    const u32 a = account(7000, 2, 25);
    gcall<entry::team_account_buy>(ctx, a, 2u);
    set(a, account::name_group, 0x11u);
    set(a, account::name_item, 0x22u);
    set(a, account::home, 5000u);
    set(a, account::pending, 30u);
    set(a, account::view_mode, 3u);
    guest_fill(BUF, 0, 0x400);
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::team_account_save>(ctx, a, u32{MS});
    const u32 written = get(MS, memstream::position);
    // The version and the account's common record lead; the upgrade count follows them.
    const std::vector<u8> head = bytes_of(record_of(a, 3));
    const u32 count_at = BUF + static_cast<u32>(head.size());
    EXPECT_EQ(written, head.size() + 4 + 3 * (4 + 12) + 6 * 4 + 4);
    EXPECT_EQ(stream_test::bytes_at(BUF, static_cast<u32>(head.size())), head);
    EXPECT_EQ(rd32(count_at), 3u) << "three upgrades";

    const u32 b = account(7001);
    stream_test::make_memstream(MS, BUF, written, true);
    gcall<entry::team_account_load>(ctx, b, u32{MS});
    EXPECT_EQ(get(MS, memstream::position), written);
    EXPECT_EQ(kinds(a), (std::vector<i32>{2, 7, 1}));
    EXPECT_EQ(kinds(b), (std::vector<i32>{1, 7, 2}));
    EXPECT_EQ(get(b, account::balance), 15u);
    EXPECT_EQ(get(b, account::team), 2u);
    EXPECT_EQ(get(b, account::home), 5000u);
    EXPECT_EQ(get(b, account::view_mode), 3u);

    // A record cut inside its upgrade list, its count far too high: the list ends with the
    // stream, no upgrade comes from a stale kind word, and what follows keeps its value.
    wr32(count_at, 0xFFFFFFFFu);
    stream_test::make_memstream(MS, BUF, count_at + 4 - BUF + 16, true);  // the header and one whole entry
    gcall<entry::team_account_load>(ctx, b, u32{MS});
    EXPECT_EQ(kinds(b), (std::vector<i32>{2}));
    EXPECT_EQ(get(b, account::balance), 15u);
}

TEST_F(TeamAccountTest, StatePayloadIsWhatTheReplicaDecodes) {
    const u32 a = account(7000, 1, 25);
    set(a, account::name_group, 0x11u);
    set(a, account::name_item, 0x22u);
    set(a, account::home, 5000u);
    set(a, account::pending, 30u);
    set(a, account::view_mode, 2u);
    set(a, account::controller, CTRL);
    gcall<entry::team_account_fill_state>(ctx, u32{PAY}, a);
    // struct.pack('<10I', 0x11, 0x22, 5000, 25, 1, 30, 0, 30, 1, 2): tier 1 has no value here.
    const std::vector<u32> want = {0x11, 0x22, 5000, 25, 1, 30, 0, 30, 1, 2};
    for (u32 i = 0; i < want.size(); ++i) EXPECT_EQ(rd32(PAY + 4 * i), want[i]) << i;
    set(a, account::controller, 0u);
    // The landed replica reads the same words into its fields.
    const u32 rep = BUF;
    guest_fill(rep, 0, 0x100);
    gcall<entry::owner_replica_apply_state>(ctx, u32{PAY}, rep);
    EXPECT_EQ(get(rep, ownrep::home_node), 5000u);
    EXPECT_EQ(get(rep, ownrep::name_group), 0x11u);
    EXPECT_EQ(get(rep, ownrep::node_cap), 0u);
    EXPECT_EQ(get(rep, ownrep::step_limit), 30u);
}
}  // namespace
}  // namespace teams_board_team_account_unit_test

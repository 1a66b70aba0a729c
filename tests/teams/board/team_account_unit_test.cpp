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
#include "game/teams/control/voice.h"
#include "game/teams/hub/turn_hub.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace teams_board_team_account_unit_test {
namespace {
constexpr u32 S = 0x09A00000u;
constexpr u32 ASSETS = S, GROUP = S + 0x800, HUB = S + 0x1000, CTRL = S + 0x1400, CTRL_VT = S + 0x1500, FN = S + 0x1600;
constexpr u32 M_TRUE = FN, M_NONE = FN + 0x10, MS = S + 0x2000, BUF = S + 0x3000, PAY = S + 0x4000,
             LINES = S + 0x5000;
constexpr u32 GROUP_KEY = 0x4f008c3au, KIND4 = 0x2270c4a2u, KIND2 = 0x67c38189u, KIND204 = 0xff35c1d7u, COST = 0x002eafcdu,
              STRENGTH = 0x2d670de5u;

// What the stand-ins of the unbuilt team-asset and campaign steps answer.
struct World {
    std::vector<u32> modifier_asks;  // kinds asked of an asset
    u32 modifier = 0;                // the modifier every asset answers with
    u32 accounts[4] = {};            // account by team code
    u32 after = 0;                   // the team the list gives after the current one
} g;

class TeamAccountTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g = World{};
        stream_test::install_stream_tables();
        entry::tier_upgrade_ctor_default.set(0.0f);
        entry::tier_upgrade_float_default.set(0.0f);
        entry::upgrade_cost_factor.set(1.0f);
        entry::upgrade_cost_round.set(0.5f);
        entry::asset_cost_factor.set(2.0f);
        entry::asset_cost_round.set(0.5f);
        entry::upgrade_module_word.set(0x55u);
        flow_registry::RegistryFile f;
        f.start(1).type(GROUP_KEY, 3);
        f.entry(KIND4, 1).int_prop(COST, 20);
        f.entry(KIND2, 2).int_prop(COST, 10).int_prop(STRENGTH, 7);
        f.entry(KIND204, 1).int_prop(UPGRADE_INT_VALUE_NAME, 50);
        flow_registry::load(ctx, f);
        for (const GuestEntry e : {entry::team_class_static_init_ctor, entry::team_asset_class_static_init_ctor,
                                   entry::location_link_class_static_init_ctor, entry::location_group_class_static_init_ctor})
            gcall_addr(ctx, guest_entry_address(e));
        stand_in_placeholder("team_asset_modifier", [](CpuContext& c, u32) {
            g.modifier_asks.push_back(c.a1());
            c.v0() = c.a1() == 204 ? g.modifier : 0u;
        });
        stand_in_placeholder("team_asset_group", [](CpuContext& c, u32) { c.v0() = GROUP; });
        stand_in_placeholder("team_account_find", [](CpuContext& c, u32) { c.v0() = c.a0() < 4 ? g.accounts[c.a0()] : 0u; });
        stand_in_placeholder("team_list_find", [](CpuContext& c, u32) { c.v0() = g.after; });
        // The object reference's writer and reader (not built): three words each way.
        stand_in_placeholder("object_ref_write", [](CpuContext& c, u32) {
            const u32 st = c.a1();
            for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_u32>(c, st, 0x01000003u + i);
        });
        stand_in_placeholder("object_ref_read", [](CpuContext& c, u32) {
            const u32 st = c.a1();
            for (u32 i = 0; i < 3; ++i) gcall<entry::stream_read_u32>(c, st, u32{BUF + 0xF00});
        });
        // A controller of the machine's kind (its class is not built): its planner query says yes.
        put_word(CTRL, CTRL_VT);
        put_word(CTRL_VT + tctrl::PLANNER_QUERY.bytes, M_TRUE);
        register_double(M_TRUE, [](CpuContext& c, u32) { c.v0() = 1; });
        entry::manager_singleton.set(HUB);
    }
    void TearDown() override {
        for (const u32 a : made_) gcall<entry::team_account_delete>(ctx, a);
        if (g.modifier != 0) gcall_virtual(ctx, g.modifier, tupg::DELETE);
        for (const GuestEntry e : {entry::team_class_static_init_dtor, entry::team_asset_class_static_init_dtor,
                                   entry::location_link_class_static_init_dtor, entry::location_group_class_static_init_dtor})
            gcall_addr(ctx, guest_entry_address(e));
        ModelObjectFixture::TearDown();
    }
    u32 account(u32 id, u32 team = 0, u32 balance = 0) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, account::size);
        gcall<entry::team_account_ctor>(ctx, a, id);
        set(a, account::team, team);
        set(a, account::balance, balance);
        made_.push_back(a);
        return a;
    }
    // An asset of the team-asset class (not built): a game object in the class's table.
    u32 asset(u32 k, u32 id, u32 owner, u32 team = 0, u32 price = 0) {
        const u32 a = ASSETS + 0x100 * k;
        guest_fill(a, 0, 0x100);
        set(a, oroot::id, id);
        set(a, asset::owner, owner);
        set(a, asset::team, team);
        set(a, asset::base_price, price);
        id_table_insert(ctx, entry::team_asset_table, a, Flavour::game);
        return a;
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
    gcall<entry::team_class_static_init_ctor>(ctx);
    id_table_insert(ctx, entry::owner_logic_table, a, Flavour::game);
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
    asset(0, 300, 7000);
    asset(1, 301, 7001);  // another owner's: never asked
    EXPECT_EQ(team_upgrade_kind_of(ctx, find(a, 7)), 7);
    EXPECT_EQ(find(a, 4), 0u) << "kind 4 costs 20: a balance of 0 did not buy it";
    for (const i32 k : {0, 10, 100, 105, 200}) {
        g.modifier_asks.clear();
        EXPECT_EQ(find(a, k), 0u) << k;
        EXPECT_EQ(g.modifier_asks, (std::vector<u32>{static_cast<u32>(k)})) << k;
    }
    g.modifier_asks.clear();
    EXPECT_EQ(find(a, 210), 0u);
    EXPECT_EQ(find(a, 1000), 0u);
    EXPECT_TRUE(g.modifier_asks.empty());
    EXPECT_EQ(gcall<entry::team_best_upgrade_in_range>(ctx, a, 3u, 1u), 0u);
    EXPECT_EQ(gcall<entry::team_best_kind_in_range>(ctx, a, 1u, 9u), 7u);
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
    asset(0, 300, 7000);
    g.modifier = gcall<entry::team_upgrade_create_by_kind>(ctx, 204u);
    EXPECT_EQ(gcall<entry::team_upgrade_price>(ctx, a, 4u), 2147483647u) << "20 - 50 as an unsigned difference";
    EXPECT_EQ(gcall<entry::team_upgrade_price>(ctx, a, 0u), 0u);
}

TEST_F(TeamAccountTest, AssetPurchaseCuesTheWatchingTeam) {
    const u32 played = account(7000, 0, 100), watching = account(7001, 1);
    set(played, account::controller, CTRL);
    g.accounts[0] = played;
    g.accounts[1] = watching;
    g.after = 1;
    set(HUB, hub::current_team, 0u);
    const u32 x = asset(0, 300, OBJECT_ID_NONE, 0, 20);
    // The asset announcements (12 rows of 5), as the image holds them; this asset's row is 2.
    for (u32 i = 0; i < 60; ++i) put_word(LINES + 4 * i, 0x5000 + i);
    entry::voice_asset_lines.set(LINES);
    entry::voice_asset_wait.set(4.0f);
    put_word(x + 104, 2);
    put_word(GROUP + lgroup::owner.offset, 7001);
    EXPECT_EQ(gcall<entry::team_account_buy_asset>(ctx, played, x), 0u) << "the group is another's";
    put_word(GROUP + lgroup::owner.offset, 7000);
    EXPECT_EQ(gcall<entry::team_account_asset_price>(ctx, played, x), 40u);
    EXPECT_EQ(gcall<entry::team_account_buy_asset_by_id>(ctx, played, 300u), 1u);
    EXPECT_EQ(get(played, account::balance), 60u);
    EXPECT_EQ(get(x, asset::owner), 7000u);
    // The machine plays this turn, so the other team hears the purchase: the row's column for a
    // bought asset of the other side.
    ASSERT_EQ(get(entry::voice_queue, vqueue::count), 1u);
    EXPECT_EQ(get(vqueue::entry_at(entry::voice_queue, get(entry::voice_queue, vqueue::head)), vline::id), 0x5000u + 2 * 5 + 3);
    EXPECT_EQ(gcall<entry::team_account_owned_asset>(ctx, played, 300u), x);
    set(played, account::controller, 0u);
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
    EXPECT_EQ(written, 4u + 12 + 4 + 3 * (4 + 12) + 6 * 4 + 4);
    EXPECT_EQ(rd32(BUF), 3u);
    EXPECT_EQ(rd32(BUF + 16), 3u) << "three upgrades";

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
    wr32(BUF + 16, 0xFFFFFFFFu);
    stream_test::make_memstream(MS, BUF, 20 + 16, true);  // the header and one whole entry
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

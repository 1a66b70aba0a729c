// The team screens' rosters over the real player-record table and the real local controllers:
// the rebuild by rank (equal ranks by walk order), the records left out, the local team code and
// its era fallback, the lookups by side, the reset, and a dying record leaving both rosters.
#include <gtest/gtest.h>
#include <vector>
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/rosters.h"
#include "game/math/dlist.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "tests/support/guest_fixture.h"

namespace frontend_rosters_unit_test {
namespace {
constexpr u32 REPLICA_VT = 0x09003020u;     // a test class of player records: the root at +256
constexpr u32 CONTROLLER_VT = 0x09003120u;  // a test class of controllers: the root at +216
constexpr u32 REPLICAS = 0x09010000u, CONTROLLER = 0x09020000u;
constexpr u32 KEPT = 77;

u32 side0() { return entry::frontend_players_b; }
u32 side1() { return entry::frontend_players_a; }

class Rosters : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' table
        gcall<entry::player_replica_statics_ctor>(ctx);   // the player records' table
        gcall<entry::team_screen_statics_ctor>(ctx);      // both rosters empty
        put_word(REPLICA_VT - 12, prep::VBASE);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        entry::local_team_code.set(KEPT);
    }
    void TearDown() override {
        gcall<entry::team_screen_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // A live player record of `side` whose rank word is `rank` (the comparator's first key).
    u32 record(u32 i, u32 side, u32 rank, u32 flags = prep::S_SPAWNED) {
        const u32 r = REPLICAS + 0x200 * i;
        guest_fill(r, 0, prep::size);
        put_word(r, REPLICA_VT);
        set(r + prep::VBASE, oroot::id, 100 + i);
        set(r, prep::state_flags, flags);
        set(r, prep::side, side);
        set(r, prep::team, rank);
        id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
        return r;
    }
    // Local player 0's controller with its team code.
    void controller(u32 team) {
        guest_fill(CONTROLLER, 0, lpc::size);
        put_word(CONTROLLER, CONTROLLER_VT);
        set(CONTROLLER + lpc::ROOT, oroot::id, 500u);
        set(CONTROLLER, lpc::slot, 0u);
        set(CONTROLLER, lpc::team, team);
        id_table_insert(ctx, entry::global_id_table, CONTROLLER, Flavour::shared);
    }
    static std::vector<u32> values(u32 list) {
        std::vector<u32> out;
        for (u32 n = get(list, dlist::head); n != 0 && out.size() < 64; n = get(n, dlist_node::next)) out.push_back(get(n, dlist_node::value));
        return out;
    }
    // The records in the order the table's walk meets them.
    std::vector<u32> walk_order() {
        std::vector<u32> out;
        id_table_each(ctx, entry::player_replica_table, true, Flavour::shared, [&](u32 r) {
            out.push_back(r);
            return false;
        });
        return out;
    }
};

TEST_F(Rosters, EachSideRunsFromTheHighestRankAndEqualRanksByWalkOrder) {
    const u32 low = record(0, 1, 5), high = record(1, 1, 9);
    const u32 a = record(2, 0, 4), b = record(3, 0, 4);
    gcall<entry::rosters_rebuild>(ctx);
    EXPECT_EQ(values(side1()), (std::vector<u32>{high, low}));
    // Of two equal ranks, the one met later stands in front.
    std::vector<u32> met;
    for (const u32 r : walk_order())
        if (r == a || r == b) met.push_back(r);
    ASSERT_EQ(met.size(), 2u);
    EXPECT_EQ(values(side0()), (std::vector<u32>{met[1], met[0]}));
    EXPECT_EQ(entry::rosters_empty.get(), 0u);
    // A second rebuild starts from scratch.
    gcall<entry::rosters_rebuild>(ctx);
    EXPECT_EQ(get(side0(), dlist::count), 2u);
    EXPECT_EQ(get(side1(), dlist::count), 2u);
}

TEST_F(Rosters, RecordsLeftOutAndTheLocalTeamCode) {
    struct Case {
        const char* what;
        u32 flags, side;
        bool controller;
        u32 team;
        i32 era;
        i32 code;     // the local team code afterwards
        u32 listed;   // records on both rosters
    };
    const Case cases[] = {
        {"a side of 2 is on neither roster and does not count", prep::S_SPAWNED, 2, true, 1, 0, 1, 0},
        {"an automatic player counts unspawned", prep::S_AUTOMATIC, 0, true, 3, 0, 3, 1},
        {"held back from the rosters, still the team code", prep::S_SPAWNED | 4u, 1, true, 2, 0, 2, 0},
        {"not spawned: nothing changes the code", 0, 0, true, 1, 0, (i32)KEPT, 0},
        {"no team, era 0: side 0's code", prep::S_SPAWNED, 0, true, 4, 0, 0, 1},
        {"no team, era 1: side 0's code", prep::S_SPAWNED, 0, true, 4, 1, 2, 1},
        {"no controller: side 0's code", prep::S_SPAWNED, 1, false, 0, 1, 2, 1},
    };
    u32 i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::player_replica_table);
        id_table_clear(ctx, entry::global_id_table);
        entry::local_team_code.set(KEPT);
        entry::global_mode_word.set(c.era);
        if (c.controller) controller(c.team);
        record(i++, c.side, 1, c.flags);
        gcall<entry::rosters_rebuild>(ctx);
        EXPECT_EQ(entry::local_team_code.get(), c.code);
        EXPECT_EQ(get(side0(), dlist::count) + get(side1(), dlist::count), c.listed);
        EXPECT_EQ(entry::rosters_empty.get(), c.listed == 0 ? 1u : 0u);
    }
}

TEST_F(Rosters, TheLookupsBySideAndByTheLocalTeam) {
    for (const auto& [side, want] : {std::pair{0u, side0()}, {1u, side1()}, {2u, side0()}, {7u, side0()}})
        EXPECT_EQ(gcall<entry::roster_for_side>(ctx, side), want) << side;
    // Without a controller: the own side is 0, the other 1.
    EXPECT_EQ(gcall<entry::roster_for_local_team>(ctx, 1u), side0());
    EXPECT_EQ(gcall<entry::roster_for_local_team>(ctx, 0u), side1());
    struct Case {
        u32 team;
        u32 own, other;
    };
    for (const Case& c : {Case{1, side1(), side0()}, Case{2, side0(), side1()}, Case{4, side0(), side1()}}) {
        id_table_clear(ctx, entry::global_id_table);
        controller(c.team);
        EXPECT_EQ(gcall<entry::roster_for_local_team>(ctx, 0x101u), c.own) << c.team << " (only the low byte counts)";
        EXPECT_EQ(gcall<entry::roster_for_local_team>(ctx, 0x100u), c.other) << c.team;
    }
}

TEST_F(Rosters, ADyingRecordLeavesBothRostersAndTheResetEmptiesThem) {
    const u32 r0 = record(0, 0, 3), r1 = record(1, 1, 3);
    gcall<entry::rosters_rebuild>(ctx);
    // The record's own removal (as its destructor runs it) takes it off the rosters.
    gcall<entry::listed_records_add>(ctx, r0);
    gcall<entry::player_replica_unlist>(ctx, r0);
    EXPECT_TRUE(values(side0()).empty());
    EXPECT_EQ(values(side1()), std::vector<u32>{r1});
    gcall<entry::listed_records_add>(ctx, r1);
    gcall<entry::player_replica_unlist>(ctx, r1);
    EXPECT_TRUE(values(side1()).empty());
    // The reset empties both and puts the screens' values back.
    gcall<entry::rosters_rebuild>(ctx);
    entry::marker_count.set(5);
    entry::team_list_count.set(3);
    wr32(entry::team_list_items + 28, 0x1234u);
    entry::session_ended_flag.set(1);
    entry::team_screen_option_a.set(1);
    gcall<entry::frontend_session_end>(ctx);
    EXPECT_EQ(get(side0(), dlist::count) + get(side1(), dlist::count), 0u);
    EXPECT_EQ(get(side0(), dlist::head), 0u);
    EXPECT_EQ(entry::team_screen_era.get(), 2);
    EXPECT_EQ(entry::marker_count.get(), 0);
    EXPECT_EQ(entry::team_list_count.get(), 0);
    EXPECT_EQ(rd32(entry::team_list_items + 28), 0u);
    EXPECT_EQ(entry::session_ended_flag.get(), 0u);
    EXPECT_EQ(entry::team_screen_option_a.get(), 0u);
    // The in-game step copies the era and game type and rebuilds.
    entry::global_mode_word.set(1);
    entry::session_game_type.set(5);
    gcall<entry::frontend_session_poll>(ctx);
    EXPECT_EQ(entry::team_screen_era.get(), 1);
    EXPECT_EQ(entry::team_screen_game_type.get(), 5);
    EXPECT_EQ(get(side0(), dlist::count) + get(side1(), dlist::count), 2u);
}
}  // namespace
}  // namespace frontend_rosters_unit_test

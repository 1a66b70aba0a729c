// Objective counts: domination from territories and from objectives, the host's cached answers,
// side scores and the local team's win.
#include <gtest/gtest.h>
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_objective_counts_test {

namespace {
constexpr u32 AREA = 0x09000000;
constexpr u32 SLOT_TRUE = 0x09420000;   // a virtual slot answering 1
constexpr u32 SLOT_FALSE = 0x09420010;  // and one answering 0

class ObjectiveCountsTest : public GuestFixture {
protected:
    u32 next_ = AREA;
    void SetUp() override {
        GuestFixture::SetUp();
        register_double(SLOT_TRUE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(SLOT_FALSE, [](CpuContext& c, u32) { c.v0() = 0; });
        // The session's local player: none until a case names one.
        entry::net_no_local_player.set(0);
        entry::net_local_player_id.set(999);
        put_word(entry::side_score, 0x80028001u);  // the two side scores the game events keep
        entry::global_mode_word.set(0);
    }
    u32 take(u32 n) {
        const u32 a = next_;
        next_ += (n + 15) & ~15u;
        return a;
    }
    // A one-bucket-per-item table at `table` holding `items` (bucket count a power of two).
    void fill_table(u32 table, std::initializer_list<u32> items) {
        const u32 buckets = take(4 * 8);
        u32 i = 0;
        for (u32 item : items) {
            const u32 node = take(12);
            put_words(node, {item, 0, 0});
            put_word(buckets + 4 * i++, node);
        }
        put_words(table, {buckets, 8, 0, (u32)items.size()});
    }
    // An object whose virtual base is the object itself (offset word 0 before the vtable).
    u32 object(u32 team_offset, u32 team, u32 slot_offset, bool answer) {
        const u32 vtable = take(0x80) + 16;
        put_word(vtable - 16, 0);
        put_word(vtable - 12, 0);
        put_word(vtable + slot_offset, answer ? SLOT_TRUE : SLOT_FALSE);
        const u32 obj = take(0x40);
        put_word(obj, vtable);
        put_word(obj + team_offset, team);
        return obj;
    }
    u32 territory(u8 active, u8 excluded, i32 side) {
        const u32 e = take(32);
        put_bytes(e + 24, &active, 1);
        put_bytes(e + 25, &excluded, 1);
        put_word(e + 28, (u32)side);
        return e;
    }
};

TEST_F(ObjectiveCountsTest, TerritoriesDecideTheDominantTeam) {
    struct Case {
        i32 sides[3];
        u32 mode_word, total, dominant;
    };
    for (const Case& c : {Case{{1, 1, 1}, 1, 3, 3}, Case{{1, 1, 1}, 0, 3, 1}, Case{{0, 0, 5}, 0, 3, 4},
                          Case{{0, 0, -1}, 0, 3, 4}, Case{{1, 0, 1}, 0, 3, 4}}) {
        entry::global_mode_word.set((i32)c.mode_word);  // the word the team codes read
        fill_table(entry::territory_table, {territory(1, 0, c.sides[0]), territory(1, 0, c.sides[1]),
                                            territory(1, 0, c.sides[2]), territory(0, 0, 0), territory(1, 1, 0)});
        gcall<entry::team_counts_update>(ctx);
        EXPECT_EQ(entry::counted_total.get(), c.total);
        EXPECT_EQ(entry::dominant_team.get(), c.dominant) << c.sides[0] << c.sides[1] << c.sides[2] << c.mode_word;
    }
    put_words(entry::territory_table, {0, 0, 0, 0});
    put_words(entry::objective_table, {0, 0, 0, 0});
    gcall<entry::team_counts_update>(ctx);
    EXPECT_EQ(entry::counted_total.get(), 0u);
    EXPECT_EQ(entry::dominant_team.get(), 4u);
}

TEST_F(ObjectiveCountsTest, ObjectivesCountAndTheHostAnswersFromTheCache) {
    // Two counted objectives of team 2 (side 0), one that does not count, one neutral.
    fill_table(entry::objective_table, {object(4, 2, 60, true), object(4, 2, 60, true), object(4, 1, 60, false)});
    gcall<entry::team_counts_update>(ctx);
    EXPECT_EQ(entry::counted_total.get(), 2u);
    EXPECT_EQ(entry::dominant_team.get(), 0u);
    EXPECT_EQ(gcall<entry::side_count_get>(ctx, 0u), 2u);
    EXPECT_EQ(gcall<entry::side_count_get>(ctx, 2u), 0u);
    fill_table(entry::objective_table, {object(4, 2, 60, true), object(4, 4, 60, true)});
    gcall<entry::team_counts_update>(ctx);
    EXPECT_EQ(entry::dominant_team.get(), 4u);  // a neutral objective blocks domination

    fill_table(entry::objective_view_table, {object(56, 1, 56, true), object(56, 1, 56, false), object(56, 0, 56, true)});
    entry::net_host_handler.set(1);
    EXPECT_EQ(gcall<entry::objective_count_get>(ctx, 0u), 2u);  // the cache of the last recount
    EXPECT_EQ(gcall<entry::objective_count_get>(ctx, 1u), 2u);  // the walk: two held
    EXPECT_EQ(gcall<entry::team_objective_count_get>(ctx, 1u, 1u), 1u);
    EXPECT_EQ(gcall<entry::team_objective_count_get>(ctx, 2u, 0u), 1u);  // side 0 from the cache
    EXPECT_EQ(gcall<entry::team_objective_count_get>(ctx, 4u, 0u), 0u);
    EXPECT_EQ(get(entry::objective_view_table, idtab::walks), 0u);
}

TEST_F(ObjectiveCountsTest, ScoresAndTheLocalTeamsWin) {
    put_word(entry::side_scores_local, 0xFFFE0005u);
    entry::local_player_count.set(1);
    EXPECT_EQ((i32)gcall<entry::side_score_get>(ctx, 0u), 5);
    EXPECT_EQ((i32)gcall<entry::side_score_get>(ctx, 1u), -2);
    entry::local_player_count.set(0);
    EXPECT_EQ((i32)gcall<entry::side_score_get>(ctx, 1u), (i32)(i16)0x8002);

    // The local player (id 40, team 1) in the player table.
    const u32 vtable = take(32) + 16;
    put_word(vtable - 12, 0);
    const u32 player = take(64);
    put_words(player, {vtable, 40, 0});
    put_word(player + 32, 1);
    const u32 node = take(12);
    put_words(node, {player, 0, 0});
    const u32 buckets = take(32);
    put_word(buckets, node);
    put_words(entry::global_id_table, {buckets, 8, 0, 1});
    struct Case {
        i32 game_type;
        u32 winner, id, won;
    };
    for (const Case& c : {Case{5, 1, 40, 1}, Case{5, 0, 40, 0}, Case{0, 1, 40, 0}, Case{5, 4, 40, 0}, Case{5, 1, 999, 0}}) {
        entry::game_type.set(c.game_type);
        entry::round_winner.set(c.winner);
        entry::net_local_player_id.set(c.id);
        EXPECT_EQ(gcall<entry::local_team_won_get>(ctx), c.won) << c.game_type << " " << c.winner << " " << c.id;
    }
}
}  // namespace

}  // namespace flow_objective_counts_test

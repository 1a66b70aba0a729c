// The event part of the session record over the real queue: what the writer puts in each record
// while one or several events wait, and what a receiving machine takes: each event once (its
// marker for a local scorer), the scores with every current record, nothing from sequence 0,
// and a side byte past the three sides shown as nothing.
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sides/objects/entries.h"
#include "game/math/dlist.h"
#include "tests/events/events_fixture.h"
#include "game/events/entries.h"

namespace events_test {
constexpr u32 RREC = 0x09B00000u, RPLAYER = 0x09B01000u, RPVT = 0x09B02000u;
constexpr u32 REV = 0x5A5A0001u;
class ReplicationTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        guest_fill(RREC, 0, 0x100);
    }
    // The markers the real creation has put on the list (from the pool the events module's
    // start-up made); each floats over the record's object 7 for the scorer 61 with 3 points.
    static u32 markers() {
        u32 n = 0;
        for (u32 l = get(entry::score_marker_list, dlist::head); l != 0 && n < 20; l = get(l, dlist_node::next), ++n) {
            const u32 m = get(l, dlist_node::value);
            EXPECT_EQ(rd32(m), 61u) << "scorer";
            EXPECT_EQ(rd32(m + 4), 7u) << "object";
            EXPECT_EQ(rd8(m + 8), 3u) << "the definition's points for game type 0";
        }
        EXPECT_EQ(get(entry::score_marker_list, dlist::count), n);
        return n;
    }
    void write() { gcall<entry::session_extra_fill>(ctx, RREC); }
    void take(u32 seq, u32 side, u32 scores) {
        put_word(RREC + 60, REV);
        put_word(RREC + 64, 7);
        put_word(RREC + 68, 61);
        wr8(RREC + 72, (u8)side);
        wr16(RREC + 74, 0x8004);
        put_word(RREC + 76, scores);
        put_word(RREC + 80, seq);
        gcall<entry::session_extra_apply>(ctx, RREC);
    }
    // The scorer's player record and the event's definition (no text, so nothing is displayed).
    void receiver_ready() {
        gcall<entry::player_replica_statics_ctor>(ctx);
        put_word(RPVT - 12, 0);
        put_words(RPLAYER, {RPVT, 61, 0});
        id_table_insert(ctx, entry::player_replica_table, RPLAYER, Flavour::shared);
        const u32 n = tree_add(ctx, entry::event_def_map, REV, DEF_NODE_SIZE, DEF_NODE_LEFT);
        wr16(n + 4 + evdef::side_points, 5);
        wr8(n + 4 + evdef::entity_points, 3);
        entry::session_game_type.set(0);
        entry::net_no_local_player.set(0);
        entry::net_local_player_id.set(61);
        entry::local_player_count.set(1);
    }
};

TEST_F(ReplicationTest, EachEventGoesOutInFourRecordsWhileOthersWait) {
    gcall<entry::gameplay_support_reset>(ctx);  // the session's numbering starts at 2
    write();
    EXPECT_EQ(rd32(RREC + 80), 0u);
    EXPECT_EQ(rd32(RREC + 64), 999u);
    EXPECT_EQ(rd32(RREC + 68), 999u);
    for (const u32 h : {0x1u, 0x2u, 0x3u}) push(h, 1);
    std::vector<u32> carried;
    for (int i = 0; i < 11; ++i) {
        write();
        carried.push_back(rd32(RREC + 60));
    }
    EXPECT_EQ(carried, (std::vector<u32>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(rd8(RREC + 72), 1u);
    EXPECT_EQ(rd32(RREC + 80), 4u);
}

TEST_F(ReplicationTest, AReceiverTakesEachEventOnceAndTheScoresEveryTime) {
    receiver_ready();
    struct Step { u32 seq, side, scores, markers, shown; };
    const Step steps[] = {
        {5, 0, 0x00040003u, 1, 0x00040003u},  // new: marker and scores
        {5, 0, 0x00060003u, 1, 0x00060003u},  // the same again: scores only
        {0, 0, 0x00090009u, 1, 0x00060003u},  // an empty host queue changes nothing
        {6, 3, 0x00070003u, 1, 0x00070003u},  // a side no machine has: shown as nothing, scores kept
        {7, 1, 0x00080003u, 2, 0x00080003u},
    };
    for (const Step& s : steps) {
        take(s.seq, s.side, s.scores);
        EXPECT_EQ(markers(), s.markers) << s.seq;
        EXPECT_EQ(rd32(entry::side_scores_local), s.shown) << s.seq;
    }
    EXPECT_EQ(entry::event_seq_received.get(), 7u);
}
}  // namespace events_test

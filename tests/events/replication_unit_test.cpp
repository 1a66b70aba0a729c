// The event part of the session record over the real queue: what the writer puts in each record
// while one or several events wait, and what a receiving machine takes: each event once (its
// marker for a local scorer), the scores with every current record, nothing from sequence 0,
// whatever the side byte says, and the announcement text a new event with a text is shown with:
// its points for the current game type in the image's gain or loss form.
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sides/objects/entries.h"
#include "game/math/dlist.h"
#include "tests/events/events_fixture.h"
#include "game/events/entries.h"
#include "game/players/player_replica.h"
#include "tests/engine/format_tables.h"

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
        {6, 3, 0x00070003u, 2, 0x00070003u},  // a side byte no side has: taken like any other
        {7, 1, 0x00080003u, 3, 0x00080003u},
    };
    for (const Step& s : steps) {
        take(s.seq, s.side, s.scores);
        EXPECT_EQ(markers(), s.markers) << s.seq;
        EXPECT_EQ(rd32(entry::side_scores_local), s.shown) << s.seq;
    }
    EXPECT_EQ(entry::event_seq_received.get(), 7u);
}

// The announcement a receiver builds for a new event whose definition names a text: the loaded
// text group's line takes the scorer's and the other player's names, and the image's format for
// the definition's side points in the current game type wraps it (none: the line alone).
class ReplicationTextTest : public ReplicationTest {
protected:
    static constexpr u32 TEXT_GROUP = 0x8F1639D0u, TEXT_ITEM = 0x0BADCAFEu, TEXTS = 0x09B03000u;
    static constexpr u32 RSECOND = 0x09B01400u, LOCAL = 0x09B04000u, LOCAL_VT = 0x09B04100u;
    u32 def = 0;
    void SetUp() override {
        ReplicationTest::SetUp();
        receiver_ready();
        def = gcall<entry::event_def_find>(ctx, REV);
        ASSERT_NE(def, 0u);
        set(def, evdef::text_ref, TEXT_ITEM);
        format_tables::put_wide();
        image_text_put(entry::event_text_plain_format, std::u16string(u"%s"));
        image_text_put(entry::event_text_gain_format, std::u16string(u"+%d %s"));
        image_text_put(entry::event_text_loss_format, std::u16string(u"%d %s"));
        gcall<entry::named_table_statics_ctor>(ctx);
        const u32 g = gcall<entry::named_table_add_group>(ctx, TEXT_GROUP, 4u, 64u);
        wide(TEXTS, u"%s beat %s");
        gcall<entry::named_group_set_value>(ctx, g, TEXT_ITEM, TEXTS);
        // The scorer and the other player as their replicas arrived, each with its name.
        wide(RPLAYER + prep::name, u"Ana");
        put_words(RSECOND, {RPVT, 62, 0});
        wide(RSECOND + prep::name, u"Bo");
        id_table_insert(ctx, entry::player_replica_table, RSECOND, Flavour::shared);
        // This machine's own player object, listed under the local id.
        gcall<entry::controller_file_statics_ctor>(ctx);
        guest_fill(LOCAL_VT - 16, 0, 0x20);
        put_words(LOCAL, {LOCAL_VT, 61, 0});
        id_table_insert(ctx, entry::global_id_table, LOCAL, Flavour::shared);
    }
    static void wide(u32 at, const std::u16string& s) {
        for (u32 k = 0; k < s.size(); ++k) wr16(at + 2 * k, s[k]);
        wr16(at + 2 * (u32)s.size(), 0);
    }
    static std::string shown() {
        std::string s;
        for (u32 k = 0; k < 100 && rd16(entry::event_text_buffer + 2 * k) != 0; ++k) s.push_back((char)rd16(entry::event_text_buffer + 2 * k));
        return s;
    }
};

TEST_F(ReplicationTextTest, TheAnnouncementCarriesTheGameTypesPointsInTheImagesForm) {
    struct Case { i32 game_type; i16 points; const char* want; };
    const Case cases[] = {
        {0, 0, "Ana beat Bo"},           // no points: the line alone
        {1, 0x7FFF, "Ana beat Bo"},      // both marks of "none" as well
        {2, -0x8000, "Ana beat Bo"},
        {3, 5, "+5 Ana beat Bo"},
        {4, -2, "-2 Ana beat Bo"},
        {6, 7, "Ana beat Bo"},           // a game type past the definition's table has no points
        {-1, 7, "Ana beat Bo"},
    };
    u32 seq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game_type);
        // Every other game type's points (and the two bytes after the table) hold 7.
        for (u32 g = 0; g <= GAME_TYPES; ++g) wr16(def + evdef::side_points + 2 * g, (u16)(g == (u32)c.game_type ? c.points : 7));
        entry::game_type.set(c.game_type);
        guest_fill(entry::event_text_buffer, 0xFF, 8);
        put_word(RREC + 60, REV);
        put_word(RREC + 64, 62);
        put_word(RREC + 68, 61);
        wr8(RREC + 72, 0);
        wr16(RREC + 74, 0x8002);
        put_word(RREC + 80, ++seq);
        gcall<entry::session_extra_apply>(ctx, RREC);
        EXPECT_EQ(shown(), c.want);
    }
    // A record already seen announces nothing again.
    guest_fill(entry::event_text_buffer, 0, 8);
    gcall<entry::session_extra_apply>(ctx, RREC);
    EXPECT_EQ(shown(), "");
}
}  // namespace events_test

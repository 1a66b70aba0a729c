// Raising events on the host over the real queue, definitions map and message pool: side
// points that say "none", the threshold announcement once per crossing (none on a tie or a
// fall), the match end at the limit, the one-time first-points event, and the closed gate.
#include <bit>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/events/events_fixture.h"
#include "game/events/entries.h"

namespace events_test {
constexpr u32 ENT = 0x09C00000u, EVT = 0x09C01000u, POINTS_SLOT = 0x09C02000u;
// FIRST is never raised by a test directly: the raising code queues it by itself, so the value
// must equal the hash that code uses.
constexpr u32 EV_NONE = 0x100, EV_UP = 0x200, EV_DOWN = 0x300, EV_ENTITY = 0x400, FIRST = 0x7EC4B523u;
std::vector<i32> g_points;

class RaisingTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        g_points.clear();
        net_message_pool_open(8);
        entry::announcer_enabled.set(1);
        // Server flag 1, session state 2 and level_variant_b 0 together open the gate; the last
        // test changes them one at a time to close it.
        entry::session_server_flag.set(1);
        entry::session_state.set(2);
        entry::session_game_type.set(0);
        entry::level_variant_b.set(0);
        image_table_put(entry::score_threshold_fraction.addr, {std::bit_cast<u32>(0.5f)});
        // 0x7FFF marks "no side points" rather than a score of 32767, while the 3 entity points
        // still count.
        def(EV_NONE, 0x7FFF, 3);
        def(EV_UP, 30, 127);
        def(EV_DOWN, -20, -128);
        def(EV_ENTITY, 5, 2);
        def(FIRST, 0, 1);
        // Word 0 leads to the table whose 0x7C slot receives the points, word 1 is the id that
        // events carry as first_id, and the word at 148 is the side.
        put_words(ENT, {EVT, 61});
        put_word(ENT + 148, 0);
        put_word(EVT + 0x7C, POINTS_SLOT);
        register_double(POINTS_SLOT, [](CpuContext& c, u32) { g_points.push_back((i32)c.a1()); });
    }
    // A definition scoring in game type 0.
    void def(u32 hash, i16 side_points, i8 entity_points) {
        // The tree node starts with its key, so the definition begins at n + 4. Just the first
        // element of each points table is written, which is why SetUp selects game type 0.
        const u32 n = tree_add(ctx, entry::event_def_map, hash, DEF_NODE_SIZE, DEF_NODE_LEFT);
        wr8(n + 4, (u8)entity_points);
        wr16(n + 4 + evdef::side_points, (u16)side_points);
    }
    // Looks for the message in the block at the head of the pool's free list, so it counts once it
    // has been given back. Clearing the kind keeps the next call from reporting the same message
    // again.
    bool posted() {
        const u32 m = get(entry::net_msg_pool_record, netpool::free_head);
        const bool was = m != 0 && get(m, netmsg::kind) == 0x8D;
        if (m != 0) set(m, netmsg::kind, u16{0});
        return was;
    }
    void side(u32 hash, u32 s) { gcall<entry::side_event_raise>(ctx, hash, s, 999u, 0u); }
    static std::vector<u32> queued_hashes() {
        std::vector<u32> out;
        // The cap of 20 ends the walk even if the links form a loop.
        for (u32 e = get(entry::event_queue, pqueue::front); e != 0 && out.size() < 20; e = get(e, qelem::next))
            out.push_back(get(e + qelem::event, gevent::hash));
        return out;
    }
};

TEST_F(RaisingTest, SidePointsOfNoneLeaveTheScoreButPayTheEntityAndQueue) {
    side_score_put(0, 4);
    gcall<entry::entity_event_raise>(ctx, EV_NONE, ENT, 7u, 0x8004u);
    EXPECT_EQ(score(0), 4);
    EXPECT_EQ(g_points, (std::vector<i32>{3, 1})) << "its own points, then the first-points event's";
    ASSERT_EQ(queued_hashes(), (std::vector<u32>{EV_NONE, FIRST}));
    const u32 ev = front_event();
    EXPECT_EQ(get(ev, gevent::first_id), 61u);
    EXPECT_EQ(get(ev, gevent::second_id), 7u);
    EXPECT_EQ(get(ev, gevent::second_type), 0x8004u);
    EXPECT_EQ(get(ev, gevent::score0), 4);
    EXPECT_FALSE(posted());
}

TEST_F(RaisingTest, TheThresholdIsAnnouncedOncePerCrossing) {
    limit_put(0, 100);  // announced at 50
    struct Step { u32 hash, side; i16 before_other; bool announced; };
    // With the limit at 100 and the fraction at 0.5, the scores run 30, 60, 90, 70: only the step
    // from 30 to 60 passes 50.
    const Step steps[] = {{EV_UP, 0, 0, false}, {EV_UP, 0, 0, true}, {EV_UP, 0, 0, false}, {EV_DOWN, 0, 0, false}};
    for (const Step& s : steps) {
        // Drops any earlier announcement, so the check below sees this step's alone.
        posted();
        side(s.hash, s.side);
        EXPECT_EQ(posted(), s.announced) << score(0);
    }
    EXPECT_EQ(score(0), 70);
    // A crossing that leaves both sides level announces nothing.
    side_score_put(0, 30);
    // Side 0 goes from 30 to 60 and does pass 50, but side 1 already stands at 60.
    side_score_put(1, 60);
    posted();
    side(EV_UP, 0);
    EXPECT_EQ(score(0), 60);
    EXPECT_FALSE(posted());
}

TEST_F(RaisingTest, LevelScoresAtTheLimitEndTheMatchForSideZero) {
    limit_put(0, 100);
    struct Case { i16 s0, s1; u32 winner; };
    // 77 is no side's number, so finding it afterwards at 99/99 shows that the winner was not
    // written.
    for (const Case c : {Case{100, 100, 0}, Case{90, 120, 1}, Case{99, 99, 77}}) {
        entry::session_state.set(2);
        entry::round_winner.set(77);
        side_score_put(0, c.s0);
        side_score_put(1, c.s1);
        gcall<entry::score_limit_check>(ctx);
        EXPECT_EQ(entry::round_winner.get(), c.winner) << c.s0 << "/" << c.s1;
    }
}

TEST_F(RaisingTest, TheFirstPointsEventComesOnceUntilTheNextReset) {
    for (int i = 0; i < 2; ++i) gcall<entry::entity_event_raise>(ctx, EV_ENTITY, ENT, 999u, 0u);
    // FIRST is queued behind the event that caused it. It adds 0 to the side, so the score is 5 +
    // 0 + 5 = 10.
    EXPECT_EQ(queued_hashes(), (std::vector<u32>{EV_ENTITY, FIRST, EV_ENTITY}));
    EXPECT_EQ(g_points, (std::vector<i32>{2, 1, 2}));
    EXPECT_EQ(score(0), 10);
}

TEST_F(RaisingTest, NothingHappensOffTheHostOrWithoutASide) {
    struct Case { u8 host; i32 state; u8 hold; u32 side; };
    // The first three cases each close the gate in one way. In the last two it is open, and side 2
    // or 3 alone stops both ways of raising.
    for (const Case c : {Case{0, 2, 0, 0}, Case{1, 1, 0, 0}, Case{1, 2, 1, 0}, Case{1, 2, 0, 2}, Case{1, 2, 0, 3}}) {
        entry::session_server_flag.set(c.host);
        entry::session_state.set(c.state);
        entry::level_variant_b.set(c.hold);
        put_word(ENT + 148, c.side);
        gcall<entry::entity_event_raise>(ctx, EV_ENTITY, ENT, 999u, 0u);
        side(EV_UP, c.side);
        EXPECT_TRUE(queued_hashes().empty());
        EXPECT_EQ(score(0), 0);
        EXPECT_TRUE(g_points.empty());
        EXPECT_EQ(gcall<entry::events_enabled>(ctx), c.host && c.state == 2 && !c.hold ? 1u : 0u);
    }
}
}  // namespace events_test

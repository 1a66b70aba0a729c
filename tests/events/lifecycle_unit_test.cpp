// The module's life cycle on its real queue and heap: the first score set by the team managers,
// the level reset with and without the hold byte, the session start's trim and renumbering,
// the front end's limits, and the statics giving every block back.
#include "game/flow/session/entries.h"
#include "game/session/entries.h"
#include "game/hud/entries.h"
#include "tests/events/events_fixture.h"

namespace events_test {
class LifecycleTest : public EventsFixture {};

TEST_F(LifecycleTest, FirstScoreIsTakenOnlyWhileBothAreZero) {
    struct Step { u32 side, value; i16 want0, want1; };
    for (const Step s : {Step{0, 150, 150, 0}, Step{1, 150, 150, 0}, Step{0, 7, 150, 0}}) {
        gcall<entry::side_score_init>(ctx, s.side, s.value);
        EXPECT_EQ(score(0), s.want0);
        EXPECT_EQ(score(1), s.want1);
    }
    EXPECT_EQ(gcall<entry::session_side_score>(ctx, 0u), 150u);
    side_score_put(1, -3);
    EXPECT_EQ(gcall<entry::session_side_score>(ctx, 1u), 0xFFFFFFFDu) << "read back sign-extended";
}

TEST_F(LifecycleTest, ResetKeepsScoresAndQueueOnlyWhileHeld) {
    // A match runs: the markers' reset leaves the shown scores and the drawing set-up alone.
    entry::session_match_flag.set(1);
    const u32 pool = entry::marker_pool;
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held);
        // One marker entry taken from the pool and a bank record cached, for the reset to drop.
        const u32 taken = gcall<entry::marker_pool_acquire>(ctx, 16u);
        ASSERT_NE(taken, 0u);
        entry::marker_bank_record.set(0x1234);
        side_score_put(0, 40);
        side_score_put(1, 12);
        push(0x111);
        push(0x222);
        entry::first_points_event_done.set(1);
        entry::level_variant_b.set(held ? 1 : 0);
        gcall<entry::gameplay_support_block_clear>(ctx);
        // The markers go either way: the pool whole again from its first entry, the record dropped.
        EXPECT_EQ(get(pool, pqueue::in_use), 0u);
        EXPECT_EQ(get(pool, pqueue::free_head), get(pool, pqueue::elements));
        EXPECT_EQ(entry::marker_bank_record.get(), 0u);
        EXPECT_EQ(score(0), held ? 40 : 0);
        EXPECT_EQ(score(1), held ? 12 : 0);
        EXPECT_EQ(queued_seqs().size(), held ? 2u : 0u);
        EXPECT_EQ(entry::first_points_event_done.get(), held ? 1 : 0);
    }
    // After the real reset the whole pool is free again: ten events fit, the eleventh does not.
    for (u32 i = 0; i < 11; ++i) push(0x300 + i);
    EXPECT_EQ(queued_seqs().size(), 10u);
    EXPECT_EQ(get(entry::event_queue, pqueue::in_use), 10u);
}

TEST_F(LifecycleTest, SessionStartKeepsTheNewestAsNumberOne) {
    entry::level_variant_b.set(0);
    gcall<entry::gameplay_support_block_clear>(ctx);
    entry::event_seq_received.set(9);
    for (const u32 h : {0x10u, 0x20u, 0x30u}) push(h);
    gcall<entry::gameplay_support_reset>(ctx);
    ASSERT_EQ(queued_seqs(), std::vector<u32>{1});
    EXPECT_EQ(get(front_event(), gevent::hash), 0x30u);
    EXPECT_EQ(entry::event_seq_received.get(), 0u);
    push(0x40);
    EXPECT_EQ(queued_seqs(), (std::vector<u32>{1, 2}));
    EXPECT_EQ(get(entry::event_queue, pqueue::in_use), 2u) << "the trimmed ones are free again";
}

TEST_F(LifecycleTest, FrontEndLimitsShareOneValueForTypesOneToThree) {
    limit_put(5, 77);
    entry::session_score_limit_first.set(10);
    entry::session_score_limit_middle.set(20);
    entry::session_score_limit_fifth.set(40);
    gcall<entry::score_limits_from_session>(ctx);
    const i16 want[6] = {10, 20, 20, 20, 40, 77};
    for (u32 g = 0; g < 6; ++g) EXPECT_EQ((i16)rd16(entry::game_type_limits + 2 * g), want[g]) << g;
}

TEST_F(LifecycleTest, SessionTypeFiveHasNoScoresAndStaticsGiveTheirBlocksBack) {
    for (const auto& [g, want] : {std::pair{5, 0u}, std::pair{0, 1u}, std::pair{4, 1u}}) {
        entry::session_game_type.set(g);
        EXPECT_EQ(gcall<entry::session_type_not_five>(ctx), want) << g;
    }
    const size_t before = heap_live_blocks().size();
    gcall<entry::game_events_file_statics_dtor>(ctx);
    EXPECT_EQ(heap_live_blocks().size(), before - 2) << "the queue's and the markers' arrays";
}
}  // namespace events_test

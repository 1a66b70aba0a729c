// The UI event queue on the real game heap: posting up to its capacity, refusals, the drain in
// posting order with events posted meanwhile, and the purge of one target, also in mid-drain.
#include <gtest/gtest.h>
#include <vector>
#include "game/platform/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/support/guest_fixture.h"

namespace ui_objects_events_unit_test {
namespace {
class UiEventsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::ui_entry_index.set(2);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        GuestFixture::TearDown();
    }
    u32 post(i32 target, u32 value = 0) { return gcall<entry::ui_event_post_fields>(ctx, (u32)target, 99u, 7u, 1001u, value); }
    // The targets the drain hands out, in order, until it reports the queue empty.
    std::vector<i32> drain() {
        std::vector<i32> out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx)) out.push_back(get(e, ui_event::target_id));
        return out;
    }
    u32 q() { return entry::ui_event_queue; }
};

TEST_F(UiEventsTest, PostsQueueCopiesUpToTheCapacity) {
    EXPECT_EQ(post(-1), 0u);  // meant for the peers: never queued
    for (u32 i = 0; i < ui_event_queue::CAPACITY; ++i) ASSERT_EQ(post((i32)i + 1, i), 1u) << i;
    EXPECT_EQ(post(500), 0u);
    EXPECT_EQ(get(q(), ui_event_queue::count), ui_event_queue::CAPACITY);
    const u32 first = get(q(), ui_event_queue::events);
    const std::vector<u32> words = {get(first, ui_event::kind), get(first, ui_event::param), (u32)get(first, ui_event::target_id),
                                    (u32)get(first, ui_event::sender_id), get(first, ui_event::value), get(first, ui_event::entry)};
    EXPECT_EQ(words, (std::vector<u32>{7, 1001, 1, 99, 0, 2}));
    EXPECT_EQ(drain().size(), ui_event_queue::CAPACITY);
    EXPECT_EQ(get(q(), ui_event_queue::cursor), 0u);
    EXPECT_EQ(get(q(), ui_event_queue::count), 0u);
    // Without its array the queue takes nothing.
    gcall<entry::ui_event_queue_shutdown>(ctx);
    EXPECT_EQ(post(3), 0u);
    gcall<entry::ui_event_queue_init>(ctx);
}

TEST_F(UiEventsTest, TheDrainHandsOutInPostingOrderWithEventsPostedMeanwhile) {
    post(1), post(2);
    std::vector<i32> seen;
    while (const u32 e = gcall<entry::ui_event_next>(ctx)) {
        seen.push_back(get(e, ui_event::target_id));
        if (seen.size() == 1) post(3);  // a handler's post joins this pass
    }
    EXPECT_EQ(seen, (std::vector<i32>{1, 2, 3}));
    post(4);
    EXPECT_EQ(drain(), (std::vector<i32>{4}));
}

TEST_F(UiEventsTest, PurgeDropsOneTargetAndKeepsTheRestInOrder) {
    for (const i32 t : {5, 5, 7}) post(t);
    gcall<entry::ui_event_purge_target>(ctx, 5u);
    gcall<entry::ui_event_purge_target>(ctx, 8u);  // nobody's: nothing changes
    EXPECT_EQ(drain(), (std::vector<i32>{7}));
    // Purging the last event only shortens the queue.
    post(1), post(2, 77);
    gcall<entry::ui_event_purge_target>(ctx, 2u);
    EXPECT_EQ(get(q(), ui_event_queue::count), 1u);
    EXPECT_EQ(get(get(q(), ui_event_queue::events) + ui_event::size, ui_event::value), 77u);
    EXPECT_EQ(drain(), (std::vector<i32>{1}));
}

TEST_F(UiEventsTest, APurgeInMidDrainSkipsNoEventStillToCome) {
    for (const i32 t : {5, 7, 9, 5, 11}) post(t);
    EXPECT_EQ(get(gcall<entry::ui_event_next>(ctx), ui_event::target_id), 5);
    EXPECT_EQ(get(gcall<entry::ui_event_next>(ctx), ui_event::target_id), 7);
    // The handed-out event for 5 goes from below the cursor; 9 and 11 are still handed out.
    gcall<entry::ui_event_purge_target>(ctx, 5u);
    EXPECT_EQ(drain(), (std::vector<i32>{9, 11}));
}
}  // namespace
}  // namespace ui_objects_events_unit_test

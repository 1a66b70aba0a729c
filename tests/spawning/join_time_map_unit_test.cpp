// The join-time map: record, overwrite and forget ids; removals held back during a walk and
// carried out in order when it ends; removal of a node with two children by the count's parity;
// the level's reset of every time; the session's clear gives every block back.
#include <algorithm>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/spawning/entries.h"
#include "tests/spawning/join_times.h"
#include "tests/support/guest_fixture.h"

namespace spawning_join_time_map_unit_test {
namespace {
constexpr u32 WALKING = 12, COUNT = 4, PENDING = 16;

class JoinTimeMap : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        before = heap_live_blocks();
    }
    void join(u32 id, float t) {
        entry::sync_time.set(t);
        gcall<entry::peer_join_time_record>(ctx, id);
    }
    void leave(u32 id) { gcall<entry::peer_join_time_remove>(ctx, id); }
    u32 map() const { return entry::join_time_map; }
    // The session's end leaves the heap as the test found it.
    void clear_and_check_heap() {
        gcall<entry::spawner_classes_reset>(ctx);
        EXPECT_EQ(join_times::ids(), std::vector<u32>{});
        EXPECT_EQ(rd32(map() + COUNT), 0u);
        EXPECT_EQ(heap_live_blocks(), before);
    }
    std::vector<u32> before;
};

TEST_F(JoinTimeMap, RecordOverwriteForgetAndClear) {
    for (u32 id : {1003u, 1001u, 1005u, 1002u}) join(id, 1.0f);
    join(1001, 7.5f);
    EXPECT_EQ(join_times::ids(), (std::vector<u32>{1001, 1002, 1003, 1005}));
    EXPECT_EQ(rd32(map() + COUNT), 4u) << "a second join keeps one entry";
    EXPECT_EQ(join_times::time_of(1001), 7.5f) << "and the later time";
    leave(4242);  // never joined: nothing changes, nothing is queued
    EXPECT_EQ(rd32(map() + COUNT), 4u);
    EXPECT_EQ(rd32(map() + PENDING), 0u);
    leave(1003);
    EXPECT_EQ(join_times::ids(), (std::vector<u32>{1001, 1002, 1005}));
    clear_and_check_heap();
}

TEST_F(JoinTimeMap, RemovalsDuringAWalkWaitForItsEnd) {
    for (u32 id : {10u, 20u, 30u}) join(id, 2.0f);
    wr32(map() + WALKING, 1);
    join(40, 2.0f);  // nothing is recorded while the map is walked
    leave(20);
    leave(10);
    EXPECT_EQ(join_times::ids(), (std::vector<u32>{10, 20, 30})) << "still found until the walk ends";
    EXPECT_EQ(rd32(map() + 20), 2u);
    gcall<entry::join_map_end_walk>(ctx, map());
    EXPECT_EQ(rd32(map() + WALKING), 0u);
    EXPECT_EQ(join_times::ids(), std::vector<u32>{30});
    EXPECT_EQ(rd32(map() + PENDING), 0u) << "the queue is given back";
    clear_and_check_heap();
}

// Root 50 with both children: an odd count moves its left child up, an even count its right;
// either way the keys left come out in order.
TEST_F(JoinTimeMap, TwoChildRemovalFollowsTheCountsParity) {
    struct Case {
        std::vector<u32> ids;
        u32 new_root;
    };
    const Case cases[] = {
        {{50, 30, 70, 20, 40, 60, 80}, 30},  // seven: odd
        {{50, 30, 70, 20, 40, 60}, 70},      // six: even
    };
    for (const Case& c : cases) {
        for (u32 id : c.ids) join(id, 0.0f);
        const u32 node = gcall<entry::join_map_unlink>(ctx, map(), 50u);
        ASSERT_NE(node, 0u);
        gcall<entry::cxx_operator_delete>(ctx, node);
        EXPECT_EQ(rd32(rd32(map())), c.new_root) << c.ids.size();
        std::vector<u32> want = c.ids;
        want.erase(std::find(want.begin(), want.end(), 50u));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(join_times::ids(), want) << c.ids.size();
        clear_and_check_heap();
    }
}

TEST_F(JoinTimeMap, LevelResetGivesEveryEntryTheImagesTime) {
    put_float(entry::join_reset_time.addr, -1.0f);
    gcall<entry::spawner_reset>(ctx);  // empty: nothing is allocated, no walk is left open
    EXPECT_EQ(heap_live_blocks(), before);
    for (u32 id : {5u, 3u, 8u}) join(id, 4.0f);
    gcall<entry::spawner_reset>(ctx);
    for (u32 id : {3u, 5u, 8u}) EXPECT_EQ(join_times::time_of(id), -1.0f) << id;
    EXPECT_EQ(rd32(map() + WALKING), 0u);
    clear_and_check_heap();
}
}  // namespace
}  // namespace spawning_join_time_map_unit_test

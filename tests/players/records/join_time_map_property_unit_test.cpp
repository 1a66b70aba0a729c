// The join-time map against a sorted model: random joins, leaves, walks with their removals held
// back and level resets keep the same ids and times as the model, and the in-order walk stays
// sorted; removals asked for during a walk never pass the queue's size; a pool that gives no node
// records nothing and leaves the count as it was.
#include <map>
#include <random>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/join_time_map.h"
#include "tests/players/records/join_times.h"
#include "tests/support/guest_fixture.h"

namespace spawning_join_time_map_property_unit_test {
namespace {
class JoinTimeModel : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        before = heap_live_blocks();
    }
    u32 map() const { return entry::join_time_map; }
    void join(u32 id, float t) {
        entry::sync_time.set(t);
        gcall<entry::peer_join_time_record>(ctx, id);
    }
    void leave(u32 id) { gcall<entry::peer_join_time_remove>(ctx, id); }
    void expect_model(const std::map<u32, float>& model) {
        std::vector<u32> ids;
        for (const auto& [id, t] : model) ids.push_back(id);
        ASSERT_EQ(join_times::ids(), ids);
        ASSERT_EQ(get(map(), jtmap::count), u32(model.size()));
        for (const auto& [id, t] : model) ASSERT_EQ(join_times::time_of(id), t) << id;
    }
    std::vector<u32> before;
};

TEST_F(JoinTimeModel, RandomJoinsLeavesWalksAndResetsMatchASortedMap) {
    put_float(entry::join_reset_time.addr, -3.0f);
    std::mt19937 rng(226);
    std::map<u32, float> model;
    for (int round = 0; round < 400; ++round) {
        const u32 op = rng() % 10, id = 1000 + rng() % 40;
        const float t = float(round);
        if (op < 5) {
            join(id, t);
            model[id] = t;
        } else if (op < 8) {
            leave(id);
            model.erase(id);
        } else if (op == 8) {
            // A walk is on: joins are refused, leaves wait for its end and run in their order.
            set(map(), jtmap::walking, 1u);
            std::vector<u32> queued;
            for (int k = 0; k < 3; ++k) {
                const u32 gone = 1000 + rng() % 40;
                leave(gone);
                if (queued.size() < model.size()) queued.push_back(gone);
                join(2000 + k, t);
            }
            ASSERT_NO_FATAL_FAILURE(expect_model(model));  // nothing changes until the walk ends
            gcall<entry::join_map_end_walk>(ctx, map());
            for (u32 gone : queued) model.erase(gone);
            EXPECT_EQ(get(map(), jtmap::pending), 0u);
        } else {
            gcall<entry::spawner_reset>(ctx);
            for (auto& [key, value] : model) value = -3.0f;
            EXPECT_EQ(get(map(), jtmap::walking), 0u);
        }
        ASSERT_NO_FATAL_FAILURE(expect_model(model)) << "round " << round;
    }
    gcall<entry::spawner_classes_reset>(ctx);
    expect_model({});
    EXPECT_EQ(heap_live_blocks(), before);
}

// The queue is made as long as the map's entry count: the same id asked for again and again
// during one walk stops at that length, and what was queued runs once the walk ends.
TEST_F(JoinTimeModel, RemovalsDuringAWalkStopAtTheQueuesSize) {
    join(7, 1.0f);
    join(9, 1.0f);
    set(map(), jtmap::walking, 1u);
    for (int k = 0; k < 6; ++k) leave(k % 2 ? 9u : 7u);
    leave(12345);
    EXPECT_EQ(get(map(), jtmap::pending_count), 2u);
    gcall<entry::join_map_end_walk>(ctx, map());
    expect_model({});
    EXPECT_EQ(heap_live_blocks(), before);
}

// After the game start's hooks, the nodes come from the game flow's pool; before that pool exists
// it gives nothing, and a join is then not recorded.
TEST_F(JoinTimeModel, APoolThatGivesNoNodeRecordsNothing) {
    gcall<entry::spawner_pool_hooks_set>(ctx);
    EXPECT_EQ(get(map(), jtmap::alloc_hook), guest_entry_address(entry::flow_pool_alloc));
    EXPECT_EQ(get(map(), jtmap::free_hook), guest_entry_address(entry::flow_pool_free));
    join(42, 5.0f);
    EXPECT_EQ(get(map(), jtmap::count), 0u);
    EXPECT_EQ(get(map(), jtmap::root), 0u);
    EXPECT_EQ(gcall<entry::join_map_find_or_insert>(ctx, map(), 42u, 0u, 1u), 0u);
    EXPECT_EQ(get(map(), jtmap::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}
}  // namespace
}  // namespace spawning_join_time_map_property_unit_test

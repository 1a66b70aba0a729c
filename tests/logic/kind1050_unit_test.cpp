// The kind-1050 reservation node: the start's heading and its search of table G (filters, the
// limit, equal candidates), the run of its kind-1160 child through the states with the brain's
// focus, the message that ends the wait, the failures, and the stop.
#include <cmath>
#include "tests/logic/path_walker_fixture.h"

namespace logic_kind1050_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::pw;
constexpr Field<i32, 32> state;
constexpr Field<u32, 36> object_id;
constexpr Field<u32, 16> brain_word_16;
constexpr Field<u32, 672> word_672;
constexpr u32 ACTION = 0x409B8404u, WORD_DONE = 0x1234u;

class Kind1050Test : public PathWalkerFixture {
protected:
    void SetUp() override {
        PathWalkerFixture::SetUp();
        entry::k1050_search_limit.set(400.0f);
        entry::k1050_search_start.set(1.0e6f);
        entry::k1050_word672_none.set(2.5f);
        entry::k1050_word672_done.set(WORD_DONE);
        path_object(PATH2, PATH2_ID, RECS2);
        id_table_insert(ctx, entry::type803c_objects_by_id, PATH2, Flavour::game);
        for (const u32 p : {PATH, PATH2}) set(p, path_object::flag_word, 1u);
        // Both positions (fallback point plus origin): (-5, 1, 95).
    }
    u32 started(u32* result = nullptr) {
        const u32 n = node(1050);
        const u32 r = gcall<entry::kind1050_start>(ctx, n);
        if (result) *result = r;
        return n;
    }
    void step(u32 n) {
        ctx.setf(12, 0.1f);
        gcall<entry::kind1050_update>(ctx, n);
    }
    // The object the walk of table G meets first.
    static u32 first_in_walk() {
        IdIter it{entry::type803c_objects_by_id, 0, 0};
        id_table_iter_step(it, true, Flavour::game);
        return get(it.node, idnode::item);
    }
};

TEST_F(Kind1050Test, StartHeadsOnAndReservesTheNearestFreeObject) {
    struct Case {
        const char* what;
        Vec3 second_at;  // PATH2's fallback point (PATH stays at (-5, 1, -5))
        u32 kind2, flags2, use2;
        Vec3 unit;
        u32 chosen;  // 999: none
    } cases[] = {
        {"the nearer one", {0, 1, -5}, 0, 1, 0, {1, 1, 95}, PATH2_ID},
        {"a path kind other than 0 is passed over", {0, 1, -5}, 3, 1, 0, {1, 1, 95}, PATH_ID},
        {"without the choosable flag", {0, 1, -5}, 0, 0, 0, {1, 1, 95}, PATH_ID},
        {"already reserved", {0, 1, -5}, 0, 1, 1, {1, 1, 95}, PATH_ID},
        {"at exactly the limit: accepted", {15, 1, -5}, 0, 1, 0, {35, 1, 95}, PATH2_ID},
        {"beyond the limit: none", {0, 1, -5}, 0, 1, 0, {100, 1, 95}, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const u32 p : {PATH, PATH2}) set(p, path_object::use, 0u);
        vec3_put(PATH2 + path_object::fallback_point, c.second_at);
        set(PATH2, path_object::path_kind, c.kind2);
        set(PATH2, path_object::flag_word, c.flags2);
        set(PATH2, path_object::use, c.use2);
        unit_at(c.unit);
        u32 result = 0;
        const u32 n = started(&result);
        EXPECT_EQ(result, c.chosen == 999 ? 0u : 1u);
        EXPECT_EQ(get(n, object_id), c.chosen);
        EXPECT_EQ(get(entry::type803c_objects_by_id, idtab::walks), 0u);
        if (c.chosen != 999) { EXPECT_EQ(get(c.chosen == PATH_ID ? PATH : PATH2, path_object::use), 1u); }
    }
    // Equal distances: the first object the walk meets stays chosen.
    for (const u32 p : {PATH, PATH2}) set(p, path_object::use, 0u);
    vec3_put(PATH2 + path_object::fallback_point, Vec3{-5, 1, -5});
    set(PATH2, path_object::path_kind, 0u);
    set(PATH2, path_object::flag_word, 1u);
    unit_at({0, 1, 95});
    EXPECT_EQ(get(started(), object_id), get(first_in_walk(), path_object::id));
    // The heading: the owner's forward axis at the length of its velocity, also as the current speed.
    facing({0, 0, 1});
    vec3_put(UNIT + U_VEL, Vec3{3, 0, 4});
    started();
    EXPECT_EQ(move_dir().z, 1.0f);
    EXPECT_EQ(move_speed(), 5.0f);
    EXPECT_EQ(get(BRAIN, node_brain::speed), 5.0f);
}

TEST_F(Kind1050Test, RunsItsChildAndWatchesItsFinishBits) {
    set(PATH2, path_object::flag_word, 0u);
    set(PATH, path_object::linked_id, 300u);
    unit_at({-5, 1, 90});
    const u32 n = started();
    ASSERT_EQ(get(n, object_id), PATH_ID);
    step(n);  // decide: a reservation runs the child
    ASSERT_EQ(get(n, state), 1);
    const u32 c = get(n, logic_node::first_child);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(get(c, logic_node::kind), 1160);
    EXPECT_EQ(get(c, state), 2);  // assigned to the reserved object
    // Before the path's start (point 1 at (10, 0, 100), the record running on along +x) the
    // brain looks at the linked object; past it, at nothing.
    step(n);
    EXPECT_EQ(get(BRAIN, flyer_receiver::flock_id), 300u);
    unit_at({20, 0, 100});
    step(n);
    EXPECT_EQ(get(BRAIN, flyer_receiver::flock_id), 999u);
    // The child finishing: the child goes back, the unit stops, then the action's end finishes.
    node_flags_set(c, logic_node::FLAG_DONE);
    step(n);
    EXPECT_EQ(get(n, state), 2);
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(log(), "unit move");
    EXPECT_EQ(get(UNIT, node_entity::word_676) & 2u, 2u);
    EXPECT_EQ(get(UNIT, word_672), WORD_DONE);
    EXPECT_EQ(gcall<entry::kind1050_handle_msg>(ctx, n, action_done(0x1111u)), 0u);
    EXPECT_EQ(gcall<entry::kind1050_handle_msg>(ctx, n, action_done(ACTION, 4)), 0u);  // too short for the name
    EXPECT_EQ(gcall<entry::kind1050_handle_msg>(ctx, n, action_done(ACTION)), 1u);
    EXPECT_EQ(get(n, state), 3);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
}

TEST_F(Kind1050Test, FailuresAndTheDecisionWithoutAnObject) {
    // In state 1 the message is not taken.
    unit_at({-5, 1, 90});
    const u32 a = started();
    step(a);
    ASSERT_EQ(get(a, state), 1);
    EXPECT_EQ(gcall<entry::kind1050_handle_msg>(ctx, a, action_done(ACTION)), 0u);
    // A failing child fails the node and sends it back to state 0.
    node_flags_set(get(a, logic_node::first_child), logic_node::FLAG_FAILED);
    step(a);
    EXPECT_TRUE(node_has(a, logic_node::FLAG_FAILED));
    EXPECT_EQ(get(a, state), 0);
    // A child that refuses the object (it went away): failed, the unit's flag cleared, state 3.
    set(UNIT, node_entity::word_676, 2u);
    const u32 b = started();
    set(b, object_id, 77u);
    gcall<entry::kind1050_set_state>(ctx, b, 1u);
    EXPECT_TRUE(node_has(b, logic_node::FLAG_FAILED));
    EXPECT_EQ(get(UNIT, node_entity::word_676), 0u);
    EXPECT_EQ(get(UNIT, word_672), WORD_DONE);
    EXPECT_EQ(get(b, state), 3);
    // Deciding without an object: the unit marked, the float stored, state 3.
    const u32 c = node(1050);
    step(c);
    EXPECT_EQ(get(c, state), 3);
    EXPECT_EQ(get(UNIT, node_entity::word_676), 2u);
    EXPECT_EQ(rdf(UNIT + 672), 2.5f);
    // A state past the tables fails the node at its next update.
    const u32 d = node(1050);
    set(d, state, 5);
    step(d);
    EXPECT_TRUE(node_has(d, logic_node::FLAG_FAILED));
}

TEST_F(Kind1050Test, StopGivesEverythingBack) {
    unit_at({-5, 1, 90});
    const u32 n = started();
    step(n);
    ASSERT_NE(get(n, logic_node::first_child), 0u);
    const i32 before = pool_in_use();
    set(BRAIN, flyer_receiver::flock_id, 300u);
    set(BRAIN, brain_word_16, get(BRAIN, brain_word_16) | 4u);
    log();
    gcall<entry::kind1050_stop>(ctx, n);
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(pool_in_use(), before - 1);
    EXPECT_EQ(get(BRAIN, flyer_receiver::flock_id), 999u);
    EXPECT_EQ(move_speed(), 0.0f);
    EXPECT_EQ(log(), "unit move");
    EXPECT_EQ(get(PATH, path_object::use), 2u);
    // Without a reservation nothing is looked up or let go.
    set(PATH, path_object::use, 1u);
    const u32 m = node(1050);
    gcall<entry::kind1050_stop>(ctx, m);
    EXPECT_EQ(get(PATH, path_object::use), 1u);
}
}  // namespace
}  // namespace logic_kind1050_unit_test

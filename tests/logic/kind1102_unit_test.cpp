// The kind-1102 engage supervisor with its real children: the roam child while the tracker holds
// nothing, the pursuer once it holds a target (the owner's busy bit and class), the wait before
// pursuing again, losing the target, the time limit, spawn failures, a missing brain, and the
// release of every child.
#include <vector>
#include "game/gameplay/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/node_pool.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1102_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A70000u;
constexpr u32 FN = AREA, TRACKER = AREA + 0x100, ENTRY = AREA + 0x200;
constexpr u32 BRAIN_ID = 808, TARGET_ID = 4242;
constexpr u32 NO_THREATS = 0x0030CFFAu;
constexpr u32 N_STATE = 32, N_TIMER = 36, N_PURSUED = 40;

class Kind1102Test : public VehicleFixture {
protected:
    u32 unit = 0;

    void SetUp() override {
        VehicleFixture::SetUp();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::unit_id, BRAIN_ID);
        set(BRAIN, node_brain::speed_max, 10.0f);
        unit = owner(0, BRAIN_ID);
        set(BRAIN, node_brain::owner, unit);
        set(unit, node_entity::class_hash, NO_THREATS);
        register_double(FN, [](CpuContext&, u32) {});  // the owner takes its target
        wr32(rd32(unit) + 0xC0, FN);
        for (u32 i = 0; i < 0x100; i += 4) put_word(TRACKER + i, 0);
        for (u32 i = 0; i < target_entry::size; i += 4) put_word(ENTRY + i, 0);
        set(BRAIN, node_brain::tracker, TRACKER);
        set(TRACKER, target_tracker::entry, ENTRY);
        track(999);
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        // The pursuer's timed state: its angle unit and rest lengths, the image's constants stood in
        // for (no rule can find them, so a real run stops at the first read).
        entry::timed_state_angle_unit.set(1.0f);
        entry::timed_ex_rest_low.set(1.0f);
        entry::timed_ex_rest_high.set(2.0f);
        entry::timed_ex_rest_scale.set(1.0f / 2147483648.0f);
        entry::k1102_reengage_wait.set(2.0f);
        entry::k1102_pursuit_limit.set(5.0f);
    }
    static void track(u32 id) { set(ENTRY, target_entry::object_id, id); }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1102u, 0u); }
    u32 update(u32 n, float dt) {
        ctx.setf(12, dt);
        return gcall<entry::kind1102_update>(ctx, n);
    }
    static u32 state(u32 n) { return rd32(n + N_STATE); }
    static u32 child(u32 n) { return get(n, logic_node::first_child); }
    static i32 child_kind(u32 n) { return child(n) != 0 ? get(child(n), logic_node::kind) : 0; }
    // A node waiting with its roam child.
    u32 waiting() {
        const u32 n = node();
        update(n, 0.1f);
        EXPECT_EQ(state(n), 1u);
        return n;
    }
};

TEST_F(Kind1102Test, RoamsUntilTheTrackerHoldsATargetThenPursuesIt) {
    const u32 n = node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1102_vtable});
    EXPECT_EQ(child(n), 0u);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 1u);
    EXPECT_EQ(child_kind(n), 1157);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u) << "nothing tracked";
    EXPECT_FLOAT_EQ(rdf(n + N_TIMER), 0.1f);
    // The owner's busy bit holds the pursuit back unless its class ignores it.
    track(TARGET_ID);
    set(unit, node_entity::class_hash, 0u);
    set(unit, node_entity::word_288, 4u);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u);
    set(unit, node_entity::class_hash, NO_THREATS);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 2u);
    EXPECT_EQ(child_kind(n), 1156) << "the roam child gave way";
    EXPECT_EQ(get(child(n), logic_node::next_sibling), 0u);
    EXPECT_EQ(rd32(child(n) + 56), TARGET_ID);
    EXPECT_EQ(rd8(n + N_PURSUED), 1u);
    EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
}

TEST_F(Kind1102Test, SupervisingEndsWhenTheTargetOrThePursuerGoes) {
    struct Case {
        const char* what;
        u32 tracked;
        bool child_done, child_gone;
        bool back;
    } cases[] = {
        {"still tracked", TARGET_ID, false, false, false},
        {"target lost", 999, false, false, true},
        {"pursuer finished", TARGET_ID, true, false, true},
        {"no pursuer", TARGET_ID, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = waiting();
        track(TARGET_ID);
        update(n, 0.1f);
        ASSERT_EQ(state(n), 2u);
        track(c.tracked);
        if (c.child_done) node_flags_set(child(n), logic_node::FLAG_DONE);
        if (c.child_gone) set(n, logic_node::first_child, 0u);
        // Far past the limit: a change of state starts the timer again, so the tracker is kept.
        wrf(n + N_TIMER, 10.0f);
        set(TRACKER, target_tracker::value, 7.0f);
        update(n, 0.1f);
        EXPECT_EQ(state(n), 1u);
        if (c.back) {
            EXPECT_EQ(get(TRACKER, target_tracker::value), 7.0f);
            EXPECT_EQ(get(ENTRY, target_entry::object_id), c.tracked);
            if (!c.child_gone) { EXPECT_EQ(child_kind(n), 1157); }
        } else {
            EXPECT_EQ(get(TRACKER, target_tracker::value), 2.0f) << "cleared with the re-engage wait";
            EXPECT_EQ(get(ENTRY, target_entry::object_id), 999u);
            EXPECT_EQ(child_kind(n), 1157);
        }
        gcall<entry::kind1102_release_children>(ctx, n);
    }
}

TEST_F(Kind1102Test, AfterOnePursuitTheNextWaitsTheReengageTime) {
    const u32 n = waiting();
    track(TARGET_ID);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 2u);
    track(999);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 1u);
    track(TARGET_ID);
    update(n, 1.0f);
    update(n, 1.0f);
    EXPECT_EQ(state(n), 1u) << "2.0 is not above the wait";
    update(n, 0.1f);
    EXPECT_EQ(state(n), 2u);
}

TEST_F(Kind1102Test, SpawnFailures) {
    std::vector<u32> held;
    // No roam child: the node fails into state 3 and then only answers 1.
    {
        const u32 n = node();
        while (const u32 e = node_pool_take()) held.push_back(e);
        update(n, 0.1f);
        EXPECT_EQ(state(n), 3u);
        EXPECT_TRUE(node_has(n, logic_node::FLAG_FAILED));
        EXPECT_EQ(update(n, 0.1f), 1u);
        EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
    }
    for (const u32 e : held) node_pool_give(e);
    held.clear();
    // No pursuer: back to state 1 in the same call (whose entry does nothing in this table).
    image_table_put(entry::kind1102_enter_table + 4, {(u32)kind1102_set_state_label::at_0899B320});
    const u32 n = node();
    while (const u32 e = node_pool_take()) held.push_back(e);
    gcall<entry::kind1102_set_state>(ctx, n, 2u, TARGET_ID);
    EXPECT_EQ(state(n), 1u);
    EXPECT_EQ(child(n), 0u);
    EXPECT_EQ(rd8(n + N_PURSUED), 0u);
    EXPECT_FALSE(node_has(n, logic_node::FLAG_FAILED));
    for (const u32 e : held) node_pool_give(e);
}

TEST_F(Kind1102Test, WithoutABrainAndPastTheTables) {
    const u32 n = node();
    set(n, kind_c::brain, 0u);
    EXPECT_EQ(update(n, 0.1f), 0u);
    EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
    set(n, kind_c::brain, BRAIN);
    // A state of 5 or more: the timer runs, nothing else; set_state stores it without actions.
    gcall<entry::kind1102_set_state>(ctx, n, 7u, 999u);
    EXPECT_EQ(update(n, 0.5f), 0u);
    EXPECT_EQ(state(n), 7u);
    EXPECT_FLOAT_EQ(rdf(n + N_TIMER), 0.5f);
    EXPECT_EQ(child(n), 0u);
    // State 3 (finished in this table) and 4 do nothing in the update.
    gcall<entry::kind1102_set_state>(ctx, n, 3u, 999u);
    EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
    update(n, 0.1f);
    EXPECT_EQ(state(n), 3u);
    EXPECT_THROW(gcall_addr(ctx, (u32)kind1102_update_label::at_0899B1D4, n), FatalError);
    EXPECT_NO_THROW(gcall_addr(ctx, (u32)kind1102_update_label::at_0899B184, n));
}

TEST_F(Kind1102Test, ReleaseGivesEveryChildBack) {
    const u32 n = waiting();
    ASSERT_NE(child(n), 0u);
    const i32 before = pool_in_use();
    gcall<entry::kind1102_release_children>(ctx, n);
    EXPECT_EQ(child(n), 0u);
    EXPECT_EQ(pool_in_use(), before - 1);
}
}  // namespace
}  // namespace logic_kind1102_unit_test

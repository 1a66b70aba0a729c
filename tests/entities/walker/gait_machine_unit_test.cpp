// The walker's five gait machine classes through their class tables as the start-up fills them:
// the states each enters with its clip, the requests, the step (pending first, at rest at
// once, elsewhere only when the clip ends), the death and the destructors.
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/libcxx/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_walker_gait_machine_unit_test {
namespace {

using namespace walker::gait;
// No object is built at this address. The tests hand it to the constructors and only read it back
// from the owner field, so nothing here may rely on what lies there.
constexpr u32 OWNER = 0x09400000u;

// The helpers call a machine through its own class table, so one helper reaches the method of
// whichever of the five classes was made. Entering a state sets it directly, while a request waits
// as a pending state until a step takes it up.
class GaitMachines : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The machines come from the guest's operator new, and the construction test counts the
        // live heap blocks.
        use_real_heap();
    }
    // A fresh machine of class k (1..5), not yet started.
    u32 make(int k) {
        // The order is the class number, so class 3 takes ctors[2]. A k outside 1 to 5 would read
        // past the array, as nothing here checks it.
        static const GuestEntry* const ctors[] = {&entry::gait_machine1_init, &entry::gait_machine2_init,
                                                  &entry::gait_machine3_init, &entry::gait_machine4_init,
                                                  &entry::gait_machine5_init};
        const u32 m = gcall<entry::cxx_operator_new>(ctx, size);
        gcall_addr(ctx, guest_entry_address(*ctors[k - 1]), m, OWNER);
        return m;
    }
    u32 call(u32 m, VOff slot, u32 arg = 0) { return gcall_virtual(ctx, m, slot, arg); }
    // Answers 1 when the machine ends up in state s, also when it was there already, and 0 when
    // its class refuses the state.
    u32 enter(u32 m, i32 s) { return call(m, vslot::enter_state, static_cast<u32>(s)); }
    // Answers 1 when the walker has to start the machine's clip; `finished` tells the machine that
    // the clip now playing has ended.
    u32 step(u32 m, bool finished) { return call(m, vslot::machine_step, finished ? 1u : 0u); }
    static i32 st(u32 m) { return get(m, state); }
};

TEST_F(GaitMachines, ConstructionLeavesNoStateAndTheClassTable) {
    const u32 tables[] = {entry::gait_machine1_vtable, entry::gait_machine2_vtable, entry::gait_machine3_vtable,
                          entry::gait_machine4_vtable, entry::gait_machine5_vtable};
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const u32 m = gcall<entry::cxx_operator_new>(ctx, size);
        // The fill comes between allocation and constructor, which is why make() is not used here.
        // A field the constructor forgot would read as 0xA5 bytes instead of passing by luck as
        // zero.
        guest_fill(m, 0xA5, size);
        gcall_addr(ctx, guest_entry_address(k == 1 ? entry::gait_machine1_init : k == 2 ? entry::gait_machine2_init
                                                 : k == 3 ? entry::gait_machine3_init : k == 4 ? entry::gait_machine4_init
                                                                                              : entry::gait_machine5_init),
                   m, OWNER);
        EXPECT_EQ(get(m, vtable), tables[k - 1]);
        // -1 stands for no state, since 0 is a real one, the rest state. Were it 0, the first
        // entry into rest would count as a repeat and set no clip.
        EXPECT_EQ(get(m, state), -1);
        EXPECT_EQ(get(m, pending_state), -1);
        EXPECT_EQ(get(m, anim_index), 0);
        EXPECT_EQ(get(m, owner), OWNER);
        for (u32 b = 16; b <= 20; ++b) EXPECT_EQ(rd8(m + b), 0u) << b;
        const auto before = heap_live_blocks().size();
        call(m, vslot::destroy_delete);
        // Exactly one block goes back, so the machine owns no heap memory besides itself.
        EXPECT_EQ(heap_live_blocks().size(), before - 1);
    }
}

// Every state number of every class: whether it is entered and with which clip.
TEST_F(GaitMachines, EachClassEntersItsStatesWithTheirClipsAndRefusesTheRest) {
    constexpr int X = -1;  // refused
    // Rows are classes 1 to 5 and columns are states 0 to 10. Class 3 enters state 9 with clip 9,
    // for example, while class 2 enters the same state with clip 6. No class enters state 10.
    const int clips[5][11] = {
        {0, 3, 1, 4, 5, 6, 7, 2, X, X, X},
        {0, 3, X, 4, X, 1, 1, 2, 5, 6, X},
        {0, 3, 1, 4, 5, 6, 7, 2, 8, 9, X},
        {0, 3, X, 4, X, 1, 1, 2, 5, 6, X},
        {0, X, X, X, X, 1, 1, 2, 5, 6, X},
    };
    for (int k = 1; k <= 5; ++k)
        for (int s = 0; s <= 10; ++s) {
            SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(s));
            const u32 m = make(k);
            // Each pair starts from rest on a fresh machine, so a refusal has a known state and
            // clip to leave in place.
            ASSERT_EQ(enter(m, 0), 1u);
            set(m, anim_index, 77);
            const int want = clips[k - 1][s];
            if (s == 0) {
                EXPECT_EQ(enter(m, 0), 1u);
                EXPECT_EQ(get(m, anim_index), 77) << "the current state is not entered again";
                continue;
            }
            EXPECT_EQ(enter(m, s), want == X ? 0u : 1u);
            EXPECT_EQ(st(m), want == X ? 0 : s);
            // 77 is no clip of the table, so finding it again shows that a refused entry wrote no
            // clip.
            EXPECT_EQ(get(m, anim_index), want == X ? 77 : want);
            // Entering rest raised this flag and entering another state lowers it, so after a
            // refusal it is still 1.
            EXPECT_EQ(get(m, idle_anim), want == X ? 1u : 0u);
            // All five classes enter state 7 with clip 2, but only class 1 raises the death mark
            // on entry.
            EXPECT_EQ(get(m, death_requested), k == 1 && s == 7 ? 1u : 0u);
        }
}

// (class, state, request, clip finished) -> the state after one step and its clip.
TEST_F(GaitMachines, RequestsAndStepsFollowEachClassesTables) {
    enum Req { NONE_, WALK, BACK, STAND, TURN_N, TURN_P };
    struct Case {
        int k, from;
        Req req;
        bool finished;
        int to, clip;
        // What the step must answer. It follows the state, not the clip number: class 5 going from
        // 6 to 5 reports 1 although both states use clip 1.
        u32 changed;
    };
    // In {1, 5, STAND, true, 4, 5, 1} the stand request waits, the ended clip lets the step take
    // it, and class 1 enters state 4 with clip 5. From state 6 the same request leads to state 3,
    // so the stop depends on which walk step was playing. Class 5 has no stop states and goes from
    // 5 straight to rest.
    const Case cases[] = {
        {1, 0, WALK, false, 1, 3, 1},   // at rest a request is taken at once
        {1, 1, NONE_, false, 1, 3, 0},  // elsewhere nothing happens before the clip ends
        {1, 1, NONE_, true, 5, 6, 1},   {1, 5, NONE_, true, 6, 7, 1}, {1, 6, NONE_, true, 5, 6, 1},
        {1, 5, STAND, false, 5, 6, 0},  // the stop waits for the walk step's clip
        {1, 5, STAND, true, 4, 5, 1},   {1, 6, STAND, true, 3, 4, 1}, {1, 3, NONE_, true, 0, 0, 1},
        {1, 0, TURN_N, false, 0, 0, 0}, // class 1 does not turn
        {1, 2, NONE_, true, 2, 1, 0},   {1, 0, BACK, false, 0, 0, 0},
        {2, 0, BACK, false, 5, 1, 1},   // a backward walk starts in the pair
        {2, 0, WALK, false, 1, 3, 1},   {2, 5, STAND, true, 3, 4, 1}, {2, 0, TURN_N, false, 8, 5, 1},
        {2, 8, TURN_P, true, 9, 6, 1},  {2, 9, NONE_, true, 0, 0, 1}, {2, 3, WALK, true, 1, 3, 1},
        {3, 0, TURN_P, false, 9, 9, 1}, {3, 5, STAND, true, 4, 5, 1}, {3, 0, BACK, false, 0, 0, 0},
        {4, 0, BACK, false, 5, 1, 1},   {4, 6, STAND, true, 3, 4, 1},
        {5, 0, WALK, false, 5, 1, 1},   {5, 0, BACK, false, 5, 1, 1}, {5, 5, STAND, true, 0, 0, 1},
        {5, 6, NONE_, true, 5, 1, 1},   {5, 8, NONE_, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + ": " + std::to_string(c.from) + " req " + std::to_string(c.req));
        const u32 m = make(c.k);
        // The start state is entered directly, not reached by requests, so no case depends on
        // another.
        ASSERT_EQ(enter(m, c.from), 1u);
        switch (c.req) {
        case NONE_: break;
        case WALK: call(m, vslot::walk, 0); break;
        // Both directions share one slot; the argument 1 asks for the backward walk.
        case BACK: call(m, vslot::walk, 1); break;
        case STAND: call(m, vslot::stand); break;
        case TURN_N: call(m, vslot::turn_negative); break;
        case TURN_P: call(m, vslot::turn_positive); break;
        }
        EXPECT_EQ(step(m, c.finished), c.changed);
        EXPECT_EQ(st(m), c.to);
        EXPECT_EQ(get(m, anim_index), c.clip);
    }
}

TEST_F(GaitMachines, RefusedStateStillReportsAChangeAndTheLaterRequestWins) {
    const u32 m = make(2);
    enter(m, 0);
    set(m, pending_state, 2);  // a state class 2 does not enter
    EXPECT_EQ(step(m, false), 1u) << "the walker replays the clip it has";
    EXPECT_EQ(st(m), 0);
    // The pending state is used up even when refused; otherwise each later step at rest would try
    // it again and report a change.
    EXPECT_EQ(get(m, pending_state), -1);

    call(m, vslot::walk, 0);
    call(m, vslot::turn_negative);
    EXPECT_EQ(step(m, false), 1u);
    EXPECT_EQ(st(m), 8) << "one pending state: the later request";
}

TEST_F(GaitMachines, DeathWhileWalkingGoesToTheFinalStateAndStaysThere) {
    const u32 m = make(1);
    enter(m, 5);
    call(m, vslot::die);
    EXPECT_EQ(get(m, pending_state), 7) << "the stop request is overwritten";
    EXPECT_EQ(get(m, death_requested), 1u);
    // State 5 is not rest, so even the death waits for the clip to end before state 7 is entered.
    EXPECT_EQ(step(m, true), 1u);
    EXPECT_EQ(st(m), 7);
    EXPECT_EQ(get(m, anim_index), 2);
    EXPECT_EQ(call(m, vslot::can_turn), 0u);
    // State 7 has no successor, so its ended clip reports no change and is not started again.
    EXPECT_EQ(step(m, true), 0u);
    EXPECT_EQ(st(m), 7);

    // At rest a finished clip clears the mark before the choice, so rest follows itself.
    const u32 r = make(1);
    enter(r, 0);
    set(r, death_requested, u8{1});
    EXPECT_EQ(step(r, true), 0u);
    EXPECT_EQ(get(r, death_requested), 0u);
    set(r, death_requested, u8{1});
    EXPECT_EQ(step(r, false), 1u) << "without a finished clip the mark leads to the final state";
    EXPECT_EQ(st(r), 7);
}

TEST_F(GaitMachines, BackwardFlagAndTheQueries) {
    // Classes 1 and 3 have no backward walk. The flag is raised by hand first, so reading 0
    // afterwards proves that the request clears it, and no state is left pending.
    for (int k : {1, 3}) {
        const u32 m = make(k);
        enter(m, 0);
        set(m, backward, u8{1});
        call(m, vslot::walk, 1);
        EXPECT_EQ(get(m, backward), 0u) << k;
        EXPECT_EQ(get(m, pending_state), -1) << k;
    }
    const u32 m = make(2);
    enter(m, 0);
    call(m, vslot::walk, 1);
    EXPECT_EQ(get(m, backward), 1u);
    // The states are written straight into the field, so the answers depend on the number alone.
    // Of these three only 5 is active, being neither rest (0) nor the final state (7).
    for (const auto& [s, not7, is0, active] : std::vector<std::tuple<i32, u32, u32, u32>>{
             {0, 1, 1, 0}, {5, 1, 0, 1}, {7, 0, 0, 0}}) {
        set(m, state, s);
        EXPECT_EQ(gcall<entry::gait_machine_state_not7>(ctx, m), not7) << s;
        EXPECT_EQ(gcall<entry::gait_machine_state_is0>(ctx, m), is0) << s;
        EXPECT_EQ(gcall<entry::gait_machine_state_active>(ctx, m), active) << s;
        EXPECT_EQ(call(m, vslot::can_interrupt), is0) << s;
    }
    EXPECT_EQ(call(m, vslot::is_busy), 0u);
    // Were the whole word kept, 0x101 would come back; the getter answers 1.
    gcall<entry::gait_machine_aux_flag_set>(ctx, m, 0x101u);
    EXPECT_EQ(gcall<entry::gait_machine_aux_flag_get>(ctx, m), 1u);
}

}  // namespace
}  // namespace entities_walker_gait_machine_unit_test

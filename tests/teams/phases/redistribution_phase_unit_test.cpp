// The redistribution on the real accounts, locations and links: which sources may give, the
// messages of a refusal, the amount edited a step at a frame by the more and less latches, the
// move cut to the receiver's room (the team's first tier gives 50; the least garrison and the
// step are 10), the cancel-only steps and the skip.
#include <gtest/gtest.h>

#include "game/engine/input_state.h"
#include "game/teams/board/board.h"
#include "tests/teams/board/board_twins.h"
#include "tests/teams/phases/end_phase_fixture.h"

namespace teams_phases_redistribution_phase_unit_test {
namespace {
using namespace end_phase_test;
using namespace redistribution_phase;
constexpr u32 MSG_NOT_OWN = 0x1691155du, MSG_CANNOT_GIVE = 0xde8807bdu, MSG_NO_TARGET = 0x37a1c58du;
constexpr u32 SRC = 10, DST = 11, LONELY = 12, ENEMY = 13;
constexpr u32 ACT = 1, END = 0, CANCEL = 2, SKIP = 3, MORE = 4, LESS = 5;
// The amount editor's refusals (its texts are the move selection's).
constexpr u32 MSG_EDIT_CANNOT_GIVE = 0xf5978a35u, MSG_EDIT_CANNOT_TAKE = 0xadeba8d6u;

class RedistributionTest : public EndPhaseFixture {
protected:
    void SetUp() override {
        EndPhaseFixture::SetUp();
        gcall<entry::redistribution_phase_ctor>(ctx, phase());
        a_ = account(TEAM_A, 0);
        account(TEAM_B, 1);
        src_ = location(SRC, TEAM_A);
        dst_ = location(DST, TEAM_A);
        lonely_ = location(LONELY, TEAM_A);
        location(ENEMY, TEAM_B);
        link(7000, SRC, DST), link(7001, LONELY, ENEMY);
        // The first link is taken going right from its first end and left from its second.
        gcall<entry::direction_flags_assign>(ctx, loclink::dir_a.at(links_[0]), u32{dirflags::RIGHT});
        gcall<entry::direction_flags_assign>(ctx, loclink::dir_b.at(links_[0]), u32{dirflags::LEFT});
        gcall<entry::location_links_register_all>(ctx);
        // The board opens: the twins, which hold the links and owners the neighbour search reads.
        twins_.start(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        twins_.open(ctx, nodes_, links_);
        set_units(src_, 40);
        set_units(dst_, 35);
        set_units(lonely_, 40);
        hub_word(hub::current_team.offset, TEAM_A);
        // The team's first capacity tier (every account starts with it) holds 50 away from home.
        const u32 tier = gcall<entry::find_by_category_id>(ctx, a_, 1u);
        ASSERT_NE(tier, 0u);
        set(tier, ownitem::cap, 50);
        gcall_virtual(ctx, phase(), phase::ENTER);
    }
    void TearDown() override {
        twins_.stop(ctx);
        EndPhaseFixture::TearDown();
    }
    u32 phase() { return HUB + hub::redistribution; }
    // One frame with these latches raised.
    void frame(std::initializer_list<u32> latches) {
        clear_latches();
        for (const u32 l : latches) raise(l);
        request_nothing();
        gcall_virtual(ctx, phase(), phase::UPDATE);
    }
    i32 step() { return get(phase(), sub_state); }
    // From a fresh entry to the amount step of an order from SRC to DST.
    void to_amount_step() {
        gcall_virtual(ctx, phase(), phase::ENTER);
        hub_word(hub::source_location.offset, SRC);
        frame({ACT});
        hub_word(hub::target_location.offset, DST);
        clear_cues();
        frame({ACT});
    }
    u32 shown() { return entry::hub_message_word.get(); }
    BoardTwins twins_;
    u32 a_ = 0, src_ = 0, dst_ = 0, lonely_ = 0;
};

TEST_F(RedistributionTest, OnlyASourceWithSpareUnitsAndAnOwnNeighbourMayGive) {
    struct Case {
        const char* what;
        u32 source, units;
        bool valid;
        u32 message;
    };
    const Case cases[] = {
        {"spare units and an own neighbour", SRC, 40, true, 0},
        {"exactly the least garrison", SRC, 10, false, MSG_CANNOT_GIVE},
        {"only the other team's neighbours", LONELY, 40, false, MSG_CANNOT_GIVE},
        {"the other team's location", ENEMY, 40, false, MSG_NOT_OWN},
        {"no location", hub::NO_ID, 40, false, MSG_CANNOT_GIVE},
    };
    for (const Case& c : cases) {
        gcall_virtual(ctx, phase(), phase::ENTER);
        if (const u32 loc = gcall<entry::location_find>(ctx, c.source)) set_units(loc, c.units);
        hub_word(hub::source_location.offset, c.source);
        entry::hub_message_word.set(0);
        set(u32{entry::hub_input}, hub_in::selected_location, 5u);
        EXPECT_EQ(gcall<entry::redistribution_source_valid>(ctx, c.source) != 0, c.valid) << c.what;
        frame({ACT});
        EXPECT_EQ(step(), c.valid ? 1 : 0) << c.what;
        EXPECT_EQ(shown(), c.message) << c.what;
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::selected_location), c.valid ? 5u : hub::NO_ID) << c.what;
    }
    EXPECT_EQ(gcall<entry::friendly_neighbour_find>(ctx, SRC), DST);
    EXPECT_EQ(gcall<entry::friendly_neighbour_find>(ctx, LONELY), hub::NO_ID);
    EXPECT_EQ(gcall<entry::friendly_neighbour_find>(ctx, hub::NO_ID), hub::NO_ID);
}

// The neighbour search reads the twins: without the source's twin, or without the twin of its
// only own neighbour, there is no neighbour to give to, whatever the logic side links.
TEST_F(RedistributionTest, TheNeighbourSearchReadsTheTwins) {
    for (const u32 gone : {SRC, DST}) {
        twins_.drop_location_twin(ctx, node_replica_find(gone));
        EXPECT_EQ(gcall<entry::friendly_neighbour_find>(ctx, SRC), hub::NO_ID) << gone;
        EXPECT_EQ(gcall<entry::redistribution_source_valid>(ctx, SRC), 0u) << gone;
        // Made again and attached, the twin gives the neighbour back.
        twins_.location_twin(ctx, gcall<entry::location_find>(ctx, gone));
        gcall<entry::node_link_replica_attach>(ctx, link_replica_find(7000));
        EXPECT_EQ(gcall<entry::friendly_neighbour_find>(ctx, SRC), DST) << gone;
    }
}

// The map cursor moves along the link whose end at the location holds exactly the pressed
// directions, as the twins keep them; no such link leaves the cursor nowhere.
TEST_F(RedistributionTest, TheCursorFollowsTheTwinsLinkOfThePressedDirections) {
    const u32 ctl = gcall<entry::cxx_operator_new>(ctx, pctrl::size);
    gcall<entry::player_controller_ctor>(ctx, ctl, u32{HUB});
    struct Case {
        std::vector<u32> keys;  // action ids held this frame
        u32 from, to;
    };
    const Case cases[] = {
        {{466}, SRC, DST},                 // right from the first end
        {{465}, DST, SRC},                 // left from the second
        {{465}, SRC, hub::NO_ID},          // left is the other end's
        {{466, 463}, SRC, hub::NO_ID},     // right and up together is not right alone
        {{466}, LONELY, hub::NO_ID},       // its link holds no directions
    };
    for (const Case& c : cases) {
        guest_fill(entry::key_states, 0, INPUT_CODE_COUNT);
        guest_fill(entry::key_states_prev, 0, INPUT_CODE_COUNT);
        for (const u32 k : c.keys) wr8(key_state_addr(k), KEY_DOWN);
        gcall<entry::team_controller_poll>(ctx, ctl, 1u);
        EXPECT_EQ(gcall<entry::cursor_step>(ctx, ctl, c.from), c.to) << c.from << " " << c.keys.size();
    }
    // The source's twin gone (its links with it): right, still pressed, leads nowhere from there.
    twins_.drop_location_twin(ctx, node_replica_find(SRC));
    EXPECT_EQ(gcall<entry::cursor_step>(ctx, ctl, SRC), hub::NO_ID);
    gcall_virtual(ctx, ctl, tctrl::DELETE);
}

TEST_F(RedistributionTest, TheMoveIsCutToTheReceiversRoom) {
    struct Case {
        const char* what;
        u32 target_units_at_amount, want_moved;
    };
    const Case cases[] = {
        {"30 onto 35 of 50 moves 15", 35, 15},
        {"a receiver above its capacity takes all", 60, 30},
    };
    for (const Case& c : cases) {
        set_units(src_, 40);
        set(src_, lnlogic::step_amount, 0u);
        set_units(dst_, 35);
        set(dst_, lnlogic::step_amount, 0u);
        to_amount_step();
        ASSERT_EQ(step(), 2) << c.what;
        EXPECT_EQ(get(phase(), amount), 10u) << "one step to start with";
        EXPECT_EQ(voice_kinds(), std::vector<u32>{REINFORCE_LINE}) << c.what;
        // Two more steps while the receiver has room for them.
        set_units(dst_, 20);
        frame({MORE});
        frame({MORE});
        frame({});
        EXPECT_EQ(get(a_, account::pending), 30u) << "the edited amount is pending";
        EXPECT_EQ(requested(), -1);
        set_units(dst_, c.target_units_at_amount);
        frame({ACT});
        EXPECT_EQ(units(src_), 40 - c.want_moved) << c.what;
        EXPECT_EQ(units(dst_), c.target_units_at_amount + c.want_moved) << c.what;
        EXPECT_EQ(get(dst_, lnlogic::step_amount), c.want_moved) << c.what;
        EXPECT_EQ(get(src_, lnlogic::step_amount), 0u - c.want_moved) << c.what;
        EXPECT_EQ(get(phase(), moved), 1u);
        EXPECT_EQ(get(a_, account::pending), 0u);
        EXPECT_EQ(get(u32{entry::hub_input}, hub_in::source_location), DST);
        EXPECT_EQ(requested(), 10) << c.what;
    }
}

TEST_F(RedistributionTest, TheAmountMovesOneStepAFrameWithinWhatBothEndsAllow) {
    set_units(src_, 60);
    set_units(dst_, 20);
    to_amount_step();
    ASSERT_EQ(step(), 2);
    ASSERT_EQ(get(phase(), amount), 10u);
    constexpr u32 NONE = 99;
    struct Step {
        const char* what;
        u32 latch;
        u32 receiver_units;
        u32 want, message;
    };
    const Step steps[] = {
        {"one step up", MORE, 20, 20, 0},
        {"another: the receiver is full at it", MORE, 20, 30, 0},
        {"the receiver would pass its capacity", MORE, 20, 30, MSG_EDIT_CANNOT_TAKE},
        {"no latch keeps the amount", NONE, 20, 30, 0},
        {"an emptier receiver takes more", MORE, 0, 40, 0},
        {"the source keeps exactly its garrison", MORE, 0, 50, 0},
        {"the source would drop under its garrison", MORE, 0, 50, MSG_EDIT_CANNOT_GIVE},
        {"one step down", LESS, 0, 40, 0},
        {"down again", LESS, 0, 30, 0},
        {"down again", LESS, 0, 20, 0},
        {"down to one step", LESS, 0, 10, 0},
        {"never under one step", LESS, 0, 10, 0},
    };
    for (const Step& s : steps) {
        set_units(dst_, s.receiver_units);
        entry::hub_message_word.set(0);
        if (s.latch == NONE) frame({});
        else frame({s.latch});
        EXPECT_EQ(get(phase(), amount), s.want) << s.what;
        EXPECT_EQ(get(a_, account::pending), s.want) << s.what;
        EXPECT_EQ(shown(), s.message) << s.what;
        EXPECT_EQ(step(), 2) << s.what;
    }
    EXPECT_EQ(units(src_), 60u) << "editing moves nothing";
}

TEST_F(RedistributionTest, TargetRefusalsCancelsAndTheSkip) {
    hub_word(hub::source_location.offset, SRC);
    frame({ACT});
    ASSERT_EQ(step(), 1);
    hub_word(hub::target_location.offset, hub::NO_ID);
    frame({ACT});
    EXPECT_EQ(shown(), MSG_NO_TARGET);
    EXPECT_EQ(step(), 1);
    frame({CANCEL});
    EXPECT_EQ(step(), 0);
    // The two steps that only wait for a cancel.
    for (const i32 wait : {3, 4}) {
        set(phase(), sub_state, wait);
        frame({ACT});
        EXPECT_EQ(step(), wait);
        frame({CANCEL});
        EXPECT_EQ(step(), wait - 3);
    }
    // The skip finishes every step without a move; the end latch finishes the first.
    for (const i32 s : {0, 1, 2, 3, 4}) {
        set(phase(), sub_state, s);
        frame({SKIP});
        EXPECT_EQ(requested(), 10) << s;
    }
    set(phase(), sub_state, 0);
    frame({END});
    EXPECT_EQ(requested(), 10);
    EXPECT_EQ(units(src_), 40u);
    EXPECT_EQ(units(dst_), 35u);
}
}  // namespace
}  // namespace teams_phases_redistribution_phase_unit_test

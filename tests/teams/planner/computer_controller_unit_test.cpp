// The machine's controller on the real board and phase classes: it plays its plan one press per
// frame when every wait is 0, reports a step without a plan id as done and then ends the phase,
// buys the planned upgrades (kind 104 sets the hub's keep-turn byte), and once a hub message has
// shown it only presses the phase key.
#include <gtest/gtest.h>
#include <vector>

#include "game/teams/board/entries.h"
#include "game/teams/control/computer_controller.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "game/ui/entries.h"
#include "tests/teams/planner/planner_fixture.h"
#include "tests/ui/objects/ui_open_probe.h"

namespace teams_planner_computer_controller_unit_test {
namespace {
using namespace planner_test;

class ComputerControllerTest : public PlannerFixture {
protected:
    void SetUp() override {
        PlannerFixture::SetUp();
        entry::move_selection_wait_duration.set(1.0f);
        gcall<entry::team_account_set_controller>(ctx, a_, u32{HUB}, 1u);
        c_ = get(a_, account::controller);
        gcall<entry::move_selection_phase_ctor>(ctx, HUB + hub::move_selection);
        gcall<entry::site_action_phase_ctor>(ctx, HUB + hub::site_action);
        plan_ = get(c_, cctrl::planner) + tplanner::best;
    }
    void in_phase(i32 code, u32 component, i32 step) {
        set(u32{HUB}, hub::phase_code, code);
        set(u32{HUB}, hub::current, HUB + component);
        set(HUB + component, phase_steps::sub_state, step);
    }
    // One frame of the hub's input: the record starts empty, then the controller updates.
    void frame() {
        gcall<entry::hub_input_reset>(ctx, u32{entry::hub_input});
        gcall_virtual(ctx, c_, tctrl::UPDATE, 1u);
    }
    u8 latch(u32 n) { return rd8(entry::hub_input + hub_in::latch(n)); }
    std::vector<u32> raised() {
        std::vector<u32> v;
        for (u32 i = 0; i < hub_in::LATCHES; ++i)
            if (latch(i) != 0) v.push_back(i);
        return v;
    }
    u32 c_ = 0, plan_ = 0;
};

TEST_F(ComputerControllerTest, WithNoWaitsEveryFrameMakesOnePress) {
    ASSERT_EQ(get(c_, tctrl::vtable), u32{entry::computer_controller_vtable});
    set(plan_, tplan::source, 5000u);
    set(plan_, tplan::target, 5001u);
    set(plan_, tplan::amount, 20);
    struct Frame {
        i32 step;
        u32 hub_source, hub_target, pending;
        std::vector<u32> latches;
        u32 source_word, selected_word;
    };
    const u32 N = OBJECT_ID_NONE;
    const Frame frames[] = {
        {0, N, N, 0, {}, 5000, N},        // the source is pointed at
        {0, 5000, N, 0, {1}, N, N},       // and acted on
        {1, 5000, N, 0, {}, N, 5001},     // the target is pointed at
        {1, 5000, 5001, 0, {1}, N, N},    // and acted on
        {2, 5000, 5001, 10, {4}, N, N},   // fewer units than planned: more
        {2, 5000, 5001, 20, {1}, N, N},   // enough: act
    };
    for (const Frame& f : frames) {
        in_phase(move_selection_phase::CODE, hub::move_selection, f.step);
        set(u32{HUB}, hub::source_location, f.hub_source);
        set(u32{HUB}, hub::target_location, f.hub_target);
        set(a_, account::pending, f.pending);
        frame();
        EXPECT_EQ(raised(), f.latches) << f.step << " " << f.pending;
        EXPECT_EQ(get(entry::hub_input, hub_in::source_location), f.source_word) << f.step;
        EXPECT_EQ(get(entry::hub_input, hub_in::selected_location), f.selected_word) << f.step;
    }
}

TEST_F(ComputerControllerTest, APlanWithoutASourceIsDoneAndThenEndsThePhase) {
    in_phase(move_selection_phase::CODE, hub::move_selection, 0);
    frame();
    EXPECT_TRUE(raised().empty());
    EXPECT_EQ(get(entry::hub_input, hub_in::source_location), OBJECT_ID_NONE);
    EXPECT_EQ(get(c_, cctrl::done), 1);
    frame();
    EXPECT_EQ(raised(), (std::vector<u32>{0}));
}

TEST_F(ComputerControllerTest, ThePurchasesAreMadeAndKind104KeepsTheTurn) {
    place(5000, A, 20);
    add_kind(plan_, 104);
    in_phase(site_action_phase::CODE, hub::site_action, site_action_phase::OVERVIEW);
    set(entry::hub_flags, hub_fl::keep_turn, u8{0});
    // The announcement tables of the image: a line id per entry.
    constexpr u32 LINES = S + 0x6000, EXTRA = S + 0x6200;
    for (u32 i = 0; i < 64; ++i) put_word(LINES + 4 * i, 0x3000 + i);
    for (u32 i = 0; i < 12; ++i) put_word(EXTRA + 4 * i, 0x4000 + i);
    entry::voice_upgrade_lines.set(LINES);
    entry::voice_upgrade_extra_lines.set(EXTRA);
    entry::voice_upgrade_wait.set(1.0f);
    // The turn banner is a closed page of the real table; its opening is queued.
    constexpr u32 BANNER = 0xa0dfca85u;
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_probe::start_queue(ctx);
    ui_open_probe::page(ctx, BANNER);
    frame();
    EXPECT_EQ(ui_open_probe::opened(ctx), std::vector<u32>{BANNER}) << "the turn banner";
    ui_probe::stop_queue(ctx);
    EXPECT_EQ(get(entry::hub_flags, hub_fl::keep_turn), 1);
    EXPECT_NE(gcall<entry::find_by_category_id>(ctx, a_, 104u), 0u) << "bought";
    // Announced to the next team (code 1), for whom the buyer (code 0) is the other side: the
    // line of [listener 1][kind 104's row 6][not own].
    std::vector<u32> lines;
    const u32 q = entry::voice_queue;
    for (u32 k = 0, i = get(q, vqueue::head); k < get(q, vqueue::count); ++k, i = (i + 1) % vqueue::CAPACITY)
        lines.push_back(get(vqueue::entry_at(q, i), vline::id));
    EXPECT_EQ(lines, std::vector<u32>{0x3000u + (1 * 8 + 6) * 2 + 1});
    EXPECT_EQ(get(c_, cctrl::bought), 1);
}

TEST_F(ComputerControllerTest, AfterAMessageOnlyThePhaseKeyIsPressed) {
    set(plan_, tplan::source, 5000u);
    in_phase(move_selection_phase::CODE, hub::move_selection, 0);
    set(entry::hub_flags, hub_fl::message_visible, u8{1});
    frame();
    EXPECT_EQ(raised(), (std::vector<u32>{hub_in::LATCH_PHASE_KEY}));
    set(entry::hub_flags, hub_fl::message_visible, u8{0});
    frame();
    EXPECT_EQ(raised(), (std::vector<u32>{hub_in::LATCH_PHASE_KEY}));
    EXPECT_EQ(get(entry::hub_input, hub_in::source_location), OBJECT_ID_NONE) << "the plan is not played";
}
}  // namespace
}  // namespace teams_planner_computer_controller_unit_test

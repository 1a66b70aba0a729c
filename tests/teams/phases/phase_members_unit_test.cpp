// The hub's phase components after the refresh phase, built in place by their own constructors
// (each member's class table word at its place) and destroyed again: every member is left with
// the base's table word its base destructor puts back.
#include <gtest/gtest.h>

#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "tests/support/guest_fixture.h"

namespace teams_phases_phase_members_unit_test {
namespace {
constexpr u32 HUB = 0x09D06000u;

class PhaseMembers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(HUB, 0, hub::size);
        // The image's constants the members' constructors copy.
        entry::move_selection_wait_duration.set(2.5f);
        entry::auto_battle_round_interval.set(1.0f);
    }
    u32 table_at(u32 offset) { return rd32(HUB + offset); }
};

TEST_F(PhaseMembers, EachMemberIsBuiltAtItsPlaceAndTornDownAgain) {
    gcall<entry::phase_components_construct>(ctx, HUB);
    struct Member {
        u32 offset, table;
    };
    const Member members[] = {{hub::income, entry::income_phase_vtable},
                              {hub::site_action, entry::site_action_phase_vtable},
                              {hub::move_selection, entry::move_selection_phase_vtable},
                              {hub::move_order, entry::move_order_phase_vtable},
                              {hub::auto_battle, entry::auto_battle_phase_vtable},
                              {hub::battle, entry::battle_phase_vtable},
                              {hub::move_result, entry::move_result_phase_vtable},
                              {hub::redistribution, entry::redistribution_phase_vtable},
                              {hub::turn_start, entry::turn_start_phase_vtable},
                              {hub::game_end, entry::game_end_phase_vtable}};
    for (const Member& m : members) EXPECT_EQ(table_at(m.offset), m.table) << m.offset;
    // Each member answers the phase-code query with the code the hub's phase switch selects it by.
    for (i32 code = 0; code < hub::PHASE_COUNT; ++code) {
        const std::optional<PhaseTableEntry> e = phase_table_entry(code);
        ASSERT_TRUE(e.has_value()) << code;
        if (e->action != PhaseAction::select || e->component == hub::refresh) continue;
        EXPECT_EQ(gcall_virtual(ctx, HUB + e->component, phase::PHASE_CODE), static_cast<u32>(code)) << code;
    }
    EXPECT_EQ(get(HUB + hub::move_selection, move_selection_phase::wait_duration), 2.5f) << "the image's wait";
    EXPECT_EQ(rd32(HUB + hub::refresh), 0u) << "the refresh phase is the hub's own to build";

    gcall<entry::phase_components_destroy>(ctx, HUB);
    for (const Member& m : members) EXPECT_EQ(table_at(m.offset), u32{entry::phase_component_vtable}) << m.offset;
}
}  // namespace
}  // namespace teams_phases_phase_members_unit_test

// The hub's phase components after the refresh phase, built in place in field order and
// destroyed in the reverse order. The classes of the battle, result, turn start and game end
// phases are not built yet: their doubles note where they were called.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "tests/support/guest_fixture.h"

namespace teams_phases_phase_members_unit_test {
namespace {
constexpr u32 HUB = 0x09D06000u;
std::vector<std::pair<std::string, u32>> g_calls;  // each unbuilt member's step and its offset

void note(const char* what, u32 at) { g_calls.emplace_back(what, at - HUB); }

class PhaseMembers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        guest_fill(HUB, 0, hub::size);
        entry::move_selection_wait_duration.set(2.5f);
        stand_in_placeholder("auto_battle_phase_ctor", [](CpuContext& c, u32) { note("auto battle", c.a0()); });
        stand_in_placeholder("battle_phase_ctor", [](CpuContext& c, u32) { note("battle", c.a0()); });
        stand_in_placeholder("move_result_phase_ctor", [](CpuContext& c, u32) { note("move result", c.a0()); });
        stand_in_placeholder("turn_start_phase_ctor", [](CpuContext& c, u32) { note("turn start", c.a0()); });
        stand_in_placeholder("game_end_phase_ctor", [](CpuContext& c, u32) { note("game end", c.a0()); });
        stand_in_placeholder("auto_battle_phase_dtor", [](CpuContext& c, u32) { note("auto battle", c.a0()); });
        stand_in_placeholder("battle_phase_dtor", [](CpuContext& c, u32) { note("battle", c.a0()); });
        stand_in_placeholder("move_result_phase_dtor", [](CpuContext& c, u32) { note("move result", c.a0()); });
        stand_in_placeholder("turn_start_phase_dtor", [](CpuContext& c, u32) { note("turn start", c.a0()); });
        stand_in_placeholder("game_end_phase_dtor", [](CpuContext& c, u32) { note("game end", c.a0()); });
    }
    u32 table_at(u32 offset) { return rd32(HUB + offset); }
};

TEST_F(PhaseMembers, EachMemberIsBuiltAtItsPlaceAndGoesInReverse) {
    gcall<entry::phase_components_construct>(ctx, HUB);
    const std::vector<std::pair<std::string, u32>> built = {{"auto battle", hub::auto_battle},
                                                            {"battle", hub::battle},
                                                            {"move result", hub::move_result},
                                                            {"turn start", hub::turn_start},
                                                            {"game end", hub::game_end}};
    EXPECT_EQ(g_calls, built);
    struct Member {
        u32 offset, table;
    };
    const Member members[] = {{hub::income, entry::income_phase_vtable},
                              {hub::site_action, entry::site_action_phase_vtable},
                              {hub::move_selection, entry::move_selection_phase_vtable},
                              {hub::move_order, entry::move_order_phase_vtable},
                              {hub::redistribution, entry::redistribution_phase_vtable}};
    for (const Member& m : members) EXPECT_EQ(table_at(m.offset), m.table) << m.offset;
    EXPECT_EQ(get(HUB + hub::move_selection, move_selection_phase::wait_duration), 2.5f) << "the image's wait";
    EXPECT_EQ(rd32(HUB + hub::refresh), 0u) << "the refresh phase is the hub's own to build";

    g_calls.clear();
    gcall<entry::phase_components_destroy>(ctx, HUB);
    const std::vector<std::pair<std::string, u32>> gone(built.rbegin(), built.rend());
    EXPECT_EQ(g_calls, gone);
    for (const Member& m : members) EXPECT_EQ(table_at(m.offset), u32{entry::phase_component_vtable}) << m.offset;
}
}  // namespace
}  // namespace teams_phases_phase_members_unit_test

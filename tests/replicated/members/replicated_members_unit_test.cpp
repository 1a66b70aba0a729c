// The members that read their classes' words: the goal base's team under the current mode, the
// side object's two values, and its late step.
#include <string>
#include <vector>

#include "game/flow/session/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/entries.h"
#include "tests/support/guest_fixture.h"

namespace replicated_members_unit_test {
namespace {
constexpr u32 OBJ = 0x09B90000u, VT = 0x09B90400u, FN = 0x09B90800u;
std::vector<std::string> g_log;

class MembersTest : public GuestFixture {};

TEST_F(MembersTest, TheGoalBasesTeamIsItsSidesCodeUnderTheCurrentMode) {
    guest_fill(OBJ, 0, 0x100);
    for (const i32 mode : {0, 1}) {
        entry::global_mode_word.set(mode);
        for (const u32 side : {0u, 1u, 2u, 7u}) {
            wr32(OBJ + wobj::size, side);
            EXPECT_EQ(gcall<entry::goal_base_team_relation>(ctx, OBJ), gcall<entry::team_code_for_side>(ctx, side, 2u))
                << mode << " " << side;
        }
    }
    entry::global_mode_word.set(1);
    wr32(OBJ + wobj::size, 1u);
    EXPECT_EQ(gcall<entry::goal_base_team_relation>(ctx, OBJ), 3u);
}

TEST_F(MembersTest, TheSideObjectGivesItsTwoValuesAndRunsTheWorldObjectsLateStep) {
    guest_fill(OBJ, 0, 0x100);
    put_float(OBJ + wobj::size + 4, 12.5f);
    put_float(OBJ + wobj::size + 8, -3.0f);
    gcall<entry::side_object_value_a>(ctx, OBJ);
    EXPECT_EQ(ctx.getf(0), 12.5f);
    gcall<entry::side_object_value_b>(ctx, OBJ);
    EXPECT_EQ(ctx.getf(0), -3.0f);

    g_log.clear();
    put_word(OBJ, VT);
    put_word(VT + wobj::vslot::after_flush.bytes, FN);
    register_double(FN, [](CpuContext& c, u32) { g_log.push_back("after flush " + std::to_string(c.a1())); });
    gcall<entry::side_object_flush_pending>(ctx, OBJ);
    EXPECT_EQ(g_log, std::vector<std::string>{"after flush 1"});
}

}  // namespace
}  // namespace replicated_members_unit_test

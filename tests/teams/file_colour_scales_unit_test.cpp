// The colour scales of the turn-based team layer's files: each file's statics multiply the
// shared colours' channels by the file's own scale, a float of the image that no rule finds. The
// colours are a table of ours that nothing reads: on an image where the scale is not known,
// constructing the file's statics does not stop for it, and the table waits for its value (its
// words hold the unknown mark), never a colour made from a guessed one.
#include <gtest/gtest.h>
#include <string>
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/engine/engine.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace teams_file_colour_scales_unit_test {
namespace {
struct Case {
    GuestEntry statics;  // the constructor wrapper the image's start-up list reaches
    u32 colours;         // the table its statics fill
    const char* scale;
};
const Case kCases[] = {
    {entry::team_class_static_init_ctor, entry::team_account_colours, "team_account_colour_scale"},
    {entry::team_asset_class_static_init_ctor, entry::team_asset_colours, "team_asset_colour_scale"},
    {entry::location_link_class_static_init_ctor, entry::location_link_colours, "location_link_colour_scale"},
    {entry::location_group_class_static_init_ctor, entry::location_group_colours, "location_group_colour_scale"},
    {entry::team_settings_statics_ctor, entry::team_settings_colours, "team_settings_colour_scale"},
    {entry::team_upgrades_statics_ctor, entry::team_upgrades_colours, "team_upgrades_colour_scale"},
    {entry::team_controllers_statics_ctor, entry::team_controllers_colours, "team_controllers_colour_scale"},
    {entry::voice_statics_ctor, entry::voice_colours, "voice_colour_scale"},
    {entry::turn_hub_statics_ctor, entry::turn_hub_colours, "turn_hub_colour_scale"},
    {entry::hub_overlay_statics_ctor, entry::hub_overlay_colours, "hub_overlay_colour_scale"},
    {entry::board_view_statics_ctor, entry::board_view_colours, "board_view_colour_scale"},
    {entry::phase_component_statics_ctor, entry::phase_component_colours, "phase_component_colour_scale"},
    {entry::end_phases_statics_ctor, entry::end_phases_colours, "end_phases_colour_scale"},
    {entry::turn_mode_statics_ctor, entry::turn_mode_colours, "turn_mode_colour_scale"},
};

// The statics take their tables' buckets from the game heap, as in a real run.
class TeamFileColourScales : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
    }
};

// The statics go on past their colours, to their end or to the next of the image's data this test
// does not give (the board classes' descriptors), and every word of the table holds the mark.
TEST_F(TeamFileColourScales, StaticsLeaveTheirColoursWaitingWhereTheImageDoesNotGiveTheScale) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scale);
        const std::string stop = fatal_message_of([&] { gcall_addr(ctx, guest_entry_address(c.statics)); });
        EXPECT_TRUE(stop.empty() || stop.rfind("image data: ", 0) == 0) << stop;
        for (u32 off = 0; off < SCALED_COLOURS_BYTES; off += 4) EXPECT_EQ(rd32(c.colours + off), GUEST_UNKNOWN_WORD) << off;
    }
}
}  // namespace
}  // namespace teams_file_colour_scales_unit_test

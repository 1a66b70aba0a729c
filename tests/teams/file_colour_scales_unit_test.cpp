// The colour scales of the turn-based team layer's files: each file's statics multiply the
// shared colours' channels by the file's own scale, a float of the image that no rule finds. On
// an image where it is not known, constructing the file's statics stops with the named fatal of
// that scale, never a colour made from a guessed one.
#include <gtest/gtest.h>
#include <string>
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace teams_file_colour_scales_unit_test {
namespace {
struct Case {
    GuestEntry statics;  // the constructor wrapper the image's start-up list reaches
    const char* scale;
};
const Case kCases[] = {
    {entry::team_class_static_init_ctor, "team_account_colour_scale"},
    {entry::team_asset_class_static_init_ctor, "team_asset_colour_scale"},
    {entry::location_link_class_static_init_ctor, "location_link_colour_scale"},
    {entry::location_group_class_static_init_ctor, "location_group_colour_scale"},
    {entry::team_settings_statics_ctor, "team_settings_colour_scale"},
    {entry::team_upgrades_statics_ctor, "team_upgrades_colour_scale"},
    {entry::team_controllers_statics_ctor, "team_controllers_colour_scale"},
    {entry::voice_statics_ctor, "voice_colour_scale"},
    {entry::turn_hub_statics_ctor, "turn_hub_colour_scale"},
    {entry::hub_overlay_statics_ctor, "hub_overlay_colour_scale"},
    {entry::board_view_statics_ctor, "board_view_colour_scale"},
    {entry::phase_component_statics_ctor, "phase_component_colour_scale"},
    {entry::end_phases_statics_ctor, "end_phases_colour_scale"},
    {entry::turn_mode_statics_ctor, "turn_mode_colour_scale"},
};

class TeamFileColourScales : public GuestFixture {};

TEST_F(TeamFileColourScales, StaticsStopAtTheirScaleWhereTheImageDoesNotGiveIt) {
    for (const Case& c : kCases)
        EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, guest_entry_address(c.statics)); }),
                  std::string("constant: ") + c.scale + " is read, but its value in the game image is not known yet")
            << c.scale;
}
}  // namespace
}  // namespace teams_file_colour_scales_unit_test

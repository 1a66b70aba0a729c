// The colour scales of the logic nodes' files whose colours have no image address: each file's
// statics multiply the shared colours' channels by the file's own scale, a float of the image that
// no rule finds. The colours are a table of ours that nothing reads: on an image where the scale
// is not known, constructing the file's statics does not stop for it, and the table waits for its
// value (its words hold the unknown mark), never a colour made from a guessed one. Where the image
// gives the scale, the statics make the colours from it at once.
#include <gtest/gtest.h>
#include <string>
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/engine/engine.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace logic_file_colour_scales_unit_test {
namespace {
struct Case {
    GuestEntry statics;  // the constructor wrapper a run's start-up calls
    u32 colours;         // the table its statics fill
    GuestVar<float> scale;
};
const Case kCases[] = {
    {entry::nav_search_statics_ctor, entry::nav_colours, entry::nav_colour_scale},
    {entry::route_node_statics_ctor, entry::route_node_colours, entry::route_node_colour_scale},
    {entry::node_state_message_statics_ctor, entry::state_message_colours, entry::state_message_colour_scale},
    {entry::engage_target_statics_ctor, entry::engage_colours, entry::engage_colour_scale},
    {entry::roam_node_statics_ctor, entry::roam_colours, entry::roam_colour_scale},
    {entry::patrol_node_statics_ctor, entry::patrol_colours, entry::patrol_colour_scale},
    {entry::directive_node_statics_ctor, entry::directive_colours, entry::directive_colour_scale},
    {entry::kind1023_statics_ctor, entry::kind1023_colours, entry::kind1023_colour_scale},
    {entry::kind1026_statics_ctor, entry::kind1026_colours, entry::kind1026_colour_scale},
    {entry::kind1029_statics_ctor, entry::kind1029_colours, entry::kind1029_colour_scale},
};

class LogicFileColourScales : public GuestFixture {};

TEST_F(LogicFileColourScales, StaticsLeaveTheirColoursWaitingWhereTheImageDoesNotGiveTheScale) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scale.unknown);
        ASSERT_FALSE(guest_constant_given(c.scale));
        EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, guest_entry_address(c.statics)); }), "");
        for (u32 off = 0; off < SCALED_COLOURS_BYTES; off += 4) EXPECT_EQ(rd32(c.colours + off), GUEST_UNKNOWN_WORD) << off;
    }
}

TEST_F(LogicFileColourScales, StaticsMakeTheColoursWhereTheImageGivesTheScale) {
    const float components[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scale.unknown);
        c.scale.set(0.5f);  // stands in for the image's value
        gcall_addr(ctx, guest_entry_address(c.statics));
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(c.colours + 4 * i), components[i] * 0.5f) << i;
    }
}
}  // namespace
}  // namespace logic_file_colour_scales_unit_test

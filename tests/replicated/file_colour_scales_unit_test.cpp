// The colour scales of the replicated classes' and the physics items' files: each file's statics
// multiply the shared colours' channels by the file's own scale, a float of the image that no
// rule finds. The colours are a table of ours, which no code of the image reads: on an image where
// the scale is not known, constructing the file's statics does not stop for it, and the table waits
// for its value; a reader of ours stops with the named fatal of that scale where it needs the
// colours, never a colour made from a guessed one.
#include <gtest/gtest.h>
#include <string>
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objective/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/engine/engine.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"
#include "tests/support/guest_fixture.h"

namespace replicated_file_colour_scales_unit_test {
namespace {
struct Case {
    GuestEntry statics;  // the constructor wrapper the image's start-up list reaches
    u32 colours;         // the table its statics fill
    const char* scale;
};
const Case kCases[] = {
    {entry::replicated_sim_file_statics_ctor, entry::replicated_sim_colours, "replicated_sim_colour_scale"},
    {entry::world_object_statics_ctor, entry::world_object_colours, "world_object_colour_scale"},
    {entry::controllable_companion_file_statics_ctor, entry::controllable_companion_colours, "controllable_companion_colour_scale"},
    {entry::shape_box_slots_statics_ctor, entry::shape_slot_colours, "shape_slot_colour_scale"},
    {entry::capture_post_logic_statics_ctor, entry::capture_post_colours, "capture_post_colour_scale"},
    {entry::capture_post_statics_ctor, entry::capture_post_view_colours, "capture_post_colour_scale"},
    {entry::spawn_point_statics_ctor, entry::spawn_point_colours, "spawn_point_colour_scale"},
    {entry::environment_zone_static_init_ctor, entry::environment_zone_colours, "environment_zone_colour_scale"},
    {entry::environment_replica_static_init_ctor, entry::environment_replica_colours, "environment_replica_colour_scale"},
    {entry::type01_object_static_init_ctor, entry::type01_object_colours, "type01_object_colour_scale"},
    {entry::box_hit_zone_static_init_ctor, entry::box_hit_zone_colours, "box_hit_zone_colour_scale"},
    {entry::timed_hit_zone_static_init_ctor, entry::timed_hit_zone_colours, "timed_hit_zone_colour_scale"},
    {entry::presence_volume_static_init_ctor, entry::presence_volume_colours, "presence_volume_colour_scale"},
    {entry::link_node_logic_statics_ctor, entry::link_node_logic_colours, "link_node_logic_colour_scale"},
    {entry::owner_replica_statics_ctor, entry::owner_replica_colours, "owner_replica_colour_scale"},
    {entry::link_node_replica_statics_ctor, entry::link_node_replica_colours, "link_node_replica_colour_scale"},
    {entry::node_link_replica_statics_ctor, entry::node_link_replica_colours, "node_link_replica_colour_scale"},
    {entry::owner_tinted_replica_statics_ctor, entry::owner_tinted_replica_colours, "owner_tinted_replica_colour_scale"},
    {entry::manager_set_replica_statics_ctor, entry::manager_set_replica_colours, "manager_set_replica_colour_scale"},
    {entry::emplacement_logic_statics_ctor, entry::emplacement_logic_colours, "emplacement_logic_colour_scale"},
    {entry::supply_logic_statics_ctor, entry::supply_logic_colours, "supply_logic_colour_scale"},
    {entry::emplacement_statics_ctor, entry::emplacement_colours, "emplacement_colour_scale"},
    {entry::supply_emplacement_statics_ctor, entry::supply_colours, "supply_colour_scale"},
    {entry::healing_logic_statics_ctor, entry::healing_logic_colours, "healing_logic_colour_scale"},
    {entry::healing_emplacement_statics_ctor, entry::healing_colours, "healing_colour_scale"},
    {entry::goal_base_statics_ctor, entry::goal_base_colours, "goal_base_colour_scale"},
    {entry::goal_base_logic_static_init_ctor, entry::goal_base_logic_colours, "goal_base_logic_colour_scale"},
    {entry::side_object_statics_ctor, entry::side_object_colours, "side_object_colour_scale"},
    {entry::carried_marker_statics_ctor, entry::carried_marker_colours, "carried_marker_colour_scale"},
    {entry::carried_object_home_statics_ctor, entry::carried_object_home_colours, "carried_object_home_colour_scale"},
    {entry::net_objective_statics_ctor, entry::net_objective_colours, "net_objective_colour_scale"},
    {entry::destructible_statics_ctor, entry::destructible_colours, "destructible_colour_scale"},
    {entry::destructible_target_statics_ctor, entry::destructible_target_colours, "destructible_colour_scale"},
    {entry::item_visual_statics_ctor, entry::item_visual_colours, "item_visual_colour_scale"},
};

// The statics take their tables' buckets from the game heap, as in a real run.
class ReplicatedFileColourScales : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
    }
};

std::string unknown(const std::string& scale) {
    return "constant: " + scale + " is read, but its value in the game image is not known yet";
}

// The statics go on past their colours, to their end or to the next of the image's data this test
// does not give (a class descriptor, a table of ranges), and every word of the table holds the
// unknown mark.
TEST_F(ReplicatedFileColourScales, StaticsLeaveTheirColoursWaitingWhereTheImageDoesNotGiveTheScale) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scale);
        const std::string stop = fatal_message_of([&] { gcall_addr(ctx, guest_entry_address(c.statics)); });
        EXPECT_TRUE(stop.empty() || stop.rfind("image data: ", 0) == 0) << stop;
        for (u32 off = 0; off < SCALED_COLOURS_BYTES; off += 4) EXPECT_EQ(rd32(c.colours + off), GUEST_UNKNOWN_WORD) << off;
    }
}

// The goal base's side colour is a reader of its file's waiting table: setting a side stops there,
// naming the scale, and leaves the colours waiting.
TEST_F(ReplicatedFileColourScales, AReaderOfAWaitingTableStopsNamingItsScale) {
    constexpr u32 OBJ = 0x09B80000u;
    image_data_stand_in(entry::goal_base_world_descriptor);
    ASSERT_EQ(fatal_message_of([&] { gcall<entry::goal_base_statics_ctor>(ctx); }), "");
    guest_fill(OBJ, 0, 0x400);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::goal_base_set_side>(ctx, OBJ, 1u); }), unknown("goal_base_colour_scale"));
    EXPECT_EQ(rd32(entry::goal_base_colours), GUEST_UNKNOWN_WORD);
}

// Where the image gives the scale, the reader finds the colours the statics made from it.
TEST_F(ReplicatedFileColourScales, AReaderFindsTheColoursWhereTheImageGivesTheScale) {
    entry::goal_base_colour_scale.set(0.5f);  // stands in for the image's value
    image_data_stand_in(entry::goal_base_world_descriptor);
    ASSERT_EQ(fatal_message_of([&] { gcall<entry::goal_base_statics_ctor>(ctx); }), "");
    EXPECT_EQ(scaled_colours(entry::goal_base_colours, entry::goal_base_colour_scale), entry::goal_base_colours);
    const float want[12] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::goal_base_colours + 4 * i), want[i]) << i;
}
}  // namespace
}  // namespace replicated_file_colour_scales_unit_test

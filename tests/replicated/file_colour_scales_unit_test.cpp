// The colour scales of the replicated classes' and the physics items' files: each file's statics
// multiply the shared colours' channels by the file's own scale, a float of the image that no
// rule finds. On an image where it is not known, constructing the file's statics stops with the
// named fatal of that scale, never a colour made from a guessed one.
#include <gtest/gtest.h>
#include <string>
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objective/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace replicated_file_colour_scales_unit_test {
namespace {
struct Case {
    GuestEntry statics;  // the constructor wrapper the image's start-up list reaches
    const char* scale;
};
const Case kCases[] = {
    {entry::replicated_sim_file_statics_ctor, "replicated_sim_colour_scale"},
    {entry::world_object_statics_ctor, "world_object_colour_scale"},
    {entry::controllable_companion_file_statics_ctor, "controllable_companion_colour_scale"},
    {entry::shape_box_slots_statics_ctor, "shape_slot_colour_scale"},
    {entry::capture_post_logic_statics_ctor, "capture_post_colour_scale"},
    {entry::capture_post_statics_ctor, "capture_post_colour_scale"},
    {entry::spawn_point_statics_ctor, "spawn_point_colour_scale"},
    {entry::environment_zone_static_init_ctor, "environment_zone_colour_scale"},
    {entry::environment_replica_static_init_ctor, "environment_replica_colour_scale"},
    {entry::type01_object_static_init_ctor, "type01_object_colour_scale"},
    {entry::box_hit_zone_static_init_ctor, "box_hit_zone_colour_scale"},
    {entry::timed_hit_zone_static_init_ctor, "timed_hit_zone_colour_scale"},
    {entry::presence_volume_static_init_ctor, "presence_volume_colour_scale"},
    {entry::link_node_logic_statics_ctor, "link_node_logic_colour_scale"},
    {entry::owner_replica_statics_ctor, "owner_replica_colour_scale"},
    {entry::link_node_replica_statics_ctor, "link_node_replica_colour_scale"},
    {entry::node_link_replica_statics_ctor, "node_link_replica_colour_scale"},
    {entry::owner_tinted_replica_statics_ctor, "owner_tinted_replica_colour_scale"},
    {entry::manager_set_replica_statics_ctor, "manager_set_replica_colour_scale"},
    {entry::emplacement_logic_statics_ctor, "emplacement_logic_colour_scale"},
    {entry::supply_logic_statics_ctor, "supply_logic_colour_scale"},
    {entry::emplacement_statics_ctor, "emplacement_colour_scale"},
    {entry::supply_emplacement_statics_ctor, "supply_colour_scale"},
    {entry::healing_logic_statics_ctor, "healing_logic_colour_scale"},
    {entry::healing_emplacement_statics_ctor, "healing_colour_scale"},
    {entry::goal_base_statics_ctor, "goal_base_colour_scale"},
    {entry::goal_base_logic_static_init_ctor, "goal_base_logic_colour_scale"},
    {entry::side_object_statics_ctor, "side_object_colour_scale"},
    {entry::carried_marker_statics_ctor, "carried_marker_colour_scale"},
    {entry::carried_object_home_statics_ctor, "carried_object_home_colour_scale"},
    {entry::net_objective_statics_ctor, "net_objective_colour_scale"},
    {entry::destructible_statics_ctor, "destructible_colour_scale"},
    {entry::destructible_target_statics_ctor, "destructible_colour_scale"},
    {entry::item_visual_statics_ctor, "item_visual_colour_scale"},
};

class ReplicatedFileColourScales : public GuestFixture {};

TEST_F(ReplicatedFileColourScales, StaticsStopAtTheirScaleWhereTheImageDoesNotGiveIt) {
    for (const Case& c : kCases)
        EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, guest_entry_address(c.statics)); }),
                  std::string("constant: ") + c.scale + " is read, but its value in the game image is not known yet")
            << c.scale;
}
}  // namespace
}  // namespace replicated_file_colour_scales_unit_test

// The image's data the replicated classes' file statics hand over at start-up (the classes'
// descriptors, which their registry records name, and the ranges the shape box slots are built
// from), with the class descriptors the vehicle, walker and board classes' file statics register,
// stood in for by a test whose image has none of it and that runs the whole start-up: each
// row at its room in the state area, which holds zeros. Run it once the image is loaded (the
// start-up's rules have looked for the rows then) and before the statics construct.
#pragma once
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/walker/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/teams/board/entries.h"
#include "tests/support/image_table.h"

inline void replicated_statics_image_data_stand_in() {
    for (const ImageData* d : {
        &entry::spawn_point_descriptor,
        &entry::capture_post_descriptor,
        &entry::capture_post_world_descriptor,
        &entry::manager_set_replica_descriptor,
        &entry::link_node_replica_descriptor,
        &entry::owner_tinted_replica_descriptor,
        &entry::link_node_logic_descriptor,
        &entry::node_link_replica_descriptor,
        &entry::owner_replica_descriptor,
        &entry::goal_base_logic_descriptor,
        &entry::healing_world_descriptor,
        &entry::healing_logic_descriptor,
        &entry::goal_base_world_descriptor,
        &entry::supply_world_descriptor,
        &entry::carried_marker_descriptor,
        &entry::side_object_descriptor,
        &entry::supply_logic_descriptor,
        &entry::carried_object_home_descriptor,
        &entry::controllable_companion_descriptor,
        &entry::shape_slot_default_ranges,
        &entry::shape_slot_presets,
        &entry::ground_vehicle_type_descriptor,
        &entry::ground_companion_type_descriptor,
        &entry::vehicle_b_type_descriptor,
        &entry::vehicle_b_companion_type_descriptor,
        &entry::walker_type_descriptor,
        &entry::walker_companion_type_descriptor,
        &entry::team_account_descriptor,
        &entry::team_asset_descriptor,
        &entry::location_link_descriptor,
        &entry::location_group_descriptor,
         })
        image_data_stand_in(*d);
}

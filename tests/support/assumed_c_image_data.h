// The colour scales of the replicated classes', the physics items' and the turn-based team
// layer's files, stood in for by a test whose image has none of them and that runs their static
// initialisers: each file's statics multiply the three shared colours' byte channels by its own
// scale, a float of the image that no rule finds. The stand-in image holds the byte-to-unit
// factor there (1/255), so the colours come out as unit floats. Run it once the start values are
// installed (their marks stand then) and before the statics construct.
#pragma once
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objective/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"

// The value the stand-in image holds at each of the scales below.
constexpr float ASSUMED_C_COLOUR_SCALE = 1.0f / 255.0f;

inline void assumed_c_image_data_stand_in() {
    for (const GuestVar<float>* scale : {
             &entry::replicated_sim_colour_scale,
             &entry::world_object_colour_scale,
             &entry::controllable_companion_colour_scale,
             &entry::shape_slot_colour_scale,
             &entry::capture_post_colour_scale,
             &entry::spawn_point_colour_scale,
             &entry::environment_zone_colour_scale,
             &entry::environment_replica_colour_scale,
             &entry::type01_object_colour_scale,
             &entry::box_hit_zone_colour_scale,
             &entry::timed_hit_zone_colour_scale,
             &entry::presence_volume_colour_scale,
             &entry::link_node_logic_colour_scale,
             &entry::owner_replica_colour_scale,
             &entry::link_node_replica_colour_scale,
             &entry::node_link_replica_colour_scale,
             &entry::owner_tinted_replica_colour_scale,
             &entry::manager_set_replica_colour_scale,
             &entry::emplacement_logic_colour_scale,
             &entry::supply_logic_colour_scale,
             &entry::emplacement_colour_scale,
             &entry::supply_colour_scale,
             &entry::healing_logic_colour_scale,
             &entry::healing_colour_scale,
             &entry::goal_base_colour_scale,
             &entry::goal_base_logic_colour_scale,
             &entry::side_object_colour_scale,
             &entry::carried_marker_colour_scale,
             &entry::carried_object_home_colour_scale,
             &entry::net_objective_colour_scale,
             &entry::destructible_colour_scale,
             &entry::item_visual_colour_scale,
             &entry::team_account_colour_scale,
             &entry::team_asset_colour_scale,
             &entry::location_link_colour_scale,
             &entry::location_group_colour_scale,
             &entry::team_settings_colour_scale,
             &entry::team_upgrades_colour_scale,
             &entry::team_controllers_colour_scale,
             &entry::voice_colour_scale,
             &entry::turn_hub_colour_scale,
             &entry::hub_overlay_colour_scale,
             &entry::board_view_colour_scale,
             &entry::phase_component_colour_scale,
             &entry::end_phases_colour_scale,
             &entry::turn_mode_colour_scale,
         })
        scale->set(ASSUMED_C_COLOUR_SCALE);
}

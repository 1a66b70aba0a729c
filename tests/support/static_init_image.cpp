#include "tests/support/static_init_image.h"
#include "game/console/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/resources/entries.h"

void static_init_image_values_put() {
    const GuestVar<float>* const values[] = {
        &entry::console_colour_scale,
        &entry::aim_pose_colour_scale,
        &entry::camera_file_colour_scale,
        &entry::camera_file_point_a,
        &entry::camera_file_point_b,
        &entry::effect_beam_colour_scale,
        &entry::level_chunks_colour_scale,
        &entry::loaded_objects_colour_scale,
        &entry::model_draws_colour_scale,
        &entry::reload_window_colour_scale,
        &entry::fx_beam_statics_colour_scale,
        &entry::team_units_colour_scale,
        &entry::threat_scan_colour_scale,
        &entry::timed_state_colour_scale,
        &entry::trail_beam_colour_scale,
        &entry::view_shake_file_colour_scale,
        &entry::directive_colour_scale,
        &entry::engage_colour_scale,
        &entry::nav_colour_scale,
        &entry::state_message_colour_scale,
        &entry::patrol_colour_scale,
        &entry::roam_colour_scale,
        &entry::route_node_colour_scale,
        &entry::kind1023_colour_scale,
        &entry::kind1026_colour_scale,
        &entry::kind1029_colour_scale,
        &entry::objmgr_colour_scale,
        &entry::objsets_colour_scale,
        &entry::placed_colour_scale,
        &entry::loader_colours_a_scale,
        &entry::loader_colours_b_scale,
        &entry::loader_colours_c_scale,
        &entry::loader_colours_d_scale,
    };
    // Only where the start-up left the mark of a value not known: a value the start-up writes is
    // the program's own.
    for (const GuestVar<float>* v : values)
        if (rd32(v->addr) == GUEST_UNKNOWN_WORD) v->set(1.0f);
}

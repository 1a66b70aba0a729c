// Float constants of the image that the gameplay and vehicle B code reads, and the colour bytes
// of the players' file next to the frame overlay, stood in for by tests whose image has none of
// them: no rule finds them on a test's image, so each stays marked and its first read would stop.
// The values are the ones these tests were written against (a colour byte becomes a unit float, a
// 31-bit draw a fraction, a half rounds away from zero, the ten colours are opaque white, and so
// on). Call it once the start values are installed (GuestFixture::SetUp does that) and, for a
// test that runs the whole start-up, before the statics construct: several file statics read
// their colour scale or bytes.
#pragma once

#include "tests/support/image_table.h"

#include "game/entities/vehicle_b/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/entries.h"

// The colour scale every file's statics multiply their colour bytes by, and the other readers of
// a byte-to-unit colour scale.
inline void assumed_a_colour_scales_stand_in() {
    constexpr float BYTE = 1.0f / 255.0f;
    for (const GuestVar<float>* c : {
             &entry::camera_file_colour_scale,
             &entry::team_units_colour_scale,
             &entry::loaded_objects_colour_scale,
             &entry::level_chunks_colour_scale,
             &entry::reload_window_colour_scale,
             &entry::aim_pose_colour_scale,
             &entry::trail_beam_colour_scale,
             &entry::trail_beam_props_colour_scale,
             &entry::trail_beam_copy_colour_scale,
             &entry::model_draws_colour_scale,
             &entry::fx_beam_statics_colour_scale,
             &entry::fx_beam_colour_scale,
             &entry::view_shake_file_colour_scale,
             &entry::effect_beam_colour_scale,
             &entry::tint_colour_scale,
             &entry::vehicle_b_file_scale,
             &entry::vehicle_b_companion_file_scale,
         })
        c->set(BYTE);
}

// The bytes of the ten colours the file next to the frame overlay makes at start-up.
inline void assumed_a_colour_bytes_stand_in() {
    constexpr u32 WHITE = 0xFFFFFFFFu;
    for (const GuestVar<u32>* c : {
             &entry::stat_container_colour_0, &entry::stat_container_colour_1, &entry::stat_container_colour_2,
             &entry::stat_container_colour_3, &entry::stat_container_colour_4, &entry::stat_container_colour_5,
             &entry::stat_container_colour_6, &entry::stat_container_colour_7, &entry::stat_container_colour_8,
             &entry::stat_container_colour_9,
         })
        c->set(WHITE);
}

inline void assumed_a_image_data_stand_in() {
    assumed_a_colour_scales_stand_in();
    assumed_a_colour_bytes_stand_in();
    constexpr float HALF = 0.5f, DRAW = 1.0f / 2147483648.0f;  // 2^-31
    entry::camera_degrees_to_radians.set(0.017453292f);
    entry::camera_one.set(1.0f);
    entry::spawn_draw_scale.set(DRAW);
    entry::trail_beam_colour_max.set(1.0f);
    entry::trail_beam_colour_range.set(255.0f);
    entry::trail_beam_rounding.set(HALF);
    entry::trail_beam_random_unit.set(DRAW);
    entry::view_shake_sign_p.set(1.0f);
    entry::view_shake_sign_n.set(-1.0f);
    entry::tint_colour_unscale.set(255.0f);
    entry::tint_colour_half.set(HALF);
}

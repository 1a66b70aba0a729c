// Constants of the image that the object model and the sequence objects read and that no rule
// finds on a test's image, given by the tests as stand-ins: the colour factor of each of their
// files whose static initialiser scales its three colours, and the slots of the object model's
// class tables that hold the level-start notifications and the replicated state's sending (the
// image's class tables and slots, which no rule finds). The values are the tests' own choice (a
// colour byte becomes a unit float; slots where the tests' class tables hold those operations),
// shaped as the image's would be. Run it once the start values are installed (the start-up has
// written its marks then) and, for a test of the whole start-up, before the statics construct.
#pragma once
#include "game/objects/entries.h"
#include "game/sequence_objects/entries.h"

// The factor by which each file's static initialiser turns its colour bytes into floats.
inline void assumed_b_colour_scales_stand_in() {
    for (const GuestVar<float>* scale : {
        &entry::text_zone_colour_scale,
        &entry::sound_cue_colour_scale,
        &entry::proximity_sensor_colour_scale,
        &entry::net_signal_colour_scale,
        &entry::status_item_colour_scale,
         })
        scale->set(1.0f / 255.0f);
}

// The object model's constants read after start-up: the class-table slots of the level-start
// notifications and of the replicated state's sending (the tests' class tables hold those
// operations there).
namespace assumed_b {
constexpr u32 LEVEL_START_SLOT = 0x34, SHARED_LEVEL_START_SLOT = 0x2C, REPLICATE_SLOT = 0x48;
}  // namespace assumed_b
inline void assumed_b_objects_stand_in() {
    entry::game_object_level_start_slot.set(assumed_b::LEVEL_START_SLOT);
    entry::shared_object_level_start_slot.set(assumed_b::SHARED_LEVEL_START_SLOT);
    entry::game_object_replicate_slot.set(assumed_b::REPLICATE_SLOT);
}

inline void assumed_b_image_data_stand_in() {
    assumed_b_colour_scales_stand_in();
    assumed_b_objects_stand_in();
}

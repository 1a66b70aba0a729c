// The model-view widget (type 1004): a content widget that owns one animated model instance,
// turns it at a steady angular speed and draws it inside its own rectangle with a camera of its
// own, handing the borrowed render view back exactly as it found it.
#pragma once
#include "game/ui/widgets/widget_anim.h"

namespace model_view {
constexpr Field<u32, widget::size> model;             // owned ModelInstance, or 0
constexpr Field<u32, widget::size + 4> model_key;     // resource key; 0 for no model
constexpr Field<u32, widget::size + 8> anim_key;      // clip name hash; 0 for none
constexpr Field<u32, widget::size + 12> anim_mode;    // mode word of the clip's track
constexpr Field<float, widget::size + 16> fov_numerator;
constexpr Field<float, widget::size + 20> fov_denominator;
constexpr u32 camera_pos = widget::size + 24;         // three floats
constexpr u32 angles = widget::size + 36;             // about x, y and z, radians
constexpr u32 spin = widget::size + 48;               // radians per second, per axis
constexpr Field<u8, widget::size + 60> scene_flag;    // also draw the environment and the effects
constexpr Field<u8, widget::size + 61> alt_projection;
constexpr Field<u8, widget::size + 62> screen_aspect;
constexpr u32 size = widget::size + 64;
static_assert(fields_fit(size, model, model_key, anim_key, anim_mode, fov_numerator, fov_denominator, scene_flag,
                         alt_projection, screen_aspect));
constexpr u32 TYPE = 1004;
constexpr u32 DEFAULT_MODE = 1;
// The flag word the model's placement is made with.
constexpr u32 PASS_FLAGS = 0x70000000u;
// Requested states of an animation track.
constexpr u32 TRACK_PLAY = 1, TRACK_STOP = 2;

// The turn of a model by its three angles (about x, y and z): the 3 × 3 matrix, rows first, of
// the turn about y, then about x, then about z, built from the cosines and sines of the angles.
struct Turn {
    float m[9];
};
Turn turn_from_angles(float cx, float sx, float cy, float sy, float cz, float sz);
}  // namespace model_view

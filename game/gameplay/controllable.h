// A controllable entity as the camera sees it: the fields it writes and reads, the virtual slots
// it asks, and where the entity's virtual bases are found.
#pragma once
#include "game/entities/controllable/controllable_base.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The record itself (fade +124, camera_link +128, control_flags +384 and the rest) is
// game/entities/controllable/controllable_base.h; these are the camera's further names.
namespace controllable {
constexpr u32 MODEL_COMPONENT = 92;       // inside the model base
constexpr u32 SOLDIER_TYPE = 0x8005;
}  // namespace controllable

inline constexpr VOff VT_CTRL_ROTATION = controllable::vslot::rotation;   // reference to nine floats, row by row
inline constexpr VOff VT_CTRL_POSITION = controllable::vslot::position;   // reference to three floats
inline constexpr VOff VT_CTRL_LINKED_ID = controllable::vslot::target_id; // the linked object's id (999: none)
// A replicated object's own report of a position into an output (three floats).
constexpr VOff VT_REPLICATED_REPORT_POSITION = 556_vb;

// The id-carrying base (id, type id, state bits, definition name) sits behind the table word 16
// bytes back; the model base behind the word 12 bytes back.
constexpr Flavour CONTROLLABLE_ROOT = controllable::ID_BASE;
inline u32 controllable_model_component(u32 obj) {
    return object_root_of(obj, Flavour::shared) + controllable::MODEL_COMPONENT;
}

// A replicated object as the beams see it: its positioned base (behind the table word 12 bytes
// back) holds its health and answers where it is and how it is turned; its model component sits
// where a controllable entity's does.
constexpr u32 POSITIONED_HEALTH = 40;            // f32; alive while above 0
constexpr VOff VT_POSITIONED_POSITION = 28_vb;   // reference to three floats
constexpr VOff VT_POSITIONED_ROTATION = 32_vb;   // reference to nine floats, row by row
inline u32 positioned_base(u32 obj) { return object_root_of(obj, Flavour::shared); }
inline float positioned_health(u32 obj) { return rdf(positioned_base(obj) + POSITIONED_HEALTH); }

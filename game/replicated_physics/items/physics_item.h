// The physics items (type 0x8011) on both sides. The deciding side's item is the logic-side root
// (32 bytes) with the item's own fields, then its three shared parts: the simulation object, the
// game object and the rotating part that owns the body and keeps the thrower's id and the fuse.
// The receiving side's item visual is a world object with its own fields, then the model object,
// the world-side root and the placement part. Also the item's state record (96 bytes), the pose
// record a stuck item keeps and the flag bits the item classes share.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/rotating_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/toolkit.h"

namespace pitem {
constexpr u32 PREV_POSITION = 32, VELOCITY = 44, PREV_VELOCITY = 56, ACCELERATION = 68;  // three floats each
constexpr Field<u32, 80> definition;
constexpr Field<u32, 84> kind;
constexpr Field<u32, 88> holder;  // 999: not held
constexpr Field<float, 92> blast_radius;
constexpr Field<float, 96> proximity_radius;
constexpr Field<u32, 100> owner_team;
constexpr Field<float, 104> damage_other;
constexpr Field<float, 108> damage_soldier;
constexpr Field<float, 112> spawn_scalar;
constexpr Field<float, 116> ground_probe;
constexpr Field<u32, 120> child_definition;
constexpr Field<float, 124> child_speed;
constexpr Field<float, 128> child_outward;
constexpr Field<float, 132> child_ring_radius;
constexpr Field<u32, 136> child_count;
constexpr u32 SPIN = 140;  // three floats
constexpr Field<float, 152> age;
constexpr Field<float, 156> lifetime;
constexpr Field<float, 160> veer_time;
constexpr Field<float, 164> spin_magnitude;
constexpr Field<u32, 168> tag;
constexpr Field<float, 172> arm_time;
constexpr Field<u32, 176> owner_player;
constexpr Field<float, 180> launch_speed;
constexpr Field<u32, 184> surface_state;
constexpr Field<u32, 188> pose_record;  // the StickPose block, 0: none
constexpr Field<u32, 192> hold_part;
constexpr u32 HOLD_POINT = 196;  // three floats
constexpr Field<u32, 208> flags;
constexpr u32 own_end = 212;
static_assert(fields_fit(own_end, definition, kind, holder, blast_radius, proximity_radius, owner_team, damage_other, damage_soldier,
                         spawn_scalar, ground_probe, child_definition, child_speed, child_outward, child_ring_radius, child_count, age,
                         lifetime, veer_time, spin_magnitude, tag, arm_time, owner_player, launch_speed, surface_state, pose_record,
                         hold_part, flags));
// Where the complete item keeps its shared parts.
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, BODY_AT = OBJECT_AT + 60;
constexpr u32 SIZE = BODY_AT + rot::size;
static_assert(SIM_AT == 212 && OBJECT_AT == 292 && BODY_AT == 352);
// The own table keeps the distance to the rotating part after those of the root's two parts.
constexpr u32 BODY_BACK = 20;
// The construction table: the root's three words, then the rotating part's table.
constexpr u32 CTAB_BODY = 3, CTAB_WORDS = 4;

// The flag word.
constexpr u32 CONTACT_TRIGGER = 1u << 0, ARMED = 1u << 1, DETONATE_AT_EXPIRY = 1u << 2, HELD = 1u << 3, STICKY = 1u << 4,
              AT_REST = 1u << 5;
// The surface check's answers.
constexpr u32 SURFACE_UNCHECKED = 0, SURFACE_NONE = 1, SURFACE_STUCK = 2;
constexpr u16 TYPE_ID = 0x8011;
constexpr u32 NO_TEAM = 4;
constexpr u32 MOTION_STUCK = 3;
}  // namespace pitem

inline u32 item_sim_part(u32 item) { return rsim_sim_part(item); }
inline u32 item_object_part(u32 item) { return rsim_object_part(item); }
inline u32 item_body_part(u32 item) { return item + rd32(get(item, rsim::vtable) - pitem::BODY_BACK); }
inline u32 item_id(u32 item) { return get(item_object_part(item), oroot::id); }
// The thrower's id, kept by the rotating part.
inline u32 item_thrower(u32 item) { return get(item_body_part(item), rot::linked); }

// The pose a stuck item keeps and reports.
namespace stickpose {
constexpr Field<u32, 0> target;
constexpr u32 POINT = 4;   // three floats
constexpr u32 BASIS = 16;  // nine floats by rows
constexpr Field<u32, 52> part;
constexpr Field<float, 56> report_timer;
constexpr u32 size = 60;
static_assert(fields_fit(size, target, part, report_timer));
}  // namespace stickpose

// The item state record: the simulation objects' common 68 bytes, then the item's own.
namespace itemstate {
constexpr u32 VELOCITY = 68;  // three floats
constexpr Field<u16, 80> type_id;
constexpr Field<u32, 84> definition;
constexpr Field<u32, 88> owner;
constexpr Field<u32, 92> surface_state;
constexpr u32 size = 96;
static_assert(fields_fit(size, type_id, definition, owner, surface_state));
constexpr u32 FIELD_COUNT = 18;
}  // namespace itemstate

// ---- The item visual ----------------------------------------------------------------------------
namespace ivis {
constexpr Field<float, 56> age;
constexpr u32 LAST_DIRECTION = 60;  // three floats
constexpr Field<u32, 72> owner;     // 999: none
constexpr Field<i32, 76> sound_voice;
constexpr Field<u32, 80> effect_key;
constexpr Field<float, 84> param_a;
constexpr Field<u32, 88> beam_serial;  // the ground beam's registry entry, 0: none
constexpr Field<u32, 92> beam_effect_key;
constexpr Field<float, 96> beam_fade_time;
constexpr Field<u8, 100> effect_upright;
constexpr Field<u8, 101> stuck;
constexpr Field<u32, 104> state_count;
constexpr Field<i32, 108> light_handle;
constexpr Field<u32, 112> aux_word_b;
constexpr u32 own_end = 116;
static_assert(fields_fit(own_end, age, owner, sound_voice, effect_key, param_a, beam_serial, beam_effect_key, beam_fade_time,
                         effect_upright, stuck, state_count, light_handle, aux_word_b));
// The complete object: the own part, the model object, the root, the placement part.
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, PLACED_AT = ROOT_AT + robj::size;
constexpr u32 PLACED_SIZE = 4;
constexpr u32 SIZE = PLACED_AT + PLACED_SIZE;
static_assert(ROOT_AT == 384);
// The placement part is found through the word 20 bytes before the own table's address point.
constexpr Flavour PLACED_PART = Flavour::vbase20;
// The construction table: the own table, the world object's three words, then the model object's,
// the root's and the placement part's tables.
constexpr u32 CTAB_OWN = 0, CTAB_WORLD = 1, CTAB_MODEL = 4, CTAB_ROOT = 5, CTAB_PLACED = 6, CTAB_WORDS = 7;
constexpr i32 NONE = -1;
constexpr u32 DEFINITION_CATEGORY = 0x8B251982u;
// The definition whose visual draws the ground beam.
constexpr u32 BEAM_DEFINITION = 0x8AF75923u;
// The model component's flag the class sets.
constexpr u32 COMPONENT_FLAG = 0x40;
// The model object's direction query (fills three floats at the address given) and the own
// table's query of the local box (six floats: x, y and z each as minimum then maximum, or 0) sit
// at slots the image's tables give: `item_visual_direction_slot`, `item_visual_local_box_slot`.
}  // namespace ivis

// The impact request (message 0x808C): where, the basis, the object whose parameters apply (the
// ground ray passes over it), the sending item's definition, and the effect and parameter
// definitions (0: none).
namespace impact {
constexpr u32 POSITION = 0, BASIS = 12;
constexpr Field<u32, 48> object;
constexpr Field<u32, 52> definition;
constexpr Field<u32, 56> effect;
constexpr Field<u32, 60> params;
constexpr u32 size = 64;
static_assert(fields_fit(size, object, definition, effect, params));
}  // namespace impact

// The combat action: the soldier action every close-combat behaviour derives from (the strikes,
// the strike reaction, the clash). It adds an elapsed-time counter, a two-frame latch on the
// animation's impact event, a once-per-start hit, the strike's target and its local direction,
// and while it runs it holds a fixed list of the model's nodes under its own control.
// (Other notes call this class the strike component; the begin, frame step, hit and pair
// placement go there by the names strike_start, strike_step, strike_update and pair_meeting_pose.)
#pragma once
#include "game/entities/soldier/actions/soldier_action.h"

namespace combat_action {
constexpr Field<float, 168> elapsed;
constexpr Field<float, 172> pair_distance;  // also a parameter of other combat kinds
constexpr Field<u8, 176> impact_fired;      // the impact event, one frame after it was seen
constexpr Field<u8, 177> impact_seen;       // the impact event, seen in the last model walk
constexpr Field<u8, 178> hit_done;          // the hit of this start is resolved
constexpr Field<u8, 179> end_request;       // set when the hit cut a reacting soldier's action short
constexpr Field<u32, 180> partner_id;       // 999: none
constexpr u32 anchor = 184;                 // three floats: where the soldier stood at the start
constexpr u32 facing = 196;                 // two floats, x and z
constexpr Field<float, 196> facing_x;
constexpr Field<float, 200> facing_z;
constexpr Field<u32, 204> effect;           // the running combat effect, 0: none
constexpr Field<u32, 208> word208;
constexpr Field<u8, 212> facing_taken;
constexpr Field<u32, 216> reaction_slot;    // the reaction's animation column
constexpr Field<u32, 220> target;           // the target object, 0: none
constexpr Field<u32, 224> word224;
constexpr u32 direction = 228;              // two floats: side axis, forward axis
constexpr Field<float, 228> direction_x;
constexpr Field<float, 232> direction_z;
constexpr u32 size = 236;
// The strikes' one word more: the animation table column they play.
constexpr Field<u32, 236> slot;
constexpr u32 strike_size = 240;
static_assert(fields_fit(strike_size, elapsed, pair_distance, impact_fired, impact_seen, hit_done, end_request,
                         partner_id, facing_x, facing_z, effect, word208, facing_taken, reaction_slot, target,
                         word224, direction_x, direction_z, slot));
static_assert(soldier_action::size == elapsed.offset && direction + 8 == size);

constexpr u32 HOLDS_NODES = 0x600000u;      // flags: set by the constructor
constexpr u32 DIRECTIONAL = 0x10000u;       // flags: cleared once a strike clip is chosen
constexpr u32 STRIKE_FLAG = 0x4u;           // flags: every strike sets it
constexpr u32 IMPACT_EVENT = 0x20u;         // event bits of the model walk
constexpr u32 SWING_EVENT = 0x80u;

// The soldier a combat action belongs to when it is present and not leaving, else 0.
inline u32 live_soldier(u32 component) { return soldier_action::live_entity(component); }
// The model instance of an entity, 0 when it has none.
u32 model_of(u32 entity);
// The animation id of (the soldier's current row, column) of its table, the empty id when the
// table lacks it.
u32 anim_key(CpuContext& ctx, u32 soldier, u32 table, u32 column);
// The float +496 of the live soldier's held item, `fallback` without one.
float held_item_float(CpuContext& ctx, u32 component, float fallback);
// The live soldier with that id in the soldier table, 0 when none (999 finds nothing).
u32 find_soldier(u32 id);
}  // namespace combat_action

namespace combat_action {
constexpr Field<float, 92> duration;  // the component base's run time
constexpr u32 STRIKE_COMPONENT = 0x8550ED43u;   // the targeted strike's id
constexpr u32 REACTION_COMPONENT = 0x950A0E13u;
}  // namespace combat_action

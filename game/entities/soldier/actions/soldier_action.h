// The soldier action: the action component every behaviour of the on-foot soldier derives from.
// Beyond the component base it names a column of the soldier's animation table, says whether
// the root layer's own tracks are stripped when it starts, and may level the soldier to its
// heading. What the soldier actions read of the component base and of its owner set is here too.
// (The strike classes' own notes call this class the strike component base: the same class.)
#pragma once
#include "game/entities/controllable/action_component.h"
#include "game/objects/objects.h"

namespace soldier_action {
// The component base's words these classes touch.
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;        // the ComponentSet (compholder)
constexpr Field<u32, 36> id;
constexpr Field<u32, 80> anim_key;    // the key the base's enter starts
constexpr Field<u32, 88> word88;
constexpr Field<u32, 112> layer_key;  // the layer the base's enter plays on
constexpr Field<u32, 128> flags;
// The soldier action's own words.
constexpr Field<i32, 160> code;       // the animation table column, 0: none
constexpr Field<u8, 164> keep_tracks; // 0: the root layer's tracks off the action layer go
constexpr u32 size = 168;
static_assert(fields_fit(size, vtable, owner, id, anim_key, word88, layer_key, flags, code, keep_tracks));
static_assert(id.offset == action_comp::id.offset && flags.offset == action_comp::flags.offset);

constexpr u32 ACTION_LAYER = 0xC052BFB6u;  // the soldier's default action layer
constexpr u32 LEVEL_ON_ENTER = 0x40;       // flags: turn the soldier upright to its heading

// Slots of the component table these classes call (byte offsets).
namespace vslot {
inline constexpr VOff on_finished = 0x6C_vb;
}  // namespace vslot

// The entity of the component's set when it is present and not leaving, else 0.
inline u32 live_entity(u32 component) {
    const u32 set_ = get(component, owner);
    const u32 e = set_ != 0 ? get(set_, compholder::owner) : 0u;
    return e != 0 && !root_removing(e, Flavour::id_vbase) ? e : 0u;
}
}  // namespace soldier_action

// Records of the node classes that hang from a bone with a local offset, and of the nodes that
// carry a running effect. They extend the base node record of skeletal.h.
#pragma once
#include "game/animation/skeletal/skeletal.h"

// Base of every bone-following node (+0..+67 are the base node).
namespace bone_anode {
constexpr Field<i32, 68> bone;
constexpr u32 offset = 72;     // three floats, relative to the bone
constexpr u32 rotation = 84;   // four floats, turn relative to the bone
constexpr u32 size = 100;
static_assert(fields_fit(size, bone));
}  // namespace bone_anode

// Effect carried at a named point.
namespace effect_anode {
constexpr Field<u32, 68> handle;   // effect table handle, 0 = none
constexpr Field<u32, 72> state;
constexpr u32 size = 76;
static_assert(fields_fit(size, handle, state));
}  // namespace effect_anode

// Effect carried at a bone (+68..+99 are the bone node's).
namespace bone_effect_anode {
constexpr Field<u32, 100> handle;
constexpr Field<u32, 104> state;
constexpr u32 size = 108;
static_assert(fields_fit(size, handle, state));
}  // namespace bone_effect_anode

// Bits of an effect node's state word.
constexpr u32 EFFECT_NODE_REPORTS_END = 0x1;
constexpr u32 EFFECT_NODE_REFRESH_CHILDREN = 0x2;

// True when `bone` may index the pose scratch of `model` (also below its definition's bone count
// when it has a definition).
bool bone_fits_owner(u32 model, i32 bone);

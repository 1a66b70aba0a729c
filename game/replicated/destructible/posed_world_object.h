// The posed world object: a world object whose model takes its pose straight from a state
// message, with three virtual bases (the model object, the world-side root and the pose receiver,
// a one-word part that applies a pose record to the model). It adds no fields. Its plain class
// is the receiving side of the destructible object (type 7, registry B).
#pragma once
#include "game/replicated/base/world_object.h"
#include "game/toolkit/toolkit.h"

namespace posed {
// The construction table: the own table, the world object's three words, then the model
// object's, the root's and the pose receiver's tables.
constexpr u32 CTAB_OWN = 0, CTAB_WORLD = 1, CTAB_MODEL = 4, CTAB_ROOT = 5, CTAB_RECEIVER = 6;
constexpr u32 CTAB_WORDS = 7;
// The pose receiver is found through the word 20 bytes before the own table's address point:
// the class keeps its primary base's two virtual-base words (12 and 16 back) and adds the one
// virtual base of its own, the receiver, after them, as its base order has it.
constexpr Flavour RECEIVER_PART = Flavour::vbase20;
constexpr u32 RECEIVER_SIZE = 4;
// The plain class's complete object: the world object's own part, then the model object, the
// root and the pose receiver.
constexpr u32 MODEL_AT = wobj::size, ROOT_AT = MODEL_AT + mobj::size, RECEIVER_AT = ROOT_AT + robj::size;
constexpr u32 SIZE = RECEIVER_AT + RECEIVER_SIZE;
constexpr u16 TYPE_ID = 7;
}  // namespace posed

inline u32 posed_receiver_of(u32 obj) { return object_root_of(obj, posed::RECEIVER_PART); }

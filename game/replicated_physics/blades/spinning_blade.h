// The spinning blade (type 0x8026) as every machine shows it: an item visual with the blade's
// own fields after it (spin, reach, placement and the stop flag), then the same three shared
// parts the item visual keeps. Also the hit probes the blade sweeps and the few fields of the
// owner's current item it reads.
#pragma once
#include "game/replicated_physics/items/physics_item.h"
#include "game/toolkit/toolkit.h"

namespace sblade {
constexpr Field<float, 116> spin_angle;    // radians about the vertical axis, never wrapped
constexpr Field<float, 120> reach_target;  // may be negative
constexpr Field<float, 124> reach;
constexpr u32 POSITION = 128;          // three floats
constexpr u32 ORIENTATION = 140;       // nine floats by rows
constexpr u32 BASE_ORIENTATION = 176;  // nine floats by rows: the spin turns this one
constexpr Field<u8, 212> stop_requested;
constexpr u32 own_end = 216;
static_assert(fields_fit(own_end, spin_angle, reach_target, reach, stop_requested));
static_assert(ivis::own_end <= spin_angle.offset);
// The complete object: the item visual's part and the blade's fields, then the model object, the
// root and the placement part.
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, PLACED_AT = ROOT_AT + robj::size;
constexpr u32 SIZE = PLACED_AT + ivis::PLACED_SIZE;
constexpr u16 TYPE_ID = 0x8026;
// The two item kinds that throw a blade.
constexpr u32 KIND_A = 0xF4A2AC2Bu, KIND_B = 0x56A85C24u;
}  // namespace sblade

// The owner's current item (the carried weapon record): its behaviour kind, the node that hangs
// its model on the carrier and its flag word.
namespace bitem {
constexpr Field<u32, 40> kind;
constexpr Field<u32, 384> carrier;
constexpr Field<u32, 388> node;  // 0: none
constexpr Field<u32, 520> flags;
constexpr u32 DRAWN = 0x1000;
constexpr u32 ACTION_BLADE_GONE = 20;
}  // namespace bitem

// A hit probe: an attached node of the blade's model that remembers where it was and reports
// what its movement since then touched. Its own fields follow the node's; their places are ours
// until the probe class is built.
namespace hprobe {
constexpr Field<i32, 68> bone;
constexpr Field<float, 72> length;
constexpr Field<u8, 76> active;
constexpr Field<u8, 77> prepared;
constexpr Field<u32, 80> source;  // the object whose own movement never counts as a hit
constexpr u32 size = 84;
static_assert(fields_fit(size, bone, length, active, prepared, source));
}  // namespace hprobe

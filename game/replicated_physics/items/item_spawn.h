// The operations of a physics item's own table that the spawn and the pickups call. The item's
// tables are not known yet (their words stay 0), so these positions are ours: the velocity query
// sits where the contact code already reads it; the others follow the logic-side root's body
// operations (none of them confirmed).
#pragma once
#include "game/toolkit/toolkit.h"

namespace item_vslot {
constexpr VOff velocity = 0x38_vb;          // -> three floats
constexpr VOff set_position = 0x4C_vb;      // (three floats)
constexpr VOff set_rotation = 0x50_vb;      // (nine floats by rows)
constexpr VOff definition_query = 0x54_vb;  // -> the definition a spawned pickup goes on with
constexpr VOff after_spawn = 0x58_vb;       // run once when the spawn is done
constexpr VOff finish = 0x5C_vb;            // takes the object out of play
}  // namespace item_vslot

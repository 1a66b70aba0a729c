// The pickup (type 0x8015, registry A): a physics item with a search radius, a restore amount
// and the id of the one collector it serves. Its own fields follow the physics item's; then the
// same three shared parts as a plain item.
#pragma once
#include "game/replicated_physics/items/physics_item.h"
#include "game/toolkit/toolkit.h"

namespace pickup {
constexpr Field<float, 212> scan_timer;  // seconds to the next search for a collector
constexpr Field<float, 216> radius;
constexpr Field<float, 220> radius_sq;
constexpr Field<float, 224> restore;     // life the collector gains
constexpr Field<float, 228> aux_value;
constexpr Field<u32, 232> collector;     // 999: none yet
constexpr Field<u32, 236> flags;
constexpr Field<u8, 240> notice_sent;
constexpr Field<u32, 244> ignored_claimer;
constexpr u32 own_end = 248;
static_assert(fields_fit(own_end, scan_timer, radius, radius_sq, restore, aux_value, collector, flags, notice_sent, ignored_claimer));
static_assert(scan_timer.offset == pitem::own_end);
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, BODY_AT = OBJECT_AT + 60;
constexpr u32 SIZE = BODY_AT + rot::size;
static_assert(OBJECT_AT == 328 && BODY_AT == 388 && SIZE == 424);

// The flag word: the collector gained from it, and the collector came from a claim.
constexpr u32 APPLIED = 1u << 0, CLAIMED = 1u << 1;
constexpr u16 TYPE_ID = 0x8015;

// The kinds.
constexpr u32 KIND_RESTORING = 0xB735025Cu, KIND_RESTORING_IF_FIT = 0x3622332Au, KIND_FORWARDED_A = 0x002DBECEu,
              KIND_FORWARDED_B = 0x8EE8D26Fu, KIND_RANDOM = 0xC812E4C3u, KIND_EMPTY = 0x0033AF38u;
// The codes a soldier carries its pickups as.
constexpr u32 CODE_FIRST = 1000, CODE_COUNT = 6;
}  // namespace pickup

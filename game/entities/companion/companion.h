// The root companion's record as every companion class shares it: its own words from +32 on,
// and where its two virtual parts sit (their offsets are kept before its class table's address
// point).
#pragma once
#include "game/toolkit/toolkit.h"

namespace companion {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> team;
constexpr Field<u32, 32> controller_id;  // 999: none; 1000..99999 a player's controller
constexpr Field<u32, 68> kept_velocity;  // three floats, kept while the body is placed by positions
constexpr Field<u8, 112> health_changed;
constexpr Field<i32, 136> counter;
constexpr Field<u32, 192> flags;
constexpr Field<u32, 200> logic_node;
constexpr Field<u32, 228> slot_words;    // six words
constexpr u32 slot_word_count = 6;

constexpr u32 ENABLED = 1u << 0;
constexpr u32 VEHICLE_SPAWNED = 1u << 5;
constexpr u32 TRANSFORM_RECEIVED = 1u << 9;

// The two virtual parts: the simulation part's offset 12 bytes before the address point, the
// game-object part's 16.
constexpr u32 SIM_BACK = 12, OBJECT_BACK = 16;
inline u32 sim_part(u32 c) { return c + rd32(get(c, vtable) - SIM_BACK); }
inline u32 object_part(u32 c) { return c + rd32(get(c, vtable) - OBJECT_BACK); }

// The simulation part's body handle (0: none); the body's first word is its motion type.
constexpr Field<u32, 4> sim_body;
constexpr u32 MOTION_SET_POSITIONS = 3;
// 0 when the companion has no body.
inline u32 body_of(u32 c) { return get(sim_part(c), sim_body); }

// Slots of the primary table (byte offsets).
constexpr VOff VT_MOTION_CHANGE = 100_vb;
constexpr VOff VT_CONTROLLER_MOTION = 108_vb;
constexpr VOff VT_ENABLE_CHANGE = 236_vb;
// The simulation part's slot that points at its position.
constexpr VOff VT_SIM_POSITION = 20_vb;
}  // namespace companion

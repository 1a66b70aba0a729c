// The root companion's record as every companion class shares it: its own words from +32 on,
// and where its two virtual parts sit (their offsets are kept before its class table's address
// point).
#pragma once
#include "game/toolkit/toolkit.h"

namespace companion {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> team;
constexpr Field<u32, 32> controller_id;  // 999: none; 1000..99999 a player's controller
constexpr Field<float, 36> received_time;
constexpr u32 received_position = 40;    // vec3
constexpr u32 received_orientation = 52; // quaternion x, y, z, w
constexpr Field<float, 64> received_orientation_w;
constexpr Field<u32, 68> kept_velocity;  // three floats, kept while the body is placed by positions
constexpr u32 message_vector = 80;       // vec3 a vehicle companion takes from its transform message
constexpr Field<float, 92> removal_countdown;
constexpr Field<float, 96> start_health;
constexpr Field<u32, 100> id100;
constexpr Field<i32, 104> word104;
constexpr Field<i32, 108> word108;
constexpr Field<u8, 112> health_changed;
constexpr Field<float, 116> taken_value;
constexpr Field<float, 120> hit_factor;
constexpr Field<u32, 124> id124;
constexpr Field<u8, 128> byte128;
constexpr Field<u8, 129> removal_answered;
constexpr Field<i16, 130> half130;
constexpr Field<float, 132> reaction_cooldown;
constexpr Field<i32, 136> counter;
constexpr Field<float, 140> health_scale;
constexpr Field<float, 144> taken_time;  // time stamp of the last value taken
constexpr Field<u32, 156> taken_id;
constexpr Field<u32, 160> taken_word;
constexpr Field<float, 172> float172;
constexpr Field<float, 176> float176;
constexpr Field<u32, 192> flags;
constexpr Field<u32, 196> absorber;      // owned 32-byte hit absorber, 0 until the first one is asked for
constexpr Field<u32, 200> logic_node;
constexpr u32 bounds = 204;              // 24-byte bounds record
constexpr u32 bounds_size = 24;
constexpr Field<u32, 228> slot_words;    // six words
constexpr u32 slot_word_count = 6;
constexpr u32 own_size = 252;

constexpr u32 ENABLED = 1u << 0;
constexpr u32 TAKEN_BIT3 = 1u << 3, TAKEN_BIT4 = 1u << 4;
constexpr u32 VEHICLE_SPAWNED = 1u << 5;
constexpr u32 TRANSFORM_RECEIVED = 1u << 9;
constexpr u32 FIRST_REPLICATED = 1u << 10;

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

// The three colours a companion class file keeps (blue-grey, red and white), each component an
// integer times the image's scale; twelve floats from `base`.
inline void store_colours(u32 base, float k) {
    static constexpr i32 COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 12; ++i) wrf(base + 4 * i, i32_to_f32(COMPONENTS[i]) * k);
}
}  // namespace companion

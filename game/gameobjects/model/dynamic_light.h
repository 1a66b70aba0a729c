// The dynamic light's display copy: its own fields (flicker, colour and range cycles, the
// followed object and the options) and the create payload of a dynamic light body.
#pragma once
#include "game/gameobjects/model/lights.h"

namespace dlrep {
constexpr Field<float, 4> flicker_timer;
constexpr Field<float, 8> flicker_period;
constexpr u32 FLICKER = 12;  // off pair, on pair
constexpr Field<float, 28> colour_timer;
constexpr Field<float, 32> colour_duration;
constexpr Field<i32, 36> colour_state;
constexpr u32 COLOUR_A = 40, COLOUR_B = 52;  // three floats each
constexpr u32 COLOUR_TIMES = 64;             // four pairs: fade b->a, fade a->b, hold b, hold a
constexpr Field<float, 96> range_timer;
constexpr Field<float, 100> range_duration;
constexpr Field<i32, 104> range_state;
constexpr Field<float, 108> range_a;
constexpr Field<float, 112> range_b;
constexpr u32 RANGE_TIMES = 116;  // four pairs
constexpr Field<u32, 148> attach_id;
constexpr u32 OFFSET = 152;  // three floats
constexpr Field<u32, 164> attach_key;
constexpr Field<u32, 168> opts;
constexpr u32 size = 172;
static_assert(fields_fit(size, flicker_timer, flicker_period, colour_timer, colour_duration, colour_state, range_timer,
                         range_duration, range_state, range_a, range_b, attach_id, attach_key, opts));
constexpr u32 TYPE = 17;
constexpr i32 DISABLED = -1, HOLD_B = 3;
constexpr u32 OPT_COLOUR_REPEATS = 1u << 0, OPT_RANGE_REPEATS = 1u << 1, OPT_OFFSET_TURNS = 1u << 2, OPT_ON = 1u << 3,
              OPT_KEEP_MODEL = 1u << 4;
constexpr u32 OPTS_SENT = 0xFu;
// The light part, found through the word 32 bytes before the table's address point.
constexpr u32 LIGHT_BACK = 32;
}  // namespace dlrep

// The create payload after the light body's state payload.
namespace dlcreate {
constexpr u32 FLICKER = 124;
constexpr u32 COLOURS = 140;  // colour a, colour b
constexpr u32 COLOUR_TIMES = 164;
constexpr Field<float, 196> range_a;
constexpr Field<float, 200> range_b;
constexpr u32 RANGE_TIMES = 204;
constexpr Field<u32, 236> attach_id;
constexpr u32 OFFSET = 240;
constexpr Field<u32, 252> attach_key;
constexpr Field<u32, 256> opts;
constexpr u32 size = 260;
static_assert(fields_fit(size, range_a, range_b, attach_id, attach_key, opts));
}  // namespace dlcreate

inline u32 dlrep_light_part(u32 o) { return o + rd32(rd32(o) - dlrep::LIGHT_BACK); }
// The light's record and glow go on (lit) or off.
void dynamic_light_replica_light_on(CpuContext& ctx, u32 o, bool lit);

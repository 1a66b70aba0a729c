// The starfighter, type 0x8004: a vehicle (+0..+1175) with its own block +1176..+1295, then the
// model object (+1296) and the replicated object (+1564) as virtual bases. The own block's fields,
// the flag bits of +1176 and the flight kinds its class may name.
#pragma once
#include "game/entities/vehicle/vehicle_base.h"
#include "game/toolkit/toolkit.h"

namespace flyer {
constexpr Field<u32, 1176> flags;
constexpr Field<float, 1180> level_height;
constexpr u32 bone_effect_ids = 1184;            // six effect ids
constexpr Field<i32, 1208> bone_effect_count;
constexpr Field<float, 1212> float1212;
constexpr Field<float, 1216> aim_offset_x;
constexpr Field<float, 1220> aim_offset_y;
constexpr Field<float, 1224> aim_input_x;
constexpr Field<float, 1228> aim_input_y;
constexpr Field<float, 1232> aim_scale_x;
constexpr Field<float, 1236> aim_scale_y;
constexpr Field<float, 1240> tone_pause;
constexpr Field<i32, 1244> tone_voice;           // -1: no tone playing
constexpr Field<u32, 1248> region_flags;
constexpr Field<float, 1252> cruise_override;    // 0: none
constexpr Field<float, 1256> min_speed_override; // 0 (either sign): none
constexpr Field<float, 1260> speed_factor;
constexpr Field<float, 1264> region_value;
constexpr Field<float, 1268> ramp;
constexpr Field<float, 1272> avoid_time;
constexpr u32 avoid_direction = 1276;            // three floats
constexpr Field<i32, 1288> class_count;
constexpr Field<u32, 1292> flight_kind;          // a name hash, 0: none
// The vehicle's tunable cache as the speed limits read it: cruise, least and top speed.
constexpr Field<float, 508> cruise_speed;
constexpr Field<float, 532> least_speed;
constexpr Field<float, 536> top_speed;
static_assert(vehicle::tunable_cache <= cruise_speed.offset && top_speed.offset < vehicle::step_rate.offset);
constexpr u32 MODEL_AT = 1296, REPLICATED_AT = 1564, size = 1600;
static_assert(vehicle::size == flags.offset);
static_assert(fields_fit(MODEL_AT, flags, level_height, bone_effect_count, float1212, aim_offset_x, aim_offset_y,
                         aim_input_x, aim_input_y, aim_scale_x, aim_scale_y, tone_pause, tone_voice, region_flags,
                         cruise_override, min_speed_override, speed_factor, region_value, ramp, avoid_time,
                         class_count, flight_kind));

// Bits of flags (+1176) that construction clears.
constexpr u32 KIND_MODE = 0x1;
constexpr u32 CONSTRUCT_CLEARS = 0x77;
// The bit of the vehicle's third flag word the constructor clears.
constexpr u32 VEHICLE_C_BIT10 = 0x400;

constexpr u32 KIND_A = 0xF5ECFC51u, KIND_B = 0x3FBE8126u, KIND_C = 0x3EC2F729u;
constexpr u32 TYPE_ID = 0x8004;
constexpr u32 CLASS_KEY = 0x05D04860u;

// Words of the class's table of tables (byte offsets): the vehicle part's group, the model
// object's group.
constexpr u32 VTT_VEHICLE = 4, VTT_MODEL = 48;

// 1 while the player deflects either stick axis of the vehicle's mapping past the dead zone that
// the hold time asks for, else 0; the vehicle types that steer by these two axes share it.
u32 stick_active(CpuContext& ctx, u32 self);

// One frame of the blend ramp (+1268): up toward its top while the lock bit of +1176 is set,
// else down toward its bottom, stopping at either end.
void blend_ramp_step(u32 self);

namespace vslot {
inline constexpr VOff cruise_limit = 652_vb;  // () -> f0
}  // namespace vslot
}  // namespace flyer

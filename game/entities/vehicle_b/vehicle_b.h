// The second vehicle type, 0x801d: a vehicle (+0..+1175) with its own block +1176..+1239, then
// the model object (+1240) and the replicated object (+1508) as virtual bases.
#pragma once
#include "game/entities/vehicle/vehicle_base.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"

namespace vehicle_b {
constexpr Field<float, 1176> idle_turn_time;
constexpr u32 idle_turn_direction = 1180;  // three floats
constexpr Field<float, 1192> idle_timer_a;
constexpr Field<float, 1196> idle_timer_b;
constexpr Field<float, 1200> aim_pitch;
constexpr Field<float, 1204> aim_pitch_rate;
constexpr Field<u32, 1208> aim_flags;
constexpr Field<float, 1212> last_forward_x;
constexpr Field<float, 1216> last_forward_y;
constexpr Field<float, 1220> last_forward_z;
constexpr Field<u32, 1224> anim_state;
constexpr Field<u32, 1228> part_model_a;
constexpr Field<u32, 1232> part_model_b;
constexpr Field<u32, 1236> part_model_c;
constexpr u32 MODEL_AT = 1240, REPLICATED_AT = 1508, size = 1544;
static_assert(vehicle::size == idle_turn_time.offset);
static_assert(fields_fit(MODEL_AT, idle_turn_time, idle_timer_a, idle_timer_b, aim_pitch, aim_pitch_rate, aim_flags,
                         last_forward_x, last_forward_y, last_forward_z, anim_state, part_model_a, part_model_b,
                         part_model_c));

// One frame of the automatic turn an idle probe started (+1176 time left, +1180 direction).
void idle_turn(CpuContext& ctx, u32 self);

constexpr u32 TYPE_ID = 0x801D;
constexpr u32 CLASS_KEY = 0x003634EAu;
// Words of the class's table of tables (byte offsets): the vehicle part's group, the model
// object's group.
constexpr u32 VTT_VEHICLE = 4, VTT_MODEL = 48;
// The two file statics each class file of this type derives from one image constant c at start:
// c times 47 and the vector c times (255, 80, 108, 179). Both lie in our state area and nothing of
// ours reads them, so while the image has not given c they wait, holding the unknown constant's
// mark, and no start-up stops for them.
inline void file_statics_fill(const GuestVar<float>& c, const GuestVar<float>& times_47, u32 vector) {
    static constexpr float VECTOR[4] = {255.0f, 80.0f, 108.0f, 179.0f};
    if (scaled_colours_wait(scaled_colours_ours(times_47.addr) && scaled_colours_ours(vector), c)) {
        scaled_colours_mark(times_47.addr, 4);
        scaled_colours_mark(vector, 16);
        return;
    }
    const float k = c.get();
    times_47.set(47.0f * k);
    for (u32 i = 0; i < 4; ++i) wrf(vector + 4 * i, VECTOR[i] * k);
}
}  // namespace vehicle_b

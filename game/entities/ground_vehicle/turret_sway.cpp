// The turret's wobble and its live tuning. Two sine waves, one for pitch and one for yaw, drift
// in speed and size at random moments within the bounds of the profile the vehicle picks; the
// turret step adds their outputs to its aim. For tuning, eight console variables mirror the
// bounds of the local player's ground vehicle: the level registers and removes them, and while
// the switch is on the level's frame copies them into that vehicle.
#include <cmath>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gveh;

namespace {
constexpr u32 PARAMS = 5;
constexpr u32 PROFILE_1 = 1, PROFILE_2 = 2;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 REGISTER_FLAG = 1, NO_PERMISSIONS = 0, EXACT_NAME = 0;
// The local player controller's id (its object root lies at +216) and the player replica's
// controlled entity.
constexpr Field<u32, 220> player_id;
constexpr Field<u32, 8> replica_entity;

// Parameter k of profile p (0: the first, 1: the second); the two profiles interleave.
u32 param_at(u32 v, u32 k, u32 p) { return v + sway_params + 4 * (2 * k + p); }

// One draw of the game's generator as a float in [0, 1).
float unit_draw() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::sway_random_scale.get(); }

// A fresh speed pair: each uniform over [-bound, bound).
template <class A, class B>
void new_speeds(u32 v, A a, B b, float bound) {
    set(v, a, -bound + unit_draw() * (bound + bound));
    set(v, b, -bound + unit_draw() * (bound + bound));
}

float clamp_amp(float a, float e) {
    if (a < -e) a = -e;
    if (a > e) a = e;
    return a;
}

void sway_step(CpuContext& ctx, u32 v) {
    const bool tuning = entry::sway_tuning_on.get() != 0;
    float p[PARAMS] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (gcall<entry::sway_profile>(ctx, v) == 0 && !tuning) {
        set(v, sway_yaw, 0.0f);
        set(v, sway_pitch, 0.0f);
        return;
    }
    // The profile is asked again for each choice, as a class may answer differently each time.
    if (gcall<entry::sway_profile>(ctx, v) == PROFILE_1)
        for (u32 k = 0; k < PARAMS; ++k) p[k] = rdf(param_at(v, k, 0));
    if (gcall<entry::sway_profile>(ctx, v) == PROFILE_2 || entry::sway_tuning_on.get() != 0)
        for (u32 k = 0; k < PARAMS; ++k) p[k] = rdf(param_at(v, k, 1));
    if (gcall_f<entry::sway_hold>(ctx, v) > 0.0f) return;

    const float dt = entry::game_delta.get();
    if (unit_draw() * p[0] < dt) new_speeds(v, sway_phase_speed_pitch, sway_phase_speed_yaw, p[1]);
    set(v, sway_phase_pitch, get(v, sway_phase_pitch) + get(v, sway_phase_speed_pitch) * dt);
    set(v, sway_phase_yaw, get(v, sway_phase_yaw) + get(v, sway_phase_speed_yaw) * dt);
    if (unit_draw() * p[2] < dt) new_speeds(v, sway_amp_speed_pitch, sway_amp_speed_yaw, p[3]);
    set(v, sway_amp_pitch, clamp_amp(get(v, sway_amp_pitch) + get(v, sway_amp_speed_pitch) * dt, p[4]));
    set(v, sway_amp_yaw, clamp_amp(get(v, sway_amp_yaw) + get(v, sway_amp_speed_yaw) * dt, p[4]));
    set(v, sway_pitch, get(v, sway_amp_pitch) * std::sin(get(v, sway_phase_pitch)));
    set(v, sway_yaw, get(v, sway_amp_yaw) * std::sin(get(v, sway_phase_yaw)));
}

// Local player 0's ground vehicle: the player's replica names the entity it controls.
u32 local_vehicle(CpuContext& ctx) {
    const u32 player = gcall<entry::registry_walk_find>(ctx, 0u);
    if (player == 0) return 0;
    const u32 id = get(player, player_id);
    if (id == NO_ID) return 0;
    const u32 r = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, SKIP_REMOVED);
    if (r == 0) return 0;
    return gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, get(r, replica_entity), SKIP_REMOVED);
}

void param_set(CpuContext& ctx, u32 k, float value) {
    if (const u32 v = gcall<entry::local_ground_vehicle>(ctx)) {
        wrf(param_at(v, k, 0), value);
        wrf(param_at(v, k, 1), value);
    }
}
float param_get(CpuContext& ctx, u32 k) {
    const u32 v = gcall<entry::local_ground_vehicle>(ctx);
    return v != 0 ? rdf(param_at(v, k, 1)) : 0.0f;
}

// The tuning's float variables in registration (and removal) order, after the switch, each with
// its name (ours).
struct TuneVar {
    u32 name;
    u32 value;
};
const TuneVar FLOAT_VARS[] = {
    {entry::sway_name_phase_time, entry::sway_tune_phase_time.addr},
    {entry::sway_name_phase_speed, entry::sway_tune_phase_speed.addr},
    {entry::sway_name_amp_time, entry::sway_tune_amp_time.addr},
    {entry::sway_name_amp_speed, entry::sway_tune_amp_speed.addr},
    {entry::sway_name_amp_bound, entry::sway_tune_amp_bound.addr},
    {entry::sway_name_extra, entry::sway_tune_extra.addr},
    {entry::sway_name_launch, entry::launch_tune_value.addr},
};
}  // namespace

// a0 ground vehicle: one frame of the wobble (two, four or six draws of the generator).
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sway_update) { sway_step(ctx, ctx.a0()); }

// v0 the ground vehicle local player 0 controls, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(local_ground_vehicle) { ctx.v0() = local_vehicle(ctx); }

// f12 value: parameter k of both profiles of the local vehicle, when there is one.
GUEST_ENTRY_RULE(sway_param_set_0, call vehicle_frame_update 7, call vehicle_frame_update -6)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_set_0) { param_set(ctx, 0, ctx.getf(12)); }
GUEST_ENTRY_RULE(sway_param_set_1, call vehicle_frame_update 8, call vehicle_frame_update -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_set_1) { param_set(ctx, 1, ctx.getf(12)); }
GUEST_ENTRY_RULE(sway_param_set_2, call vehicle_frame_update 9, call vehicle_frame_update -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_set_2) { param_set(ctx, 2, ctx.getf(12)); }
GUEST_ENTRY_RULE(sway_param_set_3, call vehicle_frame_update 10, call vehicle_frame_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_set_3) { param_set(ctx, 3, ctx.getf(12)); }
GUEST_ENTRY_RULE(sway_param_set_4, call vehicle_frame_update 11, call vehicle_frame_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_set_4) { param_set(ctx, 4, ctx.getf(12)); }
// f0 the second profile's parameter k of the local vehicle, 0 without one.
GUEST_ENTRY_RULE(sway_param_get_0, call vehicle_frame_update 1, call vehicle_frame_update -12)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_get_0) { ctx.setf(0, param_get(ctx, 0)); }
GUEST_ENTRY_RULE(sway_param_get_1, call vehicle_frame_update 2, call vehicle_frame_update -11)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_get_1) { ctx.setf(0, param_get(ctx, 1)); }
GUEST_ENTRY_RULE(sway_param_get_2, call vehicle_frame_update 3, call vehicle_frame_update -10)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_get_2) { ctx.setf(0, param_get(ctx, 2)); }
GUEST_ENTRY_RULE(sway_param_get_3, call vehicle_frame_update 4, call vehicle_frame_update -9)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_get_3) { ctx.setf(0, param_get(ctx, 3)); }
GUEST_ENTRY_RULE(sway_param_get_4, call vehicle_frame_update 5, call vehicle_frame_update -8)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_param_get_4) { ctx.setf(0, param_get(ctx, 4)); }
// f12 value: the local vehicle's further tunable.
GUEST_ENTRY_RULE(sway_extra_set, call vehicle_frame_update 12, call vehicle_frame_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_extra_set) {
    if (const u32 v = gcall<entry::local_ground_vehicle>(ctx)) set(v, sway_extra, ctx.getf(12));
}
// f0 the local vehicle's further tunable, 0 without one.
GUEST_ENTRY_RULE(sway_extra_get, call vehicle_frame_update 6, call vehicle_frame_update -7)
GUEST_FUNCTION_ENTRY_UNKNOWN(sway_extra_get) {
    const u32 v = gcall<entry::local_ground_vehicle>(ctx);
    ctx.setf(0, v != 0 ? get(v, sway_extra) : 0.0f);
}

// The level's frame: while the switch is on the variables go into the local vehicle, after one
// first read of that vehicle's values (once in a run: the seen flag never drops again).
GUEST_FUNCTION(vehicle_frame_update, 0x08A5CEBC) {
    if (entry::sway_tuning_on.get() == 0) return;
    if (entry::sway_tuning_seen.get() == 0) {
        entry::sway_tune_phase_time.set(gcall_f<entry::sway_param_get_0>(ctx));
        entry::sway_tune_phase_speed.set(gcall_f<entry::sway_param_get_1>(ctx));
        entry::sway_tune_amp_time.set(gcall_f<entry::sway_param_get_2>(ctx));
        entry::sway_tune_amp_speed.set(gcall_f<entry::sway_param_get_3>(ctx));
        entry::sway_tune_amp_bound.set(gcall_f<entry::sway_param_get_4>(ctx));
        entry::sway_tune_extra.set(gcall_f<entry::sway_extra_get>(ctx));
    }
    gcall<entry::sway_param_set_0>(ctx, entry::sway_tune_phase_time.get());
    gcall<entry::sway_param_set_1>(ctx, entry::sway_tune_phase_speed.get());
    gcall<entry::sway_param_set_2>(ctx, entry::sway_tune_amp_time.get());
    gcall<entry::sway_param_set_3>(ctx, entry::sway_tune_amp_speed.get());
    gcall<entry::sway_param_set_4>(ctx, entry::sway_tune_amp_bound.get());
    gcall<entry::sway_extra_set>(ctx, entry::sway_tune_extra.get());
    entry::sway_tuning_seen.set(entry::sway_tuning_on.get());
}

// The level's start: the switch, then the seven floats, each within [0, the tuning maximum].
GUEST_FUNCTION(vehicle_tunables_register, 0x08A5D1D4) {
    gcall<entry::console_add_bool>(ctx, entry::sway_name_tuning_on, entry::sway_tuning_on.addr, REGISTER_FLAG,
                                   NO_PERMISSIONS);
    for (const TuneVar& v : FLOAT_VARS)
        gcall<entry::console_add_float>(ctx, v.name, v.value, REGISTER_FLAG, NO_PERMISSIONS, 0.0f,
                                        entry::sway_tuning_max.get());
}

// The level's end: the same eight names, each removed by its exact name.
GUEST_FUNCTION(vehicle_tunables_unregister, 0x08A5D31C) {
    gcall<entry::console_remove_variables>(ctx, entry::sway_name_tuning_on, EXACT_NAME);
    for (const TuneVar& v : FLOAT_VARS) gcall<entry::console_remove_variables>(ctx, v.name, EXACT_NAME);
}

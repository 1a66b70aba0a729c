// The frame step every vehicle type runs for its shared vehicle part: the occupant and blend
// animation, the body's rotation while a component drives the vehicle, the steerable base's own
// update (with the banked rotation on for its duration), death, the shared per-frame services,
// the two weapon arrays, the body's gravity following flag word B, and the gauge record. Also
// the late visual step and the per-frame choice whether steering follows a tracked object.
#include <algorithm>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using controllable::control_flags;
using controllable::LOCAL_CONTROL;
using controllable::PLAYER_CONTROLLER;

constexpr VOff remote_pre_step = 24_vb;  // () -> non-zero lets a remote vehicle keep the use bit
constexpr VOff rotation = 312_vb;        // () -> nine floats by rows
constexpr VOff tracked_id = 348_vb;      // () -> object id, 999 none
constexpr VOff dead_step = 672_vb;
constexpr VOff live_step_a = 692_vb;
constexpr VOff live_step_b = 696_vb;

constexpr u16 GROUND_VEHICLE = 0x801E;
constexpr u32 KEEP_BODY = 0x200;             // world-object flags: the body stays on at death
constexpr u32 REFRESH_A = 0x1, REFRESH_B = 0x2, GRAVITY = 0x4;  // flag word B
constexpr u32 B_REFRESHED = 0x40, BOOSTING = 0x10;               // flag word A
constexpr u32 BOOST_SOURCE = 0x1;                                 // flag word C
constexpr u32 TRACKING = controllable::TARGET_IN_VIEW;
constexpr u32 NO_OBJECT = 999;

// What this step makes of a weapon record's flag words and state.
namespace item {
constexpr u32 ALL_FILLED = weapon::COOLDOWN_RUNS;  // of flags
constexpr u32 RESTING = weapon::RELOAD_BLOCKED;    // of flags_b
constexpr i32 ACTIVE_STATE = 2;
}  // namespace item

u16 type_of(u32 self) { return get(controllable::id_base_of(self), oroot::type_id); }
float health_of(u32 self) { return get(controllable::model_base_of(self), mobj::level); }

// The count word is read again before every item; a count past the six slots stops at six.
template <typename Count>
u32 count_of(u32 self, Count f) { return std::min(get(self, f), vehicle::WEAPON_SLOTS); }

// What the survey of an array found, as two bits of one word: kept in two bools, the pair is
// spilled around the calls as two byte stores and read back as one 16-bit load, which waits
// for both stores to land on every use.
struct Survey {
    static constexpr u32 FILLED = 1, RESTING = 2;
    u32 bits = FILLED | RESTING;
    bool all_filled() const { return (bits & FILLED) != 0; }
    bool all_resting() const { return (bits & RESTING) != 0; }
};

template <typename Count>
Survey survey(CpuContext& ctx, u32 self, u32 slots, Count count) {
    Survey s;
    for (u32 i = 0; i < count_of(self, count); ++i) {
        const u32 w = rd32(slots + 4 * i);
        if (w == 0) continue;
        if (gcall<entry::weapon_cooldown_elapsed>(ctx, w) != 0) s.bits &= ~Survey::FILLED;
        const HostRecord r(w);
        if (r.get(weapon::loaded) != 0 || (r.get(weapon::flags_b) & item::RESTING) == 0 ||
            r.get(weapon::state) == item::ACTIVE_STATE)
            s.bits &= ~Survey::RESTING;
    }
    return s;
}

// A resting weapon may still reload: its rest bit, which also holds reloads back, is lifted for
// the call.
void idle(CpuContext& ctx, u32 w) {
    set(w, weapon::flags_b, get(w, weapon::flags_b) & ~item::RESTING);
    gcall<entry::weapon_reload>(ctx, w, 0u);
    set(w, weapon::flags_b, get(w, weapon::flags_b) | item::RESTING);
}

void put_filled(u32 w, bool filled) {
    set(w, weapon::flags, (get(w, weapon::flags) & ~item::ALL_FILLED) | (filled ? item::ALL_FILLED : 0u));
}

bool wants_update(u32 self, u32 w, u32 forced_by) {
    if ((get(self, vehicle::flags_b) & forced_by) != 0) return true;
    const HostRecord r(w);
    return r.get(weapon::counter) != 0 || r.get(weapon::held_countdown) > 0.0f;
}

void weapons_a(CpuContext& ctx, u32 self) {
    const Survey s = survey(ctx, self, self + vehicle::weapons_0, vehicle::weapon_count_0);
    for (u32 i = 0; i < count_of(self, vehicle::weapon_count_0); ++i) {
        const u32 w = rd32(self + vehicle::weapons_0 + 4 * i);
        if (w == 0) continue;
        if (s.all_resting()) {
            idle(ctx, w);
            continue;
        }
        put_filled(w, s.all_filled());
        if ((get(self, control_flags) & (PLAYER_CONTROLLER | LOCAL_CONTROL)) != 0 ||
            gcall_virtual(ctx, self, remote_pre_step) == 0)
            gcall<entry::weapon_release_use>(ctx, w);
        if (wants_update(self, w, REFRESH_A)) {
            gcall<entry::weapon_release_use>(ctx, w);
            gcall<entry::weapon_update>(ctx, w);
        }
        gcall<entry::weapon_state_update>(ctx, w);
    }
}

void weapons_b(CpuContext& ctx, u32 self) {
    const Survey s = survey(ctx, self, self + vehicle::weapons_1, vehicle::weapon_count_1);
    for (u32 i = 0; i < count_of(self, vehicle::weapon_count_1); ++i) {
        const u32 w = rd32(self + vehicle::weapons_1 + 4 * i);
        if (w == 0) continue;
        if (s.all_resting()) {
            idle(ctx, w);
            continue;
        }
        set(w, weapon::flags_b, get(w, weapon::flags_b) | item::RESTING);
        put_filled(w, s.all_filled());
        gcall<entry::weapon_release_use>(ctx, w);
        if (wants_update(self, w, REFRESH_B)) gcall<entry::weapon_update>(ctx, w);
        gcall<entry::weapon_state_update>(ctx, w);
    }
}

void gravity(CpuContext& ctx, u32 self) {
    const u32 body = get(self, world_obj::sim_handle);
    if (body == 0) return;
    const bool wanted = (get(self, vehicle::flags_b) & GRAVITY) != 0;
    const bool on = gcall<entry::simbody_test_flag29>(ctx, body) != 0;
    if (wanted && !on) {
        gcall<entry::simbody_set_flag29>(ctx, body, 1u);
        gcall<entry::simbody_set_float252>(ctx, body, entry::vehicle_gravity_scale.get());
    } else if (!wanted && on) {
        gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    }
}

void frame(CpuContext& ctx, u32 self) {
    gcall<entry::occupant_update>(ctx, self);
    gcall<entry::steer_blend_update>(ctx, self);
    if (gcall<entry::part64_active>(ctx, self) != 0)
        if (const u32 body = gcall<entry::object_sim_handle>(ctx, self))
            gcall<entry::simbody_set_rotation>(ctx, body, gcall_virtual(ctx, self, rotation));

    set(self, vehicle::bank_roll_on, u8{1});
    gcall<entry::controllable_update>(ctx, self);
    set(self, vehicle::bank_roll_on, u8{0});

    if (health_of(self) <= 0.0f) {
        const u32 body = get(self, world_obj::sim_handle);
        if (body != 0 && gcall<entry::simbody_is_disabled>(ctx, body) == 0 && type_of(self) != GROUND_VEHICLE &&
            (get(self, world_obj::flags) & KEEP_BODY) == 0)
            gcall<entry::simbody_set_disabled>(ctx, body, 1u);
        if (health_of(self) <= 0.0f) {
            gcall_virtual(ctx, self, dead_step);
            return;
        }
    }

    gcall<entry::vehicle_chain_occupancy_update>(ctx, self);
    gcall<entry::linked_vehicle_hint>(ctx, self);
    gcall<entry::occupant_update>(ctx, self);
    gcall_virtual(ctx, self, live_step_a);
    gcall_virtual(ctx, self, live_step_b);
    gcall<entry::vehicle_damage_effects_update>(ctx, self);
    gcall<entry::camera_effect_update>(ctx, self);
    if ((get(self, control_flags) & LOCAL_CONTROL) == 0) set(self, vehicle::byte1057, u8{0});
    if (type_of(self) != GROUND_VEHICLE) {
        gcall<entry::vehicle_angles_propagate>(ctx, self);
        gcall<entry::vehicle_angles_store>(ctx, self);
    }

    weapons_a(ctx, self);
    weapons_b(ctx, self);

    if ((get(self, vehicle::flags_b) & REFRESH_B) != 0) set(self, vehicle::flags, get(self, vehicle::flags) | B_REFRESHED);
    gcall<entry::zoom_approach>(ctx, self);
    gravity(ctx, self);
    if ((get(self, vehicle::flags_c) & BOOST_SOURCE) != 0) set(self, vehicle::flags, get(self, vehicle::flags) | BOOSTING);
    gcall<entry::vehicle_drift_damp>(ctx, self);
    gcall<entry::vehicle_target_angles_update>(ctx, self);
    if (const u32 key = get(self, controllable::definition_ref)) {
        const float v = gcall_f<entry::vehicle_speed_mix>(ctx, self);
        gcall<entry::record116_set_value>(ctx, controllable::id_of(self), key, v);
    }
}

void tracking(CpuContext& ctx, u32 self) {
    set(self, control_flags, get(self, control_flags) & ~TRACKING);
    if ((get(self, control_flags) & LOCAL_CONTROL) == 0) return;
    const bool holding = gcall<entry::control_hold_timer_tick>(ctx, self) != 0;
    bool on = false;
    if ((get(self, control_flags) & controllable::TARGET_LOCK) != 0)
        on = (gcall<entry::target_in_view_window>(ctx, self) & 1u) != 0;
    else
        on = !holding && gcall<entry::target_in_aim_cone_b>(ctx, self) != 0;
    set(self, control_flags, (get(self, control_flags) & ~TRACKING) | (on ? TRACKING : 0u));
    if (!on) return;
    const u32 id = gcall_virtual(ctx, self, tracked_id);
    if (id == NO_OBJECT) return;
    const u32 o = gcall<entry::id_table_find_vbase>(ctx, u32{entry::active_object_table}, id, 1u);
    if (o == 0) return;
    set(self, vehicle::target_yaw, 0.0f);
    set(self, vehicle::target_pitch, 0.0f);
    gcall<entry::vehicle_target_angles_to>(ctx, self, o);
}
}  // namespace

// a0 vehicle. Only the return label can be entered: the others carry the vehicle (and, at the
// first, the byte for +930) in registers nothing names.
GUEST_REGION(vehicle_base_update, 0x08A6B4E0, 0x08A6B530, 0x08A6B570, 0x08A6B5A0, 0x08A6B710, 0x08A6B76C, 0x08A6B840, 0x08A6B894, 0x08A6B8A4) {
    using L = vehicle_base_update_label;
    switch (const L at = GUEST_LABEL(vehicle_base_update)) {
    case L::at_08A6B4E0:
        frame(ctx, ctx.a0());
        break;
    case L::at_08A6B5A0:
        break;
    case L::at_08A6B530:
    case L::at_08A6B570:
    case L::at_08A6B710:
    case L::at_08A6B76C:
    case L::at_08A6B840:
    case L::at_08A6B894:
    case L::at_08A6B8A4:
        label_fatal(ctx, at);
    }
}

// a0 vehicle: the steerable base's visual step and nothing more.
GUEST_FUNCTION(vehicle_post_update, 0x08A6C998) { gcall<entry::controllable_post_update>(ctx, ctx.a0()); }

// a0 vehicle. The return label returns; the other three carry the flag word (or the found object)
// with the vehicle in a register nothing names.
GUEST_REGION(vehicle_tracking_step, 0x08A6ED84, 0x08A6EDB4, 0x08A6EDE4, 0x08A6EDF0, 0x08A6EE80) {
    using L = vehicle_tracking_step_label;
    switch (const L at = GUEST_LABEL(vehicle_tracking_step)) {
    case L::at_08A6ED84:
        tracking(ctx, ctx.a0());
        break;
    case L::at_08A6EDB4:
        break;
    case L::at_08A6EDE4:
    case L::at_08A6EDF0:
    case L::at_08A6EE80:
        label_fatal(ctx, at);
    }
}

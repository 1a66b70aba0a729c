// The ground vehicle's frame update: it stays on its host, passes into and out of its wreck,
// moves its turret (from the player's sticks when steered here, by itself while the sweep runs,
// from the turret node when steered elsewhere), poses the turret, keeps the turret sound at the
// vehicle and runs the vehicle base's own steps. Also three small methods of the class: the
// entry test that asks the host first, the control kind while on a host and the owned-object
// question.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/replicated/base/world_object.h"

using namespace gveh;

namespace {
constexpr u32 PROP_RESTORED_MODEL = 0x0035e57du;
constexpr u32 WRECK = 0x8;          // of the replicated flags
constexpr u32 FINISHED = 0x8;       // of vehicle_flags
constexpr float HALF_PI = 1.57079637f;
inline constexpr auto yaw_rate = vehicle::assist_yaw;
inline constexpr auto pitch_rate = vehicle::assist_pitch;

float dt() { return entry::game_delta.get(); }
float clock() { return entry::real_time.get(); }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
bool linked(CpuContext& ctx, u32 self) { return gcall<entry::host_link_active>(ctx, self) != 0; }
bool owns_no_object(u32 self) { return get(self + MODEL_AT, mobj::attach_id) == OBJECT_ID_NONE; }
bool takes_over(CpuContext& ctx, u32 self) {
    return entry::draw_override.get() != 0 && gcall_virtual_at(ctx, self, entry::world_object_override_update_slot.get()) != 0;
}
bool active(CpuContext& ctx, u32 self) { return gcall_virtual_at(ctx, self, entry::entity_active_slot.get()) != 0; }
void set_bit(u32 self, u32 bit, bool on) {
    const u32 f = get(self, turret_flags);
    set(self, turret_flags, on ? f | bit : f & ~bit);
}

void host_attach(CpuContext& ctx, u32 self) {
    if (!linked(ctx, self) || !owns_no_object(self)) return;
    const u32 host = turret_host(ctx, self);
    if (host == 0) return;
    const u32 point = get(self, host_point);
    const u32 r = point < HOST_POINT_COUNT ? host_point_name(ctx, host, point) : 0u;
    gcall_virtual(ctx, self + MODEL_AT, mobj::vslot::attach, get(self, host_id), r, 0u, clock());
}

void restore(CpuContext& ctx, u32 self) {
    set(self, vehicle_flags, get(self, vehicle_flags) & ~FINISHED);
    const u32 def = gcall<entry::ref_resolve>(ctx, self + REPLICATED_AT);
    gcall<entry::vehicle_model_replace>(ctx, self, gcall<entry::param_get_ref>(ctx, def, PROP_RESTORED_MODEL, 0u));
    gcall<entry::turret_models_setup>(ctx, self);
    gcall<entry::turret_sound_start>(ctx, self);
    gcall<entry::turret_sound2_start>(ctx, self);
}

void wreck_passage(CpuContext& ctx, u32 self) {
    const bool mirrored = (get(self, turret_flags) & WRECK_MIRROR) != 0;
    const bool wreck = (get(self, vehicle::flags_c) & WRECK) != 0;
    if (mirrored && !wreck) {
        set_bit(self, WRECK_MIRROR, false);
        gcall<entry::vehicle_restore>(ctx, self);
        gcall<entry::turret_pose_pass>(ctx, self, 1u);
    } else if (!mirrored && wreck) {
        set_bit(self, WRECK_MIRROR, true);
        gcall<entry::vehicle_entity_destroyed>(ctx, self);
    }
}

// `v` held within the two limits unless they are equal (a NaN pair is unequal); true when held.
bool held(float& v, float lo, float hi) {
    if (lo == hi) return false;
    bool moved = false;
    if (lo > v) v = lo, moved = true;
    if (hi < v) v = hi, moved = true;
    return moved;
}

void normalise(u32 self) {
    const float pmin = get(self, turret_pitch_min), pmax = get(self, turret_pitch_max);
    if (!primary_pitch_active(get(self, turret_mode))) {
        wrap_triple(turret_pitch_alt.at(self));
        float p = get(self, turret_pitch_alt);
        if (held(p, pmin, pmax)) set(self, pitch_rate, 0.0f);
        set(self, turret_pitch_alt, p);
    } else {
        wrap_triple(turret_pitch.at(self));
        float p = get(self, turret_pitch);
        held(p, pmin, pmax);
        set(self, turret_pitch, p);
    }
    wrap_triple(turret_pitch.at(self));
    float y = get(self, turret_yaw);
    if (held(y, get(self, turret_yaw_min), get(self, turret_yaw_max))) set(self, yaw_rate, 0.0f);
    set(self, turret_yaw, y);
}

void sway_apply(CpuContext& ctx, u32 self) {
    gcall<entry::turret_sway_update>(ctx, self);
    const u32 p = active_pitch_at(self);
    const float sp = get(self, sway_pitch), sy = get(self, sway_yaw);
    wrf(p, rdf(p) - get(self, sway_pitch_applied));
    set(self, turret_yaw, get(self, turret_yaw) - get(self, sway_yaw_applied));
    set(self, sway_pitch_applied, sp);
    set(self, sway_yaw_applied, sy);
    wrf(p, rdf(p) + sp);
    set(self, turret_yaw, get(self, turret_yaw) + sy);
}

void node_refresh(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 8);
    gcall<entry::turret_get_angles>(ctx, self, frame.at(0), frame.at(4));
    gcall<entry::turret_node_orient>(ctx, self, rdf(frame.at(0)), rdf(frame.at(4)), clock());
}

// The first two angles of the game's rotation rule read back from the turret node.
void angles_from_node(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), identity_rotation());
    gcall<entry::transform_node_eval_rotation>(ctx, get(self, turret_node), frame.at(0));
    const Mat3 m = mat3_at(frame.at(0));
    const float s = m.m[5];
    float x = 0.0f, y = 0.0f;
    if (s > -1.0f && s < 1.0f) {
        x = std::asin(-s);
        y = std::atan2(m.m[2], m.m[8]);
    } else if (s >= 1.0f) {
        x = -HALF_PI;
    } else if (s <= -1.0f) {
        x = HALF_PI;
    }
    gcall<entry::turret_set_angles>(ctx, self, x, y);
}

void yaw_step(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_axis_step_a>(ctx, self);
    set(self, turret_yaw, get(self, turret_yaw) + get(self, yaw_rate) * dt());
}
void pitch_step(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_axis_step_b>(ctx, self);
    const u32 p = active_pitch_at(self);
    wrf(p, rdf(p) + get(self, pitch_rate) * dt());
}

void frame_update(CpuContext& ctx, u32 self) {
    // The controlling player's view becomes current first, as every vehicle's frame begins.
    gcall<entry::control_view_select>(ctx, self);
    gcall<entry::vehicle_host_attach>(ctx, self);
    wreck_passage(ctx, self);
    if ((get(self, turret_flags) & YAW_MODE_CHOSEN) == 0) gcall<entry::yaw_mode_choose>(ctx, self);
    if ((get(self, turret_flags) & SWEEP_ON) != 0) {
        if (!takes_over(ctx, self)) gcall<entry::turret_sweep_step>(ctx, self);
    } else if (!local(self)) {
        gcall<entry::turret_angles_from_node>(ctx, self);
    }
    if (entry::draw_override.get() == 0 && local(self)) {
        gcall<entry::turret_yaw_step>(ctx, self);
        gcall<entry::turret_pitch_step>(ctx, self);
        if ((get(self, turret_flags) & TUNABLE_BIT7) != 0) gcall<entry::turret_sway_apply>(ctx, self);
        gcall<entry::turret_angles_normalise>(ctx, self);
        gcall<entry::turret_node_refresh>(ctx, self);
    }
    const bool force = (get(self, turret_flags) & WAS_ACTIVE) == 0 && active(ctx, self);
    gcall<entry::turret_pose_pass>(ctx, self, force ? 1u : 0u);
    // Every vehicle type's frame runs this shared step here: it settles whether a tracked object
    // leads the turning this frame.
    gcall<entry::vehicle_tracking_step>(ctx, self);
    gcall<entry::turret_sound_follow>(ctx, self);
    if (!active(ctx, self)) {
        set(self, yaw_rate, 0.0f);
        set(self, pitch_rate, 0.0f);
    }
    set_bit(self, WAS_ACTIVE, (gcall_virtual_at(ctx, self, entry::entity_active_slot.get()) & 1u) != 0);
    gcall<entry::vehicle_base_update>(ctx, self);
}

bool accepts(CpuContext& ctx, u32 self, u32 entity) {
    if (linked(ctx, self)) {
        const u32 host = turret_host(ctx, self);
        if (host == 0 || gcall<entry::host_accepts_entity>(ctx, host, entity) != 1) return false;
    }
    return gcall<entry::vehicle_accepts_entity>(ctx, self, entity) != 0;
}
}  // namespace

// a0 ground vehicle: one frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_frame_update) { frame_update(ctx, ctx.a0()); }
// a0 ground vehicle: hung on its host's named point when it follows a host and hangs nowhere.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_host_attach) { host_attach(ctx, ctx.a0()); }
// a0 ground vehicle, a1 entity; v0 1 when the entity may get in (while on a host, only when the
// host would take it too).
GUEST_FUNCTION_ENTRY_UNKNOWN(ground_vehicle_accepts_entity) { ctx.v0() = accepts(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 ground vehicle; v0 0 standing alone, else the vehicle base's control kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_host_control_kind) {
    const u32 self = ctx.a0();
    ctx.v0() = linked(ctx, self) ? gcall<entry::vehicle_control_state>(ctx, self) : 0u;
}
// a0 ground vehicle; v0 the chain's answer while its model part hangs on nothing, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_owned_object_query) {
    const u32 self = ctx.a0();
    ctx.v0() = owns_no_object(self) ? gcall<entry::vehicle_chain_local>(ctx, self) : 0u;
}
// a0 ground vehicle: the angles wrapped and held within the limits (a held alternate pitch or
// yaw stops its rate).
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_angles_normalise) { normalise(ctx.a0()); }
// a0 ground vehicle: the turret angles read back from the turret node.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_angles_from_node) { angles_from_node(ctx, ctx.a0()); }
// a0 ground vehicle: the angles carry the latest sway offsets instead of the last ones.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sway_apply) { sway_apply(ctx, ctx.a0()); }
// a0 ground vehicle: the turret node takes the current angles.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_node_refresh) { node_refresh(ctx, ctx.a0()); }
// a0 ground vehicle: the yaw (the active pitch) turns by its rate for this frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_yaw_step) { yaw_step(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_pitch_step) { pitch_step(ctx, ctx.a0()); }
// a0 ground vehicle: out of its wreck, with its restored model, turret parts and sounds.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_restore) { restore(ctx, ctx.a0()); }

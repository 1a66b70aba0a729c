// The ground vehicle's turret pose: once a frame the turret angles and the mount rotation turn
// the mount node and the two turret parts, but only when one of them moved since the last pass.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"

using namespace gveh;

namespace {
// Every element of a within the tolerance of b's (the first that is not ends the test).
bool mat3_nearly_equal(const Mat3& a, const Mat3& b, float tolerance) {
    for (u32 i = 0; i < 9; ++i)
        if (!(std::fabs(a.m[i] - b.m[i]) < tolerance)) return false;
    return true;
}

u32 model_instance(u32 self) { return mobj::instance_of(self + MODEL_AT); }
u32 mount_node(u32 self) { return get(self + MODEL_AT, mobj::attach_node); }

void set_rotation(CpuContext& ctx, u32 node, const Mat3& m) {
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), m);
    gcall<entry::animnode_set_rotation>(ctx, node, frame.at(0));
}

Mat3 mount(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), identity_rotation());
    gcall<entry::vehicle_transform_get>(ctx, self, frame.at(0));
    return mat3_at(frame.at(0));
}

// The world rotation of `node` (the identity where it has no owner to ask).
Mat3 node_world_rotation(CpuContext& ctx, u32 node) {
    GuestFrame frame(ctx, 48);
    vec3_put(frame.at(0), vec3_at(entry::vec3_zero));
    mat3_put(frame.at(12), identity_rotation());
    gcall<entry::animnode_get_world_transform>(ctx, node, frame.at(0), frame.at(12));
    return mat3_at(frame.at(12));
}

void pose_mount_node(CpuContext& ctx, u32 self) {
    const u32 n = mount_node(self);
    if (n == 0) return;
    const Mat3 e = triple_rotation(turret_pitch.at(self));
    const u32 host = turret_host(ctx, self);
    if (host == 0) return;
    GuestFrame frame(ctx, 48);
    // A point number past the eight queries nothing: the turret then takes the plain identity.
    mat3_put(frame.at(12), identity_rotation());
    if (const u32 point = get(self, host_point); point < HOST_POINT_COUNT) {
        const u32 name = host_point_name(ctx, host, point);
        gcall<entry::modelcomp_query_bone>(ctx, controllable::model_base_of(host) + mobj::model, name, frame.at(0), frame.at(12), 1u, -1);
    }
    set_rotation(ctx, n, mat3_mul(mat3_at(frame.at(12)), e));
}

void pose_part_a_on_mount(CpuContext& ctx, u32 self) {
    const u32 inst = model_instance(self);
    if (inst == 0) return;
    const u32 a = gcall<entry::model_instance_find_child>(ctx, inst, PART_A_KEY);
    if (a == 0) return;
    const u32 n = mount_node(self);
    if (n == 0) return;
    const Mat3 w = node_world_rotation(ctx, n);
    set_rotation(ctx, a, mat3_mul(w, triple_rotation(turret_pitch_alt.at(self))));
}

void pose_part_b(CpuContext& ctx, u32 self) {
    const u32 inst = model_instance(self);
    if (inst == 0) return;
    const u32 b = gcall<entry::model_instance_find_child>(ctx, inst, PART_B_KEY);
    if (b == 0) return;
    const Mat3 e = triple_rotation(turret_pitch.at(self));
    set_rotation(ctx, b, mat3_mul(mount(ctx, self), e));
    const u32 host = turret_host(ctx, self);
    if (host != 0 && (get(host, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0)
        set_rotation(ctx, b, mat3_mul(mat3_at(host + vehicle::orientation), e));
}

void pose_part_a_on_b(CpuContext& ctx, u32 self) {
    const u32 inst = model_instance(self);
    if (inst == 0) return;
    const u32 a = gcall<entry::model_instance_find_child>(ctx, inst, PART_A_KEY);
    const u32 b = gcall<entry::model_instance_find_child>(ctx, inst, PART_B_KEY);
    if (b == 0 || a == 0) return;
    const Mat3 w = node_world_rotation(ctx, b);
    set_rotation(ctx, a, mat3_mul(w, triple_rotation(turret_pitch_alt.at(self))));
}

void pose_pass(CpuContext& ctx, u32 self, bool force) {
    const Mat3 m = mount(ctx, self);
    const u32 gun = self + gun_angles_applied, tur = self + turret_angles_applied;
    if (!force && get(self, turret_pitch_alt) == rdf(gun) && get(self, turret_yaw_alt) == rdf(gun + 4) &&
        get(self, turret_pitch) == rdf(tur) && get(self, turret_yaw) == rdf(tur + 4) &&
        mat3_nearly_equal(m, mat3_at(self + base_rotation_applied), entry::turret_pose_tolerance.get()))
        return;
    gcall<entry::controllable_model_pose>(ctx, self);
    const bool a_held = (get(self, vehicle_flags) & PART_A_HELD) != 0;
    switch (get(self, turret_mode)) {
    case MODE_NONE: gcall<entry::turret_pose_mount_node>(ctx, self); break;
    case MODE_A:
        gcall<entry::turret_pose_mount_node>(ctx, self);
        if (!a_held) gcall<entry::turret_pose_part_a_on_mount>(ctx, self);
        break;
    case MODE_B: gcall<entry::turret_pose_part_b>(ctx, self); break;
    case MODE_BOTH:
        gcall<entry::turret_pose_part_b>(ctx, self);
        if (!a_held) gcall<entry::turret_pose_part_a_on_b>(ctx, self);
        break;
    default: break;
    }
    wrf(gun, get(self, turret_pitch_alt));
    wrf(gun + 4, get(self, turret_yaw_alt));
    wrf(tur, get(self, turret_pitch));
    wrf(tur + 4, get(self, turret_yaw));
    gcall<entry::vehicle_transform_get>(ctx, self, self + base_rotation_applied);
}
}  // namespace

// a0 ground vehicle, a1 force byte: the turret nodes posed when anything moved (always when
// forced); what was applied is kept for the next frame's test.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_pose_pass) { pose_pass(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 ground vehicle: the mount node turned to the host point's rotation and the primary triple.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_pose_mount_node) { pose_mount_node(ctx, ctx.a0()); }
// a0 ground vehicle: part A turned from the mount node's world rotation by the alternate triple.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_pose_part_a_on_mount) { pose_part_a_on_mount(ctx, ctx.a0()); }
// a0 ground vehicle: part B turned from the mount (or a locally steered host's orientation).
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_pose_part_b) { pose_part_b(ctx, ctx.a0()); }
// a0 ground vehicle: part A turned from part B's world rotation by the alternate triple.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_pose_part_a_on_b) { pose_part_a_on_b(ctx, ctx.a0()); }

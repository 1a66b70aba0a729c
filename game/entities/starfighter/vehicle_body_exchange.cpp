// The vehicle's cached pose and its simulation body: the cache (world position, velocity in the
// vehicle's own frame, rotation by rows with world = R local) is refreshed from the body before
// the vehicle steps and written back after. Turning the cached frame by a matrix keeps the
// vehicle's motion in the world as it was.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/math/transform.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"

namespace {
using vehicle::local_velocity;
using vehicle::orientation;
using vehicle::position_copy;
constexpr VOff world_velocity = 368_vb;  // (three-float buffer)

float el(const Mat3& m, u32 r, u32 c) { return m.m[3 * r + c]; }

// R v, each component summed in index order.
Vec3 apply(const Mat3& r, Vec3 v) {
    return {el(r, 0, 0) * v.x + el(r, 0, 1) * v.y + el(r, 0, 2) * v.z, el(r, 1, 0) * v.x + el(r, 1, 1) * v.y + el(r, 1, 2) * v.z,
            el(r, 2, 0) * v.x + el(r, 2, 1) * v.y + el(r, 2, 2) * v.z};
}
// R^T w.
Vec3 apply_transposed(const Mat3& r, Vec3 w) {
    return {el(r, 0, 0) * w.x + el(r, 1, 0) * w.y + el(r, 2, 0) * w.z, el(r, 0, 1) * w.x + el(r, 1, 1) * w.y + el(r, 2, 1) * w.z,
            el(r, 0, 2) * w.x + el(r, 1, 2) * w.y + el(r, 2, 2) * w.z};
}

bool has_body(u32 self) { return get(self, world_obj::sim_handle) != 0; }

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

void pull_pose(CpuContext& ctx, u32 self) {
    copy_words(self + position_copy, gcall_virtual(ctx, self, controllable::vslot::position), 3);
    copy_words(self + orientation, gcall_virtual(ctx, self, controllable::vslot::rotation), 9);
}

// The frame turns by m: the velocity is re-expressed in the turned frame, the rotation becomes R m.
void rotate(u32 self, const Mat3& m) {
    vec3_put(self + local_velocity, apply_transposed(m, vec3_at(self + local_velocity)));
    const Mat3 r = mat3_at(self + orientation);
    Mat3 n;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) n.m[3 * i + j] = el(r, i, 0) * el(m, 0, j) + el(r, i, 1) * el(m, 1, j) + el(r, i, 2) * el(m, 2, j);
    mat3_put(self + orientation, n);
}
}  // namespace

// a0 vehicle: position and rotation from the body. The region's third address is the frame turn
// (a0 vehicle, a1 nine floats), reached through the class tables.
GUEST_REGION(vehicle_body_pull_pose, 0x08A6CD3C, 0x08A6CD54, 0x08A6CDF0) {
    using L = vehicle_body_pull_pose_label;
    switch (GUEST_LABEL(vehicle_body_pull_pose)) {
    case L::at_08A6CD3C:
        if (has_body(ctx.a0())) pull_pose(ctx, ctx.a0());
        break;
    case L::at_08A6CD54:  // the return
        break;
    case L::at_08A6CDF0:
        rotate(ctx.a0(), mat3_at(ctx.a1()));
        break;
    }
}

// a0 vehicle: the pose and the velocity, brought into the vehicle's frame.
GUEST_REGION(vehicle_body_pull_transform, 0x08A6CAD0, 0x08A6CAEC) {
    using L = vehicle_body_pull_transform_label;
    switch (GUEST_LABEL(vehicle_body_pull_transform)) {
    case L::at_08A6CAD0: {
        const u32 self = ctx.a0();
        if (!has_body(self)) break;
        pull_pose(ctx, self);
        GuestFrame frame(ctx, 16);
        gcall_virtual(ctx, self, world_velocity, frame.at(0));
        vec3_put(self + local_velocity, apply_transposed(mat3_at(self + orientation), vec3_at(frame.at(0))));
        break;
    }
    case L::at_08A6CAEC:  // the return
        break;
    }
}

// a0 vehicle: the cached rotation and the velocity, turned into the world, go to the body.
GUEST_REGION(vehicle_body_push_transform, 0x08A6C9B4, 0x08A6C9E0) {
    using L = vehicle_body_push_transform_label;
    switch (GUEST_LABEL(vehicle_body_push_transform)) {
    case L::at_08A6C9B4: {
        const u32 self = ctx.a0(), body = get(self, world_obj::sim_handle);
        if (body == 0) break;
        gcall<entry::simbody_set_rotation>(ctx, body, self + orientation);
        // The body's velocity setter, in its host form: the vector needs no stack words.
        simbody_ops::set_velocity(body, apply(mat3_at(self + orientation), vec3_at(self + local_velocity)));
        break;
    }
    case L::at_08A6C9E0:  // the return
        break;
    }
}

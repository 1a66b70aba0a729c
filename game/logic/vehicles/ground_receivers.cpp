// The receivers of the vehicles that drive on the ground: the ground receiver (a speed that
// follows the nodes' desired speed, a heading the nodes set, speeds from the definition) and
// the second vehicle type's receiver on top of it, which each frame yaws its vehicle toward the
// heading at a limited rate and hands it its speed along its forward axis.
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/models/entries.h"

namespace {
using namespace ground_receiver;

constexpr u32 NO_ID = 999;
constexpr u32 ROLE_WORD = 256;
constexpr u32 PROP_SPEED_CAP = 0x584780A7u, PROP_SPEED_B = 0x8FBF2335u, PROP_ACCEL = 0xBF8F289Du;
constexpr u32 ROLE_FAST_A = 0xB391260Cu, ROLE_FAST_B = 0xE11220EAu, ROLE_PLAIN_A = 0x101B8A0Du, ROLE_PLAIN_B = 0x4523135Eu;
constexpr i32 KIND_FAST = 1056, KIND_PLAIN = 1055;

bool read_float(CpuContext& ctx, u32 table, u32 key, float& out) { return receiver_table_float(ctx, table, key, out); }

float at_least(float v, float lo) { return v < lo ? lo : v; }

float vehicle_b_step(u32 r, float e, float dt) {
    const float g = entry::vehicle_b_turn_gain.get() * e;
    const float least = entry::vehicle_b_turn_min_step.get();
    float step = std::fabs(g) > least ? std::fabs(g) : least;
    if (g < 0.0f) step = -step;
    const float l = get(r, vehicle_b_receiver::turn_rate) * dt;
    return step < -l ? -l : step > l ? l : step;
}

bool vehicle_b_turn(CpuContext& ctx, u32 r, u32 heading_at, float dt) {
    const u32 o = get(r, receiver_c::owner);
    const Mat3 now = owner_rotation(ctx, o);
    const Vec3 f = vec3_unit_or_zero(Vec3{now.m[2], 0.0f, now.m[8]});
    const Vec3 h = vec3_at(heading_at);
    const Vec3 d = length_sq(h) != 0.0f ? vec3_unit_or_zero(h) : Vec3{0.0f, entry::vehicle_b_zero_heading_y.get(), 0.0f};
    const Vec3 right = cross3(f, Vec3{0.0f, -1.0f, 0.0f});
    const float s = dot3(right, d), c = dot3(f, d);
    const float k = entry::vehicle_b_turn_aim.get();
    const float e = s > 0.0f ? k - c : c - k;
    if (std::fabs(e) < entry::vehicle_b_turn_band.get()) return true;
    const float step = vehicle_b_step(r, e, dt);
    if (entry::vehicle_b_turn_made.get() == 0) {
        mat3_put(entry::vehicle_b_turn_rotation, mat3_at(entry::mat3_identity));
        entry::vehicle_b_turn_made.set(1);
    }
    const Mat3 y = rotation_of_angles(Angles{0.0f, step, 0.0f});
    mat3_put(entry::vehicle_b_turn_rotation, y);
    GuestFrame frame(ctx, 36);
    mat3_put(frame.base(), mat3_mul(now, y));
    gcall_virtual(ctx, o, receiver_c::OWNER_SET_ROTATION, frame.base());
    return false;
}

void vehicle_b_update(CpuContext& ctx, u32 r, float dt) {
    gcall<entry::msg_receiver_update>(ctx, r, dt);
    if ((get(r, msg_receiver::flags) & (msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED)) != msg_receiver::FLAG_RUNNING) return;
    if (length_sq(vec3_at(r + heading)) > 0.0f) gcall_virtual(ctx, r, TURN_TOWARD, r + heading, dt);
    const float a = get(r, acceleration) * dt;
    float gap = get(r, desired_speed) - get(r, speed);
    gap = gap < -a ? -a : gap > a ? a : gap;
    set(r, speed, get(r, speed) + gap);
    const u32 o = get(r, receiver_c::owner);
    const Vec3 forward = mat3_forward(owner_rotation(ctx, o));
    owner_move(ctx, o, forward * get(r, speed));
}
}  // namespace

// a0 receiver, a1 owner: the base, the image's speeds, no heading, and a silent sensor set.
GUEST_REGION(ground_receiver_ctor, 0x089B7F1C, 0x089B7FA0) {
    using L = ground_receiver_ctor_label;
    switch (const L at = GUEST_LABEL(ground_receiver_ctor)) {
    case L::at_089B7F1C: {
        const u32 r = ctx.a0();
        gcall<entry::receiver_c_ctor>(ctx, r, ctx.a1());
        set(r, speed, 0.0f);
        set(r, desired_speed, 0.0f);
        set(r, speed_cap, entry::ground_speed_cap_default.get());
        set(r, speed_b, entry::ground_speed_b_default.get());
        set(r, acceleration, entry::ground_accel_default.get());
        vec3_put(r + heading, image_vec3(entry::vec3_zero));
        set(r, msg_receiver::vtable, u32{entry::ground_receiver_vtable});
        set(r, ground_id, NO_ID);
        if (const u32 s = get(r, logic_receiver::sensor_set)) set(s, receiver_c_set::enabled, u8{0});
        break;
    }
    case L::at_089B7FA0:  // inside the construction: the receiver's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 property table: the base's load, then the speeds (each at least the image's
// floor) and the acceleration the definition names.
GUEST_FUNCTION(ground_receiver_load, 0x089B7FC0) {
    const u32 r = ctx.a0(), table = ctx.a1();
    gcall<entry::receiver_c_load>(ctx, r, table);
    float v = 0.0f;
    if (read_float(ctx, table, PROP_SPEED_CAP, v)) set(r, speed_cap, at_least(v, entry::ground_speed_cap_min.get()));
    if (read_float(ctx, table, PROP_SPEED_B, v)) set(r, speed_b, at_least(v, entry::ground_speed_b_min.get()));
    if (read_float(ctx, table, PROP_ACCEL, v)) set(r, acceleration, v);
}

// a0 receiver, a1 owner.
GUEST_FUNCTION(vehicle_b_receiver_ctor, 0x089B845C) {
    const u32 r = ctx.a0();
    gcall<entry::ground_receiver_ctor>(ctx, r, ctx.a1());
    set(r, vehicle_b_receiver::turn_rate, entry::vehicle_b_turn_rate_default.get());
    set(r, msg_receiver::vtable, u32{entry::vehicle_b_receiver_vtable});
}

// a0 receiver, f12 dt: the nodes; while running, the turn toward the heading, the speed ramp and
// the movement vector.
GUEST_REGION(vehicle_b_receiver_update, 0x089B8498, 0x089B84CC, 0x089B8520) {
    using L = vehicle_b_receiver_update_label;
    switch (const L at = GUEST_LABEL(vehicle_b_receiver_update)) {
    case L::at_089B8498:
        vehicle_b_update(ctx, ctx.a0(), ctx.getf(12));
        break;
    case L::at_089B84CC:  // after the nodes and after the turn: dt's register is not known
    case L::at_089B8520:
        label_fatal(ctx, at);
    }
}

// a0 receiver: on an empty stack, the first node the owner's role asks for.
GUEST_REGION(vehicle_b_receiver_start_by_role, 0x089B85EC, 0x089B8664, 0x089B866C) {
    using L = vehicle_b_receiver_start_by_role_label;
    switch (const L at = GUEST_LABEL(vehicle_b_receiver_start_by_role)) {
    case L::at_089B85EC: {
        const u32 r = ctx.a0();
        if (get(r, msg_receiver::stack_top) != 0) break;
        const u32 role = rd32(get(r, receiver_c::owner) + ROLE_WORD);
        if (role == ROLE_FAST_A || role == ROLE_FAST_B) {
            set(r, vehicle_b_receiver::turn_rate, entry::vehicle_b_turn_rate_role.get());
            gcall<entry::msg_receiver_push>(ctx, r, (u32)KIND_FAST, 0u);
        } else if (role == ROLE_PLAIN_A || role == ROLE_PLAIN_B) {
            gcall<entry::msg_receiver_push>(ctx, r, (u32)KIND_PLAIN, 0u);
        }
        break;
    }
    case L::at_089B8664:  // between the role tests and the pushes: the receiver's register is not known
    case L::at_089B866C:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 heading, f12 dt; v0 = 1 when the vehicle already faces the heading.
GUEST_REGION(vehicle_b_turn_toward, 0x089B868C, 0x089B88E8) {
    using L = vehicle_b_turn_toward_label;
    switch (const L at = GUEST_LABEL(vehicle_b_turn_toward)) {
    case L::at_089B868C:
        ctx.v0() = vehicle_b_turn(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)) ? 1u : 0u;
        break;
    case L::at_089B88E8:  // after the rotation is built: the owner's register is not known
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(ground_receiver_statics, 0x089B837C, 0x089B843C, -) {
    if (!construct) return;
    store_scaled_colours(entry::ground_colours, entry::ground_colour_scale);
}

GUEST_STATIC_INIT(vehicle_b_receiver_statics, 0x089B8CD8, 0x089B8D98, -) {
    if (!construct) return;
    store_scaled_colours(entry::vehicle_b_colours, entry::vehicle_b_colour_scale);
}

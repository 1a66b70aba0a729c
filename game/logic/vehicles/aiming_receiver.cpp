// The ground vehicle's aiming receiver: its nodes name a world direction, and each frame it
// turns the vehicle's two aim angles (kept in the class-side owner, relative to the vehicle)
// toward it at a fixed rate, inside the pitch limits and the optional yaw limits of the
// vehicle's definition. It answers the nodes where the weapon fires from and where it points.
#include "game/engine/engine.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace vehicle_receiver;

constexpr u32 NO_ID = 999;
constexpr i32 KIND_AIM = 1058;
constexpr u32 PROP_PITCH_MIN = 0x3C89DD48u, PROP_PITCH_MAX = 0x0E7EC6DAu, PROP_YAW_MIN = 0x3C89DD49u, PROP_YAW_MAX = 0x0E7EC6DBu;

u32 owner_of(u32 r) { return get(r, receiver_c::owner); }

// The ground-vehicle entity under the receiver's owner id, or 0.
u32 entity_of(CpuContext& ctx, u32 r) {
    const u32 id = get(r, msg_receiver::owner_id);
    if (id == NO_ID) return 0;
    return gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, id, 1u);
}

// The entity's rotation, from the identity when the entity leaves words unset.
Mat3 entity_transform(CpuContext& ctx, u32 entity) {
    GuestFrame frame(ctx, 36);
    mat3_put(frame.base(), mat3_at(entry::mat3_identity));
    gcall<entry::vehicle_transform_get>(ctx, entity, frame.base());
    return mat3_at(frame.base());
}

float wrap(float e) {
    if (e > entry::aim_wrap_above.get()) return e - entry::aim_wrap_turn.get();
    if (e < entry::aim_wrap_below.get()) return e + entry::aim_wrap_turn.get();
    return e;
}
float clamp(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

void aim(CpuContext& ctx, u32 r, u32 direction, float dt) {
    const u32 o = owner_of(r);
    Vec3 d = vec3_at(direction);
    if (const u32 entity = entity_of(ctx, r)) {
        const Mat3 t = entity_transform(ctx, entity);
        d = mat3_apply_transposed(t, d);
    }
    Angles want;
    {
        GuestFrame frame(ctx, 48);
        vec3_put(frame.at(36), d);
        gcall<entry::basis_from_direction>(ctx, frame.base(), frame.at(36));
        want = angles_of_rotation(mat3_at(frame.base()));
    }
    const float cur_pitch = get(o, vehicle_owner::aim_pitch);
    const float cur_yaw = wrap(get(o, vehicle_owner::aim_yaw));
    const float l = entry::aim_rate.get() * dt;
    const float e_pitch = clamp(wrap(want.pitch - cur_pitch), -l, l);
    const float e_yaw = clamp(wrap(want.yaw - cur_yaw), -l, l);
    float pitch = cur_pitch + e_pitch;
    if (pitch < get(r, pitch_min)) pitch = get(r, pitch_min);
    if (pitch > get(r, pitch_max)) pitch = get(r, pitch_max);
    float yaw = cur_yaw + e_yaw;
    if ((get(r, aim_flags) & YAW_LIMITS) != 0) {
        if (yaw < get(r, yaw_min)) yaw = get(r, yaw_min);
        if (yaw > get(r, yaw_max)) yaw = get(r, yaw_max);
    }
    set(o, vehicle_owner::aim_pitch, pitch);
    set(o, vehicle_owner::aim_yaw, yaw);
}

bool read_float(CpuContext& ctx, u32 table, u32 key, float& out) { return receiver_table_float(ctx, table, key, out); }
}  // namespace

// a0 receiver, a1 owner.
GUEST_REGION(vehicle_receiver_ctor, 0x089B8DB8, 0x089B8E44) {
    using L = vehicle_receiver_ctor_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_ctor)) {
    case L::at_089B8DB8: {
        const u32 r = ctx.a0();
        gcall<entry::receiver_c_ctor>(ctx, r, ctx.a1());
        set(r, aim_pitch, 0.0f);
        set(r, aim_yaw, 0.0f);
        set(r, pitch_min, entry::aim_pitch_min_default.get());
        set(r, pitch_max, entry::aim_pitch_max_default.get());
        set(r, yaw_min, entry::aim_yaw_min_default.get());
        set(r, yaw_max, entry::aim_yaw_max_default.get());
        vec3_put(r + aim_direction, image_vec3(entry::vec3_zero));
        set(r, msg_receiver::vtable, u32{entry::vehicle_receiver_vtable});
        set(r, aim_flags, 0u);
        if (const u32 s = get(r, logic_receiver::sensor_set)) set(s, receiver_c_set::enabled, u8{0});
        break;
    }
    case L::at_089B8E44:  // inside the construction: the receiver's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver: the base's start; the owner's take-over flag when the receiver asks for it.
GUEST_REGION(vehicle_receiver_start, 0x089B8E64, 0x089B8E88) {
    using L = vehicle_receiver_start_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_start)) {
    case L::at_089B8E64: {
        const u32 r = ctx.a0();
        gcall<entry::receiver_c_start>(ctx, r);
        if ((get(r, aim_flags) & TAKE_OVER) != 0) {
            const u32 o = owner_of(r);
            set(o, vehicle_owner::flags, get(o, vehicle_owner::flags) | vehicle_owner::AIM_TAKEN);
        }
        break;
    }
    case L::at_089B8E88:  // inside the start: the receiver's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver: the owner's flag cleared (unless kept), the aim angles back to the entity's own,
// then the base's stop.
GUEST_REGION(vehicle_receiver_stop, 0x089B8EB0, 0x089B8ED4, 0x089B8F48) {
    using L = vehicle_receiver_stop_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_stop)) {
    case L::at_089B8EB0: {
        const u32 r = ctx.a0(), o = owner_of(r);
        if ((get(r, aim_flags) & (TAKE_OVER | KEEP_FLAG)) == TAKE_OVER)
            set(o, vehicle_owner::flags, get(o, vehicle_owner::flags) & ~vehicle_owner::AIM_TAKEN);
        if (const u32 entity = entity_of(ctx, r)) {
            set(r, aim_pitch, gcall_f<entry::vehicle_aim_pitch_get>(ctx, entity));
            set(r, aim_yaw, gcall_f<entry::vehicle_aim_yaw_get>(ctx, entity));
            set(o, vehicle_owner::aim_pitch, get(r, aim_pitch));
            set(o, vehicle_owner::aim_yaw, get(r, aim_yaw));
        }
        gcall<entry::receiver_c_stop>(ctx, r);
        break;
    }
    case L::at_089B8ED4:  // inside the stop: the receiver's register is not known
    case L::at_089B8F48:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 property table: the base's load, the four limits, and whether yaw is limited.
GUEST_FUNCTION(vehicle_receiver_load, 0x089B8FD0) {
    const u32 r = ctx.a0(), table = ctx.a1();
    gcall<entry::receiver_c_load>(ctx, r, table);
    const float k = entry::aim_limit_scale.get();
    float v = 0.0f;
    if (read_float(ctx, table, PROP_PITCH_MIN, v)) set(r, pitch_min, v * k);
    if (read_float(ctx, table, PROP_PITCH_MAX, v)) set(r, pitch_max, v * k);
    if (read_float(ctx, table, PROP_YAW_MIN, v)) set(r, yaw_min, v * k);
    if (read_float(ctx, table, PROP_YAW_MAX, v)) set(r, yaw_max, v * k);
    const bool limited = get(r, yaw_min) != 0.0f && get(r, yaw_max) != 0.0f;
    set(r, aim_flags, (get(r, aim_flags) & ~YAW_LIMITS) | (limited ? YAW_LIMITS : 0u));
}

// a0 receiver, f12 dt: the nodes; the aim while running and asked to; the owner's angles mirrored.
GUEST_REGION(vehicle_receiver_update, 0x089B90F8, 0x089B9128) {
    using L = vehicle_receiver_update_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_update)) {
    case L::at_089B90F8: {
        const u32 r = ctx.a0();
        const float dt = ctx.getf(12);
        gcall<entry::msg_receiver_update>(ctx, r, dt);
        const u32 f = get(r, msg_receiver::flags) & (msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED);
        if (f == msg_receiver::FLAG_RUNNING) {
            const u32 flags = get(r, aim_flags);
            if ((flags & TAKE_OVER) != 0 || (flags & AIM_ALONG) == 0) break;
            gcall<entry::vehicle_receiver_aim>(ctx, r, r + aim_direction, dt);
        }
        const u32 o = owner_of(r);
        set(r, aim_pitch, get(o, vehicle_owner::aim_pitch));
        set(r, aim_yaw, get(o, vehicle_owner::aim_yaw));
        break;
    }
    case L::at_089B9128:  // after the nodes' update: dt's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver: kind 1058 on an empty stack.
GUEST_REGION(vehicle_receiver_start_default, 0x089B9190, 0x089B91AC) {
    using L = vehicle_receiver_start_default_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_start_default)) {
    case L::at_089B9190:
        if (get(ctx.a0(), msg_receiver::stack_top) == 0) gcall<entry::msg_receiver_push>(ctx, ctx.a0(), (u32)KIND_AIM, 0u);
        break;
    case L::at_089B91AC:  // between the test and the push: the receiver's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 direction (world), f12 dt.
GUEST_REGION(vehicle_receiver_aim, 0x089B9778, 0x089B9C94, 0x089B9CE0, 0x089B9D08, 0x089B9D30) {
    using L = vehicle_receiver_aim_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_aim)) {
    case L::at_089B9778:
        aim(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    case L::at_089B9C94:  // the clamps and stores: the angles live in registers nothing names
    case L::at_089B9CE0:
    case L::at_089B9D08:
    case L::at_089B9D30:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 out vec3: the entity's current aim as a world direction (out stays without one).
GUEST_FUNCTION(vehicle_receiver_aim_direction, 0x089B9390) {
    const u32 r = ctx.a0(), out = ctx.a1();
    const u32 entity = entity_of(ctx, r);
    if (entity == 0) return;
    const float pitch = gcall_f<entry::vehicle_aim_pitch_get>(ctx, entity);
    const float yaw = gcall_f<entry::vehicle_aim_yaw_get>(ctx, entity);
    const Vec3 local = mat3_forward(rotation_of_angles(Angles{pitch, yaw, 0.0f}));
    vec3_put(out, mat3_apply(entity_transform(ctx, entity), local));
}

// a0 receiver, a1 out vec3: where the entity's weapon fires from, or the owner's position.
GUEST_REGION(vehicle_receiver_aim_origin, 0x089B95D4, 0x089B966C) {
    using L = vehicle_receiver_aim_origin_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_aim_origin)) {
    case L::at_089B95D4: {
        const u32 r = ctx.a0(), out = ctx.a1();
        if (const u32 entity = entity_of(ctx, r)) {
            if (const u32 weapon = gcall_virtual(ctx, entity, receiver_c::ENTITY_ITEM)) {
                GuestFrame frame(ctx, 64);
                gcall<entry::item_carrier_pose_query>(ctx, frame.base(), weapon, 1u);
                vec3_put(out, vec3_at(frame.base()));
                break;
            }
        }
        vec3_put(out, owner_position(ctx, owner_of(r)));
        break;
    }
    case L::at_089B966C:  // the owner-position branch: the output's register is not known
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(vehicle_receiver_statics, 0x089B9F18, 0x089B9FD8, -) {
    if (!construct) return;
    store_scaled_colours(entry::aim_colours, entry::aim_colour_scale);
}

// Motion of the vehicle base: the three pose queries (current component, live body or the model
// object's stamped caches), the banked rotation seen inside the steerable update, the body set-up
// after a rebuild, drift damping of the local velocity, the pitch/yaw/roll angles captured from
// the view and handed along the chain to carried ground vehicles, and putting a vehicle at rest.
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/entities/vehicle/drift_properties.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"

using namespace vehicle;

namespace {
constexpr u32 COMP_LEAVES_POSITION = 0x2, COMP_KEEPS_VELOCITY = 0x8000, COMP_GIVES_ROTATION = 0x10000;
constexpr u32 WORLD_LIVE_BODY = 0x200;  // +52: the body answers whatever the control
constexpr VOff pose_from_cache = 660_vb;  // () -> 0: a locally steered vehicle reads its body
constexpr VOff shape_special = 8_vb;      // of the body's shape: () -> non-zero for body mode 3
constexpr u32 STARFIGHTER = 0x8004, VEHICLE_801D = 0x801D;
constexpr u32 DYNAMICS_KIND = 0xD0CDC21Cu;
constexpr u32 SETTLE_MESSAGE = 0x806B;
constexpr u32 DRIVE_AT_REST = 3;

u32 current_component(u32 self) {
    const u32 h = get(self, controllable::components);
    return h != 0 ? get(h, compholder::current) : 0u;
}
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 type_of(u32 self) { return get(id_base_of(self), oroot::type_id); }
// A locally steered vehicle whose class says so reads its live body.
bool local_body(CpuContext& ctx, u32 self) {
    return local(self) && gcall_virtual(ctx, self, pose_from_cache) == 0;
}

Vec3 rotate(const Mat3& r, Vec3 v) {
    return {mat_el(r, 0, 0) * v.x + mat_el(r, 0, 1) * v.y + mat_el(r, 0, 2) * v.z,
            mat_el(r, 1, 0) * v.x + mat_el(r, 1, 1) * v.y + mat_el(r, 1, 2) * v.z,
            mat_el(r, 2, 0) * v.x + mat_el(r, 2, 1) * v.y + mat_el(r, 2, 2) * v.z};
}

u32 banked_rotation(CpuContext& ctx, u32 self) {
    const float factor = gcall_f<entry::vehicle_class_float_scaled>(ctx, self);
    float a = get(self, assist_yaw) * factor;
    const float lo = entry::bank_roll_min.get(), hi = entry::bank_roll_max.get();
    if (!(a >= lo)) a = lo;
    if (!(hi >= a)) a = hi;
    const Mat3 k = matrix_from_euler(0.0f, 0.0f, a);
    const Mat3 b = mat3_at(gcall<entry::simbody_get_rotation>(ctx, get(self, world_obj::sim_handle)));
    Mat3 r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) r.m[3 * i + j] = mat_el(b, i, 0) * mat_el(k, 0, j) + mat_el(b, i, 1) * mat_el(k, 1, j) + mat_el(b, i, 2) * mat_el(k, 2, j);
    if (entry::bank_rotation_ready.get() == 0) entry::bank_rotation_ready.set(1);
    mat3_put(entry::bank_rotation_buffer, r);
    return entry::bank_rotation_buffer;
}

Vec3 euler_of(CpuContext& ctx, u32 self) { return euler_from_matrix(mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation))); }
Vec3 wrap3(Vec3 v, float lo, float hi) { return {angle_wrap(v.x, lo, hi), angle_wrap(v.y, lo, hi), angle_wrap(v.z, lo, hi)}; }

// Per-frame damping of one component; s is picked from its value before the decrease. Inline:
// the step's three components each wait on it.
[[gnu::always_inline]] inline float damp(float c, float dt, float decel) {
    const float s = c > 0.0f ? entry::drift_sign_pos.get() : entry::drift_sign_neg.get();
    if (c != 0.0f || c != c) c = c - (s * dt) * decel;
    if (0.0f > s * c) c = 0.0f;
    return c;
}
}  // namespace

// ---- Pose ---------------------------------------------------------------------------------------
// a0 vehicle; v0 three floats.
GUEST_FUNCTION(vehicle_position, 0x08A72010) {
    const u32 self = ctx.a0();
    if (const u32 c = current_component(self); c != 0 && (get(c, action_comp::flags) & COMP_LEAVES_POSITION) == 0)
        return void(ctx.v0() = get(self, controllable::components) + compholder::position);
    if (const u32 h = get(self, world_obj::sim_handle); h != 0) {
        if ((get(self, world_obj::flags) & WORLD_LIVE_BODY) != 0 || local_body(ctx, self))
            return void(ctx.v0() = gcall<entry::simbody_get_position>(ctx, h));
    }
    ctx.v0() = gcall<entry::stamped_cache_update_a>(ctx, model_base_of(self));
}

// a0 vehicle; v0 nine floats by rows. Inside the steerable update a live body's rotation comes
// rolled by the bank angle, in one buffer every vehicle shares until the next such query.
GUEST_FUNCTION(vehicle_rotation, 0x08A720C0) {
    const u32 self = ctx.a0();
    if (const u32 c = current_component(self); c != 0 && (get(c, action_comp::flags) & COMP_GIVES_ROTATION) != 0)
        return void(ctx.v0() = get(self, controllable::components) + compholder::rotation);
    if (const u32 h = get(self, world_obj::sim_handle); h != 0) {
        if ((get(self, world_obj::flags) & WORLD_LIVE_BODY) != 0 || local_body(ctx, self)) {
            if (get(self, bank_roll_on) == 0) return void(ctx.v0() = gcall<entry::simbody_get_rotation>(ctx, h));
            return void(ctx.v0() = banked_rotation(ctx, self));
        }
    }
    ctx.v0() = gcall<entry::stamped_cache_update_b>(ctx, model_base_of(self));
}

// a0 vehicle, a1 out (three floats).
GUEST_FUNCTION(vehicle_velocity, 0x08A72338) {
    const u32 self = ctx.a0(), out = ctx.a1();
    if (const u32 c = current_component(self);
        c != 0 && (get(c, action_comp::flags) & (COMP_LEAVES_POSITION | COMP_KEEPS_VELOCITY)) == COMP_LEAVES_POSITION) {
        const u32 v = get(self, controllable::components) + compholder::velocity;
        wrf(out, rdf(v));
        wrf(out + 8, rdf(v + 8));
        wrf(out + 4, rdf(v + 4));
        return;
    }
    if (const u32 h = get(self, world_obj::sim_handle); h != 0 && local_body(ctx, self))
        return vec3_put(out, vec3_at(gcall<entry::simbody_get_velocity>(ctx, h)));
    gcall<entry::placed_object_velocity>(ctx, model_base_of(self), out);
}

// ---- Body set-up ----------------------------------------------------------------------------------
// a0 vehicle: a fresh body, configured for vehicle use.
GUEST_FUNCTION(vehicle_body_sync, 0x08A70560) {
    const u32 self = ctx.a0();
    gcall<entry::world_object_body_rebuild>(ctx, self);
    const u32 h = get(self, world_obj::sim_handle);
    if (h == 0) return;
    u32 group = 0x0800;
    if (gcall<entry::class_flag_query_ref>(ctx, self) != 0) {
        gcall<entry::simbody_set_flag10>(ctx, h, 1u);
        group = type_of(self) == VEHICLE_801D ? 0x1800u : 0x9800u;
        const u32 o = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(self, body_link_id), 1u);
        if (o != 0 && gcall<entry::world_object_body_handle>(ctx, o) != 0)
            gcall<entry::simbody_set_word360>(ctx, h, rd32(gcall<entry::world_object_body_handle>(ctx, o) + 8));
    }
    gcall<entry::simbody_set_id16>(ctx, h, (gcall<entry::simbody_get_u16_324>(ctx, h) | group) & 0xFFFFu);
    gcall<entry::simbody_set_flag8>(ctx, h, 1u);
    gcall<entry::simbody_set_flag13>(ctx, h, 1u);
    gcall<entry::simbody_set_float376>(ctx, h, entry::vehicle_body_float376.get());
    gcall<entry::simbody_set_word392>(ctx, h, 4u);
    gcall<entry::simbody_set_word396>(ctx, h, 0xFFFFFFFFu);
    if (gcall_virtual(ctx, rd32(h + 16), shape_special) != 0) {
        set(self, flags, get(self, flags) | BODY_MODE_3);
        gcall<entry::simbody_set_word272>(ctx, h, 3u);
    }
}

// ---- Drift damping --------------------------------------------------------------------------------
// a0 vehicle.
GUEST_FUNCTION(vehicle_drift_damp, 0x08A6BAB0) {
    const u32 self = ctx.a0();
    const u32 on = (get(self, flags_c) & DRIFT_DAMPING) != 0 ? 1u : 0u;
    if (((get(self, flags) & DRIFT_COPY_B) != 0 ? 1u : 0u) != on) {
        if (local(self)) set(self, flags, on != 0 ? get(self, flags) | DRIFT_COPY : get(self, flags) & ~DRIFT_COPY);
        set(self, flags, on != 0 ? get(self, flags) | DRIFT_COPY_B : get(self, flags) & ~DRIFT_COPY_B);
    }
    if (on == 0 || !local(self)) return;
    u32 key = get(self, dynamics_key);
    if (key == 0) key = gcall<entry::vehicle_property_ref_get_04DEA106>(ctx, self);
    const u32 record = key != 0 ? registry_entry_find(DYNAMICS_KIND, key) : 0u;
    const float decel = drift_decel(record);
    Vec3 v = vec3_at(self + local_velocity);
    if (v.x * v.x + v.y * v.y + v.z * v.z > 0.0f) {
        if (gcall<entry::net_silence_exceeded>(ctx) != 0) {
            vec3_put(self + local_velocity, vec3_at(entry::vec3_zero));
            if (const u32 h = gcall<entry::world_object_body_handle>(ctx, self); h != 0)
                simbody_ops::set_velocity(h, vec3_at(entry::vec3_zero));
        } else {
            const float dt = entry::game_delta.get();
            v.x = damp(v.x, dt, decel);
            v.z = damp(v.z, dt, decel);
            if (type_of(self) == STARFIGHTER) v.y = damp(v.y, dt, decel);
            wrf(self + local_velocity + 8, v.z);
            wrf(self + local_velocity + 4, v.y);
            wrf(self + local_velocity, v.x);
            const u32 h = gcall<entry::world_object_body_handle>(ctx, self);
            const Vec3 w = rotate(mat3_at(self + orientation), v);
            if (h != 0) simbody_ops::set_velocity(h, w);
        }
    }
    const float dt = entry::game_delta.get();
    const float a = drift_rate_a(record);
    const float b = drift_rate_b(record);
    wrf(self + 572, rdf(self + 572) + a * dt);
    wrf(self + 616, rdf(self + 616) + b * dt);
    wrf(self + 608, rdf(self + 608) + a * dt);
}

// ---- Angles -------------------------------------------------------------------------------------
// a0 vehicle: the current view's orientation, as it comes (a backward view's yaw lies a turn off).
GUEST_FUNCTION(view_angles_capture, 0x08A706C4) {
    const u32 self = ctx.a0();
    const Vec3 a = euler_from_matrix(mat3_at(entry::view_current.get() + rctx::ROTATION));
    set(self, view_pitch, a.x);
    set(self, view_yaw, a.y);
    set(self, view_roll, a.z);
    set(self, word1052, 0u);
    set(self, view_captured, u8{1});
}

// a0 vehicle: this frame's angles, wrapped, for the next frame's turn.
GUEST_FUNCTION(vehicle_angles_store, 0x08A70A44) {
    const u32 self = ctx.a0();
    if (get(self, ring_next) == id_of(self)) return;
    const Vec3 a = euler_of(ctx, self);
    const float lo = entry::angles_store_lo.get(), hi = entry::angles_store_hi.get();
    set(self, stored_pitch, angle_wrap(a.x, lo, hi));
    set(self, stored_yaw, angle_wrap(a.y, lo, hi));
    set(self, stored_roll, angle_wrap(a.z, lo, hi));
}

// a0 vehicle: its turn since the last stored angles goes to every locally steered ground vehicle
// of its chain.
GUEST_FUNCTION(vehicle_angles_propagate, 0x08A70EC0) {
    const u32 self = ctx.a0();
    if (get(self, ring_next) == id_of(self)) return;
    const Vec3 s = {get(self, stored_pitch), get(self, stored_yaw), get(self, stored_roll)};
    if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f) return;
    const float lo = entry::angles_turn_lo.get(), hi = entry::angles_turn_hi.get();
    const Vec3 c = wrap3(euler_of(ctx, self), lo, hi);
    const Vec3 d = wrap3({c.x - s.x, c.y - s.y, c.z - s.z}, lo, hi);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), d);
    chain_walk(
        self, [&](u32 id) { return gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, id, 1u); },
        [&](u32 o) {
            if (local(o)) gcall<entry::ground_vehicle_apply_turn>(ctx, o, frame.at(0));
            return false;
        });
}

// ---- Settling -----------------------------------------------------------------------------------
// a0 vehicle: at rest where it stands; the other machines hear of it from the one steering it.
GUEST_FUNCTION(vehicle_settle, 0x08A6D740) {
    const u32 self = ctx.a0();
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation)));
    if (const u32 h = gcall<entry::world_object_body_handle>(ctx, self); h != 0) {
        gcall<entry::simbody_set_velocity>(ctx, h, u32{entry::vec3_zero});
        gcall<entry::simbody_set_rotation>(ctx, h, frame.at(0));
        gcall<entry::simbody_set_flag7>(ctx, h, 1u);
        gcall<entry::simbody_set_drive_mode>(ctx, h, DRIVE_AT_REST);
        gcall<entry::vehicle_body_pull_pose>(ctx, self);
        vec3_put(self + local_velocity, vec3_at(entry::vec3_zero));
    }
    set(self, speed, 0.0f);
    gcall<entry::vehicle_primary_anim_play>(ctx, self);
    set(self, flags, (get(self, flags) & ~(SETTLED | DRIFT_COPY)) | SETTLED);
    set(self, flags_b, get(self, flags_b) | FLAGS_B_START);
    set(self, assist_yaw, 0.0f);
    set(self, assist_pitch, 0.0f);
    set(self, float764, 0.0f);
    if (!local(self)) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, SETTLE_MESSAGE, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::id, id_of(self));
    set(m, netmsg::route, id_of(self));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 vehicle: the class's motion effect at its pose, with its velocity turned into the world.
GUEST_FUNCTION(vehicle_motion_effect, 0x08A7241C) {
    const u32 self = ctx.a0();
    const u32 key = gcall<entry::vehicle_property_ref_get_003015F2>(ctx, self);
    if (key == 0) return;
    const Mat3 r = mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation));
    const Vec3 v = vec3_at(self + local_velocity);
    set(self, trail_count, 0u);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), rotate(r, v));
    entry::motion_effect_vehicle.set(self);
    const u32 p = gcall_virtual(ctx, self, controllable::vslot::position);
    const u32 r2 = gcall_virtual(ctx, self, controllable::vslot::rotation);
    gcall<entry::fx_run_by_key>(ctx, key, p, r2, 0u, frame.at(0), entry::motion_effect_param.get());
    entry::motion_effect_vehicle.set(0);
}

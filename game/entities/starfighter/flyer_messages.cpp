// The starfighter's remaining methods: its message handler (the boost sound switched on and off
// by message, and the reaction to the replicated state bit that the vehicle's state records
// carry), the two steps that reaction runs, the post-update bracket, the simulation body's
// set-up, the target setter, and the two points the weapons aim at.
#include <cmath>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/session/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/angles.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace vehicle;

namespace {
constexpr u16 BOOST_ON = 0x80B5, BOOST_OFF = 0x80B6, STATE_FULL = 108, STATE_SHORT = 109;
constexpr u32 BOOSTING = 0x4;            // of flags (+1164)
constexpr u32 FIXED_AIM = 0x400;         // of flags (+1164): aim at the stored point
constexpr u32 STATE_BIT = 0x400;         // of flags_c (+1172), from the state records
constexpr u32 BODY_DRIVE_KIND = 3;       // the body's first word when the pose is handed over
constexpr u32 NET_MODE_BIT = 0x8;        // of the session's mode word
constexpr u32 OWN_MASK_BIT = 0x4000;     // added to the body's exclusion mask
constexpr VOff target_position = 28_vb;  // of the target's model object: () -> three floats
constexpr VOff own_matrix = 104_vb;      // () -> nine floats by rows

bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

void steering_reset(u32 self) {
    set(self, assist_pitch, 0.0f);
    set(self, assist_yaw, 0.0f);
    set(self, float764, 0.0f);
    set(self, flags, get(self, flags) & ~BOOSTING);
}

// A body that the owner drives from outside takes the model's pose as it stands now.
void body_reseat(CpuContext& ctx, u32 self) {
    const u32 body = get(self, world_obj::sim_handle);
    if (body == 0 || rd32(body) != BODY_DRIVE_KIND) return;
    const u32 model = model_base_of(self);
    GuestFrame frame(ctx, 12);
    const u32 v = frame.at(0);
    gcall<entry::placed_object_velocity>(ctx, model, v);
    const u32 p = gcall<entry::stamped_cache_update_a>(ctx, model);
    const u32 r = gcall<entry::stamped_cache_update_b>(ctx, model);
    vec3_put(self + local_velocity, vec3_at(v));
    mat3_put(self + orientation, mat3_at(r));
    vec3_put(self + position_copy, vec3_at(p));
    gcall<entry::simbody_set_velocity>(ctx, body, v);
    gcall<entry::simbody_set_position_plain>(ctx, body, p);
    gcall<entry::simbody_set_rotation>(ctx, body, r);
}

u32 handle_message(CpuContext& ctx, u32 self, u32 message) {
    const u16 kind = get(message, netmsg::kind);
    const u32 f = get(self, flags);
    if (kind == BOOST_ON) {
        if ((f & BOOSTING) == 0) {
            gcall<entry::vehicle_crossfade_sound_start>(ctx, self);
            set(self, flags, get(self, flags) | BOOSTING);
        }
        return 1;
    }
    if (kind == BOOST_OFF) {
        if ((f & BOOSTING) != 0) {
            gcall<entry::vehicle_stop_sounds>(ctx, self, 0u);
            set(self, flags, get(self, flags) & ~BOOSTING);
        }
        return 1;
    }
    const u32 before = get(self, flags_c);
    const u32 handled = gcall<entry::vehicle_handle_message>(ctx, self, message);
    if (kind == STATE_FULL || kind == STATE_SHORT) {
        const u32 now = get(self, flags_c);
        if (((before ^ now) & STATE_BIT) != 0) {
            if ((now & STATE_BIT) != 0)
                gcall<entry::flyer_steering_reset>(ctx, self);
            else
                gcall<entry::flyer_body_reseat>(ctx, self);
        }
    }
    return handled;
}

void body_setup(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_body_sync>(ctx, self);
    const u32 body = get(self, world_obj::sim_handle);
    gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::flyer_body_restitution.get());
    gcall<entry::simbody_set_flag14>(ctx, body, 1u);
    gcall<entry::simbody_set_flag15>(ctx, body, 1u);
    gcall<entry::simbody_set_word364>(ctx, body, id_of(self));
    // A class that opts out keeps its body's mask in this network mode.
    if (gcall<entry::class_flag_query_ref>(ctx, self) != 0 && (entry::mode_flags.get() & NET_MODE_BIT) != 0) return;
    const u32 mask = gcall<entry::simbody_get_u16_324>(ctx, body);
    gcall<entry::simbody_set_id16>(ctx, body, (mask | OWN_MASK_BIT) & 0xFFFFu);
}

void weapon_aim_point(CpuContext& ctx, u32 self, u32 out, u32 item) {
    if ((get(self, flags) & FIXED_AIM) != 0) return vec3_put(out, vec3_at(self + vector1004));
    if (local(self)) return void(gcall<entry::view_aim_point>(ctx, self, out, item));
    // A copy steered elsewhere aims a fixed reach ahead of the weapon's carrier, along its own
    // forward axis.
    GuestFrame frame(ctx, 64);
    gcall<entry::item_carrier_pose_query>(ctx, frame.base(), item, 1u);
    const Vec3 carrier = vec3_at(frame.base());
    const Mat3 m = mat3_at(gcall_virtual(ctx, self, own_matrix));
    vec3_put(out, carrier + mat3_apply(m, Vec3{0.0f, 0.0f, entry::flyer_aim_reach.get()}));
}

// The tangent of an offset angle given in radians, or nothing where its cosine is 0.
bool offset_tangent(float radians, float& tangent) {
    const float q = radians * vq::TURNS_PER_RADIAN;
    const float c = vq::cos_q(q);
    if (c == 0.0f) return false;
    tangent = vq::sin_q(q) / c;
    return true;
}

// The weapon the point is for comes in a3, as the vehicle base's steering hands it to this
// method, and goes on to the lead aim point as it came.
void target_point_adjust(CpuContext& ctx, u32 self, u32 point, u32 target, u32 weapon) {
    if (target == 0) return;
    gcall<entry::weapon_lead_aim_point>(ctx, self, point, target, weapon);
    if (!local(self)) return;
    const Vec3 t = vec3_at(gcall_virtual(ctx, model_base_of(target), target_position));
    const Vec3 q = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    const Vec3 d = t - q;
    const float dist = std::sqrt(dot3(d, d));
    const u32 view = entry::view_current.get();
    const u32 rot = view + rctx::ROTATION;
    const Vec3 c0{rdf(rot + 0), rdf(rot + 12), rdf(rot + 24)};
    const Vec3 c1{rdf(rot + 4), rdf(rot + 16), rdf(rot + 28)};
    Vec3 p = vec3_at(point);
    float tan_a = 0.0f, tan_b = 0.0f;
    if (offset_tangent(get(self, flyer::aim_offset_y), tan_a)) p = p + c0 * (dist * tan_a);
    if (offset_tangent(get(self, flyer::aim_offset_x), tan_b)) p = p + c1 * (dist * tan_b);
    vec3_put(point, p);
}
}  // namespace

// a0 starfighter, a1 message; v0 1 for the two boost messages, else the vehicle base's answer.
// The later labels are the routine's returns and the store of the flag word; which register
// holds the craft there is not known, so only the plain returns can be taken.
GUEST_REGION(flyer_handle_message, 0x08A47304, 0x08A47378, 0x08A4737C, 0x08A473C8, 0x08A473E0) {
    using L = flyer_handle_message_label;
    switch (const L at = GUEST_LABEL(flyer_handle_message)) {
    case L::at_08A47304:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A47378:
    case L::at_08A4737C:  // the return with the answer already in v0
        break;
    case L::at_08A473C8:  // the return of a boost message
        ctx.v0() = 1;
        break;
    case L::at_08A473E0:
        label_fatal(ctx, at);
    }
}

// a0 starfighter: the smoothed rates go to rest and the boost is off.
GUEST_FUNCTION(flyer_steering_reset, 0x08A4AD14) { steering_reset(ctx.a0()); }

// a0 starfighter: the cached pose and the body take the model's current pose.
GUEST_REGION(flyer_body_reseat, 0x08A4AD30, 0x08A4AD5C) {
    using L = flyer_body_reseat_label;
    switch (const L at = GUEST_LABEL(flyer_body_reseat)) {
    case L::at_08A4AD30:
        body_reseat(ctx, ctx.a0());
        break;
    case L::at_08A4AD5C:  // the return
        (void)at;
        break;
    }
}

// a0 starfighter, a1 object id; v0 what the vehicle's target setter answers.
GUEST_FUNCTION(flyer_set_target, 0x08A4AE84) { ctx.v0() = gcall<entry::vehicle_target_set>(ctx, ctx.a0(), ctx.a1()); }

// a0 starfighter: the vehicle's post-update, marked as running while it runs.
GUEST_FUNCTION(flyer_post_update, 0x08A4A288) {
    const u32 self = ctx.a0();
    set(self, bank_roll_on, u8{1});
    gcall<entry::vehicle_post_update>(ctx, self);
    set(self, bank_roll_on, u8{0});
}

// a0 starfighter: its simulation body's settings.
GUEST_FUNCTION(flyer_body_setup, 0x08A4A2B8) { body_setup(ctx, ctx.a0()); }

// a0 starfighter, a1 out (three floats), a2 weapon item.
GUEST_REGION(flyer_weapon_aim_point, 0x08A4A3DC, 0x08A4A41C, 0x08A4A420) {
    using L = flyer_weapon_aim_point_label;
    switch (const L at = GUEST_LABEL(flyer_weapon_aim_point)) {
    case L::at_08A4A3DC:
        weapon_aim_point(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08A4A41C:
    case L::at_08A4A420:  // the returns: the point is written
        (void)at;
        break;
    }
}

// a0 starfighter, a1 point (read and written), a2 target (0: nothing), a3 the weapon.
GUEST_REGION(flyer_target_point_adjust, 0x08A4A580, 0x08A4A5BC) {
    using L = flyer_target_point_adjust_label;
    switch (const L at = GUEST_LABEL(flyer_target_point_adjust)) {
    case L::at_08A4A580:
        target_point_adjust(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08A4A5BC:  // the return
        (void)at;
        break;
    }
}

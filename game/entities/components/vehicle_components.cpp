// The action components every vehicle shares: the vehicle animation base (its clips play in the
// vehicle's own animation layer), the halt component that stops the vehicle where it is, and the
// level component that turns it back to its heading alone (no pitch, no roll). Each acts only on
// a live vehicle; without one a method does nothing and answers 0.
//
// The later labels are the routines' own returns (the result, if any, already in v0) except two
// points inside the flag updates, where which registers hold the vehicle is not known: fatal.
#include "game/entities/starfighter/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/hud/entries.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u32 ANIM_LAYER = 0xC052BFB6u;
constexpr u32 HALT_ID = 0xE7A3A175u, LEVEL_ID = 0x409B8404u;
constexpr u32 CLIP_LAYER_BITS = 0x300000;
constexpr u32 START_MESSAGE = 0x8050;
constexpr u32 START_NAMES_AT = 4;  // the start message's payload word with the component id

// The vehicle's component mode word (+992).
constexpr u32 MODE_NONE = 0, MODE_HALT = 1, MODE_LEVEL = 2;
// Bits of the vehicle's flag words this code sets and tests: a component drives it (+1164 bit 3),
// it was found out of level (+1164 bit 23), it is held in place (+1168 bit 3).
constexpr u32 DRIVEN = vehicle::DRIFT_COPY, OUT_OF_LEVEL = vehicle::FOUND_OVERTURNED, HELD = vehicle::BLEND_PAUSED;
static_assert(DRIVEN == 0x8 && OUT_OF_LEVEL == 0x800000 && HELD == 0x8);

// The HUD notice the level component's end raises for a vehicle that leaves it out of level.
constexpr u32 HUD_KIND = 2, HUD_TEXT = 0xF188FDA7u, HUD_KEY = 0x8F1639D0u;

constexpr VOff hud_id = 56_vb;          // () -> the object id the HUD keys this vehicle by
constexpr VOff keeps_level = 676_vb;    // () -> non-zero: a local vehicle is level enough as it is
constexpr VOff level_entering = 684_vb; // () called as the level component takes over

void set_bits(u32 v, Field<u32, 1164> f, u32 bits, bool on) { set(v, f, on ? get(v, f) | bits : get(v, f) & ~bits); }

void zero_velocity(u32 v) {
    for (u32 i = 0; i < 3; ++i) wrf(v + vehicle::local_velocity + 4 * i, 0.0f);
}

void anim_construct(CpuContext& ctx, u32 comp, u32 host, u32 id) {
    gcall<entry::component_base_init>(ctx, comp, host, id);
    set(comp, acomp::vtable, u32{entry::vehicle_anim_component_vtable});
    set(comp, acomp::layer_key, ANIM_LAYER);
}

// The halt and level components: the class names their clip, and they leave as soon as the holder
// asks them to.
using ClipOf = u32 (*)(CpuContext&, u32 vehicle);
u32 halt_clip(CpuContext& ctx, u32 v) { return gcall<entry::vehicle_class_int_a>(ctx, v); }
u32 level_clip(CpuContext& ctx, u32 v) { return gcall<entry::vehicle_tunable_int_get_D09EE37C>(ctx, v); }

void vehicle_component_construct(CpuContext& ctx, u32 comp, u32 host, u32 id, u32 table, ClipOf clip_of) {
    anim_construct(ctx, comp, host, id);
    set(comp, acomp::vtable, table);
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    set(comp, acomp::flags, get(comp, acomp::flags) & ~acomp::LEAVE_WHEN_DONE);
    set(comp, acomp::clip, clip_of(ctx, v));
    set(comp, acomp::clip_flags, get(comp, acomp::clip_flags) | CLIP_LAYER_BITS);
}

u32 halt_enter(CpuContext& ctx, u32 comp, u32 payload) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return 0;
    if (const u32 body = gcall<entry::world_object_body_handle>(ctx, v)) {
        gcall<entry::simbody_set_flag7>(ctx, body, 0u);
        gcall<entry::simbody_set_drive_mode>(ctx, body, 0u);
    }
    set_bits(v, vehicle::flags, OUT_OF_LEVEL, false);
    zero_velocity(v);
    set_bits(v, vehicle::flags, DRIVEN, true);
    set(v, vehicle::word992, MODE_HALT);
    gcall<entry::vehicle_voice_play_912>(ctx, v);
    set(comp, acomp::blend_time, 0.0f);
    return gcall<entry::component_enter>(ctx, comp, payload);
}

// Back to no component: the body takes the pose, the vehicle stands, and the view's angles are
// kept for the camera's blend.
void halt_reset(CpuContext& ctx, u32 comp) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    set(v, vehicle::word992, MODE_NONE);
    gcall<entry::vehicle_body_push_transform>(ctx, v);
    gcall<entry::vehicle_motion_reset>(ctx, v);
    gcall<entry::view_angles_capture>(ctx, v);
}

u32 level_enter(CpuContext& ctx, u32 comp, u32 payload) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0 || (get(v, vehicle::flags_b) & HELD) != 0) return 0;
    gcall_virtual(ctx, v, level_entering);
    set(v, vehicle::word992, MODE_LEVEL);
    zero_velocity(v);
    gcall<entry::vehicle_body_push_transform>(ctx, v);
    set_bits(v, vehicle::flags, DRIVEN, true);
    set(comp, acomp::blend_time, 0.0f);
    const u32 entered = gcall<entry::component_enter>(ctx, comp, payload);
    // Only the heading survives. Pointing straight up or down (or a matrix with no number where
    // the pitch is read) leaves no heading: the reference is then the identity.
    const Vec3 angles = euler_from_matrix(mat3_at(gcall_virtual(ctx, v, controllable::vslot::rotation)));
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), matrix_from_euler(0.0f, angles.y, 0.0f));
    const u32 position = gcall_virtual(ctx, v, controllable::vslot::position);
    gcall<entry::component_set_reference>(ctx, comp, position, frame.at(0));
    return entered;
}

void level_reset(CpuContext& ctx, u32 comp) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    const u32 control = get(v, controllable::control_flags);
    set(v, vehicle::word992, MODE_NONE);
    if ((control & controllable::LOCAL_CONTROL) != 0 && (gcall_virtual(ctx, v, keeps_level) & 0xFFu) == 0)
        set_bits(v, vehicle::flags, OUT_OF_LEVEL, true);
    if ((get(v, vehicle::flags) & OUT_OF_LEVEL) == 0) {
        gcall<entry::vehicle_settle>(ctx, v);
        return;
    }
    set(v, vehicle::assist_yaw, 0.0f);
    set(v, vehicle::assist_pitch, 0.0f);
    set(v, vehicle::float764, 0.0f);
    zero_velocity(v);
    gcall<entry::vehicle_body_push_transform>(ctx, v);
    const u32 id = gcall_virtual(ctx, v, hud_id);
    const u32 hud = gcall<entry::hud_record_for_object>(ctx, id);
    if (hud != 0 && gcall<entry::hud_route_by_kind>(ctx, hud, HUD_KIND, HUD_TEXT, HUD_KEY) == 0)
        gcall<entry::hud_notify_keyed>(ctx, hud, HUD_KIND, HUD_TEXT, HUD_KEY, 1u, entry::vehicle_level_notice_value.get());
}
}  // namespace

// a0 component, a1 holder, a2 id: the base, then the vehicle layer its clips play in.
GUEST_FUNCTION(vehicle_anim_component_init, 0x08A80744) { anim_construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 component, a1 holder.
GUEST_REGION(vehicle_halt_component_init, 0x08A80780, 0x08A807E0) {
    using L = vehicle_halt_component_init_label;
    switch (const L at = GUEST_LABEL(vehicle_halt_component_init)) {
    case L::at_08A80780:
        vehicle_component_construct(ctx, ctx.a0(), ctx.a1(), HALT_ID, entry::vehicle_halt_component_vtable, halt_clip);
        break;
    case L::at_08A807E0:  // the return
        (void)at;
        break;
    }
}

// a0 component; v0 1 when its live vehicle was found out of level.
GUEST_FUNCTION(vehicle_halt_flag_query, 0x08A80820) {
    const u32 v = acomp::live_entity(ctx.a0());
    ctx.v0() = v != 0 && (get(v, vehicle::flags) & OUT_OF_LEVEL) != 0 ? 1u : 0u;
}

// a0 component, a1 entry payload or 0; v0 what the base's entry answers, 0 without a vehicle.
GUEST_REGION(vehicle_halt_enter, 0x08A80868, 0x08A808BC, 0x08A808EC) {
    using L = vehicle_halt_enter_label;
    switch (const L at = GUEST_LABEL(vehicle_halt_enter)) {
    case L::at_08A80868:
        ctx.v0() = halt_enter(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A808BC:  // the return: v0 holds the answer
        break;
    case L::at_08A808EC:
        label_fatal(ctx, at);
    }
}

// a0 component.
GUEST_FUNCTION(vehicle_halt_finish, 0x08A80974) {
    const u32 comp = ctx.a0();
    halt_reset(ctx, comp);
    gcall<entry::component_finish>(ctx, comp);
}

// a0 component; v0 what the base's release answers.
GUEST_FUNCTION(vehicle_halt_release, 0x08A809A0) {
    const u32 comp = ctx.a0();
    halt_reset(ctx, comp);
    ctx.v0() = gcall<entry::component_release>(ctx, comp, 0u);
}

// a0 component.
GUEST_REGION(vehicle_halt_reset, 0x08A809D0, 0x08A80A18) {
    using L = vehicle_halt_reset_label;
    switch (const L at = GUEST_LABEL(vehicle_halt_reset)) {
    case L::at_08A809D0:
        halt_reset(ctx, ctx.a0());
        break;
    case L::at_08A80A18:  // the return
        (void)at;
        break;
    }
}

// a0 component, a1 holder.
GUEST_REGION(vehicle_level_component_init, 0x08A80A44, 0x08A80AA4) {
    using L = vehicle_level_component_init_label;
    switch (const L at = GUEST_LABEL(vehicle_level_component_init)) {
    case L::at_08A80A44:
        vehicle_component_construct(ctx, ctx.a0(), ctx.a1(), LEVEL_ID, entry::vehicle_level_component_vtable, level_clip);
        break;
    case L::at_08A80AA4:  // the return
        (void)at;
        break;
    }
}

// a0 component, a1 message; v0 1 for a start message naming this class's id. The payload may come
// from another machine: one too short to hold that word is not this component's.
GUEST_REGION(vehicle_level_accepts_message, 0x08A80AE4, 0x08A80B00) {
    using L = vehicle_level_accepts_message_label;
    switch (const L at = GUEST_LABEL(vehicle_level_accepts_message)) {
    case L::at_08A80AE4: {
        const u32 m = ctx.a1();
        ctx.v0() = get(m, netmsg::kind) == START_MESSAGE && netmsg::payload_holds(m, START_NAMES_AT + 4) &&
                           rd32(get(m, netmsg::payload) + START_NAMES_AT) == LEVEL_ID
                       ? 1u
                       : 0u;
        break;
    }
    case L::at_08A80B00:  // the return: v0 holds the answer
        (void)at;
        break;
    }
}

// a0 component, a1 entry payload or 0; v0 what the base's entry answers, 0 when refused.
GUEST_REGION(vehicle_level_enter, 0x08A80B20, 0x08A80B94) {
    using L = vehicle_level_enter_label;
    switch (const L at = GUEST_LABEL(vehicle_level_enter)) {
    case L::at_08A80B20:
        ctx.v0() = level_enter(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A80B94:  // the return: v0 holds the answer
        (void)at;
        break;
    }
}

// a0 component. The vehicle types' own level reset already has the name vehicle_level_reset.
GUEST_REGION(level_component_reset, 0x08A81070, 0x08A810C4, 0x08A81148) {
    using L = level_component_reset_label;
    switch (const L at = GUEST_LABEL(level_component_reset)) {
    case L::at_08A81070:
        level_reset(ctx, ctx.a0());
        break;
    case L::at_08A81148:  // the return
        break;
    case L::at_08A810C4:  // the flag word read again: which register holds the vehicle is not known
        label_fatal(ctx, at);
    }
}

// a0 component.
GUEST_FUNCTION(vehicle_level_finish, 0x08A811B8) {
    const u32 comp = ctx.a0();
    level_reset(ctx, comp);
    gcall<entry::component_finish>(ctx, comp);
}

// a0 component; v0 what the base's release answers.
GUEST_FUNCTION(vehicle_level_release, 0x08A811E4) {
    const u32 comp = ctx.a0();
    level_reset(ctx, comp);
    ctx.v0() = gcall<entry::component_release>(ctx, comp, 0u);
}

// The starfighter's frame. Where its pose comes from this frame decides most of it: a craft
// steered elsewhere, or driven by its owner from outside, takes the body's pose; a running action
// component moves it by its clip; a craft this machine steers and nothing else holds flies by its
// own model. The service steps run every frame in a fixed order, and the vehicle's own update
// closes the frame (that is where the player's controls are read, through the class's methods).
//
// The later labels resume inside the frame with registers nothing names (the craft among them):
// entering there is fatal.
#include <algorithm>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"

namespace {
constexpr VOff ramp_running = 256_vb;    // () -> non-zero while the blend ramp moves
constexpr VOff world_velocity = 368_vb;  // (three-float buffer)
constexpr VOff driven_outside = 660_vb;  // () -> non-zero while the pose comes from outside
constexpr VOff frame_end = 680_vb;
constexpr u32 LOCAL = controllable::LOCAL_CONTROL, HEARD = 0x10;
constexpr u32 DRIVEN = vehicle::DRIFT_COPY;       // +1164 bit 3: a component drives it
constexpr u32 AIMING = 0x20;                      // +1164 bit 5
constexpr u32 HELD = 0x8;                         // +1168 bit 3
constexpr u32 LOCKED = 0x4;                       // +1176 bit 2
constexpr u32 REPORTS = 0x1;                      // +1172 bit 0
constexpr u32 MODE_HALT = 1, MODE_LEVEL = 2, MODE_CLIP_A = 3;
constexpr u32 TRANSFORM_NODE = 8;                 // of the model part
constexpr u32 HOST_DISPLACEMENT = 96;             // of the component holder: three floats
constexpr u32 SAVED_VELOCITY = 1016;              // three floats
constexpr u32 NO_OBJECT = 999;

using vehicle::local_velocity;
using vehicle::orientation;
using vehicle::position_copy;

bool asks(CpuContext& ctx, u32 self, VOff slot) { return gcall_virtual(ctx, self, slot) != 0; }
void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}
u32 body_of(u32 self) { return get(self, world_obj::sim_handle); }

void step_ramp(CpuContext& ctx, u32 self) {
    if (asks(ctx, self, ramp_running)) flyer::blend_ramp_step(self);
}

void take_outside_pose(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, self, world_velocity, frame.at(0));
    const u32 body = body_of(self);
    if (body == 0) return;
    simbody_ops::set_velocity(body, vec3_at(frame.at(0)));
    gcall<entry::simbody_set_position>(ctx, body, gcall_virtual(ctx, self, controllable::vslot::position));
    gcall<entry::simbody_set_rotation>(ctx, body, gcall_virtual(ctx, self, controllable::vslot::rotation));
}

// The model's node follows the craft's place and turn.
// Both the quaternion and the node's sample push run in their host forms (as do the body's
// velocity setter calls of this frame).
void place_node(CpuContext& ctx, u32 self) {
    const Quat q = quat_of_rotation(mat3_at(self + orientation));
    const u32 node = rd32(controllable::model_base_of(self) + TRANSFORM_NODE);
    transform_node_push(ctx, node, vec3_at(self + position_copy), q, 0u, entry::sync_time.get());
}

// The body moves the way the component's mode says: the holder's step for a halt or levelling,
// the craft's own speed turned into the world for the first clip, else the speed kept at entry
// plus the holder's step.
void component_velocity(u32 self, u32 out) {
    const u32 host = get(self, controllable::components);
    const u32 mode = get(self, vehicle::word992);
    for (u32 i = 0; i < 3; ++i) {
        float v;
        if (mode == MODE_HALT || mode == MODE_LEVEL) {
            v = rdf(host + HOST_DISPLACEMENT + 4 * i);
        } else if (mode == MODE_CLIP_A) {
            v = 0.0f;
            for (u32 j = 0; j < 3; ++j) v += rdf(self + orientation + 12 * i + 4 * j) * rdf(self + local_velocity + 4 * j);
        } else {
            v = rdf(self + SAVED_VELOCITY + 4 * i) + rdf(host + HOST_DISPLACEMENT + 4 * i);
        }
        wrf(out + 4 * i, v);
    }
}

void follow_component(CpuContext& ctx, u32 self) {
    copy_words(self + position_copy, gcall_virtual(ctx, self, controllable::vslot::position), 3);
    copy_words(self + orientation, gcall_virtual(ctx, self, controllable::vslot::rotation), 9);
    if (const u32 model = mobj::instance_of(controllable::model_base_of(self))) {
        gcall<entry::slot_apply_value>(ctx, model);
        GuestFrame frame(ctx, 32);
        if (gcall<entry::anim_layer_get_motion>(ctx, get(model, minst::root_layer), frame.at(0)) == 1) {
            if (const u32 body = body_of(self)) {
                component_velocity(self, frame.at(16));
                simbody_ops::set_velocity(body, vec3_at(frame.at(16)));
            }
        }
    }
    place_node(ctx, self);
}

void service_steps(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_engine_effects_update>(ctx, self);
    gcall<entry::flyer_bone_effects_update>(ctx, self);
    gcall<entry::vehicle_crossfade_sound_step>(ctx, self);
    gcall<entry::flyer_scale_pair_update>(ctx, self);
    gcall<entry::vehicle_tracking_step>(ctx, self);
    gcall<entry::vehicle_engine_sound_step>(ctx, self);
    gcall<entry::flyer_toggle_update>(ctx, self);
}

// Low craft get the full factor; it falls off with the square of the height.
void height_factor(u32 self) {
    const float a = entry::flyer_height_a.get(), b = entry::flyer_height_b.get(), c = entry::flyer_height_c.get();
    const float y = rdf(self + position_copy + 4);
    const float ab2 = (a * b) * (a * b);
    float g = std::min(c, (y * y - ab2) / (a * a - ab2));
    if (!(g > 0.0f)) g = 0.0f;
    set(self, vehicle::float996, c - g);
}

void fly(CpuContext& ctx, u32 self) {
    if ((get(self, vehicle::flags) & AIMING) != 0) {
        gcall<entry::target_steer_yaw>(ctx, self);
        gcall<entry::target_steer_pitch>(ctx, self);
    }
    gcall<entry::flyer_yaw_update>(ctx, self);
    gcall<entry::flyer_pitch_update>(ctx, self);
    gcall<entry::flyer_level_delay_update>(ctx, self);
    gcall<entry::flyer_roll_update>(ctx, self);
    gcall<entry::flyer_update>(ctx, self);
    gcall<entry::flyer_terrain_avoid>(ctx, self);
    gcall<entry::vehicle_body_push_transform>(ctx, self);
    place_node(ctx, self);
}

void frame_update(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    step_ramp(ctx, self);
    gcall<entry::flyer_region_scan>(ctx, self);
    if (asks(ctx, self, driven_outside)) take_outside_pose(ctx, self);
    const u32 control = get(self, controllable::control_flags);
    if ((control & (LOCAL | HEARD)) != 0) gcall<entry::flyer_sounds_update>(ctx, self);

    const bool component_runs = gcall<entry::part64_active>(ctx, self) != 0;
    if (!component_runs) {
        if ((control & LOCAL) != 0 && !asks(ctx, self, driven_outside)) {
            if ((get(self, flyer::flags) & LOCKED) != 0) gcall<entry::flyer_body_level>(ctx, self);
            gcall<entry::vehicle_body_pull_pose>(ctx, self);
        } else {
            gcall<entry::vehicle_body_pull_transform>(ctx, self);
        }
    } else if ((control & LOCAL) != 0) {
        follow_component(ctx, self);
    }

    service_steps(ctx, self);
    height_factor(self);
    const bool stopped = entry::draw_override.get() != 0;
    if (stopped || gcall<entry::session_state_is_2_or_3>(ctx) == 0) {
        if (const u32 body = body_of(self)) simbody_ops::set_velocity(body, Vec3{0.0f, 0.0f, 0.0f});
    }
    if ((control & LOCAL) != 0) gcall<entry::flyer_hud_notice>(ctx, self);
    if ((get(self, vehicle::flags_b) & HELD) == 0 && (get(self, vehicle::flags) & DRIVEN) == 0 && !stopped &&
        (control & LOCAL) != 0 && !asks(ctx, self, driven_outside))
        fly(ctx, self);

    gcall<entry::flyer_voice_factor_update>(ctx, self);
    gcall<entry::vehicle_contacts_process>(ctx, self);
    gcall_virtual(ctx, self, frame_end);
    if ((get(self, vehicle::flags_c) & REPORTS) != 0 && asks(ctx, self, ramp_running))
        gcall<entry::vehicle_impact_damage>(ctx, self, NO_OBJECT, 0.0f);
    gcall<entry::vehicle_base_update>(ctx, self);
}
}  // namespace

// a0 starfighter (the thunk has moved it to the whole object).
GUEST_REGION(flyer_update_dispatch, 0x08A46D20, 0x08A46D58, 0x08A46D7C, 0x08A46DE0, 0x08A46DE8, 0x08A46E08, 0x08A46E5C, 0x08A46E68, 0x08A46E78, 0x08A46EAC, 0x08A46EDC, 0x08A47148) {
    using L = flyer_update_dispatch_label;
    switch (const L at = GUEST_LABEL(flyer_update_dispatch)) {
    case L::at_08A46D20:
        frame_update(ctx, ctx.a0());
        break;
    case L::at_08A46D58:
    case L::at_08A46D7C:
    case L::at_08A46DE0:
    case L::at_08A46DE8:
    case L::at_08A46E08:
    case L::at_08A46E5C:
    case L::at_08A46E68:
    case L::at_08A46E78:
    case L::at_08A46EAC:
    case L::at_08A46EDC:
    case L::at_08A47148:
        label_fatal(ctx, at);
    }
}

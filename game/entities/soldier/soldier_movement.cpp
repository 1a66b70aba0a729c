// The movement step that ends the soldier's control frame: the move vector, scaled by the run or
// sprint speed and turned by the soldier's heading, becomes the movement request (or a component
// steering the soldier hands its own motion on); the body takes its velocity from the
// animation's root motion and its rotation from the soldier; the transform node gets the
// soldier's position and orientation.
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"

using namespace soldier;
using namespace soldier::control;

namespace {
constexpr u32 RUN_SPEED = 0x44EFD6B6u, SPRINT_SPEED = 0xD16FA7FDu;
constexpr u32 SPRINTING = 0x80;
// The active component's flags.
constexpr u32 GIVES_HEADING = 0x10, ROTATES_BODY = 0x8000, OWN_REQUEST = 0x10000, AIR_MOVES = 0x20000;
// The movement request record.
constexpr u32 REQ_WORLD = 0, REQ_LOCAL = 96, REQ_WORLD_AGAIN = 112;
// Scratch words of the frame's step room.
constexpr u32 QUAT = SCRATCH, BASIS = SCRATCH + 16, DIRECTION = SCRATCH + 52;
constexpr Field<u32, 8> transform_node;  // of the model base
constexpr Field<u32, 116> instance_layer;  // of the model instance
// Slots of the soldier's table.
constexpr VOff DRIVES_MOTION = 80_vb;  // on the active component: () -> 0 while it drives
constexpr VOff RESERVE = 428_vb, ON_GROUND = 644_vb, FACES_AWAY = 648_vb, GROUND_NORMAL = 668_vb;
constexpr VOff REQUEST_A = 672_vb, REQUEST_B = 676_vb, COMPONENT_MOTION = 680_vb, AIR_MOVE = 688_vb;

Vec3 rows_times(const Mat3& m, Vec3 v) {
    return Vec3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
u32 look(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, controllable::vslot::look_matrix); }
u32 body_frame(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, controllable::vslot::rotation); }
float speed_factor(u32 self) { return rdf(self + scales); }
u32 host_motion(u32 self) { return get(self, controllable::components) + compholder::velocity; }

// 1: whether the active component drives the soldier's motion (and its flags).
bool component_driven(CpuContext& ctx, u32 self, u32& flags) {
    flags = 0;
    if (gcall<entry::part64_active>(ctx, self) == 0 || get(self, controllable::components) == 0) return false;
    const u32 active = active_component(self);
    if (active == 0 || gcall_virtual(ctx, active, DRIVES_MOTION) != 0) return false;
    flags = get(active, action_comp::flags);
    return true;
}

// 2: the speed-scaled request in the soldier's heading.
void request(CpuContext& ctx, const Frame& f) {
    const u32 self = f.self;
    float speed = gcall_f<entry::param_get_float>(ctx, f.table, RUN_SPEED, entry::soldier_run_speed_default.get());
    if ((get(self, state_flags) & SPRINTING) != 0) {
        const bool spent = (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0 &&
                           gcall_virtual_f(ctx, self, RESERVE) <= 0.0f;
        if (!spent) speed = gcall_f<entry::param_get_float>(ctx, f.table, SPRINT_SPEED, entry::soldier_sprint_speed_default.get());
    }
    speed = speed * speed_factor(self);
    const float yaw = euler_from_matrix(mat3_at(look(ctx, self))).y;
    const Mat3 y = matrix_from_euler(0.0f, yaw, 0.0f);
    const Vec3 l = vec3_at(f.at(MOVE)) * speed;
    const Vec3 w = rows_times(y, l);
    const u32 rec = f.at(REQUEST);
    vec3_put(rec + REQ_WORLD, w);
    vec3_put(rec + REQ_LOCAL, l);
    vec3_put(rec + REQ_WORLD_AGAIN, w);
    gcall_virtual(ctx, self, REQUEST_A, rec);
    gcall_virtual(ctx, self, REQUEST_B, rec);
}

// 3: a driving component's own motion.
void component_request(CpuContext& ctx, u32 self, u32 flags) {
    if ((flags & OWN_REQUEST) == 0) return void(gcall_virtual(ctx, self, REQUEST_B, host_motion(self)));
    if ((flags & GIVES_HEADING) == 0) return;
    const u32 inst = mobj::instance_of(controllable::model_base_of(self));
    const u32 frame = body_frame(ctx, self);
    gcall_virtual(ctx, self, COMPONENT_MOTION, inst, frame, look(ctx, self));
}

// 4.3: the animation's root motion, scaled unless a component moves the soldier.
void root_motion(CpuContext& ctx, const Frame& f) {
    const u32 self = f.self;
    const u32 u = f.at(WORK);
    vec3_put(u, Vec3{0.0f, 0.0f, 0.0f});
    const u32 inst = mobj::instance_of(controllable::model_base_of(self));
    if (inst == 0 || entry::draw_override.get() != 0) return;
    gcall<entry::slot_apply_value>(ctx, inst);
    if (gcall<entry::anim_layer_get_motion>(ctx, get(inst, instance_layer), u) != 0 && gcall<entry::part64_active>(ctx, self) == 0)
        vec3_put(u, vec3_at(u) * speed_factor(self));
}

// 4.4: the root motion in world space, along the ground when the body walks forward on it.
void world_motion(CpuContext& ctx, const Frame& f, u32 body) {
    const u32 self = f.self, u = f.at(WORK);
    const Mat3 b = mat3_at(body_frame(ctx, self));
    const Vec3 t{b.m[0], b.m[3], b.m[6]};
    const Vec3 n = vec3_at(gcall_virtual(ctx, self, GROUND_NORMAL));
    const Vec3 c = cross3(n, t);
    if (c.y > 0.0f && gcall_virtual(ctx, self, FACES_AWAY, u) == 0) {
        vec3_put(f.at(DIRECTION), c);
        gcall<entry::basis_from_direction>(ctx, f.at(BASIS), f.at(DIRECTION));
        vec3_put(u, rows_times(mat3_at(f.at(BASIS)), vec3_at(u)));
    } else {
        vec3_put(u, rows_times(b, vec3_at(u)));
    }
    gcall<entry::simbody_set_velocity>(ctx, body, u);
}

// 5: the transform node takes the soldier's place and turn.
void transform(CpuContext& ctx, const Frame& f) {
    const u32 self = f.self;
    const u32 p = gcall_virtual(ctx, self, controllable::vslot::position);
    gcall<entry::quat_from_matrix>(ctx, f.at(QUAT), look(ctx, self));
    const u32 node = get(controllable::model_base_of(self), transform_node);
    ctx.setf(12, entry::sync_time.get());
    gcall<entry::object_node_set_transform>(ctx, node, p, f.at(QUAT), 0u, entry::sync_time.get());
}
}  // namespace

void soldier::control::movement_step(CpuContext& ctx, const Frame& f, MoveAt from, u32 vector) {
    const u32 self = f.self;
    const u32 body = get(self, world_obj::sim_handle);
    u32 flags = 0;
    bool driven = false;
    switch (from) {
    case MoveAt::start:
        driven = component_driven(ctx, self, flags);
        if (driven) component_request(ctx, self, flags);
        else request(ctx, f);
        [[fallthrough]];
    case MoveAt::body:
        if (from == MoveAt::body) driven = component_driven(ctx, self, flags);
        if (body == 0) break;
        if (driven) {
            if ((flags & ROTATES_BODY) != 0) {
                gcall<entry::simbody_set_rotation>(ctx, body, look(ctx, self));
                if ((flags & AIR_MOVES) != 0) gcall_virtual(ctx, self, AIR_MOVE, f.at(MOVE));
            } else {
                gcall<entry::simbody_set_velocity>(ctx, body, host_motion(self));
                gcall<entry::soldier_set_heading_from>(ctx, self, body_frame(ctx, self));
            }
            break;
        }
        if (gcall_virtual(ctx, self, ON_GROUND) == 0) {
            gcall_virtual(ctx, self, AIR_MOVE, f.at(MOVE));
            gcall<entry::simbody_set_rotation>(ctx, body, look(ctx, self));
            break;
        }
        root_motion(ctx, f);
        [[fallthrough]];
    case MoveAt::body_world:
        world_motion(ctx, f, body);
        gcall<entry::simbody_set_rotation>(ctx, body, look(ctx, self));
        break;
    case MoveAt::body_velocity:  // the vector's address: the velocity the body takes
        gcall<entry::simbody_set_velocity>(ctx, body, vector);
        [[fallthrough]];
    case MoveAt::body_rotation:
        if (body != 0) gcall<entry::simbody_set_rotation>(ctx, body, look(ctx, self));
        break;
    case MoveAt::transform:
        break;
    }
    transform(ctx, f);
}

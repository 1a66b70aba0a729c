// The world object's simulation body: which body drives it (its own, or the logic side's of the
// same id in a networked game), building and rebuilding its own body, pushing the model's pose
// into it each frame, handing the pose to animation and back, and the small body operations.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace wobj;

namespace {
constexpr u32 MOTION_KINEMATIC_PROBE = 3;  // the description that first asks whether the pose is clear
constexpr u32 BODY_BACKREF_WORD = 1, BODY_GROUP_WORD = 0xFFFFFFFDu;  // -3
constexpr u32 VEC3 = 12, MAT3 = 36;

u32 description(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, vslot::body_description); }
u32 model_position(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, model_of(obj), mobj::vslot::position); }
u32 model_rotation(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, model_of(obj), mobj::vslot::rotation); }
void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(to + i, rd32(from + i));
}
// The logic-side object of the same id and its body (0 when either is missing).
u32 logic_side_body(u32 obj) {
    const u32 sim = id_table_find(entry::replicated_objects_by_id, id_of(obj), true, rsim::TABLE_FLAVOUR);
    return sim != 0 ? get(rsim_sim_part(sim), simo::handle) : 0u;
}
void destroy_own(CpuContext& ctx, u32 obj) {
    if (const u32 b = own_body(obj)) {
        gcall<entry::sim_handle_destroy>(ctx, b);
        set(obj, body, 0u);
    }
}

void rebuild(CpuContext& ctx, u32 obj) {
    destroy_own(ctx, obj);
    if ((get(obj, sim_flags) & SIM_NO_BODY) != 0) return;
    GuestFrame frame(ctx, VEC3 + MAT3);
    const u32 pos = frame.at(0), rot = frame.at(VEC3);
    copy_words(pos, model_position(ctx, obj), VEC3);
    copy_words(rot, model_rotation(ctx, obj), MAT3);
    const u32 id = id_of(obj);
    if (id != OBJECT_ID_NONE) {
        if (const u32 shared = logic_side_body(obj)) {
            set(obj, body, shared);
            put(obj, BODY_BORROWED, true);
            return;
        }
    }
    const u32 b = gcall<entry::sim_handle_create>(ctx, description(ctx, obj));
    set(obj, body, b);
    put(obj, BODY_BORROWED, false);
    if (b == 0) return;
    gcall<entry::simbody_set_drive_mode>(ctx, b, 0u);
    gcall<entry::simbody_set_flag29>(ctx, b, 0u);
    gcall<entry::simbody_set_position_plain>(ctx, b, pos);
    gcall<entry::simbody_set_rotation>(ctx, b, rot);
    gcall<entry::simbody_set_word364>(ctx, b, id);
    gcall<entry::simbody_set_word392>(ctx, b, BODY_BACKREF_WORD);
    gcall<entry::simbody_set_word396>(ctx, b, BODY_GROUP_WORD);
    gcall_virtual_at(ctx, obj, entry::world_object_on_body_created_slot.get());
    // A model hung from another object leaves its body asleep.
    if (get(model_of(obj), mobj::attach_id) != OBJECT_ID_NONE) gcall<entry::simbody_set_disabled>(ctx, b, 1u);
    if (has(obj, OPEN_TO_B)) gcall<entry::simbody_set_flag10>(ctx, b, 1u);
}

// True when the resync timer has run out this frame; it is re-armed from the generator then.
// The timer runs on the game's step of the frame, which stands still while the game is paused.
bool resync_due(u32 obj) {
    const float left = get(obj, resync_timer) - entry::game_delta.get();
    set(obj, resync_timer, left);
    if (left > 0.0f) return false;
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    const float base = entry::body_resync_period.get();
    set(obj, resync_timer, entry::body_resync_scale.get() * r * base + base);
    return true;
}

void push_pose(CpuContext& ctx, u32 obj, u32 b) {
    GuestFrame frame(ctx, VEC3);
    const u32 v = frame.at(0);
    gcall<entry::placed_object_velocity>(ctx, model_of(obj), v);
    gcall<entry::simbody_set_velocity>(ctx, b, v);
    const u32 at = gcall<entry::simbody_get_position>(ctx, b);
    const u32 pos = model_position(ctx, obj);
    float d2 = 0.0f;
    for (u32 i = 0; i < VEC3; i += 4) {
        const float d = rdf(at + i) - rdf(pos + i);
        d2 += d * d;
    }
    if (d2 > entry::body_snap_distance_sq.get()) gcall<entry::simbody_set_position_plain>(ctx, b, pos);
    else gcall<entry::simbody_set_position>(ctx, b, pos);
    gcall<entry::simbody_set_rotation>(ctx, b, model_rotation(ctx, obj));
}

void sync(CpuContext& ctx, u32 obj, bool push) {
    const u32 d = description(ctx, obj);
    if (entry::net_host_handler.get() != 0 && d == 0) return;
    const bool no_body = (get(obj, sim_flags) & SIM_NO_BODY) != 0;
    if (get(obj, body) == 0) {
        if (!no_body) gcall_virtual_at(ctx, obj, entry::world_object_create_body_slot.get());
        if (get(obj, body) == 0) return;
    }
    if (has(obj, BODY_BORROWED)) return;
    if (no_body) {
        destroy_own(ctx, obj);
    } else if (rd32(get(obj, body)) != d) {
        gcall_virtual_at(ctx, obj, entry::world_object_on_body_kind_change_slot.get(), d);
        if (const u32 b = get(obj, body)) gcall<entry::simbody_set_velocity>(ctx, b, u32{entry::vec3_zero});
    }
    const u32 b = get(obj, body);
    if (!push || b == 0) return;
    if (entry::body_sync_timer_on.get() != 0) {
        if (!resync_due(obj)) return;
        if (description(ctx, obj) == MOTION_KINEMATIC_PROBE) {
            const u32 h = gcall<entry::world_object_body_handle>(ctx, obj);
            const u32 position = model_position(ctx, obj);
            const u32 rotation = model_rotation(ctx, obj);
            if (gcall<entry::body_placement_clear>(ctx, h, position, rotation) != 0) return;
        }
    }
    push_pose(ctx, obj, b);
}

// A request older than the model's last one changes nothing.
bool stale(u32 obj, float stamp) { return get(model_of(obj), mobj::attach_time) > stamp; }
void hand_to_animation(CpuContext& ctx, u32 obj) {
    if (const u32 b = own_body(obj)) {
        put(obj, BODY_REENABLE, false);
        gcall<entry::simbody_set_disabled>(ctx, b, 1u);
    }
}
}  // namespace

// a0 object; v0 the body that drives it, 0 when none.
GUEST_FUNCTION(world_object_body_handle, 0x08ABF928) {
    const u32 obj = ctx.a0();
    // Off the network, or with a description of its own, the object drives its own body (the
    // description is asked only when the answer depends on it).
    if (entry::net_host_handler.get() == 0 || description(ctx, obj) != 0) {
        ctx.v0() = get(obj, body);
        return;
    }
    ctx.v0() = logic_side_body(obj);
}

// a0 object.
GUEST_FUNCTION(world_object_body_rebuild, 0x08ABEE60) { rebuild(ctx, ctx.a0()); }
// a0 object, a1 byte: push the model's pose into the body.
GUEST_FUNCTION(world_object_body_step, 0x08ABEA20) { sync(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 object; v0 whether it stands: the body's own test, or the ground under the model.
GUEST_FUNCTION(world_object_body_test, 0x08ABE528) {
    const u32 obj = ctx.a0();
    const u32 b = get(obj, body);
    if (b != 0 && rd32(b) != MOTION_KINEMATIC_PROBE) {
        ctx.v0() = gcall<entry::simbody_test_flag28>(ctx, b);
        return;
    }
    const u32 instance = mobj::instance_of(model_of(obj));
    if (instance == 0) {
        ctx.v0() = 1;
        return;
    }
    GuestFrame frame(ctx, 4);
    wrf(frame.at(0), 0.0f);
    gcall<entry::model_instance_probe_ground>(ctx, instance, model_position(ctx, obj), frame.at(0), entry::body_ground_reach.get());
    ctx.v0() = rdf(frame.at(0)) < entry::body_ground_threshold.get() ? 1u : 0u;
}

// a0 object, a1 position, a2 rotation (3x3).
GUEST_FUNCTION(world_object_set_pose, 0x08ABF0FC) {
    const u32 obj = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    if (const u32 b = get(obj, body)) {
        gcall<entry::simbody_set_position_plain>(ctx, b, pos);
        gcall<entry::simbody_set_rotation>(ctx, b, rot);
    }
    const u32 model = model_of(obj);
    gcall<entry::placed_object_reset_transform>(ctx, model, pos, rot);
    gcall<entry::modelcomp_set_transform>(ctx, model + mobj::model, pos, rot);
}

// Animation takes the pose. a0 object, a1 and a2 passed on, f12 stamp; v0 the model object's
// answer, 1 for a stale request, 0 without a body or a model instance.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_animate_a) {
    const u32 obj = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    const float stamp = ctx.getf(12);
    if (stale(obj, stamp)) {
        ctx.v0() = 1;
        return;
    }
    if (get(obj, body) == 0 || mobj::instance_of(model_of(obj)) == 0) {
        ctx.v0() = 0;
        return;
    }
    hand_to_animation(ctx, obj);
    ctx.v0() = gcall<entry::model_object_attach>(ctx, model_of(obj), a, b, 0u, stamp);
}
// a0 object, a1..t0 passed on, f12 stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_animate_b) {
    const u32 obj = ctx.a0(), a = ctx.a1(), b = ctx.a2(), c = ctx.a3(), d = ctx.t0();
    const float stamp = ctx.getf(12);
    if (stale(obj, stamp)) {
        ctx.v0() = 1;
        return;
    }
    hand_to_animation(ctx, obj);
    ctx.v0() = gcall<entry::model_object_attach_offset>(ctx, model_of(obj), a, b, c, d, stamp);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_animate_c) {
    const u32 obj = ctx.a0(), a = ctx.a1(), b = ctx.a2(), c = ctx.a3(), d = ctx.t0();
    const float stamp = ctx.getf(12);
    if (stale(obj, stamp)) {
        ctx.v0() = 1;
        return;
    }
    hand_to_animation(ctx, obj);
    ctx.v0() = gcall<entry::model_object_attach_node>(ctx, model_of(obj), a, b, c, d, stamp);
}

// The simulation takes the pose back. a0 object, f12 stamp; v0 1 for a stale request, else the
// model part's answer. The soldier's release test ends here.
GUEST_FUNCTION(world_object_release_pose, 0x08ABF3E8) {
    const u32 obj = ctx.a0();
    const float stamp = ctx.getf(12);
    if (stale(obj, stamp)) {
        ctx.v0() = 1;
        return;
    }
    if (const u32 b = own_body(obj)) {
        put(obj, BODY_REENABLE, true);
        gcall<entry::simbody_set_disabled>(ctx, b, 0u);
    }
    ctx.v0() = gcall<entry::model_object_detach>(ctx, model_of(obj), 0u, stamp);
}

// a0 object: the body's shape follows the model's current key.
GUEST_ENTRY_RULE(world_object_refresh_shape, calls modelcomp_get_key lookup_hook_map_default simbody_rebuild_shape)
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_refresh_shape) {
    const u32 obj = ctx.a0();
    const u32 b = get(obj, body);
    if (b == 0) return;
    const u32 key = gcall<entry::modelcomp_get_key>(ctx, model_of(obj) + mobj::model);
    const u32 shape = gcall<entry::lookup_hook_map_default>(ctx, (u32)get(obj, shape_set), key, id_of(obj));
    gcall<entry::simbody_rebuild_shape>(ctx, b, shape);
}

// a0 object, a1 motion type.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_set_motion_type) {
    const u32 b = get(ctx.a0(), body);
    if (b != 0 && rd32(b) != ctx.a1()) gcall<entry::simbody_set_motion_type>(ctx, b, ctx.a1());
}

// The placed-object base class (construction, destruction, hide reasons and the moving state)
// and the transform node's sample intake: pushes, restarts, resets and the newest-sample views.
#include <cmath>
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/placed.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Flavour S = Flavour::shared;

float frame_now() { return entry::real_time.get(); }

// The frame clock's scale as the node code reads it: 0 while the clock is paused.
float clock_scale() { return entry::paused.get() != 0 ? 0.0f : entry::time_scale.get(); }

void node_init(u32 node) {
    set(node, tnode::spare, -1);
    set(node, tnode::state, tnode::EMPTY);
    set(node, tnode::time_offset, entry::node_time_offset_init.get());
    set(node, tnode::mode, 1);
    set(node, tnode::last_eval_time, 0.0f);
    set(node, tnode::path_start, 0.0f);
    set(node, tnode::path_end, 0.0f);
    set(node, tnode::path, 0u);
    set(node, tnode::option, 0u);
    // What an empty node reports before its first sample and evaluation: zeros.
    for (u32 off = 0; off < 2 * tsample::size; off += 4) wr32(node + tnode::samples + off, 0);
    vec3_put(node + tnode::eval_position, Vec3{});
    vec3_put(node + tnode::eval_velocity, Vec3{});
}

// The quaternion scaled to unit length; a zero one stays as it is.
Quat normalised(Quat q) {
    const float n = quat_dot(q, q);
    if (n == 0.0f) return q;
    const float k = 1.0f / std::sqrt(n < 0.0f ? -n : n);
    return Quat{q.x * k, q.y * k, q.z * k, q.w * k};
}

// A new sample: its place, its turn (stored normalised) and its time. The guest entry reads the
// place and the turn from the caller's words only here, when a sample is taken.
struct SampleFromWords {
    u32 pos, quat;
    void operator()(u32 s, float t) const {
        vec3_put(s + tsample::position, vec3_at(pos));
        quat_put(s + tsample::quat, quat_at(quat));
        set(s, tsample::time, t);
        quat_put(s + tsample::quat, normalised(quat_at(s + tsample::quat)));
    }
};
struct SampleFromHost {
    Vec3 pos;
    Quat quat;
    void operator()(u32 s, float t) const {
        vec3_put(s + tsample::position, pos);
        quat_put(s + tsample::quat, normalised(quat));
        set(s, tsample::time, t);
    }
};

// The node drops back to one sample: the newest one moves to slot 0.
void restart(u32 node, u32 newest) {
    const u32 s0 = tnode::sample(node, 0);
    if (newest != s0) {
        for (u32 off = 0; off < tsample::size; off += 4) wr32(s0 + off, rd32(newest + off));
    }
    set(node, tnode::state, tnode::ONE);
}

template <typename Put>
void push_sample(CpuContext& ctx, u32 node, const Put& put, u32 vel, float t) {
    const float T = get(node, tnode::time_offset) + t;
    i32 state = get(node, tnode::state);
    if (state == tnode::EMPTY) {
        const u32 s0 = tnode::sample(node, 0);
        put(s0, T);
        set(node, tnode::state, tnode::ONE);
        return;
    }
    if (state == tnode::ONE) {
        if (!(T > get(tnode::sample(node, 0), tsample::time))) return;
        state = 0;
        set(node, tnode::state, 0);
    }
    // Any other stored state than 0 or 1 is taken by its low bit, as the slot index.
    const i32 s = state & 1, n = 1 - s;
    const u32 prev = tnode::sample(node, s), next = tnode::sample(node, n);
    if (get(prev, tsample::time) >= T) return;
    put(next, T);
    set(node, tnode::state, n);

    const float dt = T - get(prev, tsample::time);
    if (dt > entry::node_gap_limit.get()) return restart(node, next);
    const Vec3 P = vec3_at(next + tsample::position);
    const Vec3 d = P - vec3_at(prev + tsample::position);
    const float still = entry::node_still_distance.get();
    if (dot3(d, d) < still) {
        const float c = quat_dot(quat_at(next + tsample::quat), quat_at(prev + tsample::quat));
        if ((c < 0.0f ? -c : c) >= entry::node_unit.get() - still) return restart(node, next);
    }
    if (get(node, tnode::path) == 0) return;
    const float blend = entry::node_blend_time.get();
    if (frame_now() - get(node, tnode::last_eval_time) > blend) return restart(node, next);

    // The unit is read only where the move itself gives the velocity.
    const Vec3 v = vel != 0 ? vec3_at(vel) : d * (entry::node_unit.get() / dt);
    const float t0 = get(node, tnode::last_eval_time);
    const float t1 = t0 + blend;
    const float lead = t1 - T;
    const Vec3 end = (lead > 0.0f && lead < entry::node_gap_limit.get()) ? P + v * lead : P;
    GuestFrame frame(ctx, 48);
    const u32 start_p = frame.at(0), end_p = frame.at(12), tan0 = frame.at(24), tan1 = frame.at(36);
    vec3_put(start_p, vec3_at(node + tnode::eval_position));
    vec3_put(end_p, end);
    vec3_put(tan0, vec3_at(node + tnode::eval_velocity) * blend);
    vec3_put(tan1, v * blend);
    gcall<entry::transform_node_build_path>(ctx, node, start_p, end_p, tan0, tan1, t0, t1);
}

void node_reset_times(u32 node) {
    set(node, tnode::state, tnode::EMPTY);
    set(node, tnode::last_eval_time, 0.0f);
    set(node, tnode::path_start, 0.0f);
    set(node, tnode::path_end, 0.0f);
}

u32 newest_slot(u32 node) {
    const i32 state = get(node, tnode::state);
    return tnode::sample(node, state < 0 ? 0 : state);
}

// Shared by the four hide-reason setters.
void set_hide_bit(CpuContext& ctx, u32 obj, u32 bit, u32 value) {
    const u32 f = get(obj, placed::flags);
    const u32 was_hidden = (f & placed::HIDDEN_BYTE) != 0 ? 1u : 0u;
    const u32 mask = 1u << bit;
    set(obj, placed::flags, (value & 1u) != 0 ? f | mask : f & ~mask);
    gcall<entry::placed_object_update_visible>(ctx, obj, value & 0xFFu, was_hidden);
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_init) { node_init(ctx.a0()); }

GUEST_ENTRY_RULE(transform_node_free_path, call placed_object_dtor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_free_path) {
    if (const u32 path = get(ctx.a0(), tnode::path)) gcall<entry::cxx_operator_delete>(ctx, path);
}

// a0 object, a1 construction table.
GUEST_ENTRY_RULE(placed_object_ctor, call handler_run_proxy_ctor 2, call handler_run_proxy_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_ctor) {
    const u32 obj = ctx.a0(), table = ctx.a1();
    gcall<entry::object_virtual_ctor>(ctx, obj, table + placed::CTAB_BASE);
    set(obj, sroot::vtable, rd32(table + placed::CTAB_OWN));
    set(object_root_of(obj, S), oroot::vtable, rd32(table + placed::CTAB_ROOT));
    const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
    node_init(node);
    set(obj, placed::position_stamp, placed::STAMP_NONE);
    set(obj, placed::rotation_stamp, placed::STAMP_NONE);
    set(obj, placed::node, node);
    vec3_put(obj + placed::position, Vec3{});
    for (u32 i = 0; i < 9; ++i) wrf(obj + placed::rotation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    vec3_put(obj + placed::velocity, Vec3{});
    const u32 f = get(obj, placed::flags) & ~placed::HIDDEN_BYTE;
    set(obj, placed::flags, (f & ~0xFu) | placed::MOVING | placed::LISTED_WHEN_VISIBLE);
    gcall<entry::placed_object_register>(ctx, obj);
    keyed_lists_insert(ctx, entry::visible_objects, obj, S);
}

// a0 object, a1 construction table.
GUEST_ENTRY_RULE(placed_object_dtor, call model_object_dtor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_dtor) {
    const u32 obj = ctx.a0(), table = ctx.a1();
    set(obj, sroot::vtable, rd32(table + placed::CTAB_OWN));
    set(object_root_of(obj, S), oroot::vtable, rd32(table + placed::CTAB_ROOT));
    if (const u32 node = get(obj, placed::node)) {
        gcall<entry::transform_node_free_path>(ctx, node);
        gcall<entry::cxx_operator_delete>(ctx, node);
    }
    gcall<entry::placed_object_unregister>(ctx, obj);
    const u32 f = get(obj, placed::flags);
    const bool hidden_and_listed = (f & placed::LISTED_WHEN_VISIBLE) != 0 && (f & placed::HIDDEN_BYTE) != 0;
    if (!hidden_and_listed) keyed_lists_erase(ctx, entry::visible_objects, obj, S);
    keyed_lists_erase(ctx, entry::indexed_objects, obj, S);
    entry::indexed_objects_generation.set(entry::indexed_objects_generation.get() + 1);
    gcall<entry::object_virtual_dtor>(ctx, obj, table + placed::CTAB_BASE);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_dtor_complete) {
    const u32 obj = ctx.a0();
    const u32 root = object_root_of(obj, S);
    gcall<entry::placed_object_dtor>(ctx, obj, u32{entry::placed_object_ctable});
    set(root, SHARED_ROOT_SUB_VTABLE, entry::replicated_sub_base_vtable);
    set(root, oroot::vtable, entry::replicated_object_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::placed_object_dtor_complete>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 position, a2 quaternion, f12 time.
GUEST_FUNCTION(object_set_transform, 0x0889C714) {
    const u32 obj = ctx.a0(), pos = ctx.a1(), quat = ctx.a2();
    const float t = ctx.getf(12);
    const u32 node = get(obj, placed::node);
    if (node == 0) {
        vec3_put(obj + placed::position, vec3_at(pos));
        quat_matrix_put(obj + placed::rotation, quat_at(quat));
        set(obj, placed::flags, get(obj, placed::flags) & ~placed::MOVING);
        return;
    }
    gcall<entry::object_node_set_transform>(ctx, node, pos, quat, 0u, t);
    const u32 f = get(obj, placed::flags);
    const u32 moving = (f & placed::ALWAYS_MOVING) != 0 ? 1u : gcall<entry::transform_node_is_moving>(ctx, node);
    const u32 was = (f & placed::MOVING) != 0 ? 1u : 0u;
    if (moving != was) gcall_virtual(ctx, obj, VT_PLACED_MOVING_CHANGED, moving);
}

// a0 node, a1 position, a2 quaternion, a3 velocity or 0, f12 time.
GUEST_ENTRY_RULE(object_node_set_transform, call object_set_transform 1, call object_set_transform -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_node_set_transform) {
    push_sample(ctx, ctx.a0(), SampleFromWords{ctx.a1(), ctx.a2()}, ctx.a3(), ctx.getf(12));
}

// The same push with the place and the turn held on the host.
void transform_node_push(CpuContext& ctx, u32 node, Vec3 pos, Quat quat, u32 vel, float t) {
    push_sample(ctx, node, SampleFromHost{pos, quat}, vel, t);
}

// a0 node, a1 position, a2 3x3 matrix. The placed object's immediate transform makes this
// its one call.
GUEST_ENTRY_RULE(transform_node_reset_to_matrix, call placed_object_reset_transform 1, call placed_object_reset_transform -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_reset_to_matrix) {
    const u32 node = ctx.a0(), pos = ctx.a1(), m = ctx.a2();
    node_reset_times(node);
    GuestFrame frame(ctx, 16);
    const u32 q = frame.at(0);
    gcall<entry::quat_from_matrix>(ctx, q, m);
    push_sample(ctx, node, SampleFromWords{pos, q}, 0, frame_now());
}

// a0 object, a1 position, a2 3x3 matrix: the transform is taken at once, caches stamped fresh.
// The world object's pose setter calls it third of its four calls (after the body's two).
GUEST_ENTRY_RULE(placed_object_reset_transform, call world_object_set_pose 3, call world_object_set_pose -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_reset_transform) {
    const u32 obj = ctx.a0(), pos = ctx.a1(), m = ctx.a2();
    if (const u32 node = get(obj, placed::node)) gcall<entry::transform_node_reset_to_matrix>(ctx, node, pos, m);
    const u32 frame = entry::frame_count.get();
    set(obj, placed::position_stamp, frame);
    set(obj, placed::rotation_stamp, frame);
    vec3_put(obj + placed::position, vec3_at(pos));
    for (u32 i = 0; i < 9; ++i) wr32(obj + placed::rotation + 4 * i, rd32(m + 4 * i));
    vec3_put(obj + placed::velocity, Vec3{});
}

// a0 node, a1 position, a2 quaternion, a3 velocity, f12 time: two samples one back-step apart
// that carry the velocity.
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_reset_with_velocity) {
    const u32 node = ctx.a0(), pos = ctx.a1(), quat = ctx.a2(), vel = ctx.a3();
    const float t = ctx.getf(12);
    node_reset_times(node);
    const float back = entry::node_back_step_time.get();
    GuestFrame frame(ctx, 12);
    const u32 earlier = frame.at(0);
    vec3_put(earlier, vec3_at(pos) - vec3_at(vel) * (clock_scale() * back));
    push_sample(ctx, node, SampleFromWords{earlier, quat}, 0, t - back);
    push_sample(ctx, node, SampleFromWords{pos, quat}, 0, t);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_reset_with_velocity) {
    const u32 obj = ctx.a0(), pos = ctx.a1(), quat = ctx.a2(), vel = ctx.a3();
    const float t = ctx.getf(12);
    if (const u32 node = get(obj, placed::node))
        gcall<entry::transform_node_reset_with_velocity>(ctx, node, pos, quat, vel, t);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_position_ptr) {
    const u32 node = ctx.a0();
    ctx.v0() = get(node, tnode::state) == tnode::EMPTY ? entry::node_default_position
                                                       : newest_slot(node) + tsample::position;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_rotation_ptr) {
    const u32 node = ctx.a0();
    ctx.v0() = get(node, tnode::state) == tnode::EMPTY ? entry::node_default_quat : newest_slot(node) + tsample::quat;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_position_ptr) {
    const u32 obj = ctx.a0();
    const u32 node = get(obj, placed::node);
    ctx.v0() = node != 0 ? gcall<entry::transform_node_position_ptr>(ctx, node) : obj + placed::position;
}

GUEST_ENTRY_RULE(transform_node_is_moving, call object_set_transform 2, call object_set_transform -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_is_moving) {
    const u32 node = ctx.a0();
    if (get(node, tnode::state) < 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 s0 = tnode::sample(node, 0), s1 = tnode::sample(node, 1);
    const Vec3 a = vec3_at(s0 + tsample::position), b = vec3_at(s1 + tsample::position);
    // A NaN component compares unequal, so it counts as a move.
    if (!(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z)) {
        ctx.v0() = 1;
        return;
    }
    const float c = quat_dot(quat_at(s0 + tsample::quat), quat_at(s1 + tsample::quat));
    ctx.v0() = (c < 0.0f ? -c : c) < entry::node_still_rotation_limit.get() ? 1u : 0u;
}

GUEST_ENTRY_RULE(placed_object_set_node_mode, call transform_mode_mixin_base_ctor 1, call transform_mode_mixin_base_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_set_node_mode) {
    if (const u32 node = get(ctx.a0(), placed::node)) set(node, tnode::mode, (i32)ctx.a1());
}

GUEST_FUNCTION(object_flag8_set, 0x0889C884) { set_hide_bit(ctx, ctx.a0(), placed::HIDE_SHIFT, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_set_hide9) { set_hide_bit(ctx, ctx.a0(), placed::HIDE_SHIFT + 1, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_set_hide10) { set_hide_bit(ctx, ctx.a0(), placed::HIDE_SHIFT + 2, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_set_hide11) { set_hide_bit(ctx, ctx.a0(), placed::HIDE_SHIFT + 3, ctx.a1()); }

// a0 object, a1 the new value of the changed hide bit, a2 whether the object was hidden before.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_update_visible) {
    const u32 obj = ctx.a0(), value = ctx.a1() & 0xFFu, was_hidden = ctx.a2() & 0xFFu;
    const u32 f = get(obj, placed::flags);
    if ((f & placed::LISTED_WHEN_VISIBLE) == 0) return;
    const u32 now_hidden = (f & placed::HIDDEN_BYTE) != 0 ? 1u : 0u;
    if (now_hidden == (was_hidden != 0 ? 1u : 0u)) return;
    if (value == 0) keyed_lists_insert(ctx, entry::visible_objects, obj, S);
    else keyed_lists_erase(ctx, entry::visible_objects, obj, S);
    gcall_virtual(ctx, obj, VT_PLACED_VISIBILITY_CHANGED);
}

// Reached through the class's table: calls the object's own operation with the same arguments.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_forward_call) {
    const u32 obj = ctx.a0(), a1 = ctx.a1(), a2 = ctx.a2(), a3 = ctx.a3();
    gcall_virtual(ctx, obj, VT_PLACED_FORWARD_TARGET, a1, a2, a3);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_nop) {}

// The transform of a placed object for this frame. Position and velocity come from one
// evaluation and the rotation from another; the object's own fields hold the results, and a
// frame stamp per cache keeps each evaluation to a single run per frame.
#include <cmath>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/placed.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
float absf(float x) { return x < 0.0f ? -x : x; }

float eval_delay(u32 node) {
    if (entry::net_variant_byte.get() == 0) return entry::eval_delay_default.get();
    if (get(node, tnode::mode) == 2) return entry::eval_delay_mode2.get();
    return get(node, tnode::option) == 0 ? entry::eval_delay_option0.get() : entry::eval_delay_option1.get();
}

// The cubic along the node's path at the current time, when a networked session uses paths and
// the time lies inside the path's window.
bool eval_path(u32 node, float now) {
    const u32 path = get(node, tnode::path);
    if (entry::net_variant_byte.get() == 0 || path == 0) return false;
    const float start = get(node, tnode::path_start), end = get(node, tnode::path_end);
    if (now < start || end < now) return false;
    const float u = (now - start) / (end - start);
    const Vec3 A = vec3_at(path + hpath::a), B = vec3_at(path + hpath::b);
    const Vec3 C = vec3_at(path + hpath::c), D = vec3_at(path + hpath::d);
    const float uu = u * u;
    const Vec3 p = D + ((A * (uu * u) + B * uu) + C * u);
    Vec3 v = (C + (A * (entry::eval_kc.get() * uu) + B * (u + u))) * (entry::eval_ka.get() / entry::eval_kb.get());
    const float s = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
    if (s > entry::eval_ks.get()) v = v * (entry::eval_ka.get() / s);
    vec3_put(node + tnode::eval_position, p);
    vec3_put(node + tnode::eval_velocity, v);
    return true;
}

void eval_position(CpuContext& ctx, u32 node, u32 out_p, u32 out_v) {
    const float now = entry::real_time.get();
    if (get(node, tnode::state) == tnode::ONE) {
        const Vec3 p = vec3_at(tnode::sample(node, 0) + tsample::position);
        vec3_put(node + tnode::eval_position, p);
        vec3_put(node + tnode::eval_velocity, Vec3{});
        set(node, tnode::last_eval_time, now);
        vec3_put(out_p, p);
        vec3_put(out_v, Vec3{});
        return;
    }
    const float delay = eval_delay(node);
    if (!eval_path(node, now)) {
        gcall<entry::transform_node_extrapolate>(ctx, node, node + tnode::eval_position, node + tnode::eval_velocity,
                                                 now, delay);
    }
    set(node, tnode::last_eval_time, entry::real_time.get());
    vec3_put(out_p, vec3_at(node + tnode::eval_position));
    vec3_put(out_v, vec3_at(node + tnode::eval_velocity));
}

void eval_rotation(u32 node, u32 out) {
    const i32 state = get(node, tnode::state);
    if (state < 0) return quat_matrix_put(out, quat_at(tnode::sample(node, 0) + tsample::quat));
    const u32 nw = tnode::sample(node, state), od = tnode::sample(node, 1 - (state & 1));
    const Quat qn = quat_at(nw + tsample::quat), qo = quat_at(od + tsample::quat);
    const float t_new = get(nw, tsample::time);
    const float delta = t_new - get(od, tsample::time);
    if (delta > entry::rot_kr1.get()) return quat_matrix_put(out, qn);
    const float behind = entry::real_time.get() - t_new;
    if (!(delta > 0.0f)) return quat_matrix_put(out, qn);
    const float t = entry::rot_kr2.get() + (behind < 0.0f ? behind : 0.0f) / delta;
    const float c = qn.x * qo.x + qn.y * qo.y + qn.z * qo.z + qn.w * qo.w;
    float w_new, w_old;
    if (absf(c) < entry::rot_kr3.get()) {
        const float theta = 1.57079637f - std::asin(absf(c));
        const float s = std::sin(theta);
        w_new = std::sin(t * theta) / s;
        w_old = std::sin((1.0f - t) * theta) / s;
    } else {
        w_new = t;
        w_old = 1.0f - t;
    }
    if (c <= 0.0f) w_new = -w_new;
    Quat q{w_new * qn.x + w_old * qo.x, w_new * qn.y + w_old * qo.y, w_new * qn.z + w_old * qo.z,
           w_new * qn.w + w_old * qo.w};
    const float n = quat_dot(q, q);
    if (n != 0.0f) {
        const float k = 1.0f / std::sqrt(n);
        q = Quat{q.x * k, q.y * k, q.z * k, q.w * k};
    }
    quat_matrix_put(out, q);
}

// Refreshes the position cache once per frame; the stamp goes first so that a query made while
// evaluating finds the cache fresh.
void refresh_position(CpuContext& ctx, u32 obj) {
    const u32 node = get(obj, placed::node);
    const u32 frame = entry::frame_count.get();
    if (node == 0 || get(obj, placed::position_stamp) == frame) return;
    set(obj, placed::position_stamp, frame);
    gcall<entry::transform_node_eval_position>(ctx, node, obj + placed::position, obj + placed::velocity);
}
}  // namespace

// a0 node, a1 position out, a2 velocity out.
GUEST_ENTRY_RULE(transform_node_eval_position, call stamped_cache_update_a 1, call stamped_cache_update_a -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_eval_position) { eval_position(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 node, a1 matrix out.
GUEST_ENTRY_RULE(transform_node_eval_rotation, call stamped_cache_update_b 1, call stamped_cache_update_b -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_eval_rotation) { eval_rotation(ctx.a0(), ctx.a1()); }

// a0 object; v0 = its position.
GUEST_FUNCTION(stamped_cache_update_a, 0x0889C38C) {
    const u32 obj = ctx.a0();
    refresh_position(ctx, obj);
    ctx.v0() = obj + placed::position;
}

// a0 object; v0 = its rotation.
GUEST_FUNCTION(stamped_cache_update_b, 0x0889C3E4) {
    const u32 obj = ctx.a0();
    const u32 node = get(obj, placed::node);
    const u32 frame = entry::frame_count.get();
    if (node != 0 && get(obj, placed::rotation_stamp) != frame) {
        set(obj, placed::rotation_stamp, frame);
        gcall<entry::transform_node_eval_rotation>(ctx, node, obj + placed::rotation);
    }
    ctx.v0() = obj + placed::rotation;
}

// a0 object, a1 out: the velocity of this frame; an object without a node reports the default
// position vector instead.
GUEST_FUNCTION(placed_object_velocity, 0x0889C438) {
    const u32 obj = ctx.a0(), out = ctx.a1();
    if (get(obj, placed::node) == 0) {
        vec3_put(out, vec3_at(entry::node_default_position));
        return;
    }
    refresh_position(ctx, obj);
    vec3_put(out, vec3_at(obj + placed::velocity));
}

// a0 object, a1 out: the newest sample's rotation without interpolation.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_sample_rotation) {
    const u32 obj = ctx.a0(), out = ctx.a1();
    const u32 node = get(obj, placed::node);
    if (node == 0) {
        for (u32 i = 0; i < 9; ++i) wr32(out + 4 * i, rd32(obj + placed::rotation + 4 * i));
        return;
    }
    quat_matrix_put(out, quat_at(gcall<entry::transform_node_rotation_ptr>(ctx, node)));
}

// The transform node's two float kernels: position and velocity from its two newest samples
// (interpolated between them, extrapolated a bounded time past the newer one), and the
// coefficients of the cubic Hermite segment a node blends along.
#include "game/engine/entries.h"
#include "game/objects/placed.h"

// a0 node, a1 position out, a2 velocity out, f12 now, f13 the longest extrapolation.
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_extrapolate) {
    const u32 node = ctx.a0(), pos_out = ctx.a1(), vel_out = ctx.a2();
    const float now = ctx.getf(12), delay = ctx.getf(13);
    const i32 state = get(node, tnode::state);
    if (state < 0) {
        vec3_put(pos_out, vec3_at(tnode::sample(node, 0) + tsample::position));
        vec3_put(vel_out, Vec3{});
        return;
    }
    const u32 newer = tnode::sample(node, state), older = tnode::sample(node, 1 - (state & 1));
    const float t_new = get(newer, tsample::time);
    const float dt = t_new - get(older, tsample::time);
    const bool beyond = now > t_new;
    const Vec3 p_new = vec3_at(newer + tsample::position);
    if (dt > entry::extrap_gap_limit.get()) {
        vec3_put(pos_out, p_new);
        vec3_put(vel_out, Vec3{});
        return;
    }
    float e = now - t_new;
    if (e > delay) e = delay;
    if (dt <= 0.0f) {
        vec3_put(pos_out, p_new);
        vec3_put(vel_out, Vec3{});
        return;
    }
    const float unit = entry::extrap_unit.get();
    const Vec3 d = p_new - vec3_at(older + tsample::position);
    Vec3 v = d * (unit / dt);
    const Vec3 offset = d * (e * unit / dt);
    const float scale = entry::time_scale.get();
    if (entry::paused.get() == 0 && scale > entry::extrap_scale_threshold.get()) v = v * (unit / scale);
    vec3_put(vel_out, v);
    if (!beyond || get(node, tnode::option) == 0) {
        vec3_put(pos_out, p_new + offset);
        return;
    }
    // Past the newest sample with a collision option set, the position output is left as it
    // was: the evaluated position keeps its previous value while that path is active.
}

// a0 node, a1 start point, a2 end point, a3 start tangent, t0 end tangent, f12 start time,
// f13 end time.
GUEST_FUNCTION_ENTRY_UNKNOWN(transform_node_build_path) {
    const u32 node = ctx.a0();
    const Vec3 p0 = vec3_at(ctx.a1()), p1 = vec3_at(ctx.a2()), t0 = vec3_at(ctx.a3()), t1 = vec3_at(ctx.t0());
    const float start = ctx.getf(12), end = ctx.getf(13);
    const u32 path = get(node, tnode::path);
    if (path == 0) return;  // callers build a path only on a node that has one
    const float k1 = entry::path_k1.get(), k2 = entry::path_k2.get(), k3 = entry::path_k3.get();
    vec3_put(path + hpath::a, p0 * 2.0f + p1 * k1 + t0 + t1);
    vec3_put(path + hpath::b, p0 * k2 + p1 * k3 + t0 * k1 - t1);
    vec3_put(path + hpath::c, t0);
    vec3_put(path + hpath::d, p0);
    set(node, tnode::path_start, start);
    set(node, tnode::path_end, end);
}

// The transform node's two float kernels: position and velocity from its two newest samples
// (interpolated between them, extrapolated a bounded time past the newer one), and the
// coefficients of the cubic Hermite segment a node blends along.
#include <cmath>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

// a0 node, a1 position out, a2 velocity out, f12 now, f13 the longest extrapolation.
GUEST_ENTRY_RULE(transform_node_extrapolate, call transform_node_eval_position 1, call transform_node_eval_position -1)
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
    // Past the newest sample with a collision option set, the extrapolated step is swept
    // through the world with the shape the option record gives. As in the game, the position
    // output stays as it was: the evaluated position holds its previous value on this path.
    const u32 query = get(node, tnode::option);
    if (std::sqrt(std::fabs(dot3(offset, offset))) == 0.0f) return;
    GuestFrame frame(ctx, simcast::desc_size + simcast::result_size + 32);
    const u32 desc = frame.at(0), result = frame.at(simcast::desc_size);
    const u32 start = result + simcast::result_size, motion = start + 16;
    vec3_put(start, p_new);
    set(start, vec4::w, 0.0f);
    vec3_put(motion, offset);
    set(motion, vec4::w, 0.0f);
    const u32 sw = get(query, tquery::switches);
    gcall<entry::simbody_desc_init>(ctx, desc, start, motion, query + tquery::box, (u32)get(query, tquery::kind),
                                    (u32)get(query, tquery::exclusion), sw & 1u, (sw >> 1) & 1u, (sw >> 2) & 1u,
                                    (sw >> 3) & 1u, (sw >> 4) & 1u, (sw >> 5) & 1u, get(query, tquery::accept_mask),
                                    get(query, tquery::category_mask));
    gcall<entry::simbody_create>(ctx, result, desc);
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

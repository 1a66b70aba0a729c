// A point without size moved through the static world mesh and bounced off the front of the
// faces it crosses, and the two kernels the world contacts share: a two-sided ray–triangle test
// that reports which side was met, and the closest-point parameters of two lines.
#include <cmath>
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 FACE_LIMIT = 1u << 22;  // more face entries than guest memory could hold
constexpr u32 PASSES = 2;

void empty_box(u32 box) {
    const float lo = entry::sim_point_empty_min.get(), hi = entry::sim_point_empty_max.get();
    for (u32 axis = 0; axis < 3; ++axis) wrf(box + 8 * axis, lo), wrf(box + 8 * axis + 4, hi);
}

// The box around the path from `p` to `p + d`, with the proxy brought up to date for it.
void regather(CpuContext& ctx, u32 proxy, u32 box, u32 scratch, Vec3 p, Vec3 d) {
    empty_box(box);
    vec3_put(scratch, p);
    gcall<entry::aabb_add_point>(ctx, box, scratch);
    vec3_put(scratch, p + d);
    gcall<entry::aabb_add_point>(ctx, box, scratch);
    gcall<entry::sim_proxy_update>(ctx, proxy, box, 0.0f);
}
}  // namespace

// a0 origin, a1 direction, a2..t0 the corners P0, P1, P2, t1 front byte (out), t2 t (out);
// v0 = 1 on a hit. Both sides count; the byte is 1 when the ray meets the side the normal
// (P1 − P0) × (P2 − P0) points to. t is not limited; nothing is written on a miss.
GUEST_FUNCTION(sim_ray_triangle_hit, 0x088E5F6C) {
    const Vec3 o = vec3_at(ctx.a0()), d = vec3_at(ctx.a1()), p0 = vec3_at(ctx.a2());
    const Vec3 e1 = vec3_at(ctx.a3()) - p0, e2 = vec3_at(ctx.t0()) - p0;
    const u32 front = ctx.t1(), t_out = ctx.t2();
    const float unit = entry::sim_tri_unit.get();
    ctx.v0() = 0;
    const Vec3 p = cross3(d, e2);
    const float det = dot3(e1, p);
    if (entry::sim_tri_det_lo.get() < det && det < entry::sim_tri_det_hi.get()) return;
    const float inv = unit / det;
    const Vec3 s = o - p0;
    const float u = dot3(s, p) * inv;
    if (u < 0.0f || u > unit) return;
    const Vec3 q = cross3(s, e1);
    const float v = dot3(d, q) * inv;
    if (v < 0.0f || u + v > unit) return;
    wrf(t_out, dot3(e2, q) * inv);
    wr8(front, inv >= 0.0f ? 1 : 0);
    ctx.v0() = 1;
}

// a0, a1 the first segment's ends, a2, a3 the second's, t0 s (out), t1 t (out): the parameters
// of the closest points of the two lines. v0 = 1 when both lie strictly inside their segments;
// nearly parallel lines give 0 and write nothing.
GUEST_FUNCTION(sim_line_closest_params, 0x088E60A8) {
    const Vec3 a0 = vec3_at(ctx.a0()), b0 = vec3_at(ctx.a2());
    const Vec3 u = vec3_at(ctx.a1()) - a0, w = vec3_at(ctx.a3()) - b0, r = a0 - b0;
    const u32 s_out = ctx.t0(), t_out = ctx.t1();
    const float a = dot3(u, u), b = dot3(u, w), c = dot3(w, w), d = dot3(u, r), f = dot3(w, r);
    const float den = a * c - b * b;
    ctx.v0() = 0;
    if (den <= entry::sim_line_par.get()) return;
    const float unit = entry::sim_line_unit.get(), k = unit / den;
    const float s = (b * f - c * d) * k, t = (a * f - b * d) * k;
    wrf(s_out, s);
    wrf(t_out, t);
    ctx.v0() = (0.0f < s && s < unit && 0.0f < t && t < unit) ? 1u : 0u;
}

// a0 position, a1 velocity (both three floats, updated), a2 exclude mask (low half), f12
// restitution. The point moves by velocity × frame time; where the path crosses the front of a
// face the velocity and the rest of the step reflect off it. v0 = 1 when a face was hit.
GUEST_FUNCTION(sim_world_point_move, 0x088E6698) {
    const u32 pos = ctx.a0(), vel = ctx.a1(), exclude = ctx.a2() & 0xFFFFu;
    const float restitution = ctx.getf(12);
    const float one = entry::sim_point_one.get();
    GuestFrame frame(ctx, 15 + simproxy::size + 24 + 3 * 16 + 8);
    const u32 proxy = (frame.base() + 15u) & ~15u, box = proxy + simproxy::size, o = box + 24, dir = o + 16,
              scratch = dir + 16, front = scratch + 16, t_word = front + 4;
    Vec3 p = vec3_at(pos), d = vec3_at(vel) * entry::game_delta.get();
    u32 hit = 0;
    set(proxy, simproxy::faces, 0u);
    set(proxy, simproxy::edges, 0u);
    set(proxy, simproxy::vertices, 0u);
    gcall<entry::sim_proxy_reset>(ctx, proxy);
    set(proxy, simproxy::mask_word, exclude | simproxy::FACES_ONLY);
    regather(ctx, proxy, box, scratch, p, d);
    for (u32 pass = 0; pass < PASSES;) {
        float best = one;
        Vec3 n{0, 0, 0};
        LoopBound bound("sim_world_point_move faces", FACE_LIMIT);
        for (u32 e = get(proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
            bound.step();
            u32 v[3];
            if (!sim_world_face_vertices(entry::sim_world_mesh, get(e, simproxy_face::key), v)) continue;
            vec3_put(o, p);
            vec3_put(dir, d);
            if (gcall<entry::sim_ray_triangle_hit>(ctx, o, dir, v[0], v[1], v[2], front, t_word) != 1) continue;
            const float t = rdf(t_word);
            // Back-facing hits are passed through; an equal t keeps the earlier face.
            if (!(t >= 0.0f && t < best) || rd8(front) != 1) continue;
            best = t;
            n = cross3(vec3_at(v[1]) - vec3_at(v[0]), vec3_at(v[2]) - vec3_at(v[0]));
        }
        if (best < one) {
            const float len2 = dot3(n, n);
            if (len2 != 0.0f) n = n * (1.0f / std::sqrt(len2));
            const float f = restitution + one;
            const Vec3 v = vec3_at(vel);
            vec3_put(vel, v - n * (f * dot3(v, n)));
            d = d - n * (f * dot3(d, n));
            hit = 1;
            best -= entry::sim_point_back.get();
        }
        if (best > 0.0f) {
            p = p + d * best;
            vec3_put(pos, p);
        }
        if (best > entry::sim_point_done.get()) break;
        ++pass;
        regather(ctx, proxy, box, scratch, p, d);
    }
    gcall<entry::sim_proxy_reset>(ctx, proxy);
    ctx.v0() = hit;
}

// Swept spheres: the first time a sphere moving from P by D touches a point, the side of a
// segment, or a whole edge (side and both ends). Each test solves one quadratic in the motion's
// fraction t, the sphere's centre being P + t·D. Then the sweep of a whole sphere cover through
// the faces and edges a collision proxy holds.
#include <algorithm>
#include <cmath>
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_mover.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

// a0 P, a1 D, a2 point Q, a3 touched point (out), t0 time (in/out), f12 radius. v0 = 1 when the
// sphere reaches Q no later than the stored time; a sphere already over Q counts as no hit.
GUEST_FUNCTION(sim_sweep_sphere_point, 0x088E6298) {
    const Vec3 p = vec_at(ctx.a0()), d = vec_at(ctx.a1());
    const u32 q = ctx.a2(), out = ctx.a3(), time = ctx.t0();
    const float r = ctx.getf(12);
    ctx.v0() = 0;
    const Vec3 m = p - vec_at(q);
    const float a = dot3(d, d);
    if (vec_abs(a) < entry::sim_sweep_point_min_a.get()) return;
    const float b = 2.0f * dot3(d, m), c = dot3(m, m) - r * r;
    const float disc = b * b - a * c * entry::sim_sweep_point_disc_factor.get();
    if (disc < 0.0f) return;
    const float t = (-b - std::sqrt(disc)) / (2.0f * a);
    if (t < 0.0f || t > rdf(time)) return;
    wrf(time, t);
    vec_copy(out, q);
    ctx.v0() = 1;
}

// a0 P, a1 D, a2 E0, a3 E1, t0 touched point (out), t1 time (out), f12 radius. v0 = 1 when the
// sphere meets the side of the segment within the motion; the time is written unconditionally.
GUEST_FUNCTION(sim_sweep_sphere_segment, 0x088E638C) {
    const Vec3 p = vec_at(ctx.a0()), d = vec_at(ctx.a1()), e0 = vec_at(ctx.a2()), e1 = vec_at(ctx.a3());
    const u32 out = ctx.t0(), time = ctx.t1();
    const float r = ctx.getf(12), one = entry::sim_sweep_one.get();
    ctx.v0() = 0;
    const Vec3 e = e1 - e0, m = p - e0;
    const float ee = dot3(e, e), de = dot3(e, d), em = dot3(e, m);
    const float a = dot3(d, d) * ee - de * de;
    // Motion along the segment's line, or none: the ends decide.
    if (vec_abs(a) < entry::sim_sweep_segment_min_a.get()) return;
    const float b = 2.0f * (dot3(d, m) * ee - de * em);
    const float c = (dot3(m, m) - r * r) * ee - em * em;
    const float disc = b * b - a * c * entry::sim_sweep_segment_disc_factor.get();
    if (disc < 0.0f) return;
    const float q = std::sqrt(disc), g = one / (2.0f * a);
    const float roots[2] = {(-b - q) * g, (q - b) * g};  // entering the cylinder, then leaving it
    for (const float t : roots) {
        if (!(t >= 0.0f && t <= one)) continue;
        const float h = dot3(m + d * t, e) * (one / ee);
        if (!(h >= 0.0f && h <= one)) continue;
        const Vec3 touched = e0 + e * h;
        vec_put(out, touched);
        // Starting on the cylinder and moving off it is no contact, whatever the other root says.
        if (t == 0.0f && dot3(d, p - touched) > 0.0f) return;
        wrf(time, t);
        ctx.v0() = 1;
        return;
    }
}

// a0 P, a1 D, a2 E0, a3 E1, t0 touched point (out), t1 time (out), f12 radius. v0 = 1 when the
// side or an end is met; the time and point are the earliest, an end winning a tie.
GUEST_FUNCTION(sim_sweep_sphere_edge, 0x088E61CC) {
    const u32 p = ctx.a0(), d = ctx.a1(), e0 = ctx.a2(), e1 = ctx.a3(), out = ctx.t0(), time = ctx.t1();
    const float r = ctx.getf(12);
    wrf(time, entry::sim_sweep_time_start.get());
    u32 hit = gcall<entry::sim_sweep_sphere_segment>(ctx, p, d, e0, e1, out, time, r);
    if (gcall<entry::sim_sweep_sphere_point>(ctx, p, d, e0, out, time, r) == 1) hit = 1;
    if (gcall<entry::sim_sweep_sphere_point>(ctx, p, d, e1, out, time, r) == 1) hit = 1;
    ctx.v0() = hit;
}

// ---- The cover sweep -----------------------------------------------------------------------------
namespace {
constexpr u32 ENTRY_LIMIT = 1u << 22;  // more proxy entries than guest memory could hold
constexpr u32 NO_FACE = 0xFFFFFFFFu;

Vec3 unit(Vec3 v) { return v * (1.0f / std::sqrt(vec_abs(dot3(v, v)))); }

// What a contact leaves behind: the two variants record differently.
// The small answers slot of a sweep: an edge's touch time, a face's t and its front byte.
namespace sweepwords {
constexpr Field<float, 0> time;
constexpr Field<float, 4> t;
constexpr Field<u8, 8> front;
constexpr u32 size = VEC;
static_assert(fields_fit(size, time, t, front));
}  // namespace sweepwords

struct Recorder {
    virtual void face(Vec3 n, u32 key) = 0;
    virtual void edge(Vec3 n, u32 a, u32 b) = 0;  // the edge's two end vertices
    virtual ~Recorder() = default;
};

// The earliest time in [0, tmax] at which a sphere of the cover moving along D touches the
// inside of a proxy face or a proxy edge; 0 when a sphere overlaps a face it moves into.
float sweep_cover(CpuContext& ctx, u32 cover, Vec3 d, u32 proxy, float tmax, float back_off, Recorder& rec) {
    const u32 mesh = entry::sim_world_mesh;
    // The cover sits on the caller's stack with room for four centres.
    const u32 n_spheres = std::min(get(cover, simcover::count), simcover::MAX);
    const float r = get(cover, simcover::radius);
    VecFrame frame(ctx, 7 * VEC);
    const u32 origin = frame.at(0), dir = frame.at(VEC), tri = frame.at(2 * VEC);  // three corners
    const u32 touched = frame.at(5 * VEC), words = frame.at(6 * VEC);             // time, t, front byte
    float best = tmax;
    LoopBound faces("sim_sweep_cover faces", ENTRY_LIMIT);
    for (u32 e = get(proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
        faces.step();
        const u32 key = get(e, simproxy_face::key);
        u32 v[3];
        if (!sim_world_face_vertices(mesh, key, v)) continue;
        const Vec3 t0 = vec_at(v[0]), t1 = vec_at(v[1]), t2 = vec_at(v[2]);
        const Vec3 n = unit(cross3(t1 - t0, t2 - t0));
        // Moving along the face or away from its front: nothing to meet.
        if (dot3(n, d) >= 0.0f) continue;
        vec_put(tri, t0 + n * r), vec_put(tri + VEC, t1 + n * r), vec_put(tri + 2 * VEC, t2 + n * r);
        for (u32 i = 0; i < n_spheres; ++i) {
            vec_copy(origin, cover + simcover::centres + VEC * i);
            vec_put(dir, d);
            if (gcall<entry::sim_ray_triangle_hit>(ctx, origin, dir, tri, tri + VEC, tri + 2 * VEC, sweepwords::front.at(words),
                                                     sweepwords::t.at(words)) != 1)
                continue;
            const float t = get(words, sweepwords::t);
            if (t >= 0.0f && get(words, sweepwords::front) == 1) {
                if (t <= best) {
                    best = t;
                    rec.face(n, key);
                }
            } else if (t > -r) {
                // Already in the face: the motion stops where it starts.
                rec.face(n, key);
                return 0.0f;
            }
        }
    }
    LoopBound edges("sim_sweep_cover edges", ENTRY_LIMIT);
    for (u32 e = get(proxy, simproxy::edges); e != 0; e = get(e, simproxy_edge::next)) {
        edges.step();
        const u32 a = sim_world_vertex_key_at(mesh, get(e, simproxy_edge::key_a));
        const u32 b = sim_world_vertex_key_at(mesh, get(e, simproxy_edge::key_b));
        if (a == 0 || b == 0) continue;
        for (u32 i = 0; i < n_spheres; ++i) {
            const u32 c = cover + simcover::centres + VEC * i;
            // Only the motion before the best time so far is tried.
            vec_put(dir, d * best);
            if (gcall<entry::sim_sweep_sphere_edge>(ctx, c, dir, a, b, touched, sweepwords::time.at(words), r) != 1) continue;
            const float z = get(words, sweepwords::time) * best;
            if (!(z < best)) continue;
            best = z;
            rec.edge(unit(vec_at(c) + d * z - vec_at(touched)), a, b);
        }
    }
    if (best != tmax) {
        const float backed = best - back_off;
        best = 0.0f;
        if (!(best >= backed)) best = backed;
    }
    return best;
}

struct OneContact final : Recorder {
    u32 normal, key, edge_flag;
    OneContact(u32 n, u32 k, u32 f) : normal(n), key(k), edge_flag(f) {}
    void face(Vec3 n, u32 k) override {
        vec_put(normal, n);
        wr32(key, k);
    }
    void edge(Vec3 n, u32, u32) override {
        vec_put(normal, n);
        wr32(key, NO_FACE);
        wr8(edge_flag, 1);
    }
};

// The face's surface flags with its material's bits; 0 when they cannot be read.
u32 face_flags(CpuContext& ctx, u32 key) {
    const u32 mesh = entry::sim_world_mesh, p = sim_world_part_at(mesh, wkey::part(key));
    u32 f = 0;
    return p != 0 && sim_world_element_flags(ctx, mesh, p, wkey::quad(key), f) ? (f & 0xFFFFu) : 0u;
}

struct ContactList final : Recorder {
    CpuContext& ctx;
    u32 list, count, max;
    ContactList(CpuContext& c, u32 l, u32 n, u32 m) : ctx(c), list(l), count(n), max(m) {}
    void put(u32 i, Vec3 n, u32 flags, u32 key, u8 edge) {
        const u32 h = list + sweephit::size * i;
        vec_put(h + sweephit::normal, n);
        set(h, sweephit::surface, flags);
        set(h, sweephit::item, (i32)key);
        set(h, sweephit::kind, edge);
    }
    void face(Vec3 n, u32 key) override {
        put(0, n, face_flags(ctx, key), key, 0);
        wr32(count, 1);
    }
    // One entry for every proxy face that holds the edge (two of its corners at its ends).
    void edge(Vec3 n, u32 a, u32 b) override {
        const u32 proxy = proxy_of;
        const float near_sq = entry::sim_sweep_corner_near_sq.get();
        const Vec3 pa = vec_at(a), pb = vec_at(b);
        u32 written = 0;
        wr32(count, 0);
        LoopBound bound("sim_sweep_cover_world_contacts faces", ENTRY_LIMIT);
        for (u32 e = get(proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
            bound.step();
            const u32 key = get(e, simproxy_face::key);
            u32 v[3];
            if (!sim_world_face_vertices(entry::sim_world_mesh, key, v)) continue;
            u32 ends = 0;
            for (const u32 corner : v) {
                const Vec3 c = vec_at(corner), fa = pa - c, fb = pb - c;
                if (dot3(fa, fa) < near_sq || dot3(fb, fb) < near_sq) ++ends;
            }
            if (ends != 2 || written >= max) continue;
            put(written++, n, face_flags(ctx, key), key, 1);
            wr32(count, written);
        }
        if (written == 0) {
            put(0, n, 0, NO_FACE, 1);
            wr32(count, 1);
        }
    }
    u32 proxy_of = 0;
};
}  // namespace

// a0 cover, a1 motion D, a2 proxy, a3 normal (out), t0 face key (out), t1 edge flag (out),
// f12 tmax. f0 = the time of the first contact less the back-off, tmax without one.
GUEST_FUNCTION(sim_sweep_cover_world, 0x088EABCC) {
    const u32 flag = ctx.t1();
    wr8(flag, 0);
    OneContact rec(ctx.a3(), ctx.t0(), flag);
    ctx.setf(0, sweep_cover(ctx, ctx.a0(), vec_at(ctx.a1()), ctx.a2(), ctx.getf(12), entry::sim_sweep_world_back_off.get(), rec));
}

// a0 cover, a1 motion D, a2 proxy, a3 contact array (out), t0 contact count (in/out), t1 room in
// the array, f12 tmax. f0 as above; the contacts are those at the first time.
GUEST_FUNCTION(sim_sweep_cover_world_contacts, 0x088EB1E8) {
    ContactList rec(ctx, ctx.a3(), ctx.t0(), ctx.t1());
    rec.proxy_of = ctx.a2();
    ctx.setf(0, sweep_cover(ctx, ctx.a0(), vec_at(ctx.a1()), ctx.a2(), ctx.getf(12), entry::sim_sweep_contacts_back_off.get(), rec));
}

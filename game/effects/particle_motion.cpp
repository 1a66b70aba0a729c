// One frame of particle motion: the forces an emitter definition switches on (velocity, a
// bouncing plane with friction, a pull towards a point or a constant acceleration shaped over
// the particle's life, noise turbulence and drag), or, for an effect that follows a path, the
// placement of each particle on the path's spline by the distance it has covered. The 3D
// gradient noise of the turbulence lives here too; it reads the noise tables of the render
// effects.
#include <cmath>
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/resources/util/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// Fields of the emitter definition that the motion reads.
namespace motion {
constexpr u32 accel_curve = 120;
constexpr u32 turb_curve = 140;
constexpr u32 accel = 160;  // three floats
constexpr Field<float, 180> drag;
constexpr Field<float, 184> bounce;
constexpr Field<float, 192> friction;
constexpr Field<float, 196> time_scale;
constexpr Field<float, 204> turb_freq;
constexpr Field<u32, 228> flags;
constexpr u32 PLANE = 0x2, SCALED_TIME = 0x8, TURBULENCE = 0x80, SIZE_DRAG = 0x100, DRAG = 0x200, ACCELERATE = 0x400,
              ATTRACT = 0x800;
}  // namespace motion

// Particle definition fields read here.
namespace pmotion {
constexpr u32 size_curve = 20;
constexpr u32 RANDOM_LIFE = 0x20000, SIZE_BY_OWNER = 0x40000, UNMOVED = 0x4000000;
}  // namespace pmotion

// EffectPath: points, a flag byte per point (bit 0 straight) and the lengths along the curve.
namespace fxpath {
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> points;
constexpr Field<u32, 12> point_flags;
constexpr Field<u32, 16> lengths;
constexpr i32 MIN_POINTS = 4;
}  // namespace fxpath

constexpr u32 NOISE_MASK = 15;

float curve(CpuContext& ctx, u32 c, float age) { return gcall_f<entry::float_curve_eval>(ctx, c, age); }

// ---- 3D gradient noise --------------------------------------------------------------------------------------
struct NoiseSample {
    float v, dx, dy, dz;
};

u32 perm(u32 i) { return rd32(entry::noise_perm + 4u * i); }

NoiseSample corner(u32 h, float fx, float fy, float fz) {
    const Vec3 g = vec3_at(entry::noise_grad + 12u * h);
    return NoiseSample{g.x * fx + g.y * fy + g.z * fz, g.x, g.y, g.z};
}

// a + (b - a) w, with the derivative of the weight added along the given axis.
NoiseSample blend(const NoiseSample& a, const NoiseSample& b, float w, float dw, int axis) {
    NoiseSample r{a.v + (b.v - a.v) * w, a.dx + (b.dx - a.dx) * w, a.dy + (b.dy - a.dy) * w,
                  a.dz + (b.dz - a.dz) * w};
    const float extra = (b.v - a.v) * dw;
    if (axis == 0) r.dx += extra;
    else if (axis == 1) r.dy += extra;
    else r.dz += extra;
    return r;
}

float noise3(Vec3 p, u32 derivative) {
    const float o = entry::noise3_offset.get(), unit = entry::noise3_unit.get();
    const float wk = entry::noise3_fade.get(), dk = entry::noise3_fade_slope.get();
    const Vec3 c{p.x + o, p.y + o, p.z + o};
    const i32 ix = f32_to_i32(c.x), iy = f32_to_i32(c.y), iz = f32_to_i32(c.z);
    const float fx = c.x - i32_to_f32(ix), fy = c.y - i32_to_f32(iy), fz = c.z - i32_to_f32(iz);
    const u32 X = (u32)ix & NOISE_MASK, Y = (u32)iy & NOISE_MASK, Z = (u32)iz & NOISE_MASK;
    NoiseSample n[2][2][2];
    for (u32 i = 0; i < 2; ++i)
        for (u32 j = 0; j < 2; ++j)
            for (u32 k = 0; k < 2; ++k) {
                const u32 h = perm(perm(X + i) + Y + j) + Z + k;
                n[i][j][k] = corner(h, fx - (i ? unit : 0.0f), fy - (j ? unit : 0.0f), fz - (k ? unit : 0.0f));
            }
    auto w = [wk](float t) { return t * t * (wk - 2.0f * t); };
    auto dw = [dk, unit](float t) { return dk * t * (unit - t); };
    NoiseSample y0[2], z0;
    NoiseSample x_[2][2];
    for (u32 j = 0; j < 2; ++j)
        for (u32 k = 0; k < 2; ++k) x_[j][k] = blend(n[0][j][k], n[1][j][k], w(fx), dw(fx), 0);
    for (u32 k = 0; k < 2; ++k) y0[k] = blend(x_[0][k], x_[1][k], w(fy), dw(fy), 1);
    z0 = blend(y0[0], y0[1], w(fz), dw(fz), 2);
    if (derivative != 0) vec3_put(derivative, Vec3{z0.dx, z0.dy, z0.dz});
    return z0.v;
}

// ---- Path mode ------------------------------------------------------------------------------------------------
// A path shorter than four points has no span of the spline to stand on, so its particles are
// left where they are; a distance that is not a number counts as the path's start.
void follow_path(CpuContext& ctx, u32 parts, u32 count, u32 pd, u32 path) {
    const i32 n = get(path, fxpath::count);
    if (n < fxpath::MIN_POINTS) return;
    const u32 pts = get(path, fxpath::points), pflags = get(path, fxpath::point_flags), lens = get(path, fxpath::lengths);
    auto L = [lens](u32 i) { return rdf(lens + 4u * i); };
    const u32 last_len = (u32)(n - 3), last_seg = (u32)(n - 4);
    const float k0 = entry::particle_life_spread.get(), one = entry::particle_unit.get();
    for (u32 q = parts, i = 0; i < count; ++i, q += particle::size) {
        const Vec3 vel = vec3_at(q + particle::velocity);
        const float s = std::sqrt(dot3(vel, vel));
        float life = get(pd, pdef::life);
        if (get(pd, pdef::flags) & pmotion::RANDOM_LIFE) {
            const float r = get(q, particle::random) * k0;
            life += (r - i32_to_f32(f32_to_i32(r))) * get(pd, pdef::life_range);
        }
        float d = get(q, particle::age) * life * s;
        if (std::isnan(d) || d < 0.0f) d = 0.0f;
        if (d > L(last_len)) d = L(last_len);
        u32 m = 0;
        while (m < last_seg && !(L(m + 1) >= d)) ++m;
        const float span = L(m + 1) - L(m);
        const float u = span > 0.0f && L(m) < d ? (d - L(m)) / span : 0.0f;
        const Vec3 old = vec3_at(q + particle::position);
        const u32 prev = m == 0 ? 0u : rd8(pflags + m - 1) & 1u;
        const u32 here = rd8(pflags + m) & 1u;
        const u32 next = m >= last_len ? 0u : rd8(pflags + m + 1) & 1u;
        gcall<entry::spline_eval_vec3>(ctx, pts + 12u * m, pts + 12u * (m + 1), pts + 12u * (m + 2), pts + 12u * (m + 3),
                                       u, prev, here, next, q + particle::position);
        const Vec3 moved = vec3_at(q + particle::position) - old;
        const float sq = dot3(moved, moved);
        if (sq > 0.0f) vec3_put(q + particle::velocity, moved * (s / std::sqrt(sq)));
        else set(q, particle::age, one);
    }
}

struct Frame {
    u32 parts, count, def, pd;
    bool plane;
    Vec3 P, N;
    bool point;
    Vec3 A;
    float size_scale, dt, time;
};

void simulate(CpuContext& ctx, const Frame& fr, u32 path) {
    const u32 count = fr.count, def = fr.def, pd = fr.pd;
    if (count == 0) return;
    if (pd != 0 && (get(pd, pdef::flags) & pmotion::UNMOVED)) return;
    const u32 flags = get(def, motion::flags);
    float dt = fr.dt;
    if (flags & motion::SCALED_TIME) dt *= get(def, motion::time_scale);
    if (path != 0) {
        if (dt > 0.0f) follow_path(ctx, fr.parts, count, pd, path);
        return;
    }
    const float one = entry::particle_unit.get();
    auto each = [&](auto&& fn) {
        for (u32 q = fr.parts, i = 0; i < count; ++i, q += particle::size) fn(q);
    };
    auto pos = [](u32 q) { return vec3_at(q + particle::position); };
    auto vel = [](u32 q) { return vec3_at(q + particle::velocity); };
    each([&](u32 q) { vec3_put(q + particle::position, pos(q) + vel(q) * dt); });
    if (fr.plane) {
        const float bounce = one + get(def, motion::bounce), friction = get(def, motion::friction);
        each([&](u32 q) {
            const float g = dot3(pos(q) - fr.P, fr.N);
            if (g >= 0.0f) return;
            vec3_put(q + particle::position, pos(q) - fr.N * (2.0f * g));
            Vec3 v = vel(q);
            const float vn = dot3(v, fr.N);
            if (vn < 0.0f) v = v - fr.N * (vn * bounce);
            v = v - (v - fr.N * vn) * (friction * dt);
            vec3_put(q + particle::velocity, v);
        });
    }
    if (fr.point) {
        each([&](u32 q) {
            const Vec3 D = fr.A - pos(q);
            const float dist = std::sqrt(dot3(D, D));
            const float k = dist > 0.0f ? dt / dist : 0.0f;
            const float c = curve(ctx, def + motion::accel_curve, get(q, particle::age));
            vec3_put(q + particle::velocity, vel(q) + (D * c) * k);
        });
    } else if (flags & motion::ACCELERATE) {
        const Vec3 a = vec3_at(def + motion::accel) * dt;
        each([&](u32 q) {
            const float c = curve(ctx, def + motion::accel_curve, get(q, particle::age));
            vec3_put(q + particle::velocity, vel(q) + a * c);
        });
    }
    if (flags & motion::TURBULENCE) {
        const float freq = get(def, motion::turb_freq);
        each([&](u32 q) {
            const float s = curve(ctx, def + motion::turb_curve, get(q, particle::age)) * dt;
            const Vec3 p = pos(q) * freq;
            Vec3 v = vel(q);
            v.x += s * noise3(Vec3{p.y, p.z, fr.time}, 0);
            v.y += s * noise3(Vec3{p.z, p.x, fr.time}, 0);
            v.z += s * noise3(Vec3{p.x, p.y, fr.time}, 0);
            vec3_put(q + particle::velocity, v);
        });
    }
    const float rate = get(def, motion::drag);
    auto damp = [&](u32 q, float f) { vec3_put(q + particle::velocity, f > 0.0f ? vel(q) * f : Vec3{0.0f, 0.0f, 0.0f}); };
    if (flags & motion::SIZE_DRAG) {
        if (pd == 0) return;
        const bool by_owner = (get(pd, pdef::flags) & pmotion::SIZE_BY_OWNER) != 0;
        each([&](u32 q) {
            float w = curve(ctx, pd + pmotion::size_curve, get(q, particle::age));
            if (by_owner) w *= fr.size_scale;
            damp(q, one - dt * rate * w);
        });
    } else if (flags & motion::DRAG) {
        const float f = one - dt * rate;
        each([&](u32 q) { damp(q, f); });
    }
}

void step(CpuContext& ctx, u32 owner, u32 parts, u32 count, u32 def, u32 pd, u32 path) {
    if (count == 0) return;
    Frame fr{parts, count, def, pd, false, {}, {}, false, {}, get(owner, fxbase::size_scale), entry::game_delta.get(),
             entry::game_time.get()};
    // Only the low byte of each answer counts.
    const u32 flags = get(def, motion::flags);
    if (flags & motion::PLANE) {
        GuestFrame frame(ctx, 24);
        fr.plane = (gcall_virtual(ctx, owner, 0x10_vb, frame.at(0), frame.at(12)) & 0xFFu) != 0;
        fr.P = vec3_at(frame.at(0));
        fr.N = vec3_at(frame.at(12));
    }
    if (flags & motion::ATTRACT) {
        GuestFrame frame(ctx, 12);
        fr.point = (gcall_virtual(ctx, owner, 0x14_vb, frame.at(0)) & 0xFFu) != 0;
        fr.A = vec3_at(frame.at(0));
    }
    simulate(ctx, fr, path);
}
}  // namespace

// a0 owner, a1 particles, a2 live count, a3 emitter definition, t0 particle definition, t1 path
// or 0. The later labels lie inside the routine and are never entered from outside.
GUEST_REGION(particle_step, 0x0891CE84, 0x0891CEE4, 0x0891CEF4) {
    switch (GUEST_LABEL(particle_step)) {
    case particle_step_label::at_0891CE84:
        step(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
        break;
    // Points inside the plane and point gathering: which registers carry the routine's working values there is
    // not known, so entering one is fatal.
    case particle_step_label::at_0891CEE4:
    case particle_step_label::at_0891CEF4:
        region_label_fatal(ctx, entry::particle_step, entry);
    }
}

// Integer registers: the particle array and its length, the emitter definition, then whether a
// plane applies with its point and normal, and whether a pull point applies with that point.
// Float registers: the owner's size factor, the step length and the clock. The first two stack
// words carry the particle definition and the path.
GUEST_REGION(particle_simulate, 0x0891D5E0, 0x0891D7DC, 0x0891D83C, 0x0891D974, 0x0891D988, 0x0891DDF4, 0x0891DE54, 0x0891E0F4, 0x0891E18C) {
    switch (GUEST_LABEL(particle_simulate)) {
    case particle_simulate_label::at_0891D5E0: {
        const Frame fr{ctx.a0(),       ctx.a1(),        ctx.a2(),         rd32(ctx.sp()),
                       (ctx.a3() & 0xFFu) != 0, vec3_at(ctx.t0()), vec3_at(ctx.t1()), (ctx.t2() & 0xFFu) != 0,
                       vec3_at(ctx.t3()), ctx.getf(12), ctx.getf(13), ctx.getf(14)};
        simulate(ctx, fr, rd32(ctx.sp() + 4));
        break;
    }
    // Points inside the per-particle motion: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case particle_simulate_label::at_0891D7DC:
    case particle_simulate_label::at_0891D83C:
    case particle_simulate_label::at_0891D974:
    case particle_simulate_label::at_0891D988:
    case particle_simulate_label::at_0891DDF4:
    case particle_simulate_label::at_0891DE54:
    case particle_simulate_label::at_0891E0F4:
    case particle_simulate_label::at_0891E18C:
        region_label_fatal(ctx, entry::particle_simulate, entry);
    }
}

// a0 point (three floats), a1 derivative out or 0: f0 the noise value.
GUEST_FUNCTION(noise_3d, 0x0892A90C) { ctx.setf(0, noise3(vec3_at(ctx.a0()), ctx.a1())); }

// The effect instance's table slots for a collision plane (+16: a0 owner, a1 point out, a2 normal
// out) and an attraction point (+20: a0 owner, a1 point out). The image reaches them only through
// the table; a plain instance offers neither.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_collision_plane) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attraction_point) { ctx.v0() = 0; }

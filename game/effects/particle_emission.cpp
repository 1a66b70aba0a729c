// The birth of one particle of an effect emitter and the small operations on its particle store:
// removing a slot, choosing any live particle at random, measuring how much space the shape
// encloses, and the two questions the emitter draw asks about an emitter.
#include <cmath>
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/resources/util/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// The particle array is sized once to the birth cap; a cap whose array would pass this many
// bytes (far beyond any emitter of the game) refuses the birth instead of allocating it.
constexpr u64 PARTICLE_ARRAY_LIMIT = 16u << 20;

float unit_draw() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::emit_k_unit.get(); }

Vec3 row_turn(u32 basis, Vec3 v) {
    return Vec3{dot3(vec3_at(basis), v), dot3(vec3_at(basis + 12), v), dot3(vec3_at(basis + 24), v)};
}

struct Quat {
    float x, y, z, w;
};
// Rotation for angles (X, Y, Z): Y's quaternion times X's times Z's, written out in one go.
Quat angles_quat(float ax, float ay, float az) {
    const float cx = std::cos(0.5f * ax), sx = std::sin(0.5f * ax);
    const float cy = std::cos(0.5f * ay), sy = std::sin(0.5f * ay);
    const float cz = std::cos(0.5f * az), sz = std::sin(0.5f * az);
    return Quat{sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
                cx * cy * cz + sx * sy * sz};
}
Quat hamilton(const Quat& a, const Quat& b) {
    return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Vec3 quat_turn(const Quat& q, Vec3 v) {
    const Vec3 u{q.x, q.y, q.z};
    return u * (2.0f * dot3(u, v)) + v * (q.w * q.w - dot3(u, u)) + cross3(u, v) * (2.0f * q.w);
}

// The base angles are sampled in place with the table rule; an empty table gives zeros.
Vec3 sample_vec3_inline(u32 table, float t) {
    const u32 n = get(table, sampled::count), values = get(table, sampled::values);
    if (n == 0) return Vec3{0.0f, 0.0f, 0.0f};
    const float u = (t - get(table, sampled::t0)) / (get(table, sampled::t1) - get(table, sampled::t0)) *
                    u32_to_f32(n - 1);
    const i32 i = f32_to_i32(u);
    if (i < 0) return vec3_at(values);
    if ((u32)i >= n - 1) return vec3_at(values + 12 * (n - 1));
    const float f = u - i32_to_f32(i);
    return vec3_at(values + 12 * (u32)i) * (entry::emit_k_one.get() - f) + vec3_at(values + 12 * (u32)i + 12) * f;
}

float sample_float(CpuContext& ctx, u32 table, float t) { return gcall_f<entry::float_table_sample>(ctx, table, t); }

float shape_volume(u32 s) {
    switch (get(s, emit_shape::kind)) {
    case emit_shape::BOX:
        return (get(s, emit_shape::p1) - get(s, emit_shape::p0)) * (get(s, emit_shape::p3) - get(s, emit_shape::p2)) *
               (get(s, emit_shape::p5) - get(s, emit_shape::p4));
    case emit_shape::SPHERE: {
        const float r = get(s, emit_shape::p0);
        return r * r * r * entry::emit_k_vol.get();
    }
    case emit_shape::ELLIPSOID:
        return get(s, emit_shape::p0) * get(s, emit_shape::p1) * get(s, emit_shape::p2) * entry::emit_k_vol.get();
    default:
        return 0.0f;
    }
}

u32 random_particle(u32 em) {
    const u32 n = get(em, emitter::count);
    if (n == 0) return 0;
    const u32 index = game_rng_below(entry::rng_main, n);
    return get(em, emitter::particles) + particle::size * index;
}

void emit(CpuContext& ctx, u32 em, float back) {
    const u32 def = get(em, emitter::def), owner = get(em, emitter::owner);
    const u32 flags = get(def, emitdef::flags);
    const float one = entry::emit_k_one.get(), half = entry::emit_k_half.get();
    if (get(owner, fxbase::state) != 0) return;
    const float chance = sample_float(ctx, def + emitdef::chance, get(em, emitter::progress));
    if (unit_draw() > chance) return;

    const float volume = (flags & emitdef::CAP_BY_VOLUME) ? gcall_f<entry::emit_shape_volume>(ctx, em + emitter::shape) : one;
    float c = u32_to_f32(get(def, emitdef::max_count)) * volume;
    c = c > 0.0f ? c + half : c - half;
    const i32 cap = f32_to_i32(c);
    // Nothing is born or allocated for a non-positive cap (a box whose limits are swapped measures
    // below zero).
    if (cap <= 0 || get(em, emitter::count) >= (u32)cap) return;
    if ((u64)(u32)cap * particle::size > PARTICLE_ARRAY_LIMIT) return;

    float dt = entry::game_delta.get();
    if (flags & emitdef::SCALED_TIME) dt *= get(def, emitdef::time_scale);
    Vec3 inst_vel{0.0f, 0.0f, 0.0f};
    if (dt > 0.0f) inst_vel = Vec3{get(owner, fxbase::moved_x), get(owner, fxbase::moved_y), get(owner, fxbase::moved_z)} * (one / dt);

    u32 src = 0;
    if (get(def, emitdef::source) != -1) {
        const u32 source_em = gcall_virtual(ctx, owner, 0x1C_vb, (u32)get(def, emitdef::source));
        if (source_em != 0) {
            src = gcall<entry::emitter_random_particle>(ctx, source_em);
            if (src == 0) return;
        }
    }

    float te = get(em, emitter::progress) - back / get(def, emitdef::duration);
    if (te < 0.0f) te = 0.0f;
    if (te > one) te = one;

    if (get(em, emitter::particles) == 0)
        set(em, emitter::particles, gcall<entry::cxx_operator_new_array>(ctx, (u32)cap * particle::size));
    const u32 slot = get(em, emitter::count);
    set(em, emitter::count, slot + 1);
    const u32 p = get(em, emitter::particles) + particle::size * slot;

    Vec3 pos = src != 0 ? vec3_at(src + particle::position) - vec3_at(src + particle::velocity) * back
                        : vec3_at(em + emitter::position);
    if (flags & emitdef::BACKDATE_EMITTER) pos = pos - vec3_at(em + emitter::velocity) * back;
    if ((flags & emitdef::NO_INSTANCE_BACKDATE) == 0) pos = pos - inst_vel * back;

    Vec3 offset;
    {
        GuestFrame frame(ctx, 16);
        gcall<entry::emitter_random_point>(ctx, frame.base(), em + emitter::shape, entry::rng_main);
        offset = vec3_at(frame.base());
    }
    if (get(em + emitter::shape, emit_shape::flags) & emit_shape::IN_EMITTER_FRAME) offset = row_turn(em + emitter::basis, offset);
    pos = pos + offset;

    float speed = sample_float(ctx, def + emitdef::speed, te);
    const float var = sample_float(ctx, def + emitdef::speed_var, te);
    speed = speed * (one - var * unit_draw());
    if (flags & emitdef::INSTANCE_SPEED) speed *= get(owner, fxbase::speed_scale);

    const Vec3 base = sample_vec3_inline(def + emitdef::base_angles, te);
    Vec3 spread;
    {
        GuestFrame frame(ctx, 16);
        gcall<entry::vec3_table_sample>(ctx, frame.base(), def + emitdef::spread, te);
        spread = vec3_at(frame.base());
    }
    const float hi = entry::emit_k_hi.get(), lo = entry::emit_k_lo.get();
    const float r1 = lo + (hi - lo) * unit_draw();
    const float r2 = lo + (hi - lo) * unit_draw();
    const float r3 = lo + (hi - lo) * unit_draw();
    const float ax = hi * base.x + spread.x * r1, ay = hi * base.y + spread.y * r2, az = hi * base.z + spread.z * r3;
    const Quat q = hamilton(angles_quat(0.0f, 0.0f, az), angles_quat(ax, ay, 0.0f));
    const Vec3 local = quat_turn(q, Vec3{0.0f, 0.0f, speed});

    Vec3 vel = row_turn(em + emitter::basis, local);
    if (flags & emitdef::INHERIT_VELOCITY) vel = vel + inst_vel * get(def, emitdef::inherit);
    vec3_put(p + particle::velocity, vel);

    const u32 pd = get(em, emitter::pdef);
    if (pd == 0) {
        vec3_put(p + particle::position, pos);
        return;
    }
    const float rv = unit_draw();
    set(p, particle::random, rv);
    float life = get(pd, pdef::life);
    if (get(pd, pdef::flags) & pdef::RANDOM_LIFE) {
        const float x = entry::emit_k_life.get() * rv;
        life = (x - i32_to_f32(f32_to_i32(x))) * get(pd, pdef::life_range) + get(pd, pdef::life);
    }
    float age = 0.0f;
    if (life > 0.0f) {
        age = back / life;
        if (age > one) age = one;
    }
    set(p, particle::age, age);

    pos = pos + vel * back;
    if (flags & emitdef::ACCELERATE) pos = pos + vec3_at(def + emitdef::accel) * (half * back * back);
    vec3_put(p + particle::position, pos);
}
}  // namespace

// a0 emitter, f12 how long before the end of the frame the particle was born (seconds). The
// later labels are resume points inside the routine that nothing outside enters.
GUEST_REGION(emitter_emit_particle, 0x08922A80, 0x08922ACC, 0x08922B9C, 0x08922BAC, 0x08922BCC, 0x08922C20, 0x08922CD8, 0x08922D44, 0x08922F08, 0x08922F84, 0x08922F90) {
    switch (GUEST_LABEL(emitter_emit_particle)) {
    case emitter_emit_particle_label::at_08922A80:
        emit(ctx, ctx.a0(), ctx.getf(12));
        break;
    // The shared return and points inside the emission steps, which only the routine itself jumps to:
    // which registers carry its working values there is not known, so entering one is fatal.
    case emitter_emit_particle_label::at_08922ACC:
    case emitter_emit_particle_label::at_08922B9C:
    case emitter_emit_particle_label::at_08922BAC:
    case emitter_emit_particle_label::at_08922BCC:
    case emitter_emit_particle_label::at_08922C20:
    case emitter_emit_particle_label::at_08922CD8:
    case emitter_emit_particle_label::at_08922D44:
    case emitter_emit_particle_label::at_08922F08:
    case emitter_emit_particle_label::at_08922F84:
    case emitter_emit_particle_label::at_08922F90:
        region_label_fatal(ctx, entry::emitter_emit_particle, entry);
    }
}

// a0 shape: f0 its volume (0 for no shape).
GUEST_REGION(emit_shape_volume, 0x08926480, 0x089264AC, 0x089264C4, 0x089264CC) {
    switch (GUEST_LABEL(emit_shape_volume)) {
    case emit_shape_volume_label::at_08926480:
        ctx.setf(0, shape_volume(ctx.a0()));
        break;
    // The return and the last scaling step, which only the routine itself jumps to: which registers
    // carry its working values there is not known, so entering one is fatal.
    case emit_shape_volume_label::at_089264AC:
    case emit_shape_volume_label::at_089264C4:
    case emit_shape_volume_label::at_089264CC:
        region_label_fatal(ctx, entry::emit_shape_volume, entry);
    }
}

// a0 emitter, a1 slot: the last live particle moves into the slot. A slot at or past the live
// count (or an empty store) is left alone rather than copying from outside the array.
GUEST_FUNCTION(emitter_remove_particle, 0x08923774) {
    const u32 em = ctx.a0(), i = ctx.a1();
    const u32 n = get(em, emitter::count);
    if (i >= n) return;
    const u32 arr = get(em, emitter::particles);
    const u32 to = arr + particle::size * i, from = arr + particle::size * (n - 1);
    for (u32 w = 0; w < particle::words; ++w) wr32(to + 4 * w, rd32(from + 4 * w));
    set(em, emitter::count, n - 1);
}

GUEST_FUNCTION(emitter_random_particle, 0x089241AC) { ctx.v0() = random_particle(ctx.a0()); }

GUEST_FUNCTION(emitter_has_mode11, 0x08923828) {
    const u32 pd = get(ctx.a0(), emitter::pdef);
    ctx.v0() = pd != 0 && get(pd, pdef::mode) == pdef::DEFERRED_MODE ? 1u : 0u;
}

// The render effects' deferral question is asked, but its answer does not change the result:
// the draw always skips the emitter.
GUEST_REGION(emitter_defer_draw, 0x08924C00, 0x08924C38) {
    switch (GUEST_LABEL(emitter_defer_draw)) {
    case emitter_defer_draw_label::at_08924C00:
        gcall<entry::fxlayer_query_zero>(ctx, ctx.a0());
        ctx.v0() = 1;
        break;
    // The common return: it gives back the frame the body built, which an entry from outside has
    // not set up, so entering it is fatal.
    case emitter_defer_draw_label::at_08924C38:
        region_label_fatal(ctx, entry::emitter_defer_draw, entry);
    }
}

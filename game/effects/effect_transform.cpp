// Moving a running effect: its bounds follow the path of the move, every emitter is placed at
// its element's offset in the new frame, the particles already born are carried along when the
// effect or the emitter asks for it, and the displacement is kept for the next births.
#include "game/animation/skeletal/entries.h"
#include "game/effects/effect_frame.h"
#include "game/effects/emitter_records.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace fxframe;

constexpr u16 MOVES_PARTICLES = 0x80;  // creator flag
constexpr u32 DEF_MOVES_PARTICLES = 0x8;  // definition flag word
constexpr u32 EMIT_TAKES_VELOCITY = 0x4, EMIT_FOLLOWS = 0x10, EMIT_TURNS = 0x20000;

void update_bounds(CpuContext& ctx, u32 inst, Vec3 p, Vec3 p_old, bool carried) {
    GuestFrame frame(ctx, 40);
    const u32 b = frame.base(), pt = frame.at(24);
    const Box6 margin = box6_at(inst + fxinst::bounds);
    Box6 box{};
    if (!carried && get(inst, fxinst::age) != 0.0f) {
        const u32 f = get(inst, fxinst::inst_flags);
        if ((f & fxinst::SWEEPING) == 0) {
            set(inst, fxinst::inst_flags, f | fxinst::SWEEPING);
            const Box6 at_old{p_old.x, p_old.x, p_old.y, p_old.y, p_old.z, p_old.z};
            box6_put(inst + fxinst::sweep, at_old);
            box6_put(inst + fxinst::last_sweep, at_old);
            set(inst, fxinst::sweep_time, 0.0f);
        }
        vec3_put(pt, p);
        gcall<entry::aabb_add_point>(ctx, inst + fxinst::sweep, pt);
        box6_put(b, box6_at(inst + fxinst::sweep));
        gcall<entry::aabb_add_box>(ctx, b, inst + fxinst::last_sweep);
        box = box6_at(b);
        for (u32 i = 0; i < 6; ++i) box[i] += margin[i];
    } else {
        for (u32 a = 0; a < 3; ++a) box[2 * a] = margin[2 * a] + p[a], box[2 * a + 1] = margin[2 * a + 1] + p[a];
    }
    box6_put(b, box);
    gcall<entry::effect_base_set_bounds>(ctx, inst, b);
}

// The live particles of one emitter, held to the part of the array that lies in guest memory.
u32 live_particles(u32 em) {
    return guest_clip_len(get(em, emitter::particles), (u64)get(em, emitter::count) * particle::size) / particle::size;
}

void move_emitter(u32 em, u32 el, Vec3 p, Vec3 p_old, const Mat3* r, const Mat3& r_old, bool own,
                  bool carried) {
    const Mat3 m_old = mat3_at(em + emitter::basis);
    if (own) {
        vec3_put(em + emitter::position, p);
        if (r) mat3_put(em + emitter::basis, *r);
    } else if (r) {
        vec3_put(em + emitter::position, p + apply(*r, vec3_at(el + fxelem::offset)));
        mat3_put(em + emitter::basis, product(*r, mat3_at(el + fxelem::basis)));
    } else {
        vec3_put(em + emitter::position, p + apply(r_old, vec3_at(el + fxelem::offset)));
    }
    bool follow = false, turns = false;
    if (const u32 ed = get(em, emitter::def)) {
        const u32 f = get(ed, emitdef::flags);
        if (f & EMIT_FOLLOWS) follow = true;
        else if ((f & EMIT_TAKES_VELOCITY) && r) vec3_put(em + emitter::velocity, apply(*r, vec3_at(el + fxelem::velocity)));
        turns = (f & EMIT_TURNS) != 0;
    }
    if (carried) follow = true;
    if (!follow) return;
    const u32 parts = get(em, emitter::particles);
    const u32 n = live_particles(em);
    if (r && turns) {
        const Mat3 m_new = mat3_at(em + emitter::basis);
        for (u32 i = 0; i < n; ++i) {
            const u32 pa = parts + particle::size * i;
            const Vec3 local = apply_transposed(r_old, vec3_at(pa + particle::position) - p_old);
            vec3_put(pa + particle::position, p + apply(*r, local));
            vec3_put(pa + particle::velocity, apply(m_new, apply_transposed(m_old, vec3_at(pa + particle::velocity))));
        }
    } else {
        const Vec3 d = p - p_old;
        for (u32 i = 0; i < n; ++i) {
            const u32 pa = parts + particle::size * i;
            vec3_put(pa + particle::position, vec3_at(pa + particle::position) + d);
        }
    }
}

void set_transform(CpuContext& ctx, u32 inst, u32 pos_arg, u32 basis_arg, bool nodisp) {
    const u32 def = get(inst, fxinst::def);
    if (def == 0) return;
    // The arguments may point into the instance itself: take their values first.
    const Vec3 p = vec3_at(pos_arg), p_old = vec3_at(inst + fxinst::position);
    const Mat3 r_old = mat3_at(inst + fxinst::basis);
    Mat3 r_new{};
    if (basis_arg != 0) r_new = mat3_at(basis_arg);
    const Mat3* r = basis_arg != 0 ? &r_new : nullptr;
    const bool carried = (get(inst, fxbase::flags) & MOVES_PARTICLES) != 0 ||
                         (get(def, fxdef::flags) & DEF_MOVES_PARTICLES) != 0;
    const bool creator_carries = (get(inst, fxbase::flags) & MOVES_PARTICLES) != 0;

    if (p.x != p_old.x || p.y != p_old.y || p.z != p_old.z) update_bounds(ctx, inst, p, p_old, creator_carries);

    if (get(inst, fxinst::emitters) != 0) {
        const bool own = (get(inst, fxinst::inst_flags) & fxinst::SHAPE_OVERRIDE) != 0;
        for (u32 i = 0, n = element_count(def); i < n; ++i)
            if (const u32 em = emitter_at(inst, i)) move_emitter(em, element_at(def, i), p, p_old, r, r_old, own, carried);
    }

    if (nodisp) vec3_put(inst + fxbase::moved_x.offset, Vec3{0.0f, 0.0f, 0.0f});
    else if (!carried) vec3_put(inst + fxbase::moved_x.offset, p - p_old);
    vec3_put(inst + fxinst::position, p);
    if (r) mat3_put(inst + fxinst::basis, *r);
}
}  // namespace

// a0 instance, a1 new position, a2 new basis or 0 to keep it, a3 byte: non-zero records no
// displacement. The later labels are points inside the routine that nothing outside enters.
GUEST_REGION(effect_set_transform, 0x0891F584, 0x0891F6B8, 0x0891F7D0, 0x0891F7D8, 0x0891F804, 0x0891F8A0, 0x0891FE14, 0x0891FE3C) {
    switch (GUEST_LABEL(effect_set_transform)) {
    case effect_set_transform_label::at_0891F584:
        set_transform(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0);
        break;
    // Points that only the routine itself jumps to (the bounds call, the emitter flag step, the turn test, the
    // rotation loop, the next-emitter step, the final store): which registers carry the routine's working
    // values there is not known, so entering one is fatal.
    case effect_set_transform_label::at_0891F6B8:
    case effect_set_transform_label::at_0891F7D0:
    case effect_set_transform_label::at_0891F7D8:
    case effect_set_transform_label::at_0891F804:
    case effect_set_transform_label::at_0891F8A0:
    case effect_set_transform_label::at_0891FE14:
    case effect_set_transform_label::at_0891FE3C:
        region_label_fatal(ctx, entry::effect_set_transform, entry);
    }
}

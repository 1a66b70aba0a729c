// Where an effect's particles can reach: the first bounds box of an instance (from its path or
// from every emitter's reach), one emitter's reach estimate, turning one group of emitters, and
// the two short forms of an instance move.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/effects/effect_frame.h"
#include "game/effects/emitter_records.h"
#include "game/math/angles.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace fxframe;

// EffectPath: what an instance follows instead of spreading from its emitters.
namespace fxpath {
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> points;  // three floats each
constexpr u32 POINT = 12;
}  // namespace fxpath

constexpr u32 GROUP = 100;          // element's group number
constexpr u32 ACCEL_SCALE = 120;    // EmitterDef: sampled floats
constexpr u32 SIZE_TABLE = 20;      // FxParticleDef: sampled floats
constexpr u32 EMIT_BALLISTIC = 0x4, EMIT_DIRECTED_ACCEL = 0x400, EMIT_ALL_ACCEL = 0x800, EMIT_NO_TRAVEL = 0x80000;
constexpr u32 PARTICLES_LOOP = 0x4000000;

Box6 empty_box() {
    const float e = entry::effect_box_empty_min.get(), f = entry::effect_box_empty_max.get();
    return {e, f, e, f, e, f};
}

// The largest value of a table of floats, never below 0. The count is file data: only values
// inside guest memory are read.
float table_max(u32 table) {
    const u32 values = get(table, sampled::values);
    const u32 n = guest_clip_len(values, (u64)get(table, sampled::count) * 4) / 4;
    float m = 0.0f;
    for (u32 i = n; i-- > 0;) {
        const float v = rdf(values + 4 * i);
        if (v >= m) m = v;
    }
    return m;
}

// The scratch words of the bounds pass: the low and high values a table routine hands back
// (the first also takes a single maximum), then a vector handed to the box routine.
namespace bscratch {
constexpr Field<float, 0> lo;
constexpr Field<float, 4> hi;
constexpr u32 vector = 8;  // three floats
constexpr u32 size = 20;
static_assert(fields_fit(size, lo, hi));
}  // namespace bscratch

void emitter_bounds(CpuContext& ctx, u32 em, u32 out) {
    const u32 ed = get(em, emitter::def), pd = get(em, emitter::pdef);
    if (ed == 0 || pd == 0) return;
    // The box under construction and the scratch words the table routines fill.
    GuestFrame frame(ctx, 72);
    static_assert(48 + bscratch::size <= 72);
    const u32 b = frame.base(), t = frame.at(24), w = frame.at(48), basis = em + emitter::basis;
    const u32 shape = em + emitter::shape;
    const i32 kind = get(shape, emit_shape::kind);
    Box6 box{};
    if (kind == emit_shape::BOX) {
        box = box6_at(shape + 4);
    } else if (kind == emit_shape::SPHERE) {
        const float r = get(shape, emit_shape::p0);
        box = {-r, r, -r, r, -r, r};
    } else if (kind == emit_shape::ELLIPSOID) {
        const float x = get(shape, emit_shape::p0), y = get(shape, emit_shape::p1), z = get(shape, emit_shape::p2);
        box = {-x, x, -y, y, -z, z};
    }
    box6_put(b, box);
    if ((get(shape, emit_shape::flags) & emit_shape::IN_EMITTER_FRAME) != 0 &&
        (kind == emit_shape::BOX || kind == emit_shape::ELLIPSOID))
        gcall<entry::aabb_transform>(ctx, b, b, basis, 0u);
    box = box6_at(b);
    const Vec3 pos = vec3_at(em + emitter::position);
    for (u32 a = 0; a < 3; ++a) box[2 * a] += pos[a], box[2 * a + 1] += pos[a];

    const u32 eflags = get(ed, emitdef::flags);
    const float h = entry::effect_reach_half.get();
    float life = get(pd, pdef::life);
    if (get(pd, pdef::flags) & pdef::RANDOM_LIFE) life += get(pd, pdef::life_range);
    const bool travels = (eflags & EMIT_NO_TRAVEL) == 0 && (get(pd, pdef::flags) & PARTICLES_LOOP) == 0;
    if (travels) {
        const float speed = table_max(ed + emitdef::speed);
        set(w, bscratch::lo, 0.0f);
        gcall<entry::vec3_list_max_xy>(ctx, em, ed + emitdef::spread, w, w);
        const float spread = get(w, bscratch::lo);
        set(w, bscratch::lo, 0.0f);
        gcall<entry::vec3_list_max_xy>(ctx, em, ed + emitdef::base_angles, w, w);
        const float cone = std::min(entry::effect_cone_max.get(), spread + get(w, bscratch::lo));
        const float d = speed * life, angle = entry::effect_cone_scale.get() * cone;
        // The sine and cosine are the vector unit's, on the angle in quarter turns.
        const float q = angle * vq::TURNS_PER_RADIAN;
        const float side = d * vq::sin_q(q);
        box6_put(t, {-side, side, -side, side, cone > h ? d * vq::cos_q(q) : 0.0f, d});
        gcall<entry::aabb_transform>(ctx, t, t, basis, 0u);
        const Box6 reach = box6_at(t);
        for (u32 i = 0; i < 6; ++i) box[i] += reach[i];

        if (eflags & (EMIT_DIRECTED_ACCEL | EMIT_ALL_ACCEL)) {
            set(w, bscratch::lo, 0.0f);
            set(w, bscratch::hi, 0.0f);
            gcall<entry::float_list_min_max>(ctx, em, ed + ACCEL_SCALE, bscratch::lo.at(w), bscratch::hi.at(w));
            const float lo = get(w, bscratch::lo), hi = get(w, bscratch::hi), k = h * life * life;
            if ((eflags & EMIT_DIRECTED_ACCEL) == 0) {
                box_grow(box, k * std::max(hi, -lo));
            } else {
                const Vec3 accel = vec3_at(ed + emitdef::accel);
                box6_put(b, box);
                const auto sweep = [&](float s) {
                    vec3_put(w + bscratch::vector, accel * (s * k));
                    gcall<entry::box_extend_by_vector>(ctx, em, b, w + bscratch::vector);
                };
                if (lo < 0.0f) sweep(lo);
                if (hi > 0.0f) sweep(hi);
                box = box6_at(b);
            }
        }
    }
    if (eflags & EMIT_BALLISTIC) {
        const float dur = get(ed, emitdef::duration);
        const Vec3 v = vec3_at(em + emitter::velocity);
        box_grow(box, dur * std::sqrt(dot3(v, v)));
        const float g = gcall_f<entry::sim_get_const_float>(ctx);
        box[3] += h * g * dur * dur;
    }
    box_grow(box, table_max(pd + SIZE_TABLE));
    box6_put(b, box);
    gcall<entry::aabb_add_box>(ctx, out, b);
}

void bounds_init(CpuContext& ctx, u32 inst) {
    if (get(inst, fxinst::emitters) == 0) return;
    const u32 def = get(inst, fxinst::def);
    const u32 n = def != 0 ? element_count(def) : 0u;
    GuestFrame frame(ctx, 24);
    const u32 b = frame.base();
    box6_put(b, empty_box());
    if (const u32 path = get(inst, fxinst::path)) {
        float m = 0.0f;
        for (u32 i = 0; i < n; ++i) {
            const u32 em = emitter_at(inst, i);
            if (em == 0 || get(em, emitter::pdef) == 0) continue;
            m = std::max(m, table_max(get(em, emitter::pdef) + SIZE_TABLE));
        }
        // Every point but the two ends. The count is file data: a count of 0 or 1 adds nothing
        // (the bound is signed), and only points inside guest memory are read.
        const u32 pts = get(path, fxpath::points);
        const i64 count = guest_clip_len(pts, (u64)get(path, fxpath::count) * fxpath::POINT) / fxpath::POINT;
        for (i64 i = 1; i < count - 1; ++i) gcall<entry::aabb_add_point>(ctx, b, pts + fxpath::POINT * (u32)i);
        Box6 box = box6_at(b);
        box_grow(box, m);
        box6_put(b, box);
    } else {
        for (u32 i = 0; i < n; ++i)
            if (const u32 em = emitter_at(inst, i)) emitter_bounds(ctx, em, b);
    }
    const Box6 box = box6_at(b);
    const Vec3 pos = vec3_at(inst + fxinst::position);
    for (u32 a = 0; a < 3; ++a) {
        wrf(inst + fxinst::bounds + 8 * a, box[2 * a] - pos[a]);
        wrf(inst + fxinst::bounds + 8 * a + 4, box[2 * a + 1] - pos[a]);
    }
    gcall<entry::effect_base_set_bounds>(ctx, inst, b);
}

void set_group_basis(u32 inst, u32 basis_arg, u32 group) {
    const u32 def = get(inst, fxinst::def);
    if (def == 0) return;
    const Mat3 g = mat3_at(basis_arg);
    if (get(inst, fxinst::emitters) != 0) {
        const bool own = (get(inst, fxinst::inst_flags) & fxinst::SHAPE_OVERRIDE) != 0;
        const Vec3 pos = vec3_at(inst + fxinst::position);
        for (u32 i = 0, n = element_count(def); i < n; ++i) {
            const u32 el = element_at(def, i), em = emitter_at(inst, i);
            if (rd32(el + GROUP) != group || em == 0) continue;
            if (own) {
                mat3_put(em + emitter::basis, g);
            } else {
                vec3_put(em + emitter::position, pos + apply(g, vec3_at(el + fxelem::offset)));
                mat3_put(em + emitter::basis, product(g, mat3_at(el + fxelem::basis)));
            }
        }
    }
    if (group == 0) mat3_put(inst + fxinst::basis, g);
}
}  // namespace

// a0 instance. The later labels are loop heads inside the routine; nothing outside enters them.
GUEST_REGION(effect_bounds_init, 0x0892079C, 0x089208A8, 0x089209F8) {
    switch (GUEST_LABEL(effect_bounds_init)) {
    case effect_bounds_init_label::at_0892079C:
        bounds_init(ctx, ctx.a0());
        break;
    // Points inside the bounds computation: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case effect_bounds_init_label::at_089208A8:
    case effect_bounds_init_label::at_089209F8:
        region_label_fatal(ctx, entry::effect_bounds_init, entry);
    }
}

// a0 emitter, a1 box that grows by the emitter's reach. Later labels: inner continuation points.
GUEST_REGION(effect_emitter_bounds, 0x08923848, 0x089238C4, 0x089238F4, 0x08923A40, 0x08923B34, 0x08923B44, 0x08923CC4) {
    switch (GUEST_LABEL(effect_emitter_bounds)) {
    case effect_emitter_bounds_label::at_08923848:
        emitter_bounds(ctx, ctx.a0(), ctx.a1());
        break;
    // Points inside the bounds computation: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case effect_emitter_bounds_label::at_089238C4:
    case effect_emitter_bounds_label::at_089238F4:
    case effect_emitter_bounds_label::at_08923A40:
    case effect_emitter_bounds_label::at_08923B34:
    case effect_emitter_bounds_label::at_08923B44:
    case effect_emitter_bounds_label::at_08923CC4:
        region_label_fatal(ctx, entry::effect_emitter_bounds, entry);
    }
}

// a0 instance, a1 basis (nine floats), a2 group number.
GUEST_REGION(effect_set_group_basis, 0x08920438, 0x0892047C, 0x08920550) {
    switch (GUEST_LABEL(effect_set_group_basis)) {
    case effect_set_group_basis_label::at_08920438:
        set_group_basis(ctx.a0(), ctx.a1(), ctx.a2());
        break;
    // Points inside the basis update: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_set_group_basis_label::at_0892047C:
    case effect_set_group_basis_label::at_08920550:
        region_label_fatal(ctx, entry::effect_set_group_basis, entry);
    }
}

// a0 instance, a1 position, a2 no-displacement byte: a move that keeps the basis.
GUEST_FUNCTION(effect_bounds_update, 0x0891F560) {
    gcall<entry::effect_set_transform>(ctx, ctx.a0(), ctx.a1(), 0u, ctx.a2() & 0xFFu);
}

// a0 instance, a1 position, a2 basis, a3 no-displacement byte.
GUEST_FUNCTION(effect_set_pose, 0x0891F544) {
    gcall<entry::effect_set_transform>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3() & 0xFFu);
}

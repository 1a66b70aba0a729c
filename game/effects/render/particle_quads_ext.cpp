// The extended particle generator: the basic generator's quads plus the features a definition
// switches on by its flag word (tint, distance fades, instance scale, four kinds of angle, axes
// from the instance or a tumble, trails along the motion, mirrored textures, a cross-fade of two
// frames, and the 3 x 3 subdivided quad).
#include <cmath>
#include "game/effects/entries.h"
#include "game/effects/render/particle_quads.h"
#include "game/math/game_rng.h"
#include "game/resources/util/entries.h"

namespace {
using namespace fxlayer;
constexpr u32 LAYER_VIEW_RELATIVE = 2;
constexpr u32 CORNER_STRIDE = 16;  // the grid routine's corner record: four floats per corner
// The cross-fade choice the frame sequence fills: the two frames and the first one's weight.
namespace xfade {
constexpr Field<u32, 0> from;
constexpr Field<u32, 4> to;
constexpr Field<float, 8> weight;
constexpr u32 size = 12;
static_assert(fields_fit(size, from, to, weight));
}  // namespace xfade

float sample(CpuContext& ctx, u32 table, float t) { return gcall_f<entry::float_table_sample>(ctx, table, t); }

struct Consts {
    float one, base, rot, unit, life, eps, ext, mirror, scale, half;
};
// The values fill the struct by position, so this list must keep the field order of Consts.
Consts consts() {
    return {entry::fxgen_ext_one.get(),  entry::fxgen_ext_base.get(),   entry::fxgen_ext_rot.get(),
            entry::fxgen_ext_unit.get(), entry::fxgen_ext_life.get(),   entry::fxgen_ext_eps.get(),
            entry::fxgen_ext_ext.get(),  entry::fxgen_ext_mirror.get(), entry::fxgen_ext_scale.get(),
            entry::fxgen_ext_half.get()};
}

// Reads down a matrix stored as rows 12 bytes apart: j = 1 takes the floats at bytes 4, 16 and 28.
V3 column(u32 m, u32 j) { return {rdf(m + 4 * j), rdf(m + 12 + 4 * j), rdf(m + 24 + 4 * j)}; }

float rotation_angle(CpuContext& ctx, u32 def, u32 flags, float t, float r, const Consts& k) {
    if ((flags & pd::STEPPED_ANGLE) != 0) {
        const u32 n = get(def, pd::angle_steps);
        float theta = k.base * get(def, pd::base_angle);
        // Picks one of n evenly spaced angles. With n = 4 and r = 0.6, nf * r = 2.4 truncates to
        // 2, which adds 2/4 of 2 * rot. Below 2 only the base angle remains, which also keeps a
        // count of 0 out of the division.
        if (n >= 2) {
            const float nf = u32_to_f32(n);
            theta += 2.0f * k.rot * i32_to_f32(f32_to_i32(nf * r)) / nf;
        }
        return theta;
    }
    // A trail takes its direction from the motion, so it needs no angle. With TUMBLE also set the
    // angle is still computed, because the tumbled axes are built from it.
    if ((flags & (pd::STRETCHED | pd::TUMBLE)) == pd::STRETCHED) return 0.0f;
    float theta = 0.0f;
    if ((flags & pd::RANDOM_ANGLE) != 0) {
        // The random angle is not stored with the particle: each call draws a new one. While
        // paused or at time scale 0 the angle is 0 and nothing is drawn, so the generator does not
        // advance.
        const float q = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
        if (q != 0.0f) theta = 2.0f * k.rot * (k.unit * u32_to_f32(game_rng_draw(entry::rng_main)));
    } else {
        theta = 2.0f * k.rot * (r + sample(ctx, def + pd::ROTATION, t));
    }
    // The sign comes from r, so it stays the same for as long as the particle keeps its r. Stepped
    // angles have returned before this point and are never negated.
    if ((flags & pd::RANDOM_SIGN) != 0 && (f2u(r) & 1u) != 0) theta = -theta;
    return theta;
}

struct Quad {
    V3 c[4];
};

// The trail quad from tail to head, u along A and v along B, pushed out along the axis that
// follows the motion more closely.
Quad stretched(u32 def, u32 flags, u32 p, V3 pos, V3 a, V3 b, float t, float r, const Consts& k) {
    float life = get(def, pd::life);
    if ((flags & pd::RANDOM_LIFE) != 0) {
        const float x = k.life * r;
        life += get(def, pd::life_range) * (x - i32_to_f32(f32_to_i32(x)));
    }
    // t is a fraction of the lifetime, and the trail covers no more time than the particle has
    // lived. With life 2 and trail_time 0.5, t = 0.1 gives 0.2 and t = 0.5 gives the full 0.5.
    const float age = t * life, longest = get(def, pd::trail_time);
    const float tau = longest < age ? longest : age;
    const V3 q = tau * load3(p + 12);
    const V3 t0 = pos - q;
    const float len2 = dot(q, q);
    // d is q rescaled to length ext, and it lengthens the trail at both ends to |q| + 2 * ext. At
    // or below eps q is used as it is, which avoids dividing by a length near zero.
    const V3 d = len2 > k.eps ? (k.ext / std::sqrt(len2)) * q : q;
    const V3 head = pos + d, tail = t0 - d;
    const float da = dot(a, d), db = dot(b, d);
    // The corners keep their signs of a and b, so the texture stays fixed to the axes; only head
    // and tail change sides. The sign of da or db puts the head on the side the motion points to,
    // so the quad does not fold over itself. A tie goes to B.
    if (std::fabs(db) < std::fabs(da)) {
        if (da > 0.0f) return {{tail - a - b, head + a - b, head + a + b, tail - a + b}};
        return {{head - a - b, tail + a - b, tail + a + b, head - a + b}};
    }
    if (db > 0.0f) return {{tail - a - b, tail + a - b, head + a + b, head - a + b}};
    return {{head - a - b, head + a - b, tail + a + b, tail - a + b}};
}

// Writes one quad with frame `f` and the given colour word: six strip vertices, or the 26 of the
// subdivided grid. A quad that no longer fits into the half is dropped.
void write_quad(CpuContext& ctx, const Quad& q, u32 f, u32 mirror, u32 word, bool grid, u32 corners) {
    float u1 = get(f, pframe::u1), u2 = get(f, pframe::u2), v1 = get(f, pframe::v1), v2 = get(f, pframe::v2);
    // 0 leaves the frame as it is, 1 swaps v, 2 swaps both, 3 swaps u alone, and anything higher
    // swaps both.
    if (mirror >= 2) std::swap(u1, u2);
    if (mirror != 0 && mirror != 3) std::swap(v1, v2);
    const u32 need = grid ? 26u : 6u;
    // Tested before anything is written, so a quad is never left half done. The two quads of a
    // cross-fade are tested separately.
    if (!room_for(need)) return;
    const u32 v = vertex_at(entry::fxlayer_write_pos.get());
    if (grid) {
        const float uv[4][2] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
        // The corner positions go to scratch memory and the texture coordinates into vertices 1 to
        // 4 of the output, so both must be in place before the grid call, which receives the
        // address of vertex 1.
        for (u32 i = 0; i < 4; ++i) {
            store3(corners + CORNER_STRIDE * i, q.c[i]);
            set(v + VERTEX_BYTES * (1 + i), vtx::u, uv[i][0]);
            set(v + VERTEX_BYTES * (1 + i), vtx::v, uv[i][1]);
        }
        gcall<entry::fxgen_particle_grid>(ctx, v + VERTEX_BYTES, corners, word);
    } else {
        // The first and last corners are doubled. The triangles this makes have no area and let
        // separate quads share one strip; the visible ones are c0 c1 c3 and c1 c3 c2.
        put_vertex(v, q.c[0], u1, v1, word);
        put_vertex(v + 24, q.c[0], u1, v1, word);
        put_vertex(v + 48, q.c[1], u2, v1, word);
        put_vertex(v + 72, q.c[3], u1, v2, word);
        put_vertex(v + 96, q.c[2], u2, v2, word);
        put_vertex(v + 120, q.c[2], u2, v2, word);
    }
    advance(need);
}
}  // namespace

// a0 view mask, a1 basis V or 0, a2 particles, a3 count, t0 particle definition, t1 tint or 0,
// t2 effect instance, f12 scale. A lit definition without a tint is drawn untinted.
GUEST_FUNCTION(fxgen_particles_ext, 0x08955A58) {
    const u8 mask = (u8)ctx.a0();
    const u32 basis = ctx.a1(), parts = ctx.a2(), count = ctx.a3(), def = ctx.t0(), tint = ctx.t1(), inst = ctx.t2();
    const float g = ctx.getf(12);
    if (get(def, pd::frame_count) == 0) return;
    const u32 flags = get(def, pd::flags);
    const Consts k = consts();
    const u32 live = particles_in_memory(parts, count);
    const bool relative = inst != 0 && gcall<entry::effect_base_layer>(ctx, inst) == LAYER_VIEW_RELATIVE;
    GuestFrame scratch(ctx, 96);
    // The colour and the 12-byte cross-fade choice must both fit below offset 32; the four corner
    // records take the remaining 64 bytes.
    const u32 c = scratch.base(), pair = c + rgbaf::size, corners = c + 32;
    for_each_view(mask, [&](V3 eye) {
        for (u32 i = 0; i < live; ++i) {
            const u32 p = parts + particle::size * i;
            const float t = get(p, particle::age), r = get(p, particle::random);
            V3 pos = load3(p + particle::position);
            // Such particles store offsets from the eye, so the fades below measure the length of
            // the stored offset.
            if (relative) pos = pos + eye;
            // Sampled afresh for each particle and view, so changes by the hook or the tint do not
            // build up.
            gcall<entry::vec4_table_sample>(ctx, c, def + pd::COLOUR, t);
            if (const u32 hook = entry::fxgen_colour_hook.get())
                gcall_addr(ctx, hook, inst, def, i, c);
            // The doubling makes a tint of 0.5 neutral. Alpha is not tinted.
            if ((flags & pd::LIT) != 0 && tint != 0)
                for (u32 ch = 0; ch < 3; ++ch) wrf(c + 4 * ch, rdf(c + 4 * ch) * (2.0f * rdf(tint + 4 * ch)));
            float alpha = get(c, rgbaf::a);
            if ((flags & (pd::NEAR_FADE | pd::FAR_FADE)) != 0) {
                const V3 e = eye - pos;
                const float d = std::sqrt(dot(e, e));
                // A linear ramp: with near_gone 2 and near_full 6, a distance of 3 keeps a quarter
                // of the alpha. Closer than near_gone it turns negative and the particle is
                // skipped below. A zero span gives alpha 0 instead of a division by zero.
                if ((flags & pd::NEAR_FADE) != 0 && d < get(def, pd::near_full)) {
                    const float span = get(def, pd::near_full) - get(def, pd::near_gone);
                    alpha = span == 0.0f ? 0.0f : alpha * (k.one / span) * (d - get(def, pd::near_gone));
                }
                // Here the span is normally negative: far_full 50, far_gone 100 and distance 80
                // give -20 / -50 = 0.4.
                if ((flags & pd::FAR_FADE) != 0 && d > get(def, pd::far_full)) {
                    const float span = get(def, pd::far_full) - get(def, pd::far_gone);
                    alpha = span == 0.0f ? 0.0f : alpha * (k.one / span) * (d - get(def, pd::far_gone));
                }
            }
            if (alpha <= 0.0f) continue;
            const float base_size = sample(ctx, def + pd::SIZE, t);
            const float size_var = sample(ctx, def + pd::SIZE_VAR, t);
            // s is a half extent, since the corners lie at plus and minus each axis. Size 2, scale
            // 1, r 0.5 and variation 0.4 give 1.6.
            const float s = base_size * g * (k.one - r * size_var);
            const float theta = rotation_angle(ctx, def, flags, t, r, k);
            const float qt = theta * vq::TURNS_PER_RADIAN;
            const float cs = vq::cos_q(qt), sn = vq::sin_q(qt);
            V3 a, b;
            if ((flags & pd::TUMBLE) != 0) {
                // The two axes stay perpendicular and of length s at any angle; at angle 0 they
                // are the x and y axes.
                a = s * V3{cs, 0.0f, -sn};
                b = s * V3{sn * sn, cs, sn * cs};
            } else if (basis != 0 && (flags & pd::AXES_12) != 0) {
                a = s * column(basis, 1), b = s * column(basis, 2);
            } else if (basis != 0 && (flags & pd::AXES_02) != 0) {
                a = s * column(basis, 0), b = s * column(basis, 2);
            } else if (basis != 0 && (flags & pd::AXES_01) != 0) {
                a = s * column(basis, 0), b = s * column(basis, 1);
            } else {
                // Also reached when an axis flag is set but no basis was passed.
                a = s * load3(entry::fxlayer_axis_a), b = s * load3(entry::fxlayer_axis_b);
            }
            Quad quad;
            if ((flags & pd::STRETCHED) != 0) {
                quad = stretched(def, flags, p, pos, a, b, t, r, k);
            } else {
                // Turns the axes within their own plane. A tumbling quad has the same angle
                // applied a second time here; a trail does not pass through this step.
                const V3 x = theta == 0.0f ? a : cs * a + sn * b, y = theta == 0.0f ? b : cs * b - sn * a;
                quad = {{pos - x - y, pos + x - y, pos + x + y, pos - x + y}};
            }
            const u32 mirror = (flags & pd::MIRROR) != 0 ? (u32)f32_to_i32(r * k.mirror) : 0u;
            const bool grid = (flags & pd::GRID) != 0;
            const float rgb[3] = {get(c, rgbaf::r), get(c, rgbaf::g), get(c, rgbaf::b)};
            auto pack = [&](float weight) {
                return pack_colour(rgb[0], rgb[1], rgb[2], weight * alpha, k.one, k.scale, k.half);
            };
            if ((flags & pd::CROSS_FADE) != 0) {
                // Preset to the first frame at full weight, so the choice is valid even if the
                // selection leaves it untouched.
                const u32 first = get(def, pd::frames);
                set(pair, xfade::from, first);
                set(pair, xfade::to, first);
                set(pair, xfade::weight, k.one);
                gcall<entry::frame_sequence_select>(ctx, def, xfade::from.at(pair), xfade::to.at(pair),
                                                    xfade::weight.at(pair), t);
                // The weights split the alpha: 0.8 with w = 0.75 gives quads of 0.6 and 0.2. The
                // second quad is written even when its weight is 0.
                const float w = get(pair, xfade::weight);
                write_quad(ctx, quad, get(pair, xfade::from), mirror, pack(w), grid, corners);
                write_quad(ctx, quad, get(pair, xfade::to), mirror, pack(k.one - w), grid, corners);
            } else {
                write_quad(ctx, quad, gcall<entry::fxgen_frame_uv>(ctx, def, t), mirror, pack(k.one), grid, corners);
            }
        }
        // Runs once per view with the count passed in, so skipped particles and dropped quads are
        // included.
        count_stats(count);
    });
}

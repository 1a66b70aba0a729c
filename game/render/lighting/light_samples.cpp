// Baked lighting sample points: the nearest six points to a position, blended by inverse squared
// distance into a lighting matrix; the sum of the pool's dynamic lights; and a colour for a
// surface normal from either.
#include <algorithm>
#include <cmath>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/shapes.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SAMPLE_CONTEXT_ID = 8;

void zero_matrix(u32 m) {
    for (u32 k = 0; k < 12; ++k) wrf(m + 4 * k, 0.0f);
}

// Records usable as tree nodes: the stored count, cut to what fits in guest memory behind the
// records pointer. A tree of fewer than two records has no root and counts as empty.
u32 usable_records(u32 tree) {
    const i32 count = get(tree, lstree::count);
    const u32 records = get(tree, lstree::records);
    if (records == 0 || count < 2) return 0;
    const u32 fit = guest_clip_len(records, (u64)(u32)count * lstree::RECORD_SIZE) / lstree::RECORD_SIZE;
    return fit < 2 ? 0 : fit;
}

// The split axis from the low bits of y's bit pattern; the unused value 3 is taken as z so that
// only x, y and z are ever read.
u32 split_axis(u32 record) {
    const u32 axis = get(record, lsample::y_bits) & 3u;
    return axis > 2 ? 2u : axis;
}

struct Candidate {
    u32 record;
    float dist;
};

float dist_sq(u32 record, const float p[3]) {
    const float dx = p[0] - get(record, lsample::x), dy = p[1] - get(record, lsample::y), dz = p[2] - get(record, lsample::z);
    return dx * dx + dy * dy + dz * dz;
}

// The sample point search over records [1, n), leaving up to six nearest candidates.
std::vector<Candidate> nearest(u32 records, u32 n, const float p[3]) {
    std::vector<Candidate> found;
    found.reserve(lstree::CANDIDATES);
    float worst = 0.0f;
    size_t worst_slot = 0;
    std::vector<u32> stack{0};  // 0 at the bottom ends the walk
    LoopBound bound("light sample search", 2u * n + 2u);
    u32 b = 1;
    for (;;) {
        bound.step();
        const u32 rec = records + b * lstree::RECORD_SIZE;
        const u32 axis = split_axis(rec);
        const float g = p[axis] - rdf(rec + 4 * axis);
        if (2u * (u64)b < (u64)n - 1u) {
            const u32 near = g > 0.0f ? 2 * b + 1 : 2 * b;
            const u32 far = near ^ 1u;
            if (found.size() < lstree::CANDIDATES || g * g < worst) stack.push_back(far);
            stack.push_back(near);
        }
        const u32 next = stack.back();
        stack.pop_back();
        const float d = dist_sq(rec, p);
        if (found.size() < lstree::CANDIDATES) {
            found.push_back({rec, d});
            if (d > worst) {
                worst = d;
                worst_slot = found.size() - 1;
            }
        } else if (d < worst) {
            found[worst_slot] = {rec, d};
            worst = found[0].dist;
            worst_slot = 0;
            for (size_t j = 1; j < found.size(); ++j)
                if (found[j].dist > worst) {
                    worst = found[j].dist;
                    worst_slot = j;
                }
        }
        if (next == 0) break;
        b = next;
    }
    return found;
}

void read_point(u32 addr, float p[3]) {
    const Vec3 v = vec3_at(addr);
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

float clamp_to(float v, float hi) { return v < 0.0f ? 0.0f : (v > hi ? hi : v); }
}  // namespace

// a0 address of a word, a1 count: the word receives a new array of count words. v0 1.
GUEST_ENTRY_RULE(array_new_u32, call light_samples_init 2, call light_samples_init -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(array_new_u32) {
    const u32 out = ctx.a0();
    const u32 n = ctx.a1();
    wr32(out, gcall<entry::cxx_operator_new_array>(ctx, n * 4u));
    ctx.v0() = 1;
}

// a0 address of a word: the array it holds is freed and the word cleared. v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_delete_and_null) {
    const u32 word = ctx.a0();
    if (const u32 arr = rd32(word)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    wr32(word, 0);
    ctx.v0() = 1;
}

// a0 tree: empty, with its two candidate scratch arrays.
GUEST_ENTRY_RULE(light_samples_init, calls context_id_push * * context_id_pop)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_samples_init) {
    const u32 tree = ctx.a0();
    gcall<entry::context_id_push>(ctx, SAMPLE_CONTEXT_ID);
    set(tree, lstree::count, 0);
    set(tree, lstree::records, 0u);
    gcall<entry::array_new_u32>(ctx, lstree::candidate_points.at(tree), lstree::CANDIDATES);
    set(tree, lstree::candidate_distances, gcall<entry::cxx_operator_new_array>(ctx, lstree::CANDIDATES * 4u));
    gcall<entry::context_id_pop>(ctx);
}

// a0 tree: everything it holds is freed.
GUEST_ENTRY_RULE(light_samples_shutdown, calls context_id_push * * * context_id_pop)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_samples_shutdown) {
    const u32 tree = ctx.a0();
    gcall<entry::context_id_push>(ctx, SAMPLE_CONTEXT_ID);
    gcall<entry::array_delete_and_null>(ctx, lstree::candidate_distances.at(tree));
    gcall<entry::array_delete_and_null>(ctx, lstree::candidate_points.at(tree));
    gcall<entry::array_delete_and_null>(ctx, lstree::records.at(tree));
    set(tree, lstree::count, 0);
    gcall<entry::context_id_pop>(ctx);
}

// a0 tree: the records are dropped (a new level fills them again).
GUEST_ENTRY_RULE(light_samples_clear, calls context_id_push * context_id_pop)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_samples_clear) {
    const u32 tree = ctx.a0();
    gcall<entry::context_id_push>(ctx, SAMPLE_CONTEXT_ID);
    if (const u32 records = get(tree, lstree::records)) gcall<entry::cxx_operator_delete_array>(ctx, records);
    set(tree, lstree::count, 0);
    set(tree, lstree::records, 0u);
    gcall<entry::context_id_pop>(ctx);
}

// The engine list hooks of the module, on the global tree.
GUEST_FUNCTION(overlay_init, 0x088CCD38) { gcall<entry::light_samples_init>(ctx, entry::light_sample_tree); }
GUEST_FUNCTION(overlay_shutdown, 0x088CCD58) { gcall<entry::light_samples_shutdown>(ctx, entry::light_sample_tree); }
GUEST_FUNCTION(overlay_level_end, 0x088CCD78) { gcall<entry::light_samples_clear>(ctx, entry::light_sample_tree); }

// a0 matrix, a1 position: the installed hook decides first; without it (or when it declines)
// the three z-direction entries take the image's default value.
GUEST_FUNCTION_ENTRY_UNKNOWN(lighting_sample_fallback) {
    const u32 m = ctx.a0();
    const u32 p = ctx.a1();
    if (const u32 hook = entry::lighting_fallback_hook.get()) {
        if (gcall_addr(ctx, hook, m, p) != 0) return;
    }
    const float v = entry::lighting_fallback_value.get();
    for (u32 r = 0; r < 3; ++r) wrf(m + 4 * (4 * r + 2), v);
}

// a0 tree, a1 matrix, a2 position: the baked lighting at the position.
GUEST_FUNCTION_ENTRY_UNKNOWN(lighting_sample_static) {
    const u32 tree = ctx.a0();
    const u32 m = ctx.a1();
    const u32 pos = ctx.a2();
    zero_matrix(m);
    const u32 n = usable_records(tree);
    if (n == 0) {
        gcall<entry::lighting_sample_fallback>(ctx, m, pos);
        return;
    }
    float p[3];
    read_point(pos, p);
    const std::vector<Candidate> found = nearest(get(tree, lstree::records), n, p);
    if (found.empty()) return;
    const float eps = entry::lighting_blend_epsilon.get();
    const float num = entry::lighting_blend_numerator.get();
    float acc[12] = {};
    float sum = 0.0f;
    for (const Candidate& c : found) {
        const float w = num / (c.dist + eps);
        sum += w;
        for (u32 k = 0; k < 12; ++k) {
            const float value = u32_to_f32(rd8(c.record + lstree::RECORD_VALUES + k));
            acc[k] += (rdf(tree + lstree::SCALES + 4 * k) * value + rdf(tree + lstree::OFFSETS + 4 * k)) * w;
        }
    }
    const float norm = num / sum;
    for (u32 k = 0; k < 12; ++k) wrf(m + 4 * k, acc[k] * norm);
}

// a0 tree (unused), a1 matrix, a2 position: the sum of the pool's active dynamic lights.
GUEST_FUNCTION_ENTRY_UNKNOWN(lighting_sample_dynamic) {
    const u32 m = ctx.a1();
    float p[3];
    read_point(ctx.a2(), p);
    float acc[12] = {};
    if (const u32 pool = entry::light_pool.get()) {
        LoopBound bound("light pool ranges", LIGHT_RANGE_LIMIT);
        for (u32 r = get(pool, lpool::first_range); r != 0; r = get(r, lrange::next)) {
            bound.step();
            const u32 disp = get(r, lrange::dispenser);
            if (disp == 0) continue;
            const i32 count = get(disp, idisp::count);
            const i32 used = std::min(get(disp, idisp::used), count);
            const u32 values = get(disp, idisp::values);
            const u32 slots = get(r, lrange::slots);
            for (i32 i = used - 1; i >= 0; --i) {
                const i32 index = (i32)rd32(values + 4u * (u32)i);
                if (index < 0 || index >= count) continue;  // a damaged entry names no slot
                const u32 light = slots + (u32)index * light_elem::size;
                const float range = get(light, light_elem::range);
                if (!(range > 0.0f) || (get(light, light_elem::flags) & light_elem::ACTIVE) == 0) continue;
                const float v[3] = {get(light, light_elem::x) - p[0], get(light, light_elem::y) - p[1],
                                    get(light, light_elem::z) - p[2]};
                const float d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                float dist = 0.0f, u[3] = {0.0f, 0.0f, 0.0f};
                if (d2 != 0.0f) {
                    dist = std::sqrt(d2);
                    for (int k = 0; k < 3; ++k) u[k] = v[k] / dist;
                }
                if (!(dist < range)) continue;
                const float unit = entry::lighting_falloff_unit.get();  // only for a light that reaches
                const float a = unit - dist * (unit / range);
                const float colour[3] = {get(light, light_elem::red), get(light, light_elem::green), get(light, light_elem::blue)};
                for (int c = 0; c < 3; ++c) {
                    const float i_c = colour[c] * a;
                    acc[4 * c] += i_c;
                    acc[4 * c + 1] += u[0] * i_c;
                    acc[4 * c + 2] += u[1] * i_c;
                    acc[4 * c + 3] += u[2] * i_c;
                }
            }
        }
    }
    const float s0 = entry::lighting_dynamic_scale_ambient.get();
    const float s1 = entry::lighting_dynamic_scale_direction.get();
    for (u32 k = 0; k < 12; ++k) wrf(m + 4 * k, acc[k] * ((k & 3u) == 0 ? s0 : s1));
}

// a0 tree, a1 matrix, a2 position: static and dynamic lighting added together.
GUEST_FUNCTION_ENTRY_UNKNOWN(lighting_sample_both) {
    const u32 tree = ctx.a0();
    const u32 m = ctx.a1();
    const u32 pos = ctx.a2();
    GuestFrame frame(ctx, lstree::MATRIX_SIZE);
    const u32 tmp = frame.base();
    gcall<entry::lighting_sample_dynamic>(ctx, tree, tmp, pos);
    gcall<entry::lighting_sample_static>(ctx, tree, m, pos);
    for (u32 k = 0; k < 12; ++k) wrf(m + 4 * k, rdf(m + 4 * k) + rdf(tmp + 4 * k));
}

// a0 tree, a1 out colour (4 f32), a2 position, a3 normal, t0 include dynamic (low byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(lighting_evaluate) {
    const u32 tree = ctx.a0();
    const u32 out = ctx.a1();
    const u32 pos = ctx.a2();
    const u32 normal = ctx.a3();
    const bool dynamic = (ctx.t0() & 0xFFu) != 0;
    GuestFrame frame(ctx, lstree::MATRIX_SIZE);
    const u32 m = frame.base();
    if (dynamic)
        gcall<entry::lighting_sample_both>(ctx, tree, m, pos);
    else
        gcall<entry::lighting_sample_static>(ctx, tree, m, pos);
    float n[3];
    read_point(normal, n);
    const float hi = entry::lighting_evaluate_max.get();
    for (u32 c = 0; c < 3; ++c) {
        const u32 row = m + 16 * c;
        // A row: the constant term, then the normal's three weights.
        const float v = get(row, vec4::x) + ((n[0] * get(row, vec4::y) + n[1] * get(row, vec4::z)) + n[2] * get(row, vec4::w));
        wrf(out + 4 * c, clamp_to(v, hi));
    }
    set(out, rgbaf::a, clamp_to(get(out, rgbaf::a), hi));

}

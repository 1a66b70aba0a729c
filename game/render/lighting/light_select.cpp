// Choosing the lights that reach an object: every dynamic slot handed out and every static
// element whose tree box meets the query box is scored by its colour and its falloff at the
// reference point; the best 32 are kept, sorted strongest first and cut to the caller's count.
// Static darkening regions give no candidate; they lower the darkening factor instead.
#include <algorithm>
#include <cmath>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
// The number of candidates held, read back as an index into the fixed 32-entry table.
u32 held_candidates() {
    const i32 n = entry::light_candidate_count.get();
    return n < 0 ? 0u : std::min((u32)n, lcand::LIMIT);
}

// Whether the box [lo, hi] (per axis) meets the query box, bounds included.
bool meets_query(const float lo[3], const float hi[3]) {
    const MinMaxBox q = box_at(entry::light_query_box.get());
    for (u32 k = 0; k < 3; ++k)
        if (!(lo[k] <= q.hi[k] && q.lo[k] <= hi[k])) return false;
    return true;
}

bool clip_meets_query(u32 e) {
    const MinMaxBox c = box_at(e + light_elem::CLIP_BOX);
    return meets_query(c.lo, c.hi);
}

// The light's reach at the reference point: base - distance / range, never below 0.
float falloff(u32 e, float base) {
    const Vec3 d = vec3_at(e) - vec3_at(entry::light_query_point.get());
    const float f = base - std::sqrt(dot3(d, d)) / get(e, light_elem::range);
    return f < 0.0f ? 0.0f : f;
}

float colour_sum(u32 e) { return get(e, light_elem::red) + get(e, light_elem::green) + get(e, light_elem::blue); }

// Keeps (e, score): appended while there is room, else it replaces the weakest held entry (the
// first of equals) when it is strictly stronger.
void offer(u32 e, float score) {
    const u32 table = entry::light_candidates;
    const u32 n = held_candidates();
    u32 slot = n;
    if (n == lcand::LIMIT) {
        slot = 0;
        for (u32 i = 1; i < n; ++i)
            if (get(table + i * lcand::size, lcand::score) < get(table + slot * lcand::size, lcand::score)) slot = i;
        if (score <= get(table + slot * lcand::size, lcand::score)) return;
    } else {
        entry::light_candidate_count.set((i32)(n + 1));
    }
    set(table + slot * lcand::size, lcand::element, e);
    set(table + slot * lcand::size, lcand::score, score);
}

// The handed-out slots of every range of the pool, newest range first and, within a range,
// the last index handed out first. Indices outside the range's slots are passed over.
void offer_dynamic(CpuContext& ctx) {
    const u32 pool = entry::light_pool.get();
    if (pool == 0) return;
    const i32 size = get(pool, lpool::range_size);
    LoopBound bound("light pool ranges", LIGHT_RANGE_LIMIT);
    for (u32 r = get(pool, lpool::first_range); r != 0; r = get(r, lrange::next)) {
        bound.step();
        const u32 disp = get(r, lrange::dispenser);
        if (disp == 0) continue;
        const i32 used = std::min(get(disp, idisp::used), get(disp, idisp::count));
        const u32 values = get(disp, idisp::values), slots = get(r, lrange::slots);
        for (i32 j = used - 1; j >= 0; --j) {
            const i32 index = (i32)rd32(values + 4u * (u32)j);
            if (index < 0 || index >= size) continue;
            gcall<entry::light_consider_dynamic>(ctx, slots + (u32)index * light_elem::size);
        }
    }
}
}  // namespace

// a0 query box, a1 reference point, a2 include static lights, a3 include dynamic lights (low
// bytes), t0 most lights wanted, t1 start a new list (low byte). The result is left in
// `light_candidates`, `light_candidate_count` and `light_darkening`.
GUEST_FUNCTION(light_select, 0x088CEF6C) {
    const u32 box = ctx.a0(), point = ctx.a1();
    const bool with_static = (ctx.a2() & 0xFFu) != 0, with_dynamic = (ctx.a3() & 0xFFu) != 0;
    const u32 most = ctx.t0();
    if ((ctx.t1() & 0xFFu) != 0) entry::light_candidate_count.set(0);
    entry::light_query_box.set(box);
    entry::light_query_point.set(point);
    entry::light_skip_static_only.set(with_static ? 0 : 1);
    if (with_dynamic) offer_dynamic(ctx);
    if (with_static && entry::light_element_count.get() != 0) {
        entry::light_darkening.set(entry::light_darkening_initial.get());
        gcall<entry::bbox_tree_query>(ctx, entry::light_tree.get(), box, guest_entry_address(entry::light_consider_static));
    }
    entry::light_skip_static_only.set(0);
    const u32 n = held_candidates();
    gcall<entry::libc_qsort>(ctx, entry::light_candidates, n, lcand::size, guest_entry_address(entry::light_candidate_compare));
    entry::light_candidate_count.set((i32)std::min(n, most));
}

// a0 dynamic light slot: offered when it is active, reaches the query box (through its clip
// box as well, when it has one) and is not kept for selections with static lights.
GUEST_ENTRY_RULE(light_consider_dynamic, call light_select 1, call light_select -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_consider_dynamic) {
    const u32 e = ctx.a0();
    const u32 flags = get(e, light_elem::flags);
    if ((flags & light_elem::ACTIVE) == 0) return;
    if (entry::light_skip_static_only.get() != 0 && (flags & light_elem::STATIC_SELECTION_ONLY) != 0) return;
    const float r = get(e, light_elem::range);
    if (!(r > 0.0f)) return;
    if ((flags & light_elem::CLIPPED) != 0 && !clip_meets_query(e)) return;
    const Vec3 p = vec3_at(e);
    const float lo[3] = {p.x - r, p.y - r, p.z - r}, hi[3] = {p.x + r, p.y + r, p.z + r};
    if (!meets_query(lo, hi)) return;
    offer(e, colour_sum(e) * falloff(e, entry::light_dynamic_falloff_base.get()));
}

// The tree query's item callback: a0 static element index (low 16 bits, signed); v0 = 1 so the
// query goes on. An index outside the element table is passed over.
GUEST_ENTRY_RULE(light_consider_static, arg light_select bbox_tree_query 1 a2)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_consider_static) {
    const i32 i = (i16)(ctx.a0() & 0xFFFFu);
    ctx.v0() = 1;
    if (i < 0 || i >= entry::light_element_count.get() || entry::light_elements.get() == 0) return;
    const u32 e = entry::light_elements.get() + (u32)i * light_elem::size;
    if ((get(e, light_elem::flags) & light_elem::CLIPPED) != 0 && !clip_meets_query(e)) return;
    const float base = entry::light_static_falloff_base.get();
    const float f = falloff(e, base);
    if ((get(e, light_elem::flags) & light_elem::DARKENING) != 0) {
        float d = base - f * get(e, light_elem::red);
        if (d < 0.0f) d = 0.0f;
        if (d < entry::light_darkening.get()) entry::light_darkening.set(d);
        return;
    }
    offer(e, colour_sum(e) * f);
}

// qsort comparison for strongest first: a0, a1 candidates; v0 = 1 when the first scores lower,
// -1 when the second does, else 0.
GUEST_ENTRY_RULE(light_candidate_compare, arg light_select libc_qsort 1 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(light_candidate_compare) {
    const float a = get(ctx.a0(), lcand::score), b = get(ctx.a1(), lcand::score);
    ctx.v0() = a < b ? 1u : (b < a ? (u32)-1 : 0u);
}

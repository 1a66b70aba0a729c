// Contact records of a body. Each offered point goes to the first record with a matching normal
// (up to the tolerance) and a free slot, and folds into a point it lies next to; when every
// record turns it down, a fresh record is pushed on the list's head for it.
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 RECORD_LIMIT = 1u << 20;  // more records than guest memory could hold

float dist2(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}
void copy_vec4(u32 dst, u32 src) {
    for (u32 k = 0; k < 16; k += 4) wr32(dst + k, rd32(src + k));
}

// Tries one record: returns 1 if the point now belongs to it (stored, or merged with a near one).
u32 add_point(u32 r, u32 ref, u32 p, u32 n, float offset) {
    const u32 k = get(r, simcontact::count);
    const float tol = entry::sim_contact_tolerance.get();
    if (k > 0) {
        if (!(dist2(vec3_at(n), vec3_at(r + simcontact::normal)) < tol)) return 0;
        if (k >= simcontact::MAX_POINTS) return 0;
    } else {
        copy_vec4(r + simcontact::normal, n);
    }
    // Update the support first: a point that ends up merged must count towards it too.
    const float s = dot3(vec3_at(ref), vec3_at(r + simcontact::normal)) + offset;
    if (s > get(r, simcontact::support)) set(r, simcontact::support, s);
    const Vec3 pv = vec3_at(p);
    for (u32 i = 0; i < k; ++i)
        if (dist2(pv, vec3_at(r + simcontact::points + 16 * i)) < tol) return 1;
    copy_vec4(r + simcontact::points + 16 * k, p);
    set(r, simcontact::count, k + 1);
    return 1;
}
}  // namespace

void sim_note_pool_miss(u32 last, const char* what) {
    const u32 now = entry::sim_step_stamp.get() + 1;
    if (rd32(last) == now) return;
    wr32(last, now);
    log_printf("sim: %s pool exhausted, record skipped", what);
}

// v0 = a fresh record (empty, support at its start value), or 0 when the pool has none.
GUEST_FUNCTION(sim_contact_alloc, 0x088EC97C) {
    const u32 r = gcall<entry::pool_alloc>(ctx, entry::sim_contact_pool);
    if (r != 0) {
        set(r, simcontact::next, 0u);
        set(r, simcontact::count, 0u);
        set(r, simcontact::support, entry::sim_contact_support_start.get());
    }
    ctx.v0() = r;
}

// a0 record.
GUEST_FUNCTION(sim_contact_free, 0x088EC9B4) { gcall<entry::pool_free>(ctx, entry::sim_contact_pool, ctx.a0()); }

// a0 record, a1 reference point, a2 contact point, a3 normal, f12 offset -> v0 1 taken, 0 refused.
GUEST_FUNCTION(sim_contact_add_point, 0x08BBD0D4) {
    ctx.v0() = add_point(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}

// a0 list head word, a1 reference point, a2 contact point, a3 normal, f12 offset.
GUEST_FUNCTION(sim_contact_list_add, 0x08BBCA04) {
    const u32 head = ctx.a0(), ref = ctx.a1(), p = ctx.a2(), n = ctx.a3();
    const float offset = ctx.getf(12);
    LoopBound bound("sim_contact_list_add records", RECORD_LIMIT);
    for (u32 r = rd32(head); r != 0; r = get(r, simcontact::next)) {
        bound.step();
        if (add_point(r, ref, p, n, offset)) return;
    }
    const u32 r = gcall<entry::sim_contact_alloc>(ctx);
    if (r == 0) {
        sim_note_pool_miss(entry::sim_contact_miss_step.addr, "contact");
        return;
    }
    add_point(r, ref, p, n, offset);
    set(r, simcontact::next, rd32(head));
    wr32(head, r);
}

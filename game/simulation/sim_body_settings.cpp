// The small accessors gameplay tunes a body with: single flag bits, the contact event bits it
// reads after a step, the material and damping scalars (some clamped), the filter words and the
// heads of the step's touch lists. Each works on the body behind the handle in a0.
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace simbody;
using simbody_ops::body_of;

// Bit 0 of a1 goes into the flag bit; the other bits of a1 do not matter.
void put_flag(CpuContext& ctx, FlagBit b) { simbody_ops::flag_put(body_of(ctx.a0()), b, (ctx.a1() & 1u) != 0); }
void test_flag(CpuContext& ctx, FlagBit b) { ctx.v0() = has(body_of(ctx.a0()), b) ? 1u : 0u; }

// Negative values become 0 and values at or above `cap` become `cap`; a NaN is kept as it is
// (both comparisons are false for it).
float clamp_to(float v, float cap) {
    if (v <= 0.0f) v = 0.0f;
    if (cap <= v) v = cap;
    return v;
}
}  // namespace

GUEST_FUNCTION(simbody_is_asleep, 0x088F128C) { test_flag(ctx, ASLEEP); }
GUEST_FUNCTION(simbody_is_disabled, 0x088F12C0) { test_flag(ctx, DISABLED); }
GUEST_FUNCTION(simbody_set_flag7, 0x088F135C) { put_flag(ctx, ROTATION_RESPONSE); }
GUEST_FUNCTION(simbody_set_flag8, 0x088F1374) { put_flag(ctx, SEARCH_MOVING); }
GUEST_FUNCTION(simbody_set_flag10, 0x088F138C) { put_flag(ctx, SOLVER_OPTION_A); }
GUEST_FUNCTION(simbody_set_flag12, 0x088F132C) { put_flag(ctx, SOLVER_OPTION_B); }
GUEST_FUNCTION(simbody_set_flag13, 0x088F1344) { put_flag(ctx, SOLVER_OPTION_C); }
GUEST_FUNCTION(simbody_set_flag14, 0x088F13A4) { put_flag(ctx, RECORD_BODY_TOUCHES); }
GUEST_FUNCTION(simbody_set_flag15, 0x088F13C8) { put_flag(ctx, RECORD_SURFACE_TOUCHES); }
GUEST_FUNCTION(simbody_set_flag22, 0x088F15C0) { put_flag(ctx, SKIP_MOVING_GRID); }
GUEST_FUNCTION(simbody_test_flag22, 0x088F15B0) { test_flag(ctx, SKIP_MOVING_GRID); }
GUEST_FUNCTION(simbody_set_flag23, 0x088F1598) { put_flag(ctx, UNTOUCHABLE); }
GUEST_FUNCTION(simbody_test_flag23, 0x088F1588) { test_flag(ctx, UNTOUCHABLE); }
GUEST_FUNCTION(simbody_test_flag25, 0x088F1548) { test_flag(ctx, SUPPORTED); }
GUEST_FUNCTION(simbody_test_flag26, 0x088F1558) { test_flag(ctx, TOUCHED); }
GUEST_FUNCTION(simbody_test_flag27, 0x088F1578) { test_flag(ctx, TOUCHED_BODY); }
GUEST_FUNCTION(simbody_test_flag28, 0x088F1568) { test_flag(ctx, SUPPORTED_BY_SURFACE); }
GUEST_FUNCTION(simbody_test_flag29, 0x088F12F0) { test_flag(ctx, GRAVITY_ON); }

// a1: bit 0 is the gravity bit; a zero low byte also zeroes the type-1 accumulator.
GUEST_FUNCTION(simbody_set_flag29, 0x088F1300) {
    put_flag(ctx, GRAVITY_ON);
    if ((ctx.a1() & 0xFFu) == 0) vec3_put(body_of(ctx.a0()) + accumulated_velocity, Vec3{0.0f, 0.0f, 0.0f});
}

// ---- Scalars (f12 in, f0 out) --------------------------------------------------------------------
GUEST_FUNCTION(simbody_get_float252, 0x088F13F8) { ctx.setf(0, get(body_of(ctx.a0()), gravity_scale)); }
GUEST_FUNCTION(simbody_set_float252, 0x088F1414) { set(body_of(ctx.a0()), gravity_scale, ctx.getf(12)); }
// a0 body directly.
GUEST_FUNCTION(sim_body_set_float252, 0x088F77F0) { set(ctx.a0(), gravity_scale, ctx.getf(12)); }

GUEST_FUNCTION(simbody_get_float256, 0x088F1430) { ctx.setf(0, get(body_of(ctx.a0()), restitution)); }
GUEST_FUNCTION(simbody_set_float256_clamped, 0x088F143C) {
    set(body_of(ctx.a0()), restitution, clamp_to(ctx.getf(12), entry::simbody_restitution_max.get()));
}

GUEST_FUNCTION(simbody_get_float260, 0x088F151C) { ctx.setf(0, get(body_of(ctx.a0()), friction)); }
GUEST_FUNCTION(simbody_set_float260_clamped, 0x088F1528) {
    float v = ctx.getf(12);
    if (v <= 0.0f) v = 0.0f;
    set(body_of(ctx.a0()), friction, v);
}

// The record keeps retention = K - damping; the interface speaks of the damping.
GUEST_FUNCTION(simbody_get_float264, 0x088F1474) {
    ctx.setf(0, entry::simbody_linear_damping_get_k.get() - get(body_of(ctx.a0()), linear_retention));
}
GUEST_FUNCTION(simbody_set_float264, 0x088F148C) {
    const float k = entry::simbody_linear_damping_set_k.get();
    set(body_of(ctx.a0()), linear_retention, clamp_to(k - ctx.getf(12), k));
}
GUEST_FUNCTION(simbody_get_float268, 0x088F14C8) {
    ctx.setf(0, entry::simbody_angular_damping_get_k.get() - get(body_of(ctx.a0()), angular_retention));
}
GUEST_FUNCTION(simbody_set_float268, 0x088F14E0) {
    const float k = entry::simbody_angular_damping_set_k.get();
    set(body_of(ctx.a0()), angular_retention, clamp_to(k - ctx.getf(12), k));
}

// ---- Words ---------------------------------------------------------------------------------------
GUEST_FUNCTION(simbody_get_u16_324, 0x088F15D8) {
    ctx.v0() = get(body_of(ctx.a0()) + proxy, simproxy::exclude_mask);
}
// a1 (low 16 bits): the proxy's exclusion mask; a change empties the proxy, whose gathered
// surfaces were chosen with the old mask.
GUEST_FUNCTION(simbody_set_id16, 0x088F15E4) {
    const u32 p = body_of(ctx.a0()) + proxy;
    const u16 mask = (u16)(ctx.a1() & 0xFFFFu);
    if (mask == get(p, simproxy::exclude_mask)) return;
    set(p, simproxy::exclude_mask, mask);
    gcall<entry::sim_proxy_clear>(ctx, p);
}
GUEST_FUNCTION(simbody_get_sub328, 0x088F0B64) { ctx.v0() = body_of(ctx.a0()) + bounds; }
GUEST_FUNCTION(simbody_set_word360, 0x088F0FA4) { set(body_of(ctx.a0()), ignored_id, (i32)ctx.a1()); }
GUEST_FUNCTION(simbody_set_word364, 0x088F13EC) { set(body_of(ctx.a0()), touch_tag, ctx.a1()); }
GUEST_FUNCTION(simbody_get_word368, 0x088F13BC) { ctx.v0() = get(body_of(ctx.a0()), body_touches); }
GUEST_FUNCTION(simbody_get_word372, 0x088F13E0) { ctx.v0() = get(body_of(ctx.a0()), surface_touches); }
GUEST_FUNCTION(simbody_set_word392, 0x088F1660) { set(body_of(ctx.a0()), category_mask, ctx.a1()); }
GUEST_FUNCTION(simbody_set_word396, 0x088F166C) { set(body_of(ctx.a0()), accept_mask, ctx.a1()); }

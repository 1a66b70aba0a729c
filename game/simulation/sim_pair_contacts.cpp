// What a contact between two linked bodies means for them, the collision response apart: both
// wake, the awake mark passes between them, each records that it touched the other, a body
// standing on a carrier rides it, and a body standing on the other is marked supported.
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace simbody;
constexpr u32 TOUCH_LIMIT = 1u << 20;  // more pair-touch records than guest memory could hold

// SimPairTouch: the other body's id and tag word, then the next record.
namespace simpairtouch {
constexpr Field<i32, 0> other_id;
constexpr Field<u32, 4> other_tag;
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
static_assert(fields_fit(size, other_id, other_tag, next));
}  // namespace simpairtouch

void wake_unless_static(u32 b) {
    const u32 f = get(b, flags);
    if ((f & bit(ASLEEP)) == 0 || (f & bit(STATIC)) != 0) return;
    set(b, flags, f & ~bit(ASLEEP));
    set(b, sleep_timer, 0.0f);
}
void add_flags(u32 b, u32 mask) { set(b, flags, get(b, flags) | mask); }
// Supported: the body rests on the other one, and loses its added velocity.
void mark_supported(u32 b) {
    add_flags(b, bit(SUPPORTED));
    vec3_put(b + accumulated_velocity, Vec3{0.0f, 0.0f, 0.0f});
}
}  // namespace

// a0 body; v0 = 1 when the body counts as moving for its neighbours: not static, and riding or
// carrying, marked awake in this step, or not yet rested long enough.
GUEST_FUNCTION_DIRECT(simbody_is_active) {
    const u32 b = ctx.a0();
    const u32 f = get(b, flags);
    ctx.v0() = 0;
    if ((f & bit(STATIC)) != 0) return;
    if (get(b, attachment) != 0 || (f & bit(STAY_AWAKE)) != 0 || get(b, sleep_timer) < entry::simbody_rest_time.get())
        ctx.v0() = 1;
}

// a0 body, a1 other: the body touched something, and another body; a body that keeps pair
// touches gets one record per other body (the first one stays), newest first. A static body
// keeps none, and a full pool drops the record.
GUEST_FUNCTION(sim_body_touch_add, 0x088FE434) {
    const u32 b = ctx.a0(), other = ctx.a1();
    const u32 f = get(b, flags) | bit(TOUCHED) | bit(TOUCHED_BODY);
    set(b, flags, f);
    if ((f & bit(RECORD_BODY_TOUCHES)) == 0 || (f & bit(STATIC)) != 0) return;
    const i32 other_id = get(other, id);
    LoopBound bound("sim_body_touch_add records", TOUCH_LIMIT);
    for (u32 t = get(b, body_touches); t != 0; t = get(t, simpairtouch::next)) {
        bound.step();
        if (get(t, simpairtouch::other_id) == other_id) return;
    }
    const u32 t = gcall<entry::pool_alloc>(ctx, entry::sim_touch_pool);
    if (t == 0) return;
    set(t, simpairtouch::other_tag, get(other, touch_tag));
    set(t, simpairtouch::next, get(b, body_touches));
    set(t, simpairtouch::other_id, other_id);
    set(b, body_touches, t);
}

// a0 link, a1 normal (pointing at body A, away from B; its y alone matters). Both bodies wake, the
// awake mark spreads, both note the touch, a body standing on a carrier starts riding it, and
// one standing on the other is marked supported. The comparisons are strict, so a NaN passes none.
GUEST_FUNCTION(sim_contact_notify, 0x088F519C) {
    const u32 e = simlink::entry_of(ctx.a0());
    const u32 a = get(e, simlink::body_a), b = get(e, simlink::body_b);
    const float ny = get(ctx.a1(), vec4::y);
    const float up = entry::simlink_support_up.get(), down = entry::simlink_support_down.get();
    wake_unless_static(a);
    wake_unless_static(b);
    if (gcall<entry::simbody_is_active>(ctx, b) != 0) add_flags(a, bit(STAY_AWAKE));
    if (gcall<entry::simbody_is_active>(ctx, a) != 0) add_flags(b, bit(STAY_AWAKE));
    gcall<entry::sim_body_touch_add>(ctx, a, b);
    gcall<entry::sim_body_touch_add>(ctx, b, a);
    if (has(a, ATTACHMENT_RULE) && !has(b, ATTACHMENT_RULE) && ny > up)
        gcall<entry::simbody_region_attach>(ctx, b, get(a, attachment));
    if (has(b, ATTACHMENT_RULE) && !has(a, ATTACHMENT_RULE) && ny < down)
        gcall<entry::simbody_region_attach>(ctx, a, get(b, attachment));
    const u32 held = bit(STATIC) | bit(KINEMATIC);
    if ((get(a, flags) & held) == 0 && ny < down) mark_supported(a);
    if ((get(b, flags) & held) == 0 && ny > up) mark_supported(b);
}

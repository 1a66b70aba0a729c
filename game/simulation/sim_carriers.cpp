// Carriers: bodies that take the bodies resting on them along. A carrier's follower record keeps
// its last two poses; a rider points at that record from its attachment word (+384), is counted
// in the record, and is moved by the carrier's last motion once, just before it is integrated.
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;
constexpr u32 ROWS_BYTES = 48;

// v·M for the three rows at m: the x term plus the y term, then the z term.
Vec3 times_rows(Vec3 v, u32 m) { return vec3_at(m) * v.x + vec3_at(m + 16) * v.y + vec3_at(m + 32) * v.z; }
// The change of a carrier's rotation between its last two updates, applied to v.
Vec3 turn_along(u32 record, Vec3 v) {
    return times_rows(times_rows(v, record + sfollower::undo_turn), record + sfollower::turn);
}
void copy_words(u32 dst, u32 src, u32 bytes) {
    for (u32 k = 0; k < bytes; k += 4) wr32(dst + k, rd32(src + k));
}
void swap_words(u32 a, u32 b) {
    const u32 t = rd32(a);
    wr32(a, rd32(b));
    wr32(b, t);
}
}  // namespace

// ---- The carrier's side ----------------------------------------------------------------------

// a0 record (its body is set): the latest pose becomes the previous one and the body's present
// pose the latest. The earlier rotation is kept transposed, which undoes it.
GUEST_FUNCTION_DIRECT(sim_follower_update) {
    const u32 rec = ctx.a0(), body = get(rec, sfollower::body);
    copy_words(rec + sfollower::prev_position, rec + sfollower::position, 16);
    copy_words(rec + sfollower::position, body + centre, 16);
    copy_words(rec + sfollower::undo_turn, rec + sfollower::turn, ROWS_BYTES);
    const u32 a = rec + sfollower::undo_turn;
    swap_words(a + 4, a + 16);
    swap_words(a + 8, a + 32);
    swap_words(a + 24, a + 36);
    copy_words(rec + sfollower::turn, body + rows, ROWS_BYTES);
}

// a0 record or 0: the record no longer names a body, so the follower pass lets it go once no
// body rides it.
GUEST_FUNCTION(simcarrier_detach_body, 0x088F5688) {
    if (const u32 rec = ctx.a0(); rec != 0) set(rec, sfollower::body, 0u);
}

// a0 record: one more rider.
GUEST_FUNCTION_DIRECT(simcarrier_add_rider) {
    const u32 rec = ctx.a0();
    set(rec, sfollower::keep, get(rec, sfollower::keep) + 1);
}

// a0 record: one rider fewer; the count never goes below 0.
GUEST_FUNCTION_DIRECT(simcarrier_remove_rider) {
    const u32 rec = ctx.a0();
    if (const u32 n = get(rec, sfollower::keep); n != 0) set(rec, sfollower::keep, n - 1);
}

// a0 record, a1 point (replaced in place): where the point is after the carrier's last motion,
// had it been fixed to the carrier.
GUEST_FUNCTION_DIRECT(simcarrier_carry_point) {
    const u32 rec = ctx.a0(), p = ctx.a1();
    const Vec3 d = vec3_at(p) - vec3_at(rec + sfollower::prev_position);
    vec3_put(p, vec3_at(rec + sfollower::position) + turn_along(rec, d));
}

// a0 record, a1 body: the body's rotation rows turn with the carrier.
GUEST_FUNCTION_DIRECT(simcarrier_carry_rotation) {
    const u32 rec = ctx.a0(), b = ctx.a1();
    for (u32 i = 0; i < 3; ++i) vec3_put(b + rows + 16 * i, turn_along(rec, vec3_at(b + rows + 16 * i)));
}

// ---- The rider's side ------------------------------------------------------------------------

// a0 body: the body stops riding. A carrier keeps its own record.
GUEST_FUNCTION(sim_body_detach, 0x088FE370) {
    const u32 b = ctx.a0(), rec = get(b, attachment);
    if (rec == 0 || has(b, ATTACHMENT_RULE)) return;
    gcall<entry::simcarrier_remove_rider>(ctx, rec);
    set(b, attachment, 0u);
}

// a0 body, a1 carrier record: the body rides that carrier, leaving any other first. A carrier
// that lost its record hands out 0 here; taking that as a ride would count a rider at address
// 0, so the body is left as it is and the call is logged.
GUEST_FUNCTION_DIRECT(simbody_region_attach) {
    const u32 b = ctx.a0(), rec = ctx.a1();
    if (get(b, attachment) == rec) return;
    if (rec == 0) {
        log_printf("simbody_region_attach: body %d: the carrier has no record, the ride is not taken", get(b, id));
        return;
    }
    gcall<entry::sim_body_detach>(ctx, b);
    gcall<entry::simcarrier_add_rider>(ctx, rec);
    set(b, attachment, rec);
}

// a0 body: a riding body is moved by its carrier's last motion (centre of mass and rows; the
// previous centre of mass stays, so the move counts as part of this step's motion), and the
// ride ends until the next contact renews it.
GUEST_FUNCTION(simbody_update_attachment, 0x088FE3BC) {
    const u32 b = ctx.a0();
    if (get(b, attachment) == 0 || has(b, ATTACHMENT_RULE)) return;
    gcall<entry::simcarrier_carry_point>(ctx, get(b, attachment), b + centre);
    gcall<entry::simcarrier_carry_rotation>(ctx, get(b, attachment), b);
    gcall<entry::sim_body_detach>(ctx, b);
}

// Where a body is and how it moves: placing it (which settles what its implied velocity becomes),
// turning it about its origin, the readers that answer in shared storage, the velocity setters,
// the drive modes and waking. A body's linear velocity is the distance between its centre of
// mass and its previous centre of mass, so each operation says what it does to the latter.
#include "game/math/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace simbody;
using simbody_ops::body_of;

constexpr u32 DRIVE_BITS = (1u << DRIVE_MODE_1) | (1u << DRIVE_MODE_2) | (1u << DRIVE_MODE_3);

// The stored centre and previous centre of mass, after a move or turn with the current rows.
void place_centre(u32 body, u32 s) {
    vec3_put(body + centre, simbody_ops::centre_from_origin(body, s));
    wr32(body + centre + 12, rd32(body + origin + 12));
}

void add3(u32 at, Vec3 d) { vec3_put(at, vec3_at(at) + d); }
}  // namespace

// ---- Placing -------------------------------------------------------------------------------------
// a0 body, a1 position (four words). The same origin does nothing at all. Otherwise a kinematic
// body is woken, any other loses its contacts and links (and stays asleep if it was); with a shape
// record the centre of mass follows and the previous one is set to it, so the body comes to rest.
GUEST_FUNCTION(sim_body_place, 0x088FA54C) {
    const u32 body = ctx.a0(), p = ctx.a1();
    const Vec3 to = vec3_at(p), at = vec3_at(body + origin);
    if (to.x == at.x && to.y == at.y && to.z == at.z) return;
    if (has(body, STATIC)) entry::sim_statics_dirty.set(1);
    if (has(body, KINEMATIC)) {
        simbody_ops::wake(body);
    } else {
        gcall<entry::sim_body_free_contacts>(ctx, body);
        gcall<entry::sim_body_release_links>(ctx, entry::sim_link_pool, body);
    }
    simbody_ops::copy_words(body + origin, p, 4);
    const u32 s = get(body, shape);
    if (s == 0) return;
    place_centre(body, s);
    simbody_ops::flag_put(body, POINTS_CURRENT, false);
    simbody_ops::copy_words(body + prev_centre, body + centre, 4);
    gcall<entry::simbody_update_box>(ctx, body, 0u);
}

// a0 link pool, a1 body: every link naming the body leaves the pool's list, waking both ends.
GUEST_FUNCTION(sim_body_release_links, 0x08BBCC78) { simbody_ops::release_links(ctx, ctx.a0(), ctx.a1(), true); }

// a0 handle, a1 position (three floats). A kinematic body moves so that the move is its velocity.
GUEST_FUNCTION(simbody_set_position, 0x088F0B70) {
    const u32 body = body_of(ctx.a0());
    simbody_ops::StackLocal local(ctx, 16);
    vec3_put(local.addr(), vec3_at(ctx.a1()));
    if (has(body, KINEMATIC))
        gcall<entry::simbody_move_origin>(ctx, body, local.addr());
    else
        gcall<entry::sim_body_place>(ctx, body, local.addr());
}

// a0 handle, a1 position: the plain placement whatever the motion type.
GUEST_FUNCTION(simbody_set_position_plain, 0x088F0BE4) {
    const u32 body = body_of(ctx.a0());
    simbody_ops::StackLocal local(ctx, 16);
    vec3_put(local.addr(), vec3_at(ctx.a1()));
    gcall<entry::sim_body_place>(ctx, body, local.addr());
}

// a0 handle; v0 = the handle's position copy, refilled from the body's origin.
GUEST_FUNCTION(simbody_get_position, 0x088F08F0) {
    const u32 h = ctx.a0(), body = body_of(h);
    gcall<entry::sim_body_sync_origin>(ctx, body);
    vec3_put(h + simhandle::position_copy, vec3_at(body + origin));
    ctx.v0() = h + simhandle::position_copy;
}

// ---- Turning -------------------------------------------------------------------------------------
namespace {
// The turn about the origin; `put_rows` writes the twelve row words once the origin is in step
// with the old rows.
template <typename PutRows>
void turn_rows(CpuContext& ctx, u32 body, PutRows put_rows) {
    if (has(body, STATIC))
        entry::sim_statics_dirty.set(1);
    else if (has(body, KINEMATIC))
        simbody_ops::wake(body);
    gcall<entry::sim_body_sync_origin>(ctx, body);
    put_rows();
    gcall<entry::simbody_update_inertia>(ctx, body);
    const u32 s = get(body, shape);
    if (s == 0) return;
    const Vec3 d = vec3_at(body + prev_centre) - vec3_at(body + centre);
    const float dw = rdf(body + prev_centre + 12) - rdf(body + centre + 12);
    place_centre(body, s);
    vec3_put(body + prev_centre, vec3_at(body + centre) + d);
    wrf(body + prev_centre + 12, rdf(body + centre + 12) + dw);
    gcall<entry::simbody_update_box>(ctx, body, 0u);
}
}  // namespace

// a0 body, a1 three rows of four words. The body turns about its origin; the centre of mass moves
// with the offset, and the previous centre by as much, so the implied velocity is kept.
GUEST_FUNCTION(sim_body_set_rotation_rows, 0x088FA28C) {
    const u32 body = ctx.a0(), r = ctx.a1();
    turn_rows(ctx, body, [&] { simbody_ops::copy_words(body + rows, r, 12); });
}

// a0 handle, a1 nine floats (world = M local). In drive mode 2 the handle keeps the matrix and
// the body is not touched; otherwise the body takes its transpose as rows. The rows are built
// here, in the stack words the turn reads them from, and the turn runs on them directly.
GUEST_FUNCTION(simbody_set_rotation, 0x088F0C1C) {
    const u32 h = ctx.a0(), m = ctx.a1(), body = body_of(h);
    if (has(body, DRIVE_MODE_2)) {
        simbody_ops::copy_words(h + simhandle::rotation_copy, m, 9);
        return;
    }
    simbody_ops::StackLocal local(ctx, 48);
    u32 w[12];
    for (u32 row = 0; row < 3; ++row) {
        for (u32 k = 0; k < 3; ++k) w[4 * row + k] = rd32(m + 4 * (3 * k + row));
        w[4 * row + 3] = rd32(local.addr() + 16 * row + 12);
    }
    for (u32 row = 0; row < 3; ++row)
        for (u32 k = 0; k < 3; ++k) wr32(local.addr() + 16 * row + 4 * k, w[4 * row + k]);
    turn_rows(ctx, body, [&] {
        for (u32 i = 0; i < 12; ++i) wr32(body + rows + 4 * i, w[i]);
    });
}

// a0 handle; v0 = the handle's matrix, refilled from the rows unless in drive mode 2.
GUEST_FUNCTION(simbody_get_rotation, 0x088F0950) {
    const u32 h = ctx.a0(), body = body_of(h);
    if (!has(body, DRIVE_MODE_2))
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) wr32(h + simhandle::rotation_copy + 4 * (3 * r + c), rd32(body + rows + 16 * c + 4 * r));
    ctx.v0() = h + simhandle::rotation_copy;
}

// a0 handle, a1 mode: 1, 2 and 3 pick their bit; anything else leaves none set.
GUEST_FUNCTION(simbody_set_drive_mode, 0x088F0D48) {
    const u32 body = body_of(ctx.a0());
    u32 f = get(body, flags) & ~DRIVE_BITS;
    switch ((i32)ctx.a1()) {
    case 1: f |= bit(DRIVE_MODE_1); break;
    case 2: f |= bit(DRIVE_MODE_2); break;
    case 3: f |= bit(DRIVE_MODE_3); break;
    default: break;
    }
    set(body, flags, f);
}

// ---- Velocity ------------------------------------------------------------------------------------
// a0 handle; v0 = the one shared result vector, the centre's last move scaled back to a velocity.
GUEST_FUNCTION(simbody_get_velocity, 0x088F0AEC) {
    const u32 body = body_of(ctx.a0());
    const float k = entry::simbody_velocity_k.get() / entry::sim_world_step_scale.get();
    vec3_put(entry::simbody_velocity_result, (vec3_at(body + centre) - vec3_at(body + prev_centre)) * k);
    ctx.v0() = entry::simbody_velocity_result;
}

// a0 handle, a1 velocity. Stored per step (type 1 in its own field), then the body is woken.
GUEST_FUNCTION(simbody_set_velocity, 0x088F0E2C) { simbody_ops::set_velocity(ctx.a0(), vec3_at(ctx.a1())); }

GUEST_FUNCTION(simbody_set_angular_velocity, 0x088F0F20) {
    const u32 body = body_of(ctx.a0());
    vec3_put(body + angular_velocity, vec3_at(ctx.a1()) * entry::sim_world_step_scale.get());
    simbody_ops::wake(body);
}

// a0 handle, a1 vector, a2 byte raw. Without raw the vector is an impulse (scaled by the inverse
// mass), with raw a velocity change. Static and kinematic bodies take nothing; a type-1 body adds
// it unscaled to its accumulator and is not woken.
GUEST_FUNCTION(simbody_add_velocity, 0x088F1138) {
    const u32 body = body_of(ctx.a0());
    if (has(body, STATIC) || has(body, KINEMATIC)) return;
    const bool raw = (ctx.a2() & 0xFFu) != 0;
    const float m = get(body, inv_mass);
    Vec3 d = vec3_at(ctx.a1());
    if (has(body, MOTION_1)) {
        if (!raw) d = d * m;
        add3(body + accumulated_velocity, d);
        return;
    }
    d = d * entry::sim_world_step_scale.get();
    if (!raw) d = d * m;
    add3(body + step_velocity, d);
    simbody_ops::wake(body);
}

// a0 handle, a1 out (three floats).
GUEST_FUNCTION(simbody_get_vec176, 0x088F1268) { vec3_put(ctx.a1(), vec3_at(body_of(ctx.a0()) + accumulated_velocity)); }

GUEST_FUNCTION(simbody_wake, 0x088F129C) { simbody_ops::wake(body_of(ctx.a0())); }

// a0 body, a1 four words copied as they are (no scaling, no wake).
GUEST_FUNCTION(sim_body_set_vec160, 0x088F77B0) { simbody_ops::copy_words(ctx.a0() + step_velocity, ctx.a1(), 4); }
GUEST_FUNCTION(sim_body_set_vec144, 0x088F778C) { simbody_ops::copy_words(ctx.a0() + angular_velocity, ctx.a1(), 4); }

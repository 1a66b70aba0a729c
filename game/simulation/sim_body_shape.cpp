// What kind of body a simulated body is: its motion type (and so its list), the disabled switch,
// its shape record and shape kind, its inverse mass and the inertia and world points derived
// from them. Also the emptying of a body's contact list, done on every change of what it is.
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace simbody;
using simbody_ops::body_of;

constexpr u32 LIST_LIMIT = 1u << 22;  // more records than guest memory could hold
// The shape builder always gives eight points; a count above this is not trusted.
constexpr u32 SHAPE_POINTS_MAX = 8;
// The link pool carries the world's link list in the word after its own three.
constexpr Field<u32, 12> link_pool_list;

void free_contact_records(CpuContext& ctx, u32 body) {
    LoopBound bound("sim body contacts", LIST_LIMIT);
    for (u32 r = get(body, contacts); r != 0;) {
        bound.step();
        const u32 next = get(r, simcontact::next);
        gcall<entry::sim_contact_free>(ctx, r);
        r = next;
    }
    set(body, contacts, 0u);
}

void delete_array_if(CpuContext& ctx, u32 p) {
    if (p != 0) gcall<entry::cxx_operator_delete_array>(ctx, p);
}

u32 list_head_for(u32 type) {
    if (type == MOTION_KINEMATIC) return entry::sim_kinematic_bodies.addr;
    if (type == MOTION_STATIC) return entry::sim_static_bodies.addr;
    return entry::sim_moving_bodies.addr;
}

float effective_inv_mass(u32 body) {
    return has(body, STATIC) || has(body, KINEMATIC) ? 0.0f : get(body, inv_mass);
}
}  // namespace

// ---- Helpers shared by the body interface --------------------------------------------------------
namespace simbody_ops {
void body_missing(u32 handle) { runtime_fatal("sim body interface: handle %08x has no body", handle); }  // guard: link

Vec3 turn(u32 body, Vec3 v) {
    return vec3_at(body + rows) * v.x + vec3_at(body + rows + 16) * v.y + vec3_at(body + rows + 32) * v.z;
}

Vec3 centre_from_origin(u32 body, u32 shape) {
    return vec3_at(body + origin) + turn(body, vec3_at(shape + simshape::centre_offset));
}

void copy_words(u32 dst, u32 src, u32 count) {
    for (u32 i = 0; i < count; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}

void free_shape(CpuContext& ctx, u32 body) {
    const u32 s = get(body, shape);
    if (s == 0) return;
    if (const u32 pts = get(s, simshape::points); pts != 0) {
        delete_array_if(ctx, get(pts, simpoints::points));
        delete_array_if(ctx, get(pts, simpoints::second));
        delete_array_if(ctx, get(pts, simpoints::array_c));
        delete_array_if(ctx, get(pts, simpoints::array_d));
        delete_array_if(ctx, get(pts, simpoints::array_e));
        gcall<entry::cxx_operator_delete>(ctx, pts);
    }
    gcall<entry::cxx_operator_delete>(ctx, s);
    set(body, shape, 0u);
}

void release_links(CpuContext& ctx, u32 pool, u32 body, bool ask_kernel) {
    LoopBound bound("sim body links", LIST_LIMIT);
    u32 holder = link_pool_list.at(pool);
    for (u32 e = rd32(holder); e != 0; e = rd32(holder)) {
        bound.step();
        const u32 link = simlink::of_entry(e);
        const bool named = ask_kernel ? gcall<entry::sim_link_involves>(ctx, link, body) != 0
                                      : get(e, simlink::body_a) == body || get(e, simlink::body_b) == body;
        if (!named) {
            holder = simlink::list_next.at(e);
            continue;
        }
        wr32(holder, get(e, simlink::list_next));
        sim_links_changed();
        gcall<entry::sim_link_release>(ctx, link, 1u);
        gcall<entry::pool_free>(ctx, pool, e);
    }
}
}  // namespace simbody_ops

// ---- Motion type ---------------------------------------------------------------------------------
// a0 handle, a1 type. Only a change does anything: the motion bits follow the type, the contacts
// go, the type-1 accumulator is zeroed and the body moves to the front of its new list; a static
// body falls asleep, any other wakes (a moving one with no mass gets the default first).
GUEST_FUNCTION(simbody_set_motion_type, 0x088F06A0) {
    const u32 h = ctx.a0(), type = ctx.a1();
    const u32 old = get(h, simhandle::motion_type);
    if (type == old) return;
    const u32 body = body_of(h);
    set(h, simhandle::motion_type, type);
    simbody_ops::flag_put(body, MOTION_1, type == MOTION_TYPE_1);
    simbody_ops::flag_put(body, STATIC, type == MOTION_STATIC);
    simbody_ops::flag_put(body, KINEMATIC, type == MOTION_KINEMATIC);
    gcall<entry::sim_body_free_contacts>(ctx, body);
    vec3_put(body + accumulated_velocity, Vec3{0.0f, 0.0f, 0.0f});
    sim_body_list_unlink(body);
    sim_body_list_push_front(list_head_for(type), body);
    if (type == MOTION_KINEMATIC) {
        simbody_ops::wake(body);
    } else if (type == MOTION_STATIC) {
        simbody_ops::flag_put(body, ASLEEP, true);
    } else {
        if (effective_inv_mass(body) == 0.0f)
            gcall<entry::sim_body_set_inv_mass>(ctx, body, entry::simbody_default_inv_mass.get());
        simbody_ops::wake(body);
    }
    gcall<entry::sim_body_update_mass>(ctx, body);
    if (old == MOTION_STATIC || type == MOTION_STATIC) entry::sim_statics_dirty.set(1);
}

// a0 body: its contact records go back to their pool, its proxy is emptied and its touch lists
// and contact-state bit are cleared.
GUEST_FUNCTION(sim_body_free_contacts, 0x088F6D6C) {
    const u32 body = ctx.a0();
    free_contact_records(ctx, body);
    gcall<entry::sim_proxy_clear>(ctx, body + proxy);
    gcall<entry::sim_body_clear_contact_state>(ctx, body);
}

// a0 handle, a1 byte: bit 0 of the byte is the disabled bit (the body routine does the work).
GUEST_FUNCTION(simbody_set_disabled, 0x088F12D0) {
    gcall<entry::sim_body_set_disabled>(ctx, body_of(ctx.a0()), ctx.a1() & 0xFFu);
}

// ---- Mass ----------------------------------------------------------------------------------------
// a0 body: the body-space inverse inertia from the effective inverse mass and the shape (a
// sphere's from its largest extent, anything else a box's), then the world inertia.
GUEST_FUNCTION(sim_body_update_mass, 0x088F6000) {
    const u32 body = ctx.a0();
    const u32 s = get(body, shape);
    if (s == 0) {
        vec3_put(body + inv_inertia, Vec3{0.0f, 0.0f, 0.0f});
    } else {
        const float m = effective_inv_mass(body), kmin = entry::simbody_min_extent.get();
        const float hx = get(s, simshape::extent_x), hy = get(s, simshape::extent_y), hz = get(s, simshape::extent_z);
        if (get(body, shape_type) == SHAPE_SPHERE) {
            float r = hx;
            if (hy > r) r = hy;
            if (hz > r) r = hz;
            if (!(r >= kmin)) r = kmin;  // smaller or NaN
            const float i = (entry::simbody_sphere_inertia_k.get() * m) / (r * r);
            vec3_put(body + inv_inertia, Vec3{i, i, i});
        } else {
            const float a = kmin <= hx ? hx : kmin, b = kmin <= hy ? hy : kmin, c = kmin <= hz ? hz : kmin;
            const float n = m * entry::simbody_box_inertia_k.get();
            vec3_put(body + inv_inertia, Vec3{n / (b * b + c * c), n / (c * c + a * a), n / (a * a + b * b)});
        }
    }
    gcall<entry::simbody_update_inertia>(ctx, body);
}

// a0 body, f12 inverse mass.
GUEST_FUNCTION(sim_body_set_inv_mass, 0x088F5FE0) {
    set(ctx.a0(), inv_mass, ctx.getf(12));
    gcall<entry::sim_body_update_mass>(ctx, ctx.a0());
}

// a0 handle, f12 inverse mass.
GUEST_FUNCTION(simbody_set_float376, 0x088F1644) {
    gcall<entry::sim_body_set_inv_mass>(ctx, body_of(ctx.a0()), ctx.getf(12));
}

// a0 handle, a1 byte: with the byte set, a static or kinematic body answers 0; f0 = the mass.
GUEST_FUNCTION(simbody_get_float376, 0x088F1618) {
    const u32 body = body_of(ctx.a0());
    const bool infinite = (ctx.a1() & 0xFFu) != 0 && (has(body, STATIC) || has(body, KINEMATIC));
    ctx.setf(0, infinite ? 0.0f : get(body, inv_mass));
}

// ---- Shape ---------------------------------------------------------------------------------------
// a0 handle, a1 kind: a new kind changes the inertia and the box, and the contacts no longer hold.
GUEST_FUNCTION(simbody_set_word272, 0x088F10E4) {
    const u32 body = body_of(ctx.a0()), kind = ctx.a1();
    if (kind == get(body, shape_type)) return;
    set(body, shape_type, kind);
    gcall<entry::sim_body_update_mass>(ctx, body);
    gcall<entry::simbody_update_box>(ctx, body, 0u);
    gcall<entry::sim_body_free_contacts>(ctx, body);
}

GUEST_FUNCTION(simbody_get_word272, 0x088F10D8) { ctx.v0() = get(body_of(ctx.a0()), shape_type); }

// a0 handle, a1 shape source. A new source replaces the shape record with one built from it and
// brings the body's points up to date.
GUEST_FUNCTION(simbody_rebuild_shape, 0x088F0FB0) {
    const u32 h = ctx.a0(), source = ctx.a1();
    if (source == get(h, simhandle::shape_source)) return;
    set(h, simhandle::shape_source, source);
    const u32 body = body_of(h);
    simbody_ops::free_shape(ctx, body);
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, simshape::size);
    gcall<entry::sim_shape_record_build>(ctx, rec, source);
    set(body, shape, rec);
    gcall<entry::sim_body_rebuild_points>(ctx, body);
}

// a0 body with a new shape record: the contact records go, the centre of mass follows the new
// offset with no implied velocity, and both world point arrays are made afresh from the shape's
// points; then the proxy is emptied and the mass and box derived again.
GUEST_FUNCTION(sim_body_rebuild_points, 0x088F7480) {
    const u32 body = ctx.a0();
    if (has(body, STATIC)) entry::sim_statics_dirty.set(1);
    free_contact_records(ctx, body);
    const u32 s = get(body, shape);
    if (s == 0) runtime_fatal("sim_body_rebuild_points: body %08x has no shape record", body);  // guard: link
    const u32 pts = get(s, simshape::points);
    if (pts == 0) runtime_fatal("sim_body_rebuild_points: shape %08x has no point record", s);  // guard: link
    const Vec3 c = simbody_ops::centre_from_origin(body, s);
    vec3_put(body + centre, c);
    wr32(body + centre + 12, rd32(body + origin + 12));
    simbody_ops::copy_words(body + prev_centre, body + centre, 4);
    delete_array_if(ctx, get(body, world_points_a));
    delete_array_if(ctx, get(body, world_points_b));
    u32 n = get(pts, simpoints::count);
    if (n > SHAPE_POINTS_MAX) {
        log_printf("sim_body_rebuild_points: shape %08x says %u points (at most %u); none taken", s, n,
                   SHAPE_POINTS_MAX);
        n = 0;
    }
    const u32 wa = gcall<entry::cxx_operator_new_array>(ctx, n * 16u);
    const u32 wb = gcall<entry::cxx_operator_new_array>(ctx, n * 16u);
    set(body, world_points_a, wa);
    set(body, world_points_b, wb);
    const Vec3 o = vec3_at(body + origin);
    const u32 src = get(pts, simpoints::points);
    for (u32 i = 0; i < n; ++i) {
        const Vec3 w = o + simbody_ops::turn(body, vec3_at(src + 16 * i));
        vec3_put(wa + 16 * i, w);
        vec3_put(wb + 16 * i, w);
        wr32(wa + 16 * i + 12, 0u);
        wr32(wb + 16 * i + 12, 0u);
    }
    simbody_ops::flag_put(body, POINTS_CURRENT, true);
    gcall<entry::sim_proxy_clear>(ctx, body + proxy);
    gcall<entry::sim_body_update_mass>(ctx, body);
    gcall<entry::simbody_update_box>(ctx, body, 0u);
}

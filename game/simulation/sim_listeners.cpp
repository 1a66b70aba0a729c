// Step listeners: objects the world calls once per step before the bodies move, filed by id in
// the listener registry. The one listener class is the mover volume, an oriented box with a
// velocity that carries the dynamic bodies inside it. Also the world's box query and the move
// of a body's origin that the volume uses.
#include <cmath>
#include "game/math/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/simulation/sim_mover.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace simbody;
constexpr u32 WALK_LIMIT = 0x100000;

u32 flags_of(u32 b) { return get(b, simbody::flags); }

// Wakes a body that is not static: clear the asleep bit and the sleep counter.
void wake_unless_static(u32 body) {
    const u32 f = flags_of(body);
    if ((f & bit(STATIC)) != 0) return;
    set(body, simbody::flags, f & ~bit(ASLEEP));
    set(body, sleep_timer, 0.0f);
}

// Walks every node of the registry in bucket order, deleted or not, advancing before `act`
// runs so that the act may free the node it was given.
template <typename Act>
void registry_walk(const char* what, Act&& act) {
    const u32 table = entry::sim_listener_registry;
    const u32 count = get(table, idtab::size), heads = get(table, idtab::buckets);
    LoopBound bound(what, WALK_LIMIT);
    for (u32 i = 0; i < count; ++i) {
        for (u32 n = rd32(heads + 4 * i); n != 0;) {
            bound.step();
            const u32 obj = get(n, idnode::item);
            n = get(n, idnode::next);
            act(obj);
        }
    }
}

// Files a listener under its id unless the id is "no object" or a live node already holds it.
void registry_insert(CpuContext& ctx, u32 obj) {
    const u32 table = entry::sim_listener_registry;
    const u32 id = get(obj, listener::id);
    if (id == listener::NO_ID) return;
    if (id_table_find(table, id, false, Flavour::game) != 0) return;
    id_table_push(ctx, table, obj, id);
}

bool boxes_touch(const MinMaxBox& a, const MinMaxBox& q) {
    for (u32 i = 0; i < 3; ++i)
        if (a.hi[i] < q.lo[i] || a.lo[i] > q.hi[i]) return false;
    return true;
}

// Appends every body of the dynamic list whose motion-type-1 bit equals `type1`, that is not
// disabled and whose box meets the query box.
void walk_dynamic(CpuContext& ctx, u32 result, const MinMaxBox& q, bool type1) {
    LoopBound bound("sim_world_box_query bodies", WALK_LIMIT);
    for (u32 b = entry::sim_moving_bodies.get(); b != 0; b = get(b, list_next)) {
        bound.step();
        const u32 f = flags_of(b);
        if (((f & bit(MOTION_1)) != 0) != type1 || (f & bit(DISABLED)) != 0) continue;
        if (boxes_touch(box_at(b + bounds), q)) gcall<entry::sim_ptr_list_add_unique>(ctx, result, b);
    }
}

// Writes the oriented box of a body: shape half extents (zeros without a shape), centre of
// mass and axis rows.
void body_obb(u32 obb, u32 body) {
    const u32 s = get(body, shape);
    vec3_put(obb + simobb::half, s != 0 ? Vec3{get(s, simshape::extent_x), get(s, simshape::extent_y),
                                               get(s, simshape::extent_z)}
                                        : Vec3{0.0f, 0.0f, 0.0f});
    wr32(obb + simobb::half + 12, 0);
    for (u32 o = 0; o < 16; o += 4) wr32(obb + simobb::centre + o, rd32(body + centre + o));
    for (u32 o = 0; o < 48; o += 4) wr32(obb + simobb::axes + o, rd32(body + rows + o));
}
}  // namespace

// a0 listener: stamps the base table, takes the next id, files the object and makes it active.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_listener_base_construct) {
    const u32 obj = ctx.a0();
    set(obj, listener::vtable, u32{entry::sim_listener_vtable});
    const u32 id = entry::sim_listener_next_id.get();
    set(obj, listener::id, id);
    entry::sim_listener_next_id.set(id + 1);
    registry_insert(ctx, obj);
    set(obj, listener::flags, (get(obj, listener::flags) & ~3u) | listener::ACTIVE);
}

// a0 volume, a1 velocity (vec4), a2 oriented box (80 bytes).
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_listener_construct) {
    const u32 obj = ctx.a0(), velocity = ctx.a1(), box = ctx.a2();
    gcall<entry::sim_listener_base_construct>(ctx, obj);
    set(obj, listener::vtable, u32{entry::sim_mover_volume_vtable});
    for (u32 o = 0; o < simobb::size; o += 4) wr32(obj + mover_volume::box + o, rd32(box + o));
    for (u32 o = 0; o < 16; o += 4) wr32(obj + mover_volume::velocity + o, rd32(velocity + o));
}

// a0 listener: back to the base table, and out of the registry (only marked while a walk of
// it runs).
GUEST_FUNCTION(sim_listener_base_destroy, 0x088E42E4) {
    const u32 obj = ctx.a0();
    set(obj, listener::vtable, u32{entry::sim_listener_vtable});
    id_table_remove(ctx, entry::sim_listener_registry, obj, Flavour::game);
}

// a0 mover volume: the complete-object destructor.
GUEST_FUNCTION(sim_listener_dtor, 0x08BBAB78) {
    set(ctx.a0(), listener::vtable, u32{entry::sim_mover_volume_vtable});
    gcall<entry::sim_listener_base_destroy>(ctx, ctx.a0());
}

// a0 mover volume: destroys it and gives its memory back.
GUEST_FUNCTION(sim_listener_delete, 0x08BBABA0) {
    const u32 obj = ctx.a0();
    gcall<entry::sim_listener_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// Once per step: every active listener steps; one marked for destruction is then destroyed.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_listeners_step) {
    registry_walk("sim_listeners_step", [&](u32 obj) {
        if (obj == 0) return;
        if ((get(obj, listener::flags) & listener::ACTIVE) != 0) gcall_virtual(ctx, obj, 0x8_vb);
        if ((get(obj, listener::flags) & listener::DESTROY) != 0) gcall_virtual(ctx, obj, 0x4_vb);
    });
}

// Destroys every listener and starts the ids again at 0.
GUEST_ENTRY_RULE(sim_listeners_clear, call sim_shutdown -1, call sim_world_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_listeners_clear) {
    registry_walk("sim_listeners_clear", [&](u32 obj) {
        if (obj != 0) gcall_virtual(ctx, obj, 0x4_vb);
    });
    entry::sim_listener_next_id.set(0);
}

// Program start and exit: the registry and the step table, four buckets each.
GUEST_STATIC_INIT(sim_listener_registry_static) {
    if (construct) gcall<entry::sim_hash_table_init>(ctx, u32{entry::sim_listener_registry}, 2u);
    else id_table_destroy(ctx, entry::sim_listener_registry);
}
GUEST_STATIC_INIT(sim_step_table_static) {
    if (construct) gcall<entry::sim_hash_table_init>(ctx, u32{entry::sim_step_table}, 2u);
    else id_table_destroy(ctx, entry::sim_step_table);
}

// a0 query result: starts empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_query_result_init) { wr32(ctx.a0(), 0); }
// a0 query result: every node is freed and the result is empty again.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_query_result_destroy) { gcall<entry::sim_ptr_list_clear>(ctx, ctx.a0()); }

// a0 result head word, a1 six-float box, a2 static grid, a3 dynamic grid, t0 type-1 bodies,
// t1 other dynamic bodies (bytes): the bodies whose boxes meet the box, each listed once.
GUEST_FUNCTION(sim_world_box_query, 0x088E70BC) {
    const u32 result = ctx.a0(), box = ctx.a1();
    const bool statics = (u8)ctx.a2() != 0, dynamic = (u8)ctx.a3() != 0, type1 = (u8)ctx.t0() != 0,
               type2 = (u8)ctx.t1() != 0;
    gcall<entry::sim_ptr_list_clear>(ctx, result);
    if (dynamic) gcall<entry::sim_grid_query>(ctx, u32{entry::sim_grid_dynamic}, box, result, 0u);
    if (statics) {
        gcall<entry::sim_grid_static_refresh>(ctx);
        gcall<entry::sim_grid_query>(ctx, u32{entry::sim_grid_static}, box, result, 0u);
    }
    const MinMaxBox q = box_at(box);
    if (type2) walk_dynamic(ctx, result, q, false);
    if (type1) walk_dynamic(ctx, result, q, true);
}

// a0 body, a1 new origin (vec4): places the body there; a body that is not kinematic loses its
// contacts and links, a kinematic one keeps them and is woken.
GUEST_FUNCTION(simbody_move_origin, 0x088FA40C) {
    const u32 b = ctx.a0(), p = ctx.a1();
    const u32 f = flags_of(b);
    if ((f & bit(STATIC)) != 0) entry::sim_statics_dirty.set(1);
    if ((f & bit(KINEMATIC)) == 0) {
        gcall<entry::sim_body_free_contacts>(ctx, b);
        gcall<entry::sim_body_release_links>(ctx, u32{entry::sim_link_pool}, b);
    } else {
        wake_unless_static(b);
    }
    for (u32 o = 0; o < 16; o += 4) wr32(b + origin + o, rd32(p + o));
    const u32 s = get(b, shape);
    if (s == 0) return;
    for (u32 o = 0; o < 16; o += 4) wr32(b + prev_centre + o, rd32(b + centre + o));
    const Vec3 off = vec3_at(s + simshape::centre_offset);
    vec3_put(b + centre, vec3_at(b + origin) + vec3_at(b + rows) * off.x + vec3_at(b + rows + 16) * off.y +
                             vec3_at(b + rows + 32) * off.z);
    gcall<entry::simbody_update_box>(ctx, b, 0u);
}

// The step of a mover volume: every enabled dynamic body inside its oriented box is carried by
// velocity × step time.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_mover_volume_step) {
    const u32 v = ctx.a0();
    GuestFrame frame(ctx, 4 + 24 + 16 + simobb::size + 16);
    const u32 base = (frame.base() + 15u) & ~15u;
    const u32 obb = base, target = obb + simobb::size, box = target + 16, result = box + 24;
    wr32(result, 0);
    // The world box around the volume's oriented box.
    const u32 vb = v + mover_volume::box;
    const Vec3 h = vec3_at(vb + simobb::half), c = vec3_at(vb + simobb::centre);
    const Vec3 r0 = vec3_at(vb + simobb::axes), r1 = vec3_at(vb + simobb::axes + 16), r2 = vec3_at(vb + simobb::axes + 32);
    MinMaxBox wb;
    for (u32 k = 0; k < 3; ++k) {
        const float e = std::fabs(r0[k]) * h.x + std::fabs(r1[k]) * h.y + std::fabs(r2[k]) * h.z;
        wb.lo[k] = c[k] - e;
        wb.hi[k] = c[k] + e;
    }
    box_put(box, wb);
    gcall<entry::sim_world_box_query>(ctx, result, box, 0u, 0u, 1u, 1u);
    const Vec3 d = vec3_at(v + mover_volume::velocity) * entry::sim_world_step_scale.get();
    LoopBound bound("sim_mover_volume_step bodies", WALK_LIMIT);
    for (u32 n = rd32(result); n != 0; n = get(n, query_node::next)) {
        bound.step();
        const u32 b = get(n, query_node::body);
        body_obb(obb, b);
        if (gcall<entry::vfpu_geom_routine_b>(ctx, obb, vb) == 0) continue;
        gcall<entry::sim_body_sync_origin>(ctx, b);
        vec3_put(target, vec3_at(b + origin) + d);
        set(target, vec4::w_word, get(b + origin, vec4::w_word));
        gcall<entry::simbody_move_origin>(ctx, b, target);
        wake_unless_static(b);
    }
    gcall<entry::sim_ptr_list_clear>(ctx, result);
}

// The mover volume's class table is the image's: its two destructors and its step.
GUEST_IMAGE_SLOT(sim_mover_volume_vtable, 0x00, sim_listener_dtor)
GUEST_IMAGE_SLOT(sim_mover_volume_vtable, 0x04, sim_listener_delete)
GUEST_IMAGE_SLOT(sim_mover_volume_vtable, 0x08, sim_mover_volume_step)

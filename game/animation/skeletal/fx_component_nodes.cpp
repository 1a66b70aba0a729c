// Two node classes that let something other than a model ride on a named point of an animated
// model: a pooled render-effect entry (given the node's world position and forward direction on
// every placement) and a whole model component (built, owned and placed by the node).
#include <cmath>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 NO_HANDLE = 0xFFFFFFFFu;

namespace fx_anode {
constexpr Field<u32, 68> handle;
constexpr u32 size = 72;
static_assert(fields_fit(size, handle));
}  // namespace fx_anode

namespace comp_anode {
constexpr Field<u32, 68> component;
constexpr u32 size = 72;
static_assert(fields_fit(size, component));
}  // namespace comp_anode

constexpr u32 PLACE_TRANSFORM_ONLY = 0x02000000u;
constexpr u32 PLACE_FORCE = 0x40000000u;

u32 fx_entry_of(CpuContext& ctx, u32 handle) {
    if (handle == NO_HANDLE) return 0;
    return gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), handle);
}

void set_flag(u32 node, u32 bit) { set(node, anode::flags, get(node, anode::flags) | bit); }

u32 new_component(CpuContext& ctx, u32 key) {
    const u32 comp = gcall<entry::cxx_operator_new>(ctx, mcomp::size);
    gcall<entry::modelcomp_construct_keyed>(ctx, comp, key);
    return comp;
}
}  // namespace

// ---- render-effect handle node ------------------------------------------------------------

// a0 = node memory (72 bytes), a1 = handle, a2 = owns-handle byte.
GUEST_FUNCTION(fx_handle_node_construct, 0x0881EE1C) {
    const u32 node = ctx.a0(), handle = ctx.a1(), owns = (u8)ctx.a2();
    gcall<entry::animnode_construct>(ctx, node);
    if (owns != 0) set_flag(node, anode::OWNS_OBJECT);
    set(node, fx_anode::handle, handle);
    set(node, anode::vtable, entry::fx_handle_node_vtable);
}

// a0 = new node memory, a1 = source: the copy owns a fresh duplicate of the source's entry
// (-1 when the pool has no room).
GUEST_FUNCTION(fx_handle_node_copy, 0x0881EE74) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::animnode_copy_construct>(ctx, node, src);
    set(node, anode::vtable, entry::fx_handle_node_vtable);
    set(node, fx_anode::handle, gcall<entry::fx_pool_clone>(ctx, entry::fx_pool_global, get(src, fx_anode::handle)));
    set_flag(node, anode::OWNS_OBJECT);
}

// a0 = node, a1 = world position, a2 = rotation matrix, a3 = flags (not used).
GUEST_FUNCTION(fx_handle_node_place, 0x0881EED0) {
    const u32 node = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    const Vec3 p = vec3_at(pos);
    if (const u32 e = fx_entry_of(ctx, get(node, fx_anode::handle))) {
        const Vec3 old = vec3_at(e + sprec::POSITION);
        // Written as "not equal" so that a NaN in either counts as a move.
        const bool moved = !(p.x == old.x) || !(p.y == old.y) || !(p.z == old.z);
        if ((get(e, sprec::flags) & sprec::TEST_CELLS) != 0 && moved) gcall<entry::geom_query_at_point>(ctx, e);
        vec3_put(e + sprec::POSITION, p);
        set(e, sprec::flags, get(e, sprec::flags) | sprec::REFRESHED);
    }
    // The entry is looked up again: the query may have moved things in the pool.
    if (const u32 e = fx_entry_of(ctx, get(node, fx_anode::handle))) {
        const Mat3 m = mat3_at(rot);
        vec3_put(e + sprec::NORMAL, Vec3{m.m[2], m.m[5], m.m[8]});  // the rotation's third column
    }
}

// a0 = node: the owner is going away; an owned entry goes back to the pool.
GUEST_FUNCTION(fx_handle_node_release, 0x0881F0B0) {
    const u32 node = ctx.a0();
    if ((get(node, anode::flags) & anode::OWNS_OBJECT) != 0)
        gcall<entry::fx_handle_release>(ctx, entry::fx_pool_global, fx_anode::handle.at(node));
}

// a0 = node, a1 = new owner; v0 = the copy of the chain from this node on.
GUEST_FUNCTION(fx_handle_node_clone, 0x0881F0EC) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    const u32 clone = gcall<entry::cxx_operator_new>(ctx, fx_anode::size);
    gcall<entry::fx_handle_node_copy>(ctx, clone, node);
    set(clone, anode::owner, owner);
    animnode_clone_rest(ctx, node, clone, owner);
    ctx.v0() = clone;
}

// ---- model-component node -----------------------------------------------------------------

// a0 = node memory (72 bytes), a1 = model key: the node builds and owns a component for the key.
GUEST_FUNCTION(modelcomp_node_construct, 0x0881F168) {
    const u32 node = ctx.a0(), key = ctx.a1();
    gcall<entry::animnode_construct>(ctx, node);
    set(node, anode::vtable, entry::modelcomp_node_vtable);
    set(node, comp_anode::component, new_component(ctx, key));
    set_flag(node, anode::RAY_TESTS);
}

// a0 = new node memory, a1 = source: a new component for the source component's key, placed
// where the source component is.
GUEST_FUNCTION(modelcomp_node_copy, 0x0881F1D4) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::animnode_copy_construct>(ctx, node, src);
    set(node, anode::vtable, entry::modelcomp_node_vtable);
    u32 comp = 0;
    if (const u32 from = get(src, comp_anode::component)) {
        comp = new_component(ctx, get(from, mcomp::key));
        set(node, comp_anode::component, comp);
        gcall<entry::modelcomp_set_transform>(ctx, comp, from + mcomp::position, from + mcomp::rotation);
    }
    set(node, comp_anode::component, comp);
    set_flag(node, anode::RAY_TESTS);
}

GUEST_FUNCTION(modelcomp_node_destroy, 0x0881F26C) {
    const u32 node = ctx.a0();
    set(node, anode::vtable, entry::modelcomp_node_vtable);
    if (const u32 comp = get(node, comp_anode::component)) gcall_virtual(ctx, comp, mcomp::destroy_and_free);
    set(node, anode::vtable, entry::animnode_vtable);
}

GUEST_FUNCTION(modelcomp_node_delete, 0x0881F2C8) {
    const u32 node = ctx.a0();
    gcall<entry::modelcomp_node_destroy>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// Operations below other than detach and clone need a component; a node without one (a copy
// of a node that had none) does nothing there and reports failure where a result is expected.

// a0 = node, a1 = model, a2 = point key, a3 = owned byte; v0 = 1 when attached.
GUEST_FUNCTION(modelcomp_node_attach, 0x0881F32C) {
    const u32 node = ctx.a0(), model = ctx.a1(), key = ctx.a2(), owned = (u8)ctx.a3();
    const u32 ok = gcall<entry::animnode_attach>(ctx, node, model, key, owned);
    if (ok == 0) {
        ctx.v0() = 0;
        return;
    }
    // A failed attach may delete an owned node: the component is read only on success.
    if (const u32 comp = get(node, comp_anode::component)) gcall<entry::modelcomp_set_parent>(ctx, comp, get(node, anode::owner));
    ctx.v0() = 1;
}

GUEST_FUNCTION(modelcomp_node_detach, 0x0881F374) {
    const u32 node = ctx.a0();
    if (const u32 comp = get(node, comp_anode::component)) gcall<entry::modelcomp_set_parent>(ctx, comp, 0u);
    gcall<entry::animnode_detach>(ctx, node);
}

// a0 = node, a1 = model key; v0 = the component's result.
GUEST_FUNCTION(modelcomp_node_set_key, 0x0881F3BC) {
    const u32 comp = get(ctx.a0(), comp_anode::component), key = ctx.a1();
    ctx.v0() = comp != 0 ? gcall<entry::modelcomp_set_key>(ctx, comp, key) : 0u;
}

// a0 = node, a1 = pass-down flag (not used), f12 = value.
GUEST_FUNCTION(modelcomp_node_set_f152, 0x0881F3D8) {
    if (const u32 comp = get(ctx.a0(), comp_anode::component)) set(comp, mcomp::alpha, ctx.getf(12));
}

// a0 = node, a1 = position, a2 = rotation matrix, a3 = flags.
GUEST_FUNCTION(modelcomp_node_place, 0x0881F3E4) {
    const u32 comp = get(ctx.a0(), comp_anode::component), pos = ctx.a1(), rot = ctx.a2(), flags = ctx.a3();
    if (comp == 0) return;
    gcall<entry::modelcomp_set_transform>(ctx, comp, pos, rot);
    if ((flags & PLACE_TRANSFORM_ONLY) != 0) return;
    if ((flags & PLACE_FORCE) != 0) set(comp, mcomp::flags, get(comp, mcomp::flags) | mcomp::FLAG_FORCED);
    gcall<entry::modelcomp_update>(ctx, comp, 0u);
}

// a0 = node, a1 = position, a2 = rotation matrix, a3 = flags (not used): the transform only.
GUEST_FUNCTION(modelcomp_node_place_b, 0x0881F450) {
    const u32 comp = get(ctx.a0(), comp_anode::component), pos = ctx.a1(), rot = ctx.a2();
    if (comp != 0) gcall<entry::modelcomp_set_transform>(ctx, comp, pos, rot);
}

// a0 = node, a1 = centre out, a2 = radius out; v0 = 1 (0 without a component).
GUEST_FUNCTION(modelcomp_node_bounds, 0x0881F4BC) {
    const u32 comp = get(ctx.a0(), comp_anode::component), centre = ctx.a1(), radius = ctx.a2();
    if (comp == 0) {
        ctx.v0() = 0;
        return;
    }
    const float k = entry::modelcomp_node_sphere_scale.get();
    float c[3], d[3];
    for (u32 i = 0; i < 3; ++i) {
        const float lo = rdf(comp + mcomp::box + 8 * i), hi = rdf(comp + mcomp::box + 8 * i + 4);
        c[i] = (lo + hi) * k;
        d[i] = hi - lo;
    }
    vec3_put(centre, Vec3{c[0], c[1], c[2]});
    wrf(radius, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * k);
    ctx.v0() = 1;
}

// The node's resolve hands its arguments on to its component's: its one call.
GUEST_ENTRY_RULE(modelcomp_resolve, call modelcomp_node_resolve 1, call modelcomp_node_resolve -1)
// a0 = node, a1 = bones, a2 = definition, a3 = world byte; v0 = the component's result.
GUEST_FUNCTION(modelcomp_node_resolve, 0x0881F584) {
    const u32 comp = get(ctx.a0(), comp_anode::component), bones = ctx.a1(), def = ctx.a2(), world = ctx.a3();
    ctx.v0() = comp != 0 ? gcall<entry::modelcomp_resolve>(ctx, comp, bones, def, world) : 0u;
}

// a0 = node, a1 = new owner; v0 = the copy of the chain from this node on.
GUEST_FUNCTION(modelcomp_node_clone, 0x0881F5A0) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    const u32 clone = gcall<entry::cxx_operator_new>(ctx, comp_anode::size);
    gcall<entry::modelcomp_node_copy>(ctx, clone, node);
    set(clone, anode::owner, owner);
    if (const u32 comp = get(clone, comp_anode::component)) gcall<entry::modelcomp_set_parent>(ctx, comp, owner);
    animnode_clone_rest(ctx, node, clone, owner);
    ctx.v0() = clone;
}

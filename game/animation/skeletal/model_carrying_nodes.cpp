// Nodes that hang a second model from a named point or a bone of an animated model and hand it
// the outer model's per-frame work: advance, world placement, value pushes, ray tests, bounds.
// A node may carry no model (built around 0); every forwarding slot then does nothing and logs
// once, since the carried model's record would otherwise be read at guest address 0.
#include "game/animation/skeletal/bone_attach_node.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 NODE_LIST_LIMIT = 1u << 16;
constexpr VOff MODEL_DELETE = 0x4_vb;

bool carried_or_log(u32 model, const char* what) {
    if (model != 0) return true;
    static LogOnce told;
    if (!told) {
        told = true;
        log_printf("model-carrying node without a model: %s skipped", what);
    }
    return false;
}
u32 copy_model(CpuContext& ctx, u32 src_model) {
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, minst::size);
    gcall<entry::model_instance_copy_construct>(ctx, copy, src_model);
    return copy;
}
void delete_model(CpuContext& ctx, u32 model) { gcall_virtual(ctx, model, MODEL_DELETE); }
void release(CpuContext& ctx, u32 node, Field<u32, 68> held) {
    const u32 model = get(node, held);
    if ((get(node, anode::flags) & anode::OWNS_OBJECT) == 0 || model == 0) return;
    set(model, minst::parent, 0);
    delete_model(ctx, model);
    set(node, held, 0);
}
void bounds(u32 model, u32 centre_out, u32 radius_out) {
    for (u32 i = 0; i < 3; ++i) wr32(centre_out + 4 * i, rd32(model + minst::sphere_centre + 4 * i));
    wr32(radius_out, rd32(minst::radius.at(model)));
}
// The value pushes, the placement and the ray test are the same for both classes.
void place(CpuContext& ctx, u32 model) {
    if (carried_or_log(model, "placement"))
        gcall<entry::model_instance_set_world_transform>(ctx, model, ctx.a1(), ctx.a2(), ctx.a3());
}
void push_f152(CpuContext& ctx, u32 model) {
    if (carried_or_log(model, "value push")) gcall<entry::model_instance_set_f152>(ctx, model, (u8)ctx.a1(), ctx.getf(12));
}
void push_vec140(CpuContext& ctx, u32 model) {
    const u32 flag = (u8)ctx.a1();
    const float x = ctx.getf(12), y = ctx.getf(13), z = ctx.getf(14);
    if (carried_or_log(model, "vector push")) gcall<entry::model_instance_set_vec140>(ctx, model, flag, x, y, z);
}
u32 ray_test(CpuContext& ctx, u32 model) {
    const u32 pos = ctx.a1(), rot = ctx.a2(), ray = ctx.a3(), hit = ctx.t0();
    if (!carried_or_log(model, "ray test")) return 0;
    return gcall<entry::model_instance_ray_test>(ctx, model, pos, rot, ray, hit);
}
}  // namespace

// ---- ModelAttachNode ----------------------------------------------------------------------

// a0 = node memory (80 bytes), a1 = carried model, a2 = owns byte (kept as the release bit).
GUEST_FUNCTION(model_attach_node_construct_b, 0x0881E7EC) {
    const u32 node = ctx.a0(), model = ctx.a1();
    const bool owns = (u8)ctx.a2() != 0;
    gcall<entry::animnode_construct>(ctx, node);
    set(node, anode::flags, get(node, anode::flags) | (owns ? anode::OWNS_OBJECT : 0u) | anode::RAY_TESTS);
    set(node, model_anode::byte73, 1);
    set(node, model_anode::held, model);
    set(node, anode::vtable, entry::model_attach_node_vtable);
    set(node, model_anode::f76, entry::model_attach_node_f76_b.get());
    set(node, model_anode::owns_held, 0);
}

// a0 = new node memory, a1 = source node. The copy carries (and owns) its own copy of the model.
GUEST_FUNCTION(model_attach_node_copy, 0x0881E8D4) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::animnode_copy_construct>(ctx, node, src);
    set(node, anode::vtable, entry::model_attach_node_vtable);
    const u32 held = get(src, model_anode::held);
    set(node, model_anode::held, carried_or_log(held, "copy") ? copy_model(ctx, held) : 0u);
    set(node, anode::flags, get(node, anode::flags) | anode::RAY_TESTS);
    set(node, model_anode::byte73, 1);
    set(node, model_anode::f76, entry::model_attach_node_copy_step.get());
    set(node, model_anode::owns_held, 1);
}

namespace {
void model_node_teardown(CpuContext& ctx, u32 node) {
    set(node, anode::vtable, entry::model_attach_node_vtable);
    const u32 held = get(node, model_anode::held);
    if (get(node, model_anode::owns_held) != 0 && held != 0) delete_model(ctx, held);
    set(node, anode::vtable, entry::animnode_vtable);
}
}  // namespace

// a0 = node. The node stays in whatever list it is in.
GUEST_COPIES(model_attach_node_destroy, 0x0881E958, 0x0881E9BC) { model_node_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(model_attach_node_delete, 0x0881EA20) {
    const u32 node = ctx.a0();
    model_node_teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node, a1 = outer model, a2 = point key, a3 = owned byte. v0 = 1 attached.
GUEST_FUNCTION(model_attach_node_attach, 0x0881EAE8) {
    const u32 node = ctx.a0(), outer = ctx.a1(), key = ctx.a2(), owned = (u8)ctx.a3();
    // Read before the attach: a failed attach of an owned node deletes it.
    const u32 held = get(node, model_anode::held);
    if (!carried_or_log(held, "attach")) {
        if (owned != 0) gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
        ctx.v0() = 0;
        return;
    }
    if (gcall<entry::animnode_attach>(ctx, node, outer, key, owned) == 0) {
        ctx.v0() = 0;
        return;
    }
    set(held, minst::parent, get(node, anode::owner));
    ctx.v0() = 1;
}

// a0 = node.
GUEST_FUNCTION(model_attach_node_detach, 0x0881EB2C) {
    const u32 node = ctx.a0();
    if (const u32 held = get(node, model_anode::held)) set(held, minst::parent, 0);
    gcall<entry::animnode_detach>(ctx, node);
}

// a0 = node, a1 = flag byte, f12 = time step. A pending step (+76, when not negative) is used
// once instead of the caller's.
GUEST_FUNCTION(model_attach_node_advance, 0x0881EB54) {
    const u32 node = ctx.a0(), flag = (u8)ctx.a1();
    float step = ctx.getf(12);
    const float pending = get(node, model_anode::f76);
    if (pending >= 0.0f) {
        step = pending;
        set(node, model_anode::f76, entry::model_attach_node_step_reset.get());
    }
    const u32 held = get(node, model_anode::held);
    ctx.v0() = carried_or_log(held, "advance") ? gcall<entry::model_instance_advance>(ctx, held, flag, step) : 0u;
}

GUEST_FUNCTION(model_attach_node_place, 0x0881EB98) { place(ctx, get(ctx.a0(), model_anode::held)); }
GUEST_FUNCTION(model_attach_node_place_b, 0x0881EBB4) {}

// Slot +56: the word a ray test reports for a hit through this node. The guest routine returns
// nothing defined; -1 ("no particular part") is given instead.
GUEST_FUNCTION(model_attach_node_ray_hit, 0x0881EBD0) { ctx.v0() = (u32)-1; }

// a0 = node, a1 = centre out, a2 = radius out. v0 = 1 with the carried model's sphere.
GUEST_FUNCTION(model_attach_node_bounds, 0x0881EBD8) {
    const u32 node = ctx.a0(), centre = ctx.a1(), radius = ctx.a2();
    const u32 held = get(node, model_anode::held);
    ctx.v0() = 0;
    if (!carried_or_log(held, "bounds")) return;
    bounds(held, centre, radius);
    ctx.v0() = 1;
}

// a0 = node. The owner is going away: with bit 1 the carried model goes too.
GUEST_FUNCTION(model_attach_node_release, 0x0881EC08) { release(ctx, ctx.a0(), model_anode::held); }

// a0 = node, a1 = flag byte: passed to every node of the carried model.
GUEST_FUNCTION(model_attach_node_set_flag, 0x0881EC6C) {
    const u32 node = ctx.a0(), flag = (u8)ctx.a1();
    const u32 held = get(node, model_anode::held);
    if (!carried_or_log(held, "state push")) return;
    LoopBound bound("carried model node list", NODE_LIST_LIMIT);
    for (u32 c = get(held, minst::nodes); c != 0; c = get(c, anode::next)) {
        bound.step();
        gcall_virtual(ctx, c, anode::vslot::set_state, flag);
    }
}

GUEST_FUNCTION(model_attach_node_ray_test, 0x0881ECC8) { ctx.v0() = ray_test(ctx, get(ctx.a0(), model_anode::held)); }

// a0 = node, a1 = new owner. v0 = a copy of this node and the rest of its chain.
GUEST_FUNCTION(model_attach_node_clone, 0x0881ECE4) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    const u32 copy = animnode_clone_as<entry::model_attach_node_copy>(ctx, node, owner, model_anode::size);
    if (const u32 held = get(copy, model_anode::held)) set(held, minst::parent, owner);
    ctx.v0() = copy;
}

GUEST_FUNCTION(model_attach_node_set_f152, 0x0881ED68) { push_f152(ctx, get(ctx.a0(), model_anode::held)); }

// a0 = node, a1 = definition key: rebinds the carried model.
GUEST_FUNCTION(model_attach_node_set_resource, 0x0881ED88) {
    const u32 node = ctx.a0(), key = ctx.a1();
    const u32 held = get(node, model_anode::held);
    if (carried_or_log(held, "rebind")) gcall<entry::model_instance_set_resource>(ctx, held, key, 0u, 0u);
}

GUEST_FUNCTION(model_attach_node_set_vec140, 0x0881EDAC) { push_vec140(ctx, get(ctx.a0(), model_anode::held)); }

// a0 = node, a1 = bone results, a2 = definition, a3 = world byte. v0 = 0 always.
GUEST_FUNCTION(model_attach_node_resolve, 0x0881EDCC) {
    const u32 node = ctx.a0();
    const u32 stored = gcall<entry::animnode_resolve_named_point>(ctx, node, ctx.a1(), ctx.a2(), (u8)ctx.a3());
    const u32 held = get(node, model_anode::held);
    if (stored != 0 && get(node, model_anode::byte73) != 0 && carried_or_log(held, "root offset"))
        gcall<entry::animnode_apply_root_offset>(ctx, node, held);
    ctx.v0() = 0;
}

// Slot +40: the carried model.
GUEST_ENTRY_RULE(model_attach_node_held, table tinted_node_image_table 0x28)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_attach_node_held) { ctx.v0() = get(ctx.a0(), model_anode::held); }

// ---- BoneModelAttachNode ------------------------------------------------------------------

// a0 = new node memory, a1 = source node. The copy owns its own copy of the model and does not
// take part in ray tests.
GUEST_FUNCTION(bone_model_node_copy, 0x0881F914) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::bone_attach_node_copy>(ctx, node, src);
    set(node, anode::vtable, entry::bone_model_attach_node_vtable);
    const u32 held = get(src, bone_model_anode::held);
    set(node, bone_model_anode::held, carried_or_log(held, "copy") ? copy_model(ctx, held) : 0u);
    set(node, bone_model_anode::owns_held, 1);
}

namespace {
void bone_model_teardown(CpuContext& ctx, u32 node) {
    set(node, anode::vtable, entry::bone_model_attach_node_vtable);
    const u32 held = get(node, bone_model_anode::held);
    if (get(node, bone_model_anode::owns_held) != 0 && held != 0) delete_model(ctx, held);
    set(node, anode::vtable, entry::animnode_vtable);
}
}  // namespace

GUEST_FUNCTION(bone_model_node_destroy, 0x0881F97C) { bone_model_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(bone_model_node_delete, 0x0881F9E0) {
    const u32 node = ctx.a0();
    bone_model_teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node, a1 = outer model, a2 = offset position, a3 = offset rotation, t0 = bone, t1 =
// owned byte. v0 = the bone node's attach result.
GUEST_FUNCTION(bone_model_node_attach, 0x0881FA4C) {
    const u32 node = ctx.a0(), outer = ctx.a1(), pos = ctx.a2(), rot = ctx.a3(), bone = ctx.t0(), owned = (u8)ctx.t1();
    const u32 held = get(node, bone_model_anode::held);
    const u32 ok = gcall<entry::bone_attach_node_attach>(ctx, node, outer, pos, rot, bone, owned);
    // A refused owned node is gone now; only a linked one hands the outer model to its cargo.
    if (ok != 0 && held != 0) set(held, minst::parent, outer);
    ctx.v0() = ok;
}

GUEST_FUNCTION(bone_model_node_detach, 0x0881FA98) {
    const u32 node = ctx.a0();
    if (const u32 held = get(node, bone_model_anode::held)) set(held, minst::parent, 0);
    gcall<entry::animnode_detach>(ctx, node);
}

GUEST_FUNCTION(bone_model_node_ray_test, 0x0881FAC0) { ctx.v0() = ray_test(ctx, get(ctx.a0(), bone_model_anode::held)); }

// a0 = node, a1 = flag byte, f12 = time step.
GUEST_FUNCTION(bone_model_node_advance, 0x0881FADC) {
    const u32 flag = (u8)ctx.a1();
    const float step = ctx.getf(12);
    const u32 held = get(ctx.a0(), bone_model_anode::held);
    ctx.v0() = carried_or_log(held, "advance") ? gcall<entry::model_instance_advance>(ctx, held, flag, step) : 0u;
}

GUEST_FUNCTION(bone_model_node_place, 0x0881FAFC) { place(ctx, get(ctx.a0(), bone_model_anode::held)); }
GUEST_FUNCTION(bone_model_node_place_b, 0x0881FB18) {}
// As model_attach_node_ray_hit.
GUEST_FUNCTION(bone_model_node_ray_hit, 0x0881FB34) { ctx.v0() = (u32)-1; }

GUEST_FUNCTION(bone_model_node_bounds, 0x0881FB3C) {
    const u32 node = ctx.a0(), centre = ctx.a1(), radius = ctx.a2();
    const u32 held = get(node, bone_model_anode::held);
    ctx.v0() = 0;
    if (!carried_or_log(held, "bounds")) return;
    bounds(held, centre, radius);
    ctx.v0() = 1;
}

GUEST_FUNCTION(bone_model_node_release, 0x0881FB6C) {
    const u32 node = ctx.a0();
    const u32 model = get(node, bone_model_anode::held);
    if ((get(node, anode::flags) & anode::OWNS_OBJECT) == 0 || model == 0) return;
    set(model, minst::parent, 0);
    delete_model(ctx, model);
    set(node, bone_model_anode::held, 0);
}

GUEST_FUNCTION(bone_model_node_clone, 0x0881FBD0) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    const u32 copy = animnode_clone_as<entry::bone_model_node_copy>(ctx, node, owner, bone_model_anode::size);
    if (const u32 held = get(copy, bone_model_anode::held)) set(held, minst::parent, owner);
    ctx.v0() = copy;
}

GUEST_FUNCTION(bone_model_node_set_f152, 0x0881FC54) { push_f152(ctx, get(ctx.a0(), bone_model_anode::held)); }
GUEST_FUNCTION(bone_model_node_set_vec140, 0x0881FC74) { push_vec140(ctx, get(ctx.a0(), bone_model_anode::held)); }

GUEST_FUNCTION(bone_model_node_resolve, 0x0881FC94) {
    const u32 node = ctx.a0();
    const u32 stored = gcall<entry::bone_attach_node_resolve>(ctx, node, ctx.a1(), ctx.a2(), (u8)ctx.a3());
    const u32 held = get(node, bone_model_anode::held);
    // A node whose bone was refused keeps no transform to move.
    if (stored != 0 && carried_or_log(held, "root offset")) gcall<entry::animnode_apply_root_offset>(ctx, node, held);
    ctx.v0() = 0;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(bone_model_node_held) { ctx.v0() = get(ctx.a0(), bone_model_anode::held); }

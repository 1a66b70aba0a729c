// Attached nodes: the base record every node class starts with, the two constructors of the
// model-carrying nodes, attaching a model at a named point, keys, removal and a fixed rotation.
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
void node_base_construct(u32 node) {
    set(node, anode::vtable, entry::animnode_vtable);
    set(node, anode::point, -1);
    set(node, anode::stamp, anode::STALE);
    set(node, anode::flags, get(node, anode::flags) & ~anode::BASE_BITS);
    set(node, anode::place_set, 0);
    set(node, anode::place_clear, 0);
    set(node, anode::next, 0);
    set(node, anode::owner, 0);
    set(node, anode::key, 0);
}
u32 own_bits(bool owns_object, bool ray_tests) {
    return (owns_object ? anode::OWNS_OBJECT : 0u) | (ray_tests ? anode::RAY_TESTS : 0u);
}
}  // namespace

// a0 = node memory (80 bytes), a1 = held model, a2 = owns-model byte: a node that carries a
// model at a named point and takes part in ray tests.
GUEST_FUNCTION(animnode_construct_a, 0x0881E860) {
    const u32 node = ctx.a0();
    node_base_construct(node);
    set(node, anode::flags, get(node, anode::flags) | own_bits((u8)ctx.a2() != 0, true));
    set(node, model_anode::byte73, 1);
    set(node, model_anode::held, ctx.a1());
    set(node, anode::vtable, entry::model_attach_node_vtable);
    set(node, model_anode::f76, entry::model_attach_node_f76.get());
    set(node, model_anode::owns_held, 0);
}

// a0 = node memory (108 bytes), a1 = held model, a2 = owns-model byte, a3 = nonzero to take part
// in ray tests: a node that carries a model at a bone (attached later with its offset).
GUEST_FUNCTION(bone_model_attach_node_construct, 0x0881F8A4) {
    const u32 node = ctx.a0();
    node_base_construct(node);
    set(node, anode::flags, get(node, anode::flags) | own_bits((u8)ctx.a2() != 0, ctx.a3() != 0));
    set(node, bone_model_anode::held, ctx.a1());
    set(node, anode::vtable, entry::bone_model_attach_node_vtable);
    set(node, bone_model_anode::owns_held, 0);
}

// a0 = instance, a1 = model, a2 = point key, a3 = owns-model byte, t0 = node key. Hangs the
// model from the named point in a new owned node; v0 = the attach result, 0 without a model.
GUEST_FUNCTION(animnode_attach_model, 0x088178A8) {
    const u32 inst = ctx.a0(), model = ctx.a1(), point_key = ctx.a2(), owns = (u8)ctx.a3(), key = ctx.t0();
    if (model == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 node = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
    gcall<entry::animnode_construct_a>(ctx, node, model, owns);
    set(node, anode::key, key);
    // A failed attach deletes the owned node itself; the model stays the caller's.
    ctx.v0() = gcall_virtual(ctx, node, anode::vslot::attach, inst, point_key, 1u);
}

// a0 = instance, a1 = model, a2 = point name (or 0), a3 = owns-model byte, t0 = node key.
GUEST_FUNCTION(animnode_attach_model_by_name, 0x08817838) {
    const u32 inst = ctx.a0(), model = ctx.a1(), name = ctx.a2(), owns = (u8)ctx.a3(), key = ctx.t0();
    if (name == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 hash = gcall<entry::hash_path>(ctx, name);
    ctx.v0() = gcall<entry::animnode_attach_model>(ctx, inst, model, hash, owns, key);
}

// a0 = node, a1 = key.
GUEST_FUNCTION(animnode_set_key, 0x0881DA18) { set(ctx.a0(), anode::key, ctx.a1()); }

// a0 = node, a1 = delete byte. Detaches the node; an owned node (or one asked to) is deleted.
GUEST_FUNCTION(animnode_remove, 0x0881D9DC) {
    const u32 node = ctx.a0();
    if ((u8)ctx.a1() != 0) set(node, anode::flags, get(node, anode::flags) | anode::OWNED);
    gcall_virtual(ctx, node, anode::vslot::detach);
}

// a0 = node, a1 = rotation matrix (9 floats). Fixes the node's world rotation; the pose pass no
// longer overwrites it.
GUEST_FUNCTION(animnode_set_rotation, 0x0881E168) {
    const u32 node = ctx.a0();
    set(node, anode::stamp, anode::STALE);
    gcall<entry::quat_from_matrix>(ctx, node + anode::rotation, ctx.a1());
    set(node, anode::flags, get(node, anode::flags) | anode::FIXED_ROTATION);
}

// Nodes that keep a running effect on a named point or a bone of an animated model. They hold
// the effect's handle, never a pointer, and look it up in the effect table on every use: an
// effect that has ended is simply not found. An owning node stops its effect when it dies, and a
// node told to watch the effect reports itself finished once the effect is gone.
#include "game/animation/skeletal/bone_attach_node.h"
#include "game/effects/effects.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CREATE_FLAGS = 0x20F;
constexpr VOff EFFECT_PLACE = 0x20_vb;

u32 fresh_state(u32 old) { return (old & ~(EFFECT_NODE_REPORTS_END | EFFECT_NODE_REFRESH_CHILDREN)) | EFFECT_NODE_REPORTS_END; }

u32 find_constructed(CpuContext& ctx, u32 handle) {
    return handle == 0 ? 0u : gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, handle);
}
u32 find_any(CpuContext& ctx, u32 handle) { return gcall<entry::keyed_table_get>(ctx, entry::effect_table, handle); }

u32 start_effect(CpuContext& ctx, u32 def_key, u32 flags) {
    return gcall<entry::effect_create>(ctx, entry::vec3_zero, entry::mat3_identity, def_key, 0u, (flags & 0xFFFFu) | CREATE_FLAGS);
}

// The class table, then a stop of an owned effect, then the base table.
void teardown(CpuContext& ctx, u32 node, u32 table, u32 handle) {
    set(node, anode::vtable, table);
    if ((get(node, anode::flags) & anode::OWNS_OBJECT) != 0)
        if (const u32 e = find_any(ctx, handle)) set(e, fxobj::state, fxobj::DEAD);
    set(node, anode::vtable, entry::animnode_vtable);
}

// Hands the node's world transform to the effect; false when there is none to hand.
bool place_effect(CpuContext& ctx, u32 node, u32 e) {
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(entry::vec3_zero + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(rot + 4 * i, rd32(entry::mat3_identity + 4 * i));
    if (gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot) == 0) return false;
    gcall_virtual(ctx, e, EFFECT_PLACE, pos, rot, 0u);
    return true;
}

u32 finished(u32 state, u32 e) { return (state & EFFECT_NODE_REPORTS_END) != 0 && e == 0 ? 1u : 0u; }
}  // namespace

// ---- EffectAttachNode ---------------------------------------------------------------------

// a0 = node memory (76 bytes), a1 = effect handle, a2 = owns byte.
GUEST_FUNCTION(animnode_construct_b, 0x0881FCD8) {
    const u32 node = ctx.a0(), handle = ctx.a1();
    const bool owns = (u8)ctx.a2() != 0;
    gcall<entry::animnode_construct>(ctx, node);
    set(node, anode::flags, (get(node, anode::flags) & ~anode::OWNS_OBJECT) | (owns ? anode::OWNS_OBJECT : 0u));
    set(node, effect_anode::handle, handle);
    set(node, effect_anode::state, fresh_state(get(node, effect_anode::state)));
    set(node, anode::vtable, entry::effect_attach_node_vtable);
}

// a0 = node memory, a1 = effect definition key, a2 = creation flags (low half). Starts the effect
// and owns it; its children are rebuilt at the first refresh that finds the node current.
GUEST_FUNCTION(effect_node_create, 0x0881FD40) {
    const u32 node = ctx.a0(), key = ctx.a1(), flags = ctx.a2();
    gcall<entry::animnode_construct>(ctx, node);
    set(node, effect_anode::handle, start_effect(ctx, key, flags));
    set(node, anode::flags, get(node, anode::flags) | anode::OWNS_OBJECT);
    set(node, effect_anode::state, get(node, effect_anode::state) | EFFECT_NODE_REPORTS_END | EFFECT_NODE_REFRESH_CHILDREN);
    set(node, anode::vtable, entry::effect_attach_node_vtable);
}

// a0 = new node memory, a1 = source. The copy shares the handle but never owns the effect.
GUEST_FUNCTION(effect_node_copy, 0x0881FDC8) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::animnode_copy_construct>(ctx, node, src);
    set(node, anode::flags, get(node, anode::flags) & ~anode::OWNS_OBJECT);
    set(node, effect_anode::state, fresh_state(get(node, effect_anode::state)));
    set(node, effect_anode::handle, get(src, effect_anode::handle));
    set(node, anode::vtable, entry::effect_attach_node_vtable);
}

GUEST_FUNCTION(effect_node_destroy, 0x0881FE28) {
    const u32 node = ctx.a0();
    teardown(ctx, node, entry::effect_attach_node_vtable, get(node, effect_anode::handle));
}
GUEST_FUNCTION(effect_node_delete, 0x0881FE90) {
    const u32 node = ctx.a0();
    teardown(ctx, node, entry::effect_attach_node_vtable, get(node, effect_anode::handle));
    gcall<entry::cxx_operator_delete>(ctx, node);
}

GUEST_FUNCTION(effect_node_clone, 0x0881FF00) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    ctx.v0() = animnode_clone_as<entry::effect_node_copy>(ctx, node, owner, effect_anode::size);
}

// a0 = node. Rebuilds the effect's children once, as soon as the node is current.
GUEST_FUNCTION(effect_node_refresh, 0x0881FF7C) {
    const u32 node = ctx.a0();
    const u32 e = find_constructed(ctx, get(node, effect_anode::handle));
    if (e == 0 || gcall<entry::animnode_get_world_transform>(ctx, node, 0u, 0u) == 0) return;
    const u32 state = get(node, effect_anode::state);
    if ((state & EFFECT_NODE_REFRESH_CHILDREN) == 0) return;
    gcall<entry::effect_refresh_children>(ctx, e);
    set(node, effect_anode::state, get(node, effect_anode::state) & ~EFFECT_NODE_REFRESH_CHILDREN);
}

// Slot +64: the node works out its own transform; the arguments are not read.
GUEST_FUNCTION(effect_node_place, 0x08820000) {
    const u32 node = ctx.a0();
    if (const u32 e = find_constructed(ctx, get(node, effect_anode::handle))) place_effect(ctx, node, e);
}

GUEST_FUNCTION(effect_node_finished, 0x088200F8) {
    const u32 node = ctx.a0();
    const u32 state = get(node, effect_anode::state);
    ctx.v0() = (state & EFFECT_NODE_REPORTS_END) == 0 ? 0u : finished(state, find_constructed(ctx, get(node, effect_anode::handle)));
}

// a0 = node, a1 = flag byte: shown to the effect as its hidden bit.
GUEST_FUNCTION(effect_node_set_flag, 0x0882013C) {
    const u32 node = ctx.a0(), flag = (u8)ctx.a1();
    if (const u32 e = find_constructed(ctx, get(node, effect_anode::handle))) gcall<entry::effect_set_hidden>(ctx, e, flag);
}

// ---- BoneEffectAttachNode -----------------------------------------------------------------

// a0 = node memory (108 bytes), a1 = effect definition key, a2 = creation flags. The bone and
// offset are left for the attach-at-bone slot.
GUEST_FUNCTION(bone_effect_node_create, 0x08820194) {
    const u32 node = ctx.a0(), key = ctx.a1(), flags = ctx.a2();
    gcall<entry::animnode_construct>(ctx, node);
    set(node, bone_effect_anode::handle, start_effect(ctx, key, flags));
    set(node, anode::flags, get(node, anode::flags) | anode::OWNS_OBJECT);
    set(node, bone_effect_anode::state,
        get(node, bone_effect_anode::state) | EFFECT_NODE_REPORTS_END | EFFECT_NODE_REFRESH_CHILDREN);
    set(node, anode::vtable, entry::bone_effect_attach_node_vtable);
}

// a0 = new node memory, a1 = source. Unlike the named-point class, the copy keeps the source's
// ownership, so either one stops the shared effect when it dies.
GUEST_FUNCTION(bone_effect_node_copy, 0x0882021C) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::bone_attach_node_copy>(ctx, node, src);
    set(node, bone_effect_anode::state, fresh_state(get(node, bone_effect_anode::state)));
    set(node, bone_effect_anode::handle, get(src, bone_effect_anode::handle));
    set(node, anode::vtable, entry::bone_effect_attach_node_vtable);
}

GUEST_FUNCTION(bone_effect_node_destroy, 0x08820270) {
    const u32 node = ctx.a0();
    teardown(ctx, node, entry::bone_effect_attach_node_vtable, get(node, bone_effect_anode::handle));
}
GUEST_FUNCTION(bone_effect_node_delete, 0x088202D8) {
    const u32 node = ctx.a0();
    teardown(ctx, node, entry::bone_effect_attach_node_vtable, get(node, bone_effect_anode::handle));
    gcall<entry::cxx_operator_delete>(ctx, node);
}

GUEST_FUNCTION(bone_effect_node_clone, 0x08820348) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    ctx.v0() = animnode_clone_as<entry::bone_effect_node_copy>(ctx, node, owner, bone_effect_anode::size);
}

// Slot +64: places the effect, then rebuilds its children once.
GUEST_FUNCTION(bone_effect_node_place, 0x088203C4) {
    const u32 node = ctx.a0();
    const u32 e = find_any(ctx, get(node, bone_effect_anode::handle));
    if (e == 0 || !place_effect(ctx, node, e)) return;
    if ((get(node, bone_effect_anode::state) & EFFECT_NODE_REFRESH_CHILDREN) == 0) return;
    gcall<entry::effect_refresh_children>(ctx, e);
    set(node, bone_effect_anode::state, get(node, bone_effect_anode::state) & ~EFFECT_NODE_REFRESH_CHILDREN);
}

GUEST_FUNCTION(bone_effect_node_finished, 0x088204DC) {
    const u32 node = ctx.a0();
    const u32 state = get(node, bone_effect_anode::state);
    ctx.v0() = (state & EFFECT_NODE_REPORTS_END) == 0 ? 0u : finished(state, find_any(ctx, get(node, bone_effect_anode::handle)));
}

GUEST_FUNCTION(bone_effect_node_set_flag, 0x08820520) {
    const u32 node = ctx.a0(), flag = (u8)ctx.a1();
    if (const u32 e = find_constructed(ctx, get(node, bone_effect_anode::handle))) gcall<entry::effect_set_hidden>(ctx, e, flag);
}

// The owner-bound node: an animation node that keeps the object id of the entity owning it, the
// base of the weapons' beam nodes. Its destructors only hand the object back to the plain node
// class (and, for the deleting one, free it).
#include "game/animation/skeletal/skeletal.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

// a0 = node memory, a1 = owner id.
GUEST_ENTRY_RULE(owner_bound_node_ctor, call fx_beam_ctor 1, call effect_beam_ctor 1, calls animnode_construct)
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_bound_node_ctor) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    gcall<entry::animnode_construct>(ctx, node);
    set(node, anode::vtable, entry::owner_bound_node_vtable);
    set(node, owner_bound::owner_id, owner);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(owner_bound_node_dtor) { set(ctx.a0(), anode::vtable, entry::animnode_vtable); }

GUEST_FUNCTION_ENTRY_UNKNOWN(owner_bound_node_delete) {
    const u32 node = ctx.a0();
    set(node, anode::vtable, entry::animnode_vtable);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// The other slots are the plain node class's own operations: those whose routine is built name it,
// the rest are taken from the plain node class's table in the image.
GUEST_TABLE_SLOT(owner_bound_node_vtable, 0x00, owner_bound_node_dtor)
GUEST_TABLE_SLOT(owner_bound_node_vtable, 0x04, owner_bound_node_delete)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x08, animnode_vtable)
GUEST_TABLE_SLOT(owner_bound_node_vtable, 0x0C, animnode_attach)
GUEST_TABLE_SLOT(owner_bound_node_vtable, 0x10, animnode_detach)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x14, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x18, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x1C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x20, animnode_vtable)
GUEST_TABLE_SLOT(owner_bound_node_vtable, 0x24, animnode_clone)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x28, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x2C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x30, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x34, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x38, animnode_vtable)
GUEST_TABLE_SLOT(owner_bound_node_vtable, 0x3C, animnode_resolve_named_point)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x40, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x44, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x48, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x4C, animnode_vtable)
GUEST_TABLE_SLOT_FROM_BASE(owner_bound_node_vtable, 0x50, animnode_vtable)

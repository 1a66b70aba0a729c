// The kind-C node base: the class under every node of the kind families. It adds no field; its
// constructor fixes the argument order the derived constructors use and stores its table. Every
// source file of the node classes carries its own copy of the brain accessor.
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"

// a0 node, a1 brain, a2 kind: the logic node's constructor takes the last two the other way round.
GUEST_FUNCTION(kind_c_base_ctor, 0x089B03E4) {
    const u32 node = ctx.a0();
    gcall<entry::node_base_ctor>(ctx, node, ctx.a2(), ctx.a1());
    set(node, logic_node::vtable, u32{entry::kind_c_base_vtable});
}

// a0 node; v0 = its brain. One copy per source file of the node classes, each called directly.
GUEST_COPIES(node_brain_get, 0x089971AC, 0x08997D84, 0x08998B24, 0x089995B0, 0x0899A520, 0x0899B614, 0x0899BE54, 0x0899C270, 0x0899C910, 0x0899D1B4, 0x0899ED6C, 0x0899FEBC, 0x089A0314, 0x089A09DC, 0x089A16AC, 0x089A2478, 0x089A317C, 0x089A44C4, 0x089A6DF4, 0x089A84C8, 0x089A944C, 0x089AB6A8, 0x089ABB1C, 0x089ABC34, 0x089ABC7C, 0x089B04E4) { ctx.v0() = kind_c_brain(ctx.a0()); }

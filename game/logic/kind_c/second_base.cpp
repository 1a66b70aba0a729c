// The plain second base: the kind-C base with a table of its own and no further field.
#include "game/logic/kind_c/kind_c.h"

// a0 node, a1 brain, a2 kind.
GUEST_FUNCTION(second_base_ctor, 0x089ABC04) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), ctx.a2());
    set(node, logic_node::vtable, u32{entry::kind_c_second_base_vtable});
}

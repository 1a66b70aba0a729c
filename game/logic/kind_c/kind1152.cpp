// Kind 1152, the path-travel node: its destructor pair. The node keeps a route query at +40 whose
// node buffer must go back to the pools before the object turns into a plain node.
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"

namespace {
namespace k1152 {
constexpr u32 query = 40;  // graph_query:: record, 44 bytes
}  // namespace k1152

void kind1152_end(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::kind1152_vtable});
    gcall<entry::owned_buffer_release>(ctx, node + k1152::query);
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
}  // namespace

// a0 node.
GUEST_FUNCTION(kind1152_dtor, 0x08BCD19C) { kind1152_end(ctx, ctx.a0()); }

// a0 node: as the destructor, then the storage goes.
GUEST_FUNCTION(kind1152_deleting_dtor, 0x08BCD1DC) {
    const u32 node = ctx.a0();
    kind1152_end(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

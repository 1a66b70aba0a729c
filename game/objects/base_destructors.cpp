// The destructors of the two object bases and of the gate every object holds, and the two
// switches that only open or close a gate. The image's class tables reach all of them; the
// bases' destructors also run at the end of their derived classes' destructor chains.
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/objects/teamed_base.h"

namespace {
// The world-side root keeps its gate right after the root's fields.
constexpr Field<u32, 20> REPLICA_GATE_VTABLE;

void teamed_teardown(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::replicated_layer_vtable);
    gcall<entry::object_gate_dtor>(ctx, obj + tbase::GATE_AT);
    gcall<entry::object_base_dtor>(ctx, obj);
}

void replica_teardown(CpuContext& ctx, u32 obj) {
    set(obj, REPLICA_GATE_VTABLE, entry::replicated_sub_base_vtable);
    set(obj, oroot::vtable, entry::replicated_object_vtable);
    gcall<entry::object_base_dtor>(ctx, obj);
}
}  // namespace

// a0 object.
GUEST_FUNCTION(teamed_base_dtor, 0x08BF1548) { teamed_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(teamed_base_delete, 0x08BF1584) {
    const u32 obj = ctx.a0();
    teamed_teardown(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object.
GUEST_FUNCTION(replica_base_dtor, 0x08BF15C8) { replica_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(replica_base_delete, 0x08BF15FC) {
    const u32 obj = ctx.a0();
    replica_teardown(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 gate: the gate's own part takes back the base table (the destructor step of every gate);
// the deleting form then frees it.
GUEST_COPIES(object_gate_dtor, 0x08BF1640, 0x08BF168C) { set(ctx.a0(), presence::vtable, entry::replicated_sub_base_vtable); }
GUEST_COPIES(object_gate_delete, 0x08BF1650, 0x08BF169C) {
    const u32 gate = ctx.a0();
    set(gate, presence::vtable, entry::replicated_sub_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, gate);
}

// a0 gate: only the open byte changes; opening answers 1.
GUEST_FUNCTION(object_gate_set_open, 0x08BF1678) {
    set(ctx.a0(), presence::present, u8{1});
    ctx.v0() = 1;
}
GUEST_FUNCTION(object_gate_set_closed, 0x08BF1684) { set(ctx.a0(), presence::present, u8{0}); }

// Destructor pairs that the gameplay source files carry for classes described elsewhere: the two
// timed-state kinds, the state animation node and the soldier's 344-byte animation part. Each
// complete destructor re-points the object at its own class table and runs its base's
// destructor; each deleting one does the same and then frees the object.
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Field<u32, 0> object_vtable;
}  // namespace

// a0 object.
GUEST_ENTRY_RULE(timed_state_ex_dtor, table timed_state_ex_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_ex_dtor) {
    set(ctx.a0(), object_vtable, entry::timed_state_ex_vtable);
    gcall<entry::timed_state_dtor>(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(timed_state_ex_delete, table timed_state_ex_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_ex_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::timed_state_ex_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_span_dtor) {
    set(ctx.a0(), object_vtable, entry::timed_state_span_vtable);
    gcall<entry::timed_state_dtor>(ctx, ctx.a0());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_span_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::timed_state_span_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The state animation node's base is the model-holding node.
GUEST_FUNCTION_ENTRY_UNKNOWN(state_anim_node_dtor) {
    set(ctx.a0(), object_vtable, entry::state_anim_node_vtable);
    gcall<entry::model_attach_node_destroy>(ctx, ctx.a0());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(state_anim_node_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::state_anim_node_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The image holds two identical copies of each of these two. The class is the one the soldier
// makes its 344-byte probe model of, so its own table is the one the soldier's code stores in
// that model, which the image holds; the soldier builds that model as a hooked model instance,
// so the hooked instance's destructor is the base's.
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_anim_part_dtor) {
    set(ctx.a0(), object_vtable, u32{entry::soldier_probe_vtable});
    gcall<entry::hooked_model_instance_destruct>(ctx, ctx.a0());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_anim_part_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::soldier_anim_part_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

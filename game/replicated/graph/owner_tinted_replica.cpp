// The owner-tinted object's receiving side (type 0x8037, registry B): a world object with a
// model that belongs to an owner by id and shows it by tinting the model in the owner's colour.
// Only a message 109 makes one: its registry record has no creator for state messages, so the
// receiver asks the owning machine for the object first. Each state message retints it.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/float_math.h"

using namespace tintrep;

namespace {
constexpr u32 POSE_MODE_MESSAGE = 1, TINT_ON = 1;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 root_of(u32 obj) { return wobj::root_of(obj); }

void install(u32 obj) {
    const u32 ct = entry::owner_tinted_replica_ctable;
    set(obj, wobj::vtable, rd32(ct + 4 * wobj::CTAB_OWN));
    set(model_of(obj), mobj::vtable, rd32(ct + 4 * wobj::CTAB_MODEL));
    set(root_of(obj), oroot::vtable, rd32(ct + 4 * wobj::CTAB_ROOT));
}

void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::owner_tinted_replica_model_vtt});
    gcall<entry::world_object_ctor>(ctx, obj, u32{entry::owner_tinted_replica_ctable});
    install(obj);
    set(obj, owner_id, OBJECT_ID_NONE);
    set(obj, state_b, 0u);
    // The first word starts clear too: no leftover storage stands in it before a state message.
    set(obj, state_a, 0u);
    set(root_of(obj), oroot::type_id, TYPE_ID);
    id_table_insert(ctx, entry::owner_tinted_replica_table, obj, wobj::ROOT_PART);
}

void destroy(CpuContext& ctx, u32 obj) {
    install(obj);
    const u32 model = model_of(obj), root = root_of(obj);
    id_table_remove(ctx, entry::owner_tinted_replica_table, obj, wobj::ROOT_PART);
    gcall<entry::world_object_dtor>(ctx, obj, u32{entry::owner_tinted_replica_ctable});
    gcall<entry::model_object_dtor>(ctx, model, u32{entry::owner_tinted_replica_model_vtt});
    replicated_base_teardown(ctx, root);
}

void apply_state(CpuContext& ctx, u32 p, u32 obj, float time) {
    set(obj, state_b, get(p, tintmsg::state_b));
    set(obj, state_a, get(p, tintmsg::state_a));
    set(obj, owner_id, get(p, tintmsg::owner_id));
    gcall<entry::world_object_apply_state>(ctx, p, obj, POSE_MODE_MESSAGE, time);
}

// The owner's colour (white without one) with the top byte raised; the sum wraps.
void refresh_tint(CpuContext& ctx, u32 obj) {
    const u32 o = owner_replica_find(get(obj, owner_id));
    const u32 base = o != 0 ? get(o, ownrep::colour) : NO_OWNER_COLOUR;
    gcall<entry::model_object_set_tint>(ctx, model_of(obj), base + TINT_ADD, TINT_ON);
}

// The record comes from another machine: one shorter than 108 bytes is no record.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 1;
    if (get(m, netmsg::kind) != graph::MSG_STATE) return gcall<entry::world_object_handle_message>(ctx, obj, m);
    if (netmsg::payload_holds(m, tintmsg::size)) gcall<entry::owner_tinted_replica_apply_state>(ctx, get(m, netmsg::payload), obj, u2f(get(m, netmsg::time)));
    gcall<entry::owner_tinted_replica_refresh_tint>(ctx, obj);
    return 1;
}

// The creating message 109 carries the same record as a state message: the object takes it so.
u32 create(CpuContext& ctx, u32 m) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::owner_tinted_replica_ctor>(ctx, obj);
    if (m != 0) {
        set(root_of(obj), oroot::type_id, get(m, netmsg::flags));
        if (netmsg::payload_holds(m, tintmsg::size)) gcall<entry::owner_tinted_replica_apply_state>(ctx, get(m, netmsg::payload), obj, u2f(get(m, netmsg::time)));
        gcall<entry::owner_tinted_replica_refresh_tint>(ctx, obj);
    }
    return root_of(obj);
}
}  // namespace

// a0 storage: the complete object, its root and model parts first.
GUEST_ENTRY_RULE(owner_tinted_replica_ctor, call owner_tinted_replica_create 2, call owner_tinted_replica_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_ctor) { build(ctx, ctx.a0()); }
// a0 object: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::owner_tinted_replica_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object, a1 message or 0; v0 1 for no message and for a state message (its record applied
// when it is whole, the tint refreshed in either case), else what the world object answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 the creating message 109; v0 the new object's root.
GUEST_ENTRY_RULE(owner_tinted_replica_create, handed type_id_register4 a1 0x8037 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_create) { ctx.v0() = create(ctx, ctx.a0()); }
// a0 payload (108 bytes), a1 object, f12 the message's time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_tinted_replica_refresh_tint) { refresh_tint(ctx, ctx.a0()); }

// The file's statics: the colours, the registry-B record of type 0x8037 (no creator for message
// 108, a handler for message 109) and the live objects' table of 8 buckets.
GUEST_STATIC_INIT(owner_tinted_replica_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::owner_tinted_replica_table);
        return;
    }
    store_scaled_colours(entry::owner_tinted_replica_colours, entry::owner_tinted_replica_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::owner_tinted_replica_type_record}, u32{TYPE_ID},
                                    u32{entry::owner_tinted_replica_descriptor}, 0u, guest_entry_address(entry::owner_tinted_replica_create),
                                    0u);
    id_table_init(ctx, entry::owner_tinted_replica_table, graph::CLASS_TABLE_EXPONENT);
}

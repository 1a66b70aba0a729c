// The attached destructible (type 17, registry A): a physics destructible that also carries an
// attachment part. That part may pin the object to some other object with an offset, and it is
// the one that builds and sends the state and creation messages. Each operation lets the attachment part act first, then does what the
// physics destructible does. Construction, destructors, the frame step, messages, the removal
// it posts, the saved form and the file's statics with the registry-A record.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/physics_destructible.h"
#include "game/toolkit/entry_rule_form.h"

using namespace physd;

namespace {
u32 object_of(u32 obj) { return rsim_object_part(obj); }
u32 attach_of(u32 obj) { return obj + attach_at(); }

constexpr PhysdTables OWN_TABLES{entry::attached_destructible_ctable, entry::attached_destructible_sim_ctable,
                                 entry::attached_destructible_holder_ctable, entry::attached_destructible_body_ctable,
                                 &entry::attached_destructible_attach_ctable};

void build(CpuContext& ctx, u32 obj, u32 id) {
    physd_build_parts(ctx, obj, id, OWN_TABLES);
    gcall<entry::physics_destructible_base_ctor>(ctx, obj, u32{entry::attached_destructible_ctable});
    physd_install_tables(obj, entry::attached_destructible_ctable, true);
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (gcall<entry::dynamic_light_body_handle_message>(ctx, attach_of(obj), m) != 0) return 1;
    return gcall<entry::destructible_handle_message>(ctx, obj, m) != 0 ? 1u : 0u;
}

void write(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::dynamic_light_body_write>(ctx, attach_of(obj), s);
    gcall<entry::physics_destructible_write>(ctx, obj, s);
}

void read(CpuContext& ctx, u32 obj, u32 s) {
    // The version word is read past, not looked at.
    stream_word(ctx, s);
    gcall<entry::dynamic_light_body_read>(ctx, attach_of(obj), s);
    gcall<entry::physics_destructible_read>(ctx, obj, s);
}
}  // namespace

// a0 id (999: a new one): the registry's create function; v0 the new object's game object.
GUEST_ENTRY_RULE(attached_destructible_create, handed type_id_register3 a1 0x11 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, attached_object_size());
    gcall<entry::attached_destructible_ctor>(ctx, obj, id);
    ctx.v0() = object_of(obj);
}
// a0 storage, a1 id: the complete object of type 17, its body off.
GUEST_ENTRY_RULE(attached_destructible_ctor, call attached_destructible_create 2, call attached_destructible_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_ctor) { build(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_dtor) { physd_destroy(ctx, ctx.a0(), OWN_TABLES); }
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_delete) {
    const u32 obj = ctx.a0();
    physd_destroy(ctx, obj, OWN_TABLES);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the attachment first (it may move the object), then the logic-side root's step.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_update) {
    const u32 obj = ctx.a0();
    gcall<entry::dynamic_light_body_follow_target>(ctx, attach_of(obj));
    gcall<entry::replicated_update_base>(ctx, obj);
}
// a0 object, a1 message or 0; v0 1 when the attachment part or the destructible took it.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the game object's removal, posted to every machine.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_post_msg2) { gcall<entry::object_msg2_apply_and_post>(ctx, object_of(ctx.a0())); }
// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_write) { write(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_read) { read(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the state (124 bytes) to every machine, through the attachment part.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_send_state) { gcall<entry::dynamic_light_body_send_state>(ctx, attach_of(ctx.a0())); }
// a0 object, a1 receiver, a2 flag byte (non-zero: the message's flag bit 0): the creation message
// (260 bytes) to that one, through the attachment part.
GUEST_FUNCTION_ENTRY_UNKNOWN(attached_destructible_send_create) {
    gcall<entry::dynamic_light_body_send_create>(ctx, attach_of(ctx.a0()), ctx.a1(), ctx.a2());
}

// The file's statics: the colours and the registry-A record of type 17, whose schema is the
// attachment part's.
GUEST_STATIC_INIT(attached_destructible_statics) {
    if (!construct) return;
    store_scaled_colours(entry::attached_destructible_colours, entry::physics_destructible_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::attached_destructible_type_record}, ATTACHED_TYPE_ID,
                                    u32{entry::attached_destructible_datum}, guest_entry_address(entry::attached_destructible_create),
                                    guest_entry_address(entry::dynamic_light_body_schema_create));
}

// What another machine holds for an attached destructible (type 17, registry B): the physics
// destructible's receiving class plus an attachment part that places the model relative to the
// object it hangs on. Created from the creation message (kind 109) alone; its constructor and
// destructors, its messages, its late step and the file's statics with the registry-B record.
#include "game/engine/engine.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/physics_destructible.h"
#include "game/toolkit/entry_rule_form.h"

using namespace pdproxy;

namespace {
constexpr u16 MSG_STATE = 108, MSG_CREATE = 109;

u32 attach_of(u32 obj) { return obj + pd_proxy_attach_at(); }

constexpr PdproxyTables OWN_TABLES{entry::adp_ctable, entry::adp_model_vtt, entry::adp_state_vtt, entry::adp_light_vtt, &entry::adp_attach_ctable};

void build(CpuContext& ctx, u32 obj) {
    pdproxy_build(ctx, obj, OWN_TABLES);
    wr32(attach_of(obj), rd32(entry::adp_attach_ctable));
    set(wobj::root_of(obj), oroot::type_id, ATTACHED_TYPE_ID);
}

void destroy(CpuContext& ctx, u32 obj) { pdproxy_destroy(ctx, obj, OWN_TABLES); }

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    const u16 kind = m != 0 ? get(m, netmsg::kind) : u16{0};
    if (kind == MSG_STATE || kind == MSG_CREATE) {
        // The record comes from another machine: its word is taken only when it is there.
        if (netmsg::payload_holds(m, STATE_WORD_NEEDS)) set(obj, wobj::sim_flags, rd32(get(m, netmsg::payload) + STATE_WORD_AT));
        return gcall<entry::dynamic_light_replica_handle_message>(ctx, attach_of(obj), m);
    }
    if (gcall<entry::dynamic_light_replica_handle_message>(ctx, attach_of(obj), m) != 0) return 1;
    return gcall<entry::pd_proxy_handle_message>(ctx, obj, m);
}
}  // namespace

// a0 the creation message; v0 the new object's root.
GUEST_ENTRY_RULE(adp_create, handed type_id_register4 a1 0x11 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(adp_create) {
    ctx.v0() = pdproxy_create(ctx, adp_object_size(), [](CpuContext& c, u32 o) { gcall<entry::adp_ctor>(c, o); }, ctx.a0(), ATTACHED_TYPE_ID);
}
// a0 storage: the complete object of type 17.
GUEST_ENTRY_RULE(adp_ctor, call adp_create 2, call adp_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(adp_ctor) { build(ctx, ctx.a0()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(adp_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(adp_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::adp_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 message or 0; v0 1 when taken. State and creation records set the state word
// first, whatever the attachment part answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(adp_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the attachment places the model, then the physics destructible's late step.
GUEST_FUNCTION_ENTRY_UNKNOWN(adp_flush_pending) {
    const u32 obj = ctx.a0();
    gcall<entry::dynamic_light_replica_update>(ctx, attach_of(obj));
    gcall<entry::pd_proxy_flush_pending>(ctx, obj);
}

// The file's statics: the colours and the registry-B record of type 17 (a creator for kind 109
// only: a state record for an unknown object creates nothing).
GUEST_STATIC_INIT(adp_statics) {
    if (!construct) return;
    store_scaled_colours(entry::adp_colours, entry::destructible_visual_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::adp_type_record}, u32{ATTACHED_TYPE_ID}, u32{entry::adp_datum}, 0u,
                                    guest_entry_address(entry::adp_create), 0u);
}

// What another machine holds for a physics destructible (type 9, registry B): a posed world object
// whose pose receiver also keeps the object's marker and effect element while its model has
// health. Created from the first state message; its complete and base constructors, its
// destructors, its messages, the late step that lets a dead object's marker go, and the file's
// statics with the registry-B record.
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
constexpr PdproxyTables OWN_TABLES{entry::pd_proxy_ctable, entry::pd_proxy_model_vtt, entry::pd_proxy_state_vtt, entry::pd_proxy_light_vtt,
                                   nullptr};

void build(CpuContext& ctx, u32 obj) { pdproxy_build(ctx, obj, OWN_TABLES); }
void destroy(CpuContext& ctx, u32 obj) { pdproxy_destroy(ctx, obj, OWN_TABLES); }

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (gcall<entry::light_replica_handle_message>(ctx, obj + RECEIVER_AT, m) != 0) return 1;
    return gcall<entry::posed_object_handle_message>(ctx, obj, m);
}

void flush_pending(CpuContext& ctx, u32 obj) {
    gcall<entry::light_replica_release_if_dark>(ctx, obj + RECEIVER_AT);
    // The model object's own flush step does nothing for this class.
    gcall<entry::world_object_flush_flag80>(ctx, obj);
}
}  // namespace

void pdproxy_build(CpuContext& ctx, u32 obj, const PdproxyTables& t) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{t.model_vtt});
    gcall<entry::state_replica_base_ctor>(ctx, obj + RECEIVER_AT, u32{t.state_vtt});
    gcall<entry::light_replica_base_ctor>(ctx, obj + RECEIVER_AT, u32{t.light_vtt});
    if (t.attach) gcall<entry::dynamic_light_replica_base_ctor>(ctx, obj + pd_proxy_attach_at(), u32{*t.attach});
    gcall<entry::pd_proxy_base_ctor>(ctx, obj, u32{t.ctab});
}

void pdproxy_destroy(CpuContext& ctx, u32 obj, const PdproxyTables& t) {
    const u32 model = wobj::model_of(obj), root = wobj::root_of(obj);
    gcall<entry::posed_object_dtor>(ctx, obj, u32{t.ctab});
    if (t.attach) gcall<entry::dynamic_light_replica_base_dtor>(ctx, obj + pd_proxy_attach_at(), u32{*t.attach});
    gcall<entry::light_replica_base_dtor>(ctx, obj + RECEIVER_AT, u32{t.light_vtt});
    gcall<entry::model_object_dtor>(ctx, model, u32{t.model_vtt});
    gcall<entry::object_base_dtor>(ctx, root);
}

u32 pdproxy_create(CpuContext& ctx, u32 size, void (*build_fn)(CpuContext&, u32), u32 m, u16 type) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, size);
    build_fn(ctx, obj);
    const u32 t = m != 0 ? u32{get(m, netmsg::flags)} : u32{type};
    gcall_virtual(ctx, obj, wobj::vslot::init_from_message, m, t);
    return wobj::root_of(obj);
}

// a0 the first state message; v0 the new object's root.
GUEST_ENTRY_RULE(pd_proxy_create, handed type_id_register4 a1 0x9 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_create) {
    ctx.v0() = pdproxy_create(ctx, pd_proxy_object_size(), [](CpuContext& c, u32 o) { gcall<entry::pd_proxy_ctor>(c, o); }, ctx.a0(), TYPE_ID);
}
// a0 storage: the complete object, in the posed objects' table.
GUEST_ENTRY_RULE(pd_proxy_ctor, call pd_proxy_create 2, call pd_proxy_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_ctor) { build(ctx, ctx.a0()); }
// a0 object, a1 construction table (the posed object's seven words): the derived classes'
// constructor of this part; they build the virtual bases first.
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_base_ctor) { gcall<entry::posed_object_ctor>(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::pd_proxy_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 message or 0; v0 1 when taken: the marker-keeping receiver first, then the posed
// object.
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the late step.
GUEST_FUNCTION_ENTRY_UNKNOWN(pd_proxy_flush_pending) { flush_pending(ctx, ctx.a0()); }

// The file's statics: the colours and the registry-B record of type 9 (a creator for kind 108
// only). No table of its own.
GUEST_STATIC_INIT(pd_proxy_statics) {
    if (!construct) return;
    store_scaled_colours(entry::pd_proxy_colours, entry::destructible_visual_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::pd_proxy_type_record}, u32{TYPE_ID}, u32{entry::pd_proxy_datum},
                                    guest_entry_address(entry::pd_proxy_create), 0u, 0u);
}

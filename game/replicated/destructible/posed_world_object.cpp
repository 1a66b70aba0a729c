// The posed world object's base: the constructor and destructor its subclasses run, which keep
// it in the posed objects' table, and the message handler they fall back to.
#include "game/gameobjects/model/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/posed_world_object.h"

namespace {
constexpr u16 MSG_STATE = 108, MSG_CREATE = 109;

void install_tables(u32 obj, u32 ctab) {
    set(obj, wobj::vtable, rd32(ctab + 4 * posed::CTAB_OWN));
    set(wobj::model_of(obj), mobj::vtable, rd32(ctab + 4 * posed::CTAB_MODEL));
    set(wobj::root_of(obj), oroot::vtable, rd32(ctab + 4 * posed::CTAB_ROOT));
    wr32(posed_receiver_of(obj), rd32(ctab + 4 * posed::CTAB_RECEIVER));
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    switch (get(m, netmsg::kind)) {
    case MSG_CREATE:
        // A creation record is applied as a state record.
        set(m, netmsg::kind, MSG_STATE);
        return gcall<entry::world_object_handle_message>(ctx, obj, m);
    case MSG_STATE: return gcall<entry::world_object_handle_message>(ctx, obj, m);
    default:
        if (gcall<entry::state_replica_handle_message>(ctx, posed_receiver_of(obj), m) != 0) return 1;
        return gcall<entry::world_object_handle_message>(ctx, obj, m) != 0 ? 1u : 0u;
    }
}
}  // namespace

// a0 object, a1 construction table (seven words): the virtual bases are built. The object joins
// the posed objects' table unless its id is held there or it is on its way out.
GUEST_FUNCTION_ENTRY_UNKNOWN(posed_object_ctor) {
    const u32 obj = ctx.a0(), ctab = ctx.a1();
    gcall<entry::world_object_ctor>(ctx, obj, ctab + 4 * posed::CTAB_WORLD);
    install_tables(obj, ctab);
    set(wobj::root_of(obj), oroot::type_id, posed::TYPE_ID);
    id_table_insert(ctx, entry::posed_world_object_table, obj, wobj::ROOT_PART);
}

// a0 object, a1 construction table: the virtual bases stay for the complete destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(posed_object_dtor) {
    const u32 obj = ctx.a0(), ctab = ctx.a1();
    install_tables(obj, ctab);
    id_table_remove(ctx, entry::posed_world_object_table, obj, wobj::ROOT_PART);
    gcall<entry::world_object_dtor>(ctx, obj, ctab + 4 * posed::CTAB_WORLD);
}

// a0 object, a1 message or 0; v0 1 when taken. Kind 109 leaves with kind 108.
GUEST_FUNCTION_ENTRY_UNKNOWN(posed_object_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

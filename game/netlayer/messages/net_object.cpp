// NetObject: the base of game objects that other machines address by id. It takes an id from the
// layer's allocation, files itself in the layer's object table (where routing's deliveries find
// it) and may announce its id to the host. Its ObjectRoot is a virtual base. Also the table's own
// instances of the id-table operations (the shared-root flavour: the key is the root's id).
#include "game/objects/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr Flavour ROOT = Flavour::shared;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 VTT_OBJECT = 0, VTT_ROOT = 4;
constexpr u32 ROOT_OFFSET = 4;     // where a complete NetObject keeps its root

// Table pointers from a VTT: the object's own, then its root's.
void tables_from(u32 obj, u32 vtt) {
    set(obj, sroot::vtable, rd32(vtt + VTT_OBJECT));
    set(object_root_of(obj, ROOT), oroot::vtable, rd32(vtt + VTT_ROOT));
}

// The complete object's tables and its removal from the table; the root stays for its destructor.
u32 complete_dtor_part(CpuContext& ctx, u32 obj) {
    set(obj, sroot::vtable, entry::net_object_vtable);
    const u32 root = obj + ROOT_OFFSET;
    set(root, oroot::vtable, entry::net_object_root_vtable);
    gcall<entry::id_table_remove_netobj>(ctx, entry::net_replicated_objects, obj);
    return root;
}
}  // namespace

// ---- The table's instances ---------------------------------------------------------------------

// a0 table, a1 size exponent: an empty table of 1 << a1 buckets.
GUEST_FUNCTION_DIRECT(id_table_init_netobj) { id_table_init(ctx, ctx.a0(), ctx.a1()); }

// a0 table, a1 id, a2 low byte: pass over objects on their way out. v0 = the match, or 0.
GUEST_FUNCTION_DIRECT(id_table_find_vbase12) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, ROOT); }

// a0 table, a1 object: v0 = 1 when its node went (or was marked during a walk), 0 when absent.
GUEST_FUNCTION_DIRECT(id_table_remove_netobj) {
    const u32 table = ctx.a0(), obj = ctx.a1();
    ctx.v0() = obj != 0 && id_table_remove(ctx, table, obj, ROOT) ? 1u : 0u;
}

// ---- NetObject -----------------------------------------------------------------------------------

// a0 object, a1 VTT, a2 requested id (999: the next local id), a3 low byte: announce it.
GUEST_FUNCTION_DIRECT(net_object_construct) {
    const u32 obj = ctx.a0(), vtt = ctx.a1(), requested = ctx.a2();
    const bool announce = (ctx.a3() & 0xFFu) != 0;
    tables_from(obj, vtt);
    const u32 root = object_root_of(obj, ROOT);
    const u32 id = gcall<entry::net_id_allocate>(ctx, 0u, requested);
    set(root, oroot::id, id);
    const u32 table = entry::net_replicated_objects;
    const bool taken = id != OBJECT_ID_NONE && gcall<entry::id_table_find_vbase12>(ctx, table, id, 0u) != 0;
    if (!taken && (get(root, oroot::flags) & oroot::REMOVING) == 0) id_table_push(ctx, table, obj, id);
    if (announce) gcall<entry::net_object_announce>(ctx, obj);
}

// a0 object: its id goes to the host in a reliable kind-114 message.
GUEST_FUNCTION_DIRECT(net_object_announce) {
    const u32 obj = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, netmsg::KIND_ID_ANNOUNCE, 4u, 0u, 0u);
    if (m == 0) return;
    wr32(get(m, netmsg::payload), root_id(obj, ROOT));
    set(m, netmsg::route, netmsg::ROUTE_HOST);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 object, a1 VTT: what a derived class's destructor runs.
GUEST_FUNCTION_DIRECT(net_object_base_dtor) {
    const u32 obj = ctx.a0();
    tables_from(obj, ctx.a1());
    gcall<entry::id_table_remove_netobj>(ctx, entry::net_replicated_objects, obj);
}

// a0 complete object.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_object_dtor) { gcall<entry::object_base_dtor>(ctx, complete_dtor_part(ctx, ctx.a0())); }

// a0 complete object: destroyed, then freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_object_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_dtor>(ctx, complete_dtor_part(ctx, obj));
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The two thunks reached through the root's table: a0 is the root; the object lies the stored
// offset before it.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_object_dtor_thunk) {
    const u32 root = ctx.a0();
    gcall<entry::net_object_dtor>(ctx, root + rd32(get(root, oroot::vtable) - 12));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(net_object_delete_thunk) {
    const u32 root = ctx.a0();
    gcall<entry::net_object_delete>(ctx, root + rd32(get(root, oroot::vtable) - 12));
}

// The object table lives for the whole run.
GUEST_STATIC_INIT(net_object_file_init) {
    const u32 table = entry::net_replicated_objects;
    if (construct) gcall<entry::id_table_init_netobj>(ctx, table, TABLE_EXPONENT);
    else id_table_destroy(ctx, table);
}

// Entering and leaving the object manager's sets: game-object registration, the disabled set,
// the update set, and the base constructors and destructor of shared-root objects.
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr Flavour G = Flavour::game;
constexpr Flavour S = Flavour::shared;

// Registration in an all-objects list, done inline by the game without the insert call.
void list_register(CpuContext& ctx, u32 lists, u32 obj, Flavour f) {
    ObjectLock lock(ctx);
    keyed_lists_merge_pending(ctx, lists, f);
    if (keyed_lists_find(ctx, lists, root_id(obj, f), false, f) != 0 || root_removing(obj, f)) return;
    const u32 e = gcall<entry::pool_b_alloc>(ctx);
    set(e, kentry::object, obj);
    set(e, kentry::next, get(lists, klists::pending));
    set(e, kentry::deleted, 0);
    set(lists, klists::pending, e);
}

void virtual_ctor_common(u32 obj, u32 table) {
    set(obj, sroot::vtable, rd32(table));
    set(object_root_of(obj, S), oroot::vtable, rd32(table + 4));
    set(obj, sroot::flags, get(obj, sroot::flags) & ~1u);
}

void shared_leave(CpuContext& ctx, u32 obj) {
    gcall<entry::shared_object_unregister>(ctx, obj);
    keyed_lists_erase(ctx, entry::update_objects, obj, S);
    const u32 id = root_id(obj, S);
    gcall<entry::net_id_release>(ctx, id);
    if (entry::net_session_networked.get() != 0) gcall<entry::removed_id_record>(ctx, id);
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(object_register) {
    const u32 obj = ctx.a0();
    id_table_insert(ctx, entry::game_objects_by_id, obj, G);
    list_register(ctx, entry::game_objects, obj, G);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(object_unregister) {
    const u32 obj = ctx.a0();
    id_table_remove(ctx, entry::game_objects_by_id, obj, G);
    keyed_lists_erase(ctx, entry::game_objects, obj, G);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_disabled_add) { keyed_lists_insert(ctx, entry::disabled_objects, ctx.a0(), G); }
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_disabled_remove) { keyed_lists_erase(ctx, entry::disabled_objects, ctx.a0(), G); }
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_is_disabled) {
    ctx.v0() = keyed_lists_find(ctx, entry::disabled_objects, get(ctx.a0(), oroot::id), true, G) != 0 ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_add) { keyed_lists_insert(ctx, entry::update_objects, ctx.a0(), S); }
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_remove) { keyed_lists_erase(ctx, entry::update_objects, ctx.a0(), S); }

GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_add_flagged) {
    const u32 obj = ctx.a0();
    if (get(obj, sroot::flags) & 1u) keyed_lists_insert(ctx, entry::update_objects, obj, S);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_remove_flagged) {
    const u32 obj = ctx.a0();
    const u32 w = get(obj, sroot::flags);
    if (keyed_lists_find(ctx, entry::update_objects, root_id(obj, S), true, S) != 0) {
        keyed_lists_erase(ctx, entry::update_objects, obj, S);
        set(obj, sroot::flags, w | 1u);
    } else {
        set(obj, sroot::flags, w & ~1u);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_take_creating_id) {
    const u32 r = ctx.a0();
    if (get(r, oroot::id) != OBJECT_ID_NONE) return;
    set(r, oroot::id, entry::creating_object_id.get());
    entry::creating_object_id.set(OBJECT_ID_NONE);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(shared_object_register) {
    const u32 obj = ctx.a0();
    const u32 id = root_id(obj, S);
    const bool present = id != OBJECT_ID_NONE && id_table_find(entry::shared_objects_by_id, id, false, S) != 0;
    if (!present && !root_removing(obj, S)) id_table_push(ctx, entry::shared_objects_by_id, obj, id);
    list_register(ctx, entry::shared_objects, obj, S);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(shared_object_unregister) {
    const u32 obj = ctx.a0();
    id_table_remove(ctx, entry::shared_objects_by_id, obj, S);
    keyed_lists_erase(ctx, entry::shared_objects, obj, S);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_virtual_ctor) {
    const u32 obj = ctx.a0();
    virtual_ctor_common(obj, ctx.a1());
    const u32 root = object_root_of(obj, S);
    gcall<entry::object_take_creating_id>(ctx, root);
    gcall<entry::shared_object_register>(ctx, obj);
    set(root, oroot::flags, get(root, oroot::flags) | oroot::STATE_ON | oroot::STATE_INIT);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_virtual_ctor_id) {
    const u32 obj = ctx.a0();
    const u32 id = ctx.a2();
    virtual_ctor_common(obj, ctx.a1());
    const u32 root = object_root_of(obj, S);
    set(root, oroot::id, id);
    gcall<entry::shared_object_register>(ctx, obj);
    set(root, oroot::flags, get(root, oroot::flags) | oroot::STATE_ON | oroot::STATE_INIT);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_virtual_dtor) {
    const u32 obj = ctx.a0();
    const u32 table = ctx.a1();
    set(obj, sroot::vtable, rd32(table));
    set(object_root_of(obj, S), oroot::vtable, rd32(table + 4));
    shared_leave(ctx, obj);
}

GUEST_FUNCTION(shared_object_remove, 0x0889B25C) {
    const u32 root = object_root_of(ctx.a0(), S);
    gcall<entry::object_destroy_later>(ctx, root);
    if (entry::net_session_networked.get() != 0) gcall<entry::removed_id_record>(ctx, get(root, oroot::id));
}

// Entering and leaving the object manager's sets: game-object registration, the disabled set,
// the update set, taking a game object out of play and back, the base constructors and
// destructors of shared-root objects, and the file's static set-up of the containers.
#include <initializer_list>
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// What the virtual constructor and destructor are handed: the object's class table and its
// shared root's.
namespace ctor_tables {
constexpr Field<u32, 0> own;
constexpr Field<u32, 4> shared_root;
}  // namespace ctor_tables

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
    set(obj, sroot::vtable, get(table, ctor_tables::own));
    set(object_root_of(obj, S), oroot::vtable, get(table, ctor_tables::shared_root));
    set(obj, sroot::flags, get(obj, sroot::flags) & ~1u);
}

constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets in each all-objects id table

// Membership bits of a game object that is out of play.
constexpr u32 WAS_DISABLED = 1u << 0;
constexpr u32 WAS_SCHEDULED = 1u << 1;
constexpr u32 WAS_UNMARKED = 1u << 2;

void membership_put(u32 obj, u32 bit, bool on) {
    const u32 w = get(obj, gobj::membership);
    set(obj, gobj::membership, on ? w | bit : w & ~bit);
}

void shared_leave(CpuContext& ctx, u32 obj) {
    gcall<entry::shared_object_unregister>(ctx, obj);
    keyed_lists_erase(ctx, entry::update_objects, obj, S);
    const u32 id = root_id(obj, S);
    gcall<entry::net_id_release>(ctx, id);
    if (entry::net_session_networked.get() != 0) gcall<entry::removed_id_record>(ctx, id);
}
}  // namespace

GUEST_ENTRY_RULE(object_register, call object_base_ctor 3, call object_base_ctor -3)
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
GUEST_ENTRY_RULE(objmgr_disabled_add, call object_base_ctor 5, call object_base_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_disabled_add) { keyed_lists_insert(ctx, entry::disabled_objects, ctx.a0(), G); }
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_disabled_remove) { keyed_lists_erase(ctx, entry::disabled_objects, ctx.a0(), G); }
GUEST_ENTRY_RULE(objmgr_is_disabled, call object_sets_save_and_leave 1, call object_sets_save_and_leave -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_is_disabled) {
    ctx.v0() = keyed_lists_find(ctx, entry::disabled_objects, get(ctx.a0(), oroot::id), true, G) != 0 ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_add) { keyed_lists_insert(ctx, entry::update_objects, ctx.a0(), S); }
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_remove) { keyed_lists_erase(ctx, entry::update_objects, ctx.a0(), S); }

GUEST_ENTRY_RULE(objmgr_update_set_add_flagged, call player_replica_enable 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_set_add_flagged) {
    const u32 obj = ctx.a0();
    if (get(obj, sroot::flags) & 1u) keyed_lists_insert(ctx, entry::update_objects, obj, S);
}

GUEST_ENTRY_RULE(objmgr_update_set_remove_flagged, call player_replica_disable 1)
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

GUEST_ENTRY_RULE(object_take_creating_id, call object_virtual_ctor 1, call object_virtual_ctor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_take_creating_id) {
    const u32 r = ctx.a0();
    if (get(r, oroot::id) != OBJECT_ID_NONE) return;
    set(r, oroot::id, entry::creating_object_id.get());
    entry::creating_object_id.set(OBJECT_ID_NONE);
}

GUEST_ENTRY_RULE(shared_object_register, call object_virtual_ctor 2, call object_virtual_ctor -1)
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

GUEST_ENTRY_RULE(object_virtual_ctor, call placed_object_ctor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_virtual_ctor) {
    const u32 obj = ctx.a0();
    virtual_ctor_common(obj, ctx.a1());
    const u32 root = object_root_of(obj, S);
    gcall<entry::object_take_creating_id>(ctx, root);
    gcall<entry::shared_object_register>(ctx, obj);
    set(root, oroot::flags, get(root, oroot::flags) | oroot::STATE_ON | oroot::STATE_INIT);
}

GUEST_ENTRY_RULE(object_virtual_ctor_id, call environment_replica_ctor 2, call environment_replica_ctor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_virtual_ctor_id) {
    const u32 obj = ctx.a0();
    const u32 id = ctx.a2();
    virtual_ctor_common(obj, ctx.a1());
    const u32 root = object_root_of(obj, S);
    set(root, oroot::id, id);
    gcall<entry::shared_object_register>(ctx, obj);
    set(root, oroot::flags, get(root, oroot::flags) | oroot::STATE_ON | oroot::STATE_INIT);
}

GUEST_ENTRY_RULE(object_virtual_dtor, call placed_object_dtor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_virtual_dtor) {
    const u32 obj = ctx.a0();
    const u32 table = ctx.a1();
    set(obj, sroot::vtable, get(table, ctor_tables::own));
    set(object_root_of(obj, S), oroot::vtable, get(table, ctor_tables::shared_root));
    shared_leave(ctx, obj);
}

GUEST_FUNCTION(shared_object_remove, 0x0889B25C) {
    const u32 root = object_root_of(ctx.a0(), S);
    gcall<entry::object_destroy_later>(ctx, root);
    if (entry::net_session_networked.get() != 0) gcall<entry::removed_id_record>(ctx, get(root, oroot::id));
}

GUEST_ENTRY_RULE(objmgr_in_schedule, call object_sets_save_and_leave 3, call object_sets_save_and_leave -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_in_schedule) {
    const u32 obj = ctx.a0();
    const u32 id = get(obj, oroot::id);
    if (id_table_find(entry::session_sync_objects, id, true, G) != 0) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::idset32_find>(ctx, entry::replication_schedule, id) != 0 ? 1u : 0u;
}

// Takes a game object out of play, remembering in its membership word whether it was disabled
// and how it stood in the replication schedule.
GUEST_ENTRY_RULE(object_sets_save_and_leave, call element_set_disable 1, call element_set_disable -2, calls * object_set_enabled * * objmgr_idset_erase)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_sets_save_and_leave) {
    const u32 obj = ctx.a0();
    const bool disabled = gcall<entry::objmgr_is_disabled>(ctx, obj) != 0;
    if (disabled) gcall<entry::object_set_enabled>(ctx, obj, 1u);
    membership_put(obj, WAS_DISABLED, disabled);
    if (gcall<entry::objmgr_in_schedule>(ctx, obj) == 0) {
        membership_put(obj, WAS_SCHEDULED, false);
        return;
    }
    membership_put(obj, WAS_SCHEDULED, true);
    const i32 mark = (i32)gcall<entry::idset32_mark_of>(ctx, entry::replication_schedule, get(obj, oroot::id));
    membership_put(obj, WAS_UNMARKED, mark == 0);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}

// Puts a game object back where its membership word says it was; the word is kept.
GUEST_ENTRY_RULE(object_sets_restore, call element_set_enable 1, call element_set_enable -2, calls object_set_enabled *)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_sets_restore) {
    const u32 obj = ctx.a0();
    const u32 w = get(obj, gobj::membership);
    if (w & WAS_DISABLED) gcall<entry::object_set_enabled>(ctx, obj, 0u);
    if (w & WAS_SCHEDULED) {
        const u32 unmarked = (get(obj, gobj::membership) & WAS_UNMARKED) != 0 ? 1u : 0u;
        gcall<entry::idset32_add>(ctx, entry::replication_schedule, obj, unmarked);
    }
}

// Destructor of a shared-root object that is itself the complete object: it leaves the sets,
// then its root is taken down in place. The sets find the root through the table the object
// holds on entry, so they are left before the class's own tables go in; the sets never call
// the object, so nothing can tell the two orders apart.
GUEST_FUNCTION_ENTRY_UNKNOWN(shared_object_dtor) {
    const u32 obj = ctx.a0();
    const u32 root = object_root_of(obj, S);
    shared_leave(ctx, obj);
    set(obj, sroot::vtable, entry::shared_root_vtable);
    set(root, oroot::vtable, entry::shared_root_root_vtable);
    set(root, SHARED_ROOT_SUB_VTABLE, entry::replicated_sub_base_vtable);
    set(root, oroot::vtable, entry::replicated_object_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(shared_object_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::shared_object_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The two tables the destructor stores while the object is torn down; nothing calls through them
// afterwards. The object's own table lists the class's own operations in an order of its own,
// which is not known; the root's table keeps the root's order, so its first word is the
// destructor, the class's own, entered through the root.
GUEST_TABLE_SLOT_UNKNOWN(shared_root_vtable, 0x00)
GUEST_TABLE_SLOT(shared_root_root_vtable, 0x00, shared_object_dtor_via_root)

// Small routines of this file reached only through tables of the image.
GUEST_FUNCTION_ENTRY_UNKNOWN(objsets_noop) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(objsets_zero) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(idset32_get) { ctx.v0() = entry::replication_schedule; }
GUEST_FUNCTION_ENTRY_UNKNOWN(session_sync_objects_get) { ctx.v0() = entry::session_sync_objects; }

// The object-set file's statics: both all-objects id tables with 32 buckets, the four keyed
// lists empty, and the file's colour copies. At exit both id tables are freed.
GUEST_STATIC_INIT(objsets_static_init_fini) {
    if (construct) {
        id_table_init(ctx, entry::game_objects_by_id, TABLE_EXPONENT);
        id_table_init(ctx, entry::shared_objects_by_id, TABLE_EXPONENT);
        for (u32 lists : {entry::game_objects, entry::disabled_objects, entry::shared_objects, entry::update_objects}) {
            set(lists, klists::groups, 0u);
            set(lists, klists::pending, 0u);
            set(lists, klists::walks, 0u);
        }
        store_scaled_colours(entry::objsets_colours, entry::objsets_colour_scale);
        return;
    }
    id_table_destroy(ctx, entry::shared_objects_by_id);
    id_table_destroy(ctx, entry::game_objects_by_id);
}

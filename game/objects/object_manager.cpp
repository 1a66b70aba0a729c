// The object manager: object ids, the per-frame update walk, deletion deferred through a
// 16-slot queue (swept in full after an overflow), clearing and resetting all objects, the
// level-start passes, and the file's static set-up of the tables it owns.
#include <algorithm>
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Objects pass through here by number and by mark: creation hands out rising ids, a frame runs
// timed events, then updates, then deletions, and a full clear marks everything before it destroys
// anything. Deletion rests on two shared records, the queue and the removing flag in each object.
// When the queue overflows, the flags alone decide what goes. Shared lists give addresses that are
// turned into a root before flags are touched, while game objects are used as listed.
constexpr u32 DELETE_QUEUE_SLOTS = 16;
constexpr Flavour G = Flavour::game;
constexpr Flavour S = Flavour::shared;

u32 queue_slot(u32 i) { return entry::delete_queue + 4 * i; }

void destroy(CpuContext& ctx, u32 obj) { gcall_virtual(ctx, obj, VT_DESTROY); }

constexpr u32 SESSION_SYNC_EXPONENT = 5;
constexpr u32 REMOVED_ID_EXPONENT = 5;

// Does not mask its index, so callers stay below REMOVED_ID_BANK_COUNT.
u32 removed_id_bank(u32 i) { return entry::removed_id_banks + idtab::record_size * i; }

// The spatial index is rebuilt from scratch at its next use once its stamps are zero.
void spatial_stamps_clear() {
    const u32 idx = entry::object_spatial_index;
    set(idx, ospatial::build_stamp, 0u);
    set(idx, ospatial::frame_stamp, 0u);
    set(idx, ospatial::refit_count, 0u);
}
}  // namespace

// Only the id counters and the index stamps are set here. The tables and the index's buffer fields
// get their first values in objmgr_static_init_fini.
GUEST_FUNCTION(objmgr_init, 0x0889D380) {
    entry::next_object_id.set(OBJECT_ID_FIRST);
    entry::creating_object_id.set(OBJECT_ID_NONE);
    spatial_stamps_clear();
}

GUEST_ENTRY_RULE(object_id_next, call object_assign_new_id 1, call object_assign_new_id -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_id_next) {
    // The old value is handed out and the counter moves on, so the first id after objmgr_init is
    // OBJECT_ID_FIRST itself.
    const u32 id = entry::next_object_id.get();
    entry::next_object_id.set(id + 1);
    ctx.v0() = id;
}
GUEST_ENTRY_RULE(object_assign_new_id, call object_base_ctor 2, call object_base_ctor -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_assign_new_id) {
    const u32 obj = ctx.a0();
    set(obj, oroot::id, gcall<entry::object_id_next>(ctx));
}
GUEST_ENTRY_RULE(object_id_reserve, call session_ids_reserve 1, call session_ids_reserve -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_id_reserve) {
    const u32 id = ctx.a0();
    // Keeps the counter above an id that was chosen elsewhere, and never moves it back. With the
    // counter at 10, reserving 12 makes the next id 13, while reserving 7 leaves it at 10.
    if (id >= entry::next_object_id.get()) entry::next_object_id.set(id + 1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(delete_queue_add) {
    const u32 n = entry::delete_queue_count.get();
    // The object is not stored when all 16 slots are taken. The flag makes the next delete pass
    // look through all objects instead, which finds it only if its removing flag is set.
    if (n >= DELETE_QUEUE_SLOTS) {
        entry::delete_queue_overflow.set(1);
        return;
    }
    wr32(queue_slot(n), ctx.a0());
    entry::delete_queue_count.set(n + 1);
}

GUEST_ENTRY_RULE(object_list_remove, call object_base_dtor 1, call object_base_dtor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_list_remove) {
    const u32 obj = ctx.a0();
    // Nothing needs taking out in these two cases: a running pass lowers the count before it
    // destroys an entry, and after an overflow the sweep never reads the slots.
    if (entry::delete_pass_running.get() != 0 || entry::delete_queue_overflow.get() != 0) return;
    // The count is a global; keep the search inside the queue's 16 slots.
    const u32 n = std::min(entry::delete_queue_count.get(), DELETE_QUEUE_SLOTS);
    for (u32 i = 0; i < n; ++i) {
        if (rd32(queue_slot(i)) != obj) continue;
        entry::delete_queue_count.set(n - 1);
        // The last entry fills the hole, so the queue's order is not kept. With four entries and a
        // match in slot 1, the count becomes 3 and slot 1 takes what slot 3 held. If the match is
        // the last entry, it is copied onto itself and simply falls outside the count.
        wr32(queue_slot(i), rd32(queue_slot(n - 1)));
        return;
    }
}

GUEST_ENTRY_RULE(objmgr_delete_pass, call objmgr_frame_finish 1, call objmgr_frame_finish -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_delete_pass) {
    // Tells object_list_remove to leave the queue alone while destructors run from this pass.
    entry::delete_pass_running.set(1);
    if (entry::delete_queue_overflow.get() != 0) {
        // Cleared before the walks, so an overflow raised by a destructor during them is still set
        // for the next pass.
        entry::delete_queue_overflow.set(0);
        keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) {
            if (root_removing(obj, G)) destroy(ctx, obj);
        });
        keyed_lists_walk(ctx, entry::shared_objects, S, [&](u32 obj) {
            if (root_removing(obj, S)) destroy(ctx, obj);
        });
        // The slots are dropped unread, because the sweep may already have destroyed the objects
        // they name.
        entry::delete_queue_count.set(0);
    } else {
        LoopBound bound("object delete queue", 0x400000);
        while (entry::delete_queue_count.get() != 0) {
            bound.step();
            // Entries are taken from the end: with a count of 3, slot 2 is read and the count
            // becomes 2 before the destructor runs. A destructor can therefore queue further
            // objects, and the loop handles them in this same pass.
            const u32 n = std::min(entry::delete_queue_count.get(), DELETE_QUEUE_SLOTS) - 1;
            entry::delete_queue_count.set(n);
            if (const u32 obj = rd32(queue_slot(n))) destroy(ctx, obj);
        }
    }
    entry::delete_pass_running.set(0);
}

GUEST_ENTRY_RULE(objmgr_update_objects, call objmgr_frame_update 2, call objmgr_frame_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_update_objects) {
    const u32 updates = ctx.a0();
    const u32 disabled = ctx.a1();
    // Disabled game objects get a chance to update only while a host handler is set, and then only
    // if they answer that they want it. They go before the objects of the update list.
    if (entry::net_host_handler.get() != 0) {
        keyed_lists_walk(ctx, disabled, G, [&](u32 obj) {
            if (root_removing(obj, G)) return;
            if (gcall_virtual(ctx, obj, VT_UPDATES_WHILE_DISABLED) != 0) gcall_virtual(ctx, obj, VT_UPDATE);
        });
    }
    keyed_lists_walk(ctx, updates, S, [&](u32 obj) {
        // The flags and the virtual call belong to the root, so the listed address is converted
        // first. An object already marked for removal gets no further update.
        const u32 root = object_root_of(obj, S);
        if ((get(root, oroot::flags) & oroot::REMOVING) == 0) gcall_virtual(ctx, root, VT_UPDATE);
    });
}

GUEST_ENTRY_RULE(objmgr_frame_finish, call objmgr_frame_update 3, call objmgr_frame_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_frame_finish) {
    // The deletions run in every session, but the removed-id timer advances only in a networked
    // one.
    gcall<entry::objmgr_delete_pass>(ctx);
    if (entry::net_session_networked.get() != 0) gcall<entry::removed_id_banks_tick>(ctx);
}

GUEST_FUNCTION(objmgr_frame_update, 0x0889E1C0) {
    // The order matters: events come before updates, so an object an event marks for removal is
    // skipped by the update walk. Deletion comes last, so what either step queued is destroyed in
    // the same frame, after the update walks have ended.
    gcall<entry::event_dispatch_update>(ctx, entry::timed_event_dispatch);
    gcall<entry::objmgr_update_objects>(ctx, entry::update_objects, entry::disabled_objects);
    gcall<entry::objmgr_frame_finish>(ctx);
}

// Answers 1 from the end of objmgr_begin_clear until objmgr_end_clear.
GUEST_FUNCTION(objmgr_flag_get, 0x0889F298) { ctx.v0() = entry::objmgr_clearing.get(); }

GUEST_ENTRY_RULE(objmgr_begin_clear, call objmgr_clear 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_begin_clear) {
    keyed_lists_walk(ctx, entry::shared_objects, S, [&](u32 obj) {
        const u32 root = object_root_of(obj, S);
        set(root, oroot::flags, get(root, oroot::flags) | oroot::REMOVING);
    });
    keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) {
        set(obj, oroot::flags, get(obj, oroot::flags) | oroot::REMOVING);
    });
    // While this is set, object_message_receive creates no object for an unknown id, so a message
    // cannot refill the lists during the clear.
    entry::objmgr_clearing.set(1);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_end_clear) { entry::objmgr_clearing.set(0); }

GUEST_ENTRY_RULE(objmgr_clear, call objmgr_shutdown 1, call objmgr_shutdown -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_clear) {
    gcall<entry::objmgr_begin_clear>(ctx);
    // Handles the queue first, or sweeps all marked objects after an overflow. The two walks below
    // then destroy whatever is still listed, shared objects before game objects.
    gcall<entry::objmgr_delete_pass>(ctx);
    {
        ObjectLock lock(ctx);
        keyed_lists_walk(ctx, entry::shared_objects, S, [&](u32 obj) { destroy(ctx, obj); });
    }
    {
        ObjectLock lock(ctx);
        keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) { destroy(ctx, obj); });
    }
    gcall<entry::net_id_reset>(ctx);
    gcall<entry::objmgr_end_clear>(ctx);
}

GUEST_FUNCTION(objmgr_reset, 0x0889D3C0) {
    gcall<entry::objmgr_clear>(ctx);
    // Ids start over only after the old objects are gone.
    entry::next_object_id.set(OBJECT_ID_FIRST);
    entry::creating_object_id.set(OBJECT_ID_NONE);
    // A restarted counter hands out old numbers again. If they stayed in the banks,
    // object_message_receive would refuse messages for the new objects as if they had been
    // removed.
    if (entry::net_session_networked.get() != 0) gcall<entry::removed_id_banks_flush>(ctx);
    gcall<entry::idset32_clear>(ctx, entry::replication_schedule);
    const u32 sync = entry::session_sync_objects;
    set(sync, idtab::walks, get(sync, idtab::walks) + 1);
    IdIter it{sync, 0, 0};
    id_table_iter_step(it, false, G);
    while (it.node != 0) {
        const u32 obj = get(it.node, idnode::item);
        // Steps on before the removal, so the iterator no longer stands on the node being taken
        // out. The raised walk count marks the table as in use meanwhile.
        id_table_iter_step(it, false, G);
        id_table_remove(ctx, sync, obj, G);
    }
    const u32 walks = get(sync, idtab::walks) - 1;
    set(sync, idtab::walks, walks);
    // Only the outermost walk may purge; an inner one would pull nodes from under a walk still
    // running.
    if (walks == 0) id_table_purge_deleted(ctx, sync);
    spatial_stamps_clear();
    gcall<entry::spatial_index_release>(ctx, entry::object_spatial_index);
}

GUEST_FUNCTION(objmgr_shutdown, 0x0889D4C8) {
    gcall<entry::objmgr_clear>(ctx);
    // Unlike objmgr_reset, this flushes the banks whether or not the session is networked.
    gcall<entry::removed_id_banks_flush>(ctx);
    gcall<entry::idset32_clear>(ctx, entry::replication_schedule);
}

GUEST_FUNCTION(objmgr_resolve_all, 0x0889D4F8) {
    keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) { gcall<entry::ref_resolve_call>(ctx, obj); });
}
GUEST_FUNCTION(objmgr_level_start_game_objects, 0x0889D5DC) {
    // The slot to call is read from a global, not fixed in the code.
    keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) { gcall_virtual_at(ctx, obj, entry::game_object_level_start_slot.get()); });
}
GUEST_FUNCTION(objmgr_level_start_shared_objects, 0x0889D694) {
    keyed_lists_walk(ctx, entry::shared_objects, S, [&](u32 obj) { gcall_virtual_at(ctx, obj, entry::shared_object_level_start_slot.get()); });
}

// Reached only through addresses in the image's data: the timed events' update and the
// deletion pass on their own.
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_events_entry) { gcall<entry::event_dispatch_update>(ctx, entry::timed_event_dispatch); }
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_delete_pass_entry) { gcall<entry::objmgr_delete_pass>(ctx); }

// The manager file's statics: the removed-id banks, the replication schedule, the session-sync
// table, the spatial index's buffer fields and the file's colour copies. At exit the buffers
// and tables go back to the heap.
GUEST_STATIC_INIT(objmgr_static_init_fini) {
    const u32 idx = entry::object_spatial_index;
    if (construct) {
        for (u32 i = 0; i < REMOVED_ID_BANK_COUNT; ++i) id_table_init(ctx, removed_id_bank(i), REMOVED_ID_EXPONENT);
        gcall<entry::idset32_clear>(ctx, entry::replication_schedule);
        id_table_init(ctx, entry::session_sync_objects, SESSION_SYNC_EXPONENT);
        set(idx, ospatial::nodes, 0u);
        set(idx, ospatial::object_count, 0u);
        set(idx, ospatial::node_count, 0u);
        set(idx, ospatial::deepest_stack, 0u);
        store_scaled_colours(entry::objmgr_colours, entry::objmgr_colour_scale);
        return;
    }
    // The field starts at 0 when constructed, so a buffer that was never allocated is not freed.
    if (const u32 nodes = get(idx, ospatial::nodes)) gcall<entry::cxx_operator_delete_array>(ctx, nodes);
    id_table_destroy(ctx, entry::session_sync_objects);
    for (u32 i = 0; i < REMOVED_ID_BANK_COUNT; ++i) id_table_destroy(ctx, removed_id_bank(i));
}

// Small routines of this file reached only through tables of the image.
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_noop) {}
// The session's second networked setting, the byte the session start copies for a networked session.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_session_flag2_get) { ctx.v0() = entry::net_variant_byte.get(); }
// Clears only the first four bytes at a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(record_word0_clear) { wr32(ctx.a0(), 0); }

// The colour copies of the last source file of the object model; only (1, 0xFFFF) acts.
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_unit_constants_init) {
    if (ctx.a0() != 1u || ctx.a1() != STATIC_INIT_PRIORITY) return;
    store_scaled_colours(entry::objmgr_unit_colours, entry::objmgr_unit_colour_scale);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(objmgr_unit_constants_entry) { guest_static_wrapper(ctx, &objmgr_unit_constants_init, 1u); }

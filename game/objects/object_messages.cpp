// The object model's side of the network layer: messages about an object reach it by id, or
// create it when it does not exist yet; ids removed during a networked session are remembered
// for a while so late messages neither reach nor revive them; the object-side steps of a
// session change; and two answers about a type's replicated-field schema.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// A message first meets the session's filter and the removed-id banks, and only then is its object
// looked up or created. Game objects and replicated objects are reached by the message's route
// word instead. All handlers run through one shared depth counter that limits nesting, and table
// walks raise a count that delays freeing nodes. The two removed-id banks take turns, so whoever
// clears one must first make it current.
constexpr Flavour G = Flavour::game;
constexpr Flavour S = Flavour::shared;
// The test is depth > 20, so calls at depths 0 to 20 run, 21 levels in all, and the next one is
// refused.
constexpr u32 DEPTH_MAX = 20;
constexpr u32 BANK_CHAIN_LIMIT = 0x400000;
constexpr u32 KIND117_OBJECT_SIZE = 132;
// The created classes take their creation message in this slot of their own table.
constexpr VOff VT_CREATION_MESSAGE = 0x44_vb;
constexpr u16 KIND_CREATE = 108;
constexpr u16 KIND_TYPED_CREATE = 109;
constexpr u16 KIND_REMOVED = 2;
constexpr u16 KIND_SCHEMA_125 = 125;
constexpr u32 TYPE_SKIPPED_BY_SYNC = 79;

bool networked() { return entry::net_session_networked.get() != 0; }

// ---- Removed-id banks: id tables whose items are one-word records {object id} ----------------
u32 bank(u32 i) { return entry::removed_id_banks + idtab::record_size * (i & 1u); }
// The mask works only if the table size is a power of two. For a size of 32, id 37 gives 37 & 31 =
// 5, so the head lies 20 bytes into the buckets.
u32 bucket_head(u32 table, u32 id) { return get(table, idtab::buckets) + 4 * (id & (get(table, idtab::size) - 1)); }

// Returns the record's address, or 0 when the id is absent or the table has no buckets. Nodes
// marked deleted stay in the chain during a walk, so they are passed over here.
u32 bank_find(u32 table, u32 id) {
    if (get(table, idtab::buckets) == 0) return 0;
    LoopBound bound("removed id bank", BANK_CHAIN_LIMIT);
    for (u32 n = rd32(bucket_head(table, id)); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) == 0 && rd32(get(n, idnode::item)) == id) return get(n, idnode::item);
    }
    return 0;
}

// Takes a record's node out of a bank (only marked while the bank is walked).
void bank_erase(CpuContext& ctx, u32 table, u32 record) {
    LoopBound bound("removed id bank", BANK_CHAIN_LIMIT);
    // The bucket comes from the id inside the record, so the record must still be allocated.
    // `link` is the address of the word that points at the current node, which lets a chain's head
    // and its later nodes be unlinked the same way.
    u32 link = bucket_head(table, rd32(record));
    for (u32 n = rd32(link); n != 0; link = idnode::next.at(n), n = rd32(link)) {
        bound.step();
        if (get(n, idnode::item) != record) continue;
        // A node that a walk may still stand on is only marked, and the count is left for the
        // purge. In both cases the record itself remains the caller's to free.
        if (get(table, idtab::walks) != 0) {
            set(n, idnode::deleted, u8{1});
        } else {
            wr32(link, get(n, idnode::next));
            gcall<entry::cxx_operator_delete>(ctx, n);
            set(table, idtab::count, get(table, idtab::count) - 1);
        }
        return;
    }
}

// Walks an id table by the walk protocol, live nodes only.
template <typename Act>
void table_walk(CpuContext& ctx, u32 table, bool skip_removed, Flavour f, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, skip_removed, f);
    LoopBound bound("id table walk", BANK_CHAIN_LIMIT);
    bool go = true;
    while (it.node != 0 && go) {
        bound.step();
        const u32 item = get(it.node, idnode::item);
        // Moves on before the item is handled, so the handler may remove that item. The handler
        // returns false to end the walk early.
        id_table_iter_step(it, skip_removed, f);
        go = act(item);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    // Walks can nest; marked nodes are freed only when the last one ends.
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

// Runs a handler one level deeper; false without calling it when the nesting is too deep.
template <typename Call>
bool deeper(Call&& call) {
    const u32 depth = entry::creation_depth.get();
    if (depth > DEPTH_MAX) return false;
    entry::creation_depth.set(depth + 1);
    call();
    // The counter is read again and lowered by one, not restored from `depth`.
    entry::creation_depth.set(entry::creation_depth.get() - 1);
    return true;
}

void handle(CpuContext& ctx, u32 root, u32 m) { gcall_virtual(ctx, root, VT_HANDLE_MESSAGE, m); }
void creation_message(CpuContext& ctx, u32 obj, u32 m) {
    if (obj != 0) gcall_virtual(ctx, obj, VT_CREATION_MESSAGE, m);
}

// A result of 1 means the message was consumed, not that an object now exists.
u32 create_by_kind(CpuContext& ctx, u32 m) {
    const u16 kind = get(m, netmsg::kind), type = get(m, netmsg::flags);
    const u32 id = get(m, netmsg::id);
    switch (kind) {
    case KIND_CREATE:
        if (type == 70) {
            // Counts as taken even when the creation gives 0, in which case creation_message sends
            // nothing. Type 79 below instead reports whether its creation succeeded.
            creation_message(ctx, gcall<entry::type70_create>(ctx, id), m);
            return 1;
        }
        if (type == 79) return gcall<entry::status_replica_create>(ctx, m) != 0 ? 1u : 0u;
        if (type == 35) {
            creation_message(ctx, gcall<entry::type35_create>(ctx, id), m);
            return 1;
        }
        return 0;
    case KIND_TYPED_CREATE:
        if (type == 19) gcall<entry::type19_create_from_message>(ctx, m);
        else if (type == 17) gcall<entry::dynamic_light_replica_create>(ctx, m);
        else if (type == 23) gcall<entry::sound_cue_replica_create>(ctx, m);
        else return 0;
        return 1;
    case 117:
    case 118: {
        // operator new never returns 0 (a failed allocation is fatal).
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, KIND117_OBJECT_SIZE);
        // The constructor must come before the creation message, which is a virtual call and needs
        // the object's table in place.
        gcall<entry::handler_run_proxy_ctor>(ctx, obj);
        creation_message(ctx, obj, m);
        return 1;
    }
    case 124:
        gcall<entry::kind124_create>(ctx, m);
        return 1;
    case 120:
    case 126:
    case 27:
    case 28:
        // These kinds are taken without any action when no object has the id.
        return 1;
    case 3:
    case 4:
        return type == 33 || type == 10 ? 1u : 0u;
    case KIND_REMOVED:
        // Reached from object_message_receive when no object with this id was found; an existing
        // object gets the removal message in its own handler.
        gcall<entry::object_removed_message>(ctx, id);
        return 1;
    default:
        return 0;
    }
}
}  // namespace

// a0 message: v0 = 1 when taken.
GUEST_ENTRY_RULE(object_message_receive, call netmsg_send_to 3, call netmsg_send_to -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_message_receive) {
    const u32 m = ctx.a0();
    // A message the session does not accept counts as taken, so it goes no further.
    if (gcall<entry::session_message_accept>(ctx, m) == 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 id = get(m, netmsg::id);
    // Comes before the lookup, so an id still remembered as removed neither reaches an object nor
    // creates one. The banks are consulted only in a networked session.
    if (networked() && gcall<entry::removed_id_test>(ctx, id) != 0) {
        ctx.v0() = 0;
        return;
    }
    u32 result = 0;
    const bool ran = deeper([&] {
        if (const u32 obj = id_table_find(entry::shared_objects_by_id, id, false, S)) {
            const u32 root = object_root_of(obj, S);
            // An object being removed does not handle the message, yet the result is still 1.
            // Falling through to creation would make a second object under the same id.
            if ((get(root, oroot::flags) & oroot::REMOVING) == 0) handle(ctx, root, m);
            result = 1;
        } else if (entry::objmgr_clearing.get() == 0) {
            // Holds the message's id only for the duration of the creation call, then goes back to
            // none.
            entry::creating_object_id.set(id);
            result = gcall<entry::object_create_from_message>(ctx, m) != 0 ? 1u : 0u;
            entry::creating_object_id.set(OBJECT_ID_NONE);
        }
    });
    // Nesting that is too deep gives 0, as does an unknown id while objects are being cleared.
    ctx.v0() = ran ? result : 0u;
}

// a0 message: v0 = 1 when the message was consumed or made an object.
GUEST_ENTRY_RULE(object_create_from_message, call object_message_receive -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_create_from_message) {
    const u32 m = ctx.a0();
    // Held over both the prefilter and the creation.
    ObjectLock lock(ctx);
    if (gcall<entry::net_message_prefilter>(ctx, m) != 0) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = create_by_kind(ctx, m);
}

// a0 message addressed to a game object by its receiver word.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_object_deliver) {
    const u32 m = ctx.a0();
    if (entry::net_host_handler.get() == 0) {
        ctx.v0() = 0;
        return;
    }
    // The hook sees the message before any lookup, and a nonzero answer ends the delivery.
    if (const u32 hook = entry::game_object_message_hook.get()) {
        if (gcall_addr(ctx, hook, m) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
    const u32 obj = id_table_find(entry::game_objects_by_id, get(m, netmsg::route), true, G);
    // Gives 1 only when the object was found and its handler ran; a refusal for depth gives 0.
    ctx.v0() = obj != 0 && deeper([&] { handle(ctx, obj, m); }) ? 1u : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_deliver) {
    const u32 m = ctx.a0();
    const u32 obj = id_table_find(entry::net_replicated_objects, get(m, netmsg::route), true, S);
    ctx.v0() = obj != 0 && deeper([&] { handle(ctx, object_root_of(obj, S), m); }) ? 1u : 0u;
}

namespace {
// An empty table gives 1. The first handler refused for depth ends the walk with 0, and the
// remaining objects do not get the message.
u32 broadcast(CpuContext& ctx, u32 m, bool skip_sender) {
    const u32 sender = get(m, netmsg::id);
    u32 result = 1;
    table_walk(ctx, entry::net_replicated_objects, true, S, [&](u32 obj) {
        const u32 root = object_root_of(obj, S);
        // The message's id is compared with the root's id, so the object the message is about is
        // passed over.
        if (skip_sender && get(root, oroot::id) == sender) return true;
        if (!deeper([&] { handle(ctx, root, m); })) {
            result = 0;
            return false;
        }
        return true;
    });
    return result;
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_broadcast_others) { ctx.v0() = broadcast(ctx, ctx.a0(), true); }
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_broadcast) { ctx.v0() = broadcast(ctx, ctx.a0(), false); }

// a0 low byte: the full form sends what the schedule has left in one go.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_session_transition) {
    const bool full = (ctx.a0() & 0xFFu) != 0;
    if (full) gcall<entry::idset32_full_pass>(ctx, entry::replication_schedule);
    else gcall<entry::idset32_step>(ctx, entry::replication_schedule);
    table_walk(ctx, entry::session_sync_objects, true, G, [&](u32 obj) {
        gcall_virtual_at(ctx, obj, entry::game_object_replicate_slot.get());
        return true;
    });
    if (entry::sync_sweep_request.get() == 0) return;
    // Cleared before the sweep, so a request made during it is kept for the next call.
    entry::sync_sweep_request.set(0);
    keyed_lists_walk(ctx, entry::game_objects, G, [&](u32 obj) {
        if (gcall_virtual(ctx, obj, VT_WANTS_SESSION_SYNC) == 0) return;
        if (gcall_virtual(ctx, obj, VT_UPDATES_WHILE_DISABLED) != 0) return;
        // Only objects with membership bit 2 set go on, and those of type 79 are left out below.
        if ((get(obj, gobj::membership) & 2u) == 0) return;
        if ((get(obj, oroot::flags) & oroot::TYPE_MASK) == TYPE_SKIPPED_BY_SYNC) return;
        const u32 id = get(obj, oroot::id);
        u32 shared = id_table_find(entry::shared_objects_by_id, id, true, S);
        if (shared == 0) {
            gcall_virtual_at(ctx, obj, entry::game_object_replicate_slot.get());
            // The replicate call may have created the shared object, so the lookup is repeated. If
            // there is still none, the state bit is left alone.
            shared = id_table_find(entry::shared_objects_by_id, id, true, S);
        }
        if (shared != 0) gcall<entry::object_set_state_bit>(ctx, object_root_of(shared, S), 0u);
    });
}

// ---- Removed ids ------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_record) {
    const u32 id = ctx.a0();
    const u32 current = bank(entry::removed_id_bank.get());
    // Only the current bank is checked. An id that sits in the older bank is recorded again, which
    // extends the time it is remembered.
    if (bank_find(current, id) != 0) return;
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, 4u);
    // The record is a single word holding the id. The bank keeps it until removed_id_bank_clear
    // frees it.
    wr32(rec, id);
    id_table_push(ctx, current, rec, id);
}

GUEST_ENTRY_RULE(removed_id_test, call object_message_receive 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_test) {
    const u32 id = ctx.a0();
    // Both banks count, since the older one still holds the ids of the previous period. The none
    // id is never reported as removed.
    ctx.v0() = id != OBJECT_ID_NONE && (bank_find(bank(0), id) != 0 || bank_find(bank(1), id) != 0) ? 1u : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_test_networked) {
    ctx.v0() = networked() ? gcall<entry::removed_id_test>(ctx, ctx.a0()) : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_removed_message) {
    if (networked()) gcall<entry::removed_id_record>(ctx, ctx.a0());
}

// a0 bank number (already the current bank): every record goes.
GUEST_ENTRY_RULE(removed_id_bank_clear, call removed_id_banks_flush 1, call removed_id_banks_flush -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_bank_clear) {
    const u32 table = bank(ctx.a0());
    const u32 current = bank(entry::removed_id_bank.get());
    table_walk(ctx, table, false, G, [&](u32 rec) {
        // Erases from the current bank, not from `table`, so the two must be the same. The walk is
        // running, so the node is only marked here and goes in the purge at the end. The record is
        // freed afterwards, because bank_erase reads its id.
        bank_erase(ctx, current, rec);
        gcall<entry::cxx_operator_delete>(ctx, rec);
        return true;
    });
}

GUEST_ENTRY_RULE(removed_id_banks_tick, call objmgr_frame_finish 2, call objmgr_frame_finish -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_banks_tick) {
    const float t = entry::removed_id_timer.get() + entry::frame_time.get();
    entry::removed_id_timer.set(t);
    // A timer exactly equal to the period does not switch yet.
    if (!(t > entry::removed_id_period.get())) return;
    entry::removed_id_timer.set(0.0f);
    // Switches to the older bank and empties it, while the bank just left stays readable for one
    // more period. An id is thus remembered for between one and two periods: with a period of 10,
    // one recorded at time 9 goes at about 20, and one recorded at time 1 also goes at about 20.
    const u32 next = 1u - (entry::removed_id_bank.get() & 1u);
    entry::removed_id_bank.set(next);
    gcall<entry::removed_id_bank_clear>(ctx, next);
}

GUEST_ENTRY_RULE(removed_id_banks_flush, call objmgr_shutdown 2, call objmgr_shutdown -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_banks_flush) {
    entry::removed_id_timer.set(0.0f);
    // Each bank is made current before it is cleared, as removed_id_bank_clear requires. Bank 0 is
    // current again at the end.
    entry::removed_id_bank.set(0);
    gcall<entry::removed_id_bank_clear>(ctx, 0u);
    entry::removed_id_bank.set(1);
    gcall<entry::removed_id_bank_clear>(ctx, 1u);
    entry::removed_id_bank.set(0);
}

// ---- Schema questions of the network layer ----------------------------------------------------
// a0 kind, a1 type id: v0 = 1 when a schema was built.
GUEST_ENTRY_RULE(net_schema_request, calls type_schema_dispatch * dynamic_light_body_schema_create schema_type19_create * *)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_schema_request) {
    const u32 kind = ctx.a0() & 0xFFFFu, type = ctx.a1() & 0xFFFFu;
    // The general dispatch has first say; the fixed pairs below are tried only when it built
    // nothing.
    if (gcall<entry::type_schema_dispatch>(ctx, kind, type) != 0) {
        ctx.v0() = 1;
        return;
    }
    u32 built = 1;
    // Kind 108 needs one of four types, while kind 125 is taken with any type. The builders' own
    // results are not looked at, so a matching pair always gives 1.
    if (kind == KIND_CREATE && type == 7) gcall<entry::type7_schema_build>(ctx, kind, type);
    else if (kind == KIND_CREATE && type == 17) gcall<entry::dynamic_light_body_schema_create>(ctx, kind, type);
    else if (kind == KIND_CREATE && type == 19) gcall<entry::schema_type19_create>(ctx, kind, type);
    else if (kind == KIND_CREATE && type == 23) gcall<entry::type23_schema_build>(ctx, kind, type);
    else if (kind == KIND_SCHEMA_125) gcall<entry::kind125_schema_build>(ctx, kind, type);
    else built = 0;
    ctx.v0() = built;
}

// a0 kind, a1 type id: f0 = the type's float, or the image's default when it is zero.
GUEST_FUNCTION(net_type_float_get, 0x0889EF3C) {
    // Both arguments are cut to 16 bits before the lookup.
    const float v = gcall_f<entry::type_float_lookup>(ctx, ctx.a0() & 0xFFFFu, ctx.a1() & 0xFFFFu);
    ctx.setf(0, v == 0.0f ? entry::net_type_float_default.get() : v);
}

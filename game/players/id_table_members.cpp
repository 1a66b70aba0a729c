// The id-table members that the small game classes, the player-record file and the local player
// controller carry as copies of their own: find, add, remove, init, walk and purge over the id
// hash tables, the slot status table keyed by its records' first word, and the remove-by-value
// of the front-end lists. Each copy is one of the landed table operations (game/objects) with
// the place its objects keep their id:
//   - main base: the virtual base named by the class-table word 16 bytes back (Flavour::id_vbase);
//   - -12 base: the one named by the word 12 bytes back (Flavour::shared);
//   - direct: the object itself (Flavour::game).
// Then the adjustor entries that move the object pointer onto a base and go on to its method.
//
// Nothing says what the registers hold at the copies' inner labels: entering at one is fatal.
#include "game/toolkit/toolkit.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

namespace {
constexpr Flavour MAIN_BASE = Flavour::id_vbase;
constexpr Flavour BASE12 = Flavour::shared;
constexpr Flavour DIRECT = Flavour::game;
constexpr u32 CHAIN_LIMIT = 0x400000;

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }

// a0 table, a1 id, a2 skip byte; v0 the object as the node holds it, or 0.
void find(CpuContext& ctx, Flavour f) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), flag_byte(ctx.a2()), f); }
// a0 table, a1 object: nothing when its id is there already or it is being removed.
void add(CpuContext& ctx, Flavour f) { id_table_insert(ctx, ctx.a0(), ctx.a1(), f); }
// a0 table, a1 object; v0 = 1 when it was in the table (only marked while a walk is on).
void remove(CpuContext& ctx, Flavour f) {
    const u32 table = ctx.a0(), obj = ctx.a1();
    ctx.v0() = obj != 0 && id_table_remove(ctx, table, obj, f) ? 1u : 0u;
}

// ---- The slot status table: the key is the record's own first word ----------------------------
namespace status_rec {
constexpr Field<u32, 0> key;
}  // namespace status_rec

u32 status_bucket(u32 table, u32 key) { return get(table, idtab::buckets) + 4 * (key & (get(table, idtab::size) - 1)); }

static_assert(status_rec::key.offset == 0);
u32 status_find(u32 table, u32 key) { return id_table_find_keyed(table, key, "status table bucket"); }

bool status_remove(CpuContext& ctx, u32 table, u32 rec) {
    LoopBound bound("status table bucket", CHAIN_LIMIT);
    u32 link = status_bucket(table, get(rec, status_rec::key));
    for (u32 n = rd32(link); n != 0; link = idnode::next.at(n), n = rd32(link)) {
        bound.step();
        if (get(n, idnode::item) != rec) continue;
        if (get(table, idtab::walks) != 0) {
            set(n, idnode::deleted, u8{1});
        } else {
            wr32(link, get(n, idnode::next));
            if (const u32 hook = get(table, idtab::release)) gcall_addr(ctx, hook, n);
            else gcall<entry::cxx_operator_delete>(ctx, n);
            set(table, idtab::count, get(table, idtab::count) - 1);
        }
        return true;
    }
    return false;
}

// One step of a walk that passes over nothing: marked nodes are returned too.
void status_iter_step(u32 at) {
    const u32 table = get(at, iditer::table);
    const u32 size = get(table, idtab::size);
    u32 bucket = get(at, iditer::bucket);
    u32 node = get(at, iditer::node);
    if (node != 0) {
        node = get(node, idnode::next);
        if (node == 0) ++bucket;
    }
    while (node == 0 && bucket < size) {
        node = rd32(get(table, idtab::buckets) + 4 * bucket);
        if (node == 0) ++bucket;
    }
    set(at, iditer::bucket, bucket);
    set(at, iditer::node, node);
}

// An adjustor: a0 moves by the word `back` bytes before its class table's address point, then
// the method runs on the same arguments.
template <const GuestEntry& Method>
void adjust_and_call(CpuContext& ctx, u32 back) {
    const u32 self = ctx.a0();
    ctx.v0() = gcall<Method>(ctx, self + rd32(rd32(self) - back), ctx.a1(), ctx.a2(), ctx.a3());
}
}  // namespace

// ---- Members of the small game classes' file -------------------------------------------------------
GUEST_REGION(id_table_find_vbase, 0x08BD2504, 0x08BD2570) {
    switch (const id_table_find_vbase_label at = GUEST_LABEL(id_table_find_vbase)) {
    case id_table_find_vbase_label::at_08BD2504:
        break;
    case id_table_find_vbase_label::at_08BD2570:
        label_fatal(ctx, at);
    }
    find(ctx, MAIN_BASE);
}

GUEST_REGION(id_table_find_vbase12_s, 0x08BD2830, 0x08BD289C) {
    switch (const id_table_find_vbase12_s_label at = GUEST_LABEL(id_table_find_vbase12_s)) {
    case id_table_find_vbase12_s_label::at_08BD2830:
        break;
    case id_table_find_vbase12_s_label::at_08BD289C:
        label_fatal(ctx, at);
    }
    find(ctx, BASE12);
}

GUEST_REGION(id_table_find_direct, 0x08BD2B08, 0x08BD2B68) {
    switch (const id_table_find_direct_label at = GUEST_LABEL(id_table_find_direct)) {
    case id_table_find_direct_label::at_08BD2B08:
        break;
    case id_table_find_direct_label::at_08BD2B68:
        label_fatal(ctx, at);
    }
    find(ctx, DIRECT);
}

GUEST_REGION(id_table_add_vbase12, 0x08BD275C, 0x08BD27DC) {
    switch (const id_table_add_vbase12_label at = GUEST_LABEL(id_table_add_vbase12)) {
    case id_table_add_vbase12_label::at_08BD275C:
        break;
    case id_table_add_vbase12_label::at_08BD27DC:
        label_fatal(ctx, at);
    }
    add(ctx, BASE12);
}

GUEST_REGION(id_table_add_direct, 0x08BD2A4C, 0x08BD2AB4) {
    switch (const id_table_add_direct_label at = GUEST_LABEL(id_table_add_direct)) {
    case id_table_add_direct_label::at_08BD2A4C:
        break;
    case id_table_add_direct_label::at_08BD2AB4:
        label_fatal(ctx, at);
    }
    add(ctx, DIRECT);
}

GUEST_REGION(id_table_remove_vbase12, 0x08BD2604, 0x08BD2678, 0x08BD2694, 0x08BD26A8, 0x08BD26C0, 0x08BD26E4) {
    switch (const id_table_remove_vbase12_label at = GUEST_LABEL(id_table_remove_vbase12)) {
    case id_table_remove_vbase12_label::at_08BD2604:
        break;
    case id_table_remove_vbase12_label::at_08BD2678:
    case id_table_remove_vbase12_label::at_08BD2694:
    case id_table_remove_vbase12_label::at_08BD26A8:
    case id_table_remove_vbase12_label::at_08BD26C0:
    case id_table_remove_vbase12_label::at_08BD26E4:
        label_fatal(ctx, at);
    }
    remove(ctx, BASE12);
}

GUEST_REGION(id_table_remove_direct, 0x08BD28C4, 0x08BD2924, 0x08BD2940, 0x08BD2954, 0x08BD296C, 0x08BD2990) {
    switch (const id_table_remove_direct_label at = GUEST_LABEL(id_table_remove_direct)) {
    case id_table_remove_direct_label::at_08BD28C4:
        break;
    case id_table_remove_direct_label::at_08BD2924:
    case id_table_remove_direct_label::at_08BD2940:
    case id_table_remove_direct_label::at_08BD2954:
    case id_table_remove_direct_label::at_08BD296C:
    case id_table_remove_direct_label::at_08BD2990:
        label_fatal(ctx, at);
    }
    remove(ctx, DIRECT);
}

// a0 table, a1 size exponent (low byte): 2^n empty buckets, counters and hooks 0. The two copies of
// the small classes' file, then those of the player-record table, table D and the status table.
GUEST_COPIES(id_table_init_copies, 0x08BD26EC, 0x08BD29DC, 0x08BD2D40, 0x08BD3154, 0x08BD35EC) { id_table_init(ctx, ctx.a0(), ctx.a1() & 0xFFu); }

// ---- The player-record file (the player-record table) ---------------------------------------------
GUEST_REGION(id_table_remove_vbase12_p, 0x08BD2C44, 0x08BD2CB8, 0x08BD2CD4, 0x08BD2CE8, 0x08BD2D00) {
    switch (const id_table_remove_vbase12_p_label at = GUEST_LABEL(id_table_remove_vbase12_p)) {
    case id_table_remove_vbase12_p_label::at_08BD2C44:
        break;
    case id_table_remove_vbase12_p_label::at_08BD2CB8:
    case id_table_remove_vbase12_p_label::at_08BD2CD4:
    case id_table_remove_vbase12_p_label::at_08BD2CE8:
    case id_table_remove_vbase12_p_label::at_08BD2D00:
        label_fatal(ctx, at);
    }
    remove(ctx, BASE12);
}

GUEST_REGION(id_table_add_vbase12_p, 0x08BD2DB0, 0x08BD2E30) {
    switch (const id_table_add_vbase12_p_label at = GUEST_LABEL(id_table_add_vbase12_p)) {
    case id_table_add_vbase12_p_label::at_08BD2DB0:
        break;
    case id_table_add_vbase12_p_label::at_08BD2E30:
        label_fatal(ctx, at);
    }
    add(ctx, BASE12);
}

GUEST_REGION(id_table_find_vbase12_p, 0x08BD2E84, 0x08BD2EF0) {
    switch (const id_table_find_vbase12_p_label at = GUEST_LABEL(id_table_find_vbase12_p)) {
    case id_table_find_vbase12_p_label::at_08BD2E84:
        break;
    case id_table_find_vbase12_p_label::at_08BD2EF0:
        label_fatal(ctx, at);
    }
    find(ctx, BASE12);
}

// ---- The controller files (table D, the status table, the entity tables, the front-end list) -----
GUEST_REGION(id_table_remove_vbase12_c, 0x08BD2FA8, 0x08BD301C, 0x08BD3038, 0x08BD304C, 0x08BD3064) {
    switch (const id_table_remove_vbase12_c_label at = GUEST_LABEL(id_table_remove_vbase12_c)) {
    case id_table_remove_vbase12_c_label::at_08BD2FA8:
        break;
    case id_table_remove_vbase12_c_label::at_08BD301C:
    case id_table_remove_vbase12_c_label::at_08BD3038:
    case id_table_remove_vbase12_c_label::at_08BD304C:
    case id_table_remove_vbase12_c_label::at_08BD3064:
        label_fatal(ctx, at);
    }
    remove(ctx, BASE12);
}

// The presence test of this copy is table D's own find (skip byte 0).
GUEST_REGION(id_table_add_vbase12_c, 0x08BD31C4, 0x08BD3244) {
    switch (const id_table_add_vbase12_c_label at = GUEST_LABEL(id_table_add_vbase12_c)) {
    case id_table_add_vbase12_c_label::at_08BD31C4:
        break;
    case id_table_add_vbase12_c_label::at_08BD3244:
        label_fatal(ctx, at);
    }
    const u32 table = ctx.a0(), obj = ctx.a1();
    const u32 id = root_id(obj, BASE12);
    if (gcall<entry::id_table_find_d>(ctx, table, id, 0u) != 0) return;
    if (root_removing(obj, BASE12)) return;
    id_table_push(ctx, table, obj, id);
}

GUEST_REGION(id_table_find_vbase_c, 0x08BD32FC, 0x08BD3368) {
    switch (const id_table_find_vbase_c_label at = GUEST_LABEL(id_table_find_vbase_c)) {
    case id_table_find_vbase_c_label::at_08BD32FC:
        break;
    case id_table_find_vbase_c_label::at_08BD3368:
        label_fatal(ctx, at);
    }
    find(ctx, MAIN_BASE);
}

// a0 iterator {table, bucket, node}, a1 skip byte: the next unmarked node (with the skip byte, whose
// object's -12 base is not being removed); node 0 once the buckets are used up.
GUEST_REGION(id_table_iter_next_c, 0x08BD3390, 0x08BD33B0) {
    switch (const id_table_iter_next_c_label at = GUEST_LABEL(id_table_iter_next_c)) {
    case id_table_iter_next_c_label::at_08BD3390:
        break;
    case id_table_iter_next_c_label::at_08BD33B0:
        label_fatal(ctx, at);
    }
    id_table_iter_advance(ctx.a0(), flag_byte(ctx.a1()), BASE12);
}

// a0 table: every marked node unlinked and given back, the count following.
GUEST_REGION(id_table_purge_deleted_c, 0x08BD3438, 0x08BD3498, 0x08BD34B8, 0x08BD34C0) {
    switch (const id_table_purge_deleted_c_label at = GUEST_LABEL(id_table_purge_deleted_c)) {
    case id_table_purge_deleted_c_label::at_08BD3438:
        break;
    case id_table_purge_deleted_c_label::at_08BD3498:
    case id_table_purge_deleted_c_label::at_08BD34B8:
    case id_table_purge_deleted_c_label::at_08BD34C0:
        label_fatal(ctx, at);
    }
    id_table_purge_deleted(ctx, ctx.a0());
}

// a0 list, a1 value; v0 = 1 when the first node holding it was unlinked and freed.
GUEST_REGION(dlist_remove_value_c, 0x08BD3524, 0x08BD3550) {
    switch (const dlist_remove_value_c_label at = GUEST_LABEL(dlist_remove_value_c)) {
    case dlist_remove_value_c_label::at_08BD3524:
        break;
    case dlist_remove_value_c_label::at_08BD3550:
        label_fatal(ctx, at);
    }
    const u32 list = ctx.a0(), value = ctx.a1();
    LoopBound bound("dlist_remove_value_c", CHAIN_LIMIT);
    for (u32 node = get(list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        if (get(node, dlist_node::value) == value) {
            gcall<entry::dlist_unlink_node>(ctx, list, node);
            ctx.v0() = 1;
            return;
        }
    }
    ctx.v0() = 0;
}

// a0 list, a1 node: unlinked from both neighbours (or the list's ends), freed, the count less 1.
GUEST_REGION(dlist_unlink_node, 0x08BD356C, 0x08BD3590, 0x08BD35B8) {
    switch (const dlist_unlink_node_label at = GUEST_LABEL(dlist_unlink_node)) {
    case dlist_unlink_node_label::at_08BD356C:
        break;
    case dlist_unlink_node_label::at_08BD3590:
    case dlist_unlink_node_label::at_08BD35B8:
        label_fatal(ctx, at);
    }
    gcall<entry::dlist_unlink>(ctx, ctx.a0(), ctx.a1());
}

// a0 table, a1 key; v0 the first unmarked record whose first word is the key (never for 999), or 0.
GUEST_FUNCTION(status_table_find, 0x08BD3298) { ctx.v0() = status_find(ctx.a0(), ctx.a1()); }

// a0 table, a1 record: nothing when a record with its key is there already.
GUEST_REGION(status_table_insert, 0x08BD365C, 0x08BD36B4) {
    switch (const status_table_insert_label at = GUEST_LABEL(status_table_insert)) {
    case status_table_insert_label::at_08BD365C:
        break;
    case status_table_insert_label::at_08BD36B4:
        label_fatal(ctx, at);
    }
    const u32 table = ctx.a0(), rec = ctx.a1();
    const u32 key = get(rec, status_rec::key);
    if (status_find(table, key) != 0) return;
    id_table_push(ctx, table, rec, key);
}

// a0 table, a1 record; v0 = 1 when it was in the table (only marked while a walk is on).
GUEST_REGION(status_table_remove, 0x08BD3088, 0x08BD30E8, 0x08BD3104, 0x08BD3118, 0x08BD3130) {
    switch (const status_table_remove_label at = GUEST_LABEL(status_table_remove)) {
    case status_table_remove_label::at_08BD3088:
        break;
    case status_table_remove_label::at_08BD30E8:
    case status_table_remove_label::at_08BD3104:
    case status_table_remove_label::at_08BD3118:
    case status_table_remove_label::at_08BD3130:
        label_fatal(ctx, at);
    }
    const u32 table = ctx.a0(), rec = ctx.a1();
    ctx.v0() = rec != 0 && status_remove(ctx, table, rec) ? 1u : 0u;
}

// a0 iterator: the next node, marked or not; node 0 once the buckets are used up.
GUEST_REGION(status_table_iter_next, 0x08BD3708, 0x08BD3724, 0x08BD3744) {
    switch (const status_table_iter_next_label at = GUEST_LABEL(status_table_iter_next)) {
    case status_table_iter_next_label::at_08BD3708:
        break;
    case status_table_iter_next_label::at_08BD3724:
    case status_table_iter_next_label::at_08BD3744:
        label_fatal(ctx, at);
    }
    status_iter_step(ctx.a0());
}

// ---- Adjustor entries ----------------------------------------------------------------------------
GUEST_FUNCTION(point_holder_dtor_adj, 0x08BD2598) { adjust_and_call<entry::point_holder_dtor>(ctx, 12); }
GUEST_FUNCTION(point_holder_delete_adj, 0x08BD25BC) { adjust_and_call<entry::point_holder_delete>(ctx, 12); }
GUEST_FUNCTION(point_holder_read_adj, 0x08BD25E0) { adjust_and_call<entry::point_holder_read>(ctx, 52); }
GUEST_FUNCTION(player_replica_dtor_adj, 0x08BD2B90) { adjust_and_call<entry::player_replica_dtor>(ctx, 12); }
GUEST_FUNCTION(player_replica_delete_adj, 0x08BD2BB4) { adjust_and_call<entry::player_replica_delete>(ctx, 12); }
GUEST_FUNCTION(player_replica_enable_adj, 0x08BD2BD8) { adjust_and_call<entry::player_replica_enable>(ctx, 36); }
GUEST_FUNCTION(player_replica_disable_adj, 0x08BD2BFC) { adjust_and_call<entry::player_replica_disable>(ctx, 40); }
GUEST_FUNCTION(player_replica_handle_message_adj, 0x08BD2C20) { adjust_and_call<entry::player_replica_handle_message>(ctx, 20); }
GUEST_FUNCTION(controller_dtor_adj, 0x08BD2F18) { adjust_and_call<entry::controller_dtor>(ctx, 12); }
GUEST_FUNCTION(controller_delete_adj, 0x08BD2F3C) { adjust_and_call<entry::controller_delete>(ctx, 12); }
GUEST_FUNCTION(controller_update_adj, 0x08BD2F60) { adjust_and_call<entry::controller_update>(ctx, 24); }
GUEST_FUNCTION(controller_handle_message_adj, 0x08BD2F84) { adjust_and_call<entry::controller_handle_message>(ctx, 20); }

// The player record's entity position, reached from the player-record file's stretch: the same
// arguments go on to it.
GUEST_FUNCTION(entity_position_get_fwd, 0x08BD2D24) { ctx.v0() = gcall<entry::entity_position_get>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

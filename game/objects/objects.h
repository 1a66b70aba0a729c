// The object model's shared records and the two containers of listed objects (keyed lists by
// type id and id hash tables), used by the object bases, the object sets and the manager.
#pragma once
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/netlayer/messages/net_message.h"

constexpr u32 OBJECT_ID_NONE = 999;
constexpr u32 OBJECT_ID_FIRST = 1000000;

// ---- Messages an object sends ---------------------------------------------------------------------
// The message pool's next message of `kind` with `size` payload bytes and the kind's flag word
// `flags` (`payload`: a buffer of the caller's to carry, or 0 for one of the pool's own). The
// answer is 0 both when the pool has none and when a message came without the payload asked for
// (it goes back then): a sender has that one case to handle.
u32 object_message_take(CpuContext& ctx, u32 kind, u32 size, u32 flags = 0, u32 payload = 0);
// Takes a message as above, lets `fill(message, payload)` write it, and sends it on behalf of
// object `from` to `to` (a route value or an object id). False, with nothing sent, when there was
// no message to take.
template <class Fill>
bool object_message_send(CpuContext& ctx, u32 kind, u32 size, u32 flags, u32 from, u32 to, Fill&& fill) {
    const u32 m = object_message_take(ctx, kind, size, flags);
    if (m == 0) return false;
    fill(m, get(m, netmsg::payload));
    gcall<entry::object_send_message>(ctx, from, m, to);
    return true;
}

// ---- ObjectRoot -------------------------------------------------------------------------------
namespace oroot {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> id;
constexpr Field<u32, 8> flags;         // low 16 bits: type id; high bits: state bits below
constexpr Field<u16, 8> type_id;       // the type id alone, as constructors store it
constexpr Field<u32, 12> ref_name;
constexpr Field<u32, 16> ref_category;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, id, flags, ref_name, ref_category));
constexpr u32 TYPE_MASK = 0xFFFFu;
constexpr u32 REMOVING = 1u << 16;
constexpr u32 STATE_ON = 1u << 17;
constexpr u32 GATE = 1u << 18;
constexpr u32 STATE_INIT = 1u << 19;
constexpr u32 ACTIVE = STATE_ON | GATE;
}  // namespace oroot

// Virtual slots of the root (byte offsets in its table).
constexpr VOff VT_DESTROY = 0x04_vb;
constexpr VOff VT_REMOVE = 0x08_vb;
constexpr VOff VT_HANDLE_MESSAGE = 0x0C_vb;
constexpr VOff VT_UPDATE = 0x10_vb;
constexpr VOff VT_BIND_DEFINITION = 0x18_vb;
constexpr VOff VT_ACTIVATE = 0x1C_vb;
constexpr VOff VT_DEACTIVATE = 0x20_vb;
constexpr VOff VT_ON_ACTIVATED = 0x24_vb;
constexpr VOff VT_ON_DEACTIVATING = 0x28_vb;
// Game-object slots past the root's. The game-object table keeps further slots in between (the
// record reader at 0x2C, the record writer at 0x30, the post-restore step at 0x34), which this
// code never calls. The refresh step asks whether the object still belongs at 0x38; the update
// walk asks disabled objects at 0x3C, the slot in which the root-only classes answer whether they
// take ray queries; the links' state broadcast asks at 0x44.
constexpr VOff VT_STILL_VALID = 0x38_vb;
constexpr VOff VT_UPDATES_WHILE_DISABLED = 0x3C_vb;
constexpr VOff VT_WANTS_SESSION_SYNC = 0x44_vb;
// The level-start notification (of a game object, and a shared-root object's own in its own
// table) and the sending of the replicated state sit at slots the image's code gives:
// entry::game_object_level_start_slot, shared_object_level_start_slot and
// game_object_replicate_slot, each found in the one routine of the image that calls it.
// Where a shared-root object's table keeps the offset of its virtual ObjectRoot (bytes before
// the table's address point).
constexpr u32 SHARED_ROOT_VBASE_BACK = 12;

// ---- GameObject (on top of the 48-byte teamed/replicated base) ---------------------------------
namespace gobj {
constexpr Field<i32, 48> link_count;
constexpr Field<u32, 52> links;
constexpr Field<u32, 56> membership;
constexpr u32 size = 60;
static_assert(fields_fit(size, link_count, links, membership));
}  // namespace gobj

// The replicated sub-object's table word inside a game object (after the layer's mode word),
// and inside the shared object root of a shared-root object (right after the root's fields).
constexpr Field<u32, 24> REPLICATED_SUB_VTABLE;
constexpr Field<u32, 20> SHARED_ROOT_SUB_VTABLE;
// The gate a game object holds at +24 (its table word is the one above) and the word of it that
// the old state records carry: the mask of the game types the object exists in.
constexpr u32 GAME_OBJECT_GATE_AT = 24;
namespace tgate {
constexpr Field<u32, 12> type_mask;
}  // namespace tgate

namespace olink {
constexpr Field<u16, 0> key;
constexpr Field<u16, 2> value;
constexpr u32 size = 4;
}  // namespace olink
// The most links one object takes from a record (a record from outside may claim any count).
constexpr u32 OBJECT_LINKS_MAX = 0x100000;

// What the summary reader of the base record keeps.
namespace base_summary {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> category;
constexpr Field<u8, 8> state_on;
constexpr Field<u8, 9> gate;
constexpr u32 size = 12;
static_assert(fields_fit(size, name, category, state_on, gate));
}  // namespace base_summary

// ---- The replication schedule: a 32-bucket set of nodes, one per game object --------------------
namespace idset {
constexpr u32 heads = 0;  // 32 bucket heads
constexpr Field<u32, 128> bucket_cursor;
constexpr Field<u32, 132> node_cursor;
constexpr Field<i32, 136> budget;
constexpr Field<u32, 140> members;
constexpr u32 size = 144;
static_assert(fields_fit(size, bucket_cursor, node_cursor, budget, members));
constexpr Field<u32, 0> object;
constexpr Field<u32, 4> counter;
constexpr Field<u32, 8> mark;
constexpr Field<u32, 12> next;
constexpr u32 node_size = 16;
static_assert(fields_fit(node_size, object, counter, mark, next));
constexpr u32 MARK_NONE = 0;
constexpr u32 MARK_BURST = 1;
constexpr u32 MARK_PERIODIC = 2;
}  // namespace idset

namespace sroot {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> flags;  // bit 0: was in the update set when last deactivated
}  // namespace sroot

// NetMessage: game/netlayer/messages/net_message.h

// ---- The object spatial index record (the manager resets it; its builder lives elsewhere) ------
namespace ospatial {
constexpr Field<u32, 0> nodes;
constexpr Field<u32, 4> object_count;
constexpr Field<u32, 8> node_count;
constexpr Field<u32, 12> deepest_stack;
constexpr Field<u32, 16> build_stamp;
constexpr Field<u32, 20> frame_stamp;
constexpr Field<u32, 24> refit_count;
constexpr u32 size = 28;
static_assert(fields_fit(size, nodes, object_count, node_count, deepest_stack, build_stamp, frame_stamp, refit_count));
}  // namespace ospatial

// The session's removed-id memory: two id tables side by side.
constexpr u32 REMOVED_ID_BANK_COUNT = 2;

// Where a container reads an entry's root: the object itself, or one of its virtual bases. The
// shared flavour takes the base's offset from the table word at -12; the classes whose id-carrying
// base is named by the table word at -16 use the third flavour, and classes with more virtual
// bases in front of it the words at -20 and -24.
// The keyless flavour is for elements that carry no object id at all: every one of them counts as
// id 999 (so all share one bucket and removal matches by pointer alone), and its being-removed
// state is the bit KEYLESS_REMOVING of its word at KEYLESS_STATE.
enum class Flavour { game, shared, id_vbase, vbase20, vbase24, keyless };
constexpr u32 ID_VBASE_BACK = 16, VBASE20_BACK = 20, VBASE24_BACK = 24;
constexpr Field<u32, 144> KEYLESS_STATE;
constexpr u32 KEYLESS_REMOVING = 1u << 3;
// Inline: every id-table walk asks it once per node.
inline u32 object_root_of(u32 obj, Flavour f) {
    if (f == Flavour::game) return obj;
    const u32 vt = get(obj, sroot::vtable);
    const u32 back = f == Flavour::shared    ? SHARED_ROOT_VBASE_BACK
                     : f == Flavour::id_vbase ? ID_VBASE_BACK
                     : f == Flavour::vbase20  ? VBASE20_BACK
                                              : VBASE24_BACK;
    return obj + rd32(vt - back);
}
inline u32 root_id(u32 obj, Flavour f) {
    return f == Flavour::keyless ? OBJECT_ID_NONE : get(object_root_of(obj, f), oroot::id);
}
inline u32 root_flags(u32 obj, Flavour f) { return get(object_root_of(obj, f), oroot::flags); }
inline bool root_removing(u32 obj, Flavour f) {
    if (f == Flavour::keyless) return (get(obj, KEYLESS_STATE) & KEYLESS_REMOVING) != 0;
    return (root_flags(obj, f) & oroot::REMOVING) != 0;
}

// Takes the object lists' lock when its enable byte is set; gives it back only if taken.
class ObjectLock {
public:
    explicit ObjectLock(CpuContext& ctx);
    ~ObjectLock();
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    CpuContext& ctx_;
    bool held_;
};

// ---- KeyedObjectLists -------------------------------------------------------------------------
namespace klists {
constexpr Field<u32, 0> groups;
constexpr Field<u32, 4> pending;
constexpr Field<u32, 8> walks;
constexpr u32 size = 12;
}  // namespace klists
namespace kgroup {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> next;
constexpr Field<u32, 8> entries;
}  // namespace kgroup
namespace kentry {
constexpr Field<u32, 0> object;
constexpr Field<u32, 4> next;
constexpr Field<u8, 8> deleted;
}  // namespace kentry

void keyed_lists_insert(CpuContext& ctx, u32 lists, u32 obj, Flavour f);
void keyed_lists_erase(CpuContext& ctx, u32 lists, u32 obj, Flavour f);
u32 keyed_lists_find(CpuContext& ctx, u32 lists, u32 id, bool skip_removed, Flavour f);
void keyed_lists_merge_pending(CpuContext& ctx, u32 lists, Flavour f);
void keyed_lists_purge_deleted(CpuContext& ctx, u32 lists);
// How many entries keyed_lists_erase has marked so far, in every container. A walk that went over
// all the groups, met no marked entry and finds this unchanged at its end knows that the purge
// would find nothing to free.
u32 keyed_lists_marks_made();

// Iterator {container, group, entry}, kept on the host side.
struct KeyedIter {
    u32 lists, group, entry;
};
// One step: the group's first entry, else the next entry, else the next group's first (groups in
// key order, deleted entries included).
inline void nested_list_iter_step(KeyedIter& it) {
    if (it.group == 0) return;
    if (it.entry == 0) {
        it.entry = get(it.group, kgroup::entries);
        return;
    }
    it.entry = get(it.entry, kentry::next);
    if (it.entry != 0) return;
    it.group = get(it.group, kgroup::next);
    if (it.group != 0) it.entry = get(it.group, kgroup::entries);
}
// The guest's form of the same iterator: {lists, group, entry} words.
namespace list_iter {
constexpr Field<u32, 0> lists;
constexpr Field<u32, 4> group;
constexpr Field<u32, 8> entry;
constexpr u32 size = 12;
static_assert(fields_fit(size, lists, group, entry));
}  // namespace list_iter

// Runs `act` on every object of the container by the walk protocol (advance before acting;
// erasures while walking only mark; the outermost walk purges).
template <typename Act>
void keyed_lists_walk(CpuContext& ctx, u32 lists, Flavour f, Act&& act) {
    set(lists, klists::walks, get(lists, klists::walks) + 1);
    keyed_lists_merge_pending(ctx, lists, f);
    KeyedIter it{lists, get(lists, klists::groups), 0};
    nested_list_iter_step(it);
    LoopBound bound("keyed object list walk", 0x400000);
    while (it.entry != 0) {
        bound.step();
        const u32 obj = get(it.entry, kentry::object);
        nested_list_iter_step(it);
        act(obj);
    }
    const u32 walks = get(lists, klists::walks) - 1;
    set(lists, klists::walks, walks);
    if (walks == 0) keyed_lists_purge_deleted(ctx, lists);
}

// ---- IdHashTable ------------------------------------------------------------------------------
namespace idtab {
constexpr Field<u32, 0> buckets;
constexpr Field<u32, 4> size;
constexpr Field<u32, 8> walks;
constexpr Field<u32, 12> count;
constexpr Field<u32, 16> allocate;
constexpr Field<u32, 20> release;
constexpr u32 record_size = 24;
}  // namespace idtab
namespace idnode {
constexpr Field<u32, 0> item;
constexpr Field<u32, 4> next;
constexpr Field<u8, 8> deleted;
constexpr u32 size = 12;
}  // namespace idnode

void id_table_init(CpuContext& ctx, u32 table, u32 exponent);
// The object already held under the same id, else 1 when the object is being removed (nothing
// added), else the count once its node is in.
u32 id_table_insert(CpuContext& ctx, u32 table, u32 obj, Flavour f);
u32 id_table_find(u32 table, u32 id, bool skip_removed, Flavour f);
// For a table of records that carry their own key in their first word: the record keyed `key`
// whose node is not marked, else 0 (always 0 for OBJECT_ID_NONE or a table without buckets).
// `what` names the chain when its walk runs past the bound.
u32 id_table_find_keyed(u32 table, u32 key, const char* what);
bool id_table_remove(CpuContext& ctx, u32 table, u32 obj, Flavour f);
// The soldier table (`lod_entity_table`): its objects have two virtual bases and carry their id
// in the second, whose offset is 16 bytes before the table's address point. Every search of the
// table goes through this one helper, and every walk of it takes this flavour.
constexpr Flavour LOD_ENTITY_FLAVOUR = Flavour::id_vbase;
u32 lod_entity_find(u32 id, bool skip_removed = true);
void id_table_purge_deleted(CpuContext& ctx, u32 table);
void id_table_clear(CpuContext& ctx, u32 table);
// Clear, then the bucket array goes back to the heap (the end of a table's life).
void id_table_destroy(CpuContext& ctx, u32 table);
// A node pushed at the head of the item's bucket, through the table's allocate hook. False (the
// table unchanged, one log line) when that hook gives no node.
bool id_table_push(CpuContext& ctx, u32 table, u32 obj, u32 key);

struct IdIter {
    u32 table, bucket, node;
};
// Skipping form: passes over marked nodes and, with skip_removed, objects being removed.
// Inline: it is the inner step of every walk of an id table.
// The common step (the next node of the same chain) runs straight through; only the end of a
// chain goes looking for the next bucket that holds one.
inline void id_table_iter_step(IdIter& it, bool skip_removed, Flavour f) {
    const u32 size = get(it.table, idtab::size), buckets = get(it.table, idtab::buckets);
    LoopBound bound("id table walk", 0x400000u);
    u32 node = it.node, bucket = it.bucket;
    for (;;) {
        bound.step();
        if (node != 0) {
            node = get(node, idnode::next);
            if (__builtin_expect(node == 0, 0)) ++bucket;
        }
        if (__builtin_expect(node == 0, 0)) {
            for (; bucket < size; ++bucket)
                if ((node = rd32(buckets + 4 * bucket)) != 0) break;
            if (node == 0) break;
        }
        const bool marked = get(node, idnode::deleted) != 0;
        if (!marked && !(skip_removed && root_removing(get(node, idnode::item), f))) break;
    }
    it.node = node;
    it.bucket = bucket;
}
// Holds an id table's walk counter while it lives: whichever way the walk is left (a fatal end
// of a runaway walk included), the counter goes back down and the last walker purges the nodes
// marked while it walked (a table without buckets has none to purge).
class IdWalkHold {
public:
    IdWalkHold(CpuContext& ctx, u32 table) : ctx_(ctx), table_(table) { set(table, idtab::walks, get(table, idtab::walks) + 1); }
    ~IdWalkHold() {
        const u32 walks = get(table_, idtab::walks) - 1;
        set(table_, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx_, table_);
    }
    IdWalkHold(const IdWalkHold&) = delete;
    IdWalkHold& operator=(const IdWalkHold&) = delete;

private:
    CpuContext& ctx_;
    u32 table_;
};
// A walk over an id table's live objects that holds the table's walk counter while it lives.
class IdLiveWalk {
public:
    IdLiveWalk(CpuContext& ctx, u32 table, bool skip_removed, Flavour f) : hold_(ctx, table), it_{table, 0, 0}, skip_(skip_removed), f_(f) {}
    // The next object, 0 at the end.
    u32 next() {
        id_table_iter_step(it_, skip_, f_);
        return it_.node != 0 ? get(it_.node, idnode::item) : 0u;
    }

private:
    IdWalkHold hold_;
    IdIter it_;
    bool skip_;
    Flavour f_;
};
// The iterator as the game keeps it in guest memory (usually a caller's stack frame); node 0
// before the first advance and at the end.
namespace iditer {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> node;
constexpr u32 size = 12;
static_assert(fields_fit(size, table, bucket, node));
}  // namespace iditer
// One advance of the iterator record at `at`.
void id_table_iter_advance(u32 at, bool skip_removed, Flavour f);

// The same walk as the game's own code does it where a class has its own copy of the step
// routine: the iterator record sits on the guest stack and `step` (that copy, called with the
// record and the skip-removed byte 1) advances it. The record is kept one node ahead of the
// object next() hands out, so the caller may mark or remove that object while it has it.
class IdTableWalk {
public:
    IdTableWalk(CpuContext& ctx, u32 table, GuestEntry step, const char* what = "id table walk")
        : ctx_(ctx), hold_(ctx, table), step_(step), frame_(ctx, iditer::size), bound_(what, 1u << 22) {
        set(frame_.base(), iditer::table, table);
        set(frame_.base(), iditer::bucket, 0u);
        set(frame_.base(), iditer::node, 0u);
        advance();
    }
    IdTableWalk(const IdTableWalk&) = delete;
    IdTableWalk& operator=(const IdTableWalk&) = delete;
    // The next object, the iterator already moved past it; 0 at the end.
    u32 next() {
        const u32 n = get(frame_.base(), iditer::node);
        if (n == 0) return 0;
        bound_.step();
        const u32 obj = get(n, idnode::item);
        advance();
        return obj;
    }

private:
    void advance() { gcall_addr(ctx_, guest_entry_address(step_), frame_.base(), 1u); }
    CpuContext& ctx_;
    IdWalkHold hold_;
    GuestEntry step_;
    GuestFrame frame_;
    LoopBound bound_;
};

// The bodies of the image's per-class copies of the id table operations. Every copy takes its
// arguments as the generic operation does (the table first, flag arguments as a byte) and
// differs only in where its element class keeps the id (`F`), so an instance is one line:
//   GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_table_find) { id_instance::find<Flavour::shared>(ctx); }
namespace id_instance {
inline bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }
// a0 table, a1 size exponent.
inline void init(CpuContext& ctx) { id_table_init(ctx, ctx.a0(), ctx.a1()); }
// a0 table, a1 id, a2 byte: pass over objects being removed; v0 the object as inserted, or 0.
template <Flavour F>
void find(CpuContext& ctx) {
    ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), flag_byte(ctx.a2()), F);
}
// a0 table, a1 object; v0 as id_table_insert answers.
template <Flavour F>
void insert(CpuContext& ctx) {
    ctx.v0() = id_table_insert(ctx, ctx.a0(), ctx.a1(), F);
}
// a0 table, a1 object; v0 1 when its node was unlinked or marked.
template <Flavour F>
void remove(CpuContext& ctx) {
    ctx.v0() = id_table_remove(ctx, ctx.a0(), ctx.a1(), F) ? 1u : 0u;
}
// a0 iterator record {table, bucket, node}, a1 skip-removed byte; v0 the node it now holds.
template <Flavour F>
void iter_next(CpuContext& ctx) {
    id_table_iter_advance(ctx.a0(), flag_byte(ctx.a1()), F);
    ctx.v0() = get(ctx.a0(), iditer::node);
}
// a0 table.
inline void purge(CpuContext& ctx) { id_table_purge_deleted(ctx, ctx.a0()); }
}  // namespace id_instance

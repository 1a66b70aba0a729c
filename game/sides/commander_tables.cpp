// The commander file's table operations: the record tables (members and targets), the registry
// of commanders, the clear and the raw walk that the commander's destructor runs.
//
// Labels: the finds' tails and the removals' returns are epilogues (v0 holds the answer there);
// the exit after marking answers 1 and the not-found exit 0; the node frees, count steps, link
// steps and loop heads hold registers nothing describes, so entering there is fatal.
#include "game/sides/commander_tables.h"
#include "game/libcxx/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/id_table_copies.h"

namespace {
constexpr u32 CHAIN_LIMIT = 0x400000;

u32 bucket_word(u32 table, u32 key) { return get(table, idtab::buckets) + 4 * (key & (get(table, idtab::size) - 1)); }

void free_node(CpuContext& ctx, u32 table, u32 node) {
    if (const u32 hook = get(table, idtab::release)) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
}
}  // namespace

static_assert(idrecord::key.offset == 0);
u32 id_record_lookup(u32 table, u32 key) { return id_table_find_keyed(table, key, "id record chain"); }

void id_record_add(CpuContext& ctx, u32 table, u32 rec) {
    const u32 key = get(rec, idrecord::key);
    if (id_record_lookup(table, key) != 0 || get(table, idtab::size) == 0) return;
    id_table_push(ctx, table, rec, key);
}

bool id_record_drop(CpuContext& ctx, u32 table, u32 rec) {
    if (rec == 0 || get(table, idtab::size) == 0) return false;
    const u32 head = bucket_word(table, get(rec, idrecord::key));
    LoopBound bound("id record chain", CHAIN_LIMIT);
    for (u32 prev = 0, n = rd32(head); n != 0; prev = n, n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::item) != rec) continue;
        if (get(table, idtab::walks) != 0) {
            set(n, idnode::deleted, u8{1});
            return true;
        }
        const u32 next = get(n, idnode::next);
        if (prev != 0) set(prev, idnode::next, next);
        else wr32(head, next);
        free_node(ctx, table, n);
        set(table, idtab::count, get(table, idtab::count) - 1);
        return true;
    }
    return false;
}

void id_table_clear_if_built(CpuContext& ctx, u32 table) {
    if (get(table, idtab::buckets) == 0) return;
    id_table_clear(ctx, table);
}

void id_table_iter_advance_any(u32 at) {
    const u32 table = get(at, iditer::table), size = get(table, idtab::size);
    u32 bucket = get(at, iditer::bucket), node = get(at, iditer::node);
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

// ---- The record tables ---------------------------------------------------------------------------
// a0 table, a1 key (a2 not read): v0 = the record or 0.
GUEST_COPIES(id_record_find, 0x08BD8A44, 0x08BD8C10) { ctx.v0() = id_record_lookup(ctx.a0(), ctx.a1()); }

// a0 table, a1 record.
GUEST_REGION(id_record_insert, 0x08BD8998, 0x08BD89F0) {
    using L = id_record_insert_label;
    switch (const L at = GUEST_LABEL(id_record_insert)) {
    case L::at_08BD8998:
        id_record_add(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = 1;
        break;
    case L::at_08BD89F0: label_fatal(ctx, at);  // the link step after the node allocation
    }
}

// a0 table, a1 record: v0 = 1 when it was listed, else 0.
GUEST_REGION(id_record_remove, 0x08BD8250, 0x08BD831C, 0x08BD82B0, 0x08BD82CC, 0x08BD82E0, 0x08BD82F8, 0x08BD837C, 0x08BD8398, 0x08BD83AC, 0x08BD83C4) {
    using L = id_record_remove_label;
    switch (const L at = GUEST_LABEL(id_record_remove)) {
    case L::at_08BD8250:
    case L::at_08BD831C: ctx.v0() = id_record_drop(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    case L::at_08BD82B0:
    case L::at_08BD837C: break;  // the common return
    case L::at_08BD82CC:
    case L::at_08BD8398: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD82E0:  // the free-hook call and the count step
    case L::at_08BD82F8:
    case L::at_08BD83AC:
    case L::at_08BD83C4:
        label_fatal(ctx, at);
    }
}

// a0 iterator: to the next node not marked.
GUEST_REGION(id_record_iter_next, 0x08BD8AA8, 0x08BD8C74, 0x08BD8AC4, 0x08BD8C90) {
    using L = id_record_iter_next_label;
    switch (const L at = GUEST_LABEL(id_record_iter_next)) {
    case L::at_08BD8AA8:
    case L::at_08BD8C74: id_table_iter_advance(ctx.a0(), false, Flavour::game); break;
    case L::at_08BD8AC4:  // the loop's tail
    case L::at_08BD8C90:
        label_fatal(ctx, at);
    }
}

// a0 table: every marked node unlinked and freed. The second copy's function also holds the
// separate routine at 0x08BD8DDC: a0 moved to the object's base named 12 bytes before its class
// table, then the type-0x8006 entity's destructor.
GUEST_REGION(id_record_purge_deleted, 0x08BD8B24, 0x08BD8CF0, 0x08BD8DDC, 0x08BD8B84, 0x08BD8BA4, 0x08BD8BAC, 0x08BD8D50, 0x08BD8D70, 0x08BD8D78) {
    using L = id_record_purge_deleted_label;
    switch (const L at = GUEST_LABEL(id_record_purge_deleted)) {
    case L::at_08BD8B24:
    case L::at_08BD8CF0: id_table_purge_deleted(ctx, ctx.a0()); break;
    case L::at_08BD8DDC: {
        const u32 o = ctx.a0();
        ctx.v0() = gcall<entry::free_flight_dtor>(ctx, o + rd32(rd32(o) - 12));
        break;
    }
    case L::at_08BD8B84:  // inside the bucket loop
    case L::at_08BD8BA4:
    case L::at_08BD8BAC:
    case L::at_08BD8D50:
    case L::at_08BD8D70:
    case L::at_08BD8D78:
        label_fatal(ctx, at);
    }
}

// ---- Table set-up, clear and the raw walk --------------------------------------------------------
// a0 table, a1 bucket-count exponent: the registry's and the commander tables' initialisers.
GUEST_COPIES(commander_tables_init, 0x08BD84BC, 0x08BD852C, 0x08BD859C) { id_copy_init(ctx); }

// a0 table: every node freed (the records stay), the buckets and the count cleared.
GUEST_REGION(commander_tables_clear, 0x08BD86C8, 0x08BD877C, 0x08BD8728, 0x08BD87DC) {
    using L = commander_tables_clear_label;
    switch (const L at = GUEST_LABEL(commander_tables_clear)) {
    case L::at_08BD86C8:
    case L::at_08BD877C: id_table_clear_if_built(ctx, ctx.a0()); break;
    case L::at_08BD8728:  // the return point after a node is freed
    case L::at_08BD87DC:
        label_fatal(ctx, at);
    }
}

// a0 iterator: to the next node, marked ones included.
GUEST_REGION(id_table_iter_next_any, 0x08BD88B8, 0x08BD8928, 0x08BD88D4, 0x08BD88F4, 0x08BD8944, 0x08BD8964) {
    using L = id_table_iter_next_any_label;
    switch (const L at = GUEST_LABEL(id_table_iter_next_any)) {
    case L::at_08BD88B8:
    case L::at_08BD8928: id_table_iter_advance_any(ctx.a0()); break;
    case L::at_08BD88D4:  // the bucket scan and the next-bucket step
    case L::at_08BD88F4:
    case L::at_08BD8944:
    case L::at_08BD8964:
        label_fatal(ctx, at);
    }
}

// ---- The commander registry (commanders carry their id themselves) -------------------------------
GUEST_REGION(commander_registry_insert, 0x08BD860C, 0x08BD8674) {
    using L = commander_registry_insert_label;
    switch (const L at = GUEST_LABEL(commander_registry_insert)) {
    case L::at_08BD860C: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD8674: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(commander_registry_find, 0x08BD8830, 0x08BD8890) {
    using L = commander_registry_find_label;
    switch (GUEST_LABEL(commander_registry_find)) {
    case L::at_08BD8830: id_copy_find(ctx, Flavour::game); break;
    case L::at_08BD8890: break;  // the result tail
    }
}
GUEST_REGION(commander_registry_remove, 0x08BD83E8, 0x08BD8448, 0x08BD8464, 0x08BD8478, 0x08BD8490, 0x08BD84B4) {
    using L = commander_registry_remove_label;
    switch (const L at = GUEST_LABEL(commander_registry_remove)) {
    case L::at_08BD83E8: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD8448: break;               // the return
    case L::at_08BD8464: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD84B4: ctx.v0() = 0; break;  // the exit for an object not listed
    case L::at_08BD8478:                       // the free of the unlinked node and the count step
    case L::at_08BD8490:
        label_fatal(ctx, at);
    }
}

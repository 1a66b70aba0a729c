// Id hash tables: a power-of-two array of bucket chains keyed by the object id, with
// mark-then-purge removal while a walk is in progress.
#include "game/animation/controllers/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 CHAIN_LIMIT = 0x400000;
LogLimit no_node_log("id table node");
LogLimit stray_node_log("id table stray node");

u32 bucket_word(u32 table, u32 key) {
    const u32 size = get(table, idtab::size);
    return get(table, idtab::buckets) + 4 * (key & (size - 1));
}

void free_node(CpuContext& ctx, u32 table, u32 node) {
    if (const u32 hook = get(table, idtab::release)) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
}
}  // namespace

void id_table_init(CpuContext& ctx, u32 table, u32 exponent) {
    const u32 size = 1u << (exponent & 31);
    const u32 buckets = gcall<entry::cxx_operator_new_array>(ctx, guest_mul_i32(size, 4));
    for (u32 i = 0; i < size; ++i) wr32(buckets + 4 * i, 0);
    set(table, idtab::buckets, buckets);
    set(table, idtab::size, size);
    set(table, idtab::walks, 0u);
    set(table, idtab::count, 0u);
    set(table, idtab::allocate, 0u);
    set(table, idtab::release, 0u);
}

u32 id_table_find(u32 table, u32 id, bool skip_removed, Flavour f) {
    // A table without buckets would mask the id with all ones and read past its array.
    if (id == OBJECT_ID_NONE || get(table, idtab::size) == 0) return 0;
    LoopBound bound("id table bucket", CHAIN_LIMIT);
    for (u32 n = rd32(bucket_word(table, id)); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) != 0) continue;
        const u32 obj = get(n, idnode::item);
        if (root_id(obj, f) != id) continue;
        if (skip_removed && root_removing(obj, f)) continue;
        return obj;
    }
    return 0;
}

u32 id_table_find_keyed(u32 table, u32 key, const char* what) {
    if (key == OBJECT_ID_NONE || get(table, idtab::size) == 0) return 0;
    LoopBound bound(what, CHAIN_LIMIT);
    for (u32 n = rd32(bucket_word(table, key)); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) != 0) continue;
        const u32 rec = get(n, idnode::item);
        if (rd32(rec) == key) return rec;
    }
    return 0;
}

bool id_table_push(CpuContext& ctx, u32 table, u32 obj, u32 key) {
    // A table whose buckets are not made yet would mask the key with all ones and store the node
    // far outside any bucket array.
    if (get(table, idtab::size) == 0) {
        no_node_log.printf("id table %08X has no buckets yet; object %08X is not added\n", table, obj);
        return false;
    }
    const u32 hook = get(table, idtab::allocate);
    const u32 node = hook != 0 ? gcall_addr(ctx, hook, idnode::size) : gcall<entry::cxx_operator_new>(ctx, idnode::size);
    // The image stores through whatever the table's own allocation routine gives back; a routine
    // that has nothing to give leaves the table as it was here instead of writing at address 0.
    if (node == 0) {
        no_node_log.printf("id table %08X: its node allocation routine gave no node; object %08X is not added\n", table, obj);
        return false;
    }
    const u32 head = bucket_word(table, key);
    set(node, idnode::item, obj);
    set(node, idnode::next, rd32(head));
    set(node, idnode::deleted, 0);
    wr32(head, node);
    set(table, idtab::count, get(table, idtab::count) + 1);
    return true;
}

u32 id_table_insert(CpuContext& ctx, u32 table, u32 obj, Flavour f) {
    const u32 id = root_id(obj, f);
    if (const u32 held = id_table_find(table, id, false, f)) return held;
    if (root_removing(obj, f)) return 1;
    id_table_push(ctx, table, obj, id);
    return get(table, idtab::count);
}

namespace {
// Takes `obj` out of the chain that starts at the word `link`: only marked while a walk runs.
// False when no node of that chain holds it.
bool unlink_from(CpuContext& ctx, u32 table, u32 link, u32 obj) {
    LoopBound bound("id table bucket", CHAIN_LIMIT);
    for (u32 n = rd32(link); n != 0; link = idnode::next.at(n), n = rd32(link)) {
        bound.step();
        if (get(n, idnode::item) != obj) continue;
        if (get(table, idtab::walks) != 0) {
            set(n, idnode::deleted, 1);
        } else {
            wr32(link, get(n, idnode::next));
            free_node(ctx, table, n);
            set(table, idtab::count, get(table, idtab::count) - 1);
        }
        return true;
    }
    return false;
}
}  // namespace

bool id_table_remove(CpuContext& ctx, u32 table, u32 obj, Flavour f) {
    if (obj == 0 || get(table, idtab::size) == 0) return false;
    const u32 id = root_id(obj, f);
    const u32 home = bucket_word(table, id);
    if (unlink_from(ctx, table, home, obj)) return true;
    // Not where its id says: an object whose id changed while it was stored would otherwise
    // leave a node behind that points at freed memory. The other chains are searched too.
    const u32 size = get(table, idtab::size), buckets = get(table, idtab::buckets);
    for (u32 b = 0; b < size; ++b) {
        const u32 link = buckets + 4 * b;
        if (link == home || !unlink_from(ctx, table, link, obj)) continue;
        stray_node_log.printf("id table %08X: object %08X (id %u) was held in bucket %u, not in the bucket of its id\n", table, obj,
                              id, b);
        return true;
    }
    return false;
}

void id_table_purge_deleted(CpuContext& ctx, u32 table) {
    // The bucket array's address and size are read again only after a node went back (the
    // table's own release hook runs then); a walk with nothing marked reads them once.
    u32 size = get(table, idtab::size), buckets = get(table, idtab::buckets);
    for (u32 b = 0; b < size; ++b) {
        LoopBound bound("id table bucket", CHAIN_LIMIT);
        u32 link = buckets + 4 * b;
        for (u32 n = rd32(link); n != 0; n = rd32(link)) {
            bound.step();
            if (get(n, idnode::deleted) != 0) {
                wr32(link, get(n, idnode::next));
                free_node(ctx, table, n);
                set(table, idtab::count, get(table, idtab::count) - 1);
                size = get(table, idtab::size), buckets = get(table, idtab::buckets);
            } else {
                link = idnode::next.at(n);
            }
        }
    }
}

void id_table_clear(CpuContext& ctx, u32 table) {
    const u32 size = get(table, idtab::size);
    for (u32 b = 0; b < size; ++b) {
        const u32 head = get(table, idtab::buckets) + 4 * b;
        LoopBound bound("id table bucket", CHAIN_LIMIT);
        for (u32 n = rd32(head); n != 0;) {
            bound.step();
            const u32 next = get(n, idnode::next);
            free_node(ctx, table, n);
            n = next;
        }
        wr32(head, 0);
    }
    set(table, idtab::count, 0u);
}

void id_table_iter_advance(u32 at, bool skip_removed, Flavour f) {
    IdIter it{get(at, iditer::table), get(at, iditer::bucket), get(at, iditer::node)};
    id_table_iter_step(it, skip_removed, f);
    set(at, iditer::bucket, it.bucket);
    set(at, iditer::node, it.node);
}

void id_table_destroy(CpuContext& ctx, u32 table) {
    if (get(table, idtab::buckets) == 0) return;  // never built: nothing to give back
    id_table_clear(ctx, table);
    // The bucket word keeps the freed array's address, as the game leaves it: each table is torn
    // down once, at the end of the run.
    gcall<entry::cxx_operator_delete_array>(ctx, get(table, idtab::buckets));
}

u32 lod_entity_find(u32 id, bool skip_removed) {
    return id_table_find(entry::lod_entity_table, id, skip_removed, LOD_ENTITY_FLAVOUR);
}

// Keyed object lists: per-type groups kept in rising type order, a pending chain for new
// entries, and removal that only marks entries while a walk is running.
#include <atomic>
#include "game/engine/entries.h"
#include "game/objects/objects.h"
#include "game/platform/platform.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 CHAIN_LIMIT = 0x400000;  // far above any number of listed objects
constexpr u32 OBJLOCK_ENABLED = 13;    // enable byte inside the object lists' lock record

u32 key_of(u32 obj, Flavour f) { return root_flags(obj, f) & oroot::TYPE_MASK; }

LogLimit no_group_log("keyed list group node");

// A fresh group node, or 0 (logged) when the pool has none left.
u32 new_group(CpuContext& ctx, u32 key, u32 next) {
    const u32 g = gcall<entry::pool_a_alloc>(ctx);
    if (g == 0) {
        no_group_log.printf("keyed lists: the group pool gave no node for type %u; its entries stay pending\n", key);
        return 0;
    }
    set(g, kgroup::key, key);
    set(g, kgroup::next, next);
    set(g, kgroup::entries, 0u);
    return g;
}

// The group for `key`, made and linked in key order when missing; 0 when none could be made.
u32 group_for(CpuContext& ctx, u32 lists, u32 key) {
    const u32 first = get(lists, klists::groups);
    if (first == 0 || key < get(first, kgroup::key)) {
        const u32 g = new_group(ctx, key, first);
        if (g != 0) set(lists, klists::groups, g);
        return g;
    }
    LoopBound bound("keyed list groups", CHAIN_LIMIT);
    u32 prev = 0;
    for (u32 g = first; g != 0; g = get(g, kgroup::next)) {
        bound.step();
        const u32 k = get(g, kgroup::key);
        if (k == key) return g;
        if (k > key) {
            const u32 made = new_group(ctx, key, g);
            if (made != 0) set(prev, kgroup::next, made);
            return made;
        }
        prev = g;
    }
    const u32 made = new_group(ctx, key, 0);
    if (made != 0) set(prev, kgroup::next, made);
    return made;
}

// Searches one entry chain for a live entry with `id`.
u32 find_in_chain(u32 e, u32 id, bool skip_removed, Flavour f) {
    LoopBound bound("keyed list entries", CHAIN_LIMIT);
    for (; e != 0; e = get(e, kentry::next)) {
        bound.step();
        if (get(e, kentry::deleted) != 0) continue;
        const u32 obj = get(e, kentry::object);
        if (root_id(obj, f) != id) continue;
        if (skip_removed && root_removing(obj, f)) continue;
        return obj;
    }
    return 0;
}

// Unlinks the entry holding `obj` from the chain starting at `head_word`; the entry or 0.
u32 unlink_from(u32 head_word, u32 obj) {
    LoopBound bound("keyed list entries", CHAIN_LIMIT);
    u32 link = head_word;
    for (u32 e = rd32(link); e != 0; link = kentry::next.at(e), e = rd32(link)) {
        bound.step();
        if (get(e, kentry::object) == obj) {
            wr32(link, get(e, kentry::next));
            return e;
        }
    }
    return 0;
}
}  // namespace

ObjectLock::ObjectLock(CpuContext& ctx) : ctx_(ctx), held_(rd8(entry::objlist_lock + OBJLOCK_ENABLED) != 0) {
    if (held_) recursive_lock(ctx_, entry::objlist_lock);
}

ObjectLock::~ObjectLock() {
    if (!held_) return;
    const u32 v0 = ctx_.v0();
    recursive_unlock(ctx_, entry::objlist_lock);
    ctx_.v0() = v0;
}

void keyed_lists_merge_pending(CpuContext& ctx, u32 lists, Flavour f) {
    ObjectLock lock(ctx);
    u32 e = get(lists, klists::pending);
    set(lists, klists::pending, 0u);
    u32 kept_tail = 0;
    LoopBound bound("keyed list pending entries", CHAIN_LIMIT);
    while (e != 0) {
        bound.step();
        const u32 next = get(e, kentry::next);
        const u32 key = key_of(get(e, kentry::object), f);
        // Objects whose type id is not stored yet wait for a later merge, in order; so do those
        // whose group could not be made.
        const u32 g = key != 0 ? group_for(ctx, lists, key) : 0u;
        if (g == 0) {
            if (kept_tail == 0) set(lists, klists::pending, e);
            else set(kept_tail, kentry::next, e);
            kept_tail = e;
        } else {
            set(e, kentry::next, get(g, kgroup::entries));
            set(g, kgroup::entries, e);
        }
        e = next;
    }
    if (kept_tail != 0) set(kept_tail, kentry::next, 0u);
}

u32 keyed_lists_find(CpuContext& ctx, u32 lists, u32 id, bool skip_removed, Flavour f) {
    ObjectLock lock(ctx);
    if (id == OBJECT_ID_NONE) return 0;
    keyed_lists_merge_pending(ctx, lists, f);
    LoopBound bound("keyed list groups", CHAIN_LIMIT);
    for (u32 g = get(lists, klists::groups); g != 0; g = get(g, kgroup::next)) {
        bound.step();
        if (const u32 obj = find_in_chain(get(g, kgroup::entries), id, skip_removed, f)) return obj;
    }
    return find_in_chain(get(lists, klists::pending), id, skip_removed, f);
}

void keyed_lists_insert(CpuContext& ctx, u32 lists, u32 obj, Flavour f) {
    ObjectLock lock(ctx);
    keyed_lists_merge_pending(ctx, lists, f);
    if (keyed_lists_find(ctx, lists, root_id(obj, f), false, f) != 0) return;
    if (root_removing(obj, f)) return;
    const u32 e = gcall<entry::pool_b_alloc>(ctx);
    set(e, kentry::object, obj);
    set(e, kentry::next, get(lists, klists::pending));
    set(e, kentry::deleted, 0);
    set(lists, klists::pending, e);
}

namespace {
// Guest threads run on host threads of their own, and one may erase while another walks.
std::atomic<u32> marks_made{0};
}  // namespace
u32 keyed_lists_marks_made() { return marks_made.load(std::memory_order_relaxed); }

void keyed_lists_erase(CpuContext& ctx, u32 lists, u32 obj, Flavour f) {
    ObjectLock lock(ctx);
    const u32 key = key_of(obj, f);
    LoopBound bound("keyed list groups", CHAIN_LIMIT);
    u32 prev = 0;
    u32 g = get(lists, klists::groups);
    while (g != 0 && get(g, kgroup::key) < key) {
        bound.step();
        prev = g;
        g = get(g, kgroup::next);
    }
    if (g != 0) {
        LoopBound entries("keyed list entries", CHAIN_LIMIT);
        for (u32 e = get(g, kgroup::entries); e != 0; e = get(e, kentry::next)) {
            entries.step();
            if (get(e, kentry::object) != obj) continue;
            if (get(lists, klists::walks) != 0) {
                set(e, kentry::deleted, 1);
                marks_made.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            unlink_from(kgroup::entries.at(g), obj);
            if (get(g, kgroup::entries) == 0) {
                if (prev == 0) set(lists, klists::groups, get(g, kgroup::next));
                else set(prev, kgroup::next, get(g, kgroup::next));
                gcall<entry::pool_a_free>(ctx, g);
            }
            gcall<entry::pool_b_free>(ctx, e);
            return;
        }
    }
    if (const u32 e = unlink_from(klists::pending.at(lists), obj)) gcall<entry::pool_b_free>(ctx, e);
}

void keyed_lists_purge_deleted(CpuContext& ctx, u32 lists) {
    ObjectLock lock(ctx);
    LoopBound bound("keyed list groups", CHAIN_LIMIT);
    u32 group_link = klists::groups.at(lists);
    for (u32 g = rd32(group_link); g != 0; g = rd32(group_link)) {
        bound.step();
        LoopBound entries("keyed list entries", CHAIN_LIMIT);
        u32 link = kgroup::entries.at(g);
        for (u32 e = rd32(link); e != 0; e = rd32(link)) {
            entries.step();
            if (get(e, kentry::deleted) != 0) {
                wr32(link, get(e, kentry::next));
                gcall<entry::pool_b_free>(ctx, e);
            } else {
                link = kentry::next.at(e);
            }
        }
        if (get(g, kgroup::entries) == 0) {
            wr32(group_link, get(g, kgroup::next));
            gcall<entry::pool_a_free>(ctx, g);
        } else {
            group_link = kgroup::next.at(g);
        }
    }
}

// The guest's copies of two of the routines above, one per container family that links them.
// a0 lists: the entries marked deleted freed, and the groups left empty, under the lock.
GUEST_COPIES(keyed_lists_purge_marked, 0x08BCB61C, 0x08BCF084) { keyed_lists_purge_deleted(ctx, ctx.a0()); }
// a0 iterator {lists, group, entry}: one step, groups in key order (deleted entries included);
// the lists word is not read.
GUEST_COPIES(nested_list_iter_next, 0x08BA4DF8, 0x08BCBA88, 0x08BCF20C) {
    const u32 at = ctx.a0();
    KeyedIter it{0, get(at, list_iter::group), get(at, list_iter::entry)};
    nested_list_iter_step(it);
    set(at, list_iter::group, it.group);
    set(at, list_iter::entry, it.entry);
}

// The doubly linked list's operations: each exists in the image as several identical copies,
// registered here at every address of one body.
#include "game/math/dlist.h"
#include "game/libcxx/cxx_new.h"

namespace {
void node_release(CpuContext& ctx, u32 list, u32 node) {
    if (const u32 fn = get(list, dlist::node_free)) {
        gcall_addr(ctx, fn, node);
    } else {
        gcall<entry::cxx_operator_delete>(ctx, node);
    }
}

}  // namespace

void dlist_unlink_node(CpuContext& ctx, u32 list, u32 node) {
    if (node == 0) return;
    const u32 prev = get(node, dlist_node::prev), next = get(node, dlist_node::next);
    if (next != 0) {
        set(next, dlist_node::prev, prev);
    } else {
        set(list, dlist::tail, prev);
    }
    if (prev != 0) {
        set(prev, dlist_node::next, next);
    } else {
        set(list, dlist::head, next);
    }
    node_release(ctx, list, node);
    set(list, dlist::count, get(list, dlist::count) - 1);
}

u32 dlist_node_new(CpuContext& ctx, u32 list, DListHookArg arg) {
    const u32 fn = get(list, dlist::node_alloc);
    const u32 handed = arg == DListHookArg::list ? list : dlist_node::size;
    const u32 node = fn != 0 ? gcall_addr(ctx, fn, handed) : gcall<entry::cxx_operator_new>(ctx, dlist_node::size);
    if (node == 0) runtime_fatal("out of game memory: no node for a list");  // guard: memory
    return node;
}

void dlist_insert_value(CpuContext& ctx, u32 list, u32 value, bool at_front, DListHookArg arg) {
    const u32 node = dlist_node_new(ctx, list, arg);
    set(node, dlist_node::value, value);
    if (at_front) {
        const u32 old = get(list, dlist::head);
        set(node, dlist_node::prev, 0u);
        set(node, dlist_node::next, old);
        if (old != 0) {
            set(old, dlist_node::prev, node);
        } else {
            set(list, dlist::tail, node);
        }
        set(list, dlist::head, node);
    } else {
        const u32 old = get(list, dlist::tail);
        set(node, dlist_node::next, 0u);
        set(node, dlist_node::prev, old);
        if (old != 0) {
            set(old, dlist_node::next, node);
        } else {
            set(list, dlist::head, node);
        }
        set(list, dlist::tail, node);
    }
    set(list, dlist::count, get(list, dlist::count) + 1);
}

void dlist_push_front(CpuContext& ctx, u32 list, u32 value, DListHookArg arg) { dlist_insert_value(ctx, list, value, true, arg); }

u32 dlist_pop_front_value(CpuContext& ctx, u32 list) {
    const u32 node = get(list, dlist::head);
    if (node == 0) return 0;
    const u32 value = get(node, dlist_node::value);
    dlist_unlink_node(ctx, list, node);
    return value;
}

u32 dlist_pop_back_value(CpuContext& ctx, u32 list) {
    const u32 node = get(list, dlist::tail);
    if (node == 0) return 0;
    const u32 value = get(node, dlist_node::value);
    dlist_unlink_node(ctx, list, node);
    return value;
}

void dlist_free_all(CpuContext& ctx, u32 list) {
    LoopBound bound("dlist_clear", DLIST_WALK_LIMIT);
    for (u32 node = get(list, dlist::head); node != 0;) {
        bound.step();
        const u32 next = get(node, dlist_node::next);
        node_release(ctx, list, node);
        node = next;
    }
    set(list, dlist::count, 0u);
    set(list, dlist::head, 0u);
    set(list, dlist::tail, 0u);
}

bool dlist_remove_first(CpuContext& ctx, u32 list, u32 value) {
    LoopBound bound("dlist_remove_value", DLIST_WALK_LIMIT);
    for (u32 node = get(list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        if (get(node, dlist_node::value) == value) {
            dlist_unlink_node(ctx, list, node);
            return true;
        }
    }
    return false;
}

u32 dlist_iter_step(u32 it) {
    const u32 cur = get(it, dlist_iter::current);
    const u32 next = cur != 0 ? get(cur, dlist_node::next) : get(get(it, dlist_iter::list), dlist::head);
    set(it, dlist_iter::current, next);
    return next;
}

// a0 list: frees every node (values untouched) and empties the list.
GUEST_COPIES(dlist_clear, 0x08BA557C, 0x08BA5840, 0x08BA58B0, 0x08BC9ED8, 0x08BCA28C, 0x08BCA49C, 0x08BF9ED4, 0x08BF9F68, 0x08BF9FFC) { dlist_free_all(ctx, ctx.a0()); }

// a0 list, a1 value, a2 at front (byte). These copies hand their allocation callback the list.
GUEST_COPIES(dlist_insert, 0x08BCACE8, 0x08BCAFE8, 0x08BCBCA4) {
    dlist_insert_value(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, DListHookArg::list);
}

// a0 list; v0 the front value (its node freed), or 0 for an empty list.
GUEST_FUNCTION_ENTRY_UNKNOWN(dlist_pop_front) { ctx.v0() = dlist_pop_front_value(ctx, ctx.a0()); }

// a0 list; v0 the back value (its node freed), or 0 for an empty list. Another copy with labels
// of its own is dlist_pop_back (game/flow/catalogue).
GUEST_FUNCTION(dlist_pop_back_b, 0x08BCA010) { ctx.v0() = dlist_pop_back_value(ctx, ctx.a0()); }

// a0 list, a1 node (0 = nothing).
GUEST_COPIES(dlist_unlink, 0x08BA5634, 0x08BA5944, 0x08BA59E8, 0x08BC9F90, 0x08BCA320, 0x08BCADE0, 0x08BCB0E0, 0x08BCBD9C) { dlist_unlink_node(ctx, ctx.a0(), ctx.a1()); }

// a0 list, a1 value; v0 = 1 when the first node holding it was removed.
GUEST_COPIES(dlist_remove_value, 0x08BA55EC, 0x08BC9F48, 0x08BCAD98, 0x08BCB098, 0x08BCBD54) {
    ctx.v0() = dlist_remove_first(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
}

// a0 iterator: moves on by one node (v0 = that node); an iterator that stands before the list
// moves onto its first node. The skeletal classes' list_iter_next is one of these copies.
GUEST_COPIES(dlist_iter_next, 0x08BA5920, 0x08BA59C4, 0x08BA5A68, 0x08BCFF54, 0x08B9D85C, 0x08BCA2FC, 0x08BCA3D8, 0x08BCA50C, 0x08BCA530, 0x08BCC880, 0x08BD67A4, 0x08BD6848, 0x08BF9F44, 0x08BF9FD8) {
    ctx.v0() = dlist_iter_step(ctx.a0());  // some callers take the new node from v0
}

// a0 list, a1 value, a2 comparator (new value, existing value) -> signed: the new node goes
// before the first node the comparator does not rank it after.
GUEST_FUNCTION(dlist_insert_sorted, 0x08BA56B4) {
    const u32 list = ctx.a0(), value = ctx.a1(), cmp = ctx.a2();
    set(list, dlist::count, get(list, dlist::count) + 1);
    const u32 node = dlist_node_new(ctx, list);
    set(node, dlist_node::value, value);
    set(node, dlist_node::prev, 0u);
    set(node, dlist_node::next, 0u);
    u32 at = get(list, dlist::head);
    if (at == 0) {
        set(list, dlist::head, node);
        set(list, dlist::tail, node);
        return;
    }
    LoopBound bound("dlist_insert_sorted", DLIST_WALK_LIMIT);
    while (at != 0 && (i32)gcall_addr(ctx, cmp, value, get(at, dlist_node::value)) > 0) {
        bound.step();
        at = get(at, dlist_node::next);
    }
    if (at == 0) {
        const u32 tail = get(list, dlist::tail);
        set(node, dlist_node::prev, tail);
        set(tail, dlist_node::next, node);
        set(list, dlist::tail, node);
        return;
    }
    const u32 prev = get(at, dlist_node::prev);
    set(node, dlist_node::prev, prev);
    set(node, dlist_node::next, at);
    set(at, dlist_node::prev, node);
    if (prev != 0) {
        set(prev, dlist_node::next, node);
    } else {
        set(list, dlist::head, node);
    }
}

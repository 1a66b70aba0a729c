// The IdList operations: emptying, appending, and the linking step that the appends of several
// subsystems share.
#include "game/math/idlist.h"
#include "game/libcxx/cxx_new.h"

namespace {
// Far more nodes than guest memory could hold: only corrupt links reach it.
constexpr u32 IDLIST_WALK_LIMIT = 1u << 24;

void link_between(u32 node, u32 value_at, u32 next, u32 prev) {
    set(node, idlist_node::next, next);
    set(node, idlist_node::prev, prev);
    set(node, idlist_node::value, rd32(value_at));
    if (next != 0) set(next, idlist_node::prev, node);
    if (prev != 0) set(prev, idlist_node::next, node);
}
}  // namespace

// a0 list: every node goes back (through the list's free callback when it has one); the list
// ends empty. The values are left alone.
GUEST_FUNCTION(slist_free_all, 0x08BB24B4) {
    const u32 list = ctx.a0();
    const u32 release = get(list, idlist::node_free);
    LoopBound bound("slist_free_all", IDLIST_WALK_LIMIT);
    for (u32 node = get(list, idlist::head); node != 0;) {
        bound.step();
        const u32 next = get(node, idlist_node::next);
        if (release != 0) {
            gcall_addr(ctx, release, node);
        } else {
            gcall<entry::cxx_operator_delete>(ctx, node);
        }
        node = next;
    }
    set(list, idlist::head, 0u);
    set(list, idlist::tail, 0u);
}

// a0 node, a1 address of the word it is to hold, a2 the node after it, a3 the node before it (0
// for none): the node holds the word and sits between the two. The list's own ends are the
// caller's to fix.
GUEST_FUNCTION_ENTRY_UNKNOWN(dlist_link_between) { link_between(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 list, a1 address of the word: a new last node holding it. A node callback that hands out no
// node leaves the list as it was (operator new itself never does).
GUEST_FUNCTION_ENTRY_UNKNOWN(nodelist_push_back) {
    const u32 list = ctx.a0(), value_at = ctx.a1();
    const u32 alloc = get(list, idlist::node_alloc);
    const u32 node = alloc != 0 ? gcall_addr(ctx, alloc, idlist_node::size) : gcall<entry::cxx_operator_new>(ctx, idlist_node::size);
    if (node == 0) return;
    const u32 last = get(list, idlist::tail);
    link_between(node, value_at, 0u, last);
    set(list, idlist::tail, node);
    if (get(list, idlist::head) == 0) set(list, idlist::head, node);
}

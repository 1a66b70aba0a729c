// Objects whose holder lets go of them but that must live a few more frames (the render device's
// palette variants). Each one sits in a global list from construction on and carries a countdown
// that the per-frame update runs down; it is deleted by the update that finds it at zero.
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/toolkit/toolkit.h"

namespace {
// No list of a real game comes near this.
constexpr u32 LIST_STEP_LIMIT = 1u << 20;

namespace dobj {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> value;
constexpr Field<i32, 8> countdown;   // negative = kept
}  // namespace dobj

constexpr VOff DELETING_DTOR = 0x4_vb;
constexpr u32 L = entry::deferred_release_list;

// Takes the object's node out of the list and frees it; an object not listed changes nothing.
void unlist(CpuContext& ctx, u32 obj) {
    LoopBound bound("deferred-release list", LIST_STEP_LIMIT);
    for (u32 n = get(L, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (get(n, dlist_node::value) != obj) continue;
        const u32 prev = get(n, dlist_node::prev), next = get(n, dlist_node::next);
        if (next != 0) set(next, dlist_node::prev, prev); else set(L, dlist::tail, prev);
        if (prev != 0) set(prev, dlist_node::next, next); else set(L, dlist::head, next);
        if (const u32 fn = get(L, dlist::node_free)) gcall_addr(ctx, fn, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        set(L, dlist::count, get(L, dlist::count) - 1);
        return;
    }
}
}  // namespace

// a0 = object, a1 = value word. The object is kept until its countdown is set.
GUEST_FUNCTION(deferred_object_construct, 0x08813AC8) {
    const u32 obj = ctx.a0(), value = ctx.a1();
    set(obj, dobj::vtable, entry::deferred_object_vtable);
    set(obj, dobj::value, value);
    set(obj, dobj::countdown, -1);
    const u32 fn = get(L, dlist::node_alloc);
    const u32 n = fn != 0 ? gcall_addr(ctx, fn, dlist_node::size) : gcall<entry::cxx_operator_new>(ctx, dlist_node::size);
    if (n == 0) return;   // only a game-supplied allocation routine can fail; the object stays unlisted
    const u32 head = get(L, dlist::head);
    set(n, dlist_node::value, obj);
    set(n, dlist_node::prev, 0);
    set(n, dlist_node::next, head);
    if (head != 0) set(head, dlist_node::prev, n); else set(L, dlist::tail, n);
    set(L, dlist::head, n);
    set(L, dlist::count, get(L, dlist::count) + 1);
}

// a0 = object.
GUEST_FUNCTION(deferred_object_destruct, 0x08813B6C) {
    const u32 obj = ctx.a0();
    set(obj, dobj::vtable, entry::deferred_object_vtable);
    unlist(ctx, obj);
}

// a0 = object: the destructor, then the object's memory.
GUEST_FUNCTION(deferred_object_delete, 0x08813C50) {
    const u32 obj = ctx.a0();
    gcall<entry::deferred_object_destruct>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 = purge all (byte). Runs every countdown down by one frame; a purge deletes everything.
GUEST_FUNCTION(deferred_release_tick, 0x08813C94) {
    const bool purge = (ctx.a0() & 0xFF) != 0;
    LoopBound bound("deferred-release list", LIST_STEP_LIMIT);
    for (u32 n = get(L, dlist::head); n != 0;) {
        bound.step();
        // Deleting the object frees its node: the successor is read first.
        const u32 next = get(n, dlist_node::next);
        const u32 obj = get(n, dlist_node::value);
        const i32 left = get(obj, dobj::countdown);
        if (purge || left == 0) {
            gcall_virtual(ctx, obj, DELETING_DTOR);
        } else if (left > 0) {
            set(obj, dobj::countdown, left - 1);
        }
        n = next;
    }
}

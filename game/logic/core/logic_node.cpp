// The logic node's base class and the tree operations over first-child / next-sibling links.
// Walks that go down the tree are plain recursions; the next sibling is read only after the
// call for the current one returns, so a hook may change its own subtree but not unlink its
// following sibling while a walk runs.
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/logic/core/logic_node.h"

namespace {
using namespace logic_node;

// Deeper than any tree the pool's 256 elements can hold: only a cycle in the links gets here.
constexpr u32 DEPTH_LIMIT = 4096;

void depth_check(u32 depth) {
    if (depth > DEPTH_LIMIT) runtime_fatal("logic node tree: guest data loop did not end");  // guard: loop
}

bool hook_true(CpuContext& ctx, u32 node, VOff slot) { return (gcall_virtual(ctx, node, slot) & 0xFFu) != 0; }

// Calls `fn` on each child of `node` in chain order; the link to the next child is read after
// `fn` returns.
template <class F>
void each_child(u32 node, F&& fn) {
    LoopBound bound("logic node children", WALK_LIMIT);
    for (u32 c = get(node, first_child); c != 0; c = get(c, next_sibling)) {
        bound.step();
        fn(c);
    }
}

bool activate(CpuContext& ctx, u32 node, u32 depth) {
    depth_check(depth);
    if (node_has(node, FLAG_ACTIVE)) return true;
    node_flags_set(node, FLAG_ACTIVE);
    if (!hook_true(ctx, node, ON_ACTIVATE)) return false;
    bool all = true;
    each_child(node, [&](u32 c) { all = activate(ctx, c, depth + 1) && all; });
    return all;
}

void resume(CpuContext& ctx, u32 node, u32 depth) {
    depth_check(depth);
    if (!node_has(node, FLAG_SUSPENDED)) return;
    gcall_virtual(ctx, node, ON_RESUME);
    node_flags_clear(node, FLAG_SUSPENDED);
    each_child(node, [&](u32 c) { resume(ctx, c, depth + 1); });
}

void deactivate(CpuContext& ctx, u32 node, u32 depth) {
    depth_check(depth);
    if (!node_has(node, FLAG_ACTIVE)) return;
    if (node_has(node, FLAG_SUSPENDED)) resume(ctx, node, depth);
    each_child(node, [&](u32 c) { deactivate(ctx, c, depth + 1); });
    gcall_virtual(ctx, node, ON_DEACTIVATE);
    node_flags_clear(node, FLAG_ACTIVE | FLAG_SUSPENDED);
}

void suspend(CpuContext& ctx, u32 node, u32 depth) {
    depth_check(depth);
    if ((get(node, flags) & (FLAG_ACTIVE | FLAG_SUSPENDED)) != FLAG_ACTIVE) return;
    each_child(node, [&](u32 c) { suspend(ctx, c, depth + 1); });
    gcall_virtual(ctx, node, ON_SUSPEND);
    node_flags_set(node, FLAG_SUSPENDED);
}

bool walk(CpuContext& ctx, u32 node, u32 message, bool force, u32 depth) {
    depth_check(depth);
    if (!force && !node_has(node, FLAG_ACTIVE)) return false;
    bool any = (gcall_virtual(ctx, node, ON_MESSAGE, message) & 0xFFu) != 0;
    each_child(node, [&](u32 c) { any = walk(ctx, c, message, force, depth + 1) || any; });
    return any;
}

bool running(u32 node) { return (get(node, flags) & (FLAG_ACTIVE | FLAG_SUSPENDED)) == FLAG_ACTIVE; }

void update(CpuContext& ctx, u32 node, float dt, VOff hook, u32 depth) {
    depth_check(depth);
    if (!running(node)) return;
    each_child(node, [&](u32 c) {
        if (running(c)) update(ctx, c, dt, hook, depth + 1);
    });
    gcall_virtual(ctx, node, hook, dt);
}

void visit_post(CpuContext& ctx, u32 node, u32 depth) {
    depth_check(depth);
    each_child(node, [&](u32 c) { visit_post(ctx, c, depth + 1); });
    gcall_virtual(ctx, node, ON_VISIT);
}

// Takes `target` out of the chain that starts at the word `link` (a first_child or next_sibling
// field): its predecessor takes its next sibling and its own link becomes 0.
bool unlink_from_chain(u32 link, u32 target) {
    LoopBound bound("logic node siblings", WALK_LIMIT);
    for (u32 cur = rd32(link); cur != 0; cur = rd32(link)) {
        bound.step();
        if (cur == target) {
            wr32(link, get(cur, next_sibling));
            set(cur, next_sibling, 0u);
            return true;
        }
        link = next_sibling.at(cur);
    }
    return false;
}

// Searches a whole chain before descending into any member of it.
bool detach(u32 node, u32 child, u32 depth) {
    depth_check(depth);
    if (unlink_from_chain(first_child.at(node), child)) return true;
    bool found = false;
    LoopBound bound("logic node children", WALK_LIMIT);
    for (u32 c = get(node, first_child); c != 0 && !found; c = get(c, next_sibling)) {
        bound.step();
        found = detach(c, child, depth + 1);
    }
    return found;
}

// The link word (first_child or next_sibling field) that leads to the first node of `kind` in
// the chain starting at `link`, or 0.
u32 chain_link_of_kind(u32 link, i32 k) {
    LoopBound bound("logic node siblings", WALK_LIMIT);
    for (u32 cur = rd32(link); cur != 0; cur = rd32(link)) {
        bound.step();
        if (get(cur, kind) == k) return link;
        link = next_sibling.at(cur);
    }
    return 0;
}

// Like find_child below, but answers the link that leads to the hit.
u32 child_link_of_kind(u32 node, i32 k, bool subtree, u32 depth) {
    depth_check(depth);
    if (const u32 link = chain_link_of_kind(first_child.at(node), k)) return link;
    if (!subtree) return 0;
    LoopBound bound("logic node children", WALK_LIMIT);
    for (u32 c = get(node, first_child); c != 0; c = get(c, next_sibling)) {
        bound.step();
        if (const u32 link = child_link_of_kind(c, k, true, depth + 1)) return link;
    }
    return 0;
}

u32 unlink_at(u32 link) {
    if (link == 0) return 0;
    const u32 hit = rd32(link);
    wr32(link, get(hit, next_sibling));
    set(hit, next_sibling, 0u);
    return hit;
}

u32 unlink_child_of_kind(u32 node, i32 k, bool subtree) { return unlink_at(child_link_of_kind(node, k, subtree, 0)); }

void sibling_append(u32 sibling, u32 node) {
    LoopBound bound("logic node siblings", WALK_LIMIT);
    u32 last = sibling;
    for (u32 next = get(last, next_sibling); next != 0; next = get(last, next_sibling)) {
        bound.step();
        last = next;
    }
    set(last, next_sibling, node);
}

void append_child(u32 node, u32 child) {
    const u32 first = get(node, first_child);
    if (first == 0) {
        set(node, first_child, child);
    } else {
        sibling_append(first, child);
    }
}

bool byte_arg(u32 reg) { return (reg & 0xFFu) != 0; }
}  // namespace

void receiver_release_node(CpuContext& ctx, u32 receiver, u32 node) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), node);
    gcall_virtual(ctx, receiver, msg_receiver::RELEASE_NODE, frame.at(0));
}

// ---- The base class ----------------------------------------------------------------------------

// a0 node, a1 kind, a2 receiver. Bits 4..31 of the flag word keep what the memory held.
GUEST_FUNCTION(node_base_ctor, 0x089635C0) {
    const u32 node = ctx.a0();
    set(node, vtable, u32{entry::node_base_vtable});
    const u32 serial_no = entry::node_serial_counter.get() + 1;
    entry::node_serial_counter.set(serial_no);
    set(node, serial, serial_no);
    set(node, receiver, ctx.a2());
    set(node, flags, get(node, flags) & ~FLAGS_OWN);
    set(node, kind, (i32)ctx.a1());
    set(node, stack_next, 0u);
    set(node, next_sibling, 0u);
    set(node, first_child, 0u);
}

// a0 node, a1 stream. Version 2 holds the whole flag word; version 1 kept done and failed one
// bit higher (its bit 2 is dropped); any other version leaves the flags alone.
GUEST_FUNCTION(node_base_load, 0x08963604) {
    const u32 node = ctx.a0(), stream = ctx.a1();
    const u32 version = stream_word(ctx, stream);
    if (version == 2) {
        gcall<entry::stream_read_u32>(ctx, stream, flags.at(node));
    } else if (version == 1) {
        const u32 v = stream_word(ctx, stream);
        set(node, flags, (get(node, flags) & ~FLAGS_OWN) | (v & 3u) | (((v >> 3) & 3u) << 2));
    }
}

// a0 node, a1 stream: version 2, then the flag word.
GUEST_FUNCTION(node_base_save, 0x089636A4) {
    const u32 node = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 2u);
    gcall<entry::stream_write_u32>(ctx, stream, get(node, flags));
}

// The base class's hooks (one routine per table word).
GUEST_FUNCTION(node_base_on_message, 0x08BC9E74) { ctx.v0() = 0; }
GUEST_FUNCTION(node_base_on_activate, 0x08BC9E7C) { ctx.v0() = 1; }
GUEST_FUNCTION(node_base_on_deactivate, 0x08BC9E84) {}
GUEST_FUNCTION(node_base_on_suspend, 0x08BC9E8C) {}
GUEST_FUNCTION(node_base_on_resume, 0x08BC9E94) {}
GUEST_FUNCTION(node_base_on_visit, 0x08BC9E9C) {}
GUEST_FUNCTION(node_base_update, 0x08BC9EA4) {}
GUEST_FUNCTION(node_base_update_late, 0x08BC9EAC) {}
// a0 object: its slot +60, with the result registers as that call leaves them.
GUEST_FUNCTION(node_base_forward_60, 0x08BC9EB4) { gcall_virtual(ctx, ctx.a0(), 0x3C_vb); }

// ---- Structure ---------------------------------------------------------------------------------

// a0 node, a1 child (whose own sibling link the caller has cleared): appended as the last child.
GUEST_FUNCTION(node_append_child, 0x08963CC0) { append_child(ctx.a0(), ctx.a1()); }

// a0 a node of a chain, a1 node: appended after the chain's last node.
GUEST_FUNCTION(node_sibling_append, 0x08963CA4) { sibling_append(ctx.a0(), ctx.a1()); }

// a0 node, a1 child anywhere below it; v0 = 1 when it was found and unlinked.
GUEST_FUNCTION(node_detach_child, 0x08963E28) { ctx.v0() = detach(ctx.a0(), ctx.a1(), 0) ? 1u : 0u; }

// a0 a node of a chain, a1 node after it; v0 = 1 when it was found and unlinked.
GUEST_FUNCTION(node_unlink_sibling, 0x08963DD8) { ctx.v0() = unlink_from_chain(next_sibling.at(ctx.a0()), ctx.a1()) ? 1u : 0u; }

// a0 (not read), a1 node, a2 kind, a3 byte: search below the direct children too. v0 = the first
// match (the direct children before any grandchild), or 0.
GUEST_FUNCTION(node_find_child, 0x08963D38) {
    const u32 link = child_link_of_kind(ctx.a1(), (i32)ctx.a2(), byte_arg(ctx.a3()), 0);
    ctx.v0() = link != 0 ? rd32(link) : 0u;
}

// a0 a node of a chain, a1 kind; v0 = the first later node of that kind, or 0.
GUEST_FUNCTION(node_find_sibling, 0x08963CF8) {
    const u32 link = chain_link_of_kind(next_sibling.at(ctx.a0()), (i32)ctx.a1());
    ctx.v0() = link != 0 ? rd32(link) : 0u;
}

// a0 (not read), a1 node, a2 kind, a3 byte: search deeper. v0 = the match, now unlinked, or 0.
GUEST_FUNCTION(node_unlink_child_by_kind, 0x08963EEC) { ctx.v0() = unlink_child_of_kind(ctx.a1(), (i32)ctx.a2(), byte_arg(ctx.a3())); }

// a0 a node of a chain, a1 kind; v0 = the first later node of that kind, now unlinked, or 0.
GUEST_FUNCTION(node_unlink_sibling_by_kind, 0x08963EB8) {
    ctx.v0() = unlink_at(chain_link_of_kind(next_sibling.at(ctx.a0()), (i32)ctx.a1()));
}

// a0 node, a1 kind, a2 byte: deactivate first, a3 byte: search deeper. The match is unlinked and
// given back to the node's receiver.
GUEST_FUNCTION(node_remove_child_by_kind, 0x08963BAC) {
    const u32 node = ctx.a0();
    const bool deact = byte_arg(ctx.a2());
    const u32 hit = unlink_child_of_kind(node, (i32)ctx.a1(), byte_arg(ctx.a3()));
    if (hit == 0) return;
    if (deact) deactivate(ctx, hit, 0);
    receiver_release_node(ctx, get(node, receiver), hit);
}

// a0 node, a1 byte: deactivate each child first. Every child is unlinked and given back.
GUEST_FUNCTION(node_clear_children, 0x08963C24) {
    const u32 node = ctx.a0();
    const bool deact = byte_arg(ctx.a1());
    LoopBound bound("logic node children", WALK_LIMIT);
    for (u32 c = get(node, first_child); c != 0; c = get(node, first_child)) {
        bound.step();
        detach(node, c, 0);
        if (deact) deactivate(ctx, c, 0);
        receiver_release_node(ctx, get(node, receiver), c);
    }
}

// a0 node, a1 kind, a2 initial message (0 = none), a3 byte: activate it. v0 = the new last
// child, or 0 (no node made, or its activation failed and it went back).
GUEST_FUNCTION(node_spawn_child, 0x08963B24) {
    const u32 node = ctx.a0();
    const bool act = byte_arg(ctx.a3());
    const u32 r = get(node, receiver);
    const u32 child = receiver_create_node(ctx, r, (i32)ctx.a1(), ctx.a2());
    if (child == 0) {
        ctx.v0() = 0;
        return;
    }
    if (act && !activate(ctx, child, 0)) {
        receiver_release_node(ctx, r, child);
        ctx.v0() = 0;
        return;
    }
    append_child(node, child);
    ctx.v0() = child;
}

// ---- State walks -------------------------------------------------------------------------------

// a0 node; v0 = 1 when it and every child activated (an active node answers 1 at once).
GUEST_FUNCTION(node_activate, 0x08963780) { ctx.v0() = activate(ctx, ctx.a0(), 0) ? 1u : 0u; }

// a0 node: deactivates an active subtree, children first (a suspended node resumes before).
GUEST_FUNCTION(node_propagate_state, 0x08963804) { deactivate(ctx, ctx.a0(), 0); }

// a0 node: suspends an active, running subtree, children first.
GUEST_FUNCTION(node_suspend, 0x08963890) { suspend(ctx, ctx.a0(), 0); }

// a0 node: resumes a suspended subtree, the parent first.
GUEST_FUNCTION(node_resume, 0x0896390C) { resume(ctx, ctx.a0(), 0); }

// a0 node, a1 message, a2 byte: also inactive nodes. v0 = 1 when any node handled it.
GUEST_FUNCTION(node_walk, 0x089636E8) { ctx.v0() = walk(ctx, ctx.a0(), ctx.a1(), byte_arg(ctx.a2()), 0) ? 1u : 0u; }

// a0 node, f12 dt: running children first, then the node's own update.
GUEST_FUNCTION(node_update, 0x089639D4) { update(ctx, ctx.a0(), ctx.getf(12), UPDATE, 0); }

// a0 node, f12 dt: the same walk with the late update.
GUEST_FUNCTION(node_update_late, 0x08963A7C) { update(ctx, ctx.a0(), ctx.getf(12), UPDATE_LATE, 0); }

// a0 node: every node's visit hook, children first, whatever the flags say.
GUEST_FUNCTION(node_visit_post, 0x08963980) { visit_post(ctx, ctx.a0(), 0); }

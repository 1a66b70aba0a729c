// Sequence scopes: one scope per engine scope key in the registry (a keyed tree whose nodes carry
// a whole scope); the engine's scope hooks make, move and free them. A scope
// files every sequence node loaded while it is current by its name hash; start and stop requests
// wait in two trees of their own and reach the running tree at the next frame's update, which
// also steps every running node that plays. The engine's init and shutdown lists, the game loop's
// frame steps and the game flow's mode changes call in here.
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/toolkit/scratch.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SCOPE_NODE_SIZE = hctx::NODE_LINKS + 8;  // key, scope, left, right
constexpr u32 SCOPE_TREES[] = {hctx::named, hctx::active, hctx::to_activate, hctx::to_deactivate};
constexpr VOff NODE_DELETE = 0x04_vb;  // the node's deleting destructor
constexpr VOff NODE_UPDATE = 0x20_vb;  // the node's per-frame update (float time step)

u32 registry() { return entry::handler_context_tree; }
u32 current() { return entry::handler_registry.get(); }
void make_current(u32 scope) { entry::handler_registry.set(scope); }

// The scope a registry purge is to watch for: when the purge destroys it, `gone` is set.
struct Watch {
    u32 scope = 0;
    bool gone = false;
};
Watch g_watch;

void destroy_registered(CpuContext& ctx, u32 node) {
    if (node + 4 == g_watch.scope) g_watch.gone = true;
    gcall<entry::sequence_scope_destroy>(ctx, node + 4);
}

// Carries out the registry's waiting releases (each scope destroyed before its node goes) and
// answers whether `watched` was among them.
bool purge_registry(CpuContext& ctx, u32 watched) {
    const Watch outer = g_watch;
    g_watch = {watched, false};
    keyed_tree_apply_deferred(ctx, registry(), hctx::NODE_LINKS, destroy_registered);
    const bool gone = g_watch.gone;
    g_watch = outer;
    return gone;
}

}  // namespace

void sequence_registry_walk(CpuContext& ctx, bool with_current, const std::function<bool(u32 scope)>& step) {
    const u32 saved = current();
    bool saved_gone = false;
    {
        TreeWalkHold hold(registry());
        ScratchList<u32> nodes;
        tree_post_order(get(registry(), ktree::root), hctx::NODE_LINKS, *nodes);
        for (const u32 n : *nodes) {
            if (with_current) make_current(n + 4);
            if (!step(n + 4)) break;
        }
        if (hold.outermost()) saved_gone = purge_registry(ctx, saved);
    }
    if (with_current || saved_gone) make_current(saved_gone ? 0u : saved);
}

namespace {
u32 name_key(CpuContext& ctx, u32 node) { return gcall<entry::hash_path>(ctx, get(node + cutscene::name, heap_string::data)); }

// A start (or stop) request: a pending request of the other kind for the node is withdrawn, else
// the node waits in `wait`. Without a current scope there is nowhere to file it.
void request(CpuContext& ctx, u32 scope, u32 node, u32 withdraw_from, u32 wait, LogLimit& refused, const char* what) {
    if (scope == 0) {
        refused.printf("sequence: %s of node %08x asked with no current scope; ignored", what, node);
        return;
    }
    const u32 key = name_key(ctx, node);
    if (gcall<entry::keyed_tree_erase_h>(ctx, scope + withdraw_from, key) != 0) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), node);
    gcall<entry::keyed_tree_insert_h>(ctx, scope + wait, key, frame.at(0));
}
}  // namespace

// The module's init step: nothing to set up (the registry starts zeroed by its file's statics).
GUEST_FUNCTION(handler_tables_init, 0x08863248) {}

// The module's shutdown step: every scope is destroyed with its node and the registry emptied.
// The current scope word is left as it is.
GUEST_FUNCTION(handler_tables_shutdown, 0x08863250) {
    const u32 reg = registry();
    if (const u32 root = get(reg, ktree::root)) gcall<entry::keyed_tree_free_nodes_v144>(ctx, reg, root);
    if (const u32 pending = get(reg, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(reg, ktree::root, 0u);
    set(reg, ktree::count, 0);
    set(reg, ktree::deferred, 0u);
    set(reg, ktree::deferred_count, 0);
}

// a0 = scope key, a1 = parent scope key. v0 = the key's scope: the one filed already (left
// linked as it is), else a new one linked to the parent's trees; 0 when it would have to be
// made while the registry is held by a walk, or the registry's allocation hook gave nothing.
GUEST_FUNCTION(handler_tables_scope_open, 0x08863A48) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        if (const u32 found = sequence_scope_find(key)) return found;
        if (tree_busy(registry())) return 0;
        const u32 node = tree_add(ctx, registry(), key, SCOPE_NODE_SIZE, hctx::NODE_LINKS);
        if (node == 0) return 0;
        const u32 scope = node + 4;
        gcall<entry::sequence_scope_init>(ctx, scope);
        gcall<entry::sequence_scope_link_parent>(ctx, scope, parent);
        return scope;
    }();
}

// a0 = scope key, a1 = new parent scope key.
GUEST_FUNCTION(handler_tables_scope_slot2, 0x088639FC) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 scope = sequence_scope_find(key)) gcall<entry::sequence_scope_link_parent>(ctx, scope, parent);
}

// a0 = scope key. The scope is destroyed (its nodes deleted) with it current; while a walk holds
// the registry it waits for the walk's end instead. v0 = 1 released or waiting, 0 for a key an idle
// registry does not hold. A current scope that is the one released is current no more.
GUEST_FUNCTION(handler_tables_scope_close, 0x08863B94) {
    const u32 key = ctx.a0();
    const u32 saved = current();
    const u32 scope = sequence_scope_find(key);
    make_current(scope);
    const u32 reg = registry();
    u32 result = 1;
    if (!tree_busy(reg)) {
        const u32 node = gcall<entry::keyed_tree_remove_v144>(ctx, reg, key);
        if (node != 0) {
            gcall<entry::sequence_scope_destroy>(ctx, node + 4);
            tree_release(ctx, reg, node);
        } else {
            result = 0;
        }
    } else {
        tree_defer(ctx, reg, key, hctx::NODE_LINKS);
    }
    make_current(saved == scope ? 0u : saved);
    ctx.v0() = result;
}

// a0 = scope: all four trees empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_init) { guest_fill(ctx.a0(), 0, hctx::size); }

// a0 = scope, a1 = parent scope key: when that key has a scope, each of the four trees looks on
// into the parent's tree of the same kind.
GUEST_ENTRY_RULE(sequence_scope_link_parent, call handler_tables_scope_slot2 1, call handler_tables_scope_slot2 -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_link_parent) {
    const u32 scope = ctx.a0(), parent = sequence_scope_find(ctx.a1());
    if (parent == 0) return;
    for (const u32 off : SCOPE_TREES) set(scope + off, ktree::parent, parent + off);
}

// a0 = scope: cleared, then each tree's nodes and waiting-removal array freed. The clear commits
// the scope's waiting starts into the running tree of the current scope; were another scope
// current (at shutdown, or in the purge after a walk), that tree would keep nodes this clear
// deletes. So the scope is made current for its own teardown, and the current scope is put back
// after (none when it was this one).
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_destroy) {
    const u32 scope = ctx.a0();
    const u32 saved = current();
    make_current(scope);
    gcall<entry::sequence_scope_clear>(ctx, scope);
    for (const u32 off : {hctx::to_deactivate, hctx::to_activate, hctx::active, hctx::named})
        handler_context_empty_tree(ctx, scope + off);
    make_current(saved == scope ? 0u : saved);
}

// a0 = scope, the current one. Requests are settled and every running node stopped (the landed
// flush of the running and waiting trees); then every node filed by name is deleted and the
// named tree emptied. The scope stays registered.
GUEST_FUNCTION(sequence_scope_clear, 0x08863EB0) {
    const u32 scope = ctx.a0();
    gcall<entry::handler_context_clear>(ctx, scope);
    const u32 named = scope + hctx::named;
    {
        TreeWalkHold hold(named);
        ScratchList<u32> nodes;
        tree_post_order(get(named, ktree::root), LINKS_V4, *nodes);
        for (const u32 n : *nodes)
            if (const u32 node = get(n, ktnode4::value)) gcall_virtual(ctx, node, NODE_DELETE);
        if (hold.outermost()) keyed_tree_apply_deferred(ctx, named, LINKS_V4, nullptr);
    }
    handler_context_empty_tree(ctx, named);
}

// a0 = scope, a1 = node: its start waits for the next update, unless it cancels a waiting stop.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_request_start) {
    static LogLimit refused("sequence: start with no scope");
    request(ctx, ctx.a0(), ctx.a1(), hctx::to_deactivate, hctx::to_activate, refused, "start");
}

// a0 = scope, a1 = node: the mirror image of the start request.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_request_stop) {
    static LogLimit refused("sequence: stop with no scope");
    request(ctx, ctx.a0(), ctx.a1(), hctx::to_activate, hctx::to_deactivate, refused, "stop");
}

// Walk callback over a waiting-start tree (a0 = key, a1 = value address): the node joins the
// current scope's running tree. With no current scope there is no running tree to join.
GUEST_FUNCTION(handler_context_activate_cb, 0x088643B0) {
    const u32 key = ctx.a0(), at = ctx.a1(), scope = current();
    if (scope == 0 || at == 0) return;
    gcall<entry::keyed_tree_insert_h>(ctx, scope + hctx::active, key, at);
}

// Walk callback over a running tree (a0 = key, a1 = value address): a node whose target-mode
// byte is set and that plays takes one frame step of the engine clock.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_update_cb) {
    const u32 at = ctx.a1();
    const u32 node = at != 0 ? rd32(at) : 0u;
    if (node == 0 || get(node, cutscene::target_mode) == 0 || get(node, cutscene::playing) == 0) return;
    gcall_virtual(ctx, node, NODE_UPDATE, entry::game_delta.get());
}

// a0 = scope, the current one: waiting starts join the running tree, then waiting stops leave
// it (so a node started and stopped in one frame never runs), then the running nodes step.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_update) {
    const u32 scope = ctx.a0();
    const u32 starts = scope + hctx::to_activate, stops = scope + hctx::to_deactivate;
    if (get(starts, ktree::count) > 0) {
        gcall<entry::keyed_tree_walk_all>(ctx, starts, entry::handler_context_activate_cb, 0u);
        handler_context_empty_tree(ctx, starts);
    }
    if (get(stops, ktree::count) > 0) {
        gcall<entry::keyed_tree_walk_all>(ctx, stops, entry::handler_context_current_remove_cb, 0u);
        handler_context_empty_tree(ctx, stops);
    }
    gcall<entry::keyed_tree_walk_all>(ctx, scope + hctx::active, entry::sequence_scope_update_cb, 0u);
}

// The frame step: every scope is updated with it current.
GUEST_FUNCTION(handler_tree_walk_all, 0x0886349C) {
    sequence_registry_walk(ctx, true, [&](u32 scope) {
        gcall<entry::sequence_scope_update>(ctx, scope);
        return true;
    });
}

// Leaving a mode: every scope is cleared with it current; the scopes stay registered.
GUEST_FUNCTION(handler_tables_reset, 0x0886332C) {
    sequence_registry_walk(ctx, true, [&](u32 scope) {
        gcall<entry::sequence_scope_clear>(ctx, scope);
        return true;
    });
}

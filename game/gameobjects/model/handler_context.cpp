// Finding named handlers in the current handler context, filing them by name, the running set's
// insert and remove, emptying a context's running and waiting sets, the walk callbacks those use,
// and the file's statics (its colour copies and the static tree of contexts).
#include "game/gameobjects/model/handler_context.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// No handler has anywhere near this many children; a corrupt count stops here.
constexpr i32 CHILD_LIMIT = 1 << 20;

u32 current_context() { return entry::handler_registry.get(); }

// The value of the node holding `key` in `tree` itself, or whether no node holds it.
bool own_value(u32 tree, u32 key, u32& value) {
    const u32 node = tree_find(tree, key, LINKS_V4, false);
    if (node == 0) return false;
    value = get(node, ktnode4::value);
    return true;
}
}  // namespace

void handler_context_empty_tree(CpuContext& ctx, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_free_nodes_h>(ctx, tree, root);
    if (const u32 pending = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree, ktree::count, 0);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::root, 0u);
}

// a0 = tree, a1 = key. v0 = the word stored under the key here or further up the parent chain,
// 0 when no tree has it.
GUEST_REGION(keyed_tree_find_d, 0x08864130, 0x0886417C) {
    switch (const keyed_tree_find_d_label at = GUEST_LABEL(keyed_tree_find_d)) {
    case keyed_tree_find_d_label::at_08864130:
        break;
    case keyed_tree_find_d_label::at_0886417C:  // the miss step: which registers carry what is not known
        label_fatal(ctx, at);
    }
    const u32 tree = ctx.a0(), key = ctx.a1();
    u32 value = 0;
    if (own_value(tree, key, value)) {
        ctx.v0() = value;
        return;
    }
    const u32 parent = get(tree, ktree::parent);
    if (parent == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 at = gcall<entry::keyed_tree_find_e_h>(ctx, parent, key, 1u);
    ctx.v0() = at != 0 ? rd32(at) : 0u;
}

// Files a handler (a1) in tree a0 under the hash of its name. v0 = 1 filed; 0 when the name is
// known here or in a parent, the tree is held by a walk, or no node could be had. The cutscene
// loaders file their cutscenes through this routine too.
GUEST_REGION(cutscene_register, 0x088641A4, 0x0886427C) {
    switch (const cutscene_register_label at = GUEST_LABEL(cutscene_register)) {
    case cutscene_register_label::at_088641A4:
        break;
    case cutscene_register_label::at_0886427C:  // mid-descent: the registers' roles are not known
        label_fatal(ctx, at);
    }
    const u32 tree = ctx.a0(), record = ctx.a1();
    const u32 key = gcall<entry::hash_path>(ctx, get(record, hnode::name));
    ctx.v0() = [&]() -> u32 {
        if (gcall<entry::keyed_tree_find_e_h>(ctx, tree, key, 1u) != 0) return 0;
        if (tree_busy(tree)) return 0;
        const u32 node = tree_add(ctx, tree, key, 16, LINKS_V4);
        if (node == 0) return 0;
        set(node, ktnode4::value, record);

        return 1;
    }();
}

// a0 = context, a1 = key, a2 = handler. v0 = where the running set keeps it, or 0 (held by a walk,
// or the key is there already).
GUEST_FUNCTION(handler_context_active_insert, 0x088643EC) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), ctx.a2());
    const u32 context = ctx.a0(), key = ctx.a1();
    ctx.v0() = gcall<entry::keyed_tree_insert_h>(ctx, context + hctx::active, key, frame.at(0));
}

// a0 = context, a1 = key. v0 = 1 taken out of the running set (or queued until the walk that
// holds it ends), 0 when it was not there.
GUEST_FUNCTION(handler_context_active_remove, 0x08864438) {
    const u32 context = ctx.a0(), key = ctx.a1();
    ctx.v0() = gcall<entry::keyed_tree_erase_h>(ctx, context + hctx::active, key);
}

// Walk callback (a0 = key, a1 = value address): takes the key out of the current context's
// running set.
GUEST_FUNCTION(handler_context_current_remove_cb, 0x08864410) {
    const u32 key = ctx.a0();
    ctx.v0() = gcall<entry::handler_context_active_remove>(ctx, current_context(), key);
}

// Walk callback (a0 = key, a1 = value address): stops the handler kept there.
GUEST_FUNCTION(handler_context_release_cb, 0x0886459C) {
    const u32 at = ctx.a1();
    if (at == 0) return;
    if (const u32 h = rd32(at)) gcall_virtual(ctx, h, 0x10_vb);
}

// a0 = context, the current one. Handlers waiting to start never end up running; every running
// handler is stopped once; then the running and both waiting sets are emptied. The named set
// stays as it is.
GUEST_REGION(handler_context_clear, 0x08864454, 0x088644C0, 0x088644CC, 0x088644E4, 0x088644F0, 0x0886450C, 0x08864518, 0x088645B8) {
    using L = handler_context_clear_label;
    switch (const L at = GUEST_LABEL(handler_context_clear)) {
    case L::at_08864454:
        break;
    case L::at_088644C0:
    case L::at_088644CC:
    case L::at_088644E4:
    case L::at_088644F0:
    case L::at_0886450C:
    case L::at_08864518:
    case L::at_088645B8:  // steps inside the routine whose register state is not described
        label_fatal(ctx, at);
    }
    const u32 context = ctx.a0();
    gcall<entry::keyed_tree_walk_all>(ctx, context + hctx::to_activate, entry::handler_context_activate_cb, 0u);
    gcall<entry::keyed_tree_walk_all>(ctx, context + hctx::to_activate, entry::handler_context_current_remove_cb, 0u);
    gcall<entry::keyed_tree_walk_all>(ctx, context + hctx::active, entry::handler_context_release_cb, 0u);
    for (u32 off : {hctx::active, hctx::to_activate, hctx::to_deactivate}) handler_context_empty_tree(ctx, context + off);
}

// a0 = tree, a1 = id. v0 = the first child record with that id over the tree's handlers, taken
// in post-order (left, right, node) and by array index within one handler; 0 when none.
GUEST_FUNCTION(keyed_tree_search_entries, 0x0886472C) {
    const u32 tree = ctx.a0();
    entry::search_entries_key.set(ctx.a1());
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0u);
    gcall<entry::keyed_tree_walk>(ctx, tree, entry::keyed_tree_search_entries_cb, frame.at(0), 0u);
    ctx.v0() = rd32(frame.at(0));
}

// Walk callback (a0 = key, a1 = value address, a2 = result address). v0 = 0 once a child with the
// searched id is stored through a2, else 1.
GUEST_REGION(keyed_tree_search_entries_cb, 0x08864768, 0x0886478C) {
    switch (const keyed_tree_search_entries_cb_label at = GUEST_LABEL(keyed_tree_search_entries_cb)) {
    case keyed_tree_search_entries_cb_label::at_08864768:
        break;
    case keyed_tree_search_entries_cb_label::at_0886478C:  // inside the child scan: its registers are not known
        label_fatal(ctx, at);
    }
    const u32 at = ctx.a1(), result = ctx.a2();
    ctx.v0() = 1;
    if (at == 0) return;
    const u32 h = rd32(at);
    if (h == 0) return;
    const u32 children = get(h, hnode::children);
    if (children == 0) return;
    const u32 wanted = entry::search_entries_key.get();
    const i32 count = get(h, hnode::child_count);
    LoopBound bound("handler children", CHILD_LIMIT);
    for (i32 i = 0; i < count; ++i) {
        bound.step();
        const u32 child = rd32(children + 4 * (u32)i);
        if (child != 0 && get(child, handler_child_id) == wanted) {
            wr32(result, child);
            ctx.v0() = 0;
            return;
        }
    }
}

// Walk callback over a running set (a0 = key, a1 = value address): runs the handler's visit
// action when it takes part in visits, visits are not held off, it has eligible children and it
// is running.
GUEST_REGION(handler_context_visit_cb, 0x088647E4, 0x08864804) {
    switch (const handler_context_visit_cb_label at = GUEST_LABEL(handler_context_visit_cb)) {
    case handler_context_visit_cb_label::at_088647E4:
        break;
    case handler_context_visit_cb_label::at_08864804:  // after the first tests: the registers' roles are not known
        label_fatal(ctx, at);
    }
    const u32 at = ctx.a1();
    if (at == 0) return;
    const u32 h = rd32(at);
    if (h == 0) return;
    if ((get(h, hnode::flags) & hnode::NO_VISIT) != 0 || entry::handler_visit_inhibit.get() != 0) return;
    if (gcall<entry::sequence_node_count_cameras>(ctx, h) == 0) return;
    if (get(h, hnode::running) != 0) gcall_virtual(ctx, h, 0x14_vb);
}

// The file's statics: its colour copies and the static tree of contexts. At exit every context
// goes with its node, then the waiting-removal list.
GUEST_STATIC_INIT(handler_context_static_init, 0x088648B0, 0x08864A08, 0x08864A28, 0x088649C8, 0x088649D4) {
    const u32 tree = entry::handler_context_tree;
    if (construct) {
        store_scaled_colours(entry::handler_context_colours, entry::handler_context_colour_scale);
        for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0u);
        return;
    }
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_free_nodes_v144>(ctx, tree, root);
    if (const u32 pending = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

// Cue registries: one record per scope holding three keyed trees (cue definitions, sound
// elements, element parameters) that the loaded objects enter by name hash. Lookups fall back to
// the parent scope's trees; one registry is current. While a registry is torn down, the objects'
// own removals are switched off by a flag, since the trees are freed whole.
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/cues/cues.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff DELETING_DTOR = 0x04_vb;
constexpr u32 VALUE = 4;  // a node's value follows its key

u32 registry_tree() { return entry::cue_registry_tree; }
u32 current() { return entry::cue_registry_current.get(); }

// The value address stored for `key` in a word tree: this tree first, then its parent chain.
u32 lookup(CpuContext& ctx, u32 tree, u32 key) {
    if (const u32 node = tree_find(tree, key, LINKS_V4, false)) return node + VALUE;
    const u32 parent = get(tree, ktree::parent);
    return parent != 0 ? gcall<entry::sound_keyed_tree_find>(ctx, parent, key, 1u) : 0u;
}

// The object stored under `key` in one tree kind of a registry. No registry finds nothing.
u32 find_in(CpuContext& ctx, u32 reg, u32 kind, u32 key) {
    if (reg == 0) return 0;
    const u32 value = lookup(ctx, reg + kind, key);
    return value != 0 ? rd32(value) : 0u;
}

// Enters `object` under `key` unless the key is known in `lookup_kind` (parents included), the
// target tree is being walked, or the key is already there.
void add_to(CpuContext& ctx, u32 reg, u32 lookup_kind, u32 kind, u32 key, u32 object) {
    if (reg == 0 || lookup(ctx, reg + lookup_kind, key) != 0) return;
    const u32 tree = reg + kind;
    if (tree_busy(tree)) return;
    if (const u32 node = tree_add(ctx, tree, key, 16, LINKS_V4)) wr32(node + VALUE, object);
}

// Takes `key` out of one tree of a registry; a walked tree keeps the key waiting until its walk
// ends (the waiting list grows as needed).
void remove_from(CpuContext& ctx, u32 reg, u32 kind, u32 key) {
    if (entry::cue_registry_teardown.get() != 0 || reg == 0) return;
    const u32 tree = reg + kind;
    if (tree_busy(tree)) return tree_defer(ctx, tree, key, LINKS_V4);
    if (const u32 node = gcall<entry::sound_word_tree_erase>(ctx, tree, key)) tree_release(ctx, tree, node);
}

bool holds(u32 reg, u32 kind, u32 key, u32 object) {
    if (reg == 0) return false;
    const u32 node = tree_find(reg + kind, key, LINKS_V4, false);
    return node != 0 && rd32(node + VALUE) == object;
}

u32 find_registry(CpuContext& ctx, u32 scope) { return gcall<entry::sound_def_tree_find>(ctx, registry_tree(), scope, 1u); }

void link_parent(CpuContext& ctx, u32 reg, u32 parent_scope) {
    const u32 parent = find_registry(ctx, parent_scope);
    if (parent == 0) return;
    set(reg + cuereg::DEFS, ktree::parent, parent + cuereg::DEFS);
    set(reg + cuereg::ELEMENTS, ktree::parent, parent + cuereg::ELEMENTS);
    set(reg + cuereg::PARAMS, ktree::parent, parent + cuereg::PARAMS);
}

void stop_streams(CpuContext& ctx, u32 reg) {
    const u32 saved = current();
    entry::cue_registry_current.set(reg);
    gcall<entry::sound_streams_stop_registry>(ctx);
    entry::cue_registry_current.set(saved);
}

// Destroys the registry in a registry-tree node and gives the node back; the node is already
// out of the tree or the whole tree goes.
void destroy_node(CpuContext& ctx, u32 node) {
    const u32 reg = node + VALUE;
    gcall<entry::cue_registry_destroy>(ctx, reg);
    gcall<entry::sound_word_tree_destroy>(ctx, reg + cuereg::PARAMS);
    gcall<entry::sound_word_tree_destroy>(ctx, reg + cuereg::ELEMENTS);
    gcall<entry::sound_word_tree_destroy>(ctx, reg + cuereg::DEFS);
    tree_release(ctx, registry_tree(), node);
}

// Every registry destroyed, children before their parents' nodes; the registry tree left empty.
void destroy_all_nodes(CpuContext& ctx) {
    const u32 tree = registry_tree();
    if (const u32 root = get(tree, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, cuereg::NODE_LINKS, nodes);
        for (u32 n : nodes) destroy_node(ctx, n);
    }
}

void free_pending(CpuContext& ctx, u32 tree) {
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}

void clear_registry_tree(CpuContext& ctx) {
    const u32 tree = registry_tree();
    destroy_all_nodes(ctx);
    free_pending(ctx, tree);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    entry::cue_registry_current.set(0);
}
}  // namespace

// ---- Per-registry operations: a0 = registry -------------------------------------------------

GUEST_FUNCTION(cue_registry_find_def, 0x08907E34) { ctx.v0() = find_in(ctx, ctx.a0(), cuereg::DEFS, ctx.a1()); }
GUEST_FUNCTION(cue_registry_find_element, 0x08908074) {
    ctx.v0() = find_in(ctx, ctx.a0(), cuereg::ELEMENTS, ctx.a1());
}
GUEST_FUNCTION(cue_registry_find_params, 0x089082C4) {
    ctx.v0() = find_in(ctx, ctx.a0(), cuereg::PARAMS, ctx.a1());
}

GUEST_FUNCTION(cue_registry_add_def, 0x08907EA8) {
    const u32 def = ctx.a1();
    add_to(ctx, ctx.a0(), cuereg::DEFS, cuereg::DEFS, get(def, cueobj::name), def);
}
// An element is refused when its name is the key of a parameter record this scope can see.
GUEST_FUNCTION(cue_registry_add_element, 0x089080E8) {
    const u32 element = ctx.a1();
    add_to(ctx, ctx.a0(), cuereg::PARAMS, cuereg::ELEMENTS, get(element, cueobj::name), element);
}
GUEST_FUNCTION(cue_registry_add_params, 0x08908338) {
    const u32 params = ctx.a1();
    add_to(ctx, ctx.a0(), cuereg::PARAMS, cuereg::PARAMS, get(params, cueobj::params_key), params);
}

GUEST_FUNCTION(cue_registry_remove_def, 0x08907FB4) { remove_from(ctx, ctx.a0(), cuereg::DEFS, get(ctx.a1(), cueobj::name)); }
GUEST_FUNCTION(cue_registry_remove_element, 0x089081F8) {
    remove_from(ctx, ctx.a0(), cuereg::ELEMENTS, get(ctx.a1(), cueobj::name));
}
GUEST_FUNCTION(cue_registry_remove_params, 0x08908448) {
    remove_from(ctx, ctx.a0(), cuereg::PARAMS, get(ctx.a1(), cueobj::params_key));
}

GUEST_FUNCTION(cue_registry_has_def, 0x0890854C) {
    const u32 def = ctx.a1();
    ctx.v0() = holds(ctx.a0(), cuereg::DEFS, get(def, cueobj::name), def) ? 1u : 0u;
}
GUEST_FUNCTION(cue_registry_has_element, 0x08908590) {
    const u32 element = ctx.a1();
    ctx.v0() = holds(ctx.a0(), cuereg::ELEMENTS, get(element, cueobj::name), element) ? 1u : 0u;
}

// a0 = key, a1 = address of the stored definition: it measures its interval from time 0 again
// and picks its elements from the start.
GUEST_FUNCTION(cue_def_reset_play_state, 0x08908538) {
    const u32 def = rd32(ctx.a1());
    if (def == 0) return;
    set(def, cueobj::last_element, -1);
    set(def, cueobj::last_start, 0.0f);
}

// The definitions of the registry and of its parent scopes go back to their first play.
GUEST_FUNCTION(cue_registry_reset_defs, 0x08908514) {
    if (ctx.a0() == 0) return;
    gcall<entry::sound_word_tree_visit>(ctx, ctx.a0() + cuereg::DEFS, guest_entry_address(entry::cue_def_reset_play_state),
                                        1u);
}

// Walk step of a registry's destruction for definitions and elements: a0 = key, a1 = address of
// the stored object, which is deleted through its class.
GUEST_FUNCTION_ENTRY_UNKNOWN(cue_registry_delete_object) {
    if (const u32 object = rd32(ctx.a1())) gcall_virtual(ctx, object, DELETING_DTOR);
}

// Walk step for parameter records: a0 = key, a1 = address of the stored record, which leaves
// the current registry and is freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(cue_registry_delete_params) {
    const u32 params = rd32(ctx.a1());
    if (params == 0) return;
    gcall<entry::cue_registry_drop_params>(ctx, params);
    gcall<entry::cxx_operator_delete>(ctx, params);
}

// a0 = registry. Every object in its three trees is destroyed once; their own removals find the
// teardown flag set and do nothing. The trees are left empty.
GUEST_FUNCTION(cue_registry_destroy, 0x08907A1C) {
    const u32 reg = ctx.a0();
    entry::cue_registry_teardown.set(1);
    const u32 kinds[3] = {cuereg::DEFS, cuereg::ELEMENTS, cuereg::PARAMS};
    for (u32 kind : kinds) {
        const u32 tree = reg + kind;
        const u32 step = kind == cuereg::PARAMS ? guest_entry_address(entry::cue_registry_delete_params)
                                                : guest_entry_address(entry::cue_registry_delete_object);
        set(tree, ktree::busy_flag, 1);
        if (const u32 root = get(tree, ktree::root)) gcall<entry::sound_word_tree_visit_nodes>(ctx, tree, root, step);
        keyed_tree_apply_deferred(ctx, tree, LINKS_V4, nullptr);
        set(tree, ktree::busy_flag, 0);
        gcall<entry::sound_word_tree_destroy>(ctx, tree);
        set(tree, ktree::root, 0u);
        set(tree, ktree::count, 0);
        set(tree, ktree::deferred, 0u);
        set(tree, ktree::deferred_count, 0);
    }
    entry::cue_registry_teardown.set(0);
}

// a0 = name hash: the definition of that name seen from the current registry, or 0.
GUEST_FUNCTION(sound_def_find_global, 0x0890AA98) { ctx.v0() = find_in(ctx, current(), cuereg::DEFS, ctx.a0()); }

// a0 = parameter record: it leaves the current registry.
GUEST_FUNCTION(cue_registry_drop_params, 0x089090C8) {
    remove_from(ctx, current(), cuereg::PARAMS, get(ctx.a0(), cueobj::params_key));
}

// ---- Scope operations: a0 = scope key ---------------------------------------------------------

// a1 = parent scope key. A new scope's registry becomes current and is linked to its parent.
GUEST_FUNCTION(cue_registry_create, 0x08907960) {
    const u32 scope = ctx.a0(), parent_scope = ctx.a1();
    if (find_registry(ctx, scope) != 0) return;
    const u32 reg = gcall<entry::sound_def_tree_insert>(ctx, registry_tree(), scope);
    if (reg == 0) return;  // the registry tree is being walked
    entry::cue_registry_current.set(reg);
    link_parent(ctx, reg, parent_scope);
    set(reg, cuereg::scope, scope);
}

// v0 = the registry of the scope, now current (0 and none current for an unknown scope).
GUEST_FUNCTION(cue_registry_select, 0x089079EC) {
    const u32 reg = find_registry(ctx, ctx.a0());
    entry::cue_registry_current.set(reg);
    ctx.v0() = reg;
}

GUEST_FUNCTION(cue_registry_set_parent, 0x089076A4) {
    const u32 scope = ctx.a0(), parent_scope = ctx.a1();
    if (const u32 reg = find_registry(ctx, scope)) link_parent(ctx, reg, parent_scope);
}

// a0 = registry, a1 = parent scope key; an unknown parent leaves the old links.
GUEST_FUNCTION(cue_registry_link_parent, 0x08907614) { link_parent(ctx, ctx.a0(), ctx.a1()); }

// a0 = registry: the streams playing its objects stop; the current registry stays.
GUEST_FUNCTION(cue_registry_stop_streams, 0x0890B1A0) { stop_streams(ctx, ctx.a0()); }

// v0 = 1 when the scope's registry went (or waits to go while the registry tree is walked), 0
// for an unknown scope.
GUEST_FUNCTION(cue_registry_remove, 0x089076F0) {
    const u32 scope = ctx.a0();
    const u32 tree = registry_tree();
    if (const u32 reg = find_registry(ctx, scope)) stop_streams(ctx, reg);
    // The registry is looked up again before the current pointer is read.
    const u32 again = find_registry(ctx, scope);
    if (current() == again) entry::cue_registry_current.set(0);
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, scope, cuereg::NODE_LINKS);
        ctx.v0() = 1;
        return;
    }
    const u32 node = gcall<entry::sound_def_tree_erase>(ctx, tree, scope);
    if (node == 0) return void(ctx.v0() = 0);
    destroy_node(ctx, node);
    ctx.v0() = 1;
}

// Shutdown: every registry destroyed, nothing current.
GUEST_FUNCTION(cue_registries_destroy_all, 0x089072D4) { clear_registry_tree(ctx); }
GUEST_FUNCTION(cue_registries_clear, 0x0890759C) { clear_registry_tree(ctx); }

// The registry tree starts empty; at exit its registries are destroyed and its waiting list
// freed (root, count and the current pointer keep what they held).
GUEST_STATIC_INIT(cue_registry_file_static, 0x08909154, 0x0890920C, 0x0890922C) {
    const u32 tree = registry_tree();
    if (construct) {
        guest_fill(tree, 0, ktree::size);
        return;
    }
    destroy_all_nodes(ctx);
    free_pending(ctx, tree);
}

// Resource contexts and their model registries: one registry of clips and model definitions per
// context key, a current context for the loaders, and a second tree of animation sets that is
// kept in step with the first.
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
[[maybe_unused]] constexpr u32 SET_NODE_SIZE = 80;  // nodes of one animation set's own tree
constexpr u32 SET_NODE_LEFT = 72;

u32 context_tree() { return entry::model_context_tree; }
u32 set_tree() { return entry::anim_set_tree; }

// Address of the value of the node holding `key`, parents included, or 0.
u32 find_value(u32 tree, u32 key, u32 left) {
    const u32 node = tree_find(tree, key, left, true);
    return node == 0 ? 0 : node + 4;
}

void free_array_word(CpuContext& ctx, u32 word_addr) {
    const u32 arr = rd32(word_addr);
    if (arr != 0) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    wr32(word_addr, 0);
}

// Frees every node below and including `root`; `drop_value` (when given) first sees each value.
void free_nodes(CpuContext& ctx, u32 tree, u32 root, u32 left, void (*drop_value)(CpuContext&, u32)) {
    std::vector<u32> nodes;
    tree_post_order(root, left, nodes);
    for (u32 n : nodes) {
        if (drop_value != nullptr) drop_value(ctx, n + 4);
        tree_release(ctx, tree, n);
    }
}

void forget_deferred(CpuContext& ctx, u32 tree) {
    free_array_word(ctx, ktree::deferred.at(tree));
    set(tree, ktree::deferred_count, 0);
}

// Empties a tree whose values need no clean-up of their own.
void clear_plain_tree(CpuContext& ctx, u32 tree, u32 left) {
    free_nodes(ctx, tree, get(tree, ktree::root), left, nullptr);
    forget_deferred(ctx, tree);
    set(tree, ktree::root, 0);
    set(tree, ktree::count, 0);
}

void destroy_registry_value(CpuContext& ctx, u32 registry) { gcall<entry::model_registry_destruct>(ctx, registry); }

// A released context's animation set: its entry records own nothing, so only nodes and the
// waiting-key array go.
void destroy_set_value(CpuContext&ctx, u32 set) { clear_plain_tree(ctx, set, SET_NODE_LEFT); }

// Points both trees of `registry` at those of the context `parent_key`; an unknown key keeps
// the links as they are.
void model_registry_link_parent(u32 registry, u32 parent_key) {
    const u32 p = find_value(context_tree(), parent_key, CONTEXT_NODE_LEFT);
    if (p == 0) return;
    set(registry + mreg::clips, ktree::parent, p + mreg::clips);
    set(registry + mreg::defs, ktree::parent, p + mreg::defs);
}

// Gives a definition its name: a private copy of the text, its length and its hash.
void name_definition(CpuContext& ctx, u32 def, u32 name, u32 hash) {
    const u32 old = get(def, mdef::name);
    if (old != 0 && old != name) {
        gcall<entry::cxx_operator_delete_array>(ctx, old);
        set(def, mdef::name, 0);
    }
    set(def, mdef::name_len, 0);
    set(def, mdef::name_size, 0);
    if (name != 0) {
        const u32 len = libc::strlen(name);
        set(def, mdef::name_len, (i32)len);
        set(def, mdef::name_size, (i32)(len + 1));
        const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
        set(def, mdef::name, copy);
        for (u32 i = 0; i <= len; ++i) wr8(copy + i, rd8(name + i));
    }
    set(def, mdef::name_hash, hash);
}
}  // namespace

// a0 = registry: both trees start empty.
GUEST_FUNCTION(model_registry_construct, 0x08813374) {
    const u32 r = ctx.a0();
    for (u32 off = 0; off < mreg::size; off += 4) wr32(r + off, 0);
}

// Walk step over the definition tree: a0 = key, a1 = address of the stored definition. Deletes
// the definition through its table and clears the word; v0 = 1 (go on).
GUEST_FUNCTION(model_def_release_visit, 0x088134EC) {
    const u32 slot = ctx.a1();
    if (slot != 0 && rd32(slot) != 0) {
        gcall_virtual(ctx, rd32(slot), 0x4_vb);
        wr32(slot, 0);
    }
    ctx.v0() = 1;
}

// a0 = registry: frees every clip and deletes every definition, parents untouched.
GUEST_FUNCTION(model_registry_destruct, 0x08813434) {
    const u32 r = ctx.a0();
    const u32 clips = r + mreg::clips, defs = r + mreg::defs;
    clear_plain_tree(ctx, clips, CLIP_NODE_LEFT);

    // Definitions go first while the tree is marked busy, so that nothing a destructor does can
    // reshape it; removals asked for meanwhile are carried out afterwards.
    set(defs, ktree::busy_flag, 1);
    std::vector<u32> in_order;
    tree_in_order(get(defs, ktree::root), WORD_NODE_LEFT, in_order);
    for (u32 n : in_order) gcall<entry::model_def_release_visit>(ctx, rd32(n), n + 4, 0u);
    set(defs, ktree::busy_flag, 0);
    keyed_tree_apply_deferred(ctx, defs, WORD_NODE_LEFT, nullptr);
    clear_plain_tree(ctx, defs, WORD_NODE_LEFT);
    forget_deferred(ctx, clips);
}

// a0 = registry, a1 = clip name, a2 = where the record goes. v0 = 0 when the name is known (the
// record found), 1 when a record was made; also 1 with a record of 0 when the tree could not
// take one (busy, or its allocator failed): callers test the record.
GUEST_FUNCTION(model_registry_add_clip, 0x088136A0) {
    const u32 r = ctx.a0(), name = ctx.a1(), out = ctx.a2();
    const u32 clips = r + mreg::clips;
    const u32 h = gcall<entry::hash_path>(ctx, name);
    if (const u32 found = find_value(clips, h, CLIP_NODE_LEFT)) {
        wr32(out, found);
        ctx.v0() = 0;
        return;
    }
    u32 record = 0;
    if (!tree_busy(clips)) {
        const u32 node = tree_add(ctx, clips, h, CLIP_NODE_SIZE, CLIP_NODE_LEFT);
        if (node != 0) {
            record = node + 4;
            gcall<entry::entry112_init>(ctx, record);
        }
    }
    wr32(out, record);
    ctx.v0() = 1;
}

// a0 = registry, a1 = definition name, a2 = where the definition goes. v0 = 0 for a name already
// known here or in a parent, 1 for a new definition.
GUEST_FUNCTION(model_registry_add_def, 0x08813844) {
    const u32 r = ctx.a0(), name = ctx.a1(), out = ctx.a2();
    const u32 defs = r + mreg::defs;
    const u32 h = gcall<entry::hash_path>(ctx, name);
    const u32 slot = find_value(defs, h, WORD_NODE_LEFT);
    wr32(out, slot == 0 ? 0u : rd32(slot));
    if (slot != 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 def = gcall<entry::modeldef_create>(ctx);
    if (!tree_busy(defs)) {
        const u32 node = tree_add(ctx, defs, h, WORD_NODE_SIZE, WORD_NODE_LEFT);
        if (node != 0) set(node, ktnode4::value, def);
    } else {
        // Only the definition release marks this tree busy: a loader adding then is a fault.
        log_printf("model_registry_add_def: definition %08x made while the registry is busy is not kept", h);
    }
    wr32(out, def);
    name_definition(ctx, def, name, h);
    ctx.v0() = 1;
}

// a0 = registry, a1 = definition key. v0 = the definition, parents included, or 0.
GUEST_FUNCTION(keyed_lookup_word, 0x08813A98) {
    const u32 slot = find_value(ctx.a0() + mreg::defs, ctx.a1(), WORD_NODE_LEFT);
    ctx.v0() = slot == 0 ? 0 : rd32(slot);
}

// a0 = registry, a1 = definition name. v0 = as keyed_lookup_word for the name's hash.
GUEST_FUNCTION(keyed_lookup_word_by_name, 0x08813A0C) {
    const u32 r = ctx.a0();
    const u32 h = gcall<entry::hash_path>(ctx, ctx.a1());
    ctx.v0() = gcall<entry::keyed_lookup_word>(ctx, r, h);
}

// ---- the second tree: animation sets by context key --------------------------------------------

// Empty routine of the animation-set source file.
GUEST_FUNCTION(context_tree_init_stub, 0x08827A44) {}

// a0 = context key, a1 = parent key. Finds or files the context's animation set and links it
// to the parent's set. v0 = the set, or 0 when the tree refused.
GUEST_FUNCTION(context_tree_create, 0x08827B98) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    const u32 tree = set_tree();
    if (const u32 found = find_value(tree, key, ANIMSET_NODE_LEFT)) {
        ctx.v0() = found;
        return;
    }
    u32 value = 0;
    if (!tree_busy(tree)) {
        const u32 node = tree_add(ctx, tree, key, ANIMSET_NODE_SIZE, ANIMSET_NODE_LEFT);
        if (node != 0) {
            value = node + 4;
            gcall<entry::anim_set_link_parent>(ctx, value, parent);
        }
    }
    ctx.v0() = value;
}

// a0 = context key, a1 = parent key: a known set is linked to the parent's.
GUEST_FUNCTION(context_tree_relink, 0x08827B4C) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 found = find_value(set_tree(), key, ANIMSET_NODE_LEFT))
        gcall<entry::anim_set_link_parent>(ctx, found, parent);
}

// a0 = context key. Removes the context's set (queued while the tree is busy). v0 = 1 when
// removed or queued, 0 when the key is not there.
GUEST_FUNCTION(context_tree_release, 0x08827D04) {
    const u32 key = ctx.a0();
    const u32 tree = set_tree();
    const u32 found = find_value(tree, key, ANIMSET_NODE_LEFT);
    if (found != 0 && found == entry::anim_set_current.get()) entry::anim_set_current.set(0);
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, key, ANIMSET_NODE_LEFT);
        ctx.v0() = 1;
        return;
    }
    const u32 node = tree_unlink(tree, key, ANIMSET_NODE_LEFT);
    if (node == 0) {
        ctx.v0() = 0;
        return;
    }
    destroy_set_value(ctx, node + 4);
    tree_release(ctx, tree, node);
    ctx.v0() = 1;
}

// Frees every set and clears the tree and its current word.
GUEST_FUNCTION(context_tree_shutdown, 0x08827A4C) {
    const u32 tree = set_tree();
    free_nodes(ctx, tree, get(tree, ktree::root), ANIMSET_NODE_LEFT, destroy_set_value);
    forget_deferred(ctx, tree);
    set(tree, ktree::root, 0);
    set(tree, ktree::count, 0);
    entry::anim_set_current.set(0);
}

// ---- resource contexts ------------------------------------------------------------------------

// a0 = context key, a1 = parent key. v0 = the context's registry: an existing one untouched, a
// new one linked to the parent's; 0 when the tree could not take a new one.
GUEST_FUNCTION(resource_context_create, 0x08814034) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    const u32 tree = context_tree();
    if (const u32 found = find_value(tree, key, CONTEXT_NODE_LEFT)) {
        ctx.v0() = found;
        return;
    }
    u32 registry = 0;
    if (!tree_busy(tree)) {
        const u32 node = tree_add(ctx, tree, key, CONTEXT_NODE_SIZE, CONTEXT_NODE_LEFT);
        if (node != 0) {
            registry = node + 4;
            gcall<entry::model_registry_construct>(ctx, registry);
            model_registry_link_parent(registry, parent);
        }
    }
    gcall<entry::context_tree_create>(ctx, key, parent);
    ctx.v0() = registry;
}

// a0 = context key: makes it current in both trees (0 for an unknown key).
GUEST_FUNCTION(resource_context_select, 0x08813F94) {
    const u32 key = ctx.a0();
    entry::current_model_registry.set(find_value(context_tree(), key, CONTEXT_NODE_LEFT));
    entry::anim_set_current.set(find_value(set_tree(), key, ANIMSET_NODE_LEFT));
}

// a0 = context key, a1 = parent key: creates the context when new, then selects it. The second
// word is read as a parent context key; one that names no context links nothing.
GUEST_FUNCTION(resource_context_begin, 0x0881429C) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    gcall<entry::resource_context_create>(ctx, key, parent);
    gcall<entry::resource_context_select>(ctx, key);
}

// a0 = context key, a1 = parent key: a known context gets the new parent in both trees.
GUEST_FUNCTION(resource_context_relink, 0x08813F34) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 found = find_value(context_tree(), key, CONTEXT_NODE_LEFT)) model_registry_link_parent(found, parent);
    gcall<entry::context_tree_relink>(ctx, key, parent);
}

// a0 = context key. Destroys the context's registry (queued while the tree is busy). v0 = 1
// when removed or queued, 0 when the key is not there.
GUEST_FUNCTION(resource_context_release, 0x0881418C) {
    const u32 key = ctx.a0();
    const u32 tree = context_tree();
    const u32 found = find_value(tree, key, CONTEXT_NODE_LEFT);
    if (found != 0 && found == entry::current_model_registry.get()) entry::current_model_registry.set(0);
    gcall<entry::context_tree_release>(ctx, key);
    if (tree_busy(tree)) {
        // Waiting keys are kept once each and only for contexts that exist; the list grows
        // as needed instead of running past its first size.
        tree_defer(ctx, tree, key, CONTEXT_NODE_LEFT);
        ctx.v0() = 1;
        return;
    }
    const u32 node = tree_unlink(tree, key, CONTEXT_NODE_LEFT);
    if (node == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::model_registry_destruct>(ctx, node + 4);
    tree_release(ctx, tree, node);
    ctx.v0() = 1;
}

// The models' two module hooks, which do nothing: the first runs at the registry's module start,
// the second at its stop, each right after the typed properties' hook of the same kind.
GUEST_ENTRY_RULE(models_hook_init, call model_registry_module_init 2, call model_registry_module_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(models_hook_init) {}
GUEST_ENTRY_RULE(models_hook_shutdown, call model_registry_module_shutdown -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(models_hook_shutdown) {}

// Engine init list entry: only the two neighbours' empty hooks; the trees need no set-up.
GUEST_FUNCTION(model_registry_module_init, 0x08813D30) {
    gcall<entry::typed_props_hook_init>(ctx);
    gcall<entry::models_hook_init>(ctx);
}

// Engine shutdown list entry: every remaining context and animation set goes.
GUEST_FUNCTION(model_registry_module_shutdown, 0x08813D54) {
    const u32 tree = context_tree();
    free_nodes(ctx, tree, get(tree, ktree::root), CONTEXT_NODE_LEFT, destroy_registry_value);
    forget_deferred(ctx, tree);
    set(tree, ktree::root, 0);
    set(tree, ktree::count, 0);
    entry::current_model_registry.set(0);
    gcall<entry::typed_props_hook_shutdown>(ctx);
    gcall<entry::models_hook_shutdown>(ctx);
    gcall<entry::context_tree_shutdown>(ctx);
}

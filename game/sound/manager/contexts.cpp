// Sound contexts: for each context key a registry of sample keys and names, an emitter set, a
// bank and the sound module's own tree, each linked to the parent context's record; and the
// registry operations the slots use.
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"

namespace {
u32 registries() { return entry::sound_registry_by_context; }
u32 banks() { return entry::sound_bank_registry; }

u32 context_registry(CpuContext& ctx, u32 key) { return gcall<entry::sound_registry_tree_find>(ctx, registries(), key, 1u); }
u32 context_bank(CpuContext& ctx, u32 key) { return gcall<entry::sound_bank_tree_find>(ctx, banks(), key, 1u); }

void tree_zero(u32 tree) {
    for (u32 i = 0; i < ktree::size; i += 4) wr32(tree + i, 0u);
}

// Every node and the waiting list of a member tree go; the tree is left empty.
void member_tree_clear(CpuContext& ctx, u32 tree) {
    gcall<entry::sound_word_tree_destroy>(ctx, tree);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
}
}  // namespace

// ---- Contexts: a0 = context key, a1 = parent key where it matters ----------------------------
// The engine's scope events hand the parent in a1; a parent that is not known links nothing.
GUEST_FUNCTION(sound_scope_open, 0x08910FA8) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (context_registry(ctx, key) != 0) return;
    const u32 r = gcall<entry::sound_registry_tree_insert>(ctx, registries(), key);
    if (r == 0) return;  // the tree is walked or locked
    gcall<entry::sound_registry_link>(ctx, r, parent);
    entry::sound_current_registry.set(r);
    entry::sound_emitter_set_current.set(gcall<entry::sound_emitter_set_get>(ctx, key, parent));
    gcall<entry::sound_bank_create>(ctx, key, parent);
    gcall<entry::cue_registry_create>(ctx, key, parent);
}

GUEST_FUNCTION(sound_scope_slot2, 0x08910E18) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 r = context_registry(ctx, key)) gcall<entry::sound_registry_link>(ctx, r, parent);
    gcall<entry::sound_emitter_set_link_key>(ctx, key, parent);
    gcall<entry::sound_bank_link_key>(ctx, key, parent);
    gcall<entry::cue_registry_set_parent>(ctx, key, parent);
}

// v0 = 1 when the context went (or waits for the walk of the registry tree to end), 0 when unknown.
GUEST_FUNCTION(sound_scope_close, 0x08910E90) {
    const u32 key = ctx.a0();
    gcall<entry::sound_emitter_set_remove>(ctx, key);
    gcall<entry::sound_bank_remove>(ctx, key);
    gcall<entry::cue_registry_remove>(ctx, key);
    const u32 r = context_registry(ctx, key);
    if (entry::sound_current_registry.get() == r) entry::sound_current_registry.set(0);
    const u32 tree = registries();
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, key, sreg::NODE_LINKS);
        return void(ctx.v0() = 1);
    }
    const u32 node = gcall<entry::sound_registry_tree_erase>(ctx, tree, key);
    if (node == 0) return void(ctx.v0() = 0);
    gcall<entry::sound_registry_destroy>(ctx, node + 4);
    tree_release(ctx, tree, node);
    ctx.v0() = 1;
}

GUEST_FUNCTION(sound_scope_select, 0x08911064) {
    const u32 key = ctx.a0();
    entry::sound_current_registry.set(context_registry(ctx, key));
    entry::sound_emitter_set_current.set(gcall<entry::sound_emitter_sets_find>(ctx, entry::sound_emitter_trees, key, 1u));
    entry::sound_default_bank.set(context_bank(ctx, key));
    gcall<entry::cue_registry_select>(ctx, key);
}

// ---- Registries: a0 = registry ---------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_init) {
    tree_zero(ctx.a0() + sreg::KEYS);
    tree_zero(ctx.a0() + sreg::NAMES);
}

// Every key of the registry is unloaded (its channels stopped, its sample freed, key and name
// unregistered) while the registry counts as current; then both trees are emptied.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_destroy) {
    const u32 r = ctx.a0();
    const u32 saved = entry::sound_current_registry.get();
    entry::sound_current_registry.set(r);
    gcall<entry::sound_word_tree_visit>(ctx, r + sreg::KEYS, guest_entry_address(entry::sound_key_unload), 0u);
    entry::sound_current_registry.set(saved);
    member_tree_clear(ctx, r + sreg::KEYS);
    member_tree_clear(ctx, r + sreg::NAMES);
}

// a1 = parent context key.
GUEST_FUNCTION_DIRECT(sound_registry_link) {
    const u32 r = ctx.a0();
    const u32 p = context_registry(ctx, ctx.a1());
    if (p == 0) return;
    set(r + sreg::KEYS, ktree::parent, p + sreg::KEYS);
    set(r + sreg::NAMES, ktree::parent, p + sreg::NAMES);
}

// a1 = key, a2 = address of the slot word. v0 = 1 when the key is new here and in the parents
// and got a slot (written to the word); 0 otherwise, leaving no trace of the key.
GUEST_FUNCTION_DIRECT(sound_registry_add_key) {
    const u32 tree = ctx.a0() + sreg::KEYS, key = ctx.a1(), out = ctx.a2();
    u32 added = 0;
    {
        GuestFrame frame(ctx, 4);
        wr8(frame.at(0), 1);
        const u32 v = gcall<entry::sound_word_tree_find_or_insert>(ctx, tree, key, frame.at(0), 1u);
        if (v != 0 && rd8(frame.at(0)) == 0) {
            const i32 slot = index_pool_take(entry::sound_slot_pool);
            if (slot != -1) {
                wr32(v, (u32)slot);
                wr32(out, (u32)slot);
                added = 1;
            } else {
                wr32(out, (u32)-1);
                gcall<entry::sound_word_tree_remove>(ctx, tree, key);
            }
        }
    }
    ctx.v0() = added;
}

// a1 = key. v0 = 1 when found; its slot goes back to the slot pool.
GUEST_FUNCTION_DIRECT(sound_registry_remove_key) {
    const u32 tree = ctx.a0() + sreg::KEYS, key = ctx.a1();
    const u32 v = gcall<entry::sound_keyed_tree_find>(ctx, tree, key, 1u);
    if (v == 0) return void(ctx.v0() = 0);
    const i32 slot = (i32)rd32(v);
    const u32 pool = entry::sound_slot_pool;
    const i32 taken = get(pool, ipool::taken);
    if (slot != -1 && taken > 0) {
        set(pool, ipool::taken, taken - 1);
        wr32(get(pool, ipool::array) + 4u * (u32)(taken - 1), (u32)slot);
    }
    gcall<entry::sound_word_tree_remove>(ctx, tree, key);
    ctx.v0() = 1;
}

// a1 = name hash, a2 = key. v0 = 1 when added; a name this registry or a parent knows is refused.
GUEST_FUNCTION_DIRECT(sound_registry_add_name) {
    const u32 tree = ctx.a0() + sreg::NAMES, name = ctx.a1(), key = ctx.a2();
    if (gcall<entry::sound_keyed_tree_find>(ctx, tree, name, 1u) != 0 || tree_busy(tree)) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), key);
    ctx.v0() = gcall<entry::sound_word_tree_insert>(ctx, tree, name, frame.at(0)) != 0 ? 1u : 0u;
}

// ---- A context's bank -------------------------------------------------------------------------
// a0 = key, a1 = parent key. A new bank becomes the default one; an existing bank stays as it is.
GUEST_FUNCTION_DIRECT(sound_bank_create) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (context_bank(ctx, key) != 0) return;
    const u32 b = gcall<entry::sound_bank_tree_insert>(ctx, banks(), key);
    if (b == 0) return;
    entry::sound_default_bank.set(b);
    gcall<entry::sound_bank_link_parent>(ctx, b, parent);
}

GUEST_FUNCTION_DIRECT(sound_bank_link_key) {
    const u32 key = ctx.a0(), parent = ctx.a1();
    if (const u32 b = context_bank(ctx, key)) gcall<entry::sound_bank_link_parent>(ctx, b, parent);
}

GUEST_FUNCTION_DIRECT(sound_bank_remove) {
    const u32 key = ctx.a0();
    const u32 b = context_bank(ctx, key);
    if (entry::sound_default_bank.get() == b) entry::sound_default_bank.set(0);
    const u32 tree = banks();
    if (tree_busy(tree)) return tree_defer(ctx, tree, key, sbank::NODE_LINKS);
    const u32 node = gcall<entry::sound_bank_tree_erase>(ctx, tree, key);
    if (node == 0) return;
    const u32 bank = node + 4;
    gcall<entry::sound_bank_clear>(ctx, bank);
    member_tree_clear(ctx, bank + sbank::SAMPLES);
    gcall<entry::sound_flag_tree_destroy_nodes>(ctx, bank + sbank::DEFS, get(bank + sbank::DEFS, ktree::root));
    if (const u32 keys = get(bank + sbank::DEFS, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    tree_release(ctx, tree, node);
}

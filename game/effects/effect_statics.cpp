// The effect objects' statics (the effect table, the three resource registries and the sorted
// draw list), built before the game starts and torn down after it ends, and the operations that
// end a registry's contents or its life.
#include "game/effects/effects.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
// Frees only the deferred array and zeroes the bookkeeping. The nodes themselves must already be
// freed, because clearing the root drops the last link this tree holds to them.
void empty_tree(CpuContext& ctx, u32 tree) {
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::count, 0);
    set(tree, ktree::root, 0u);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}

// Leaves the root pointing at freed nodes, so a caller must either empty the tree next or be
// giving up the registry for good.
void free_bindings(CpuContext& ctx, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) gcall<entry::binding_tree_free_subtree>(ctx, tree, root);
}

// Puts the base vtable back and releases the name, but not the object's own memory. Text is zeroed
// after the free, so a second call finds nothing to release; the hash keeps its old value.
void named_destroy(CpuContext& ctx, u32 obj) {
    set(obj, named::vtable, entry::named_object_vtable);
    if (const u32 text = get(obj, named::text)) {
        gcall<entry::cxx_operator_delete_array>(ctx, text);
        set(obj, named::text, 0u);
    }
    set(obj, named::length, 0u);
    set(obj, named::capacity, 0u);
}

// Builds the named base first, then the two trees, and only then installs the registry's own
// vtable. With a name of 0 the text stays 0, and that 0 is what gets hashed.
void registry_construct(CpuContext& ctx, u32 reg, u32 name, u32 vtable) {
    set(reg, named::vtable, entry::named_object_vtable);
    set(reg, named::text, 0u);
    set(reg, named::length, 0u);
    set(reg, named::capacity, 0u);
    if (name != 0) {
        const u32 len = gcall<entry::libc_strlen>(ctx, name);
        set(reg, named::length, len);
        set(reg, named::capacity, len + 1);
        // One byte more than the length, for the terminating zero that strcpy writes: a name of 7
        // characters gives length 7 and capacity 8.
        const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
        set(reg, named::text, copy);
        // operator new never hands back 0 here (a failed allocation is fatal).
        gcall<entry::libc_strcpy>(ctx, copy, name);
    }
    set(reg, named::hash, gcall<entry::hash_path>(ctx, get(reg, named::text)));
    // This first attempt runs while the object still carries the base vtable; the second follows
    // once the registry is complete. Either one succeeding is enough to keep the log quiet.
    const u32 first = gcall<entry::bank_listener_add>(ctx, reg);
    for (u32 off = 0; off < ktree::size; off += 4) wr32(reg + resreg::BINDINGS + off, 0u);
    set(reg, named::vtable, vtable);
    gcall<entry::keyed_tree_init>(ctx, reg + resreg::CONTEXTS);
    const u32 second = gcall<entry::bank_listener_add>(ctx, reg);
    // Unregistered, the registry would never hear of released contexts and would keep a
    // finished level's records: say so.
    if (first == 0 && second == 0)
        log_printf("effect registry at 0x%08x (name hash 0x%08x) is not in the named-object registry", reg,
                   get(reg, named::hash));
}
}  // namespace

// Empties both trees but leaves the name, vtable and listener registration alone, so the registry
// can be filled again. The kind is handed on to the context free and must match what this registry
// holds.
void fx_resreg_clear(CpuContext& ctx, u32 registry, FxKind kind) {
    const u32 bindings = registry + resreg::BINDINGS, contexts = registry + resreg::CONTEXTS;
    free_bindings(ctx, bindings);
    // Has to come after the free above, which reads the root that this zeroes.
    empty_tree(ctx, bindings);
    if (const u32 root = get(contexts, ktree::root)) fx_context_tree_free_subtree(ctx, contexts, root, kind);
    empty_tree(ctx, contexts);
}

// Clears the contents, unregisters, then takes the named base apart. The registry's own memory is
// left to the caller.
void fx_resreg_destroy(CpuContext& ctx, u32 registry, FxKind kind, u32 own_vtable) {
    const u32 bindings = registry + resreg::BINDINGS, contexts = registry + resreg::CONTEXTS;
    set(registry, named::vtable, own_vtable);
    fx_resreg_clear(ctx, registry, kind);
    // Unregistering comes before the name is released, so the registry still has its text and hash
    // during the call.
    gcall<entry::bank_listener_remove>(ctx, registry);
    // The clear left both roots and deferred arrays at 0, so from here on only something added
    // since then is freed. The roots are not zeroed again.
    if (const u32 root = get(contexts, ktree::root)) fx_context_tree_free_subtree(ctx, contexts, root, kind);
    if (const u32 arr = get(contexts, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(contexts, ktree::deferred_count, 0);
    set(contexts, ktree::deferred, 0u);
    free_bindings(ctx, bindings);
    if (const u32 arr = get(bindings, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(bindings, ktree::deferred_count, 0);
    set(bindings, ktree::deferred, 0u);
    named_destroy(ctx, registry);
}

GUEST_FUNCTION(named_object_destroy, 0x08BC3D94) { named_destroy(ctx, ctx.a0()); }

// Also frees the object's memory, so it suits only objects that came from operator new.
GUEST_FUNCTION(named_object_delete, 0x08BC3DF0) {
    named_destroy(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

GUEST_FUNCTION(resreg_clear_pt, 0x08BC3CC4) { fx_resreg_clear(ctx, ctx.a0(), FxKind::point); }
GUEST_FUNCTION(resreg_clear_st, 0x08BC3BF4) { fx_resreg_clear(ctx, ctx.a0(), FxKind::set); }
GUEST_FUNCTION(resreg_clear_et, 0x08BC3B24) { fx_resreg_clear(ctx, ctx.a0(), FxKind::def); }

// Each destroy pairs a kind with the vtable of the same registry type; the two must stay matched.
GUEST_FUNCTION(resreg_destroy_pt, 0x08BC404C) {
    fx_resreg_destroy(ctx, ctx.a0(), FxKind::point, entry::fxpt_registry_vtable);
}
GUEST_FUNCTION(resreg_destroy_st, 0x08BC3F50) { fx_resreg_destroy(ctx, ctx.a0(), FxKind::set, entry::fxst_registry_vtable); }
GUEST_FUNCTION(resreg_destroy_et, 0x08BC3E54) { fx_resreg_destroy(ctx, ctx.a0(), FxKind::def, entry::fxet_registry_vtable); }

// The delete forms add the release of the registry's memory. The static registries sit at fixed
// addresses, so their teardown calls the plain destroy instead.
GUEST_FUNCTION(resreg_delete_pt, 0x08BC4350) {
    fx_resreg_destroy(ctx, ctx.a0(), FxKind::point, entry::fxpt_registry_vtable);
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
GUEST_FUNCTION(resreg_delete_st, 0x08BC424C) {
    fx_resreg_destroy(ctx, ctx.a0(), FxKind::set, entry::fxst_registry_vtable);
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
GUEST_FUNCTION(resreg_delete_et, 0x08BC4148) {
    fx_resreg_destroy(ctx, ctx.a0(), FxKind::def, entry::fxet_registry_vtable);
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// One body serves both directions, chosen by `construct`.
GUEST_STATIC_INIT(effect_statics, 0x08924C94, 0x08925380, 0x089253A0) {
    const u32 list = entry::sorted_draw_list;
    if (construct) {
        gcall<entry::keyed_table_construct>(ctx, entry::effect_table);
        registry_construct(ctx, entry::fxpt_registry, entry::fxpt_registry_name, entry::fxpt_registry_vtable);
        registry_construct(ctx, entry::fxst_registry, entry::fxst_registry_name, entry::fxst_registry_vtable);
        registry_construct(ctx, entry::fxet_registry, entry::fxet_registry_name, entry::fxet_registry_vtable);
        for (u32 off = 0; off < sdl::size; off += 4) wr32(list + off, 0u);
        set(list, sdl::compare, guest_entry_address(entry::fxdraw_compare_defs));
        // The node pool's two words, stored in the order the image's initialiser writes them.
        set(list, sdl::pool_word_a, 32u);
        set(list, sdl::pool_word_b, 128u);
    } else {
        // Teardown mirrors construction in reverse: draw list, then the def, set and point
        // registries, and the effect table last.
        sorted_draw_list_teardown(ctx, list);
        fx_resreg_destroy(ctx, entry::fxet_registry, FxKind::def, entry::fxet_registry_vtable);
        fx_resreg_destroy(ctx, entry::fxst_registry, FxKind::set, entry::fxst_registry_vtable);
        fx_resreg_destroy(ctx, entry::fxpt_registry, FxKind::point, entry::fxpt_registry_vtable);
        gcall<entry::keyed_table_destroy>(ctx, entry::effect_table);
    }
}

// Sound banks: definitions and samples by name hash, with a parent bank behind each map; the
// registry of banks by context key. A bank owns its samples; a definition may stand under several
// keys and in several banks and goes when the last of those entries is cleared.
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/scratch.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff DELETING_DTOR = 0x04_vb;

u32 defs(u32 bank) { return bank + sbank::DEFS; }
u32 samples(u32 bank) { return bank + sbank::SAMPLES; }

// Enters `def` under `key` unless the key is known here or in a parent bank (the first one
// stays). A map that is being walked takes nothing; the object then belongs to no bank.
void add_def(CpuContext& ctx, u32 bank, u32 key, u32 def) {
    if (bank == 0) {
        log_printf("sound: definition %08X made without a bank; nothing will release it", key);
        return;
    }
    GuestFrame frame(ctx, 4);
    wr8(frame.at(0), 1);
    const u32 v = gcall<entry::sound_flag_tree_find_or_insert>(ctx, defs(bank), key, frame.at(0), 1u);
    if (v == 0) {
        log_printf("sound: definition %08X not registered (its bank is busy); nothing will release it", key);
        return;
    }
    if (rd8(frame.at(0)) != 0) return;
    wr32(v, def);
    set(def, sdef::registrations, get(def, sdef::registrations) + 1);
}

// Empties one map: its waiting removals run, then the rest of its nodes go.
void map_clear(CpuContext& ctx, u32 map, u32 links) {
    keyed_tree_apply_deferred(ctx, map, links, nullptr);
    set(map, ktree::busy_flag, 0);
    if (const u32 root = get(map, ktree::root)) {
        ScratchList<u32> list;
        std::vector<u32>& nodes = *list;
        tree_post_order(root, links, nodes);
        for (const u32 node : nodes) tree_release(ctx, map, node);
    }
    if (const u32 keys = get(map, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(map, ktree::root, 0u);
    set(map, ktree::count, 0);
    set(map, ktree::deferred, 0u);
    set(map, ktree::deferred_count, 0);
}
}  // namespace

// a0 = bank, a1 = name hash; v0 = the definition seen from this bank (its parents behind it), or 0.
GUEST_ENTRY_RULE(sound_bank_find, call anim_event_fire 3, call anim_event_fire -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_find) {
    const u32 bank = ctx.a0();
    const u32 v = bank != 0 ? gcall<entry::sound_flag_tree_find>(ctx, defs(bank), ctx.a1(), 1u) : 0u;
    ctx.v0() = v != 0 ? rd32(v) : 0u;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_find_sample) {
    const u32 bank = ctx.a0();
    const u32 v = bank != 0 ? gcall<entry::sound_keyed_tree_find>(ctx, samples(bank), ctx.a1(), 1u) : 0u;
    ctx.v0() = v != 0 ? rd32(v) : 0u;
}

// a0 = bank, a1 = definition.
GUEST_FUNCTION_DIRECT(sound_bank_add_def) { add_def(ctx, ctx.a0(), get(ctx.a1(), sdef::name), ctx.a1()); }

// a0 = bank, a1 = new key, a2 = existing key: the definition under the existing key also stands
// under the new one. A missing key or a new key already known change nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_add_alias) {
    const u32 bank = ctx.a0(), key = ctx.a1(), existing = ctx.a2();
    if (bank == 0) return;
    const u32 v = gcall<entry::sound_flag_tree_find>(ctx, defs(bank), existing, 1u);
    if (v == 0) return;
    if (const u32 def = rd32(v)) add_def(ctx, bank, key, def);
}

// a0 = bank, a1 = sample.
GUEST_FUNCTION_DIRECT(sound_bank_add_sample) {
    const u32 bank = ctx.a0(), sample = ctx.a1();
    const u32 key = get(sample, ssample::name);
    if (bank == 0) {
        log_printf("sound: sample %08X made without a bank; nothing will release it", key);
        return;
    }
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), sample);
    const u32 map = samples(bank);
    if (tree_busy(map)) {
        log_printf("sound: sample %08X not registered (its bank is busy); nothing will release it", key);
        return;
    }
    gcall<entry::sound_word_tree_insert>(ctx, map, key, frame.at(0));
}

// a0 = bank, a1 = sample. Nothing while a bank is cleared (the clear frees the maps whole).
GUEST_FUNCTION_DIRECT(sound_bank_remove_sample) {
    const u32 bank = ctx.a0();
    if (entry::sound_bank_releasing.get() != 0 || bank == 0) return;
    gcall<entry::sound_word_tree_remove>(ctx, samples(bank), get(ctx.a1(), ssample::name));
}

// a0 = bank: every entry released (a definition when its last entry goes, every sample), both
// maps left empty with their parents and allocators kept.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_clear) {
    const u32 bank = ctx.a0();
    entry::sound_bank_releasing.set(1);
    const u32 dm = defs(bank), sm = samples(bank);
    set(dm, ktree::busy_flag, 1);
    if (const u32 root = get(dm, ktree::root)) {
        ScratchList<u32> list;
        std::vector<u32>& nodes = *list;
        tree_post_order(root, sbank::DEF_LINKS, nodes);
        for (const u32 node : nodes) {
            const u32 def = get(node, ktnode4::value);
            if (def == 0) continue;
            const u32 n = get(def, sdef::registrations);
            set(def, sdef::registrations, n - 1);
            if (n == 1) gcall_virtual(ctx, def, DELETING_DTOR);
        }
    }
    map_clear(ctx, dm, sbank::DEF_LINKS);
    set(sm, ktree::busy_flag, 1);
    if (const u32 root = get(sm, ktree::root)) {
        ScratchList<u32> list;
        std::vector<u32>& nodes = *list;
        tree_post_order(root, sbank::SAMPLE_LINKS, nodes);
        for (const u32 node : nodes)
            if (const u32 sample = get(node, ktnode4::value)) gcall_virtual(ctx, sample, DELETING_DTOR);
    }
    map_clear(ctx, sm, sbank::SAMPLE_LINKS);
    entry::sound_bank_releasing.set(0);
}

// a0 = bank, a1 = parent bank key: both maps look into the parent's on a miss. An unknown key
// changes nothing.
GUEST_FUNCTION_DIRECT(sound_bank_link_parent) {
    const u32 bank = ctx.a0();
    const u32 p = gcall<entry::sound_bank_tree_find>(ctx, entry::sound_bank_registry, ctx.a1(), 1u);
    if (p == 0) return;
    set(defs(bank), ktree::parent, defs(p));
    set(samples(bank), ktree::parent, samples(p));
}

GUEST_FUNCTION_DIRECT(sound_banks_shutdown) {
    const u32 tree = entry::sound_bank_registry;
    if (const u32 root = get(tree, ktree::root)) gcall<entry::sound_bank_tree_destroy_nodes>(ctx, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
    entry::sound_default_bank.set(0);
}

// The registry starts empty; at the end every bank is cleared and freed.
GUEST_STATIC_INIT(sound_bank_registry_static) {
    const u32 tree = entry::sound_bank_registry;
    if (construct) {
        for (u32 i = 0; i < ktree::size; i += 4) wr32(tree + i, 0u);
        return;
    }
    if (const u32 root = get(tree, ktree::root)) gcall<entry::sound_bank_tree_destroy_nodes>(ctx, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}

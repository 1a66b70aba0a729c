// Sample slots, keys and names: samples, device streams and aliases registered by key in the
// current registry, fresh keys, lookups, unloading a key, the per-frame walk over a context's
// emitters, and the source file's static objects.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 ASK_FOR_KEY = 0x7FFFFFFF;
constexpr u32 FIRST_KEY = 0x10000000;
constexpr u32 COUNTER_LIMIT = 0xFFFF;
constexpr i32 NONE = -1;
constexpr u32 NAME_LIMIT = 4096;  // leading separators skipped at most

u32 registry() { return entry::sound_current_registry.get(); }

// The record of a slot index, 0 for -1 (or anything the pool never hands out).
u32 slot_record(i32 slot) {
    const u32 table = entry::sound_group_table.get();
    if (slot < 0 || slot >= sslot::COUNT || table == 0) return 0;
    return table + sslot::size * (u32)slot;
}

void slot_fill(i32 slot, i32 alias, float factor, float fourth) {
    const u32 s = slot_record(slot);
    if (s == 0) return;
    set(s, sslot::alias, alias);
    set(s, sslot::name, 0u);
    set(s, sslot::pitch, factor);
    set(s, sslot::volume, factor);
    set(s, sslot::third, factor);
    set(s, sslot::fourth, fourth);
}

// The value word of `key` in the current registry's key tree (parents included), or 0.
u32 key_value(CpuContext& ctx, u32 key) {
    const u32 r = registry();
    return r != 0 ? gcall<entry::sound_keyed_tree_find>(ctx, r + sreg::KEYS, key, 1u) : 0u;
}

u32 name_key(CpuContext& ctx, u32 name) {
    const u32 r = registry();
    if (r == 0) return 0;
    const u32 v = gcall<entry::sound_keyed_tree_find>(ctx, r + sreg::NAMES, name, 1u);
    return v != 0 ? rd32(v) : 0u;
}

// Registers `key` with a fresh slot in the current registry: the slot, or -1.
i32 register_key(CpuContext& ctx, u32 key) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), (u32)NONE);
    if (gcall<entry::sound_registry_add_key>(ctx, registry(), key, frame.at(0)) == 0) return NONE;
    return (i32)rd32(frame.at(0));
}

void name_slot(CpuContext& ctx, i32 slot, u32 name, u32 key) {
    if (name == 0) return;
    if (gcall<entry::sound_registry_add_name>(ctx, registry(), name, key) == 0) return;
    if (const u32 s = slot_record(slot)) set(s, sslot::name, name);
}

u16 reverse16(u32 v) {
    u32 x = v & 0xFFFFu;
    x = ((x >> 1) & 0x5555u) | ((x & 0x5555u) << 1);
    x = ((x >> 2) & 0x3333u) | ((x & 0x3333u) << 2);
    x = ((x >> 4) & 0x0F0Fu) | ((x & 0x0F0Fu) << 4);
    x = ((x >> 8) & 0x00FFu) | ((x & 0x00FFu) << 8);
    return (u16)x;
}

u32 skip_separators(u32 name) {
    for (u32 n = 0; n < NAME_LIMIT && (rd8(name) == '\\' || rd8(name) == '/'); ++n) ++name;
    return name;
}

bool sample_register(CpuContext& ctx, u32 file, u32 size, u32 key, u32 name) {
    if (gcall<entry::sound_hook_file>(ctx, key) == 0) return false;
    const u32 hash = name != 0 ? gcall<entry::hash_path>(ctx, skip_separators(name)) : 0u;
    if (key == ASK_FOR_KEY) {
        if (name_key(ctx, hash) != 0) return false;
        key = gcall<entry::sound_key_generate>(ctx);
    }
    if (registry() == 0) return false;
    const i32 slot = register_key(ctx, key);
    if (slot == NONE) return false;
    slot_fill(slot, NONE, entry::sound_slot_sample_factor.get(), entry::sound_slot_sample_extra.get());
    if (gcall<entry::snd_bank_load>(ctx, file, size, (u32)slot) == 0) {
        gcall<entry::sound_registry_remove_key>(ctx, registry(), key);
        entry::sound_failed_bytes.set(entry::sound_failed_bytes.get() + size);
        return false;
    }
    name_slot(ctx, slot, hash, key);
    return true;
}
}  // namespace

// ---- Lookups in the current registry ----------------------------------------------------------
// a0 = name hash; v0 = its key, 0 when unknown or without a registry.
GUEST_ENTRY_RULE(sound_registry_lookup, call anim_event_fire 6, call anim_event_fire -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_lookup) { ctx.v0() = name_key(ctx, ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_key_is_registered) { ctx.v0() = key_value(ctx, ctx.a0()) != 0 ? 1u : 0u; }

// a0 = slot index; v0 = its record, 0 for -1.
GUEST_FUNCTION(sound_group_record, 0x08914A64) { ctx.v0() = slot_record((i32)ctx.a0()); }

// a0 = key; v0 = the record of its slot, 0 when the key, the registry or the slot is missing.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_record_find) {
    const u32 v = key_value(ctx, ctx.a0());
    ctx.v0() = v != 0 ? slot_record((i32)rd32(v)) : 0u;
}

// v0 = a key of the generated range that the current registry does not hold. The counter's
// bit-reversed value spreads consecutive keys across the tree.
GUEST_FUNCTION_DIRECT(sound_key_generate) {
    // At most one pass over the 16-bit range: a registry cannot hold more keys than there are slots.
    LoopBound bound("sound key generation", COUNTER_LIMIT + 2);
    for (;;) {
        bound.step();
        if (entry::sound_key_counter.get() > COUNTER_LIMIT) entry::sound_key_counter.set(0);
        const u32 counter = entry::sound_key_counter.get();
        const u32 key = FIRST_KEY + reverse16(counter);
        entry::sound_key_counter.set(counter + 1);
        if (key_value(ctx, key) == 0) return void(ctx.v0() = key);
    }
}

// ---- Registration --------------------------------------------------------------------------------
// a0 = open sample file, a1 = size, a2 = key (0x7FFFFFFF: make one), a3 = name. v0 = 1 when the
// key is registered and the device holds the sample, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_load) {
    const u32 file = ctx.a0(), size = ctx.a1(), key = ctx.a2(), name = ctx.a3();
    ctx.v0() = sample_register(ctx, file, size, key, name) ? 1u : 0u;
}

// a0 = key (0x7FFFFFFF: make one), a1 = name hash. v0 = the slot for the device's stream, or -1.
GUEST_ENTRY_RULE(sound_slot_register, call sound_bank_entry_add 1, call sound_bank_entry_add -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_slot_register) {
    u32 key = ctx.a0();
    const u32 name = ctx.a1();
    if (key == ASK_FOR_KEY) key = gcall<entry::sound_key_generate>(ctx);
    i32 slot = NONE;
    if (registry() != 0) slot = register_key(ctx, key);
    if (slot != NONE) {
        slot_fill(slot, NONE, entry::sound_slot_stream_factor.get(), entry::sound_slot_stream_extra.get());
        name_slot(ctx, slot, name, key);
    }
    ctx.v0() = (u32)slot;
}

// a0 = new key, a1 = target key, a2 = target name hash (when not 0 it names the target). The new
// key plays the sample at the end of the target's alias chain.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_link) {
    const u32 key = ctx.a0(), name = ctx.a2();
    u32 target = ctx.a1();
    if (name != 0) {
        target = name_key(ctx, name);
        if (target == 0) return;
    }
    const u32 v = key_value(ctx, target);
    if (v == 0) return;
    i32 s = (i32)rd32(v);
    // A freed slot keeps its alias word, so a chain can come back on itself; no chain is longer
    // than the number of slots.
    for (i32 steps = 0;; ++steps) {
        const u32 rec = slot_record(s);
        if (rec == 0 || get(rec, sslot::alias) == NONE) break;
        if (steps == sslot::COUNT) {
            log_printf("sound: alias chain of key %08X does not end; alias %08X not made", target, key);
            return;
        }
        s = get(rec, sslot::alias);
    }
    const i32 slot = register_key(ctx, key);
    if (slot == NONE) return;
    if (slot == s) {
        // The chain ended at a slot that was free and is now the new key's own: it would play itself.
        log_printf("sound: alias %08X of key %08X would name its own slot %d; not made", key, target, slot);
        gcall<entry::sound_registry_remove_key>(ctx, registry(), key);
        return;
    }
    slot_fill(slot, s, entry::sound_slot_alias_factor.get(), entry::sound_slot_alias_extra.get());
}

// a0 = key, a1 = address of its slot index: the registry walk's value step. The slot's channels
// stop; its sample is freed unless the slot is an alias; then key and name leave the registry.
// A sample the device cannot free keeps its key.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_key_unload) {
    const u32 key = ctx.a0();
    const i32 slot = (i32)rd32(ctx.a1());
    entry::sound_release_group.set(slot);
    if (const u32 pool = entry::sound_channel_pool.get()) {
        for (i32 k = get(pool, ipool::taken) - 1; k >= 0; --k)
            gcall<entry::sound_channel_release_if_group>(ctx, rd32(get(pool, ipool::array) + 4u * (u32)k));
    }
    const u32 rec = slot_record(slot);
    if (slot == NONE || (rec != 0 && get(rec, sslot::alias) == NONE)) {
        if (gcall<entry::snd_bank_unload>(ctx, (u32)slot) == 0) return;
    }
    const u32 r = registry();
    if (r == 0) return;
    gcall<entry::sound_registry_remove_key>(ctx, r, key);
    if (rec != 0 && get(rec, sslot::name) != 0) gcall<entry::sound_word_tree_remove>(ctx, r + sreg::NAMES, get(rec, sslot::name));
}

// a0 = context key, a1 = registry: every emitter of the context's set is updated with that
// registry current; removals asked for meanwhile run at the end.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_emitters_update) {
    const u32 set_key = ctx.a0(), reg = ctx.a1();
    const u32 t = gcall<entry::sound_emitter_sets_find>(ctx, entry::sound_emitter_trees, set_key, 1u);
    if (t == 0) return;
    set(t, ktree::busy_flag, 1);
    const u32 saved = registry();
    entry::sound_current_registry.set(reg);
    if (const u32 root = get(t, ktree::root))
        gcall<entry::sound_emitter_tree_visit_nodes>(ctx, t, root, guest_entry_address(entry::sound_emitter_update));
    gcall<entry::sound_emitter_tree_purge>(ctx, t);
    entry::sound_current_registry.set(saved);
    set(t, ktree::busy_flag, 0);
}

GUEST_STATIC_INIT(sound_manager_statics) {
    const u32 pool = entry::sound_slot_pool, tree = entry::sound_registry_by_context;
    if (construct) {
        wr32(entry::sound_ray_filter, entry::sound_ray_filter_class_vtable);  // its class table word
        wr32(entry::sound_ray_filter + 4, 0u);
        wr32(entry::sound_ray_filter + 8, 0u);
        set(pool, ipool::vtable, entry::index_pool_vtable);
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)sslot::COUNT);
        for (u32 i = 0; i < (u32)sslot::COUNT; ++i) wr32(arr + 4 * i, i);
        set(pool, ipool::array, arr);
        set(pool, ipool::capacity, sslot::COUNT);
        set(pool, ipool::taken, 0);
        set(pool, ipool::owns_array, 1);
        for (u32 i = 0; i < ktree::size; i += 4) wr32(tree + i, 0u);
    } else {
        if (const u32 root = get(tree, ktree::root)) gcall<entry::sound_registry_tree_destroy_nodes>(ctx, tree, root);
        if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
        set(tree, ktree::root, 0u);
        set(tree, ktree::count, 0);
        set(tree, ktree::deferred, 0u);
        set(tree, ktree::deferred_count, 0);
        if (get(pool, ipool::owns_array) != 0) gcall<entry::cxx_operator_delete_array>(ctx, get(pool, ipool::array));
        wr32(entry::sound_ray_filter, entry::sound_ray_filter_vtable);
    }
}

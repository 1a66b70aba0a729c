// The voice table and voice handles: the 128 voices, the pool of free voice indexes, the
// instance-count table, and the handle operations game code uses (status, position, stop).
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/play.h"
#include "game/sound/mixer/entries.h"

namespace {
// The instance-count table's node pool: 64 nodes of 12 bytes on a free list.
namespace inodes {
constexpr Field<u32, 0> storage;
constexpr Field<u32, 4> free_head;
constexpr Field<u32, 8> node_size;
constexpr Field<u32, 12> node_count;
constexpr Field<u32, 16> in_use;
constexpr u32 size = 20;
static_assert(fields_fit(size, storage, free_head, node_size, node_count, in_use));
constexpr u32 NODE = 12, COUNT = 64;
}  // namespace inodes
constexpr u32 BUCKET_BYTES = 128;

i32 handle_arg(u32 reg) { return (i32)reg; }
}  // namespace

GUEST_FUNCTION_DIRECT(sound_voices_init) {
    gcall<entry::sound_mixer_create>(ctx);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4u + svoice::size * (u32)svoice::COUNT);
    wr32(block, (u32)svoice::COUNT);
    const u32 table = block + 4;
    for (u32 i = 0; i < (u32)svoice::COUNT; ++i) gcall<entry::sound_voice_init>(ctx, table + svoice::size * i);
    entry::sound_voice_table.set(table);
    entry::sound_voice_pool.set(sound_pool_make(ctx, svoice::COUNT));

    const u32 nodes = gcall<entry::cxx_operator_new>(ctx, inodes::size);
    const u32 storage = gcall<entry::cxx_operator_new_array>(ctx, inodes::NODE * inodes::COUNT);
    set(nodes, inodes::node_size, inodes::NODE);
    set(nodes, inodes::node_count, inodes::COUNT);
    set(nodes, inodes::storage, storage);
    set(nodes, inodes::free_head, storage);
    for (u32 k = 0; k + 1 < inodes::COUNT; ++k) wr32(storage + inodes::NODE * k, storage + inodes::NODE * (k + 1));
    wr32(storage + inodes::NODE * (inodes::COUNT - 1), 0u);
    set(nodes, inodes::in_use, 0u);
    entry::sound_instance_nodes.set(nodes);

    const u32 buckets = gcall<entry::cxx_operator_new_array>(ctx, BUCKET_BYTES);
    for (u32 i = 0; i < BUCKET_BYTES; ++i) wr8(buckets + i, 0);
    entry::sound_instance_table.set(buckets);
}

GUEST_FUNCTION_DIRECT(sound_voices_shutdown) {
    // Voices whose owners let them go stop now; each stop may give its index back.
    if (const u32 pool = entry::sound_voice_pool.get()) {
        for (i32 k = get(pool, ipool::taken) - 1; k >= 0; --k)
            gcall<entry::sound_voice_stop_if_auto>(ctx, rd32(get(pool, ipool::array) + 4u * (u32)k));
    }
    if (const u32 table = entry::sound_voice_table.get()) {
        const u32 block = table - 4;
        const u32 stored = rd32(block);
        const u32 n = stored <= (u32)svoice::COUNT ? stored : (u32)svoice::COUNT;
        for (u32 i = n; i-- > 0;) gcall<entry::sound_voice_reset>(ctx, table + svoice::size * i);
        gcall<entry::cxx_operator_delete_array>(ctx, block);
        entry::sound_voice_table.set(0);
    }
    if (const u32 pool = entry::sound_voice_pool.get()) sound_pool_delete(ctx, pool);
    entry::sound_voice_pool.set(0);
    if (const u32 nodes = entry::sound_instance_nodes.get()) {
        if (const u32 storage = get(nodes, inodes::storage)) gcall<entry::cxx_operator_delete_array>(ctx, storage);
        gcall<entry::cxx_operator_delete>(ctx, nodes);
    }
    entry::sound_instance_nodes.set(0);
    if (const u32 buckets = entry::sound_instance_table.get()) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
    entry::sound_instance_table.set(0);
    gcall<entry::sound_mixer_destroy>(ctx);
    gcall<entry::sound_banks_shutdown>(ctx);
}

// a0 = emitter. v0 = a voice handle owned by the caller, -1 when the emitter has no definition,
// the manager is not started or every voice is out. The voice is started later by its emitter.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_voice_alloc) {
    constexpr u32 EMITTER_DEF = 4;
    ctx.v0() = (u32)svoice::NONE;
    const u32 pool = entry::sound_voice_pool.get(), table = entry::sound_voice_table.get();
    if (rd32(ctx.a0() + EMITTER_DEF) == 0 || pool == 0 || table == 0) return;
    const i32 h = index_pool_take(pool);
    if (h == svoice::NONE) return;
    set(table + svoice::size * (u32)h, svoice::released, 0);
    ctx.v0() = (u32)h;
}

// a0 = handle; v0 = whether its voice still plays (0 for no handle and while the manager is down).
GUEST_FUNCTION(sound_voice_status, 0x08918D08) { ctx.v0() = sound_handle_status(handle_arg(ctx.a0())); }

// a0 = handle, a1 = three floats.
GUEST_FUNCTION(sound_voice_set_position, 0x08918DB0) {
    if (const u32 v = sound_voice_of(handle_arg(ctx.a0()))) gcall<entry::sound_voice_apply_position>(ctx, v, ctx.a1());
}

// a0 = address of the caller's handle word, f12 = fade time in seconds. A fade lets the voice
// play on and lower its volume to 0; no fade (0, negative or not a number) stops it and frees
// the index at once. The caller's word is -1 afterwards either way.
GUEST_FUNCTION(sound_stop, 0x08918BAC) {
    const u32 word = ctx.a0();
    const float fade = ctx.getf(12);
    const i32 h = (i32)rd32(word);
    if (h == svoice::NONE) return;
    if (const u32 v = sound_voice_of(h)) {
        set(v, svoice::released, 1);
        if (fade > 0.0f) {
            set(v, svoice::fading, 1);
            set(v, svoice::fade_rate, get(v, svoice::volume) / fade);
        } else {
            gcall<entry::sound_voice_stop_now>(ctx, v);
            sound_pool_give_back(ctx, entry::sound_voice_pool.get(), h);
        }
    }
    wr32(word, (u32)svoice::NONE);
}

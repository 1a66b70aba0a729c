// Test support for code that plays sounds on the sound channels: the channel table, its id pool
// and the two device-id pools as the sound system's start-up leaves them, with the sound device
// under them (sound_image.h), and the sound-key tree the channels are taken from, made by the
// real tree insert.
#pragma once
#include <initializer_list>
#include <utility>
#include "game/effects/render/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/sound/sound_image.h"
#include "tests/support/guest_fixture.h"

namespace sound_channels {
constexpr u32 DEVICE_SPLIT = 8;
constexpr u32 SAMPLE_ID = 7;  // the resident sample every device channel plays

// An index pool of `cap` ids at `at` (its array right after it), handing out `first` before
// 0, 1, 2, ... (skipping `first`).
inline void pool_put(u32 at, i32 cap, i32 first) {
    const u32 arr = at + 32;
    wr32(arr, (u32)first);
    for (i32 i = 0, n = 1; i < cap; ++i)
        if (i != first) wr32(arr + 4u * (u32)n++, (u32)i);
    set(at, ipool::vtable, entry::index_stack_vtable);
    set(at, ipool::array, arr);
    set(at, ipool::capacity, cap);
    set(at, ipool::taken, 0);
    set(at, ipool::owns_array, (u8)0);
}

// The channels at `base` (schan::COUNT records, then the pools; BYTES in all), ids from `first`
// on, no group table, hardware 3D on, the image's constants of the channel operations (and of
// the reset, whose unit level is 1); every
// device channel plays (sound_image::playing_channels_put).
constexpr u32 POOLS = schan::size * schan::COUNT;
constexpr u32 BYTES = POOLS + 3 * 0x400;
inline void table_put(u32 base, i32 first) {
    for (u32 off = 0; off < BYTES; off += 4) wr32(base + off, 0);
    for (i32 id = 0; id < schan::COUNT; ++id) set(base + schan::size * (u32)id, schan::device, -1);
    entry::sound_channel_table.set(base);
    pool_put(base + POOLS, schan::COUNT, first);
    pool_put(base + POOLS + 0x400, (i32)DEVICE_SPLIT, 0);
    pool_put(base + POOLS + 0x800, (i32)DEVICE_SPLIT, 0);
    entry::sound_channel_pool.set(base + POOLS);
    entry::sound_device_pool_low.set(base + POOLS + 0x400);
    entry::sound_device_pool_high.set(base + POOLS + 0x800);
    entry::sound_device_split.set((i32)DEVICE_SPLIT);
    entry::sound_group_table.set(0);
    entry::sound_hw3d_enabled.set(1);
    index_stack_give_back_put();
    const std::pair<const GuestVar<float>*, float> image[] = {
        {&entry::channel_start_level, 1.0f},          {&entry::channel_start_pan, 0.5f},
        {&entry::channel_direct_third, 0.0f},         {&entry::channel_direct_pan, 0.5f},
        {&entry::channel_velocity_scale, 2.0f},       {&entry::channel_distance_default, -1.0f},
        {&entry::channel_device_scale, 100.0f},       {&entry::channel_device_max, 64.0f},
        {&entry::channel_distance_a_fallback, 11.0f}, {&entry::channel_distance_b_fallback, 12.0f},
        {&entry::sound_channel_unit, 1.0f},
    };
    for (const auto& [var, v] : image) var->set(v);
    sound_image::device_put(0.0f);
    sound_image::playing_channels_put(SAMPLE_ID, 4096.0f);
}
// The same, with the device's locks made by their start-up steps (sound_image::device_locks_start;
// the kernel's create calls served, as sound_image::lock_calls_install serves them). The form
// above leaves the locks as fresh memory: a caller whose kernel answers every thread-id call with
// a thread other than 0 takes them all the same.
inline void put(CpuContext& ctx, u32 base, i32 first) {
    table_put(base, first);
    sound_image::device_locks_start(ctx);
}

// A sound-slot table at `at` of slots 0 .. SAMPLE_ID, as start-up leaves it (each slot plays its
// own sample, level and base volume 1, no distances): a channel of slot SAMPLE_ID plays the
// device's resident sample.
constexpr u32 SLOTS = SAMPLE_ID + 1;
constexpr u32 SLOT_BYTES = 24 * SLOTS;
inline void slots_put(u32 at) {
    for (u32 i = 0; i < SLOTS; ++i) {
        const u32 s = at + 24 * i;
        wr32(s, 0xFFFFFFFFu);  // no alias
        wr32(s + 4, 0);
        wrf(s + 8, 1.0f);
        wrf(s + 12, 1.0f);
        wrf(s + 16, 0.0f);
        wrf(s + 20, 0.0f);
    }
    entry::sound_group_table.set(at);
}

inline u32 record(i32 id) { return entry::sound_channel_table.get() + schan::size * (u32)id; }
// Channel `id` as taken for `key` and bound to device channel `device` (-1: none).
inline void hold(i32 id, u32 key, i32 device) {
    const u32 r = record(id);
    set(r, schan::key, key);
    set(r, schan::group, -1);
    set(r, schan::device, device);
    set(r, schan::level, 1.0f);
    set(r, schan::attenuation, 1.0f);
}
// The sound-key tree at `tree` (header and nodes in guest memory, nodes from the heap through
// the tree's own insert): each key's word names the group its channels belong to (-1: none).
// It becomes the tree channels are taken from when the caller names none.
inline void keys_put(CpuContext& ctx, u32 tree, std::initializer_list<std::pair<u32, i32>> keys) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0);
    GuestFrame word(ctx, 4);
    for (const auto& [key, group] : keys) {
        wr32(word.at(0), (u32)group);
        gcall<entry::sound_word_tree_insert>(ctx, tree, key, word.at(0));
    }
    entry::sound_current_registry.set(tree);
}
// Whether channel `id` is idle as its release leaves it: no key, no group, no device channel.
inline bool idle(i32 id) {
    const u32 r = record(id);
    return get(r, schan::key) == 0u && get(r, schan::group) == -1 && get(r, schan::device) == -1;
}
// Whether device channel `c` was stopped: it lost its sample and its voice was asked to key off.
inline bool device_stopped(u32 c) {
    return rd32(entry::snd_channel_sample + 4 * c) == 0xFFFFFFFFu && get(snd::voice_at(c), snd::voice::sample) == -1 &&
           (get(snd::voice_at(c), snd::voice::flags) & snd::V_KEY_OFF) != 0;
}
}  // namespace sound_channels

// Sound players: the fixed pool of 128 player records, starting an element on a player (a sample
// gets a channel, a definition gets up to four child players), the per-frame step of a player
// tree with its delays, play and sample times, sequences and loops, and stopping and forgetting.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/sound/mixer/entries.h"

namespace {
using namespace splayer;
constexpr i32 NONE = -1;
constexpr u32 CAPACITY = 128;
constexpr u8 ALWAYS = 100;
constexpr VOff ELEMENT_APPLY = 0x08_vb;  // variation of a definition, scaling of a sample
constexpr VOff ELEMENT_KIND = 0x10_vb;   // 1 = sample
constexpr u32 KIND_SAMPLE = 1;

// The pool record (20 bytes at entry::sound_player_pool).
namespace player_pool {
constexpr Field<u32, 0> storage;
constexpr Field<u32, 4> free_head;
constexpr Field<u32, 8> record_size;
constexpr Field<u32, 12> capacity;
constexpr Field<i32, 16> in_use;
constexpr u32 size = 20;
static_assert(fields_fit(size, storage, free_head, record_size, capacity, in_use));
}  // namespace player_pool

void copy_params(u32 to, u32 from) {
    for (u32 i = 0; i < svary::size; i += 4) wr32(to + i, rd32(from + i));
}
u32 child(u32 p, u32 i) { return rd32(p + CHILDREN + 4 * i); }
u32 child_slot(u32 p, u32 i) { return p + CHILDREN + 4 * i; }

// The children in order, up to the first empty slot.
template <typename F>
void each_child(u32 p, F fn) {
    for (u32 i = 0; i < MAX_CHILDREN; ++i) {
        const u32 c = child(p, i);
        if (c == 0) return;
        fn(c);
    }
}

void set_flag(u32 p, u32 bit, bool on) {
    const u32 f = get(p, flags);
    set(p, flags, on ? f | bit : f & ~bit);
}
u32 active_bit(u32 p) { return (get(p, flags) & F_ACTIVE) ? 1u : 0u; }

void player_start(CpuContext& ctx, u32 p, u32 element, bool restart, u32 def, u32 voice) {
    if (element == 0) return;
    set(p, owner, def);
    set(p, splayer::voice, voice);
    const float time_max = get(def, sdef::time_max);
    if ((get(p, flags) & F_TIMED) == 0 && time_max != 0.0f) {
        set_flag(p, F_TIMED, true);
        const float lo = get(def, sdef::time_min);
        const float r = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::player_draw_scale.get();
        set(p, play_left, lo + (time_max - lo) * r);
    }
    set_flag(p, F_LIMITED, false);
    if (restart) {
        copy_params(p + SAVED, p + PARAMS);
        gcall_virtual(ctx, def, ELEMENT_APPLY, p + PARAMS);
    }
    if (gcall_virtual(ctx, element, ELEMENT_KIND) == KIND_SAMPLE) {
        GuestFrame local(ctx, svary::size);
        const u32 block = local.at(0);
        copy_params(block, p + PARAMS);
        gcall_virtual(ctx, element, ELEMENT_APPLY, block);
        const float max_time = get(element, ssample::max_time);
        if (max_time != 0.0f) {
            set_flag(p, F_LIMITED, true);
            set(p, sample_left, max_time);
        }
        if (get(def, sdef::mode) == sdef::MODE_MODULATED) gcall<entry::sound_player_modulation_init>(ctx, p, block, element);
        gcall<entry::sound_player_start_channel>(ctx, p, element, (u32)get(element, ssample::loop), block);
        const bool has_channel = get(p, channel) != NONE;
        set_flag(p, F_ACTIVE, has_channel);
        const u32 n = get(voice, svoice::channel_count);
        if (has_channel && n < MAX_CHILDREN) {
            wr32(voice + svoice::channels.offset + 4 * n, p);
            set(voice, svoice::channel_count, n + 1);
        }
        return;
    }
    const u8 chance = get(element, sdef::chance);
    bool plays = true;
    if (chance != ALWAYS) plays = guest_remu(game_rng_draw(entry::rng_main), 100) + 1 <= chance;
    if (plays) {
        const u32 mode = get(element, sdef::mode);
        if (mode != 0 && mode != sdef::MODE_MODULATED) {
            if (gcall<entry::sound_player_alloc>(ctx, child_slot(p, 0)) != 0) {
                const u32 c = child(p, 0);
                copy_params(c + PARAMS, p + PARAMS);
                player_start(ctx, c, gcall<entry::sound_def_pick>(ctx, element), true, element, voice);
            }
        } else {
            const u32 count = get(element, sdef::count);
            for (u32 i = 0; i < count && i < MAX_CHILDREN; ++i) {
                if (gcall<entry::sound_player_alloc>(ctx, child_slot(p, i)) == 0) continue;
                const u32 c = child(p, i);
                set(c, cursor, (i32)i);
                player_start(ctx, c, gcall<entry::sound_def_element_at>(ctx, element, i), true, element, voice);
            }
        }
    }
    set_flag(p, F_ACTIVE, true);
}

bool player_alive(CpuContext& ctx, u32 p) {
    if (child(p, 0) != 0) {
        bool any = false;
        each_child(p, [&](u32 c) { any = any || (get(c, flags) & F_ACTIVE) != 0; });
        return any;
    }
    const i32 h = get(p, channel);
    if (h == NONE) return false;
    if (get(p, flags) & F_LOOP) return true;
    const u32 table = entry::sound_channel_table.get();
    if (h < 0 || h >= schan::COUNT || table == 0) return false;
    const i32 device = get(table + schan::size * (u32)h, schan::device);
    return device != NONE && gcall<entry::snd_channel_is_active>(ctx, (u32)device) != 0;
}

u32 player_update(CpuContext& ctx, u32 p, u32 mix_changed) {
    each_child(p, [&](u32 c) { gcall<entry::sound_player_update>(ctx, c, mix_changed); });
    if ((get(p, flags) & F_ACTIVE) == 0) return 0;
    if (get(p, flags) & F_TIMED) {
        const float left = get(p, play_left) - entry::frame_time.get();
        set(p, play_left, left);
        if (left <= 0.0f) {
            gcall<entry::sound_player_stop>(ctx, p);
            return 0;
        }
    }
    if (get(p, delay_left) > 0.0f) {
        // Start delays run on game time, unless the player's mix group keeps running while paused.
        const bool unpaused = gcall<entry::sound_group_flag15>(ctx, entry::sound_mixer.get(),
                                                               get(p + PARAMS, svary::group)) == 1;
        const float left = get(p, delay_left) - (unpaused ? entry::frame_time.get() : entry::game_delta.get());
        if (left > 0.0f) {
            set(p, delay_left, left);
            return active_bit(p);
        }
        set(p, delay_left, 0.0f);
        gcall<entry::sound_player_begin>(ctx, p);
        return active_bit(p);
    }
    bool expired = false;
    if (get(p, flags) & F_LIMITED) {
        const float left = get(p, sample_left) - entry::frame_time.get();
        set(p, sample_left, left);
        expired = left <= 0.0f;
    }
    if (!expired && gcall<entry::sound_player_alive>(ctx, p) != 0) {
        gcall<entry::sound_player_refresh>(ctx, p, mix_changed);
        return active_bit(p);
    }
    gcall<entry::sound_player_stop>(ctx, p);
    const u32 def = get(p, owner), voice = get(p, splayer::voice);
    if (get(def, sdef::mode) == 1) {
        const i32 next = get(p, cursor) + 1;
        if ((u32)next < get(def, sdef::count)) {
            set(p, cursor, next);
            player_start(ctx, p, gcall<entry::sound_def_element_at>(ctx, def, (u32)next), false, def, voice);
            return active_bit(p);
        }
    }
    if (get(def, sdef::flags) & 1u) {
        copy_params(p + PARAMS, p + SAVED);
        const u32 mode = get(def, sdef::mode);
        u32 element;
        if (mode == 0 || mode == sdef::MODE_MODULATED) {
            element = gcall<entry::sound_def_element_at>(ctx, def, (u32)get(p, cursor));
        } else {
            set(p, cursor, 0);
            element = gcall<entry::sound_def_pick>(ctx, def);
        }
        player_start(ctx, p, element, true, def, voice);
        return active_bit(p);
    }
    set_flag(p, F_ACTIVE, false);
    return 0;
}

void player_stop(CpuContext& ctx, u32 p) {
    for (u32 i = 0; i < MAX_CHILDREN && child(p, i) != 0; ++i) gcall<entry::sound_player_free>(ctx, child_slot(p, i));
    if (get(p, channel) != NONE) {
        gcall<entry::sound_channel_release>(ctx, channel.at(p));
        gcall<entry::sound_voice_remove_channel_player>(ctx, get(p, splayer::voice), p);
    }
    set_flag(p, F_ACTIVE, false);
}
}  // namespace

// Builds the pool at start (every record chained to the next) and frees its storage at the end.
GUEST_STATIC_INIT(sound_player_pool_static) {
    const u32 pool = entry::sound_player_pool;
    if (!construct) {
        gcall<entry::cxx_operator_delete_array>(ctx, get(pool, player_pool::storage));
        return;
    }
    const u32 storage = gcall<entry::cxx_operator_new_array>(ctx, CAPACITY * size);
    set(pool, player_pool::storage, storage);
    set(pool, player_pool::record_size, size);
    set(pool, player_pool::capacity, CAPACITY);
    set(pool, player_pool::free_head, storage);
    for (u32 i = 0; i + 1 < CAPACITY; ++i) wr32(storage + size * i, storage + size * (i + 1));
    wr32(storage + size * (CAPACITY - 1), 0u);
    set(pool, player_pool::in_use, 0);
}

// a0 player: the state of a fresh player (the saved parameters stay as they are).
GUEST_FUNCTION_DIRECT(sound_player_init) {
    const u32 p = ctx.a0();
    set(p, flags, get(p, flags) & ~F_ALL);
    set(p, delay_left, 0.0f);
    set(p, play_left, 0.0f);
    set(p, sample_left, 0.0f);
    set(p, volume, 0.0f);
    set(p, pitch, 0.0f);
    const u32 b = p + PARAMS;
    const float unit = entry::player_unit.get();
    set(b, svary::volume, unit);
    set(b, svary::pitch, unit);
    set(b, svary::delay, 0.0f);
    set(b, svary::pan, 0.0f);
    set(b, svary::front, 0.0f);
    set(b, svary::pan_set, u8{0});
    for (u32 i = 0; i < 4; ++i) wr8(svary::switch1.at(b) + i, 1);
    set(b, svary::group, 0u);
    set(p, owner, 0u);
    set(p, splayer::voice, 0u);
    set(p, cursor, 0);
    set(p, modulation, 0u);
    set(p, channel, NONE);
    for (u32 i = 0; i < MAX_CHILDREN; ++i) wr32(child_slot(p, i), 0u);
}

// a0 slot word: v0 = 1 with a fresh player stored there, 0 with 0 stored when none is free.
GUEST_FUNCTION_DIRECT(sound_player_alloc) {
    const u32 slot = ctx.a0(), pool = entry::sound_player_pool;
    const u32 p = get(pool, player_pool::free_head);
    wr32(slot, p);
    if (p == 0) return void(ctx.v0() = 0);
    set(pool, player_pool::free_head, rd32(p));
    set(pool, player_pool::in_use, get(pool, player_pool::in_use) + 1);
    gcall<entry::sound_player_init>(ctx, p);
    ctx.v0() = 1;
}

// a0 slot word: the player there (and its subtree) goes back to the pool; the slot becomes 0.
GUEST_FUNCTION_DIRECT(sound_player_free) {
    const u32 slot = ctx.a0(), pool = entry::sound_player_pool;
    const u32 p = rd32(slot);
    if (p == 0) return;
    gcall<entry::sound_player_release>(ctx, p);
    set(pool, player_pool::in_use, get(pool, player_pool::in_use) - 1);
    wr32(p, get(pool, player_pool::free_head));
    set(pool, player_pool::free_head, p);
    wr32(slot, 0u);
}

// a0 player: stopped, its modulation state freed.
GUEST_FUNCTION_DIRECT(sound_player_release) {
    const u32 p = ctx.a0();
    gcall<entry::sound_player_stop>(ctx, p);
    gcall<entry::cxx_operator_delete>(ctx, get(p, modulation));
    set(p, modulation, 0u);
}

// a0 player, a1 element, a2 restart byte, a3 owning definition, t0 voice.
GUEST_FUNCTION_DIRECT(sound_player_start) {
    player_start(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, ctx.a3(), ctx.t0());
}

// a0 player, a1 byte: the mix groups were computed anew. v0 = 1 while the player is active.
GUEST_FUNCTION_DIRECT(sound_player_update) { ctx.v0() = player_update(ctx, ctx.a0(), ctx.a1() & 0xFFu); }

// a0 player; v0 = 1 while it still sounds.
GUEST_FUNCTION_DIRECT(sound_player_alive) { ctx.v0() = player_alive(ctx, ctx.a0()) ? 1u : 0u; }

// a0 player: children freed, channel released; timers and parameters stay.
GUEST_FUNCTION_DIRECT(sound_player_stop) { player_stop(ctx, ctx.a0()); }

// a0 player, a1 definition: every player of the tree that plays an element of it stops.
GUEST_FUNCTION_DIRECT(sound_player_forget_def) {
    const u32 p = ctx.a0(), def = ctx.a1();
    each_child(p, [&](u32 c) { gcall<entry::sound_player_forget_def>(ctx, c, def); });
    if (get(p, owner) == def) gcall<entry::sound_player_stop>(ctx, p);
}

// a0 voice, a1 definition: the same on the voice's root players.
GUEST_FUNCTION_DIRECT(sound_voice_forget_def) {
    const u32 v = ctx.a0(), def = ctx.a1();
    for (u32 i = 0; i < MAX_CHILDREN; ++i) {
        const u32 root = rd32(v + svoice::roots.offset + 4 * i);
        if (root == 0) return;
        gcall<entry::sound_player_forget_def>(ctx, root, def);
    }
}

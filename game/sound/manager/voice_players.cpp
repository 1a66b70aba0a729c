// Voice-level operations on the player trees: the list of players that own a channel, the
// instance counts by key, fading a voice out, pushing its volume, pitch and distance scale to
// its channels, and the looping and far-distance queries.
#include "game/toolkit/toolkit.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/text/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 NONE = -1;
constexpr u32 MAX_PLAYERS = 4;
// An instance-count node (12 bytes) and the node pool.
namespace inode {
constexpr Field<u32, 0> key;  // the pool's free-list link while free
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> next;
}  // namespace inode
namespace ipool12 {
constexpr Field<u32, 4> free_head;
constexpr Field<u32, 16> in_use;
}  // namespace ipool12
constexpr u32 BUCKET_MASK = 31;
constexpr u32 CHAIN_LIMIT = 64;  // nodes in the pool: no chain is longer

u32 channel_player(u32 v, u32 i) { return rd32(v + svoice::channels.offset + 4 * i); }
u32 root(u32 v, u32 i) { return rd32(v + svoice::roots.offset + 4 * i); }

template <typename F>
void each_root(u32 v, F fn) {
    for (u32 i = 0; i < MAX_PLAYERS; ++i) {
        const u32 p = root(v, i);
        if (p == 0) return;
        fn(p);
    }
}
template <typename F>
void each_channel_player(u32 v, F fn) {
    const u32 n = get(v, svoice::channel_count);
    for (u32 i = 0; i < n && i < MAX_PLAYERS; ++i) fn(channel_player(v, i));
}
u32 bucket_of(u32 key) { return entry::sound_instance_table.get() + 4u * (key & BUCKET_MASK); }
}  // namespace

// a0 voice, a1 player: listed while there is room for it.
GUEST_FUNCTION_DIRECT(sound_voice_add_channel_player) {
    const u32 v = ctx.a0(), p = ctx.a1();
    const u32 n = get(v, svoice::channel_count);
    if (n >= MAX_PLAYERS) return;
    wr32(v + svoice::channels.offset + 4 * n, p);
    set(v, svoice::channel_count, n + 1);
}

// a0 voice, a1 player: each entry naming it takes the last entry's place.
GUEST_FUNCTION_DIRECT(sound_voice_remove_channel_player) {
    const u32 v = ctx.a0(), p = ctx.a1();
    for (u32 i = 0; i < get(v, svoice::channel_count) && i < MAX_PLAYERS; ++i) {
        if (channel_player(v, i) != p) continue;
        const u32 last = get(v, svoice::channel_count) - 1;
        wr32(v + svoice::channels.offset + 4 * i, channel_player(v, last));
        wr32(v + svoice::channels.offset + 4 * last, 0u);
        set(v, svoice::channel_count, last);
    }
}

// a0 key: its count grows by one. When all nodes are taken the key stays uncounted (there is no
// node to hold it); removal ignores keys it does not find.
GUEST_FUNCTION_DIRECT(sound_instance_add) {
    const u32 key = ctx.a0(), pool = entry::sound_instance_nodes.get();
    if (pool == 0 || entry::sound_instance_table.get() == 0) return;
    const u32 bucket = bucket_of(key);
    LoopBound bound("sound instance chain", CHAIN_LIMIT + 1);
    for (u32 n = rd32(bucket); n != 0; n = get(n, inode::next)) {
        bound.step();
        if (get(n, inode::key) == key) return set(n, inode::count, get(n, inode::count) + 1);
    }
    const u32 n = get(pool, ipool12::free_head);
    if (n == 0) {
        log_printf("sound: no instance node left for key 0x%08X; it is not counted", key);
        return;
    }
    set(pool, ipool12::free_head, rd32(n));
    set(pool, ipool12::in_use, get(pool, ipool12::in_use) + 1);
    set(n, inode::key, key);
    set(n, inode::count, 1);
    set(n, inode::next, rd32(bucket));
    wr32(bucket, n);
}

// a0 key: its count drops by one; the node goes back to the pool with the last instance.
GUEST_FUNCTION(sound_key_release, 0x089192BC) {
    const u32 key = ctx.a0(), pool = entry::sound_instance_nodes.get();
    if (pool == 0 || entry::sound_instance_table.get() == 0) return;
    LoopBound bound("sound instance chain", CHAIN_LIMIT + 1);
    for (u32 link = bucket_of(key), n = rd32(link); n != 0; link = inode::next.at(n), n = rd32(link)) {
        bound.step();
        if (get(n, inode::key) != key) continue;
        const i32 c = get(n, inode::count);
        set(n, inode::count, c - 1);
        if (c == 1) {
            wr32(link, get(n, inode::next));
            wr32(n, get(pool, ipool12::free_head));
            set(pool, ipool12::free_head, n);
            set(pool, ipool12::in_use, get(pool, ipool12::in_use) - 1);
        }
        return;
    }
}

// a0 voice, f12 seconds: a positive time starts a linear fade to silence.
GUEST_FUNCTION_DIRECT(sound_voice_fade_out) {
    const u32 v = ctx.a0();
    const float seconds = ctx.getf(12);
    if (!(seconds > 0.0f)) return;
    set(v, svoice::fading, u8{1});
    set(v, svoice::fade_rate, get(v, svoice::volume) / seconds);
}

// a0 player, f12 voice volume.
GUEST_FUNCTION_DIRECT(sound_player_apply_volume) {
    const u32 p = ctx.a0();
    const i32 h = get(p, splayer::channel);
    if (h == NONE) return;
    const float level = gcall_f<entry::sound_category_level>(ctx, get(p + splayer::PARAMS, svary::group));
    gcall<entry::sound_channel_set_direct_level>(ctx, (u32)h, level * get(p, splayer::volume) * ctx.getf(12));
}
// a0 player, f12 voice pitch factor.
GUEST_FUNCTION_DIRECT(sound_player_apply_pitch) {
    const u32 p = ctx.a0();
    const i32 h = get(p, splayer::channel);
    if (h != NONE) gcall<entry::sound_channel_set_volume>(ctx, (u32)h, ctx.getf(12) * get(p, splayer::pitch));
}
// a0 player, f12 distance scale.
GUEST_FUNCTION_DIRECT(sound_player_apply_distance) {
    const u32 p = ctx.a0();
    const i32 h = get(p, splayer::channel);
    if (h == NONE) return;
    const u32 def = get(p, splayer::owner);
    const float scale = ctx.getf(12);
    const float a = def != 0 ? get(def, sdef::near_distance) * scale : 0.0f;
    const float b = def != 0 ? get(def, sdef::far_distance) * scale : 0.0f;
    gcall<entry::sound_channel_set_distances>(ctx, (u32)h, a, b);
}

// a0 voice, f12 value: stored in the voice, then handed to every player that owns a channel.
GUEST_FUNCTION_DIRECT(sound_voice_apply_volume) {
    const u32 v = ctx.a0();
    set(v, svoice::volume, ctx.getf(12));
    each_channel_player(v, [&](u32 p) { gcall<entry::sound_player_apply_volume>(ctx, p, get(v, svoice::volume)); });
}
GUEST_FUNCTION_DIRECT(sound_voice_apply_pitch) {
    const u32 v = ctx.a0();
    set(v, svoice::pitch, ctx.getf(12));
    each_channel_player(v, [&](u32 p) { gcall<entry::sound_player_apply_pitch>(ctx, p, get(v, svoice::pitch)); });
}
GUEST_FUNCTION_DIRECT(sound_voice_apply_distance_scale) {
    const u32 v = ctx.a0();
    set(v, svoice::distance_scale, ctx.getf(12));
    each_channel_player(v, [&](u32 p) {
        gcall<entry::sound_player_apply_distance>(ctx, p, get(v, svoice::distance_scale));
    });
}

// a0 player; v0 = its owning definition's looping byte.
GUEST_FUNCTION_DIRECT(sound_player_def_looping) { ctx.v0() = get(get(ctx.a0(), splayer::owner), sdef::looping); }

// a0 voice; v0 = 1 when a root player's owning definition loops.
GUEST_FUNCTION_DIRECT(sound_voice_is_looping) {
    bool looping = false;
    each_root(ctx.a0(), [&](u32 p) {
        if (!looping && get(p, splayer::owner) != 0) looping = gcall<entry::sound_player_def_looping>(ctx, p) != 0;
    });
    ctx.v0() = looping ? 1u : 0u;
}

// a0 voice; f0 = the largest far distance of its root players' definitions, scaled.
GUEST_FUNCTION_DIRECT(sound_voice_max_distance) {
    const u32 v = ctx.a0();
    float best = 0.0f;
    each_root(v, [&](u32 p) {
        const u32 def = get(p, splayer::owner);
        const float d = (def != 0 ? get(def, sdef::far_distance) : 0.0f) * get(v, svoice::distance_scale);
        if (!(best >= d)) best = d;
    });
    ctx.setf(0, best);
}

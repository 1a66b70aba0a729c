// Voice-level operations on the player trees: a voice's fresh and reset state, starting a
// definition on it (directly or for an emitter), its per-frame step with the fade-out, stopping
// it, the list of players that own a channel, the instance counts by key, pushing its volume,
// pitch, distance scale and position to its channels, the looping and far-distance queries, and
// stopping every player of a definition that goes away.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/text/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 NONE = -1;
constexpr u32 MAX_PLAYERS = SVOICE_MAX_PLAYERS;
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
u32 root_slot(u32 v, u32 i) { return v + svoice::roots.offset + 4 * i; }

// The fields of an emitter a voice starts from.
namespace vemit {
constexpr Field<u32, 4> def;
constexpr u32 POSITION = 8;
}  // namespace vemit

void voice_reset(CpuContext& ctx, u32 v) {
    set(v, svoice::emitter, 0u);
    const float unit = entry::sound_voice_unit.get();
    set(v, svoice::distance_scale, unit);
    set(v, svoice::volume, unit);
    set(v, svoice::pitch, unit);
    set(v, svoice::active, u8{0});
    set(v, svoice::positioned, u8{0});
    set(v, svoice::fading, u8{0});
    set(v, svoice::fade_rate, 0.0f);
    set(v, svoice::instance_key, 0u);
    // Each freed slot turns 0; the players drop off the channel list as their channels go.
    for (u32 i = 0; i < MAX_PLAYERS && root(v, i) != 0; ++i) gcall<entry::sound_player_free>(ctx, root_slot(v, i));
}

void voice_stop_now(CpuContext& ctx, u32 v) {
    if (const u32 key = get(v, svoice::instance_key)) gcall<entry::sound_key_release>(ctx, key);
    voice_reset(ctx, v);
}

void voice_start(CpuContext& ctx, u32 v, u32 def, u32 position, float volume, float distance_scale) {
    u32 key = get(def, sdef::instance_key);
    if (key == 0) key = get(def, sdef::name);
    set(v, svoice::instance_key, key);
    if (key != 0) gcall<entry::sound_instance_add>(ctx, key);
    if (position != 0) {
        for (u32 i = 0; i < 12; i += 4) wr32(svoice::pos_x.at(v) + i, rd32(position + i));
        set(v, svoice::positioned, u8{1});
    } else {
        set(v, svoice::positioned, u8{0});
    }
    set(v, svoice::volume, volume);
    set(v, svoice::distance_scale, distance_scale);
    set(v, svoice::active, u8{1});
    const u32 mode = get(def, sdef::mode);
    if (mode != 0 && mode != sdef::MODE_MODULATED) {
        if (gcall<entry::sound_player_alloc>(ctx, root_slot(v, 0)) != 0) {
            const u32 player = root(v, 0);
            const u32 picked = gcall<entry::sound_def_pick>(ctx, def);
            gcall<entry::sound_player_start>(ctx, player, picked, 1u, def, v);
        }
        return;
    }
    // Every element at once, each on a root player of its own; a slot the pool cannot fill stays 0.
    const u32 count = get(def, sdef::count);
    for (u32 i = 0; i < count && i < MAX_PLAYERS; ++i) {
        if (gcall<entry::sound_player_alloc>(ctx, root_slot(v, i)) == 0) continue;
        const u32 p = root(v, i);
        set(p, splayer::cursor, (i32)i);
        gcall<entry::sound_player_start>(ctx, p, gcall<entry::sound_def_element_at>(ctx, def, i), 1u, def, v);
    }
}
}  // namespace

// a0 voice: released, with no emitter and no players, then reset.
GUEST_FUNCTION_DIRECT(sound_voice_init) {
    const u32 v = ctx.a0();
    set(v, svoice::released, u8{1});
    set(v, svoice::emitter, 0u);
    for (u32 i = 0; i < MAX_PLAYERS; ++i) {
        wr32(root_slot(v, i), 0u);
        wr32(v + svoice::channels.offset + 4 * i, 0u);
    }
    set(v, svoice::channel_count, 0u);
    voice_reset(ctx, v);
}

// a0 voice: levels back to their start, flags and key cleared, the root players freed.
GUEST_FUNCTION_DIRECT(sound_voice_reset) { voice_reset(ctx, ctx.a0()); }

// a0 voice, a1 definition, a2 three floats of position or 0, f12 volume, f13 distance scale.
// The pitch factor stays as it was.
GUEST_FUNCTION_DIRECT(sound_voice_start) {
    voice_start(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12), ctx.getf(13));
}

// a0 voice, a1 emitter: the voice follows the emitter and plays its definition where it stands.
GUEST_FUNCTION_DIRECT(sound_voice_start_emitter) {
    const u32 v = ctx.a0(), emitter = ctx.a1();
    set(v, svoice::emitter, emitter);
    const float level = entry::sound_voice_emitter_level.get();
    voice_start(ctx, v, get(emitter, vemit::def), emitter + vemit::POSITION, level, level);
}

// a0 voice, a1 byte: the mix groups were computed anew. A fading voice loses its rate times the
// frame's time from its volume and stops once nothing is left; then the root players step, and
// the voice counts as active while one of them is.
GUEST_FUNCTION_DIRECT(sound_voice_update) {
    const u32 v = ctx.a0(), mix_changed = ctx.a1() & 0xFFu;
    if (get(v, svoice::fading) != 0) {
        const float volume = get(v, svoice::volume) - entry::frame_time.get() * get(v, svoice::fade_rate);
        set(v, svoice::volume, volume);
        if (volume <= 0.0f) return voice_stop_now(ctx, v);
        gcall<entry::sound_voice_apply_volume>(ctx, v, volume);
    }
    set(v, svoice::active, u8{0});
    each_root(v, [&](u32 p) {
        if (gcall<entry::sound_player_update>(ctx, p, mix_changed) == 1) set(v, svoice::active, u8{1});
    });
}

// a0 voice: its instance is no longer counted and it is reset.
GUEST_FUNCTION_DIRECT(sound_voice_stop_now) { voice_stop_now(ctx, ctx.a0()); }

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

// The players' part of sound_voice_put_volume and _pitch (manager.h), for the count just read.
void sound_voice_volume_to_players(CpuContext& ctx, u32 v, u32 n) {
    for (u32 i = 0; i < n && i < MAX_PLAYERS; ++i)
        gcall<entry::sound_player_apply_volume>(ctx, channel_player(v, i), get(v, svoice::volume));
}
void sound_voice_pitch_to_players(CpuContext& ctx, u32 v, u32 n) {
    for (u32 i = 0; i < n && i < MAX_PLAYERS; ++i)
        gcall<entry::sound_player_apply_pitch>(ctx, channel_player(v, i), get(v, svoice::pitch));
}
// a0 voice, f12 value: stored in the voice, then handed to every player that owns a channel.
GUEST_FUNCTION_DIRECT(sound_voice_apply_volume) { sound_voice_put_volume(ctx, ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION_DIRECT(sound_voice_apply_pitch) { sound_voice_put_pitch(ctx, ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION_DIRECT(sound_voice_apply_distance_scale) {
    const u32 v = ctx.a0();
    set(v, svoice::distance_scale, ctx.getf(12));
    each_channel_player(v, [&](u32 p) {
        gcall<entry::sound_player_apply_distance>(ctx, p, get(v, svoice::distance_scale));
    });
}

// a0 player, a1 three floats: a channel that follows its voice moves there.
GUEST_FUNCTION_DIRECT(sound_player_apply_position) {
    const u32 p = ctx.a0();
    const i32 h = get(p, splayer::channel);
    if (h == NONE || (get(p, splayer::flags) & splayer::F_POSITIONED) == 0) return;
    gcall<entry::sound_channel_set_position>(ctx, (u32)h, ctx.a1(), (u32)entry::effect_channel_position_flag.get());
}
void sound_voice_position_to_players(CpuContext& ctx, u32 v, u32 n, u32 position) {
    for (u32 i = 0; i < n && i < MAX_PLAYERS; ++i) gcall<entry::sound_player_apply_position>(ctx, channel_player(v, i), position);
}
// a0 voice, a1 three floats: the voice's position, handed on to every player that owns a channel.
GUEST_FUNCTION_DIRECT(sound_voice_apply_position) { sound_voice_put_position(ctx, ctx.a0(), ctx.a1()); }

// a0 player; v0 = its owning definition's looping byte.
GUEST_FUNCTION_DIRECT(sound_player_def_looping) { ctx.v0() = get(get(ctx.a0(), splayer::owner), sdef::looping); }

// a0 voice; v0 = 1 when a root player's owning definition loops. A root player whose start
// found no element (an empty definition) has no owning definition: it has nothing to loop, and
// asking it would read the byte through a null definition, so it is passed over.
GUEST_FUNCTION_DIRECT(sound_voice_is_looping) {
    bool looping = false;
    each_root(ctx.a0(), [&](u32 p) {
        if (!looping && get(p, splayer::owner) != 0) looping = gcall<entry::sound_player_def_looping>(ctx, p) != 0;
    });
    ctx.v0() = looping ? 1u : 0u;
}

// a0 voice; f0 = the largest far distance of its root players' definitions, scaled.
GUEST_FUNCTION_DIRECT(sound_voice_max_distance) { ctx.setf(0, sound_voice_far_reach(ctx.a0())); }

// a0 definition that is going away: every voice handed out (the last taken first) stops the
// players of its trees that play an element of it. The definition stands in a global meanwhile.
GUEST_FUNCTION_DIRECT(sound_voices_forget_def) {
    const u32 def = ctx.a0();
    const u32 pool = entry::sound_voice_pool.get();
    if (pool == 0) return;
    entry::sound_forget_def_arg.set(def);
    const i32 taken = std::min(get(pool, ipool::taken), (i32)svoice::COUNT);
    for (i32 k = taken - 1; k >= 0; --k) {
        const u32 p = entry::sound_voice_pool.get(), table = entry::sound_voice_table.get();
        if (p == 0 || table == 0) continue;
        const u32 index = rd32(get(p, ipool::array) + 4u * (u32)k);
        if (index >= (u32)svoice::COUNT) continue;  // no voice of the table
        gcall<entry::sound_voice_forget_def>(ctx, table + svoice::size * index, def);
    }
    entry::sound_forget_def_arg.set(0u);
}

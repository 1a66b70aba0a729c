// The ambience player's two stream decks: which zone's track each one plays, opening and closing
// their streams as the device's two streams allow, fading each towards its target volume, giving
// a stream back to another user, and the clearing of the whole player when a level is set up.
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/zones.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr i32 IDLE = -1, DEFAULT_ZONE = -2, NONE = -1;
constexpr i32 EMPTY_PRIORITY = -2, DEFAULT_PRIORITY = -1;
constexpr u32 NO_GROUP_KEY = 0x248FD6C2u;  // the group a zone without one plays in

// The zone words the decks read besides those of the zone view.
namespace azone {
constexpr Field<u32, 0> stream_name;
constexpr Field<u32, 116> group_key;
constexpr Field<i32, 124> priority;
}  // namespace azone

// The level's default ambience, kept in the level-name record.
namespace adefault {
constexpr Field<u32, 0> name;  // owned character array: its data pointer
constexpr Field<u32, 12> track;
constexpr Field<float, 16> level;
constexpr Field<u32, 20> group;
}  // namespace adefault

// One of the two zone slots the selection fills (the best zone first).
namespace aslot {
constexpr Field<i32, 0> zone;
constexpr Field<i32, 4> priority;
constexpr Field<float, 8> weight;
constexpr Field<u32, 12> track;
constexpr u32 size = 16;
}  // namespace aslot

u32 deck(u32 i) { return entry::sound_ambience_decks + sdeck::size * i; }
u32 zone_slot(u32 i) { return entry::sound_ambience_tracks + aslot::size * i; }

// The zone record of index `z`, or 0 for an index outside the level's zones.
u32 zone_record(i32 z) {
    const i32 count = (i32)entry::zone_count.get();
    const u32 array = entry::zone_array.get();
    if (z < 0 || z >= count || z >= szone::LIMIT || array == 0) return 0;
    return array + szone::size * (u32)z;
}

bool busy(u32 d) { return get(d, sdeck::zone) != IDLE; }

// Device streams the sound system has handed out, 0 before its stream pool exists.
i32 streams_used() {
    const u32 pool = entry::sound_stream_id_pool.get();
    return pool != 0 ? get(pool, ipool::taken) : 0;
}
}  // namespace

// a0 = priority a, a1 = priority b, f12 = weight a, f13 = weight b: v0 = 1 when a ranks above
// b, -1 below, 0 equal (priority first, then weight).
GUEST_FUNCTION_DIRECT(sound_zone_compare) {
    const i32 a = (i32)ctx.a0(), b = (i32)ctx.a1();
    const float wa = ctx.getf(12), wb = ctx.getf(13);
    i32 r = 0;
    if (a != b) r = a > b ? 1 : -1;
    else if (wa > wb) r = 1;
    else if (wa < wb) r = -1;
    ctx.v0() = (u32)r;
}

// a0 = deck, a1 = zone index, a2 = track key, a3 = priority, t0 = rank: a fresh deck, silent.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_deck_init) {
    const u32 d = ctx.a0();
    set(d, sdeck::zone, (i32)ctx.a1());
    set(d, sdeck::track, ctx.a2());
    set(d, sdeck::priority, (i32)ctx.a3());
    set(d, sdeck::rank, (i32)ctx.t0());
    set(d, sdeck::fade, 0.0f);
    set(d, sdeck::volume, 0.0f);
    set(d, sdeck::released, u8{0});
    set(d, sdeck::waiting, u8{0});
    set(d, sdeck::open_failed, u8{0});
}

// a0 = zone index (negative: the default ambience), a1 = slot rank. The deck already playing
// the zone's track keeps it; otherwise the first idle deck takes it; with none nothing happens.
GUEST_FUNCTION_DIRECT(sound_deck_assign) {
    const i32 z = (i32)ctx.a0(), rank = (i32)ctx.a1();
    u32 key = get(entry::level_name_record, adefault::track);
    i32 priority = DEFAULT_PRIORITY;
    if (z >= 0) {
        const u32 zone = zone_record(z);
        if (zone == 0) return;
        key = get(zone, szone::track_key);
        priority = get(zone, azone::priority);
    }
    for (u32 i = 0; i < sdeck::COUNT; ++i) {
        const u32 d = deck(i);
        if (get(d, sdeck::track) != key) continue;
        set(d, sdeck::zone, z);
        set(d, sdeck::priority, priority);
        set(d, sdeck::rank, rank);
        set(d, sdeck::released, u8{0});
        return;
    }
    for (u32 i = 0; i < sdeck::COUNT; ++i)
        if (!busy(deck(i))) return void(gcall<entry::sound_deck_init>(ctx, deck(i), (u32)z, key, (u32)priority, (u32)rank));
}

// a0 = zone index: v0 = its stream name (the default one for a negative index), or 0.
GUEST_FUNCTION_DIRECT(sound_deck_stream_name) {
    const i32 z = (i32)ctx.a0();
    if (z < 0) return void(ctx.v0() = get(entry::level_name_record, adefault::name));
    const u32 zone = zone_record(z);
    ctx.v0() = zone != 0 ? get(zone, azone::stream_name) : 0u;
}

// a0 = deck: a deck without a stream opens its zone's, starts it looping at the deck's volume;
// when that fails the deck keeps silent and is not tried again while it keeps its zone.
GUEST_FUNCTION_DIRECT(sound_deck_open_stream) {
    const u32 d = ctx.a0();
    if (get(d, sdeck::stream) == NONE) {
        const u32 name = gcall<entry::sound_deck_stream_name>(ctx, (u32)get(d, sdeck::zone));
        if (name != 0 && rd8(name) != 0) {
            const i32 s = (i32)gcall<entry::stream_slot_open>(ctx, name, 0u);
            set(d, sdeck::stream, s);
            if (s != NONE) {
                gcall<entry::stream_slot_play>(ctx, (u32)s, 1u, 0u);
                gcall<entry::stream_slot_set_volume>(ctx, (u32)s, get(d, sdeck::volume));
            }
        }
    }
    if (get(d, sdeck::stream) == NONE) set(d, sdeck::open_failed, u8{1});
}

// Each busy deck either waits (released, or ranked past the streams it may use) or, with a free
// device stream, opens its own.
GUEST_FUNCTION_DIRECT(sound_decks_start_streams) {
    i32 mine = 0;
    for (u32 i = 0; i < sdeck::COUNT; ++i)
        if (busy(deck(i)) && get(deck(i), sdeck::stream) != NONE) ++mine;
    const i32 slots = (i32)gcall<entry::snd_stream_slot_count>(ctx), used = streams_used();
    i32 free = slots - used;
    const i32 limit = slots + mine - used;
    for (u32 i = 0; i < sdeck::COUNT; ++i) {
        const u32 d = deck(i);
        if (!busy(d)) continue;
        if (get(d, sdeck::released) != 0 || get(d, sdeck::rank) >= limit) {
            set(d, sdeck::waiting, u8{1});
            continue;
        }
        set(d, sdeck::waiting, u8{0});
        if (get(d, sdeck::stream) == NONE && free != 0 && get(d, sdeck::open_failed) == 0) {
            --free;
            gcall<entry::sound_deck_open_stream>(ctx, d);
        }
    }
}

// a0 = zone index: f0 = the effective level of the zone's mix group; a key that names no group
// gives the mixer's master level.
GUEST_FUNCTION_DIRECT(sound_deck_group_level) {
    const i32 z = (i32)ctx.a0();
    u32 key = get(entry::level_name_record, adefault::group);
    if (z >= 0) {
        const u32 zone = zone_record(z);
        key = zone != 0 ? get(zone, azone::group_key) : 0u;
    }
    if (key == 0) key = NO_GROUP_KEY;
    const u32 group = gcall<entry::sound_group_find>(ctx, key);
    ctx.setf(0, gcall_f<entry::sound_category_level>(ctx, group));
}

// a0 = deck: its stream closes.
GUEST_FUNCTION_DIRECT(sound_deck_stop_stream) {
    const u32 d = ctx.a0();
    if (const i32 s = get(d, sdeck::stream); s != NONE) gcall<entry::stream_slot_release>(ctx, (u32)s);
    set(d, sdeck::stream, NONE);
}

// a0 = deck: its stream closes and the deck becomes idle.
GUEST_FUNCTION_DIRECT(sound_deck_stop) {
    const u32 d = ctx.a0();
    gcall<entry::sound_deck_stop_stream>(ctx, d);
    set(d, sdeck::zone, IDLE);
    set(d, sdeck::track, 0u);
}

// a0 = deck, f12 = target. The fade moves towards the target at twice the frame time; a released
// (or waiting) deck whose last volume was already 0 stops (or closes its stream) now, so the
// silence is heard for one frame first.
GUEST_FUNCTION_DIRECT(sound_deck_update_volume) {
    const u32 d = ctx.a0();
    const float target = ctx.getf(12);
    const float step = 2.0f * entry::frame_time.get();
    float fade = get(d, sdeck::fade);
    if (fade < target) fade = fade + step > target ? target : fade + step;
    else if (fade > target) fade = fade - step < target ? target : fade - step;
    set(d, sdeck::fade, fade);
    const float v = fade * gcall_f<entry::sound_deck_group_level>(ctx, (u32)get(d, sdeck::zone));
    const float last = get(d, sdeck::volume);
    if (last == 0.0f && get(d, sdeck::released) != 0) return void(gcall<entry::sound_deck_stop>(ctx, d));
    if (last == 0.0f && get(d, sdeck::waiting) != 0) return void(gcall<entry::sound_deck_stop_stream>(ctx, d));
    const i32 s = get(d, sdeck::stream);
    if (v != last && s != NONE) {
        set(d, sdeck::volume, v);
        gcall<entry::stream_slot_set_volume>(ctx, (u32)s, v);
    }
}

// Both decks stop at once and the zone slots empty.
GUEST_FUNCTION_DIRECT(sound_decks_release) {
    for (u32 i = 0; i < sdeck::COUNT; ++i) gcall<entry::sound_deck_stop>(ctx, deck(i));
    for (u32 i = 0; i < 2; ++i) {
        const u32 s = zone_slot(i);
        set(s, aslot::zone, IDLE);
        set(s, aslot::priority, EMPTY_PRIORITY);
        set(s, aslot::weight, 0.0f);
        set(s, aslot::track, 0u);
    }
    entry::sound_ambience_busy.set(0);
}

// The decks making room (the name is the one the music's callers use). a0 = must (byte): another
// user wants a device stream. When every device stream is taken and
// the sound system's own named streams use none, the decks give one back: a single playing deck
// releases both, of two the quieter one stops (deck 1 on a tie). Decks that give way to other
// users then stay suspended.
GUEST_FUNCTION(sound_music_start_notify, 0x0891BBB4) {
    const bool must = (ctx.a0() & 0xFFu) != 0;
    i32 playing = 0;
    for (u32 i = 0; i < sdeck::COUNT; ++i)
        if (get(deck(i), sdeck::stream) != NONE) ++playing;
    if (playing == 0) return;
    const i32 in_use = (i32)gcall<entry::sound_named_streams_in_use>(ctx);
    if (!(must && in_use == 2) && in_use == 0 &&
        streams_used() == (i32)gcall<entry::snd_stream_slot_count>(ctx)) {
        if (playing == 1) return void(gcall<entry::sound_decks_release>(ctx));
        const u32 quieter = get(deck(0), sdeck::volume) < get(deck(1), sdeck::volume) ? deck(0) : deck(1);
        gcall<entry::sound_deck_stop>(ctx, quieter);
    }
    if ((entry::zone_value.get() & 1u) != 0) entry::sound_ambience_busy.set(1);
}

// Releases the level's ambience data and sets the player back to its start (the game flow runs
// it when it sets up a level).
GUEST_FUNCTION(sound_channels_reset, 0x0891B10C) {
    gcall<entry::sound_ambience_shutdown>(ctx);
    gcall<entry::sound_ambience_reset>(ctx);
}

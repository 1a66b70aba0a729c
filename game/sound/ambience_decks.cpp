// The ambience player's two stream decks: which zone's track each one plays, opening and closing
// their streams as the device's two streams allow, fading each towards its target volume, giving
// a stream back to another user, and the clearing of the whole player when a level is set up.
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/engine/item_box_tree.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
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

// ---- Choosing the zones around the listener, and the frame ---------------------------------------
namespace {
constexpr u32 ZONE_ENABLED = 0x1;
constexpr u32 GIVE_WAY = 0x1;  // ambience flag: the decks give way to other stream users

void slot_put(u32 s, i32 zone, i32 priority, float weight, u32 track) {
    set(s, aslot::zone, zone);
    set(s, aslot::priority, priority);
    set(s, aslot::weight, weight);
    set(s, aslot::track, track);
}

bool has_default() {
    const u32 name = get(entry::level_name_record, adefault::name);
    return name != 0 && rd8(name) != 0;
}

// Whether the listener is in zone `z` (an enabled one); its weight there in `w`.
bool zone_holds_listener(CpuContext& ctx, i32 z, float& w) {
    const u32 zone = zone_record(z);
    if (zone == 0 || (get(zone, szone::flags) & ZONE_ENABLED) == 0) return false;
    if (gcall<entry::sound_zone_contains>(ctx, zone, entry::sound_ambience_listener) == 0) return false;
    w = gcall_f<entry::sound_zone_weight>(ctx, zone, entry::sound_ambience_listener);
    return true;
}

i32 compare(CpuContext& ctx, i32 a, i32 b, float wa, float wb) {
    return (i32)gcall<entry::sound_zone_compare>(ctx, (u32)a, (u32)b, wa, wb);
}

void consider_candidate(CpuContext& ctx, i32 m) {
    float w = 0.0f;
    if (!zone_holds_listener(ctx, m, w) || !(w > 0.0f)) return;
    const u32 zone = zone_record(m);
    const i32 p = get(zone, azone::priority);
    const u32 key = get(zone, szone::track_key);
    const u32 s0 = zone_slot(0), s1 = zone_slot(1);
    u32 own = 0;
    if (get(s0, aslot::zone) != IDLE && get(s0, aslot::track) == key) own = s0;
    else if (get(s1, aslot::zone) != IDLE && get(s1, aslot::track) == key) own = s1;
    if (own != 0) {
        if (get(own, aslot::weight) < w && compare(ctx, p, get(own, aslot::priority), w, get(own, aslot::weight)) > 0) {
            set(own, aslot::zone, m);
            set(own, aslot::priority, p);
            set(own, aslot::weight, w);
        }
        return;
    }
    if (compare(ctx, p, get(s0, aslot::priority), w, get(s0, aslot::weight)) > 0) {
        slot_put(s1, get(s0, aslot::zone), get(s0, aslot::priority), get(s0, aslot::weight), get(s0, aslot::track));
        slot_put(s0, m, p, w, key);
    } else if (compare(ctx, p, get(s1, aslot::priority), w, get(s1, aslot::weight)) > 0) {
        slot_put(s1, m, p, w, key);
    }
}
}  // namespace

// a0 = zone index (low 16 bits), from the zone tree's query: a zone around the listener takes
// its own track's slot when it weighs more there, else a slot it outranks. v0 = 1 (go on).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_ambience_candidate) {
    const i32 m = (i32)(ctx.a0() & 0xFFFFu);
    consider_candidate(ctx, m);
    ctx.v0() = 1;
}

// Fills the two zone slots from the zones around the listener (the default ambience first).
GUEST_FUNCTION_DIRECT(sound_ambience_select) {
    for (u32 i = 0; i < 2; ++i) {
        const u32 s = zone_slot(i);
        set(s, aslot::zone, IDLE);
        set(s, aslot::priority, EMPTY_PRIORITY);
        set(s, aslot::track, 0u);
    }
    if (has_default())
        slot_put(zone_slot(0), DEFAULT_ZONE, DEFAULT_PRIORITY, 0.0f, get(entry::level_name_record, adefault::track));
    const u32 tree = entry::zone_tree.get();
    if (tree == 0) return;
    GuestFrame frame(ctx, 24);
    for (u32 k = 0; k < 3; ++k) {
        const float v = rdf(entry::sound_ambience_listener + 4 * k);
        wrf(frame.at(8 * k), v);
        wrf(frame.at(8 * k + 4), v);
    }
    gcall<entry::bbox_tree_query>(ctx, tree, frame.at(0), guest_entry_address(entry::sound_ambience_candidate));
}

namespace {
// The target volume of busy deck `d` in a frame that is not suspended.
float deck_target(CpuContext& ctx, u32 d) {
    const i32 zone_index = get(d, sdeck::zone);
    const float full = entry::ambience_full_weight.get();
    u32 other = 0;
    for (u32 i = 0; i < 2; ++i) {
        const i32 z = get(zone_slot(i), aslot::zone);
        if (z != IDLE && z != zone_index) other = zone_slot(i);
    }
    const u32 lv = entry::level_name_record;
    float target;
    if (zone_index < 0) {
        target = get(lv, adefault::level);
    } else {
        const u32 zone = zone_record(zone_index);
        if (zone == 0) return 0.0f;
        const float w = gcall_f<entry::sound_zone_weight>(ctx, zone, entry::sound_ambience_listener);
        target = get(zone, szone::level) * w;
        if (get(d, sdeck::track) == get(lv, adefault::track) && other == 0) target += get(lv, adefault::level) * (full - w);
    }
    if (other != 0 && get(other, aslot::zone) >= 0) {
        const i32 op = get(other, aslot::priority), mine = get(d, sdeck::priority);
        if (op > mine || (op == mine && get(other, aslot::track) == 0)) {
            const u32 zone = zone_record(get(other, aslot::zone));
            if (zone != 0) target *= full - gcall_f<entry::sound_zone_weight>(ctx, zone, entry::sound_ambience_listener);
        }
    }
    return target;
}
}  // namespace

// Once a frame: follows the listener (view 0's camera) through the zones, keeps the decks on the
// two best zones' tracks and fades each towards its target. The ambience-off switches stop both
// decks at once.
GUEST_FUNCTION_DIRECT(sound_ambience_frame) {
    if (!has_default() && entry::zone_count.get() == 0) return;
    if (entry::sound_emitters_off.get() != 0 || entry::game_music_stream_playing.get() != 0)
        return void(gcall<entry::sound_decks_release>(ctx));
    if (entry::view_count.get() != 0 && entry::view_index.get() != 0) render_view_select(0);
    if (const u32 view = entry::view_current.get())
        for (u32 k = 0; k < 3; ++k) wrf(entry::sound_ambience_listener + 4 * k, rdf(view + 4 * k));
    const bool suspended = entry::sound_ambience_busy.get() != 0;
    if (!suspended) {
        bool follow = true;
        if ((entry::zone_value.get() & GIVE_WAY) != 0 && gcall<entry::music_streams_in_use>(ctx) != 0) {
            gcall<entry::sound_decks_release>(ctx);
            follow = false;
        }
        if (follow) {
            bool left = false;
            for (u32 i = 0; i < 2; ++i) {
                const i32 z = get(zone_slot(i), aslot::zone);
                float w = 0.0f;
                if (z >= 0 && !zone_holds_listener(ctx, z, w)) left = true;
            }
            entry::sound_ambience_timer.set(entry::sound_ambience_timer.get() - entry::frame_time.get());
            if (left || entry::sound_ambience_timer.get() < 0.0f) {
                gcall<entry::sound_ambience_select>(ctx);
                entry::sound_ambience_timer.set(entry::ambience_reselect_period.get());
            }
        }
        for (u32 i = 0; i < sdeck::COUNT; ++i) set(deck(i), sdeck::released, u8{1});
        for (u32 i = 0; i < 2; ++i)
            if (const i32 z = get(zone_slot(i), aslot::zone); z != IDLE) gcall<entry::sound_deck_assign>(ctx, (u32)z, i);
        gcall<entry::sound_decks_start_streams>(ctx);
    }
    for (u32 i = 0; i < sdeck::COUNT; ++i) {
        const u32 d = deck(i);
        if (!busy(d)) continue;
        float target = 0.0f;
        if (suspended || get(d, sdeck::released) != 0) set(d, sdeck::released, u8{1});
        else if (get(d, sdeck::waiting) == 0) target = deck_target(ctx, d);
        gcall<entry::sound_deck_update_volume>(ctx, d, target);
    }
    if (suspended && !busy(deck(0)) && !busy(deck(1))) entry::sound_ambience_busy.set(0);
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
// the music decks hold no stream, the decks give one back: a single playing deck
// releases both, of two the quieter one stops (deck 1 on a tie). Decks that give way to other
// users then stay suspended.
GUEST_FUNCTION(sound_music_start_notify, 0x0891BBB4) {
    const bool must = (ctx.a0() & 0xFFu) != 0;
    i32 playing = 0;
    for (u32 i = 0; i < sdeck::COUNT; ++i)
        if (get(deck(i), sdeck::stream) != NONE) ++playing;
    if (playing == 0) return;
    const i32 in_use = (i32)gcall<entry::music_streams_in_use>(ctx);
    const bool idle = !(must && in_use == 2) && in_use == 0;
    const i32 used = idle ? streams_used() : 0;
    if (idle && used == (i32)gcall<entry::snd_stream_slot_count>(ctx)) {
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

// The file's statics: the level's default-ambience record starts empty, and three colours (a
// blue, a red and white, each scaled by the image's colour scale) are made for the debug view.
// At exit the default name goes and the record is cleared: the whole 24-byte shared name record
// the level's zone chunk fills (text, hash, float and value), not only the text's 12 bytes.
GUEST_STATIC_INIT(sound_ambience_statics) {
    constexpr u32 RECORD_SIZE = 24;
    const u32 lv = entry::level_name_record;
    if (construct) {
        guest_fill(lv, 0, RECORD_SIZE);
        const float m = entry::ambience_colour_scale.get();
        constexpr float colours[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f},
                                         {255.0f, 255.0f, 255.0f, 255.0f}};
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 4; ++j) wrf(entry::sound_ambience_colours + 16 * i + 4 * j, colours[i][j] * m);
        return;
    }
    if (const u32 name = get(lv, adefault::name)) gcall<entry::cxx_operator_delete_array>(ctx, name);
    guest_fill(lv, 0, RECORD_SIZE);
}

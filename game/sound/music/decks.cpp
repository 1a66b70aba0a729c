// Music decks: two streamed decks that cross-fade, a spare record that holds an opened stream
// until its track is asked for, the per-pass deck step with its fades and the music category's level,
// and the player operations the music director uses (start, stop-and-swap, pause, resume,
// preload and the current deck's queries).
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
using namespace mdeck;
constexpr u32 MUSIC_CATEGORY = 0x0636EE25;  // hash_path("music")
constexpr u32 NAME_BYTES = 256;
// The track-name table has room for five words before the prefix word that follows it; word 0
// names no track, so only 1 .. 4 can be played.
constexpr i32 FIRST_TRACK = 1, LAST_TRACK = 4;

u32 deck_at(i32 index) { return entry::music_decks.get() + size * (u32)index; }
i32 current_index() { return entry::music_current_deck.get(); }
u32 current_deck() { return deck_at(current_index()); }
bool has_stream(u32 deck) { return get(deck, stream) != NO_STREAM; }

void fresh(u32 deck) {
    set(deck, state, IDLE);
    set(deck, track, 0);
    set(deck, stream, NO_STREAM);
    set(deck, loop, u8{0});
    set(deck, fade_left, 0.0f);
    set(deck, fade_length, 0.0f);
    set(deck, name_hash, 0u);
    set(deck, volume, entry::music_deck_start_volume.get());
    set(deck, preloaded, u8{0});
}

// Stream volume when a deck starts: its volume times the music category's last level.
void start_volume(CpuContext& ctx, u32 deck, float v) {
    gcall<entry::stream_slot_set_volume>(ctx, (u32)get(deck, stream), v * entry::music_category_last_level.get());
}

void set_fade(u32 deck, float t) {
    set(deck, fade_length, t);
    set(deck, fade_left, t);
}

// Stream ids the pool can still hand out (its taken count reads as 0 while there is no pool).
i32 free_stream_ids(CpuContext& ctx) {
    const u32 pool = entry::sound_stream_id_pool.get();
    const i32 taken = pool != 0 ? get(pool, ipool::taken) : 0;
    return (i32)gcall<entry::snd_stream_slot_count>(ctx) - taken;
}

// The start of every track: the other share may free a stream id, then the current deck stops
// (fading when an id is free) and the other deck becomes current.
void make_room(CpuContext& ctx, float fade) {
    gcall<entry::sound_music_start_notify>(ctx, fade > 0.0f ? 1u : 0u);
    gcall<entry::stream_stop_fade>(ctx, free_stream_ids(ctx) > 0 ? fade : 0.0f);
}

// Moves the preloaded stream into `deck` and empties the slot.
void take_preload(CpuContext& ctx, u32 deck, u32 slot) {
    gcall<entry::music_deck_copy>(ctx, deck, slot);
    set(slot, stream, NO_STREAM);
    set(slot, preloaded, u8{0});
}

void stop_and_swap(CpuContext& ctx, float fade) {
    const u32 deck = current_deck();
    if (fade == 0.0f) {
        gcall<entry::music_deck_stop>(ctx, deck);
    } else {
        set(deck, state, FADING_OUT);
        set_fade(deck, fade);
    }
    const i32 c = current_index();
    gcall<entry::music_deck_stop>(ctx, deck_at(1 - c));
    entry::music_current_deck.set(1 - c);
}
}  // namespace

// ---- Creation and the per-pass step ------------------------------------------------------------

GUEST_FUNCTION(music_decks_create, 0x0890DDB8) {
    const u32 decks = gcall<entry::cxx_operator_new_array>(ctx, 2 * size);
    const u32 slot = gcall<entry::cxx_operator_new>(ctx, size);
    fresh(decks);
    fresh(decks + size);
    fresh(slot);
    entry::music_decks.set(decks);
    entry::music_preload_slot.set(slot);
}

GUEST_FUNCTION(music_decks_destroy, 0x0890DE68) {
    gcall<entry::stream_stop_fade>(ctx, entry::music_decks_stop_fade.get());
    gcall<entry::music_preload_release>(ctx);
    gcall<entry::cxx_operator_delete>(ctx, entry::music_preload_slot.get());
    gcall<entry::cxx_operator_delete_array>(ctx, entry::music_decks.get());
    entry::music_preload_slot.set(0);
    entry::music_decks.set(0);
}

GUEST_FUNCTION(music_decks_update, 0x0890DED4) {
    const u32 category = gcall<entry::sound_group_find>(ctx, MUSIC_CATEGORY);
    const float level = gcall_f<entry::sound_category_level>(ctx, category);
    const bool changed = !(level == entry::music_category_last_level.get());
    entry::music_category_last_level.set(level);
    gcall<entry::music_deck_step>(ctx, deck_at(0), changed ? 1u : 0u);
    gcall<entry::music_deck_step>(ctx, deck_at(1), changed ? 1u : 0u);
}

// a0 = deck, a1 = byte: the music level changed since the last pass.
GUEST_FUNCTION(music_deck_step, 0x0890E6F4) {
    const u32 deck = ctx.a0();
    const bool changed = (ctx.a1() & 0xFFu) != 0;
    const i32 s = get(deck, state);
    if (s == PLAYING) {
        gcall<entry::music_deck_check_end>(ctx, deck);
        if (changed) gcall<entry::music_deck_apply_volume>(ctx, deck, get(deck, volume));
        return;
    }
    if (s != FADING_IN && s != FADING_OUT && s != FADING_TO_PAUSE) return;  // idle, paused, unknown
    gcall<entry::music_deck_check_end>(ctx, deck);
    const float left = get(deck, fade_left) - entry::frame_time.get();
    set(deck, fade_left, left);
    const float u = entry::music_fade_unit.get();
    if (s == FADING_IN) {
        if (left <= 0.0f) {
            gcall<entry::music_deck_apply_volume>(ctx, deck, get(deck, volume));
            set(deck, state, PLAYING);
        } else {
            const float r = left / get(deck, fade_length);
            const float a = u - (u - r);
            gcall<entry::music_deck_apply_volume>(ctx, deck, (u - a * a) * get(deck, volume));
        }
        return;
    }
    if (left <= 0.0f) {
        if (s == FADING_OUT) gcall<entry::music_deck_stop>(ctx, deck);
        else gcall<entry::music_deck_pause>(ctx, deck, 1u);
        return;
    }
    const float r = left / get(deck, fade_length);
    const float a = u - r;
    gcall<entry::music_deck_apply_volume>(ctx, deck, (u - a * a) * get(deck, volume));
}

GUEST_FUNCTION(music_deck_check_end, 0x0890E884) {
    const u32 deck = ctx.a0();
    if (has_stream(deck) && gcall<entry::stream_slot_is_finished>(ctx, (u32)get(deck, stream)) != 0)
        gcall<entry::music_deck_stop>(ctx, deck);
}

// a0 = deck, f12 = factor: the stream's volume becomes factor × music volume × music level.
GUEST_FUNCTION(music_deck_apply_volume, 0x0890E8D4) {
    const u32 deck = ctx.a0();
    const float f = ctx.getf(12);
    if (!has_stream(deck)) return;
    gcall<entry::stream_slot_set_volume>(ctx, (u32)get(deck, stream),
                                         f * entry::music_volume.get() * entry::music_category_last_level.get());
}

// ---- Starting tracks ---------------------------------------------------------------------------

// a0 = track number (from the network layer), a1 = loop byte, f12 = volume, f13 = fade seconds.
// Track 0 only stops the music. A number outside the track table is refused before anything stops.
GUEST_FUNCTION(music_play_numbered_track, 0x0890E038) {
    const i32 number = (i32)ctx.a0();
    const u32 looping = ctx.a1() & 0xFFu;
    const float v = ctx.getf(12), fade = ctx.getf(13);
    if (number != 0 && (number < FIRST_TRACK || number > LAST_TRACK)) {
        log_printf("music: track %d is outside the track table; not played", number);
        return;
    }
    make_room(ctx, fade);
    if (number == 0) return;
    const u32 deck = current_deck(), slot = entry::music_preload_slot.get();
    const float scaled = entry::music_volume.get() * v;
    if (get(slot, preloaded) != 0 && get(slot, track) == number) {
        take_preload(ctx, deck, slot);
        gcall<entry::music_deck_start_preloaded>(ctx, deck, looping, scaled, fade);
    } else {
        gcall<entry::music_deck_start_track>(ctx, deck, (u32)number, looping, scaled, fade);
    }
}

// a0 = deck, a1 = track number, a2 = loop byte, f12 = volume, f13 = fade seconds.
GUEST_FUNCTION(music_deck_start_track, 0x0890E918) {
    const u32 deck = ctx.a0(), looping = ctx.a2() & 0xFFu;
    const i32 number = (i32)ctx.a1();
    const float v = ctx.getf(12), fade = ctx.getf(13);
    if (get(deck, preloaded) == 0) {
        if (number < FIRST_TRACK || number > LAST_TRACK) {
            log_printf("music: track %d is outside the track table; no stream opened", number);
        } else {
            GuestFrame frame(ctx, NAME_BYTES);
            const u32 name = frame.at(0);
            gcall<entry::text_printf>(ctx, name, entry::music_track_format, NAME_BYTES, 1u,
                                      entry::music_track_prefix.get(), rd32(entry::music_track_names + 4u * (u32)number));
            set(deck, stream, (i32)gcall<entry::stream_slot_open>(ctx, name, 1u));
            set(deck, name_hash, gcall<entry::hash_path>(ctx, name));
        }
    }
    if (has_stream(deck)) {
        start_volume(ctx, deck, v);
        gcall<entry::stream_slot_play>(ctx, (u32)get(deck, stream), looping, 0u);
    }
    set(deck, track, number);
    set(deck, loop, (u8)looping);
    set_fade(deck, fade);
    set(deck, volume, v);
    set(deck, preloaded, u8{0});
    set(deck, state, FADING_IN);
}

// a0 = deck, a1 = loop byte, f12 = volume, f13 = fade seconds.
GUEST_FUNCTION(music_deck_start_preloaded, 0x0890EB34) {
    const u32 deck = ctx.a0(), looping = ctx.a1() & 0xFFu;
    const float v = ctx.getf(12), fade = ctx.getf(13);
    if (get(deck, preloaded) != 0 && has_stream(deck)) {
        set(deck, preloaded, u8{0});
        start_volume(ctx, deck, v);
        gcall<entry::stream_slot_play>(ctx, (u32)get(deck, stream), looping, 0u);
    }
    set(deck, volume, v);
    set(deck, loop, (u8)looping);
    set_fade(deck, fade);
    set(deck, state, FADING_IN);
}

// a0 = deck, a1 = file name, a2 = loop byte, f12 = volume, f13 = fade seconds.
GUEST_FUNCTION(music_deck_start_name, 0x0890EA18) {
    const u32 deck = ctx.a0(), name = ctx.a1(), looping = ctx.a2() & 0xFFu;
    const float v = ctx.getf(12), fade = ctx.getf(13);
    if (get(deck, preloaded) == 0) set(deck, stream, (i32)gcall<entry::stream_slot_open>(ctx, name, 1u));
    if (has_stream(deck)) {
        start_volume(ctx, deck, v);
        gcall<entry::stream_slot_play>(ctx, (u32)get(deck, stream), looping, 0u);
    }
    set(deck, loop, (u8)looping);
    set_fade(deck, fade);
    set(deck, track, 0);
    set(deck, state, FADING_IN);
    set(deck, name_hash, gcall<entry::hash_path>(ctx, name));
    set(deck, volume, v);
    set(deck, preloaded, u8{0});
}

// a0 = record, a1 = file name.
GUEST_FUNCTION(music_deck_preload, 0x0890EAE4) {
    const u32 deck = ctx.a0(), name = ctx.a1();
    set(deck, stream, (i32)gcall<entry::stream_slot_open>(ctx, name, 1u));
    set(deck, name_hash, gcall<entry::hash_path>(ctx, name));
    set(deck, preloaded, u8{1});
}

// a0 = destination, a1 = source.
GUEST_FUNCTION(music_deck_copy, 0x0890EDB8) {
    const u32 to = ctx.a0(), from = ctx.a1();
    set(to, state, get(from, state));
    set(to, track, get(from, track));
    set(to, stream, get(from, stream));
    set(to, loop, get(from, loop));
    set(to, fade_left, get(from, fade_left));
    set(to, fade_length, get(from, fade_length));
    set(to, name_hash, get(from, name_hash));
    set(to, volume, get(from, volume));
    set(to, preloaded, get(from, preloaded));
}

// ---- Stop, pause, resume -----------------------------------------------------------------------

GUEST_FUNCTION(music_deck_stop, 0x0890ED5C) {
    const u32 deck = ctx.a0();
    if (has_stream(deck)) {
        gcall<entry::stream_slot_stop>(ctx, (u32)get(deck, stream));
        gcall<entry::stream_slot_release>(ctx, (u32)get(deck, stream));
        set(deck, stream, NO_STREAM);
    }
    set(deck, name_hash, 0u);
    set(deck, state, IDLE);
    set(deck, track, 0);
    set(deck, loop, u8{0});
}

// a0 = deck, a1 = byte: at once rather than through the pause fade.
GUEST_FUNCTION(music_deck_pause, 0x0890EBE0) {
    const u32 deck = ctx.a0();
    const bool now = (ctx.a1() & 0xFFu) != 0;
    const i32 s = get(deck, state);
    if (s == PAUSED) return;
    const float p = entry::music_pause_fade.get();
    if (s == FADING_OUT) {
        if (now) {
            gcall<entry::music_deck_stop>(ctx, deck);
        } else if (p < get(deck, fade_left)) {
            // A long fade-out is cut to the pause fade; the part already done stays done.
            set(deck, fade_left, get(deck, fade_left) / get(deck, fade_length) * p);
            set(deck, fade_length, p);
        }
        return;
    }
    if (now) {
        if (has_stream(deck)) gcall<entry::stream_slot_pause>(ctx, (u32)get(deck, stream));
        set(deck, state, PAUSED);
    } else if (s != FADING_TO_PAUSE) {
        set(deck, state, FADING_TO_PAUSE);
        set_fade(deck, p);
    }
}

// a0 = deck, a1 = byte: at once rather than through the resume fade.
GUEST_FUNCTION(music_deck_resume, 0x0890ECA8) {
    const u32 deck = ctx.a0();
    const bool now = (ctx.a1() & 0xFFu) != 0;
    const i32 s = get(deck, state);
    if (s == PLAYING) return;
    if (now) {
        gcall<entry::music_deck_apply_volume>(ctx, deck, get(deck, volume));
        if (has_stream(deck)) gcall<entry::stream_slot_resume>(ctx, (u32)get(deck, stream));
        set(deck, state, PLAYING);
    } else if (s != FADING_IN && s != FADING_OUT) {
        gcall<entry::music_deck_apply_volume>(ctx, deck, 0.0f);
        if (has_stream(deck)) gcall<entry::stream_slot_resume>(ctx, (u32)get(deck, stream));
        set(deck, state, FADING_IN);
        set_fade(deck, entry::music_resume_fade.get());
    }
}

// a0 = deck, f12 = fade seconds.
GUEST_FUNCTION(music_deck_fade_out, 0x0890EBCC) {
    const u32 deck = ctx.a0();
    set(deck, state, FADING_OUT);
    set_fade(deck, ctx.getf(12));
}

// ---- Queries of the decks ----------------------------------------------------------------------

GUEST_FUNCTION(music_stop_other_deck, 0x0890E450) {
    const u32 other = deck_at(1 - current_index());
    const bool had = has_stream(other);
    if (had) gcall<entry::music_deck_stop>(ctx, other);
    ctx.v0() = had ? 1u : 0u;
}

GUEST_FUNCTION(music_current_track, 0x0890E4AC) { ctx.v0() = (u32)get(current_deck(), track); }

GUEST_FUNCTION(music_streams_in_use, 0x0890E664) {
    ctx.v0() = (has_stream(deck_at(0)) ? 1u : 0u) + (has_stream(deck_at(1)) ? 1u : 0u);
}

// ---- The player operations of the music director -------------------------------------------------

// a0 = track's file name or 0 (only stops the music), a1 = loop byte, f12 = volume, f13 = fade.
GUEST_REGION(music_play_track, 0x0890E1B4, 0x0890E22C, 0x0890E2A0) {
    using L = music_play_track_label;
    switch (const L at = GUEST_LABEL(music_play_track)) {
    case L::at_0890E1B4: {
        const u32 name = ctx.a0(), looping = ctx.a1() & 0xFFu;
        const float v = ctx.getf(12), fade = ctx.getf(13);
        make_room(ctx, fade);
        if (name == 0) return;
        const u32 deck = current_deck(), slot = entry::music_preload_slot.get();
        const float scaled = v * entry::music_volume.get();
        bool same = false;
        if (get(slot, preloaded) != 0) {
            // The name's hash, then the preloaded slot's.
            const u32 key = gcall<entry::hash_path>(ctx, name);
            same = key == get(slot, name_hash);
        }
        if (same) {
            take_preload(ctx, deck, slot);
            gcall<entry::music_deck_start_preloaded>(ctx, deck, looping, scaled, fade);
        } else {
            gcall<entry::music_deck_start_name>(ctx, deck, name, looping, scaled, fade);
        }
        break;
    }
    case L::at_0890E22C:  // later steps: what the registers carry there is not described
    case L::at_0890E2A0:
        label_fatal(ctx, at);
    }
}

// f12 = fade seconds: 0 stops the current deck at once, otherwise it fades out over that time.
// The other deck stops at once and becomes current.
GUEST_REGION(stream_stop_fade, 0x0890E39C, 0x0890E3E4) {
    using L = stream_stop_fade_label;
    switch (const L at = GUEST_LABEL(stream_stop_fade)) {
    case L::at_0890E39C:
        stop_and_swap(ctx, ctx.getf(12));
        break;
    case L::at_0890E3E4:  // the second step, with the index in a register nothing names
        label_fatal(ctx, at);
    }
}

// a0 = byte handed to each deck's pause.
GUEST_FUNCTION(music_decks_pause, 0x0890DF70) {
    const u32 now = ctx.a0() & 0xFFu;
    gcall<entry::music_deck_pause>(ctx, deck_at(0), now);
    gcall<entry::music_deck_pause>(ctx, deck_at(1), now);
}

GUEST_FUNCTION(music_decks_resume, 0x0890DFD4) {
    const u32 now = ctx.a0() & 0xFFu;
    gcall<entry::music_deck_resume>(ctx, deck_at(0), now);
    gcall<entry::music_deck_resume>(ctx, deck_at(1), now);
}

// a0 = file name. v0 = 0 when there is no preload slot, else 1 after opening the name into it
// (a stream it held before is released first).
GUEST_REGION(music_preload, 0x0890E338, 0x0890E36C) {
    using L = music_preload_label;
    switch (const L at = GUEST_LABEL(music_preload)) {
    case L::at_0890E338: {
        const u32 name = ctx.a0(), slot = entry::music_preload_slot.get();
        if (slot == 0) return void(ctx.v0() = 0);
        if (get(slot, preloaded) != 0) gcall<entry::music_preload_release>(ctx);
        gcall<entry::music_deck_preload>(ctx, slot, name);
        ctx.v0() = 1;
        break;
    }
    case L::at_0890E36C:  // the preload step: which registers hold the slot and name is not described
        label_fatal(ctx, at);
    }
}

GUEST_REGION(music_preload_release, 0x0890E6A4, 0x0890E6C8) {
    using L = music_preload_release_label;
    switch (const L at = GUEST_LABEL(music_preload_release)) {
    case L::at_0890E6A4: {
        const u32 slot = entry::music_preload_slot.get();
        if (slot == 0 || get(slot, preloaded) == 0) return;
        gcall<entry::stream_slot_release>(ctx, (u32)get(slot, stream));
        set(slot, stream, NO_STREAM);
        set(slot, preloaded, u8{0});
        break;
    }
    case L::at_0890E6C8:  // the epilogue: what it would restore is not known here
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(music_deck_track_hash, 0x0890E508) {
    const u32 deck = current_deck();
    ctx.v0() = has_stream(deck) ? get(deck, name_hash) : 0u;
}

GUEST_FUNCTION(music_deck_is_fading, 0x0890E5E4) {
    const u32 deck = current_deck();
    const i32 s = get(deck, state);
    ctx.v0() = has_stream(deck) && (s == FADING_IN || s == FADING_OUT || s == FADING_TO_PAUSE) ? 1u : 0u;
}

GUEST_FUNCTION(music_deck_is_looping, 0x0890E628) {
    const u32 deck = current_deck();
    ctx.v0() = has_stream(deck) ? get(deck, loop) : 0u;
}

GUEST_FUNCTION(music_deck_position, 0x0890E544) {
    const u32 deck = current_deck();
    ctx.setf(0, has_stream(deck) ? gcall_f<entry::stream_slot_position>(ctx, (u32)get(deck, stream)) : 0.0f);
}

GUEST_FUNCTION(music_deck_length, 0x0890E594) {
    const u32 deck = current_deck();
    ctx.setf(0, has_stream(deck) ? gcall_f<entry::stream_slot_time>(ctx, (u32)get(deck, stream)) : 0.0f);
}

// a0 = where the track word goes, a1 = where the loop byte goes.
GUEST_FUNCTION(music_deck_info, 0x0890E4D4) {
    const u32 deck = current_deck();
    wr8(ctx.a1(), get(deck, loop));
    wr32(ctx.a0(), (u32)get(deck, track));
}

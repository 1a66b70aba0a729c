// Suspending all sound around a movie, counted so that only the outermost suspension and
// resumption act, and the pause and resume of the ambience decks' streams that the game's pause
// and the suspension use.
#include "game/engine/keyed_tree.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 NONE = -1;

u32 deck(u32 i) { return entry::sound_ambience_decks + sdeck::size * i; }

// Every stream id the device's stream pool has handed out, the most recent first.
template <const GuestEntry& E>
void each_output_stream(CpuContext& ctx) {
    const u32 pool = entry::sound_stream_id_pool.get();
    if (pool == 0) return;
    i32 taken = get(pool, ipool::taken);
    if (taken > get(pool, ipool::capacity)) taken = get(pool, ipool::capacity);
    for (i32 k = taken - 1; k >= 0; --k) gcall<E>(ctx, rd32(get(pool, ipool::array) + 4u * (u32)k));
}
}  // namespace

// a0 = deck record: its stream, when it has one, is paused. Reached through a word of the
// image's data.
GUEST_ENTRY_RULE(sound_deck_pause, call sound_pause_all 1, call sound_pause_all -1, calls stream_slot_pause)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_deck_pause) {
    if (const i32 s = get(ctx.a0(), sdeck::stream); s != NONE) gcall<entry::stream_slot_pause>(ctx, (u32)s);
}

// a0 = deck record: its stream, when it has one, goes on.
GUEST_FUNCTION_DIRECT(sound_deck_resume) {
    if (const i32 s = get(ctx.a0(), sdeck::stream); s != NONE) gcall<entry::stream_slot_resume>(ctx, (u32)s);
}

// Both ambience decks' streams pause (the game's pause, a movie).
GUEST_FUNCTION(sound_pause_all, 0x0891B174) {
    for (u32 i = 0; i < sdeck::COUNT; ++i) gcall<entry::sound_deck_pause>(ctx, deck(i));
}

// Both ambience decks' streams go on (the game's resume, the end of a movie).
GUEST_FUNCTION(sound_resume_all, 0x0891B130) {
    for (u32 i = 0; i < sdeck::COUNT; ++i) gcall<entry::sound_deck_resume>(ctx, deck(i));
}

// a0 = full (byte): the outermost suspension pauses the device streams, every channel and the
// ambience decks, stops the emitter walk and takes a pause level of the music: with full set
// through the path that also stops the music streams.
GUEST_FUNCTION(sound_movie_begin, 0x08911F78) {
    const bool full = (ctx.a0() & 0xFFu) != 0;
    const i32 depth = entry::sound_movie_suspend_count.get();
    entry::sound_movie_suspend_count.set(depth + 1);
    if (depth != 0) return;
    each_output_stream<entry::stream_slot_pause>(ctx);
    gcall<entry::sound_channels_pause_all>(ctx);
    entry::sound_suspended.set(1);
    gcall<entry::sound_pause_all>(ctx);
    if (full) {
        gcall<entry::music_stop_and_pause>(ctx, 1u);
        gcall<entry::sound_output_streams_stop_all>(ctx);
    } else {
        gcall<entry::sound_pause_hold>(ctx, 1u);
    }
}

// The outermost resumption undoes the suspension. A resumption with nothing suspended leaves
// the count at 0 (it is logged), so a later suspension still acts.
GUEST_FUNCTION(sound_movie_end, 0x08911FF8) {
    const i32 depth = entry::sound_movie_suspend_count.get();
    if (depth <= 0) {
        log_printf("sound: movie resume without a suspension (depth %d); ignored", depth);
        entry::sound_movie_suspend_count.set(0);
        return;
    }
    entry::sound_movie_suspend_count.set(depth - 1);
    if (depth != 1) return;
    each_output_stream<entry::stream_slot_resume>(ctx);
    gcall<entry::sound_channels_resume_all>(ctx);
    entry::sound_suspended.set(0);
    gcall<entry::sound_resume_all>(ctx);
    gcall<entry::sound_pause_release>(ctx);
}

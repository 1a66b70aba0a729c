// The music director's cue ring (eight planned cues after the current one), the saved music
// state, and the static set-up of the director's globals.
#include "game/engine/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 NONE = -1;
constexpr i32 LAST_STATE = 12;

u32 ring_slot(i32 k) { return entry::music_cue_ring + mcue::size * (u32)guest_rem_i32(k, mcue::RING); }
u32 queued(i32 k) { return ring_slot(entry::music_queue_head.get() + k); }

void put_cue(u32 slot, i32 set_index, i32 state, u8 flag) {
    set(slot, mcue::set_index, set_index);
    set(slot, mcue::state, state);
    set(slot, mcue::on_period, flag);
}

void write_word(CpuContext& ctx, u32 stream, u32 v) { gcall<entry::stream_write_u32>(ctx, stream, v); }
}  // namespace

// a0 = pointer to the set index, a1 = state, a2 = flag byte. A full ring drops the cue.
GUEST_FUNCTION(music_queue_push_back, 0x0890D190) {
    const i32 n = entry::music_queue_count.get();
    if (n >= mcue::RING) return;
    put_cue(queued(n), (i32)rd32(ctx.a0()), (i32)ctx.a1(), (u8)(ctx.a2() & 0xFFu));
    entry::music_queue_count.set(n + 1);
}

// The same at the front: the cue starts next.
GUEST_FUNCTION(music_queue_push_front, 0x0890D204) {
    const i32 n = entry::music_queue_count.get();
    if (n >= mcue::RING) return;
    const i32 head = guest_rem_i32(entry::music_queue_head.get() + mcue::RING - 1, mcue::RING);
    entry::music_queue_head.set(head);
    entry::music_queue_count.set(n + 1);
    put_cue(ring_slot(head), (i32)rd32(ctx.a0()), (i32)ctx.a1(), (u8)(ctx.a2() & 0xFFu));
}

// a0 = n: keeps at most n cues; an empty queue has its switch point reset.
GUEST_FUNCTION(sound_streams_reset, 0x0890D28C) {
    const i32 n = (i32)ctx.a0();
    if (n < entry::music_queue_count.get()) entry::music_queue_count.set(n);
    if (entry::music_queue_count.get() == 0) entry::music_switch_point.set(entry::music_switch_point_reset.get());
}

// v0 = the first queued cue whose set exists and whose state has tracks, or 0.
GUEST_FUNCTION(music_queue_first_playable, 0x0890D2B8) {
    const i32 n = entry::music_queue_count.get();
    for (i32 k = 0; k < n; ++k) {
        const u32 cue = queued(k);
        if (gcall<entry::music_set_has_tracks>(ctx, mcue::set_index.at(cue), (u32)get(cue, mcue::state)) != 0)
            return void(ctx.v0() = cue);
    }
    ctx.v0() = 0;
}

// a0 = unused, a1 = stream: 0, then the last cue's state and set (the current cue's when none is
// queued).
GUEST_REGION(music_state_write, 0x0890BB80, 0x0890BBF4) {
    using L = music_state_write_label;
    switch (const L at = GUEST_LABEL(music_state_write)) {
    case L::at_0890BB80: {
        const u32 stream = ctx.a1();
        const i32 n = entry::music_queue_count.get();
        i32 state = entry::music_current_state.get(), set_index = entry::music_current_set.get();
        if (n > 0) {
            const u32 last = queued(n - 1);
            state = get(last, mcue::state);
            set_index = get(last, mcue::set_index);
        }
        write_word(ctx, stream, 0u);
        write_word(ctx, stream, (u32)state);
        write_word(ctx, stream, (u32)set_index);
        break;
    }
    case L::at_0890BBF4:  // the last two writes: a0 holds the set index, but the stream's register is not named
        label_fatal(ctx, at);
    }
}

// a0 = unused, a1 = stream. The saved words come from a save file: a state outside the thirteen
// restores silence like -1 does (the set index is checked wherever it is used).
GUEST_FUNCTION(music_state_read, 0x0890BC30) {
    const u32 stream = ctx.a1();
    GuestFrame words(ctx, 12);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_read_u32>(ctx, stream, words.at(4 * i));
    const i32 state = (i32)rd32(words.at(4)), set_index = (i32)rd32(words.at(8));
    gcall<entry::sound_streams_stop>(ctx, 1u);
    if (set_index == NONE || state == NONE) return;
    if (state < 0 || state > LAST_STATE) {
        log_printf("music: saved state %d is not a music state; the music stays silent", state);
        return;
    }
    gcall<entry::music_queue_push_back>(ctx, words.at(8), (u32)state, 1u);
}

// Construction clears the set table and marks the current cue, the last requested set and every
// ring slot empty; destruction releases the sets.
GUEST_STATIC_INIT(music_static_init, 0x0890DA98, 0x0890DB60, 0x0890DB80, 0x0890DAD4, 0x0890DAE8) {
    const u32 table = entry::music_set_table;
    if (construct) {
        set(table, msettable::lock, 0);
        set(table, msettable::count, 0);
        set(table, msettable::records, 0u);
        entry::music_requested_set.set(NONE);
        entry::music_current_set.set(NONE);
        for (i32 k = 0; k < mcue::RING; ++k) gcall<entry::music_cue_construct>(ctx, ring_slot(k));
    } else {
        gcall<entry::music_set_table_destroy>(ctx, table);
    }
}

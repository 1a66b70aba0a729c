// The music-set table and the music states: finding a set by index or id, the tracks a state may
// pick from, the looping rule and period of the main states, and which slot's entry or exit time
// governs a change from one cue to the next.
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 CONTEXT_MUSIC = 9;
constexpr i32 NONE = -1;
constexpr i32 DEFAULT_STATE = 4;
// The ending table may send a state back to the set's initial state; a set whose initial state
// is sent back again would loop for ever, so the walk gives up after one round per state.
constexpr i32 ENDING_ROUNDS = mslot::STATES;

bool is_main(i32 s) { return s == 4 || s == 7 || s == 10; }

// The set at *index of the director's table, or 0.
u32 set_at(CpuContext& ctx, u32 index_ptr) { return gcall<entry::music_set_table_get>(ctx, entry::music_set_table, index_ptr); }

// The slot of `state`, or 0 for a state outside the thirteen (only a loaded initial state can be).
u32 slot_of(u32 set, i32 state) {
    if (state < 0 || state >= mslot::STATES) return 0;
    return set + mset::slots + mslot::size * (u32)state;
}

// The number of tracks the state may pick from. A slot whose range leaves the set's track array
// (loaded data) has none.
i32 usable_tracks(u32 set, i32 state) {
    const u32 slot = slot_of(set, state);
    if (slot == 0) return 0;
    const i32 first = get(slot, mslot::first), count = get(slot, mslot::count);
    const i32 total = get(set, mset::track_count);
    if (count == 0) return 0;
    if (first < 0 || count < 0 || get(set, mset::tracks) == 0 || first > total || count > total - first) return 0;
    return count;
}

float entry_time(u32 set, i32 state) {
    const u32 slot = slot_of(set, state);
    return slot != 0 ? get(slot, mslot::entry_time) : 0.0f;
}
float exit_time(u32 set, i32 state) {
    const u32 slot = slot_of(set, state);
    return slot != 0 ? get(slot, mslot::exit_time) : 0.0f;
}

i32 initial_state(CpuContext& ctx, u32 index_ptr) { return (i32)gcall<entry::music_set_initial_state>(ctx, index_ptr); }

i32 transition_state(i32 from, i32 to) {
    if (from == 4) return to == 10 ? 6 : 5;
    if (from == 7) return to == 4 ? 8 : to == 10 ? 9 : 5;
    if (from == 10) return to == 4 ? 11 : to == 7 ? 12 : 5;
    return 5;
}
}  // namespace

// ---- The table -------------------------------------------------------------------------------------

GUEST_FUNCTION(music_set_table_init, 0x0890BA98) {
    const u32 table = ctx.a0();
    set(table, msettable::lock, 0);
    set(table, msettable::count, 0);
    set(table, msettable::records, 0u);
}

// a0 = table, a1 = count. v0 = the first of the new (cleared) records, or 0 for none.
GUEST_FUNCTION(music_set_table_alloc, 0x0890BAE4) {
    const u32 table = ctx.a0(), count = ctx.a1();
    gcall<entry::context_id_push>(ctx, CONTEXT_MUSIC);
    gcall<entry::music_set_array_delete>(ctx, msettable::records.at(table));
    gcall<entry::music_set_array_new>(ctx, msettable::records.at(table), count);
    set(table, msettable::count, (i32)count);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = get(table, msettable::records);
}

GUEST_FUNCTION(music_set_table_destroy, 0x0890BAA8) {
    const u32 table = ctx.a0();
    gcall<entry::context_id_push>(ctx, CONTEXT_MUSIC);
    gcall<entry::music_set_array_delete>(ctx, msettable::records.at(table));
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(music_set_table_clear, 0x0890BB44) {
    const u32 table = ctx.a0();
    gcall<entry::music_set_table_destroy>(ctx, table);
    set(table, msettable::count, 0);
    set(table, msettable::records, 0u);
}

// a0 = table, a1 = pointer to the index. v0 = the set, or 0 (locked table, index out of range).
GUEST_FUNCTION(music_set_table_get, 0x0890BCEC) {
    const u32 table = ctx.a0();
    const i32 index = (i32)rd32(ctx.a1());
    const bool ok = get(table, msettable::lock) == 0 && index >= 0 && index < get(table, msettable::count);
    ctx.v0() = ok ? get(table, msettable::records) + mset::size * (u32)index : 0u;
}

// a0 = out, a1 = table, a2 = id: *out = index of the first set with that id, or -1. v0 = out.
GUEST_FUNCTION(music_set_table_find, 0x0890BCA4) {
    const u32 out = ctx.a0(), table = ctx.a1(), id = ctx.a2();
    const i32 count = get(table, msettable::count);
    const u32 records = get(table, msettable::records);
    i32 found = NONE;
    for (i32 i = 0; i < count && found == NONE; ++i)
        if (get(records + mset::size * (u32)i, mset::id) == id) found = i;
    wr32(out, (u32)found);
    ctx.v0() = out;
}

// a0 = out, a1 = id.
GUEST_FUNCTION(music_set_find, 0x0890DA64) {
    ctx.v0() = gcall<entry::music_set_table_find>(ctx, ctx.a0(), u32{entry::music_set_table}, ctx.a1());
}

GUEST_FUNCTION(music_set_table_instance, 0x0890DA58) { ctx.v0() = entry::music_set_table; }

// a0 = the set: its tracks (each one's name), then its own name.
GUEST_FUNCTION(music_set_destroy, 0x0890D854) {
    const u32 set_rec = ctx.a0();
    gcall<entry::context_id_push>(ctx, CONTEXT_MUSIC);
    gcall<entry::music_track_array_delete>(ctx, mset::tracks.at(set_rec));
    gcall<entry::context_id_pop>(ctx);
    if (const u32 text = get(set_rec, mset::name_text); text != 0) gcall<entry::cxx_operator_delete_array>(ctx, text);
    set(set_rec, mset::name_text, 0u);
    set(set_rec, mset::name_word_a, 0u);
    set(set_rec, mset::name_word_b, 0u);
}

// The pre-picked next track points into the records: forgotten whenever they are replaced.
GUEST_FUNCTION(music_next_cache_reset, 0x0890D83C) {
    entry::music_next_track_index.set(NONE);
    entry::music_next_track.set(0);
}

// ---- Queries on a set ------------------------------------------------------------------------------

// a0 = pointer to the set index, a1 = state.
GUEST_FUNCTION(music_set_has_tracks, 0x0890D7D8) {
    const i32 state = (i32)ctx.a1();
    const u32 s = set_at(ctx, ctx.a0());
    ctx.v0() = s != 0 && usable_tracks(s, state) != 0 ? 1u : 0u;
}

// a0 = set, a1 = state.
GUEST_FUNCTION(music_set_state_has_tracks, 0x0890D8B0) {
    ctx.v0() = usable_tracks(ctx.a0(), (i32)ctx.a1()) != 0 ? 1u : 0u;
}

// a0 = pointer to the set index.
GUEST_FUNCTION(music_set_initial_state, 0x0890D508) {
    const u32 s = set_at(ctx, ctx.a0());
    ctx.v0() = s != 0 ? (u32)get(s, mset::initial_state) : (u32)DEFAULT_STATE;
}

// a0 = set, a1 = state. v0 = a random track of the state, or 0 (no tracks, or a track without a
// name). The generator advances only when the state has tracks.
GUEST_FUNCTION(music_set_pick_track, 0x0890D8C4) {
    const u32 s = ctx.a0();
    const i32 state = (i32)ctx.a1();
    const i32 n = usable_tracks(s, state);
    if (n == 0) return void(ctx.v0() = 0);
    const u32 r = game_rng_below(entry::rng_main, (u32)n);
    const u32 index = (u32)get(slot_of(s, state), mslot::first) + r;
    const u32 track = get(s, mset::tracks) + mtrack::size * index;
    const u32 text = get(track, mtrack::name_text);
    ctx.v0() = text != 0 && rd8(text) != 0 ? track : 0u;
}

// a0 = set, a1 = state: main states loop, unless the set picks again and the state has two or
// more tracks.
GUEST_FUNCTION(music_set_state_loops, 0x0890D9F0) {
    const u32 s = ctx.a0();
    const i32 state = (i32)ctx.a1();
    bool loops = false;
    if (is_main(state))
        loops = (get(s, mset::flags) & mset::F_PICK_AGAIN) == 0 || get(slot_of(s, state), mslot::count) < 2;
    ctx.v0() = loops ? 1u : 0u;
}

// a0 = pointer to the set index, a1 = state.
GUEST_FUNCTION(music_state_loops, 0x0890D554) {
    const u32 state = ctx.a1();
    const u32 s = set_at(ctx, ctx.a0());
    ctx.v0() = s != 0 ? gcall<entry::music_set_state_loops>(ctx, s, state) : 0u;
}

// a0 = set, a1 = state. f0 = the main state's period K / A × B, 0.0 without one.
GUEST_FUNCTION(music_state_period, 0x0890D950) {
    const u32 s = ctx.a0();
    const i32 state = (i32)ctx.a1();
    u32 at = 0;
    if (state == 4) at = 20;
    else if (state == 7) at = 28;
    else if (state == 10) at = 36;
    float period = 0.0f;
    if (at != 0) {
        const float a = rdf(s + at), b = rdf(s + at + 4);
        if (a != 0.0f) period = entry::music_period_scale.get() / a * b;
    }
    ctx.setf(0, period);
}

// ---- States ----------------------------------------------------------------------------------------

// a0 = state; a1 = second argument (its second entry hands it back).
GUEST_REGION(music_state_is_main, 0x0890D394, 0x0890D3BC) {
    using L = music_state_is_main_label;
    switch (GUEST_LABEL(music_state_is_main)) {
    case L::at_0890D394: ctx.v0() = is_main((i32)ctx.a0()) ? 1u : 0u; break;
    case L::at_0890D3BC: ctx.v0() = ctx.a1(); break;
    }
}

GUEST_FUNCTION(music_state_is_ending, 0x0890D3CC) { ctx.v0() = ctx.a0() - 1u < 3u ? 1u : 0u; }

// a0 = state (its second entry hands a0 back).
GUEST_REGION(music_state_is_transition, 0x0890D3D8, 0x0890D420) {
    using L = music_state_is_transition_label;
    switch (GUEST_LABEL(music_state_is_transition)) {
    case L::at_0890D3D8: {
        const i32 s = (i32)ctx.a0();
        ctx.v0() = s == 5 || s == 6 || s == 8 || s == 9 || s == 11 || s == 12 ? 1u : 0u;
        break;
    }
    case L::at_0890D420: ctx.v0() = ctx.a0(); break;
    }
}

// a0 = from main state, a1 = to main state.
GUEST_REGION(music_transition_state, 0x0890D494, 0x0890D4B4, 0x0890D4E0) {
    using L = music_transition_state_label;
    switch (const L at = GUEST_LABEL(music_transition_state)) {
    case L::at_0890D494: ctx.v0() = (u32)transition_state((i32)ctx.a0(), (i32)ctx.a1()); break;
    case L::at_0890D4B4: break;  // the result is already in v0
    case L::at_0890D4E0:         // the to state is in a register nothing names
        label_fatal(ctx, at);
    }
}

// The cases of the ending table that lie after the ending routine: two give their ending; the
// third needs the set, which only the ending routine holds.
GUEST_REGION(music_state_ending_cases, 0x0890D474, 0x0890D47C, 0x0890D484) {
    using L = music_state_ending_cases_label;
    switch (const L at = GUEST_LABEL(music_state_ending_cases)) {
    case L::at_0890D474: ctx.v0() = 1; break;
    case L::at_0890D47C: ctx.v0() = 3; break;
    case L::at_0890D484: label_fatal(ctx, at);
    }
}

// a0 = pointer to the set index, a1 = state. v0 = the ending state that follows.
GUEST_REGION(music_state_ending, 0x0890D430, 0x0890D464) {
    using L = music_state_ending_label;
    switch (GUEST_LABEL(music_state_ending)) {
    case L::at_0890D464: ctx.v0() = 2; return;  // the case that ends in state 2
    case L::at_0890D430: break;
    }
    const u32 index_ptr = ctx.a0();
    i32 state = (i32)ctx.a1();
    if (state == 0) state = initial_state(ctx, index_ptr);
    for (i32 round = 0; round < ENDING_ROUNDS; ++round) {
        if ((u32)state > 12u) return void(ctx.v0() = 1);
        const u32 target = rd32(entry::music_state_ending_table + 4u * (u32)state);
        if (target == (u32)L::at_0890D464) return void(ctx.v0() = 2);
        if (target == (u32)music_state_ending_cases_label::at_0890D474) return void(ctx.v0() = 1);
        if (target == (u32)music_state_ending_cases_label::at_0890D47C) return void(ctx.v0() = 3);
        if (target != (u32)music_state_ending_cases_label::at_0890D484) {
            ctx.v0() = gcall_addr(ctx, target, index_ptr, (u32)state);
            return;
        }
        state = initial_state(ctx, index_ptr);
    }
    log_printf("music: the ending table keeps sending state %d back to the initial state; ending 1", state);
    ctx.v0() = 1;
}

// a0 = pointer to the from-set index, a1 = from state, a2 = pointer to the to-set index, a3 = to
// state, t0 = byte: switch on the period. f0 = seconds of the slot time that governs the change.
GUEST_FUNCTION(music_transition_time, 0x0890D5B8) {
    const u32 from_ptr = ctx.a0(), to_ptr = ctx.a2();
    const i32 from = (i32)ctx.a1(), to = (i32)ctx.a3();
    const bool flag = (ctx.t0() & 0xFFu) != 0;
    const u32 a = (i32)rd32(from_ptr) < 0 ? 0u : set_at(ctx, from_ptr);
    const u32 b = (i32)rd32(to_ptr) < 0 ? 0u : set_at(ctx, to_ptr);
    float t = 0.0f;
    if (a == 0 && b == 0) {
        t = 0.0f;
    } else if (a == b) {
        if (is_main(from) && is_main(to)) t = entry_time(a, from != to ? transition_state(from, to) : from);
        else if (is_main(from) || flag) t = entry_time(a, to);
        else t = exit_time(a, from);
    } else if (a == 0) {
        t = entry_time(b, 0);
    } else if (b == 0 || !flag) {
        t = exit_time(a, (i32)gcall<entry::music_state_ending>(ctx, from_ptr, (u32)from));
    } else {
        t = entry_time(b, 0);
    }
    ctx.setf(0, t);
}

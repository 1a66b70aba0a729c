// The music director: the requests that plan its cue queue (play a set, go to a main state,
// finish, resume, and the music events that carry them), the start of the next cue with its
// fade and the pre-pick of the one after, the per-frame step that decides when the next cue
// starts, the nested pause shared by the game's pausers, and the director's start, shutdown
// and reset.
#include "game/engine/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 NONE = -1;
constexpr u32 CONTEXT_MUSIC = 9;
constexpr i32 LAST_STATE = 12;
constexpr u16 EVENT_PLAY = 0x81, EVENT_STATE = 0x82, EVENT_RESUME = 0x83;

namespace mevent {
constexpr Field<u16, 16> code;
constexpr Field<u32, 24> payload;
constexpr u32 size = 28;
static_assert(fields_fit(size, code, payload));
}  // namespace mevent
// The play event's payload: the sound event's id (0 stops the streams) and whether it starts now.
namespace play_payload {
constexpr Field<u32, 0> id;
constexpr Field<u8, 4> immediate;
}  // namespace play_payload


bool is_main(i32 s) { return s == 4 || s == 7 || s == 10; }
bool is_ending(i32 s) { return s >= 1 && s <= 3; }
bool is_transition(i32 s) { return s == 5 || s == 6 || s == 8 || s == 9 || s == 11 || s == 12; }

u32 ring_slot(i32 k) { return entry::music_cue_ring + mcue::size * (u32)guest_rem_i32(k, mcue::RING); }
u32 queued(i32 k) { return ring_slot(entry::music_queue_head.get() + k); }
i32 queue_count() { return entry::music_queue_count.get(); }

// Cue i of the plan: -1 is the current cue, 0 .. count - 1 the queued ones. The current cue's
// set index is handed on as the address of its global.
u32 cue_set_ptr(i32 i) { return i < 0 ? entry::music_current_set.addr : mcue::set_index.at(queued(i)); }
i32 cue_set(i32 i) { return (i32)rd32(cue_set_ptr(i)); }
i32 cue_state(i32 i) { return i < 0 ? entry::music_current_state.get() : get(queued(i), mcue::state); }
i32 last_cue() { return queue_count() - 1; }

void truncate(CpuContext& ctx, i32 n) { gcall<entry::sound_streams_reset>(ctx, (u32)n); }

// Appends {set_index, state, flag}: the queue reads the set index through a pointer.
void append(CpuContext& ctx, i32 set_index, i32 state, u32 flag) {
    GuestFrame word(ctx, 4);
    wr32(word.at(0), (u32)set_index);
    gcall<entry::music_queue_push_back>(ctx, word.at(0), (u32)state, flag);
}

u32 set_at(CpuContext& ctx, u32 index_ptr) {
    return (i32)rd32(index_ptr) < 0 ? 0u : gcall<entry::music_set_table_get>(ctx, entry::music_set_table, index_ptr);
}
i32 initial_state(CpuContext& ctx, u32 index_ptr) { return (i32)gcall<entry::music_set_initial_state>(ctx, index_ptr); }
bool has_tracks(CpuContext& ctx, u32 index_ptr, i32 state) {
    return gcall<entry::music_set_has_tracks>(ctx, index_ptr, (u32)state) != 0;
}

void forget_current() {
    entry::music_current_state.set(NONE);
    entry::music_track_hash.set(0);
    entry::music_current_set.set(NONE);
}

float remaining(CpuContext& ctx) {
    const float length = gcall_f<entry::music_deck_length>(ctx);
    return length - gcall_f<entry::music_deck_position>(ctx);
}

// The exit time of slot `state` of a set; a state outside the thirteen has none.
float exit_time(u32 set_rec, i32 state) {
    if (state < 0 || state > LAST_STATE) return 0.0f;
    return get(set_rec + mset::slots + mslot::size * (u32)state, mslot::exit_time);
}

void initial_values() {
    entry::music_switch_point.set(entry::music_switch_point_init.get());
    entry::music_requested_set.set(NONE);
    entry::music_queue_head.set(0);
    entry::music_queue_count.set(0);
    entry::music_main_time.set(0.0f);
    entry::music_current_state.set(NONE);
    entry::music_pause_count.set(0);
    entry::music_decks_paused.set(0);
}
}  // namespace

// The first boundary of the period at or after `pos` (the tolerance decides whether a boundary
// just behind the position still counts).
float music_period_boundary(float pos, float period, float tolerance) {
    const i32 n = f32_to_i32(pos / period);
    float b = period * i32_to_f32(n);
    if (tolerance + b < pos) b = b + period;
    return b;
}

// ---- Requests --------------------------------------------------------------------------------------

// a0 = pointer to the set index, a1 = immediate byte.
GUEST_REGION(music_play_set, 0x0890C5E8, 0x0890C6C4, 0x0890C77C, 0x0890C7F8, 0x0890C7FC, 0x0890C800, 0x0890C818, 0x0890C820, 0x0890C830) {
    using L = music_play_set_label;
    switch (const L at = GUEST_LABEL(music_play_set)) {
    case L::at_0890C5E8: break;
    case L::at_0890C6C4:  // the epilogue, the later steps and the cases of the next-state table:
    case L::at_0890C77C:  // which registers carry the set and the state there is not described
    case L::at_0890C7F8:
    case L::at_0890C7FC:
    case L::at_0890C800:
    case L::at_0890C818:
    case L::at_0890C820:
    case L::at_0890C830:
        return label_fatal(ctx, at);
    }
    const u32 ptr = ctx.a0(), immediate = ctx.a1() & 0xFFu;
    const i32 x = (i32)rd32(ptr);
    entry::music_requested_set.set(x);
    if (x == entry::music_current_set.get() && !is_ending(entry::music_current_state.get())) {
        // The same set goes on: keep its own planned cues up to the first ending or other set.
        const i32 n = queue_count();
        for (i32 k = 0; k < n; ++k) {
            if (is_ending(cue_state(k)) || cue_set(k) != x) {
                truncate(ctx, k);
                break;
            }
        }
        const i32 s = cue_state(last_cue());
        if (!is_main(s)) {
            i32 next = 0;
            if ((u32)s > (u32)LAST_STATE) {
                next = initial_state(ctx, ptr);
            } else {
                const u32 target = rd32(entry::music_play_set_table + 4u * (u32)s);
                if (target == (u32)L::at_0890C7F8) next = 4;
                else if (target == (u32)L::at_0890C818) next = 10;
                else if (target == (u32)L::at_0890C830) next = 7;
                else if (target == (u32)L::at_0890C820) next = initial_state(ctx, ptr);
                else next = (i32)gcall_addr(ctx, target, ptr, (u32)s);
            }
            append(ctx, x, next, 0u);
        }
        entry::music_main_time.set(0.0f);
        return;
    }
    for (i32 k = 0; k < queue_count(); ++k)
        if (cue_set(k) == x) return;  // already on its way
    gcall<entry::sound_streams_stop>(ctx, immediate);
    append(ctx, x, 0, 0u);
    GuestFrame word(ctx, 4);
    wr32(word.at(0), (u32)x);
    append(ctx, x, initial_state(ctx, word.at(0)), 0u);
}

// a0 = set id, a1 = immediate byte.
GUEST_REGION(sound_event_play, 0x0890C598, 0x0890C5CC) {
    using L = sound_event_play_label;
    switch (const L at = GUEST_LABEL(sound_event_play)) {
    case L::at_0890C598: {
        const u32 id = ctx.a0(), immediate = ctx.a1() & 0xFFu;
        GuestFrame out(ctx, 4);
        gcall<entry::music_set_find>(ctx, out.at(0), id);
        if ((i32)rd32(out.at(0)) >= 0) gcall<entry::music_play_set>(ctx, out.at(0), immediate);
        break;
    }
    case L::at_0890C5CC:  // the epilogue: what it restores is not described
        label_fatal(ctx, at);
    }
}

GUEST_REGION(music_resume_last, 0x0890C848, 0x0890C874) {
    using L = music_resume_last_label;
    switch (const L at = GUEST_LABEL(music_resume_last)) {
    case L::at_0890C848:
        if (entry::music_current_set.get() < 0 && entry::music_requested_set.get() >= 0)
            gcall<entry::music_play_set>(ctx, entry::music_requested_set.addr, 0u);
        break;
    case L::at_0890C874:  // the epilogue
        label_fatal(ctx, at);
    }
}

// a0 = main state 4, 7 or 10.
GUEST_REGION(music_request_state, 0x0890CAE0, 0x0890CB30, 0x0890CBB8, 0x0890CC10, 0x0890CCBC, 0x0890CCF4, 0x0890CD00, 0x0890CDC4, 0x0890CDCC, 0x0890CDD4) {
    using L = music_request_state_label;
    switch (const L at = GUEST_LABEL(music_request_state)) {
    case L::at_0890CAE0: break;
    case L::at_0890CB30:  // the epilogue, the steps and the cases of the main-state table: what the
    case L::at_0890CBB8:  // registers carry there is not described
    case L::at_0890CC10:
    case L::at_0890CCBC:
    case L::at_0890CCF4:
    case L::at_0890CD00:
    case L::at_0890CDC4:
    case L::at_0890CDCC:
    case L::at_0890CDD4:
        return label_fatal(ctx, at);
    }
    const i32 r = (i32)ctx.a0();
    if (!is_main(r)) return;
    entry::music_main_time.set(0.0f);
    const i32 last = last_cue();
    const i32 set_l = cue_set(last), s = cue_state(last);
    if (is_ending(s) || s == NONE) return;
    const u32 set_rec = set_at(ctx, cue_set_ptr(last));
    if (set_rec == 0) return;
    i32 goal = 0;
    if (gcall<entry::music_set_state_has_tracks>(ctx, set_rec, (u32)r) != 0) goal = r;
    else if (r != 7 && gcall<entry::music_set_state_has_tracks>(ctx, set_rec, 7u) != 0) goal = 7;
    else return;
    i32 reached = NONE;  // the main state the plan has reached so far
    const i32 n = queue_count();
    for (i32 i = -1; i < n; ++i) {
        if (cue_set(i) != set_l) continue;
        const i32 st = cue_state(i);
        if (st >= 0 && st <= LAST_STATE) {
            const u32 target = rd32(entry::music_request_state_table + 4u * (u32)st);
            if (target == (u32)L::at_0890CDC4) reached = 10;
            else if (target == (u32)L::at_0890CDCC) reached = 4;
            else if (target == (u32)L::at_0890CDD4) reached = 7;
            else if (target == (u32)L::at_0890CCF4) reached = initial_state(ctx, cue_set_ptr(i));
            else if (target != (u32)L::at_0890CD00) reached = (i32)gcall_addr(ctx, target, cue_set_ptr(i), (u32)st);
        }
        if (reached == NONE) continue;
        if (st == goal) return truncate(ctx, i + 1);
        const u32 flag = is_main(st) && set_at(ctx, cue_set_ptr(i)) != 0 ? 1u : 0u;
        truncate(ctx, i + 1);
        if (reached != goal) {
            append(ctx, set_l, (i32)gcall<entry::music_transition_state>(ctx, (u32)reached, (u32)goal), flag);
            append(ctx, set_l, goal, 0u);
        } else {
            append(ctx, set_l, goal, flag);
        }
        return;
    }
}

// a0 = immediate byte: 0 plans the music's ending, set stops the decks at once.
GUEST_REGION(sound_streams_stop, 0x0890C88C, 0x0890C958, 0x0890C988, 0x0890CA1C, 0x0890CA6C) {
    using L = sound_streams_stop_label;
    switch (const L at = GUEST_LABEL(sound_streams_stop)) {
    case L::at_0890C88C: break;
    case L::at_0890C958:  // later steps: the cue index and state live in registers nothing names
    case L::at_0890C988:
    case L::at_0890CA1C:
    case L::at_0890CA6C:
        return label_fatal(ctx, at);
    }
    const bool immediate = (ctx.a0() & 0xFFu) != 0;
    if (entry::music_current_set.get() < 0) return truncate(ctx, 0);
    if (!immediate) {
        const i32 n = queue_count();
        for (i32 i = -1; i < n; ++i) {
            const i32 s = cue_state(i), set_i = cue_set(i);
            const u32 ptr = cue_set_ptr(i);
            if (is_main(s)) {
                const i32 ending = (i32)gcall<entry::music_state_ending>(ctx, ptr, (u32)s);
                truncate(ctx, i + 1);
                append(ctx, set_i, ending, 1u);
                return;
            }
            u32 flag = 0;
            if (s == 0) flag = has_tracks(ctx, ptr, initial_state(ctx, ptr)) ? 0u : 1u;
            else if (!is_transition(s)) return truncate(ctx, i + 1);
            const i32 ending = (i32)gcall<entry::music_state_ending>(ctx, ptr, (u32)s);
            GuestFrame target(ctx, 4);
            wr32(target.at(0), has_tracks(ctx, ptr, ending) ? (u32)set_i : (u32)NONE);
            if (i >= 0 || gcall<entry::music_can_start_now>(ctx, target.at(0), (u32)ending, flag) != 0) {
                truncate(ctx, i + 1);
                append(ctx, set_i, ending, flag);
                return;
            }
        }
    }
    truncate(ctx, 0);
    if (!immediate) return void(gcall<entry::music_start_next>(ctx));
    gcall<entry::stream_stop_fade>(ctx, 0.0f);
    forget_current();
}

// a0 = event record.
GUEST_REGION(music_event, 0x0890C0F4, 0x0890C124) {
    using L = music_event_label;
    switch (const L at = GUEST_LABEL(music_event)) {
    case L::at_0890C0F4: {
        const u32 ev = ctx.a0();
        const u16 code = get(ev, mevent::code);
        const u32 payload = get(ev, mevent::payload);
        if (code == EVENT_PLAY) {
            const u32 id = get(payload, play_payload::id), immediate = get(payload, play_payload::immediate) != 0 ? 1u : 0u;
            if (id == 0) gcall<entry::sound_streams_stop>(ctx, immediate);
            else gcall<entry::sound_event_play>(ctx, id, immediate);
        } else if (code == EVENT_STATE) {
            gcall<entry::music_request_state>(ctx, (u32)rd8(payload));
        } else if (code == EVENT_RESUME) {
            gcall<entry::music_resume_last>(ctx);
        }
        break;
    }
    case L::at_0890C124:  // the epilogue
        label_fatal(ctx, at);
    }
}

// ---- Playback and the per-frame step ---------------------------------------------------------------

// a0 = pointer to a set index, a1 = state, a2 = flag byte: whether the change can still fit in
// what is left of the current track.
GUEST_REGION(music_can_start_now, 0x0890D714, 0x0890D750) {
    using L = music_can_start_now_label;
    switch (const L at = GUEST_LABEL(music_can_start_now)) {
    case L::at_0890D714: {
        const u32 ptr = ctx.a0(), state = ctx.a1(), flag = ctx.a2() & 0xFFu;
        if (gcall<entry::music_deck_track_hash>(ctx) == 0 || gcall<entry::music_deck_is_looping>(ctx) != 0)
            return void(ctx.v0() = 1);
        const float t = gcall_f<entry::music_transition_time>(ctx, entry::music_current_set.addr,
                                                              (u32)entry::music_current_state.get(), ptr, state, flag);
        ctx.v0() = t > remaining(ctx) ? 0u : 1u;
        break;
    }
    case L::at_0890D750:  // the epilogue: the result is not described as being in v0 there
        label_fatal(ctx, at);
    }
}

GUEST_REGION(music_start_next, 0x0890CE30, 0x0890CF28, 0x0890CFA4, 0x0890D008, 0x0890D08C) {
    using L = music_start_next_label;
    switch (const L at = GUEST_LABEL(music_start_next)) {
    case L::at_0890CE30: break;
    case L::at_0890CF28:  // the steps: the popped cue, the track and its name sit in registers
    case L::at_0890CFA4:  // nothing names
    case L::at_0890D008:
    case L::at_0890D08C:
        return label_fatal(ctx, at);
    }
    const u32 flag = queue_count() == 0 ? 1u : (u32)get(queued(0), mcue::on_period);
    GuestFrame cue(ctx, mcue::size);
    const u32 q = cue.at(0);
    u32 track = 0, set_rec = 0;
    float fade = 0.0f;
    while (queue_count() > 0) {
        const u32 head = queued(0);
        set(q, mcue::set_index, get(head, mcue::set_index));
        set(q, mcue::state, get(head, mcue::state));
        entry::music_queue_head.set(guest_rem_i32(entry::music_queue_head.get() + 1, mcue::RING));
        entry::music_queue_count.set(queue_count() - 1);
        set_rec = set_at(ctx, mcue::set_index.at(q));
        if (set_rec == 0) continue;
        const i32 state = get(q, mcue::state);
        // The pre-picked track serves the cue when it was picked for the cue's state; the set it
        // came from is not compared, so a re-planned queue may start another set's cue with it.
        const u32 picked = entry::music_next_track.get();
        track = picked != 0 && entry::music_next_track_index.get() == state
                    ? picked
                    : gcall<entry::music_set_pick_track>(ctx, set_rec, (u32)state);
        if (track == 0) continue;
        fade = gcall_f<entry::music_transition_time>(ctx, entry::music_current_set.addr,
                                                     (u32)entry::music_current_state.get(), q, (u32)state, flag);
        if (gcall<entry::music_deck_track_hash>(ctx) != 0 && gcall<entry::music_deck_is_looping>(ctx) == 0) {
            const float left = remaining(ctx);
            if (left < fade) fade = left;
            if (fade < 0.0f) fade = 0.0f;
        }
        break;
    }
    if (track == 0) {
        GuestFrame none(ctx, 4);
        wr32(none.at(0), (u32)NONE);
        fade = gcall_f<entry::music_transition_time>(ctx, entry::music_current_set.addr,
                                                     (u32)entry::music_current_state.get(), none.at(0), (u32)NONE, flag);
        gcall<entry::stream_stop_fade>(ctx, fade);
        entry::music_switch_point.set(entry::music_switch_point_start.get());
        forget_current();
        entry::music_main_time.set(0.0f);
        return;
    }
    if (const u32 name = get(track, mtrack::name_text); name != 0) {
        entry::music_current_state.set(get(q, mcue::state));
        entry::music_current_set.set(get(q, mcue::set_index));
        entry::music_switch_point.set(entry::music_switch_point_start.get());
        entry::music_track_hash.set(gcall<entry::hash_path>(ctx, name));
        const float volume = get(track, mtrack::volume) * get(set_rec, mset::volume);
        const i32 state = entry::music_current_state.get();
        const u32 looping = gcall<entry::music_state_loops>(ctx, entry::music_current_set.addr, (u32)state) != 0 ? 1u : 0u;
        gcall<entry::music_play_track>(ctx, name, looping, volume, fade);
        // A main state that does not loop picks another of its tracks when this one ends.
        if (is_main(state) && looping == 0 && queue_count() == 0) append(ctx, entry::music_current_set.get(), state, 0u);
    }
    gcall<entry::music_preload_release>(ctx);
    entry::music_next_track_index.set(NONE);
    entry::music_next_track.set(0);
    if (queue_count() == 0) return;
    const u32 next = queued(0);
    const i32 next_state = get(next, mcue::state);
    entry::music_next_track_index.set(next_state);
    const u32 next_set = set_at(ctx, mcue::set_index.at(next));
    const u32 picked = next_set != 0 ? gcall<entry::music_set_pick_track>(ctx, next_set, (u32)next_state) : 0u;
    entry::music_next_track.set(picked);
    if (picked != 0) gcall<entry::music_preload>(ctx, get(picked, mtrack::name_text));
}

GUEST_REGION(music_update, 0x0890C190, 0x0890C1D0, 0x0890C1D4, 0x0890C2B4, 0x0890C358, 0x0890C484, 0x0890C530, 0x0890C578) {
    using L = music_update_label;
    switch (const L at = GUEST_LABEL(music_update)) {
    case L::at_0890C190: break;
    case L::at_0890C1D0:  // the steps: the set, the position and the track's hash live in registers
    case L::at_0890C1D4:  // nothing names
    case L::at_0890C2B4:
    case L::at_0890C358:
    case L::at_0890C484:
    case L::at_0890C530:
    case L::at_0890C578:
        return label_fatal(ctx, at);
    }
    if (entry::music_pause_count.get() != 0) return;
    const u32 h = gcall<entry::music_deck_track_hash>(ctx);
    if (h != 0 && entry::music_track_hash.get() != 0 && h != entry::music_track_hash.get()) {
        // The deck plays something the director did not start: let go of the plan.
        forget_current();
        return truncate(ctx, 0);
    }
    const u32 set_rec = set_at(ctx, entry::music_current_set.addr);
    if (queue_count() > 0) {
        if (h == 0 || set_rec == 0) {
            gcall<entry::music_start_next>(ctx);
        } else if (gcall<entry::music_deck_is_fading>(ctx) == 0) {
            const float pos = gcall_f<entry::music_deck_position>(ctx);
            if (entry::music_switch_point.get() < 0.0f) {
                GuestFrame target(ctx, 4);
                const u32 d = gcall<entry::music_queue_first_playable>(ctx);
                wr32(target.at(0), d != 0 ? (u32)get(d, mcue::set_index) : (u32)NONE);
                const i32 target_state = d != 0 ? get(d, mcue::state) : NONE;
                const u32 f = get(queued(0), mcue::on_period);
                const i32 state = entry::music_current_state.get();
                const float t = gcall_f<entry::music_transition_time>(ctx, entry::music_current_set.addr, (u32)state,
                                                                      target.at(0), (u32)target_state, f);
                if (f == 0) {
                    const float len = gcall_f<entry::music_deck_length>(ctx);
                    if (len > 0.0f) entry::music_switch_point.set(len - t);
                } else {
                    const float p = gcall_f<entry::music_state_period>(ctx, set_rec, (u32)state);
                    if (p == 0.0f) {
                        entry::music_switch_point.set(pos);
                    } else {
                        float b = music_period_boundary(pos, p, entry::music_period_tolerance.get());
                        if (gcall<entry::music_deck_is_looping>(ctx) == 0) {
                            const float len = gcall_f<entry::music_deck_length>(ctx);
                            if (len > 0.0f && len - t < b) b = len - t;
                        }
                        entry::music_switch_point.set(b);
                    }
                }
                entry::music_last_position.set(pos);
            }
            const float at_point = entry::music_switch_point.get();
            if (!(at_point < 0.0f) && (pos >= at_point || entry::music_last_position.get() > pos))
                gcall<entry::music_start_next>(ctx);
            entry::music_last_position.set(pos);
        }
    } else {
        if (set_rec == 0) return entry::music_main_time.set(0.0f);
        if (gcall<entry::music_deck_is_fading>(ctx) == 0 && gcall<entry::music_deck_is_looping>(ctx) == 0) {
            if (h != 0) {
                const float rem = remaining(ctx);
                const i32 ending = (i32)gcall<entry::music_state_ending>(ctx, entry::music_current_set.addr,
                                                                         (u32)entry::music_current_state.get());
                if (exit_time(set_rec, ending) >= rem) {
                    gcall<entry::stream_stop_fade>(ctx, rem);  // fades out over what is left
                    forget_current();
                }
            } else {
                forget_current();  // the track has ended
            }
        }
    }
    // The time spent in main states, against the set's limit.
    if (set_rec != 0 && is_main(entry::music_current_state.get())) {
        entry::music_main_time.set(entry::music_main_time.get() + entry::game_delta.get());
        const float limit = get(set_rec, mset::time_limit);
        if (limit != 0.0f && entry::music_main_time.get() > limit) {
            gcall<entry::sound_streams_stop>(ctx, 0u);
            entry::music_main_time.set(0.0f);
        }
    } else {
        entry::music_main_time.set(0.0f);
    }
}

// ---- Pause nesting and lifecycle -------------------------------------------------------------------

// a0 = byte handed to the decks' pause.
GUEST_REGION(sound_pause_hold, 0x0890BE28, 0x0890BE44) {
    using L = sound_pause_hold_label;
    switch (GUEST_LABEL(sound_pause_hold)) {
    case L::at_0890BE28:
        if (entry::music_pause_count.get() == 0) {
            gcall<entry::music_decks_pause>(ctx, ctx.a0() & 0xFFu);
            entry::music_decks_paused.set(1);
        }
        entry::music_pause_count.set(entry::music_pause_count.get() + 1);
        break;
    case L::at_0890BE44:  // the increment, which reads nothing but the count
        entry::music_pause_count.set(entry::music_pause_count.get() + 1);
        break;
    }
}

// a0 = immediate byte: a pause level taken by stopping the current track.
GUEST_REGION(music_stop_and_pause, 0x0890BE78, 0x0890BEA0, 0x0890BEB4) {
    using L = music_stop_and_pause_label;
    switch (const L at = GUEST_LABEL(music_stop_and_pause)) {
    case L::at_0890BE78: {
        const bool immediate = (ctx.a0() & 0xFFu) != 0;
        const bool paused = entry::music_decks_paused.get() != 0;
        if (paused) gcall<entry::music_decks_resume>(ctx, 0u);
        const float fade = !immediate && !paused ? entry::music_stop_pause_fade.get() : 0.0f;
        gcall<entry::stream_stop_fade>(ctx, fade);
        entry::music_decks_paused.set(0);
        entry::music_pause_count.set(entry::music_pause_count.get() + 1);
        break;
    }
    case L::at_0890BEA0:  // later steps: the fade and the flag sit in registers nothing names
    case L::at_0890BEB4:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(sound_pause_release, 0x0890BEFC, 0x0890BFD4, 0x0890C000, 0x0890C008, 0x0890C00C, 0x0890C024) {
    using L = sound_pause_release_label;
    switch (const L at = GUEST_LABEL(sound_pause_release)) {
    case L::at_0890BEFC: break;
    case L::at_0890BFD4:  // the steps of the re-plan: the cue index lives in a register nothing names
    case L::at_0890C000:
    case L::at_0890C008:
    case L::at_0890C00C:
    case L::at_0890C024:
        return label_fatal(ctx, at);
    }
    entry::music_pause_count.set(entry::music_pause_count.get() - 1);
    if (entry::music_pause_count.get() == 0) {
        if (entry::music_decks_paused.get() != 0) {
            gcall<entry::music_decks_resume>(ctx, 0u);
            entry::music_decks_paused.set(0);
        } else {
            // The music was stopped: start again from the first cue that can play a main state
            // or an intro.
            const i32 n = queue_count();
            i32 found = n;
            for (i32 i = -1; i < n; ++i) {
                const i32 s = cue_state(i);
                if ((is_main(s) || s == 0) && has_tracks(ctx, cue_set_ptr(i), s)) {
                    found = i;
                    break;
                }
            }
            if (found < 0) {
                gcall<entry::music_queue_push_front>(ctx, entry::music_current_set.addr, (u32)cue_state(-1), 1u);
            } else if (found == n) {
                truncate(ctx, 0);
            } else if (found > 0) {
                entry::music_queue_head.set(guest_rem_i32(entry::music_queue_head.get() + found, mcue::RING));
                entry::music_queue_count.set(n - found);
            }
            entry::music_current_state.set(NONE);
            entry::music_current_set.set(NONE);
            gcall<entry::music_start_next>(ctx);
            entry::music_decks_paused.set(0);
        }
    }
    if (entry::music_pause_count.get() < 0) entry::music_pause_count.set(0);
}

GUEST_FUNCTION(music_init, 0x0890BD2C) { initial_values(); }

GUEST_FUNCTION(music_shutdown, 0x0890BD7C) {
    gcall<entry::sound_streams_stop>(ctx, 1u);
    gcall<entry::context_id_push>(ctx, CONTEXT_MUSIC);
    gcall<entry::music_set_table_clear>(ctx, u32{entry::music_set_table});
    gcall<entry::context_id_pop>(ctx);
    entry::music_pause_count.set(0);
    entry::music_current_set.set(NONE);
    entry::music_track_hash.set(0);
    gcall<entry::music_preload_release>(ctx);
    entry::music_next_track_index.set(NONE);
    entry::music_next_track.set(0);
}

GUEST_REGION(sound_pause_reset, 0x0890BDDC, 0x0890BDF8) {
    using L = sound_pause_reset_label;
    switch (GUEST_LABEL(sound_pause_reset)) {
    case L::at_0890BDDC:
        if (entry::music_decks_paused.get() != 0) {
            gcall<entry::music_decks_resume>(ctx, 0u);
            entry::music_decks_paused.set(0);
        }
        gcall<entry::music_shutdown>(ctx);
        initial_values();
        break;
    case L::at_0890BDF8:  // after the resume: the shutdown and the initial values (they clear the flag)
        gcall<entry::music_shutdown>(ctx);
        initial_values();
        break;
    }
}

GUEST_FUNCTION(music_nop, 0x0890C188) {}

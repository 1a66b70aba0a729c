// The match music of a local player: while the round runs the two teams' scores against the
// score limit give one of seven moods, a new mood is held for a while, and the mood's track is
// asked for every frame (a request for the piece already playing or queued changes nothing in
// the music player); once the round is over the slot's team hears its victory or defeat track, once.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sound/music/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace lpc;
constexpr i32 ROUND_OVER = 4;
constexpr i32 GAME_TYPE_NO_REPLICA_MOOD = 4, GAME_TYPE_NO_MUSIC = 5;
constexpr u32 MOODS = 7, MOOD_REPLICA = 6;
constexpr u32 TRACK_WON = 0x1AF5AA12u, TRACK_LOST = 0x002FD71Eu;
constexpr u32 NONE = 0;  // no request

// The two track sets by mood; mood 6 depends on the slot's side (set A) or team code (set B).
constexpr u32 SET_A[MOOD_REPLICA] = {0x25DC810Cu, 0x24DB2FB8u, 0x254C601Fu, 0x24DB2D60u, 0x254C5DC7u, 0x32C4E113u};
constexpr u32 SET_B[MOOD_REPLICA] = {0xA9B12BE5u, 0xA99C3B89u, 0xA8CAAC76u, 0xA99C3931u, 0xA8CAAA1Eu, 0xECB2F71Au};
constexpr u32 SET_A_BY_SIDE[2] = {0x24DB2E3Bu, 0x254C5EA2u};
constexpr u32 SET_B_BY_TEAM[2] = {0xA99C3A0Cu, 0xA8CAAAF9u};

u32 mood_from_scores(CpuContext& ctx) {
    const u32 s0 = gcall<entry::side_score_get>(ctx, 0u), s1 = gcall<entry::side_score_get>(ctx, 1u);
    const u32 limit = gcall<entry::player_slot_get_fwd>(ctx);
    float a = entry::music_even_fraction.get(), b = a;
    if (limit != 0) {
        const float n = u32_to_f32(limit);
        a = u32_to_f32(s0) / n;
        b = u32_to_f32(s1) / n;
    }
    const float low = entry::music_low.get(), lead = entry::music_lead.get(), d = a - b;
    if (a < low && b < low) return 0;
    if (entry::music_close_low.get() < d && d < entry::music_close_high.get()) return 5;
    if (b < a) return a < lead ? 1u : 3u;
    return b < lead ? 2u : 4u;
}

// The track of `mood` for the mode word's set, or NONE. Which set goes with which mode word is
// not known from the image here: set A is taken for mode word 0 and set B for mode word 1.
u32 track(CpuContext& ctx, u32 c, i32 mode, u32 mood) {
    if (mood >= MOODS) return NONE;
    if (mode == 0) {
        if (mood < MOOD_REPLICA) return SET_A[mood];
        const u32 side = gcall<entry::team_to_side>(ctx, get(c, team));
        return side < 2 ? SET_A_BY_SIDE[side] : NONE;
    }
    if (mood < MOOD_REPLICA) return SET_B[mood];
    const u32 t = get(c, team);
    return t < 2 ? SET_B_BY_TEAM[t] : NONE;
}

void step(CpuContext& ctx, u32 c) {
    if (entry::session_state.get() == ROUND_OVER) {
        if (entry::round_end_music_sent.get() != 0) return;
        gcall<entry::sound_pause_release>(ctx);
        gcall<entry::sound_event_play>(ctx, entry::round_winner.get() == get(c, team) ? TRACK_WON : TRACK_LOST, 1u);
        entry::round_end_music_sent.set(1);
        return;
    }
    entry::round_end_music_sent.set(0);
    const i32 game_type = entry::game_type.get();
    if (game_type == GAME_TYPE_NO_MUSIC) return;
    const u32 before = get(c, mood);
    float hold = get(c, mood_hold);
    u32 now = before;
    if (game_type != GAME_TYPE_NO_REPLICA_MOOD && gcall<entry::controller_record_flag0>(ctx, c) != 0) now = MOOD_REPLICA;
    else if (!(hold > 0.0f)) now = mood_from_scores(ctx);
    set(c, mood, now);
    if (now != before) {
        hold += entry::music_hold.get();
        set(c, mood_hold, hold);
    }
    if (hold >= 0.0f) set(c, mood_hold, hold - entry::game_delta.get());
    const i32 mode = entry::global_mode_word.get();
    if (mode != 0 && mode != 1) return;
    if (const u32 t = track(ctx, c, mode, now); t != NONE) gcall<entry::sound_event_play>(ctx, t, 0u);
}
}  // namespace

// a0 controller: one frame of its match music.
GUEST_REGION(controller_music_step, 0x089F98BC, 0x089F9924, 0x089F9928, 0x089F9984, 0x089F9988, 0x089F99C8, 0x089F99D0, 0x089F99E0, 0x089F99EC, 0x089F99F8, 0x089F9A04, 0x089F9A10, 0x089F9A1C, 0x089F9A74, 0x089F9A80, 0x089F9A8C, 0x089F9A98, 0x089F9AA4, 0x089F9AB0, 0x089F9ABC, 0x089F9B48, 0x089F9B54, 0x089F9B64, 0x089F9B70) {
    using L = controller_music_step_label;
    switch (const L at = GUEST_LABEL(controller_music_step)) {
    case L::at_089F98BC:
        step(ctx, ctx.a0());
        break;
    // Mid-body points and the mood switch's case bodies: which body requests which track, and
    // what the registers hold there, is not described.
    case L::at_089F9924:
    case L::at_089F9928:
    case L::at_089F9984:
    case L::at_089F9988:
    case L::at_089F99C8:
    case L::at_089F99D0:
    case L::at_089F99E0:
    case L::at_089F99EC:
    case L::at_089F99F8:
    case L::at_089F9A04:
    case L::at_089F9A10:
    case L::at_089F9A1C:
    case L::at_089F9A74:
    case L::at_089F9A80:
    case L::at_089F9A8C:
    case L::at_089F9A98:
    case L::at_089F9AA4:
    case L::at_089F9AB0:
    case L::at_089F9ABC:
    case L::at_089F9B48:
    case L::at_089F9B54:
    case L::at_089F9B64:
    case L::at_089F9B70:
        label_fatal(ctx, at);
    }
}

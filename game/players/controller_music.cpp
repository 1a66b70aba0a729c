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
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_cases.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_texts.h"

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

// Which of the two track sets a mode word plays is the image's: its routine picks the track
// through one jump table per mode word, a label per mood. We never run those labels; each of
// moods 0 to 5 is read from the image's code there (the case hands the music request one track,
// on every way), and the set is the one whose tracks those six cases request, each its own mood's.
// Mood 6's case, whose track follows the slot's side or team, then plays that set's rule. Where the
// cases do not settle one set (no image, no table, another shape), the step stops with the named
// fatal, the reason in the log. The reading is kept until the table's words or the image change.
ImageCaseReading g_mode_cases[2];
constexpr u32 SET_A_MARK = 0x100u, SET_B_MARK = 0x200u;  // a case's reading: its set, then its mood

bool mood_case(const std::vector<ImageCaseHanded>& calls, u32* value, std::string* why) {
    u32 read = 0;
    for (const ImageCaseHanded& h : calls) {
        if (!h.a0_known) return *why = "the music request at " + image_hex(h.pc) + " is handed no constant track", false;
        u32 now = 0;
        for (u32 m = 0; m < MOOD_REPLICA; ++m)
            if (h.a0 == SET_A[m]) now = SET_A_MARK | m;
            else if (h.a0 == SET_B[m]) now = SET_B_MARK | m;
        if (now == 0) return *why = "the music request at " + image_hex(h.pc) + " is handed " + image_hex(h.a0) + ", no mood's track", false;
        if (read != 0 && read != now) return *why = "two tracks on its ways", false;
        read = now;
    }
    *value = read;
    return true;
}

// The set mode word `mode` (0 or 1) plays: true for set A.
bool plays_set_a(i32 mode) {
    const u32 table = mode == 0 ? u32{entry::music_mood_cases_0} : u32{entry::music_mood_cases_1};
    ImageCaseReading& r = g_mode_cases[mode];
    r.update_labels(image_entry_of(entry::controller_music_step), table, MOOD_REPLICA,
                    [&](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
                        std::vector<ImageCaseHanded> calls;
                        return image_case_first_calls(fn, end, table, label, entry::sound_event_play, &calls, why) &&
                               mood_case(calls, value, why);
                    });
    std::string why;
    u32 set = 0, at = 0;
    for (u32 m = 0; why.empty() && m < MOOD_REPLICA; ++m) {
        const u32 v = r.values[m];
        if (!r.settled(m)) why = r.reasons[m];
        else if ((v & 0xFFu) != m) why = "word " + std::to_string(m) + " of the table at " + image_hex(table) + " requests another mood's track";
        else if (set != 0 && (v & ~0xFFu) != set) why = "the table at " + image_hex(table) + " requests tracks of both sets";
        set = v & ~0xFFu;
        at = m;
    }
    if (why.empty()) return set == SET_A_MARK;
    log_printf("controller_music_step: the track set of mode word %d is not read from the image's code: %s", mode, why.c_str());
    guest_case_fatal(table, at, "controller_music_step");
}

// The track of `mood` for the mode word's set, or NONE.
u32 track(CpuContext& ctx, u32 c, i32 mode, u32 mood) {
    if (mood >= MOODS) return NONE;
    if (plays_set_a(mode)) {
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

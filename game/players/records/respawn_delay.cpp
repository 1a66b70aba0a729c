// The wait, after a session player has lost its entity, until it may be given a new one: in game type
// 5 it depends on whether any other player has an entity, in a network session on the respawn
// waves, else it is the image's default.
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"

namespace {
constexpr i32 GAME_TYPE_SHARED_LIVES = 5;
constexpr u32 NO_ID = 999;

// Whether a record of the session player table other than `r` controls an entity.
bool other_player_active(CpuContext& ctx, u32 r) {
    return session_players_walk(ctx, [&](u32 x) { return x != r && get(x, prb::controlled) != NO_ID; });
}

float wave_delay(CpuContext& ctx) {
    const float period = entry::wave_period.get();
    if (period == 0.0f) return 0.0f;
    if (get(entry::all_objects_table, idtab::count) == 1) return entry::respawn_delay_lone.get();
    if (period > gcall_f<entry::round_elapsed_get>(ctx)) return entry::respawn_delay_lone.get();
    return gcall_f<entry::wave_timer_get>(ctx);
}
}  // namespace

// a0 record; f0 the delay. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_respawn_delay, 0x08A03EBC, 0x08A03F04, 0x08A03F28, 0x08A0405C, 0x08A0407C, 0x08A04084, 0x08A04120, 0x08A04140, 0x08A04148) {
    using L = session_player_respawn_delay_label;
    switch (const L at = GUEST_LABEL(session_player_respawn_delay)) {
    case L::at_08A03EBC:
        break;
    case L::at_08A03F04:
    case L::at_08A03F28:
    case L::at_08A0405C:
    case L::at_08A0407C:
    case L::at_08A04084:
    case L::at_08A04120:
    case L::at_08A04140:
    case L::at_08A04148:
        label_fatal(ctx, at);
    }
    float delay;
    if (entry::game_type.get() == GAME_TYPE_SHARED_LIVES)
        delay = other_player_active(ctx, ctx.a0()) ? entry::respawn_delay_others_active.get() : entry::respawn_delay_default.get();
    else if (entry::net_session_networked.get() != 0)
        delay = wave_delay(ctx);
    else
        delay = entry::respawn_delay_default.get();
    ctx.setf(0, delay);
}

// f0 the wave part of the delay.
GUEST_REGION(respawn_wave_delay, 0x08A0CEE0, 0x08A0CF38) {
    using L = respawn_wave_delay_label;
    switch (const L at = GUEST_LABEL(respawn_wave_delay)) {
    case L::at_08A0CEE0:
        break;
    case L::at_08A0CF38:
        label_fatal(ctx, at);
    }
    ctx.setf(0, wave_delay(ctx));
}

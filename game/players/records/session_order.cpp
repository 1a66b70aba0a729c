// The session players' ordering within a team and the team-balance mark: a record put first
// among its team takes a key just below the smallest of the others; a record on the side that
// leads by two or more is marked as a balance candidate.
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
constexpr u32 FLAG_BALANCE_CANDIDATE = 1u << 4;
}  // namespace

// a0 record. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_reorder, 0x08A04198, 0x08A041C8, 0x08A04248) {
    using L = session_player_reorder_label;
    if (const L at = GUEST_LABEL(session_player_reorder); at != L::at_08A04198) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    if (get(r, splayer::order_deadline) == entry::session_order_fixed.get()) return;
    const float step = entry::session_order_step.get();
    session_players_walk(ctx, [&](u32 x) {
        if (x == r || get(x, prb::team) != get(r, prb::team)) return false;
        if (get(r, splayer::order_key) > get(x, splayer::order_key)) set(r, splayer::order_key, get(x, splayer::order_key) - step);
        return false;
    });
}

// a0 record. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_balance_check, 0x08A042B8, 0x08A0438C, 0x08A043A4, 0x08A043E0) {
    using L = session_player_balance_check_label;
    if (const L at = GUEST_LABEL(session_player_balance_check); at != L::at_08A042B8) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    i32 count0 = 0, count1 = 0;
    session_players_walk(ctx, [&](u32 x) {
        const u32 side = gcall<entry::team_to_side>(ctx, get(x, prb::team));
        if (side == 1) ++count1;
        else if (side == 0) ++count0;
        return false;
    });
    const u32 side = gcall<entry::team_to_side>(ctx, get(r, prb::team));
    if ((count1 - count0 >= 2 && side == 1) || (count0 - count1 >= 2 && side == 0))
        set(r, prb::flag_bits, get(r, prb::flag_bits) | FLAG_BALANCE_CANDIDATE);
}

// Objective counts per side, the team that holds every counted objective, the side scores
// that decide a round at its time limit, and whether the local player's team won.
//
// Only complete domination counts: an objective held by nobody (team 4) or a territory of an
// unknown side adds to the total but to neither side, so no side can dominate while it exists.
#include "game/events/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"

using namespace level;

namespace {
// Also the bound for each side index below. The test is unsigned, so a negative side fails it as
// well.
constexpr u32 SIDES = 2;
constexpr u32 OBJECTIVE_TEAM = 4;
constexpr u32 VIEW_TEAM = 56;
constexpr u32 PLAYER_TEAM = 32;
constexpr VOff COUNTS_AS_OBJECTIVE = 0x3C_vb;
constexpr VOff IS_HELD = 0x38_vb;
constexpr u32 VARIANT_CURRENT = 2;

namespace territory {
constexpr Field<u8, 24> active;
constexpr Field<u8, 25> excluded;
constexpr Field<i32, 28> side;
}  // namespace territory

// Decides which source the count getters use: the totals stored by counts_update on a host, a
// fresh walk of the view table elsewhere.
bool hosting() { return entry::net_host_handler.get() != 0; }

// Counts from a single source, then stores the side counts, the total and the dominant team
// together. The getters read these stored values, so they are only as fresh as the last call.
void counts_update(CpuContext& ctx) {
    u32 counts[SIDES] = {0, 0};
    u32 total = 0;
    // The choice depends on the table having entries, not on their being active. If all
    // territories are inactive or excluded, the total is 0 and the objectives are still not
    // consulted.
    if (get(entry::territory_table, idtab::count) != 0) {
        id_table_walk(ctx, entry::territory_table, false, 0, [&](u32 e) {
            // A skipped territory stays out of the total too, so it can't stand in the way of
            // domination.
            if (get(e, territory::active) == 0 || get(e, territory::excluded) != 0) return false;
            ++total;
            // A side of -1 becomes 4294967295 here and fails the range test, so the territory
            // raises the total alone.
            const u32 side = (u32)get(e, territory::side);
            if (side < SIDES) ++counts[side];
            return false;
        });
    } else {
        id_table_walk(ctx, entry::objective_table, true, VBASE_BACK_ENTITY, [&](u32 obj) {
            if (gcall_virtual(ctx, vbase_of(obj, VBASE_BACK_ENTITY), COUNTS_AS_OBJECTIVE) == 0) return false;
            // The total goes up before the team is turned into a side, so an objective whose team
            // maps to no side still counts against domination.
            ++total;
            const u32 side = gcall<entry::team_to_side>(ctx, rd32(obj + OBJECTIVE_TEAM));
            if (side < SIDES) ++counts[side];
            return false;
        });
    }
    // One 32-bit word per side: side 0 at offset 0, side 1 at offset 4. They are written after the
    // walk has finished, so no partial count is stored.
    for (u32 s = 0; s < SIDES; ++s) wr32(entry::side_counts + 4 * s, counts[s]);
    entry::counted_total.set(total);
    // Cleared before the test so that domination from an earlier count does not outlive the loss
    // of an objective.
    entry::dominant_team.set(TEAM_NONE);
    // Without this exit, an empty level would compare 0 with 0 and name a dominant team.
    if (total == 0) return;
    for (u32 s = 0; s < SIDES; ++s) {
        // Counts of 3 and 0 out of 3 make side 0 dominant; 2 and 1 out of 3 leave the team at
        // none. As the total is above 0 here and the counts never add up to more than it, at most
        // one side can match.
        if (counts[s] == total) entry::dominant_team.set(gcall<entry::team_code_for_side>(ctx, s, VARIANT_CURRENT));
    }
}

// Held objectives of the view table, of one team or (team_filter false) of any.
u32 held_count(CpuContext& ctx, bool team_filter, u32 team) {
    u32 n = 0;
    id_table_walk(ctx, entry::objective_view_table, true, VBASE_BACK_ENTITY, [&](u32 obj) {
        // The team is compared first, so the virtual call is made only for objects that pass the
        // filter.
        if (team_filter && rd32(obj + VIEW_TEAM) != team) return false;
        if (gcall_virtual(ctx, vbase_of(obj, VBASE_BACK_ENTITY), IS_HELD) != 0) ++n;
        return false;
    });
    return n;
}
}  // namespace

GUEST_REGION(team_counts_update, 0x089E3840, 0x089E3950, 0x089E39B8, 0x089E39D8, 0x089E39E0, 0x089E3A04, 0x089E3A38, 0x089E3B14) {
    switch (const team_counts_update_label at = GUEST_LABEL(team_counts_update)) {
    case team_counts_update_label::at_089E3840:
        break;
    case team_counts_update_label::at_089E3950:
    case team_counts_update_label::at_089E39B8:
    case team_counts_update_label::at_089E39D8:
    case team_counts_update_label::at_089E39E0:
    case team_counts_update_label::at_089E3A04:
    case team_counts_update_label::at_089E3A38:
    case team_counts_update_label::at_089E3B14:
        label_fatal(ctx, at);
    }
    counts_update(ctx);
}

// A host normally gets the stored total, which takes in objectives of no side. A client, or a host
// that sets the force byte, gets a walk that counts just the view objects answering nonzero to the
// IS_HELD call, so the two results can differ for the same level.
GUEST_REGION(objective_count_get, 0x089E3D04, 0x089E3D44, 0x089E3E10, 0x089E3E60, 0x089E3E80, 0x089E3E88) {
    // Only the low byte of the argument is looked at: 0x100 reads as not forced, 0x101 as forced.
    const bool force = (ctx.a0() & 0xFFu) != 0;
    switch (const objective_count_get_label at = GUEST_LABEL(objective_count_get)) {
    case objective_count_get_label::at_089E3D44:
    case objective_count_get_label::at_089E3E10:
    case objective_count_get_label::at_089E3E60:
    case objective_count_get_label::at_089E3E80:
    case objective_count_get_label::at_089E3E88:
        label_fatal(ctx, at);
    case objective_count_get_label::at_089E3D04:
        if (!force && hosting()) {
            ctx.v0() = entry::counted_total.get();
            return;
        }
        break;
    }
    ctx.v0() = held_count(ctx, false, 0);
}

// The team version of objective_count_get, with the team in a0 and the force byte in a1. The
// stored counts are kept per side, so the host path has to map the team to a side first, while the
// walk compares team codes directly.
GUEST_REGION(team_objective_count_get, 0x089E3F18, 0x089E3F84, 0x089E3F98, 0x089E3F9C, 0x089E3FDC) {
    const u32 team = ctx.a0();
    const bool force = (ctx.a1() & 0xFFu) != 0;
    switch (const team_objective_count_get_label at = GUEST_LABEL(team_objective_count_get)) {
    case team_objective_count_get_label::at_089E3F84:
    case team_objective_count_get_label::at_089E3F98:
    case team_objective_count_get_label::at_089E3F9C:
    case team_objective_count_get_label::at_089E3FDC:
        label_fatal(ctx, at);
    case team_objective_count_get_label::at_089E3F18:
        if (!force && hosting()) {
            const u32 side = gcall<entry::team_to_side>(ctx, team);
            // A team that belongs to neither side gets 0 instead of a read past the two stored
            // words.
            ctx.v0() = side < SIDES ? rd32(entry::side_counts + 4 * side) : 0u;
            return;
        }
        break;
    }
    ctx.v0() = held_count(ctx, true, team);
}

// Reads the stored count without walking a table or asking who hosts; a side above 1 gives 0.
GUEST_FUNCTION(side_count_get, 0x089E402C) {
    const u32 side = ctx.a0();
    ctx.v0() = side < SIDES ? rd32(entry::side_counts + 4 * side) : 0u;
}

// The score comes from the local halfwords while there is a local player, and from
// session_side_score otherwise.
GUEST_REGION(side_score_get, 0x089E3CC0, 0x089E3CEC) {
    const u32 side = ctx.a0();
    switch (const side_score_get_label at = GUEST_LABEL(side_score_get)) {
    case side_score_get_label::at_089E3CEC:
        label_fatal(ctx, at);
    case side_score_get_label::at_089E3CC0:
        if (entry::local_player_count.get() != 0) {
            // Callers pass side 0 or 1; other values are kept inside the two halfwords.
            ctx.v0() = (u32)(i32)(i16)rd16(entry::side_scores_local + 2 * (side & 1u));
            return;
        }
        break;
    }
    // The score is a signed 16-bit number and is widened with its sign: 0xFFFF comes back as
    // 0xFFFFFFFF, which is -1, the same form as on the local path.
    ctx.v0() = (u32)(i32)(i16)gcall<entry::session_side_score>(ctx, side);
}

// Answers 1 only in a story game with a declared winner whose team equals that of the player found
// under the local id. Every other case answers 0, so 0 does not by itself mean a loss.
GUEST_REGION(local_team_won_get, 0x089E4058, 0x089E407C, 0x089E4118) {
    switch (const local_team_won_get_label at = GUEST_LABEL(local_team_won_get)) {
    case local_team_won_get_label::at_089E4058:
        break;
    case local_team_won_get_label::at_089E407C:
    case local_team_won_get_label::at_089E4118:
        label_fatal(ctx, at);
    }
    ctx.v0() = 0;
    const u32 winner = entry::round_winner.get();
    if (entry::game_type.get() != GAME_TYPE_STORY || winner == TEAM_NONE) return;
    const u32 id = gcall<entry::net_local_id>(ctx);
    if (id == ID_NONE) {
        ctx.v0() = 0;
        return;
    }
    const u32 player = id_table_find(entry::global_id_table, id, true, Flavour::shared);
    // The lookup gives 0 when the id is not found, so that is tested before the team is read at
    // offset 32.
    ctx.v0() = player != 0 && rd32(player + PLAYER_TEAM) == winner ? 1u : 0u;
}

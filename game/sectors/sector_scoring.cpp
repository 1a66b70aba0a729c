// Sector scoring and the random ownership events: the weights of a sector's links to its
// neighbours, whether a side's target holds a sector fast, and handing a sector's side to the
// world objects bound to it.
#include <optional>
#include "game/flow/level/level.h"
#include "game/sectors/entries.h"
#include "game/sectors/tuning.h"
#include "game/sectors/sector.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/replicated/destructible/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 VARIANT_CURRENT = 2;  // the team code variant of the running session

// Every replicated object that is not switched off and names a sector in its second link word
// (the one nothing else reads; the first names the side object that absorbs its damage) gets
// the team code of the side `side_of` gives for that sector id; `side_of` returns false to leave
// the object alone.
template <typename Pick>
void bound_objects_set(CpuContext& ctx, Pick&& side_of) {
    level::id_table_walk(ctx, entry::replicated_objects_by_id, true, level::VBASE_BACK_ENTITY, [&](u32 o) {
        const u32 bound = get(o, rsim::link_b);
        u32 side = 0;
        if (bound != OBJECT_ID_NONE && side_of(bound, side))
            set(o, rsim::team, gcall<entry::team_code_for_side>(ctx, side, VARIANT_CURRENT));
        return false;
    });
}

// The summed weight of the sector's live links whose neighbour is a live sector that `counts`.
template <typename Counts>
float link_weight(CpuContext& ctx, u32 sec, Counts&& counts) {
    float sum = 0.0f;
    IdLiveWalk walk(ctx, sec + sector::links, false, Flavour::game);
    for (u32 link = walk.next(); link != 0; link = walk.next()) {
        const u32 other = key0_table_find(entry::sector_table, get(link, sector_link::neighbour_id));
        if (other != 0 && counts(get(other, sector::side))) sum += get(link, sector_link::weight);
    }
    return sum;
}

// A held home-group sector is locked while its side's target is reporting and still standing.
bool side_locked(CpuContext& ctx, u32 sec) {
    const u32 side = get(sec, sector::side);
    if (side == sector::SIDE_NEUTRAL || (get(sec, sector::group_mask) & sector::GROUP_HOME) == 0) return false;
    const u32 target = gcall<entry::team_object_find>(ctx, side);
    return target != 0 && get(target, dtarget::report_hit_points) != 0 && get(target, dtarget::hit_points) > 0.0f;
}
}  // namespace

// a0 sector; f0 the weight of its links to sectors the other side holds.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_enemy_link_weight) {
    const u32 own = get(ctx.a0(), sector::side);
    ctx.setf(0, link_weight(ctx, ctx.a0(), [own](u32 side) { return side != sector::SIDE_NEUTRAL && side != own; }));
}

// a0 sector, a1 side; f0 the weight of its links to sectors of that side.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_side_link_weight) {
    const u32 wanted = ctx.a1();
    ctx.setf(0, link_weight(ctx, ctx.a0(), [wanted](u32 side) { return side == wanted; }));
}

// a0 sector; v0 the id of the nearest capturable non-source sector of the same group held by
// another side, 999 when there is none or the sector is no source. Of equally near ones the
// first walked wins.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_nearest_opponent_id) {
    const u32 s = ctx.a0();
    u32 best_id = OBJECT_ID_NONE;
    if (s != 0 && get(s, sector::is_source) != 0) {
        std::optional<float> best;  // the search range, taken at the first opponent measured
        IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
        for (u32 e = walk.next(); e != 0; e = walk.next()) {
            if (get(e, sector::is_source) != 0 || get(e, sector::capturable) == 0 || get(e, sector::group_mask) != get(s, sector::group_mask) ||
                get(e, sector::side) == get(s, sector::side))
                continue;
            if (!best) best = sector_tuning::OPPONENT_FAR_SQ;
            if (const float d = sector::distance_sq(s, e); d < *best) {
                best = d;
                best_id = get(e, sector::id);
            }
        }
    }
    ctx.v0() = best_id;
}

// a0 sector; v0 1 while no ownership event may touch it.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_side_locked) { ctx.v0() = side_locked(ctx, ctx.a0()) ? 1u : 0u; }

// a0 sector, a1 non-zero: hand on its team word rather than its side.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_propagate_side) {
    const u32 sec = ctx.a0(), id = get(sec, sector::id);
    const u32 side = ctx.a1() != 0 ? get(sec, sector::team_word) : get(sec, sector::side);
    bound_objects_set(ctx, [&](u32 bound, u32& out) {
        out = side;
        return bound == id;
    });
}

// Every bound object whose sector is in the table takes that sector's side.
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_propagate_all) {
    bound_objects_set(ctx, [&](u32 bound, u32& out) {
        const u32 sec = key0_table_find(entry::sector_table, bound);
        if (sec != 0) out = get(sec, sector::side);
        return sec != 0;
    });
}

// Where a spawner's point puts a unit: its own position, or, when the point asks for it, the
// position of a sector point of its team drawn at random, each candidate weighted by what the
// team's controllers see of it.
#include <cmath>
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"
#include "game/replicated/level/spawner_point.h"
#include "game/sides/entries.h"

namespace {

u32 team_of(CpuContext& ctx, u32 obj) { return gcall<entry::object_team_get>(ctx, obj, 0u); }
bool takes_part(CpuContext& ctx, u32 s, u32 team) {
    return gcall_virtual(ctx, s, sector::ACTIVE) != 0 && (team_of(ctx, s) & team) != 0;
}

// What the team's controllers give sector point s: weight A for each whose unit looks away from
// it, B and then A for each that looks towards it while its unit stands in s's sector. Each
// weight goes into the running total as it is given, in the same order.
void score_point(CpuContext& ctx, u32 s, u32 team, float range, float& total) {
    const float a = entry::planner_site_bonus_a.get(), b = entry::planner_site_bonus_view.get();
    const float view = entry::spawner_view_threshold.get();
    const Vec3 at = vec3_at(s + sector::position);
    GuestFrame frame(ctx, 16);
    const u32 u_copy = frame.at(0);
    IdLiveWalk controllers(ctx, entry::player_table_e, true, Flavour::game);
    while (const u32 k = controllers.next()) {
        if ((team_of(ctx, k) & team) == 0) continue;
        const u32 m = gcall<entry::resolve_id60_orientation>(ctx, k);
        const Vec3 f = vec3_unit_or_zero(Vec3{rdf(m + 8), rdf(m + 20), rdf(m + 32)});
        const Vec3 u = vec3_at(gcall<entry::resolve_id60>(ctx, k));
        vec3_put(u_copy, u);
        const Vec3 e = vec3_unit_or_zero(at - u);
        float w = 0.0f;
        if (dot3(f, e) < view) {
            w = a;
        } else if ((get(s, sector::word) & sector::WORD_NO_SECTOR) == 0 &&
                   gcall_virtual(ctx, s, sector::CONTAINS, u_copy, range) != 0) {
            set(s, sector::score, get(s, sector::score) + b);
            total += b;
            w = a;
        }
        set(s, sector::score, get(s, sector::score) + w);
        total += w;
    }
}

// Both passes walk the sector points under the table's walk counter, which goes back down (and
// purges what was removed meanwhile) on every way out, and so does the controllers' walk.
u32 choose_sector(CpuContext& ctx, u32 sp) {
    gcall<entry::sector_points_clear_scores>(ctx);
    const Vec3 p = vec3_at(sp + spawner_point::position);
    const float range = get(sp, spawner_point::range);
    const u32 team = team_of(ctx, sp);
    IdLiveWalk walk(ctx, entry::spot_table, true, Flavour::game);
    float total = 0.0f;
    while (const u32 s = walk.next()) {
        if (!takes_part(ctx, s, team)) continue;
        const Vec3 d = p - vec3_at(s + sector::position);
        if (!(dot3(d, d) < range)) continue;
        score_point(ctx, s, team, range, total);
    }
    if (!(total > 0.0f)) return 0;
    const float x = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::spawner_draw_scale.get() * total;
    IdLiveWalk second(ctx, entry::spot_table, true, Flavour::game);
    float sum = 0.0f;
    while (const u32 s = second.next()) {
        if (!takes_part(ctx, s, team)) continue;
        sum += get(s, sector::score);
        if (sum >= x) return s;
    }
    return 0;
}
}  // namespace

// a0 point; v0 the address of the position to spawn at (three floats).
GUEST_REGION(spawner_point_position, 0x08AD6BD0, 0x08AD6BEC) {
    using L = spawner_point_position_label;
    switch (const L at = GUEST_LABEL(spawner_point_position)) {
    case L::at_08AD6BD0: {
        const u32 sp = ctx.a0();
        u32 at = sp + spawner_point::position;
        if (get(sp, spawner_point::dynamic) != 0) {
            if (const u32 s = gcall<entry::spawner_point_choose_sector>(ctx, sp)) at = s + sector::position;
        }
        ctx.v0() = at;
        break;
    }
    case L::at_08AD6BEC:  // the exit: which register holds the result there is not known
        label_fatal(ctx, at);
    }
}

// a0 point; v0 the sector point drawn, or 0 when none of its team in range earns any weight.
GUEST_REGION(spawner_point_choose_sector, 0x08AD6C18, 0x08AD6D24, 0x08AD6DAC, 0x08AD6DFC, 0x08AD6E1C, 0x08AD6E24, 0x08AD6E44, 0x08AD6F70, 0x08AD6F90, 0x08AD6F98, 0x08AD7140, 0x08AD71AC, 0x08AD71CC, 0x08AD71D4) {
    using L = spawner_point_choose_sector_label;
    switch (const L at = GUEST_LABEL(spawner_point_choose_sector)) {
    case L::at_08AD6C18:
        ctx.v0() = choose_sector(ctx, ctx.a0());
        break;
    // Inside the passes and the purges: the registers there are not known.
    case L::at_08AD6D24:
    case L::at_08AD6DAC:
    case L::at_08AD6DFC:
    case L::at_08AD6E1C:
    case L::at_08AD6E24:
    case L::at_08AD6E44:
    case L::at_08AD6F70:
    case L::at_08AD6F90:
    case L::at_08AD6F98:
    case L::at_08AD7140:
    case L::at_08AD71AC:
    case L::at_08AD71CC:
    case L::at_08AD71D4:
        label_fatal(ctx, at);
    }
}

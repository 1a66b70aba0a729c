// Which object holds a soldier companion just now: the first live area of its own team that
// contains it, else 20 when one of the other table's areas takes its position, else 999. Both
// tables stay held while they are searched, so what is erased meanwhile is freed afterwards.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/flow/level/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 IN_OTHER_AREA = 20;
constexpr Field<i32, 4> area_team;
constexpr Field<u32, 176> area_flags;
constexpr u32 AREA_LEFT_OUT = 1u << 2;
constexpr Field<u32, 56> region_flags;
constexpr u32 REGION_SEARCHED = 1u << 3;
constexpr VOff ROOT_ACTIVE = 60_vb;        // game-object part
constexpr VOff REGION_CONTAINS = 152_vb;
constexpr VOff SIM_POSITION = 20_vb;

// The holders let go (and may purge, which calls the guest) before the caller sets v0.
u32 find_container(CpuContext& ctx, u32 c) {
    const HeldTable areas(ctx, u32{entry::objective_table});
    const u32 area = areas.first(Flavour::id_vbase, [&](u32 e) {
        if ((get(e, area_flags) & AREA_LEFT_OUT) != 0) return false;
        if (gcall_virtual(ctx, object_root_of(e, Flavour::id_vbase), ROOT_ACTIVE) == 0) return false;
        if (get(e, area_team) != get(c, team)) return false;
        return gcall<entry::contains_point_test>(ctx, e, c) != 0;
    });
    if (area != 0) return get(object_root_of(area, Flavour::id_vbase), oroot::id);
    const HeldTable regions(ctx, u32{entry::area_table_y});
    const u32 region = regions.first(Flavour::game, [&](u32 y) {
        if ((get(y, region_flags) & REGION_SEARCHED) == 0) return false;
        const u32 at = gcall_virtual(ctx, c + SIM_AT, SIM_POSITION);
        return gcall_virtual(ctx, y, REGION_CONTAINS, at) != 0;
    });
    return region != 0 ? IN_OTHER_AREA : NO_ID;
}
}  // namespace

// a0 companion: v0 the id of the team area that contains it, 20 for an area of the other
// table, 999 for none.
GUEST_FUNCTION(soldier_companion_find_container, 0x08A4449C) {
    const u32 id = find_container(ctx, ctx.a0());
    ctx.v0() = id;
}

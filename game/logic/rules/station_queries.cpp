// Small queries of the replicated objects that the rules' managers ask: an object's kind word,
// whether a station's list of waypoint ids still names a waypoint in use, and whether the route
// a station is linked to joins the two sides.
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace kinded {
constexpr Field<u32, 16> kind;
}
// A station keeps the ids of its waypoints (looked up in the waypoint table).
namespace id_list {
constexpr Field<u32, 80> count;
constexpr u32 ids = 84;
constexpr u32 COUNT_LIMIT = 0x10000;  // far above any station's list
}  // namespace id_list
namespace linked_station {
constexpr Field<u32, 324> route_id;  // in the route table
}
namespace route_link {
constexpr Field<u32, 108> end_a;  // ids of the objects at its two ends (objective table)
constexpr Field<u32, 112> end_b;
}  // namespace route_link
namespace end_object {
constexpr Field<u32, 4> team_code;
}
constexpr u32 NO_SIDE = 2;
namespace waypoint {
constexpr Field<u8, 60> state;
constexpr u8 RETIRED = 0x02;  // bit 1: the waypoint no longer counts
}  // namespace waypoint
}  // namespace

// a0 object; v0 = its kind word.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_kind_get) { ctx.v0() = get(ctx.a0(), kinded::kind); }

// a0 station; v0 = 1 at the first id of its list that names a waypoint of the table (lookups
// skip the ones being removed) whose state byte has the retired bit clear, else 0.
GUEST_ENTRY_RULE(id_list_any_live, call member_group_target_any_live -1, calls id_table_find_d8dc)
GUEST_FUNCTION_ENTRY_UNKNOWN(id_list_any_live) {
    const u32 s = ctx.a0(), n = get(s, id_list::count);
    LoopBound bound("station id list", id_list::COUNT_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const u32 id = rd32(s + id_list::ids + 4 * i);
        const u32 w = gcall<entry::id_table_find_d8dc>(ctx, u32{entry::path_waypoint_table}, id, 1u);
        if (w != 0 && (get(w, waypoint::state) & waypoint::RETIRED) == 0) {
            ctx.v0() = 1;
            return;
        }
    }
    ctx.v0() = 0;
}

// a0 station; v0 = 1 outside game type 0, or when the station's route is not in the route table;
// otherwise 1 only when both of the route's end objects exist and stand on two different sides.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_link_sides_differ) {
    if (entry::game_type.get() != 0) return void(ctx.v0() = 1);
    const u32 route = id_table_find(entry::route_object_table, get(ctx.a0(), linked_station::route_id), true, Flavour::game);
    if (route == 0) return void(ctx.v0() = 1);
    const u32 a = id_table_find(entry::objective_table, get(route, route_link::end_a), true, Flavour::id_vbase);
    const u32 b = id_table_find(entry::objective_table, get(route, route_link::end_b), true, Flavour::id_vbase);
    if (a == 0 || b == 0) return void(ctx.v0() = 0);
    const u32 side_a = gcall<entry::team_to_side>(ctx, get(a, end_object::team_code));
    const u32 side_b = gcall<entry::team_to_side>(ctx, get(b, end_object::team_code));
    ctx.v0() = side_a != side_b && side_a != NO_SIDE && side_b != NO_SIDE ? 1u : 0u;
}

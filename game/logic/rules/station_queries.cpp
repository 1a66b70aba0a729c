// Two small queries of the replicated objects that the rules' managers ask: an object's kind word,
// and whether a station's list of waypoint ids still names a waypoint in use.
#include "game/toolkit/toolkit.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"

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
namespace waypoint {
constexpr Field<u8, 60> state;
constexpr u8 RETIRED = 0x02;  // bit 1: the waypoint no longer counts
}  // namespace waypoint
}  // namespace

// a0 object; v0 = its kind word.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_kind_get) { ctx.v0() = get(ctx.a0(), kinded::kind); }

// a0 station; v0 = 1 at the first id of its list that names a waypoint of the table (lookups
// skip the ones being removed) whose state byte has the retired bit clear, else 0.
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

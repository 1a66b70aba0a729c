// The sight sensor: the view-cone sensor of a sensor set with its memory of sightings, a list
// of up to five watched object ids and a table of tracked records for the watched objects it
// sees. Its records are the shared 60-byte percepts: for a sighting `tag` is the object's team
// word and `spare` its level.
#pragma once
#include "game/logic/core/sensors.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/entries.h"
#include "game/math/dlist.h"
#include "game/math/geometry.h"

namespace sight_sensor {
constexpr u32 watch = 76;  // five object ids, 999 = empty
constexpr u32 WATCH_SLOTS = 5;
constexpr Field<u32, 96> watch_count;
constexpr u32 tracked = 100;  // embedded IdHashTable of percepts
constexpr Field<float, 124> view_cos;
constexpr Field<u8, 128> owner_busy;
constexpr u32 size = 132;
static_assert(fields_fit(size, watch_count, view_cos, owner_busy));
static_assert(tracked + idtab::record_size == view_cos.at(0));

// Slots of its class table that its own code calls (byte offsets).
constexpr VOff OUT_OF_REACH = 0x1C_vb;  // (direction, f12 distance) -> non-zero rejects
constexpr VOff IN_VIEW = 0x24_vb;       // (direction) -> non-zero accepts
constexpr VOff TRACKED_CHANGED = 0x28_vb;

constexpr u16 MSG_WATCH = 0x8035;
constexpr u16 MSG_FORGET = 0x8036;
}  // namespace sight_sensor

// The owner's id of the set a sensor belongs to.
inline u32 sensor_owner_id(u32 sensor_addr) { return get(get(sensor_addr, sensor::owner), receiver_sensor_set::owner_id); }
// A percept handed back to the shared pool; after the module's shutdown (no pool) it is dropped.
void sight_percept_free(CpuContext& ctx, u32 p);
// A sighted object's present position (asked of its positioned base), and whether it still
// counts: active by its id base and with life left.
Vec3 object_position(CpuContext& ctx, u32 obj);
bool object_alive(CpuContext& ctx, u32 obj);
// The sight test of the watch pass and of `can_see_object`: reach, view and a clear ray.
bool sight_test(CpuContext& ctx, u32 s, Vec3 point, u32 target_id, float tolerance);

// A walk over an id table with its iteration counter raised: nodes marked deleted (and, with
// `skip_removed`, objects being removed) are passed over; `act` returns false to stop. Marked
// nodes are purged when the counter comes back to 0.
template <typename Act>
void sensor_table_walk(CpuContext& ctx, u32 table, bool skip_removed, Flavour f, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("sensor table walk", DLIST_WALK_LIMIT);
    for (id_table_iter_step(it, skip_removed, f); it.node != 0; id_table_iter_step(it, skip_removed, f)) {
        bound.step();
        if (!act(get(it.node, idnode::item))) break;
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0 && get(table, idtab::size) != 0) id_table_purge_deleted(ctx, table);
}

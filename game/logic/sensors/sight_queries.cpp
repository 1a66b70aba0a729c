// The sight sensor's queries over what it has recorded: the nearest record of its tracked
// table, and the nearest sightings of a kind (preferring high levels, low levels only, high
// levels of one object type or of the others), whether it has sighted an id, the nearest
// sighting in one of four sectors around a heading, the sector a point lies in, and the
// sightings' weights summed per sector.
#include <cmath>
#include "game/objects/entries.h"
#include "game/libc/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 TYPE_8002 = 0x8002;
constexpr u32 SECTORS = 4;

// Every live record of `table`, with the table's walk count raised.
template <typename Act>
void record_walk(CpuContext& ctx, u32 table, Act&& act) {
    sensor_table_walk(ctx, table, false, Flavour::game, act);
}

float dist2_to_sensor(u32 s, u32 r) {
    float q = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(r + percept::where + 4 * i) - rdf(s + sensor::position + 4 * i);
        q += d * d;
    }
    return q;
}

// The strictly nearest record of `table` within `limit` that `take` accepts (the first of equals).
template <typename Take>
u32 nearest(CpuContext& ctx, u32 s, u32 table, float limit, Take&& take) {
    float best = limit;
    u32 found = 0;
    record_walk(ctx, table, [&](u32 r) {
        const float q = dist2_to_sensor(s, r);
        if (q < best && take(r)) {
            best = q;
            found = r;
        }
        return true;
    });
    return found;
}

float level_of(u32 r) { return get(r, percept::spare); }

// The nearest record above `level` among those `of_type` accepts; only one above the level
// replaces the best, so a nearer low one never hides it.
template <typename OfType>
u32 nearest_high(CpuContext& ctx, u32 s, float limit, float level, OfType&& of_type) {
    gcall<entry::sensor_pose_refresh>(ctx, s);
    return nearest(ctx, s, s + view_sensor::table, limit, [&](u32 r) { return of_type(get(r, percept::kind)) && level_of(r) > level; });
}
}  // namespace

// a0 sensor; v0 = the nearest tracked record, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(nearest_tracked) {
    const u32 s = ctx.a0();
    gcall<entry::sensor_pose_refresh>(ctx, s);
    ctx.v0() = nearest(ctx, s, s + sight_sensor::tracked, entry::nearest_tracked_limit.get(), [](u32) { return true; });
}

// a0 sensor; v0 = the nearest sighting above the level threshold, else the nearest below it.
GUEST_FUNCTION_ENTRY_UNKNOWN(nearest_sighting_prefer_high) {
    const u32 s = ctx.a0();
    gcall<entry::sensor_pose_refresh>(ctx, s);
    const float level = entry::prefer_high_level.get();
    float best_high = entry::prefer_high_limit.get(), best_low = best_high;
    u32 high = 0, low = 0;
    record_walk(ctx, s + view_sensor::table, [&](u32 r) {
        const float q = dist2_to_sensor(s, r);
        if (q >= best_high) return true;
        if (level_of(r) > level) {
            best_high = q;
            high = r;
        } else if (q < best_low) {
            best_low = q;
            low = r;
        }
        return true;
    });
    ctx.v0() = high != 0 ? high : low;
}

// a0 sensor; v0 = the nearest sighting at or below the low level, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(nearest_low_sighting) {
    const u32 s = ctx.a0();
    gcall<entry::sensor_pose_refresh>(ctx, s);
    const float level = entry::low_sighting_level.get();
    ctx.v0() = nearest(ctx, s, s + view_sensor::table, entry::low_sighting_limit.get(), [&](u32 r) { return level_of(r) <= level; });
}

// a0 sensor; v0 = the nearest high sighting of an object whose type is not 0x8002, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(nearest_high_sighting_other) {
    ctx.v0() = nearest_high(ctx, ctx.a0(), entry::high_other_limit.get(), entry::high_other_level.get(),
                            [](u32 type) { return type != TYPE_8002; });
}

// a0 sensor; v0 = the nearest high sighting of an object of type 0x8002, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(nearest_high_sighting_8002) {
    ctx.v0() = nearest_high(ctx, ctx.a0(), entry::high_8002_limit.get(), entry::high_8002_level.get(),
                            [](u32 type) { return type == TYPE_8002; });
}

// a0 sensor, a1 id; v0 = 1 when a sighting has that id.
GUEST_FUNCTION_ENTRY_UNKNOWN(sighting_has_id) {
    const u32 s = ctx.a0(), id = ctx.a1();
    bool found = false;
    record_walk(ctx, s + view_sensor::table, [&](u32 r) {
        found = get(r, percept::source_id) == id;
        return !found;
    });
    ctx.v0() = found ? 1u : 0u;
}

// a0 sensor, a1 sector (0..3), f12 heading in radians; v0 = the nearest sighting whose bearing
// from the heading lies within the sector's half width of its centre, or 0. The sector is taken
// unsigned: any value outside 0..3 reads no angle and gives 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(nearest_sighting_in_sector) {
    const u32 s = ctx.a0(), sector = ctx.a1();
    const float heading = ctx.getf(12);
    ctx.v0() = 0;
    if (sector >= SECTORS) return;
    const float centre = rdf(entry::sector_angles + 4 * sector);
    const float turn = entry::sector_full_turn.get(), bound = entry::sector_wrap_bound.get(), half = entry::sector_half_width.get();
    float best = entry::sector_sighting_limit.get();
    u32 found = 0;
    record_walk(ctx, s + view_sensor::table, [&](u32 r) {
        const float dx = rdf(r + percept::where) - rdf(s + sensor::position);
        const float dz = rdf(r + percept::where + 8) - rdf(s + sensor::position + 8);
        const float q = dist2_to_sensor(s, r);
        float a = gcall_f<entry::libc_atan2f>(ctx, dx, dz) - heading;
        if (a < 0.0f) a += turn;
        if (a > bound) a -= turn;
        if (q < best && std::fabs(a - centre) < half) {
            best = q;
            found = r;
        }
        return true;
    });
    ctx.v0() = found;
}

// a0 sensor, a1 point, f12 heading; v0 = the sector (0..3) the point's bearing falls in; a
// bearing that gives no sector in range (or no number) counts as sector 3.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_of_point) {
    const u32 s = ctx.a0(), p = ctx.a1();
    const float heading = ctx.getf(12);
    const float turn = entry::point_sector_turn.get();
    const Vec3 at = vec3_at(p), from = vec3_at(s + sensor::position);
    const float dx = at.x - from.x, dz = at.z - from.z;

    float a = gcall_f<entry::libc_atan2f>(ctx, dx, dz) - heading;
    a = gcall_f<entry::libc_fmodf>(ctx, a, turn);
    if (a < 0.0f) a += turn;
    else if (a >= turn) a -= turn;
    const i32 k = f32_to_i32(a * entry::point_sectors_per_radian.get());
    ctx.v0() = k >= 0 && k < (i32)SECTORS ? (u32)k : SECTORS - 1;
}

// a0 sensor, a1 four float sums, f12 heading; f0 = the total weight. Each sighting of a live,
// active object adds its weight to the sum of the sector its recorded position lies in; the
// weight falls off with the object's present squared distance once it is beyond the near range.
GUEST_FUNCTION_ENTRY_UNKNOWN(sighting_sector_weights) {
    const u32 s = ctx.a0(), sums = ctx.a1();
    const float heading = ctx.getf(12);
    const float unit = entry::sector_weight_unit.get(), near = entry::sector_weight_near.get();
    const float near_d2 = entry::sector_weight_near_dist2.get(), falloff = entry::sector_weight_falloff.get();
    const float scale = entry::sector_weight_scale.get();
    float total = 0.0f;
    record_walk(ctx, s + view_sensor::table, [&](u32 r) {
        const u32 k = gcall<entry::sector_of_point>(ctx, s, r + percept::where, heading);
        const u32 o = id_table_find(entry::member_table, get(r, percept::source_id), true, Flavour::id_vbase);
        if (o == 0 || !object_alive(ctx, o)) return true;
        // From the sensor's position to the object's: the sensor's is read first.
        const Vec3 from = vec3_at(s + sensor::position);
        const Vec3 d = object_position(ctx, o) - from;
        const float d2 = dot3(d, d);
        const float level = level_of(r);
        const float g = d2 > near_d2 ? scale / (d2 * falloff) * level : near;
        const float w = level >= g ? g * unit : unit;
        const u32 sum = sums + 4 * k;  // sector_of_point gives 0..3 only
        wrf(sum, rdf(sum) + w);
        total += w;
        return true;
    });
    ctx.setf(0, total);
}

// The vehicle brains' target choice: a watched object in sight first, else the best-scoring
// sighting or attacker record (near and ahead of the owner scores high), else the record with
// the highest priority word. The score is also asked of on its own.
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/vehicle_receivers.h"

namespace {
constexpr VOff VT_ROTATION = 0x18_vb;  // positioned base: address of a row-major 3x3
constexpr Field<float, 8> axis_x;      // the third column of that matrix
constexpr Field<float, 20> axis_y;
constexpr Field<float, 32> axis_z;

struct Choice {
    u32 best = 0, fallback = 0, fallback_priority = 0;
    float best_score = 0.0f;
};

float score(CpuContext& ctx, u32 set_addr, u32 r) {
    const float d = get(r, percept::distance);
    const float range = get(get(set_addr, sensor_set::view), sensor::gain);
    const float near = entry::targeting_near_distance.get(), floor = entry::targeting_min_distance.get();
    const float k1 = entry::targeting_k1.get(), k2 = entry::targeting_k2.get();
    float dist_term = 0.0f;
    if (d > near) dist_term = k1 - (d - near) / (range - near);
    else if (d > floor) dist_term = (d - floor) * entry::targeting_distance_slope.get();
    const u32 node = get(set_addr, receiver_sensor_set::receiver);
    const u32 owner = get(node, receiver_c::owner);
    const u32 m = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), VT_ROTATION);
    const Vec3 facing{get(m, axis_x), get(m, axis_y), get(m, axis_z)};
    const float facing_term = (dot3(vec3_at(r + percept::direction), facing) + k1) * k2;
    const float weight = get(r, percept::kind) != 0 ? k1 : entry::contact_priority_scale.get();
    return (k2 * dist_term + k2 * facing_term) * weight;
}

// One table's records into the running choice.
void consider(CpuContext& ctx, u32 set_addr, u32 table, Choice& c) {
    sensor_table_walk(ctx, table, false, Flavour::game, [&](u32 r) {
        if (get(r, percept::spare) != 0.0f) {
            const float s = gcall_f<entry::targeting_score>(ctx, set_addr, r);
            if (s > c.best_score) {
                c.best = r;
                c.best_score = s;
            }
        } else if (c.best == 0 && get(r, percept::tag2) > c.fallback_priority) {
            c.fallback = r;
            c.fallback_priority = get(r, percept::tag2);
        }
        return true;
    });
}
}  // namespace

// a0 set; v0 = the record to target, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_choose_best) {
    const u32 set_addr = ctx.a0(), sight = get(set_addr, sensor_set::view);
    if (sight != 0)
        if (const u32 r = gcall<entry::nearest_tracked>(ctx, sight)) {
            ctx.v0() = r;
            return;
        }
    Choice c;
    c.best_score = entry::targeting_score_floor.get();
    if (sight != 0) consider(ctx, set_addr, sight + view_sensor::table, c);
    if (c.best == 0)
        if (const u32 att = get(set_addr, sensor_set::notify)) consider(ctx, set_addr, att + notify_sensor::table, c);
    ctx.v0() = c.best != 0 ? c.best : c.fallback;
}

// a0 set, a1 record; f0 = its score.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_score) { ctx.setf(0, score(ctx, ctx.a0(), ctx.a1())); }

// a0 set, a1 object id; v0 = its sighting record, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_find_sighting) {
    const u32 sight = get(ctx.a0(), sensor_set::view), id = ctx.a1();
    u32 found = 0;
    if (sight != 0)
        sensor_table_walk(ctx, sight + view_sensor::table, false, Flavour::game, [&](u32 r) {
            if (get(r, percept::source_id) != id) return true;
            found = r;
            return false;
        });
    ctx.v0() = found;
}

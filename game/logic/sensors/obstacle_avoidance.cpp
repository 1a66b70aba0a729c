// Steering around obstacles: a 20-byte record in a moving node lists up to three obstacle
// fields whose sphere holds the owner (re-listed on a countdown), and each frame turns their
// repulsion into a push across the owner's motion, averaged over the fields that push. Also the
// point test against every obstacle but the record's own object.
#include <cmath>
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The record.
namespace avoidance {
constexpr Field<float, 0> countdown;
constexpr Field<u32, 4> own_id;  // never an obstacle to itself; 999 = none
constexpr u32 slots = 8;         // three obstacle ids, 999 = empty
constexpr u32 SLOT_COUNT = 3;
constexpr u32 size = 20;
static_assert(fields_fit(size, countdown, own_id));
}  // namespace avoidance
u32 slot_at(u32 r, u32 k) { return r + avoidance::slots + 4 * k; }

// What the steering reads of the moving node: its owner, speed and direction of motion.
namespace moving_node {
constexpr Field<u32, 52> owner;
constexpr Field<float, 136> speed;
constexpr u32 direction = 140;  // 3 x f32
}  // namespace moving_node

// An obstacle field: its id, state bits, centre and squared radius.
namespace obstacle {
constexpr u32 centre = 60;  // 3 x f32
constexpr Field<float, 72> radius_sq;
}  // namespace obstacle

constexpr VOff BODY_POSITION = 0x14_vb;  // of the owner's positioned base: -> 3 x f32
constexpr u32 TEAM_WIDE_REACH = 4u;

Vec3 owner_point(CpuContext& ctx, u32 owner) {
    return vec3_at(gcall_virtual(ctx, object_root_of(owner, Flavour::shared), BODY_POSITION));
}

bool holds(u32 o, Vec3 p) {
    const Vec3 d = p - vec3_at(o + obstacle::centre);
    return dot3(d, d) < get(o, obstacle::radius_sq);
}

// Every live field of the table that is not the record's own object, in walk order, until `act`
// says stop.
template <typename Act>
void other_obstacles(CpuContext& ctx, u32 r, Act&& act) {
    const u32 own = get(r, avoidance::own_id);
    sensor_table_walk(ctx, entry::shape_field_table, true, Flavour::game, [&](u32 o) {
        return root_id(o, Flavour::game) == own || act(o);
    });
}

void refresh(CpuContext& ctx, u32 r, Vec3 p) {
    u32 count = 0;
    other_obstacles(ctx, r, [&](u32 o) {
        if (holds(o, p)) wr32(slot_at(r, count++), root_id(o, Flavour::game));
        return count < avoidance::SLOT_COUNT;
    });
    for (u32 k = count; k < avoidance::SLOT_COUNT; ++k) wr32(slot_at(r, k), OBJECT_ID_NONE);
}

// The push one field gives the node's owner, or false when it gives none.
bool push(CpuContext& ctx, u32 o, u32 node, Vec3& out) {
    const u32 owner = get(node, moving_node::owner);
    const Vec3 v = vec3_at(node + moving_node::direction) * get(node, moving_node::speed);
    const u32 team = gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u);
    const float reach = (team & TEAM_WIDE_REACH) != 0 ? entry::obstacle_reach_team.get() : entry::obstacle_reach_other.get();
    GuestFrame frame(ctx, 28);
    const u32 point_at = frame.at(0), away_at = frame.at(12), distance_at = frame.at(24);
    vec3_put(point_at, owner_point(ctx, owner));
    gcall<entry::shape_field_push_direction>(ctx, o, point_at, away_at, distance_at, reach);
    const Vec3 away = vec3_at(away_at);
    const float t = rdf(distance_at);
    const float s = entry::obstacle_proximity_offset.get() - t / reach;
    if (s <= 0.0f) return false;
    // Moving away from the field (and not inside it): nothing to correct.
    if (dot3(v, away) >= 0.0f && t > 0.0f) return false;
    Vec3 w = cross3(cross3(v, away), v);
    const float w_sq = dot3(w, w);
    if (w_sq != 0.0f) w = w * (1.0f / std::sqrt(w_sq));
    out = w * (entry::obstacle_push_gain.get() * s * s);
    return true;
}
}  // namespace

// a0 record: no countdown, no own object, no obstacles listed.
GUEST_FUNCTION(flock_record_ctor, 0x089C7FFC) {
    const u32 r = ctx.a0();
    set(r, avoidance::countdown, 0.0f);
    set(r, avoidance::own_id, OBJECT_ID_NONE);
    for (u32 k = 0; k < avoidance::SLOT_COUNT; ++k) wr32(slot_at(r, k), OBJECT_ID_NONE);
}

// a0 record, a1 moving node, a2 output vector, f12 frame time; v0 = 1 with the averaged push in
// the output, 0 with the default vector there. The list is renewed when the countdown runs out.
GUEST_FUNCTION(flock_query, 0x089C802C) {
    const u32 r = ctx.a0(), node = ctx.a1(), out = ctx.a2();
    const float dt = ctx.getf(12);
    const u32 owner = get(node, moving_node::owner);
    vec3_put(out, vec3_at(entry::vec3_zero));
    // A node without an owner has no position to steer from.
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const Vec3 p = owner_point(ctx, owner);
    // The list renewal and the per-field push take their point and output by address.
    GuestFrame frame(ctx, 24);
    const u32 point_at = frame.at(0), push_at = frame.at(12);
    set(r, avoidance::countdown, get(r, avoidance::countdown) - dt);
    if (get(r, avoidance::countdown) <= 0.0f) {
        vec3_put(point_at, p);
        gcall<entry::obstacle_neighbours_refresh>(ctx, r, point_at);
        set(r, avoidance::countdown, get(r, avoidance::countdown) + entry::obstacle_relist_interval.get());
    }
    Vec3 sum = vec3_at(out);
    u32 n = 0;
    for (u32 k = 0; k < avoidance::SLOT_COUNT; ++k) {
        const u32 id = rd32(slot_at(r, k));
        if (id == OBJECT_ID_NONE || id == get(r, avoidance::own_id)) continue;
        const u32 o = id_table_find(entry::shape_field_table, id, true, Flavour::game);
        if (o != 0 && gcall<entry::obstacle_push>(ctx, r, o, node, push_at) != 0) {
            sum = sum + vec3_at(push_at);
            ++n;
        }
    }
    if (n == 0) {
        ctx.v0() = 0;
        return;
    }
    vec3_put(out, sum * (entry::obstacle_push_scale.get() / u32_to_f32(n)));
    ctx.v0() = 1;
}

// a0 record, a1 point: the fields (other than the record's own) whose sphere holds the point,
// the first three in walk order; the rest of the slots emptied.
GUEST_FUNCTION_DIRECT(obstacle_neighbours_refresh) { refresh(ctx, ctx.a0(), vec3_at(ctx.a1())); }

// a0 record, a1 field, a2 moving node, a3 output vector; v0 = 1 with the field's push written.
GUEST_FUNCTION_DIRECT(obstacle_push) {
    const u32 out = ctx.a3();
    Vec3 v{};
    const bool pushed = push(ctx, ctx.a1(), ctx.a2(), v);
    if (pushed) vec3_put(out, v);
    ctx.v0() = pushed ? 1u : 0u;
}

// a0 record, a1 point; v0 = 1 when the sphere of a field other than the record's own object
// holds the point.
GUEST_ENTRY_RULE(point_in_obstacle, call brain_zone_test 1, call brain_zone_test -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(point_in_obstacle) {
    const Vec3 p = vec3_at(ctx.a1());
    bool inside = false;
    other_obstacles(ctx, ctx.a0(), [&](u32 o) {
        inside = holds(o, p);
        return !inside;
    });
    ctx.v0() = inside ? 1u : 0u;
}

GUEST_STATIC_INIT(obstacle_avoidance_colours) {
    if (!construct) return;
    store_scaled_colours(entry::obstacle_colour_a, entry::obstacle_colour_b, entry::obstacle_colour_c, entry::obstacle_colour_scale);
}

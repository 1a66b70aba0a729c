// Where an occupant stands once it leaves a vehicle: spots are tried on rings around the vehicle,
// nearest ring first and four directions of the vehicle's own frame on each; a spot counts when
// the ground is under it, it lies on the navigation area, the occupant's shape has room there and
// the vehicle can see it. With no such spot the free-spot search starts from a point behind the
// vehicle. The ground snap (a downward probe from just below a point) lives here too.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/replicated/level/entries.h"
#include "game/simulation/entries.h"

using namespace vehicle_companion;

namespace {
constexpr VOff VT_SIM_ORIENTATION = 24_vb;
constexpr u32 FAR_KIND = 0xF7E33987u;  // vehicles of this kind word put occupants out further
constexpr u32 QUERY_EXCLUDE = 0x1004, QUERY_FACES = 0xFFFF;

// The simulation body handle's words.
constexpr Field<u32, 8> handle_body_id;
constexpr Field<u32, 12> handle_body;
constexpr Field<u32, 16> handle_shape;

Vec3 position_of(CpuContext& ctx, u32 c) { return vec3_at(gcall_virtual(ctx, companion::sim_part(c), companion::VT_SIM_POSITION)); }
Mat3 orientation_of(CpuContext& ctx, u32 c) { return mat3_at(gcall_virtual(ctx, companion::sim_part(c), VT_SIM_ORIENTATION)); }
// The matrix's rows dotted with v.
Vec3 turn(const Mat3& m, Vec3 v) {
    return Vec3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
Vec3 body_extents(CpuContext& ctx, u32 body, u32 scratch) {
    gcall<entry::sim_body_shape_extents>(ctx, scratch, body);
    return vec3_at(scratch);
}

struct Placement {
    CpuContext& ctx;
    u32 v, occ, out;
    u32 scratch;  // 56-byte query record, then a vec3 pair
    bool held = false;
    Vec3 eye{};

    // The ground under the spot, the navigation area, room for the shape, and the view from the
    // vehicle; `probe` is false for the very first spot of a held vehicle.
    bool acceptable(bool probe) {
        if (probe && gcall<entry::ground_snap_point>(ctx, v, own_id(occ), out, out, entry::exit_occupant_size.get()) == 0) return false;
        const u32 handle = companion::body_of(occ);
        if (handle == 0 || get(handle, handle_shape) == 0) return false;
        if (gcall<entry::spatial_point_in_node>(ctx, u32{entry::node_graph_singleton}, out) != 1) return false;
        if (gcall<entry::sim_world_shape_query>(ctx, out, u32{entry::mat3_identity}, get(handle, handle_shape), QUERY_EXCLUDE,
                                                get(handle, handle_body_id), QUERY_FACES, 1u, 1u, 1u) != 1)
            return false;
        const Vec3 up{0.0f, entry::exit_forward.get(), 0.0f};
        const Vec3 sight = (vec3_at(out) + up) - eye;
        const Vec3 same = vec3_at(entry::vec3_zero);
        if (sight.x == same.x && sight.y == same.y && sight.z == same.z) return true;
        float length = 0.0f;
        const Vec3 dir = vec3_unit_or_zero(sight, length, UnitScale::divide);
        const u32 q = scratch, from = scratch + query::size, along = from + vec3f::size;
        vec3_put(from, eye);
        vec3_put(along, dir);
        gcall<entry::query_init_b>(ctx, q, from, along, own_id(v), 0u, length);
        const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
        return get(r, qresult::object_id) == 0 && get(r, qresult::world_hit) == 0;
    }
};

u32 place(CpuContext& ctx, u32 v, u32 occ, u32 out, u32 orient) {
    GuestFrame frame(ctx, query::size + 2 * vec3f::size + vec3f::size);
    Placement pl{ctx, v, occ, out, frame.at(0)};
    const u32 extents = frame.at(query::size + 2 * vec3f::size);
    pl.held = gcall<entry::table_y_references_id>(ctx, own_id(v)) != 0;
    const Vec3 attach_pos = vec3_at(v + occupant_position);
    Vec3 base = position_of(ctx, v);
    if (pl.held) base = (get(v, flags_a) & A_HIDES_OCCUPANT) != 0 ? position_of(ctx, occ) : attach_pos;
    pl.eye = (pl.held ? attach_pos : position_of(ctx, v)) + Vec3{0.0f, entry::exit_forward.get(), 0.0f};

    float d = entry::exit_base_distance.get();
    const u32 vh = companion::body_of(v), oh = companion::body_of(occ);
    if (vh != 0 && oh != 0 && !pl.held) {
        if (const u32 body = get(vh, handle_body); body != 0) {
            const Vec3 e = body_extents(ctx, body, extents);
            d += std::sqrt(e.x * e.x + e.z * e.z);
        } else {
            d += entry::exit_distance_step.get();
        }
        if (const u32 body = get(oh, handle_body); body != 0)
            d += body_extents(ctx, body, extents).z * entry::exit_occupant_z_factor.get();
        else
            d += entry::exit_occupant_size.get();
    }
    if (get(v, class_word) == FAR_KIND) d += entry::exit_kind_extra.get();

    const float far = d + entry::exit_band_width.get();
    const float step = entry::exit_distance_step.get();
    const float z0 = entry::exit_forward.get(), z1 = step;
    const Vec3 dirs[4] = {{0.0f, 0.0f, z0}, {0.0f, 0.0f, z1}, {z0, 0.0f, 0.0f}, {z1, 0.0f, 0.0f}};
    // The band is a float range walked by a float step: a step that cannot move r (0, NaN, or
    // too small for r's size) would never leave it, so the walk is bounded.
    LoopBound bound("exit placement band", 1u << 16);
    for (float r = d; r < far; r += step) {
        bound.step();
        for (u32 k = 0; k < 4; ++k) {
            const Mat3 m = orientation_of(ctx, v);
            vec3_put(out, base + turn(m, dirs[k] * r));
            if (pl.acceptable(!(pl.held && k == 0 && r == d))) return 1;
        }
    }
    vec3_put(extents, base + turn(orientation_of(ctx, v), Vec3{0.0f, 0.0f, -d}));
    return gcall<entry::companion_place_search>(ctx, occ, extents, out, orient, 1u);
}
}  // namespace

// a0 the vehicle companion, a1 the occupant leaving it, a2 out position, a3 orientation buffer
// (left alone when a spot is found; the fallback search may write it). v0 1 on a spot found,
// else the fallback search's answer. The inner labels hold the search's state in the frame.
GUEST_REGION(companion_exit_placement, 0x08A7A9F4, 0x08A7AA88, 0x08A7AAE0, 0x08A7AAF4, 0x08A7AB0C, 0x08A7AB30, 0x08A7AB58, 0x08A7B15C, 0x08A7ADC4, 0x08A7AF1C) {
    using L = companion_exit_placement_label;
    switch (const L at = GUEST_LABEL(companion_exit_placement)) {
    case L::at_08A7A9F4:
        break;
    case L::at_08A7AF1C:  // the return: v0 is set
        return;
    case L::at_08A7AA88: case L::at_08A7AAE0: case L::at_08A7AAF4: case L::at_08A7AB0C: case L::at_08A7AB30:
    case L::at_08A7AB58: case L::at_08A7B15C: case L::at_08A7ADC4:
        label_fatal(ctx, at);
    }
    ctx.v0() = place(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// a1 id the probe ignores, a2 point, a3 out point (may be a2), f12 how far above the surface the
// point ends. v0 1 when the probe met the world (an object in the way counts as no ground).
GUEST_REGION(ground_snap_point, 0x08A7E510, 0x08A7E5CC) {
    using L = ground_snap_point_label;
    switch (GUEST_LABEL(ground_snap_point)) {
    case L::at_08A7E510:
        break;
    case L::at_08A7E5CC:  // the common tail: v0 is set
        return;
    }
    const u32 ignored = ctx.a1(), in = ctx.a2(), out = ctx.a3();
    const float lift = ctx.getf(12);
    const Vec3 p = vec3_at(in);
    GuestFrame frame(ctx, query::size + 2 * vec3f::size);
    const u32 q = frame.at(0), from = frame.at(query::size), dir = from + vec3f::size;
    const Vec3 start{p.x, p.y - entry::ground_snap_drop.get(), p.z};
    vec3_put(from, start);
    vec3_put(dir, Vec3{0.0f, entry::ground_snap_dir_y.get(), 0.0f});
    gcall<entry::query_init_b>(ctx, q, from, dir, ignored, 0u, entry::ground_snap_length.get());
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    if (get(r, qresult::world_hit) == 0) {
        vec3_put(out, p);
        ctx.v0() = 0;
        return;
    }
    vec3_put(out, Vec3{p.x, start.y + get(r, qresult::distance) - lift, p.z});
    ctx.v0() = 1;
}

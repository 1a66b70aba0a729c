// The starfighter's terrain avoidance and its two body probes. With the sticks left alone the
// craft looks one ray ahead of its nose each frame; a surface it closes on at a shallow enough
// angle starts a short turn that swings the nose along that surface, blended back toward the
// current nose as the turn's time runs out. The probes answer the class's table: whether the
// craft's corners stand over ground, and whether the world grid below lies deep enough.
#include <cmath>
#include "game/gameplay/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"

using namespace flyer;
using vehicle::local_velocity;
using vehicle::orientation;
using vehicle::position_copy;

namespace {
constexpr Field<u8, 692> avoid_off;
constexpr Field<float, 608> depth_value;
constexpr Field<u32, 16> handle_bounds;    // on the simulation handle
constexpr u32 HELD = 0x8;                  // +1168 bit 3
constexpr u32 DEPTH_ALWAYS = 0x1;          // +1172 bit 0
constexpr u32 WORLD_ONLY = 0x4000;         // the ray's exclude mask
constexpr float NOSE_DIP = -0.002f;        // the probe ray's slight downward lean, in the craft frame
constexpr Field<u32, 128> player_flags;    // on the controlling player's object
constexpr u32 PLAYER_NO_DEPTH = 0x200;
constexpr u32 DEPTH_TABLE_INDEX = 1;

// The craft's local extents: low and high on each axis.
struct Bounds {
    Vec3 lo, hi;
};
Bounds bounds_at(u32 b) { return {{rdf(b + 4), rdf(b + 12), rdf(b + 20)}, {rdf(b + 8), rdf(b + 16), rdf(b + 24)}}; }

// The bounds record of the craft's body, 0 without a body or bounds.
u32 body_bounds(u32 self) {
    const u32 h = get(self, world_obj::sim_handle);
    return h != 0 ? get(h, handle_bounds) : 0u;
}

float dt() { return entry::game_delta.get(); }
Vec3 nose_of(const Mat3& m) { return {m.m[2], m.m[5], m.m[8]}; }
Vec3 side_of(const Mat3& m) { return {m.m[0], m.m[3], m.m[6]}; }

// One frame of a running turn: the time comes down, the wanted nose slides from the surface
// direction toward the present nose as it does, and the whole orientation is rebuilt from it.
void steer(CpuContext& ctx, u32 self) {
    float t = get(self, avoid_time) - dt();
    if (t < 0.0f) t = 0.0f;
    set(self, avoid_time, t);
    const Vec3 a = vec3_at(self + avoid_direction), f = nose_of(mat3_at(self + orientation));
    const float w = t + t, keep = entry::flyer_avoid_blend.get() - w;
    GuestFrame frame(ctx, 12 + 36);
    const u32 dir = frame.at(0), basis = frame.at(12);
    vec3_put(dir, {keep * a.x + w * f.x, keep * a.y + w * f.y, keep * a.z + w * f.z});
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    mat3_put(self + orientation, mat3_at(basis));
}

// The stick is left alone when neither axis rises above the threshold (a pull the other way,
// however hard, does not count).
bool sticks_free(u32 self, float c0) { return !(get(self, vehicle::steer_pitch) > c0) && !(get(self, vehicle::steer_yaw) > c0); }

void avoid(CpuContext& ctx, u32 self) {
    if (get(self, avoid_off) != 0) return;
    const float c0 = entry::flyer_avoid_unit.get();
    if ((get(self, vehicle::flags_b) & HELD) != 0 || gcall<entry::part64_active>(ctx, self) != 0 || !sticks_free(self, c0)) {
        set(self, avoid_time, 0.0f);
        return;
    }
    if (get(self, avoid_time) > 0.0f) return steer(ctx, self);
    const u32 b = body_bounds(self);
    if (b == 0) return;
    const Vec3 vel = vec3_at(self + local_velocity);
    const float speed = std::sqrt(dot3(vel, vel));
    if (speed < c0) return;
    const Mat3 m = mat3_at(self + orientation);
    if (std::fabs(euler_from_matrix(m).z) > entry::flyer_avoid_bank_limit.get()) return;
    const Bounds e = bounds_at(b);
    const float inset = entry::flyer_avoid_inset.get();
    const Vec3 probe{c0 * (e.lo.x + e.hi.x), e.hi.y - inset, e.hi.z - inset};
    const float len = entry::flyer_avoid_reach.get() + (dt() * speed) * entry::flyer_avoid_travel.get();
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), start = frame.at(query::size), dir = start + 12;
    vec3_put(start, vec3_at(self + position_copy) + mat3_apply(m, probe));
    vec3_put(dir, vec3_unit_or_zero(mat3_apply(m, {0.0f, NOSE_DIP, len})));
    gcall<entry::query_init_c>(ctx, q, start, dir, controllable::id_of(self), 0u, WORLD_ONLY, len);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) == 0) return;
    const Vec3 along = cross3(vec3_at(r + qresult::normal), side_of(m));
    if (gcall_f<entry::class_angle_cosine>(ctx, self) > dot3(along, nose_of(m))) return;
    set(self, avoid_time, c0);
    vec3_put(self + avoid_direction, along);
    steer(ctx, self);
}

// 1 when at most one of the four downward rays from the craft's top corners misses.
u32 corners_grounded(CpuContext& ctx, u32 self) {
    const u32 b = body_bounds(self);
    if (b == 0) return 1;
    if (gcall<entry::vehicle_is_overturned>(ctx, self) == 0) return 0;
    const Bounds e = bounds_at(b);
    const float s = entry::flyer_corner_shrink.get(), k1 = entry::flyer_corner_drop.get();
    const float reach = k1 + entry::flyer_corner_reach.get();
    const Vec3 corners[4] = {{s * e.lo.x, e.hi.y, s * e.lo.z}, {s * e.lo.x, e.hi.y, s * e.hi.z},
                             {s * e.hi.x, e.hi.y, s * e.hi.z}, {s * e.hi.x, e.hi.y, s * e.lo.z}};
    const Mat3 m = mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation));
    const Vec3 at = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), start = frame.at(query::size), down = start + 12;
    vec3_put(down, {0.0f, entry::flyer_corner_dir_y.get(), 0.0f});
    const u32 id = controllable::id_of(self);
    u32 misses = 0;
    for (const Vec3& c : corners) {
        const Vec3 p = mat3_apply(m, c) + at;
        vec3_put(start, {p.x, p.y - k1, p.z});
        gcall<entry::query_init_b>(ctx, q, start, down, id, 0u, reach);
        if (get(gcall<entry::raycast_world>(ctx, q), qresult::world_hit) == 0) ++misses;
    }
    return misses < 2 ? 1u : 0u;
}

u32 grid_deep(CpuContext& ctx, u32 self) {
    if ((get(self, vehicle::flags_c) & DEPTH_ALWAYS) != 0) return 1;
    if ((get(self, vehicle::flags_b) & HELD) != 0) return 0;
    const float depth = get(self, depth_value);
    if (!(depth > gcall_f<entry::float_table_get>(ctx, DEPTH_TABLE_INDEX))) return 0;
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    if (player != 0 && (get(player, player_flags) & PLAYER_NO_DEPTH) != 0) return 0;
    const u32 pos = gcall_virtual(ctx, self, controllable::vslot::position);
    const float ground = gcall_f<entry::grid_cell_get>(ctx, pos);
    return ground - rdf(pos + 4) > entry::flyer_depth_margin.get() ? 1u : 0u;
}
}  // namespace

// a0 starfighter. The later label is the epilogue.
GUEST_REGION(flyer_terrain_avoid, 0x08A4C7F0, 0x08A4C83C) {
    using L = flyer_terrain_avoid_label;
    switch (GUEST_LABEL(flyer_terrain_avoid)) {
    case L::at_08A4C7F0:
        avoid(ctx, ctx.a0());
        break;
    case L::at_08A4C83C:
        return;
    }
}

// a0 starfighter.
GUEST_FUNCTION(flyer_avoid_steer, 0x08A4C638) { steer(ctx, ctx.a0()); }

// a0 starfighter; v0 1 or 0. Past the epilogue the labels sit between the rays, where nothing
// says which registers hold the corners and the count: they are fatal.
GUEST_REGION(flyer_corner_probe, 0x08A4D24C, 0x08A4D2DC, 0x08A4D9B0, 0x08A4DA48, 0x08A4DAEC, 0x08A4DB90) {
    using L = flyer_corner_probe_label;
    switch (const L at = GUEST_LABEL(flyer_corner_probe)) {
    case L::at_08A4D24C:
        ctx.v0() = corners_grounded(ctx, ctx.a0());
        break;
    case L::at_08A4D2DC:
        return;
    case L::at_08A4D9B0:
    case L::at_08A4DA48:
    case L::at_08A4DAEC:
    case L::at_08A4DB90:
        label_fatal(ctx, at);
    }
}

// a0 starfighter; v0 1 or 0. The epilogue hands v1 back as the answer.
GUEST_REGION(flyer_grid_depth_check, 0x08A4DBFC, 0x08A4DC34) {
    using L = flyer_grid_depth_check_label;
    switch (GUEST_LABEL(flyer_grid_depth_check)) {
    case L::at_08A4DBFC:
        ctx.v0() = grid_deep(ctx, ctx.a0());
        break;
    case L::at_08A4DC34:
        ctx.v0() = ctx.v1();
        return;
    }
}

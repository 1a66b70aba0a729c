// Keeping a vehicle inside its team's play region. Inside nothing happens; a little way out the
// players in the vehicle are told to turn back while it heads away from the region; further out,
// or past the edge of the world, the vehicle destroys itself. Regions come as boxes or as
// upright cylinders, and the world's own edge is measured the same way as the region's shape.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated/level/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 TEAM_NO_BOUNDS = 1u << 3;  // of the masked team code
constexpr Field<u32, 68> sim_flags;
constexpr u32 SIM_CHECKED = 1u << 0;
constexpr VOff VT_SIM_ORIENTATION = 24_vb;  // -> nine words, row by row
constexpr VOff VT_REGION_CONTAINS = 152_vb;
constexpr VOff VT_TAKE_HIT = 12_vb;

constexpr u32 MSG_TURN_BACK = 0x806D;
constexpr u32 ROUTE_TO_PLAYER = 3;

// A box as six floats: x from, x to, y from, y to, z from, z to.
constexpr u32 BOX_SIZE = 24;
struct Box {
    float lo[3], hi[3];
};
Box box_read(u32 at) {
    Box b{};
    for (u32 i = 0; i < 3; ++i) {
        b.lo[i] = rdf(at + 8 * i);
        b.hi[i] = rdf(at + 8 * i + 4);
    }
    return b;
}
bool outside(const Box& b, Vec3 p) {
    for (u32 i = 0; i < 3; ++i)
        if (p[i] < b.lo[i] || p[i] > b.hi[i]) return true;
    return false;
}

Vec3 world_extent(CpuContext& ctx) {
    return Vec3{gcall_f<entry::net_quant_scale0>(ctx), gcall_f<entry::net_quant_scale1>(ctx), gcall_f<entry::net_quant_scale2>(ctx)};
}

void world_box(CpuContext& ctx, u32 out) {
    const Vec3 e = world_extent(ctx);
    const float inset = entry::play_area_world_inset.get(), edge = entry::play_area_world_edge.get();
    for (u32 i = 0; i < 3; ++i) {
        const float reach = e[i] - inset;
        wrf(out + 8 * i, edge - reach);
        wrf(out + 8 * i + 4, reach - edge);
    }
}

void region_box(CpuContext& ctx, u32 region, u32 out) {
    gcall<entry::region_shape_bounds>(ctx, region, out);
    const float side = entry::play_area_box_margin_side.get(), up = entry::play_area_box_margin_up.get();
    for (u32 i = 0; i < 3; ++i) {
        const float m = i == 1 ? up : side;
        wrf(out + 8 * i, rdf(out + 8 * i) - m);
        wrf(out + 8 * i + 4, rdf(out + 8 * i + 4) + m);
    }
}

constexpr u32 CYLINDER_TOP_Y = rd_cylinder::centre + 4;

void world_cylinder(CpuContext& ctx, u32 cyl) {
    const Vec3 e = world_extent(ctx);
    const float inset = entry::play_area_cylinder_inset.get(), edge = entry::play_area_cylinder_edge.get();
    set(cyl, rd_cylinder::radius, (e.x - inset) - edge);
    wrf(cyl + CYLINDER_TOP_Y, (e.y - inset) + edge);
    set(cyl, rd_cylinder::height, 2.0f * ((e.y - inset) - edge));
}

void region_cylinder(CpuContext& ctx, u32 region, u32 cyl) {
    gcall<entry::region_cylinder_copy>(ctx, region, cyl);
    wrf(cyl + CYLINDER_TOP_Y, rdf(cyl + CYLINDER_TOP_Y) + entry::play_area_cylinder_raise.get());
    set(cyl, rd_cylinder::height, get(cyl, rd_cylinder::height) + entry::play_area_cylinder_grow_height.get());
    set(cyl, rd_cylinder::radius, get(cyl, rd_cylinder::radius) + entry::play_area_cylinder_grow_radius.get());
}

Vec3 position(CpuContext& ctx, u32 v) { return vec3_at(gcall_virtual(ctx, sim_part(v), VT_SIM_POSITION)); }

void destroy(CpuContext& ctx, u32 v) {
    const u32 id = vc::own_id(v);
    GuestFrame frame(ctx, ref_slot::size);
    const u32 hit = frame.at(0);
    gcall<entry::ref_slot_reset>(ctx, hit);
    set(hit, ref_slot::instigator, id);
    set(hit, ref_slot::source, get(v, controller_id));
    set(hit, ref_slot::amount, entry::play_area_reach.get());
    gcall_virtual(ctx, v, VT_TAKE_HIT, hit, id);
}

// True when the vehicle was destroyed: outside the region's cylinder with its margin, or outside
// the world's. The two cylinders live in the frame only for the test.
bool cylinder_out(CpuContext& ctx, u32 v, u32 region, u32 at) {
    GuestFrame frame(ctx, 2 * rd_cylinder::size);
    const u32 near = frame.at(0), far = frame.at(rd_cylinder::size);
    gcall<entry::renderdata_cylinder_ctor>(ctx, near);
    region_cylinder(ctx, region, near);
    if (gcall<entry::renderdata_cylinder_contains_point>(ctx, near, at) == 0) {
        destroy(ctx, v);
        gcall<entry::renderdata_cylinder_dtor>(ctx, near);
        return true;
    }
    gcall<entry::renderdata_cylinder_ctor>(ctx, far);
    world_cylinder(ctx, far);
    const bool out = gcall<entry::renderdata_cylinder_contains_point>(ctx, far, at) == 0;
    if (out) destroy(ctx, v);
    gcall<entry::renderdata_cylinder_dtor>(ctx, far);
    gcall<entry::renderdata_cylinder_dtor>(ctx, near);
    return out;
}

void turn_back(CpuContext& ctx, u32 controller) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_TURN_BACK, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, ROUTE_TO_PLAYER);
    set(m, netmsg::id, controller);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The vehicle's own player, then the players of the seats from the one after it up to the head.
// Seats come from the seat table; a missing one, or more seats than a ring holds, ends it.
void warn_ring(CpuContext& ctx, u32 v) {
    if (gcall<entry::id_in_high_range>(ctx, v) != 0) turn_back(ctx, get(v, controller_id));
    u32 id = get(v, vc::ring_next);
    for (u32 seen = 1; id != get(v, vc::ring_head) && seen < vc::RING_CAPACITY; ++seen) {
        const u32 m = id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase);
        if (m == 0) return;
        if (gcall<entry::id_in_high_range>(ctx, m) != 0) turn_back(ctx, get(m, controller_id));
        id = get(m, vc::ring_next);
    }
}

void check(CpuContext& ctx, u32 v) {
    const u32 node = get(v, logic_node);
    if (node != 0 && gcall<entry::node_has_kind_5>(ctx, node) != 0) return;
    if ((get(sim_part(v), sim_flags) & SIM_CHECKED) == 0) return;
    const u32 team = gcall<entry::object_team_get>(ctx, object_part(v), 0u);
    if ((team & TEAM_NO_BOUNDS) != 0) return;
    const u32 ai = gcall<entry::id_in_high_range>(ctx, v) == 0 ? 1u : 0u;
    const u32 region = gcall<entry::region_table_query>(ctx, team, ai);
    if (region == 0) return;
    const u32 at = gcall_virtual(ctx, sim_part(v), VT_SIM_POSITION);
    if (gcall_virtual(ctx, region, VT_REGION_CONTAINS, at) != 0) return;
    if (gcall<entry::region_shape_is_box>(ctx, region) != 0) {
        GuestFrame frame(ctx, BOX_SIZE);
        const u32 box = frame.at(0);
        const Vec3 p = vec3_at(at);
        region_box(ctx, region, box);
        const bool out_region = outside(box_read(box), p);
        if (!out_region) world_box(ctx, box);
        if (out_region || outside(box_read(box), p)) return destroy(ctx, v);
    }
    if (gcall<entry::region_shape_is_cylinder>(ctx, region) != 0 && cylinder_out(ctx, v, region, at)) return;

    const u32 turn = gcall_virtual(ctx, sim_part(v), VT_SIM_ORIENTATION);
    Vec3 forward = Vec3{rdf(turn + 8), rdf(turn + 20), rdf(turn + 32)} * entry::play_area_reach.get();
    GuestFrame frame(ctx, vec3f::size);
    gcall<entry::region_shape_center>(ctx, region, frame.at(0));
    const Vec3 centre = vec3_at(frame.at(0));
    const Vec3 at_now = position(ctx, v);
    Vec3 to_centre = centre - at_now;
    float length = 0.0f;
    forward = vec3_unit_or_zero(forward, length, UnitScale::divide);
    to_centre = vec3_unit_or_zero(to_centre, length, UnitScale::divide);
    if (dot3(forward, to_centre) >= 0.0f) return;
    warn_ring(ctx, v);
}
}  // namespace

// a0..a3 passed on to the root companion's region test; its answer comes back.
GUEST_FUNCTION(companion_vehicle_region_test, 0x08A7A9D8) {
    ctx.v0() = gcall<entry::companion_region_test>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// a1 out box (a0, the companion, is not read): the world's extent less its two margins.
GUEST_FUNCTION(play_area_world_box, 0x08A7CD4C) { world_box(ctx, ctx.a1()); }

// a1 region, a2 out box: the region's box widened by its margins.
GUEST_FUNCTION(play_area_region_box, 0x08A7CDDC) { region_box(ctx, ctx.a1(), ctx.a2()); }

// a1 cylinder shape: radius, top and height from the world's extent; the rest stays.
GUEST_FUNCTION(play_area_world_cylinder, 0x08A7CE60) { world_cylinder(ctx, ctx.a1()); }

// a1 region, a2 cylinder shape: the region's cylinder, raised and grown by its margins.
GUEST_FUNCTION(play_area_region_cylinder, 0x08A7CEC8) { region_cylinder(ctx, ctx.a1(), ctx.a2()); }

// a0 vehicle companion, each frame while it lives. The first label is the epilogue; the others
// sit where the frame holds a cylinder or the ring walk's state.
GUEST_REGION(companion_vehicle_play_area_check, 0x08A7CF34, 0x08A7CF90, 0x08A7D280, 0x08A7D5F0, 0x08A7D604, 0x08A7D64C) {
    using L = companion_vehicle_play_area_check_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_play_area_check)) {
    case L::at_08A7CF34:
        check(ctx, ctx.a0());
        break;
    case L::at_08A7CF90:
        break;
    case L::at_08A7D280:
    case L::at_08A7D5F0:
    case L::at_08A7D604:
    case L::at_08A7D64C:
        label_fatal(ctx, at);
    }
}

// Where a session player's entity stands when it is set up in place at a location: the
// location's kind gives a position and an orientation (a post, a region remapped from the
// session's box, a spawn point with its path, a placed object, another player), a ground
// vehicle takes the entity on board instead; then the entity turns toward a facing target, loses
// its tilt when asked, and is stepped up (or down) until its shape fits.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
using namespace prb;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 FIT_STEPS = 40;
// The chain of the record's entities (through their +304 words) ends at the record's own entity
// or a miss; one that loops elsewhere would not, so it stops after this many links.
constexpr u32 CHAIN_LINKS = 32;
constexpr u32 TYPE_POST_MARKER = 0x8008, TYPE_GROUND_VEHICLE = 0x801E, TYPE_REGION = 0x8032, TYPE_SPAWN_POINT = 0x803C;
constexpr u32 TYPE_PLACED = 0x0029, TYPE_PLAYER = 0x8002, TYPE_FACING_MARKER = 0x0023;
constexpr u32 RECORD_STATE_ABOARD = 3;
constexpr u32 OCCUPIED_HANDED_OVER = 2;
constexpr VOff VV_TAKE_ENTITY = 0xF0_vb, VV_TAKE_RECORD = 0xB4_vb;
constexpr VOff VT_SET_VEHICLE = 0x84_vb;
constexpr VOff VO_POSITION = 0x14_vb;
constexpr VOff VC_PLACE = 0x10_vb;

constexpr Field<u32, 4> x_id;
constexpr u32 X_POSITION = 60, X_ORIENTATION = 72, Y_FACING_POINT = 112;
constexpr Field<u32, 68> g_paths;
constexpr Field<u32, 72> g_first_path;
constexpr u32 G_FIXED = 76, G_OFFSET = 112;
constexpr Field<u32, 132> g_occupancy;
constexpr Field<u32, 136> g_occupant;
constexpr Field<u32, 4> path_count;
constexpr Field<u32, 8> path_points;
constexpr Field<u32, 692> k_spawn_point;
constexpr Field<u32, 312> z_carrier;
constexpr Field<u32, 192> z_flags;
constexpr u32 QUERY_SIZE = 56;

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 k = 0; k < n; ++k) wr32(to + 4 * k, rd32(from + 4 * k));
}
u32 main_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
u32 type_of_vbase(u32 o) { return get(main_base(o), oroot::flags) & oroot::TYPE_MASK; }
u32 find_entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }
u32 find_n(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, SKIP_REMOVED); }

// The region's remap: a coordinate inside the session's box on every axis is carried over to the
// region's bounds; an axis whose box has no usable width (zero, negative or not a number) keeps
// its coordinate, since the box comes from the session's messages.
void region_position(CpuContext& ctx, u32 x, u32 p) {
    if (entry::spawn_region_valid.get() == 0) {
        gcall<entry::region_shape_center>(ctx, x, p);
        return;
    }
    GuestFrame frame(ctx, 24);
    const u32 bounds = frame.at(0), box = entry::spawn_region_bounds;
    gcall<entry::region_shape_bounds>(ctx, x, bounds);
    bool inside = true;
    for (u32 a = 0; a < 3; ++a) {
        const float v = rdf(p + 4 * a), lo = rdf(box + 8 * a), hi = rdf(box + 8 * a + 4);
        inside = inside && lo <= v && v <= hi;
    }
    for (u32 a = 0; a < 3; ++a) {
        const float rlo = rdf(bounds + 8 * a), rhi = rdf(bounds + 8 * a + 4);
        if (!inside) {
            wrf(p + 4 * a, (rlo + rhi) * entry::in_place_centre_factor.get());
            continue;
        }
        const float lo = rdf(box + 8 * a), width = rdf(box + 8 * a + 4) - lo;
        if (!(width > 0.0f) || !std::isfinite(width)) continue;
        const float t = (rdf(p + 4 * a) - lo) / width;
        wrf(p + 4 * a, rlo + t * (rhi - rlo));
    }
}

void chain_placement(CpuContext& ctx, u32 r, u32 g, u32 p, u32 m, u32 b) {
    u32 z = find_n(ctx, get(r, controlled));
    for (u32 links = 0; z != 0 && links < CHAIN_LINKS; ++links) {
        if (const u32 j = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(z, z_carrier), 1u)) {
            if (const u32 w = find_n(ctx, get(g, g_occupant))) {
                GuestFrame frame(ctx, 48);
                const u32 p2 = frame.at(0), m2 = frame.at(12);
                if (gcall<entry::companion_exit_placement>(ctx, w, j, p2, m2) != 0) {
                    copy_words(p, p2, 3);
                    copy_words(m, m2, 9);
                }
            }
            gcall<entry::companion_place_search>(ctx, j, p, p, m, b);
            gcall_virtual(ctx, j, VC_PLACE, p, m, 1u);
        }
        const u32 zid = get(main_base(z), oroot::id);
        if (gcall<entry::word308_get>(ctx, z) == zid) set(z, z_flags, get(z, z_flags) | (1u << 6));
        const u32 next = gcall<entry::word304_get>(ctx, z);
        if (next == get(r, controlled)) return;
        z = find_n(ctx, next);
    }
}

void spawn_point_position(CpuContext& ctx, u32 g, u32 p) {
    const u32 path = get(g, g_paths) != 0 ? get(g, g_first_path) : 0u;
    const u32 n = path != 0 ? get(path, path_count) : 0u;
    if (n >= 2) {
        const Vec3 pt = vec3_at(get(path, path_points) + 12 * (n - 2)), off = vec3_at(g + G_OFFSET);
        vec3_put(p, Vec3{pt.x + off.x, pt.y + off.y, pt.z + off.z});
    } else {
        copy_words(p, g + G_FIXED, 3);
    }
}

// The ground under the point, along the image's vertical ray.
void drop_to_ground(CpuContext& ctx, u32 p) {
    GuestFrame frame(ctx, QUERY_SIZE + 16);
    const u32 q = frame.at(0), dir = frame.at(QUERY_SIZE);
    vec3_put(dir, Vec3{0.0f, entry::in_place_ray_y.get(), 0.0f});
    gcall<entry::query_init_b>(ctx, q, p, dir, NO_ID, 0u, entry::in_place_ray_length.get());
    const u32 res = gcall<entry::raycast_world>(ctx, q);
    if (rd8(res + 32) != 0) wrf(p + 4, rdf(p + 4) + rdf(res));
}

// Returns false when the location ended the routine (the entity went aboard a vehicle).
bool from_location(CpuContext& ctx, u32 r, u32 p, u32 m, u32 l, u32 b) {
    const u32 x = gcall<entry::id_table_find_c>(ctx, u32{entry::game_objects_by_id}, l, SKIP_REMOVED);
    if (x == 0) return true;
    switch (get(x, oroot::type_id)) {
    case TYPE_POST_MARKER:
        if (const u32 q = id_table_find(entry::objective_table, get(x, x_id), true, Flavour::id_vbase)) {
            GuestFrame frame(ctx, 36);
            gcall<entry::capture_post_logic_pick_spawn>(ctx, q, p, frame.at(0), 0u);
        }
        return true;
    case TYPE_GROUND_VEHICLE:
        if (const u32 v = id_table_find(entry::ground_vehicle_companions_by_id, l, true, Flavour::id_vbase)) {
            gcall_virtual(ctx, v, VV_TAKE_ENTITY, get(r, controlled));
            gcall_virtual(ctx, v, VV_TAKE_RECORD, get(r, oroot::id));
            gcall_virtual(ctx, r, VT_SET_VEHICLE, get(main_base(v), oroot::id));
            set(r, splayer::state, RECORD_STATE_ABOARD);
            return false;
        }
        return true;
    case TYPE_REGION: region_position(ctx, x, p); return true;
    case TYPE_SPAWN_POINT: {
        const u32 g = id_table_find(entry::type803c_objects_by_id, l, true, Flavour::game);
        if (g == 0) return true;
        spawn_point_position(ctx, g, p);
        gcall<entry::path_end_basis>(ctx, g, 0u, m);
        if (b != 0) drop_to_ground(ctx, p);
        if (get(r, splayer::path_placement) != 0) {
            chain_placement(ctx, r, g, p, m, b);
            return true;
        }
        set(g, g_occupancy, OCCUPIED_HANDED_OVER);
        u32 o = get(r, controlled);
        if (const u32 e = find_entity(ctx, o))
            if (type_of_vbase(e) == TYPE_GROUND_VEHICLE) o = gcall<entry::word308_get>(ctx, e);
        set(g, g_occupant, o);
        if (const u32 k = gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, o, SKIP_REMOVED)) set(k, k_spawn_point, l);
        return true;
    }
    case TYPE_PLACED:
        copy_words(p, x + X_POSITION, 3);
        copy_words(m, x + X_ORIENTATION, 9);
        return true;
    case TYPE_PLAYER:
        if (const u32 s = gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, l, SKIP_REMOVED)) {
            copy_words(p, gcall<entry::resolve_id60>(ctx, s), 3);
            copy_words(m, gcall<entry::resolve_id60_orientation>(ctx, s), 9);
        }
        return true;
    default: return true;
    }
}

// The rotation about the x axis taken out of a row-major Ry·Rx·Rz matrix.
void remove_tilt(u32 m) {
    float e[9];
    for (u32 k = 0; k < 9; ++k) e[k] = rdf(m + 4 * k);
    float y, z;
    if (e[5] <= -1.0f) {
        y = 0.0f;
        z = std::atan2(e[1], e[7]);
    } else if (e[5] >= 1.0f) {
        y = 0.0f;
        z = std::atan2(e[6], e[0]);
    } else {
        y = std::atan2(e[2], e[8]);
        z = std::atan2(e[3], e[4]);
    }
    const float cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    const float out[9] = {cy * cz, -cy * sz, sy, sz, cz, 0.0f, -sy * cz, sy * sz, cy};
    for (u32 k = 0; k < 9; ++k) wrf(m + 4 * k, out[k]);
}

void setup_in_place(CpuContext& ctx, u32 r, u32 p, u32 m, u32 l, u32 b, u32 d) {
    if (!from_location(ctx, r, p, m, l, b)) return;
    const u32 e = find_entity(ctx, get(r, controlled));
    if (e == 0) return;
    u32 f = e;
    if (type_of_vbase(e) == TYPE_GROUND_VEHICLE)
        if (const u32 carried = find_entity(ctx, gcall<entry::word308_get>(ctx, e))) f = carried;
    if (d != NO_ID) {
        GuestFrame frame(ctx, 16);
        const u32 dir = frame.at(0);
        const Vec3 at = vec3_at(p);
        bool facing = false;
        if (const u32 y = gcall<entry::id_table_find_c>(ctx, u32{entry::game_objects_by_id}, d, SKIP_REMOVED))
            if (get(y, oroot::type_id) == TYPE_FACING_MARKER) {
                const Vec3 t = vec3_at(y + Y_FACING_POINT);
                vec3_put(dir, Vec3{t.x - at.x, t.y - at.y, t.z - at.z});
                facing = true;
            }
        if (!facing)
            if (const u32 y = gcall<entry::id_table_find_b>(ctx, u32{entry::object_list}, d, SKIP_REMOVED)) {
                const Vec3 t = vec3_at(gcall_virtual(ctx, object_root_of(y, Flavour::shared), VO_POSITION));
                vec3_put(dir, Vec3{t.x - at.x, t.y - at.y, t.z - at.z});
                facing = true;
            }
        if (facing) gcall<entry::basis_from_direction>(ctx, m, dir);
    }
    GuestFrame frame(ctx, 48);
    const u32 p2 = frame.at(0), m2 = frame.at(12);
    copy_words(p2, p, 3);
    copy_words(m2, m, 9);
    if (b != 0) remove_tilt(m2);
    const float step = entry::in_place_fit_step.get();
    for (u32 steps = 0; gcall<entry::entity_shape_test>(ctx, f, p2, m2) == 0 && steps < FIT_STEPS; ++steps)
        wrf(p2 + 4, b != 0 ? rdf(p2 + 4) - step : rdf(p2 + 4) + step);
    copy_words(p, p2, 3);
    copy_words(m, m2, 9);
}
}  // namespace

// a0 record, a1 position, a2 orientation (both the entity's own on entry), a3 location id, t0
// flag byte (upright and down to the ground), t1 facing target id (999: none).
GUEST_REGION(session_player_setup_in_place, 0x08A060FC, 0x08A06190, 0x08A06194, 0x08A061CC, 0x08A06274, 0x08A062C0, 0x08A062C8, 0x08A06714, 0x08A06740, 0x08A067B4, 0x08A068F0, 0x08A069F0, 0x08A06AF8, 0x08A06B1C, 0x08A06CE8) {
    using L = session_player_setup_in_place_label;
    switch (const L at = GUEST_LABEL(session_player_setup_in_place)) {
    case L::at_08A060FC:
        break;
    case L::at_08A06190: case L::at_08A06194: case L::at_08A061CC: case L::at_08A06274: case L::at_08A062C0:
    case L::at_08A062C8: case L::at_08A06714: case L::at_08A06740: case L::at_08A067B4: case L::at_08A068F0:
    case L::at_08A069F0: case L::at_08A06AF8: case L::at_08A06B1C: case L::at_08A06CE8:
        label_fatal(ctx, at);
    }
    setup_in_place(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0() & 0xFFu, ctx.t1());
}

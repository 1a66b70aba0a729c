// The route (type 0x8031): a group path node whose member ids name route points. Its
// construction into its table and teardown, the loader's factory, the save block and its reader,
// the usability tests (two live points; the link whose two held objects must be on opposite
// sides), the nearest live point, the choice of the next point by traversal mode, the file's
// statics and the table's own init, add and remove copies. The route keeps no progress: callers
// hand in the current and previous point ids.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/route.h"

using namespace routeobj;

namespace {
constexpr u32 TABLE_EXPONENT = 2;   // 4 buckets
constexpr u32 NO_BLOCK = 3;         // what the version word holds when the stream gives none
constexpr i32 WEIGHT_BEST_START = -100;
constexpr u32 WEIGHT_DRAW_SPAN = 101;  // the draw subtracted from a weight: 0 .. 100
constexpr u32 SIDE_NONE = 2;

u32 table() { return entry::station_table; }
u32 point_table() { return entry::path_waypoint_table; }

// The member list as the group node keeps it; an empty entry holds 999.
struct Points {
    i32 count;
    u32 ids;
    u32 id(i32 i) const { return ids != 0 ? rd32(ids + 4 * (u32)i) : OBJECT_ID_NONE; }
};
Points points_of(u32 r) { return Points{get(r, gnode::member_count), get(r, gnode::members)}; }

u32 find_point(u32 id) { return id_table_find(point_table(), id, true, Flavour::game); }
bool in_service(u32 p) { return (get(p, rpoint::flags) & rpoint::OUT_OF_SERVICE) == 0; }
// The point with that id when it is found and in service, else 0.
u32 live_point(u32 id) {
    const u32 p = find_point(id);
    return p != 0 && in_service(p) ? p : 0u;
}
void set_active(CpuContext& ctx, u32 p, u32 on) { gcall_virtual(ctx, p, rpoint::SET_ACTIVE, on); }

void construct(CpuContext& ctx, u32 r) {
    // The creation hands no id on: the base files the route under a new one.
    gcall<entry::group_path_node_ctor_second>(ctx, r, OBJECT_ID_NONE);
    set(r, oroot::vtable, u32{entry::route_vtable});
    set(r, type, TYPE_ID);
    set(r, link_id, OBJECT_ID_NONE);
    set(r, mode, IN_ORDER);
    set(r, option, 0u);
    gcall<entry::route_table_add>(ctx, table(), r);
}

void destroy(CpuContext& ctx, u32 r) {
    set(r, oroot::vtable, u32{entry::route_vtable});
    gcall<entry::route_table_remove>(ctx, table(), r);
    gcall<entry::group_path_node_dtor_base>(ctx, r);
}

// Versions 0-2 carry the mode and option, 1 and 2 the link (after an old gate block in 1),
// version 0 the gate block alone; 3 and later only the group node's block.
void load(CpuContext& ctx, u32 r, u32 s) {
    const u32 v = stream_word(ctx, s, NO_BLOCK);
    gcall<entry::group_path_node_load>(ctx, r, s);
    if (v > BLOCK_VERSION) return;
    gcall<entry::stream_read_u32>(ctx, s, mode.at(r));
    gcall<entry::stream_read_u32>(ctx, s, option.at(r));
    if (v <= 1) gcall<entry::presence_read>(ctx, r + GAME_OBJECT_GATE_AT, s);
    if (v >= 1) gcall<entry::stream_read_u32>(ctx, s, link_id.at(r));
}

void save(CpuContext& ctx, u32 r, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, BLOCK_VERSION);
    gcall<entry::group_path_node_save>(ctx, r, s);
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(r, mode));
    gcall<entry::stream_write_u32>(ctx, s, get(r, option));
    gcall<entry::stream_write_u32>(ctx, s, get(r, link_id));
}

u32 has_two_live(u32 r) {
    const Points pts = points_of(r);
    u32 live = 0;
    for (i32 i = 0; i < pts.count; ++i) {
        const u32 id = pts.id(i);
        if (id == OBJECT_ID_NONE || live_point(id) == 0) continue;
        if (++live == 2) return 1;
    }
    return 0;
}

// Usable (1) in every game type but the first; there, without a link or with one that is gone,
// also usable; else only while the link's two held objects stand on opposite sides.
u32 link_contested(CpuContext& ctx, u32 r) {
    if (entry::game_type.get() != 0) return 1;
    const u32 link = id_table_find(entry::route_object_table, get(r, link_id), true, Flavour::game);
    if (link == 0) return 1;
    const u32 a = id_table_find(entry::objective_table, rd32(link + LINK_FIRST), true, Flavour::id_vbase);
    const u32 b = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, rd32(link + LINK_SECOND), 1u);
    if (a == 0 || b == 0) return 0;
    const u32 sa = gcall<entry::team_to_side>(ctx, rd32(a + HELD_TEAM));
    const u32 sb = gcall<entry::team_to_side>(ctx, rd32(b + HELD_TEAM));
    return sa != SIDE_NONE && sb != SIDE_NONE && sa != sb ? 1u : 0u;
}

// The first live point at the least squared distance, switched on.
u32 nearest_point(CpuContext& ctx, u32 r, u32 pos) {
    const Points pts = points_of(r);
    if (pts.count < 1) return 0;
    const Vec3 at = vec3_at(pos);
    float best = entry::route_nearest_start.get();
    u32 chosen = 0;
    for (i32 i = 0; i < pts.count; ++i) {
        const u32 p = live_point(pts.id(i));
        if (p == 0) continue;
        const Vec3 d = at - vec3_at(p + rpoint::position);
        const float q = d.x * d.x + d.y * d.y + d.z * d.z;
        if (q < best) {
            best = q;
            chosen = p;
        }
    }
    if (chosen != 0) set_active(ctx, chosen, 1);
    return chosen;
}

// The first live point whose order number is `k`, or 0.
u32 live_with_order(const Points& pts, u32 k) {
    for (i32 i = 0; i < pts.count; ++i) {
        const u32 p = live_point(pts.id(i));
        if (p != 0 && get(p, rpoint::order) == k) return p;
    }
    return 0;
}

u32 pick_sequential(u32 r, u32 current) {
    const Points pts = points_of(r);
    if (pts.count <= 0) return 0;
    const u32 n = (u32)pts.count;
    const u32 cur = find_point(current);
    u32 c = cur != 0 ? get(cur, rpoint::order) : 0u;
    for (u32 i = 0; i < n; ++i) {
        c = c == n ? 1u : c + 1;
        if (const u32 p = live_with_order(pts, c)) return p;
    }
    return 0;
}

// Every live point but the current one scores its weight less a fresh draw of 0 .. 100; the
// first highest score wins. The generator steps once per such point only.
u32 pick_weighted(u32 r, u32 current) {
    const Points pts = points_of(r);
    if (pts.count < 1) return 0;
    i32 best = WEIGHT_BEST_START;
    u32 chosen = OBJECT_ID_NONE;
    for (i32 i = 0; i < pts.count; ++i) {
        const u32 id = pts.id(i);
        const u32 p = live_point(id);
        if (p == 0 || id == current) continue;
        // The point's weight, then the draw taken off it.
        const i32 weight = get(p, rpoint::weight);
        const i32 score = weight - (i32)game_rng_below(entry::rng_main, WEIGHT_DRAW_SPAN);
        if (best < score) {
            best = score;
            chosen = id;
        }
    }
    return chosen == OBJECT_ID_NONE ? 0u : find_point(chosen);
}

u32 point_with_order(u32 r, u32 k) {
    const Points pts = points_of(r);
    for (i32 i = 0; i < pts.count; ++i) {
        const u32 p = find_point(pts.id(i));
        if (p != 0 && get(p, rpoint::order) == k) return pts.id(i);
    }
    return OBJECT_ID_NONE;
}

// Up the order numbers to the last, then down to the first and up again. The direction starts
// upwards only when the previous point's number is below the current one's.
u32 pick_pingpong(u32 r, u32 current, u32 previous) {
    const Points pts = points_of(r);
    if (pts.count == 0) return 0;
    const u32 cur = find_point(current);
    if (cur == 0) return pick_weighted(r, current);
    const u32 n = (u32)pts.count;
    u32 c = get(cur, rpoint::order);
    const u32 prev = find_point(previous);
    bool up = prev != 0 && get(prev, rpoint::order) < c;
    for (i32 tries = 2 * pts.count;; --tries) {
        if (up) {
            if (c == n) c = n - 1, up = false;
            else c = c + 1;
        } else {
            if (c == 1) c = 2, up = true;
            else c = c - 1;
        }
        if (const u32 p = live_point(point_with_order(r, c))) return p;
        if (tries < 1) return 0;
    }
}

// The point after `current` by the route's mode, switched on, and the one left switched off
// (in that order, so a route that comes back to the same point leaves it off).
u32 advance(CpuContext& ctx, u32 r, u32 current, u32 previous) {
    if (get(r, gnode::member_count) == 0) return 0;
    const u32 old = find_point(current);
    u32 next = 0;
    switch (get(r, mode)) {
    case IN_ORDER:
        next = pick_sequential(r, current);
        break;
    case BACK_AND_FORTH:
        next = pick_pingpong(r, current, previous);
        break;
    case WEIGHTED:
        next = pick_weighted(r, current);
        break;
    default:
        return 0;
    }
    if (next != 0) {
        set_active(ctx, next, 1);
        if (old != 0) set_active(ctx, old, 0);
    }
    return next;
}
}  // namespace

// a0 route.
GUEST_FUNCTION(route_ctor, 0x08AD37DC) { construct(ctx, ctx.a0()); }
// a0 route: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION(route_dtor, 0x08AD3834) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(route_delete, 0x08AD3878) {
    const u32 r = ctx.a0();
    destroy(ctx, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}
// a0 not used; v0 the new route.
GUEST_FUNCTION(route_create, 0x08AD38C4) {
    const u32 r = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
    construct(ctx, r);
    ctx.v0() = r;
}
// a0 route, a1 stream.
GUEST_FUNCTION(route_save, 0x08AD3908) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_REGION(route_load, 0x08AD3970, 0x08AD39C0, 0x08AD39F8) {
    using L = route_load_label;
    switch (const L at = GUEST_LABEL(route_load)) {
    case L::at_08AD3970:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD39C0:  // the reader's exit: nothing is left to do
        break;
    case L::at_08AD39F8:  // before the link's word: where the route and stream are kept is not known
        label_fatal(ctx, at);
    }
}

// a0 route; v0 1 when at least two of its entries name points found and in service.
GUEST_REGION(id_list_has_two_live, 0x08AD3A24, 0x08AD3AA0) {
    using L = id_list_has_two_live_label;
    switch (const L at = GUEST_LABEL(id_list_has_two_live)) {
    case L::at_08AD3A24:
        ctx.v0() = has_two_live(ctx.a0());
        break;
    case L::at_08AD3AA0:  // inside the scan: the registers there are not known
        label_fatal(ctx, at);
    }
}
// a0 route; v0 1 when the route may be used.
GUEST_REGION(route_link_contested, 0x08AD3AFC, 0x08AD3B80, 0x08AD3C00, 0x08AD3C28) {
    using L = route_link_contested_label;
    switch (const L at = GUEST_LABEL(route_link_contested)) {
    case L::at_08AD3AFC:
        ctx.v0() = link_contested(ctx, ctx.a0());
        break;
    case L::at_08AD3B80:
    case L::at_08AD3C00:
    case L::at_08AD3C28:
        label_fatal(ctx, at);
    }
}
// a0 route, a1 position (three floats); v0 the nearest live point, switched on, or 0.
GUEST_FUNCTION(route_nearest_point, 0x08AD3CB4) { ctx.v0() = nearest_point(ctx, ctx.a0(), ctx.a1()); }
// a0 route, a1 current point id, a2 previous point id; v0 the next point, or 0 (no point changes).
GUEST_REGION(route_advance, 0x08AD3DF4, 0x08AD3E64, 0x08AD3E90) {
    using L = route_advance_label;
    switch (const L at = GUEST_LABEL(route_advance)) {
    case L::at_08AD3DF4:
        ctx.v0() = advance(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08AD3E64:  // the exit with v0 as it stands
        break;
    case L::at_08AD3E90:  // which register holds the point left is not known
        label_fatal(ctx, at);
    }
}
// a0 route, a1 current point id (a2 previous point id for the back-and-forth walk); v0 a point or 0.
GUEST_FUNCTION(route_pick_weighted, 0x08AD3EF4) { ctx.v0() = pick_weighted(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(route_pick_sequential, 0x08AD4054) { ctx.v0() = pick_sequential(ctx.a0(), ctx.a1()); }
GUEST_REGION(route_pick_pingpong, 0x08AD4154, 0x08AD421C, 0x08AD4258, 0x08AD4264) {
    using L = route_pick_pingpong_label;
    switch (const L at = GUEST_LABEL(route_pick_pingpong)) {
    case L::at_08AD4154:
        ctx.v0() = pick_pingpong(ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08AD421C:
    case L::at_08AD4258:
    case L::at_08AD4264:
        label_fatal(ctx, at);
    }
}
// a0 route, a1 order number; v0 the id of the first entry whose point has it, or 999.
GUEST_REGION(route_point_with_order, 0x08AD42D0, 0x08AD434C) {
    using L = route_point_with_order_label;
    switch (const L at = GUEST_LABEL(route_point_with_order)) {
    case L::at_08AD42D0:
        ctx.v0() = point_with_order(ctx.a0(), ctx.a1());
        break;
    case L::at_08AD434C:
        label_fatal(ctx, at);
    }
}

// The table's own copies: init (a0 table, a1 size exponent), add (a0 table, a1 route: once per
// id, never while the route goes away) and remove (a0 table, a1 route; v0 1 when its node was
// unlinked, or only marked while a walk holds the table).
GUEST_FUNCTION(route_table_init, 0x08BF0E24) { id_instance::init(ctx); }
GUEST_REGION(route_table_add, 0x08BF0E94, 0x08BF0EFC) {
    using L = route_table_add_label;
    switch (const L at = GUEST_LABEL(route_table_add)) {
    case L::at_08BF0E94:
        id_table_insert(ctx, ctx.a0(), ctx.a1(), Flavour::game);
        break;
    case L::at_08BF0EFC:  // after the node's allocation: which registers hold what is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(route_table_remove, 0x08BF0D58, 0x08BF0DB8, 0x08BF0DD4, 0x08BF0DE8, 0x08BF0E00) {
    using L = route_table_remove_label;
    switch (const L at = GUEST_LABEL(route_table_remove)) {
    case L::at_08BF0D58:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BF0DB8:
    case L::at_08BF0DD4:
    case L::at_08BF0DE8:
    case L::at_08BF0E00:
        label_fatal(ctx, at);
    }
}

// The colours, the registry-A record and the table of 4 buckets; at exit the table's nodes and
// bucket array go back.
GUEST_STATIC_INIT(route_statics, 0x08AD4378, 0x08AD4554, 0x08AD4574, 0x08AD44E0, 0x08AD4518) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::route_list_colours, entry::route_list_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::route_type_record}, u32{TYPE_ID}, u32{entry::route_descriptor},
                                    guest_entry_address(entry::route_create), 0u);
    gcall<entry::route_table_init>(ctx, table(), TABLE_EXPONENT);
}

// Box and point questions to the zone set: the spatial tree walk with its overlap filter, the
// callbacks that pick one zone by precedence, raise a flag or collect zones into the two small
// result lists, and the zone accessors.
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u16 LIST_END = 0xFFFF;
constexpr u32 LIST4_SIZE = 4;
constexpr u32 LIST16_SIZE = 16;
constexpr u8 OVERRIDE_VIEW_BIT = 0x80;

// The query's set, as the callbacks find it.
u32 query_set() { return entry::zone_query_set.get(); }

// The zone's world box, or false when it has no geometry to carry one.
bool world_box(u32 zs, u32 z, MinMaxBox& w) {
    const u32 zr = zone_at(zs, z);
    const u32 geom = get(zr, zone::geometry);
    if (geom == 0) return false;
    const MinMaxBox local = box_at(geom + zone::GEOMETRY_BOX);
    const Vec3 p = vec3_at(zr + zone::position);
    for (u32 a = 0; a < 3; ++a) {
        w.lo[a] = local.lo[a] + p[a];
        w.hi[a] = local.hi[a] + p[a];
    }
    return true;
}
// Touching counts as overlapping, axis by axis.
bool boxes_overlap(const MinMaxBox& zb, const MinMaxBox& q) {
    for (u32 a = 0; a < 3; ++a)
        if (!(zb.lo[a] <= q.hi[a] && q.lo[a] <= zb.hi[a])) return false;
    return true;
}
bool point_inside(const MinMaxBox& b, Vec3 p) {
    for (u32 a = 0; a < 3; ++a)
        if (!(b.lo[a] <= p[a] && p[a] <= b.hi[a])) return false;
    return true;
}

bool visible_now(u32 zs, u32 z) {
    const u32 vis = get(zs, zset::visible);
    return vis != 0 && (rd8(vis + z) & entry::view_select_bit.get()) != 0;
}

void query_filter(CpuContext& ctx, u32 leaf) {
    const u32 zs = query_set();
    const u32 leaves = get(zs, zset::leaves);
    if (leaves == 0 || leaf >= get(zs, zset::leaf_count)) return;
    const u32 z = rd32(leaves + 4 * leaf);
    if (z >= (u32)get(zs, zset::count)) return;
    MinMaxBox zb;
    if (!world_box(zs, z, zb)) return;
    if (!boxes_overlap(zb, box_at(entry::zone_query_box))) return;
    gcall_addr(ctx, entry::zone_query_callback.get(), z);
}

void pick_visible(u32 zs, u32 z) {
    if (get(zs, zset::loaded) == 0 || zone_disabled(zs, z)) return;
    if (!zone_first_class(zs, z)) {
        if (entry::zone_query_flag.get() != 0) return;
    } else if (entry::zone_query_flag.get() == 0) {
        entry::zone_query_flag.set(1);
        entry::zone_box_result.set(-1);
    }
    if (visible_now(zs, z)) entry::zone_box_result.set((i32)z);
}

void pick(u32 zs, u32 z, bool any) {
    if (get(zs, zset::data) == 0) {
        if (any) entry::zone_point_result.set((i32)z);
        return;
    }
    if (!any && zone_disabled(zs, z)) return;
    if (zone_first_class(zs, z) || entry::zone_point_result.get() == -1) entry::zone_point_result.set((i32)z);
}

// One of the two result lists: its slots, count and limit.
struct ZoneList {
    u32 slots;
    u32 count_at;
    u32 limit;
};
void collect(u32 zs, u32 z, const ZoneList& l) {
    if (get(zs, zset::loaded) == 0 || zone_disabled(zs, z)) return;
    u16 count = rd16(l.count_at);
    if (count != 0) {
        const u16 s0 = rd16(l.slots);
        const bool s0_first = s0 == LIST_END || s0 >= (u32)get(zs, zset::count) || zone_first_class(zs, s0);
        const bool z_first = zone_first_class(zs, z);
        if (z_first != s0_first) {
            if (!z_first) return;
            count = 0;
        }
    }
    if (count >= l.limit) {
        wr16(l.slots, LIST_END);
        count = (u16)l.limit;
    } else {
        wr16(l.slots + 2 * count, (u16)z);
        ++count;
    }
    wr16(l.count_at, count);
}
ZoneList list4() { return ZoneList{entry::zone_list4, entry::zone_list4_count.addr, LIST4_SIZE}; }
ZoneList list16() {
    const u32 limit = entry::zone_list16_limit.get();
    return ZoneList{entry::zone_list16, entry::zone_list16_count.addr, limit < LIST16_SIZE ? limit : LIST16_SIZE};
}
// Copies the list to dest, ends it when there is room, empties it; returns the count copied.
u32 take(u32 dest, const ZoneList& l, u32 capacity) {
    u32 count = rd16(l.count_at);
    if (count > capacity) count = capacity;
    for (u32 i = 0; i < count; ++i) wr16(dest + 2 * i, rd16(l.slots + 2 * i));
    if (count < capacity) wr16(dest + 2 * count, LIST_END);
    wr16(l.count_at, 0);
    return count;
}
}  // namespace

// a0 = set, a1 = query box, a2 = callback: the callback gets every zone whose box overlaps.
GUEST_FUNCTION(geom_query_run, 0x0890290C) {
    const u32 zs = ctx.a0(), box = ctx.a1(), callback = ctx.a2();
    box_put(entry::zone_query_box, box_at(box));
    entry::zone_query_callback.set(callback);
    const u32 saved = entry::zone_query_set.get();
    entry::zone_query_set.set(zs);
    if (const u32 tree = get(zs, zset::tree))
        gcall<entry::box_tree_query_box>(ctx, tree, entry::zone_query_box, guest_entry_address(entry::zone_query_filter_callback), 0u);
    entry::zone_query_set.set(saved);
}

// The callbacks the image hands to the tree walk and to geom_query_run (argument: leaf or zone).
GUEST_FUNCTION(zone_query_filter_callback, 0x08BBD3C0) { query_filter(ctx, ctx.a0()); }
GUEST_FUNCTION(zone_mark_visible_callback, 0x08BBD320) { gcall<entry::zone_mark_visible>(ctx, query_set(), ctx.a0()); }
GUEST_FUNCTION(zone_pick_visible_callback, 0x08BBD348) { pick_visible(query_set(), ctx.a0()); }
GUEST_FUNCTION(zone_pick_enabled_callback, 0x08BBD370) { pick(query_set(), ctx.a0(), false); }
GUEST_FUNCTION(zone_pick_any_callback, 0x08BBD398) { pick(query_set(), ctx.a0(), true); }
GUEST_FUNCTION(zone_flag_plain_callback, 0x08BBD3E8) {
    const u32 zs = query_set(), z = ctx.a0();
    if (get(zs, zset::data) == 0 || (zone_flags(zs, z) & (zinfo::DISABLED | zinfo::SECOND_CLASS)) == 0)
        entry::zone_query_flag.set(1);
}
GUEST_FUNCTION(zone_collect4_callback, 0x08BBD840) { gcall<entry::zone_collect4>(ctx, entry::zone_set, ctx.a0()); }

// a0 = set, a1 = zone. v0 = 1 when some active view has the zone among its candidates; the
// last view looked at stays current.
GUEST_FUNCTION(zone_seen_in_any_view, 0x08903320) {
    const u32 zs = ctx.a0();
    const i32 z = (i32)ctx.a1();
    ctx.v0() = 0;
    const u32 cand = get(zs, zset::candidate);
    if (!zone_index_valid(zs, z) || cand == 0) return;
    const u8 bits = rd8(cand + (u32)z);
    if (entry::net_session_networked.get() != 0 && entry::net_host_handler.get() != 0) {
        ctx.v0() = (bits & OVERRIDE_VIEW_BIT) != 0 ? 1 : 0;
        return;
    }
    const u32 views = entry::view_count.get();
    for (u32 i = 0; i < views && i < rctx::VIEWS; ++i) {
        render_view_select(i);
        if (get(render_ctx_current(), rctx::draw_world) != 0 && (bits & guest_sll(1u, i)) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
}

// a0 = set, a1 = point, a2 = zone index word (hint in, result out) or 0. v0 = 1 when a zone
// seen in some view holds the point.
GUEST_FUNCTION(zoneset_locate_point, 0x08902D08) {
    const u32 zs = ctx.a0(), io = ctx.a2();
    const Vec3 p = vec3_at(ctx.a1());
    ctx.v0() = 0;
    if (get(zs, zset::loaded) == 0) return;
    MinMaxBox b;
    if (io != 0) {
        const i32 h = (i32)rd32(io);
        if (zone_index_valid(zs, h) && zone_first_class(zs, (u32)h) &&
            gcall<entry::zone_seen_in_any_view>(ctx, zs, (u32)h) != 0 && world_box(zs, (u32)h, b) && point_inside(b, p)) {
            ctx.v0() = 1;
            return;
        }
    }
    const i32 n = get(zs, zset::count);
    for (i32 e = 0; e < n; ++e) {
        if (zone_disabled(zs, (u32)e)) continue;
        if (gcall<entry::zone_seen_in_any_view>(ctx, zs, (u32)e) == 0 || !world_box(zs, (u32)e, b) || !point_inside(b, p))
            continue;
        if (zone_first_class(zs, (u32)e) && io != 0) wr32(io, (u32)e);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = 0;  // the view test of the last zone tried may have said yes
}

// a0 = set, a1 = box, a2 = zone index word (hint in, result out) or 0. v0 = 1 when a zone seen
// in the current view overlaps the box.
GUEST_FUNCTION(zoneset_locate_box, 0x0890306C) {
    const u32 zs = ctx.a0(), box = ctx.a1(), io = ctx.a2();
    if (io != 0) {
        const i32 h = (i32)rd32(io);
        MinMaxBox b;
        if (zone_index_valid(zs, h) && zone_first_class(zs, (u32)h) && visible_now(zs, (u32)h) &&
            world_box(zs, (u32)h, b) && boxes_overlap(b, box_at(box))) {
            ctx.v0() = 1;
            return;
        }
    }
    entry::zone_box_result.set(-1);
    entry::zone_query_flag.set(0);
    gcall<entry::geom_query_run>(ctx, zs, box, guest_entry_address(entry::zone_pick_visible_callback));
    const i32 r = entry::zone_box_result.get();
    if (io != 0) wr32(io, (u32)r);
    ctx.v0() = r != -1 ? 1 : 0;
}

// a0 = set, a1 = point, a2 = hint zone (negative for none), a3 = byte: disabled zones count.
// v0 = the zone holding the point, or -1.
GUEST_FUNCTION(zoneset_locate_point_hinted, 0x089034A4) {
    const u32 zs = ctx.a0(), point = ctx.a1();
    const i32 hint = (i32)ctx.a2();
    const bool any = (u8)ctx.a3() != 0;
    const Vec3 p = vec3_at(point);
    if (zone_index_valid(zs, hint) && zone_first_class(zs, (u32)hint)) {
        const u32 zr = zone_at(zs, (u32)hint);
        const u32 geom = get(zr, zone::geometry);
        if (geom != 0 && point_inside(box_at(geom + zone::GEOMETRY_BOX), p - vec3_at(zr + zone::position))) {
            ctx.v0() = (u32)hint;
            return;
        }
    }
    entry::zone_point_result.set(-1);
    if (get(zs, zset::tree) == 0) {
        ctx.v0() = (u32)-1;
        return;
    }
    GuestFrame f(ctx, 24);
    const u32 box = f.at(0);
    const float lo = entry::zone_point_box_min.get(), hi = entry::zone_point_box_max.get();
    for (u32 a = 0; a < 3; ++a) {
        wrf(box + 8 * a, lo);
        wrf(box + 8 * a + 4, hi);
    }
    gcall<entry::aabb_add_point>(ctx, box, point);
    gcall<entry::geom_query_run>(ctx, zs, box,
                                 guest_entry_address(any ? entry::zone_pick_any_callback : entry::zone_pick_enabled_callback));
    ctx.v0() = (u32)entry::zone_point_result.get();
}

// a0 = set, a1 = box. v0 = 1 when the box touches a plain zone (or any zone without a level table).
GUEST_FUNCTION(zoneset_box_touches_plain_zone, 0x08903800) {
    const u32 zs = ctx.a0(), box = ctx.a1();
    entry::zone_query_flag.set(0);
    gcall<entry::geom_query_run>(ctx, zs, box, guest_entry_address(entry::zone_flag_plain_callback));
    ctx.v0() = entry::zone_query_flag.get();
}

// The result lists. Callers pass their module record first; the value the routine uses is the
// second argument.
GUEST_FUNCTION(zone_collect4, 0x089029B0) {
    const u32 zs = ctx.a0(), z = ctx.a1();
    if (z < (u32)get(zs, zset::count)) collect(zs, z, list4());
}
GUEST_FUNCTION(zone_collect16, 0x08902BA4) {
    const u32 zs = ctx.a0(), z = ctx.a1();
    if (z < (u32)get(zs, zset::count)) collect(zs, z, list16());
}
GUEST_FUNCTION(zone_list4_take, 0x08902B18) { take(ctx.a1(), list4(), LIST4_SIZE); }
GUEST_FUNCTION(zone_list16_set_limit, 0x08902B88) {
    const u16 n = (u16)ctx.a1();
    entry::zone_list16_limit.set(n < LIST16_SIZE ? n : (u16)LIST16_SIZE);
}
// v0 = 0 when the list overflowed, else 1.
GUEST_FUNCTION(zone_list16_take, 0x08902C64) {
    const bool overflowed = rd16(entry::zone_list16) == LIST_END && entry::zone_list16_count.get() != 0;
    take(ctx.a1(), ZoneList{entry::zone_list16, entry::zone_list16_count.addr, LIST16_SIZE}, LIST16_SIZE);
    ctx.v0() = overflowed ? 0 : 1;
}

// Accessors by zone index; an index outside the set gives 0.
GUEST_FUNCTION(zone_geometry, 0x089037A8) {
    const u32 zs = ctx.a0();
    const i32 z = (i32)ctx.a1();
    ctx.v0() = zone_index_valid(zs, z) ? get(zone_at(zs, (u32)z), zone::geometry) : 0u;
}
GUEST_FUNCTION(zone_bounds, 0x089037E0) {
    const u32 zs = ctx.a0();
    const i32 z = (i32)ctx.a1();
    const u32 geom = zone_index_valid(zs, z) ? get(zone_at(zs, (u32)z), zone::geometry) : 0u;
    ctx.v0() = geom != 0 ? geom + zone::GEOMETRY_BOX : 0u;
}
GUEST_FUNCTION(zone_centre, 0x089037C4) {
    const u32 zs = ctx.a0();
    const i32 z = (i32)ctx.a1();
    ctx.v0() = zone_index_valid(zs, z) ? zone_at(zs, (u32)z) + zone::centre : 0u;
}
GUEST_FUNCTION(zone_class_bit, 0x08903874) {
    const u32 zs = ctx.a0();
    const i32 z = (i32)ctx.a1();
    ctx.v0() = zone_index_valid(zs, z) && !zone_first_class(zs, (u32)z) ? 1u : 0u;
}

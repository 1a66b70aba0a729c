// The level's zone set: loading and unloading, marking the zones each view can see (the zone
// holding the camera, its neighbours, then the view test), and the world pass.
#include "game/engine/entries.h"
#include "game/console/entries.h"
#include "game/libcxx/entries.h"
#include <initializer_list>
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/libcxx/typed_arrays.h"
#include "game/simulation/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 LOAD_CONTEXT_ID = 10;
constexpr u32 WORLD_PASS_SWITCH = 1;
constexpr VOff GEOMETRY_DESTROY = 0x10_vb;
// The spatial tree root record made here: node count, the root box, the node array.
constexpr u32 TREE_ROOT_SIZE = 32;
constexpr u32 TREE_ROOT_BOX = 4;
constexpr Field<u32, 28> tree_nodes;

u8 view_bit() { return entry::view_select_bit.get(); }

// Runs `body` with the loader's context id on the engine's stack.
template <typename F>
void with_load_context(CpuContext& ctx, F body) {
    gcall<entry::context_id_push>(ctx, LOAD_CONTEXT_ID);
    body();
    gcall<entry::context_id_pop>(ctx);
}

// A zone count the index lists can carry, or 0 (logged) for anything else.
i32 checked_zone_count(i32 n) {
    if (n >= 0 && n < zset::MAX_ZONES) return n;
    log_printf("zone zs: zone count %d out of range, no zones loaded", n);
    return 0;
}

void free_array(CpuContext& ctx, u32 holder) {
    if (const u32 a = rd32(holder)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    wr32(holder, 0);
}

// Both visibility bytes of every zone lose (or gain) the current view's bit.
void for_each_mask(u32 zs, u32 mask_field_a, u32 mask_field_b, bool add) {
    const i32 n = get(zs, zset::count);
    const u8 m = view_bit();
    for (u32 field : {mask_field_a, mask_field_b}) {
        if (field == 0) continue;
        for (i32 z = 0; z < n; ++z) {
            const u32 b = field + (u32)z;
            wr8(b, add ? (u8)(rd8(b) | m) : (u8)(rd8(b) & ~m));
        }
    }
}
void clear_view(u32 zs) { for_each_mask(zs, get(zs, zset::visible), get(zs, zset::candidate), false); }
void mark_all_visible(u32 zs) { for_each_mask(zs, get(zs, zset::visible), 0u, true); }
void mark_all_candidates(u32 zs) { for_each_mask(zs, 0u, get(zs, zset::candidate), true); }

// The zone's world box (local box moved by its position) into `box`; false without geometry.
bool zone_world_box(u32 zs, u32 z, u32 box) {
    const u32 zr = zone_at(zs, z);
    const u32 geom = get(zr, zone::geometry);
    if (geom == 0) return false;
    const Vec3 p = vec3_at(zr + zone::position);
    const MinMaxBox local = box_at(geom + zone::GEOMETRY_BOX);
    MinMaxBox w;
    for (u32 a = 0; a < 3; ++a) {
        w.lo[a] = local.lo[a] + p[a];
        w.hi[a] = local.hi[a] + p[a];
    }
    box_put(box, w);
    return true;
}

bool zone_in_view(CpuContext& ctx, u32 zs, u32 z) {
    if (get(zs, zset::view_test) == 0) return true;
    GuestFrame f(ctx, 24);
    if (!zone_world_box(zs, z, f.at(0))) return false;
    return gcall<entry::view_box_visible>(ctx, f.at(0)) != 0;
}

void visibility_from_camera(CpuContext& ctx, u32 zs, u32 position, u32 hint) {
    if (get(zs, zset::count) == 0 || get(zs, zset::visible) == 0 || get(zs, zset::candidate) == 0) return;
    if (get(zs, zset::camera_cull) == 0) {
        mark_all_visible(zs);
        mark_all_candidates(zs);
        return;
    }
    const u32 point = position != 0 ? position : entry::view_current.get();
    if (hint != 0) {
        clear_view(zs);
        gcall<entry::zone_mark_visible>(ctx, zs, rd32(hint));
        return;
    }
    GuestFrame f(ctx, 24);
    const u32 box = f.at(0);
    const float lo = entry::zone_camera_box_min.get(), hi = entry::zone_camera_box_max.get();
    for (u32 a = 0; a < 3; ++a) {
        wrf(box + 8 * a, lo);
        wrf(box + 8 * a + 4, hi);
    }
    gcall<entry::aabb_add_point>(ctx, box, point);
    if (get(zs, zset::tree) != 0)
        gcall<entry::geom_query_run>(ctx, zs, box, guest_entry_address(entry::zone_mark_visible_callback));
}

void refine_visibility(CpuContext& ctx, u32 zs) {
    const i32 n = get(zs, zset::count);
    const u32 vis = get(zs, zset::visible), cand = get(zs, zset::candidate);
    if (n == 0 || vis == 0 || cand == 0) return;
    GuestFrame f(ctx, 16);
    const u32 saved = f.at(0);
    const u32 rc = entry::view_current.get();
    vec3_put(saved, vec3_at(rc));
    if (get(zs, zset::fixed_view) != 0) gcall<entry::render_ctx_set_position>(ctx, zs + zset::fixed_position);
    for (i32 z = 0; z < n; ++z) {
        // The bit is read again for every zone: the view test may select another view.
        const u8 m = view_bit();
        const u32 vb = vis + (u32)z;
        if ((rd8(vb) & m) != 0) {
            if (!zone_in_view(ctx, zs, (u32)z)) wr8(vb, (u8)(rd8(vb) & ~m));
        } else if ((rd8(cand + (u32)z) & m) != 0) {
            if (zone_in_view(ctx, zs, (u32)z)) wr8(vb, (u8)(rd8(vb) | m));
        }
    }
    gcall<entry::render_ctx_set_position>(ctx, saved);
}

// Level unload and shutdown; the static teardown keeps a few words as they are.
void unload(CpuContext& ctx, u32 zs, bool full) {
    with_load_context(ctx, [&] {
        if (full) set(zs, zset::data, 0u);
        free_array(ctx, zset::visible.at(zs));
        free_array(ctx, zset::candidate.at(zs));
        if (const u32 tree = get(zs, zset::tree)) {
            gcall<entry::spatial_tree_free_nodes>(ctx, tree_nodes.at(tree));
            set(tree, tree_nodes, 0u);
            gcall<entry::cxx_operator_delete>(ctx, tree);
            if (full) set(zs, zset::tree, 0u);
        }
        // The table's address goes with it, so that a later load cannot free it twice.
        free_array(ctx, zset::leaves.at(zs));
        set(zs, zset::leaf_count, 0u);
        if (get(zs, zset::allocated) != 0) {
            gcall<entry::zone_array_destroy>(ctx, zset::zones.at(zs));
            set(zs, zset::allocated, 0);
        }
        if (full) {
            set(zs, zset::loaded, 0);
            set(zs, zset::count, 0);
            set(zs, zset::byte29, 0);
        }
    });
}

void construct(u32 zs) {
    for (u32 off = 0; off < 28; off += 4) wr32(zs + off, 0);
    set(zs, zset::allocated, 0);
    set(zs, zset::byte29, 0);
    set(zs, zset::loaded, 0);
    set(zs, zset::camera_cull, 1);
    set(zs, zset::view_test, 1);
    set(zs, zset::fixed_view, 0);
    vec3_put(zs + zset::fixed_position, vec3_at(entry::vec3_zero));
    set(zs, zset::data, 0u);
}
}  // namespace

// a0 = holder, a1 = count: a counted array of empty zones in the holder (0 for no zones).
GUEST_FUNCTION(zone_array_construct, 0x08BBD288) {
    const u32 holder = ctx.a0();
    const i32 n = (i32)ctx.a1();
    if (n <= 0 || n >= zset::MAX_ZONES) {
        wr32(holder, 0);
        return;
    }
    const u32 first = counted_array_alloc(ctx, holder, (u32)n, zone::size);
    for (u32 z = 0; z < (u32)n; ++z)
        for (u32 off = 0; off < 16; off += 4) wr32(first + zone::size * z + off, 0);
}

// a0 = holder: destroys the zones last to first, frees the array and clears the holder.
GUEST_FUNCTION(zone_array_destroy, 0x08BBD218) {
    const u32 holder = ctx.a0();
    const u32 first = rd32(holder);
    if (first != 0) {
        const u32 block = first - 4;
        u32 n = rd32(block);
        if (n >= (u32)zset::MAX_ZONES) n = 0;
        for (u32 i = n; i-- > 0;) {
            const u32 zr = first + zone::size * i;
            if (const u32 list = get(zr, zone::neighbours)) gcall<entry::cxx_operator_delete_array>(ctx, list);
            if (const u32 geom = get(zr, zone::geometry)) gcall_virtual(ctx, geom, GEOMETRY_DESTROY);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, block);
    }
    wr32(holder, 0);
}

// a0 = set, a1 = the level's ZoneData. Makes the zone array once.
GUEST_FUNCTION(zoneset_alloc_zones, 0x08901EB0) {
    const u32 zs = ctx.a0(), data = ctx.a1();
    with_load_context(ctx, [&] {
        if (get(zs, zset::allocated) != 0) return;
        set(zs, zset::allocated, 1);
        const i32 n = data == 0 ? 0 : checked_zone_count(get(data, zdata::count));
        set(zs, zset::count, n);
        gcall<entry::zone_array_construct>(ctx, zset::zones.at(zs), (u32)n);
    });
}

// a0 = set. Takes the current level table, makes the visibility bytes and the zone centres.
GUEST_FUNCTION(zoneset_finish_load, 0x08901F18) {
    const u32 zs = ctx.a0();
    with_load_context(ctx, [&] {
        if (get(zs, zset::loaded) != 0) return;
        const u32 data = entry::level_zone_data.get();
        set(zs, zset::data, data);
        set(zs, zset::loaded, 1);
        set(zs, zset::byte29, 0);
        gcall<entry::zoneset_alloc_zones>(ctx, zs, data);
        const i32 n = get(zs, zset::count);
        if (n > 0 && get(zs, zset::zones) != 0) {
            const u32 vis = gcall<entry::cxx_operator_new_array>(ctx, (u32)n);
            const u32 cand = gcall<entry::cxx_operator_new_array>(ctx, (u32)n);
            guest_fill(vis, 0, (u32)n);
            guest_fill(cand, 0, (u32)n);
            set(zs, zset::visible, vis);
            set(zs, zset::candidate, cand);
            const float half = entry::zone_centre_half.get();
            for (u32 z = 0; z < (u32)n; ++z) {
                const u32 zr = zone_at(zs, z);
                // The list pointer is cleared with the list, so destroying the zones later
                // cannot free it a second time.
                if (const u32 list = get(zr, zone::neighbours)) gcall<entry::cxx_operator_delete_array>(ctx, list);
                set(zr, zone::neighbours, 0u);
                set(zr, zone::word12, 0u);
                set(zr, zone::neighbour_count, 0);
                const u32 geom = get(zr, zone::geometry);
                if (geom == 0) continue;
                const MinMaxBox b = box_at(geom + zone::GEOMETRY_BOX);
                const Vec3 p = vec3_at(zr + zone::position);
                vec3_put(zr + zone::centre, Vec3{p.x + (b.lo[0] + b.hi[0]) * half, p.y + (b.lo[1] + b.hi[1]) * half,
                                                 p.z + (b.lo[2] + b.hi[2]) * half});
            }
        }
        entry::zone_list_reset_byte.set(0);
        entry::zone_list4_count.set(0);
    });
}

// a0 = set. v0 = a fresh, empty spatial tree root (the old one is deleted).
GUEST_FUNCTION(zoneset_create_tree, 0x08902100) {
    const u32 zs = ctx.a0();
    u32 root = 0;
    with_load_context(ctx, [&] {
        if (const u32 old = get(zs, zset::tree)) gcall<entry::cxx_operator_delete>(ctx, old);
        root = gcall<entry::cxx_operator_new>(ctx, TREE_ROOT_SIZE);
        wr32(root, 0);
        const float lo = entry::zone_tree_box_min.get(), hi = entry::zone_tree_box_max.get();
        for (u32 a = 0; a < 3; ++a) {
            wrf(root + TREE_ROOT_BOX + 8 * a, lo);
            wrf(root + TREE_ROOT_BOX + 8 * a + 4, hi);
        }
        set(root, tree_nodes, 0u);
        set(zs, zset::tree, root);
    });
    ctx.v0() = root;
}

// a0 = set, a1 = leaf count. v0 = a fresh leaf table of that many zone indices.
GUEST_FUNCTION(zoneset_alloc_leaf_indices, 0x08902178) {
    const u32 zs = ctx.a0(), n = ctx.a1();
    u32 table = 0;
    with_load_context(ctx, [&] {
        free_array(ctx, zset::leaves.at(zs));
        table = typed_array_alloc(ctx, zset::leaves.at(zs), n, 4);
        set(zs, zset::leaf_count, n);
    });
    ctx.v0() = table;
}

// a0 = set, a1 = zone. Marks the zone and its neighbours for the current view, keeping to the
// precedence of first-class zones over second-class ones within a frame.
GUEST_FUNCTION(zone_mark_visible, 0x089022DC) {
    const u32 zs = ctx.a0();
    const i32 zi = (i32)ctx.a1();
    const u32 vis = get(zs, zset::visible), cand = get(zs, zset::candidate);
    if (!zone_index_valid(zs, zi) || vis == 0 || cand == 0) return;
    const u32 z = (u32)zi;
    const u32 f = zone_flags(zs, z);
    if ((f & (zinfo::DISABLED | zinfo::NO_SELF_MARK)) != 0) return;
    const u8 first = (f & zinfo::SECOND_CLASS) == 0 ? 1 : 0;
    bool clear = entry::zone_pending_clear.get() != 0;
    if (first != entry::zone_first_class_seen.get()) {
        if (first == 0) return;
        entry::zone_first_class_seen.set(1);
        clear = true;
    }
    if (clear) {
        clear_view(zs);
        entry::zone_pending_clear.set(0);
    }
    const u8 m = view_bit();
    const u32 data = get(zs, zset::data);
    wr8(vis + z, (u8)(rd8(vis + z) | m));
    wr8(cand + z, (u8)(rd8(cand + z) | m));
    if (data != 0) set(data, zdata::group_mask, get(data, zdata::group_mask) | get(zone_info(zs, z), zinfo::group_mask));
    const u32 zr = zone_at(zs, z);
    const u32 list = get(zr, zone::neighbours);
    const i32 nn = get(zr, zone::neighbour_count);
    if (list == 0 || nn <= 0) return;
    const u32 entries = guest_clip_len(list, (u64)(u32)nn * 4) / 4;
    for (u32 k = 0; k < entries; ++k) {
        const u32 n = rd32(list + 4 * k);
        if (n >= (u32)get(zs, zset::count)) continue;
        if ((rd8(vis + n) & m) == 0) {
            wr8(vis + n, (u8)(rd8(vis + n) | m));
            if (data != 0)
                set(data, zdata::group_bits,
                    get(data, zdata::group_bits) | guest_sll(1u, get(zone_info(zs, n), zinfo::group_bit)));
        }
        wr8(cand + n, (u8)(rd8(cand + n) | m));
    }
}

// a0 = set, a1 = zone a, a2 = zone b. v0 = 1 when b is a or one of a's neighbours.
GUEST_FUNCTION(zone_is_neighbour, 0x08902850) {
    const u32 zs = ctx.a0();
    const i32 a = (i32)ctx.a1();
    const u32 b = ctx.a2();
    ctx.v0() = 0;
    if ((u32)a == b) {
        ctx.v0() = 1;
        return;
    }
    if (!zone_index_valid(zs, a)) return;
    const u32 zr = zone_at(zs, (u32)a);
    const u32 list = get(zr, zone::neighbours);
    const i32 nn = get(zr, zone::neighbour_count);
    if (list == 0 || nn <= 0) return;
    const u32 entries = guest_clip_len(list, (u64)(u32)nn * 4) / 4;
    for (u32 k = 0; k < entries; ++k)
        if (rd32(list + 4 * k) == b) {
            ctx.v0() = 1;
            return;
        }
}

// a0 = viewpoint (three floats) or 0 for the current view's, a1 = address of a zone hint or 0.
GUEST_FUNCTION(zoneset_update_view, 0x08903930) {
    const u32 position = ctx.a0(), hint = ctx.a1();
    const u32 zs = entry::zone_set;
    entry::zone_pending_clear.set(1);
    entry::zone_first_class_seen.set(0);
    if (entry::zone_culling_enabled.get() != 0) {
        visibility_from_camera(ctx, zs, position, hint);
    } else {
        mark_all_visible(zs);
        mark_all_candidates(zs);
    }
    refine_visibility(ctx, zs);
}

// The world pass of the frame, unless its switch is off.
GUEST_FUNCTION(world_pass_draw, 0x08903910) {
    const u32 zs = entry::zone_set;
    if (rd8(entry::render_switches + WORLD_PASS_SWITCH) == 0) return;
    if (const u32 hook = entry::zone_world_hook.get()) {
        gcall_addr(ctx, hook, zs);
        return;
    }
    gcall<entry::gfx_draw_world>(ctx);
}

// The wrappers over the global set.
GUEST_FUNCTION(zoneset_clear_view, 0x08903A0C) { clear_view(entry::zone_set); }
GUEST_FUNCTION(zoneset_mark_all_visible, 0x08903A2C) { mark_all_visible(entry::zone_set); }
GUEST_FUNCTION(zoneset_mark_all_candidates, 0x08903A4C) { mark_all_candidates(entry::zone_set); }
GUEST_FUNCTION(zoneset_refine_visibility, 0x08903A6C) { refine_visibility(ctx, entry::zone_set); }
GUEST_FUNCTION(zoneset_nop, 0x0890227C) {}

// Engine start-up: the culling switch becomes a console variable.
GUEST_FUNCTION(debug2d_preinit, 0x089038A4) {
    gcall<entry::console_add_bool>(ctx, entry::zone_culling_name, entry::zone_culling_enabled.addr, 0u, 0u);
}
// Engine shutdown and the level dispatcher's unload: the global set lets its level go.
GUEST_FUNCTION(debug2d_shutdown, 0x089038D4) { unload(ctx, entry::zone_set, true); }
GUEST_FUNCTION(debug2d_level_end, 0x089038F0) { unload(ctx, entry::zone_set, true); }

// The file's static routine: (1, 0xFFFF) constructs the global set, (0, 0xFFFF) tears it down.
GUEST_FUNCTION_DIRECT(zoneset_statics) {
    if (ctx.a1() != GUEST_STATICS_PRIORITY || ctx.a0() > 1u) return;
    if (ctx.a0() == 1u)
        construct(entry::zone_set);
    else
        unload(ctx, entry::zone_set, false);
}
GUEST_FUNCTION(zoneset_statics_ctor, 0x08903B9C) { guest_static_wrapper(ctx, &zoneset_statics, 1u); }
GUEST_FUNCTION(zoneset_statics_dtor, 0x08903BBC) { guest_static_wrapper(ctx, &zoneset_statics, 0u); }

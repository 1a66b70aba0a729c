// The world box of an effect object and, once per frame, the views that can see it: a coarse
// mask from the level cells the view sees and a frustum mask from the view's volume. Cell lists
// come from the zone set's geometry query; when queries keep failing they pause and a cheaper
// per-view box test, run on one frame in eight, decides alone.
#include <cmath>
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BOUNDS_SET = 0x1, QUERIES_PAUSED = 0x2, CELLS_VALID = 0x4;
constexpr u32 CELL_LIST_LEN = 16;
constexpr u16 CELL_END = 0xFFFF;
constexpr u32 QUERY_RUN_LIMIT = 29;     // the run count before the increment that pauses queries
constexpr u32 QUERY_PAUSE_FRAMES = 1200;
constexpr u32 FALLBACK_PERIOD_MASK = 7;
constexpr u32 VIEW_RECORD_SIZE = 284;
constexpr u32 VIEW_ACTIVE = 280;  // byte of a view record
constexpr u32 MAX_VIEWS = 4;      // views the creator flags and the per-view cell words cover
[[maybe_unused]] constexpr u16 VIEW_BITS = 0xF;
constexpr u16 VIEW_RELATIVE = 0x400;

u32 vis(u32 obj) { return get(obj, fxbase::vis_flags); }
void set_vis(u32 obj, u32 v) { set(obj, fxbase::vis_flags, v); }

void set_bounds(u32 obj, u32 box) {
    static constexpr u32 order[6] = {0, 2, 4, 1, 3, 5};
    bool same = (vis(obj) & BOUNDS_SET) != 0;
    for (u32 i = 0; same && i < 6; ++i) same = rdf(obj + fxbase::box + 4 * order[i]) == rdf(box + 4 * order[i]);
    if (same) return;
    for (u32 i = 0; i < 6; ++i) wrf(obj + fxbase::box + 4 * i, rdf(box + 4 * i));
    const MinMaxBox m = box_at(box);
    const float dx = m.hi[0] - m.lo[0], dy = m.hi[1] - m.lo[1], dz = m.hi[2] - m.lo[2];
    set(obj, fxbase::radius, std::sqrt(std::fabs(dx * dx + dy * dy + dz * dz)) * entry::effect_radius_scale.get());
    set_vis(obj, vis(obj) & ~CELLS_VALID);
    set(obj, fxbase::mask_frame, 0u);
    set_vis(obj, vis(obj) | BOUNDS_SET);
}

void query_cells(CpuContext& ctx, u32 obj) {
    gcall<entry::zone_list16_set_limit>(ctx, entry::zone_set, CELL_LIST_LEN);
    gcall<entry::geom_query_run>(ctx, entry::zone_set, obj + fxbase::box, guest_entry_address(entry::zone_collect16_callback));
    const u32 r = gcall<entry::zone_list16_take>(ctx, entry::zone_set, obj + fxbase::cell_list);
    set_vis(obj, (vis(obj) & ~CELLS_VALID) | ((r & 1u) != 0 ? CELLS_VALID : 0u));
}

// Cell ids come from the object's own list; one outside the zone set's table counts as unseen.
u32 cells_visible(u32 obj) {
    const u8 m = entry::view_select_bit.get();
    const u32 table = get(entry::zone_set, zset::visible);
    const i32 zones = get(entry::zone_set, zset::count);
    for (u32 i = 0; i < CELL_LIST_LEN; ++i) {
        const u16 cell = rd16(obj + fxbase::cell_list + 2 * i);
        if (cell == CELL_END) break;
        if (table != 0 && zones > 0 && cell < (u32)zones && (rd8(table + cell) & m) != 0) return 1;
    }
    return 0;
}

void make_view_current(u32 v) {
    entry::view_select_bit.set((u8)(1u << v));
    entry::view_index.set(v);
    entry::view_dirty.set(1);
    entry::view_current.set(entry::view_records + VIEW_RECORD_SIZE * v);
}

void compute_masks(CpuContext& ctx, u32 obj, u32 f) {
    const u16 creator = get(obj, fxbase::flags);
    const bool always = (creator & fxbase::ALWAYS_VISIBLE) != 0;
    if (vis(obj) & QUERIES_PAUSED) {
        set_vis(obj, vis(obj) & ~CELLS_VALID);
    } else if (!always && (vis(obj) & CELLS_VALID) == 0) {
        query_cells(ctx, obj);
        if (f == get(obj, fxbase::query_frame) + 1) {
            const u32 run = get(obj, fxbase::query_run);
            set(obj, fxbase::query_run, run + 1);
            if (run == QUERY_RUN_LIMIT) {
                set(obj, fxbase::resume_frame, f + QUERY_PAUSE_FRAMES);
                set_vis(obj, vis(obj) | QUERIES_PAUSED);
                set(obj, fxbase::query_run, 0u);
            }
        }
        set(obj, fxbase::query_frame, f);
    }
    const u8 old = get(obj, fxbase::coarse_mask);
    set(obj, fxbase::frustum_mask, (u8)0);
    set(obj, fxbase::coarse_mask, (u8)0);
    const i32 views = (i32)entry::view_count.get();
    // Only four views have creator bits and cell words; more than that is never seen.
    const u32 n = views <= 0 ? 0u : ((u32)views < MAX_VIEWS ? (u32)views : MAX_VIEWS);
    for (u32 v = 0; v < n; ++v) {
        if (v != entry::view_index.get()) make_view_current(v);
        const u32 rec = entry::view_records + VIEW_RECORD_SIZE * v;
        if (rd8(rec + VIEW_ACTIVE) == 0 || (creator & (1u << v)) == 0) continue;
        bool coarse;
        if (always) {
            coarse = true;
        } else if (vis(obj) & CELLS_VALID) {
            coarse = cells_visible(obj) != 0;
        } else if ((f & FALLBACK_PERIOD_MASK) == (get(obj, fxbase::id) & FALLBACK_PERIOD_MASK)) {
            coarse = (gcall<entry::zoneset_locate_box>(ctx, entry::zone_set, obj + fxbase::box,
                                                        obj + fxbase::view_cells + 4 * v) &
                      0xFFu) != 0;
        } else {
            coarse = (old & (1u << v)) != 0;
        }
        if (!coarse) continue;
        set(obj, fxbase::coarse_mask, (u8)(get(obj, fxbase::coarse_mask) | (1u << v)));
        GuestFrame frame(ctx, 24);
        for (u32 i = 0; i < 6; ++i) {
            float x = rdf(obj + fxbase::box + 4 * i);
            if (creator & VIEW_RELATIVE) x += rdf(rec + 4 * (i / 2));
            wrf(frame.at(4 * i), x);
        }
        if (gcall<entry::view_box_visible>(ctx, frame.base()) != 0)
            set(obj, fxbase::frustum_mask, (u8)(get(obj, fxbase::frustum_mask) | (1u << v)));
    }
    set(obj, fxbase::mask_frame, f);
}

u32 visible_views(CpuContext& ctx, u32 obj, bool frustum) {
    const u32 f = entry::frame_count.get();
    if (get(obj, fxbase::mask_frame) != f) {
        if ((vis(obj) & BOUNDS_SET) == 0) return 0;
        if (f == get(obj, fxbase::resume_frame)) {
            set_vis(obj, vis(obj) & ~QUERIES_PAUSED);
            set(obj, fxbase::resume_frame, 0u);
        }
        compute_masks(ctx, obj, f);
    }
    return frustum ? get(obj, fxbase::frustum_mask) : get(obj, fxbase::coarse_mask);
}
}  // namespace

// a0 object, a1 box of six floats.
GUEST_FUNCTION(effect_base_set_bounds, 0x0891CF98) { set_bounds(ctx.a0(), ctx.a1()); }

// a0 object, a1 low byte: the frustum mask when set, else the coarse mask.
GUEST_REGION(effect_visible_views, 0x0891D21C, 0x0891D280, 0x0891D2AC, 0x0891D2B0, 0x0891D374, 0x0891D4F0) {
    switch (GUEST_LABEL(effect_visible_views)) {
    case effect_visible_views_label::at_0891D21C:
        ctx.v0() = visible_views(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
        break;
    // Points inside the routine that nothing outside enters: whether the object and the choice are
    // still in a0 and a1 there, and how far the mask update has gone, is not known, so entering one
    // is fatal.
    case effect_visible_views_label::at_0891D280:
    case effect_visible_views_label::at_0891D2AC:
    case effect_visible_views_label::at_0891D2B0:
    case effect_visible_views_label::at_0891D374:
    case effect_visible_views_label::at_0891D4F0:
        region_label_fatal(ctx, entry::effect_visible_views, entry);
    }
}

GUEST_FUNCTION(effect_base_query_cells, 0x0891D144) { query_cells(ctx, ctx.a0()); }
GUEST_FUNCTION(effect_base_cells_visible, 0x0891D1B0) { ctx.v0() = cells_visible(ctx.a0()); }
GUEST_FUNCTION(effect_base_invalidate_cells, 0x0891D118) { set_vis(ctx.a0(), vis(ctx.a0()) & ~CELLS_VALID); }
GUEST_FUNCTION(effect_base_cells_stale, 0x0891D128) { ctx.v0() = (vis(ctx.a0()) & CELLS_VALID) == 0 ? 1u : 0u; }
GUEST_FUNCTION(effect_base_cells_valid, 0x0891D138) { ctx.v0() = (vis(ctx.a0()) & CELLS_VALID) != 0 ? 1u : 0u; }

// The geometry query's callback for effect objects: keeps each cell it is given in the zone
// set's sixteen-entry list, up to the limit set before the query.
GUEST_FUNCTION(zone_collect16_callback, 0x08BC13F8) { gcall<entry::zone_collect16>(ctx, entry::zone_set, ctx.a0()); }

// a0 owner, a1 particles, a2 live count, a3 particle definition, t0 tint record.
GUEST_FUNCTION(effect_emit_geometry, 0x0891CDFC) {
    const u32 owner = ctx.a0(), parts = ctx.a1(), n = ctx.a2(), pd = ctx.a3(), tint = ctx.t0();
    if (visible_views(ctx, owner, true) == 0 || get(pd, pdef::texture) == -1) return;
    gcall<entry::fxgen_emit>(ctx, owner, parts, n, pd, tint);
}

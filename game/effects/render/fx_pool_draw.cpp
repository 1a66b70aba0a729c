// Drawing the sprite pool once a frame: every record in use is tried against each active view
// (a distance limit, the visibility of the draw-list cells it sits in, and the view volume) and
// handed to the sprite vertex buffer when any view sees it. Also the file's empty routines.
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RANGE_WALK_LIMIT = 1u << 16;

void make_view_current(u32 b) {
    entry::view_select_bit.set((u8)(1u << b));
    entry::view_index.set(b);
    entry::view_current.set(render_ctx_record(b));
    entry::view_dirty.set(1);
}

// Whether the record's centre lies closer to the current view's camera than the limit.
bool within_distance(u32 rec) {
    const u32 view = render_ctx_current();
    float d2 = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(view + 4 * i) - rdf(rec + sprec::POSITION + 4 * i);
        d2 += d * d;
    }
    return !(d2 >= entry::sprite_max_distance_sq.get());
}
}  // namespace

GUEST_REGION(fx_pool_draw_if_enabled, 0x08926FDC, 0x08926FFC) {
    switch (GUEST_LABEL(fx_pool_draw_if_enabled)) {
    case fx_pool_draw_if_enabled_label::at_08926FDC:
        if (entry::draw_switch_sprites.get() != 0) gcall<entry::fx_pool_draw>(ctx, entry::fx_pool_global);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fx_pool_draw_if_enabled_label::at_08926FFC:
        region_label_fatal(ctx, entry::fx_pool_draw_if_enabled, entry);
    }
}

// a0 = slot of the pool. Ranges from the newest; within a range the taken slots from the last.
GUEST_REGION(fx_pool_draw, 0x08927860, 0x089278AC) {
    switch (GUEST_LABEL(fx_pool_draw)) {
    case fx_pool_draw_label::at_08927860: {
        const u32 p = rd32(ctx.a0());
        gcall<entry::sprite_buffer_begin>(ctx);
        LoopBound bound("fx pool ranges", RANGE_WALK_LIMIT);
        for (u32 r = p != 0 ? get(p, fxpool::head) : 0u; r != 0; r = get(r, fxrange::next)) {
            bound.step();
            const u32 st = get(r, fxrange::stack), recs = get(r, fxrange::records);
            const i32 cap = get(st, istack::capacity);
            for (i32 i = get(st, istack::used) - 1; i >= 0; --i) {
                const u32 index = rd32(get(st, istack::array) + 4u * (u32)i);
                if (index >= (u32)cap) continue;  // a slot number the range cannot hold
                gcall<entry::sprite_record_draw>(ctx, recs + sprec::size * index);
            }
        }
        gcall<entry::sprite_buffer_end>(ctx);
        break;
    }
    // The resumption of the range loop: the loop's position and bounds are held in registers not known here, so
    // entering it is fatal.
    case fx_pool_draw_label::at_089278AC:
        region_label_fatal(ctx, entry::fx_pool_draw, entry);
    }
}

// a0 = record. A record waiting for its owner's refresh is left untouched; any other has its
// refreshed bit cleared and is tried view by view. The last view tried stays current.
GUEST_REGION(sprite_record_draw, 0x08927020, 0x0892715C, 0x0892717C) {
    switch (GUEST_LABEL(sprite_record_draw)) {
    case sprite_record_draw_label::at_08927020: {
        const u32 rec = ctx.a0();
        const u32 f = get(rec, sprec::flags);
        if ((f & (sprec::NEEDS_REFRESH | sprec::REFRESHED)) == sprec::NEEDS_REFRESH) break;
        set(rec, sprec::flags, f & ~sprec::REFRESHED);
        if ((f & sprec::HIDDEN) != 0) break;
        u32 mask = 0;
        // The view records stop after the fourth; a larger count is not followed past them.
        for (u32 b = 0; (i32)b < (i32)entry::view_count.get() && b < rctx::VIEWS; ++b) {
            if (b != entry::view_index.get()) make_view_current(b);
            const u32 flags = get(rec, sprec::flags);
            if ((flags & sprec::NO_DISTANCE_LIMIT) == 0 && !within_distance(rec)) continue;
            if ((flags & sprec::TEST_CELLS) != 0 && gcall<entry::sprite_record_visible_by_cells>(ctx, rec) == 0) continue;
            if (gcall<entry::camera_sphere_visible>(ctx, rec + sprec::POSITION, get(rec, sprec::half_size)) != 0) mask |= 1u << b;
        }
        if (mask != 0) gcall<entry::sprite_buffer_add>(ctx, rec, mask);
        break;
    }
    // The per-view loop's continue and the shared return: which registers carry the routine's working values
    // there is not known, so entering one is fatal.
    case sprite_record_draw_label::at_0892715C:
    case sprite_record_draw_label::at_0892717C:
        region_label_fatal(ctx, entry::sprite_record_draw, entry);
    }
}

GUEST_FUNCTION(sprite_record_visible_by_cells, 0x08927910) {
    const u32 rec = ctx.a0();
    ctx.v0() = get(rec, sprec::first_cell) == sprec::NO_CELL ? 1u : gcall<entry::sprite_cells_visible>(ctx, rec);
}

// a0 = record. v0 = 1 when the current view sees one of its cells. Cell ids at or above the
// draw-list module's cell count are not looked up in its table.
GUEST_FUNCTION(sprite_cells_visible, 0x08927944) {
    const u32 rec = ctx.a0();
    const u8 bits = entry::view_select_bit.get();
    const u32 table = get(entry::zone_set, zset::visible);
    const i32 cells = get(entry::zone_set, zset::count);
    ctx.v0() = 0;
    for (u32 k = 0; k < sprec::CELL_COUNT; ++k) {
        const u16 c = rd16(rec + sprec::CELLS + 2 * k);
        if (c == sprec::NO_CELL) return;
        if (table != 0 && (i32)c < cells && (rd8(table + c) & bits) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
}

GUEST_FUNCTION(fx_pool_noop, 0x08926FD4) {}
GUEST_FUNCTION(fx_zero_float, 0x08927014) { ctx.setf(0, 0.0f); }
GUEST_FUNCTION(fx_pool_method_noop_a, 0x089271F0) {}
GUEST_FUNCTION(fx_pool_method_noop_b, 0x089271F8) {}
GUEST_FUNCTION(fx_pool_file_static, 0x08927A34) {}
GUEST_FUNCTION(fx_pool_file_static_init_entry, 0x08927AA0) { gcall<entry::fx_pool_file_static>(ctx, 1u, 0xFFFFu); }
GUEST_FUNCTION(fx_pool_file_static_fini_entry, 0x08927AC0) { gcall<entry::fx_pool_file_static>(ctx, 0u, 0xFFFFu); }

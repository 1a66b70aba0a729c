// Cuts a world mesh record's joined triangle strip into its strips: a join is two repeated
// positions around a change (a a b b), and each strip keeps its first vertex (always even, so
// the winding holds) and its own box.
#include "game/render/entries.h"
#include "game/render/mesh_set.h"
#include "game/resources/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/typed_arrays.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
struct Strips {
    u32 buffer, stride, offset, first, component;
    u32 position(u32 j) const { return buffer + stride * (first + j) + offset; }
    bool same(u32 a, u32 b) const {
        const u32 pa = position(a), pb = position(b);
        for (u32 i = 0; i < 3 * component; ++i)
            if (rd8(pa + i) != rd8(pb + i)) return false;
        return true;
    }
    bool join_at(u32 i) const { return same(i, i + 1) && same(i + 2, i + 3) && !same(i + 1, i + 2); }
};

void box_reset(u32 box) {
    const float lo = entry::strip_box_min_start.get(), hi = entry::strip_box_max_start.get();
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + 8 * i, lo);
        wrf(box + 8 * i + 4, hi);
    }
}

// The box grows through the shared static vector, as the position reader leaves it.
void box_grow(CpuContext& ctx, u32 box, const Strips& s, u32 j) {
    entry::strip_position_once.set(1);
    const u32 p = s.position(j);
    for (u32 i = 0; i < 3; ++i) wr32(entry::strip_position_result + 4 * i, rd32(p + 4 * i));
    gcall<entry::aabb_add_point>(ctx, box, entry::strip_position_result);
}
}  // namespace

// a0 destination word, a1 count: 24-byte elements; v0 = 1.
GUEST_FUNCTION(array_alloc_24, 0x08BC925C) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), STRIP_BOX_SIZE), 1u); }

// a0 mesh set, a1 record.
GUEST_FUNCTION(mesh_record_build_strips, 0x08949298) {
    const u32 ms = ctx.a0(), rec = ctx.a1();
    gcall<entry::context_id_push>(ctx, CONTEXT_WORLD);
    const u32 n = get(rec, mrec::vertex_count);
    if (n < 3) {
        set(rec, mrec::strip_starts, 0u);
        set(rec, mrec::strip_count, 0u);
        set(rec, mrec::strip_boxes, 0u);
        gcall<entry::context_id_pop>(ctx);
        return;
    }
    const u32 index = mset_record_index(ms, rec);
    constexpr u32 COMPONENT_SIZES[4] = {0, 1, 2, 4};
    const Strips s{get(ms, mset::vertices), mset_stride(ms, index), mset_position_offset(ms, index),
                   (u32)get(rec, mrec::first_vertex), COMPONENT_SIZES[(get(rec, mrec::vertex_type) >> 7) & 3u]};
    u32 strips = 1;
    for (u32 i = 0; i + 3 < n;) {
        if (s.join_at(i)) {
            ++strips;
            i += 2;
        } else {
            ++i;
        }
    }
    set(rec, mrec::strip_count, strips);
    gcall<entry::array_alloc_24>(ctx, mrec::strip_boxes.at(rec), strips);
    gcall<entry::array_alloc_u32>(ctx, mrec::strip_starts.at(rec), strips);
    const u32 starts = get(rec, mrec::strip_starts), boxes = get(rec, mrec::strip_boxes);
    u32 k = 0;
    wr32(starts, 0);
    box_reset(boxes);
    box_grow(ctx, boxes, s, 0);
    for (u32 i = 0; i + 3 < n;) {
        box_grow(ctx, boxes + STRIP_BOX_SIZE * k, s, i);
        if (s.join_at(i)) {
            ++k;
            wr32(starts + 4 * k, i + 2 + (i & 1u));
            box_reset(boxes + STRIP_BOX_SIZE * k);
            box_grow(ctx, boxes + STRIP_BOX_SIZE * k, s, i + 2);
            i += 2;
        } else {
            ++i;
        }
    }
    for (u32 j = n - 3; j < n; ++j) box_grow(ctx, boxes + STRIP_BOX_SIZE * k, s, j);
    gcall<entry::context_id_pop>(ctx);
}

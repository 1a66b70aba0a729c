// Routines the skeletal classes share with much of the game: the rotation-to-quaternion
// conversion, the union of two boxes, the instance's slot update, the empty clip record a registry
// node starts with and its release, the release of a grid of owned buffers, the id lookup of a
// pool of 64-byte records, and this file's colour constants.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include <cmath>
#include <iterator>

namespace {
// The 112-byte clip record as the registry creates it: the words its constructor clears (every
// field but the first three, which the registry fills), and the one word that starts at 1.
namespace clip_record {
constexpr Field<u32, 16> loaded;
constexpr u32 cleared_words[] = {12, 20, 24, 28, 36, 40, 44, 48, 52, 56, 60, 64, 68,
                                 76, 80, 84, 88, 92, 96, 100, 104, 108};
constexpr u32 cleared_bytes[] = {32, 33, 34, 72};
constexpr u32 size = 112;
// Owned buffers, in the order the release gives them back.
constexpr Field<u32, 36> keys16;  // counted array of 16-byte records
constexpr Field<u32, 40> buf40;
constexpr Field<u32, 52> buf52;
constexpr Field<u32, 88> buf88;
constexpr Field<u32, 92> buf92;
constexpr Field<u32, 76> buf76;
constexpr Field<u32, 96> buf96;
constexpr Field<u32, 100> buf100;  // freed, but its word is kept
constexpr Field<u32, 60> buf60;
constexpr Field<u32, 68> buf68;
}  // namespace clip_record

// A grid of owned buffers: up to twelve row pointers, one per-row buffer array, and the sizes.
namespace grid {
constexpr u32 rows_at = 4;
constexpr u32 row_slots = 12;  // the row pointer words between +4 and the per-row array
constexpr Field<u32, 52> per_row;
constexpr Field<u32, 56> rows;
constexpr Field<u32, 60> columns;
}  // namespace grid

// Heap context id under which the owned buffers go back.
constexpr u32 RELEASE_CONTEXT = 2;

// Boxes here keep each axis as a (low, high) pair of floats, axis by axis: x, y, then z.
constexpr u32 BOX_AXES = 3;

// A colour of four floats, byte values scaled by the image's brightness factor.
void put_colour(u32 at, const float (&rgba)[4], float b) {
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, rgba[i] * b);
}

// The three diagonal indices in turn: after i come j = NEXT[i] and k = NEXT[j]. The image keeps
// the same cycle as a three-word table.
constexpr u32 NEXT_AXIS[3] = {1, 2, 0};

float m3(const Mat3& m, u32 r, u32 c) { return m.m[3 * r + c]; }

}  // namespace

// The conversion itself: a positive trace takes the w-first formula; otherwise the largest diagonal
// element picks which of x, y, z is found first.
Quat quat_of_rotation(const Mat3& m) {
    const float a = entry::quat_unit.get(), h = entry::quat_half.get();
    const float t = m3(m, 0, 0) + m3(m, 1, 1) + m3(m, 2, 2);
    if (t > 0.0f) {
        const float s = std::sqrt(t + a);
        const float f = (a / s) * h;
        return Quat{(m3(m, 2, 1) - m3(m, 1, 2)) * f, (m3(m, 0, 2) - m3(m, 2, 0)) * f,
                    (m3(m, 1, 0) - m3(m, 0, 1)) * f, s * h};
    }
    u32 i = 0;
    if (m3(m, 1, 1) > m3(m, 0, 0)) i = 1;
    if (m3(m, i, i) < m3(m, 2, 2)) i = 2;
    const u32 j = NEXT_AXIS[i], k = NEXT_AXIS[j];
    const float s = std::sqrt(m3(m, i, i) - (m3(m, j, j) + m3(m, k, k)) + a);
    const float f = (a / s) * h;
    float q[3];
    q[i] = s * h;
    q[j] = (m3(m, i, j) + m3(m, j, i)) * f;
    q[k] = (m3(m, i, k) + m3(m, k, i)) * f;
    return Quat{q[0], q[1], q[2], (m3(m, k, j) - m3(m, j, k)) * f};
}

// a0 = quaternion out, a1 = rotation (nine floats by rows). The later label lies inside the
// second branch, where nothing says which registers hold the indices.
GUEST_REGION(quat_from_matrix, 0x08B9CBDC, 0x08B9CC94) {
    using L = quat_from_matrix_label;
    switch (const L at = GUEST_LABEL(quat_from_matrix)) {
    case L::at_08B9CBDC:
        quat_put(ctx.a0(), quat_of_rotation(mat3_at(ctx.a1())));
        break;
    case L::at_08B9CC94:
        label_fatal(ctx, at);
    }
}

// a0 = box, a1 = other box: grown to hold the other; equal bounds keep the box's own value.
GUEST_FUNCTION(aabb_add_box, 0x08B9CDF0) {
    const u32 box = ctx.a0(), other = ctx.a1();
    for (u32 axis = 0; axis < BOX_AXES; ++axis) {
        const u32 lo = 8 * axis, hi = lo + 4;
        if (rdf(other + lo) < rdf(box + lo)) wrf(box + lo, rdf(other + lo));
        if (rdf(other + hi) > rdf(box + hi)) wrf(box + hi, rdf(other + hi));
    }
}

// a0 = clip record: empty, with its loaded word set; v0 = 1.
GUEST_FUNCTION(entry112_init, 0x08B9CE88) {
    const u32 rec = ctx.a0();
    static_assert(clip_record::cleared_words[std::size(clip_record::cleared_words) - 1] + 4 == clip_record::size);
    for (const u32 off : clip_record::cleared_words) wr32(rec + off, 0);
    for (const u32 off : clip_record::cleared_bytes) wr8(rec + off, 0);
    set(rec, clip_record::loaded, 1u);
    ctx.v0() = 1;
}

// a0 = instance: a requested slot that differs from the applied one goes to the root layer (when
// its first flag bit is set) and becomes the applied one; an instance without a definition keeps
// both words. The later label lies between the layer call and the store.
GUEST_REGION(slot_apply_value, 0x08B9D088, 0x08B9D0C8) {
    using L = slot_apply_value_label;
    switch (const L at = GUEST_LABEL(slot_apply_value)) {
    case L::at_08B9D088: {
        const u32 inst = ctx.a0();
        const u32 def = get(inst, minst::def);
        if (def == 0 || get(inst, minst::pose_request) == get(inst, minst::pose_applied)) break;
        const u32 layer = get(inst, minst::root_layer);
        if ((get(layer, aitem::flags) & 1u) != 0)
            gcall_virtual(ctx, layer, 0x18_vb, def, 0u, entry::slot_apply_blend.get());
        set(inst, minst::pose_applied, get(inst, minst::pose_request));
        break;
    }
    case L::at_08B9D0C8:
        label_fatal(ctx, at);
    }
}

// a0 = clip record: its owned buffers go back to the heap under context id 2 and every word
// that held one is cleared. The game leaves +100's word as it was after freeing it, which makes
// a second release (or a reader before the next construction) use freed memory; it is cleared
// here like the others. The later label lies inside the sequence, where nothing says which
// register holds the record.
GUEST_REGION(entry112_release, 0x08B9CEFC, 0x08B9CF58) {
    using L = entry112_release_label;
    switch (const L at = GUEST_LABEL(entry112_release)) {
    case L::at_08B9CEFC: {
        namespace cr = clip_record;
        const u32 rec = ctx.a0();
        gcall<entry::context_id_push>(ctx, RELEASE_CONTEXT);
        gcall<entry::record16_array_delete>(ctx, cr::keys16.at(rec));
        for (const u32 word : {cr::buf40.at(rec), cr::buf52.at(rec), cr::buf88.at(rec)})
            gcall<entry::ptr_delete_and_null>(ctx, word);
        gcall<entry::mem_free_and_null_t1>(ctx, cr::buf92.at(rec));
        gcall<entry::ptr_delete_and_null>(ctx, cr::buf76.at(rec));
        gcall<entry::ptr_delete_and_null>(ctx, cr::buf96.at(rec));
        if (const u32 b = get(rec, cr::buf100)) {
            gcall<entry::mem_free>(ctx, b);
            set(rec, cr::buf100, 0u);
        }
        gcall<entry::ptr_delete_and_null>(ctx, cr::buf60.at(rec));
        gcall<entry::ptr_delete_and_null>(ctx, cr::buf68.at(rec));
        gcall<entry::context_id_pop>(ctx);
        break;
    }
    case L::at_08B9CF58:
        label_fatal(ctx, at);
    }
}

// a0 = grid record: every buffer of every row, each row, each row's entry of the per-row array,
// then that array, all under context id 2. Nothing happens without rows. The row count is read
// again after each row. The record holds twelve row words: a larger count releases those twelve
// and logs once (the words after them are the record's other fields, not rows). The later labels
// lie inside the row loop, where nothing says which registers hold the row and column.
GUEST_REGION(grid_release, 0x08B9E7A4, 0x08B9E7D4, 0x08B9E86C) {
    using L = grid_release_label;
    switch (const L at = GUEST_LABEL(grid_release)) {
    case L::at_08B9E7A4: {
        const u32 rec = ctx.a0();
        if (get(rec, grid::rows) == 0) break;
        gcall<entry::context_id_push>(ctx, RELEASE_CONTEXT);
        for (u32 i = 0; i < get(rec, grid::rows); ++i) {
            if (i == grid::row_slots) {
                static LogOnce logged;
                if (!logged) log_printf("grid_release: %u rows, the record holds %u; the rest kept",
                                        get(rec, grid::rows), grid::row_slots);
                logged = true;
                break;
            }
            const u32 row_word = rec + grid::rows_at + 4 * i;
            if (const u32 row = rd32(row_word)) {
                const u32 m = get(rec, grid::columns);
                for (u32 c = 0; c < m; ++c) gcall<entry::ptr_delete_and_null>(ctx, row + 4 * c);
                gcall<entry::ptr_delete_and_null>(ctx, row_word);
            }
            if (const u32 per_row = get(rec, grid::per_row)) gcall<entry::ptr_delete_and_null>(ctx, per_row + 4 * i);
        }
        gcall<entry::ptr_delete_and_null>(ctx, grid::per_row.at(rec));
        gcall<entry::context_id_pop>(ctx);
        break;
    }
    case L::at_08B9E7D4:
    case L::at_08B9E86C:
        label_fatal(ctx, at);
    }
}

// The file's static initialiser: only the constructing call fills the colours. Its image has a
// start-up wrapper and no destructor wrapper.
GUEST_FUNCTION(skel_file_static_init, 0x08820ECC) {
    if (ctx.a0() != 1 || ctx.a1() != GUEST_STATICS_PRIORITY) return;
    const float b = entry::skel_colour_scale.get();
    put_colour(entry::skel_colour_blue, {80, 108, 179, 255}, b);
    put_colour(entry::skel_colour_red, {179, 47, 47, 255}, b);
    put_colour(entry::skel_colour_white, {255, 255, 255, 255}, b);
}
GUEST_FUNCTION(skel_file_global_ctor, 0x08820F8C) { guest_static_wrapper(ctx, &skel_file_static_init, 1u); }

// a0 = pool of 64-byte records kept in chunks, a1 = id: v0 = the record, or 0 for -1, an id that
// no chunk covers or one whose record is not in use. A record found becomes the pool's cached one.
// The other two labels lie inside the search, where nothing says what the registers hold.
GUEST_REGION(idpool_find64, 0x08B9DF3C, 0x08B9DFD8, 0x08B9E004) {
    using L = idpool_find64_label;
    switch (const L at = GUEST_LABEL(idpool_find64)) {
    case L::at_08B9DF3C:
        ctx.v0() = fx_pool_lookup_caching(ctx.a0(), (i32)ctx.a1());
        break;
    case L::at_08B9DFD8:
    case L::at_08B9E004:
        label_fatal(ctx, at);
    }
}

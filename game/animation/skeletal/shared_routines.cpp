// Routines the skeletal classes share with much of the game: the union of two boxes, the empty
// clip record a registry node starts with, the id lookup of a pool of 64-byte records, and this
// file's colour constants.
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/toolkit/toolkit.h"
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
}  // namespace clip_record

// Boxes here keep each axis as a (low, high) pair of floats, axis by axis: x, y, then z.
constexpr u32 BOX_AXES = 3;

// A colour of four floats, byte values scaled by the image's brightness factor.
void put_colour(u32 at, const float (&rgba)[4], float b) {
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, rgba[i] * b);
}
}  // namespace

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

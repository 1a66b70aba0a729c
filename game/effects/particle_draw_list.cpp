// Drawing an emitter's particles, at once or through the particle draw list: a search tree with
// one bucket per particle definition, ordered so that definitions sharing render state follow
// each other. A layer pass queues batches into it and then flushes it, bucket after bucket.
#include "game/effects/effects.h"
#include "game/effects/emitter_records.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// A bucket of the list (20 bytes): its tree key, then the two words the bucket routines take as
// "the bucket" (the key again and the head of its entries), then the two child links.
namespace fxbucket {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> def;
constexpr Field<u32, 8> head;
constexpr u32 size = 20;
constexpr u32 VIEW = 4;  // the bucket routines' view starts here
}  // namespace fxbucket

// The bucket routines' view of a bucket (from fxbucket::VIEW): the definition, then the first entry.
namespace bucket_view {
constexpr Field<u32, 0> def;
constexpr Field<u32, 4> head;
constexpr u32 size = 8;
static_assert(fields_fit(size, def, head));
static_assert(fxbucket::VIEW + def.offset == fxbucket::def.offset && fxbucket::VIEW + head.offset == fxbucket::head.offset);
}  // namespace bucket_view

// A queued batch (32 bytes, from the list's pool).
namespace fxentry {
constexpr Field<u32, 0> particles;
constexpr Field<u32, 4> count;
constexpr u32 tint = 8;  // four floats
constexpr Field<u32, 24> owner;
constexpr Field<u32, 28> next;
constexpr u32 size = 32;
static_assert(fields_fit(size, particles, count, owner, next));
}  // namespace fxentry

constexpr u32 ENTRIES_PER_CHUNK = 128;
constexpr u32 SORTS_FIRST = 1u << 28;
constexpr u32 ENTRY_LIMIT = 1u << 22;

void emit(CpuContext& ctx, u32 entry, u32 def) {
    gcall<entry::effect_emit_geometry>(ctx, get(entry, fxentry::owner), get(entry, fxentry::particles),
                                       get(entry, fxentry::count), def, entry + fxentry::tint, 0u);
}

// view = bucket + 4: key at +0, first entry at +4.
void bucket_draw(CpuContext& ctx, u32 view) {
    const u32 def = get(view, bucket_view::def);
    LoopBound bound("particle draw list bucket", ENTRY_LIMIT);
    for (u32 e = get(view, bucket_view::head); e != 0; e = get(e, fxentry::next)) {
        bound.step();
        emit(ctx, e, def);
    }
}

i32 compare_from_flags(u32 a, u32 b) {
    const bool fa = (get(a, pdef::flags) & SORTS_FIRST) != 0, fb = (get(b, pdef::flags) & SORTS_FIRST) != 0;
    if (fa && !fb) return -1;
    if (fb && !fa) return 1;
    const i32 ta = get(a, pdef::texture), tb = get(b, pdef::texture);
    if (ta != tb) return (i32)((u32)ta - (u32)tb);
    return (i32)(a - b);
}

i32 compare(u32 a, u32 b) {
    if (a == b) return 0;
    const bool za = get(a, pdef::mode) == 0, zb = get(b, pdef::mode) == 0;
    if (za && !zb) return -1;
    if (zb && !za) return 1;
    return compare_from_flags(a, b);
}

void list_init(u32 list) {
    for (const u32 off : {sdl::root.offset, sdl::count.offset, sdl::walks.offset, sdl::removals.offset,
                          sdl::removal_count.offset, sdl::pool_first.offset})
        wr32(list + off, 0u);
    set(list, sdl::compare, guest_entry_address(entry::fxdraw_compare_defs));
    // The same two pool words the effect statics store. The pool itself reads the first as its
    // elements per chunk and the second as the element size, so entries come 32 to a chunk at a
    // 128-byte stride (the same 4096-byte area per chunk as 128 entries of 32 bytes).
    set(list, sdl::pool_word_a, fxentry::size);
    set(list, sdl::pool_word_b, ENTRIES_PER_CHUNK);
}

void list_add(CpuContext& ctx, u32 list, u32 def, u32 parts, u32 n, u32 tint, u32 owner) {
    GuestFrame frame(ctx, 8);
    const u32 key = frame.base();
    wr32(key, def);
    const u32 link = gcall<entry::sorted_tree_find_link>(ctx, list, key);
    u32 bucket = rd32(link);
    if (bucket == 0 && get(list, sdl::walks) != 0) {
        // A new bucket now would change the tree under the flush that is walking it.
        log_printf("fxdraw_list_add: list 0x%08x is being flushed, batch of definition 0x%08x refused", list, def);
        return;
    }
    const u32 e = gcall<entry::pool_alloc>(ctx, sdl::pool_first.at(list));
    if (e == 0) return;  // the pool found no memory for a new chunk
    if (bucket == 0) {
        bucket = gcall<entry::cxx_operator_new>(ctx, fxbucket::size);
        set(bucket, fxbucket::key, def);
        set(bucket, fxbucket::head, 0u);
        wr32(bucket + sdl::LEFT, 0u);
        wr32(bucket + sdl::RIGHT, 0u);
        wr32(link, bucket);
        set(list, sdl::count, get(list, sdl::count) + 1);
    }
    set(bucket, fxbucket::def, def);
    gcall<entry::fxdraw_entry_init>(ctx, e, parts, n, tint, owner);
    gcall<entry::fxdraw_bucket_push>(ctx, bucket + fxbucket::VIEW, e);
}

void list_flush(CpuContext& ctx, u32 list) {
    if (const u32 n = get(list, sdl::count)) {
        set(list, sdl::walks, get(list, sdl::walks) + 1);
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
        {
            GuestFrame frame(ctx, sdl_flat::size);
            const u32 out = frame.base();
            set(out, sdl_flat::array, arr);
            set(out, sdl_flat::count, 0u);
            gcall<entry::sorted_tree_flatten>(ctx, out, get(list, sdl::root));
            const u32 got = std::min(get(out, sdl_flat::count), n);
            for (u32 i = 0; i < got; ++i) gcall<entry::fxdraw_bucket_draw>(ctx, rd32(arr + 4 * i) + fxbucket::VIEW);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, arr);
        gcall<entry::sorted_list_release>(ctx, list);
    }
    // Frees the entry pool, and the buckets and postponed removals when no other flush runs.
    sorted_draw_list_teardown(ctx, list);
    set(list, sdl::root, 0u);
    set(list, sdl::count, 0u);
    set(list, sdl::pool_first, 0u);
}

void emitter_draw(CpuContext& ctx, u32 em, bool direct) {
    const u32 ed = get(em, emitter::def), pd = get(em, emitter::pdef);
    if (ed == 0 || pd == 0 || get(em, emitter::count) == 0) return;
    const bool deferred = get(pd, pdef::mode) == pdef::DEFERRED_MODE;
    if (deferred && gcall<entry::emitter_defer_draw>(ctx, em) != 0) return;
    GuestFrame frame(ctx, 16);
    const u32 tint = frame.base();
    if (const u32 rec = get(em, emitter::tint)) {
        for (u32 i = 0; i < 4; ++i) wrf(tint + 4 * i, rdf(rec + emitter_tint::colour + 4 * i));
    } else {
        const float one = entry::particle_tint_default.get();
        for (u32 i = 0; i < 4; ++i) wrf(tint + 4 * i, one);
    }
    const u32 owner = get(em, emitter::owner), parts = get(em, emitter::particles), n = get(em, emitter::count);
    if (direct || deferred) gcall<entry::effect_emit_geometry>(ctx, owner, parts, n, pd, tint, 0u);
    else gcall<entry::fxdraw_list_add>(ctx, entry::sorted_draw_list, pd, parts, n, tint, owner, 0u);
}
}  // namespace

// a0 emitter, a1 byte: non-zero draws at once instead of queueing. Later labels: inner points
// that nothing outside enters.
GUEST_REGION(effect_emitter_draw, 0x0892290C, 0x08922948, 0x0892296C, 0x0892299C) {
    switch (GUEST_LABEL(effect_emitter_draw)) {
    case effect_emitter_draw_label::at_0892290C:
        emitter_draw(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
        break;
    // Points inside the draw choice: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_emitter_draw_label::at_08922948:
    case effect_emitter_draw_label::at_0892296C:
    case effect_emitter_draw_label::at_0892299C:
        region_label_fatal(ctx, entry::effect_emitter_draw, entry);
    }
}

GUEST_FUNCTION(fxdraw_list_init, 0x08921874) { list_init(ctx.a0()); }

// a0 list, a1 particle definition (the key), a2 particles, a3 count, t0 tint (four floats),
// t1 owner; t2 is not read. Later labels: inner points that nothing outside enters.
GUEST_REGION(fxdraw_list_add, 0x089218B0, 0x08921948, 0x089219E8, 0x08921A34) {
    switch (GUEST_LABEL(fxdraw_list_add)) {
    case fxdraw_list_add_label::at_089218B0:
        list_add(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
        break;
    // Points inside the bucket search and insertion: which registers carry the routine's working values there
    // is not known, so entering one is fatal.
    case fxdraw_list_add_label::at_08921948:
    case fxdraw_list_add_label::at_089219E8:
    case fxdraw_list_add_label::at_08921A34:
        region_label_fatal(ctx, entry::fxdraw_list_add, entry);
    }
}

// a0 list. Later labels: inner points that nothing outside enters.
GUEST_REGION(fxdraw_list_flush, 0x08921A4C, 0x08921A8C, 0x08921AD8, 0x08921B08, 0x08921B10, 0x08921B28, 0x08921B50, 0x08921B58, 0x08921B7C, 0x08921BE4, 0x08921C0C, 0x08921C14, 0x08921C40) {
    switch (GUEST_LABEL(fxdraw_list_flush)) {
    case fxdraw_list_flush_label::at_08921A4C:
        list_flush(ctx, ctx.a0());
        break;
    // Points inside the ordered draw and the emptying: which registers carry the routine's working values there
    // is not known, so entering one is fatal.
    case fxdraw_list_flush_label::at_08921A8C:
    case fxdraw_list_flush_label::at_08921AD8:
    case fxdraw_list_flush_label::at_08921B08:
    case fxdraw_list_flush_label::at_08921B10:
    case fxdraw_list_flush_label::at_08921B28:
    case fxdraw_list_flush_label::at_08921B50:
    case fxdraw_list_flush_label::at_08921B58:
    case fxdraw_list_flush_label::at_08921B7C:
    case fxdraw_list_flush_label::at_08921BE4:
    case fxdraw_list_flush_label::at_08921C0C:
    case fxdraw_list_flush_label::at_08921C14:
    case fxdraw_list_flush_label::at_08921C40:
        region_label_fatal(ctx, entry::fxdraw_list_flush, entry);
    }
}

// a0 address of key A, a1 bucket: v0 negative when A sorts first.
GUEST_REGION(fxdraw_compare_defs, 0x0892171C, 0x08921748, 0x0892176C) {
    switch (GUEST_LABEL(fxdraw_compare_defs)) {
    case fxdraw_compare_defs_label::at_0892171C:
        ctx.v0() = (u32)compare(rd32(ctx.a0()), get(ctx.a1(), fxbucket::key));
        break;
    // The shared tails (order by flag bit 28, order by texture): they work on the two definitions
    // the routine has already loaded, in registers not known here, so entering one is fatal.
    case fxdraw_compare_defs_label::at_08921748:
    case fxdraw_compare_defs_label::at_0892176C:
        region_label_fatal(ctx, entry::fxdraw_compare_defs, entry);
    }
}

// a0 entry, a1 particles, a2 count, a3 tint (four floats), t0 owner.
GUEST_FUNCTION(fxdraw_entry_init, 0x089217B0) {
    const u32 e = ctx.a0(), tint = ctx.a3();
    set(e, fxentry::particles, ctx.a1());
    set(e, fxentry::count, ctx.a2());
    for (u32 i = 0; i < 4; ++i) wrf(e + fxentry::tint + 4 * i, rdf(tint + 4 * i));
    set(e, fxentry::owner, ctx.t0());
    set(e, fxentry::next, 0u);
}

// a0 bucket view (key, head), a1 entry: the entry goes in front.
GUEST_FUNCTION(fxdraw_bucket_push, 0x0892181C) {
    const u32 view = ctx.a0(), e = ctx.a1();
    set(e, fxentry::next, get(view, bucket_view::head));
    set(view, bucket_view::head, e);
}

GUEST_FUNCTION(fxdraw_bucket_draw, 0x0892182C) { bucket_draw(ctx, ctx.a0()); }

// a0 entry, a1 particle definition.
GUEST_FUNCTION(fxdraw_entry_draw, 0x089217E8) { emit(ctx, ctx.a0(), ctx.a1()); }

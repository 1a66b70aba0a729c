// The sprite pool's handles: ranges of sixteen records are added on demand (newest first in the
// list) and each keeps an index stack telling which of its slots are out. A handle is the range's
// base plus the slot number. The pool remembers the last record it looked up.
//
// The index stack's give-back lives here as well: the game's one index-stack class is used by
// several subsystems, and the form kept here is the one that leaves the taken part of the array
// holding exactly the numbers still out.
#include "game/effects/render/fx_pool.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// Far above any pool the game builds (a few hundred sprites); only corrupt links come near it.
constexpr u32 RANGE_WALK_LIMIT = 1u << 16;

bool stack_take(u32 stack, i32& index) {
    index = index_pool_take(stack);
    return index != -1;
}

u32 range_of(u32 pool, i32 handle) {
    const i32 n = get(pool, fxpool::range_size);
    LoopBound bound("fx pool ranges", RANGE_WALK_LIMIT);
    for (u32 r = get(pool, fxpool::head); r != 0; r = get(r, fxrange::next)) {
        bound.step();
        const i32 base = get(r, fxrange::base);
        if (base <= handle && (i64)handle < (i64)base + n) return r;
    }
    return 0;
}

i32 acquire(CpuContext& ctx, u32 pool) {
    LoopBound bound("fx pool ranges", RANGE_WALK_LIMIT);
    i32 index = 0;
    for (u32 r = get(pool, fxpool::head); r != 0; r = get(r, fxrange::next)) {
        bound.step();
        if (stack_take(get(r, fxrange::stack), index)) return guest_add_i32(get(r, fxrange::base), index);
    }
    if (gcall<entry::fx_pool_add_range>(ctx, pool) == 0) return fxpool::NO_HANDLE;
    const u32 r = get(pool, fxpool::head);
    if (!stack_take(get(r, fxrange::stack), index)) return fxpool::NO_HANDLE;
    return guest_add_i32(get(r, fxrange::base), index);
}

void reset_record(u32 rec) {
    set(rec, sprec::flags, 0u);
    set(rec, sprec::first_cell, sprec::NO_CELL);
    set(rec, sprec::word60, -1);
    set(rec, sprec::extra, 0.0f);
}

void make_pool(CpuContext& ctx, u32 slot) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, fxpool::size);
    wr32(slot, p);
    set(p, fxpool::range_size, fxpool::RANGE_SIZE);
    set(p, fxpool::cached_handle, fxpool::NO_HANDLE);
    set(p, fxpool::head, 0u);
    set(p, fxpool::first_base, 0);
}

// Frees a range's records and index stack; the range record itself stays with the caller.
void free_range_parts(CpuContext& ctx, u32 r) {
    if (const u32 recs = get(r, fxrange::records)) gcall<entry::cxx_operator_delete_array>(ctx, recs);
    if (const u32 st = get(r, fxrange::stack)) gcall<entry::index_pool_delete>(ctx, st);
}

// Every range from `r` on: the parts of each, and each range record after the first.
void destroy_chain(CpuContext& ctx, u32 r) {
    LoopBound bound("fx pool ranges", RANGE_WALK_LIMIT);
    free_range_parts(ctx, r);
    for (u32 next = get(r, fxrange::next); next != 0;) {
        bound.step();
        const u32 after = get(next, fxrange::next);
        free_range_parts(ctx, next);
        gcall<entry::cxx_operator_delete>(ctx, next);
        next = after;
    }
}

void drop_all_ranges(CpuContext& ctx, u32 p) {
    const u32 head = get(p, fxpool::head);
    if (head == 0) return;
    destroy_chain(ctx, head);
    gcall<entry::cxx_operator_delete>(ctx, head);
}

void release_in_pool(CpuContext& ctx, u32 pool, i32 handle) {
    const u32 r = gcall<entry::fx_pool_range_of_handle>(ctx, pool, handle);
    if (r != 0) gcall<entry::index_stack_release>(ctx, get(r, fxrange::stack), handle - get(r, fxrange::base));
}
}  // namespace

u32 fx_pool_record_of(u32 pool, i32 handle) {
    if (pool == 0 || handle == fxpool::NO_HANDLE) return 0;
    const u32 r = range_of(pool, handle);
    if (r == 0) return 0;
    const i32 index = handle - get(r, fxrange::base);
    if (!index_pool_holds(get(r, fxrange::stack), index)) return 0;
    return get(r, fxrange::records) + sprec::size * (u32)index;
}

// The pool's own lookup: the cached record, else a search that caches what it finds.
u32 fx_pool_lookup_caching(u32 pool, i32 handle) {
    if (pool == 0 || handle == fxpool::NO_HANDLE) return 0;
    if (handle == get(pool, fxpool::cached_handle)) return get(pool, fxpool::cached_record);
    const u32 rec = fx_pool_record_of(pool, handle);
    if (rec != 0) {
        set(pool, fxpool::cached_record, rec);
        set(pool, fxpool::cached_handle, handle);
    }
    return rec;
}

// The image's index-stack class table holds its own addresses of these two methods.
GUEST_IMAGE_SLOT(index_stack_vtable, 0x04, index_stack_delete)
GUEST_IMAGE_SLOT(index_stack_vtable, 0x08, index_stack_release)

// a0 = index stack, a1 = number. The number's place among the taken entries gets the last taken
// entry, and the number moves just past the taken part, so it is the next one handed out. A number
// that is not out changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(index_stack_release) {
    const u32 st = ctx.a0();
    const i32 number = (i32)ctx.a1();
    const i32 used = get(st, istack::used);
    const u32 arr = get(st, istack::array);
    for (i32 i = 0; i < used; ++i) {
        if ((i32)rd32(arr + 4u * (u32)i) != number) continue;
        const i32 last = used - 1;
        wr32(arr + 4u * (u32)i, rd32(arr + 4u * (u32)last));
        wr32(arr + 4u * (u32)last, (u32)number);
        set(st, istack::used, last);
        return;
    }
}

// a0 = index stack: the deleting destructor (second word of the class table). The base class
// frees the array it owns; then the object itself goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(index_stack_delete) {
    const u32 st = ctx.a0();
    set(st, ipool::vtable, entry::index_stack_vtable);
    gcall<entry::index_pool_dtor>(ctx, st);
    gcall<entry::cxx_operator_delete>(ctx, st);
}

GUEST_FUNCTION(fx_pool_init, 0x08926F64) {
    make_pool(ctx, entry::fx_pool_global);
    gcall<entry::sprite_buffer_module_init>(ctx);
}

GUEST_FUNCTION(fx_pool_create_into, 0x08927200) { make_pool(ctx, ctx.a0()); }

// The further labels are steps inside the chain destruction that nothing outside enters.
GUEST_REGION(fx_pool_shutdown, 0x089272F8, 0x08927338, 0x08927344, 0x0892734C) {
    switch (GUEST_LABEL(fx_pool_shutdown)) {
    case fx_pool_shutdown_label::at_089272F8: {
        const u32 slot = ctx.a0();
        if (const u32 p = rd32(slot)) {
            drop_all_ranges(ctx, p);
            gcall<entry::cxx_operator_delete>(ctx, p);
        }
        wr32(slot, 0);
        break;
    }
    // Steps of the chain destruction: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case fx_pool_shutdown_label::at_08927338:
    case fx_pool_shutdown_label::at_08927344:
    case fx_pool_shutdown_label::at_0892734C:
        region_label_fatal(ctx, entry::fx_pool_shutdown, entry);
    }
}

GUEST_FUNCTION(fx_pool_shutdown_entry, 0x08926F8C) {
    gcall<entry::sprite_buffer_module_shutdown>(ctx);
    gcall<entry::fx_pool_shutdown>(ctx, entry::fx_pool_global);
}

// Every handle becomes invalid; the pool object itself stays. A slot without a pool (reset before
// init or after shutdown) is left alone rather than written through.
GUEST_REGION(fx_pool_reset, 0x08927244, 0x08927278, 0x08927284, 0x0892728C) {
    switch (GUEST_LABEL(fx_pool_reset)) {
    case fx_pool_reset_label::at_08927244: {
        const u32 p = rd32(ctx.a0());
        if (p == 0) break;
        drop_all_ranges(ctx, p);
        set(p, fxpool::head, 0u);
        set(p, fxpool::cached_handle, fxpool::NO_HANDLE);
        break;
    }
    // Steps of the chain destruction: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case fx_pool_reset_label::at_08927278:
    case fx_pool_reset_label::at_08927284:
    case fx_pool_reset_label::at_0892728C:
        region_label_fatal(ctx, entry::fx_pool_reset, entry);
    }
}

GUEST_FUNCTION(fx_pool_reset_entry, 0x08926FB4) { gcall<entry::fx_pool_reset>(ctx, entry::fx_pool_global); }

// a0 = slot. v0 = a new handle whose record has its flags, first cell, +48 and +60 reset.
GUEST_REGION(fx_pool_handle_alloc, 0x089273B8, 0x0892745C, 0x08927464, 0x08927484, 0x08927524, 0x08927630, 0x08927638) {
    switch (GUEST_LABEL(fx_pool_handle_alloc)) {
    case fx_pool_handle_alloc_label::at_089273B8: {
        const u32 p = rd32(ctx.a0());
        if (p == 0) {
            ctx.v0() = (u32)fxpool::NO_HANDLE;
            break;
        }
        const i32 h = acquire(ctx, p);
        if (h != fxpool::NO_HANDLE)
            if (const u32 rec = fx_pool_lookup_caching(p, h)) reset_record(rec);
        ctx.v0() = (u32)h;
        break;
    }
    // Steps inside the allocation: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case fx_pool_handle_alloc_label::at_0892745C:
    case fx_pool_handle_alloc_label::at_08927464:
    case fx_pool_handle_alloc_label::at_08927484:
    case fx_pool_handle_alloc_label::at_08927524:
    case fx_pool_handle_alloc_label::at_08927630:
    case fx_pool_handle_alloc_label::at_08927638:
        region_label_fatal(ctx, entry::fx_pool_handle_alloc, entry);
    }
}

GUEST_FUNCTION(fx_pool_acquire, 0x08BC6EE0) { ctx.v0() = (u32)acquire(ctx, ctx.a0()); }

// a0 = pool. The new range takes the lowest free base of the pool's step and goes to the head.
GUEST_REGION(fx_pool_add_range, 0x08BC6FAC, 0x08BC6FDC) {
    switch (GUEST_LABEL(fx_pool_add_range)) {
    case fx_pool_add_range_label::at_08BC6FAC: {
        const u32 p = ctx.a0();
        const i32 n = get(p, fxpool::range_size);
        i32 candidate = get(p, fxpool::first_base);
        LoopBound bound("fx pool base search", RANGE_WALK_LIMIT);
        for (u32 r = get(p, fxpool::head); r != 0;) {
            bound.step();
            if (get(r, fxrange::base) == candidate) {
                candidate = guest_add_i32(candidate, n);
                r = get(p, fxpool::head);
            } else {
                r = get(r, fxrange::next);
            }
        }
        const u32 r = gcall<entry::fx_pool_range_create>(ctx, (u32)n, (u32)candidate);
        if (r != 0) {
            set(r, fxrange::next, get(p, fxpool::head));
            set(p, fxpool::head, r);
        }
        ctx.v0() = r != 0 ? 1u : 0u;
        break;
    }
    // The resumption of the base search: the loop's position and bounds are held in registers not known here,
    // so entering it is fatal.
    case fx_pool_add_range_label::at_08BC6FDC:
        region_label_fatal(ctx, entry::fx_pool_add_range, entry);
    }
}

// a0 = records per range, a1 = base. operator new never gives 0 back, so the guest's failure
// steps (the further labels) are unreachable.
GUEST_REGION(fx_pool_range_create, 0x08BC7028, 0x08BC7100, 0x08BC7128, 0x08BC7130) {
    switch (GUEST_LABEL(fx_pool_range_create)) {
    case fx_pool_range_create_label::at_08BC7028: {
        const i32 n = (i32)ctx.a0(), base = (i32)ctx.a1();
        if (n <= 0 || n > fxpool::RANGE_SIZE * 1024) {
            ctx.v0() = 0;
            break;
        }
        const u32 r = gcall<entry::cxx_operator_new>(ctx, fxrange::size);
        set(r, fxrange::records, 0u);
        set(r, fxrange::stack, 0u);
        set(r, fxrange::next, 0u);
        set(r, fxrange::records, gcall<entry::cxx_operator_new_array>(ctx, (u32)n * sprec::size));
        const u32 st = index_pool_create(ctx, n);
        set(st, istack::vtable, entry::index_stack_vtable);
        set(r, fxrange::stack, st);
        set(r, fxrange::base, base);
        ctx.v0() = r;
        break;
    }
    // Its failure steps: what they still have to free, and in which registers, is not known, so
    // entering one is fatal.
    case fx_pool_range_create_label::at_08BC7100:
    case fx_pool_range_create_label::at_08BC7128:
    case fx_pool_range_create_label::at_08BC7130:
        region_label_fatal(ctx, entry::fx_pool_range_create, entry);
    }
}

GUEST_REGION(fx_pool_range_destroy_chain, 0x08BC6E5C, 0x08BC6E7C, 0x08BC6E88, 0x08BC6E94) {
    switch (GUEST_LABEL(fx_pool_range_destroy_chain)) {
    case fx_pool_range_destroy_chain_label::at_08BC6E5C: destroy_chain(ctx, ctx.a0()); break;
    // Steps inside the chain destruction: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case fx_pool_range_destroy_chain_label::at_08BC6E7C:
    case fx_pool_range_destroy_chain_label::at_08BC6E88:
    case fx_pool_range_destroy_chain_label::at_08BC6E94:
        region_label_fatal(ctx, entry::fx_pool_range_destroy_chain, entry);
    }
}

GUEST_FUNCTION(fx_pool_range_of_handle, 0x08BC7168) { ctx.v0() = range_of(ctx.a0(), (i32)ctx.a1()); }

// a0 = slot, a1 = handle to copy. v0 = the new handle. When the source is not live, the new
// record is reset as a fresh allocation is, so nothing left over from its last owner is drawn.
GUEST_REGION(fx_pool_clone, 0x089276D0, 0x08927748) {
    switch (GUEST_LABEL(fx_pool_clone)) {
    case fx_pool_clone_label::at_089276D0: {
        const u32 p = rd32(ctx.a0());
        const i32 h = (i32)ctx.a1();
        if (p == 0) {
            ctx.v0() = (u32)fxpool::NO_HANDLE;
            break;
        }
        const i32 n = gcall<entry::fx_pool_acquire>(ctx, p);
        if (n != fxpool::NO_HANDLE) {
            const u32 dst = gcall<entry::idpool_find64>(ctx, p, n);
            const u32 src = gcall<entry::idpool_find64>(ctx, p, h);
            if (dst != 0 && src != 0) {
                for (u32 off : {0u, 4u, 8u, 12u, 16u, 20u, 28u, 32u, 48u, 36u, 40u, 44u, 24u}) wr32(dst + off, rd32(src + off));
                gcall<entry::geom_query_at_point>(ctx, dst);
            } else if (dst != 0) {
                reset_record(dst);
            }
        }
        ctx.v0() = (u32)n;
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fx_pool_clone_label::at_08927748:
        region_label_fatal(ctx, entry::fx_pool_clone, entry);
    }
}

// a0 = slot, a1 = address of the held handle.
GUEST_REGION(fx_handle_release, 0x089277D8, 0x08927810) {
    switch (GUEST_LABEL(fx_handle_release)) {
    case fx_handle_release_label::at_089277D8:
        break;
    // The release step after the cache test: which registers hold the pool, the handle and the
    // held word there is not known, so entering it is fatal.
    case fx_handle_release_label::at_08927810:
        region_label_fatal(ctx, entry::fx_handle_release, entry);
    }
    const u32 p = rd32(ctx.a0()), held = ctx.a1();
    const i32 h = (i32)rd32(held);
    if (h == fxpool::NO_HANDLE) return;
    if (p != 0) {
        if (h == get(p, fxpool::cached_handle)) set(p, fxpool::cached_handle, fxpool::NO_HANDLE);
        release_in_pool(ctx, p, h);
    }
    wr32(held, (u32)fxpool::NO_HANDLE);
}

// a0 = record: its cell list becomes the ids of the draw-list cells holding its centre.
GUEST_FUNCTION(geom_query_at_point, 0x089279B0) {
    const u32 rec = ctx.a0();
    GuestFrame frame(ctx, 24);
    const u32 box = frame.base();
    for (u32 a = 0; a < 3; ++a) {
        const float v = rdf(rec + sprec::POSITION + 4 * a);
        wrf(box + 8 * a, v);
        wrf(box + 8 * a + 4, v);
    }
    gcall<entry::geom_query_run>(ctx, entry::zone_set, box, guest_entry_address(entry::zone_collect4_callback));
    gcall<entry::zone_list4_take>(ctx, entry::zone_set, rec + sprec::CELLS);
}

GUEST_FUNCTION(sprite_record_clear_cells, 0x08927A28) { set(ctx.a0(), sprec::first_cell, sprec::NO_CELL); }

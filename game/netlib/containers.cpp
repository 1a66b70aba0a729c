// The library's growable array of by-value elements and its hash table of array buckets. Every
// block comes from the library's memory hooks. Growth is linear (a fixed number of slots each
// time); a growth that cannot be had leaves the array exactly as it was and is logged.
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
using namespace net_array;

u32 slot_of(u32 array, i32 index) { return get(array, data) + (u32)index * (u32)get(array, elem_size); }

// Bytes of `slots` elements; more than a 32-bit size can hold means the block cannot be had.
constexpr u64 TOO_BIG = 0x100000000ull;
u64 block_bytes(i64 slots, i32 width) {
    if (slots < 0 || width < 0 || slots > 0x7FFFFFFF) return TOO_BIG;
    const u64 n = (u64)slots * (u64)(u32)width;
    return n >= TOO_BIG ? TOO_BIG : n;
}
}  // namespace

// a0 = element size, a1 = grow-by (0 means 8), a2 = free function or 0; v0 = the array, or 0
// when its record or first block cannot be had.
GUEST_FUNCTION_DIRECT(net_array_new) {
    const i32 width = (i32)ctx.a0();
    const i32 step = (i32)ctx.a1() == 0 ? default_grow_by : (i32)ctx.a1();
    const u32 free_function = ctx.a2();
    const u64 bytes = block_bytes(step, width);
    if (step <= 0 || bytes == TOO_BIG) {
        log_printf("net_array_new: element size %d with grow-by %d refused", width, step);
        return void(ctx.v0() = 0);
    }
    const u32 a = gcall<entry::net_alloc_through_hook>(ctx, size);
    if (a == 0) {
        log_printf("net_array_new: no memory for the array record");
        return void(ctx.v0() = 0);
    }
    const u32 block = gcall<entry::net_alloc_through_hook>(ctx, (u32)bytes);
    if (block == 0) {
        log_printf("net_array_new: no memory for %u bytes of elements", (u32)bytes);
        gcall<entry::net_free_through_hook>(ctx, a);
        return void(ctx.v0() = 0);
    }
    set(a, count, 0);
    set(a, capacity, step);
    set(a, elem_size, width);
    set(a, grow_by, step);
    set(a, free_fn, free_function);
    set(a, data, block);
    ctx.v0() = a;
}

// a0 = array; v0 = the count.
GUEST_FUNCTION_DIRECT(net_array_count) { ctx.v0() = (u32)get(ctx.a0(), count); }

// a0 = array, a1 = index; v0 = the slot's address, or 0 outside 0 .. count - 1.
GUEST_FUNCTION_DIRECT(net_array_get) {
    const u32 a = ctx.a0();
    const i32 index = (i32)ctx.a1();
    ctx.v0() = index < 0 || index >= get(a, count) ? 0u : slot_of(a, index);
}

// a0 = array. Adds grow-by slots; v0 = 1, or 0 (logged, the array untouched) when the larger
// block cannot be had.
GUEST_FUNCTION_DIRECT(net_array_grow) {
    const u32 a = ctx.a0();
    const i64 wanted = (i64)get(a, capacity) + get(a, grow_by);
    const u64 bytes = block_bytes(wanted, get(a, elem_size));
    const u32 block = bytes == TOO_BIG ? 0u : gcall<entry::net_realloc_hook>(ctx, get(a, data), (u32)bytes);
    if (block == 0) {
        log_printf("net_array_grow: no memory for %lld slots of %d bytes; the array keeps %d", (long long)wanted,
                   get(a, elem_size), get(a, capacity));
        return void(ctx.v0() = 0);
    }
    set(a, capacity, (i32)wanted);
    set(a, data, block);
    ctx.v0() = 1;
}

// a0 = array, a1 = element, a2 = index. Copies the element's bytes over the slot.
GUEST_FUNCTION_DIRECT(net_array_set) {
    const u32 a = ctx.a0();
    libc::memcpy(slot_of(a, (i32)ctx.a2()), ctx.a1(), (u32)get(a, elem_size));
}

// a0 = array, a1 = element, a2 = index (0 .. count). Later elements move up one slot. Nothing
// changes when a full array cannot grow.
GUEST_FUNCTION_DIRECT(net_array_insert) {
    const u32 a = ctx.a0(), element = ctx.a1();
    const i32 index = (i32)ctx.a2();
    if (get(a, count) == get(a, capacity) && gcall<entry::net_array_grow>(ctx, a) == 0) return;
    const i32 n = get(a, count) + 1;
    set(a, count, n);
    if (index < n - 1) {
        const u32 width = (u32)get(a, elem_size);
        libc::memmove(slot_of(a, index + 1), slot_of(a, index), (u32)(n - index - 1) * width);
    }
    gcall<entry::net_array_set>(ctx, a, element, (u32)index);
}

// a0 = array (0 does nothing), a1 = element: inserted after the last.
GUEST_FUNCTION_DIRECT(net_array_append) {
    const u32 a = ctx.a0();
    if (a != 0) gcall<entry::net_array_insert>(ctx, a, ctx.a1(), (u32)get(a, count));
}

// a0 = array, a1 = index: hands the slot to the free function, when there is one.
GUEST_FUNCTION_DIRECT(net_array_free_elem) {
    const u32 a = ctx.a0(), fn = get(a, free_fn);
    if (fn != 0) gcall_addr(ctx, fn, gcall<entry::net_array_get>(ctx, a, ctx.a1()));
}

// a0 = array, a1 = index (0 .. count - 1): the slot goes without its element being freed.
GUEST_FUNCTION_DIRECT(net_array_remove_at) {
    const u32 a = ctx.a0();
    const i32 index = (i32)ctx.a1(), n = get(a, count);
    if (index < n - 1) {
        const u32 width = (u32)get(a, elem_size);
        libc::memmove(slot_of(a, index), slot_of(a, index + 1), (u32)(n - index - 1) * width);
    }
    set(a, count, n - 1);
}

// a0 = array, a1 = index: frees the element, then drops its slot.
GUEST_FUNCTION_DIRECT(net_array_delete_at) {
    const u32 a = ctx.a0(), index = ctx.a1();
    gcall<entry::net_array_free_elem>(ctx, a, index);
    gcall<entry::net_array_remove_at>(ctx, a, index);
}

// a0 = array, a1 = element, a2 = index: frees the old element, then copies the new one in.
GUEST_FUNCTION_DIRECT(net_array_replace) {
    const u32 a = ctx.a0(), element = ctx.a1(), index = ctx.a2();
    gcall<entry::net_array_free_elem>(ctx, a, index);
    gcall<entry::net_array_set>(ctx, a, element, index);
}

// a0 = array: every element is deleted, the last first; the block stays.
GUEST_FUNCTION_DIRECT(net_array_clear) {
    const u32 a = ctx.a0();
    for (i32 i = get(a, count) - 1; i >= 0; --i) gcall<entry::net_array_delete_at>(ctx, a, (u32)i);
}

// a0 = array: the elements are freed first to last, then the block and the record.
GUEST_FUNCTION_DIRECT(net_array_free) {
    const u32 a = ctx.a0();
    for (i32 i = 0; i < get(a, count); ++i) gcall<entry::net_array_free_elem>(ctx, a, (u32)i);
    gcall<entry::net_free_through_hook>(ctx, get(a, data));
    gcall<entry::net_free_through_hook>(ctx, a);
}

// a0 = array, a1 = compare function (a, b): the toolchain's quicksort over the elements.
GUEST_FUNCTION_DIRECT(net_array_sort) {
    const u32 a = ctx.a0();
    gcall<entry::libc_qsort>(ctx, get(a, data), (u32)get(a, count), (u32)get(a, elem_size), ctx.a1());
}

// a0 = key, a1 = base, a2 = element count, a3 = element size, t0 = compare; v0 = the first
// element for which compare(key, element) is 0, or 0.
GUEST_FUNCTION_DIRECT(net_array_lsearch) {
    const u32 key = ctx.a0(), base = ctx.a1(), n = ctx.a2(), width = ctx.a3(), compare = ctx.t0();
    for (u32 i = 0; i < n; ++i) {
        const u32 element = base + i * width;
        if (gcall_addr(ctx, compare, key, element) == 0) return void(ctx.v0() = element);
    }
    ctx.v0() = 0;
}

// The same over a sorted block, with compare(element, key): the first of a run of equal
// elements, or 0 when none equals the key.
GUEST_FUNCTION_DIRECT(net_array_bsearch) {
    const u32 key = ctx.a0(), base = ctx.a1(), width = ctx.a3(), compare = ctx.t0();
    i32 lo = 0, hi = (i32)ctx.a2() - 1;
    bool found = false;
    while (lo <= hi) {
        const i32 mid = (lo + hi) >> 1;
        const i32 r = (i32)gcall_addr(ctx, compare, base + (u32)mid * width, key);
        if (r == 0) found = true;
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    ctx.v0() = found ? base + (u32)lo * width : 0u;
}

// a0 = array (0: none), a1 = key, a2 = compare, a3 = start index, t0 = sorted flag; v0 = the
// index of the hit counted from the array's first element, or -1.
GUEST_FUNCTION_DIRECT(net_array_search) {
    const u32 a = ctx.a0(), key = ctx.a1(), compare = ctx.a2();
    const i32 start = (i32)ctx.a3();
    const bool sorted = ctx.t0() != 0;
    if (a == 0 || get(a, count) == 0 || start < 0 || start >= get(a, count)) return void(ctx.v0() = 0xFFFFFFFFu);
    const u32 base = gcall<entry::net_array_get>(ctx, a, (u32)start);
    const u32 n = (u32)(get(a, count) - start), width = (u32)get(a, elem_size);
    const u32 hit = sorted ? gcall<entry::net_array_bsearch>(ctx, key, base, n, width, compare)
                           : gcall<entry::net_array_lsearch>(ctx, key, base, n, width, compare);
    ctx.v0() = hit != 0 ? (hit - get(a, data)) / width : 0xFFFFFFFFu;
}

// a0 = array, a1 = function (slot, user), a2 = user: first to last; elements the function
// appends are visited too.
GUEST_FUNCTION_DIRECT(net_array_map) {
    const u32 a = ctx.a0(), fn = ctx.a1(), user = ctx.a2();
    for (i32 i = 0; i < get(a, count); ++i) gcall_addr(ctx, fn, gcall<entry::net_array_get>(ctx, a, (u32)i), user);
}

// a0 = array, a1 = function (slot, user), a2 = user: last to first while the function returns
// non-zero; v0 = the slot at which it returned 0, or 0.
GUEST_FUNCTION_DIRECT(net_array_map_back) {
    const u32 a = ctx.a0(), fn = ctx.a1(), user = ctx.a2();
    for (i32 i = get(a, count) - 1; i >= 0; --i) {
        const u32 slot = gcall<entry::net_array_get>(ctx, a, (u32)i);
        if (gcall_addr(ctx, fn, slot, user) == 0) return void(ctx.v0() = slot);
    }
    ctx.v0() = 0;
}

// ---- Hash table -------------------------------------------------------------------------------
namespace {
u32 bucket_at(u32 table, u32 i) { return rd32(get(table, net_hash::buckets) + 4u * i); }

// The bucket of the key and the key's index in it (-1 when absent).
struct Located {
    u32 bucket;
    i32 index;
};
Located locate(CpuContext& ctx, u32 table, u32 key) {
    const u32 b = gcall_addr(ctx, get(table, net_hash::hash_fn), key, (u32)get(table, net_hash::bucket_count));
    const u32 bucket = bucket_at(table, b);
    const i32 index = (i32)gcall<entry::net_array_search>(ctx, bucket, key, get(table, net_hash::compare_fn), 0u, 0u);
    return {bucket, index};
}

void free_buckets(CpuContext& ctx, u32 table, u32 made) {
    for (u32 i = 0; i < made; ++i) gcall<entry::net_array_free>(ctx, bucket_at(table, i));
    gcall<entry::net_free_through_hook>(ctx, get(table, net_hash::buckets));
    gcall<entry::net_free_through_hook>(ctx, table);
}
}  // namespace

// a0 = element size, a1 = bucket count, a2 = bucket grow-by, a3 = hash, t0 = compare, t1 = free
// function; v0 = the table, or 0 (logged) when any of its blocks cannot be had.
GUEST_FUNCTION_DIRECT(net_hash_new_ex) {
    const u32 width = ctx.a0(), step = ctx.a2(), hash = ctx.a3(), compare = ctx.t0(), free_function = ctx.t1();
    const i32 buckets = (i32)ctx.a1();
    if (buckets <= 0 || buckets > 0x3FFFFFFF) {
        log_printf("net_hash_new_ex: bucket count %d refused", buckets);
        return void(ctx.v0() = 0);
    }
    const u32 t = gcall<entry::net_alloc_through_hook>(ctx, net_hash::size);
    if (t == 0) {
        log_printf("net_hash_new_ex: no memory for the table record");
        return void(ctx.v0() = 0);
    }
    const u32 list = gcall<entry::net_alloc_through_hook>(ctx, 4u * (u32)buckets);
    if (list == 0) {
        log_printf("net_hash_new_ex: no memory for %d buckets", buckets);
        gcall<entry::net_free_through_hook>(ctx, t);
        return void(ctx.v0() = 0);
    }
    set(t, net_hash::buckets, list);
    set(t, net_hash::bucket_count, buckets);
    set(t, net_hash::free_fn, free_function);
    set(t, net_hash::hash_fn, hash);
    set(t, net_hash::compare_fn, compare);
    for (u32 i = 0; i < (u32)buckets; ++i) {
        const u32 bucket = gcall<entry::net_array_new>(ctx, width, step, free_function);
        if (bucket == 0) {
            log_printf("net_hash_new_ex: bucket %u could not be made", i);
            free_buckets(ctx, t, i);
            return void(ctx.v0() = 0);
        }
        wr32(list + 4u * i, bucket);
    }
    ctx.v0() = t;
}

// a0 = element size, a1 = bucket count, a2 = hash, a3 = compare, t0 = free function.
GUEST_FUNCTION_DIRECT(net_hash_new) {
    ctx.v0() = gcall<entry::net_hash_new_ex>(ctx, ctx.a0(), ctx.a1(), (u32)net_hash::bucket_grow_by, ctx.a2(), ctx.a3(),
                                             ctx.t0());
}

// a0 = table (0 does nothing): every bucket with its elements, then the table.
GUEST_FUNCTION_DIRECT(net_hash_free) {
    const u32 t = ctx.a0();
    if (t != 0) free_buckets(ctx, t, (u32)get(t, net_hash::bucket_count));
}

// a0 = table (0: 0); v0 = the elements in all buckets.
GUEST_FUNCTION_DIRECT(net_hash_count) {
    const u32 t = ctx.a0();
    i32 n = 0;
    if (t != 0)
        for (u32 i = 0; i < (u32)get(t, net_hash::bucket_count); ++i) n += get(bucket_at(t, i), net_array::count);
    ctx.v0() = (u32)n;
}

// a0 = table (0 does nothing), a1 = element: replaces an equal element (freeing it) or appends.
GUEST_FUNCTION_DIRECT(net_hash_put) {
    const u32 t = ctx.a0(), element = ctx.a1();
    if (t == 0) return;
    const Located at = locate(ctx, t, element);
    if (at.index < 0)
        gcall<entry::net_array_append>(ctx, at.bucket, element);
    else
        gcall<entry::net_array_replace>(ctx, at.bucket, element, (u32)at.index);
}

// a0 = table, a1 = key; v0 = 1 when an equal element was deleted, else 0.
GUEST_FUNCTION_DIRECT(net_hash_remove) {
    const u32 t = ctx.a0(), key = ctx.a1();
    if (t == 0) return void(ctx.v0() = 0);
    const Located at = locate(ctx, t, key);
    if (at.index < 0) return void(ctx.v0() = 0);
    gcall<entry::net_array_delete_at>(ctx, at.bucket, (u32)at.index);
    ctx.v0() = 1;
}

// a0 = table, a1 = key; v0 = the stored equal element, or 0.
GUEST_FUNCTION_DIRECT(net_hash_find) {
    const u32 t = ctx.a0(), key = ctx.a1();
    if (t == 0) return void(ctx.v0() = 0);
    const Located at = locate(ctx, t, key);
    ctx.v0() = at.index < 0 ? 0u : gcall<entry::net_array_get>(ctx, at.bucket, (u32)at.index);
}

// a0 = table, a1 = function (element, user), a2 = user: every bucket in order.
GUEST_FUNCTION_DIRECT(net_hash_map) {
    const u32 t = ctx.a0(), fn = ctx.a1(), user = ctx.a2();
    if (t == 0 || fn == 0) return;
    for (u32 i = 0; i < (u32)get(t, net_hash::bucket_count); ++i)
        gcall<entry::net_array_map>(ctx, bucket_at(t, i), fn, user);
}

// a0 = table, a1 = function, a2 = user; v0 = the first element (buckets upwards, each walked
// backwards) for which the function returned 0, or 0.
GUEST_FUNCTION_DIRECT(net_hash_map_back) {
    const u32 t = ctx.a0(), fn = ctx.a1(), user = ctx.a2();
    for (u32 i = 0; i < (u32)get(t, net_hash::bucket_count); ++i) {
        const u32 hit = gcall<entry::net_array_map_back>(ctx, bucket_at(t, i), fn, user);
        if (hit != 0) return void(ctx.v0() = hit);
    }
    ctx.v0() = 0;
}

// The library's platform start-up: this system needs nothing done there.
GUEST_FUNCTION_DIRECT(net_startup) {}

// The dynamic light pool: light slots handed out by integer handle, in ranges of 16 slots.
// A handle is its range's base plus the slot's index in that range; -1 stands for none.
#include <cstdint>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
// The range whose base <= handle < base + size. Computed in 64 bits so that bases near the top
// of the integer range cannot wrap.
u32 find_range(u32 pool, i32 handle) {
    const i64 size = get(pool, lpool::range_size);
    LoopBound bound("light pool ranges", LIGHT_RANGE_LIMIT);
    for (u32 r = get(pool, lpool::first_range); r != 0; r = get(r, lrange::next)) {
        bound.step();
        const i64 base = get(r, lrange::base);
        if (base <= handle && handle < base + size) return r;
    }
    return 0;
}

// Whether the dispenser of `range` has `index` among its handed-out values (bounded by its count).
bool handed_out(u32 range, i32 index) {
    const u32 disp = get(range, lrange::dispenser);
    if (disp == 0) return false;
    const i32 count = get(disp, idisp::count);
    i32 used = get(disp, idisp::used);
    if (used > count) used = count;
    const u32 values = get(disp, idisp::values);
    for (i32 i = 0; i < used; ++i)
        if ((i32)rd32(values + 4u * (u32)i) == index) return true;
    return false;
}

// Takes the next free index of the range's dispenser as a handle, or -1 when it is full.
i32 take_from(u32 range) {
    const u32 disp = get(range, lrange::dispenser);
    if (disp == 0) return -1;
    const i32 used = get(disp, idisp::used);
    if (used < 0 || used >= get(disp, idisp::count)) return -1;
    set(disp, idisp::used, used + 1);
    const i32 index = (i32)rd32(get(disp, idisp::values) + 4u * (u32)used);
    return guest_add_i32(index, get(range, lrange::base));
}

// The lowest base (first base + k * size) that no range of the pool uses yet.
i32 free_base(u32 pool) {
    const i32 size = get(pool, lpool::range_size);
    i32 candidate = get(pool, lpool::first_base);
    LoopBound bound("light pool bases", LIGHT_RANGE_LIMIT);
    bool moved = true;
    while (moved) {
        moved = false;
        for (u32 r = get(pool, lpool::first_range); r != 0; r = get(r, lrange::next)) {
            bound.step();
            if (get(r, lrange::base) == candidate) {
                candidate = guest_add_i32(candidate, size);
                moved = true;
                break;
            }
        }
    }
    return candidate;
}

// A new range at the head of the pool's list, with a fresh dispenser of `size` indices.
u32 add_range(CpuContext& ctx, u32 pool) {
    const i32 size = get(pool, lpool::range_size);
    const u32 n = size > 0 ? (u32)size : 0u;
    const i32 base = free_base(pool);
    const u32 range = gcall<entry::cxx_operator_new>(ctx, lrange::size);
    const u32 slots = gcall<entry::cxx_operator_new_array>(ctx, n * light_elem::size);
    const u32 disp = gcall<entry::cxx_operator_new>(ctx, idisp::size);
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, n * 4u);
    for (u32 i = 0; i < n; ++i) wr32(values + 4u * i, i);
    set(disp, idisp::vtable, entry::index_table_vtable);
    set(disp, idisp::values, values);
    set(disp, idisp::count, size);
    set(disp, idisp::used, 0);
    set(disp, idisp::owns_values, 1);
    set(range, lrange::slots, slots);
    set(range, lrange::dispenser, disp);
    set(range, lrange::base, base);
    set(range, lrange::next, get(pool, lpool::first_range));
    set(pool, lpool::first_range, range);
    return range;
}

// The slot of a handed-out handle, else 0 (the body of handle_pool_find). A hit is remembered as
// the pool's cached pair.
u32 pool_find(u32 pool, i32 handle) {
    if (handle == -1) return 0;
    if (handle == get(pool, lpool::cached_handle)) return get(pool, lpool::cached_slot);
    const u32 range = find_range(pool, handle);
    if (range == 0) return 0;
    const i32 index = handle - get(range, lrange::base);  // 0 <= index < range size: no wrap
    if (!handed_out(range, index)) return 0;
    const u32 slot = get(range, lrange::slots) + (u32)index * light_elem::size;
    set(pool, lpool::cached_handle, handle);
    set(pool, lpool::cached_slot, slot);
    return slot;
}

// Frees the contents of a range: its slots and its dispenser.
void free_range_contents(CpuContext& ctx, u32 range) {
    if (const u32 slots = get(range, lrange::slots)) gcall<entry::cxx_operator_delete_array>(ctx, slots);
    if (const u32 disp = get(range, lrange::dispenser)) gcall<entry::index_table_destroy>(ctx, disp);
}
}  // namespace

// a0 pool, a1 handle; v0 the slot of a handed-out handle, else 0. A hit is remembered as the
// pool's cached pair.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_pool_find) { ctx.v0() = pool_find(ctx.a0(), (i32)ctx.a1()); }

// a0 pool, a1 handle; v0 the range holding it, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_pool_find_range) { ctx.v0() = find_range(ctx.a0(), (i32)ctx.a1()); }

// a0 handle; v0 its slot on the global pool, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_pool_lookup) {
    const i32 handle = (i32)ctx.a0();
    const u32 pool = entry::light_pool.get();
    ctx.v0() = pool == 0 ? 0u : pool_find(pool, handle);
}

// v0 a new active slot carrying its handle, or 0 while dynamic lights are off.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_pool_acquire) {
    ctx.v0() = 0;
    const u32 pool = entry::light_pool.get();
    if (entry::dynamic_lights_enabled.get() == 0 || pool == 0) return;
    i32 handle = -1;
    LoopBound bound("light pool ranges", LIGHT_RANGE_LIMIT);
    for (u32 r = get(pool, lpool::first_range); r != 0 && handle == -1; r = get(r, lrange::next)) {
        bound.step();
        handle = take_from(r);
    }
    if (handle == -1) handle = take_from(add_range(ctx, pool));
    const u32 slot = gcall<entry::handle_pool_find>(ctx, pool, handle);
    if (slot == 0) return;  // only a pool with no slots per range gets here
    set(slot, light_elem::flags, light_elem::ACTIVE);
    set(slot, light_elem::handle, handle);
    ctx.v0() = slot;
}

// a0 slot (0 allowed): its handle goes back to its range. The slot itself is left as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_pool_release) {
    const u32 slot = ctx.a0();
    const u32 pool = entry::light_pool.get();
    if (slot == 0 || pool == 0) return;
    const i32 handle = get(slot, light_elem::handle);
    if (handle == -1) return;
    if (get(pool, lpool::cached_handle) == handle) set(pool, lpool::cached_handle, -1);
    const u32 range = gcall<entry::handle_pool_find_range>(ctx, pool, handle);
    if (range == 0) return;
    const u32 disp = get(range, lrange::dispenser);
    if (disp != 0) gcall<entry::index_table_release>(ctx, disp, handle - get(range, lrange::base));
}

// a0 range: frees its contents and every range after it; the caller frees the range itself.
// Each range's contents go first, front to back, and the records of the later ranges then go
// back to the heap from the last one forward, as a nested destruction of the chain would.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_range_destroy) {
    std::vector<u32> chain;
    LoopBound bound("light pool ranges", LIGHT_RANGE_LIMIT);
    for (u32 range = ctx.a0(); range != 0; range = get(range, lrange::next)) {
        bound.step();
        chain.push_back(range);
    }
    for (const u32 range : chain) free_range_contents(ctx, range);
    for (size_t i = chain.size(); i-- > 1;) gcall<entry::cxx_operator_delete>(ctx, chain[i]);
}

void handle_pool_free_ranges(CpuContext& ctx, u32 pool) {
    if (const u32 first = get(pool, lpool::first_range)) {
        gcall<entry::handle_range_destroy>(ctx, first);
        gcall<entry::cxx_operator_delete>(ctx, first);
    }
    set(pool, lpool::first_range, 0u);
    set(pool, lpool::cached_handle, -1);
}

u32 handle_pool_create(CpuContext& ctx) {
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, lpool::size);
    set(pool, lpool::first_range, 0u);
    set(pool, lpool::range_size, lpool::RANGE_SIZE);
    set(pool, lpool::cached_handle, -1);
    set(pool, lpool::first_base, 0);
    return pool;
}

// Empties the global pool: handles start again from the first base.
GUEST_FUNCTION(handle_pool_reset, 0x088CE394) {
    if (const u32 pool = entry::light_pool.get()) handle_pool_free_ranges(ctx, pool);
}

// The same, only while dynamic lights are switched off.
GUEST_FUNCTION_ENTRY_UNKNOWN(handle_pool_clear_when_disabled) {
    if (entry::dynamic_lights_enabled.get() == 0) gcall<entry::handle_pool_reset>(ctx);
}

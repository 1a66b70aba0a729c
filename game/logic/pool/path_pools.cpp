// The path-block pools: three fixed pools of 32-, 96- and 384-byte blocks with a free list
// threaded through the blocks' first words. A request names the number of 16-bit entries it
// needs and is served by the smallest class that holds them; there is no fallback to a larger
// class when that one is empty.
#include <map>
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/path_pools.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
struct PoolClass {
    GuestVar<u32> global;
    GuestVar<u32> count;
    i32 block_size;
};
// In the order of creation (largest first), which is also the order of destruction.
const PoolClass kClasses[3] = {{entry::path_pool_large, entry::path_pool_large_count, 384},
                               {entry::path_pool_medium, entry::path_pool_medium_count, 96},
                               {entry::path_pool_small, entry::path_pool_small_count, 32}};
constexpr u32 LARGE = 0, MEDIUM = 1, SMALL = 2;
constexpr i32 SMALL_ENTRIES = 16, MEDIUM_ENTRIES = 48;
constexpr u32 LARGE_ENTRIES = 192;
// The image's counts are small; anything past this is refused as if it were 0.
constexpr u32 COUNT_LIMIT = 1u << 16;

#ifndef NDEBUG
std::map<u32, std::vector<bool>>& debug_maps() {
    static std::map<u32, std::vector<bool>> maps;
    return maps;
}
#endif

void create(CpuContext& ctx, const PoolClass& c) {
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, block_pool::size);
    u32 count = c.count.get();
    if (count > COUNT_LIMIT) {
        log_printf("block_pools_create: block count %u refused", count);
        count = 0;
    }
    const u32 bytes = count * (u32)c.block_size;
    const u32 area = bytes != 0 ? gcall<entry::cxx_operator_new_array>(ctx, bytes) : 0u;
    set(rec, block_pool::area, area);
    set(rec, block_pool::block_size, c.block_size);
    set(rec, block_pool::count, (i32)count);
    set(rec, block_pool::in_use, 0);
    // A pool without blocks has no area and an empty free list: nothing is written in front of
    // an area that does not exist.
    set(rec, block_pool::free_head, count != 0 ? area : 0u);
    for (u32 k = 0; k < count; ++k) wr32(area + k * (u32)c.block_size, k + 1 < count ? area + (k + 1) * (u32)c.block_size : 0u);
#ifndef NDEBUG
    debug_maps()[rec] = std::vector<bool>(count, false);
#endif
    c.global.set(rec);
}

// Whether the pool at rec holds the address: the block's index, or -1.
i32 block_index(u32 rec, u32 block) {
    const u32 area = get(rec, block_pool::area);
    const u32 span = (u32)get(rec, block_pool::block_size) * (u32)get(rec, block_pool::count);
    if (block < area || block >= area + span) return -1;
    return (i32)((block - area) / (u32)get(rec, block_pool::block_size));
}
}  // namespace

u32 path_block_capacity(u32 block) {
    for (const u32 k : {SMALL, MEDIUM, LARGE}) {
        const u32 rec = kClasses[k].global.get();
        if (rec != 0 && block_index(rec, block) >= 0) return (u32)kClasses[k].block_size / 2;
    }
    return LARGE_ENTRIES;
}

#ifndef NDEBUG
bool block_pool_debug_in_use(u32 record, u32 index) {
    const auto it = debug_maps().find(record);
    return it != debug_maps().end() && index < it->second.size() && it->second[index];
}
#endif

// The three pools made and stored in their globals, the largest first.
GUEST_ENTRY_RULE(block_pools_create, call logic_module_setup 3, call logic_module_setup -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(block_pools_create) {
    for (const PoolClass& c : kClasses) create(ctx, c);
}

// The three pools freed (the largest first) and their globals cleared.
GUEST_ENTRY_RULE(block_pools_destroy, call logic_module_teardown 3, call logic_module_teardown -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(block_pools_destroy) {
    for (const PoolClass& c : kClasses) {
        if (const u32 rec = c.global.get()) {
            if (const u32 area = get(rec, block_pool::area)) gcall<entry::cxx_operator_delete_array>(ctx, area);
            gcall<entry::cxx_operator_delete>(ctx, rec);
#ifndef NDEBUG
            debug_maps().erase(rec);
#endif
        }
        c.global.set(0u);
    }
}

// a0 entries (signed), a1 address of the size word; v0 = a block or 0. The size word gets the
// class's block size even when that class has no free block; 0 when no class is large enough.
GUEST_FUNCTION_ENTRY_UNKNOWN(block_pool_alloc) {
    const i32 entries = (i32)ctx.a0();
    const u32 size_out = ctx.a1();
    u32 k;
    if (entries <= SMALL_ENTRIES) k = SMALL;
    else if (entries <= MEDIUM_ENTRIES) k = MEDIUM;
    else if ((u32)entries <= LARGE_ENTRIES) k = LARGE;
    else {
        wr32(size_out, 0);
        ctx.v0() = 0;
        return;
    }
    const PoolClass& c = kClasses[k];
    wr32(size_out, (u32)c.block_size);
    const u32 rec = c.global.get();
    // Before the start and after the shutdown there is no pool to take from.
    const u32 block = rec != 0 ? get(rec, block_pool::free_head) : 0u;
    if (block == 0) {
        ctx.v0() = 0;
        return;
    }
    set(rec, block_pool::in_use, get(rec, block_pool::in_use) + 1);
    set(rec, block_pool::free_head, rd32(block));
#ifndef NDEBUG
    const i32 i = block_index(rec, block);
    if (i >= 0) debug_maps()[rec][(u32)i] = true;
#endif
    ctx.v0() = block;
}

// a0 block: back on its pool's free list. A pointer no pool holds, or one inside a pool but
// off a block boundary, is ignored (the second is logged).
GUEST_FUNCTION_ENTRY_UNKNOWN(block_pool_free) {
    const u32 block = ctx.a0();
    for (const u32 k : {SMALL, MEDIUM, LARGE}) {
        const u32 rec = kClasses[k].global.get();
        if (rec == 0) continue;
        const i32 i = block_index(rec, block);
        if (i < 0) continue;
        if (block != get(rec, block_pool::area) + (u32)i * (u32)get(rec, block_pool::block_size)) {
            log_printf("block_pool_free: 0x%08x is not the start of a block; ignored", block);
            return;
        }
#ifndef NDEBUG
        auto& used = debug_maps()[rec];
        if ((u32)i < used.size()) {
            if (!used[(u32)i]) {
                log_printf("block_pool_free: block 0x%08x is not in use; ignored", block);
                return;
            }
            used[(u32)i] = false;
        }
#endif
        set(rec, block_pool::in_use, get(rec, block_pool::in_use) - 1);
        wr32(block, get(rec, block_pool::free_head));
        set(rec, block_pool::free_head, block);
        return;
    }
}

// a0 record with a path: its block given back, its count and block words cleared.
GUEST_FUNCTION_ENTRY_UNKNOWN(owned_buffer_release) {
    const u32 q = ctx.a0();
    if (const u32 block = get(q, path_owner::block)) {
        gcall<entry::block_pool_free>(ctx, block);
        set(q, path_owner::entries, 0);
        set(q, path_owner::block, 0u);
    }
}

// What the sector module's tests share: the game flow's pool on a real locked pool (its
// semaphores answered by the kernel-call stubs), and a link entry put into a sector's link set.
#pragma once
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/containers.h"
#include "game/sectors/sector.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "tests/support/stub_table.h"

namespace sector_fixture {
constexpr u32 FLOW_POOL_BYTES = 0x20000, LOCKED_POOL_SIZE = 972;

// Opens the flow pool on the real heap (which the caller has set up); returns the pool.
inline u32 flow_pool_open(CpuContext& ctx, const char* suite) {
    install_more_stubs(suite, {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema", "sceKernelSignalSema",
                               "sceKernelGetThreadId"});
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_resolve_stubs();
    const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
    gcall<entry::locked_pool_init>(ctx, pool, buffer, FLOW_POOL_BYTES);
    entry::flow_pool.set(pool);
    return pool;
}

// The link at `at` from sector `sec` to `neighbour` with `weight`, in the sector's link set.
inline void link_put(CpuContext& ctx, u32 sec, u32 at, u32 neighbour, float weight) {
    set(at, sector_link::neighbour_id, neighbour);
    set(at, sector_link::weight, weight);
    key0_table_insert(ctx, sec + sector::links, at);
}
}  // namespace sector_fixture

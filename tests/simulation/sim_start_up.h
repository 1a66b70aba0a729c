// The simulation's part of the program's start-up, for tests and benchmarks that make real bodies
// through the handle layer: the two index-pool tables the image holds (put in place and bound as
// the start-up binds them), the image's zero vector and identity, and the statics routines of the
// simulation's files. Header only, so the benchmarks use it too.
#pragma once
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "tests/support/image_table.h"

inline void sim_start_up(CpuContext& ctx) {
    image_table_put(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
    image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, guest_entry_address(entry::index_stack_delete),
                                                guest_entry_address(entry::index_stack_release)});
    for (u32 i = 0; i < 4; ++i) wr32(entry::vec3_zero + 4 * i, 0u);
    for (u32 i = 0; i < 9; ++i) wrf(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                         sim_link_pool_static_init, sim_handle_map_static_init}) {
        ctx.a0() = 1u;
        ctx.a1() = 0xFFFFu;
        init(ctx, 0u);
    }
}

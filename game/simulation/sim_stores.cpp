// The world's stores and small services: the body store and the handle map emptied, the
// spare pool's life, the list resets, the followers, the console command and the shape
// extents accessor.
#include <algorithm>
#include "game/console/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/fixed_pool.h"
#include "game/math/geometry.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_world.h"

namespace {
using simworld::LIST_LIMIT;
using simworld::contacts_free;

constexpr u32 SPARE_PER_CHUNK = 8, SPARE_ELEMENT = 112;
constexpr u32 PROXY_MASK_EMPTY = 4;
constexpr u32 BODY_ARRAY_HEADER = 16;  // before a body array: its word +12 is the record count

// The body's contact nodes go back to the contact pool, and its proxy is emptied.
void body_record_release(CpuContext& ctx, u32 body) {
    contacts_free(ctx, body);
    const u32 proxy = body + sbody::proxy;
    gcall<entry::sim_proxy_reset>(ctx, proxy);
    set(proxy, sproxy::mask_high, (u8)(get(proxy, sproxy::mask_high) & ~1u));
    set(proxy, sproxy::mask, (u16)PROXY_MASK_EMPTY);
}
}  // namespace

void simworld::contacts_free(CpuContext& ctx, u32 body) {
    LoopBound bound("sim body contacts", LIST_LIMIT);
    for (u32 n = get(body, sbody::contacts); n != 0;) {
        bound.step();
        const u32 next = rd32(n);
        gcall<entry::pool_free>(ctx, entry::sim_contact_pool, n);
        n = next;
    }
    set(body, sbody::contacts, 0u);
}

// The body map's blocks: every record of the first block lets go of its contacts and proxy (last
// record first), its array and index stack go, the later blocks go the same way, and the block
// records are freed. The map's words are left to the caller.
void simworld::body_store_free(CpuContext& ctx) {
    const u32 store = get(entry::sim_body_map, sidmap::first_block);
    if (store == 0) return;
    if (const u32 array = get(store, sidblock::entries); array != 0) {
        // The count sits before the array; it cannot reach past guest memory.
        const u32 count = std::min<u32>(rd32(array - 4), (GUEST_MEM_SIZE / sbody::size));
        for (u32 i = count; i-- > 0;) body_record_release(ctx, array + i * sbody::size);
        gcall<entry::cxx_operator_delete_array>(ctx, array - BODY_ARRAY_HEADER);
    }
    if (const u32 indexes = get(store, sidblock::indexes); indexes != 0) gcall_virtual(ctx, indexes, 0x4_vb);
    if (const u32 rest = get(store, sidblock::next); rest != 0) {
        gcall<entry::sim_body_block_destroy>(ctx, rest);
        gcall<entry::cxx_operator_delete>(ctx, rest);
    }
    gcall<entry::cxx_operator_delete>(ctx, store);
}

// The body store (the body map's first block) is emptied and freed; the map is left with no
// block and no cached id, and the step's scratch pools are freed.
GUEST_FUNCTION_DIRECT(sim_body_store_release) {
    const u32 map = entry::sim_body_map;
    simworld::body_store_free(ctx);
    set(map, sidmap::cached_id, -1);
    set(map, sidmap::first_block, 0u);
    gcall<entry::sim_step_pools_release>(ctx);
}

// Every live index of the handle map is given back to its block, then the blocks are freed.
GUEST_FUNCTION_DIRECT(sim_handle_map_clear) {
    const u32 map = sim_handle_id_map();
    if (map == 0) return;
    LoopBound blocks("sim handle map blocks", LIST_LIMIT);
    for (u32 b = get(map, sidmap::first_block); b != 0; b = get(b, sidblock::next)) {
        blocks.step();
        const u32 st = get(b, sidblock::indexes);
        if (st == 0) continue;
        // From the last live position down: giving an index back leaves the ones below in place.
        for (u32 pos = std::min<u32>(get(st, sindexes::in_use), get(st, sindexes::capacity)); pos-- > 0;)
            gcall_virtual(ctx, st, 0x8_vb, rd32(get(st, sindexes::array) + 4 * pos));
    }
    LoopBound frees("sim handle map blocks", LIST_LIMIT);
    for (u32 b = get(map, sidmap::first_block); b != 0;) {
        frees.step();
        const u32 next = get(b, sidblock::next);
        if (const u32 e = get(b, sidblock::entries); e != 0) gcall<entry::cxx_operator_delete_array>(ctx, e);
        if (const u32 st = get(b, sidblock::indexes); st != 0) gcall_virtual(ctx, st, 0x4_vb);
        gcall<entry::cxx_operator_delete>(ctx, b);
        b = next;
    }
    set(map, sidmap::first_block, 0u);
    set(map, sidmap::cached_id, -1);
}

// ---- The spare pool ---------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(sim_unused_pool_create) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, fpool::size);
    set(p, fpool::first_chunk, 0u);
    set(p, fpool::per_chunk, SPARE_PER_CHUNK);
    set(p, fpool::elem_size, SPARE_ELEMENT);
    entry::sim_spare_pool.set(p);
}
// Its chunks go when none holds an element in use; the record stays.
GUEST_FUNCTION_DIRECT(sim_unused_pool_trim) {
    if (const u32 p = entry::sim_spare_pool.get(); p != 0) simworld::pool_trim(ctx, p);
}
GUEST_FUNCTION_DIRECT(sim_unused_pool_free) {
    const u32 p = entry::sim_spare_pool.get();
    if (p == 0) return;
    if (const u32 first = get(p, fpool::first_chunk); first != 0) {
        gcall<entry::pool_release_all>(ctx, first);
        gcall<entry::cxx_operator_delete>(ctx, first);
    }
    gcall<entry::cxx_operator_delete>(ctx, p);
    entry::sim_spare_pool.set(0);
}

// ---- Lists and followers ----------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(sim_motion_lists_reset) {
    entry::sim_moving_bodies.set(0);
    entry::sim_kinematic_bodies.set(0);
    entry::sim_static_bodies.set(0);
}
GUEST_FUNCTION_DIRECT(sim_followers_reset) { entry::sim_followers.set(0); }
GUEST_FUNCTION_DIRECT(sim_followers_free) {
    LoopBound bound("sim followers", LIST_LIMIT);
    for (u32 r = entry::sim_followers.get(); r != 0;) {
        bound.step();
        const u32 next = get(r, sfollower::next);
        gcall<entry::cxx_operator_delete>(ctx, r);
        r = next;
    }
    entry::sim_followers.set(0);
}
// A record with a body follows it; one without a body goes unless it is kept.
GUEST_FUNCTION_DIRECT(sim_followers_update) {
    LoopBound bound("sim followers", LIST_LIMIT);
    u32 at = entry::sim_followers.addr;
    for (u32 r = rd32(at); r != 0; r = rd32(at)) {
        bound.step();
        if (get(r, sfollower::body) != 0) {
            gcall<entry::sim_follower_update>(ctx, r);
        } else if (get(r, sfollower::keep) == 0) {
            wr32(at, get(r, sfollower::next));
            gcall<entry::cxx_operator_delete>(ctx, r);
            continue;
        }
        at = sfollower::next.at(r);
    }
}

// ---- Small services ---------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(sim_register_console_command) {
    gcall<entry::console_add_command_kind0>(ctx, u32{entry::sim_wake_command_name},
                                            guest_entry_address(entry::sim_console_wake_all), 0u, 0u);
}

// a0 out (three floats), a1 body; v0 = out.
GUEST_FUNCTION(sim_body_shape_extents, 0x088F6DCC) {
    const u32 out = ctx.a0(), shape = get(ctx.a1(), sbody::shape);
    vec3_put(out, shape != 0 ? Vec3{get(shape, sshape::half_x), get(shape, sshape::half_y), get(shape, sshape::half_z)}
                             : Vec3{0.0f, 0.0f, 0.0f});
    ctx.v0() = out;
}

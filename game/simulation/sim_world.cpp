// The simulation world: start-up, the emptying at every world setup, shutdown, the per-frame
// advance and the step that runs the callbacks, the broad phase, the per-body kernels, the
// link expiry and the island solves.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/fixed_pool.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "runtime/core/log.h"

namespace {
using namespace simworld;

// The most whole steps the accumulator clamp takes off one by one; past that the result that
// the subtraction converges on is stored at once.
constexpr u32 ACCUM_SUBTRACT_LIMIT = 4096;

// Adds k times v to the vector at `a` (its first three floats); the fourth word is carried along.
void add_scaled(u32 a, const Vec3& v, float k) {
    vec3_put(a, vec3_at(a) + v * k);
}
void clear_xyz(u32 a) {
    vec3_put(a, Vec3{0.0f, 0.0f, 0.0f});
}

// Calls `act` on every body of a motion-type list, reading the next body after the call.
template <typename Act>
void each_body(u32 head, const char* what, Act&& act) {
    LoopBound bound(what, LIST_LIMIT);
    for (u32 b = head; b != 0;) {
        bound.step();
        act(b);
        b = get(b, sbody::next);
    }
}

// A body without a shape record is disabled; true when the body takes part in the pass.
bool enabled_with_shape(u32 body) {
    u32 f = get(body, sbody::flags);
    if (get(body, sbody::shape) == 0) {
        f |= sbody::DISABLED;
        set(body, sbody::flags, f);
    }
    return (f & sbody::DISABLED) == 0;
}

u32 arena_carve(u32 bytes) { return sim_step_arena_carve(bytes); }

// A body that no pairing put in an island gets one of its own.
void island_of_its_own(u32 body) {
    const u32 island = arena_carve(sisland::size);
    if (island != 0) {
        set(island, sisland::bodies, 0u);
        set(island, sisland::links, 0u);
        set(island, sisland::next, entry::sim_island_list.get());
        entry::sim_island_list.set(island);
    }
    if (const u32 node = arena_carve(snode::size); node != 0 && island != 0) {
        set(node, snode::item, body);
        set(node, snode::next, get(island, sisland::bodies));
        set(island, sisland::bodies, node);
    }
    set(body, sbody::island, island);
}

// Step 1's clamp: the accumulator loses whole steps until it holds at most `steps_max` of them.
float clamp_accumulator(float acc, float dt) {
    const float cap = dt * entry::sim_accum_steps_max.get();
    if (!(acc > cap)) return acc;
    if (!(dt > 0.0f)) {
        // Taking off a step of no length never ends: the accumulator stays as it is.
        log_printf("sim_step: step time %g is not positive; the time accumulator (%g) is not reduced",
                   f32_to_f64(dt), f32_to_f64(acc));
        return acc;
    }
    for (u32 i = 0; i < ACCUM_SUBTRACT_LIMIT; ++i) {
        acc -= dt;
        if (!(acc > cap)) return acc;
    }
    // So far above the cap that the steps no longer change it (or would take too long): the
    // value the subtraction ends on lies within one step below the cap, and the cap is that.
    log_printf("sim_step: time accumulator still above %g after %u steps; set to it", f32_to_f64(cap),
               ACCUM_SUBTRACT_LIMIT);
    return cap;
}

// Calls slot 2 of every object filed in the step table, then purges the nodes marked deleted
// once no walk is running.
void step_table_pass(CpuContext& ctx) {
    const u32 table = entry::sim_step_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, false, Flavour::game);
    LoopBound bound("sim step table", LIST_LIMIT);
    while (it.node != 0) {
        bound.step();
        gcall_virtual(ctx, get(it.node, idnode::item), 0x8_vb);
        id_table_iter_step(it, false, Flavour::game);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

void kinematic_pass(CpuContext& ctx) {
    each_body(entry::sim_kinematic_bodies.get(), "sim kinematic bodies", [&](u32 body) {
        gcall<entry::simbody_shift_touch_flags>(ctx, body);
        gcall<entry::sim_body_clear_contact_state>(ctx, body);
        if (!enabled_with_shape(body)) return;
        gcall<entry::simbody_sleep_update>(ctx, body);
        set(body, sbody::island, 0u);
        if ((get(body, sbody::flags) & sbody::NO_DYNAMIC_PAIRING) == 0)
            gcall<entry::sim_grid_dynamic_insert>(ctx, body, 0u, 1u);
    });
}

// dt the step time, g_step the world gravity × dt² × K.
void body_pass(CpuContext& ctx, float dt, float k, const Vec3& g_step) {
    const Vec3 world_g = vec3_at(entry::sim_world_gravity);
    each_body(entry::sim_moving_bodies.get(), "sim moving bodies", [&](u32 body) {
        if (!enabled_with_shape(body)) return;
        set(body, sbody::island, 0u);
        u32 f = get(body, sbody::flags);
        if ((f & sbody::MOTION1) != 0) {
            if ((f & sbody::GRAVITY) != 0) {
                const Vec3 g = (f & sbody::OWN_GRAVITY) != 0 ? vec3_at(body + sbody::own_gravity) : world_g;
                add_scaled(body + sbody::fall_velocity, g, dt * get(body, sbody::gravity_scale) * k);
            } else if ((f & sbody::CLEAR_FALL) != 0) {
                clear_xyz(body + sbody::fall_velocity);
            }
            gcall<entry::sim_mover_kernel>(ctx, body);
            return;
        }
        f &= ~sbody::KEEP_AWAKE;
        set(body, sbody::flags, f);
        if ((f & sbody::ASLEEP) != 0) return;
        if ((f & sbody::GRAVITY) != 0) {
            const float scale = get(body, sbody::gravity_scale);
            if ((f & sbody::OWN_GRAVITY) != 0) {
                const Vec3 own = vec3_at(body + sbody::own_gravity);
                const float k2 = dt * dt * k;
                add_scaled(body + sbody::displacement, own * k2, scale);
            } else {
                add_scaled(body + sbody::displacement, g_step, scale);
            }
        }
        gcall<entry::simbody_integrate>(ctx, body);
        clear_xyz(body + sbody::displacement);
    });
}

// The two broad-phase passes: bodies with bit 23 first (static grid, and the dynamic grid
// unless bit 22, never filed), then the others (both grids, filed in the dynamic one).
void broad_phase(CpuContext& ctx) {
    each_body(entry::sim_moving_bodies.get(), "sim moving bodies", [&](u32 body) {
        const u32 f = get(body, sbody::flags);
        if ((f & sbody::DISABLED) != 0 || (f & sbody::NO_DYNAMIC_PAIRING) == 0) return;
        gcall<entry::sim_grid_static_insert>(ctx, body, 1u, 0u);
        if ((f & sbody::NO_DYNAMIC_TEST) == 0) gcall<entry::sim_grid_dynamic_insert>(ctx, body, 1u, 0u);
        if (get(body, sbody::island) == 0) island_of_its_own(body);
    });
    each_body(entry::sim_moving_bodies.get(), "sim moving bodies", [&](u32 body) {
        const u32 f = get(body, sbody::flags);
        if ((f & sbody::DISABLED) != 0 || (f & sbody::NO_DYNAMIC_PAIRING) != 0) return;
        gcall<entry::sim_grid_static_insert>(ctx, body, 1u, 0u);
        gcall<entry::sim_grid_dynamic_insert>(ctx, body, 1u, 1u);
        if (get(body, sbody::island) == 0) island_of_its_own(body);
    });
}

void time_globals_reset(float step, float prev, float ratio) {
    entry::sim_step_time_prev.set(prev);
    entry::sim_step_ratio.set(ratio);
    entry::sim_statics_dirty.set(1);
    entry::sim_time_accum.set(0.0f);
    entry::sim_world_step_scale.set(step);
    entry::sim_step_stamp.set(0);
}
}  // namespace

namespace simworld {
void pool_trim(CpuContext& ctx, u32 pool) {
    const u32 first = get(pool, fpool::first_chunk);
    if (first == 0 || get(first, fchunk::used) != 0) return;
    gcall<entry::pool_release_all>(ctx, first);  // every area, and the chunks after the first
    gcall<entry::cxx_operator_delete>(ctx, first);
    set(pool, fpool::first_chunk, 0u);
}

void links_release_all(CpuContext& ctx) {
    LoopBound bound("sim links", LIST_LIMIT);
    for (u32 e = entry::sim_link_list.get(); e != 0;) {
        bound.step();
        const u32 next = get(e, slink::next);
        gcall<entry::sim_link_release>(ctx, e + slink::BODY, 0u);
        gcall<entry::pool_free>(ctx, entry::sim_link_pool, e);
        e = next;
    }
    pool_trim(ctx, entry::sim_link_pool);
    entry::sim_link_list.set(0);
    sim_links_changed();
}
}  // namespace simworld

GUEST_FUNCTION(sim_init, 0x088E4B84) {
    const float c = entry::sim_gravity_y.get();
    const u32 g = entry::sim_world_gravity;
    vec3_put(g, Vec3{0.0f, c, 0.0f});
    gcall<entry::sim_unused_pool_create>(ctx);
    gcall<entry::sim_motion_lists_reset>(ctx);
    gcall<entry::sim_followers_reset>(ctx);
    entry::sim_link_count.set(0);
    gcall<entry::sim_register_console_command>(ctx);
    const float t = entry::sim_start_step_time.get();
    time_globals_reset(t, t, c);
}

// a0 byte: release the world geometry first.
GUEST_FUNCTION(sim_world_create, 0x088E4C40) {
    if ((u8)ctx.a0() != 0) gcall<entry::sim_world_list_reset>(ctx);
    gcall<entry::sim_body_store_release>(ctx);
    // The bodies lived in the store just freed: no list may go on pointing at them.
    gcall<entry::sim_motion_lists_reset>(ctx);
    links_release_all(ctx);
    gcall<entry::sim_unused_pool_trim>(ctx);
    id_table_clear(ctx, entry::sim_step_table);
    gcall<entry::sim_handle_map_clear>(ctx);
    gcall<entry::sim_followers_free>(ctx);
    const float t = entry::sim_world_step_time.get();
    time_globals_reset(t, t, entry::sim_world_step_ratio.get());
    gcall<entry::sim_grids_reset>(ctx);
    gcall<entry::sim_listeners_clear>(ctx);
}

GUEST_FUNCTION(sim_shutdown, 0x088E4E24) {
    gcall<entry::sim_world_list_reset>(ctx);
    gcall<entry::sim_body_store_release>(ctx);
    gcall<entry::sim_motion_lists_reset>(ctx);
    links_release_all(ctx);
    gcall<entry::sim_unused_pool_free>(ctx);
    gcall<entry::sim_followers_free>(ctx);
    gcall<entry::sim_listeners_clear>(ctx);
}

// The per-frame advance: one step on the game-time step of the frame clock, unless that is
// below the minimum.
GUEST_FUNCTION(sim_frame_step, 0x088E4F2C) {
    const float f = entry::game_delta.get();
    if (f < entry::sim_min_frame_time.get()) return;
    const float step = entry::sim_world_step_scale.get();
    entry::sim_step_ratio.set(f / step);
    entry::sim_step_time_prev.set(step);
    entry::sim_world_step_scale.set(f);
    entry::sim_time_accum.set(entry::sim_time_accum.get() + f);
    gcall<entry::sim_step>(ctx);
}

GUEST_FUNCTION(sim_step, 0x088E4F98) {
    entry::sim_proxy_refresh_count.set(0);
    const float dt = entry::sim_world_step_scale.get(), k = entry::sim_gravity_k.get();
    const float acc = clamp_accumulator(entry::sim_time_accum.get(), dt);
    entry::sim_time_accum.set(acc);
    const Vec3 wg = vec3_at(entry::sim_world_gravity);
    const float k2 = dt * dt * k;
    const Vec3 g_step = wg * k2;
    entry::sim_in_step.set(1);
    if (acc >= dt) {
        gcall<entry::sim_step_pools_release>(ctx);
        each_body(entry::sim_moving_bodies.get(), "sim moving bodies",
                  [&](u32 body) { gcall<entry::sim_body_clear_contact_state>(ctx, body); });
    }
    entry::sim_step_stamp.set(entry::sim_step_stamp.get() + 1);
    entry::sim_time_accum.set(acc - dt);
    step_table_pass(ctx);
    gcall<entry::sim_followers_update>(ctx);
    gcall<entry::sim_listeners_step>(ctx);
    gcall<entry::sim_grid_dynamic_reset>(ctx);
    entry::sim_island_list.set(0);
    entry::sim_step_arena_cur.set(entry::sim_step_arena_base.get());
    gcall<entry::sim_grid_static_refresh>(ctx);
    kinematic_pass(ctx);
    body_pass(ctx, dt, k, g_step);
    broad_phase(ctx);
    gcall<entry::sim_links_expire>(ctx);
    entry::sim_island_count.set(0);
    LoopBound bound("sim islands", LIST_LIMIT);
    for (u32 island = entry::sim_island_list.get(); island != 0; island = get(island, sisland::next)) {
        bound.step();
        gcall<entry::sim_island_solve>(ctx, island);
        entry::sim_island_count.set(entry::sim_island_count.get() + 1);
    }
    entry::sim_in_step.set(0);
}

// f0 = the image's constant (the vertical acceleration that gameplay reads).
GUEST_FUNCTION(sim_get_const_float, 0x088E4F20) { ctx.setf(0, entry::sim_vertical_accel.get()); }

// The phase-list hook and the geometry reset of world creation and shutdown: the world
// geometry list gives its storage back.
GUEST_FUNCTION(sim_level_end, 0x088EE50C) { gcall<entry::sim_world_list_reset>(ctx); }
GUEST_FUNCTION(sim_world_list_reset, 0x088EE530) {
    gcall<entry::sim_world_mesh_release>(ctx, u32{entry::sim_world_mesh});
}

// The simulation's empty hook (the renderer's start-up and a per-frame routine call it too).
GUEST_FUNCTION(sim_noop, 0x088E58F0) {}

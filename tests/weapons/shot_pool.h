// The level's shot pool as the weapon tests and benchmarks use it: the shot file's statics, the
// trail registry and styles with the test's stand-ins for the image's floats, the default trail
// texture loaded as a bank (so every shot gets its trail), and the pool itself. Needs the real
// heap. False when the texture bank could not be registered.
#pragma once
#include "game/effects/render/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/toolkit/toolkit.h"

namespace shot_pool {
constexpr u32 DEFAULT_TEXTURE = 0x8B4608A7u;
inline bool open(CpuContext& ctx) {
    gcall<entry::projectile_statics_ctor>(ctx);
    gcall<entry::fxreg_reset>(ctx);
    entry::fxreg_min_length_sq.set(0.01f);
    entry::fxreg_initial_factor.set(1.0f);
    entry::fxreg_initial_step.set(-1.0f);
    entry::projectile_damage_default.set(10.0f);
    entry::projectile_speed_default.set(100.0f);
    entry::projectile_range_default.set(500.0f);
    entry::projectile_spawn_evict_bound.set(1e30f);
    entry::tracer_evict_bound.set(1e30f);
    entry::tracer_style_life_rate.set(1.0f);
    entry::tracer_style_width_default.set(1.0f);
    entry::tracer_style_width_scale.set(1.0f);
    entry::tracer_style_speed_default.set(1.0f);
    entry::tracer_style_speed_scale.set(1.0f);
    entry::projectile_life_budget.set(2.0f);
    entry::projectile_shortest_flight.set(0.1f);
    for (u32 i = 0; i < 2; ++i) wr8(entry::tracer_trail_suffix + i, i == 0 ? 't' : 0);
    for (u32 i = 0; i < 2; ++i) wr8(entry::tracer_glow_suffix + i, i == 0 ? 'g' : 0);
    gcall<entry::banks_statics_ctor>(ctx);
    gcall<entry::banks_init>(ctx);
    const u32 d = gcall<entry::cxx_operator_new>(ctx, 56u);
    for (u32 off = 0; off < 56; off += 4) wr32(d + off, 0);
    wr32(d + 40, DEFAULT_TEXTURE);
    if ((i32)gcall<entry::bank_register>(ctx, d) != 0) return false;
    gcall<entry::sim_pool_create>(ctx);
    return true;
}
}  // namespace shot_pool

// The shot system at its limits: 256 shots in flight, the beam registry full at 512 entries and
// four views. One benchmark runs the per-frame driver (the walk of the live set, the update of
// every shot, the reap); the other spawns into the full pool, which ends the most spent shot and
// reuses its record and its beam slot. The flight step is not built yet: a host stand-in answers
// for it. The native yardstick walks one chain of 256 records with a call through a function
// pointer each, and a spawn scans the chain for the least remaining life, finding each shot's beam
// by its serial among the registry's 512 entries as the game does.
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 POS = 0x08E00000u, DIR = 0x08E00010u, FAR_END = 0x08E00020u;
constexpr u32 DEF = 0x11223344u, TEXTURE = 0x8B4608A7u;
u64 g_updates = 0;

void flight_step(CpuContext&, u32) { ++g_updates; }
void nothing_here(CpuContext&, u32) {}

void put_vec(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    guest_placeholder_stand_in("projectile_update", flight_step);
    guest_placeholder_stand_in("projectile_aim", nothing_here);
    guest_placeholder_stand_in("projectile_detonate", nothing_here);
    dispatch_route_built_calls(false);
    gcall<entry::projectile_statics_ctor>(ctx);
    gcall<entry::fxreg_reset>(ctx);
    entry::fxreg_min_length_sq.set(0.01f);
    entry::fxreg_initial_factor.set(1.0f);
    entry::projectile_speed_default.set(100.0f);
    entry::projectile_spawn_evict_bound.set(1e30f);
    entry::tracer_evict_bound.set(1e30f);
    entry::tracer_style_life_rate.set(1.0f);
    entry::tracer_style_width_default.set(1.0f);
    entry::tracer_style_width_scale.set(1.0f);
    entry::tracer_style_speed_default.set(1.0f);
    entry::tracer_style_speed_scale.set(1.0f);
    entry::tracer_style_tint_scale.set(1.0f / 255.0f);
    entry::projectile_glow_search_start.set(1e30f);
    entry::projectile_glow_cutoff.set(1.0f);
    entry::projectile_light_search_start.set(1e30f);
    entry::projectile_light_cutoff.set(1.0f);
    for (u32 i = 0; i < 2; ++i) wr8(entry::tracer_trail_suffix + i, i == 0 ? 't' : 0);
    for (u32 i = 0; i < 2; ++i) wr8(entry::tracer_glow_suffix + i, i == 0 ? 'g' : 0);
    // The trail texture as a loaded bank.
    gcall<entry::banks_statics_ctor>(ctx);
    gcall<entry::banks_init>(ctx);
    const u32 d = gcall<entry::cxx_operator_new>(ctx, 56u);
    for (u32 off = 0; off < 56; off += 4) wr32(d + off, 0);
    wr32(d + 40, TEXTURE);
    gcall<entry::bank_register>(ctx, d);
    // Four views, all far from the shots' line.
    entry::view_count.set(4);
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
    for (u32 v = 0; v < 4; ++v) put_vec(render_ctx_record(v), 0.0f, 1000.0f + 10.0f * static_cast<float>(v), 0.0f);
    put_vec(POS, 0.0f, 0.0f, 0.0f);
    put_vec(DIR, 1.0f, 0.0f, 0.0f);
    put_vec(FAR_END, 10.0f, 0.0f, 0.0f);
    // The level: 256 shots with their trails, and the registry topped up to its 512 entries.
    gcall<entry::sim_pool_create>(ctx);
    for (u32 i = 0; i < 256; ++i) gcall<entry::projectile_spawn>(ctx, POS, DIR, 1u, 2u, 1u, DEF, 0u, 999u, 0u);
    const u32 style = tracer_style_find_trail(ctx, DEF);
    while (style != 0 && entry::fxreg_count.get() < 512) gcall<entry::fxreg_add_segment>(ctx, POS, FAR_END, style);
    return get(entry::projectile_live, idtab::count) == 256 && entry::fxreg_count.get() == 512;
}

void finish(CpuContext& ctx) {
    gcall<entry::sim_pool_destroy>(ctx);
    guest_placeholder_stand_in("projectile_update", nullptr);
    guest_placeholder_stand_in("projectile_aim", nullptr);
    guest_placeholder_stand_in("projectile_detonate", nullptr);
}

void BM_ProjectileFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("set-up failed");
    g_updates = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) gcall<entry::sim_objects_frame>(ctx);
    st.counters["updates/frame"] = static_cast<double>(g_updates) / static_cast<double>(st.iterations());
    st.counters["host allocs"] = static_cast<double>(bench::host_allocations() - allocs);
    finish(ctx);
}
BENCHMARK(BM_ProjectileFrame);

void BM_ProjectileSpawnEvict(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("set-up failed");
    const u64 allocs = bench::host_allocations();
    u64 got = 0;
    for (auto _ : st) got += gcall<entry::projectile_spawn>(ctx, POS, DIR, 1u, 2u, 1u, DEF, 0u, 999u, 0u) != 0 ? 1u : 0u;
    st.counters["spawned"] = static_cast<double>(got) / static_cast<double>(st.iterations());
    st.counters["host allocs"] = static_cast<double>(bench::host_allocations() - allocs);
    finish(ctx);
}
BENCHMARK(BM_ProjectileSpawnEvict);

// ---- The native yardstick -------------------------------------------------------------------

struct NativeBeam {
    unsigned serial;
    float life;
};
struct NativeShot {
    NativeShot* next;
    unsigned serial;
    unsigned flags;
};
void native_step(NativeShot* s) { benchmark::DoNotOptimize(s->flags += 1); }

std::vector<NativeShot>& native_shots() {
    static std::vector<NativeShot> shots(256);
    for (size_t i = 0; i < shots.size(); ++i)
        shots[i] = {i + 1 < shots.size() ? &shots[i + 1] : nullptr, static_cast<unsigned>(i + 1), 0};
    return shots;
}
std::vector<NativeBeam>& native_beams() {
    static std::vector<NativeBeam> beams(512);
    for (size_t i = 0; i < beams.size(); ++i) beams[i] = {static_cast<unsigned>(i + 1), 1.0f};
    return beams;
}

void BM_NativeShotFrame(benchmark::State& st) {
    std::vector<NativeShot>& shots = native_shots();
    void (*volatile step)(NativeShot*) = native_step;
    for (auto _ : st) {
        for (NativeShot* s = &shots[0]; s != nullptr; s = s->next)
            if (!(s->flags & 8u)) step(s);
        for (NativeShot* s = &shots[0]; s != nullptr; s = s->next)
            if (s->flags & 8u) s->flags = 0;
    }
}
BENCHMARK(BM_NativeShotFrame);

// As the spawn does: each shot's beam found by its serial in the registry's live slots.
void BM_NativeShotSpawnEvict(benchmark::State& st) {
    std::vector<NativeShot>& shots = native_shots();
    std::vector<NativeBeam>& beams = native_beams();
    for (auto _ : st) {
        NativeShot* victim = nullptr;
        float least = 1e30f;
        for (NativeShot* s = &shots[0]; s != nullptr; s = s->next)
            for (const NativeBeam& b : beams)
                if (b.serial == s->serial) {
                    if (b.life < least) least = b.life, victim = s;
                    break;
                }
        benchmark::DoNotOptimize(victim);
        if (victim != nullptr) beams[victim->serial - 1].life += 1.0f;
    }
}
BENCHMARK(BM_NativeShotSpawnEvict);
}  // namespace

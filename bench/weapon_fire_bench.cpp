// One firing of the default kind behaviour with the real shot pool and its trails: a fan of five
// shots and a random cluster of five, from a soldier carrier steered here that needs no target
// query and has no model (so its attachment point is its position and no fire animation
// starts). The carrier's methods are small host doubles at code-range addresses. The pool fills
// after some fifty firings; from then on every spawn reuses the most spent shot, as in a long
// fight. Items are shots: ns per firing is the time per iteration, ns per shot the inverse of
// the item rate.
//   ondrel_bench --benchmark_filter=WeaponFire
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/level/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/projectiles/projectiles.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/shot_pool.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace weapon;

constexpr u32 DATA = 0x09400000u;
constexpr u32 W = DATA, CARRIER = DATA + 0x1000, VT = DATA + 0x3000, ID_AT = 0x600;
constexpr u32 METHODS = 0x08A32900u;  // 16 bytes apart, in the code range as a real class's methods are
constexpr u32 KIND = 0x11223344u;
constexpr i32 SHOTS = 5;

void m_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void m_player(CpuContext& c, u32) { c.v0() = 5; }
void m_aim(CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0.0f, 0.0f, 10.0f}); }
constexpr u32 POSITION = DATA + 0x2000;
void m_position(CpuContext& c, u32) { c.v0() = POSITION; }

bool ready(CpuContext& ctx, u32 pattern) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHODS, m_zero},
                               {METHODS + 16, m_player},
                               {METHODS + 32, m_aim},
                               {METHODS + 48, m_position}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    dispatch_route_built_calls(false);
    if (!shot_pool::open(ctx)) return false;
    entry::shot_speed_neutral.set(1.0f);
    entry::shot_spread_factor.set(0.5f);
    for (const u32 t : {u32{entry::object_list}, u32{entry::render_object_table}}) id_table_init(ctx, t, 5);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    // The carrier: a soldier that asks for no target and no spread; its aim 10 ahead.
    wr32(VT - 16, ID_AT);
    wr32(VT - 12, ID_AT);
    for (u32 s = 0; s < 0x300; s += 4) wr32(VT + s, METHODS);
    wr32(VT + 56, METHODS + 16);
    wr32(VT + 72, METHODS + 32);
    wr32(VT + 316, METHODS + 48);
    vec3_put(POSITION, Vec3{0.0f, 1.0f, 0.0f});
    set(CARRIER, world_obj::vtable, VT);
    set(CARRIER + ID_AT, oroot::vtable, VT);
    set(CARRIER + ID_AT, oroot::id, 42u);
    set(CARRIER + ID_AT, oroot::type_id, u16{0x8005});
    wr32(CARRIER + 264, 999u);
    set(CARRIER, controllable::control_flags, 0x10u);
    weapon_test::ready_weapon(W, CARRIER, KIND);
    set(W, per_use, SHOTS);
    set(W, spread, 0.2f);
    set(W, heat_per_use, 0.0f);
    set(W, flags, (get(W, flags) & ~CLUSTER) | pattern);
    return true;
}

void firing(benchmark::State& st, u32 pattern) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, pattern)) return st.SkipWithError("set-up failed");
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) gcall<entry::weapon_fire_projectiles>(ctx, W, KIND, 0u);
    st.counters["host_allocs_per_firing"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
    st.counters["shots_live"] = (double)get(entry::projectile_live, idtab::count);
    if (get(entry::projectile_live, idtab::count) == 0) st.SkipWithError("no shots were made");
    st.SetItemsProcessed((i64)st.iterations() * SHOTS);
    gcall<entry::sim_pool_destroy>(ctx);
}
void BM_WeaponFireFanOfFive(benchmark::State& st) { firing(st, 0); }
void BM_WeaponFireClusterOfFive(benchmark::State& st) { firing(st, CLUSTER); }
BENCHMARK(BM_WeaponFireFanOfFive);
BENCHMARK(BM_WeaponFireClusterOfFive);
}  // namespace

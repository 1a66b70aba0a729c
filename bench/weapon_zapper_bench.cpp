// One frame of the zapper with nothing to zap: 256 live shots of the real shot pool, all beyond
// its range, scanned on every frame. The carrier's methods are small host doubles at code-range
// addresses. Items are shots: ns per frame is the time per iteration, ns per shot the inverse of
// the item rate.
//   ondrel_bench --benchmark_filter=WeaponZapper
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/projectiles/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/shot_pool.h"
#include "tests/weapons/weapon_image.h"

namespace {
using namespace weapon;

constexpr u32 DATA = 0x09400000u;
constexpr u32 W = DATA, CARRIER = DATA + 0x1000, VT = DATA + 0x3000, ID_AT = 0x600, NODE = DATA + 0x4000,
              MODEL = DATA + 0x4100, POSITION = DATA + 0x2000, FRAME = DATA + 0x2100, SPAWN = DATA + 0x2200;
constexpr u32 METHODS = 0x08A32900u;  // 16 bytes apart, in the code range as a real class's methods are
constexpr u32 SHOTS = 256;

void m_zero(CpuContext& c, u32) { c.v0() = 0; }
void m_one(CpuContext& c, u32) { c.v0() = 1; }
void m_position(CpuContext& c, u32) { c.v0() = POSITION; }
void m_frame(CpuContext& c, u32) { c.v0() = FRAME; }
void m_reserve(CpuContext& c, u32) { c.setf(0, 100.0f); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHODS, m_zero},
                               {METHODS + 16, m_one},
                               {METHODS + 32, m_position},
                               {METHODS + 48, m_frame},
                               {METHODS + 64, m_reserve}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    dispatch_route_built_calls(false);
    if (!shot_pool::open(ctx)) return false;
    wr32(VT - 16, ID_AT);
    wr32(VT - 12, ID_AT);
    for (u32 s = 0; s < 0x300; s += 4) wr32(VT + s, METHODS);
    wr32(VT + 56, METHODS + 16);
    wr32(VT + 276, METHODS + 16);
    wr32(VT + 316, METHODS + 32);
    wr32(VT + 312, METHODS + 48);
    wr32(VT + 428, METHODS + 64);
    vec3_put(POSITION, Vec3{0.0f, 0.0f, 0.0f});
    for (u32 i = 0; i < 9; ++i) wrf(FRAME + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    set(CARRIER, world_obj::vtable, VT);
    set(CARRIER + ID_AT, oroot::vtable, VT);
    set(CARRIER + ID_AT, oroot::id, 42u);
    wrf(CARRIER + ID_AT + 84, 1.0f);
    set(controllable::model_base_of(CARRIER) + mobj::model, mcomp::instance, MODEL);
    weapon_test::ready_weapon(W, CARRIER, 0xF4A2AC2Bu);
    set(W, node, NODE);
    wr32(NODE + 4, MODEL);
    set(W, zap_range_sq, 100.0f);
    set(W, zap_cost, 1.0f);
    entry::game_delta.set(0.0f);
    // The shots far out, each a little apart.
    for (u32 i = 0; i < SHOTS; ++i) {
        vec3_put(SPAWN, Vec3{500.0f + (float)i, 0.0f, 500.0f});
        vec3_put(SPAWN + 12, Vec3{1.0f, 0.0f, 0.0f});
        gcall<entry::projectile_spawn>(ctx, SPAWN, SPAWN + 12, 999u, 999u, 1u, 0u, 0u, 999u, 0u);
    }
    return get(entry::projectile_live, idtab::count) == SHOTS;
}

void BM_WeaponZapperScanNothingInRange(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("set-up failed");
    for (auto _ : st) {
        set(W, zap_countdown, 0.0f);
        gcall<entry::weapon_zapper_update>(ctx, W);
    }
    if (get(W, zap_countdown) != 0.0f) st.SkipWithError("the scan did not run");
    st.SetItemsProcessed((i64)st.iterations() * SHOTS);
    gcall<entry::sim_pool_destroy>(ctx);
}
BENCHMARK(BM_WeaponZapperScanNothingInRange);
}  // namespace

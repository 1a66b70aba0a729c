// A soldier choosing what its next strike goes for, over a soldier table of 16 or 64 soldiers:
// the remembered-target lookup, the walk of the table scoring every other soldier, and, when no
// soldier scores high enough, the four rays through the real object cast (one object in the cast
// list, which reports no hit). The soldiers' methods and the object's ray test are small host
// doubles at code-range addresses.
//   ondrel_bench --benchmark_filter=SoldierSelectTarget
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/gameplay/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace soldier;

constexpr u32 DATA = 0x09200000u, STRIDE = 0x800;  // the soldiers
constexpr u32 SVT = 0x09260000u, RVT = 0x09261000u, PVT = 0x09262000u;
constexpr u32 ROT = 0x09263000u, BODY = 0x09263100u, PROBE = 0x09264000u;
constexpr u32 POOL = 0x0A000000u;  // the heap's pool, clear of the data above
constexpr u32 FN = 0x08A2D000u;    // the doubles' code addresses, 0x10 apart
constexpr u32 FN_COUNT = 9;
constexpr u32 TEAM_AT = 0x700, POS_AT = 0x710;  // scratch words inside each soldier

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }
void team(CpuContext& c, u32) { c.v0() = rd32(c.a0() + TEAM_AT); }
void position(CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }
void no_target(CpuContext& c, u32) { c.v0() = 999; }
u64 g_casts = 0;
void ray_test(CpuContext& c, u32) {
    ++g_casts;
    set(c.a2(), qresult::object_id, 0u);
    c.v0() = 0;
}

u32 soldier_at(u32 i) { return DATA + STRIDE * i; }

// `count` soldiers in the soldier table; soldier 0 chooses. The others are of another team,
// spread ahead of it within reach, or all beyond reach when `far`.
bool ready(CpuContext& ctx, u32 count, bool far) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    for (u32 i = 0; i < FN_COUNT; ++i)
        if (dispatch_lookup(FN + 0x10 * i) != nullptr) return false;
    bench::install_game_table({{FN, zero},
                               {FN + 0x10, one},
                               {FN + 0x20, team},
                               {FN + 0x30, position},
                               {FN + 0x40, rotation},
                               {FN + 0x50, no_target},
                               {FN + 0x60, ray_test}});
    bench::use_real_heap(POOL);
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::soldier_default_range.set(10.0f);
    entry::soldier_height_limit.set(2.0f);
    entry::soldier_aim_forward.set(1.0f);
    entry::soldier_score_unit.set(1.0f);
    entry::soldier_keep_score.set(1.75f);
    entry::soldier_ray_lift.set(1.5f);
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table, as the start-up makes it
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);      // the object id table
    gcall<entry::vehicle_base_static_init_ctor>(ctx);
    id_table_init(ctx, entry::object_list, 2);

    for (u32 n = 0; n < 0x300; n += 4) wr32(SVT + n, FN), wr32(RVT + n, FN), wr32(PVT + n, FN);
    wr32(SVT + 88, FN + 0x20);
    wr32(SVT + 316, FN + 0x30);
    wr32(SVT + 312, FN + 0x40), wr32(SVT + 104, FN + 0x40);
    wr32(SVT + 348, FN + 0x50);
    wr32(RVT + 56, FN + 0x10);
    wr32(SVT - 16, REPLICATED_AT), wr32(SVT - 12, MODEL_AT);
    for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    wr32(BODY + 16, 1);  // a body with a shape

    for (u32 i = 0; i < count; ++i) {
        const u32 s = soldier_at(i);
        guest_fill(s, 0, STRIDE);
        wr32(s, SVT);
        wr32(s + REPLICATED_AT, RVT);
        set(s + REPLICATED_AT, oroot::id, 100 + i);
        set(s + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
        set(s, health, 50.0f);
        wr32(s + 40, BODY);
        wr32(s + TEAM_AT, i == 0 ? 1u : 2u);
        const float side = (float)(i % 8) - 3.5f, ahead = far ? 50.0f + (float)i : 1.0f + (float)(i % 7);
        vec3_put(s + POS_AT, i == 0 ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{side, 0.0f, ahead});
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
        id_table_insert(ctx, entry::object_id_table, s, Flavour::id_vbase);
    }
    // The one object in the cast's list: it takes ray queries and reports no hit.
    guest_fill(PROBE, 0, 0x100);
    wr32(PROBE, PVT);
    wr32(PVT - 12, 0x80);
    wr32(PROBE + 0x80, PVT + 0x200);
    set(PROBE + 0x80, oroot::id, 5000u);
    wr32(PVT + 0x200 + VT_TAKES_RAY_QUERIES.bytes, FN + 0x10);
    wr32(PVT + VT_SIM_RAY_TEST.bytes, FN + 0x60);
    id_table_insert(ctx, entry::object_list, PROBE, Flavour::shared);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    return true;
}

// Args: soldiers in the table; 1 = nobody within reach, so the rays are cast.
void BM_SoldierSelectTarget(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const u32 count = (u32)st.range(0);
    const bool far = st.range(1) != 0;
    if (!ready(ctx, count, far)) return st.SkipWithError("guest memory, or a method address is taken");
    // Each call is checked on its own: with nobody in reach it casts its four rays and comes back
    // empty-handed, otherwise it picks a soldier and casts none. (The last result is not read
    // after the loop: GCC 12 at -O3 left that read pointing at a stack slot the loop never wrote
    // once the value had gone through DoNotOptimize.)
    g_casts = 0;
    u64 wrong = 0;
    for (auto _ : st) {
        const u64 casts = g_casts;
        const u32 chosen = gcall<entry::soldier_select_target>(ctx, soldier_at(0), 0u);
        const u64 cast = g_casts - casts;
        wrong += (far ? chosen != 0 || cast != 4 : chosen == 0 || cast != 0) ? 1u : 0u;
    }
    if (wrong != 0) st.SkipWithError(far ? "the rays were not cast" : "no soldier was chosen");
    if (get(u32{entry::lod_entity_table}, idtab::walks) != 0) st.SkipWithError("a table walk was left open");
    st.SetItemsProcessed(st.iterations() * count);
}
BENCHMARK(BM_SoldierSelectTarget)->Args({16, 0})->Args({64, 0})->Args({16, 1})->Args({64, 1});
}  // namespace

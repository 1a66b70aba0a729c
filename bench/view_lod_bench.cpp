// The view-distance throttle for 64 entities far from four local players: each call walks the
// player table and measures the distance to every player's view. The second benchmark is the
// same loop written natively over host records, the yardstick for the first.
//   ondrel_bench --benchmark_filter=ViewLod
#include <benchmark/benchmark.h>
#include <unordered_map>
#include <vector>
#include "bench/bench_guest.h"
#include "game/players/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"

namespace {
using namespace controllable;

constexpr u32 DATA = 0x09200000u;
constexpr u32 ENT_T = DATA, PLAYER_T = DATA + 0x800, FN = 0x08A32000u;
constexpr u32 ENTITIES = DATA + 0x1000, PLAYERS = DATA + 0x30000, RECORD = DATA + 0x31000;
constexpr u32 COUNT = 64, PLAYER_COUNT = 4, ENT_SIZE = 768, MODEL_AT = 464, ID_AT = 732;

void answer_zero(CpuContext& c, u32) { c.v0() = 0; }
void position(CpuContext& c, u32) { c.v0() = c.a0() + aim_origin; }

u32 entity(u32 i) { return ENTITIES + ENT_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{entry::world_object_body_test.addr, answer_zero},
                               {FN, position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(ENT_T - 0x20, 0, 0x1000);
    wr32(ENT_T - 12, MODEL_AT);
    wr32(ENT_T - 16, ID_AT);
    wr32(ENT_T + vslot::position.bytes, FN);
    gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
    id_table_init(ctx, entry::render_object_table, 3);
    wr32(PLAYER_T - 12, 0x40);
    entry::view_count.set(PLAYER_COUNT);
    for (u32 p = 0; p < PLAYER_COUNT; ++p) {
        const u32 o = PLAYERS + 0x100 * p;
        guest_fill(o, 0, 0x100);
        wr32(o, PLAYER_T);
        wr32(o + 0x40, PLAYER_T);
        wr32(o + 0x44, 1000 + p);
        wr32(o + 28, OBJECT_ID_NONE);
        wr32(o + 92, p);
        id_table_insert(ctx, entry::global_id_table, o, Flavour::shared);
        vec3_put(render_ctx_record(p), Vec3{10.0f * (float)p, 0.0f, 0.0f});
    }
    entry::lod_scan_start.set(1e9f);
    entry::session_tunable_f5.set(1.0f);
    entry::session_tunable_f6.set(2.0f);
    entry::session_tunable_i4.set(0);
    entry::frame_count.set(100);
    guest_fill(RECORD, 0, 0x200);
    wr32(RECORD + 312, 99);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENT_SIZE);
        wr32(e, ENT_T);
        wr32(e + MODEL_AT + 104, RECORD);
        vec3_put(e + aim_origin, Vec3{500.0f + (float)i, 3.0f, 4.0f});
    }
}

void BM_ViewLodUpdateDue(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    dispatch_route_built_calls(false);
    u32 runs = 0;
    for (auto _ : st)
        for (u32 i = 0; i < COUNT; ++i) runs += gcall<entry::view_lod_update_due>(ctx, entity(i));
    benchmark::DoNotOptimize(runs);
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ViewLodUpdateDue);

// The same decision written natively: per entity its position through a function pointer, a walk
// of the four players with the lookup of each one's controlled entity in a hash table (for the
// special state), the nearest view and the far band's schedule.
struct NativeEntity {
    const float* (*pos)(const NativeEntity&);
    float p[3];
    u32 next = 0;
};

void BM_ViewLodUpdateDueNative(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    std::vector<NativeEntity> entities(COUNT);
    for (u32 i = 0; i < COUNT; ++i) {
        entities[i].pos = [](const NativeEntity& e) { return e.p; };
        entities[i].p[0] = 500.0f + (float)i, entities[i].p[1] = 3.0f, entities[i].p[2] = 4.0f;
    }
    struct NativePlayer {
        u32 entity_id;
        u32 view;
    };
    std::vector<NativePlayer> players;
    for (u32 p = 0; p < PLAYER_COUNT; ++p) players.push_back({OBJECT_ID_NONE, p});
    const std::unordered_map<u32, const u32*> controlled;  // no player steers an entity
    float views[PLAYER_COUNT][3] = {};
    for (u32 p = 0; p < PLAYER_COUNT; ++p) views[p][0] = 10.0f * (float)p;
    const u32 f = 100;
    u32 runs = 0;
    for (auto _ : st) {
        for (NativeEntity& e : entities) {
            const float* x = e.pos(e);
            float nearest = 1e9f;
            bool special = false;
            for (const NativePlayer& pl : players) {
                benchmark::DoNotOptimize(pl);
                if (const auto it = controlled.find(pl.entity_id); it != controlled.end() && it->second[2] == 1) {
                    special = true;
                    break;
                }
                if (pl.view >= PLAYER_COUNT) continue;
                const float* v = views[pl.view];
                float d = 0.0f;
                for (u32 k = 0; k < 3; ++k) d += (x[k] - v[k]) * (x[k] - v[k]);
                if (d < nearest) nearest = d;
            }
            if (special || nearest < 1.0f) ++runs;
            else if (f >= e.next) e.next = f, ++runs;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(runs);
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ViewLodUpdateDueNative);
}  // namespace

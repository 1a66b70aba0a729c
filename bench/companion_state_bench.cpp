// The companion state record's round for 64 companions: each companion writes its 196-byte record
// (the pose part, controller, transform, hit points, flags, bounds and the absorber's share) and
// the controllable entity of the same id applies it (no pose bit, the same controller: the tint,
// capacity, flag, sequence and absorber steps). The class methods both sides reach are small host
// doubles at code-range addresses; the absorber's two shares run for real (no meter, no view).
//   ondrel_bench --benchmark_filter=CompanionState
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 COMPANIONS = DATA, ENTITIES = DATA + 0x20000, RECORDS = DATA + 0x40000, POSE = DATA + 0x50000;
constexpr u32 VT = DATA + 0x60000, SIM_VT = VT + 0x400, ROOT_VT = VT + 0x800, ET = VT + 0xC00;
constexpr u32 FN_ZERO = 0x08A33000u, FN_ONE = 0x08A33010u, FN_POSE = 0x08A33020u, FN_CONTROLLER = 0x08A33030u;
constexpr u32 COUNT = 64, STRIDE = 0x400, SIM_AT = 0x2A0, ROOT_AT = 0x340;
constexpr u32 E_MODEL_AT = 0x200, E_ID_AT = 0x300;
constexpr u32 CONTROLLER = 1500;

void zero(CpuContext& ctx, u32) { ctx.v0() = 0; }
void one(CpuContext& ctx, u32) { ctx.v0() = 1; }
void pose(CpuContext& ctx, u32) { ctx.v0() = POSE; }
void controller(CpuContext& ctx, u32) { ctx.v0() = CONTROLLER; }

u32 companion_at(u32 i) { return COMPANIONS + STRIDE * i; }
u32 entity_at(u32 i) { return ENTITIES + STRIDE * i; }
u32 record_at(u32 i) { return RECORDS + 0x100 * i; }

void tables() {
    for (const u32 t : {VT, SIM_VT, ROOT_VT})
        for (u32 off = 0; off < 0x100; off += 4) wr32(t + off, FN_ZERO);
    wr32(VT - 16, ROOT_AT);
    wr32(VT - 12, SIM_AT);
    wr32(SIM_VT + 20, FN_POSE);
    wr32(SIM_VT + 24, FN_POSE);
    for (u32 off = 0; off < 0x280; off += 4) wr32(ET + off, FN_ZERO);
    wr32(ET - 16, E_ID_AT);
    wr32(ET - 12, E_MODEL_AT);
    wr32(ET + 12, FN_ONE);   // takes state
    wr32(ET + 272, FN_ONE);  // keeps its tint
    wr32(ET + 56, FN_CONTROLLER);
    for (u32 i = 0; i < 12; ++i) wrf(POSE + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
}

void build() {
    tables();
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 c = companion_at(i), e = entity_at(i);
        guest_fill(c, 0, STRIDE);
        wr32(c, VT);
        wr32(c + SIM_AT, SIM_VT);
        wr32(c + ROOT_AT, ROOT_VT);
        wr32(c + ROOT_AT + 4, 2000 + i);
        set(c, companion::controller_id, CONTROLLER);
        set(c, companion::start_health, 100.0f);
        set(c, companion::counter, (i32)(i % 3));
        guest_fill(e, 0, STRIDE);
        wr32(e, ET);
        wr32(e + E_ID_AT + 4, 2000 + i);
        set(e, controllable::active_sequence_key, -1);
    }
}

void BM_CompanionStateBuildAndApply(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({{FN_ZERO, zero},
                               {FN_ONE, one},
                               {FN_POSE, pose},
                               {FN_CONTROLLER, controller}});
    bench::fresh_context(ctx);
    build();
    dispatch_route_built_calls(false);
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            gcall<entry::controllable_net_build>(ctx, record_at(i), companion_at(i));
            gcall<entry::controllable_net_apply>(ctx, record_at(i), entity_at(i), 1.0f);
        }
    }
    if (get(record_at(COUNT - 1), ctl_state::controller_id) != CONTROLLER) return st.SkipWithError("no record was written");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_CompanionStateBuildAndApply);
}  // namespace

// The healing emplacement's logic frame over 64 hurt soldier companions inside its range: each
// frame its period runs out, so it walks the companions' table once and heals every one that is
// alive, hurt, active, in range and in sight (a world ray over a small wall mesh, the game's own).
// A heal amount of 0 keeps every soldier hurt, so each frame does the whole pass.
//
// The emplacement and the companions are laid out by hand (class tables whose position and
// activity methods are small host doubles at code addresses); the companions' table is the game's
// own, made by its file's start-up step on the game heap. The emplacement stands: it is given its
// health as a level gives it, since its own wreck test counts no health as wrecked.
//   ondrel_bench --benchmark_filter=HealingEmplacement
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "tests/simulation/plane_world.h"

namespace {
constexpr u32 S = 0x09800000u;
// The emplacement's tables (own, simulation part, game object) and a companion's.
constexpr u32 VT = S + 0x100, SVT = S + 0x300, GVT = S + 0x500, CVT = S + 0x700, CSVT = S + 0x900, CGVT = S + 0xB00;
constexpr u32 FN = 0x08A32000u;  // code addresses of the hand-laid classes' methods
constexpr u32 FN_POS = FN, FN_ACTIVE = FN + 16, FN_COMPANION_POS = FN + 32;
constexpr u32 POS = S + 0xD00;
constexpr u32 EMPLACEMENT = S + 0x1000;
constexpr u32 HANDLES = S + 0x4000, HANDLE_SPAN = 0x80, BODIES = S + 0x10000, BODY_SPAN = 0x200;
constexpr u32 COMPANIONS = S + 0x40000, COMPANION_SPAN = 0x200, COMPANION_COUNT = 64;
constexpr u32 C_POS = 240, C_SIM = 256, C_ROOT = C_SIM + simo::size;
constexpr float RANGE = 10.0f, FRAME = 1.0f / 30.0f;

u32 companion_at(u32 n) { return COMPANIONS + COMPANION_SPAN * n; }

void position(CpuContext& c, u32) { c.v0() = POS; }
void active(CpuContext& c, u32) { c.v0() = 1; }
void companion_position(CpuContext& c, u32) { c.v0() = c.a0() - C_SIM + C_POS; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POS, position}, {FN_ACTIVE, active}, {FN_COMPANION_POS, companion_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Body handle n whose bounds are a 2 x 2 x 2 box standing on (x, 0, z).
u32 body(u32 n, float x, float z) {
    const u32 h = HANDLES + HANDLE_SPAN * n, b = BODIES + BODY_SPAN * n;
    set(h, simhandle::body, b);
    const float box[6] = {x - 1, x + 1, 0.0f, 2.0f, z - 1, z + 1};
    for (u32 i = 0; i < 6; ++i) wrf(b + simbody::bounds + 4 * i, box[i]);
    return h;
}

void build(CpuContext& ctx) {
    gcall<entry::soldier_companion_statics_ctor>(ctx);  // the companions' table, as the start-up makes it
    guest_fill(S, 0, COMPANIONS + COMPANION_COUNT * COMPANION_SPAN - S);
    entry::emplacement_bounds_factor.set(0.5f);
    entry::healing_period.set(FRAME);
    entry::healing_range.set(RANGE);
    entry::healing_range_sq.set(RANGE * RANGE);
    entry::healing_amount.set(0.0f);
    entry::game_delta.set(FRAME);
    entry::session_game_type.set(0);
    // A wall across -x at -6, behind every companion: nothing hides them, each ray is tested.
    plane_world::build(entry::sim_world_mesh, {{-6.0f, 1}}, [&ctx](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    wr32(VT - 12, heallogic::SIM_AT);
    wr32(VT - 16, heallogic::OBJECT_AT);
    wr32(SVT + 0x14, FN_POS);
    wr32(GVT + 0x3C, FN_ACTIVE);
    const u32 o = EMPLACEMENT, sim = o + heallogic::SIM_AT, root = o + heallogic::OBJECT_AT;
    wr32(o, VT);
    set(o, heallogic::target_id, OBJECT_ID_NONE);
    set(sim, simo::vtable, SVT);
    set(sim, simo::handle, body(0, 0.0f, 0.0f));
    set(sim, simo::partner, OBJECT_ID_NONE);
    // Standing: health as the level sets it (the class sets none itself).
    gcall<entry::object_float40_set>(ctx, sim, 100.0f);
    set(root, oroot::vtable, GVT);
    set(root, oroot::id, 5000u);
    wr32(CVT - 12, C_SIM);
    wr32(CVT - 16, C_ROOT);
    wr32(CSVT + 0x14, FN_COMPANION_POS);
    wr32(CGVT + 0x3C, FN_ACTIVE);
    // The companions: a spiral inside the range.
    for (u32 n = 0; n < COMPANION_COUNT; ++n) {
        const u32 c = companion_at(n);
        const float r = RANGE * static_cast<float>(n + 1) / (COMPANION_COUNT + 1), a = 0.7f * static_cast<float>(n);
        const float x = r * std::cos(a), z = r * std::sin(a);
        wr32(c, CVT);
        set(c, companion::controller_id, 1000 + n);
        wrf(c + C_POS, x);
        wrf(c + C_POS + 8, z);
        wr32(c + C_SIM, CSVT);
        set(c + C_SIM, simo::health, 50.0f);
        set(c + C_SIM, simo::health_max, 100.0f);
        set(c + C_SIM, simo::handle, body(1 + n, x, z));
        wr32(c + C_ROOT, CGVT);
        set(c + C_ROOT, oroot::id, 7000 + n);
        id_table_insert(ctx, entry::member_table, c, Flavour::id_vbase);
    }
}

void BM_HealingEmplacementUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    // Every soldier is one the pass heals, so each frame's pass goes the whole way for all 64.
    for (u32 n = 0; n < COMPANION_COUNT; ++n) {
        if (gcall<entry::healing_logic_can_heal>(ctx, EMPLACEMENT, companion_at(n)) == 0) {
            gcall<entry::soldier_companion_statics_dtor>(ctx);
            return st.SkipWithError("a soldier is not one the pass heals");
        }
    }
    u64 passes = 0;
    for (auto _ : st) {
        gcall<entry::healing_logic_update>(ctx, EMPLACEMENT);
        passes += get(EMPLACEMENT, heallogic::target_id) != OBJECT_ID_NONE ? 1u : 0u;
    }
    if (passes != static_cast<u64>(st.iterations())) st.SkipWithError("a frame healed nobody");
    st.SetItemsProcessed(st.iterations() * COMPANION_COUNT);
    st.counters["ns_per_soldier"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * COMPANION_COUNT, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gcall<entry::soldier_companion_statics_dtor>(ctx);
}
BENCHMARK(BM_HealingEmplacementUpdate);
}  // namespace

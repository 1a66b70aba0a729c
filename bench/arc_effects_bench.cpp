// The arc effects' frame: 32 arcs following a soldier that moves every frame, so each carries all 150 of its
// slots' segments along (each found by serial in a full 512-entry beam registry). No bolt is due.
// One iteration is one frame.
//   ondrel_bench --benchmark_filter=ArcEffectsUpdate
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/effects/arc_effects.h"
#include "game/entities/effects/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace {
// Sets up one soldier, a filled segment registry and a full set of arcs, then runs the late-list
// frame call once per iteration. The soldier's class table leads to two doubles that return the
// addresses of its position and aim, so the loop moves the soldier just by writing the vector at
// AT. build() registers the soldier and fills the registry before it spawns arcs, and then points
// the arcs' slots at the registry's serials.
constexpr u32 DATA = 0x0A000000u;
constexpr u32 DEF = DATA, STYLES = DATA + 0x100, P0 = DATA + 0x400, P1 = DATA + 0x410, AT = DATA + 0x420;
constexpr u32 SOLDIER = DATA + 0x1000, CLASS = DATA + 0x1800, POSITION_FN = DATA + 0x1F00, AIM_FN = DATA + 0x1F40;
constexpr u32 AIM = DATA + 0x440;
constexpr u32 SOURCE_ID = 10;

void soldier_position(CpuContext& c, u32) { c.v0() = AT; }
void soldier_aim(CpuContext& c, u32) { c.v0() = AIM; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{POSITION_FN, soldier_position}, {AIM_FN, soldier_aim}});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(DATA, 0, 0x2000);
    // The one source soldier all arcs follow, by its position and aim.
    id_table_init(ctx, entry::lod_entity_table, 3);
    wr32(SOLDIER, CLASS);
    wr32(CLASS - 12, soldier::MODEL_AT);
    wr32(CLASS - 16, soldier::REPLICATED_AT);
    wr32(CLASS + 312, AIM_FN);
    wr32(CLASS + 316, POSITION_FN);
    // Writes a 3 by 3 identity: k = 0, 4 and 8 fall on the diagonal.
    for (u32 k = 0; k < 9; ++k) wrf(AIM + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    set(SOLDIER, soldier::object_id, SOURCE_ID);
    id_table_insert(ctx, entry::lod_entity_table, SOLDIER, LOD_ENTITY_FLAVOUR);
    entry::arc_one.set(1.0f);
    entry::arc_fraction_scale.set(1.0f / 2147483648.0f);
    entry::arc_forward.set(1.0f);
    entry::game_delta.set(1.0f / 60.0f);
    entry::fxreg_min_length_sq.set(1.0e-4f);
    entry::fxreg_initial_factor.set(1.0f);
    entry::fxreg_initial_step.set(-1.0f);
    entry::fxreg_used_step.set(-1.0f);
    entry::view_current.set(render_ctx_record(0));
    gcall<entry::fxreg_reset>(ctx);
    // P0 stays at the origin from the fill above, so the segments run one unit along z.
    vec3_put(P1, Vec3{0.0f, 0.0f, 1.0f});
    for (u32 k = 0; k < fxent::CAPACITY; ++k) gcall<entry::fxreg_add_segment>(ctx, P0, P1, STYLES);
    set(DEF, arcdef::lifetime, 1.0e30f);
    set(DEF, arcdef::first_bolt_delay, -1.0f);  // a negative timer never builds a bolt
    entry::arc_effect_count.set(0u);
    entry::arc_effect_table.set(0u);
    for (u32 a = 0; a < arc::MOST_ARCS; ++a) {
        gcall<entry::tracked_fx_spawn_b>(ctx, SOURCE_ID, 0u, arc::STYLES, STYLES, DEF, 1.0f);
        // The table pointer starts at zero and is read again after each spawn, so a table created
        // or moved by that call is picked up.
        const u32 r = rd32(entry::arc_effect_table.get() + 4 * a);
        // Gives each slot a serial from 1 to the capacity, never 0. With 512 entries, arc 3 slot
        // 100 gets 550 % 512 + 1 = 39. The 4800 slots share the 512 serials, but within one arc
        // the 150 are distinct.
        for (u32 i = 0; i < arc::SLOTS; ++i) wr32(arc::slot_at(r, i), (a * arc::SLOTS + i) % fxent::CAPACITY + 1);
    }
}

void BM_ArcEffectsUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    float step = 0.01f;
    for (auto _ : state) {
        // The step changes sign each frame, so x alternates between 0.01 and 0. The soldier has
        // moved in every frame, yet does not drift however long the benchmark runs.
        vec3_put(AT, vec3_at(AT) + Vec3{step, 0.0f, 0.0f});
        step = -step;
        gcall<entry::late_lists_frame>(ctx);
    }
    // Had arcs or segments been dropped during the run, later frames would have done less work
    // than the item count claims, so the result is marked as an error.
    if (entry::arc_effect_count.get() != arc::MOST_ARCS || entry::fxreg_count.get() != fxent::CAPACITY)
        state.SkipWithError("arcs or segments went");
    state.SetItemsProcessed(state.iterations() * arc::MOST_ARCS * arc::SLOTS);
}
BENCHMARK(BM_ArcEffectsUpdate)->Unit(benchmark::kMicrosecond);
}  // namespace

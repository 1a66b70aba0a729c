// The body particle effect's frame step: 200 particles spread over the boxes of a 30-bone
// skeleton, each carried into the world by its bone's turn and place, the bounds grown by every
// one and the lot queued as one batch on the effect code's particle draw list. One iteration is
// one frame: the step, then the layer's flush that empties the list again (no view is set up, so
// the flush finds the effect in none and draws nothing; its cost is the list's own).
//   ondrel_bench --benchmark_filter=BodyEffectUpdate
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/effects/effect_instance.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/effects/body_particles.h"
#include "game/entities/effects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace body_fx;

constexpr u32 DATA = 0x0A000000u;
constexpr u32 EFFECT = DATA;                    // fx::size bytes
constexpr u32 ENTITY = DATA + 0x4000;           // the owner, its model base at +0x100
constexpr u32 CLASS = DATA + 0x4800;            // the owner's class table
constexpr u32 BOXES = DATA + 0x5000;            // 30 bone boxes
constexpr u32 POSITION = DATA + 0x6000;
constexpr u32 POSITION_FN = DATA + 0x7000;
constexpr u32 BONES = 30;
constexpr u32 HEAP = 0x0C000000u;               // the game heap's pool, clear of the data above

void owner_position(CpuContext& c, u32) { c.v0() = POSITION; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{POSITION_FN, owner_position}});
    dispatch_route_built_calls(true);
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    // The effect code's statics as the start-up makes them, the particle draw list among them.
    gcall<entry::effect_statics>(ctx, 1u, 0xFFFFu);
    return true;
}

void build() {
    entry::body_fx_age_rate.set(0.0f);  // nobody ages out: every frame carries all 200
    entry::body_fx_age_limit.set(2.0f);
    entry::game_delta.set(1.0f / 60.0f);
    entry::effect_radius_scale.set(0.5f);
    guest_fill(DATA, 0, 0x8000);
    wr32(ENTITY, CLASS);
    wr32(CLASS - 12, 0x100);
    wr32(CLASS + 316, POSITION_FN);
    set(ENTITY + 0x100, mobj::level, 1.0f);
    for (u32 i = 0; i < 3; ++i) wrf(POSITION + 4 * i, 1.0f);
    // Each bone turned a little about z and standing a step further along x.
    for (u32 b = 0; b < BONES; ++b) {
        const u32 box = BOXES + bone_box::size_of * b;
        const float c = 0.98f, s = 0.2f;
        const float rot[9] = {c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f};
        for (u32 k = 0; k < 9; ++k) wrf(bone_box::rotation.at(box) + 4 * k, rot[k]);
        wrf(bone_box::position.at(box), u32_to_f32(b));
        set(box, bone_box::object, ENTITY);
        set(box, bone_box::bone, (i32)b);
    }
    set(EFFECT, fx::owner, ENTITY);
    set(EFFECT, fx::bones, BOXES);
    set(EFFECT, fx::bone_count, BONES);
    set(EFFECT, fx::count, PARTICLES);
    for (u32 k = 0; k < PARTICLES; ++k) {
        set(local_of(EFFECT, k), local::bone, BOXES + bone_box::size_of * (k % BONES));
        for (u32 i = 0; i < 3; ++i) wrf(local_of(EFFECT, k) + local::point + 4 * i, u32_to_f32(k % 7) * 0.1f);
    }
}

void BM_BodyEffectUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build();
    for (auto _ : state) {
        gcall<entry::body_effect_update>(ctx, EFFECT);
        gcall<entry::fxdraw_list_flush>(ctx, u32{entry::sorted_draw_list});
    }
    gcall<entry::effect_statics>(ctx, 0u, 0xFFFFu);
    if (get(EFFECT, fx::count) != PARTICLES) state.SkipWithError("particles went");
    state.SetItemsProcessed(state.iterations() * PARTICLES);
}
BENCHMARK(BM_BodyEffectUpdate)->Unit(benchmark::kMicrosecond);
}  // namespace

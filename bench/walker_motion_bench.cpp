// The walker's frame and its bone bodies. `walker_update` for 16 and 48 locally steered walkers
// on a level of floor tiles: each turns, walks on its gait machine, casts its one ground ray and
// blends its drawn rotation (real simulation bodies, the real world cast). Then
// `walker_bone_bodies_update` for a skeleton of 30 and 60 bones over three frames (the 1, 1/2,
// 1/3 stride): once with every bone body where its bone is (no body is written), once with every
// body pushed away before each frame (each bone refreshed that frame is written).
//   ondrel_bench --benchmark_filter='WalkerUpdate|WalkerBoneBodies'
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_guest.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/animation/skeletal/model_component.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/entities/walker/walker_motion.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/entities/starfighter/quad_world.h"
#include "tests/simulation/sim_start_up.h"

namespace {
using namespace walker;
constexpr u32 DATA = 0x09200000u;
constexpr u32 VT = DATA + 0x400, WALKERS = DATA + 0x1000, STRIDE = 0x800, VEC = DATA + 0x800;
constexpr u32 INST = DATA + 0x30000, SKELETON = DATA + 0x30800;
constexpr u32 FN = 0x08A32000u;  // code addresses of the class methods the bench answers
constexpr u32 F_ZERO = FN, F_ONE = FN + 4;
constexpr u32 MOST_WALKERS = 48;
constexpr u32 BONE_RECORD = 28;  // a bone's box record in the model definition

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }

u32 walker_at(u32 i) { return WALKERS + STRIDE * i; }

// The walker's primary table: its own routines for the slots its frame calls, 0 elsewhere.
void class_table() {
    for (u32 s = 0; s < 0x300; s += 4) wr32(VT + s, F_ZERO);
    wr32(VT - 12, MODEL_AT);
    wr32(VT - 16, REPLICATED_AT);
    wr32(VT + vslot::rotation.bytes, guest_entry_address(entry::walker_get_rotation));
    wr32(VT + vslot::position.bytes, guest_entry_address(entry::walker_get_position));
    wr32(VT + vslot::variant.bytes, guest_entry_address(entry::walker_variant_get));
    wr32(VT + vslot::rotate_by.bytes, guest_entry_address(entry::walker_apply_rotation));
    wr32(VT + vslot::usable.bytes, F_ONE);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{F_ZERO, zero}, {F_ONE, one}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    sim_start_up(ctx);
    entry::sim_world_step_scale.set(1.0f);
    entry::simbody_velocity_k.set(1.0f);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    // The values the image holds are not known: these make a plain walker.
    entry::walker_turn_right_threshold.set(0.5f);
    entry::walker_turn_left_threshold.set(-0.5f);
    entry::walker_probe_lift.set(1.0f);
    entry::walker_probe_reach.set(10.0f);
    entry::walker_display_blend.set(0.25f);
    entry::walker_display_straight_dot.set(0.9995f);
    entry::walker_walk_dead_zone.set(0.2f);
    entry::walker_back_dead_zone.set(-0.2f);
    entry::walker_least_run_speed.set(1.0f);
    entry::walker_run_axis_min.set(0.5f);
    entry::walker_bone_far_sq.set(100.0f);
    entry::walker_bone_near_sq.set(1.0f);
    entry::walker_bone_turn_tolerance.set(0.01f);
    entry::game_delta.set(1.0f / 60.0f);
    entry::draw_override.set(0);
    entry::ray_margin.set(0.0f);
    entry::tri_centroid_scale.set(1.0f / 3.0f);
    entry::tri_parallel_hi.set(1e-6f);
    entry::tri_parallel_lo.set(-1e-6f);
    entry::tri_miss_value.set(-1.0f);
    entry::tri_bound.set(1.0f);
    class_table();
    return true;
}

// Walker i: steered here, turning and walking, its body 1.5 above the tile that lies over it
// (the probe looks up at faces turned toward it).
u32 make_walker(CpuContext& ctx, u32 i) {
    const u32 w = walker_at(i);
    guest_fill(w, 0, STRIDE);
    set(w, world_obj::vtable, VT);
    set(w + REPLICATED_AT, oroot::vtable, VT);
    set(w + REPLICATED_AT, oroot::id, 700 + i);
    set(w, controllable::control_flags, controllable::LOCAL_CONTROL);
    mat3_put(w + orientation, mat3_at(entry::mat3_identity));
    mat3_put(w + display_rotation, mat3_at(entry::mat3_identity));
    wrf(w + vehicle::tunable_cache + 20, 100.0f);  // the yaw rate's limit
    wrf(w + vehicle::tunable_cache + 8, 100.0f);   // the pitch rate's limit
    const u32 m = gcall<entry::cxx_operator_new>(ctx, gait::size);
    gcall<entry::gait_machine2_init>(ctx, m, w);
    set(w, state_machine, m);
    set(w, walk_axis, 0.9f);
    set(w, yaw_rate, 0.75f);
    const u32 h = gcall<entry::sim_handle_create>(ctx, 3u);
    vec3_put(VEC, Vec3{8.0f * (float)(i % 8), 3.0f, 8.0f * (float)(i / 8)});
    gcall<entry::simbody_set_position_plain>(ctx, h, VEC);
    set(w, world_obj::sim_handle, h);
    return w;
}

void level(CpuContext& ctx) {
    std::vector<quad_world::Quad> tiles;
    for (u32 i = 0; i < MOST_WALKERS; ++i) {
        const quad_world::Quad t = quad_world::floor_tile(8.0f * (float)(i % 8), 8.0f * (float)(i / 8), 4.5f, 4.0f);
        tiles.push_back({t[0], t[3], t[2], t[1]});
    }
    quad_world::build(entry::sim_world_mesh, tiles, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
}

void BM_WalkerUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    const u32 n = static_cast<u32>(state.range(0));
    level(ctx);
    for (u32 i = 0; i < n; ++i) make_walker(ctx, i);
    dispatch_route_built_calls(false);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) gcall<entry::walker_update>(ctx, walker_at(i));
        benchmark::ClobberMemory();
    }
    // Every walker found the tile above its body's start: its ground height is the tile's.
    for (u32 i = 0; i < n; ++i)
        if (rdf(walker_at(i) + ground_position + 4) != 4.5f) return state.SkipWithError("a probe missed its tile");
    state.counters["rays_per_frame"] = benchmark::Counter(static_cast<double>(n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));  // walkers
}
BENCHMARK(BM_WalkerUpdate)->ArgName("walkers")->Arg(16)->Arg(48);

// One walker with a skeleton of `bones` bones, each with a collision box: the first update makes
// the bodies (outside the timing), each timed iteration is three frames.
void BM_WalkerBoneBodies(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    const u32 bones = static_cast<u32>(state.range(0));
    const bool moving = state.range(1) != 0;
    const u32 w = make_walker(ctx, 0);
    guest_fill(INST, 0, minst::size);
    guest_fill(SKELETON, 0, mdef::size);
    set(w + MODEL_AT + mobj::model, mcomp::instance, INST);
    set(INST, minst::def, SKELETON);
    set(SKELETON, mdef::bone_count, static_cast<i32>(bones));
    // One definition slot; every bone's record holds a unit box (six floats, then the flag word
    // whose bit 0 says the box is there).
    set(INST, minst::slots_used, 1);
    const u32 records = gcall<entry::cxx_operator_new>(ctx, BONE_RECORD * bones);
    for (u32 i = 0; i < bones; ++i) {
        const float box[6] = {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f};
        for (u32 k = 0; k < 6; ++k) wrf(records + BONE_RECORD * i + 4 * k, box[k]);
        wr32(records + BONE_RECORD * i + 24, 1u);
    }
    set(SKELETON, mdef::bone_boxes, records);
    // The box class's word for a body's shape: its routine is not built (the table's slot is empty).
    wr32(entry::bounds_box_vtable + 8, F_ZERO);
    gcall<entry::walker_bone_bodies_update>(ctx, w);
    const u32 array = get(w, bodies);
    if (array == 0 || get(w, body_count) != bones) return state.SkipWithError("no bone bodies");
    u32 made = 0;
    for (u32 i = 0; i < bones; ++i) made += rd32(array + 4 * i) != 0 ? 1u : 0u;
    dispatch_route_built_calls(false);
    const Vec3 away{20.0f, 0.0f, 0.0f};
    u64 written = 0;
    for (auto _ : state) {
        for (u32 f = 0; f < 3; ++f) {
            entry::frame_count.set(7 + f);
            if (moving) {
                state.PauseTiming();
                vec3_put(VEC, away);
                for (u32 i = 0; i < bones; ++i)
                    if (const u32 h = rd32(array + 4 * i)) gcall<entry::simbody_set_position_plain>(ctx, h, VEC);
                state.ResumeTiming();
            }
            gcall<entry::walker_bone_bodies_update>(ctx, w);
            state.PauseTiming();
            // Pushed away before the frame, a body back on its bone was written this frame; left
            // on its bone, a body that moved off it was.
            for (u32 i = 0; i < bones; ++i)
                if (const u32 h = rd32(array + 4 * i))
                    written += (vec3_at(gcall<entry::simbody_get_position>(ctx, h)).x == 0.0f) == moving ? 1u : 0u;
            state.ResumeTiming();
        }
        benchmark::ClobberMemory();
    }
    state.counters["bodies"] = benchmark::Counter(static_cast<double>(made));
    // Bodies written per three frames (a still bone costs no simulation write).
    state.counters["written_per_3_frames"] =
        benchmark::Counter(static_cast<double>(written) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3));  // frames
}
BENCHMARK(BM_WalkerBoneBodies)->ArgNames({"bones", "moving"})->Args({30, 0})->Args({60, 0})->Args({30, 1})->Args({60, 1});
}  // namespace

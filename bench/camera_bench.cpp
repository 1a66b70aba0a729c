// The entity camera's frame step in follow mode: both probe sweeps through an empty simulation
// world (out from the owner's axis to the anchor, then on to the follow point), the distance
// easing and the fade, per camera per frame. The owner is built by hand; its methods are host
// stand-ins. The second figure counts host allocations per iteration (0 expected).
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/sim_world.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x08E80000u;
constexpr u32 CAM = S, OWNER = S + 0x1000, OWNER_VT = S + 0x0F80, OWNER_POS = OWNER + 0x100, OWNER_ROT = OWNER + 0x140;
constexpr u32 ID_BASE = 0x300, GRID_BLOCKS = 0x08EC0000u;
constexpr u32 FN = 0x08E9F000u;  // the owner's methods: position, rotation, linked id, velocity
constexpr u32 OWNER_ID = 77;

void position(CpuContext& c, u32) { c.v0() = OWNER_POS; }
void rotation(CpuContext& c, u32) { c.v0() = OWNER_ROT; }
void no_link(CpuContext& c, u32) { c.v0() = OBJECT_ID_NONE; }
void velocity(CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0, 0, 4}); }

void set_all(std::initializer_list<std::pair<const GuestVar<float>*, float>> vs) {
    for (const auto& [var, v] : vs) var->set(v);
}

bool build(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}, {FN + 32, no_link}, {FN + 48, velocity}});
    bench::fresh_context(ctx);
    // An empty world: grids, proxy pools and the cast's constants.
    set_all({{&entry::sim_grid_cell_offset, 0.5f}, {&entry::sim_grid_query_cell_offset, 0.5f},
             {&entry::sim_grid_obb_cell_offset, 0.5f}, {&entry::sim_grid_size_limit, 1.0e6f},
             {&entry::sim_grid_static_cell_scale, 1.0f}, {&entry::sim_proxy_reset_min, 1.0e30f},
             {&entry::sim_proxy_reset_max, -1.0e30f}, {&entry::sim_cast_box_empty_min, 1.0e30f},
             {&entry::sim_cast_box_empty_max, -1.0e30f}, {&entry::sim_cast_no_hit, 1.0e30f},
             {&entry::sim_cast_face_limit, 0.001f}, {&entry::sim_cast_skin, 0.01f},
             {&entry::sim_cast_min_remaining, 0.001f}, {&entry::sim_cast_normal_low, 0.7f},
             {&entry::sim_cast_normal_high, 0.9f}, {&entry::sim_cast_slide_factor, 1.0f},
             {&entry::sim_cast_min_slide, 0.001f}, {&entry::math_half, 0.5f}});
    for (const u32 pool : {u32{entry::sim_proxy_face_pool}, u32{entry::sim_proxy_edge_pool}, u32{entry::sim_proxy_vertex_pool}}) {
        wr32(pool, 0);
        wr32(pool + 4, 32);
        wr32(pool + 8, 16);
    }
    u32 block = GRID_BLOCKS;
    for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
        set(g, sgrid::base, block);
        set(g, sgrid::next_free, block);
        set(g, sgrid::cell_scale, 1.0f);
        block += 0x20000;
    }
    // The camera's tuning.
    set_all({{&entry::camera_zoom_rate, 0.3f}, {&entry::camera_height_factor_min, 0.1f},
             {&entry::camera_height_snap_factor, 1.0f},
             {&entry::camera_follow_threshold, 0.9999f}, {&entry::camera_deceleration, 0.5f},
             {&entry::camera_speed_factor_min, 0.1f}, {&entry::camera_sweep_epsilon, 1e-4f},
             {&entry::camera_probe_scale, 0.5f}, {&entry::camera_probe_axis, 1.0f},
             {&entry::camera_distance_factor_min, 0.1f}, {&entry::camera_distance_snap_factor, 1.0f},
             {&entry::camera_pitch_min, -1.0f}, {&entry::camera_pitch_max, 1.0f}, {&entry::camera_one, 1.0f}});
    const float bounds[6] = {-0.25f, 0.25f, -0.25f, 0.25f, -0.25f, 0.25f};
    const u32 probe = bench::image_data_stand_in(entry::camera_probe_bounds);  // the image's, given here
    for (u32 i = 0; i < 6; ++i) wrf(probe + 4 * i, bounds[i]);
    entry::game_delta.set(1.0f / 60.0f);
    entry::view_count.set(1);

    // The owner, found by id; its anchor sits off its vertical axis so that both sweeps move.
    wr32(OWNER, OWNER_VT);
    wr32(OWNER + 40, 0);  // its world part's body word: it drives no body
    wr32(OWNER_VT - 16, ID_BASE);
    for (u32 i = 0; i < 4; ++i) wr32(OWNER_VT + (i == 0 ? 316 : i == 1 ? 312 : i == 2 ? 348 : 368), FN + 16 * i);
    set(OWNER + ID_BASE, oroot::id, OWNER_ID);
    vec3_put(OWNER_POS, Vec3{0, 0, 0});
    const float unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(OWNER_ROT + 4 * i, unit[i]);
    // The table of controllable entities: eight buckets, the owner alone in its bucket.
    const u32 table = entry::render_object_table, buckets = S + 0x3000, node = S + 0x3100;
    set(table, idtab::buckets, buckets);
    set(table, idtab::size, 8u);
    set(table, idtab::count, 1u);
    set(node, idnode::item, OWNER);
    set(node, idnode::next, 0u);
    set(node, idnode::deleted, 0);
    wr32(buckets + 4 * (OWNER_ID & 7), node);

    set(CAM, camera::owner, OWNER_ID);
    set(CAM, camera::mode, camera::MODE_FOLLOW);
    wrf(CAM + camera::TARGET + 4, 0.1f);
    wrf(CAM + camera::TARGET + 12, 0.995f);
    wrf(CAM + camera::ORIENTATION + 12, 1.0f);
    set(CAM, camera::zoom, 1.0f);
    set(CAM, camera::zoom_target, 1.0f);
    set(CAM, camera::full_speed, 10.0f);
    set(CAM, camera::rest_distance, 3.0f);
    set(CAM, camera::fade_start, 2.0f);
    set(CAM, camera::fade_end, 1.0f);
    set(CAM, camera::rate_in, 4.0f);
    set(CAM, camera::rate_out, 2.0f);
    vec3_put(CAM + camera::ANCHOR_OFFSET, Vec3{0.5f, 1.5f, 0});
    vec3_put(CAM + camera::ARM_OFFSET, Vec3{0, 0, -8});
    return true;
}

void BM_CameraUpdateFollowBothSweeps(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!build(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) {
        gcall<entry::camera_update>(ctx, CAM);
        benchmark::DoNotOptimize(rdf(CAM + camera::POSITION));
    }
    if (!(get(CAM, camera::distance) > 0.0f)) state.SkipWithError("the camera did not move out");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_CameraUpdateFollowBothSweeps);
}  // namespace

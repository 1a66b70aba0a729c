// The sight sensor's frame: 200 hostile vehicles and 200 members listed around the owner, so the
// first scan fills its 24 candidates, which are ordered and rayed against an empty world (every
// ray reaches its target); two sightings are kept per frame. The heap recycles freed blocks.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/sight_world.h"
#include "tests/support/image_table.h"
#include "game/objects/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace bench::sight_world;
constexpr u32 COUNT = 200;

void BM_SightSensorUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, false)) {
        state.SkipWithError("guest memory");
        return;
    }
    class_table({{0x14, M_POSITION}, {0x18, M_ROTATION}, {0x1C, M_ZERO}, {0x38, M_POSITION}, {0x3C, M_ONE}, {0x9C, M_AIM},
                 {0xBC, M_NONE}});
    tables_and_pool(ctx, {entry::entity_id_table, entry::member_table, entry::lod_entity_table, entry::type800b_objects_by_id,
                          entry::vehicle_table, entry::flyer_companions_by_id, entry::objective_table,
                          entry::vehicle_state_table, entry::walker_companions_by_id, entry::all_objects_table,
                          entry::replicated_objects_by_id, entry::query_object_table});
    const u32 owner = object(0, 7, 1, Vec3{0, 0, 0});
    team_give(ctx, owner, 0x8);  // the owner's mode bit 3: the scan takes vehicles without an object id
    id_table_push(ctx, entry::entity_id_table, owner, 7);
    id_table_push(ctx, entry::member_table, owner, 7);
    const u32 hostile = gcall<entry::opposing_team>(ctx, 1u);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = object(1 + i, 100 + i, hostile, Vec3{(float)(i % 20) - 10.0f, 0.0f, 5.0f + (float)(i / 20)});
        id_table_push(ctx, entry::vehicle_table, v, 100 + i);
        const u32 m = object(1 + COUNT + i, 400 + i, 2, Vec3{(float)(i % 20) - 10.0f, 1.0f, 6.0f + (float)(i / 20)});
        id_table_push(ctx, entry::member_table, m, 400 + i);
    }
    // The sight sensor's table as far as its update calls it.
    image_table_put(entry::sight_sensor_vtable + 0x1C, {guest_entry_address(entry::view_sensor_beyond_range)});
    image_table_put(entry::sight_sensor_vtable + 0x24, {guest_entry_address(entry::view_sensor_contains)});
    image_table_put(entry::sight_sensor_vtable + 0x28, {guest_entry_address(entry::sensor_method_nothing)});
    entry::view_sensor_angle_b.set(1.0f);
    entry::view_sensor_range_b.set(1.0f);
    entry::sight_range_default_b.set(100.0f);
    entry::sight_new_level.set(1.0f);
    entry::contact_priority_scale.set(1.0f);
    entry::sighting_lifetime.set(1.0e30f);
    entry::sight_ray_tolerance.set(0.1f);
    entry::tracked_lifetime.set(1.0e30f);
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, 0u, 7u);
    const u32 s = gcall<entry::sensor_set_make_sight>(ctx, SET);
    for (auto _ : state) {
        gcall<entry::sight_sensor_update>(ctx, s, 0.016f);
        benchmark::ClobberMemory();
    }
    state.counters["sightings"] = (double)get(s + view_sensor::table, idtab::count);
}
BENCHMARK(BM_SightSensorUpdate);
}  // namespace

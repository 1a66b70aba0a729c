// The vehicle sight sensor's frame: 24 hostile vehicles in the owner's cone and 24 members behind
// it, so the vehicle scan holds 24 candidates, which are ordered; two of them are rayed against an
// empty world and refreshed per frame. The heap recycles freed blocks.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/sight_world.h"
#include "tests/support/image_table.h"
#include "game/objects/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace bench::sight_world;
constexpr u32 RECV = 0x08F42200u;     // the set's node: its +52 is the owner
constexpr u32 RECV_VT = 0x08F42300u;
constexpr u32 COUNT = 24;

void BM_VehicleSightUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, true)) {
        state.SkipWithError("guest memory");
        return;
    }
    class_table({{0x14, M_POSITION}, {0x18, M_ROTATION}, {0x1C, M_ZERO}, {0x3C, M_ONE}, {0xBC, M_NONE}});
    tables_and_pool(ctx, {entry::entity_id_table, entry::member_table, entry::vehicle_table, entry::flyer_companions_by_id,
                          entry::objective_table, entry::all_objects_table, entry::query_object_table});
    // No teamed part is given a team word, so the owner's group and each vehicle's both read 0.
    const u32 owner = object(0, 7, 1, Vec3{0, 0, 0});
    id_table_push(ctx, entry::vehicle_table, owner, 7);
    id_table_push(ctx, entry::entity_id_table, owner, 7);
    const u32 hostile = gcall<entry::opposing_team>(ctx, 1u);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = object(1 + i, 100 + i, hostile, Vec3{(float)(i % 6) - 3.0f, 0.0f, 10.0f + (float)(i / 6)});
        id_table_push(ctx, entry::vehicle_table, v, 100 + i);
        id_table_push(ctx, entry::entity_id_table, v, 100 + i);
        const u32 m = object(1 + COUNT + i, 400 + i, hostile, Vec3{(float)(i % 6) - 3.0f, 0.0f, -10.0f});
        id_table_push(ctx, entry::member_table, m, 400 + i);
    }
    guest_fill(RECV_VT, 0, 0x60);
    wr32(RECV_VT + 76, M_FORWARD);
    wr32(RECV_VT + 80, M_EYE);
    wr32(RECV, RECV_VT);
    set(RECV, receiver_c::owner, owner);
    // The sensor's class table as far as its frame calls it.
    image_table_put(entry::vehicle_sight_sensor_vtable + 0x1C, {guest_entry_address(entry::view_sensor_beyond_range)});
    entry::vehicle_sight_range.set(100.0f);
    entry::vehicle_sight_angle.set(1.0f);
    entry::vehicle_sight_level.set(1.0f);
    entry::vehicle_sight_lifetime.set(1.0e30f);
    entry::vehicle_sight_ray_tolerance.set(0.1f);
    entry::contact_priority_scale.set(1.0f);
    entry::tracked_lifetime.set(1.0e30f);
    gcall<entry::receiver_sensor_set_ctor>(ctx, SET, RECV, 7u);
    const u32 s = gcall<entry::cxx_operator_new>(ctx, 140u);
    gcall<entry::vehicle_sight_sensor_ctor>(ctx, s, SET);
    set(s, view_sensor::range, 1.0f);
    wr32(s + 136, 3);  // members scanned, lines tested
    for (auto _ : state) {
        gcall<entry::vehicle_sight_update>(ctx, s, 0.016f);
        benchmark::ClobberMemory();
    }
    state.counters["sightings"] = (double)get(s + view_sensor::table, idtab::count);
}
BENCHMARK(BM_VehicleSightUpdate);
}  // namespace

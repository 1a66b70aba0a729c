// The vehicle companion's frame for 64 vehicles of table N (the root companion's steps, the
// team object step, the delay, the token walk of a four-seat ring, repair and damage), and the
// vehicle choice of a companion on foot among 64 vehicles (the box test under margin, the view
// cone, at most eight candidates, the nearest). Class methods are small host doubles.
//   ondrel_bench --benchmark_filter=VehicleCompanion
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/sim_records.h"

namespace {
namespace vc = vehicle_companion;
// Both benchmarks rebuild the same scene in guest memory, run one guest entry point on it in the
// timed loop, and then check that the work really happened before they report a rate. The build
// step writes method tables whose slots point at small host functions, clears and fills each
// record, and links the records into the id tables that the guest code searches. Its order
// matters: the record setup wipes everything, so handles, rings and table entries come after it.
// The update run also relies on a call counter shared with the host doubles.
constexpr u32 DATA = 0x09300000u;
constexpr u32 OBJS = DATA, VT = DATA + 0x80000, SIM_VT = VT + 0x400, ROOT_VT = VT + 0x800, HANDLES = DATA + 0x90000;
constexpr u32 FN = 0x08A33000u;
constexpr u32 COUNT = 64, STRIDE = 0x400, SIM_AT = 0x2A0, ROOT_AT = 0x340, NO = 999;
// The walker takes the slot just past the 64 vehicles, at DATA + 0x10000, so it shares their
// layout without being one of them.
constexpr u32 WALKER = OBJS + STRIDE * COUNT, OUT = DATA + 0xA0000;

u64 g_calls = 0;
void counted(CpuContext&, u32) { ++g_calls; }
void answer_one(CpuContext& c, u32) { c.v0() = 1; }
void answer_zero(CpuContext& c, u32) { c.v0() = 0; }
// The answer is an address, not a value: the three floats that the placement step writes at +0x40
// of the same sub-object. The rotation double does the same with the nine at +0x50.
void position(CpuContext& c, u32) { c.v0() = c.a0() + 0x40; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() + 0x50; }
void rate(CpuContext& c, u32) { c.setf(0, 1.0f); }

u32 obj(u32 i) { return OBJS + STRIDE * i; }

// Must follow the record setup, which would clear the handle pointer written here. The position is
// stored twice, as a unit box in the body's bounds and as a point for the position double, and the
// two must agree.
void place(u32 c, u32 handle, float x, float z) {
    guest_fill(handle, 0, 0x200);
    wr32(c + SIM_AT + 4, handle);
    wr32(handle + 12, handle + 0x40);
    const float box[6] = {x - 0.5f, x + 0.5f, -0.5f, 0.5f, z - 0.5f, z + 0.5f};
    for (u32 i = 0; i < 6; ++i) wrf(handle + 0x40 + simbody::bounds + 4 * i, box[i]);
    wrf(c + SIM_AT + 0x40, x), wrf(c + SIM_AT + 0x44, 0.0f), wrf(c + SIM_AT + 0x48, z);
    // Elements 0, 4 and 8 become 1, which is the identity rotation.
    for (u32 i = 0; i < 9; ++i) wrf(c + SIM_AT + 0x50 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
}

void make(CpuContext& ctx, u32 c, u32 id) {
    guest_fill(c, 0, STRIDE);
    wr32(c, VT), wr32(c + SIM_AT, SIM_VT), wr32(c + ROOT_AT, ROOT_VT), wr32(c + ROOT_AT + 4, id);
    set(c + ROOT_AT, oroot::flags, oroot::GATE);
    wrf(c + SIM_AT + 40, 100.0f), wrf(c + SIM_AT + 44, 200.0f);
    wr32(c + SIM_AT + 68, NO);
    set(c, companion::controller_id, 5000u);
    // 999 matches no object in the scene, whose ids are 5 and 2000 to 2063. Zero from the fill
    // would not mark these words as empty in the same way as the other id fields set here.
    for (u32 off = vc::occupant.offset; off <= vc::word328.offset; off += 4) wr32(c + off, NO);
    set(c, vc::ring_size, 1u), set(c, vc::ring_next, id), set(c, vc::ring_head, id);
}

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0xC00);
    wr32(VT - 16, ROOT_AT), wr32(VT - 12, SIM_AT);
    bench::install_game_table({{FN + 8, counted}, {FN + 12, counted}, {FN + 0x68, bench::nothing}, {FN + 140, counted},
                               {FN + 260, answer_one}, {FN + 268, answer_zero}, {FN + 0x400 + 20, position},
                               {FN + 0x400 + 24, rotation}, {FN + 0x800 + 60, answer_one}});
    // These offsets must match the code addresses registered above, since a slot is reached as FN
    // plus its own offset.
    for (u32 off : {8u, 12u, 0x68u, 140u, 260u, 268u}) wr32(VT + off, FN + off);
    wr32(SIM_VT + 20, FN + 0x400 + 20), wr32(SIM_VT + 24, FN + 0x400 + 24), wr32(ROOT_VT + 60, FN + 0x800 + 60);
    entry::vehicle_companion_colour_scale.set(1.0f);
    gcall<entry::vehicle_companion_static_init_ctor>(ctx);  // makes table N
    for (u32 t : {u32{entry::ground_vehicle_companions_by_id}, u32{entry::vehicle_state_table}, u32{entry::companion_zone_table},
                  u32{entry::objective_table}})
        id_table_init(ctx, t, 4);
    (void)rate;
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = obj(i);
        make(ctx, v, 2000 + i);
        // An 8 by 8 grid in front of the walker at the origin: vehicle 10 gets x = 10 % 8 - 3.5 =
        // -1.5 and z = 1 + 10 / 8 = 2. The integer division is what forms the rows.
        place(v, HANDLES + 0x200 * i, (float)(i % 8) - 3.5f, 1.0f + (float)(i / 8));
        set(v, vc::damage_rate, 1.0f);
        set(v, vc::flags_a, 1u << 15);
        id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
    }
    // Every fourth vehicle heads a ring of itself and the next three, one seat holding the token.
    for (u32 i = 0; i < COUNT; i += 4) {
        for (u32 k = 0; k < 4; ++k) {
            const u32 m = obj(i + k);
            set(m, vc::ring_size, 4u), set(m, vc::ring_head, 2000 + i), set(m, vc::ring_next, 2000 + i + (k + 1) % 4);
            // The three followers are entered here, while the head is left out; all four are
            // already in the vehicle table.
            if (k != 0) id_table_insert(ctx, entry::ground_vehicle_companions_by_id, m, Flavour::id_vbase);
        }
        wr32(obj(i + 2) + 668, 1u << 5);
    }
    make(ctx, WALKER, 5);
    place(WALKER, HANDLES + 0x200 * COUNT, 0.0f, 0.0f);
    wrf(entry::vehicle_token_period.addr, 0.25f);
    wrf(entry::pick_box_margin.addr, 2.0f);
    // Far above any distance in this grid, where the farthest vehicle is about 8.7 from the
    // walker.
    wrf(entry::pick_nearest_start.addr, 1.0e9f);
    wrf(entry::view_cone_reach.addr, 1.0f);
    wrf(entry::view_cone_cos.addr, 0.2f);
    entry::game_delta.set(0.1f);
}

void BM_VehicleCompanionUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    // Cleared after the build so that the check below counts calls from the timed loop alone.
    g_calls = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            // Restored before each update, so that health changes do not build up over the
            // iterations and alter the path taken.
            wrf(obj(i) + SIM_AT + 40, 100.0f);
            gcall<entry::companion_vehicle_update>(ctx, obj(i));
        }
    }
    // The counter sums three method slots, so this asks for an average of at least one counted
    // call per vehicle and iteration.
    if (g_calls < (u64)st.iterations() * COUNT) return st.SkipWithError("a vehicle took no damage");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleCompanionUpdate);

void BM_VehicleCompanionPick(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    u32 chosen = NO;
    for (auto _ : st) {
        chosen = gcall<entry::companion_pick_vehicle>(ctx, u32{WALKER}, u32{OUT});
        bench::consume(chosen);
    }
    if (chosen == NO) return st.SkipWithError("no vehicle chosen");
    // One pick counts as 64 items, so the rate is per vehicle in the scene and not per choice.
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleCompanionPick);
}  // namespace

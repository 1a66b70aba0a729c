// The shared vehicle frame step for 32 remote, living vehicles with six busy weapon items in each
// of their two arrays: the steerable base's update, the per-frame services (each of which finds
// nothing to do for such a vehicle), the two survey and update passes over the items, the flag
// words and the body's gravity. The vehicles' and the items' methods are small host doubles at
// code addresses; the items are weapon records that the real release, use request and state
// step work on. The second benchmark is the same frame written
// natively over host records of the same shape, the yardstick for the first: the shared step of
// native_vehicle_frame.h (the services' and the steerable base's tests, lookups and walks on this
// data, the class methods through host pointers) with the same weapon passes; its item stand-ins
// work on the same guest records, called through host pointers.
//   ondrel_bench --benchmark_filter=VehicleFrame
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/native_vehicle_frame.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/rotation.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 ENT_T = DATA + 0x100, ROT = DATA + 0x800, FN = 0x08A32000u;
constexpr u32 VEHICLES = DATA + 0x1000, ITEMS = DATA + 0x40000;
constexpr u32 COUNT = 32, SLOTS = 6, VEH_SIZE = 0x800, ITEM_SIZE = 0x240;
constexpr u32 MODEL_AT = 1296, ID_AT = 1564;

void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void rotation(CpuContext& c, u32) { c.v0() = ROT; }

u32 vehicle_at(u32 i) { return VEHICLES + VEH_SIZE * i; }
u32 item_at(u32 i, u32 k) { return ITEMS + ITEM_SIZE * (2 * SLOTS * i + k); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_zero},
                               {FN + 16, rotation}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build() {
    guest_fill(ENT_T - 0x20, 0, 0x800);
    entry::angles_store_lo.set(-3.14159274f);  // the image's range is not known: a plain one
    entry::angles_store_hi.set(3.14159274f);
    wr32(ENT_T - 12, MODEL_AT);
    wr32(ENT_T - 16, ID_AT);
    for (u32 slot = 0; slot < 0x300; slot += 4) wr32(ENT_T + slot, FN);
    wr32(ENT_T + 312, FN + 16);
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = vehicle_at(i);
        guest_fill(v, 0, VEH_SIZE);
        wr32(v, ENT_T);
        wr32(v + ID_AT + 4, 100 + i);
        wrf(v + MODEL_AT + 84, 10.0f);
        set(v, vehicle::occupant_id, 999u);
        set(v, vehicle::flags, vehicle::NO_OCCUPANT_STEP);
        set(v, vehicle::flags_b, 0x1u);  // the first array takes its full update
        set(v, vehicle::weapon_count_0, SLOTS);
        set(v, vehicle::weapon_count_1, SLOTS);
        for (u32 k = 0; k < 2 * SLOTS; ++k) {
            const u32 w = item_at(i, k);
            guest_fill(w, 0, ITEM_SIZE);
            wrf(w + 80, 5.0f);
            wr32(w + 116, 1);     // busy: no array rests
            wr32(w + 520, 0x800);  // the use held, which the release takes back
            wr32(v + vehicle::weapons_0 + 4 * k, w);
        }
    }
}

void BM_VehicleFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build();
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    for (auto _ : st)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::vehicle_base_update>(ctx, vehicle_at(i));
    if ((rd32(item_at(0, 0) + 520) & 0x800) != 0) st.SkipWithError("the items were not released");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleFrame);

// The same frame natively: the shared vehicle step of native_vehicle_frame.h on host records of
// the same shape (the same tests, lookups and walks the built step and its services make on this
// data), with the two arrays' survey and update passes and the item steps through host pointers.
struct NativeItem {
    u32 record = 0;  // the guest record the item stand-ins work on
    u32 state = 0, busy = 1, pending = 0, flags = 0, flags_b = 0;
    float charge = 0.0f;
};
struct NativeVehicle : native_frame::Vehicle {
    std::array<NativeItem*, SLOTS> a{}, b{};
    u32 count_a = SLOTS, count_b = SLOTS;
    u32 (*remote_query)(const NativeVehicle&) = nullptr;
};
// The item stand-ins: the same reads and writes as the guest run's doubles.
void (*g_release)(NativeItem&) = [](NativeItem& w) { wr32(w.record + 520, rd32(w.record + 520) & ~0x800u); };
void (*g_update)(NativeItem&) = [](NativeItem& w) { wr32(w.record + 200, rd32(w.record + 200) + 1); };
// The weapon's state step as these idle items take it: the timer runs out and stays at 0, the
// idle state's reload check, the cooldown while it runs, the flag tests of the later steps.
void (*g_step)(NativeItem&) = [](NativeItem& w) {
    const u32 r = w.record;
    const float t = rdf(r + 76) - rdf(0x08C6FCA0u);
    wrf(r + 76, t > 0.0f ? t : 0.0f);
    if (t <= 0.0f && rd32(r) == 0 && (i32)rd32(r + 112) > 0 && (i32)rd32(r + 136) > 0 &&
        (i32)rd32(r + 116) < (i32)rd32(r + 136) && (i32)rd32(r + 108) != -1 && (rd32(r + 520) & 0x10) == 0)
        wr32(r + 524, rd32(r + 524) | 1u);
    const u32 f = rd32(r + 520);
    if ((f & 2u) != 0) wrf(r + 80, rdf(r + 80) - rdf(0x08C6FCA0u));
    if (rdf(r + 160) > 0.0f || rd32(r + 396) != 0 || rdf(r + 380) > 0.0f || rd32(r + 292) != 0 || (rd32(r + 524) & 1u) != 0)
        bench::consume(f);
};
bool (*g_empty)(const NativeItem&) = [](const NativeItem& w) { return rdf(w.record + 80) <= 0.0f; };

template <size_t N>
void native_array(NativeVehicle& v, std::array<NativeItem*, N>& items, u32 count, bool first) {
    bool filled = true, resting = true;
    for (u32 i = 0; i < std::min(count, SLOTS); ++i) {
        NativeItem* w = items[i];
        if (w == nullptr) continue;
        if (g_empty(*w)) filled = false;
        if (w->busy != 0 || (w->flags_b & 4) == 0 || w->state == 2) resting = false;
    }
    for (u32 i = 0; i < std::min(count, SLOTS); ++i) {
        NativeItem* w = items[i];
        if (w == nullptr) continue;
        if (resting) {
            w->flags_b &= ~4u;
            g_update(*w);
            w->flags_b |= 4u;
            continue;
        }
        if (!first) w->flags_b |= 4u;
        w->flags = (w->flags & ~2u) | (filled ? 2u : 0u);
        if (!first || (v.control & 0x30) != 0 || v.remote_query(v) == 0) g_release(*w);
        if ((v.flags_b & (first ? 1u : 2u)) != 0 || w->pending != 0 || w->charge > 0.0f) {
            if (first) g_release(*w);
            g_update(*w);
        }
        g_step(*w);
    }
}

void BM_VehicleFrameNativeLoop(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build();  // the items' guest records
    dispatch_route_built_calls(false);
    native_frame::World world;
    native_frame::g_world = &world;
    std::vector<NativeItem> items(COUNT * 2 * SLOTS);
    std::vector<NativeVehicle> vehicles(COUNT);
    for (u32 i = 0; i < COUNT; ++i) {
        NativeVehicle& v = vehicles[i];
        v.ask = [](const native_frame::Vehicle& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        v.askf = [](const native_frame::Vehicle& n) { return benchmark::DoNotOptimize(n.flags), 0.0f; };
        v.deeper = [](native_frame::Vehicle& n) { bench::consume(++n.touched); };
        v.weapons = [](native_frame::Vehicle& n) {
            auto& nv = static_cast<NativeVehicle&>(n);
            native_array(nv, nv.a, nv.count_a, true);
            native_array(nv, nv.b, nv.count_b, false);
        };
        v.remote_query = [](const NativeVehicle& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        v.id = 100 + i;
        v.level = 10.0f;
        v.flags = native_frame::NO_OCCUPANT_STEP;
        v.flags_b = 0x1u;
        for (u32 k = 0; k < SLOTS; ++k) {
            v.a[k] = &items[2 * SLOTS * i + k];
            v.b[k] = &items[2 * SLOTS * i + SLOTS + k];
        }
        for (u32 k = 0; k < 2 * SLOTS; ++k) items[2 * SLOTS * i + k].record = item_at(i, k);
    }
    for (auto _ : st) {
        for (NativeVehicle& v : vehicles) native_frame::vehicle_frame(v);
        benchmark::DoNotOptimize(items.data());
    }
    native_frame::g_world = nullptr;
    if (rd32(item_at(0, 0) + 200) == 0) st.SkipWithError("the items were not updated");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleFrameNativeLoop);
}  // namespace

// One frame update of 64 soldiers, half steered here and half remote: the raise decision, the
// orientation age, the base entity's real step, the edge timer, the owned-object step, the items'
// use flags and steps, the slot switch, the countdowns and regeneration; each frame one soldier
// also changes its attached-effects mask. Every soldier holds a real carried-items record with one
// primary item that is in use; the record's update runs that item's state step each frame. The
// soldier's methods and the callees that are not built yet are small host doubles at code-range
// addresses.
//   ondrel_bench --benchmark_filter=SoldierUpdate
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/rotation.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace soldier;

constexpr u32 COUNT = 64;
constexpr u32 DATA = 0x08F00000u, STRIDE = 0x500;  // the soldiers
constexpr u32 VT = DATA + COUNT * STRIDE + 0x100;
constexpr u32 ITEMS = VT + 0x400, ITEMS_STRIDE = 0x400;  // each soldier's record, its item after it
constexpr u32 METHODS = 0x08A32800u;
constexpr u32 M_ZERO = METHODS, M_ONE = METHODS + 16, M_END = METHODS + 32;
constexpr u32 SLOT_SPAN = 0x300;

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }

u32 soldier_at(u32 i) { return DATA + i * STRIDE; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    for (u32 a = METHODS; a < M_END; a += 4)
        if (dispatch_lookup(a) != nullptr) return false;
    bench::install_game_table({{M_ZERO, zero}, {M_ONE, one}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::game_delta.set(1.0f / 60.0f);
    entry::soldier_edge_time.set(0.5f);
    entry::soldier_secondary_reload.set(0.25f);
    entry::soldier_drain_rate.set(1.0f);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them
    gcall<entry::controllable_static_init_ctor>(ctx);
    // The image's weapon constants and the state step's switch tables.
    weapon_test::constants_put();
    weapon_test::exit_and_tick_tables_put();

    guest_fill(DATA, 0, VT + 0x400 + COUNT * ITEMS_STRIDE - DATA);
    wr32(VT - 12, MODEL_AT);
    wr32(VT - 16, REPLICATED_AT);
    for (u32 n = 0; n < SLOT_SPAN; n += 4) wr32(VT + n, M_ZERO);
    wr32(VT + 500, M_ONE);  // the item's use is granted
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 s = soldier_at(i), record = ITEMS + i * ITEMS_STRIDE, item = record + 0x100;
        set(s, world_obj::vtable, VT);
        set(s, controllable::control_flags, i % 2 == 0 ? controllable::LOCAL_CONTROL : 0u);
        set(s, controllable::active_sequence_key, -1);
        set(s, controllable::id216, 999u);
        set(controllable::model_base_of(s), mobj::level, 100.0f);
        mat3_put(s + aim_matrix, matrix_from_euler(0.0f, 0.1f * (float)i, 0.0f));
        set(s, state_flags, EDGE_NOW);
        set(s, regen_rate, 1.0f);
        set(s, regen_limit, 1.0e9f);
        gcall<entry::carried_items_init>(ctx, record, s);
        set(s, carried_items, record);
        wr32(record + citems::primary_slots, item);
        set(record, citems::primary_count, u8{1});
        set(item, weapon::carrier, s);
        set(item, weapon::model_child, -1);
        set(item, weapon::loop_voice, -1);
        set(item, weapon::carried_voice, -1);
        set(item, weapon::pending_state, -1);
        wr32(item + 372, 1);  // a use pending keeps the item busy
        wr32(item + 520, 1u << 19);
    }
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    return true;
}

void BM_SoldierUpdate64(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest memory, or a method address is taken");
    const u64 allocs = bench::host_allocations();
    u32 frame = 0, changed = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::soldier_update>(ctx, soldier_at(i));
        const u32 s = soldier_at(frame % COUNT), want = get(s, effects_on) ^ 1u;
        gcall<entry::soldier_set_effects>(ctx, s, want);
        if (get(s, effects_on) == want) ++changed;
        ++frame;
        benchmark::DoNotOptimize(rd32(soldier_at(0) + state_flags.offset));
    }
    st.counters["host_allocs_per_frame"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
    if (changed != frame) st.SkipWithError("the effect mask did not change each frame");
    if ((get(soldier_at(0), state_flags) & PRIMARY_ITEM) == 0) st.SkipWithError("the item is not in use");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_SoldierUpdate64);
}  // namespace

// The carrier device's frame step for an owner steered elsewhere that is linked to a controller,
// so the step searches a table of 32 controllers (none names the owner); and the per-owner spawn
// limit over a table of 64 spawned objects of the owner, within its limit. Reported per call.
//   ondrel_bench --benchmark_filter='DeviceUpdateRemote|OwnerSpawnLimit'
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/libcxx/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 DATA = 0x09200000u, OWNER = DATA, VT = DATA + 0x900, DEVICE = DATA + 0xA00, RECORD = DATA + 0xA80;
constexpr u32 OBJECTS = DATA + 0x1000, STRIDE = 0x800, ID_AT = 0x600, MODEL_AT = 0x640;
constexpr u32 CONTROLLERS = 32, SPAWNED = 64, OWNER_ID = 5000, KIND = 0x1234u;

// A record of the bench's class: its id part and model part where its table says.
u32 object(CpuContext& ctx, u32 i, u32 id, u32 table) {
    const u32 o = OBJECTS + STRIDE * i;
    for (u32 off = 0; off < STRIDE; off += 4) wr32(o + off, 0u);
    wr32(o, VT);
    set(o + ID_AT, oroot::id, id);
    wrf(o + MODEL_AT + 40, 1.0f);
    if (table != 0) id_table_insert(ctx, table, o, Flavour::id_vbase);
    return o;
}

// The bench's guest: the real heap and the class's table.
void start(CpuContext& ctx) {
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    wr32(VT - 16, ID_AT);
    wr32(VT - 12, MODEL_AT);
}

void BM_DeviceUpdateRemote(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    start(ctx);
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the controllers' table, as the start-up makes it
    for (u32 i = 0; i < CONTROLLERS; ++i) wr32(object(ctx, i + 1, 6000 + i, entry::vehicle_state_table) + 784, 7000 + i);
    for (u32 off = 0; off < STRIDE; off += 4) wr32(OWNER + off, 0u);
    wr32(OWNER, VT);
    set(OWNER + ID_AT, oroot::id, OWNER_ID);
    wr32(OWNER + MODEL_AT + 256, 6000u);  // linked: the controllers are searched
    gcall<entry::part60_construct>(ctx, DEVICE, OWNER);
    for (auto _ : st) {
        gcall<entry::part60_update>(ctx, DEVICE);
        bench::consume(rd32(DEVICE + carrier_device::meter_before.offset));
    }
    if (get(u32{entry::vehicle_state_table}, idtab::walks) != 0) st.SkipWithError("the walk kept its guard");
    gcall<entry::vehicle_base_static_init_dtor>(ctx);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DeviceUpdateRemote);

void BM_OwnerSpawnLimit(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    start(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::item_statics_ctor>(ctx);  // the spawned objects' table, as the start-up makes it
    for (u32 i = 0; i < SPAWNED; ++i) {
        const u32 o = object(ctx, i, 100 + i, 0);
        wr32(o + 84, KIND);
        wr32(o + 176, OWNER_ID);
        id_table_insert(ctx, entry::threat_table, o, Flavour::id_vbase);
    }
    gcall<entry::kind_params_init>(ctx, RECORD, 0u, 0u);
    set(RECORD, kind_param::spawn_limit, (i32)SPAWNED);  // within the limit: nothing goes
    for (auto _ : st) {
        gcall<entry::owner_spawn_limit_enforce>(ctx, RECORD, KIND, OWNER_ID);
        bench::consume(get(u32{entry::threat_table}, idtab::count));
    }
    if (get(u32{entry::threat_table}, idtab::count) != SPAWNED) st.SkipWithError("an object went");
    gcall<entry::item_statics_dtor>(ctx);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_OwnerSpawnLimit);
}  // namespace

// One frame's step of a full carried-items record: 12 primary and 6 secondary items, each through
// its real state step (idle, cooling down, without a carrier). Reported per call of the record's
// update.
//   ondrel_bench --benchmark_filter=CarriedItemsUpdate
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"

namespace {
using namespace weapon;

// The record sits at the start of the block and the weapons begin 0x1000 bytes on, one every 0x220
// bytes. Eighteen of them take 0x2640 bytes.
constexpr u32 DATA = 0x09200000u, RECORD = DATA, WEAPONS = DATA + 0x1000;
constexpr u32 PRIMARIES = citems::PRIMARY_ROOM, SECONDARIES = citems::SECONDARY_ROOM, STRIDE = 0x220;

u32 weapon_at(u32 i) { return WEAPONS + STRIDE * i; }

// The constants, the tables and the record are set up before the loop, which hangs the weapons in
// the record's slots. The counts go in last and must match the slots filled.
void build(CpuContext& ctx) {
    weapon_test::constants_put();
    weapon_test::exit_and_tick_tables_put();
    entry::game_delta.set(1.0f / 60.0f);
    gcall<entry::carried_items_init>(ctx, RECORD, 0u);
    for (u32 i = 0; i < PRIMARIES + SECONDARIES; ++i) {
        const u32 w = weapon_at(i);
        weapon_test::ready_weapon(w, 0u, 0x12345678u);
        set(w, pending_state, -1);
        set(w, carried_voice, -1);
        set(w, flags, get(w, flags) | COOLDOWN_RUNS);
        set(w, interval, 0.25f);
        // Slots are 4-byte guest addresses. The index runs on through both lists, so with 12
        // primaries weapon 12 lands in secondary slot 0.
        const u32 slot = i < PRIMARIES ? citems::primary_slots + 4 * i : citems::secondary_slots + 4 * (i - PRIMARIES);
        wr32(RECORD + slot, w);
    }
    set(RECORD, citems::primary_count, (u8)PRIMARIES);
    set(RECORD, citems::secondary_count, (u8)SECONDARIES);
}

void BM_CarriedItemsUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    build(ctx);
    dispatch_route_built_calls(false);
    for (auto _ : st) {
        // Each update lowers the cooldown, so it is put back to 1.0 before every call. Otherwise
        // the items would finish cooling down and later iterations would time a different path.
        for (u32 i = 0; i < PRIMARIES + SECONDARIES; ++i) set(weapon_at(i), cooldown, 1.0f);
        gcall<entry::carried_items_update>(ctx, RECORD);
        bench::consume(rd32(weapon_at(PRIMARIES + SECONDARIES - 1) + cooldown.offset));
    }
    // The last weapon is the last secondary, so a lowered cooldown there shows that the update
    // reached the end of the second list.
    if (!(get(weapon_at(PRIMARIES + SECONDARIES - 1), cooldown) < 1.0f)) st.SkipWithError("the items did not step");
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CarriedItemsUpdate);
}  // namespace

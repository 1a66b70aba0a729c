// The weapon's per-frame state step for the 30 weapons of one carrier: ten idle (their timer
// out, the idle reload check each frame), ten cooling down with heat to shed, ten in the reload
// state with its time running. Each frame puts the heat and the reload time back, so every frame
// takes the same paths. Reported per weapon.
//   ondrel_bench --benchmark_filter=WeaponState
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"

namespace {
using namespace weapon;

constexpr u32 DATA = 0x09200000u, CARRIER = DATA, WEAPONS = DATA + 0x1000;
constexpr u32 COUNT = 30, STRIDE = 0x220;
constexpr float RELOAD_TIME = 2.0f, HEAT = 3.0f;

u32 weapon_at(u32 i) { return WEAPONS + STRIDE * i; }

void build() {
    weapon_test::constants_put();
    weapon_test::exit_and_tick_tables_put();
    entry::game_delta.set(1.0f / 60.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 w = weapon_at(i);
        weapon_test::ready_weapon(w, CARRIER, 0x12345678u);
        set(w, pending_state, -1);
        set(w, carried_voice, -1);
        if (i / 10 == 1) {
            set(w, flags, get(w, flags) | COOLDOWN_RUNS | HEATED);
            set(w, heat_decay, 0.5f);
            set(w, interval, 0.25f);
        } else if (i / 10 == 2) {
            set(w, state, 2);
        }
    }
}

void BM_WeaponStateUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    build();
    dispatch_route_built_calls(false);
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 w = weapon_at(i);
            if (i / 10 == 1) set(w, heat, HEAT);
            if (i / 10 == 2) set(w, timer, RELOAD_TIME);
            gcall<entry::weapon_state_update>(ctx, w);
        }
        bench::consume(rd32(weapon_at(COUNT - 1) + timer.offset));
    }
    if (get(weapon_at(20), state) != 2 || !(get(weapon_at(10), heat) < HEAT)) st.SkipWithError("the weapons did not step");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_WeaponStateUpdate);
}  // namespace

// A beacon's area pass over table B holding 1000 simulation objects: each pass visits the quarter
// of the objects whose ids fall in its phase, asks each one whether it is active and where it
// is, and tests the distance. Every object is in range; with no message pool the offers stop at
// the message request, so the figure is the walk and the candidate tests.
//
// The beacon and the objects are laid out by hand (the beacon's tables with their virtual-base
// offsets, a simulation-object class whose active test and position query answer from the
// object); the heap is the game heap.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 BEACON = S + 0x100, SIM_VT = S + 0x400, FN = S + 0x500;
constexpr u32 OBJS = S + 0x1000, STRIDE = 64, COUNT = 1000;
constexpr u32 SIM_ROOT_AT = 44;  // after the gate value at +40
constexpr Field<u32, 8> SIM_ACTIVE;
constexpr Field<float, 12> SIM_X;  // the position, three floats

void answer_active(CpuContext& c, u32) { c.v0() = get(c.a0(), SIM_ACTIVE); }
void answer_position(CpuContext& c, u32) { c.v0() = SIM_X.at(c.a0()); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_active},
                               {FN + 4, answer_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    guest_fill(S, 0, OBJS + COUNT * STRIDE - S);
    entry::net_msg_pool.set(0);
    // The beacon: its own part, its post part behind it, its record after that.
    const u32 vt = entry::beacon_path_node_vtable;
    wr32(vt - 12, beacon::post_at);
    wr32(vt - 16, beacon::record_at);
    wr32(vt + 0x2C, guest_entry_address(entry::beacon_path_node_offer));
    set(BEACON, beacon::vtable, vt);
    set(BEACON, beacon::mode, beacon::MODE_AREA);
    set(BEACON, beacon::offer_radius, 1.0e6f);
    set(BEACON, beacon::engaged_id, OBJECT_ID_NONE);
    set(BEACON + beacon::post_at, oroot::id, 900u);
    // The simulation objects, all active with a positive gate, filed in table B.
    wr32(SIM_VT - 12, SIM_ROOT_AT);
    wr32(SIM_VT + path_slot::active.bytes, FN);
    wr32(SIM_VT + 0x14, FN + 4);
    id_table_init(ctx, entry::object_list, 2);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + STRIDE * i;
        set(o, oroot::vtable, SIM_VT);
        set(o, SIM_ACTIVE, 1u);
        wrf(o + 40, 1.0f);  // the gate value the beacon tests
        set(o + SIM_ROOT_AT, oroot::id, 1000 + i);
        id_table_insert(ctx, entry::object_list, o, Flavour::shared);
    }
    return true;
}

void BM_BeaconAreaPass(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) gcall<entry::beacon_path_node_search>(ctx, BEACON);
    st.SetItemsProcessed((int64_t)st.iterations() * COUNT / 4);
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_BeaconAreaPass);
}  // namespace

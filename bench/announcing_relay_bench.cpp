// One frame of 64 announcing relays over 256 spawn records: each relay's update walks the
// spawn records, takes the quarter whose ids fall in its phase, asks each one whether it is
// active, finds its unit and tests the distance. Every unit is in range; with no message pool
// the offers stop at the message request, so the figure is the walks and the candidate tests.
//
// The relays, records and units are laid out by hand (the relay's table with the offset of its
// post part and its offer slot, a record class whose activity test answers from the record, a
// unit class whose position query answers from the unit); the heap is the game heap.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 REC_VT = S + 0x400, UNIT_VT = S + 0x480, FN = S + 0x500;
constexpr u32 RELAYS = S + 0x1000, RELAY_STRIDE = 256, RELAY_COUNT = 64;
constexpr u32 RECORDS = RELAYS + RELAY_STRIDE * RELAY_COUNT, REC_STRIDE = 256, REC_COUNT = 256;
constexpr u32 UNITS = RECORDS + REC_STRIDE * REC_COUNT, UNIT_STRIDE = 64;
constexpr u32 END = UNITS + UNIT_STRIDE * REC_COUNT;
constexpr u32 LINKED_AT = 56;  // the relay's post part
constexpr Field<u32, 200> REC_ACTIVE;
constexpr Field<float, 16> UNIT_POS;

void answer_active(CpuContext& c, u32) { c.v0() = get(c.a0(), REC_ACTIVE); }
void answer_position(CpuContext& c, u32) { c.v0() = UNIT_POS.at(c.a0()); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_active}, {FN + 4, answer_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    guest_fill(S, 0, END - S);
    entry::net_msg_pool.set(0);
    const u32 vt = entry::announcing_relay_vtable;
    wr32(vt - 12, LINKED_AT);
    wr32(vt + 0x30, guest_entry_address(entry::announcing_relay_announce));
    for (u32 i = 0; i < RELAY_COUNT; ++i) {
        const u32 o = RELAYS + RELAY_STRIDE * i;
        set(o, beacon::vtable, vt);
        set(o, beacon::mode, 1u);  // every record of the quarter
        set(o, beacon::offer_radius, 1.0e6f);
        set(o, beacon::engaged_id, OBJECT_ID_NONE);
        set(o, beacon::scan_phase, i % 4);
        set(o + LINKED_AT, oroot::id, 900 + i);
    }
    wr32(REC_VT + 0x3C, FN);
    wr32(UNIT_VT - 16, 0);
    wr32(UNIT_VT - 12, 0);
    wr32(UNIT_VT + 0x14, FN + 4);
    gcall<entry::auto_player_statics_ctor>(ctx);  // the spawn records' table
    id_table_init(ctx, entry::entity_id_table, 6);
    for (u32 i = 0; i < REC_COUNT; ++i) {
        const u32 r = RECORDS + REC_STRIDE * i, u = UNITS + UNIT_STRIDE * i;
        wr32(r, REC_VT);
        wr32(r + 4, 100 + i);
        set(r, prb::controlled, 2000 + i);
        set(r, prb::team, i % 2);
        set(r, REC_ACTIVE, 1u);
        id_table_insert(ctx, entry::spawner_table, r, Flavour::game);
        wr32(u, UNIT_VT);
        wr32(u + 4, 2000 + i);
        set(u, UNIT_POS, (float)i);
        id_table_insert(ctx, entry::entity_id_table, u, Flavour::id_vbase);
    }
    return true;
}

void BM_AnnouncingRelayUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st)
        for (u32 i = 0; i < RELAY_COUNT; ++i) gcall<entry::announcing_relay_update>(ctx, RELAYS + RELAY_STRIDE * i);
    st.SetItemsProcessed((int64_t)st.iterations() * RELAY_COUNT * REC_COUNT / 4);
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_AnnouncingRelayUpdate);
}  // namespace

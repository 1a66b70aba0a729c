// The two walks of the late files that scale with the match: whether some player hears an
// entity's voice line (each of 4 players looked up and placed, nobody close enough, so every
// player is visited), and the chatter's nearest-marker pass over 64 controllable entities for
// one tracked player (nobody is the player's own, so the walk never stops early). The entities'
// class slots are small host answers; the tables are built by hand (no guest heap).
//   ondrel_bench --benchmark_filter='VoiceAudible|ChatterEvalPositions'
#include <benchmark/benchmark.h>
#include <initializer_list>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/entities/voice/entries.h"
#include "game/events/chatter/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/local_controller.h"
#include "game/session/snapshot/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 PLAYERS = 4, ENTITIES = 64;
constexpr u32 DATA = 0x0A000000u, STRIDE = 0x200, VT = 0x0A100100u, PVT = 0x0A100800u, FN = 0x0A110000u;
constexpr u32 TABLES = 0x0A200000u, PLAYER_AT = 0x0A300000u, VOICE = 0x0A310000u, PARAMS = 0x0A310100u;
constexpr u32 NODE = 0x0A310200u, MARKERS = 0x0A310400u, VIEW = 0x0A310800u;
constexpr u32 VBASE_AT = 0x100, POS_AT = 0x180, FIRST_ID = 100;

u32 entity(u32 i) { return DATA + STRIDE * i; }
u32 player(u32 i) { return PLAYER_AT + 0x400 * i; }
void no_controller(CpuContext& c, u32) { c.v0() = 999; }
void team_of(CpuContext& c, u32) { c.v0() = ((c.a0() - DATA) / STRIDE) & 1u; }
void active(CpuContext& c, u32) { c.v0() = 1; }
void position_of(CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; }

// An id table keyed by its objects' ids as the adds leave it; buckets and nodes lie at `store`.
void table_put(u32 table, u32 store, const std::vector<u32>& objects, Flavour f) {
    constexpr u32 BUCKETS = 64;
    const u32 buckets = store, nodes = store + 4 * BUCKETS;
    guest_fill(table, 0, idtab::record_size);
    guest_fill(buckets, 0, 4 * BUCKETS);
    set(table, idtab::buckets, buckets);
    set(table, idtab::size, BUCKETS);
    u32 i = 0;
    for (const u32 obj : objects) {
        const u32 node = nodes + idnode::size * i++, head = buckets + 4 * (root_id(obj, f) & (BUCKETS - 1));
        set(node, idnode::item, obj);
        set(node, idnode::next, rd32(head));
        set(node, idnode::deleted, u8{0});
        wr32(head, node);
    }
    set(table, idtab::count, i);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, no_controller}, {FN + 16, team_of}, {FN + 32, active}, {FN + 48, position_of}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build() {
    guest_fill(VT - 0x20, 0, 0x400);
    wr32(VT - 16, VBASE_AT);
    wr32(VT - 12, VBASE_AT);
    wr32(VT + 56, FN);
    wr32(VT + 88, FN + 16);
    wr32(VT + 116, FN + 32);
    wr32(VT + 316, FN + 48);
    std::vector<u32> entities, players;
    for (u32 i = 0; i < ENTITIES; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, STRIDE);
        wr32(e, VT);
        set(e + VBASE_AT, oroot::id, FIRST_ID + i);
        set(e + VBASE_AT, oroot::flags, 0x8005u);
        wrf(e + POS_AT, 3.0f * (float)i);
        wrf(e + POS_AT + 8, (float)((i * 7) % 5));
        entities.push_back(e);
    }
    table_put(entry::render_object_table, TABLES, entities, Flavour::id_vbase);
    table_put(entry::flyer_table, TABLES + 0x1000, {}, Flavour::id_vbase);
    guest_fill(PVT - 0x20, 0, 0x100);
    wr32(PVT - 12, lpc::ROOT);
    for (u32 i = 0; i < PLAYERS; ++i) {
        const u32 p = player(i);
        guest_fill(p, 0, lpc::size);
        wr32(p, PVT);
        set(p + lpc::ROOT, oroot::id, 40u + i);
        set(p, lpc::entity, FIRST_ID + i);
        set(p, lpc::team, i & 1u);
        players.push_back(p);
    }
    table_put(entry::global_id_table, TABLES + 0x2000, players, Flavour::shared);
    guest_fill(VIEW, 0, 64);
    entry::view_current.set(VIEW);
    // The voice of the farthest entity, audible within 1 unit only.
    guest_fill(VOICE, 0, 16);
    wr32(VOICE, u32{entry::voice_vtable});
    wr32(VOICE + 4, entity(ENTITIES - 1));
    guest_fill(PARAMS, 0, elparams::size);
    set(PARAMS, elparams::distance_b, 1.0f);
    // The chatter's node of the first player, two slot markers, the mode that weighs positions.
    guest_fill(NODE, 0, 24);
    wr32(NODE + 16, player(0));
    guest_fill(MARKERS, 0, 0x100);
    wrf(MARKERS + 36, 10.0f);
    wrf(MARKERS + 0x80 + 36, 150.0f);
    wr32(entry::marker_by_slot, MARKERS);
    wr32(entry::marker_by_slot + 4, MARKERS + 0x80);
    wr32(entry::marker_by_slot + 8, 0);
    entry::mode_flags.set(8);
}

void BM_VoiceAudible(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    build();
    for (auto _ : state) benchmark::DoNotOptimize(gcall<entry::voice_audible>(ctx, VOICE, PARAMS));
    if (gcall<entry::voice_audible>(ctx, VOICE, PARAMS) != 0) state.SkipWithError("somebody heard the far line");
}
BENCHMARK(BM_VoiceAudible);

void BM_ChatterEvalPositions(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    build();
    for (auto _ : state) {
        gcall<entry::chatter_eval_positions>(ctx, NODE);
        benchmark::DoNotOptimize(rd32(NODE + 4));
    }
    if (rd8(NODE + 8) == 0 || rd8(NODE + 9) == 0) state.SkipWithError("the walk found no enemy near a marker");
    state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_ChatterEvalPositions);
}  // namespace

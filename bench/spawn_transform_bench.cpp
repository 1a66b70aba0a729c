// The spawn transform search as a frame of 16 players each asks it for a soldier: every search
// looks its spawn id up in the post, marker, object and player record tables and ends next to the
// player it names (the real placement search answers at once: the new soldiers have no body
// shape to fit, and the level has no navigation nodes to snap to; the team word it reads holds
// no flags). One automatic player with no
// spawn id also walks the slot holders of its team.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "tests/support/image_table.h"
#include "game/entities/companion/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RECORDS = 0x0A000000u;   // the players' records, 0x200 bytes apart
constexpr u32 ENTITIES = 0x0A100000u;  // their new soldiers, 0x400 bytes apart (main base at +0x100)
constexpr u32 ENTITY_VT = 0x0A200020u;
constexpr u32 HOLDERS = 0x0A300000u;   // slot holders of other teams, 0x200 apart
constexpr u32 OUT = 0x0A400000u;       // position and orientation
constexpr u32 PLAYERS = 16, HOLDER_COUNT = 8;

void BM_SpawnTransformFind16Players(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit). The objects' team words hold
    // no flags, so the search may snap to the navigation nodes (there are none).
    image_table_put(entry::team_mask.addr, {0xFu});
    for (u32 t : {u32{entry::objective_table}, u32{entry::spot_table}, u32{entry::active_set_host}, u32{entry::all_objects_table},
                  u32{entry::type800c_objects_by_id}, u32{entry::type803c_objects_by_id}, u32{entry::spawn_region_table}})
        id_table_init(ctx, t, 4);
    wr32(ENTITY_VT - 16, 0x100);
    for (u32 i = 0; i < PLAYERS; ++i) {
        const u32 r = RECORDS + 0x200 * i;
        wr32(r + 4, 5000 + i);
        wr16(r + 8, i == 0 ? 0x800D : 0x8002);
        wr32(r + 16, 0x203E217Du);
        wr32(r + 60, 999);
        wr32(r + 132, i % 2);
        wr32(r + 160, i == 0 ? 999 : 5000 + (i + 1) % PLAYERS);
        id_table_insert(ctx, entry::all_objects_table, r, Flavour::game);
        const u32 e = ENTITIES + 0x400 * i;
        wr32(e, ENTITY_VT);
        wr32(e + 0x104, 7000 + i);
        wr16(e + 0x108, 0x8005);
    }
    for (u32 i = 0; i < HOLDER_COUNT; ++i) {
        const u32 h = HOLDERS + 0x200 * i;
        wr32(h + 4, 9000 + i);
        wr32(h + 164, 3);  // a team no player has: walked past
        id_table_insert(ctx, entry::type800c_objects_by_id, h, Flavour::game);
    }
    u32 found = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < PLAYERS; ++i) {
            for (u32 k = 0; k < 12; k += 4) wr32(OUT + k, rd32(entry::vec3_zero + k));
            for (u32 k = 0; k < 36; k += 4) wr32(OUT + 16 + k, rd32(entry::mat3_identity + k));
            found += gcall<entry::spawn_transform_find>(ctx, RECORDS + 0x200 * i, ENTITIES + 0x400 * i, OUT, OUT + 16);
        }
        benchmark::ClobberMemory();
    }
    state.counters["found"] = benchmark::Counter((double)found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SpawnTransformFind16Players);
}  // namespace

// The brain's threat search, per node per frame: 64 brains, each searching the 200 flyer
// companions of table K (none of which targets a brain, so every search walks the whole table,
// the worst case), after losing the threat it knew. The entities' methods are small host doubles.
//   ondrel_bench --benchmark_filter=BrainFindThreat
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/entities/companion/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 BRAINS = DATA, ENTITIES = DATA + 0x10000, VT = DATA + 0x80000, FN = 0x08A30000u;
constexpr u32 BUCKETS = DATA + 0x81000, NODES = DATA + 0x82000, WORD = DATA + 0x84000;
constexpr u32 BRAIN_COUNT = 64, COUNT = 200, BUCKET_COUNT = 64, ENTITY_SIZE = 0x300;
constexpr u32 BODY = 0x200, RECORD = 0x40, E_POS = 0x80, E_ROT = 0xA0;  // body-relative position, rotation

void position(CpuContext& c, u32) { c.v0() = c.a0() + E_POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() + E_ROT; }
void target_id(CpuContext& c, u32) { c.v0() = 1; }  // nobody targets a brain

u32 entity(u32 i) { return ENTITIES + ENTITY_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}, {FN + 32, target_id}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build() {
    guest_fill(VT - 0x20, 0, 0x100);
    wr32(VT - 12, BODY);
    wr32(VT - 16, RECORD);
    wr32(VT + node_entity::POSITION.bytes, FN);
    wr32(VT + 0x18, FN + 16);
    wr32(VT + node_entity::TARGET_GET.bytes, FN + 32);
    const u32 table = entry::flyer_companions_by_id;
    guest_fill(table, 0, idtab::record_size);
    guest_fill(BUCKETS, 0, 4 * BUCKET_COUNT);
    set(table, idtab::buckets, BUCKETS);
    set(table, idtab::size, BUCKET_COUNT);
    // Brains' owners first (entities 0..63), then the companions (64..263), spread on a line.
    for (u32 i = 0; i < BRAIN_COUNT + COUNT; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENTITY_SIZE);
        wr32(e, VT);
        wr32(e + BODY, VT);
        wr32(e + 32, 1000);  // a player's controller
        set(e + RECORD, oroot::id, 5000 + i);
        vec3_put(e + BODY + E_POS, Vec3{(float)i, 0.0f, 0.0f});
        wrf(e + BODY + E_ROT + 32, 1.0f);  // forward +z
        if (i < BRAIN_COUNT) {
            const u32 b = BRAINS + 0x100 * i;
            guest_fill(b, 0, 0x100);
            set(b, node_brain::owner, e);
            set(b, node_brain::unit_id, 5000 + i);
            continue;
        }
        const u32 node = NODES + idnode::size * (i - BRAIN_COUNT), head = BUCKETS + 4 * ((5000 + i) & (BUCKET_COUNT - 1));
        set(node, idnode::item, e);
        set(node, idnode::next, rd32(head));
        set(node, idnode::deleted, 0);
        wr32(head, node);
    }
    set(table, idtab::count, COUNT);
    entry::logic_cvar_e.set(50.0f);
    entry::pilot_cone_cos.set(0.5f);
    entry::brain_threat_widen.set(1.2f);
}

void BM_BrainFindThreat(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build();
    u32 k = 0, found = 0;
    for (auto _ : st) {
        wr32(WORD, 999);
        found += gcall<entry::brain_find_threat>(ctx, BRAINS + 0x100 * (k++ % BRAIN_COUNT), WORD) != 0 ? 1u : 0u;
        bench::consume(found);
    }
}
BENCHMARK(BM_BrainFindThreat);
}  // namespace

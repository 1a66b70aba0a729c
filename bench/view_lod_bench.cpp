// The view-distance throttle for 64 entities far from four local players: each call walks the
// player table and measures the distance to every player's view. The second benchmark is the
// same loop written natively over host records of the same shape, the yardstick for the first.
//   ondrel_bench --benchmark_filter=ViewLod
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdlib>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/players/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"

namespace {
using namespace controllable;

constexpr u32 DATA = 0x09200000u;
constexpr u32 ENT_T = DATA, MODEL_T = DATA + 0x400, PLAYER_T = DATA + 0x800, FN = 0x08A32000u;
constexpr u32 ENTITIES = DATA + 0x1000, PLAYERS = DATA + 0x30000, RECORD = DATA + 0x31000;
constexpr u32 COUNT = 64, PLAYER_COUNT = 4, ENT_SIZE = 768, MODEL_AT = 464, ID_AT = 732;

void position(CpuContext& c, u32) { c.v0() = c.a0() + aim_origin; }

u32 entity(u32 i) { return ENTITIES + ENT_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The body test's ground reach and threshold (their image values are not known): no entity
    // counts as standing on the ground. The level has no ground, so the instance's probe reports
    // the miss distance (0 here), not below the threshold.
    entry::body_ground_reach.set(1.0f);
    entry::body_ground_threshold.set(0.0f);
    entry::ground_probe_height.set(-1.0f);
    entry::ground_probe_miss.set(0.0f);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(ENT_T - 0x20, 0, 0x1000);
    wr32(ENT_T - 12, MODEL_AT);
    wr32(ENT_T - 16, ID_AT);
    wr32(ENT_T + vslot::position.bytes, FN);
    wr32(MODEL_T + 0x1C, FN);
    gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
    id_table_init(ctx, entry::render_object_table, 3);
    wr32(PLAYER_T - 12, 0x40);
    entry::view_count.set(PLAYER_COUNT);
    for (u32 p = 0; p < PLAYER_COUNT; ++p) {
        const u32 o = PLAYERS + 0x100 * p;
        guest_fill(o, 0, 0x100);
        wr32(o, PLAYER_T);
        wr32(o + 0x40, PLAYER_T);
        wr32(o + 0x44, 1000 + p);
        wr32(o + 28, OBJECT_ID_NONE);
        wr32(o + 92, p);
        id_table_insert(ctx, entry::global_id_table, o, Flavour::shared);
        vec3_put(render_ctx_record(p), Vec3{10.0f * (float)p, 0.0f, 0.0f});
    }
    entry::lod_scan_start.set(1e9f);
    entry::session_tunable_f5.set(1.0f);
    entry::session_tunable_f6.set(2.0f);
    entry::session_tunable_i4.set(0);
    entry::frame_count.set(100);
    guest_fill(RECORD, 0, 0x200);
    wr32(RECORD + 312, 99);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENT_SIZE);
        wr32(e, ENT_T);
        wr32(e + MODEL_AT, MODEL_T);  // the model part's table: its position query
        wr32(e + MODEL_AT + 104, RECORD);
        vec3_put(e + aim_origin, Vec3{500.0f + (float)i, 3.0f, 4.0f});
    }
}

void BM_ViewLodUpdateDue(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    dispatch_route_built_calls(false);
    u32 runs = 0;
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) runs += gcall<entry::view_lod_update_due>(ctx, entity(i));
        bench::consume(runs);
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ViewLodUpdateDue);

// The same decision written natively over host records laid out like the game's: per entity the
// local-control flag, the body test through a function pointer, the model record's last frame,
// its position through a function pointer; a guarded walk of the players' chained hash table (16
// buckets, each node with its removal mark, each player's root found through the offset its table
// keeps); per player a lookup of its controlled entity in a second chained table; the nearest view;
// the far band's schedule; and, as the walk ends, the pass that drops nodes marked while it ran.
struct NativeEntity {
    const float* (*pos)(const NativeEntity&);
    u32 (*body_test)(const NativeEntity&);
    const u32* record;  // the model's record: the frame it was last drawn
    float p[3];
    u32 flags = 0;
    u32 next = 0;
};

struct NativeRoot {
    u32 id;
    u32 flags;
};

struct NativePlayer {
    const std::ptrdiff_t* table;  // the root's distance sits in the word before the first slot
    u32 entity_id;
    u32 view;
    NativeRoot root;
};

struct NativeNode {
    NativeNode* next;
    u32 marked;
    NativePlayer* item;
};

struct NativeTable {
    std::vector<NativeNode*> buckets;
    u32 walks = 0;
    u32 count = 0;
};

const NativeRoot& native_root(const NativePlayer& p) {
    return *reinterpret_cast<const NativeRoot*>(reinterpret_cast<const char*>(&p) + p.table[-1]);
}

// The controlled-entity lookup: no id, no entity; else the id's chain, skipping removed entries.
const u32* native_find(const NativeTable& t, u32 id) {
    if (id == OBJECT_ID_NONE || t.buckets.empty()) return nullptr;
    for (const NativeNode* n = t.buckets[id & (t.buckets.size() - 1)]; n; n = n->next)
        if (!n->marked && native_root(*n->item).id == id) return &n->item->entity_id;
    return nullptr;
}

void native_purge(NativeTable& t) {
    for (NativeNode*& head : t.buckets)
        for (NativeNode** link = &head; *link;) {
            if ((*link)->marked) {
                *link = (*link)->next;
                --t.count;
            } else {
                link = &(*link)->next;
            }
        }
}

void BM_ViewLodUpdateDueNative(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    std::vector<NativeEntity> entities(COUNT);
    static const u32 drawn = 99;
    for (u32 i = 0; i < COUNT; ++i) {
        entities[i].pos = [](const NativeEntity& e) { return e.p; };
        entities[i].body_test = [](const NativeEntity& e) { return benchmark::DoNotOptimize(e.flags), 0u; };
        entities[i].record = &drawn;
        entities[i].p[0] = 500.0f + (float)i, entities[i].p[1] = 3.0f, entities[i].p[2] = 4.0f;
    }
    static const std::ptrdiff_t player_table[2] = {offsetof(NativePlayer, root), 0};
    std::vector<NativePlayer> players(PLAYER_COUNT);
    std::vector<NativeNode> nodes(PLAYER_COUNT);
    NativeTable table, controlled;
    table.buckets.assign(16, nullptr);
    controlled.buckets.assign(8, nullptr);  // no player steers an entity
    for (u32 p = 0; p < PLAYER_COUNT; ++p) {
        players[p] = {player_table + 1, OBJECT_ID_NONE, p, {1000 + p, 0}};
        NativeNode*& head = table.buckets[(1000 + p) & 15];
        nodes[p] = {head, 0, &players[p]};
        head = &nodes[p];
        ++table.count;
    }
    float views[PLAYER_COUNT][3] = {};
    for (u32 p = 0; p < PLAYER_COUNT; ++p) views[p][0] = 10.0f * (float)p;
    const u32 f = 100;
    u32 runs = 0;
    for (auto _ : st) {
        for (NativeEntity& e : entities) {
            if ((e.flags & LOCAL_CONTROL) != 0) {
                ++runs;
                continue;
            }
            const u32 b = (e.body_test(e) & 1u) != 0 ? 8u : 0u;
            const u32 was = e.flags;
            e.flags = (was & ~8u) | b;
            if ((was & 8u) != b || e.record == nullptr) {
                ++runs;
                continue;
            }
            if (*e.record + 1 != f) {
                if (*e.record + 2 == f || f >= e.next) e.next = f, ++runs;
                continue;
            }
            const float* x = e.pos(e);
            float nearest = 1e9f;
            bool special = false;
            ++table.walks;
            u32 guard = 1u << 22;
            for (NativeNode* head : table.buckets) {
                for (NativeNode* n = head; n && !special; n = n->next) {
                    if (guard-- == 0) std::abort();
                    if (n->marked || (native_root(*n->item).flags & oroot::REMOVING) != 0) continue;
                    const NativePlayer& pl = *n->item;
                    if (const u32* c = native_find(controlled, pl.entity_id); c && c[2] == 1) {
                        special = true;
                        break;
                    }
                    if (pl.view >= PLAYER_COUNT) continue;
                    const float* v = views[pl.view];
                    float d = 0.0f;
                    for (u32 k = 0; k < 3; ++k) d += (x[k] - v[k]) * (x[k] - v[k]);
                    if (d < nearest) nearest = d;
                }
                if (special) break;
            }
            if (--table.walks == 0) native_purge(table);
            if (special || nearest < 1.0f) ++runs;
            else if (f >= e.next) e.next = f, ++runs;
        }
        bench::consume(runs);
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ViewLodUpdateDueNative);
}  // namespace

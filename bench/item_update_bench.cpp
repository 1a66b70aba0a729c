// The physics item's frame step for 32 free items against 256 entities of the entity table: each
// item estimates its velocity from its path and walks the whole table for an enemy within its
// proximity radius (16 entities are that near, all of no team, so none sets an item off), then
// runs its rotating part's and its replicated base's steps. The simulation part's position query
// and the body creation slot are small host doubles at code-range addresses; the items have no body. Beside it the same
// work natively on host records of the game's shape: a chained table of 64 buckets under a walk
// counter, the position and the frame hooks called through function pointers.
//   ondrel_bench --benchmark_filter=ItemUpdate
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/rotating_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace pitem;
constexpr u32 ITEMS = 32, ENTITIES = 256, NEAR_ENTITIES = 16;
// Each item owns 0x200 bytes and keeps its position at 0x1C0, inside its own stride. The 32 items
// end at 0x0A004000, well below the entities, which end at 0x0A110000, below the tables.
constexpr u32 ITEM_AT = 0x0A000000u, ITEM_STRIDE = 0x200, ITEM_POS = 0x1C0;
constexpr u32 ENTITY_AT = 0x0A100000u, ENTITY_STRIDE = 0x100;
constexpr u32 E_SIM = 0x40, E_OBJECT = 0x80, E_POS = 0xC0;
constexpr u32 TABLES = 0x0A200000u, VT = TABLES + 0x100, SVT = TABLES + 0x200, GVT = TABLES + 0x300, BVT = TABLES + 0x400,
              EVT = TABLES + 0x500, ESVT = TABLES + 0x600;
constexpr u32 FN = 0x08A32000u;  // 16 bytes apart, in the code range as a real class's methods are
constexpr float RADIUS = 2.0f, DT = 1.0f / 30.0f;

// The caller passes the address of the simulation part, not of the item. Taking off SIM_AT gives
// the start of the item, and v0 returns the guest address of its position, not the vector itself.
void item_position(CpuContext& c, u32) { c.v0() = c.a0() - SIM_AT + ITEM_POS; }
// The same for an entity: a part at 0x0A100040 gives the position at 0x0A1000C0.
void entity_position(CpuContext& c, u32) { c.v0() = c.a0() - E_SIM + E_POS; }
u32 item(u32 i) { return ITEM_AT + ITEM_STRIDE * i; }
u32 entity(u32 i) { return ENTITY_AT + ENTITY_STRIDE * i; }
// A grid of eight columns, 4 units apart: item 9 stands at (4, 0, 4). The spacing is twice the
// proximity radius, so an entity beside one item stays out of reach of the next.
Vec3 item_start(u32 i) { return Vec3{4.0f * (float)(i % 8), 0.0f, 4.0f * (float)(i / 8)}; }
// A near entity is 0.5 from its own item and at least 3.5 from the others. The far ones start at x
// = 116, while the items end at x = 28. Items 0 to 15 thus find one entity each and the other
// items none.
Vec3 entity_start(u32 i) {
    // The first 16 stand next to items; the rest far away.
    return i < NEAR_ENTITIES ? item_start(i) + Vec3{0.5f, 0.0f, 0.0f} : Vec3{100.0f + (float)i, 0.0f, 50.0f};
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    // These three addresses are the ones build() writes into the method tables, so the two lists
    // must agree.
    bench::install_game_table({{FN, item_position}, {FN + 16, entity_position}, {FN + 32, bench::nothing}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    gcall<entry::item_statics_ctor>(ctx);
    id_table_init(ctx, entry::entity_id_table, 6);
    // Clears all six tables, including the words in front of each one where the part offsets go.
    guest_fill(TABLES, 0, 0x800);
    // The words before a method table hold the distance from the object to its parts, and the
    // slots after it hold the methods.
    wr32(VT - 12, SIM_AT);
    wr32(VT - 16, OBJECT_AT);
    wr32(VT - 20, BODY_AT);
    wr32(VT + 0x68, FN + 32);  // body creation: nothing
    wr32(SVT + 0x14, FN);
    // The body part has its own table, and its offsets count from the body part rather than from
    // the item, hence the subtraction. A negative distance simply wraps in the 32-bit word.
    wr32(BVT - 12, SIM_AT - BODY_AT);
    wr32(BVT - 16, OBJECT_AT - BODY_AT);
    entry::item_veer_offset.set(-1.0f);
    entry::item_unit.set(1.0f);
    entry::game_delta.set(DT);
    for (u32 i = 0; i < ITEMS; ++i) {
        const u32 it = item(i);
        // Fields not set below, such as the age and the velocities, start at zero.
        guest_fill(it, 0, ITEM_STRIDE);
        // Every part needs its own table pointer, because calls can reach the item through the
        // address of a part.
        wr32(it, VT);
        wr32(it + SIM_AT, SVT);
        set(it + SIM_AT, simo::partner, OBJECT_ID_NONE);
        wr32(it + OBJECT_AT, GVT);
        set(it + OBJECT_AT, oroot::id, 5000 + i);
        wr32(it + BODY_AT, BVT);
        set(it + BODY_AT, rot::linked, OBJECT_ID_NONE);
        set(it, definition, 0x1111u);
        set(it, kind, 0x2222u);
        set(it, holder, OBJECT_ID_NONE);
        set(it, proximity_radius, RADIUS);
        set(it, owner_team, NO_TEAM);
        set(it, arm_time, 1e9f);
        // The current and previous positions start equal and nothing moves the items, so the
        // estimated velocity stays zero and each iteration does the same work.
        vec3_put(it + ITEM_POS, item_start(i));
        vec3_put(it + PREV_POSITION, item_start(i));
    }
    wr32(EVT - 12, E_SIM);
    wr32(EVT - 16, E_OBJECT);
    // The same slot as in the items' simulation table, but pointing at the entity version, as the
    // position lies at another distance from the part.
    wr32(ESVT + 0x14, FN + 16);
    for (u32 i = 0; i < ENTITIES; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENTITY_STRIDE);
        wr32(e, EVT);
        wr32(e + 4, NO_TEAM);
        wr32(e + E_SIM, ESVT);
        set(e + E_OBJECT, oroot::id, 300 + i);
        vec3_put(e + E_POS, entity_start(i));
        // Entities take ids 300 to 555 and items 5000 to 5031, so none collide. The items
        // themselves are not put in the table.
        id_table_push(ctx, entry::entity_id_table, e, 300 + i);
    }
    dispatch_route_built_calls(false);
}

void BM_ItemUpdate32x256(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    for (auto _ : state) {
        for (u32 i = 0; i < ITEMS; ++i) gcall<entry::item_update>(ctx, item(i));
        benchmark::ClobberMemory();
    }
    // Each walk must close the count it opened; a value other than 0 means that some step left
    // early without doing so.
    if (get(entry::entity_id_table, idtab::walks) != 0) state.SkipWithError("a walk was left open");
    // One item here means a whole step, including its walk over 256 entities.
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_ItemUpdate32x256);

// ---- Natively ------------------------------------------------------------------------------------
struct NativeEntity {
    const float* (*position)(const NativeEntity&);
    u32 team;
    u32 id;
    u32 root_flags;
    Vec3 p;
};
// A link of a bucket's chain. It owns neither pointer: both lead into the vectors of NativeTable.
struct NativeNode {
    NativeNode* next;
    u32 marked;
    NativeEntity* item;
};
struct NativeItem {
    const float* (*position)(const NativeItem&);
    bool (*touch)(NativeItem&, u32 team);
    void (*send_pose)(NativeItem&);
    void (*spin_step)(NativeItem&);
    void (*base_step)(NativeItem&);
    Vec3 p, prev, velocity, prev_velocity;
    float age, radius, arm_time;
    u32 owner_team, countdown_word;
};

// The nodes and buckets point into the table's own vectors, so these must not grow after
// construction, and a copied table would still point into the first one.
struct NativeTable {
    std::vector<NativeEntity> entities;
    std::vector<NativeNode> nodes;
    std::vector<NativeNode*> buckets;
    u32 walks = 0;
    NativeTable() : entities(ENTITIES), nodes(ENTITIES), buckets(64, nullptr) {
        for (u32 i = 0; i < ENTITIES; ++i) {
            entities[i] = {[](const NativeEntity& e) { return &e.p.x; }, NO_TEAM, 300 + i, 0, entity_start(i)};
            // Ids 300 to 555 fill the 64 buckets with four nodes each. 300 & 63 is 44, so entities
            // 0, 64, 128 and 192 share bucket 44; as each goes in at the head, 192 is visited
            // first.
            NativeNode*& head = buckets[(300 + i) & 63];
            nodes[i] = {head, 0, &entities[i]};
            head = &nodes[i];
        }
    }
    // Visits the live entities until the visitor returns true, and returns whether it was stopped.
    // The counter allows nested walks: marked nodes are skipped meanwhile and unlinked only when
    // the outermost walk ends.
    template <typename V>
    bool walk(V visit) {
        ++walks;
        // Bounds the nodes stepped over in one walk, so a chain that loops back on itself aborts
        // instead of hanging.
        u32 guard = 0x400000;
        bool stopped = false;
        for (NativeNode* head : buckets) {
            for (NativeNode* node = head; node && !stopped; node = node->next) {
                if (guard-- == 0) std::abort();
                if (node->marked || (node->item->root_flags & oroot::REMOVING) != 0) continue;
                stopped = visit(*node->item);
            }
            if (stopped) break;
        }
        // This second pass over all the chains runs after each outermost walk, even with nothing
        // marked, and is part of the measured cost.
        if (--walks == 0)
            for (NativeNode*& head : buckets)
                for (NativeNode** link = &head; *link;) {
                    // Working on the link rather than the node lets the head be removed like any
                    // other. After a removal the link stays put, so the node that moved up is
                    // checked too.
                    if ((*link)->marked) *link = (*link)->next;
                    else link = &(*link)->next;
                }
        return stopped;
    }
};

void BM_ItemUpdateNative32x256(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    NativeTable table;
    std::vector<NativeItem> items(ITEMS);
    for (u32 i = 0; i < ITEMS; ++i) {
        // The initialisers follow the field order of NativeItem. The touch test already fails on
        // its first condition, as every entity has NO_TEAM, so no walk stops early.
        items[i] = {[](const NativeItem& it) { return &it.p.x; },
                    [](NativeItem& it, u32 team) { return team != NO_TEAM && team != it.owner_team && it.arm_time < it.age; },
                    [](NativeItem&) {}, [](NativeItem& it) { bench::consume(it.countdown_word); },
                    [](NativeItem&) {}, item_start(i), item_start(i), {}, {}, 0.0f, RADIUS, 1e9f, NO_TEAM, 0};
    }
    // Keeps the step time from being a known constant, so the division and the zero test below are
    // not folded away.
    const float dt = bench::opaque(DT);
    for (auto _ : state) {
        for (NativeItem& it : items) {
            it.age += dt;
            it.prev_velocity = it.velocity;
            const float* at = it.position(it);
            if (dt != 0.0f) it.velocity = (Vec3{at[0], at[1], at[2]} - it.prev) * (1.0f / dt);
            it.send_pose(it);
            const float* q = it.position(it);
            const Vec3 p{q[0], q[1], q[2]};
            const float r2 = it.radius * it.radius;
            const bool hit = table.walk([&](const NativeEntity& e) {
                const float* ep = e.position(e);
                const Vec3 d = p - Vec3{ep[0], ep[1], ep[2]};
                // Compares squared distances and so needs no square root: a near entity gives 0.25
                // against 4. Written as a negated less-than, it also rejects a NaN distance.
                if (!(dot3(d, d) < r2)) return false;
                return it.touch(it, e.team);
            });
            // An item that was set off skips the rest of its step, so its previous position stays
            // as it was.
            if (hit) continue;
            const float* now = it.position(it);
            // Stored only after the velocity was taken from the old value; storing it earlier
            // would make every velocity zero.
            it.prev = Vec3{now[0], now[1], now[2]};
            it.spin_step(it);
            it.base_step(it);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_ItemUpdateNative32x256);
}  // namespace

// The local player controller's two proximity checks when their intervals run out, with 16
// players in table O: the enemy check walks the whole table (the mode's limit is never reached)
// and so does the friend check (no friend near). Both end in a report that finds no session,
// so no message goes out. The entities' methods are small host doubles.
//   ondrel_bench --benchmark_filter=ControllerProximity
#include <benchmark/benchmark.h>
#include <initializer_list>
#include <utility>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 PLAYERS = 16;
constexpr u32 ENTITIES = 0x0A000000u, STRIDE = 0x400;  // the controlled entity first
constexpr u32 VT = 0x0A100020u, VBT = 0x0A100200u;     // their class table and their base's
constexpr u32 FN = 0x0A200000u;                        // the doubles
constexpr u32 C = 0x0A300000u, MEMBER = 0x0A301000u, FRIEND_OBJ = 0x0A302000u, FRIEND_ID = 7500;
constexpr u32 TABLES = 0x0A400000u;  // the tables' buckets and nodes
constexpr u32 VBASE_AT = 0x100, POS_AT = 0x200;

void answer_one(CpuContext& c, u32) { c.v0() = 1; }
void team_of(CpuContext& c, u32) { c.v0() = c.a0() == ENTITIES ? 0u : 1u; }
void position_of(CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; }
u32 entity(u32 i) { return ENTITIES + STRIDE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_one},
                               {FN + 16, team_of},
                               {FN + 32, position_of}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// An id table as the game's adds leave it, with `objects` keyed by their ids (built here: the
// benchmark has no guest heap). Buckets and nodes lie at `store`.
void table_put(u32 table, u32 store, std::initializer_list<u32> objects, Flavour f = Flavour::id_vbase) {
    constexpr u32 BUCKETS = 16;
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

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0x400);
    wr32(VT - 16, VBASE_AT);
    wr32(VT - 12, VBASE_AT);
    wr32(VT + 88, FN + 16);
    wr32(VT + 316, FN + 32);
    wr32(VBT + 56, FN);
    for (u32 i = 0; i < PLAYERS; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, STRIDE);
        wr32(e, VT);
        wr32(e + VBASE_AT, VBT);
        set(e + VBASE_AT, oroot::id, 100 + i);
        set(e + VBASE_AT, oroot::flags, 0x8005u);
        wrf(e + VBASE_AT + 84, 1.0f);
        wrf(e + POS_AT, 2.0f * (float)i);
        wrf(e + POS_AT + 8, (float)((i * 7) % 5));
    }
    std::initializer_list<u32> players = {entity(0), entity(1), entity(2),  entity(3),  entity(4),  entity(5),  entity(6),  entity(7),
                                          entity(8), entity(9), entity(10), entity(11), entity(12), entity(13), entity(14), entity(15)};
    table_put(entry::render_object_table, TABLES, players);
    table_put(entry::flyer_table, TABLES + 0x400, {});
    guest_fill(MEMBER, 0, 0x200);
    wr32(MEMBER, VT);
    set(MEMBER + VBASE_AT, oroot::id, 100u);
    table_put(entry::member_table, TABLES + 0x800, {MEMBER});
    guest_fill(FRIEND_OBJ, 0, 0x100);
    wr32(FRIEND_OBJ + 104, 1017);
    // The friend object is the list the member's link names, in the groups' table.
    wr32(FRIEND_OBJ + 4, FRIEND_ID);
    table_put(entry::type800b_objects_by_id, TABLES + 0xC00, {FRIEND_OBJ}, Flavour::game);
    wr32(MEMBER + 300, FRIEND_ID);
    wr8(MEMBER + 304, 1);
    guest_fill(C, 0, lpc::size);
    set(C, lpc::id, 77u);
    set(C, lpc::entity, 100u);
    entry::near_limit_sq.set(1.0e6f);
    entry::enemy_check_base.set(1.0f);
    entry::enemy_check_spread.set(0.5f);
    entry::friend_check_base.set(1.0f);
    entry::friend_check_spread.set(0.5f);
    entry::game_delta.set(0.016f);
    entry::game_type.set(0);
    entry::mode_flags.set(2);
    // The enemy check needs as many as there are players, so it never stops early: the spawn
    // tunable it reads for this mode, put where the image holds it.
    image_table_put(entry::spawn_tunables + 4 * 30, {PLAYERS});
}

void BM_ControllerProximity(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    float left = 0.0f;
    for (auto _ : state) {
        set(C, lpc::enemy_check, 0.0f);
        set(C, lpc::friend_check, 0.0f);
        gcall<entry::controller_enemy_proximity_step>(ctx, C);
        gcall<entry::controller_friend_proximity_step>(ctx, C);
        left = get(C, lpc::enemy_check) + get(C, lpc::friend_check);
        benchmark::DoNotOptimize(std::as_const(left));
    }
    if (!(left > 0.0f)) state.SkipWithError("the checks did not run");
    if (get(entry::render_object_table, idtab::walks) != 0) state.SkipWithError("a walk was left open");
    state.SetItemsProcessed(state.iterations() * 2 * PLAYERS);
}
BENCHMARK(BM_ControllerProximity);
}  // namespace

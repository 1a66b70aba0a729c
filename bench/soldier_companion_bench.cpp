// The soldier companion's table walks and per-call work: spreading an effect over 64 companions
// in the companion table, the nearest-entity search over 64 controllers and their entities, one
// turn towards a direction, and the soldier's aim point steered elsewhere and on this machine
// (one ray into an empty world). The two walks run against native loops of the same shape
// (bucket chains, the position asked through a function pointer, the id through the offset the
// class table keeps).
//   ondrel_bench --benchmark_filter='SoldierCompanion|SoldierAim'
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace sc = soldier_companion;
constexpr u32 DATA = 0x0A000000u;
constexpr u32 VT = DATA, SIM_VT = DATA + 0x100, XVT = DATA + 0x200, YVT = DATA + 0x300, SVT = DATA + 0x400;
constexpr u32 LOOK = DATA + 0x800, VIEW = DATA + 0x900, OUT = DATA + 0xA00, DIR = DATA + 0xA40;
// The blocks are spaced for COUNT = 64: the companions take 64 * 0x400 = 0x10000 bytes and end at
// DATA + 0x20000. More than 128 of them would run into XS at DATA + 0x30000.
constexpr u32 CS = DATA + 0x10000, CSTRIDE = 0x400, POS_AT = 0x300, ORIENT_AT = 0x320;
constexpr u32 XS = DATA + 0x30000, YS = DATA + 0x40000, OSTRIDE = 0x100;
constexpr u32 SOL = DATA + 0x50000;
constexpr u32 FN = 0x08A2B000u;  // code addresses of the doubles
constexpr u32 F_POS = FN, F_ORIENT = FN + 4, F_TAKE = FN + 8, F_YPOS = FN + 12, F_LOOK = FN + 16, F_SPOS = FN + 20;
constexpr u32 COUNT = 64;

u32 comp(u32 i) { return CS + CSTRIDE * i; }
// Rounds an address anywhere inside a companion's block down to the block's start, so pos and
// orient answer the same for the companion and for a part inside it. CS + 0xC50 gives 0xC50 /
// 0x400 = 3, hence comp(3).
u32 base_of(u32 a) { return CS + (a - CS) / CSTRIDE * CSTRIDE; }
void pos(CpuContext& c, u32) { c.v0() = base_of(c.a0()) + POS_AT; }
void orient(CpuContext& c, u32) { c.v0() = base_of(c.a0()) + ORIENT_AT; }
void take(CpuContext& c, u32) {}
void ypos(CpuContext& c, u32) { c.v0() = c.a0() + 0x80; }
void look(CpuContext& c, u32) { c.v0() = LOOK; }
// This address lies in the block that ready fills with zeros, so the soldier's position reads as
// the origin.
void spos(CpuContext& c, u32) { c.v0() = SOL + 0x700; }

void identity(u32 m) {
    // Nine floats in a row; k = 0, 4 and 8 are the diagonal of the 3x3 matrix.
    for (u32 k = 0; k < 9; ++k) wrf(m + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{F_POS, pos}, {F_ORIENT, orient}, {F_TAKE, take}, {F_YPOS, ypos}, {F_LOOK, look},
                               {F_SPOS, spos}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The tables have to be set up before the loop below inserts companions, controllers and
    // entities into them.
    gcall<entry::soldier_companion_statics_ctor>(ctx);   // the companion table
    gcall<entry::controller_file_statics_ctor>(ctx);     // the controllers' table
    id_table_init(ctx, entry::entity_id_table, 5);
    entry::game_delta.set(1.0f / 60.0f);
    entry::companion_turn_snap_cos.set(0.9999f);
    entry::companion_turn_slerp_limit.set(0.9995f);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    entry::soldier_nearest_start.set(1.0e30f);
    // The part offsets go in the two words below the class table's address. VT is DATA itself, so
    // they land at DATA - 16 and DATA - 12, outside the block.
    wr32(VT - 16, sc::OBJECT_AT);
    wr32(VT - 12, sc::SIM_AT);
    wr32(VT + 44, F_TAKE);
    wr32(SIM_VT + 20, F_POS);
    wr32(SIM_VT + 24, F_ORIENT);
    wr32(YVT + 20, F_YPOS);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 c = comp(i);
        // Each benchmark run calls ready again on the same addresses, so the block is cleared
        // first and no effect marks or turned orientation carry over from an earlier run.
        guest_fill(c, 0, CSTRIDE);
        wr32(c, VT);
        wr32(c + sc::SIM_AT, SIM_VT);
        set(c + sc::OBJECT_AT, oroot::id, 2000 + i);
        set(c, sc::team, (i32)(i & 1));
        set(c + sc::SIM_AT, simo::health, 50.0f);
        wrf(c + POS_AT, (float)i), wrf(c + POS_AT + 8, (float)(i % 5));
        identity(c + ORIENT_AT);
        gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, c);
        // A controller standing for entity 3000 + i at (i, 0, -i).
        const u32 x = XS + OSTRIDE * i, y = YS + OSTRIDE * i;
        guest_fill(x, 0, OSTRIDE);
        guest_fill(y, 0, OSTRIDE);
        wr32(x, XVT);
        wr32(x + 4, 5000 + i);
        // This word is the link between the two tables: it equals the id at y + 4, while the
        // controller's own id is 5000 + i. The ranges from 2000, 3000 and 5000 stay apart for 64
        // entries.
        wr32(x + 28, 3000 + i);
        id_table_insert(ctx, entry::global_id_table, x, Flavour::shared);
        wr32(y, YVT);
        wr32(y + 4, 3000 + i);
        wrf(y + 0x80, (float)i), wrf(y + 0x88, -(float)i);
        id_table_insert(ctx, entry::entity_id_table, y, Flavour::id_vbase);
    }
    // Byte 8 is the third float, the reach of effect 2, which is the effect the spread benchmark
    // passes. Companion 0 alone gets a reach, since the fill left the others at zero.
    wrf(comp(0) + sc::effect_reach + 8, 20.0f);
    // The soldier for the aim point, facing +z, the view behind it.
    guest_fill(SOL, 0, 0x800);
    wr32(SOL, SVT);
    wr32(SVT + 104, F_LOOK);
    wr32(SVT + 316, F_SPOS);
    identity(LOOK);
    // The fill also supplies the zeros of the view: it stands at (0, 2, -3), two up and three
    // behind the soldier at the origin.
    guest_fill(VIEW, 0, 64);
    wrf(VIEW + 4, 2.0f), wrf(VIEW + 8, -3.0f), wrf(VIEW + 44, 1.0f);
    entry::view_current.set(VIEW);
    entry::soldier_aim_reach.set(2.0f);
    entry::soldier_aim_ray_length.set(50.0f);
    entry::soldier_aim_view_cone.set(0.5f);
    // The routing is on for the set-up only, so the timed loops run with it off. The early return
    // above comes before it is switched on.
    dispatch_route_built_calls(false);
    return true;
}

// Expands to plain statements, not a block of its own, because guest_scope and ctx must live until
// the benchmark function ends. It needs a void function whose parameter is called state.
#define GUEST_BENCH_PRELUDE                   \
    const bench::GuestScope guest_scope;      \
    CpuContext ctx;                           \
    if (!ready(ctx)) {                        \
        state.SkipWithError("guest memory");  \
        return;                               \
    }

void BM_SoldierCompanionSpreadEffect(benchmark::State& state) {
    GUEST_BENCH_PRELUDE
    for (auto _ : state) gcall<entry::soldier_companion_spread_effect>(ctx, comp(0), 2u);
    // Counts table entries, not calls, so the rate compares directly with the native loop's, which
    // uses the same factor.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierCompanionSpreadEffect);

void BM_SoldierCompanionFindNearest(benchmark::State& state) {
    GUEST_BENCH_PRELUDE
    u32 sum = 0;
    for (auto _ : state) {
        gcall<entry::soldier_companion_find_nearest>(ctx, comp(7));
        // Reading the stored id back each time and consuming the sum makes the search's result
        // part of the measured work. The sum may wrap, which is harmless for an unsigned value.
        sum += get(comp(7), sc::nearest_id);
        bench::consume(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierCompanionFindNearest);

void BM_SoldierCompanionTurnTowards(benchmark::State& state) {
    GUEST_BENCH_PRELUDE
    wrf(DIR, 1.0f), wrf(DIR + 4, 0.0f), wrf(DIR + 8, 1.0f);
    // The direction (1, 0, 1) lies 45 degrees off +z, a cosine of about 0.707 against the 0.9999
    // set as the snap value. The companion is not reset between iterations, so what a call writes
    // to it is the next call's start.
    for (auto _ : state) gcall<entry::soldier_companion_turn_towards>(ctx, comp(3), u32{DIR}, 2.0f);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SoldierCompanionTurnTowards);

// Argument 0 clears the control flags and 1 sets LOCAL_CONTROL. The flag must be written after
// ready, which zeroes the whole soldier.
void BM_SoldierAimPoint(benchmark::State& state) {
    GUEST_BENCH_PRELUDE
    const bool local = state.range(0) != 0;
    set(SOL, controllable::control_flags, local ? controllable::LOCAL_CONTROL : 0u);
    for (auto _ : state) gcall<entry::soldier_aim_point>(ctx, u32{SOL}, u32{OUT}, 0u);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SoldierAimPoint)->Arg(0)->Arg(1);

// The native yardstick for both walks: bucket chains of nodes, skip marks, the position through a
// function pointer, a second table's lookup for the nearest search.
struct NativeWalk {
    struct Obj {
        const float* (*position)(const Obj*);
        float pos[3];
        int team, id, key;
        float health, reach[4], elapsed[4];
        unsigned mask, source;
    };
    struct Node {
        Obj* obj;
        Node* next;
        bool deleted;
    };
    static const float* position_of(const Obj* o) { return o->pos; }
    // The nodes and buckets hold raw pointers into these vectors, so they must not be resized once
    // built, and a copied NativeWalk would still point into the source's objects.
    std::vector<Obj> objs = std::vector<Obj>(COUNT);
    std::vector<Node> nodes = std::vector<Node>(COUNT);
    std::vector<Node*> buckets = std::vector<Node*>(32, nullptr);
    NativeWalk() {
        for (u32 i = 0; i < COUNT; ++i) {
            objs[i] = Obj{position_of, {(float)i, 0, (float)(i % 5)}, (int)(i & 1), (int)(2000 + i), (int)(3000 + i),
                          50.0f, {0, 0, 20.0f, 0}, {}, 0, 999};
            // Each node is put at the head of its chain. With 64 nodes in 32 buckets every chain
            // holds two: bucket 5 has node 37, then node 5.
            nodes[i] = Node{&objs[i], buckets[i & 31], false};
            buckets[i & 31] = &nodes[i];
        }
    }
    Obj* find(int key) {
        // Must pick the same bucket as the constructor: key 3037 gives 37 & 31 = 5, where object
        // 37 was put.
        for (Node* n = buckets[(u32)(key - 3000) & 31]; n != nullptr; n = n->next)
            if (!n->deleted && n->obj->key == key) return n->obj;
        return nullptr;
    }
};

void BM_SoldierCompanionSpreadEffectNative(benchmark::State& state) {
    NativeWalk w;
    NativeWalk::Obj& self = w.objs[0];
    for (auto _ : state) {
        const float* here = self.position(&self);
        for (u32 b = 0; b < 32; ++b)
            for (NativeWalk::Node* n = w.buckets[b]; n != nullptr; n = n->next) {
                if (n->deleted) continue;
                NativeWalk::Obj* m = n->obj;
                // The object itself is not left out: it passes both tests and lies at distance 0,
                // so it gets the effect too. The negated comparison also drops a health that is
                // not a number.
                if (!(m->health > 0.0f) || m->team != self.team) continue;
                const float* there = m->position(m);
                const float dx = there[0] - here[0], dy = there[1] - here[1], dz = there[2] - here[2];
                // The reach is exclusive. Of team 0, objects 0, 2 and so on up to 18 are marked,
                // ten in all: 18 lies at sqrt(324 + 9), about 18.2, while 20 lies at exactly 20
                // and is left out.
                if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < self.reach[2])) continue;
                // Bit 2 stands for effect 2, matching reach[2] and elapsed[2]. The mask is
                // assigned, not added to, so each pass repeats the same writes.
                m->mask = 4;
                m->elapsed[2] = 0.0f;
                m->source = (unsigned)self.id;
            }
        // Tells the compiler that memory may be read here, so that it does not fold one pass's
        // stores into the next.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierCompanionSpreadEffectNative);

void BM_SoldierCompanionFindNearestNative(benchmark::State& state) {
    NativeWalk w;
    // The same place as comp(7) in the guest run: x = 7 and z = 7 % 5 = 2.
    const float here[3] = {7.0f, 0.0f, 2.0f};
    u32 sum = 0;
    for (auto _ : state) {
        float best = 1.0e30f;
        int kept = 999;
        for (u32 b = 0; b < 32; ++b)
            for (NativeWalk::Node* n = w.buckets[b]; n != nullptr; n = n->next) {
                if (n->deleted) continue;
                NativeWalk::Obj* y = w.find(n->obj->key);
                if (y == nullptr) continue;
                const float* there = y->position(y);
                const float dx = there[0] - here[0], dy = there[1] - here[1], dz = there[2] - here[2];
                const float q = dx * dx + dy * dy + dz * dz;
                // Squared distances order the same way as distances, so no root is needed, and on
                // a tie the first one found stays. Object 7 sits exactly here with q = 0, so kept
                // ends as 2007; 999 would remain if nothing were found.
                if (q < best) best = q, kept = y->id;
            }
        sum += (u32)kept;
        bench::consume(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierCompanionFindNearestNative);
}  // namespace

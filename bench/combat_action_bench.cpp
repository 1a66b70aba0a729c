// 32 soldiers striking, one frame each per iteration: every soldier's targeted strike runs its
// frame step (the impact latch over a model walk of one active track, the swing check, the hit
// once the impact was seen, the component base's step); every eighth frame each one starts a
// new strike's choice: the target selection over the soldier table (both teams, 16 each) and
// the clip choice by bearing. The soldiers' methods and the strike's image-table methods are
// small host doubles at code addresses; the hit's own target choice finds nothing (no score clears
// its floor and the level holds no other objects), so no hit is dealt. The second benchmark
// is the same frame written natively: host records, the same walks, calls through pointers.
//   ondrel_bench --benchmark_filter=CombatAction
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/replicated/base/world_object.h"

namespace {
namespace ca = combat_action;
constexpr u32 DATA = 0x09200000u;
// The gaps between the tables bound the fills in ready(): STBL has 0x400 bytes for a 0x300-byte
// fill, and CTBL has 0x200 for a 0x100-byte one. Widening a fill past its gap would overwrite the
// next table.
constexpr u32 STBL = DATA, RTBL = DATA + 0x400, MTBL = DATA + 0x800, CTBL = DATA + 0xC00, TTBL = DATA + 0xE00;
// The 32 soldier records take 32 * 0x800 = 0x10000 bytes from SOLS on. The doubles divide by
// STRIDE to get back to a soldier, so the records must stay contiguous and equally spaced.
constexpr u32 ANIMS = DATA + 0x1000, SOLS = DATA + 0x4000, STRIDE = 0x800;
constexpr u32 FN = 0x08A32000u;  // code addresses of the doubles
constexpr u32 F_ZERO = FN, F_ONE = FN + 4, F_POS = FN + 8, F_AIM = FN + 12, F_LOOK = FN + 16, F_TEAM = FN + 20,
              F_TABLE = FN + 24, F_TPOS = FN + 28, F_EVENTS = FN + 32;
constexpr u32 COUNT = 32, START_EVERY = 8;
// Where each soldier keeps the records of the bench (inside its own 0x800 bytes, past the class's).
constexpr u32 HOLDER_AT = 0x460, STRIKE_AT = 0x520, INST_AT = 0x620, ROOT_AT = 0x6C0, NODE_AT = 0x6F0,
              TRACK_AT = 0x700, BODY_AT = 0x730;

// The event bits that the single track of each soldier reports. The frame loop sets them once per
// frame, before the strikes run.
u32 g_events = 0;
u32 soldier_at(u32 i) { return SOLS + STRIDE * i; }
// Rounds an address inside a soldier's record down to the record's start, since the division drops
// the remainder: SOLS + 0x1830 gives index 3 and so SOLS + 0x1800. The address must not lie below
// SOLS.
u32 base_of(u32 a0) { return SOLS + ((a0 - SOLS) / STRIDE) * STRIDE; }

// Clears both the integer and the float result register, so one double can fill slots of either
// return type.
void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }
void pos(CpuContext& c, u32) { c.v0() = c.a0() + controllable::vector316; }
void aim(CpuContext& c, u32) { c.v0() = c.a0() + soldier::aim_matrix; }
void look(CpuContext& c, u32) { c.v0() = c.a0() + soldier::heading; }
// The parity of the soldier's index is its team, so neighbours in the table are opponents and 32
// soldiers split 16 to 16.
void team(CpuContext& c, u32) { c.v0() = ((c.a0() - SOLS) / STRIDE) & 1u; }
void table(CpuContext& c, u32) { c.v0() = ANIMS; }
// Sits in the model part's table, so it goes through base_of to reach the soldier's position from
// an address inside the record.
void target_pos(CpuContext& c, u32) { c.v0() = base_of(c.a0()) + controllable::vector316; }
void events(CpuContext& c, u32) { c.v0() = g_events; }

// Writes a 3x3 identity of nine packed floats; k % 4 == 0 picks elements 0, 4 and 8, the diagonal.
void identity(u32 m) {
    for (u32 k = 0; k < 9; ++k) wrf(m + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
}

// Builds the guest world for the benchmark: doubles and heap first, then the method tables and
// constants, then the soldiers that point at them. Returns false only when guest memory can't be
// had, before anything is written.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{F_ZERO, zero}, {F_ONE, one}, {F_POS, pos}, {F_AIM, aim}, {F_LOOK, look},
                               {F_TEAM, team}, {F_TABLE, table}, {F_TPOS, target_pos}, {F_EVENTS, events}});
    bench::use_real_heap();
    // Switched on for the calls made during setup and off again at the end, so the timed frames
    // run with it off.
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // Has to come before the soldier_table_insert calls below, which file into the table it
    // constructs.
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table
    // Starts 0x20 below STBL because words under the table's address are used too, and ends at
    // DATA + 0xFE0, just short of the animation table at DATA + 0x1000.
    guest_fill(STBL - 0x20, 0, 0x1000);
    // The words below the soldier's table hold the offsets of its replicated and model parts. They
    // must agree with where the loop below stores RTBL and MTBL.
    wr32(STBL - 16, soldier::REPLICATED_AT);
    wr32(STBL - 12, soldier::MODEL_AT);
    // The default fills come first and the particular slots after them; in the other order the
    // fills would wipe out the particular doubles.
    for (u32 s = 0; s < 0x300; s += 4) wr32(STBL + s, F_ZERO);
    for (u32 s = 0; s < 0x100; s += 4) wr32(RTBL + s, F_ONE), wr32(MTBL + s, F_ZERO), wr32(CTBL + s, F_ZERO);
    wr32(STBL + 316, F_POS);
    wr32(STBL + 312, F_AIM);
    wr32(STBL + 104, F_LOOK);
    wr32(STBL + 88, F_TEAM);
    wr32(STBL + soldier::vslot::anim_table.bytes, F_TABLE);
    wr32(MTBL + 28, F_TPOS);
    wr32(CTBL + acomp::vslot::follows_animation.bytes, F_ONE);
    wr32(CTBL + 92, F_ONE);  // the running strike accepts any height difference
    wr32(TTBL + 0x10, F_EVENTS);
    // One animation row whose columns 46 to 75 each hold a clip.
    wr32(ANIMS + 4, ANIMS + 0x100);
    set(ANIMS, soldier::anim_table::row_count, 1u);
    set(ANIMS, soldier::anim_table::entry_count, 80u);
    set(ANIMS, soldier::anim_table::in_use, 1u);
    // A cell holds the address of a word, not the clip itself. Column 47 is the cell at ANIMS +
    // 0x1BC, which points to ANIMS + 0x4BC, where 2047 is stored.
    for (u32 col = 0; col < 80; ++col) wr32(ANIMS + 0x100 + 4 * col, ANIMS + 0x400 + 4 * col), wr32(ANIMS + 0x400 + 4 * col, 2000 + col);
    // The constants agree with the literals of the native version: it keeps a target above 1.5,
    // squares the range of 100 to 10000 and splits the bearings at 0.7 and -0.7.
    entry::soldier_keep_score.set(1.5f);
    entry::soldier_score_unit.set(1.0f);
    entry::soldier_height_limit.set(10.0f);
    entry::soldier_aim_forward.set(1.0f);
    entry::soldier_default_range.set(100.0f);
    entry::strike_unit.set(1.0f);
    entry::strike_back.set(-1.0f);
    entry::strike_front_limit.set(0.7f);
    entry::strike_rear_limit.set(-0.7f);
    entry::game_delta.set(1.0f / 60.0f);
    entry::strike_score_floor.set(1.0e9f);
    wr32(entry::strike_attachment_keys, 0);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 s = soldier_at(i);
        // The later writes rely on this clearing: fields not set below, such as the remaining
        // words of the track's tree node, stay zero.
        guest_fill(s, 0, STRIDE);
        wr32(s, STBL);
        wr32(s + soldier::REPLICATED_AT, RTBL);
        wr32(s + soldier::MODEL_AT, MTBL);
        set(s + soldier::REPLICATED_AT, oroot::id, 100 + i);
        set(s, soldier::health, 100.0f);
        set(s, wobj::body, s + BODY_AT);
        wr32(s + BODY_AT + 16, 1);
        // Spreads the soldiers round a circle of radius 20, 0.7 radians apart, at height 0.
        // Soldier 1 stands near (15.3, 0, 12.9). No two are more than 40 apart, well within the
        // range of 100.
        vec3_put(s + controllable::vector316, Vec3{std::cos(0.7f * (float)i) * 20.0f, 0.0f, std::sin(0.7f * (float)i) * 20.0f});
        identity(s + soldier::aim_matrix);
        identity(s + soldier::heading);
        const u32 holder = s + HOLDER_AT, c = s + STRIKE_AT;
        guest_fill(holder, 0, compholder::size);
        set(holder, compholder::owner, s);
        set(s, controllable::components, holder);
        // The holder is cleared and tied to its soldier before this call, because the init
        // receives the holder and not the soldier.
        gcall<entry::targeted_strike_init>(ctx, c, holder, ca::STRIKE_COMPONENT);
        // Must follow the init, so that CTBL is the table the strike holds when the frames run.
        wr32(c, CTBL);  // the strike's table is the image's: its methods answer from the bench
        set(holder, compholder::current, c);
        // Links the chain the impact check walks: model component, instance, track tree, one node,
        // one track. The track's table is TTBL, whose slot 0x10 answers with g_events.
        const u32 inst = s + INST_AT;
        set(inst, minst::root_layer, s + ROOT_AT);
        set(s + ROOT_AT, aitem::flags, aitem::FLAG_ACTIVE);
        set(inst + minst::tracks, ktree::root, s + NODE_AT);
        wr32(s + NODE_AT + 4, s + TRACK_AT);
        set(s + TRACK_AT, aitem::vtable, TTBL);
        set(s + TRACK_AT, aitem::flags, aitem::FLAG_ACTIVE);
        set(s + soldier::model_component, mcomp::instance, inst);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_CombatActionStrikeFrames(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    u32 frame = 0, targets = 0;
    for (auto _ : state) {
        const bool start = frame % START_EVERY == 0;
        // Within each eight-frame cycle the choice falls on frame 0 and the impact event on frame
        // 3, so a strike has its target well before the impact is reported.
        g_events = frame % START_EVERY == 3 ? ca::IMPACT_EVENT : 0u;
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 s = soldier_at(i), c = s + STRIKE_AT;
            if (start) {
                set(c, ca::hit_done, u8{0});
                // The selection result is stored as the strike's target before the clip choice
                // runs, since that choice goes by the bearing to the target.
                const u32 t = gcall<entry::soldier_select_target>(ctx, s, 0u);
                set(c, ca::target, t);
                targets += t != 0 ? 1u : 0u;
                gcall<entry::targeted_strike_pick_directional>(ctx, c);
            }
            gcall<entry::targeted_strike_update>(ctx, c);
        }
        ++frame;
        bench::consume(targets);
    }
    // Frame 0 is a starting frame, so a count of zero means the selection failed; the run then
    // reports an error instead of a time for work that wasn't done.
    if (targets == 0) state.SkipWithError("no soldier found a target");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_CombatActionStrikeFrames);

// The yardstick: the same soldiers and strikes as host records, the same walks, each method a
// call through a pointer.
struct NSoldier;
struct NMethods {
    const float* (*position)(const NSoldier&);
    u32 (*team)(const NSoldier&);
    u32 (*events)(const NSoldier&);
};
// seen is set by an event and used up on the following frame; hit keeps a strike from landing
// twice until the next start clears it. slot and key keep their old values when no target is
// found.
struct NStrike {
    float elapsed = 0.0f;
    u8 seen = 0, fired = 0, hit = 0;
    const NSoldier* target = nullptr;
    u32 slot = 0, key = 0;
};
// Elements 2 and 8 of aim serve as the x and z of the forward direction. The lowest bit of id is
// the team.
struct NSoldier {
    const NMethods* m;
    float p[3];
    float aim[9];
    u32 id;
    bool removing = false;
    NStrike strike;
};
u32 g_native_events = 0;
const float* n_pos(const NSoldier& s) { return s.p; }
u32 n_team(const NSoldier& s) { return s.id & 1u; }
u32 n_events(const NSoldier&) { return g_native_events; }

void BM_CombatActionStrikeFramesNative(benchmark::State& state) {
    static const NMethods methods{n_pos, n_team, n_events};
    // Sized once and never grown: the buckets and the strikes' targets hold plain pointers into
    // this vector, which a reallocation would leave dangling.
    std::vector<NSoldier> soldiers(COUNT);
    std::vector<std::vector<NSoldier*>> buckets(32);
    for (u32 i = 0; i < COUNT; ++i) {
        NSoldier& s = soldiers[i];
        s.m = &methods;
        s.p[0] = std::cos(0.7f * (float)i) * 20.0f, s.p[1] = 0.0f, s.p[2] = std::sin(0.7f * (float)i) * 20.0f;
        for (u32 k = 0; k < 9; ++k) s.aim[k] = k % 4 == 0 ? 1.0f : 0.0f;
        s.id = i;
        // With ids 0 to 31 and 32 buckets, each bucket gets exactly one soldier.
        buckets[i & 31].push_back(&s);
    }
    u32 clips[80];
    for (u32 k = 0; k < 80; ++k) clips[k] = 2000 + k;
    u32 frame = 0, targets = 0, rng = 12345;
    for (auto _ : state) {
        const bool start = frame % START_EVERY == 0;
        g_native_events = frame % START_EVERY == 3 ? 0x20u : 0u;
        for (NSoldier& s : soldiers) {
            NStrike& k = s.strike;
            if (start) {
                k.hit = 0;
                const float* ps = s.m->position(s);
                const NSoldier* best = nullptr;
                float best_score = 0.0f;
                for (auto& b : buckets)
                    for (NSoldier* o : b) {
                        // The team test also drops the soldier itself, so no separate check for
                        // self is needed.
                        if (o->removing || o->m->team(*o) == s.m->team(s)) continue;
                        const float* pt = o->m->position(*o);
                        const float dx = pt[0] - ps[0], dz = pt[2] - ps[2], d2 = dx * dx + dz * dz;
                        // Falls from 1 at distance 0 to 0 at distance 100 and is negative beyond,
                        // which rejects the candidate. At distance 20 it is (10000 - 400) / 10000
                        // = 0.96.
                        const float t = (10000.0f - d2) / 10000.0f;
                        if (t < 0.0f) continue;
                        const float e = std::sqrt(d2);
                        // Adds the cosine of the bearing, the nearness and two units. An opponent
                        // 20 away scores 3.96 straight ahead and 1.96 straight behind. At zero
                        // distance the cosine counts as 0, which avoids a division by zero.
                        const float v = (e != 0.0f ? (dx * s.aim[2] + dz * s.aim[8]) / e : 0.0f) + 1.0f + t + 1.0f;
                        // The strict comparison means the first of several equal scores wins, in
                        // bucket order.
                        if (v > best_score) best = o, best_score = v;
                    }
                k.target = best_score > 1.5f ? best : nullptr;
                targets += k.target != nullptr ? 1u : 0u;
                if (k.target) {
                    const float* pt = k.target->m->position(*k.target);
                    float dx = pt[0] - ps[0], dz = pt[2] - ps[2];
                    const float l = std::sqrt(dx * dx + dz * dz);
                    // A target on the same spot leaves the direction at zero, so the cosine is 0
                    // and a side clip is chosen.
                    if (l != 0.0f) dx /= l, dz /= l;
                    const float cos_a = s.aim[2] * dx + s.aim[8] * dz;
                    rng = rng * 1103515245u + 12345u;
                    // Front gives slots 47 to 50, rear gives 60 and the sides 58 or 59. A cosine
                    // of 0.9 with a draw of 2 gives slot 49 and clip 2049. The draws use the upper
                    // bits because the low bits of such a generator repeat quickly.
                    k.slot = cos_a >= 0.7f ? 47 + (rng >> 16) % 4 : cos_a <= -0.7f ? 60 : 58 + ((rng >> 17) & 1u);
                    k.key = clips[k.slot];
                }
            }
            // The order of these steps matters: the hit and fired tests read seen before this
            // frame's event can set it. An event on frame 3 therefore lands its hit on frame 4;
            // latching it first would move the hit a frame earlier.
            if (k.seen && !k.hit) k.hit = 1;
            k.elapsed += 1.0f / 60.0f;
            if (k.seen) k.fired = 1, k.seen = 0;
            if ((s.m->events(s) & 0x20u) != 0) k.seen = 1;
            benchmark::DoNotOptimize(s.m->events(s) & 0x80u);
        }
        benchmark::ClobberMemory();
        bench::consume(targets);
        ++frame;
    }
    // Counts soldier frames just as the guest benchmark does, so the two item rates compare
    // directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_CombatActionStrikeFramesNative);
}  // namespace

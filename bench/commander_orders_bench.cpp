// The commander's member searches and the path evaluation as the game runs them: the best idle
// member over the category indexes 0..6 with 40 filed members in each table (index 6 has none),
// the attack command sending idle members at an enemy until none is left (every member made
// idle again before each run), and the closest point of a 64-point path.
//   ondrel_bench --benchmark_filter='Commander|Record28'
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/commander.h"
#include "game/sides/entries.h"
#include "game/sides/path_set.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 AREA = 0x08EC0000u;
constexpr u32 PER_TABLE = 40, TABLES = 6;
constexpr u32 STRIDE = 0x200;
// The 241 records end at AREA + 0x1E200, below the tables at AREA + 0x20000. More members per
// table would need that gap checked again.
constexpr u32 UNITS = AREA;  // 240 members and the enemy, STRIDE apart
constexpr u32 VT = AREA + 0x20000, BODY_VT = AREA + 0x20100, FN = AREA + 0x20200;
constexpr u32 CMD = AREA + 0x20300, LIST = AREA + 0x20310, POS = AREA + 0x20320, OUT = AREA + 0x20330;
constexpr u32 SET = AREA + 0x20400, RECS = AREA + 0x20500, POINTS = AREA + 0x21000, LENGTHS = AREA + 0x22000;
// Offsets inside a unit's record: the root part, the body part and the position vector.
constexpr u32 ROOT = 0x100, BODY = 0x140, UPOS = 0x180;
constexpr u32 PATH_POINTS = 64;
// One hash per category table. The order matters only in that member i takes entry i % 6.
constexpr u32 HASHES[TABLES] = {0x716F0625u, 0xCCC4F0BDu, 0xAD8A26CFu, 0x3EC2F729u, 0x0030CFFAu, 0xE11220EAu};

// Receives the address of the body part, steps back to the unit and returns the address of its
// position: for a unit at u, u + 0x140 becomes u + 0x180.
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - BODY + UPOS; }

// Clears and fills record i and returns its address. The height isn't written, so it stays 0 from
// the clearing.
u32 unit(u32 i, u32 id, u32 team, u32 hash, float x, float z) {
    const u32 u = UNITS + STRIDE * i;
    for (u32 o = 0; o < STRIDE; o += 4) wr32(u + o, 0);
    wr32(u, VT);
    wr32(u + 4, team);
    wr32(u + ROOT + 4, id);
    wr32(u + BODY, BODY_VT);
    wrf(u + UPOS, x);
    wrf(u + UPOS + 8, z);
    // 256 equals ROOT, so the hash takes the root part's first word and the id the word after it.
    wr32(u + 256, hash);
    return u;
}

// The commander of team 0 with 40 members filed in each category table and one enemy; false when
// guest memory can't be had.
bool commander_world(CpuContext& ctx, u32& c) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}});
    dispatch_route_built_calls(true);
    // Needed before the commander is allocated with operator new further down.
    bench::use_real_heap();
    bench::fresh_context(ctx);
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::player_record_base_statics_ctor>(ctx);
    entry::commander_colour_scale.set(1.0f);
    gcall<entry::commander_static_init_ctor>(ctx);
    using TL = commander_table_at_label;
    image_table_put(entry::commander_table_cases, {(u32)TL::at_08A1C084, (u32)TL::at_08A1C08C, (u32)TL::at_08A1C094, (u32)TL::at_08A1C09C,
                                                   (u32)TL::at_08A1C0A4, (u32)TL::at_08A1C0AC, (u32)TL::at_08A1C0B4, (u32)TL::at_08A1C0BC});
    using SL = commander_command_cases_label;
    u32 words[17];
    // All 17 command codes first lead to one common label, then code 11 alone is redirected to the
    // attack. The benchmark's command must therefore use code 11.
    for (u32& w : words) w = (u32)state17_dispatch_label::at_08A1A3F4;
    words[11] = (u32)SL::at_08A1A4A0;  // code 11: the attack with order 3
    image_table_put(entry::commander_command_table, words, 17);
    image_table_put(entry::commander_excluded_categories, {4u, 6u});
    // Far above any distance that can occur here, as the coordinates stay between 0 and 99.
    entry::commander_nearest_start.set(1e30f);
    entry::commander_best_none.set(1e30f);
    entry::commander_best_weight_a.set(1.0f);
    entry::commander_best_weight_b.set(2.0f);
    id_table_init(ctx, entry::vehicle_table, 6);
    // The words below the table give the offsets of the root and body parts, matching where unit()
    // writes the id and BODY_VT.
    wr32(VT - 16, ROOT);
    wr32(VT - 12, BODY);
    wr32(BODY_VT + 0x14, FN);
    c = gcall<entry::cxx_operator_new>(ctx, commander::SIZE);
    gcall<entry::member_list_ctor>(ctx, c, 0u, 999u);
    // Deals the 240 members out to the six categories in turn, 40 to each. Member 15 gets hash 3
    // and stands at x = 105 % 100 = 5, z = 195 % 100 = 95. Positions repeat after 100 members, but
    // never within one category.
    for (u32 i = 0; i < PER_TABLE * TABLES; ++i) {
        const u32 u = unit(i, 5000 + i, 0, HASHES[i % TABLES], u32_to_f32(i * 7 % 100), u32_to_f32(i * 13 % 100));
        id_table_insert(ctx, entry::vehicle_table, u, Flavour::id_vbase);
        gcall<entry::commander_add_member>(ctx, c, u);
    }
    // Takes the record after the last member. It goes into the vehicle table under id 4000 but
    // isn't added to the commander, so it can be looked up as a target without being a member.
    const u32 enemy = unit(PER_TABLE * TABLES, 4000, 1, 0, 50.0f, 50.0f);
    id_table_insert(ctx, entry::vehicle_table, enemy, Flavour::id_vbase);
    return true;
}

// Every filed member's last order set back to 1 (idle).
void all_idle(u32 c) {
    // Walks each table's buckets and their node chains; an empty bucket holds 0 and ends at once.
    // Only the order code is written, and the rest of the member stays as the last command left
    // it.
    for (u32 t = 0; t < TABLES; ++t) {
        const u32 table = commander::table_of(c, t);
        for (u32 b = 0; b < get(table, idtab::size); ++b)
            for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
                set(get(n, idnode::item), cmember::order_code, 1u);
    }
}

void BM_CommanderBestMember7x40(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    u32 c = 0;
    if (!commander_world(ctx, c)) {
        state.SkipWithError("guest memory");
        return;
    }
    vec3_put(POS, Vec3{50.0f, 0.0f, 50.0f});
    for (auto _ : state) {
        // Nothing is reset between iterations, unlike in the attack benchmark. The search is made
        // from the middle of the field.
        benchmark::DoNotOptimize(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, 0u, POS));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommanderBestMember7x40);

void BM_CommanderCmdAttackOrder3UntilNoneIdle(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    u32 c = 0;
    if (!commander_world(ctx, c)) {
        state.SkipWithError("guest memory");
        return;
    }
    wr32(CMD, 11);
    // The id of the enemy filed by commander_world; the two numbers have to stay equal.
    wr32(CMD + 4, 4000);
    for (auto _ : state) {
        // Without this only the first iteration would find idle members to send. It runs inside
        // the timed loop, so walking and rewriting the 240 members is part of the measured time.
        all_idle(c);
        gcall<entry::state17_dispatch>(ctx, c, CMD);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommanderCmdAttackOrder3UntilNoneIdle);

void BM_Record28ListEval64Points(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    // No doubles are installed, and the commander's world isn't built for this benchmark.
    bench::install_game_table({});
    bench::fresh_context(ctx);
    entry::segment_clamp_hi.set(1.0f);
    guest_fill(SET, 0, path_set::SIZE);
    set(SET, path_set::path_count, 1u);
    set(SET, path_set::paths, RECS);
    // Seven words, 28 bytes: word 1 is the point count, word 2 the address of the points and word
    // 4 the address of the length table.
    const u32 rec[7] = {0, PATH_POINTS, POINTS, 0, LENGTHS, 0, 0};
    for (u32 i = 0; i < 7; ++i) wr32(RECS + 4 * i, rec[i]);
    // A zigzag along x; the length table holds the distance at each curve point.
    float along = 0.0f;
    for (u32 k = 0; k < PATH_POINTS; ++k) {
        // Steps of 4 in x and 3 in z make each segment exactly 5 long, which is the amount added
        // to the running distance below.
        vec3_put(POINTS + 12 * k, Vec3{u32_to_f32(k) * 4.0f, 0.0f, (k & 1) != 0 ? 3.0f : 0.0f});
        // The first and last points get no length. Point 1 starts at 0, point 2 has 5 and point 62
        // has 305, which makes 62 entries stored from index 0.
        if (k >= 1 && k + 1 < PATH_POINTS) {
            if (k >= 2) along += 5.0f;
            wrf(LENGTHS + 4 * (k - 1), along);
        }
    }
    // Lies near the middle of the path, between point 32 at x = 128 and point 33 at x = 132, where
    // the segment passes at z = 1.5. The query sits 16 bytes past OUT, clear of a three-float
    // result written there.
    vec3_put(OUT + 16, Vec3{130.0f, 0.0f, 1.0f});
    for (auto _ : state) {
        benchmark::DoNotOptimize(gcall_f<entry::record28_list_eval>(ctx, SET, 0u, OUT + 16, OUT));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Record28ListEval64Points);
}  // namespace

// The sector points' queries: the nearest accepted point for a member and its target over 256
// points (two roots and a sector test with an orientation unpack per point that survives the
// cheap tests), and a spawner point's weighted draw over 64 points of its team in range, each
// weighed by 16 controllers (the real sector test and the controllers' unit lookups per pair).
// Each has a plain host loop of the same maths beside it, for comparison.
//
// Points, objects and units are laid out by hand (team word 1 at the teamed base's +20, which the
// real team getter answers as it is); their class tables' position and active methods are small
// host doubles at code addresses; the sector test in the points' table is the real one. The tables of points and controllers are made by their files' start-up steps.
//   ondrel_bench --benchmark_filter=SectorPoint
#include <benchmark/benchmark.h>
#include <cmath>
#include <utility>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"
#include "game/replicated/level/spawner_point.h"
#include "game/resources/anim/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 POINTS = DATA;                 // sector points, 0x100 apart
constexpr u32 OBJECTS = DATA + 0x20000;      // member, target, spawner point: 0x400 apart
constexpr u32 UNITS = DATA + 0x22000;        // controlled units, 0x100 apart
constexpr u32 CONTROLLERS = DATA + 0x24000;  // controller records, 0x100 apart
constexpr u32 OBJ_VT = DATA + 0x26020, POINT_VT = DATA + 0x26120;
constexpr u32 OUT = DATA + 0x26400, WANTED = DATA + 0x26410;
constexpr u32 FN = DATA + 0x27000;
constexpr u32 POSITION = 0x80, MATRIX = 0xA0, TEAM = tbase::team.offset, ACTIVE = 0xF0;
constexpr u32 MEMBER_ID = 5001, TARGET_ID = 5002;
constexpr u32 FIND_POINTS = 256, CHOICE_POINTS = 64, CONTROLLER_COUNT = 16;

void position(CpuContext& c, u32) { c.v0() = c.a0() + POSITION; }
void matrix(CpuContext& c, u32) { c.v0() = c.a0() + MATRIX; }
void active(CpuContext& c, u32) { c.v0() = rd32(c.a0() + ACTIVE); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, matrix}, {FN + 32, active}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

u32 object(u32 at, u32 id, Vec3 p) {
    guest_fill(at, 0, 0x100);
    wr32(at, OBJ_VT);
    wr32(at + 4, id);
    vec3_put(at + POSITION, p);
    return at;
}

// The points' shared set-up: the image's constants, the class tables, the table of points.
void build_common(CpuContext& ctx) {
    gcall<entry::sector_point_statics_ctor>(ctx);
    entry::sector_unpack_scale.set(1.0f / 682.0f);
    entry::sector_unpack_offset.set(0.75f);
    entry::sector_unpack_unit.set(1.0f);
    entry::sector_range_default.set(0.0f);
    entry::sector_best_start.set(1.0e30f);
    guest_fill(OBJ_VT - 0x20, 0, 0x100);
    wr32(OBJ_VT + 0x14, FN);
    wr32(OBJ_VT + 0x18, FN + 16);
    guest_fill(POINT_VT - 0x20, 0, 0x100);
    wr32(POINT_VT + 0x3C, FN + 32);
    wr32(POINT_VT + 0x84, guest_entry_address(entry::sector_point_contains));
}

// Both benchmarks' start: guest memory, the points' shared set-up; false (the run skipped) without
// guest memory.
bool start(benchmark::State& state, CpuContext& ctx) {
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return false;
    }
    build_common(ctx);
    return true;
}

// A point on a ring about the origin, facing it, in use, of team 1; its host copy for the plain
// loops.
struct HostPoint {
    float x, y, z, inner, outer, cosine;
    u32 word;
};
HostPoint ring_point(u32 i, u32 count, float radius) {
    const float a = 6.2831853f * i32_to_f32((i32)i) / i32_to_f32((i32)count);
    const Vec3 at{radius * std::cos(a), 0.0f, radius * std::sin(a)};
    // Facing the origin: a turn about y by the angle that takes +Z there, packed as the level
    // data holds it (the packer's codes: bias 0.75, 682 steps; the largest component left out).
    const float yaw = std::atan2(-at.x, -at.z);
    const float comps[4] = {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
    const auto code = [](float c) { return (u32)((c + 0.75f) * 682.0f + 0.5f) & 0x3FFu; };
    u32 big = 0;
    for (u32 k = 1; k < 4; ++k)
        if (std::fabs(comps[k]) > std::fabs(comps[big])) big = k;
    const float sign = comps[big] < 0.0f ? -1.0f : 1.0f;
    const u32 first = (big + 1) & 3u;
    const u32 w = first | code(sign * comps[first]) << 22 | code(sign * comps[(first + 1) & 3u]) << 12 |
                  code(sign * comps[(first + 2) & 3u]) << 2;
    return HostPoint{at.x, at.y, at.z, 1.0f, 2.0f * radius, 0.5f, w};
}
void point(CpuContext& ctx, u32 i, const HostPoint& h) {
    const u32 p = POINTS + 0x100 * i;
    guest_fill(p, 0, 0x100);
    wr32(p, POINT_VT);
    wr32(p + 4, 20000 + i);
    vec3_put(p + sector::position, Vec3{h.x, h.y, h.z});
    set(p, sector::rotation, h.word);
    set(p, sector::cosine, h.cosine);
    set(p, sector::inner, h.inner);
    set(p, sector::outer, h.outer);
    wr32(p + TEAM, 1);
    wr32(p + ACTIVE, 1);
    id_table_insert(ctx, entry::spot_table, p, Flavour::game);
}

// The host's form of the sector test, for the plain loop.
bool host_contains(const HostPoint& p, Vec3 pos, float range) {
    const float dx = pos.x - p.x, dz = pos.z - p.z, h2 = dx * dx + dz * dz;
    if (h2 < p.inner * p.inner) return false;
    if (h2 > (range > 0.0f ? range : p.outer * p.outer)) return false;
    const Quat q = quat_unpack_10bit(p.word, 1.0f / 682.0f, 0.75f, 1.0f);
    const float fx = 2.0f * (q.x * q.z + q.w * q.y), fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    return fx * dx + fz * dz >= std::sqrt(h2) * p.cosine;
}

Vec3 unit_or_self(Vec3 v, float n) { return n != 0.0f ? Vec3{v.x / n, v.y / n, v.z / n} : v; }

void BM_SectorPointFindBest(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!start(state, ctx)) return;
    id_table_init(ctx, entry::member_table, 4);     // the members' and units' classes' start-up is not built
    id_table_init(ctx, entry::entity_id_table, 4);
    const u32 m = object(OBJECTS, MEMBER_ID, {-40.0f, 0.0f, 0.0f}), t = object(OBJECTS + 0x400, TARGET_ID, {0.0f, 0.0f, 0.0f});
    id_table_insert(ctx, entry::member_table, m, Flavour::id_vbase);
    id_table_insert(ctx, entry::entity_id_table, t, Flavour::id_vbase);
    for (u32 i = 0; i < FIND_POINTS; ++i) point(ctx, i, ring_point(i, FIND_POINTS, 20.0f));
    vec3_put(WANTED, {-10.0f, 0.0f, 5.0f});
    u32 found = 0;
    for (auto _ : state) {
        found = gcall<entry::sector_point_find_best>(ctx, MEMBER_ID, TARGET_ID, OUT, WANTED, 1.0e6f, 1.0f, 1.0e6f);
        benchmark::DoNotOptimize(std::as_const(found));
    }
    if (found == 0) state.SkipWithError("no point found");
    state.SetItemsProcessed(state.iterations() * FIND_POINTS);
}

void BM_SectorPointFindBestPlainLoop(benchmark::State& state) {
    std::vector<HostPoint> pts;
    for (u32 i = 0; i < FIND_POINTS; ++i) pts.push_back(ring_point(i, FIND_POINTS, 20.0f));
    const Vec3 u{0, 0, 0}, m{-40.0f, 0, 0}, w{-10.0f, 0, 5.0f};
    for (auto _ : state) {
        const Vec3 d = u - m;
        const float dl = std::sqrt(dot3(d, d));
        const Vec3 dir = unit_or_self(d, dl);
        float best = 1.0e30f;
        u32 pick = 0;
        for (u32 i = 0; i < pts.size(); ++i) {
            const HostPoint& p = pts[i];
            const Vec3 at{p.x, p.y, p.z};
            const Vec3 e = at - w, g = at - u;
            const float el = std::sqrt(dot3(e, e)), gl = std::sqrt(dot3(g, g));
            if (dot3(dir * -1.0f, unit_or_self(g, gl)) <= 0.0f) continue;
            const float e2 = el * el, g2 = gl * gl;
            if (e2 == 0.0f || dl * dl == 0.0f || e2 > 1.0e6f || g2 < 1.0f || g2 > 1.0e6f) continue;
            if (!host_contains(p, u, 0.0f)) continue;
            if (e2 < best) best = e2, pick = i;
        }
        bench::consume(pick);
    }
    state.SetItemsProcessed(state.iterations() * FIND_POINTS);
}

void BM_SectorPointChooseSector(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!start(state, ctx)) return;
    gcall<entry::session_player_statics_ctor>(ctx);  // the controllers' table
    id_table_init(ctx, entry::entity_id_table, 4);     // the units' classes' start-up is not built
    entry::spawner_view_threshold.set(0.5f);
    entry::spawner_draw_scale.set(1.0f / 2147483648.0f);
    entry::planner_site_bonus_a.set(1.0f);
    entry::planner_site_bonus_view.set(2.0f);
    for (u32 i = 0; i < CHOICE_POINTS; ++i) point(ctx, i, ring_point(i, CHOICE_POINTS, 10.0f));
    for (u32 k = 0; k < CONTROLLER_COUNT; ++k) {
        const u32 u = UNITS + 0x100 * k, c = CONTROLLERS + 0x100 * k;
        const float a = 6.2831853f * (float)k / (float)CONTROLLER_COUNT;
        object(u, 7000 + k, {5.0f * std::cos(a), 0.0f, 5.0f * std::sin(a)});
        // Looking along its own angle (the third column of the matrix).
        const float f[9] = {1, 0, std::cos(a), 0, 1, 0, 0, 0, std::sin(a)};
        for (u32 j = 0; j < 9; ++j) wrf(u + MATRIX + 4 * j, f[j]);
        id_table_insert(ctx, entry::entity_id_table, u, Flavour::id_vbase);
        guest_fill(c, 0, 0x100);
        wr32(c + 4, 8000 + k);
        wr32(c + TEAM, 1);
        wr32(c + 60, 7000 + k);
        id_table_insert(ctx, entry::player_table_e, c, Flavour::game);
    }
    const u32 sp = OBJECTS + 0x800;
    guest_fill(sp, 0, spawner_point::size);
    wr32(sp + TEAM, 1);
    set(sp, spawner_point::range, 1.0e6f);
    u32 chosen = 0;
    for (auto _ : state) {
        chosen = gcall<entry::spawner_point_choose_sector>(ctx, sp);
        benchmark::DoNotOptimize(std::as_const(chosen));
    }
    if (chosen == 0) state.SkipWithError("no point chosen");
    state.SetItemsProcessed(state.iterations() * CHOICE_POINTS * CONTROLLER_COUNT);
}

void BM_SectorPointChooseSectorPlainLoop(benchmark::State& state) {
    std::vector<HostPoint> pts;
    for (u32 i = 0; i < CHOICE_POINTS; ++i) pts.push_back(ring_point(i, CHOICE_POINTS, 10.0f));
    std::vector<Vec3> units, fwd;
    for (u32 k = 0; k < CONTROLLER_COUNT; ++k) {
        const float a = 6.2831853f * (float)k / (float)CONTROLLER_COUNT;
        units.push_back({5.0f * std::cos(a), 0.0f, 5.0f * std::sin(a)});
        fwd.push_back({std::cos(a), 0.0f, std::sin(a)});
    }
    std::vector<float> score(CHOICE_POINTS);
    u32 a = 1, b = 2;
    const auto norm = [](Vec3 v) {
        const float n = dot3(v, v);
        return n != 0.0f ? v * (1.0f / std::sqrt(n)) : v;
    };
    for (auto _ : state) {
        float total = 0.0f;
        for (u32 i = 0; i < pts.size(); ++i) {
            score[i] = 0.0f;
            const Vec3 at{pts[i].x, pts[i].y, pts[i].z};
            for (u32 k = 0; k < units.size(); ++k) {
                const Vec3 f = norm(fwd[k]), e = norm(at - units[k]);
                float w = 0.0f;
                if (dot3(f, e) < 0.5f) w = 1.0f;
                else if (host_contains(pts[i], units[k], 1.0e6f)) w = 3.0f;  // B, then A
                score[i] += w;
                total += w;
            }
        }
        const u32 next = guest_sll(a, 16) + guest_sra(a, 16) + b;
        a = next, b += next;
        const float x = (float)(next >> 1) * (1.0f / 2147483648.0f) * total;
        float sum = 0.0f;
        u32 pick = 0;
        for (u32 i = 0; i < pts.size(); ++i)
            if ((sum += score[i]) >= x) {
                pick = i;
                break;
            }
        bench::consume(pick);
    }
    state.SetItemsProcessed(state.iterations() * CHOICE_POINTS * CONTROLLER_COUNT);
}

BENCHMARK(BM_SectorPointFindBest);
BENCHMARK(BM_SectorPointFindBestPlainLoop);
BENCHMARK(BM_SectorPointChooseSector);
BENCHMARK(BM_SectorPointChooseSectorPlainLoop);
}  // namespace

// The starfighter's region scan and terrain avoidance for 32 craft over 64 regions and a small
// level (an 8 by 8 floor of tiles and a ring of walls): per iteration every craft scans the
// regions that hold it (the containment test is a host stand-in, called through a function
// pointer in both loops) and casts its one probe ray ahead, the world cast being the game's own
// in both loops. The native loop walks the same table nodes and does the same arithmetic on the
// same records; the ratio of the two is the cost of the translated control flow.
//   ondrel_bench --benchmark_filter=FlyerTerrain
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/simulation/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "tests/entities/starfighter/quad_world.h"

namespace {
// Craft records take 32 * 0x800 = 0x10000 bytes from CRAFTS and regions 64 * 0x200 = 0x8000 from
// REGIONS, so both end below the table that follows them. Raising a count or a stride needs this
// checked again.
constexpr u32 CRAFTS = 0x09A00000u, VT = 0x09A80000u, REGIONS = 0x09B00000u, RVT = 0x09B80000u;
constexpr u32 HANDLE = 0x09B90000u, BOUNDS = 0x09B90100u, HEAP = 0x09C00000u;
constexpr u32 M_YES = 0x08920000u, M_NO = 0x08920010u;  // the craft's two slots the scan asks
// The craft's position getter and the regions' point test (routines of classes not built here).
constexpr u32 M_POSITION = 0x08920020u, M_CONTAINS = 0x08920030u;
constexpr u32 CRAFT_COUNT = 32, REGION_COUNT = 64, ID_AT = 0x700, ROOT_AT = 0x100;
// Row-major rotation whose third column (elements 2, 5 and 8) is (1, 0, 0), so a craft's local +z
// points along world +x, towards the walls.
constexpr float NOSE_X[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};

u32 craft(u32 i) { return CRAFTS + 0x800 * i; }
// A region holds a point whose x lies inside its span (words +0x60, +0x64 of the test region).
u32 holds(u32 r, u32 point) { return rdf(point) >= rdf(r + 0x60) && rdf(point) < rdf(r + 0x64) ? 1u : 0u; }
// Wraps holds for the guest table, so the translated scan and the native one run the same
// containment test.
void contains(CpuContext& ctx, u32) { ctx.v0() = holds(ctx.a0(), ctx.a1()); }
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + vehicle::position_copy; }
void yes(CpuContext& ctx, u32) { ctx.v0() = 1; }
void no(CpuContext& ctx, u32) { ctx.v0() = 0; }

// Returns false before writing anything when guest memory is not available. The heap and the
// context have to be in place before the level is built, because the mesh takes its storage from
// the guest's operator new.
bool build(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{M_YES, yes}, {M_NO, no}, {M_POSITION, position}, {M_CONTAINS, contains}});
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_margin, 0.0f},        {&entry::tri_centroid_scale, 1.0f / 3.0f}, {&entry::tri_parallel_hi, 1e-6f},
        {&entry::tri_parallel_lo, -1e-6f}, {&entry::tri_miss_value, -1.0f},           {&entry::tri_bound, 1.0f},
        {&entry::boxtree_up_y, 1.0f},      {&entry::boxtree_ray_scale, 1.0f / 127.0f}, {&entry::boxtree_up_scale, 1.0f / 127.0f},
        {&entry::boxtest_start, -1.0f},    {&entry::boxtest_dir_low, 0.0f},          {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f},  {&entry::game_delta, 0.016f},             {&entry::flyer_avoid_unit, 0.5f},
        {&entry::flyer_avoid_bank_limit, 0.3f}, {&entry::flyer_avoid_inset, 0.5f},   {&entry::flyer_avoid_travel, 1.0f},
        {&entry::flyer_avoid_reach, 30.0f}, {&entry::flyer_avoid_blend, 1.0f},       {&entry::flyer_region_limit, 100.0f},
        // The class names no angle: the default's cosine, -1, lets every surface turn the craft.
        {&entry::class_angle_default, 3.14159265f}, {&entry::class_angle_scale, 1.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    // The level: floor tiles under the craft and walls across +x at x = 20 .. 27.
    std::vector<quad_world::Quad> quads;
    // The column comes from i % 8 and the row from i / 8, so tile 0 is placed at (-16, -16) and
    // tile 63 at (12, 12), all at height -3.
    for (u32 i = 0; i < 64; ++i) quads.push_back(quad_world::floor_tile(-16.0f + 4.0f * (float)(i % 8), -16.0f + 4.0f * (float)(i / 8), -3.0f, 2.0f));
    for (u32 i = 0; i < 8; ++i) {
        const float w = 20.0f + (float)i;
        // Each wall stands at one x, 8 high and 40 wide, centred on the line the craft fly along,
        // so a nearly level ray down +x meets the wall at x = 20 first.
        quads.push_back({Vec3{w, -4, -20}, Vec3{w, -4, 20}, Vec3{w, 4, 20}, Vec3{w, 4, -20}});
    }
    quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    // Clears the header words below VT as well as the slots above it, so slots not filled in below
    // read as zero.
    guest_fill(VT - 16, 0, 0x200);
    // Offset from a craft's start to the part that holds its id; the id written at c + ID_AT below
    // depends on the same number.
    wr32(VT - 16, ID_AT);
    wr32(VT + 116, M_YES);
    wr32(VT + 256, M_NO);
    wr32(VT + 316, M_POSITION);
    wr32(HANDLE + 16, BOUNDS);
    const float b[6] = {-1, 1, -1, 1, -2, 2};
    // The bounds are low and high pairs for x, y and z starting one word in, so the high y is at
    // +16 and the high z at +24, where native_avoid reads them.
    for (u32 i = 0; i < 6; ++i) wrf(BOUNDS + 4 + 4 * i, b[i]);
    for (u32 i = 0; i < CRAFT_COUNT; ++i) {
        const u32 c = craft(i);
        guest_fill(c, 0, 0x800);
        wr32(c, VT);
        set(c + ID_AT, oroot::id, 100 + i);
        set(c, world_obj::sim_handle, HANDLE);
        // Craft stand one unit apart from x = -15 to x = 16 with y and z left at zero. All are
        // short of the first wall, but not all within reach of it.
        wrf(c + vehicle::position_copy, -15.0f + (float)i);
        // Velocity is in the craft's own frame, so 20 along local z is forward flight, well above
        // the 0.5 under which native_avoid gives up.
        wrf(c + vehicle::local_velocity + 8, 20.0f);
        set(c, flyer::cruise_speed, 30.0f);
        set(c, flyer::least_speed, 10.0f);
    }
    wr32(RVT - 12, ROOT_AT);
    wr32(RVT + 76, M_CONTAINS);
    id_table_init(ctx, entry::region_objects, 4);
    for (u32 n = 0; n < REGION_COUNT; ++n) {
        const u32 r = REGIONS + 0x200 * n;
        guest_fill(r, 0, 0x200);
        wr32(r, RVT);
        set(r + ROOT_AT, oroot::id, 500 + n);
        // native_scan skips a region without this bit before it asks for containment, so leaving
        // it out would take the point test out of the measurement.
        wr32(r + 4, 0x2u);
        // Both patterns keep the low three bits set and differ above them: a craft inside one
        // region of each kind ends with 7 | 0x08 | 0x20 = 0x2F.
        wr32(r + 36, n % 3 == 0 ? 0x0Fu : 0x27u);
        // Values run from 44 to 50. They lower the two minima that start at the limit of 100, but
        // not the craft's own speeds of 30 and 10.
        for (u32 k = 0; k < 4; ++k) wrf(r + 40 + 4 * k, 50.0f - (float)(n % 7));
        // Spans are 10 wide and start every 2 units, with four regions sharing each of the 16
        // spans. A craft at x = 0 lies in the spans starting at -8, -6, -4, -2 and 0, so 20
        // regions hold it.
        wrf(r + 0x60, -20.0f + (float)(n % 16) * 2.0f), wrf(r + 0x64, -10.0f + (float)(n % 16) * 2.0f);
        id_table_insert(ctx, entry::region_objects, r, Flavour::shared);
    }
    dispatch_route_built_calls(false);
    return true;
}

// Every craft back at the start of a probe: no turn running, the nose along +x.
void reset_crafts() {
    // A craft that turned keeps a positive avoid_time and a changed orientation. Without this
    // reset it would leave native_avoid before the cast in the next iteration, and the loop would
    // time the early exit instead.
    for (u32 i = 0; i < CRAFT_COUNT; ++i) {
        const u32 c = craft(i);
        set(c, flyer::avoid_time, 0.0f);
        for (u32 k = 0; k < 9; ++k) wrf(c + vehicle::orientation + 4 * k, NOSE_X[k]);
    }
}

void BM_FlyerTerrainTranslated(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!build(ctx)) return state.SkipWithError("guest memory");
    // Read after build, so that only queries made by the loop enter the rays counter.
    const u32 serial = entry::query_serial.get();
    for (auto _ : state) {
        reset_crafts();
        for (u32 i = 0; i < CRAFT_COUNT; ++i) {
            gcall<entry::flyer_region_scan>(ctx, craft(i));
            gcall<entry::flyer_terrain_avoid>(ctx, craft(i));
        }
        benchmark::ClobberMemory();
    }
    state.counters["rays"] = benchmark::Counter((double)(entry::query_serial.get() - serial), benchmark::Counter::kAvgIterations);
    u32 turns = 0;
    // Crafts are reset at the start of an iteration and not at its end, so the times still show
    // which of them turned in the last one.
    for (u32 i = 0; i < CRAFT_COUNT; ++i) turns += get(craft(i), flyer::avoid_time) > 0.0f ? 1u : 0u;
    state.counters["turns"] = (double)turns;
}
BENCHMARK(BM_FlyerTerrainTranslated);

// The same frame written natively over the same records.
using Contains = u32 (*)(u32, u32);
// Keeps a when the two are equal or when b is not a number, since the comparison is then false.
float least(float a, float b) { return b < a ? b : a; }
// Folds every region that holds the craft into one set of flags and four minima. When none does,
// the craft gets its own two speeds, the plain limit twice and flag bits 7.
void native_scan(u32 c, Contains contains) {
    u32 all = 7, any = 0;
    float l40 = get(c, flyer::cruise_speed), l44 = get(c, flyer::least_speed), l48 = entry::flyer_region_limit.get(), l52 = l48;
    // The table's walk count is raised for the length of the loop and lowered after it, so an
    // early return added in between would leave it unbalanced.
    const u32 t = entry::region_objects;
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    IdIter it{t, 0, 0};
    // The iterator starts before the first node, so one step is needed to reach it; a zero node
    // ends the walk.
    for (id_table_iter_step(it, true, Flavour::shared); it.node != 0; id_table_iter_step(it, true, Flavour::shared)) {
        const u32 r = get(it.node, idnode::item);
        if ((rd32(r + 4) & 2u) == 0 || contains(r, c + vehicle::position_copy) == 0) continue;
        const u32 bits = rd32(r + 36);
        // The low three bits survive only if every holding region has them, while bits 3 to 5 need
        // just one region. The ~7u keeps the AND from touching anything above the low three.
        all &= bits | ~7u;
        any |= bits & 0x38u;
        l48 = least(l48, rdf(r + 48)), l44 = least(l44, rdf(r + 44)), l40 = least(l40, rdf(r + 40)), l52 = least(l52, rdf(r + 52));
    }
    set(t, idtab::walks, get(t, idtab::walks) - 1);
    set(c, flyer::region_flags, (get(c, flyer::region_flags) & ~0x7Fu) | all | any);
    set(c, flyer::cruise_override, l40), set(c, flyer::min_speed_override, l44);
    set(c, flyer::speed_factor, l48), set(c, flyer::region_value, l52);
}
// Casts one ray from the nose and, on a world hit that passes the angle limit, starts a turn along
// the surface and applies its first step at once. q is scratch memory that must hold the query,
// then a 12-byte direction and a 36-byte matrix.
void native_avoid(CpuContext& ctx, u32 c, u32 q, float (*limit)()) {
    // This one value serves as steering threshold, least speed, midpoint factor and turn time, so
    // changing it shifts all of them.
    const float c0 = entry::flyer_avoid_unit.get();
    if (get(c, vehicle::steer_pitch) > c0 || get(c, vehicle::steer_yaw) > c0 || get(c, flyer::avoid_time) > 0.0f) return;
    const u32 b = rd32(get(c, world_obj::sim_handle) + 16);
    const Vec3 v = vec3_at(c + vehicle::local_velocity);
    const float speed = std::sqrt(dot3(v, v));
    const Mat3 m = mat3_at(c + vehicle::orientation);
    if (speed < c0 || std::fabs(euler_from_matrix(m).z) > entry::flyer_avoid_bank_limit.get()) return;
    const float inset = entry::flyer_avoid_inset.get();
    // Local start of the ray: the middle of the x bounds, then the high y and z pulled in by the
    // inset. With the bench's box that is (0, 0.5, 1.5), which the orientation turns into 1.5
    // ahead along world x.
    const Vec3 p{c0 * (rdf(b + 4) + rdf(b + 8)), rdf(b + 16) - inset, rdf(b + 24) - inset};
    // Reach plus this frame's travel: 30 + 0.016 * 20 = 30.32. Craft 3 starts its ray at x = -10.5
    // and ends at about 19.82, short of the wall at 20; craft 4 gets to 20.82.
    const float len = entry::flyer_avoid_reach.get() + (entry::game_delta.get() * speed) * entry::flyer_avoid_travel.get();
    Vec3 d = mat3_apply(m, {0.0f, -0.002f, len});
    // The direction is normalised here, so the length has to travel separately as max_distance.
    d = d * (1.0f / std::sqrt(dot3(d, d)));
    vec3_put(q + query::origin, vec3_at(c + vehicle::position_copy) + mat3_apply(m, p));
    vec3_put(q + query::direction, d);
    set(q, query::excluded_id, rd32(c + ID_AT + 4));
    set(q, query::max_distance, len);
    set(q, query::flags, 0u), set(q, query::exclude_mask, 0x4000u), set(q, query::include_mask, 0xFFFFFFFFu);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) == 0) return;
    // The cross product of the surface normal and the craft's side axis lies in the surface. For a
    // wall facing the craft it is vertical, so its dot product with the nose is 0.
    const Vec3 along = cross3(vec3_at(r + qresult::normal), Vec3{m.m[0], m.m[3], m.m[6]});
    if (limit() > dot3(along, Vec3{m.m[2], m.m[5], m.m[8]})) return;
    set(c, flyer::avoid_time, c0);
    vec3_put(c + flyer::avoid_direction, along);
    const float tl = std::max(c0 - entry::game_delta.get(), 0.0f);
    set(c, flyer::avoid_time, tl);
    // Doubling turns the time left into a fraction, because a turn lasts 0.5. On the first step
    // 0.5 - 0.016 = 0.484 gives w = 0.968, and the new direction is 0.032 of the surface direction
    // plus 0.968 of the nose.
    const float w = tl + tl, keep = entry::flyer_avoid_blend.get() - w;
    const Vec3 f{m.m[2], m.m[5], m.m[8]};
    const u32 dir = q + query::size, basis = dir + 12;
    vec3_put(dir, along * keep + f * w);
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    for (u32 k = 0; k < 9; ++k) wr32(c + vehicle::orientation + 4 * k, rd32(basis + 4 * k));
}

void BM_FlyerTerrainNative(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!build(ctx)) return state.SkipWithError("guest memory");
    const Contains contains = holds;
    // The cosine between two unit vectors cannot fall below -1, so -2 rejects no surface, in line
    // with the default angle that build sets for the translated loop.
    float (*limit)() = [] { return -2.0f; };
    // Allocated once ahead of the timed loop and reused for every craft, which keeps the allocator
    // out of the native figure.
    const u32 q = gcall<entry::cxx_operator_new>(ctx, 128u);
    const u32 serial = entry::query_serial.get();
    for (auto _ : state) {
        reset_crafts();
        for (u32 i = 0; i < CRAFT_COUNT; ++i) {
            native_scan(craft(i), contains);
            native_avoid(ctx, craft(i), q, limit);
        }
        benchmark::ClobberMemory();
    }
    state.counters["rays"] = benchmark::Counter((double)(entry::query_serial.get() - serial), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlyerTerrainNative);
}  // namespace

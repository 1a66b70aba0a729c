// Capturable posts' frame step: 8 posts, each held by its team, with 64 soldiers in the soldiers'
// table, eight of the owning team standing in each post's zone. Every post walks the whole table
// and tests every soldier (active, alive, owned, inside the cylinder), sums the strength of the
// ones inside and refills its hold; its periodic event falls due now and then.
//
// The posts and soldiers are laid out by hand (class tables whose position and active methods
// are small host doubles at code addresses); the soldiers' table is the game's own, made by its
// file's start-up step on the game heap.
//   ondrel_bench --benchmark_filter=CapturePost
#include <bit>
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/geometry.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
// The post class's tables (own, simulation part, game object) and a soldier's.
constexpr u32 VT = S + 0x100, SVT = S + 0x200, GVT = S + 0x300, SOLVT = S + 0x400, SOLSVT = S + 0x500, SOLGVT = S + 0x600;
constexpr u32 FN = 0x08A32000u;  // code addresses of the test classes' methods
constexpr u32 FN_NOOP = FN, FN_POST_POS = FN + 16, FN_SOLDIER_POS = FN + 32, FN_ACTIVE = FN + 48;
constexpr u32 POST_POS = S + 0x800, DUMMY_BODY = S + 0x900;
constexpr u32 POSTS = S + 0x1000, POST_SPAN = 0x200, POST_COUNT = 8;
constexpr u32 SOLDIERS = S + 0x4000, SOLDIER_SIZE = 0x100, SOLDIER_COUNT = 64;
// A soldier: its own words (team at 4, owner id at 32, position at 40), its simulation part, its
// game object.
constexpr u32 SOL_POS = 40, SOL_SIM = 64, SOL_ROOT = SOL_SIM + simo::size;
constexpr float POST_GAP = 100.0f;

u32 post(u32 p) { return POSTS + POST_SPAN * p; }
u32 soldier(u32 n) { return SOLDIERS + SOLDIER_SIZE * n; }

void noop(CpuContext&, u32) {}
// Each post's position sits in its own sim part's spare words (posts stand POST_GAP apart).
void post_position(CpuContext& c, u32) { c.v0() = POST_POS + 16 * ((c.a0() - cpost::SIM_AT - POSTS) / POST_SPAN); }
void soldier_position(CpuContext& c, u32) { c.v0() = c.a0() - SOL_SIM + SOL_POS; }
void active(CpuContext& c, u32) { c.v0() = 1; }
void strength(CpuContext& c, u32) { c.setf(0, 1.0f); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_NOOP, noop},
                               {FN_POST_POS, post_position},
                               {FN_SOLDIER_POS, soldier_position},
                               {FN_ACTIVE, active}});
    bench::stand_in("soldier_capture_strength", strength);
    bench::stand_in("announce_to_side", noop);
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    gcall<entry::soldier_companion_statics_ctor>(ctx);  // the soldiers' table, as the start-up makes it
    guest_fill(S, 0, SOLDIERS + SOLDIER_COUNT * SOLDIER_SIZE - S);
    // The image's game-data values.
    entry::capture_contest_time.set(3.0f);
    entry::capture_rate_max.set(4.0f);
    entry::capture_tick_period.set(5.0f);
    // The zone's squared radius, top and bottom, as the image holds them.
    image_table_put(entry::capture_zone_radius_sq.addr, {std::bit_cast<u32>(25.0f), std::bit_cast<u32>(2.0f), std::bit_cast<u32>(-1.0f)});
    entry::capture_zone_centre_factor.set(0.5f);
    entry::frame_time.set(1.0f / 30.0f);
    entry::game_delta.set(1.0f / 30.0f);
    entry::session_game_type.set(0);
    wr32(VT - 12, cpost::SIM_AT);
    wr32(VT - 16, cpost::OBJECT_AT);
    wr32(SVT - 12, cpost::OBJECT_AT - cpost::SIM_AT);
    wr32(SVT + 0x14, FN_POST_POS);
    wr32(GVT + 0x3C, FN_ACTIVE);
    wr32(SOLVT - 12, SOL_SIM);
    wr32(SOLVT - 16, SOL_ROOT);
    wr32(SOLSVT + 0x14, FN_SOLDIER_POS);
    wr32(SOLGVT + 0x3C, FN_ACTIVE);
    for (u32 p = 0; p < POST_COUNT; ++p) {
        const u32 at = post(p), sim = at + cpost::SIM_AT, root = at + cpost::OBJECT_AT;
        wr32(at, VT);
        set(at, rsim::team, p % 2);
        set(at, cpost::capturing_team, rsim::TEAM_NONE);
        set(at, cpost::hold_max, 10.0f);
        set(at, cpost::hold, 5.0f);
        set(sim, simo::vtable, SVT);
        set(sim, simo::handle, DUMMY_BODY);
        set(sim, simo::partner, OBJECT_ID_NONE);
        set(root, oroot::vtable, GVT);
        set(root, oroot::id, 5000 + p);
        vec3_put(POST_POS + 16 * p, {POST_GAP * static_cast<float>(p), 0.0f, 0.0f});
    }
    for (u32 n = 0; n < SOLDIER_COUNT; ++n) {
        const u32 s = soldier(n), p = n % POST_COUNT;
        wr32(s, SOLVT);
        set(s, rsim::team, p % 2);
        set(s, companion::controller_id, 1000 + n);
        vec3_put(s + SOL_POS, {POST_GAP * static_cast<float>(p) + static_cast<float>(n % 3), 0.5f, 1.0f});
        wr32(s + SOL_SIM, SOLSVT);
        set(s + SOL_SIM, simo::health, 10.0f);
        set(s + SOL_SIM, simo::partner, OBJECT_ID_NONE);
        wr32(s + SOL_ROOT, SOLGVT);
        set(s + SOL_ROOT, oroot::id, 7000 + n);
        id_table_insert(ctx, entry::member_table, s, Flavour::id_vbase);
    }
}

void BM_CapturePostUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    for (auto _ : st)
        for (u32 p = 0; p < POST_COUNT; ++p) gcall<entry::capture_post_logic_update>(ctx, post(p));
    for (u32 p = 0; p < POST_COUNT; ++p)
        if (!(get(post(p), cpost::hold) > 5.0f) || get(post(p), rsim::team) != p % 2)
            st.SkipWithError("a post did not refill under its own team");
    st.SetItemsProcessed(st.iterations() * POST_COUNT);
    st.counters["soldiers"] = SOLDIER_COUNT;
    gcall<entry::soldier_companion_statics_dtor>(ctx);
}
BENCHMARK(BM_CapturePostUpdate);
}  // namespace

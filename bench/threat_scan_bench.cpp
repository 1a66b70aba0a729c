// One threat scan of a starfighter over 64 listed starfighters flying every way (per scan): the
// table walk, the candidate tests, the approach parameters and the turned answer. The
// starfighters' methods answer on the host.
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 STATE = 0x0A000000u, OUT = 0x0A000020u, STEER = 0x0A000100u;
constexpr u32 VT = 0x0A001000u;
constexpr u32 CRAFTS = 0x0A010000u;  // 0x400 apart
constexpr u32 FN = 0x0A020000u;
// With a stride of 0x400, 64 crafts fill 0x0A010000 up to 0x0A020000, exactly where FN starts, so
// a larger count or stride needs FN moved.
constexpr u32 COUNT = 64;
constexpr u32 POS = 0x200, VEL = 0x210;

// Answers with the guest address of the vector, not its value; a0 has to be the craft's own start
// for POS to land on the data written below.
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + POS; }
void velocity(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + VEL; }
void yes(CpuContext& ctx, u32) { ctx.v0() = 1; }
// 999 equals the word stored at offset 328 of each craft and lies outside the craft ids, 1000 to
// 1063.
void spared(CpuContext& ctx, u32) { ctx.v0() = 999; }

void BM_ThreatScanUpdate64(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return state.SkipWithError("guest memory");
    bench::install_game_table({{FN, position}, {FN + 0x10, velocity}, {FN + 0x20, yes}, {FN + 0x30, spared}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::threat_scan_interval.set(1.0f);
    entry::threat_min_motion.set(0.01f);
    entry::threat_look_ahead.set(1000.0f);
    // Craft 63 is the farthest from craft 0, at about 480 units, so this range does not thin out
    // the candidates.
    entry::threat_scan_range.set(1.0e6f);
    entry::threat_cone_cos.set(0.2f);
    entry::threat_turn_factor_a.set(1.0f);
    entry::threat_turn_factor_b.set(0.5f);
    entry::threat_approach_epsilon.set(1e-4f);
    entry::threat_approach_fallback.set(50.0f);
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
    // Zero base offsets keep the object address unchanged, which the host methods rely on.
    wr32(VT - 16, 0u);
    wr32(VT - 12, 0u);
    wr32(VT + 0x14, FN);
    wr32(VT + 0x38, FN + 0x10);
    wr32(VT + 0x3C, FN + 0x20);
    wr32(VT + 0xBC, FN + 0x30);
    id_table_init(ctx, entry::flyer_companions_by_id, 5);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 c = CRAFTS + 0x400 * i;
        const float f = u32_to_f32(i);
        wr32(c, VT);
        wr32(c + 4, 1000 + i);
        wrf(c + 40, 1.0f);
        wr32(c + 328, 999u);
        // Craft 0 sits at (-224, 0, 40) and craft 63 at (217, 18.9, 229), so the others all lie
        // ahead of craft 0 in z.
        vec3_put(c + POS, Vec3{(f - 32.0f) * 7.0f, 0.3f * f, 40.0f + 3.0f * f});
        vec3_put(c + VEL, Vec3{0.5f - 0.01f * f, 0.02f * f, -1.0f});
        id_table_insert(ctx, entry::flyer_companions_by_id, c, Flavour::id_vbase);
    }
    // Has to follow the loop, which gave craft 0 a velocity of -1 in z like the rest.
    vec3_put(CRAFTS + VEL, Vec3{0.0f, 0.0f, 1.0f});  // the own starfighter flies along z
    set(STEER, msg_receiver::owner_id, 1000u);
    set(STEER, receiver_c::owner, CRAFTS);
    set(STEER, flyer_receiver::behaviour_flags, 0x19u);
    u32 found = 0;
    for (auto _ : state) {
        // Gives every iteration the same starting value, whatever the previous update left there.
        wrf(STATE, 0.0f);
        found += gcall<entry::threat_scan_update>(ctx, STATE, STEER, OUT, 0.05f);
        bench::consume(found);
    }
}
BENCHMARK(BM_ThreatScanUpdate64);
}  // namespace

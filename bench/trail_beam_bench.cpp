// The beams' costly steps: one ring update of a trail beam in trail mode whose 20 slot pairs are
// all alive (the move spawns the kept last steps, reusing the least-lived slots), and the box
// tests over 300 listed objects that all reach the broad phase and miss the box (the walk's worst
// case): the trail beam's full hit query and the effect beam's trace. All run on hand-built guest
// memory with nothing allocated in the loop.
#include <benchmark/benchmark.h>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/beam_registry.h"
#include "game/gameplay/effect_beam.h"
#include "game/gameplay/trail_beam.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
namespace tb = trail_beam;
constexpr u32 B = 0x08EC0000u;
constexpr u32 NODE = B, COLOUR = B + 0x400, POSE = B + 0x500, ROT = B + 0x520, INST = B + 0x600;
constexpr u32 OVT = B + 0x1000, RVT = B + 0x1100, PVT = B + 0x1200, BODY_REC = B + 0x1300, SHAPE = B + 0x1320;
constexpr u32 GROUP = B + 0x1400, ENTRIES = B + 0x2000, OBJS = B + 0x10000, OBJ_STRIDE = 0x100;
constexpr u32 ID_AT = 0x40, POS_AT = 0x80, P_POSITION = 0x40, P_ROTATION = 0x50;
constexpr u32 OBJECT_COUNT = 300;
// Code addresses this benchmark hands out for the methods of its stand-in object class.
constexpr u32 FN_POS = 0x09F20100u, FN_ROT = 0x09F20200u, FN_TEAM = 0x09F20300u, FN_TAKES = 0x09F20400u;

void put3(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}
void put_identity(u32 a) {
    for (u32 i = 0; i < 9; ++i) wrf(a + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
}

// The stand-in object class of the box tests and 300 of its objects in the keyed lists, object
// i at place(i), alive and taking part in queries.
template <typename Place>
void list_objects(Place place) {
    wr32(OVT - 16, ID_AT);
    wr32(OVT - 12, POS_AT);
    wr32(RVT + 56, FN_TAKES);
    wr32(PVT + 28, FN_POS);
    wr32(PVT + 32, FN_ROT);
    wr32(BODY_REC + 16, SHAPE);
    for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 * i, i % 2 == 0 ? -1.0f : 1.0f);
    wrf(SHAPE + 24, 1.8f);
    set(entry::object_keyed_lists, klists::groups, GROUP);
    set(GROUP, kgroup::key, 0x8001u);
    u32 link = kgroup::entries.at(GROUP);
    for (u32 i = 0; i < OBJECT_COUNT; ++i) {
        const u32 o = OBJS + OBJ_STRIDE * i, e = ENTRIES + 12 * i;
        wr32(o, OVT);
        wr32(o + ID_AT, RVT);
        wr32(o + POS_AT, PVT);
        set(o + ID_AT, oroot::id, 1000 + i);
        set(o + ID_AT, oroot::flags, 0x8001u);
        wrf(o + POS_AT + 40, 100.0f);
        const Vec3 p = place(i);
        put3(o + POS_AT + P_POSITION, p.x, p.y, p.z);
        put_identity(o + POS_AT + P_ROTATION);
        set(e, kentry::object, o);
        wr32(link, e);
        link = kentry::next.at(e);
    }
}

void set_tuning() {
    put3(entry::vec3_zero, 0, 0, 0);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    put_identity(entry::mat3_identity);
    for (u32 i = 0; i < 4; ++i) wrf(entry::quat_identity + 4 * i, i == 3 ? 1.0f : 0.0f);
    for (u32 t : {u32{entry::trail_beam_template_a}, u32{entry::trail_beam_template_b}}) {
        set(t, fxdef::width_live, 4.0f);
        set(t, fxdef::width_dead, 4.0f);
        set(t, fxdef::fade_rate, 1.0f);
    }
    entry::trail_beam_initial_rate.set(0.0f);
    entry::trail_beam_sample_z.set(1.0f);
    entry::trail_beam_turn_tolerance.set(0.001f);
    entry::trail_beam_cosine_min.set(-1.0f);
    entry::trail_beam_steps_per_radian.set(4.0f);
    entry::trail_beam_slerp_threshold.set(0.999f);
    entry::trail_beam_least_life_start.set(2.0f);
    entry::trail_beam_segment_start.set(0.25f);
    entry::trail_beam_segment_end.set(0.75f);
    entry::trail_beam_rounding.set(0.5f);  // the image's, given here
    entry::trail_beam_hold_period.set(0.5f);
    entry::trail_beam_reach_factor.set(1.0f);
    entry::trail_beam_reach_min.set(0.0f);
    entry::trail_beam_thickness_factor.set(0.5f);
    entry::fxreg_min_length_sq.set(0.0f);
    entry::fxreg_initial_factor.set(1.0f);
    entry::fxreg_initial_step.set(-1.0f);
}

bool ready(CpuContext& ctx, std::initializer_list<bench::Double> doubles) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table(doubles);
    bench::fresh_context(ctx);
    bench::use_real_heap();
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics>(ctx, 1u, 0xFFFFu);  // the world objects' tables and lists (no at-exit step here)
    set_tuning();
    gcall<entry::fxreg_reset>(ctx);
    for (u32 i = 0; i < 4; ++i) wrf(COLOUR + 4 * i, 1.0f);
    gcall<entry::trail_beam_ctor>(ctx, NODE, COLOUR, tb::NO_OBJECT, (u32)-1, 1.0f, 10.0f);
    set(NODE + tb::RECORD_A, fxdef::bank_index, 1);
    set(NODE + tb::RECORD_B, fxdef::bank_index, 1);
    return true;
}

void BM_TrailBeamRingUpdate20Pairs(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, {})) {
        state.SkipWithError("guest memory");
        return;
    }
    set(NODE, tb::trail_mode, u8{1});
    put_identity(ROT);
    // Fill the ring: moves of one segment size each take the next free slot.
    float x = 0.0f;
    for (u32 i = 0; i < tb::RING; ++i) {
        x += 4.0f;
        put3(POSE, x, 0, 0);
        gcall<entry::trail_beam_ring_update>(ctx, NODE, POSE, ROT);
    }
    if (entry::fxreg_count.get() != 2 * tb::RING) {
        state.SkipWithError("ring not full");
        return;
    }
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) {
        x += 80.0f;  // 20 steps: the last five are spawned into the least-lived slots
        if (x > 1.0e6f) x = 0.0f;
        put3(POSE, x, 0, 0);
        gcall<entry::trail_beam_ring_update>(ctx, NODE, POSE, ROT);
    }
    if (entry::fxreg_count.get() != 2 * tb::RING) state.SkipWithError("ring grew");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_TrailBeamRingUpdate20Pairs);

void BM_TrailBeamHitQuery300Objects(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const bench::Double doubles[] = {
        {FN_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + P_POSITION; }},
        {FN_ROT, [](CpuContext& c, u32) { c.v0() = c.a0() + P_ROTATION; }},
        {FN_TEAM, [](CpuContext& c, u32) { c.v0() = 4; }},
        {FN_TAKES, [](CpuContext& c, u32) { c.v0() = 1; }},
        {entry::world_object_body_handle.addr, [](CpuContext& c, u32) { c.v0() = BODY_REC; }},
    };
    if (!ready(ctx, {doubles[0], doubles[1], doubles[2], doubles[3], doubles[4]})) {
        state.SkipWithError("guest memory");
        return;
    }
    // The beam at the origin along z, on a model whose pose is current.
    set(NODE, anode::owner, INST);
    set(NODE, anode::stamp, 1);
    set(INST, minst::pose_evaluated, 1);
    wrf(NODE + anode::rotation + 12, 1.0f);
    wrf(INST + minst::rotation + 12, 1.0f);
    wr32(OVT + 88, FN_TEAM);
    // 300 objects 3 units beyond the tip's plane: inside the broad phase, outside the box.
    list_objects([](u32 i) { return Vec3{-3.0f + 0.02f * (float)i, 0.0f, 8.0f}; });
    u64 hits = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) {
        // Each query sweeps the tip 4 units along x, as from a turn since the last one.
        set(NODE, tb::hold_timer, 0.0f);
        put3(NODE + tb::QUERY_POSITION, -4, 0, 0);
        put3(NODE + tb::QUERY_AXIS, 0, 0, 1);
        hits += gcall<entry::trail_beam_hit_query>(ctx, NODE, 0u, 0u);
    }
    if (hits != 0) state.SkipWithError("unexpected hit");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_TrailBeamHitQuery300Objects);
// The effect beam's trace, once per beam per frame: the ray meets nothing, so the whole beam's box
// is tested against 300 objects beside it (inside the broad phase, outside the box).
void BM_EffectBeamTrace300Objects(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const bench::Double doubles[] = {
        {FN_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + P_POSITION; }},
        {FN_ROT, [](CpuContext& c, u32) { c.v0() = c.a0() + P_ROTATION; }},
        {FN_TAKES, [](CpuContext& c, u32) { c.v0() = 1; }},
        {entry::world_object_body_handle.addr, [](CpuContext& c, u32) { c.v0() = BODY_REC; }},
    };
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({doubles[0], doubles[1], doubles[2], doubles[3]});
    bench::fresh_context(ctx);
    put3(entry::vec3_zero, 0, 0, 0);
    // A node without a model or holder: the beam starts at the origin and runs along z.
    put3(entry::effect_beam_origin, 0, 0, 0);
    put_identity(entry::effect_beam_rotation);
    entry::effect_beam_full_fraction.set(1.0f);
    set(NODE, anode::vtable, entry::effect_beam_vtable);
    set(NODE, owner_bound::owner_id, 999u);
    set(NODE, effect_beam::reach, 10.0f);
    const float box[6] = {-1, 1, -1, 1, 0, 10};
    for (u32 i = 0; i < 6; ++i) wrf(NODE + effect_beam::BOX + 4 * i, box[i]);
    list_objects([](u32 i) { return Vec3{3.0f, 0.0f, 2.0f + 0.02f * (float)i}; });
    u64 hits = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) hits += gcall<entry::effect_beam_trace>(ctx, NODE, POSE, POSE + 12, 0u, 0u, 0u, 0u);
    if (hits != 0) state.SkipWithError("unexpected hit");
    state.counters["host_allocs_per_iter"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)state.iterations());
}
BENCHMARK(BM_EffectBeamTrace300Objects);
}  // namespace

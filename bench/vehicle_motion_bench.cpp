// The vehicle pose queries and drift damping over 32 vehicles, each with a live body and steered
// on this machine: the rotation query plain and banked (inside the steerable update), the
// position query, and one drift step (one dynamics-record lookup in the registry per vehicle).
// Beside them the same work written natively on host structs. Goal: within 2x of it.
#include <benchmark/benchmark.h>
#include <array>
#include <cmath>
#include <unordered_map>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x08F00000u;
constexpr u32 N = 32, SPAN = 0x800, ID_AT = 0x600;
constexpr u32 TABLE = DATA + N * SPAN, BODIES = TABLE + 0x400, HANDLES = BODIES + N * 0x200;
constexpr u32 FN_ZERO = HANDLES + N * 0x40, FN_FACTOR = FN_ZERO + 0x10, FN_HANDLE = FN_ZERO + 0x20;
u32 vehicle(u32 i) { return DATA + SPAN * i; }
u32 handle(u32 i) { return HANDLES + 0x40 * i; }

void zero(CpuContext& c, u32) { c.v0() = 0; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_ZERO, zero}});
    bench::fresh_context(ctx);
    guest_fill(DATA, 0, FN_ZERO + 0x40 - DATA);
    // The vehicles name no class: the bank factor is the image's default product, 0.5 here.
    entry::vtun_225EC.set(0.5f);
    entry::vtun_225F0.set(1.0f);
    entry::vtun_225F4.set(1.0f);
    entry::bank_roll_min.set(-0.5f);
    entry::bank_roll_max.set(0.5f);
    entry::drift_sign_pos.set(1.0f);
    entry::drift_sign_neg.set(-1.0f);
    entry::game_delta.set(1.0f / 60.0f);
    entry::sim_world_step_scale.set(1.0f);
    wr32(TABLE - 16, ID_AT);
    wr32(TABLE + 660, FN_ZERO);
    for (u32 i = 0; i < N; ++i) {
        const u32 v = vehicle(i), b = BODIES + 0x200 * i, h = handle(i);
        set(v, world_obj::vtable, TABLE);
        set(v + ID_AT, oroot::vtable, TABLE);
        set(v + ID_AT, oroot::type_id, u16{0x801D});
        set(v, world_obj::sim_handle, h);
        set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(v, vehicle::dynamics_key, 0xBEEF0000u + i);  // no record answers: the defaults
        set(v, vehicle::flags_c, vehicle::DRIFT_DAMPING);
        set(v, vehicle::assist_yaw, 0.3f);
        set(h, simhandle::body, b);
        for (u32 r = 0; r < 3; ++r) wrf(b + simbody::rows + 16 * r + 4 * r, 1.0f);
        for (u32 r = 0; r < 3; ++r) wrf(v + vehicle::orientation + 16 * r, 1.0f);
    }
    return true;
}

void BM_VehicleRotationPlain(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (auto _ : state)
        for (u32 i = 0; i < N; ++i) benchmark::DoNotOptimize(gcall<entry::vehicle_rotation>(ctx, vehicle(i)));
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleRotationPlain);

void BM_VehicleRotationBanked(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (u32 i = 0; i < N; ++i) set(vehicle(i), vehicle::bank_roll_on, u8{1});
    for (auto _ : state)
        for (u32 i = 0; i < N; ++i) benchmark::DoNotOptimize(gcall<entry::vehicle_rotation>(ctx, vehicle(i)));
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleRotationBanked);

void BM_VehiclePosition(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (auto _ : state)
        for (u32 i = 0; i < N; ++i) benchmark::DoNotOptimize(gcall<entry::vehicle_position>(ctx, vehicle(i)));
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehiclePosition);

void BM_VehicleDriftDamp(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (auto _ : state) {
        for (u32 i = 0; i < N; ++i) {
            wrf(vehicle(i) + vehicle::local_velocity, 5.0f);
            gcall<entry::vehicle_drift_damp>(ctx, vehicle(i));
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleDriftDamp);

// The native form of the banked rotation and the drift step on host structs.
struct HostVehicle {
    std::array<float, 9> body{1, 0, 0, 0, 1, 0, 0, 0, 1}, orient{1, 0, 0, 0, 1, 0, 0, 0, 1}, out{};
    float axis = 0.3f;
    float v[3] = {5.0f, 0.0f, 0.0f}, w[3] = {};
    float tun[3] = {};
};

void BM_VehicleRotationBankedNative(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    std::array<HostVehicle, N> vs{};
    for (auto _ : state) {
        for (auto& h : vs) {
            benchmark::DoNotOptimize(&h);
            float a = h.axis * 0.5f;
            a = std::fmin(std::fmax(a, -0.5f), 0.5f);
            const Mat3 k = matrix_from_euler(0.0f, 0.0f, a);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c)
                    h.out[3 * r + c] = h.body[3 * r] * mat_el(k, 0, c) + h.body[3 * r + 1] * mat_el(k, 1, c) +
                                       h.body[3 * r + 2] * mat_el(k, 2, c);
            benchmark::DoNotOptimize(h.out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleRotationBankedNative);

void BM_VehicleDriftDampNative(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    std::array<HostVehicle, N> vs{};
    // The dynamics records by key; no vehicle's key is there, so the defaults apply.
    std::unordered_map<u32, std::array<float, 3>> records{{0x1234u, {1.0f, 2.0f, 3.0f}}};
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        u32 key = 0xBEEF0000u;
        for (auto& h : vs) {
            benchmark::DoNotOptimize(&h);
            const auto rec = records.find(key++);
            const float decel = rec != records.end() ? rec->second[0] : 2.0f;
            h.v[0] = 5.0f;
            for (u32 i : {0u, 2u}) {
                const float s = h.v[i] > 0.0f ? 1.0f : -1.0f;
                if (h.v[i] != 0.0f) h.v[i] -= s * dt * decel;
                if (0.0f > s * h.v[i]) h.v[i] = 0.0f;
            }
            for (u32 r = 0; r < 3; ++r) h.w[r] = h.orient[3 * r] * h.v[0] + h.orient[3 * r + 1] * h.v[1] + h.orient[3 * r + 2] * h.v[2];
            h.tun[0] += dt;
            h.tun[1] += dt;
            h.tun[2] += dt;
            benchmark::DoNotOptimize(h.w);
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleDriftDampNative);
}  // namespace

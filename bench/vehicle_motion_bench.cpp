// The vehicle pose queries and drift damping over 32 vehicles, each with a live body and steered
// on this machine: the rotation query plain and banked (inside the steerable update), the
// position query, and one drift step. Each vehicle names a dynamics record that the name registry
// holds (one registry search and three property reads per vehicle, as a real frame makes them);
// the drive handle is the real one (off the network: the vehicle's own body), and the frame is
// in play off the network, so the stall test answers no. Beside them the same work written
// natively on host structs of the game's shapes: the registry and the property tables as
// bucket-start arrays over one record array, searched in the same order, and a host body whose
// velocity is set the way the body does it. Goal: within 2x of it.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/native_bucket_table.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/flow/flow/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_motion.h"
#include "game/objects/objects.h"
#include "game/netlayer/messages/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x08F00000u;
constexpr u32 N = 32, SPAN = 0x800, ID_AT = 0x600;
constexpr u32 TABLE = DATA + N * SPAN, BODIES = TABLE + 0x400, HANDLES = BODIES + N * 0x200;
constexpr u32 FN_ZERO = HANDLES + N * 0x40;
constexpr u32 REG = DATA + 0x20000;  // the registry's arrays, entries, records and values
u32 vehicle(u32 i) { return DATA + SPAN * i; }
u32 handle(u32 i) { return HANDLES + 0x40 * i; }

// The dynamics records: eight of them, each with its three floats among filler properties; the
// vehicles name them in turn.
constexpr u32 DYNAMICS_KIND = 0xD0CDC21Cu, DYNAMICS_KEY = 0xBEEF0000u, RECORDS = 8, PROPS = 12;
constexpr u32 DECEL = 0xAB0B1F5Du, RATE_A = 0xAC5C1D65u, RATE_B = 0xAC5C1D64u;
constexpr i32 FLOW_PLAY = 3;
u32 dynamics_key(u32 i) { return DYNAMICS_KEY + (i % RECORDS); }
// The record's properties ordered by bucket, as the registry file leaves them.
std::vector<u32> property_keys() {
    std::vector<u32> k{DECEL, RATE_A, RATE_B};
    for (u32 i = 0; k.size() < PROPS; ++i) k.push_back(0x7000u + 3 * i);
    std::stable_sort(k.begin(), k.end(), [](u32 a, u32 b) { return (a & 7) < (b & 7); });
    return k;
}
float property_value(u32 record, u32 key) {
    const float r = (float)record;
    return key == DECEL ? 2.0f + r : key == RATE_A ? 0.5f + r : key == RATE_B ? 0.25f + r : 9.0f;
}

void zero(CpuContext& c, u32) { c.v0() = 0; }

void hashed(const HashedTable& t, const std::vector<u32>& keys, u32 array) {
    for (u32 j = 0; j <= t.buckets; ++j) {
        u32 n = 0;
        for (u32 key : keys) n += (key & (t.buckets - 1)) < j ? 1 : 0;
        t.set_start(j, n);
    }
    t.set_count((u32)keys.size());
    t.set_array(array);
}

// The registry's root holds the dynamics type, whose table holds the eight records.
void build_registry() {
    const u32 root = entry::registry_root, root_array = REG, type = REG + 0x10, type_array = REG + 0x40;
    const u32 entries = REG + 0x100, props = REG + 0x400, values = REG + 0x1000;
    guest_fill(REG, 0, 0x2000);
    guest_fill(root, 0, 16);
    hashed(root_table(root), {DYNAMICS_KIND}, root_array);
    wr32(root_array, type);
    set(type, registry_type::key1, DYNAMICS_KIND);
    std::vector<u32> names;
    for (u32 r = 0; r < RECORDS; ++r) names.push_back(DYNAMICS_KEY + r);
    hashed(eight_bucket_table(type + registry_type::table), names, type_array);  // keys already in bucket order
    const std::vector<u32> ks = property_keys();
    for (u32 r = 0; r < RECORDS; ++r) {
        const u32 e = entries + registry_entry::size * r;
        const u32 recs = props + property_record::size * PROPS * r, vals = values + value_node::size * PROPS * r;
        wr32(type_array + 4 * r, e);
        set(e, registry_entry::key2, DYNAMICS_KEY + r);
        hashed(eight_bucket_table(e + registry_entry::table), ks, recs);
        for (u32 n = 0; n < PROPS; ++n) {
            const u32 rec = recs + property_record::size * n, val = vals + value_node::size * n;
            set(rec, property_record::key, ks[n]);
            set(rec, property_record::op, property_record::OP_PLAIN);
            set(rec, property_record::count, 1u);
            set(rec, property_record::first, val);
            set(val, typed_value::type, typed_value::FLOAT);
            set(val, typed_value::real, property_value(r, ks[n]));
        }
    }
}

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
    entry::flow_state.set(FLOW_PLAY);
    build_registry();
    wr32(TABLE - 16, ID_AT);
    wr32(TABLE + 660, FN_ZERO);
    for (u32 i = 0; i < N; ++i) {
        const u32 v = vehicle(i), b = BODIES + 0x200 * i, h = handle(i);
        set(v, world_obj::vtable, TABLE);
        set(v + ID_AT, oroot::vtable, TABLE);
        set(v + ID_AT, oroot::type_id, u16{0x801D});
        set(v, world_obj::sim_handle, h);
        set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(v, vehicle::dynamics_key, dynamics_key(i));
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
    // Vehicle 1's record grows +616 five times as fast as vehicle 0's: the records were found.
    if (!(rdf(vehicle(1) + 616) > 4.0f * rdf(vehicle(0) + 616))) state.SkipWithError("the dynamics records were not read");
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleDriftDamp);

// The native form of the banked rotation and the drift step on host structs.
struct HostBody {
    float step_velocity[3] = {}, velocity_increment[3] = {}, sleep_timer = 0.5f;
    u32 flags = 0;
};
struct HostVehicle {
    std::array<float, 9> body{1, 0, 0, 0, 1, 0, 0, 0, 1}, orient{1, 0, 0, 0, 1, 0, 0, 0, 1}, out{};
    float axis = 0.3f;
    float v[3] = {5.0f, 0.0f, 0.0f};
    float tun[3] = {};
    u32 flags = 0, flags_c = vehicle::DRIFT_DAMPING, control = controllable::LOCAL_CONTROL, key = 0, class_key = 0;
    u16 type = 0x801D;
    HostBody* own_body = nullptr;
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

// A property: its kind and value; a record: its properties and the record it inherits from.
struct NativeValue {
    u32 type;
    float real;
};
struct NativeRecord {
    NativeTable props;
    const NativeRecord* parent = nullptr;
};
float native_float(const NativeRecord* r, u32 key, float fallback) {
    for (; r != nullptr; r = r->parent)
        if (const auto* v = static_cast<const NativeValue*>(r->props.find(key)))
            return v->type == typed_value::FLOAT ? v->real : fallback;
    return fallback;
}
// What the step reads besides the vehicle: the frame, the network state and the constants.
struct NativeWorld {
    NativeTable root;
    i32 flow_state = FLOW_PLAY;
    u8 networked = 0;
    u32 host_handler = 0;
    float dt = 1.0f / 60.0f, step_scale = 1.0f, sign_pos = 1.0f, sign_neg = -1.0f;
    float decel_default = 2.0f, rate_a_default = 0.5f, rate_b_default = 0.25f;
    float stall_vector[3] = {};
};
bool native_stalled(const NativeWorld& w) { return w.flow_state == FLOW_PLAY && w.networked != 0; }
HostBody* native_drive(const NativeWorld& w, HostVehicle& h) { return w.host_handler == 0 ? h.own_body : nullptr; }
void native_set_velocity(const NativeWorld& w, HostBody& b, const float* v) {
    float* to = (b.flags & simbody::bit(simbody::MOTION_1)) != 0 ? b.velocity_increment : b.step_velocity;
    for (u32 i = 0; i < 3; ++i) to[i] = v[i] * w.step_scale;
    if ((b.flags & simbody::bit(simbody::STATIC)) != 0) return;
    b.flags &= ~simbody::bit(simbody::ASLEEP);
    b.sleep_timer = 0.0f;
}
float native_damp(const NativeWorld& w, float c, float decel) {
    const float s = c > 0.0f ? w.sign_pos : w.sign_neg;
    if (c != 0.0f || c != c) c = c - (s * w.dt) * decel;
    if (0.0f > s * c) c = 0.0f;
    return c;
}
void native_drift(const NativeWorld& w, HostVehicle& h) {
    const bool on = (h.flags_c & vehicle::DRIFT_DAMPING) != 0, local = (h.control & controllable::LOCAL_CONTROL) != 0;
    if (((h.flags & vehicle::DRIFT_COPY_B) != 0) != on) {
        if (local) h.flags = on ? h.flags | vehicle::DRIFT_COPY : h.flags & ~vehicle::DRIFT_COPY;
        h.flags = on ? h.flags | vehicle::DRIFT_COPY_B : h.flags & ~vehicle::DRIFT_COPY_B;
    }
    if (!on || !local) return;
    const u32 key = h.key != 0 ? h.key : h.class_key;
    const NativeRecord* rec = nullptr;
    if (key != 0)
        if (const auto* type = static_cast<const NativeTable*>(w.root.find(DYNAMICS_KIND)))
            rec = static_cast<const NativeRecord*>(type->find(key));
    const float decel = native_float(rec, DECEL, w.decel_default);
    float* v = h.v;
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0.0f) {
        if (native_stalled(w)) {
            for (u32 i = 0; i < 3; ++i) v[i] = w.stall_vector[i];
            if (HostBody* b = native_drive(w, h)) native_set_velocity(w, *b, w.stall_vector);
        } else {
            v[0] = native_damp(w, v[0], decel);
            v[2] = native_damp(w, v[2], decel);
            if (h.type == 0x8004) v[1] = native_damp(w, v[1], decel);
            float out[3];
            for (u32 r = 0; r < 3; ++r) out[r] = h.orient[3 * r] * v[0] + h.orient[3 * r + 1] * v[1] + h.orient[3 * r + 2] * v[2];
            if (HostBody* b = native_drive(w, h)) native_set_velocity(w, *b, out);
        }
    }
    const float a = native_float(rec, RATE_A, w.rate_a_default), b = native_float(rec, RATE_B, w.rate_b_default);
    h.tun[0] += a * w.dt;
    h.tun[2] += b * w.dt;
    h.tun[1] += a * w.dt;
}

void BM_VehicleDriftDampNative(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const std::vector<u32> ks = property_keys();
    std::vector<std::vector<NativeValue>> values(RECORDS);
    std::vector<NativeRecord> records(RECORDS);
    for (u32 r = 0; r < RECORDS; ++r) {
        std::vector<std::pair<u32, const void*>> props;
        for (u32 k : ks) values[r].push_back({typed_value::FLOAT, property_value(r, k)});
        for (u32 n = 0; n < PROPS; ++n) props.emplace_back(ks[n], &values[r][n]);
        records[r].props = native_table(8, props);
    }
    std::vector<std::pair<u32, const void*>> names;
    for (u32 r = 0; r < RECORDS; ++r) names.emplace_back(DYNAMICS_KEY + r, &records[r]);
    const NativeTable type = native_table(8, names);
    NativeWorld w;
    w.root = native_table(4, {{DYNAMICS_KIND, &type}});
    std::array<HostBody, N> bodies{};
    std::array<HostVehicle, N> vs{};
    for (u32 i = 0; i < N; ++i) {
        vs[i].key = dynamics_key(i);
        vs[i].own_body = &bodies[i];
    }
    for (auto _ : state) {
        for (auto& h : vs) {
            h.v[0] = 5.0f;
            benchmark::DoNotOptimize(&h);
            native_drift(w, h);
        }
        benchmark::DoNotOptimize(bodies.data());
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VehicleDriftDampNative);
}  // namespace

// A vehicle tunable read on a shared screen (two local players): the getter resolves the
// vehicle's class definition through the registry, then reads the plain entry and the
// split-screen entry of a 120-entry definition. The cache refresh makes 52 such calls. Beside it
// the same two-step lookup written natively on tables of the game's shape. Goal: the getter
// within 2x of it.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/native_bucket_table.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x08F00000u;
constexpr u32 VEH = DATA, ID_AT = 0x100, PRIMARY = DATA + 0x400;
constexpr u32 REG = DATA + 0x1000, DEF = DATA + 0x2000, RECORDS = DATA + 0x2100, VALUES = DATA + 0x3000;
constexpr u32 CLASS_TYPE = 0x5A5A0042u, CLASS = 0x42u;
constexpr u32 ENTRIES = 120;
constexpr u32 HASH = 0xDE6EE9A0u, HASH2 = 0xDE455480u;  // the getter at the head of the drift rates
constexpr float PLAIN = 3.0f, SPLIT = 4.5f;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::fresh_context(ctx);
    return true;
}

void hashed(const HashedTable& t, const std::vector<u32>& keys, u32 array) {
    for (u32 j = 0; j <= t.buckets; ++j) {
        u32 n = 0;
        for (u32 key : keys) n += (key & (t.buckets - 1)) < j ? 1 : 0;
        t.set_start(j, n);
    }
    t.set_count((u32)keys.size());
    t.set_array(array);
}

// The definition's keys, ordered by bucket: 118 fillers and the getter's two entries.
std::vector<u32> keys() {
    std::vector<u32> k;
    for (u32 i = 0; k.size() < ENTRIES - 2; ++i) k.push_back(0x7000u + 3 * i);
    k.push_back(HASH);
    k.push_back(HASH2);
    std::stable_sort(k.begin(), k.end(), [](u32 a, u32 b) { return (a & 7) < (b & 7); });
    return k;
}
float value_of(u32 key) { return key == HASH ? PLAIN : key == HASH2 ? SPLIT : 0.5f; }

// The registry: its root holds one type with one definition; the vehicle names it.
void build(const std::vector<u32>& ks) {
    const u32 root = entry::registry_root, root_array = REG, type = REG + 0x10, type_array = REG + 0x40;
    guest_fill(REG, 0, 0x100);
    guest_fill(root, 0, 16);
    hashed(root_table(root), {CLASS_TYPE}, root_array);
    wr32(root_array, type);
    set(type, registry_type::key1, CLASS_TYPE);
    hashed(eight_bucket_table(type + registry_type::table), {CLASS}, type_array);
    wr32(type_array, DEF);
    guest_fill(DEF, 0, registry_entry::size);
    set(DEF, registry_entry::key2, CLASS);
    hashed(eight_bucket_table(DEF + registry_entry::table), ks, RECORDS);
    for (u32 n = 0; n < ks.size(); ++n) {
        const u32 rec = RECORDS + property_record::size * n, val = VALUES + value_node::size * n;
        set(rec, property_record::key, ks[n]);
        set(rec, property_record::op, property_record::OP_PLAIN);
        set(rec, property_record::count, 1u);
        set(rec, property_record::first, val);
        set(val, typed_value::type, typed_value::FLOAT);
        set(val, typed_value::real, value_of(ks[n]));
        set(val, value_node::next, 0u);
    }
    guest_fill(VEH, 0, 0x200);
    wr32(VEH, PRIMARY);
    wr32(PRIMARY - 16, ID_AT);
    set(VEH + ID_AT, oroot::ref_name, CLASS);
    set(VEH + ID_AT, oroot::ref_category, CLASS_TYPE);
    entry::local_player_count.set(2);
}

void BM_VehicleTunableGetSplitScreen(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(keys());
    u64 right = 0;
    for (auto _ : state) right += gcall_f<entry::vehicle_tunable_get_DE6EE9A0>(ctx, VEH) == SPLIT ? 1u : 0u;
    if (right != (u64)state.iterations()) state.SkipWithError("wrong value");
}
BENCHMARK(BM_VehicleTunableGetSplitScreen);

// The native form in the game's shape: each table a bucket-start table (bench/native_bucket_table.h).
// The registry's root (4 buckets) names
// the type, the type's table (8 buckets) the definition, whose 8-bucket table holds the
// entries; the plain entry is read first, then the split-screen one over it.

void BM_VehicleTunableGetSplitScreenNative(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    const std::vector<u32> ks = keys();
    std::vector<float> values;
    for (u32 k : ks) values.push_back(value_of(k));
    std::vector<std::pair<u32, const void*>> entries;
    for (size_t i = 0; i < ks.size(); ++i) entries.emplace_back(ks[i], &values[i]);
    const NativeTable def = native_table(8, entries);
    const NativeTable type = native_table(8, {{CLASS, &def}});
    const NativeTable root = native_table(4, {{CLASS_TYPE, &type}});
    struct Vehicle {
        u32 name, category;
    } const vehicle{CLASS, CLASS_TYPE};
    const int players = 2;
    u64 right = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&vehicle);
        float v = 1.0f;
        const auto* t = static_cast<const NativeTable*>(root.find(vehicle.category));
        const auto* d = t != nullptr ? static_cast<const NativeTable*>(t->find(vehicle.name)) : nullptr;
        if (d != nullptr) {
            if (const auto* p = static_cast<const float*>(d->find(HASH))) v = *p;
            if (players >= 2)
                if (const auto* p = static_cast<const float*>(d->find(HASH2))) v = *p;
        }
        right += v == SPLIT ? 1u : 0u;
        bench::consume(right);
    }
    if (right != (u64)state.iterations()) state.SkipWithError("wrong value");
}
BENCHMARK(BM_VehicleTunableGetSplitScreenNative);
}  // namespace

// A weapon's hot paths: the use request of a ready weapon on a vehicle carrier steered here, with
// the dispatch's plain row (the real shot fire, with no shot pool in place), the count, the
// carrier's pose and the use sound (which no sound bank knows, so the starter looks it up and
// skips it; the state's entry action is not built: a small host double at its entry, as are the
// carrier's methods); and the loader
// over a definition that holds every property the loader reads from it, with the hold levels on.
// ns per call.
//   ondrel_bench --benchmark_filter=Weapon
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/weapon_image.h"

namespace {
using namespace weapon;

constexpr u32 DATA = 0x09400000u;
constexpr u32 W = DATA, CARRIER = DATA + 0x400, VT = DATA + 0x1000, ID_AT = 0x340;
constexpr u32 DEF = DATA + 0x2000, ARRAY = DEF + 0x40, VALUES = DEF + 0x1000;
constexpr u32 METHODS = 0x08A32900u;  // the carrier's one method: answers 0
constexpr u32 PLAIN_KIND = 0x12345678u;

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    if (dispatch_lookup(METHODS) != nullptr) return false;
    bench::install_game_table({{METHODS, zero}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void BM_WeaponUpdateReady(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest memory, or the method address is taken");
    wr32(VT - 16, ID_AT);
    wr32(VT - 12, ID_AT);
    for (u32 s = 0; s < 0x300; s += 4) wr32(VT + s, METHODS);
    set(CARRIER, world_obj::vtable, VT);
    set(CARRIER + ID_AT, oroot::vtable, VT);
    set(CARRIER + ID_AT, oroot::id, 42u);
    set(CARRIER, controllable::control_flags, controllable::LOCAL_CONTROL);
    weapon_test::entry_table_put();  // as the image holds it
    weapon_test::ready_weapon(W, CARRIER, PLAIN_KIND);
    dispatch_route_built_calls(false);  // built callees are plain calls from here on
    const u64 allocs = bench::host_allocations();
    u32 used = 0;
    for (auto _ : st) {
        set(W, state, 0);
        set(W, loaded, 20);
        used += gcall<entry::weapon_update>(ctx, W);
    }
    st.counters["host_allocs_per_call"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
    if (used != st.iterations()) st.SkipWithError("not every request was a use");
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_WeaponUpdateReady);

// A definition whose property table holds every property the loader reads from a definition,
// each of the type its getter asks for, in the table's eight buckets.
enum Type : u32 { I = typed_value::INT, F = typed_value::FLOAT, B = typed_value::BOOL, R = typed_value::REF };
struct Prop {
    u32 key;
    Type type;
};
const Prop PROPS[] = {
    {0xC0AA4661u, R}, {0xE9772A8Du, R}, {0xACA9CFADu, R}, {0x4EFEB1B3u, R}, {0xD8B5FF5Du, R}, {0x114D7C96u, R},
    {0x1430637Au, R}, {0xB27599CDu, R}, {0xE55AC286u, R}, {0x63347C31u, R}, {0xD685F35Du, R}, {0xE8B162CEu, R},
    {0xB57ED3A4u, B}, {0x849961B0u, B}, {0x7DE672DBu, B}, {0x3228A9DCu, B}, {0xB37C6F57u, F}, {0xE5E555BDu, F},
    {0x0B1D692Du, B}, {0xFC985D6Bu, F}, {0xF11374D5u, F}, {0x6AACBEC9u, F}, {0x6F786B45u, F}, {0xF6BCA401u, R},
    {0x33166A11u, F}, {0x76BA3A3Fu, F}, {0xF8BAA648u, F}, {0xC4CA85ADu, F}, {0xF8BC0331u, F}, {0x0675D973u, F},
    {0xB5C45FE6u, F}, {0xABD8FD60u, B}, {0x25B1CDADu, F}, {0xE5BBAEADu, I}, {0x9578ABEDu, F}, {0x78ED25F0u, F},
    {0x5494FB81u, F}, {0x64A55217u, F}, {0x219DD531u, F}, {0xB53016B3u, F}, {0xDBE6F52Au, F}, {0xDB972E04u, R},
    {0xD0A0EA22u, R}, {0x1C502915u, B}, {0xFF38674Cu, B}, {0x8E939053u, F}, {0x8C23F176u, F}, {0xEB947AA6u, F},
    {0x8393D2A5u, R}, {0xD38E50C3u, R}, {0x9015CE1Eu, R}, {0x45A6C0D0u, R}, {0x676C34F2u, R}, {0xF6917AEFu, R},
    {0xD03D14D8u, B}, {0xC8B9E1B8u, B}, {0xAC4BE1C5u, B}, {0xC77C5744u, B}, {0x5E517A24u, B}, {0xF09D3355u, B},
    {0x70C2FAAAu, F}, {0xF5A9153Fu, F}, {0xC4D2B1E2u, I}, {0x578D33E1u, F}, {0x578D33E2u, F}, {0x578D33E3u, F},
    {0x578D33E4u, F}, {0x1B9C33B8u, R}, {0x1B9ADBDBu, R}, {0xC28C1303u, R}, {0x908EC62Bu, R}, {0x062F8D74u, B},
    {0xF4A2AC2Bu, B}, {0xEC8F9EC9u, B}, {0x2EAED885u, B}, {0xF5859E54u, B}, {0x068C55FDu, B}, {0xEB185C79u, B},
    {0x7D87D14Eu, F}, {0xF0A029BAu, F}, {0xD8163C16u, F}, {0x33F77FF8u, F}, {0xCED8028Bu, F}, {0xFD9C9F7Eu, F},
    {0x8F76AA40u, F}, {0xD053192Du, R}, {0x4AE17DF0u, R}, {0x94F2A763u, R}, {0xAAB7656Du, F}, {0x1887E03Fu, I},
    {0x713B1B5Fu, I},
};

u32 build_definition() {
    set(DEF, registry_entry::key2, 0x51u);
    const HashedTable h = eight_bucket_table(DEF + registry_entry::table);
    u32 n = 0;
    for (u32 b = 0; b < 8; ++b) {
        h.set_start(b, n);
        for (const Prop& p : PROPS) {
            if ((p.key & 7u) != b) continue;
            const u32 rec = ARRAY + property_record::size * n, val = VALUES + value_node::size * n;
            set(rec, property_record::key, p.key);
            set(rec, property_record::op, property_record::OP_PLAIN);
            set(rec, property_record::count, 1u);
            set(rec, property_record::first, val);
            set(val, typed_value::type, (u32)p.type);
            // The own kind (0xD8B5FF5D) names no registered kind; the other words are small.
            if (p.type == F)
                set(val, typed_value::real, 0.5f);
            else
                set(val, typed_value::word, 3u);
            ++n;
        }
    }
    h.set_start(8, n);
    h.set_count(n);
    h.set_array(ARRAY);
    return DEF;
}

void BM_WeaponLoadFullDefinition(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest memory, or the method address is taken");
    const u32 def = build_definition();
    dispatch_route_built_calls(false);
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        gcall<entry::weapon_load_properties>(ctx, W, def, 0u, 0u, 1u);
        benchmark::DoNotOptimize(rd32(W + flags.offset));
    }
    st.counters["host_allocs_per_call"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
    if (get(W, per_use) != 3 || get(W, action_time) != 0.5f || (get(W, flags) & HOLD_LEVELS) == 0)
        st.SkipWithError("the definition's values did not arrive");
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_WeaponLoadFullDefinition);
}  // namespace

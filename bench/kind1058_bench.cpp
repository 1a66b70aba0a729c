// The kind-1058 fire node for 32 vehicles engaging their targets: per vehicle per frame the update
// (target lookup in its id table, the owner keeping the target, the aim point, the range and
// facing tests, a shot now and then) and the action step (weapon point, look direction and the
// timed action object's step). The entities' methods are small host doubles; the units' classes
// name their definitions through the registry.
//   ondrel_bench --benchmark_filter=Kind1058Update
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/walker/entries.h"
#include "game/weapons/entries.h"
#include "tests/support/image_table.h"
#include "tests/weapons/item_readers_image.h"

namespace {
constexpr u32 DATA = 0x0A100000u;
constexpr u32 OBJECTS = DATA;                // owners, units and targets, 0x200 apart
constexpr u32 BRAINS = DATA + 0x10000;       // brains 0x100 apart, their trackers and entries at +0x80
constexpr u32 NODES = DATA + 0x14000;        // 0x80 apart
constexpr u32 TABLES = DATA + 0x18000;       // the owner, unit and target classes, 0x100 apart (point +0x20)
constexpr u32 BODY_VT = DATA + 0x18400, BRAIN_VT = DATA + 0x18500, MODEL = DATA + 0x18600;
constexpr u32 REG = DATA + 0x19000, FN = DATA + 0x1A000;
constexpr u32 COUNT = 32, OBJ = 0x200, ID_BASE = 0x40, BODY = 0x80, POS = 0xC0;
constexpr u32 DEF_TYPE = 0xD0CDC21Cu, UNIT_DEF = 0x1234u, ACTION_NAME = 0x8A94C9E9u;
constexpr u32 CLASS_TYPE = 0x77u, UNIT_CLASS = 0x4321u, WEAPON_REF = 0x04DE2CA7u;  // the units' class

enum : u32 { T_OWNER, T_UNIT, T_TARGET };
u32 table(u32 t) { return TABLES + 0x100 * t + 0x20; }
u32 object(u32 kind, u32 i) { return OBJECTS + OBJ * (3 * i + kind); }
u32 id_of(u32 kind, u32 i) { return 1000 * (kind + 1) + i; }

void body_position(CpuContext& c, u32) { c.v0() = c.a0() - BODY + POS; }
void answer_zero(CpuContext& c, u32) { c.v0() = 0; }
void unit_origin(CpuContext& c, u32) { c.v0() = c.a0() + POS; }
void target_aim(CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(c.a0() + POS)); }
void facing(CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0.0f, 0.0f, 1.0f}); }
void nothing(CpuContext&, u32) {}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, body_position},
                               {FN + 16, answer_zero},
                               {FN + 32, nothing},
                               {FN + 48, unit_origin},
                               {FN + 64, target_aim},
                               {FN + 80, facing}});
    // The item readers' image values: a span, a period and a range of 1, and one step.
    item_readers_test::constants_put({1.0f, 0.0f, 2147483648.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Sets the bucket starts and the count of `t` for elements whose keys, in array order, are
// `keys` (already ordered by bucket) and points it at `array`.
void hashed(const HashedTable& t, std::initializer_list<u32> keys, u32 array) {
    for (u32 j = 0; j <= t.buckets; ++j) {
        u32 n = 0;
        for (u32 key : keys) n += (key & (t.buckets - 1)) < j ? 1 : 0;
        t.set_start(j, n);
    }
    t.set_count((u32)keys.size());
    t.set_array(array);
}

// A definition with one reference property.
void definition(u32 d, u32 key2, u32 name, u32 ref) {
    const u32 rec = d + 0x40, value = d + 0x60;
    set(d, registry_entry::key2, key2);
    hashed(eight_bucket_table(d + registry_entry::table), {name}, rec);
    set(rec, property_record::key, name);
    set(rec, property_record::count, 1u);
    set(rec, property_record::first, value);
    set(value, typed_value::type, typed_value::REF);
    wr32(value + 4, ref);
}

// Two registry types: the units' class, whose weapon reference names the units' definition, and
// the definitions' type, whose unit definition names the counted action object.
void registry() {
    const u32 root = entry::registry_root, root_array = REG;
    const u32 class_type = REG + 0x10, def_type = REG + 0x40, class_array = REG + 0x70, def_array = REG + 0x78;
    const u32 class_def = REG + 0x100, unit_def = REG + 0x200;
    guest_fill(REG, 0, 0x300);
    guest_fill(root, 0, 16);
    static_assert((DEF_TYPE & 3u) <= (CLASS_TYPE & 3u), "the root's array is ordered by bucket");
    hashed(root_table(root), {DEF_TYPE, CLASS_TYPE}, root_array);
    wr32(root_array, def_type);
    wr32(root_array + 4, class_type);
    set(class_type, registry_type::key1, CLASS_TYPE);
    hashed(eight_bucket_table(class_type + registry_type::table), {UNIT_CLASS}, class_array);
    wr32(class_array, class_def);
    set(def_type, registry_type::key1, DEF_TYPE);
    hashed(eight_bucket_table(def_type + registry_type::table), {UNIT_DEF}, def_array);
    wr32(def_array, unit_def);
    definition(class_def, UNIT_CLASS, WEAPON_REF, UNIT_DEF);
    definition(unit_def, UNIT_DEF, ACTION_NAME, 0x1111u);
}

u32 make(CpuContext& ctx, u32 kind, u32 i, Vec3 at, u32 table_addr) {
    const u32 o = object(kind, i);
    guest_fill(o, 0, OBJ);
    wr32(o, table(kind));
    wr32(o + ID_BASE, table(kind));
    wr32(o + ID_BASE + 4, id_of(kind, i));
    wr32(o + BODY, BODY_VT);
    wrf(o + BODY + 40, 100.0f);  // alive
    wr32(o + BODY + 92, MODEL);
    vec3_put(o + POS, at);
    if (table_addr != 0) id_table_push(ctx, table_addr, o, id_of(kind, i));
    return o;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x400);
    for (u32 t = 0; t < 3; ++t) {
        wr32(table(t) - 16, ID_BASE);
        wr32(table(t) - 12, BODY);
    }
    wr32(table(T_OWNER) + 0x14, FN + 16);   // targets of table P
    wr32(table(T_OWNER) + 0xC0, FN + 32);   // keeps the target
    wr32(table(T_UNIT) + 300, FN + 16);     // no weapon record: the default point
    wr32(table(T_UNIT) + 316, FN + 48);
    wr32(table(T_UNIT) + 472, FN + 16);     // carries nothing
    wr32(table(T_TARGET) + 0x3C, FN + 64);
    guest_fill(BODY_VT, 0, 0x40);
    wr32(BODY_VT + 0x14, FN);
    guest_fill(BRAIN_VT, 0, 0x80);
    wr32(BRAIN_VT + 0x4C, FN + 80);
    guest_fill(MODEL, 0, 0x40);  // no model instance: the unit's origin fires
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
    registry();
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the vehicle table
    id_table_init(ctx, entry::entity_id_table, 6);
    // The image's class descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::walker_companion_type_descriptor);
    gcall<entry::walker_companion_register_ctor>(ctx);  // the walker companions' table
    entry::timed_state_angle_unit.set(0.017453292f);
    entry::k1058_first_delay.set(0.5f);
    entry::k1058_range_sq.set(16.0f);
    entry::k1058_range_default.set(-1.0f);
    entry::k1058_action_half_angle.set(10.0f);
    entry::k1058_cone_angle.set(0.2f);
    entry::k1058_cone_scale.set(1.0f);
    entry::k1058_fire_interval.set(1.0f);
    entry::k1058_cone_ready.set(0);
    // The tables of the image: state 3 engages.
    image_table_put(entry::kind1058_update_table + 12, {(u32)kind1058_update_label::at_089AB324});
    for (u32 i = 0; i < COUNT; ++i) {
        const float x = 40.0f * (float)i;
        const u32 o = make(ctx, T_OWNER, i, Vec3{x, 0.0f, 0.0f}, 0);
        wr32(o + 308, OBJECT_ID_NONE);  // the owner's ring names no companion
        const u32 u = make(ctx, T_UNIT, i, Vec3{x, 1.0f, 0.0f}, entry::vehicle_state_table);
        wr32(u + 984, 1);  // may fire
        set(u + ID_BASE, oroot::ref_name, UNIT_CLASS);
        set(u + ID_BASE, oroot::ref_category, CLASS_TYPE);
        make(ctx, T_TARGET, i, Vec3{x + 3.0f, 0.0f, 20.0f}, entry::entity_id_table);
        const u32 b = BRAINS + 0x100 * i, tracker = b + 0x80, e = b + 0xA0;
        guest_fill(b, 0, 0x100);
        wr32(b, BRAIN_VT);
        set(b, node_brain::owner, o);
        set(b, node_brain::unit_id, id_of(T_UNIT, i));
        set(b, node_brain::tracker, tracker);
        set(tracker, target_tracker::entry, e);
        set(e, target_entry::object_id, id_of(T_TARGET, i));
        const u32 n = NODES + 0x80 * i;
        guest_fill(n, 0, 0x80);
        gcall<entry::kind1058_ctor>(ctx, n, b);
        wr32(n + 32, 3);  // engaging
    }
}

void BM_Kind1058Update(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // The first step builds each node's action object from its unit's definition.
    for (u32 i = 0; i < COUNT; ++i) {
        ctx.setf(12, 0.0f);
        gcall<entry::kind1058_step_action>(ctx, NODES + 0x80 * i);
        if (rd32(NODES + 0x80 * i + 64) == 0) return st.SkipWithError("a unit without its definition");
    }
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 n = NODES + 0x80 * i;
            ctx.setf(12, 0.02f);
            gcall<entry::kind1058_update>(ctx, n);
            ctx.setf(12, 0.02f);
            gcall<entry::kind1058_step_action>(ctx, n);
        }
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_Kind1058Update);
}  // namespace

// One assisted hitscan shot whose ray meets nothing, so the aim assist weighs every entity of
// the entity table: 64 hostile, living entities inside the cone and in range, each a better
// candidate than the one before, so each casts its own ray (which meets nothing either: the
// entities have no bodies). The carrier is steered elsewhere and aims from its muzzle (it has no
// model: its position, along the image's upright frame); the impact effect (not built) is a small
// host double at its entry, and the methods of the carrier and the entities are host doubles at
// code-range addresses. Items
// are candidates: ns per shot is the time per iteration, ns per candidate the inverse of the
// item rate. The tracer registry fills after 512 shots; later shots draw none.
//   ondrel_bench --benchmark_filter=WeaponHitscan
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/level/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/image_table.h"
#include "tests/weapons/shot_pool.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace weapon;

constexpr u32 DATA = 0x09400000u;
constexpr u32 W = DATA, CARRIER = DATA + 0x1000, VT_C = DATA + 0x3000, VT_E = DATA + 0x3800, ID_AT = 0x600;
constexpr u32 ENTITIES = DATA + 0x10000, ENTITY_SIZE = 0x800, COUNT = 64;
constexpr u32 METHODS = 0x08A32900u;  // 16 bytes apart, in the code range as a real class's methods are
constexpr u32 POSITION = DATA + 0x2000;

void m_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void m_one(CpuContext& c, u32) { c.v0() = 1; }
void m_position(CpuContext& c, u32) { c.v0() = POSITION; }
// Entity i stands 20 ahead, a little further to the side the later it comes, but ever closer
// to the aim: a better score each time.
void m_aim_point(CpuContext& c, u32) {
    const u32 i = (c.a0() - ENTITIES) / ENTITY_SIZE;
    vec3_put(c.a1(), Vec3{0.01f * (float)(COUNT - i), 0.0f, 20.0f});
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{METHODS, m_zero},
                               {METHODS + 16, m_one},
                               {METHODS + 32, m_position},
                               {METHODS + 48, m_aim_point}});
    // The image's values the impact reads, standing in for it: no surface names and no reach, so
    // each shot's impact looks its records up and plays nothing.
    entry::impact_view_range_default.set(0.0f);
    entry::view_range_best.set(1.0e6f);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    dispatch_route_built_calls(false);
    if (!shot_pool::open(ctx)) return false;
    for (const u32 t : {u32{entry::object_list}, u32{entry::render_object_table}, u32{entry::lod_entity_table}})
        id_table_init(ctx, t, 6);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    const float upright[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, one = 1.0f;
    image_table_put(entry::mat3_identity, (const u32*)upright, 9);
    image_table_put(entry::weapon_muzzle_length.addr, (const u32*)&one, 1);
    const u32 def_words[2] = {shot_pool::DEFAULT_TEXTURE, 0xFFFFFFFFu};
    image_table_put(entry::tracer_segment_def + fxdef::texture_key.offset, def_words, 2);
    for (const u32 vt : {VT_C, VT_E}) {
        wr32(vt - 16, ID_AT);
        wr32(vt - 12, ID_AT);
        for (u32 s = 0; s < 0x300; s += 4) wr32(vt + s, METHODS);
        wr32(vt + 316, METHODS + 32);
    }
    // The entities: another team, targetable, aimed at through their slot +120.
    wr32(VT_E + 56, METHODS + 16);
    wr32(VT_E + 88, METHODS + 16);
    wr32(VT_E + 120, METHODS + 48);
    vec3_put(POSITION, Vec3{0.0f, 1.0f, 0.0f});
    set(CARRIER, world_obj::vtable, VT_C);
    set(CARRIER + ID_AT, oroot::vtable, VT_C);
    set(CARRIER + ID_AT, oroot::id, 42u);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = ENTITIES + i * ENTITY_SIZE;
        guest_fill(e, 0, ENTITY_SIZE);
        set(e, world_obj::vtable, VT_E);
        set(e + ID_AT, oroot::vtable, VT_E);
        set(e + ID_AT, oroot::id, 100u + i);
        wrf(e + ID_AT + 84, 1.0f);  // alive
        id_table_insert(ctx, entry::lod_entity_table, e, LOD_ENTITY_FLAVOUR);
    }
    weapon_test::ready_weapon(W, CARRIER, 0xADD366EAu);
    set(W, range, 100.0f);
    set(W, aim_cone_cos, 0.9f);
    const float best_start = 1e30f, base = 1.0f;
    image_table_put(entry::aim_assist_best_start.addr, (const u32*)&best_start, 1);
    image_table_put(entry::aim_assist_score_base.addr, (const u32*)&base, 1);
    return true;
}

void BM_WeaponHitscanAssist64(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("set-up failed");
    for (auto _ : st) gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
    st.SetItemsProcessed((i64)st.iterations() * COUNT);
    gcall<entry::sim_pool_destroy>(ctx);
}
BENCHMARK(BM_WeaponHitscanAssist64);
}  // namespace

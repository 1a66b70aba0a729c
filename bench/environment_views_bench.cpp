// The environment zones' frame step as the level frame runs it: 4 active views over 32 enabled
// zone replicas of 4 boxes each, every zone with fog and a colour grade. Three cameras stand
// outside every zone, so their walks test all 128 boxes; the fourth stands in one zone's last
// box. Each view then blends and sends its fog (and the grade) to the render device.
//
// The replicas are made by their own constructor on the game heap, the tables of live replicas by
// their file's start-up; the class tables' words the code reads are the image's (the state slots
// of the root, which the construction reaches, are a host no-op at a code address of the
// benchmark's). Their blocks are filled in place, as a load would leave them.
//   ondrel_bench --benchmark_filter=EnvironmentViews
#include <benchmark/benchmark.h>
#include <cstring>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/environment.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 FN_NOTHING = 0x0A030000u;
constexpr u32 VIEWS = 4, ZONES = 32, BOXES_EACH = 4;
constexpr u32 VIEW_SIZE = 284;
constexpr u32 FIRST_ID = 5000;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

void view(u32 v, float x, float y, float z) {
    const u32 r = entry::view_records + VIEW_SIZE * v;
    wrf(r, x), wrf(r + 4, y), wrf(r + 8, z);
    wr8(r + 280, 1);
}

// Zone i: four boxes of 10 side in a row along x, from x = 100 i on, each with no turn.
u32 zone(CpuContext& ctx, u32 i) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, envrep::size);
    gcall<entry::environment_replica_ctor>(ctx, o, FIRST_ID + i);
    const u32 b = o + envrep::BLOCK;
    set(b, envrec::flags, envrec::BOXES | envrec::HAS_FOG | envrec::HAS_GRADE | envrec::ENABLED);
    for (u32 j = 0; j < envrec::FOG_WORDS; ++j) wrf(b + envrec::FOG + 4 * j, 0.1f * i32_to_f32((i32)(j + 1)));
    for (u32 j = 0; j < envrec::GRADE_WORDS; ++j) wrf(b + envrec::GRADE + 4 * j, 10.0f * i32_to_f32((i32)(j + 1)));
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, BOXES_EACH * envrec::BOX_SIZE);
    for (u32 k = 0; k < BOXES_EACH; ++k) {
        const u32 box = a + envrec::BOX_SIZE * k;
        const float x0 = 100.0f * i32_to_f32((i32)i) + 10.0f * i32_to_f32((i32)k);
        const float bounds[6] = {x0, x0 + 10.0f, 0.0f, 10.0f, 0.0f, 10.0f};
        for (u32 w = 0; w < 6; ++w) wrf(box + 4 * w, bounds[w]);
        const float turn[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (u32 w = 0; w < 4; ++w) wrf(box + 24 + 4 * w, turn[w]);
    }
    set(b, envrec::box_count, BOXES_EACH);
    set(b, envrec::boxes, a);
    return o;
}

void nothing(CpuContext&, u32) {}

void build(CpuContext& ctx) {
    bench::install_game_table({{FN_NOTHING, nothing}});
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::environment_replica_static_init_ctor>(ctx);
    // The image's words: where each part of a replica finds the other, its construction table,
    // the root's state slots, and the blend's and the box test's constants.
    image_table_put(entry::environment_replica_vtable - 12, {envrep::ROOT_AT});
    const u32 back = (u32) - (i32)envrep::ROOT_AT;
    image_table_put(entry::environment_replica_base_vtable - 52, {back, 0, 0, 0, 0, 0, 0, 0, back, 0, back});
    image_table_put(entry::environment_replica_base_vtable + 0x1C, {FN_NOTHING, FN_NOTHING, FN_NOTHING, FN_NOTHING});
    image_table_put(entry::environment_replica_vtt, {entry::environment_replica_vtable, entry::environment_replica_base_vtable});
    for (const GuestVar<float>* k : {&entry::environment_grade_default_scale, &entry::environment_grade_start_scale, &entry::environment_full_factor,
                                     &entry::environment_blend_one, &entry::environment_grade_out_scale, &entry::obb_contains_identity_w})
        image_table_put(k->addr, {bits(1.0f)});
    image_table_put(entry::environment_half.addr, {bits(0.5f)});
    image_table_put(entry::obb_contains_half.addr, {bits(0.5f)});
    image_table_put(entry::environment_depth_floor.addr, {bits(-5.0f)});
    image_table_put(entry::fog_limit_max.addr, {bits(100.0f)});
    image_table_put(entry::environment_grade_zone.addr, {OBJECT_ID_NONE});
    entry::frame_time.set(1.0f / 60.0f);
    entry::grade_enable.set(1);
    for (u32 i = 0; i < ZONES; ++i) zone(ctx, i);
    entry::view_count.set(VIEWS);
    view(0, -50.0f, 5.0f, 5.0f);
    view(1, 5.0f, 50.0f, 5.0f);
    view(2, 55.0f, 5.0f, 5.0f);
    view(3, 35.0f, 5.0f, 5.0f);  // zone 0's last box
    entry::view_current.set(entry::view_records);
    entry::view_index.set(0);
    gcall<entry::environment_views_reset>(ctx);
}

void BM_EnvironmentViewsUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::fresh_context(ctx);
    bench::use_real_heap();
    build(ctx);
    dispatch_route_built_calls(false);
    for (auto _ : st) {
        gcall<entry::replicated_frame_update>(ctx);
        bench::consume(rd32(entry::environment_fog_zones));
    }
    for (u32 v = 0; v < VIEWS; ++v)
        if (rd32(entry::environment_fog_zones + 4 * v) != (v == 3 ? FIRST_ID : OBJECT_ID_NONE))
            return st.SkipWithError("the views did not pick their zones as set up");
    st.SetItemsProcessed(st.iterations() * VIEWS);
}
BENCHMARK(BM_EnvironmentViewsUpdate);
}  // namespace

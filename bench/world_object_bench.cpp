// World objects, 300 of them laid out as the plain class's complete object (own part, model object,
// root): the frame step of each (its model follows the transform; the first-update hook has run)
// followed by the body sync that pushes the model's pose into its body, once with the resync timer
// off (every frame pushes) and once with it on (a push only when an object's timer runs out). Then
// the keyed lists' lookup by id over the same 300 objects spread over 20 type ids.
//
// The class's methods (description, view-position hook, positions) are small host doubles at code
// addresses; the bodies are the simulation's records as its last step left them; the heap, the
// id tables and the lists are the game's own, made by the file's start-up step.
//   ondrel_bench --benchmark_filter=WorldObject
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 WT = S + 0x100, MT = S + 0x300, RT = S + 0x500, POS = S + 0x700, ROT = S + 0x720;
constexpr u32 FN = 0x08A32000u;  // code addresses of the test class's methods
constexpr u32 FN_ZERO = FN, FN_DESC = FN + 16, FN_POS = FN + 32, FN_ROT = FN + 48;
constexpr u32 OBJS = S + 0x1000, STRIDE = (wobj::COMPLETE_SIZE + 15) & ~15u, COUNT = 300, TYPES = 20;
constexpr u32 BODIES = S + 0x40000, BODY_SPAN = (simhandle::size + simbody::size + 15) & ~15u;
constexpr u32 DESCRIPTION = 2;  // a dynamic body: no clearance probe before a push
constexpr u32 FIRST_ID = 2000;

void answer_zero(CpuContext& c, u32) { c.v0() = 0; }
void answer_desc(CpuContext& c, u32) { c.v0() = DESCRIPTION; }
void answer_pos(CpuContext& c, u32) { c.v0() = POS; }
void answer_rot(CpuContext& c, u32) { c.v0() = ROT; }

u32 object(u32 i) { return OBJS + STRIDE * i; }
u32 handle(u32 i) { return BODIES + BODY_SPAN * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_ZERO, answer_zero}, {FN_DESC, answer_desc}, {FN_POS, answer_pos}, {FN_ROT, answer_rot}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    gcall<entry::engine_pools_init>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the id tables and lists, as the start-up makes them
    guest_fill(S, 0, OBJS - S);
    wr32(WT - 12, wobj::COMPLETE_MODEL_AT);
    wr32(WT - 16, wobj::COMPLETE_ROOT_AT);
    // Every method of the class answers 0 but the body description; the slots the image's table
    // gives are given where this table has them.
    wobj_slots::give();
    for (u32 slot = 0; slot < 0x100; slot += 4) wr32(WT + slot, FN_ZERO);
    wr32(WT + wobj::vslot::body_description.bytes, FN_DESC);
    wr32(MT - 12, mobj::size);
    for (u32 slot = 0; slot < 0x100; slot += 4) wr32(MT + slot, FN_ZERO);
    wr32(MT + mobj::vslot::position.bytes, FN_POS);
    wr32(MT + mobj::vslot::rotation.bytes, FN_ROT);
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = object(i), m = o + wobj::COMPLETE_MODEL_AT, r = o + wobj::COMPLETE_ROOT_AT;
        guest_fill(o, 0, STRIDE);
        set(o, wobj::vtable, WT);
        set(o, wobj::link_id, OBJECT_ID_NONE);
        set(o, wobj::flags, wobj::INITIAL_FLAGS);
        set(m, mobj::vtable, MT);
        set(m, mobj::attach_id, OBJECT_ID_NONE);
        set(m, mobj::flags, mobj::FOLLOWS_TRANSFORM);
        set(r, oroot::vtable, RT);
        set(r, oroot::id, FIRST_ID + i);
        set(r, oroot::type_id, static_cast<u16>(0x8001 + (i * 7) % TYPES));
        // The body as the simulation's last step left it.
        const u32 h = handle(i), b = h + simhandle::size;
        guest_fill(h, 0, BODY_SPAN);
        set(h, simhandle::motion_type, DESCRIPTION);
        set(h, simhandle::body, b);
        for (u32 row = 0; row < 3; ++row) wrf(b + simbody::rows + 16 * row + 4 * row, 1.0f);
        set(o, wobj::body, h);
        gcall<entry::keyed_lists_add>(ctx, u32{entry::object_keyed_lists}, o);
    }
    entry::body_snap_distance_sq.set(100.0f);
    entry::body_resync_period.set(0.5f);
    entry::body_resync_scale.set(1.0f / 2147483648.0f);
    entry::frame_time.set(1.0f / 30.0f);
    entry::sim_world_step_scale.set(1.0f);
    entry::draw_override.set(0);
    entry::net_host_handler.set(0);
    for (u32 i = 0; i < COUNT; ++i) gcall<entry::world_object_update>(ctx, object(i));  // the first-update hook
}

void frame_and_sync(benchmark::State& st, u8 timer_on) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    entry::body_sync_timer_on.set(timer_on);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    float x = 0.0f;
    for (auto _ : st) {
        x += 0.01f;
        wrf(POS, x);
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 o = object(i);
            gcall<entry::world_object_update>(ctx, o);
            gcall<entry::world_object_body_step>(ctx, o, 1u);
        }
    }
    if (rdf(gcall<entry::simbody_get_position>(ctx, handle(0))) == 0.0f) st.SkipWithError("no pose reached the bodies");
    st.SetItemsProcessed(st.iterations() * COUNT);
    gcall<entry::world_object_statics_dtor>(ctx);
    gcall<entry::engine_pools_shutdown>(ctx);
}
void BM_WorldObjectFrameAndBodySync(benchmark::State& st) { frame_and_sync(st, 0); }
void BM_WorldObjectFrameAndBodySyncTimed(benchmark::State& st) { frame_and_sync(st, 1); }
BENCHMARK(BM_WorldObjectFrameAndBodySync);
BENCHMARK(BM_WorldObjectFrameAndBodySyncTimed);

// Every object found once by id in the keyed lists (objects on their way out passed over).
void BM_WorldObjectKeyedFind(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    dispatch_route_built_calls(false);
    u32 found = 0;
    for (auto _ : st) {
        found = 0;
        for (u32 i = 0; i < COUNT; ++i)
            found += gcall<entry::keyed_lists_find_2>(ctx, u32{entry::object_keyed_lists}, FIRST_ID + i, 1u) == object(i) ? 1u : 0u;
        bench::consume(found);
    }
    if (found != COUNT) st.SkipWithError("not every object was found");
    st.SetItemsProcessed(st.iterations() * COUNT);
    gcall<entry::world_object_statics_dtor>(ctx);
    gcall<entry::engine_pools_shutdown>(ctx);
}
BENCHMARK(BM_WorldObjectKeyedFind);
}  // namespace

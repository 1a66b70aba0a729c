// The once-per-frame call of one animated model (model_instance_set_transform): 32 bones, 4
// attached nodes placed from their named bones, 2 render views and the event-sound pass over one
// active track whose clip carries a few instant events and a ranged one. The sphere test is the
// real one against the views; the events' sounds go through the real sound bank lookup, which
// finds no bank loaded here and so plays nothing; the layer step and the drawing are small
// stand-ins; the zone test is switched off by the placement flags (it needs a level's zone set).
//   ondrel_bench --benchmark_filter=ModelFrame
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/event_sounds.h"
#include "game/math/transform.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "bench/view_records.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 HEAP = 0x09100000u;  // the game heap's pool, above the data
constexpr u32 INST = DATA, DEF = DATA + 0x200, LAYER = DATA + 0x300, PARENTS = DATA + 0x400;
constexpr u32 RECORDS = DATA + 0x800, NODES = DATA + 0x1000, NODE_TABLE = DATA + 0x1400, LAYER_TABLE = DATA + 0x1480;
constexpr u32 PLACE_T = DATA + 0x1800, PLACE_M = DATA + 0x1810, TRACK = DATA + 0x1900, TNODE = DATA + 0x19C0;
constexpr u32 CLIP = DATA + 0x1A00, EVENTS = DATA + 0x1A80, DEFS = DATA + 0x1B00;
constexpr u32 RESOLVE = 0x08A30000u, NODE_NOOP = 0x08A30100u, NODE_ZERO = 0x08A30200u, LAYER_STEP = 0x08A30300u;
constexpr u32 BONES = 32, NODE_COUNT = 4, VIEWS = 2;
constexpr u32 SKIP_ZONES = 0x20000000u;

void resolve(CpuContext& c, u32) {
    const u32 node = c.a0();
    const u32 b = (u32)get(node, anode::point);
    bone_put(node + anode::position, bone_at(c.a1() + BONE_RECORD_SIZE * b));
    set(node, anode::stamp, get(get(node, anode::owner), minst::pose_evaluated));
}
void noop(CpuContext&, u32) {}
void zero(CpuContext& c, u32) { c.v0() = 0; }
// The layer step moves the track's phase along a looping 0..1 range.
void layer_step(CpuContext&, u32) {
    const float now = get(TRACK, atrack::phase_now);
    float next = now + 0.07f;
    if (next >= 1.0f) next -= 1.0f;
    set(TRACK, atrack::phase_before, now);
    set(TRACK, atrack::phase_now, next);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{RESOLVE, resolve},
                               {NODE_NOOP, noop},
                               {NODE_ZERO, zero},
                               {LAYER_STEP, layer_step},
                               {entry::keyed_entry_pick.addr, [](CpuContext& c, u32) { c.v0() = c.a1(); }}});
    bench::use_real_heap(HEAP);  // the event sound pool's chunk comes from the game heap
    bench::fresh_context(ctx);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    for (u32 off = 0; off < 0x2000; off += 4) wr32(DATA + off, 0);
    for (u32 b = 0; b < BONES; ++b) {
        wr32(PARENTS + 4 * b, b == 0 ? 0 : (b % 3 == 0 ? b / 2 : b - 1));
        bone_put(RECORDS + BONE_RECORD_SIZE * b, BoneXf{{0.1f * (float)b, 0.5f, 0.0f}, {0.05f, 0.1f, 0.0f, 0.99f}});
    }
    set(DEF, mdef::bone_count, (i32)BONES);
    set(DEF, mdef::parents, PARENTS);
    set(LAYER, aitem::vtable, LAYER_TABLE);
    set(LAYER, aitem::flags, aitem::FLAG_ACTIVE);
    set(LAYER, alayer::pose_word, alayer::POSE_VALID | BONES);
    set(LAYER, alayer::pose, RECORDS);
    wr32(LAYER_TABLE + 32, LAYER_STEP);
    wr32(LAYER_TABLE + 0x18, NODE_NOOP);  // the slot change the instance's slot update passes on
    set(INST, minst::def, DEF);
    set(INST, minst::root_layer, LAYER);
    set(INST, minst::owner_id, 7);
    set(INST, minst::radius, 2.0f);
    set(INST + minst::clock, mclock::rate, 1.0f);
    set(INST, minst::advance_stamp, -1);
    set(INST, minst::event_stamp, -1);
    // Node slots: done 0, advance/place no-ops, no held model, resolve from the bone records.
    for (u32 slot : {0x18u, 0x28u}) wr32(NODE_TABLE + slot, NODE_ZERO);
    for (u32 slot : {0x2Cu, 0x40u}) wr32(NODE_TABLE + slot, NODE_NOOP);
    wr32(NODE_TABLE + 0x3C, RESOLVE);
    for (u32 i = 0; i < NODE_COUNT; ++i) {
        const u32 n = NODES + 0x80 * i;
        set(n, anode::vtable, NODE_TABLE);
        set(n, anode::owner, INST);
        set(n, anode::point, (i32)(8 * i + 7));
        set(n, anode::stamp, anode::STALE);
        set(n, anode::next, i + 1 < NODE_COUNT ? n + 0x80 : 0u);
    }
    set(INST, minst::nodes, NODES);
    // One active, playing, looping track in the track tree; its clip has four events.
    set(TRACK, aitem::owner, INST);
    set(TRACK, aitem::flags, 0x10001u);
    set(TRACK, atrack::clip, CLIP);
    set(TRACK, atrack::state, 1);
    set(TRACK, atrack::range_end, 1.0f);
    wr32(TNODE, 1);
    wr32(TNODE + 4, TRACK);
    wr32(INST + minst::tracks, TNODE);
    const float ev[4][2] = {{0.1f, 0.1f}, {0.4f, 0.4f}, {0.8f, 0.8f}, {0.2f, 0.6f}};
    for (u32 i = 0; i < 4; ++i) {
        wrf(EVENTS + 12 * i, ev[i][0]);
        wrf(EVENTS + 12 * i + 4, ev[i][1]);
        wr32(EVENTS + 12 * i + 8, 100 + i);
        wr32(DEFS + 32 * i, 100 + i);
        wr32(DEFS + 32 * i + 24, 200 + i);
    }
    // The entry pool as the animation file's start-up leaves it, then one element taken through
    // the pool and kept, so that its first chunk is never given back to the heap.
    gcall<entry::anim_file_static_setup_ctor>(ctx);
    const u32 kept = gcall<entry::pool_alloc>(ctx, u32{entry::event_sound_pool});
    if (kept == 0) return false;
    set(CLIP, clip_events::count, 4);
    set(CLIP, clip_events::table, EVENTS);
    set(CLIP, clip_events::def_count, 4);
    set(CLIP, clip_events::defs, DEFS);
    entry::view_count.set(VIEWS);
    // Each view looks along +z from ten units behind the model and five to its side, with a
    // 90-degree field each way, so the real sphere test finds the model inside it.
    for (u32 v = 0; v < VIEWS; ++v) {
        const u32 r = render_ctx_record(v);
        set(r, rctx::draw_world, 1);
        set(r, rctx::viewer_id, 0xFFFFu);
        set(r, rctx::pos_z, -13.0f);
        bench::view_record_square(r);
    }
    vec3_put(PLACE_T, Vec3{5.0f, 0.0f, -3.0f});
    mat3_put(PLACE_M, mat3_of_quat(Quat{0.0f, 0.38f, 0.0f, 0.92f}));
    return true;
}

void BM_ModelFrameSetTransform(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const float step = 1.0f / 60.0f;
    for (auto _ : st) {
        entry::frame_count.set(entry::frame_count.get() + 1);
        gcall<entry::model_instance_set_transform>(ctx, INST, PLACE_T, PLACE_M, SKIP_ZONES, step);
        benchmark::DoNotOptimize(rdf(NODES + anode::position));
    }
    // 1 when the last frame found the model inside a view (as every frame should).
    st.counters["visible"] = get(INST, minst::visible_stamp) == (i32)entry::frame_count.get() ? 1.0 : 0.0;
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ModelFrameSetTransform);
}  // namespace

// The capturable posts' late step as each frame runs it: 8 posts, each shown in 4 local views
// whose players stand on alternating teams, so every post is friendly in two views and hostile in
// the other two. Each post runs its effect, sound, model and beam steps for every view; the beams
// live in the game's own beam registry and keep their entries from frame to frame. Half the posts
// are being drained, so their beams grow and pulse.
//
// The posts are made by their own constructor on the game heap over the world object and model
// object bases, with the class's tables laid out by hand (the queries the code reaches through
// them are small host doubles at code addresses); the callees not built yet are stand-ins.
// "host_allocs" counts the host allocations after the first frame, "new_beams" the beam entries
// made after it and "guest_heap_moved" is 1 when the game heap kept blocks from the later frames.
// The set-up holds no effect definitions under the posts' keys, so each frame the effect step asks
// for its effects again and every ask leaves a dead instance listed (the effects' own layer pass
// deletes those in a real run) until the effect table is full; the other steps take no block.
//   ondrel_bench --benchmark_filter=CapturePostLateStep
#include <benchmark/benchmark.h>
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/events/entries.h"
#include "game/hud/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/sectors/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 S = 0x09800000u;
// The post class's three tables and a local player's.
constexpr u32 WT = S + 0x100, MT = S + 0x300, RT = S + 0x500, PVT = S + 0x700;
constexpr u32 FN = 0x08A32000u;  // code addresses of the hand-laid classes' methods
constexpr u32 FN_ZERO = FN, FN_TEAM_CODE = FN + 16, FN_NONE = FN + 32, FN_POS = FN + 48, FN_ROT = FN + 64;
constexpr u32 POS = S + 0x900, ROT = S + 0x940;
constexpr u32 PLAYERS = S + 0x1000, PLAYER_SPAN = 0x200, PLAYER_ROOT_AT = 0x100;
constexpr u32 POST_COUNT = 8, VIEWS = 4;

u32 g_posts[POST_COUNT];

void zero(CpuContext& c, u32) { c.v0() = 0; }
void team_code(CpuContext& c, u32) { c.v0() = 77; }
void none(CpuContext&, u32) {}
void position(CpuContext& c, u32) { c.v0() = POS; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_ZERO, zero},
                               {FN_TEAM_CODE, team_code},
                               {FN_NONE, none},
                               {FN_POS, position},
                               {FN_ROT, rotation}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    gcall<entry::post_file_init_ctor>(ctx);  // the display's post list the posts join
    gcall<entry::marker_file_init_ctor>(ctx);  // and its object lists
    gcall<entry::radar_file_init_ctor>(ctx);
    gcall<entry::sector_state_statics_ctor>(ctx);  // the map markers' mirror of the posts' states
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(S, 0, PLAYERS + VIEWS * PLAYER_SPAN - S);
    // The image's game-data values.
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::model_object_colour_scale, 0.5f},    {&entry::model_object_file_c_colour_scale, 2.0f},
        {&entry::model_object_detach_time, 1.0e9f},   {&entry::model_object_detach_time_complete, 2.0e9f},
        {&entry::model_object_detach_time_deleting, 3.0e9f}, {&entry::model_object_record_transform, 0.0f},
        {&entry::modelcomp_low, 0.0f},
        {&entry::modelcomp_high, 0.0f},
        {&entry::modelcomp_transform_default, 0.0f},  {&entry::model_attach_node_f76, -1.0f},
        {&entry::modelcomp_alpha_default, 1.0f},      {&entry::capture_post_default_hold, 10.0f},
        {&entry::capture_beam_unmeasured, -1000.0f},  {&entry::capture_post_announce_level, 1.0f},
        {&entry::capture_beams_full, 1.0f},           {&entry::capture_beam_width_scale, 2.0f},
        {&entry::capture_beam_base_width, 0.5f},      {&entry::capture_beam_reset_length, 0.25f},
        {&entry::capture_beam_pulse_duration, 1.0f},  {&entry::capture_beam_pulse_cap, 1.0f},
        {&entry::capture_beam_pulse_frequency, 1.0f}, {&entry::capture_beam_growth, 4.0f},
        {&entry::capture_beam_ray_range, 100.0f},     {&entry::fxreg_initial_factor, 1.0f},
        {&entry::capture_sound_full, 1.0f},           {&entry::capture_sound_pitch_scale, 0.5f},
        {&entry::capture_sound_fade_rate, 1.0f},      {&entry::capture_models_full, 1.0f},
        {&entry::game_delta, 1.0f / 30.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    entry::capture_post_point_a.set(0x00A1u);  // the two model points the effects stand at
    entry::capture_post_point_b.set(0x00B2u);
    entry::local_player_count.set(static_cast<i32>(VIEWS));
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    // The start-up's statics of the object model, the model object file and the post's files.
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::model_object_static_init_ctor>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    gcall<entry::world_object_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_world_descriptor);
    gcall<entry::capture_post_statics_ctor>(ctx);
    gcall<entry::controller_file_statics_ctor>(ctx);
    gcall<entry::fxreg_reset>(ctx);
    // The class's tables: where the parts lie and the queries the code reaches through them.
    wr32(MT - 12, cpw::ROOT_AT - cpw::MODEL_AT);
    for (u32 i = 0; i < 6; ++i) wr32(image_data_stand_in(entry::capture_post_model_vtt) + 4 * i, i < 3 ? MT : RT);
    wr32(WT - 12, cpw::MODEL_AT);
    wr32(WT - 16, cpw::ROOT_AT);
    const u32 ctable[3] = {WT, MT, RT};
    for (u32 i = 0; i < 3; ++i) wr32(image_data_stand_in(entry::capture_post_ctable) + 4 * i, ctable[i]);
    wr32(WT + wobj::vslot::accepts_state.bytes, FN_ZERO);
    wr32(WT + wobj::vslot::team_code.bytes, FN_TEAM_CODE);
    wr32(WT + wobj::vslot::after_flush.bytes, FN_NONE);
    wr32(MT + mobj::vslot::position.bytes, FN_POS);
    wr32(MT + mobj::vslot::rotation.bytes, FN_ROT);
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    // The local players of the four views, on teams 0, 1, 0, 1, controlling nothing.
    wr32(PVT - 12, PLAYER_ROOT_AT);
    for (u32 v = 0; v < VIEWS; ++v) {
        const u32 p = PLAYERS + PLAYER_SPAN * v;
        set(p, lpc::vtable, PVT);
        set(p, lpc::entity, OBJECT_ID_NONE);
        set(p, lpc::team, v % 2);
        set(p, lpc::slot, v);
        set(p + PLAYER_ROOT_AT, oroot::id, 42 + v);
        id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
    }
    entry::net_local_player_id.set(42);
    // The posts: owned by alternating teams, their ground measured, every other one being drained.
    for (u32 i = 0; i < POST_COUNT; ++i) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, cpw::SIZE);
        guest_fill(p, 0, cpw::SIZE);
        gcall<entry::capture_post_ctor>(ctx, p);
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        guest_fill(inst, 0, minst::size);
        set(inst, minst::vtable, entry::model_instance_vtable);
        set(wobj::model_of(p) + mobj::model, mcomp::instance, inst);
        set(p, cpw::owner, i % 2);
        set(p, cpw::hold_max, 8.0f);
        set(p, cpw::hold, i % 4 < 2 ? 8.0f : 3.0f);
        set(p, cpw::ground_distance, 3.0f);
        g_posts[i] = p;
    }
}

void BM_CapturePostLateStep(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    if (get(g_posts[0], cpw::view_count) != VIEWS) return st.SkipWithError("the posts do not show four views");
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    for (const u32 p : g_posts) gcall<entry::capture_post_late_step>(ctx, p);  // the first frame
    const u32 beams = entry::fxreg_count.get();
    // A probe block taken and given back before and after: it lands elsewhere after the loop only
    // when the frames left guest blocks taken.
    const u32 probe = gcall<entry::cxx_operator_new>(ctx, 64u);
    gcall<entry::cxx_operator_delete>(ctx, probe);
    const u64 host_before = bench::host_allocations();
    for (auto _ : st)
        for (const u32 p : g_posts) gcall<entry::capture_post_late_step>(ctx, p);
    const u64 host_after = bench::host_allocations();
    const u32 probe_after = gcall<entry::cxx_operator_new>(ctx, 64u);
    gcall<entry::cxx_operator_delete>(ctx, probe_after);
    if (beams != POST_COUNT * VIEWS) st.SkipWithError("not one beam per post and view");
    st.SetItemsProcessed(st.iterations() * POST_COUNT);
    st.counters["us_per_frame"] = benchmark::Counter(static_cast<double>(st.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["host_allocs"] = static_cast<double>(host_after - host_before);
    st.counters["new_beams"] = static_cast<double>(entry::fxreg_count.get()) - beams;
    st.counters["guest_heap_moved"] = probe_after != probe ? 1.0 : 0.0;
    st.counters["host_counted"] = bench::host_allocations_counted() ? 1.0 : 0.0;
    gcall<entry::controller_file_statics_dtor>(ctx);
}
BENCHMARK(BM_CapturePostLateStep);
}  // namespace

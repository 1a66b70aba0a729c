// The per-frame placement of the sound channels (3D volume, pan and front weight, the frames
// without sound, release of finished channels) and the device start. The channel table, its
// pools and the sound device run for real (tests/sound/sound_channel_table.h); regions are the
// render data holder with a real sphere item; the listener table and the image's constants are
// written here.
#include <cmath>
#include <numbers>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/resources/world/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/sound/containers/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/sound/cues/channel_place.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/zones.h"
#include "tests/entities/starfighter/quad_world.h"
#include "tests/sound/sound_channel_table.h"

namespace sound_channel_place_unit_test {
namespace {
constexpr u32 CHANNELS = 0x09200000u;
constexpr u32 SLOTS = 0x09230000u;   // sslot records
constexpr u32 COUNTS = 0x09240000u;  // playing bytes per slot
constexpr u32 REGION = 0x09250000u;  // holder, its item array and one sphere item
constexpr u32 OUT = 0x09251000u;     // the three values of the 3D placement
constexpr float PI = std::numbers::pi_v<float>;
constexpr i32 SAMPLE = (i32)sound_channels::SAMPLE_ID;

class SoundPlaceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        sound_image::lock_calls_install();
        sound_channels::put(ctx, CHANNELS, 0);
        entry::sound_hw3d_enabled.set(0);
        // Voices start idle, so a device start can key them on.
        for (u32 v = 0; v < snd::VOICES; ++v) set(snd::voice_at(v), snd::voice::flags, 0u);
        const std::pair<const GuestVar<float>*, float> image[] = {
            {&entry::place_start_volume, 1.0f},  {&entry::place_start_pan, 0.5f},
            {&entry::occlusion_start_value, 0.25f}, {&entry::occlusion_filter_scale, 1.0f},
            {&entry::occlusion_filter_factor, 0.5f}, {&entry::place_near_limit, 1.0f},
            {&entry::place_unit, 1.0f},          {&entry::place_centre, 0.5f},
            {&entry::place_full_turn, 2 * PI},   {&entry::place_angle_high, 1.5f * PI},
            {&entry::place_angle_mid, PI},       {&entry::place_angle_low, 0.5f * PI},
            {&entry::place_pan_scale, 1.0f / PI}, {&entry::falloff_unit, 1.0f},
            {&entry::far_blend_high, 20.0f},     {&entry::far_blend_low, 10.0f},
            {&entry::far_blend_top, 1.0f},       {&entry::view_pan_default, 0.5f},
            {&entry::view_pan_base, 1.0f},       {&entry::alt_device_scale, 10.0f},
            {&entry::alt_device_max, 8.0f},      {&entry::filter_unit, 1.0f},
            {&entry::occlusion_clear, 2.0f},     {&entry::occlusion_unset, -1.0f},
            {&entry::occlusion_unit, 1.0f},      {&entry::sound_pan_narrowing, 5.0f},
        };
        for (const auto& [var, v] : image) var->set(v);
        guest_fill(SLOTS, 0, sslot::size * 16);
        for (u32 s = 0; s < 16; ++s) set(SLOTS + sslot::size * s, sslot::alias, -1);
        entry::sound_group_table.set(SLOTS);
        guest_fill(COUNTS, 0, 3652);
        entry::sound_group_device_counts.set(COUNTS);
        entry::sound_listener_count.set(0);
        entry::sound_output_mode.set(0);
        // The sphere class's contains step where the image keeps it.
        wr32(entry::renderdata_sphere_vtable + 8, guest_entry_address(entry::renderdata_sphere_contains_point));
        guest_fill(entry::render_query, 0, rd_query::size);
    }

    static void listeners(const std::vector<Vec3>& at) {
        entry::sound_listener_count.set((i32)at.size());
        for (u32 i = 0; i < at.size(); ++i) {
            vec3_put(sound_listener_position((i32)i), at[i]);
            guest_fill(entry::sound_listener_orientations + 36 * i, 0, 36);
        }
    }
    // A region of one sphere (centre, radius); radius 0 leaves the item array empty.
    static u32 region(Vec3 centre, float radius) {
        guest_fill(REGION, 0, 0x100);
        const u32 items = REGION + 0x20, item = REGION + 0x40;
        set(REGION, rd_holder::count, radius > 0.0f ? 1u : 0u);
        set(REGION, rd_holder::items, items);
        wr32(items, item);
        set(item, rd_item::table, u32{entry::renderdata_sphere_vtable});
        vec3_put(item + rd_sphere::centre, centre);
        set(item, rd_sphere::radius, radius);
        return REGION;
    }
    // Channel h as the lower layer leaves it: reset for slot `slot`, then the fields a test sets.
    static u32 channel(CpuContext& ctx, i32 h, i32 slot, u32 flags) {
        const u32 c = sound_channels::record(h);
        gcall<entry::sound_channel_reset>(ctx, c, 0x41u, (u32)slot);
        set(c, schan::flags, flags);
        set(c, schan::base_volume, 1.0f);
        set(c, schan::pitch, 1.0f);
        set(c, schan::voice_pitch, 1.0f);
        return c;
    }
    static i32 taken(u32 pool) { return get(pool, ipool::taken); }
};

// ---- 3D placement -------------------------------------------------------------------------------
TEST_F(SoundPlaceTest, SpatialiseWeighsListenersByDistanceRegionBoxAndDirection) {
    struct Case {
        const char* name;
        std::vector<Vec3> at;  // listeners
        u32 flags;
        Vec3 emitter;
        float near_d, far_d;
        float box[6];
        float quat[4];
        float region_radius;  // sphere of this radius around the origin; 0: no region
        float base, minimum;
        i32 mode;
        float volume, pan, front;
        u32 result;
    };
    const float Q = std::sqrt(0.5f);
    const Case cases[] = {
        {"no listeners: only the minimum", {}, 0x200, {0, 0, 0}, 2, 8, {}, {}, 0, 1, 0.3f, 0, 0.3f, 0, 0, 1},
        {"no listeners, no minimum", {}, 0x200, {0, 0, 0}, 2, 8, {}, {}, 0, 1, 0, 0, 0, 0, 0, 0},
        {"one nearer than the limit, one beyond far",
         {{0, 0, 0.5f}, {0, 0, 20}}, 0x200, {0, 0, 0}, 2, 8, {}, {}, 0, 0.8f, 0, 0, 0.4f, 0.5f, 0.75f, 1},
        {"inverted region: the outside listener counts, both divide",
         {{0, 0, 1}, {0, 0, 5}}, 0x40200, {0, 0, 10}, 2, 20, {}, {}, 3, 1, 0, 0, 15.0f / 36, 0.25f, 0.5f, 1},
        {"region: the inside listener counts",
         {{0, 0, 1}, {0, 0, 5}}, 0x200, {0, 0, 10}, 2, 20, {}, {}, 3, 1, 0, 0, 11.0f / 36, 0.25f, 0.5f, 1},
        {"box: one axis beyond its outer extent", {{2, 0, 5}}, 0xA00, {0, 0, 0}, 0, 0, {1, 1, 1, 4, 4, 4}, {},
         0, 1, 0, 0, 0, 0.5f, 1, 0},
        {"box: the weakest axis", {{2, 0.5f, 0}}, 0xA00, {0, 0, 0}, 0, 0, {1, 1, 1, 4, 4, 4}, {}, 0, 1, 0, 0,
         2.0f / 3, 0.5f, 1, 1},
        {"box without orientation flag", {{0, 0, 5}}, 0xA00, {0, 0, 0}, 0, 0, {1, 1, 1, 2, 2, 8}, {0, Q, 0, Q},
         0, 1, 0, 0, 3.0f / 7, 0.5f, 1, 1},
        {"oriented box turns the vector onto x", {{0, 0, 5}}, 0x80A00, {0, 0, 0}, 0, 0, {1, 1, 1, 2, 2, 8},
         {0, Q, 0, Q}, 0, 1, 0, 0, 0, 0.5f, 1, 0},
        {"pan on: a source to the right", {{0, 0, 0}}, 0x600, {10, 0, 0}, 2, 20, {}, {}, 0, 1, 0, 0, 10.0f / 18,
         1, 0.5f, 1},
        {"pan on, output mode 1: centred", {{0, 0, 0}}, 0x600, {10, 0, 0}, 2, 20, {}, {}, 0, 1, 0, 1, 10.0f / 18,
         0.5f, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        listeners(k.at);
        entry::sound_output_mode.set(k.mode);
        const u32 c = channel(ctx, 0, -1, k.flags);
        vec3_put(c + schan::position, k.emitter);
        set(c, schan::near_distance, k.near_d);
        set(c, schan::far_distance, k.far_d);
        for (u32 i = 0; i < 6; ++i) wrf(c + schan::box + 4 * i, k.box[i]);
        if (k.quat[3] != 0.0f) {
            set(c, schan::orient_x, k.quat[0]);
            set(c, schan::orient_y, k.quat[1]);
            set(c, schan::orient_z, k.quat[2]);
            set(c, schan::orient_w, k.quat[3]);
        }
        set(c, schan::region, k.region_radius > 0.0f ? region({0, 0, 0}, k.region_radius) : 0u);
        set(c, schan::base_volume, k.base);
        set(c, schan::min_volume, k.minimum);
        const u32 r = gcall<entry::sound_channel_3d_eval>(ctx, 0u, OUT, OUT + 4, OUT + 8);
        EXPECT_EQ(r, k.result);
        EXPECT_NEAR(rdf(OUT), k.volume, 1e-5f);
        EXPECT_NEAR(rdf(OUT + 4), k.pan, 1e-5f);
        EXPECT_NEAR(rdf(OUT + 8), k.front, 1e-5f);
    }
}

TEST_F(SoundPlaceTest, RegionWithoutShapesContainsNothing) {
    EXPECT_EQ(gcall<entry::renderdata_holder_contains_point>(ctx, region({0, 0, 0}, 0.0f), OUT), 0u);
}

// ---- The update ---------------------------------------------------------------------------------
// A looping channel that stays silent keeps its device channel for ten frames, loses it on the
// eleventh (the slot's count with it), and takes a new one once it can be heard again.
TEST_F(SoundPlaceTest, SilentLoopingChannelLosesItsDeviceOnTheEleventhFrame) {
    const u32 c = channel(ctx, 3, SAMPLE, 0x300);
    set(c, schan::near_distance, 2.0f);
    set(c, schan::far_distance, 8.0f);
    ASSERT_EQ(gcall<entry::sound_channel_device_start>(ctx, 3u, 1.0f, 0.5f, 1.0f), 1u);
    const i32 device = get(c, schan::device);
    ASSERT_NE(device, -1);
    EXPECT_EQ(sound_slot_playing_count(SAMPLE), 1);
    for (int frame = 1; frame <= 10; ++frame) gcall<entry::sound_channel_update>(ctx, 3u);
    EXPECT_EQ(get(c, schan::device), device);
    EXPECT_EQ(get(c, schan::flags) & 0xFFu, 10u);
    gcall<entry::sound_channel_update>(ctx, 3u);
    EXPECT_EQ(get(c, schan::device), -1);
    EXPECT_EQ(sound_slot_playing_count(SAMPLE), 0);
    EXPECT_EQ(taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get()), 0);
    listeners({{0, 0, 0}});
    gcall<entry::sound_channel_update>(ctx, 3u);
    EXPECT_NE(get(c, schan::device), -1);
    EXPECT_EQ(get(c, schan::flags) & 0xFFu, 0u);
    EXPECT_EQ(sound_slot_playing_count(SAMPLE), 1);
}

// A channel asking for release when done goes back to the pool once its device channel stops.
TEST_F(SoundPlaceTest, FinishedChannelIsReleased) {
    const i32 h = index_pool_take(entry::sound_channel_pool.get());
    const u32 c = channel(ctx, h, SAMPLE, 0x1000);
    ASSERT_EQ(gcall<entry::sound_channel_device_start>(ctx, (u32)h, 1.0f, 0.5f, 1.0f), 1u);
    gcall<entry::sound_channel_update>(ctx, (u32)h);
    EXPECT_NE(get(c, schan::device), -1) << "still playing: kept";
    set(snd::voice_at((u32)get(c, schan::device)), snd::voice::flags, 0u);
    gcall<entry::sound_channel_update>(ctx, (u32)h);
    EXPECT_TRUE(sound_channels::idle(h));
    EXPECT_FALSE(index_pool_holds(entry::sound_channel_pool.get(), h));
}

// The fixed pan and front weight replace the view pan of a direct channel and the computed ones
// of a positional channel: pan 1 sends everything to the right.
TEST_F(SoundPlaceTest, FixedPanWins) {
    listeners({{0, 0, 0}});
    entry::view_count.set(1);
    entry::view_current.set(render_ctx_record(0));
    set(render_ctx_record(0), rctx::rect_w, 0.5f);
    set(render_ctx_record(0), rctx::rect_x, 0.0f);
    for (const u32 flags : {0x10000u | 0x2000u | 0x100u, 0x10000u | 0x200u | 0x100u}) {
        SCOPED_TRACE(flags);
        const u32 c = channel(ctx, 2, SAMPLE, flags);
        set(c, schan::base_volume, 0.5f);
        set(c, schan::near_distance, 20.0f);
        set(c, schan::far_distance, 30.0f);
        set(c, schan::fixed_pan, 1.0f);
        gcall<entry::sound_channel_update>(ctx, 2u);
        const i32 device = get(c, schan::device);
        ASSERT_NE(device, -1);
        set(snd::voice_at((u32)device), snd::voice::left, -7);
        gcall<entry::sound_channel_update>(ctx, 2u);
        EXPECT_EQ(get(snd::voice_at((u32)device), snd::voice::left), 0);
        EXPECT_GT(get(snd::voice_at((u32)device), snd::voice::right), 0);
        gcall<entry::snd_channel_stop>(ctx, (u32)device);
        gcall<entry::sound_device_channel_free>(ctx, (u32)device);
        set(c, schan::device, -1);
    }
}

// The pan of a view-bound channel before the game has chosen any view (the current-view word
// still 0, view 0 counted as current): the default pan, not a pan read from address 0. Once
// view 1 is asked for it becomes current and its rectangle gives the pan.
TEST_F(SoundPlaceTest, ViewPanBeforeAnyViewIsChosen) {
    entry::view_count.set(2);
    ASSERT_EQ(entry::view_current.get(), 0u);
    set(render_ctx_record(1), rctx::rect_w, 0.5f);
    set(render_ctx_record(1), rctx::rect_x, 0.3f);
    struct Case {
        u32 index;
        float want;
    } cases[] = {{0, 0.5f}, {1, 0.6f}, {0, 0.0f}};  // the last: view 0 current now, its rectangle 0
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(gcall_f<entry::sound_view_pan>(ctx, c.index), c.want) << c.index;
    }
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
}

// ---- Device start -------------------------------------------------------------------------------
TEST_F(SoundPlaceTest, SeventhChannelOfASlotStartsAndIsNoted) {
    wr8(COUNTS + SAMPLE, 6);
    entry::sound_slot_limit_slot.set(-1);
    channel(ctx, 1, SAMPLE, 0x100);
    EXPECT_EQ(gcall<entry::sound_channel_device_start>(ctx, 1u, 1.0f, 0.5f, 1.0f), 1u);
    EXPECT_EQ(entry::sound_slot_limit_slot.get(), SAMPLE);
    EXPECT_EQ(rd8(COUNTS + SAMPLE), 7);
}

// An alias slot binds its target's sample but counts under its own number; a channel without a
// slot has no sample: the start fails, gives the device channel back and counts nothing.
TEST_F(SoundPlaceTest, AliasSlotPlaysItsTargetAndChannelWithoutSlotFails) {
    set(SLOTS + sslot::size * 9, sslot::alias, SAMPLE);
    const u32 c = channel(ctx, 1, 9, 0);
    ASSERT_EQ(gcall<entry::sound_channel_device_start>(ctx, 1u, 1.0f, 0.5f, 1.0f), 1u);
    EXPECT_EQ(rd32(entry::snd_channel_sample + 4 * (u32)get(c, schan::device)), (u32)SAMPLE);
    EXPECT_EQ(rd8(COUNTS + 9), 1);
    EXPECT_EQ(rd8(COUNTS + SAMPLE), 0);

    const u32 none = channel(ctx, 2, -1, 0);
    const i32 before = taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get());
    EXPECT_EQ(gcall<entry::sound_channel_device_start>(ctx, 2u, 1.0f, 0.5f, 1.0f), 0u);
    EXPECT_EQ(get(none, schan::device), -1);
    EXPECT_EQ(taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get()), before);
}

TEST_F(SoundPlaceTest, DevicePoolPreferenceAndFallback) {
    const u32 a = entry::sound_device_pool_low.get(), b = entry::sound_device_pool_high.get();
    const i32 split = entry::sound_device_split.get();
    struct Case {
        const char* name;
        bool a_full, b_full, prefer_a;
        i32 expect;  // -1: none; otherwise 0 = from A, 1 = from B
    };
    const Case cases[] = {
        {"prefer A", false, false, true, 0},  {"prefer A, A full", true, false, true, 1},
        {"B first", false, false, false, 1},  {"B full: A", false, true, false, 0},
        {"both full", true, true, true, -1},  {"both full, no preference", true, true, false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        set(a, ipool::taken, k.a_full ? get(a, ipool::capacity) : 0);
        set(b, ipool::taken, k.b_full ? get(b, ipool::capacity) : 0);
        const u32 ok = gcall<entry::sound_device_channel_alloc>(ctx, OUT, k.prefer_a ? 1u : 0u);
        const i32 id = (i32)rd32(OUT);
        EXPECT_EQ(ok, k.expect == -1 ? 0u : 1u);
        if (k.expect == -1) {
            EXPECT_EQ(id, -1);
        } else if (k.expect == 0) {
            EXPECT_LT(id, split);
        } else {
            EXPECT_GE(id, split);
        }
    }
    // With both full a start fails and the channel stays without a device channel.
    const u32 c = channel(ctx, 1, SAMPLE, 0x100000);
    EXPECT_EQ(gcall<entry::sound_channel_device_start>(ctx, 1u, 1.0f, 0.5f, 1.0f), 0u);
    EXPECT_EQ(get(c, schan::device), -1);
    EXPECT_EQ(rd8(COUNTS + SAMPLE), 0);
}

// ---- Occlusion test ----------------------------------------------------------------------------
// The ray filter is an object of the test's own class (its costs are 0, its world budget is its
// word +4, objects are not asked); the two hooks are doubles (what the hook words hold is not
// known). The world cast is the real one, over a static world mesh of walls the test places.
constexpr u32 FNS = 0x09270000u;       // doubles of the filter class and the hooks
constexpr u32 WORLD_HOOK = FNS + 0x200;
constexpr u32 OBJECT_HOOK = FNS + 0x240;
float g_hook_answer;
// A wall of half-width 5 across z = `z`, its front facing the listener at the origin.
quad_world::Quad wall(float z, float x = 0.0f, float y = 0.0f) {
    return {Vec3{x - 5, y - 5, z}, Vec3{x - 5, y + 5, z}, Vec3{x + 5, y + 5, z}, Vec3{x + 5, y - 5, z}};
}

class SoundOcclusionTest : public SoundPlaceTest {
protected:
    void SetUp() override {
        SoundPlaceTest::SetUp();
        use_real_heap();  // the sound manager's start-up takes its slot numbers from the game heap
        g_hook_answer = 0.25f;
        register_double(FNS + 0x00, [](CpuContext& c, u32) { c.setf(0, 0.0f); });         // costs
        register_double(FNS + 0x40, [](CpuContext& c, u32) { c.setf(0, 1e9f); });         // cap level
        register_double(FNS + 0x80, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 4); }); // world budget
        register_double(FNS + 0xC0, [](CpuContext& c, u32) { c.v0() = 0; });              // object budget
        register_double(WORLD_HOOK, [](CpuContext& c, u32) { c.setf(0, g_hook_answer); });
        register_double(OBJECT_HOOK, [](CpuContext& c, u32) { c.setf(0, g_hook_answer); });
        // The image's triangle-test constants, as the ray casts of the world read them.
        entry::ray_margin.set(0.0f);
        entry::tri_centroid_scale.set(1.0f / 3.0f);
        entry::tri_parallel_hi.set(1e-6f);
        entry::tri_parallel_lo.set(-1e-6f);
        entry::tri_miss_value.set(-1.0f);
        entry::tri_bound.set(1.0f);
        const u32 slots[] = {0, 0, FNS, FNS, FNS + 0x40, FNS + 0x40, FNS + 0x80, FNS + 0xC0};
        // The image's ray filter class (its methods are the test's), then the sound manager's
        // start-up, which makes the filter an object of that class.
        for (u32 i = 0; i < 8; ++i) wr32(entry::sound_ray_filter_class_vtable + 4 * i, slots[i]);
        gcall<entry::sound_manager_statics_ctor>(ctx);
        entry::multihit_final_threshold.set(1.0f);
        entry::multihit_insert_threshold.set(1.0f);
        entry::multihit_world_threshold.set(1.0f);
        entry::multihit_step.set(0.01f);
        entry::objspatial_in_use.set(0);
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(0), rctx::draw_world, u8{1});
        entry::sound_occlusion_world_hook.set(WORLD_HOOK);
        entry::sound_occlusion_object_hook.set(0);
    }
    // The static world: these walls, or none.
    void level(const std::vector<quad_world::Quad>& quads) {
        quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    u32 occluded_channel(Vec3 emitter) {
        const u32 c = channel(ctx, 4, SAMPLE, 0x2000200);
        vec3_put(c + schan::position, emitter);
        set(c, schan::occlusion, -1.0f);  // unset
        set(c, schan::occlusion_target, 0.7f);
        set(c, schan::own_second_filter, u8{1});
        return c;
    }
};

TEST_F(SoundOcclusionTest, HitsSetTheTargetFromTheListenersRays) {
    struct Case {
        const char* name;
        u32 world_hook;
        float answer;
        float target;
    };
    const Case cases[] = {
        {"a hit that lets a quarter through", WORLD_HOOK, 0.25f, 0.25f},
        {"a hit at the clear value or above changes nothing", WORLD_HOOK, 2.0f, 0.0f},
        {"no hooks", 0, 0.25f, 0.7f},
    };
    listeners({{0, 0, 0}});
    level({wall(4.0f)});  // between the listener and the emitter
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_hook_answer = k.answer;
        entry::sound_occlusion_world_hook.set(k.world_hook);
        const u32 c = occluded_channel({0, 0, 8});
        gcall<entry::sound_channel_occlusion_test>(ctx, 4u);
        EXPECT_FLOAT_EQ(get(c, schan::occlusion_target), k.target);
        // An unset current value takes the new target, or 0 when no test ran.
        EXPECT_FLOAT_EQ(get(c, schan::occlusion), k.target == 0.7f ? 0.0f : k.target);
        EXPECT_EQ(get(c, schan::own_second_filter), k.target == 0.25f ? 0u : 1u);
    }
    // A hook word that names no routine of ours and no code of the image stops the test with
    // the address named, rather than taking the hit as clear.
    entry::sound_occlusion_world_hook.set(0x09272000u);
    occluded_channel({0, 0, 8});
    EXPECT_NE(fatal_message_of([&] { gcall<entry::sound_channel_occlusion_test>(ctx, 4u); }).find("09272000"), std::string::npos);
    // The ray runs from the listener to the emitter and no further: a wall behind the emitter,
    // or none, lets everything through.
    g_hook_answer = 0.25f;
    entry::sound_occlusion_world_hook.set(WORLD_HOOK);
    for (const std::vector<quad_world::Quad>& walls : {std::vector<quad_world::Quad>{wall(8.5f)}, std::vector<quad_world::Quad>{}}) {
        level(walls);
        const u32 c = occluded_channel({0, 0, 8});
        gcall<entry::sound_channel_occlusion_test>(ctx, 4u);
        EXPECT_FLOAT_EQ(get(c, schan::occlusion_target), 0.0f) << walls.size();
        EXPECT_EQ(get(c, schan::own_second_filter), 1u) << walls.size();
    }
}

// A listener at the emitter casts a ray of no length, which meets no wall, not even one
// through that very point; a listener a little way off meets it.
TEST_F(SoundOcclusionTest, ListenerAtTheEmitterCastsAZeroLengthRay) {
    level({wall(5.0f, 3.0f, 4.0f)});
    struct Case {
        Vec3 listener, emitter;
        float target;
    };
    for (const Case& k : {Case{{3, 4, 5}, {3, 4, 5}, 0.0f}, Case{{3, 4, 3}, {3, 4, 6}, 0.25f}}) {
        listeners({k.listener});
        const u32 c = occluded_channel(k.emitter);
        gcall<entry::sound_channel_occlusion_test>(ctx, 4u);
        EXPECT_FLOAT_EQ(get(c, schan::occlusion_target), k.target) << k.listener.z;
    }
}

// ---- Ambience zones -----------------------------------------------------------------------------
namespace zf = szone;
constexpr u32 ZONES = 0x09260000u;
constexpr u32 POINT = 0x09261000u;
constexpr u32 MESSAGE = 0x09262000u;

class SoundZoneTest : public SoundPlaceTest {
protected:
    void SetUp() override {
        SoundPlaceTest::SetUp();
        entry::zone_full_weight.set(1.0f);
        entry::zone_inside_unturned_w.set(1.0f);
        entry::zone_weight_centre_scale.set(0.5f);
        entry::zone_inside_centre_scale.set(0.5f);
        guest_fill(ZONES, 0, zf::size * 3);
        for (u32 i = 0; i < 3; ++i) {
            const u32 z = ZONES + zf::size * i;
            set(z, zf::quat_w, 1.0f);
            set(z, zf::id, 100 + i);
            set(z, zf::flags, 1u);
        }
        entry::zone_array.set(ZONES);
        entry::zone_count.set(3);
    }
    static u32 zone(u32 i) { return ZONES + zf::size * i; }
    u32 contains(u32 z, Vec3 p) {
        vec3_put(POINT, p);
        return gcall<entry::sound_zone_contains>(ctx, z, POINT);
    }
    float weight(u32 z, Vec3 p) {
        vec3_put(POINT, p);
        return gcall_f<entry::sound_zone_weight>(ctx, z, POINT);
    }
};

TEST_F(SoundZoneTest, ShapesAnswerInsideAndWeight) {
    const u32 sphere = zone(0), cylinder = zone(1), box = zone(2);
    set(sphere, zf::shape, 1u);
    vec3_put(sphere + zf::centre, {1, 2, 3});
    set(sphere, zf::inner_radius, 5.0f);
    set(sphere, zf::outer_radius, 10.0f);
    set(cylinder, zf::shape, 2u);
    set(cylinder, zf::inner_radius, 1.0f);
    set(cylinder, zf::outer_radius, 3.0f);
    set(cylinder, zf::inner_height, 2.0f);
    set(cylinder, zf::outer_height, 4.0f);
    set(box, zf::shape, 0u);
    const float inner[6] = {-1, 1, -1, 1, -1, 1}, outer[6] = {-3, 3, -2, 2, -5, 5};
    for (u32 i = 0; i < 6; ++i) {
        wrf(box + zf::inner_box + 4 * i, inner[i]);
        wrf(box + zf::outer_box + 4 * i, outer[i]);
    }
    struct Case {
        const char* name;
        u32 z;
        Vec3 p;
        u32 inside;
        float weight;
    };
    const Case cases[] = {
        {"sphere halfway between the radii", sphere, {8.5f, 2, 3}, 1, 0.5f},
        {"sphere inside the inner radius", sphere, {1, 2, 7}, 1, 1.0f},
        {"sphere at the outer radius", sphere, {11, 2, 3}, 1, 0.0f},
        {"sphere just beyond", sphere, {11.01f, 2, 3}, 0, 0.0f},
        {"cylinder at +2 of height 4", cylinder, {0, 2, 0}, 1, 0.0f},
        {"cylinder at -2", cylinder, {0, -2, 0}, 1, 0.0f},
        {"cylinder above", cylinder, {0, 2.01f, 0}, 0, 0.0f},
        {"cylinder inner core", cylinder, {0.5f, 0.5f, 0}, 1, 1.0f},
        {"cylinder between the radii", cylinder, {2, 0, 0}, 1, 0.5f},
        {"cylinder outside the radius", cylinder, {3.1f, 0, 0}, 0, 0.0f},
        {"box inner", box, {0.5f, 0.5f, 0.5f}, 1, 1.0f},
        {"box falling on x and z", box, {2, 0, -3}, 1, 0.5f * 0.5f},
        {"box at an outer face", box, {0, 2, 0}, 1, 0.0f},
        {"box outside", box, {0, 0, 5.5f}, 0, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(contains(k.z, k.p), k.inside);
        if (k.inside) {
            EXPECT_NEAR(weight(k.z, k.p), k.weight, 1e-5f);
        }
    }
    // A turned box: a quarter turn about y swaps the x and z extents.
    const float Q = std::sqrt(0.5f);
    wrf(box + 76, Q);
    set(box, zf::quat_w, Q);
    EXPECT_EQ(contains(box, {4, 0, 0}), 1u);
    EXPECT_EQ(contains(box, {0, 0, 4}), 0u);
}

// A box's fall-off on an axis is the fraction of the way from the inner to the outer bound,
// taken first and then scaled by the full weight: with a full weight other than 1 the rounding
// tells the two orders apart (scaling first gives 0x1.661d02p-1 here).
TEST_F(SoundZoneTest, BoxFallOffFractionIsScaledByTheFullWeightAfterwards) {
    entry::zone_full_weight.set(0.7f);
    const u32 box = zone(2);
    set(box, zf::shape, 0u);
    set(box, zf::quat_w, 0.7f);  // the weight's "not turned" value is the full weight itself
    const float inner[6] = {-1, 1, -1, 1, -1, 1}, outer[6] = {-3.5f, 3.5f, -2, 2, -2, 2};
    for (u32 i = 0; i < 6; ++i) {
        wrf(box + zf::inner_box + 4 * i, inner[i]);
        wrf(box + zf::outer_box + 4 * i, outer[i]);
    }
    for (const float x : {-1.002f, 1.002f}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(weight(box, {x, 0, 0}), 0x1.661dp-1f);
    }
    EXPECT_EQ(weight(box, {0, 0, 0}), 0.7f);
}

TEST_F(SoundZoneTest, RegionFlagsDecideWithTheRegion) {
    const u32 z = zone(0);
    set(z, zf::shape, 1u);
    set(z, zf::outer_radius, 10.0f);
    set(z, zf::region, region({0, 0, 0}, 2.0f));
    struct Case {
        u32 flags;
        u32 in_region, out_region;
    };
    const Case cases[] = {{0x1, 1, 1}, {0x5, 1, 0}, {0xD, 0, 1}, {0x9, 1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        set(z, zf::flags, k.flags);
        EXPECT_EQ(contains(z, {0, 0, 1}), k.in_region);
        EXPECT_EQ(contains(z, {0, 0, 5}), k.out_region);
    }
}

// The message switches flag bits of the zone it names; a payload shorter than its three words
// or a message of another kind changes nothing.
TEST_F(SoundZoneTest, ZoneMessageSetsMaskedFlags) {
    const u32 payload = MESSAGE + 0x40;
    guest_fill(MESSAGE, 0, 0x80);
    set(MESSAGE, netmsg::payload, payload);
    wr32(payload, 0x1u);      // mask
    wr32(payload + 4, 0u);    // value
    wr32(payload + 8, 101u);  // zone id
    struct Case {
        u16 kind;
        u32 size;
        u32 flags;
    };
    const Case cases[] = {{155, 12, 1u}, {156, 8, 1u}, {156, 12, 0u}};
    for (const Case& k : cases) {
        set(zone(1), zf::flags, 1u);
        set(MESSAGE, netmsg::kind, k.kind);
        set(MESSAGE, netmsg::size, k.size);
        gcall<entry::sound_zone_on_message>(ctx, MESSAGE);
        EXPECT_EQ(get(zone(1), zf::flags), k.flags) << k.kind << " " << k.size;
        EXPECT_EQ(get(zone(0), zf::flags), 1u);
    }
    EXPECT_EQ(gcall<entry::sound_zone_find_by_id>(ctx, 102u), zone(2));
    EXPECT_EQ(gcall<entry::sound_zone_find_by_id>(ctx, 7u), 0u);
}

// Release runs the second word of the region's class table (here an object whose class puts the
// ray filter's base table back, so the call shows in the object's first word) and forgets it; a
// zone without region is left alone.
TEST_F(SoundZoneTest, ReleaseDestroysTheRegion) {
    const u32 object = 0x09263000u, table = 0x09263100u;
    guest_fill(table, 0, 16);
    wr32(table + 4, guest_entry_address(entry::sound_ray_filter_dtor));
    wr32(object, table);
    set(zone(0), zf::region, object);
    gcall<entry::sound_ambience_zone_release>(ctx, zone(0));
    EXPECT_EQ(rd32(object), u32{entry::sound_ray_filter_vtable});
    EXPECT_EQ(get(zone(0), zf::region), 0u);
    gcall<entry::sound_ambience_zone_release>(ctx, zone(1));
    EXPECT_EQ(get(zone(1), zf::region), 0u);
}
}  // namespace
}  // namespace sound_channel_place_unit_test

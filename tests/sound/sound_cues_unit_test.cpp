// Sound channels (taking, giving back, levels, position, distances, play, volume, start), the mix
// key slots and the cue registries. The sound device runs for real: its channels are bound to a
// resident sample on voices that play, and a test reads what a request left in the voice records
// (only the kernel calls behind the device's locks are doubles). The channel reset, the keyed
// trees, the mix presets and groups, the inherited switches, the 3D evaluation against the
// listener table, the pan of a split-screen view and the device start run for real. The id pools
// are the sound system's index-stack class with its real give-back.
#include <cmath>
#include <map>
#include <string>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/platform/entries.h"
#include "game/resources/world/entries.h"
#include "game/render/render_context.h"
#include "game/sound/cues/channel_place.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/cues/cues.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/zones.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/platform/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/sound/service/entries.h"
#include "tests/math/geometry_fixture.h"
#include "tests/sound/sound_image.h"

namespace sound_cues_unit_test {
namespace {
using namespace geo_test;

constexpr u32 SAMPLE_ID = 7;            // the resident sample every device channel is bound to
constexpr float SAMPLE_PITCH = 4096.0f;  // its base pitch

std::string num(u32 v) { return std::to_string((i32)v); }
std::string fl(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", f32_to_f64(f));
    return b;
}

constexpr u32 CHANNELS = 0x09100000u;   // channel table
constexpr u32 GROUPS = 0x09110000u;     // four SoundGroup records
constexpr u32 COUNTS = 0x09111000u;     // device-count bytes
constexpr u32 KEYS = 0x09112000u;       // sound-key tree (key -> group)
constexpr u32 SETTINGS = 0x09113000u;
constexpr u32 POS = 0x09114000u;        // positions handed to the channel

class SoundCuesTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        sound_image::device_put(0.0f);
        sound_image::lock_calls_install();
        sound_image::device_locks_start(ctx);
        sound_image::playing_channels_put(SAMPLE_ID, SAMPLE_PITCH);
        // The index-stack class's give-back in the word where the image keeps it.
        index_stack_give_back_put();

        guest_fill(CHANNELS, 0, schan::size * schan::COUNT);
        entry::sound_channel_table.set(CHANNELS);
        entry::sound_channel_pool.set(make_pool(schan::COUNT));
        entry::sound_device_pool_low.set(make_pool(8));
        entry::sound_device_pool_high.set(make_pool(8));
        entry::sound_device_split.set(8);
        for (u32 g = 0; g < 4; ++g) {
            const u32 r = GROUPS + sgroup::size * g;
            set(r, sgroup::level_factor, 0.8f);
            set(r, sgroup::direct_factor, 0.5f);
            set(r, sgroup::distance_a, 30.0f + (float)g);
            set(r, sgroup::distance_b, 40.0f + (float)g);
        }
        entry::sound_group_table.set(GROUPS);
        guest_fill(COUNTS, 3, 16);
        entry::sound_group_device_counts.set(COUNTS);
        guest_fill(KEYS, 0, ktree::size);
        entry::sound_current_registry.set(KEYS);
        entry::sound_hw3d_enabled.set(1);
        entry::game_delta.set(0.5f);
        entry::game_time.set(100.0f);
        set(SETTINGS, mix_mixer::master, 0.3f);
        entry::sound_mixer.set(SETTINGS);
        entry::sound_mix_top.set(entry::sound_mixer.addr);

        const std::pair<const GuestVar<float>*, float> image[] = {
            {&entry::channel_start_level, 1.0f},        {&entry::channel_start_pan, 0.5f},
            {&entry::channel_direct_third, 0.0f},       {&entry::channel_direct_pan, 0.5f},
            {&entry::channel_velocity_scale, 2.0f},     {&entry::channel_distance_default, -1.0f},
            {&entry::channel_device_scale, 100.0f},     {&entry::channel_device_max, 64.0f},
            {&entry::channel_distance_a_fallback, 11.0f}, {&entry::channel_distance_b_fallback, 12.0f},
            {&entry::mix_fade_out_default, 0.75f},        {&entry::sound_channel_unit, 1.0f},
        };
        for (const auto& [var, v] : image) var->set(v);

        // The placement's constants, and four split-screen views none of which is selected: view v
        // spans half the screen from v / 8, so its pan is v / 4.
        const std::pair<const GuestVar<float>*, float> place[] = {
            {&entry::place_unit, 1.0f},       {&entry::place_centre, 0.5f},   {&entry::place_near_limit, 1.0f},
            {&entry::falloff_unit, 1.0f},     {&entry::view_pan_base, 1.0f},  {&entry::view_pan_default, 0.5f},
            {&entry::alt_device_scale, 10.0f}, {&entry::alt_device_max, 8.0f},
        };
        for (const auto& [var, v] : place) var->set(v);
        entry::sound_output_mode.set(0);
        entry::sound_listener_count.set(0);
        entry::view_count.set(rctx::VIEWS);
        entry::view_index.set(rctx::VIEWS);
        for (u32 v = 0; v < rctx::VIEWS; ++v) {
            set(render_ctx_record(v), rctx::rect_x, 0.125f * u32_to_f32(v));
            set(render_ctx_record(v), rctx::rect_w, 0.5f);
        }
    }

    u32 make_pool(i32 cap) {
        const u32 pool = heap_take(ipool::size), arr = heap_take(4u * (u32)cap);
        for (i32 i = 0; i < cap; ++i) wr32(arr + 4u * (u32)i, (u32)i);
        set(pool, ipool::vtable, entry::index_stack_vtable);
        set(pool, ipool::array, arr);
        set(pool, ipool::capacity, cap);
        set(pool, ipool::taken, 0);
        return pool;
    }
    // Key `key` of the sound-key tree names group `group`, put there by the tree's own insert.
    void sound_key(u32 key, i32 group) {
        GuestFrame word(ctx, 4);
        wr32(word.at(0), (u32)group);
        ASSERT_NE(gcall<entry::sound_word_tree_insert>(ctx, KEYS, key, word.at(0)), 0u);
    }
    u32 rec(i32 id) const { return CHANNELS + schan::size * (u32)id; }
    i32 alloc(u32 key) { return (i32)gcall<entry::sound_channel_alloc>(ctx, key, 0u); }
    // A channel of group `group` taken for key 0x50 + group.
    i32 channel(i32 group = 1) {
        const u32 key = 0x50u + (u32)(group + 1);
        if (tree_find(KEYS, key, LINKS_V4, false) == 0) sound_key(key, group);
        return alloc(key);
    }
    u32 pos(float x, float y, float z) {
        wrf(POS, x), wrf(POS + 4, y), wrf(POS + 8, z);
        return POS;
    }
    i32 taken(u32 pool) const { return get(pool, ipool::taken); }

    // The device side. A stopped device channel has lost its sample, and its voice was asked to
    // key off and forgot the sample too.
    static bool device_stopped(u32 c) {
        return rd32(entry::snd_channel_sample + 4 * c) == 0xFFFFFFFFu && get(snd::voice_at(c), snd::voice::sample) == -1 &&
               (get(snd::voice_at(c), snd::voice::flags) & snd::V_KEY_OFF) != 0;
    }
    static bool device_bound(u32 c) { return rd32(entry::snd_channel_sample + 4 * c) == SAMPLE_ID; }
    static void device_idle(u32 c) { set(snd::voice_at(c), snd::voice::flags, 0u); }
    static i32 voice_pitch(u32 c) { return get(snd::voice_at(c), snd::voice::pitch); }
    static i32 voice_left(u32 c) { return get(snd::voice_at(c), snd::voice::left); }
    static i32 voice_right(u32 c) { return get(snd::voice_at(c), snd::voice::right); }
};

// ---- Channels ------------------------------------------------------------------------------------

TEST_F(SoundCuesTest, AllocationAdmitsOnlyKnownKeysAndGroupsOfTheTable) {
    sound_key(0x10, 2);
    sound_key(0x11, -1);
    sound_key(0x12, schan::GROUP_LIMIT);
    sound_key(0x13, -7);
    // A channel taken is reset for its key and group: the group's factors (0.8 and 0.5) or the
    // unit level without a group. A refused key leaves the next record as it was.
    struct Case { u32 key; i32 want; i32 group; float level, direct; };
    const Case cases[] = {
        {0x10, 0, 2, 0.8f, 0.5f}, {0x11, 1, -1, 1.0f, 1.0f}, {0x12, -1, 0, 0, 0}, {0x13, -1, 0, 0, 0}, {0x99, -1, 0, 0, 0},
    };
    log_capture_start();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const i32 next = taken(entry::sound_channel_pool.get());
        guest_fill(rec(next), 0xAB, schan::size);
        EXPECT_EQ(alloc(k.key), k.want);
        if (k.want == -1) {
            for (u32 off = 0; off < schan::size; off += 4) EXPECT_EQ(rd32(rec(next) + off), 0xABABABABu) << off;
            continue;
        }
        EXPECT_EQ(get(rec(k.want), schan::key), k.key);
        EXPECT_EQ(get(rec(k.want), schan::group), k.group);
        EXPECT_EQ(get(rec(k.want), schan::device), -1);
        EXPECT_EQ(get(rec(k.want), schan::level), k.level);
        EXPECT_EQ(get(rec(k.want), schan::direct_level), k.direct);
        EXPECT_EQ(get(rec(k.want), schan::flags), 0x03E00400u);
    }
    EXPECT_EQ(taken(entry::sound_channel_pool.get()), 2);
    EXPECT_TRUE(log_contains("names group 3650"));
    // No tree at all: nothing is taken.
    entry::sound_current_registry.set(0);
    EXPECT_EQ(alloc(0x10), -1);
}

TEST_F(SoundCuesTest, EveryIdTakenRefusesAndLeavesThePool) {
    sound_key(0x10, 0);
    const u32 pool = entry::sound_channel_pool.get();
    for (i32 i = 0; i < schan::COUNT; ++i) ASSERT_EQ(alloc(0x10), i);
    std::vector<u32> before, records;
    for (i32 i = 0; i < schan::COUNT; ++i) before.push_back(rd32(get(pool, ipool::array) + 4u * (u32)i));
    for (u32 off = 0; off < schan::size * schan::COUNT; off += 4) records.push_back(rd32(CHANNELS + off));
    EXPECT_EQ(alloc(0x10), -1);
    for (u32 off = 0; off < schan::size * schan::COUNT; off += 4)
        ASSERT_EQ(rd32(CHANNELS + off), records[off / 4]) << "no record is reset";
    EXPECT_EQ(taken(pool), schan::COUNT);
    for (i32 i = 0; i < schan::COUNT; ++i) EXPECT_EQ(rd32(get(pool, ipool::array) + 4u * (u32)i), before[(size_t)i]);
}

TEST_F(SoundCuesTest, ReleaseGivesBackDeviceAndIdAndDropsTheGroupByteOnlyWithADevice) {
    struct Case { i32 group; i32 device; i32 low_taken, high_taken; u8 count; };
    const Case cases[] = {
        {1, -1, 5, 3, 3},   // no device channel: only the record and the id
        {1, 3, 4, 3, 2},    // below the split: the low pool
        {2, 10, 5, 2, 2},   // at or above the split: the high pool gets 10 - 8
        {-1, 4, 4, 3, 3},   // no group: no count byte to drop
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.device);
        sound_image::playing_channels_put(SAMPLE_ID, SAMPLE_PITCH);
        const u32 low = make_pool(8), high = make_pool(8);
        entry::sound_device_pool_low.set(low);
        entry::sound_device_pool_high.set(high);
        for (int i = 0; i < 5; ++i) index_pool_take(low);   // device ids 0 .. 4 are out
        for (int i = 0; i < 3; ++i) index_pool_take(high);  // and 8 .. 10
        guest_fill(COUNTS, 3, 16);
        const i32 id = channel(k.group);
        ASSERT_NE(id, -1);
        set(rec(id), schan::device, k.device);
        const u32 holder = POS + 64;
        wr32(holder, (u32)id);
        gcall<entry::sound_channel_release>(ctx, holder);
        // The record is idle again: no key, no group, no device channel.
        EXPECT_EQ(get(rec(id), schan::key), 0u);
        EXPECT_EQ(get(rec(id), schan::group), -1);
        EXPECT_EQ(get(rec(id), schan::device), -1);
        // Only the channel's own device channel was stopped.
        for (u32 c = 0; c < snd::VOICES; ++c) {
            if ((i32)c == k.device) {
                EXPECT_TRUE(device_stopped(c)) << c;
            } else {
                EXPECT_TRUE(device_bound(c)) << c;
                EXPECT_EQ(get(snd::voice_at(c), snd::voice::flags), (u32)snd::V_KEYED_ON) << c;
            }
        }
        EXPECT_EQ((i32)rd32(holder), -1);
        EXPECT_EQ(taken(low), k.low_taken);
        EXPECT_EQ(taken(high), k.high_taken);
        if (k.group >= 0) {
            EXPECT_EQ(rd8(COUNTS + (u32)k.group), k.count);
        }
        for (u32 g = 0; g < 4; ++g) {
            if ((i32)g != k.group) {
                EXPECT_EQ(rd8(COUNTS + g), 3u);
            }
        }
    }
}

TEST_F(SoundCuesTest, AGivenBackIdIsTheNextOneTaken) {
    const i32 a = channel(), b = channel(), c = channel();
    ASSERT_EQ(std::vector<i32>({a, b, c}), std::vector<i32>({0, 1, 2}));
    wr32(POS + 64, (u32)a);
    gcall<entry::sound_channel_release>(ctx, POS + 64);
    const u32 pool = entry::sound_channel_pool.get();
    EXPECT_EQ(taken(pool), 2);
    EXPECT_EQ(rd32(get(pool, ipool::array)), 2u);  // the last id taken moved into the freed place
    EXPECT_EQ(channel(), 0);
    // Releasing -1 leaves the handle, the pool and the records alone.
    wr32(POS + 64, 0xFFFFFFFFu);
    gcall<entry::sound_channel_release>(ctx, POS + 64);
    EXPECT_EQ(rd32(POS + 64), 0xFFFFFFFFu);
    EXPECT_EQ(taken(pool), 3);
    for (i32 id : {0, 1, 2}) EXPECT_EQ(get(rec(id), schan::key), 0x52u) << id;
}

TEST_F(SoundCuesTest, GroupStopReleasesOnlyChannelsOfTheStoredGroup) {
    const i32 a = channel(1), b = channel(2);
    entry::sound_release_group.set(2);
    gcall<entry::sound_channel_release_if_group>(ctx, (u32)a);
    gcall<entry::sound_channel_release_if_group>(ctx, (u32)b);
    gcall<entry::sound_channel_release_if_group>(ctx, 0xFFFFFFFFu);
    EXPECT_EQ(get(rec(a), schan::key), 0x52u);
    EXPECT_EQ(get(rec(b), schan::group), -1);
    EXPECT_EQ(taken(entry::sound_channel_pool.get()), 1);
}

TEST_F(SoundCuesTest, PositionDerivesVelocityFromTheSecondCallOn) {
    struct Case { float dt; float vx; };
    const Case cases[] = {{0.5f, 4.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}};  // k / dt; the raw step without time
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dt);
        entry::game_delta.set(k.dt);
        const i32 id = channel();
        set(rec(id), schan::vel_x, 9.0f);
        gcall<entry::sound_channel_set_position>(ctx, (u32)id, pos(1, 2, 3), 1u);
        EXPECT_EQ(get(rec(id), schan::vel_x), 9.0f);  // the first position keeps the velocity
        EXPECT_NE(get(rec(id), schan::flags) & schan::F_LAST_POSITION_FLAG, 0u);
        gcall<entry::sound_channel_set_position>(ctx, (u32)id, pos(2, 2, 3), 0u);
        EXPECT_EQ(get(rec(id), schan::vel_x), k.vx);
        EXPECT_EQ(get(rec(id), schan::vel_y), 0.0f);
        EXPECT_EQ(get(rec(id), schan::pos_x), 2.0f);
        EXPECT_EQ(get(rec(id), schan::flags) & (schan::F_POSITIONED | schan::F_LAST_POSITION_FLAG),
                  schan::F_POSITIONED);
    }
}

// The device accepts a position or a pair of distances and keeps nothing of it; its answer 1 is
// what shows that the call went out: the channel operation answers nothing itself, so the word
// put in v0 before it is still there when the device was not called.
constexpr u32 NOT_CALLED = 0xBADu;

TEST_F(SoundCuesTest, PositionReachesTheDeviceOnlyForABoundChannelWithHardware3D) {
    struct Case { i32 device; u8 hw3d; u32 extra_flags; bool sent; };
    const Case cases[] = {{5, 1, 0, true}, {-1, 1, 0, false}, {5, 0, 0, false}, {5, 1, schan::F_DEVICE_HOLDS_POSITION, false}};
    for (const Case& k : cases) {
        const i32 id = channel();
        set(rec(id), schan::device, k.device);
        set(rec(id), schan::flags, get(rec(id), schan::flags) | k.extra_flags);
        entry::sound_hw3d_enabled.set(k.hw3d);
        ctx.v0() = NOT_CALLED;
        EXPECT_EQ(gcall<entry::sound_channel_set_position>(ctx, (u32)id, pos(0, 0, 0), 0u), k.sent ? 1u : NOT_CALLED);
        EXPECT_EQ(get(rec(id), schan::pos_x), 0.0f);
        EXPECT_TRUE(device_bound(5));  // the position leaves the device channel as it was
        EXPECT_EQ(voice_left(5), sound_image::VOICE_UNSET);
    }
}

TEST_F(SoundCuesTest, DistancesTakeTheGroupsOrTheBuiltInDefaultsForTheSentinel) {
    struct Case { i32 group; float a, b; float want_a, want_b; };
    const Case cases[] = {
        {2, -1.0f, -1.0f, 32.0f, 42.0f}, {-1, -1.0f, -1.0f, 11.0f, 12.0f}, {1, 5.0f, -1.0f, 5.0f, 41.0f},
        {-1, 7.0f, 8.0f, 7.0f, 8.0f},
    };
    for (const Case& k : cases) {
        const i32 id = channel(k.group);
        set(rec(id), schan::device, 6);
        ctx.v0() = NOT_CALLED;
        EXPECT_EQ(gcall<entry::sound_channel_set_distances>(ctx, (u32)id, k.a, k.b), 1u);
        EXPECT_EQ(get(rec(id), schan::distance_a), k.want_a);
        EXPECT_EQ(get(rec(id), schan::distance_b), k.want_b);
    }
    // Without hardware 3D or without a device channel nothing goes out.
    for (const auto& [hw3d, device] : {std::pair<u8, i32>{0, 6}, {1, -1}}) {
        entry::sound_hw3d_enabled.set(hw3d);
        const i32 id = channel(1);
        set(rec(id), schan::device, device);
        ctx.v0() = NOT_CALLED;
        EXPECT_EQ(gcall<entry::sound_channel_set_distances>(ctx, (u32)id, 5.0f, 6.0f), NOT_CALLED);
        EXPECT_EQ(get(rec(id), schan::distance_b), 6.0f);
    }
}

TEST_F(SoundCuesTest, DirectLevelIsScaledClampedAndSentOnlyForAnUnpositionedPlayingChannel) {
    // `volume` and `pan` as the device gets them (-1: nothing sent); its voice keeps the volume
    // split over left and right by the square roots of the pan, in units of 4096.
    struct Case { i32 group; float level; u32 flags; i32 device; float volume, pan; float stored; };
    const Case cases[] = {
        {1, 0.4f, 0, 5, 20.0f, 0.5f, 0.2f},                        // group factor 0.5, device scale 100
        {-1, 0.9f, 0, 5, 64.0f, 0.5f, 0.9f},                       // above the maximum
        {-1, -0.2f, 0, 5, 0.0f, 0.5f, -0.2f},                      // negative goes out as 0
        {-1, 0.1f, schan::F_VIEW_PAN | (1u << 14), 5, 10.0f, 0.25f, 0.1f},  // pan of view 1
        {-1, 0.3f, schan::F_POSITIONED, 5, -1.0f, 0.0f, 0.3f},     // positioned: stored only
        {-1, 0.3f, 0, -1, -1.0f, 0.0f, 0.3f},                      // no device channel
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level);
        sound_image::playing_channels_put(SAMPLE_ID, SAMPLE_PITCH);
        const i32 id = channel(k.group);
        set(rec(id), schan::device, k.device);
        set(rec(id), schan::flags, get(rec(id), schan::flags) | k.flags);
        gcall<entry::sound_channel_set_direct_level>(ctx, (u32)id, k.level);
        EXPECT_FLOAT_EQ(get(rec(id), schan::direct_level), k.stored);
        if (k.volume < 0.0f) {
            EXPECT_EQ(voice_left(5), sound_image::VOICE_UNSET);
            EXPECT_EQ(voice_right(5), sound_image::VOICE_UNSET);
        } else {
            EXPECT_NEAR(voice_left(5), std::sqrt(1.0 - k.pan) * k.volume * 4096.0, 1.0);
            EXPECT_NEAR(voice_right(5), std::sqrt((double)k.pan) * k.volume * 4096.0, 1.0);
        }
        EXPECT_EQ(voice_pitch(5), sound_image::VOICE_UNSET);
    }
    // A device channel that has stopped playing gets nothing.
    const i32 id = channel(-1);
    set(rec(id), schan::device, 5);
    device_idle(5);
    gcall<entry::sound_channel_set_direct_level>(ctx, (u32)id, 0.5f);
    EXPECT_EQ(voice_left(5), sound_image::VOICE_UNSET);
}

TEST_F(SoundCuesTest, PlayTakesAChannelAndPlacesItWithTheDistancesSwapped) {
    sound_key(0x77, 1);
    const i32 id = (i32)gcall<entry::sound_channel_play>(ctx, 0x77u, pos(1, 2, 3), 10.0f, 20.0f);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(get(rec(id), schan::distance_a), 20.0f);
    EXPECT_EQ(get(rec(id), schan::distance_b), 10.0f);
    EXPECT_EQ(get(rec(id), schan::pos_z), 3.0f);
    EXPECT_EQ(get(rec(id), schan::device), -1);  // not started
    // No position given: the channel is left unplaced, its distances at their reset values.
    const i32 other = (i32)gcall<entry::sound_channel_play>(ctx, 0x77u, 0u, 10.0f, 20.0f);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(get(rec(other), schan::flags) & schan::F_POSITIONED, 0u);
    EXPECT_EQ(get(rec(other), schan::distance_a), 0.0f);
    EXPECT_EQ((i32)gcall<entry::sound_channel_play>(ctx, 0x78u, pos(0, 0, 0), 1.0f, 2.0f), -1);
}

TEST_F(SoundCuesTest, VolumeKeepsTheGroupLevelAndSendsTheScaledLevelToAPlayingDevice) {
    // The device's operation at that entry scales the voice's pitch by the value it gets: the
    // sample's base pitch 4096 times the volume sent (unset when nothing was sent).
    struct Case { bool playing; bool scaled; i32 pitch; };
    const Case cases[] = {
        {true, false, 1024},  // 0.5 x attenuation 0.5
        {true, true, 256},    // x the global scale 0.25
        {false, false, sound_image::VOICE_UNSET},
    };
    entry::sound_global_level_scale.set(0.25f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pitch);
        sound_image::playing_channels_put(SAMPLE_ID, SAMPLE_PITCH);
        if (!k.playing) device_idle(5);
        const i32 id = channel(1);
        set(rec(id), schan::device, 5);
        set(rec(id), schan::attenuation, 0.5f);
        const u32 f = get(rec(id), schan::flags) & ~schan::F_GLOBAL_SCALE;
        set(rec(id), schan::flags, k.scaled ? f | schan::F_GLOBAL_SCALE : f);
        gcall<entry::sound_channel_set_volume>(ctx, (u32)id, 0.5f);
        EXPECT_FLOAT_EQ(get(rec(id), schan::level), 0.4f);
        EXPECT_EQ(voice_pitch(5), k.pitch);
        EXPECT_EQ(voice_left(5), sound_image::VOICE_UNSET);
    }
}

TEST_F(SoundCuesTest, StartBindsOnceAndAnInaudibleStartAnswersItsFlag) {
    EXPECT_EQ(gcall<entry::sound_channel_start>(ctx, 0xFFFFFFFFu, 1u), 0u);
    // Every slot of the table plays the resident sample; the device's voices are idle, so a start
    // keys one on, and the channel's pitch is not taken off the time scale.
    for (u32 g = 0; g < 4; ++g) set(GROUPS + sslot::size * g, sslot::alias, (i32)SAMPLE_ID);
    for (u32 c = 0; c < snd::VOICES; ++c) device_idle(c);
    entry::sound_global_level_scale.set(1.0f);
    const float scale = entry::channel_device_scale.get();

    // Direct placement: the direct level (0.5) and view 3's pan (0.75) reach the device channel.
    const i32 d = channel(1);
    set(rec(d), schan::flags, get(rec(d), schan::flags) | schan::F_VIEW_PAN | (3u << 14));
    EXPECT_EQ(gcall<entry::sound_channel_start>(ctx, (u32)d, 0u), 1u);
    const i32 dd = get(rec(d), schan::device);
    ASSERT_GE(dd, 0);
    EXPECT_TRUE(device_bound((u32)dd));
    EXPECT_NEAR(voice_left((u32)dd), std::sqrt(0.25) * 0.5 * scale * 4096.0, 1.0);
    EXPECT_NEAR(voice_right((u32)dd), std::sqrt(0.75) * 0.5 * scale * 4096.0, 1.0);
    EXPECT_EQ(get(snd::voice_at((u32)dd), snd::voice::flags) & (snd::V_SET_VOICE | snd::V_LOOP), (u32)snd::V_SET_VOICE);
    const u32 flags = get(rec(d), schan::flags);
    EXPECT_EQ(flags & schan::F_3D, 0u);
    // A second start changes nothing and answers 1.
    const i32 taken_before = taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get());
    set(snd::voice_at((u32)dd), snd::voice::left, sound_image::VOICE_UNSET);
    EXPECT_EQ(gcall<entry::sound_channel_start>(ctx, (u32)d, 1u), 1u);
    EXPECT_EQ(voice_left((u32)dd), sound_image::VOICE_UNSET);
    EXPECT_EQ(get(rec(d), schan::flags), flags);
    EXPECT_EQ(get(rec(d), schan::device), dd);
    EXPECT_EQ(taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get()), taken_before);

    // Positioned: the 3D evaluation fills the start values. One listener halfway between the
    // channel's distances 0 and 10 halves its level 0.5; output mode 1 keeps the pan centred.
    entry::sound_hw3d_enabled.set(0);
    entry::sound_output_mode.set(1);
    entry::sound_listener_count.set(1);
    const auto listener_at = [](float x) {
        const u32 at = sound_listener_position(0);
        wrf(at, x), wrf(at + 4, 0.0f), wrf(at + 8, 0.0f);
    };
    listener_at(5.0f);
    const auto positioned = [&]() {
        const i32 id = channel(1);
        gcall<entry::sound_channel_set_position>(ctx, (u32)id, pos(0, 0, 0), 0u);
        set(rec(id), schan::near_distance, 0.0f);
        set(rec(id), schan::far_distance, 10.0f);
        return id;
    };
    const i32 p = positioned();
    EXPECT_EQ(gcall<entry::sound_channel_start>(ctx, (u32)p, 1u), 1u);
    const i32 pd = get(rec(p), schan::device);
    ASSERT_GE(pd, 0);
    EXPECT_NE(pd, dd);
    EXPECT_NEAR(voice_left((u32)pd), std::sqrt(0.5) * 0.25 * scale * 4096.0, 1.0);
    EXPECT_NEAR(voice_right((u32)pd), std::sqrt(0.5) * 0.25 * scale * 4096.0, 1.0);
    EXPECT_NE(get(snd::voice_at((u32)pd), snd::voice::flags) & snd::V_LOOP, 0u);
    EXPECT_NE(get(rec(p), schan::flags) & schan::F_3D, 0u);

    // Inaudible (the only listener beyond the far distance): nothing starts, the answer is the
    // flag bit.
    listener_at(20.0f);
    for (u32 f : {0u, 1u}) {
        const i32 q = positioned();
        const i32 before = taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get());
        EXPECT_EQ(gcall<entry::sound_channel_start>(ctx, (u32)q, f), f);
        EXPECT_EQ(get(rec(q), schan::device), -1);
        EXPECT_EQ(taken(entry::sound_device_pool_low.get()) + taken(entry::sound_device_pool_high.get()), before);
    }
}

TEST_F(SoundCuesTest, SwitchesGlobalScaleAndCategoryLevels) {
    const i32 id = channel(1);
    struct Sw { u32 at; u32 bit; };
    const Sw sws[] = {{entry::sound_channel_set_switch_22.addr, 1u << 22}, {entry::sound_channel_set_switch_23.addr, 1u << 23},
                      {entry::sound_channel_set_switch_24.addr, 1u << 24}, {entry::sound_channel_set_switch_25.addr, 1u << 25}};
    for (const Sw& s : sws) {
        call_at(s.at, {(u32)id, 0x100u});  // bit 0 of the byte is clear
        EXPECT_EQ(get(rec(id), schan::flags) & s.bit, 0u);
        call_at(s.at, {(u32)id, 1u});
        EXPECT_EQ(get(rec(id), schan::flags) & s.bit, s.bit);
    }
    // Turning the global scale off sets the volume again from the level given.
    set(rec(id), schan::device, -1);
    gcall<entry::sound_channel_set_global_scale>(ctx, (u32)id, 0u, 0.5f);
    EXPECT_EQ(get(rec(id), schan::flags) & schan::F_GLOBAL_SCALE, 0u);
    EXPECT_FLOAT_EQ(get(rec(id), schan::level), 0.4f);
    gcall<entry::sound_channel_set_global_scale>(ctx, (u32)id, 1u, 0.9f);
    EXPECT_NE(get(rec(id), schan::flags) & schan::F_GLOBAL_SCALE, 0u);
    EXPECT_FLOAT_EQ(get(rec(id), schan::level), 0.4f);

    const u32 cat = POS + 128;
    set(cat, mix_group::effective, 0.6f);
    EXPECT_EQ(gcall_f<entry::sound_category_level>(ctx, cat), 0.6f);
    EXPECT_EQ(gcall_f<entry::sound_category_level>(ctx, 0u), 0.3f);
    // The third switch (+17) is on only where the category and every ancestor have it; no
    // category answers on.
    const u32 parent = POS + 256;
    guest_fill(cat, 0, mix_group::size), guest_fill(parent, 0, mix_group::size);
    set(cat, mix_group::parent, parent);
    struct Sw17 { u8 own, parent; u32 want; };
    for (const Sw17& k : {Sw17{1, 1, 1}, Sw17{1, 0, 0}, Sw17{0, 1, 0}}) {
        wr8(cat + 17, k.own), wr8(parent + 17, k.parent);
        EXPECT_EQ(gcall<entry::sound_category_switch_2>(ctx, cat), k.want) << int(k.own) << int(k.parent);
    }
    EXPECT_EQ(gcall<entry::sound_category_switch_2>(ctx, 0u), 1u);
}

// ---- Mix key slots -------------------------------------------------------------------------------

class MixKeysTest : public SoundCuesTest {
protected:
    // Each definition is a real preset in the preset index with two entries: one on a group of
    // its own (name hash 0x100 + key) and one on a group all presets share, both at level `key`.
    // A group the presets have not moved since the last look keeps the fade time UNTOUCHED.
    static constexpr u32 SHARED = 0x200;
    static constexpr float UNTOUCHED = -1.0f;
    std::map<u32, u32> own_groups_;  // key -> its group

    void SetUp() override {
        SoundCuesTest::SetUp();
        guest_fill(entry::sound_mix_slots, 0, mixslot::size * mixslot::COUNT);
        guest_fill(entry::sound_preset_index, 0, ktree::size);
        guest_fill(entry::sound_group_index, 0, ktree::size);
        entry::sound_mixer_closing.set(0);
        own_groups_.clear();
        group(SHARED);
    }
    // A group indexed under `hash` by the group index's own insert.
    u32 group(u32 hash) {
        const u32 g = heap_take(mix_group::size);
        guest_fill(g, 0, mix_group::size);
        set(g, mix_group::name_hash, hash);
        set(g, mix_group::fade_time, UNTOUCHED);
        gcall<entry::sound_group_index_insert>(ctx, g);
        return g;
    }
    u32 group_of(u32 hash) { return gcall<entry::sound_group_find>(ctx, hash); }
    u32 mix_entry_on(u32 hash, float level) {
        const u32 e = heap_take(mix_entry::size);
        guest_fill(e, 0, mix_entry::size);
        set(e, mix_entry::group_hash, hash);
        set(e, mix_entry::level, level);
        return e;
    }
    // A definition: priority, hold time, fades in 0.1 x key and out 0.2 x key.
    void def(u32 key, u8 priority, float hold = 0.0f) {
        const u32 d = heap_take(32);
        guest_fill(d, 0, 32);
        set(d, mixdef::priority, priority);
        set(d, mixdef::hold, hold);
        set(d, mixdef::fade_in, 0.1f * u32_to_f32(key));
        set(d, mixdef::fade_out, 0.2f * u32_to_f32(key));
        own_groups_[key] = group(0x100u + key);
        const u32 list = heap_take(8);
        wr32(list, mix_entry_on(0x100u + key, u32_to_f32(key)));
        wr32(list + 4, mix_entry_on(SHARED, u32_to_f32(key)));
        set(d, mix_preset::count, 2);
        set(d, mix_preset::entries, list);
        GuestFrame word(ctx, 4);
        wr32(word.at(0), d);
        ASSERT_NE(gcall<entry::sound_word_tree_insert>(ctx, entry::sound_preset_index, key, word.at(0)), 0u);
    }
    // Takes the definition out of the preset index, as a preset's destruction does.
    void drop(u32 key) { EXPECT_EQ(gcall<entry::sound_word_tree_remove>(ctx, entry::sound_preset_index, key), 1u); }
    // "apply KEY FADE" for each preset whose own group was moved since the last look, by key;
    // the groups are marked untouched again.
    std::vector<std::string> applied() {
        std::vector<std::string> out;
        for (const auto& [key, g] : own_groups_) {
            const float fade = get(g, mix_group::fade_time);
            if (fade == UNTOUCHED) continue;
            EXPECT_EQ(get(g, mix_group::fade_to), u32_to_f32(key));
            out.push_back("apply " + num(key) + " " + fl(fade));
            set(g, mix_group::fade_time, UNTOUCHED);
        }
        return out;
    }
    // The key of the preset applied last (the shared group's target level).
    float last_applied() { return get(group_of(SHARED), mix_group::fade_to); }
    u32 push(u32 key, float fade = -1.0f) { return gcall<entry::sound_mix_push>(ctx, key, fade); }
    u32 pop(u32 key, float fade = -1.0f) { return gcall<entry::sound_mix_pop>(ctx, key, fade); }
    std::vector<u32> keys() const {
        std::vector<u32> out;
        for (i32 i = 0; i < mixslot::COUNT; ++i) out.push_back(rd32(entry::sound_mix_slots + mixslot::size * (u32)i));
        return out;
    }
    u32 top() const { return entry::sound_mix_top.get(); }
    u32 slot(i32 i) const { return entry::sound_mix_slots + mixslot::size * (u32)i; }
};

TEST_F(MixKeysTest, KeysStackByPriorityAndOnlyANewTopIsApplied) {
    def(5, 5), def(1, 1), def(3, 3);
    EXPECT_EQ(push(5), 1u);
    EXPECT_EQ(push(1), 1u);
    EXPECT_EQ(push(3, 2.0f), 1u);
    EXPECT_EQ(keys(), std::vector<u32>({1, 3, 5, 0, 0, 0}));
    EXPECT_EQ(top(), slot(2));
    EXPECT_EQ(applied(), std::vector<std::string>{"apply 5 0.5"});
}

TEST_F(MixKeysTest, RefusedKeysChangeNothing) {
    def(0x5C13D641u, 1), def(4, 1);
    EXPECT_EQ(push(0x5C13D641u), 0u);  // the "default" key
    EXPECT_EQ(push(9), 0u);            // no definition
    entry::sound_mixer.set(0);
    EXPECT_EQ(push(4), 0u);
    EXPECT_EQ(pop(4), 0u);
    EXPECT_EQ(keys(), std::vector<u32>(6, 0u));
    EXPECT_TRUE(applied().empty());
}

TEST_F(MixKeysTest, ATimedKeyReplacesATimedKeyAndHoldsUntilItsExpiry) {
    def(1, 1, 10.0f), def(2, 2, 5.0f), def(3, 3);
    push(1), push(3);
    EXPECT_EQ(keys(), std::vector<u32>({1, 3, 0, 0, 0, 0}));
    applied();
    EXPECT_EQ(push(2), 1u);  // slot 0 holds a timed key of lower priority: replaced in place
    EXPECT_EQ(keys(), std::vector<u32>({2, 3, 0, 0, 0, 0}));
    EXPECT_EQ(get(slot(0), mixslot::expiry), 105.0f);
    EXPECT_TRUE(applied().empty());  // not the top: nothing applied

    EXPECT_EQ(pop(2), 0u);  // still held
    EXPECT_EQ(keys(), std::vector<u32>({2, 3, 0, 0, 0, 0}));
    entry::game_time.set(105.0f);
    EXPECT_EQ(pop(2), 1u);
    EXPECT_EQ(keys(), std::vector<u32>({3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(top(), slot(0));
    EXPECT_TRUE(applied().empty());  // the top key stayed the same
}

TEST_F(MixKeysTest, TakingTheTopAwayReappliesTheRestBottomUpWithItsFadeOut) {
    def(1, 1), def(2, 2), def(3, 3);
    push(1), push(2), push(3);
    applied();
    EXPECT_EQ(pop(3), 1u);
    EXPECT_EQ(applied(), std::vector<std::string>({"apply 1 0.6", "apply 2 0.6"}));
    EXPECT_EQ(last_applied(), 2.0f);  // bottom up
    EXPECT_EQ(pop(2, 0.25f), 1u);
    EXPECT_EQ(applied(), std::vector<std::string>({"apply 1 0.25"}));
    EXPECT_EQ(pop(1), 1u);  // the last key: nothing left to apply
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(top(), entry::sound_mixer.addr);
    EXPECT_EQ(pop(1), 0u);
}

TEST_F(MixKeysTest, AKeyWhoseDefinitionWentStaysAndIsWalkedOver) {
    def(1, 1), def(2, 9), def(4, 4);
    push(1), push(2);
    drop(1);
    applied();
    EXPECT_EQ(push(4), 1u);  // lands below the key of priority 9
    EXPECT_EQ(keys(), std::vector<u32>({1, 4, 2, 0, 0, 0}));
    EXPECT_TRUE(applied().empty());
    // Taking it away needs its definition; the keys above move down over it.
    EXPECT_EQ(pop(1), 0u);
    EXPECT_EQ(pop(4), 1u);
    EXPECT_EQ(keys(), std::vector<u32>({1, 2, 0, 0, 0, 0}));
}

// A switch takes every other key away as pops do (the rest re-applied where the top changed),
// then pushes the new key; a key still held stays, and an unknown key changes nothing.
TEST_F(MixKeysTest, ASwitchTakesTheOtherKeysAwayAndPushesTheNewOne) {
    def(1, 1), def(2, 2), def(3, 3), def(4, 4, 10.0f);
    push(1), push(2), push(3);
    applied();
    EXPECT_EQ(gcall<entry::sound_preset_switch>(ctx, 9u, 0.5f), 0u);
    EXPECT_EQ(keys(), std::vector<u32>({1, 2, 3, 0, 0, 0}));
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(gcall<entry::sound_preset_switch>(ctx, 2u, 0.5f), 1u);
    EXPECT_EQ(keys(), std::vector<u32>({2, 2, 0, 0, 0, 0})) << "its own slot stays, below the pushed one";
    EXPECT_EQ(applied(), std::vector<std::string>({"apply 2 0.5"})) << "the top went from 3 to 2";
    push(4);
    applied();
    EXPECT_EQ(gcall<entry::sound_preset_switch>(ctx, 1u, 0.25f), 1u);
    EXPECT_EQ(keys(), std::vector<u32>({1, 4, 0, 0, 0, 0})) << "the held key stays";
    EXPECT_TRUE(applied().empty()) << "the held key stays on top";
}

TEST_F(MixKeysTest, AFullStackRefusesAnInsertBelowAnotherKey) {
    for (u32 k = 10; k < 16; ++k) def(k, (u8)k), push(k);
    EXPECT_EQ(top(), slot(5));
    def(3, 3);
    EXPECT_EQ(push(3), 0u);
    EXPECT_EQ(keys(), std::vector<u32>({10, 11, 12, 13, 14, 15}));
}

// ---- Cue registries ------------------------------------------------------------------------------

class CueRegistryTest : public SoundCuesTest {
protected:
    void SetUp() override {
        SoundCuesTest::SetUp();
        gcall<entry::cue_registry_file_static>(ctx, 1u, 0xFFFFu);
        entry::cue_registry_current.set(0);
        entry::cue_registry_teardown.set(0);
        // The classes' deleting destructors in the words where the image keeps them.
        image_table_put(entry::cue_def_vtable + 4, {guest_entry_address(entry::cue_def_delete)});
        image_table_put(entry::sound_element_vtable + 4, {guest_entry_address(entry::sound_element_delete)});
    }
    // A held stream whose cue plays definition `d` (its instance taken straight from memory).
    u32 stream_playing(u32 d) {
        if (entry::sound_stream_table.get() == 0) gcall<entry::sound_streams_create>(ctx);
        const i32 h = index_pool_take(entry::sound_stream_handles.get());
        const u32 rec = entry::sound_stream_table.get() + sstream::size * (u32)h;
        const u32 inst = heap_take(cueinst::size);
        guest_fill(inst, 0, cueinst::size);
        set(inst, cueinst::definition, d);
        set(inst, cueinst::channel, -1);
        set(inst, cueinst::object, CUE_NO_OBJECT);
        set(rec, sstream::instance, inst);
        set(rec, sstream::released, 0);
        return rec;
    }
    u32 create(u32 scope, u32 parent = 0) {
        gcall<entry::cue_registry_create>(ctx, scope, parent);
        return reg_of(scope);
    }
    u32 reg_of(u32 scope) {
        const u32 n = tree_find(entry::cue_registry_tree, scope, cuereg::NODE_LINKS, false);
        return n ? n + 4 : 0u;
    }
    // On the game heap between two blocks kept in use, so that the order of the objects' release
    // can be read back (heap_order::LargeWatch).
    u32 object(u32 vtable, u32 name) {
        const u32 o = heap_take_apart(96);
        objects_.push_back(o);
        guest_fill(o, 0, 96);
        wr32(o, vtable);
        set(o, cueobj::name, name);
        return o;
    }
    u32 def(u32 name) { return object(entry::cue_def_vtable, name); }
    u32 element(u32 name) { return object(entry::sound_element_vtable, name); }
    u32 params(u32 key) {
        const u32 p = heap_take(32);
        guest_fill(p, 0, 32);
        set(p, cueobj::params_key, key);
        return p;
    }
    u32 find_def(u32 reg, u32 name) { return gcall<entry::cue_registry_find_def>(ctx, reg, name); }
    // Names of the definitions and elements freed since `watch` was made, in order (the heap's
    // links now fill their first two words; the name lies past them).
    std::vector<u32> freed_names(const heap_order::LargeWatch& watch) const {
        std::vector<u32> names;
        for (u32 f : watch.released())
            if (std::find(objects_.begin(), objects_.end(), f) != objects_.end()) names.push_back(get(f, cueobj::name));
        return names;
    }
    std::vector<u32> objects_;
};

// These tests read the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TESTS(CueRegistryTest);

TEST_F(CueRegistryTest, LookupsClimbTheScopeChainAndTheCurrentRegistryFindsDefinitions) {
    const u32 top = create(1), mid = create(2, 1), leaf = create(3, 2);
    EXPECT_EQ(entry::cue_registry_current.get(), leaf);
    EXPECT_EQ(get(leaf, cuereg::scope), 3u);
    EXPECT_EQ(get(leaf + cuereg::ELEMENTS, ktree::parent), mid + cuereg::ELEMENTS);
    const u32 d = def(0xD1), e = element(0xE1), p = params(0xF1);
    gcall<entry::cue_registry_add_def>(ctx, top, d);
    gcall<entry::cue_registry_add_element>(ctx, top, e);
    gcall<entry::cue_registry_add_params>(ctx, top, p);
    EXPECT_EQ(find_def(leaf, 0xD1), d);  // from the grandparent
    EXPECT_EQ(gcall<entry::cue_registry_find_element>(ctx, leaf, 0xE1u), e);
    EXPECT_EQ(gcall<entry::cue_registry_find_params>(ctx, leaf, 0xF1u), p);
    EXPECT_EQ(gcall<entry::sound_def_find_global>(ctx, 0xD1u), d);
    EXPECT_EQ(find_def(leaf, 0xD2), 0u);
    EXPECT_EQ(gcall<entry::cue_registry_has_def>(ctx, top, d), 1u);
    EXPECT_EQ(gcall<entry::cue_registry_has_def>(ctx, leaf, d), 0u);  // no fallback
    // Linking to an unknown scope keeps the old links.
    gcall<entry::cue_registry_link_parent>(ctx, leaf, 0x99u);
    EXPECT_EQ(get(leaf + cuereg::DEFS, ktree::parent), mid + cuereg::DEFS);
    gcall<entry::cue_registry_set_parent>(ctx, 3u, 1u);
    EXPECT_EQ(get(leaf + cuereg::PARAMS, ktree::parent), top + cuereg::PARAMS);
    // Creating a known scope changes nothing; selecting an unknown one leaves none current.
    EXPECT_EQ(create(1, 3), top);
    EXPECT_EQ(gcall<entry::cue_registry_select>(ctx, 2u), mid);
    EXPECT_EQ(gcall<entry::cue_registry_select>(ctx, 7u), 0u);
    EXPECT_EQ(gcall<entry::sound_def_find_global>(ctx, 0xD1u), 0u);
    EXPECT_EQ(gcall<entry::cue_registry_find_def>(ctx, 0u, 0xD1u), 0u);
}

TEST_F(CueRegistryTest, AddingRefusesKnownNamesParamsKeysAndWalkedTrees) {
    const u32 top = create(1), leaf = create(2, 1);
    gcall<entry::cue_registry_add_params>(ctx, top, params(0xAB));
    const u32 clash = element(0xAB);
    gcall<entry::cue_registry_add_element>(ctx, leaf, clash);  // the name is a params key above
    EXPECT_EQ(gcall<entry::cue_registry_find_element>(ctx, leaf, 0xABu), 0u);
    const u32 first = def(0x10), second = def(0x10);
    gcall<entry::cue_registry_add_def>(ctx, top, first);
    gcall<entry::cue_registry_add_def>(ctx, leaf, second);  // the parent already has the name
    EXPECT_EQ(get(leaf + cuereg::DEFS, ktree::count), 0);
    set(leaf + cuereg::DEFS, ktree::busy_word, 1u);
    gcall<entry::cue_registry_add_def>(ctx, leaf, def(0x11));
    EXPECT_EQ(get(leaf + cuereg::DEFS, ktree::count), 0);
}

TEST_F(CueRegistryTest, RemovalsWaitWhileATreeIsWalkedAndTheWaitingListGrows) {
    const u32 reg = create(1);
    const u32 tree = reg + cuereg::DEFS;
    std::vector<u32> defs;
    for (u32 k = 1; k <= 5; ++k) defs.push_back(def(k));
    gcall<entry::cue_registry_add_def>(ctx, reg, defs[0]);
    gcall<entry::cue_registry_add_def>(ctx, reg, defs[4]);
    gcall<entry::cue_registry_remove_def>(ctx, reg, defs[4]);  // idle: gone at once
    EXPECT_EQ(get(tree, ktree::count), 1);
    // The first waiting key makes a list sized for the one node of the tree. The walk flag is
    // dropped without a purge, more definitions come in, and three more keys wait: the list
    // grows instead of taking them past its end.
    set(tree, ktree::busy_flag, 1);
    gcall<entry::cue_registry_remove_def>(ctx, reg, defs[0]);
    const u32 first_list = get(tree, ktree::deferred);
    set(tree, ktree::busy_flag, 0);
    for (u32 i = 1; i < 4; ++i) gcall<entry::cue_registry_add_def>(ctx, reg, defs[i]);
    set(tree, ktree::busy_flag, 1);
    for (u32 i = 1; i < 4; ++i) gcall<entry::cue_registry_remove_def>(ctx, reg, defs[i]);
    EXPECT_EQ(get(tree, ktree::count), 4);
    ASSERT_EQ(get(tree, ktree::deferred_count), 4);
    EXPECT_NE(get(tree, ktree::deferred), first_list);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(get(tree, ktree::deferred) + 4 * i), i + 1);
    gcall<entry::sound_word_tree_purge>(ctx, tree);
    set(tree, ktree::busy_flag, 0);
    EXPECT_EQ(get(tree, ktree::count), 0);
    // The teardown flag switches removals off.
    gcall<entry::cue_registry_add_def>(ctx, reg, defs[0]);
    entry::cue_registry_teardown.set(1);
    gcall<entry::cue_registry_remove_def>(ctx, reg, defs[0]);
    EXPECT_EQ(get(tree, ktree::count), 1);
}

TEST_F(CueRegistryTest, DestroyDeletesEachObjectOnceWithoutTreeRemovals) {
    const u32 reg = create(1);
    for (u32 k : {2u, 1u, 3u}) gcall<entry::cue_registry_add_def>(ctx, reg, def(k));
    gcall<entry::cue_registry_add_element>(ctx, reg, element(0x20));
    const u32 p = params(0x30);
    gcall<entry::cue_registry_add_params>(ctx, reg, p);
    const heap_order::LargeWatch watch;
    gcall<entry::cue_registry_destroy>(ctx, reg);
    // Each object is freed once, in the walk's order (definitions by key: 1, 3, 2).
    EXPECT_EQ(freed_names(watch), std::vector<u32>({1u, 3u, 2u, 0x20u}));
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_EQ(entry::cue_registry_teardown.get(), 0u);
    for (u32 kind : {cuereg::DEFS, cuereg::ELEMENTS, cuereg::PARAMS}) {
        EXPECT_EQ(get(reg + kind, ktree::root), 0u);
        EXPECT_EQ(get(reg + kind, ktree::count), 0);
        EXPECT_EQ(get(reg + kind, ktree::deferred), 0u);
    }
    EXPECT_TRUE(heap_released(p));  // the params record freed
}

TEST_F(CueRegistryTest, RemovingAScopeStopsItsStreamsDestroysItAndClearsTheCurrentOne) {
    const u32 a = create(1);
    const u32 b = create(2, 1);
    const u32 d = def(0x40);
    gcall<entry::cue_registry_add_def>(ctx, b, d);
    const u32 other = def(0x41);
    gcall<entry::cue_registry_add_def>(ctx, a, other);
    const u32 stopped = stream_playing(d), kept = stream_playing(other);
    const heap_order::LargeWatch watch;
    EXPECT_EQ(gcall<entry::cue_registry_remove>(ctx, 2u), 1u);
    EXPECT_EQ(get(stopped, sstream::instance), 0u);  // its cue played the scope's definition
    EXPECT_NE(get(kept, sstream::instance), 0u);
    EXPECT_EQ(freed_names(watch), std::vector<u32>({0x40u}));
    EXPECT_EQ(entry::cue_registry_current.get(), 0u);
    EXPECT_EQ(reg_of(2), 0u);
    EXPECT_EQ(get(entry::cue_registry_tree, ktree::count), 1);
    EXPECT_EQ(gcall<entry::cue_registry_remove>(ctx, 2u), 0u);
    // Another scope's removal leaves the current registry and restores it after the stream stop.
    gcall<entry::cue_registry_select>(ctx, 1u);
    create(3);
    gcall<entry::cue_registry_select>(ctx, 1u);
    EXPECT_EQ(gcall<entry::cue_registry_remove>(ctx, 3u), 1u);
    EXPECT_EQ(entry::cue_registry_current.get(), a);
}

TEST_F(CueRegistryTest, ABusyRegistryTreeQueuesTheRemoval) {
    create(1);
    const u32 d = def(0x40);
    gcall<entry::cue_registry_add_def>(ctx, create(2), d);
    const u32 stopped = stream_playing(d);
    const u32 tree = entry::cue_registry_tree;
    set(tree, ktree::busy_word, 1u);
    EXPECT_EQ(gcall<entry::cue_registry_remove>(ctx, 2u), 1u);
    EXPECT_EQ(get(tree, ktree::count), 2);
    EXPECT_EQ(get(tree, ktree::deferred_count), 1);
    EXPECT_EQ(rd32(get(tree, ktree::deferred)), 2u);
    EXPECT_EQ(get(stopped, sstream::instance), 0u);  // the streams stop at once
}

TEST_F(CueRegistryTest, ResetDefsRestartsTheDefinitionsOfTheScopeChain) {
    const u32 top = create(1), leaf = create(2, 1);
    const u32 d1 = def(1), d2 = def(2);
    gcall<entry::cue_registry_add_def>(ctx, top, d1);
    gcall<entry::cue_registry_add_def>(ctx, leaf, d2);
    for (u32 d : {d1, d2}) set(d, cueobj::last_start, 50.0f), set(d, cueobj::last_element, 3);
    gcall<entry::cue_registry_reset_defs>(ctx, leaf);
    for (u32 d : {d1, d2}) {
        EXPECT_EQ(get(d, cueobj::last_start), 0.0f);
        EXPECT_EQ(get(d, cueobj::last_element), -1);
    }
}

TEST_F(CueRegistryTest, DestroyAllEmptiesTheTreeAndTheFileStaticFreesTheWaitingList) {
    create(1), create(2, 1), create(3, 2);
    gcall<entry::cue_registry_add_def>(ctx, reg_of(3), def(5));
    const heap_order::LargeWatch watch;
    gcall<entry::cue_registries_destroy_all>(ctx);
    EXPECT_EQ(freed_names(watch), std::vector<u32>({5u}));
    const u32 tree = entry::cue_registry_tree;
    EXPECT_EQ(get(tree, ktree::root), 0u);
    EXPECT_EQ(get(tree, ktree::count), 0);
    EXPECT_EQ(entry::cue_registry_current.get(), 0u);

    create(4);
    set(tree, ktree::busy_flag, 1);
    gcall<entry::cue_registry_remove>(ctx, 4u);
    set(tree, ktree::busy_flag, 0);
    // Any other pair does nothing: the tree and the heap stay as they are.
    const auto tree_bytes = [&] {
        std::vector<u8> b(ktree::size);
        guest_read_bytes(tree, b.data(), ktree::size);
        return b;
    };
    const std::vector<u8> tree_before = tree_bytes(), heap_before = heap_state_bytes();
    gcall<entry::cue_registry_file_static>(ctx, 1u, 0x10u);
    EXPECT_EQ(tree_bytes(), tree_before);
    EXPECT_EQ(heap_state_bytes(), heap_before);
    // The program's exit: the registries and the waiting list go back (the tree's root word is
    // left as it was; nothing runs after this).
    const size_t live = heap_live();
    gcall<entry::cue_registry_file_static>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(get(tree, ktree::deferred), 0u);
    EXPECT_EQ(get(tree, ktree::deferred_count), 0);
    EXPECT_LT(heap_live(), live);
}

// ---- Pause, movie suspension and the shape setters -------------------------------------------------

TEST_F(SoundCuesTest, PauseReachesTheDeviceOnceAndResumeOnlyAPausedChannel) {
    const auto device_paused = [](u32 c) { return (get(snd::voice_at(c), snd::voice::flags) & snd::V_PAUSED_A) != 0; };
    const i32 a = channel(1), b = channel(1), unbound = channel(1);
    set(rec(a), schan::device, 5);
    set(rec(b), schan::device, 6);
    gcall<entry::sound_channel_pause>(ctx, (u32)a);
    EXPECT_NE(get(rec(a), schan::flags) & schan::F_PAUSED, 0u);
    EXPECT_TRUE(device_paused(5));
    // Pausing again leaves the device alone (here resumed behind the channel's back).
    gcall<entry::snd_channel_resume>(ctx, 5u);
    gcall<entry::sound_channel_pause>(ctx, (u32)a);
    EXPECT_FALSE(device_paused(5));
    // Resuming a channel that was never paused leaves its device paused.
    gcall<entry::snd_channel_pause>(ctx, 6u);
    gcall<entry::sound_channel_resume>(ctx, (u32)b);
    EXPECT_TRUE(device_paused(6));
    gcall<entry::snd_channel_pause>(ctx, 5u);
    gcall<entry::sound_channel_resume>(ctx, (u32)a);
    EXPECT_EQ(get(rec(a), schan::flags) & schan::F_PAUSED, 0u);
    EXPECT_FALSE(device_paused(5));
    // Without a device only the flag changes; -1 and a handle no pool hands out change nothing.
    for (const u32 h : {0xFFFFFFFFu, (u32)schan::COUNT}) gcall<entry::sound_channel_pause>(ctx, h);
    gcall<entry::sound_channel_pause>(ctx, (u32)unbound);
    EXPECT_NE(get(rec(unbound), schan::flags) & schan::F_PAUSED, 0u);
    // Every channel handed out, at once.
    gcall<entry::snd_channel_resume>(ctx, 6u);
    gcall<entry::sound_channels_pause_all>(ctx);
    for (const i32 id : {a, b, unbound}) EXPECT_NE(get(rec(id), schan::flags) & schan::F_PAUSED, 0u) << id;
    EXPECT_TRUE(device_paused(5) && device_paused(6));
    gcall<entry::sound_channels_resume_all>(ctx);
    for (const i32 id : {a, b, unbound}) EXPECT_EQ(get(rec(id), schan::flags) & schan::F_PAUSED, 0u) << id;
    EXPECT_FALSE(device_paused(5) || device_paused(6));
}

TEST_F(SoundCuesTest, ShapeSettersStoreTheirValuesAndFlags) {
    const i32 id = channel(1);
    set(rec(id), schan::device, 5);
    for (u32 i = 0; i < 6; ++i) wrf(POS + 4 * i, 1.0f + (float)i);
    gcall<entry::sound_channel_set_box>(ctx, (u32)id, POS, POS + 12);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(rec(id) + schan::box + 4 * i), 1.0f + (float)i) << i;
    gcall<entry::sound_channel_set_region>(ctx, (u32)id, 0x09200000u);
    EXPECT_EQ(get(rec(id), schan::region), 0x09200000u);
    gcall<entry::sound_channel_set_fixed_pan>(ctx, (u32)id, 0.25f, 0.75f);
    EXPECT_EQ(get(rec(id), schan::fixed_pan), 0.25f);
    EXPECT_EQ(get(rec(id), schan::fixed_front), 0.75f);
    EXPECT_NE(get(rec(id), schan::flags) & schan::F_FIXED_PAN, 0u);
    // The switches follow bit 0 of their argument.
    const auto set_switch = [&](u32 which, u32 h, u32 on) {
        switch (which) {
        case 0: gcall<entry::sound_channel_set_box_mode>(ctx, h, on); break;
        case 1: gcall<entry::sound_channel_set_pan_enabled>(ctx, h, on); break;
        case 2: gcall<entry::sound_channel_set_region_inverted>(ctx, h, on); break;
        default: gcall<entry::sound_channel_set_oriented>(ctx, h, on); break;
        }
    };
    const u32 flags[] = {schan::F_BOX, schan::F_PAN, schan::F_REGION_INVERTED, schan::F_ORIENTED_BOX};
    for (u32 w = 0; w < 4; ++w) {
        for (const u32 on : {3u, 2u}) {
            set_switch(w, (u32)id, on);
            EXPECT_EQ((get(rec(id), schan::flags) & flags[w]) != 0, on == 3u) << w;
        }
        set_switch(w, 0xFFFFFFFFu, 1u);  // -1: nothing
    }
    // The orientation keeps w with its sign bit flipped: 0 becomes -0.
    const float q[][4] = {{0.1f, 0.2f, 0.3f, 0.0f}, {0.0f, 0.0f, 0.6f, 0.8f}};
    for (const auto& v : q) {
        for (u32 i = 0; i < 4; ++i) wrf(POS + 4 * i, v[i]);
        gcall<entry::sound_channel_set_orientation>(ctx, (u32)id, POS);
        EXPECT_EQ(get(rec(id), schan::orient_z), v[2]);
        EXPECT_EQ(rd32(schan::orient_w.at(rec(id))), rd32(POS + 12) ^ 0x80000000u);
    }
    EXPECT_EQ(get(rec(id), schan::orient_w), -0.8f);
}

TEST_F(SoundCuesTest, OneShotMarksItsChannelForReleaseWhetherOrNotItStarted) {
    // As in the start test: the slots play the resident sample on idle device voices, and one
    // listener hears a channel placed at the origin up to its far distance 10.
    for (u32 g = 0; g < 4; ++g) set(GROUPS + sslot::size * g, sslot::alias, (i32)SAMPLE_ID);
    for (u32 c = 0; c < snd::VOICES; ++c) device_idle(c);
    entry::sound_hw3d_enabled.set(0);
    entry::sound_output_mode.set(1);
    entry::sound_listener_count.set(1);
    sound_key(0x61, 1);
    struct Case {
        u32 key;
        float listener_x;
        u32 result;
    } cases[] = {{0x61, 5.0f, 1}, {0x61, 20.0f, 0}, {0x99, 5.0f, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.listener_x);
        const u32 at = sound_listener_position(0);
        wrf(at, k.listener_x), wrf(at + 4, 0.0f), wrf(at + 8, 0.0f);
        const i32 before = taken(entry::sound_channel_pool.get());
        EXPECT_EQ(gcall<entry::sound_play_oneshot>(ctx, k.key, pos(0, 0, 0), 10.0f, 0.0f, 0.5f, 2.0f), k.result);
        if (k.key == 0x99) {
            EXPECT_EQ(taken(entry::sound_channel_pool.get()), before) << "no channel for an unknown key";
            continue;
        }
        const i32 id = (i32)rd32(get(entry::sound_channel_pool.get(), ipool::array) + 4u * (u32)before);
        EXPECT_NE(get(rec(id), schan::flags) & schan::F_RELEASE_WHEN_DONE, 0u);
        EXPECT_EQ(get(rec(id), schan::device) != -1, k.result == 1);
        EXPECT_FLOAT_EQ(get(rec(id), schan::direct_level), 0.25f);  // the volume, times the group's 0.5
        EXPECT_FLOAT_EQ(get(rec(id), schan::pitch), 1.6f);           // the pitch, times the group's 0.8
        EXPECT_EQ(get(rec(id), schan::flags) & schan::F_LOOPING, 0u);
    }
}

// The device's stream slot bound to named stream `id` (its pause byte shows the pauses), with
// nothing decoding yet.
void stream_slot_bind(u32 s, u32 id) {
    guest_fill(snd::slot_at(s), 0, snd::slot::size);
    set(snd::slot_at(s), snd::slot::channel, (i32)(snd::NAMED_STREAM_BASE + id));
    set(snd::slot_at(s), snd::slot::atrac_id, -1);  // no decoder to give back
}

TEST_F(SoundCuesTest, MovieSuspensionNestsAndPausesStreamsChannelsAndDecks) {
    // One device stream in the stream pool (named stream 0) and ambience deck 0 on named stream 1.
    stream_slot_bind(0, 0);
    stream_slot_bind(1, 1);
    const u32 streams = make_pool(2);
    set(streams, ipool::taken, 1);
    entry::sound_stream_id_pool.set(streams);
    for (u32 d = 0; d < sdeck::COUNT; ++d) set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
    set(entry::sound_ambience_decks, sdeck::stream, 1);
    const i32 id = channel(1);
    const auto paused = [&] {
        return std::vector<bool>{get(snd::slot_at(0), snd::slot::paused) != 0, get(snd::slot_at(1), snd::slot::paused) != 0,
                                 (get(rec(id), schan::flags) & schan::F_PAUSED) != 0, entry::sound_suspended.get() != 0};
    };
    const std::vector<bool> all(4, true), none(4, false);
    const i32 music = entry::music_pause_count.get();

    gcall<entry::sound_movie_begin>(ctx, 0u);
    EXPECT_EQ(paused(), all);
    EXPECT_EQ(entry::music_pause_count.get(), music + 1);
    gcall<entry::sound_movie_begin>(ctx, 0u);
    EXPECT_EQ(entry::sound_movie_suspend_count.get(), 2);
    EXPECT_EQ(entry::music_pause_count.get(), music + 1) << "only the outermost suspension acts";
    gcall<entry::sound_movie_end>(ctx);
    EXPECT_EQ(paused(), all) << "one resumption of two";
    gcall<entry::sound_movie_end>(ctx);
    EXPECT_EQ(paused(), none);
    EXPECT_EQ(entry::music_pause_count.get(), music);
    // A resumption with nothing suspended keeps the depth at 0: the next suspension acts.
    gcall<entry::sound_movie_end>(ctx);
    EXPECT_EQ(entry::sound_movie_suspend_count.get(), 0);
    gcall<entry::sound_movie_begin>(ctx, 0u);
    EXPECT_EQ(paused(), all);
    gcall<entry::sound_movie_end>(ctx);

    // The game's pause and resume touch the decks' streams alone.
    gcall<entry::sound_pause_all>(ctx);
    EXPECT_EQ(paused(), (std::vector<bool>{false, true, false, false}));
    gcall<entry::sound_resume_all>(ctx);
    EXPECT_EQ(paused(), none);
}

// ---- The ambience decks ------------------------------------------------------------------------------
// Three zones (tracks A, A, B; no stream names, so no stream opens), the device's stream pool of
// two ids, and the named streams' slots bound so a deck's stream can be heard and given back.
constexpr u32 ZONES = 0x09120000u;
constexpr u32 TRACK_A = 0xA0, TRACK_B = 0xB0;
class AmbienceDeckTest : public SoundCuesTest {
protected:
    void SetUp() override {
        SoundCuesTest::SetUp();
        guest_fill(ZONES, 0, 3 * szone::size);
        const u32 tracks[] = {TRACK_A, TRACK_A, TRACK_B};
        for (u32 z = 0; z < 3; ++z) {
            set(zone(z), szone::track_key, tracks[z]);
            wr32(zone(z) + 124, z);  // priority
        }
        entry::zone_array.set(ZONES);
        entry::zone_count.set(3);
        entry::zone_value.set(0);
        pool = make_pool(2);
        entry::sound_stream_id_pool.set(pool);
        decks_idle();
        entry::frame_time.set(0.25f);
        gcall<entry::music_decks_create>(ctx);
    }
    // Both decks idle, every stream id free, the slots bound and silent.
    void decks_idle() {
        for (u32 d = 0; d < 2; ++d) {
            guest_fill(deck(d), 0, sdeck::size);
            set(deck(d), sdeck::zone, -1);
            set(deck(d), sdeck::stream, -1);
        }
        for (u32 i = 0; i < 2; ++i) wr32(get(pool, ipool::array) + 4 * i, i);
        set(pool, ipool::taken, 0);
        stream_slot_bind(0, 0);
        stream_slot_bind(1, 1);
    }
    static u32 zone(u32 z) { return ZONES + szone::size * z; }
    static u32 deck(u32 d) { return entry::sound_ambience_decks + sdeck::size * d; }
    // Deck `d` playing on stream id `id` (taken from the pool) at `volume`.
    void playing(u32 d, i32 id, float volume) {
        set(deck(d), sdeck::zone, (i32)d);
        set(deck(d), sdeck::stream, id);
        set(deck(d), sdeck::volume, volume);
        set(pool, ipool::taken, get(pool, ipool::taken) + 1);
    }
    // The first `n` music decks hold a stream (ids past the ambience pool's), the rest none.
    static void music_streams(u32 n) {
        for (u32 d = 0; d < 2; ++d) set(entry::music_decks.get() + mdeck::size * d, mdeck::stream, d < n ? (i32)(8 + d) : -1);
    }
    u32 pool = 0;
};

// The device stream check: -1 waits for nothing; a stream slot's channel answers by whether its
// stream has a length; a channel no slot plays has none.
TEST_F(AmbienceDeckTest, StreamCheckAsksTheSlotOfTheChannel) {
    entry::snd_stream_frame_seconds.set(0.5f);
    set(snd::slot_at(0), snd::slot::total_frames, 100);
    set(snd::slot_at(1), snd::slot::total_frames, 0);
    struct Case {
        u32 handle, want;
    };
    const Case cases[] = {{0xFFFFFFFFu, 1}, {snd::NAMED_STREAM_BASE, 1}, {snd::NAMED_STREAM_BASE + 1, 0}, {5, 0}};
    for (const Case& k : cases) EXPECT_EQ(call(sound_device_stream_check, 0, {k.handle}), k.want) << k.handle;
}

// The file's statics: the default-ambience record starts empty and the three debug colours are
// the image's scale times their components; at exit the record is cleared again.
TEST_F(AmbienceDeckTest, StaticsClearTheDefaultRecordAndScaleTheColours) {
    const u32 lv = entry::level_name_record;
    guest_fill(lv, 0x5A, 24);
    entry::ambience_colour_scale.set(0.5f);
    gcall<entry::sound_ambience_statics>(ctx, 1u, 0xFFFFu);
    for (u32 i = 0; i < 24; i += 4) EXPECT_EQ(rd32(lv + i), 0u) << i;
    const float want[12] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::sound_ambience_colours + 4 * i), want[i]) << i;
    wr32(lv + 12, 0x77u);
    gcall<entry::sound_ambience_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rd32(lv + 12), 0u);
}

TEST_F(AmbienceDeckTest, ZonesRankByPriorityThenWeight) {
    const struct {
        i32 a, b;
        float wa, wb;
        i32 want;
    } cases[] = {{2, 1, 0.0f, 1.0f, 1}, {1, 2, 1.0f, 0.0f, -1}, {1, 1, 0.5f, 0.25f, 1}, {1, 1, 0.25f, 0.5f, -1},
                 {1, 1, 0.5f, 0.5f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ((i32)gcall<entry::sound_zone_compare>(ctx, (u32)c.a, (u32)c.b, c.wa, c.wb), c.want) << c.a << c.wa;
}

TEST_F(AmbienceDeckTest, AssignKeepsATrackOnItsDeckAndStartsWaitWithOneFreeStream) {
    gcall<entry::sound_deck_assign>(ctx, 0u, 0u);
    gcall<entry::sound_deck_assign>(ctx, 1u, 1u);  // the same track: deck 0 plays on for zone 1
    gcall<entry::sound_deck_assign>(ctx, 2u, 1u);
    EXPECT_EQ(get(deck(0), sdeck::zone), 1);
    EXPECT_EQ(get(deck(0), sdeck::rank), 1);
    EXPECT_EQ(get(deck(0), sdeck::priority), 1);
    EXPECT_EQ(get(deck(1), sdeck::zone), 2);
    EXPECT_EQ(get(deck(1), sdeck::track), TRACK_B);
    gcall<entry::sound_deck_assign>(ctx, 0xFFFFFFFEu, 0u);  // the default track: no deck is free
    EXPECT_EQ(get(deck(0), sdeck::zone), 1);
    gcall<entry::sound_deck_assign>(ctx, 7u, 0u);  // no such zone
    EXPECT_EQ(get(deck(1), sdeck::zone), 2);

    // Another user holds one of the two device streams: deck 0 (rank 0) may open, deck 1 waits.
    set(deck(0), sdeck::rank, 0);
    set(pool, ipool::taken, 1);
    gcall<entry::sound_decks_start_streams>(ctx);
    EXPECT_EQ(get(deck(0), sdeck::waiting), 0u);
    EXPECT_EQ(get(deck(1), sdeck::waiting), 1u);
    EXPECT_EQ(get(deck(0), sdeck::open_failed), 1u) << "a zone without a stream name opens nothing";
    EXPECT_EQ(get(deck(0), sdeck::stream), -1);
}

TEST_F(AmbienceDeckTest, AReleasedDeckStopsTheFrameAfterItsVolumeReachedZero) {
    playing(0, 0, 0.0f);
    // Towards 1 at twice the frame time, times the mixer's master level 0.3.
    gcall<entry::sound_deck_update_volume>(ctx, deck(0), 1.0f);
    EXPECT_FLOAT_EQ(get(deck(0), sdeck::fade), 0.5f);
    EXPECT_FLOAT_EQ(get(deck(0), sdeck::volume), 0.15f);
    set(deck(0), sdeck::released, u8{1});
    gcall<entry::sound_deck_update_volume>(ctx, deck(0), 0.0f);
    EXPECT_EQ(get(deck(0), sdeck::volume), 0.0f);
    EXPECT_EQ(get(deck(0), sdeck::zone), 0) << "silent for one frame first";
    EXPECT_EQ(get(pool, ipool::taken), 1);
    gcall<entry::sound_deck_update_volume>(ctx, deck(0), 0.0f);
    EXPECT_EQ(get(deck(0), sdeck::zone), -1);
    EXPECT_EQ(get(deck(0), sdeck::stream), -1);
    EXPECT_EQ(get(pool, ipool::taken), 0) << "the stream id went back";

    // A waiting deck at volume 0 closes its stream and keeps its zone.
    playing(1, 1, 0.0f);
    set(deck(1), sdeck::waiting, u8{1});
    gcall<entry::sound_deck_update_volume>(ctx, deck(1), 0.0f);
    EXPECT_EQ(get(deck(1), sdeck::stream), -1);
    EXPECT_EQ(get(deck(1), sdeck::zone), 1);
}

TEST_F(AmbienceDeckTest, MakingRoomGivesBackTheQuieterDeckOnlyWhenEveryStreamIsTaken) {
    struct Case {
        float v0, v1;
        bool both;       // two decks play (else deck 0 alone with another user)
        u32 must, named;  // the argument; music decks holding a stream
        bool flag;
        i32 zone0, zone1;  // afterwards
        u8 suspended;
    } cases[] = {
        {0.5f, 0.25f, true, 0, 0, false, 0, -1, 0},  // the quieter deck 1 stops
        {0.25f, 0.5f, true, 0, 0, true, -1, 1, 1},   // deck 0; decks that give way stay suspended
        {0.5f, 0.5f, true, 0, 0, false, 0, -1, 0},   // a tie: deck 1
        {0.5f, 0.0f, false, 0, 0, true, -1, -1, 0},  // one deck: both released, at once
        {0.5f, 0.25f, true, 1, 2, false, 0, 1, 0},   // must, both music streams busy: nothing
        {0.5f, 0.25f, true, 0, 1, false, 0, 1, 0},   // a music stream in use: nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.v0);
        decks_idle();
        music_streams(k.named);
        entry::zone_value.set(k.flag ? 1u : 0u);
        entry::sound_ambience_busy.set(0);
        playing(0, 0, k.v0);
        if (k.both) playing(1, 1, k.v1);
        else set(pool, ipool::taken, 2);
        gcall<entry::sound_music_start_notify>(ctx, k.must);
        EXPECT_EQ(get(deck(0), sdeck::zone), k.zone0);
        EXPECT_EQ(get(deck(1), sdeck::zone), k.zone1);
        EXPECT_EQ(entry::sound_ambience_busy.get(), k.suspended);
    }
}

// Sphere zones around the listener at the origin: zone z of track `track`, priority `p`, level
// `level`, its centre `d` along x inside an outer radius of 10 (weight (10 - d) / 10).
struct SphereZone {
    u32 track;
    i32 p;
    float level, d;
};
constexpr u32 LISTENER = 0x09121000u;
class AmbienceFrameTest : public AmbienceDeckTest {
protected:
    void SetUp() override {
        AmbienceDeckTest::SetUp();
        entry::zone_full_weight.set(1.0f);
        entry::ambience_full_weight.set(1.0f);
        entry::ambience_reselect_period.set(5.0f);
        entry::sound_ambience_timer.set(100.0f);  // no re-selection in these frames
        entry::frame_time.set(10.0f);  // each fade reaches its target in one frame
        guest_fill(LISTENER, 0, 12);
        entry::view_current.set(LISTENER);
        entry::view_count.set(0);
        entry::zone_tree.set(0);
        guest_fill(entry::level_name_record, 0, 24);
    }
    void zones(std::initializer_list<SphereZone> list) {
        u32 z = 0;
        for (const SphereZone& k : list) {
            const u32 r = zone(z++);
            guest_fill(r, 0, szone::size);
            set(r, szone::track_key, k.track);
            set(r, szone::level, k.level);
            set(r, szone::shape, szone::SPHERE);
            set(r, szone::flags, 1u);
            wrf(r + szone::centre, k.d);
            set(r, szone::outer_radius, 10.0f);
            wr32(r + 124, (u32)k.p);
        }
        entry::zone_count.set(z);
    }
    static void slot(u32 i, i32 zone_index, i32 p, u32 track) {
        const u32 s = entry::sound_ambience_tracks + 16 * i;
        set(s, sdeck::zone, zone_index);  // the slot's first two words read like a deck's
        wr32(s + 4, (u32)p);
        wrf(s + 8, 0.0f);
        wr32(s + 12, track);
    }
    static i32 slot_zone(u32 i) { return (i32)rd32(entry::sound_ambience_tracks + 16 * i); }
    // The deck playing zone `z` (asserting there is one).
    static u32 deck_of(i32 z) {
        for (u32 d = 0; d < 2; ++d)
            if (get(deck(d), sdeck::zone) == z) return deck(d);
        ADD_FAILURE() << "no deck plays zone " << z;
        return deck(0);
    }
};

TEST_F(AmbienceFrameTest, SelectionKeepsTheHeavierZoneOfATrackAndDropsALowerThird) {
    zones({{TRACK_A, 1, 1.0f, 5.0f}, {TRACK_A, 1, 1.0f, 0.0f}, {TRACK_B, 2, 1.0f, 0.0f}, {0xC0, 0, 1.0f, 0.0f},
           {0xD0, 3, 1.0f, 20.0f}});
    gcall<entry::sound_ambience_select>(ctx);  // no tree: the slots are emptied
    EXPECT_EQ(slot_zone(0), -1);
    for (u32 z = 0; z < 5; ++z) EXPECT_EQ(gcall<entry::sound_ambience_candidate>(ctx, z), 1u);
    EXPECT_EQ(slot_zone(0), 2);
    EXPECT_EQ(slot_zone(1), 1) << "zone 1 replaced zone 0, the lighter one of track A";
}

TEST_F(AmbienceFrameTest, TargetsDuckUnderAHigherZoneAndFillWithTheDefaultTrack) {
    // Zone 0 (priority 2, weight 0.25) ducks zone 1 (priority 1, level 0.8, weight 1) by 1 - 0.25.
    zones({{TRACK_A, 2, 0.4f, 7.5f}, {TRACK_B, 1, 0.8f, 0.0f}});
    slot(0, 0, 2, TRACK_A);
    slot(1, 1, 1, TRACK_B);
    gcall<entry::sound_ambience_frame>(ctx);
    EXPECT_FLOAT_EQ(get(deck_of(1), sdeck::fade), 0.8f * 0.75f);
    EXPECT_FLOAT_EQ(get(deck_of(0), sdeck::fade), 0.4f * 0.25f) << "the higher zone is not ducked";

    // A zone of the default track alone in the slots: zone level x w + default level x (1 - w).
    decks_idle();
    wr32(entry::level_name_record + 12, TRACK_A);  // the default track
    wrf(entry::level_name_record + 16, 0.4f);
    zones({{TRACK_A, 1, 0.8f, 5.0f}});
    slot(0, 0, 1, TRACK_A);
    slot(1, -1, -2, 0);
    gcall<entry::sound_ambience_frame>(ctx);
    EXPECT_FLOAT_EQ(get(deck_of(0), sdeck::fade), 0.8f * 0.5f + 0.4f * 0.5f);
}

TEST_F(AmbienceFrameTest, TheAmbienceOffSwitchesStopBothDecksAtOnce) {
    zones({{TRACK_A, 1, 1.0f, 0.0f}, {TRACK_B, 1, 1.0f, 0.0f}});
    for (const int which : {0, 1}) {
        decks_idle();
        playing(0, 0, 0.5f);
        playing(1, 1, 0.5f);
        slot(0, 0, 1, TRACK_A);
        entry::sound_emitters_off.set(which == 0 ? 1 : 0);
        entry::game_music_stream_playing.set(which == 1 ? 1 : 0);
        gcall<entry::sound_ambience_frame>(ctx);
        EXPECT_EQ(get(deck(0), sdeck::zone), -1) << which;
        EXPECT_EQ(get(deck(1), sdeck::zone), -1) << which;
        EXPECT_EQ(get(pool, ipool::taken), 0) << "both streams given back";
        EXPECT_EQ(slot_zone(0), -1);
    }
}

// ---- Listener tests ---------------------------------------------------------------------------------
TEST_F(SoundCuesTest, ListenerTestsOfRangeBoundsAndATurnedBox) {
    const float listeners[][3] = {{10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 5.0f}};
    for (u32 i = 0; i < 2; ++i)
        for (u32 k = 0; k < 3; ++k) wrf(entry::sound_listener_positions + 12 * i + 4 * k, listeners[i][k]);
    const u32 P = POS, H = POS + 12, Q = POS + 24, B = POS + 40;
    for (u32 k = 0; k < 3; ++k) wrf(P + 4 * k, 0.0f);
    const auto range = [&](float r) { return gcall<entry::sound_in_listener_range>(ctx, P, r); };
    const auto bounds = [&](std::initializer_list<float> b) {
        u32 i = 0;
        for (float v : b) wrf(B + 4 * i++, v);
        return gcall<entry::sound_listener_in_bounds>(ctx, B);
    };
    const auto box = [&](float hx, float hz, bool turned) {
        wrf(H, hx), wrf(H + 4, 1.0f), wrf(H + 8, hz);
        const float s = std::sqrt(0.5f);  // a quarter turn about y
        wrf(Q, 0.0f), wrf(Q + 4, s), wrf(Q + 8, 0.0f), wrf(Q + 12, s);
        return gcall<entry::sound_listener_in_box>(ctx, P, H, turned ? Q : 0u);
    };
    entry::sound_listener_count.set(2);
    EXPECT_EQ(range(5.0f), 0u) << "the edge of the range is out";
    EXPECT_EQ(range(5.01f), 1u);
    EXPECT_EQ(bounds({-1, 1, -1, 1, 4, 5}), 1u) << "the bounds' faces are in";
    EXPECT_EQ(bounds({-1, 1, -1, 1, 4, 4.9f}), 0u);
    EXPECT_EQ(box(1.0f, 5.0f, false), 1u) << "the box's faces are in";
    EXPECT_EQ(box(5.001f, 1.0f, false), 0u);
    EXPECT_EQ(box(5.001f, 1.0f, true), 1u) << "turned a quarter, the long side reaches the listener";
    EXPECT_EQ(box(1.0f, 5.0f, true), 0u);
    entry::sound_listener_count.set(0);
    EXPECT_EQ(range(100.0f) + bounds({-100, 100, -100, 100, -100, 100}) + box(100.0f, 100.0f, false), 0u)
        << "no listeners";
}

TEST_F(SoundCuesTest, AnEmittersAudibleRadiusIsItsOuterDistanceOrItsBoxsReach) {
    const u32 e = POS;
    guest_fill(e, 0, semitter::size);
    set(e, semitter::outer_distance, 7.0f);
    for (u32 k = 0; k < 3; ++k) wrf(e + semitter::outer_box + 4 * k, k == 0 ? 3.0f : 2.0f * (float)k);  // 3, 2, 4
    gcall<entry::sound_emitter_update_radius>(ctx, e);
    EXPECT_EQ(get(e, semitter::audible_radius), 7.0f) << "a sphere emitter";
    set(e, semitter::box, u8{1});
    gcall<entry::sound_emitter_update_radius>(ctx, e);
    EXPECT_FLOAT_EQ(get(e, semitter::audible_radius), std::sqrt(29.0f)) << "a box emitter";
}

}  // namespace
}  // namespace sound_cues_unit_test

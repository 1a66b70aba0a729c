// Effect sounds and starting and stopping an instance: the channel's delay, start, re-arm and
// release, the voice's replay rules, the stop at once or by running out, the restart that
// places the emitters anew, and the hidden bit.
#include "game/math/game_rng.h"
#include "tests/effects/effect_run_fixture.h"

namespace effects_effect_sounds_unit_test {

namespace {
using namespace fxrun_test;
using Calls = std::vector<std::string>;

class EffectSoundsTest : public EffectRunFixture {
protected:
    // The generator's first word after `steps` steps from its present state.
    u32 rng_after(u32 steps) {
        const u32 scratch = services_test::SCRATCH;
        wr32(scratch, rd32(entry::rng_main));
        wr32(scratch + 4, rd32(entry::rng_main + 4));
        for (u32 i = 0; i < steps; ++i) game_rng_step(scratch);
        return rd32(scratch);
    }
    void sounds_update(float dt) { gcall<entry::effect_sounds_update>(ctx, INST, dt); }
};

TEST_F(EffectSoundsTest, ChannelStartDrawsIndexOnlyForSeveralSoundsAndSetsUpTheChannel) {
    // The channel taken is placed at the instance with both distances at the idle value (or
    // the sound set's pair), gets the drawn volume 0.5 (and the set's direct level 2), and is
    // started on a device voice of its own, looping (in 3D) only for a fixed re-armed sound.
    struct Case {
        std::initializer_list<u32> keys;
        u32 flags;
        float max_delay;
        u32 steps;
        float direct, dist_a, dist_b;
        bool fixed;
    };
    const Case cases[] = {
        {{0x41}, fxrun::CHANNEL, 1.0f, 1, 1.0f, 0.75f, 0.75f, false},
        {{0x41, 0x41}, fxrun::CHANNEL | fxrun::CHANNEL_PARAMS, 1.0f, 2, 2.0f, 3.0f, 4.0f, false},
        {{0x41}, fxrun::CHANNEL | fxrun::KEEP_CHANNEL, -0.0f, 1, 1.0f, 0.75f, 0.75f, true},
        // A key the sound-key tree does not hold: the play fails, leaving the handle free and the
        // delay at the idle value, with no draw for the volume.
        {{UNKNOWN_KEY}, fxrun::CHANNEL, 1.0f, 0, 0, 0, 0, false},
    };
    wrf(INST + fxinst::position, 1.0f), wrf(INST + fxinst::position + 4, 2.0f), wrf(INST + fxinst::position + 8, 3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        services_test::g_calls.clear();
        sound_channels_put();
        sound_set(c.keys, 0.0f, c.max_delay);
        def_flags(c.flags);
        set(INST, fxinst::channel, -1);
        entry::effect_channel_idle_delay.set(0.75f);
        const u32 expect_rng = rng_after(c.steps);
        gcall<entry::effect_channel_start>(ctx, INST);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(rng_word(), expect_rng);
        EXPECT_EQ(get(INST, fxinst::channel), c.steps == 0 ? -1 : 0);
        EXPECT_EQ(get(INST, fxinst::channel_delay), 0.75f);
        EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), c.steps == 0 ? 1 : 2);
        if (c.steps == 0) continue;
        // Channel 0 was taken for the set's key, of the group the tree names for it.
        const u32 r = channel_record(0);
        EXPECT_EQ(get(r, schan::key), 0x41u);
        EXPECT_EQ(get(r, schan::group), (i32)sound_channels::SAMPLE_ID);
        EXPECT_EQ(get(r, schan::level), 0.5f);
        EXPECT_EQ(get(r, schan::direct_level), c.direct);
        EXPECT_EQ(get(r, schan::distance_a), c.dist_a);
        EXPECT_EQ(get(r, schan::distance_b), c.dist_b);
        EXPECT_EQ(get(r, schan::pos_z), 3.0f);
        EXPECT_NE(get(r, schan::flags) & schan::F_POSITIONED, 0u);
        EXPECT_EQ((get(r, schan::flags) & schan::F_3D) != 0, c.fixed);
        const i32 device = get(r, schan::device);
        ASSERT_GE(device, 0);
        EXPECT_NE(device, BUSY_DEVICE);
        const u32 voice_flags = get(snd::voice_at((u32)device), snd::voice::flags);
        EXPECT_NE(voice_flags & snd::V_SET_VOICE, 0u);
        EXPECT_EQ((voice_flags & snd::V_LOOP) != 0, c.fixed);
    }
}

TEST_F(EffectSoundsTest, ChannelDelayCountsDownStartsAndReArmsOnlyWhenAskedAndRunning) {
    struct Case {
        const char* what;
        u32 flags;
        i32 state;
        float delay;
        bool starts;
        bool rearms;
    };
    const Case cases[] = {
        {"counts down to a start", fxrun::CHANNEL, 0, 0.25f, true, false},
        {"still waiting", fxrun::CHANNEL, 0, 0.75f, false, false},
        {"negative delay without re-arm never starts", fxrun::CHANNEL, 0, -1.0f, false, false},
        {"negative delay re-armed", fxrun::CHANNEL | fxrun::KEEP_CHANNEL, 0, -1.0f, false, true},
        {"a finishing instance never re-arms", fxrun::CHANNEL | fxrun::KEEP_CHANNEL, 1, -1.0f, false, false},
        {"no channel sound", 0, 0, 0.25f, false, false},
    };
    sound_set({0x41}, 2.0f, 3.0f);
    for (const Case& c : cases) {
        services_test::g_calls.clear();
        def_flags(c.flags);
        set(INST, fxbase::state, c.state);
        set(INST, fxinst::channel, -1);
        set(INST, fxinst::channel_delay, c.delay);
        const u32 before = rng_word();
        sounds_update(0.5f);
        const bool started = get(INST, fxinst::channel) != -1;
        EXPECT_EQ(started, c.starts) << c.what;
        const float d = get(INST, fxinst::channel_delay);
        if (c.rearms) {
            EXPECT_NE(rng_word(), before) << c.what;
            EXPECT_TRUE(d >= 2.0f && d <= 3.0f) << c.what << " " << d;
        } else if (!c.starts) {
            EXPECT_EQ(rng_word(), before) << c.what;
            const bool counts = (c.flags & fxrun::CHANNEL) && c.delay >= 0.0f;
            EXPECT_EQ(d, counts ? c.delay - 0.5f : c.delay) << c.what;
        }
    }
}

TEST_F(EffectSoundsTest, HeldSoundsFollowThePositionUntilTheyEnd) {
    def_flags(fxrun::CHANNEL);
    set(INST, fxinst::channel_delay, -1.0f);
    entry::effect_frame_counter.set(3);
    set(INST, fxinst::channel, BUSY_CHANNEL);
    set(INST, fxinst::voice, 8);  // playing
    wrf(INST + fxinst::position, 4.0f);
    sounds_update(0.5f);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(get(voice_record(8), svoice::pos_x), 4.0f);  // the playing voice follows the instance
    EXPECT_EQ(entry::effect_frame_counter.get(), 4u);
    EXPECT_NE(get(channel_record(BUSY_CHANNEL), schan::flags) & schan::F_POSITIONED, 0u);
    EXPECT_EQ(get(channel_record(BUSY_CHANNEL), schan::pos_x), 4.0f);

    services_test::g_calls.clear();
    sound_channels::hold(3, 0x41u, -1);  // no device channel: no longer busy
    set(INST, fxinst::channel, 3);
    set(INST, fxinst::voice, 4);  // ended
    wrf(svoice::pos_x.at(voice_record(4)), 0.0f);
    sounds_update(0.5f);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(voice_stopped(4)) << "the ended voice is stopped at once and its index given back";
    EXPECT_EQ(get(voice_record(4), svoice::pos_x), 0.0f);  // an ended voice is not placed
    EXPECT_TRUE(sound_channels::idle(3));
    EXPECT_EQ(get(INST, fxinst::channel), -1);
    EXPECT_EQ(get(INST, fxinst::voice), -1);
    EXPECT_EQ(get(channel_record(3), schan::flags) & schan::F_POSITIONED, 0u);  // never placed
}

TEST_F(EffectSoundsTest, StopAtOnceReleasesBothSoundsAndEndsIdleOrDead) {
    // Each emitter holds three particles: a stop at once clears them, a run-out keeps them.
    set_elements(2);
    const auto live = [&] { return std::vector<u32>{get(emitter_at(0), emitter::count), get(emitter_at(1), emitter::count)}; };
    for (const bool keep : {false, true}) {
        services_test::g_calls.clear();
        sound_channels_put();
        set(emitter_at(0), emitter::count, 3u), set(emitter_at(1), emitter::count, 3u);
        set(INST, fxinst::inst_flags, keep ? fxinst::KEEP : 0u);
        set(INST, fxinst::channel, BUSY_CHANNEL);
        ASSERT_EQ(keep ? voice_play() : 8, 8) << "voice 8 plays again";
        set(INST, fxinst::voice, 8);
        gcall<entry::effect_stop>(ctx, INST, 1u);
        EXPECT_EQ(get(INST, fxinst::channel), -1);
        EXPECT_EQ(get(INST, fxinst::voice), -1);
        EXPECT_EQ(state(), keep ? fxbase::IDLE : fxbase::DEAD);
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(voice_stopped(8)) << "stopped at once, its index given back";
        EXPECT_TRUE(sound_channels::idle(BUSY_CHANNEL));
        EXPECT_EQ(live(), std::vector<u32>({0, 0}));
        EXPECT_TRUE(sound_channels::device_stopped(BUSY_DEVICE));
        EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), 0);  // the id went back
    }
    // Letting it run out keeps the sounds and only marks the instance finishing.
    services_test::g_calls.clear();
    sound_channels_put();
    set(emitter_at(0), emitter::count, 3u), set(emitter_at(1), emitter::count, 3u);
    set(INST, fxbase::state, 0);
    set(INST, fxinst::channel, BUSY_CHANNEL);
    gcall<entry::effect_stop>(ctx, INST, 0x100u);  // only the low byte counts
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(get(INST, fxinst::channel), 7);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(live(), std::vector<u32>({3, 3}));
    EXPECT_FALSE(sound_channels::device_stopped(BUSY_DEVICE));
    EXPECT_EQ(get(channel_record(BUSY_CHANNEL), schan::key), 0x41u);
}

TEST_F(EffectSoundsTest, StartArmsChannelAndVoiceByTheDefinitionsRules) {
    struct Case {
        const char* what;
        u32 flags;
        i32 channel;
        i32 voice;
        u32 voice_id;
        bool draws_delay;
        bool replays;  // the held voice is stopped at once and the sound played anew
        i32 voice_after;
        i32 channel_after;
    };
    const Case cases[] = {
        {"held channel kept", fxrun::CHANNEL | fxrun::KEEP_CHANNEL, 7, -1, 0, false, false, -1, 7},
        {"held channel replaced", fxrun::CHANNEL, 7, -1, 0, true, false, -1, -1},
        {"no channel held", fxrun::CHANNEL | fxrun::KEEP_CHANNEL, -1, -1, 0, true, false, -1, -1},
        {"one-shot voice replayed", 0, -1, 8, 0x33, false, true, 8, -1},
        {"flagged voice left playing", 0, -1, 9, 0x33, false, false, 9, -1},
        {"voice id unknown to the bank", 0, -1, -1, 0x77, false, false, -1, -1},
    };
    sound_set({0x41}, 2.0f, 3.0f);
    for (const Case& c : cases) {
        services_test::g_calls.clear();
        def_flags(c.flags);
        set(DEF, fxdef::voice_id, c.voice_id);
        set(INST, fxbase::state, 1);
        set(INST, fxinst::channel, c.channel);
        set(INST, fxinst::voice, c.voice);
        set(INST, fxinst::channel_delay, -5.0f);
        // A mark only a stop clears: the held voice fades (no frame runs here to fade it).
        if (c.voice != -1) set(voice_record(c.voice), svoice::fading, u8{1});
        const i32 voices_out = get(entry::sound_voice_pool.get(), ipool::taken);
        const u32 before = rng_word();
        gcall<entry::effect_start>(ctx, INST);
        EXPECT_EQ(state(), 0) << c.what;
        EXPECT_TRUE(calls().empty()) << c.what;
        EXPECT_EQ(get(entry::sound_voice_pool.get(), ipool::taken), voices_out) << c.what << ": no voice taken or lost";
        if (c.voice != -1) {
            const u32 v = voice_record(c.voice);
            EXPECT_TRUE(voice_held(c.voice)) << c.what;
            EXPECT_EQ(get(v, svoice::fading) == 0, c.replays) << c.what << ": stopped (reset) only when replayed";
            EXPECT_EQ(get(v, svoice::active), u8{1}) << c.what;
            if (c.replays) {
                EXPECT_EQ(get(v, svoice::instance_key), VOICE_SOUND) << c.what << ": the bank's sound plays on it";
                EXPECT_EQ(get(v, svoice::released), u8{0}) << c.what << ": held through the instance's word";
            }
        }
        EXPECT_EQ(players_in_use(), players_in_use_at_start) << c.what << ": the looping voice keeps its player";
        EXPECT_EQ(get(INST, fxinst::voice), c.voice_after) << c.what;
        EXPECT_EQ(get(INST, fxinst::channel), c.channel_after) << c.what;
        // A held channel that is not kept is given back, idle.
        if (c.channel != -1) {
            EXPECT_EQ(sound_channels::idle(c.channel), c.channel_after == -1) << c.what;
        }
        const float d = get(INST, fxinst::channel_delay);
        EXPECT_EQ(rng_word() != before, c.draws_delay) << c.what;
        if (c.draws_delay) EXPECT_TRUE(d >= 2.0f && d <= 3.0f) << c.what;
        else EXPECT_EQ(d, -5.0f) << c.what;
    }
}

// A channel sound without a sound set has no delay range: neither the start nor the re-arm
// draws a delay from it, and an instance without a definition is only set running.
TEST_F(EffectSoundsTest, DefinitionsWithoutSoundSetOrDefinitionArmNothing) {
    def_flags(fxrun::CHANNEL | fxrun::KEEP_CHANNEL);
    set(DEF, fxdef::sound_set, 0u);
    set(INST, fxinst::channel_delay, -1.0f);
    const u32 before = rng_word();
    gcall<entry::effect_start>(ctx, INST);
    sounds_update(0.5f);
    EXPECT_EQ(rng_word(), before);
    EXPECT_EQ(get(INST, fxinst::channel_delay), -1.0f);
    EXPECT_TRUE(calls().empty());

    set(INST, fxinst::def, 0u);
    set(INST, fxbase::state, 3);
    gcall<entry::effect_start>(ctx, INST);
    sounds_update(0.5f);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(rng_word(), before);
    EXPECT_TRUE(calls().empty());
}

TEST_F(EffectSoundsTest, StartClearsTheFreshBitOnlyForPrewarmedLoops) {
    for (const u32 f : {fxrun::PREWARM | fxrun::LOOPS, fxrun::PREWARM, fxrun::LOOPS}) {
        def_flags(f);
        set(INST, fxinst::inst_flags, fxinst::FRESH | fxinst::KEEP);
        gcall<entry::effect_start>(ctx, INST);
        const u32 want = f == (fxrun::PREWARM | fxrun::LOOPS) ? fxinst::KEEP : (fxinst::FRESH | fxinst::KEEP);
        EXPECT_EQ(get(INST, fxinst::inst_flags), want) << f;
    }
}

TEST_F(EffectSoundsTest, RestartPlacesEmittersFromTheirElementsOrAtTheInstance) {
    set_elements(1);
    // A quarter turn about z: a local x offset ends up along minus y.
    const float b[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (u32 k = 0; k < 9; ++k) wrf(INST + fxinst::basis + 4 * k, b[k]);
    for (u32 k = 0; k < 3; ++k) wrf(INST + fxinst::position + 4 * k, 10.0f * (float)(k + 1));
    const u32 el = ELEMS, e = emitter_at(0);
    wrf(el + fxelem::offset, 1.0f);
    wrf(el + fxelem::velocity, 2.0f);
    for (u32 k = 0; k < 9; ++k) wrf(el + fxelem::basis + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    set(EDEFS, emitdef::flags, emitdef::BACKDATE_EMITTER);
    for (const bool at_instance : {false, true}) {
        services_test::g_calls.clear();
        set(INST, fxinst::age, 0.5f);
        set(INST, fxinst::inst_flags, at_instance ? fxinst::SHAPE_OVERRIDE : 0u);
        set(e, emitter::progress, 0.7f);
        set(e, emitter::flags, emitter::BURST_DONE | emitter::ACTIVE);
        set(INST, fxbase::state, 1);  // finishing: the restart sets it running again
        gcall<entry::effect_refresh_children>(ctx, INST);
        EXPECT_EQ(state(), 0);
        EXPECT_EQ(get(INST, fxinst::age), 0.0f);
        EXPECT_EQ(get(e, emitter::progress), 0.0f);
        EXPECT_EQ(get(e, emitter::flags), emitter::ACTIVE);
        const float want_pos[3] = {10.0f, at_instance ? 20.0f : 19.0f, 30.0f};
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(e + emitter::position + 4 * k), want_pos[k]) << at_instance;
        for (u32 k = 0; k < 9; ++k) EXPECT_EQ(rdf(e + emitter::basis + 4 * k), b[k]) << at_instance;
        // The ballistic start velocity is turned by the instance basis in both cases.
        EXPECT_EQ(rdf(e + emitter::velocity + 4), -2.0f);
        EXPECT_EQ(calls(), Calls{});
    }
}

TEST_F(EffectSoundsTest, HiddenBitFollowsBitZeroAndKeepsTheOthers) {
    set(INST, fxinst::inst_flags, fxinst::KEEP | fxinst::SWEEPING);
    gcall<entry::effect_set_hidden>(ctx, INST, 0x3u);
    EXPECT_EQ(get(INST, fxinst::inst_flags), fxinst::KEEP | fxinst::SWEEPING | fxrun::HIDDEN);
    gcall<entry::effect_set_hidden>(ctx, INST, 0x2u);
    EXPECT_EQ(get(INST, fxinst::inst_flags), fxinst::KEEP | fxinst::SWEEPING);
}
}  // namespace

}  // namespace effects_effect_sounds_unit_test

// Effect instance update and draw: ageing, loop restart and wind-down, the sweep of a moving
// instance, the near argument the emitters get, the start times, the finishing test of the
// sounds and particles, and the draw order.
#include "tests/effects/effect_run_fixture.h"

namespace effects_effect_update_draw_unit_test {

namespace {
using namespace fxrun_test;
using Calls = std::vector<std::string>;

class EffectUpdateTest : public EffectRunFixture {
protected:
    void SetUp() override {
        EffectRunFixture::SetUp();
        masks(1, 1);
        set(DEF, fxdef::duration, 2.0f);  // dt 0.5: a quarter per frame
        entry::game_delta.set(0.5f);
    }
    // The view masks of this frame, as the first visibility query of the frame leaves them on
    // the instance: the real query answers later asks of the same frame from them.
    void masks(u8 coarse, u8 frustum) {
        set(INST, fxbase::mask_frame, entry::frame_count.get());
        set(INST, fxbase::coarse_mask, coarse);
        set(INST, fxbase::frustum_mask, frustum);
    }
    std::vector<float> box() const {
        std::vector<float> b;
        for (u32 k = 0; k < 6; ++k) b.push_back(rdf(INST + fxbase::box + 4 * k));
        return b;
    }
    static constexpr u32 BOUNDS_SET = 0x1;  // of the visibility flags
    // One still particle in each of the first n emitters, with a velocity of 1 along x and a
    // life of 100 s, and each emitter's clock at 0: what a frame of the emitter did shows on them.
    void probe(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 e = emitter_at(i), q = get(e, emitter::particles);
            set(e, emitter::progress, 0.0f);
            set(e, emitter::count, 1u);
            guest_fill(q, 0, particle::size);
            wrf(q + particle::velocity, 1.0f);
            set(get(e, emitter::pdef), pdef::life, 100.0f);
        }
    }
    // The emitter frames of the last update, read off the probes as "index seen near": a frame
    // moves its clock on; it moves the particles only when near, and ages them unless the
    // emitter is seen but not near (an emitter that is not seen is never near).
    Calls runs(u32 n) const {
        Calls out;
        for (u32 i = 0; i < n; ++i) {
            const u32 e = emitter_at(i), q = get(e, emitter::particles);
            if (get(e, emitter::progress) == 0.0f) continue;
            EXPECT_EQ(get(e, emitter::progress), 0.5f) << i;  // one frame of 0.5 s over 1 s
            const bool near = rdf(q + particle::position) != 0.0f, aged = get(q, particle::age) != 0.0f;
            if (near) {
                EXPECT_EQ(rdf(q + particle::position), 0.5f) << i;
            }
            if (aged) {
                EXPECT_EQ(get(q, particle::age), 0.005f) << i;
            }
            out.push_back(std::to_string(i) + " " + (near || !aged ? "1" : "0") + " " + (near ? "1" : "0"));
        }
        return out;
    }
    void update() { gcall<entry::effect_update>(ctx, INST); }
    float age() const { return get(INST, fxinst::age); }
};

TEST_F(EffectUpdateTest, InstancesWithoutEmittersOrDurationNeverAge) {
    set(INST, fxinst::emitters, 0u);
    update();
    EXPECT_EQ(age(), 0.0f);

    set(INST, fxinst::emitters, EMITTER_ARRAY);
    set(DEF, fxdef::duration, 0.0f);
    probe(1);
    update();
    update();
    EXPECT_EQ(age(), 0.0f);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(runs(1), Calls{}) << "an element starting at 0 is never reached";
}

TEST_F(EffectUpdateTest, EmittersRunOnlyOnceTheirStartTimeIsPassed) {
    set_elements(3);
    set(ELEMS + 0 * fxelem::size, fxrun::start_time, 0.5f);   // equal to the elapsed time: not yet
    set(ELEMS + 1 * fxelem::size, fxrun::start_time, 0.25f);
    set(ELEMS + 2 * fxelem::size, fxrun::start_time, -1.0f);
    probe(3);
    update();
    EXPECT_EQ(age(), 0.25f);
    EXPECT_EQ(runs(3), (Calls{"1 1 1", "2 1 1"}));
}

TEST_F(EffectUpdateTest, NearFollowsMovementLoopingAndTheFrustum) {
    struct Case {
        const char* what;
        u32 flags;
        float moved;
        u8 coarse, frustum;
        const char* call;
    };
    const Case cases[] = {
        {"looping, still, out of every frustum", fxrun::LOOPS, 0.0f, 1, 0, "0 1 0"},
        {"looping, still, in a frustum", fxrun::LOOPS, 0.0f, 1, 2, "0 1 1"},
        {"looping and moved", fxrun::LOOPS, 0.5f, 1, 0, "0 1 1"},
        {"not looping", 0, 0.0f, 1, 0, "0 1 1"},
        {"not seen at all", 0, 0.5f, 0, 1, "0 0 0"},
    };
    for (const Case& c : cases) {
        services_test::g_calls.clear();
        def_flags(c.flags);
        set(INST, fxinst::age, 0.0f);
        set(INST, fxbase::moved_y, c.moved);
        masks(c.coarse, c.frustum);
        probe(1);
        update();
        EXPECT_EQ(runs(1), (Calls{c.call})) << c.what;
    }
}

TEST_F(EffectUpdateTest, PrewarmRunsOnEachTransitionIntoViewOfAPrewarmedLoop) {
    def_flags(fxrun::LOOPS | fxrun::PREWARM);
    set(DEF, fxdef::duration, 0.0f);
    // An active emitter with a rate of 0.5 a second and particles living 1 s: a prewarm owes it
    // 0.5 of a birth (less than one quantum, so none is made), and a frame adds nothing to that
    // (its rate factor is 0).
    const u32 e = emitter_at(0), ed = get(e, emitter::def), rate = EDEFS + EDEF_SIZE * MAX_ELEMS;
    entry::prewarm_quantum.set(1.0f);  // an image constant, as a plain value
    set(INST, fxbase::emit_scale, 1.0f);
    set(e, emitter::flags, emitter::ACTIVE);
    set(get(e, emitter::pdef), pdef::life, 1.0f);
    wrf(rate, 0.5f);
    wr32(ed + 84, 1), wr32(ed + 88, rate), wrf(ed + 96, 1.0f);  // the rate table: one sample
    std::vector<bool> prewarmed;
    for (const u8 coarse : {1, 1, 0, 1}) {
        masks(coarse, 1);
        set(e, emitter::spawn_owed, 0.0f);
        update();
        prewarmed.push_back(get(e, emitter::spawn_owed) == 0.5f);
    }
    EXPECT_EQ(prewarmed, (std::vector<bool>{true, false, false, true}));
}

TEST_F(EffectUpdateTest, PassingTheAgeLimitRestartsALoopOrFinishes) {
    struct Case {
        u32 flags;
        i32 state;
        float age_after;
        i32 state_after;
        bool restarts;
    };
    const Case cases[] = {
        {fxrun::LOOPS, 0, 0.25f, 0, true},
        {fxrun::LOOPS, 1, 1.125f, 1, false},
        {0, 0, 1.125f, 1, false},
    };
    set(ELEMS, fxrun::start_time, 100.0f);
    for (const Case& c : cases) {
        services_test::g_calls.clear();
        def_flags(c.flags);
        set(INST, fxbase::state, c.state);
        set(INST, fxinst::age, 0.875f);
        set(emitter_at(0), emitter::count, 1u);  // keeps a finishing instance alive
        // A restart places the emitters anew: their clock goes back to 0 and a burst may fire again.
        set(emitter_at(0), emitter::progress, 0.7f);
        set(emitter_at(0), emitter::flags, emitter::BURST_DONE | emitter::ACTIVE);
        update();
        EXPECT_EQ(age(), c.age_after) << c.flags << " " << c.state;
        EXPECT_EQ(state(), c.state_after);
        EXPECT_EQ(get(emitter_at(0), emitter::progress), c.restarts ? 0.0f : 0.7f) << c.flags << " " << c.state;
        EXPECT_EQ(get(emitter_at(0), emitter::flags),
                  c.restarts ? emitter::ACTIVE : (emitter::BURST_DONE | emitter::ACTIVE))
            << c.flags << " " << c.state;
    }
}

TEST_F(EffectUpdateTest, StillSweepingInstanceStopsSweepingAfterOneInterval) {
    for (u32 k = 0; k < 3; ++k) wrf(INST + fxinst::position + 4 * k, (float)(k + 1));
    for (u32 k = 0; k < 6; ++k) {
        wrf(INST + fxinst::sweep + 4 * k, (float)(k / 2 + 1));               // the point box: unmoved
        wrf(INST + fxinst::bounds + 4 * k, (k % 2 == 0) ? -1.0f : 1.0f);      // one unit around
    }
    set(INST, fxinst::inst_flags, fxinst::SWEEPING);
    set(INST, fxinst::sweep_interval, 1.0f);
    set(INST, fxinst::sweep_time, 0.25f);
    set(ELEMS, fxrun::start_time, 100.0f);
    probe(1);
    update();  // 0.75: interval still open
    EXPECT_EQ(runs(1), Calls{}) << "the element starts later";
    EXPECT_EQ(get(INST, fxbase::vis_flags) & BOUNDS_SET, 0u);  // no bounds given yet
    EXPECT_EQ(box(), std::vector<float>(6, 0.0f));
    update();
    // The point box widened by the relative box is the instance's bounds now.
    EXPECT_EQ(box(), (std::vector<float>{0, 2, 1, 3, 2, 4}));
    EXPECT_NE(get(INST, fxbase::vis_flags) & BOUNDS_SET, 0u);
    EXPECT_EQ(get(INST, fxinst::inst_flags) & fxinst::SWEEPING, 0u);
    EXPECT_EQ(get(INST, fxinst::sweep_time), 0.0f);

    // A box that moved during the interval keeps the sweep going and is the new bounds.
    services_test::g_calls.clear();
    set(INST, fxinst::inst_flags, fxinst::SWEEPING);
    set(INST, fxinst::sweep_time, 0.75f);
    wrf(INST + fxinst::sweep + 4, 5.0f);  // max x reached 5
    update();
    EXPECT_EQ(box(), (std::vector<float>{0, 6, 1, 3, 2, 4}));
    EXPECT_NE(get(INST, fxinst::inst_flags) & fxinst::SWEEPING, 0u);
    EXPECT_EQ(rdf(INST + fxinst::last_sweep + 4), 5.0f);
    EXPECT_EQ(rdf(INST + fxinst::sweep + 4), 1.0f);
}

TEST_F(EffectUpdateTest, FinishingInstanceEndsWhenSoundsAndParticlesAreDone) {
    struct Case {
        const char* what;
        u32 flags;
        i32 channel, voice;
        u32 live;
        i32 state_after;
        i32 stopped;  // the voice stopped at once (its index given back), or -1
        bool placed;  // the voice followed the instance before the end test
    };
    const Case cases[] = {
        // Channel 7 is busy; voice 6 has ended: the sound update stops it while the channel is
        // still held, and the busy channel keeps the instance finishing.
        {"busy channel, ended voice", fxrun::CHANNEL, 7, 6, 0, 1, 6, false},
        {"busy channel alone", fxrun::CHANNEL, 7, -1, 0, 1, -1, false},
        {"busy channel released at once", fxrun::CHANNEL | fxrun::KEEP_CHANNEL, 7, -1, 0, 3, -1, false},
        // A playing voice that is flagged: placed, then stopped at once by the end test.
        {"flagged voice stopped at once", 0, -1, 9, 0, 3, 9, true},
        {"voice still playing", 0, -1, 8, 0, 1, -1, true},
        {"particles still alive", 0, -1, -1, 2, 1, -1, false},
    };
    set(ELEMS, fxrun::start_time, 100.0f);
    for (u32 k = 0; k < 3; ++k) wrf(INST + fxinst::position + 4 * k, (float)(k + 4));
    for (const Case& c : cases) {
        services_test::g_calls.clear();
        sound_channels_put();
        def_flags(c.flags);
        set(INST, fxbase::state, 1);
        set(INST, fxinst::channel, c.channel);
        set(INST, fxinst::voice, c.voice);
        set(INST, fxinst::channel_delay, -1.0f);
        set(emitter_at(0), emitter::progress, 0.7f);  // the element starts later: its clock stays
        set(emitter_at(0), emitter::count, c.live);
        if (c.voice != -1) guest_fill(svoice::pos_x.at(voice_record(c.voice)), 0, 12);
        update();
        EXPECT_EQ(state(), c.state_after) << c.what;
        EXPECT_EQ(get(emitter_at(0), emitter::progress), 0.7f) << c.what << ": no emitter frame";
        if (c.stopped != -1) { EXPECT_TRUE(voice_stopped(c.stopped)) << c.what; }
        if (c.voice != -1 && c.voice != c.stopped) { EXPECT_TRUE(voice_held(c.voice)) << c.what << ": not stopped"; }
        if (c.stopped == 9) {
            EXPECT_EQ(players_in_use(), players_in_use_at_start - 1) << c.what << ": its player freed";
        }
        if (c.voice != -1) {
            const u32 v = voice_record(c.voice);
            const float want = c.placed ? 4.0f : 0.0f;
            EXPECT_EQ(get(v, svoice::pos_x), want) << c.what;
            EXPECT_EQ(rdf(svoice::pos_x.at(v) + 8), c.placed ? 6.0f : 0.0f) << c.what;
        }
        // A released channel stopped its device channel; a kept one still plays.
        EXPECT_EQ(sound_channels::device_stopped(BUSY_DEVICE), c.channel != -1 && c.state_after == 3) << c.what;
        EXPECT_EQ(sound_channels::idle(BUSY_CHANNEL), c.channel != -1 && c.state_after == 3) << c.what;
        if (c.state_after == 3) {
            EXPECT_EQ(get(INST, fxinst::channel), -1) << c.what;
            EXPECT_EQ(get(INST, fxinst::voice), -1) << c.what;
        }
    }
}

// The draw hands each emitter's particles to the layer, last emitter first: a direct-draw
// definition writes their quads into the layer buffer at once; otherwise they wait in the sorted
// draw list. A hidden instance, or one without emitters, draws nothing.
TEST_F(EffectUpdateTest, DrawVisitsEmittersLastFirstUnlessHidden) {
    set_elements(3);
    // Emitter i holds one live particle at (i + 1, 0, -5), of one definition the layer draws; the
    // views see the instance this frame.
    const u32 pd = get(emitter_at(0), emitter::pdef);
    fx_device::particle_def_put(pd, textures[1], 0, 0.5f, PDEF_TABLES);
    for (u32 i = 0; i < 3; ++i) {
        const u32 e = emitter_at(i);
        set(e, emitter::pdef, pd);
        guest_fill(get(e, emitter::particles), 0, particle::size);
        fxlayer::store3(get(e, emitter::particles), {(float)(i + 1), 0.0f, -5.0f});
        set(e, emitter::count, 1u);
    }
    const auto centres = [] {
        std::vector<float> x;
        for (const fx_device::Quad& q : fx_device::quads_written()) x.push_back(q.centre.x);
        return x;
    };
    struct Case {
        const char* what;
        bool direct;
        std::vector<float> at_once, after_flush;  // the quads' x, in the buffer's order
    } cases[] = {
        {"direct", true, {3, 2, 1}, {3, 2, 1}},
        // One bucket, its latest batch first: the one of emitter 0, visited last.
        {"queued", false, {}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        def_flags(c.direct ? fxrun::DIRECT_DRAW : 0u);
        // A new frame (the layer's writes start again), whose views see the instance.
        entry::frame_count.set(entry::frame_count.get() + 1);
        set(INST, fxbase::mask_frame, entry::frame_count.get());
        set(INST, fxbase::frustum_mask, u8{1});
        gcall<entry::fxlayer_draw_begin>(ctx);
        gcall<entry::effect_draw>(ctx, INST);
        EXPECT_EQ(centres(), c.at_once);
        EXPECT_EQ(get(entry::sorted_draw_list, sdl::count), c.direct ? 0u : 1u) << "one bucket for the one definition";
        gcall<entry::fxdraw_list_flush>(ctx, entry::sorted_draw_list);
        EXPECT_EQ(centres(), c.after_flush);
        gcall<entry::fxlayer_draw_end>(ctx);
    }
    const u32 written = entry::fxlayer_write_pos.get();
    drawn_calls();
    services_test::g_calls.clear();
    gcall<entry::effect_set_hidden>(ctx, INST, 1u);
    gcall<entry::effect_draw>(ctx, INST);
    set(INST, fxinst::inst_flags, 0u);
    set(INST, fxinst::emitters, 0u);
    gcall<entry::effect_draw>(ctx, INST);
    gcall<entry::fxdraw_list_flush>(ctx, entry::sorted_draw_list);
    EXPECT_EQ(entry::fxlayer_write_pos.get(), written) << "nothing drawn";
    EXPECT_TRUE(drawn_calls().empty()) << "nothing reaches the display list";
}
}  // namespace

}  // namespace effects_effect_update_draw_unit_test

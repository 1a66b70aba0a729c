// Sequence playback on the game heap: a base node made by the loader's factory, filed in a real
// scope, with real path actors on one-key tracks (the actor's clock shows the step it was given)
// (and a camera among them, which runs its own start and frame step) and events of the base class. The node's stop and frame step are the image's table words bound
// by the start-up; its restart, stream gain and end notice belong to classes not built yet and are
// doubles at code addresses the test hands out. The node operations without a known table place and the
// unbuilt sound services stand in at their placeholders.
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/spline_path.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/resources/cutscene/entries.h"
#include "tests/sequence_objects/camera_setup.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_sequence_playback_unit_test {
namespace {
constexpr u32 SCOPE_KEY = 0x5151, NAME = 0x09000000u, SRC = 0x09000100u;
constexpr u32 NODE_RESTART = test_entry(80), NODE_END = test_entry(81), NODE_GAIN = test_entry(82);
// What the node's class answers for its stream's gain.
constexpr float CLASS_GAIN = 2.0f;
// The actor's own clock (the track update adds each step to it).
constexpr u32 ACTOR_TIME = 48;
constexpr u32 FLAG_LENGTH_FROM_ACTORS = 0x1, FLAG_LOOP = 0x2, FLAG_LEAVE_SOUND = 0x800;
constexpr u32 MUSIC_NONE = 0x5C13D641u;

std::vector<std::string> g_trace;
struct Answers {
    u32 uses_stream = 0, voices = 0, music_reset = 0;
} g;

class Playback : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"scene_actor_create_hook", "sequence_node_create_derived"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::sequence_free_running);
        image_data_stand_in(entry::sequence_event_default_name);
        use_real_heap();
        log_capture_start();
        g_trace.clear();
        g = Answers{};
        // The restart is the derived classes' (it plays the node again); the end notice is traced.
        register_double(NODE_RESTART, [](CpuContext& c, u32) {
            g_trace.push_back("restart");
            gcall<entry::sequence_node_start>(c, c.a0());
        });
        register_double(NODE_END, [](CpuContext& c, u32) { g_trace.push_back("end"); });
        // The gain is the derived classes' too.
        register_double(NODE_GAIN, [](CpuContext& c, u32) {
            g_trace.push_back("gain");
            c.setf(0, CLASS_GAIN);
        });
        image_table_put(entry::playback_node_vtable,
                        {entry::sequence_node_destroy, entry::sequence_node_deleting_dtor, entry::sequence_node_release, NODE_RESTART,
                         entry::sequence_node_stop, 0u, NODE_GAIN, NODE_END, entry::sequence_node_update});
        image_table_put(entry::spline_path_vtable, {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points,
                                                    entry::spline_path_pos_at_time});
        for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                         &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                         &entry::spline_ease_scale})
            v->set(1.0f);
        // Image constants whose values are not known, in place of the image.
        entry::scene_actor_start_coordinate.set(0.0f);
        entry::sequence_music_fade_in.set(0.5f);
        entry::sequence_music_fade_out.set(2.0f);
        // A real run: sequence_node_uses_stream, sequence_node_stream_voices, sequence_node_music_reset,
        // sound_music_stop_all, sound_slot_switch_key and sound_slot_play_key log once and go on with 0 here.
        stand_in_placeholder("sequence_node_uses_stream", [](CpuContext& c, u32) { c.v0() = g.uses_stream; });
        stand_in_placeholder("sequence_node_stream_voices", [](CpuContext& c, u32) { c.v0() = g.voices; });
        stand_in_placeholder("sequence_node_music_reset", [](CpuContext& c, u32) { c.v0() = g.music_reset; });
        stand_in_placeholder("sound_music_stop_all", [](CpuContext&, u32) { g_trace.push_back("music stop all"); });
        stand_in_placeholder("sound_slot_switch_key", [](CpuContext& c, u32) {
            g_trace.push_back("switch " + std::to_string(c.a0()) + " fade " + std::to_string(c.getf(12)));
        });
        stand_in_placeholder("sound_slot_play_key", [](CpuContext& c, u32) {
            g_trace.push_back("play " + std::to_string(c.a0()) + " fade " + std::to_string(c.getf(12)));
        });
        // The scope registry as its file's statics leave it, and one current scope.
        call_at(entry::handler_context_static_init_ctor);
        scope_ = gcall<entry::handler_tables_scope_open>(ctx, SCOPE_KEY, 0u);
        entry::handler_registry.set(scope_);
    }

    // A base node as the loader makes one, filed in the scope under a name of its own.
    u32 node() {
        put_string(NAME, "intro" + std::to_string(nodes_++));
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), NAME);
        const u32 n = gcall<entry::cutscene_create>(ctx, 0u, frame.at(0));
        EXPECT_EQ(gcall<entry::cutscene_register>(ctx, scope_ + hctx::named, n), 1u);
        return n;
    }
    // An actor of `n` (a path actor unless `kind` says otherwise) with one one-key track that
    // ends at `end`, at height `z`.
    u32 actor(u32 n, float end = 0.0f, u32 kind = 1, float z = 0.0f) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, kind, 0u, n);
        const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, p);
        for (u32 i = 0; i < 3; ++i) put_float(SRC + 4 * i, i == 2 ? z : 0.0f);
        gcall<entry::spline_path_set_points>(ctx, p, 1u, SRC);
        wrf(get(p, spline_path::times), end);
        const u32 tracks = gcall<entry::cxx_operator_new_array>(ctx, 4u);
        wr32(tracks, p);
        set(a, cut_actor::track_capacity, 1u);
        set(a, cut_actor::tracks, tracks);
        return a;
    }
    void give(u32 n, const std::vector<u32>& objects, bool events) {
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * (u32)objects.size());
        for (u32 i = 0; i < objects.size(); ++i) wr32(array + 4 * i, objects[i]);
        if (events) {
            set(n, cutscene::event_capacity, (u32)objects.size());
            set(n, cutscene::events, array);
        } else {
            set(n, cutscene::actor_capacity, (u32)objects.size());
            set(n, cutscene::actors, array);
        }
    }
    // An event of the base class due at `time`.
    u32 event(u32 n, float time) {
        const u32 ev = gcall<entry::cxx_operator_new>(ctx, cut_event::size);
        gcall<entry::variant_base_ctor>(ctx, ev, 8u, n);
        set(ev, cut_event::time, time);
        return ev;
    }
    bool waiting(u32 off, u32 n) {
        return tree_find(scope_ + off, gcall<entry::hash_path>(ctx, get(n + cutscene::name, heap_string::data)), LINKS_V4, false) != 0;
    }
    void start(u32 n) { gcall<entry::sequence_node_start>(ctx, n); }
    void stop(u32 n) { gcall<entry::sequence_node_stop>(ctx, n); }
    void update(u32 n, float dt) { gcall<entry::sequence_node_update>(ctx, n, dt); }
    void teardown(u32 n) { gcall_virtual(ctx, n, 0x04_vb); }

    u32 scope_ = 0, nodes_ = 0;
};

// The clock over a table of lengths, loop flags and steps: where elapsed stands after each step,
// how far the actors were moved, and what ended or restarted the node.
TEST_F(Playback, ClockLoopsAndEnds) {
    struct Case {
        const char* what;
        float duration;
        u32 flags;
        float elapsed_before;
        std::vector<float> steps, elapsed, actor_time;
        std::vector<std::string> trace;
        bool playing;
        bool free_running = false;
    };
    const Case cases[] = {
        {"no length: never ends", 0.0f, 0, 0.0f, {1.5f, 1.5f, 1.5f}, {1.5f, 3.0f, 4.5f}, {1.5f, 3.0f, 4.5f}, {}, true},
        {"length 2 in steps of 1.5: clamped, then ended a frame later", 2.0f, 0, 0.0f, {1.5f, 1.5f, 1.5f}, {1.5f, 2.0f, 2.0f},
         {1.5f, 2.0f, 2.0f}, {"end"}, false},
        {"a loop of 1 at 0.8 plus 0.7 wraps to 0.5", 1.0f, FLAG_LOOP, 0.8f, {0.7f}, {0.5f}, {0.5f}, {"restart"}, true},
        {"a loop wraps more than once in one step", 1.0f, FLAG_LOOP, 0.0f, {2.25f}, {0.25f}, {0.25f}, {"restart"}, true},
        {"a negative length holds the clock there and ends a frame later", -1.0f, 0, 0.0f, {1.0f, 1.0f}, {-1.0f, -1.0f},
         {0.0f, 0.0f}, {"end"}, false},
        {"a looping node with a negative length neither wraps nor ends", -1.0f, FLAG_LOOP, 0.0f, {1.0f, 1.0f}, {1.0f, 2.0f},
         {1.0f, 2.0f}, {}, true},
        {"a negative step takes the engine's", 0.0f, 0, 0.0f, {-1.0f}, {0.25f}, {0.25f}, {}, true},
        {"free running at its length keeps playing", 2.0f, 0, 2.0f, {1.0f, 1.0f}, {2.0f, 2.0f}, {0.0f, 0.0f}, {}, true, true},
    };
    entry::game_delta.set(0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_trace.clear();
        image_data_stand_in(entry::sequence_free_running); entry::sequence_free_running.set(c.free_running ? 1 : 0);
        const u32 n = node(), a = actor(n);
        give(n, {a}, false);
        set(n, cutscene::value_c, c.duration);
        set(n, cutscene::flags, c.flags);
        start(n);
        EXPECT_TRUE(waiting(hctx::to_activate, n)) << "the start waits for the scope's update";
        set(n, cutscene::elapsed, c.elapsed_before);
        for (u32 i = 0; i < c.steps.size(); ++i) {
            update(n, c.steps[i]);
            EXPECT_FLOAT_EQ(get(n, cutscene::elapsed), c.elapsed[i]) << "step " << i;
            EXPECT_FLOAT_EQ(rdf(a + ACTOR_TIME), c.actor_time[i]) << "step " << i;
        }
        EXPECT_EQ(g_trace, c.trace);
        EXPECT_EQ(get(n, cutscene::playing) != 0, c.playing);
        EXPECT_EQ(waiting(hctx::to_activate, n), c.playing) << "an ended node's stop withdraws its waiting start";
        teardown(n);
    }
    image_data_stand_in(entry::sequence_free_running); entry::sequence_free_running.set(0);
}

// Events start with the node and fire once their time has come; an ended node no longer
// advances them, and stopping it stops them (the base stop does nothing, so they stay active).
TEST_F(Playback, EventsStartAndFireWithTheClock) {
    const u32 n = node();
    const u32 early = event(n, 0.5f), late = event(n, 3.0f);
    give(n, {early, 0u, late}, true);
    set(n, cutscene::value_c, 2.0f);
    start(n);
    EXPECT_EQ(get(early, cut_event::fired), 0u);
    EXPECT_FLOAT_EQ(get(late, cut_event::fire_time), 3.0f) << "started: due at its time";
    update(n, 0.25f);
    EXPECT_EQ(get(early, cut_event::fired), 0u);
    update(n, 0.25f);
    EXPECT_EQ(get(early, cut_event::fired), 1u) << "due at 0.5";
    update(n, 2.0f);
    update(n, 1.0f);
    EXPECT_EQ(get(late, cut_event::fired), 0u) << "the node ended at 2, before the late event";
    EXPECT_EQ(g_trace, (std::vector<std::string>{"end"}));
    teardown(n);
}

// Start and stop: the length taken from the actors' last tracks, the seek to the start offset,
// the music key switched to and played out, a start of a playing node stopping it first, and a
// second stop doing nothing.
TEST_F(Playback, StartAndStop) {
    const u32 n = node(), a = actor(n, 3.0f), b = actor(n, 5.0f);
    give(n, {a, 0u, b}, false);
    set(n, cutscene::flags, FLAG_LENGTH_FROM_ACTORS);
    set(n, cutscene::value_b, 1.0f);  // start offset
    set(n, cutscene::word_c, 77u);    // music key
    start(n);
    EXPECT_FLOAT_EQ(get(n, cutscene::value_c), 5.0f) << "the latest track end";
    EXPECT_FLOAT_EQ(get(n, cutscene::elapsed), 1.0f) << "sought to the start offset";
    EXPECT_FLOAT_EQ(rdf(a + ACTOR_TIME), 1.0f);
    EXPECT_EQ(get(n, cutscene::started_once), 1u);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"switch 77 fade 0.500000"}));
    g_trace.clear();
    start(n);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"play 77 fade 2.000000", "switch 77 fade 0.500000"})) << "stopped, then started";
    // Once running in its scope, a stop waits for the scope's next update.
    gcall<entry::handler_tree_walk_all>(ctx);
    g_trace.clear();
    stop(n);
    EXPECT_EQ(get(n, cutscene::playing), 0u);
    EXPECT_TRUE(waiting(hctx::to_deactivate, n));
    stop(n);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"play 77 fade 2.000000"})) << "the second stop does nothing";
    teardown(n);

    // Keys 0 and the none key switch nothing.
    for (const u32 key : {0u, MUSIC_NONE}) {
        g_trace.clear();
        const u32 m = node();
        set(m, cutscene::word_c, key);
        start(m);
        stop(m);
        EXPECT_TRUE(g_trace.empty()) << key;
        teardown(m);
    }
}

// A node that plays a stream: the game's sounds are paused from its start to its stop unless it
// leaves them alone; a stream that cannot be opened (no free stream) leaves the node playing
// without one, so no volume is worked out for it.
TEST_F(Playback, StreamPausesTheGameSoundsUntilTheStop) {
    struct Case {
        const char* what;
        u32 flags, music_reset;
        i32 held_while_playing;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"the game's sounds paused", 0, 0, 1, {}},
        {"the music stopped as well", 0, 1, 1, {"music stop all"}},
        {"left alone", FLAG_LEAVE_SOUND, 1, 0, {}},
    };
    g.uses_stream = 1;
    g.voices = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_trace.clear();
        g.music_reset = c.music_reset;
        entry::music_pause_count.set(0);
        entry::music_decks_paused.set(1);  // the music is merely held, so the release only resumes it
        const u32 n = node();
        set(n, cutscene::flags, c.flags);
        start(n);
        EXPECT_EQ(entry::music_pause_count.get(), c.held_while_playing);
        EXPECT_EQ(entry::game_music_stream_playing.get(), 1u);
        EXPECT_EQ(rd32(n + 56), 0xFFFFFFFFu) << "no stream";
        update(n, 0.5f);
        EXPECT_FLOAT_EQ(get(n, cutscene::elapsed), 0.5f);
        stop(n);
        EXPECT_EQ(entry::music_pause_count.get(), 0);
        EXPECT_EQ(entry::game_music_stream_playing.get(), 0u);
        EXPECT_EQ(g_trace, c.trace) << "no gain asked without a stream";
        teardown(n);
    }
}
// The stream's volume: the node's own, times its class's gain, times the level of the stream
// group; with neither stream group among the mixer's groups, the mixer's master level stands for
// it. Handed on only when it changed, unless forced.
TEST_F(Playback, StreamVolumeTakesTheClassGainAndTheGroupLevel) {
    constexpr float MASTER = 0.5f, VOLUME = 0.75f;
    call_at(entry::sound_mixer_statics, {1u, 0xFFFFu});
    entry::mix_master_start.set(MASTER);
    gcall<entry::sound_mixer_create>(ctx);
    const u32 n = node();
    set(n, cutscene::flags, 0u);
    wr32(n + 56, 0);  // the stream id its start opened
    wrf(n + 60, VOLUME);
    gcall<entry::sequence_node_apply_volume>(ctx, n, 0u);
    EXPECT_FLOAT_EQ(rdf(n + 216), VOLUME * CLASS_GAIN * MASTER);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"gain"}));
    wrf(n + 216, 0.0f);
    wr32(n + 56, 0xFFFFFFFFu);
    gcall<entry::sequence_node_apply_volume>(ctx, n, 1u);
    EXPECT_EQ(rdf(n + 216), 0.0f) << "no stream, no volume";
    EXPECT_EQ(g_trace, (std::vector<std::string>{"gain"}));
    gcall<entry::sound_mixer_destroy>(ctx);
    teardown(n);
}

// A stream held back until its length is known goes on once the device knows that length, and
// only while the current music deck does not fade (in, out or towards a pause); until then the
// node's clock stands still.
TEST_F(Playback, WaitingStreamGoesOnOnlyWhileTheMusicDoesNotFade) {
    struct Case {
        const char* what;
        i32 deck_stream, deck_state;
        i32 frames;  // the device stream's length in frames
        u8 still_waiting;
    };
    const Case cases[] = {
        {"no music", -1, mdeck::IDLE, 8, 0},
        {"music playing", 1, mdeck::PLAYING, 8, 0},
        {"music fading in", 1, mdeck::FADING_IN, 8, 1},
        {"music fading out", 1, mdeck::FADING_OUT, 8, 1},
        {"music fading towards a pause", 1, mdeck::FADING_TO_PAUSE, 8, 1},
        {"music paused", 1, mdeck::PAUSED, 8, 0},
        {"length not known yet", -1, mdeck::IDLE, 0, 1},
    };
    // The device's stream behind stream 0, on its channel; the image's length of a frame.
    put_float(entry::snd_stream_frame_seconds.addr, 0.5f);
    const u32 device = snd::slot_at(0);
    set(device, snd::slot::channel, 16);
    set(device, snd::slot::active, u8{1});
    gcall<entry::music_decks_create>(ctx);
    const u32 deck = entry::music_decks.get() + mdeck::size * (u32)entry::music_current_deck.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(device, snd::slot::total_frames, c.frames);
        set(deck, mdeck::stream, c.deck_stream);
        set(deck, mdeck::state, c.deck_state);
        const u32 n = node();
        set(n, cutscene::flags, 0u);
        wr32(n + 56, 0);  // the stream its start opened and holds back
        wr8(n + 180, 1);
        wr8(n + 165, 1);  // a frame step ran since the start
        update(n, 0.5f);
        EXPECT_EQ(rd8(n + 180), c.still_waiting);
        EXPECT_EQ(get(n, cutscene::elapsed), 0.0f) << "the clock stands still on a frame the stream waited";
        wr32(n + 56, 0xFFFFFFFFu);
        teardown(n);
    }
    set(deck, mdeck::stream, -1);
    gcall<entry::music_decks_destroy>(ctx);
}

// The end event: fired into the timed event dispatch (sent by nobody in particular) only when the
// node has one, the game flow lets game events fire and the node does not hold them back.
TEST_F(Playback, EndEventFiresOnlyWhenAllowed) {
    constexpr u16 END = 400;
    // One delayed record for the end event, so that firing it queues it in the real dispatch.
    entry::event_range0_start.set(END);
    entry::event_range0_end.set(END);
    entry::event_range1_start.set(0xFFF0);
    entry::event_range1_end.set(0xFFF0);
    entry::event_chance_always.set(1.0f);
    const u32 d = entry::timed_event_dispatch, lists = SRC + 0x40, counts = SRC + 0x48, record = SRC + 0x60;
    set(d, evtable::id_count, u16{1});
    set(d, evtable::lists, lists);
    set(d, evtable::counts, counts);
    wr32(lists, record);
    wr8(counts, 1);
    guest_fill(record, 0, evrecord::size);
    set(record, evrecord::delay, 1.0f);
    set(record, evrecord::chance, 1.0f);
    struct Case {
        const char* what;
        u16 end_event;
        u32 allowed;
        u8 suppressed;
        bool fires;
    };
    const Case cases[] = {
        {"fires", END, 1, 0, true},
        {"no end event", 0xFFFF, 1, 0, false},
        {"game events not allowed", END, 0, 0, false},
        {"held back by the node", END, 1, 1, false},
    };
    const u32 n = node();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(d, evdispatch::queued, 0u);
        set(n, cutscene::end_event, c.end_event);
        wr8(n + 182, c.suppressed);
        image_data_stand_in(entry::session_word); entry::session_word.set(c.allowed);
        gcall<entry::sequence_node_fire_end_event>(ctx, n);
        ASSERT_EQ(get(d, evdispatch::queued), c.fires ? 1u : 0u);
        if (c.fires) {
            EXPECT_EQ(get(d + evdispatch::slots, evslot::id), END);
            EXPECT_EQ(get(d + evdispatch::slots, evslot::source), 999u);
        }
    }
    set(d, evdispatch::queued, 0u);
    teardown(n);
}
// Every actor runs the start and the frame step of its own kind, through its class table: a
// camera among path actors offers itself as the node's camera when the node starts and, with the
// view taken over, hands its pose to the current view each frame; the path actor's clock moves.
TEST_F(Playback, EachActorRunsItsOwnKindsStartAndFrameStep) {
    camera_test::image_values_put();
    camera_test::views_put(1);
    // A real run: actor_track_value_at_time logs once and goes on with 0 here: every track value reads 0.0.
    stand_in_placeholder("actor_track_value_at_time", [](CpuContext& c, u32) { c.setf(0, 0.0f); });
    const u32 view = render_ctx_record(0);

    const u32 n = node(), path = actor(n), cam = actor(n, 0.0f, 0u, 3.0f);
    give(n, {path, cam}, false);
    start(n);
    EXPECT_EQ(get(n, cutscene::active_camera), cam) << "the camera's own start offers it";
    EXPECT_EQ(entry::draw_override.get(), 1u);
    update(n, 0.25f);
    EXPECT_FLOAT_EQ(rdf(path + ACTOR_TIME), 0.25f);
    EXPECT_FLOAT_EQ(rdf(cam + ACTOR_TIME), 0.25f);
    EXPECT_EQ(get(view, rctx::pos_z), 3.0f) << "the camera's frame step hands its pose to the view";
    stop(n);
    EXPECT_EQ(entry::draw_override.get(), 0u);
    teardown(n);
}

}  // namespace
}  // namespace sequence_objects_sequence_playback_unit_test

// The model and prop actors made by the real actor factory in a loader-shaped node on the game
// heap: the model actor's start and stop (no model, a named model whose instance is made and
// dropped), the name slots given back, the lock through the game flow's entry and through the
// start, attachments by index and key, and the draw once per active view when the node places the
// model by the viewer; the prop's start and draw into its component. The attachments are of a
// kind not built yet: a test table whose draw and switch are doubles at test addresses (its stop
// is the base's). The tracks' value at a time and the current-animation services are not built
// and stand in at their placeholders. The animation controls play on the started actor's real
// instance; the animation link classes' destructors and a track's additive question are not built
// and are doubles at test addresses in their image tables.
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/spline_path.h"
#include "game/render/render_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"
#include "tests/platform/memory_file.h"
#include "tests/resources/idle_loader.h"

namespace sequence_objects_model_actor_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, SRC = 0x09101000u, NAME = 0x09103000u, AT_TABLE = 0x09104000u;
constexpr u32 AT_DRAW = test_entry(1), AT_CHANGED = test_entry(2), LINK_DELETE = test_entry(3), TRACK_ADDITIVE = test_entry(4), TRACK_FINISHED = test_entry(5);
int g_draws = 0;
float g_track_value = 0.0f;  // what every actor track answers for its value
std::vector<u32> g_switched;

class ModelActors : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::model_anim_suspend_flag);
        use_real_heap();
        g_draws = 0;
        g_switched.clear();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::playing, u8{1});
        entry::scene_actor_start_coordinate.set(0.0f);
        entry::model_actor_colour_default.set(1.0f);
        for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                         &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                         &entry::spline_ease_scale})
            v->set(1.0f);
        image_table_put(entry::spline_path_vtable, {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points,
                                                    entry::spline_path_pos_at_time});
        // The animation layer's destructors and advance as the image's layer table holds them.
        image_table_put(entry::anim_layer_vtable, {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
        image_table_put(entry::anim_layer_vtable + 0x20, {guest_entry_address(entry::anim_layer_advance)});
        g_track_value = 0.0f;
        // A real run: actor_track_value_at_time and scene_actor_create_hook log once and go on with 0 here:
        // every track value reads 0.0, and the built factory makes the actor.
        stand_in_placeholder("actor_track_value_at_time", [](CpuContext& c, u32) { c.setf(0, g_track_value); });
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
        // An attachment class not built yet: its draw counts, its switch notes the state.
        guest_fill(AT_TABLE, 0, 0x40);
        wr32(AT_TABLE + 0x0C, guest_entry_address(entry::attachment_stop));  // the base's stop
        wr32(AT_TABLE + 0x14, AT_DRAW);
        wr32(AT_TABLE + 0x30, AT_CHANGED);
        register_double(AT_DRAW, [](CpuContext&, u32) { ++g_draws; });
        register_double(AT_CHANGED, [](CpuContext& c, u32) { g_switched.push_back(c.a1()); });
        entry::view_count.set(2);
        for (u32 i = 0; i < 2; ++i) set(render_ctx_record(i), rctx::draw_world, u8{1});
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
    }
    u32 actor(u32 kind) { return gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE); }
    u32 track() {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, p);
        guest_fill(SRC, 0, 12);
        gcall<entry::spline_path_set_points>(ctx, p, 1u, SRC);
        wrf(get(p, spline_path::times), 0.0f);
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4u);
        wr32(array, p);
        return array;
    }
    void give_track(u32 a) {
        set(a, cut_actor::track_capacity, 1u);
        set(a, cut_actor::tracks, track());
    }
    // The node's model-name table with one entry.
    void model_names(const char* name) {
        const u32 table = cutscene::pool(NODE, 0);
        const u32 entries = gcall<entry::cxx_operator_new>(ctx, heap_string::record_size);
        guest_fill(entries, 0, heap_string::record_size);
        put_string(NAME, name);
        heap_string_set(ctx, entries, NAME);
        set(table, string_pool::entries, entries);
        set(table, string_pool::count, 1u);
        set(table, string_pool::capacity, 1u);
    }
    void animation_tables() {
        // The link classes' destructors are not built: a double at a test address in each link
        // table takes the link's delete.
        register_double(LINK_DELETE, [](CpuContext&, u32) {});
        for (const u32 table : {u32{entry::anim_link_vtable}, u32{entry::anim_link_a_vtable}, u32{entry::anim_link_b_vtable},
                                u32{entry::anim_link_c_vtable}, u32{entry::anim_link_d_vtable}})
            image_table_put(table, {0u, LINK_DELETE});
        // A track's additive question is not built either: no track here is additive.
        register_double(TRACK_ADDITIVE, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::anim_track_vtable + 0x24, {TRACK_ADDITIVE});
    }
    // For an advance over playing tracks: the track's own advance, and its finished question,
    // which is not built (no track here finishes).
    void track_advance_tables() {
        register_double(TRACK_FINISHED, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::anim_track_vtable + 0x20, {guest_entry_address(entry::anim_track_advance), TRACK_ADDITIVE, TRACK_FINISHED});
    }
    // The node's animation-name table (pool 2), one entry per text.
    void anim_names(std::initializer_list<const char*> names) {
        const u32 table = cutscene::pool(NODE, 2);
        const u32 n = (u32)names.size();
        const u32 entries = gcall<entry::cxx_operator_new_array>(ctx, heap_string::record_size * n);
        guest_fill(entries, 0, heap_string::record_size * n);
        u32 i = 0, text = NAME + 0x100;
        for (const char* name : names) {
            put_string(text, name);
            heap_string_set(ctx, entries + heap_string::record_size * i++, text);
            text += 0x40;
        }
        set(table, string_pool::entries, entries);
        set(table, string_pool::count, n);
        set(table, string_pool::capacity, n);
    }
    // `n` attachments of the test class with keys 10, 11, ...
    void attachments(u32 a, u32 n) {
        const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
        for (u32 i = 0; i < n; ++i) {
            const u32 at = gcall<entry::cxx_operator_new>(ctx, attach::size);
            gcall<entry::attachment_base_ctor>(ctx, at, a);
            set(at, attach::vtable, AT_TABLE);
            set(at, attach::key, 10 + i);
            wr32(list + 4 * i, at);
        }
        set(a, mactor::attachment_count, n);
        set(a, mactor::attachments, list);
    }
};

TEST_F(ModelActors, StartWithoutAModelOnlyResetsAndTheLockFollowsTheRecord) {
    const u32 a = actor(2);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, mactor::model_index), -1);
    EXPECT_EQ(get(a, mactor::actor_flags), 1u);
    struct Case {
        u32 flags, after;
    };
    for (const Case c : {Case{0x8, 0x0}, Case{0x2, 0xA}, Case{0xB, 0xB}}) {
        set(a, mactor::actor_flags, c.flags);
        gcall<entry::model_actor_start>(ctx, a);
        EXPECT_EQ(get(a, mactor::actor_flags), c.after) << c.flags;
        EXPECT_EQ(get(a, mactor::instance), 0u) << "no model: no instance";
    }
    // The game flow's lock switch, and other kinds left alone.
    gcall<entry::node_flag_set>(ctx, a, 0u);
    EXPECT_EQ(get(a, mactor::actor_flags), 0x3u);
    gcall<entry::node_flag_set>(ctx, a, 1u);
    EXPECT_EQ(get(a, mactor::actor_flags), 0xBu);
    const u32 path = actor(1);
    set(path, mactor::actor_flags, 0u);
    gcall<entry::node_flag_set>(ctx, path, 1u);
    EXPECT_EQ(get(path, mactor::actor_flags), 0u) << "a path actor has no lock";
    gcall_virtual(ctx, a, 0x04_vb);
    gcall_virtual(ctx, path, 0x04_vb);
}

TEST_F(ModelActors, AttachmentsByIndexAndKey) {
    const u32 a = actor(2);
    EXPECT_EQ(gcall<entry::model_actor_attachment_at>(ctx, a, 0u), 0u) << "an empty table has no entry 0";
    gcall<entry::model_actor_set_attachment_active>(ctx, a, 10u, 1u);
    attachments(a, 2);
    const u32 list = get(a, mactor::attachments);
    struct Case {
        i32 index;
        u32 want;
    };
    for (const Case c : {Case{0, rd32(list)}, Case{1, rd32(list + 4)}, Case{2, 0}, Case{-1, 0}})
        EXPECT_EQ(gcall<entry::model_actor_attachment_at>(ctx, a, (u32)c.index), c.want) << c.index;
    gcall<entry::model_actor_set_attachment_active>(ctx, a, 11u, 1u);
    gcall<entry::model_actor_set_attachment_active>(ctx, a, 12u, 1u);
    EXPECT_EQ(get(rd32(list), attach::active), 0u);
    EXPECT_EQ(get(rd32(list + 4), attach::active), 1u);
    EXPECT_EQ(g_switched, std::vector<u32>{1u});
    // A locked owner refuses the switch-on of an attachment that obeys the lock.
    set(rd32(list), attach::flags, attach::FLAG_OBEY_LOCK);
    gcall<entry::node_flag_set>(ctx, a, 1u);
    gcall<entry::model_actor_set_attachment_active>(ctx, a, 10u, 1u);
    EXPECT_EQ(get(rd32(list), attach::active), 0u);
    EXPECT_EQ(g_switched, std::vector<u32>{1u});
}

// A model or animation that no registry holds and whose path entry is empty is looked for under
// the two paths the image's formats make, in order: the model's, then the sequence's (test
// stand-ins for the image's four texts, each its own form, so that a format taken for another
// shows). The files are served by the game's file layer (the device makes the path upper case,
// with forward slashes), whose open calls show the paths.
TEST_F(ModelActors, AMissingModelOrAnimationIsLookedForUnderTheModelThenTheSequence) {
    const std::pair<const GuestVar<u32>*, const char*> formats[] = {{&entry::model_actor_anim_format, "%s\\a_%s"},
                                                                     {&entry::model_actor_seq_anim_format, "%s\\sa_%s"},
                                                                     {&entry::model_actor_model_format, "%s\\m_%s"},
                                                                     {&entry::model_actor_seq_model_format, "%s\\sm_%s"}};
    u32 text = NAME + 0xA00;
    for (const auto& [row, form] : formats) {
        put_string(text, form);
        row->set(text);
        text += 0x20;
    }
    static std::vector<std::string> opened;
    opened.clear();
    memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    hle_register_name("sceIoOpen", [](CpuContext& c) {
        opened.push_back(memory_file::guest_text(c.a0()));
        memory_file::io_open(c);
    });
    // The file device flips a debug light on its reads.
    install_more_stubs("ModelActors", {"sceKernelSetGPO"});
    hle_register_name("sceKernelSetGPO", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();
    // An idle loader over the image's stream tables; the file stream's handle accessor sits at a
    // test address (its slot's word is not known here).
    loader_test::idle_loader_put([&](u32 at, GuestFn fn) { register_double(at, fn); }, test_entry(6));
    const u32 a = actor(2);
    model_names("crate");
    anim_names({"walk"});
    set(a, mactor::model_index, 0);
    set(a, mactor::anim_index, -1);
    put_string(NAME + 0x800, "intro");
    heap_string_set(ctx, NODE + cutscene::name, NAME + 0x800);
    const u32 path = gcall<entry::cxx_operator_new>(ctx, heap_string::record_size);
    guest_fill(path, 0, heap_string::record_size);
    const std::string at = memory_file::PREFIX;
    // Each path names a file that is not a resource file: its load answers 0, so the next path is
    // tried (a missing file would have the disc retried until the run stops).
    const std::vector<u8> not_resource = {'N', 'o', 't', 'B', 'r', 'a', 's', 's', 0, 0, 0, 0};
    const std::vector<std::string> paths = {"CRATE/A_WALK", "INTRO/SA_WALK", "CRATE/M_CRATE", "INTRO/SM_CRATE"};
    for (const std::string& p : paths) memory_file::g_files[at + p] = not_resource;
    const u32 walk = get(cutscene::pool(NODE, 2), string_pool::entries);
    EXPECT_EQ(gcall<entry::model_actor_load_anim>(ctx, a, walk, path), 0u);
    gcall<entry::model_actor_preload>(ctx, a);
    std::vector<std::string> want;
    for (const std::string& p : paths) want.push_back(at + p);
    EXPECT_EQ(opened, want);
    EXPECT_EQ(get(path, heap_string::length), 0u) << "no path found, none kept";
}

// Until the image gives its path formats, looking for a missing animation stops naming the
// format, rather than looking for the disc's file under a path of ours.
TEST_F(ModelActors, AMissingAnimationLookedForWithoutTheImagesFormatStopsNamingIt) {
    const u32 a = actor(2);
    model_names("crate");
    anim_names({"walk"});
    set(a, mactor::model_index, 0);
    set(a, mactor::anim_index, -1);
    const u32 path = gcall<entry::cxx_operator_new>(ctx, heap_string::record_size);
    guest_fill(path, 0, heap_string::record_size);
    const u32 walk = get(cutscene::pool(NODE, 2), string_pool::entries);
    const std::string m = fatal_message_of([&] { gcall<entry::model_actor_load_anim>(ctx, a, walk, path); });
    EXPECT_NE(m.find("constant: model_actor_anim_format is read, but its value in the game image is not known yet"), std::string::npos)
        << m;
}

TEST_F(ModelActors, NamedModelIsMadeAtStartDrawnPerViewAndDroppedAtStop) {
    const u32 a = actor(2);
    model_names("crate");
    give_track(a);
    set(a, mactor::model_index, 0);
    attachments(a, 1);
    gcall<entry::model_actor_start>(ctx, a);
    ASSERT_NE(get(a, mactor::instance), 0u);
    EXPECT_EQ(get(get(a, mactor::instance), minst::advance_first), 1u);
    struct Case {
        const char* what;
        u32 node_flags;
        u8 view1_active;
        int draws;
    };
    const Case cases[] = {{"placed in the world", 0, 1, 1},
                          {"by the viewer, two active views", 0x4000, 1, 2},
                          {"by the viewer, one active view", 0x4000, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_draws = 0;
        set(NODE, cutscene::flags, c.node_flags);
        set(render_ctx_record(1), rctx::draw_world, c.view1_active);
        set(NODE, cutscene::elapsed, get(NODE, cutscene::elapsed) + 0.5f);
        gcall<entry::model_actor_draw>(ctx, a);
        EXPECT_EQ(g_draws, c.draws);
        EXPECT_EQ(get(a, mactor::anim_clock), get(NODE, cutscene::elapsed)) << "the instance follows the node's clock";
        EXPECT_EQ(entry::render_view_loop.get(), 0u);
    }
    // The suspend byte holds the draw and the clock.
    image_data_stand_in(entry::model_anim_suspend_flag); entry::model_anim_suspend_flag.set(1);
    g_draws = 0;
    set(NODE, cutscene::elapsed, 9.0f);
    gcall<entry::model_actor_draw>(ctx, a);
    EXPECT_EQ(g_draws, 0);
    EXPECT_NE(get(a, mactor::anim_clock), 9.0f);
    image_data_stand_in(entry::model_anim_suspend_flag); entry::model_anim_suspend_flag.set(0);
    gcall<entry::model_actor_stop>(ctx, a);
    EXPECT_EQ(get(a, mactor::instance), 0u);
    g_draws = 0;
    gcall<entry::model_actor_draw>(ctx, a);
    EXPECT_EQ(g_draws, 0) << "no instance after the stop";
}

// The animation controls on a started actor's real instance: the plays file tracks under the
// counter's keys on the instance (the model has no clips, so no clip binds), the time given on the
// node's clock lands on the instance's clock, and the clock control selects and scales.
TEST_F(ModelActors, AnimationControlsPlayStopAndSetTheClockOnTheInstance) {
    const u32 a = actor(2);
    model_names("crate");
    anim_names({"walk", ""});
    give_track(a);
    set(a, mactor::model_index, 0);
    // Without an instance: no handle, no clip walk, no clock change.
    EXPECT_EQ(gcall<entry::model_actor_play_anim_handle>(ctx, a, 0, 0u, 0u, 5.0f, 0.0f, 0.0f), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::model_actor_play_anim_handle_ext>(ctx, a, 0, 0u, 0u, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::model_actor_visit_clips>(ctx, a), 0u);
    gcall<entry::model_actor_start>(ctx, a);
    const u32 inst = get(a, mactor::instance);
    ASSERT_NE(inst, 0u);
    const u32 handle = minst::self.at(inst);
    set(a, mactor::anim_clock, 4.0f);
    auto track = [&](u32 key) { return gcall<entry::anim_handle_find_track>(ctx, handle, key); };
    animation_tables();
    entry::anim_play_key_counter.set(100);  // where the run's play counter stands
    const u32 root = get(inst, minst::root_layer);
    ASSERT_NE(root, 0u);
    // Empty name: no play, no key taken.
    EXPECT_EQ(gcall<entry::model_actor_play_anim_handle_ext>(ctx, a, 1, 0u, 0u, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::model_actor_play_anim_handle>(ctx, a, 1, 0u, 0u, 5.0f, 0.0f, 0.0f), 0xFFFFFFFFu);
    gcall<entry::model_actor_play_anim_blend>(ctx, a, 1, 0u, 5.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(entry::anim_play_key_counter.get(), 100u);
    // The second handle form: a range play (a..b, link time c) whose key comes back, the loop
    // byte asking for option 0x8 (track flag 0x2), its time moved onto the instance's clock.
    const u32 key = gcall<entry::model_actor_play_anim_handle_ext>(ctx, a, 0, 0u, 1u, 5.0f, 0.25f, 0.75f, 0.5f, 9.0f);
    EXPECT_EQ(key, 100u);
    const u32 ranged = track(key);
    ASSERT_NE(ranged, 0u);
    EXPECT_EQ(get(ranged, aitem::flags), 0x3u);
    EXPECT_EQ(get(ranged, atrack::start_time), 1.0f) << "5 on the node's clock is 1 past the instance's clock at 4";
    EXPECT_EQ(get(ranged, atrack::end_phase), 0.75f);
    // The blend play: the range play on the set's own key, then the time on that track.
    gcall<entry::model_actor_play_anim_blend>(ctx, a, 0, 0u, 7.0f, 0.25f, 0.75f, 0.5f);
    EXPECT_EQ(get(inst, minst::word8), 101u) << "the set's key names the blend play's track";
    const u32 blended = track(0);
    ASSERT_NE(blended, 0u);
    EXPECT_EQ(get(blended, aitem::flags), 0x10009u);
    EXPECT_EQ(get(blended, atrack::start_time), 3.0f);
    EXPECT_EQ(get(ranged, atrack::start_time), 1.0f) << "the other track's time is left alone";
    // The first handle form: the model has no clip of that name, so its track goes again.
    EXPECT_EQ(gcall<entry::model_actor_play_anim_handle>(ctx, a, 0, 0u, 1u, 6.0f, 0.5f, 0.25f), 0xFFFFFFFFu);
    EXPECT_EQ(entry::anim_play_key_counter.get(), 103u);
    EXPECT_EQ(get(root, alayer::tail), blended);
    // Stop by key takes that track out of the root layer's list; the other plays on.
    gcall<entry::model_actor_stop_anim>(ctx, a, key);
    EXPECT_EQ(get(root, alayer::head), blended);
    EXPECT_EQ(get(root, alayer::tail), blended);

    // The clock control by mode bits: 1 selects the value (a new one restarts the time), 2 the rate.
    struct Clock {
        u32 value, mode;
        float scale;
        u32 word;
        float time, rate;
    };
    const u32 clock = inst + minst::clock;
    set(clock, mclock::word8, 0u);
    set(clock, mclock::rate, 1.0f);
    const Clock steps[] = {{3, 0x1, 0.5f, 3, 0.0f, 1.0f},  {3, 0x1, 0.5f, 3, 2.5f, 1.0f}, {4, 0x2, 0.5f, 3, 2.5f, 0.5f},
                           {5, 0x3, 2.0f, 5, 0.0f, 2.0f},  {6, 0x0, 4.0f, 5, 2.5f, 2.0f}, {7, 0x4, 4.0f, 5, 2.5f, 2.0f}};
    for (const Clock& c : steps) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " mode " << c.mode);
        set(clock, mclock::time, 2.5f);
        gcall<entry::model_actor_set_instance_clock>(ctx, a, c.value, c.mode, c.scale);
        EXPECT_EQ(get(clock, mclock::word8), c.word);
        EXPECT_EQ(get(clock, mclock::time), c.time);
        EXPECT_EQ(get(clock, mclock::rate), c.rate);
    }
}

// The advance hands the track's value to the set's own track only when the value is above 0 and
// that track plays a clip; the instance follows the node's clock either way.
// The anchor and the instance's float: without an instance the anchor is the actor's position and
// the float's default is the image's constant, whose value is not known (the read stops there);
// with one, the float set is the float read back.
TEST_F(ModelActors, AnchorAndInstanceFloat) {
    const u32 a = actor(2);
    const u32 out = 0x09108000u;
    for (u32 i = 0; i < 3; ++i) put_float(a + sactor::position + 4 * i, 1.5f + (float)i);
    guest_fill(out, 0, 12);
    gcall<entry::model_actor_anchor_position>(ctx, a, out);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(out + 4 * i), 1.5f + (float)i) << i;
    EXPECT_EQ(fatal_message_of([&] { gcall_f<entry::model_actor_get_instance_float>(ctx, a); }),
              "constant: model_actor_instance_float_default is read, but its value in the game image is not known yet");
    gcall<entry::model_actor_set_instance_float>(ctx, a, 0.25f);  // no instance: nothing to set
    model_names("crate");
    give_track(a);
    set(a, mactor::model_index, 0);
    gcall<entry::model_actor_start>(ctx, a);
    ASSERT_NE(get(a, mactor::instance), 0u);
    gcall<entry::model_actor_set_instance_float>(ctx, a, 0.25f);
    EXPECT_EQ(get(get(a, mactor::instance), minst::opacity), 0.25f);
    EXPECT_EQ(gcall_f<entry::model_actor_get_instance_float>(ctx, a), 0.25f);
    gcall<entry::model_actor_stop>(ctx, a);
}

TEST_F(ModelActors, AdvanceGivesAPositiveTrackValueToThePlayingAnimation) {
    static std::vector<std::string> values;
    values.clear();
    // A real run: anim_current_track_set_value logs once that it is not built and goes on with 0 here.
    stand_in_placeholder("anim_current_track_set_value", [](CpuContext& c, u32) {
        values.push_back(std::to_string(c.a1()) + " " + std::to_string(c.getf(12)));
    });
    animation_tables();
    track_advance_tables();
    entry::anim_play_key_counter.set(100);
    const u32 a = actor(2);
    model_names("crate");
    anim_names({"walk"});
    give_track(a);
    set(a, mactor::model_index, 0);
    gcall<entry::model_actor_start>(ctx, a);
    const u32 inst = get(a, mactor::instance);
    ASSERT_NE(inst, 0u);
    struct Case {
        const char* what;
        bool play_first;
        float value;
        bool handed;
    };
    const Case cases[] = {{"nothing playing", false, 0.5f, false},
                          {"a clip playing, value 0.5", true, 0.5f, true},
                          {"a clip playing, value 0", false, 0.0f, false},
                          {"a clip playing, value below 0", false, -1.0f, false}};
    float now = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values.clear();
        if (c.play_first) gcall<entry::model_actor_play_anim_blend>(ctx, a, 0, 0u, now, 0.0f, 1.0f, 0.0f);
        g_track_value = c.value;
        now += 0.5f;
        set(NODE, cutscene::elapsed, now);
        gcall<entry::model_actor_advance_anim>(ctx, a);
        EXPECT_EQ(values, c.handed ? std::vector<std::string>{"0 " + std::to_string(c.value)} : std::vector<std::string>{});
        EXPECT_EQ(get(a, mactor::anim_clock), now);
    }
    EXPECT_EQ(rd32(entry::anim_play_key_counter.addr), 101u);
}

TEST_F(ModelActors, ReleasingNamesGivesBackOnlySlotsInsideTheTables) {
    struct Case {
        i32 index;
        bool released;
    };
    for (const Case c : {Case{0, true}, Case{5, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.index);
        const u32 a = actor(2);
        model_names("crate");
        const u32 table = cutscene::pool(NODE, 0), e = get(table, string_pool::entries);
        set(a, mactor::model_index, c.index);
        gcall<entry::model_actor_release_names>(ctx, a);
        EXPECT_EQ(get(a, mactor::model_index), -1);
        EXPECT_EQ(get(a, mactor::anim_index), -1);
        EXPECT_EQ(get(e, heap_string::data) == 0, c.released);
        EXPECT_EQ(get(table, string_pool::count), c.released ? 0u : 1u);
        gcall_virtual(ctx, a, 0x04_vb);
    }
}

TEST_F(ModelActors, PropHandsItsComponentTheKeyAndThePose) {
    const u32 p = actor(3);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(get(p, propactor::prop_flags), 1u);
    const u32 comp = p + propactor::component;
    set(p, propactor::model_key, 0u);
    gcall<entry::prop_actor_start>(ctx, p);
    EXPECT_NE(get(comp, mcomp::flags) & 0x2u, 0u) << "prop flag bit 0 hides";
    set(p, propactor::prop_flags, 0u);
    gcall<entry::prop_actor_start>(ctx, p);
    EXPECT_EQ(get(comp, mcomp::flags) & 0x2u, 0u);
    for (const u32 layer : {0x10u, 0x0u}) {
        set(NODE, cutscene::flags, layer);
        wrf(p + sactor::position, 3.0f);
        gcall<entry::prop_actor_draw>(ctx, p);
        EXPECT_EQ(get(comp, mcomp::flags) & 0x40u, layer != 0 ? 0x40u : 0u);
        EXPECT_EQ(rdf(comp + mcomp::position), 3.0f);
    }
    // A frozen pose keeps the component's last transform.
    set(p, sactor::pose_frozen, u8{1});
    wrf(p + sactor::position, 7.0f);
    gcall<entry::prop_actor_draw>(ctx, p);
    EXPECT_EQ(rdf(comp + mcomp::position), 3.0f);
    gcall<entry::prop_actor_set_instance_float>(ctx, p, 0.25f);
    EXPECT_EQ(gcall_f<entry::prop_actor_get_instance_float>(ctx, p), 0.25f);
    gcall_virtual(ctx, p, 0x04_vb);
}
}  // namespace
}  // namespace sequence_objects_model_actor_unit_test

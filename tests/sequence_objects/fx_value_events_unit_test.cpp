// The field-of-view, screen fade, beam segment, range, curve, UI object and console variable
// events, made by the real factory and run through their class tables in a playing node with
// actors from the actor factory. Doubles stand only at unbuilt entries: the range setters, the UI
// object lookup and its two operations.
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/players/entries.h"
#include "game/render/render_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/resources/util/table_curves.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/console/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/engine/format_tables.h"

namespace sequence_objects_fx_value_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, ACTORS = 0x09102000u, TEXT = 0x09103000u, UI_OBJECT = 0x09104000u;
constexpr u32 B = cut_event::size;
constexpr Field<u8, 181> node_seeking;
constexpr Field<u8, 182> node_suppressed;
std::vector<std::string> g_calls;

class FxValueEvents : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_calls.clear();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::actors, ACTORS);
        set(NODE, cutscene::playing, u8{1});
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        entry::camera_actor_default_target.set(0u);
        entry::camera_actor_fov_default.set(0.5f);
        entry::curve_event_ramp_end.set(1.0f);
        entry::screen_fade_event_duration_default.set(1.0f);
        entry::camera_fov_event_end_default.set(60.0f);
        entry::scene_actor_start_coordinate.set(0.0f);
        for (const GuestVar<float>* v : {&entry::camera_params_default_rate, &entry::camera_params_default_amplitude,
                                         &entry::camera_params_default_amplitude_z, &entry::camera_params_default_scale,
                                         &entry::camera_params_default_floor, &entry::camera_params_full_weight})
            v->set(1.0f);
        // A real run: scene_actor_create_hook logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
        // The default field of view, the product of the two: 0.5.
        entry::view_default_fov_a.set(0.5f);
        entry::view_default_fov_b.set(1.0f);
    }
    u32 actor(u32 kind) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE);
        const u32 n = get(NODE, cutscene::actor_capacity);
        wr32(ACTORS + 4 * n, a);
        set(NODE, cutscene::actor_capacity, n + 1);
        return a;
    }
    u32 event(u32 type, u32 target, float time = 0.0f) {
        const u32 ev = gcall<entry::subclass_factory27>(ctx, type, NODE);
        set(ev, cut_event::actor, target);
        set(ev, cut_event::time, time);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);  // start
        return ev;
    }
    void tick(u32 ev, float now) {
        set(NODE, cutscene::elapsed, now);
        gcall<entry::sequence_event_tick>(ctx, ev, NODE);
    }
    void stop(u32 ev) { gcall_virtual(ctx, ev, 0x10_vb); }
    void drop(u32 ev) { gcall_virtual(ctx, ev, 0x04_vb); }
    static void record(const std::string& s) { g_calls.push_back(s); }
};

TEST_F(FxValueEvents, FieldOfViewMovesOneCameraOrAll) {
    entry::camera_fov_event_to_units.set(1.0f);
    entry::camera_fov_event_from_units.set(2.0f);
    const u32 cam = actor(0), other = actor(0), path = actor(1);
    set(cam, camactor::fov, 40.0f);
    // A named camera: from its own value to the end over the duration, measured from the mark.
    const u32 ev = event(2, cam, 10.0f);
    wrf(ev + B, 2.0f);
    wrf(ev + B + 4, 60.0f);
    tick(ev, 10.0f);
    EXPECT_EQ(get(cam, camactor::fov), 80.0f);
    tick(ev, 11.0f);
    EXPECT_EQ(get(cam, camactor::fov), 100.0f);
    tick(ev, 12.5f);
    EXPECT_EQ(get(cam, camactor::fov), 120.0f);
    EXPECT_EQ(rd8(ev + B + 12), 1u) << "done";
    set(cam, camactor::fov, 1.0f);
    tick(ev, 13.0f);
    EXPECT_EQ(get(cam, camactor::fov), 1.0f) << "a done event writes no more";
    drop(ev);
    // A name that finds no camera: the move starts at the end value, with no conversion read.
    const u32 on_path = event(2, path);
    wrf(on_path + B, 2.0f);
    wrf(on_path + B + 4, 60.0f);
    guest_constant_mark_unknown(entry::camera_fov_event_to_units);
    tick(on_path, 0.0f);
    EXPECT_EQ(rdf(on_path + B + 8), 60.0f);
    entry::camera_fov_event_to_units.set(1.0f);
    drop(on_path);
    // No name: from the current view's full angle, and every camera of the node follows.
    entry::view_current.set(render_ctx_record(0));  // the frame's view selection
    set(render_ctx_current(), rctx::half_angle_h, 10.0f);
    const u32 all = event(2, 0u);
    heap_string_release(ctx, all + cut_event::actor_name);
    wrf(all + B + 4, 30.0f);  // duration 0: at the end at once
    tick(all, 0.0f);
    EXPECT_EQ(rdf(all + B + 8), 20.0f);
    EXPECT_EQ(get(cam, camactor::fov), 60.0f);
    EXPECT_EQ(get(other, camactor::fov), 60.0f);
    drop(all);
}

TEST_F(FxValueEvents, ScreenFadeColourLengthAndStop) {
    entry::screen_fade_event_colour_scale.set(255.0f);
    entry::screen_fade_event_colour_round.set(0.5f);
    struct Case {
        const char* what;
        u8 seeking, suppressed;
        float now;
        bool fades;
        float length;
    };
    const Case cases[] = {
        {"on time", 0, 0, 0.0f, true, 1.0f},
        {"seeking, 0.4 late", 1, 0, 0.4f, true, 0.6f},
        {"seeking, 1.5 late", 1, 0, 1.5f, true, 0.0f},
        {"seeking and suppressed, nothing left", 1, 1, 1.5f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::fade_mode.set(0);
        entry::fade_duration.set(-1.0f);
        set(NODE, node_seeking, c.seeking);
        set(NODE, node_suppressed, c.suppressed);
        const u32 ev = event(10, 0u);
        wrf(ev + B, 1.0f);
        wrf(ev + B + 4, 0.5f);
        wrf(ev + B + 8, 0.0f);
        wrf(ev + B + 12, 1.0f);
        wr32(ev + B + 16, 2u);  // the fade back, stopped with the node
        tick(ev, c.now);
        EXPECT_EQ(get(ev, cut_event::fired), 1u);
        if (c.fades) {
            EXPECT_EQ(entry::fade_mode.get(), 2u);
            EXPECT_FLOAT_EQ(entry::fade_duration.get(), c.length);
            EXPECT_EQ(entry::fade_colour.get(), 0xFFFF8000u);
        } else {
            EXPECT_EQ(entry::fade_mode.get(), 0u);
        }
        stop(ev);
        EXPECT_EQ(entry::fade_mode.get(), 0u) << "flag 2 ends the fade with the node";
        drop(ev);
    }
}

TEST_F(FxValueEvents, SegmentLivesInTheRegistryUntilTheStop) {
    gcall<entry::fxreg_reset>(ctx);
    gcall<entry::banks_init>(ctx);
    entry::effect_segment_event_a.set(1.0f);
    entry::effect_segment_event_b.set(1.0f);
    entry::effect_segment_event_rate.set(1.0f);
    entry::fxreg_min_length_sq.set(0.01f);
    // One live bank entry with key 77 at index 3.
    const u32 bank = entry::banks_array.get() + 56 * 3;
    wr32(bank + 40, 77u);
    wr8(bank + 52, 1);
    entry::banks_high_water.set(4);
    auto segment = [&](float duration, u32 key) {
        const u32 ev = event(9, 0u, 1.0f);
        wrf(ev + B + 12, 5.0f);  // end point x
        wrf(ev + B + 24, duration);
        wr32(ev + B + 48, key);
        return ev;
    };
    const u32 none = segment(0.0f, 77u);
    tick(none, 1.0f);
    EXPECT_EQ(entry::fxreg_count.get(), 0u) << "no length of time, no segment";
    const u32 unknown = segment(2.0f, 78u);
    tick(unknown, 1.0f);
    EXPECT_EQ((i32)rd32(unknown + B + 52), -1);
    EXPECT_EQ(rd32(unknown + B + 120), 0u);
    stop(unknown);
    const u32 ev = segment(2.0f, 77u);
    tick(ev, 1.0f);
    EXPECT_EQ((i32)rd32(ev + B + 52), 3);
    EXPECT_FLOAT_EQ(rdf(ev + B + 44), 0.5f) << "rate over the duration";
    ASSERT_EQ(entry::fxreg_count.get(), 1u);
    const u32 serial = rd32(ev + B + 120);
    EXPECT_NE(serial, 0u);
    const u32 entry_at = rd32(entry::fxreg_slots);
    EXPECT_EQ(get(entry_at, fxent::def), ev + B + 28) << "the registry keeps the event's block";
    tick(ev, 1.5f);
    EXPECT_FLOAT_EQ(rdf(ev + B + 124), 1.5f);
    stop(ev);
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    EXPECT_EQ(rd32(ev + B + 120), 0u);
    for (const u32 e : {none, unknown, ev}) drop(e);
}

// A range event saves the render effects' target depth state at its start (the two values and the
// target with its thresholds) and puts it back at its stop once fired. Firing it with two zeros
// resets the state; with a target actor the pair becomes the target's thresholds; else the state
// is reset and the pair becomes the two values.
TEST_F(FxValueEvents, RangeSetsResetsAndRestores) {
    struct State {
        i32 target;
        float far, near, a, b;
    };
    auto state = [] {
        return State{entry::fx_depth_target_id.get(), entry::fx_depth_far.get(), entry::fx_depth_near.get(), entry::fx_depth_value_a.get(),
                     entry::fx_depth_value_b.get()};
    };
    auto expect_state = [&](const State& want) {
        const State s = state();
        EXPECT_EQ(s.target, want.target);
        EXPECT_EQ(s.far, want.far);
        EXPECT_EQ(s.near, want.near);
        EXPECT_EQ(s.a, want.a);
        EXPECT_EQ(s.b, want.b);
    };
    // The image's reset values of the thresholds and the two words beside them.
    entry::fx_depth_default.set(9.0f);
    entry::fx_depth_default_word.set(0.0f);
    entry::fx_depth_default_switch.set(1.0f);
    const State saved{42, 5.0f, 6.0f, 7.0f, 8.0f};
    const u32 prop = actor(3);
    wr32(prop + 24, 123u);  // the actor's object id for events
    struct Case {
        const char* what;
        u32 target;
        float a, b;
        State fired;
    };
    const Case cases[] = {
        {"two zeros reset", 0u, 0.0f, 0.0f, {999, 9.0f, 9.0f, 0.0f, 0.0f}},
        {"a target takes the pair as its thresholds", prop, 1.0f, 2.0f, {123, 1.0f, 2.0f, 7.0f, 8.0f}},
        {"no target: reset, then the pair as the values", 0u, 3.0f, 4.0f, {999, 9.0f, 9.0f, 3.0f, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::fx_target_depth_set_target>(ctx, (u32)saved.target, saved.far, saved.near);
        gcall<entry::fx_target_depth_set_values>(ctx, saved.a, saved.b);
        const u32 ev = event(12, c.target);
        wrf(ev + B, c.a);
        wrf(ev + B + 4, c.b);
        tick(ev, 0.0f);
        expect_state(c.fired);
        stop(ev);
        expect_state(saved);
        drop(ev);
    }
    // Not fired: nothing to put back. Fired while the cameras are off: nothing happens at all.
    const u32 idle = event(12, 0u);
    gcall<entry::fx_target_depth_set_values>(ctx, 1.0f, 1.0f);
    stop(idle);
    expect_state({saved.target, saved.far, saved.near, 1.0f, 1.0f});
    entry::handler_visit_inhibit.set(1);
    wrf(idle + B, 0.0f);
    tick(idle, 0.0f);
    expect_state({saved.target, saved.far, saved.near, 1.0f, 1.0f});
    entry::handler_visit_inhibit.set(0);
    drop(idle);
}

TEST_F(FxValueEvents, CurveHandsItsValueOrItsMean) {
    const u32 prop = actor(3);
    auto input = [&] { return get(prop + propactor::component, mcomp::transform_value); };
    // The constructor's ramp over a duration of 4: a quarter of the way at t = 1, the end value at
    // t = 4 exactly, nothing after it.
    const u32 ev = event(23, prop, 2.0f);
    wrf(ev + B + table_curve::size, 4.0f);
    tick(ev, 2.0f);
    tick(ev, 3.0f);
    EXPECT_FLOAT_EQ(input(), 0.25f);
    tick(ev, 6.0f);
    EXPECT_FLOAT_EQ(input(), 1.0f);
    set(prop + propactor::component, mcomp::transform_value, -1.0f);
    tick(ev, 6.5f);
    EXPECT_EQ(input(), -1.0f);
    drop(ev);
    // Duration 0: the trapezoid mean of the samples, once, at the fire.
    struct Case {
        std::vector<float> samples;
        float mean;
    };
    const Case cases[] = {{{1.0f, 2.0f, 3.0f}, 2.0f}, {{7.0f}, 7.0f}, {{}, 0.0f}, {{0.0f, 4.0f}, 2.0f}};
    for (const Case& c : cases) {
        const u32 once = event(23, prop);
        const u32 values = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)c.samples.size() + 4u);
        for (size_t i = 0; i < c.samples.size(); ++i) wrf(values + 4 * (u32)i, c.samples[i]);
        gcall<entry::cxx_operator_delete_array>(ctx, get(once + B, table_curve::values));
        set(once + B, table_curve::values, values);
        set(once + B, table_curve::count, (u32)c.samples.size());
        tick(once, 0.0f);
        EXPECT_FLOAT_EQ(input(), c.mean);
        drop(once);
    }
    // No target: the value goes nowhere.
    const u32 lone = event(23, 0u);
    tick(lone, 0.0f);
    drop(lone);
}

TEST_F(FxValueEvents, UiObjectFollowsTheNodesClock) {
    // The UI object of key 5 in the real object table; its class's frame and draw are routines
    // of the image's table that the test watches (the draw pass the event asks for, then the
    // frame time).
    constexpr u32 OBJECT_TABLE = UI_OBJECT + 0x200, DRAW = 0x08900F00u, FRAME = 0x08900F10u;
    guest_fill(UI_OBJECT, 0, 292);
    put_word(UI_OBJECT, OBJECT_TABLE);
    put_word(UI_OBJECT + 52, 5u);
    image_table_put(OBJECT_TABLE + 0x08, {DRAW, 0, FRAME});
    register_double(FRAME, [](CpuContext& c, u32) {
        record("step " + std::to_string(c.getf(12)).substr(0, 4) + (c.a0() == UI_OBJECT ? "" : " ?"));
    });
    register_double(DRAW, [](CpuContext& c, u32) { record("trigger " + std::to_string(c.a1())); });
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, UI_OBJECT), 1u);
    const u32 ev = event(25, 0u, 10.0f);
    wr32(ev + B, 5u);
    tick(ev, 10.25f);
    tick(ev, 10.75f);
    tick(ev, 11.0f);
    stop(ev);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"step 0.25", "trigger 1", "step 0.75", "step 0.25", "trigger 1"}));
    // A key that finds nothing does nothing.
    g_calls.clear();
    wr32(ev + B, 6u);
    tick(ev, 12.0f);
    stop(ev);
    EXPECT_TRUE(g_calls.empty());
    drop(ev);
}

TEST_F(FxValueEvents, ConsoleVariableWrittenAtItsTimeAndRestored) {
    // The image's digit base and first fraction step of both number parsers, and the widgets'
    // default binding name.
    entry::parse_float_base.set(10.0f);
    entry::parse_float_fraction.set(0.1f);
    entry::wparse_float_base.set(10.0f);
    entry::wparse_float_fraction.set(0.1f);
    put_string(TEXT + 0x100, "none");
    entry::ui_default_text.set(TEXT + 0x100);
    // The UTF-16 formatter's tables with f for floats (the console's float setter writes with its
    // own format).
    format_tables::put_wide();
    image_table_put(entry::wfmt_conv_table + 4 * ('f' - format_tables::CONV_FIRST), {(u32)text_format_alt_label::at_088537D0});
    // The variable the event drives, registered with the real console.
    const u32 value = gcall<entry::cxx_operator_new>(ctx, 4u);
    const u32 name = gcall<entry::cxx_operator_new>(ctx, 16u);
    const std::u16string wide = u"fxvar";
    for (u32 i = 0; i <= wide.size(); ++i) wr16(name + 2 * i, i < wide.size() ? wide[i] : 0);
    ASSERT_NE(gcall<entry::console_add_float>(ctx, name, value, 0u, 0u, -10.0f, 10.0f), 0u);
    for (const char* text : {"0.5", "half"}) {
        SCOPED_TRACE(text);
        wrf(value, 3.0f);
        const u32 ev = gcall<entry::subclass_factory27>(ctx, 26u, NODE);
        EXPECT_EQ((i32)rd32(ev + B + 40), -1);
        // The binding names the variable, as its stream record would.
        put_string(TEXT + 0x200, "fxvar");
        heap_string_set(ctx, ev + B + 16, TEXT + 0x200);
        gcall<entry::widget_cvar_binding_resolve>(ctx, ev + B + 12);
        EXPECT_EQ(rd32(ev + B + 12), 2u) << "the binding found a float variable";
        put_string(TEXT, text);
        heap_string_set(ctx, ev + B, TEXT);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        EXPECT_EQ(rd32(ev + B + 32), 1u) << "kept as a float";
        EXPECT_EQ(rdf(ev + B + 36), 3.0f);
        tick(ev, 0.0f);
        EXPECT_EQ(rdf(value), std::string(text) == "0.5" ? 0.5f : 3.0f);
        stop(ev);
        EXPECT_EQ(rdf(value), 3.0f) << "restored";
        drop(ev);
    }
    // A binding that found no variable is never read or written.
    wrf(value, 3.0f);
    const u32 unbound = event(26, 0u);
    tick(unbound, 0.0f);
    stop(unbound);
    EXPECT_EQ(rdf(value), 3.0f);
    drop(unbound);
}
}  // namespace
}  // namespace sequence_objects_fx_value_events_unit_test

// Input sources over the engine's key and axis tables: button edges and the wait for a first
// release, axis smoothing and shaping, ramps, tap detectors and the composite.
#include "game/console/input/input.h"
#include "game/engine/input_state.h"
#include "tests/console/console_fixture.h"

namespace {
class InputSourceTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        entry::frame_time.set(0.1f);
    }
    static void hold(u32 code, bool down) { wr8(key_state_addr(code), down ? KEY_DOWN : 0); }
    // One evaluation: the value, with the second output in *second.
    static float eval(CpuContext& ctx, u32 s, bool active = true, float* second = nullptr) {
        GuestFrame frame(ctx, 8);
        gcall_virtual(ctx, s, isrc::evaluate, active ? 1u : 0u, frame.at(0), frame.at(4));
        if (second) *second = rdf(frame.at(4));
        return rdf(frame.at(0));
    }
    static bool engaged(u32 s) { return (get(s, isrc::flags) & isrc::ENGAGED) != 0; }
    static u32 make(CpuContext& ctx, u32 size) { return gcall<entry::cxx_operator_new>(ctx, size); }
    static u32 button(CpuContext& ctx, u32 code, i32 mode) {
        const u32 s = make(ctx, button_src::size);
        gcall<entry::button_source_ctor>(ctx, s, code, (u32)mode, 1.0f);
        return s;
    }
};
}  // namespace

TEST_F(InputSourceTest, ButtonModesAndTheFirstRelease) {
    // Frames of a press: up, down, down, up, up.
    const bool frames[] = {false, true, true, false, false};
    struct Case {
        i32 mode;
        float out[5];
    } cases[] = {
        {0, {0, 1, 1, 0, 0}},
        {1, {1, 0, 0, 1, 1}},
        {2, {0, 1, 0, 0, 0}},
        {3, {0, 0, 0, 1, 0}},
        {7, {0, 0, 0, 0, 0}},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            const u32 s = button(ctx, 460, c.mode);
            for (int f = 0; f < 5; ++f) {
                hold(460, frames[f]);
                EXPECT_FLOAT_EQ(eval(ctx, s), c.out[f]) << "mode " << c.mode << " frame " << f;
            }
        }
        // Held as its set becomes active: not counted until it has been let go.
        const u32 s = button(ctx, 461, 0);
        hold(461, true);
        eval(ctx, s);
        EXPECT_FALSE(engaged(s));
        hold(461, false);
        eval(ctx, s);
        EXPECT_TRUE(engaged(s));
        hold(461, true);
        eval(ctx, s);
        EXPECT_TRUE(engaged(s));
        eval(ctx, s, false);
        EXPECT_FALSE(engaged(s));

        // A blocked code reads as released; code 0 reads nothing.
        gcall<entry::input_suppress_code>(ctx, 461u);
        EXPECT_EQ(eval(ctx, s), 0.0f);
        EXPECT_EQ(eval(ctx, button(ctx, 0, 1)), 0.0f);
    });
}

TEST_F(InputSourceTest, AxisSmoothsTowardsTheInputAndShapesIt) {
    run([&](CpuContext& ctx) {
        const u32 s = make(ctx, axis_src::size);
        gcall<entry::axis_source_ctor>(ctx, s, ANALOG_STICK_X, 0u, 1.0f, 0.5f, 0.0f, 1.0f);
        wrf(analog_channel_addr(ANALOG_STICK_X), 1.0f);
        EXPECT_FLOAT_EQ(eval(ctx, s), 0.2f) << "a fifth of the way per frame";
        EXPECT_TRUE(engaged(s)) << "an axis counts at once";
        EXPECT_FLOAT_EQ(eval(ctx, s), 0.36f);
        // Back towards zero with no fall time: at once.
        wrf(analog_channel_addr(ANALOG_STICK_X), 0.0f);
        EXPECT_FLOAT_EQ(eval(ctx, s), 0.0f);

        // No times: the input itself, shaped by the exponent with its sign kept.
        const u32 q = make(ctx, axis_src::size);
        gcall<entry::axis_source_ctor>(ctx, q, ANALOG_STICK_Y, 0u, 1.0f, 0.0f, 0.0f, 2.0f);
        wrf(analog_channel_addr(ANALOG_STICK_Y), -0.5f);
        EXPECT_FLOAT_EQ(eval(ctx, q), -0.25f);
        gcall_virtual(ctx, q, isrc::reset);
        EXPECT_EQ(get(q, axis_src::level), 0.0f);
        EXPECT_FALSE(engaged(q));

        // A code outside the axis table reads 0 instead of memory past it.
        const u32 far = make(ctx, axis_src::size);
        gcall<entry::axis_source_ctor>(ctx, far, 0x7FFFFFFFu, 0u, 1.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(eval(ctx, far), 0.0f);
        EXPECT_EQ(gcall_virtual(ctx, far, isrc::input_code), 0x7FFFFFFFu);
    });
}

TEST_F(InputSourceTest, ButtonRampRisesOverItsDuration) {
    struct Case {
        u32 ramp, output;
        float out[4], second[4];  // held for three frames, then released
    } cases[] = {
        {0, 0, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {1, 0, {0.4f, 0.8f, 1, 0}, {0.4f, 0.8f, 1, 0}},
        {3, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {1, 1, {0, 0, 0, 1}, {0.4f, 0.8f, 1, 1}},
    };
    run([&](CpuContext& ctx) {
        entry::frame_time.set(0.1f);
        for (const Case& c : cases) {
            const u32 s = make(ctx, button_axis_src::size);
            gcall<entry::button_axis_source_ctor>(ctx, s, 459u, c.ramp, c.output, 0.25f, 1.0f);
            for (int f = 0; f < 4; ++f) {
                hold(459, f < 3);
                float w = -1.0f;
                EXPECT_NEAR(eval(ctx, s, true, &w), c.out[f], 1e-6) << "ramp " << c.ramp << " frame " << f;
                EXPECT_NEAR(w, c.second[f], 1e-6) << "ramp " << c.ramp << " frame " << f;
            }
        }
    });
}

TEST_F(InputSourceTest, TapDetectorsCountQuickPresses) {
    // press, release, press, release, press: all within the window.
    const bool frames[] = {true, false, true, false, true};
    run([&](CpuContext& ctx) {
        const u32 b = make(ctx, button_value_src::size);
        gcall<entry::button_value_source_ctor>(ctx, b, 451u, 2u, 2u, 0.5f, 0.5f, 1.0f);
        const u32 a = make(ctx, analog_src::size);
        gcall<entry::analog_source_ctor>(ctx, a, ANALOG_STICK_X, 2u, 2u, 0.5f, 0.5f, -0.5f, 1.0f);
        std::vector<float> button_out, analog_out;
        for (bool down : frames) {
            hold(451, down);
            wrf(analog_channel_addr(ANALOG_STICK_X), down ? -0.9f : 0.0f);
            button_out.push_back(eval(ctx, b));
            analog_out.push_back(eval(ctx, a));
        }
        EXPECT_EQ(button_out, (std::vector<float>{0, 0, 1, 0, 0})) << "the third press starts again";
        EXPECT_EQ(analog_out, (std::vector<float>{0, 0, 1, 0, 1})) << "the analog one keeps counting";
        EXPECT_EQ(get(b, button_value_src::count), 1u);

        // Held longer than the hold limit: back to idle, no release answer in mode 3.
        const u32 r = make(ctx, button_value_src::size);
        gcall<entry::binding_set_add_button_value>(ctx, 0u, 0u, 452u, 0.15f, 1.0f);  // no set: nothing made
        gcall<entry::button_value_source_ctor>(ctx, r, 452u, 1u, 3u, 0.15f, 0.0f, 1.0f);
        std::vector<float> out;
        for (int f = 0; f < 4; ++f) {
            hold(452, f < 3);
            out.push_back(eval(ctx, r));
        }
        hold(452, true);
        out.push_back(eval(ctx, r));
        hold(452, false);
        out.push_back(eval(ctx, r));
        EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 0, 1}));
    });
}

TEST_F(InputSourceTest, CompositeMultipliesAndOwnsItsChildren) {
    run([&](CpuContext& ctx) {
        const u32 bs = gcall<entry::cxx_operator_new>(ctx, bset::size);
        gcall<entry::binding_set_construct_count>(ctx, bs, 2u);
        const u32 x = button(ctx, 453, 0), y = button(ctx, 454, 0);
        const u32 chord = make(ctx, composite_src::size);
        gcall<entry::composite_source_ctor>(ctx, chord, x, y, 1.0f);
        gcall<entry::binding_set_append>(ctx, bs, 1u, chord);
        gcall<entry::binding_set_add_button>(ctx, bs, 1u, 457u, 0u, 0.5f);
        gcall<entry::binding_set_add_axis>(ctx, bs, 5u, 3u, 0u, 1.0f, 0.0f, 0.0f, 1.0f);  // outside: not made
        EXPECT_NE(get(chord, isrc::next), 0u);
        EXPECT_EQ(gcall_virtual(ctx, chord, isrc::is_composite), 1u);
        EXPECT_EQ(gcall_virtual(ctx, x, isrc::is_composite), 0u);

        struct Frame {
            bool a, b;
            float value;
        } frames[] = {{false, false, 0}, {true, false, 0}, {true, true, 1}, {false, true, 0}};
        for (const Frame& f : frames) {
            hold(453, f.a);
            hold(454, f.b);
            gcall<entry::binding_set_update>(ctx, bs);
            EXPECT_FLOAT_EQ(gcall_f<entry::binding_set_value>(ctx, bs, 1u), f.value) << f.a << f.b;
        }
        gcall<entry::binding_set_reset_all>(ctx, bs);
        EXPECT_EQ(get(chord, composite_src::product), 0.0f);
        EXPECT_FALSE(engaged(x));
        gcall<entry::binding_set_destroy>(ctx, bs);  // the chord, its children and the button after it
    });
}

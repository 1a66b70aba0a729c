// The walker's player control: the axes with the mouse steering, the triggers and the run
// button, the target button, the two requests, the muted signal, the mapping made for the
// controlling player and the profile read once per layout; the input clearing; the stick query.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/gameplay/entries.h"
#include "tests/entities/ground_vehicle/vehicle_control_fixture.h"

namespace entities_walker_control_unit_test {
namespace {

using namespace vehicle_control_test;
using namespace vctl;
using walker::walker_flags;

// Runs the walker's control routine on the one object OBJ. A test sets pad channels in g_pad and
// mouse movement, calls frame(), then reads the object's fields and the three logs.
class WalkerControl : public VehicleControlFixture {
protected:
    void SetUp() override {
        VehicleControlFixture::SetUp();
        control_setup(walker::size, walker::REPLICATED_AT);
    }
    // The logs are emptied first, so what a test reads afterwards comes from this one control call
    // and not from earlier frames.
    void frame() {
        g_log.clear();
        g_sent.clear();
        g_read.clear();
        gcall<entry::walker_control>(ctx, OBJ);
    }
    static float axis(u32 off) { return rdf(OBJ + off); }
};

TEST_F(WalkerControl, MouseSteeringAddsToTheScaledAxesAndAFullStickStaysAtOne) {
    frame();  // the steering's first call only starts it
    // Movements of opposite sign, 10 and -10, are expected to give the same steer_value(10) on
    // both view axes, so one of the two directions is inverted on its way to the axis.
    mouse(100, 10, -10);
    frame();
    EXPECT_NEAR(get(OBJ, view_axis_y), steer_value(10), 1e-5f) << "no stick: the axis is the steering";
    EXPECT_NEAR(get(OBJ, view_axis_x), steer_value(10), 1e-5f);
    EXPECT_EQ(get(OBJ, move_axis), 0.0f);

    g_pad[0] = 1.0f;
    g_pad[11] = -1.0f;
    g_pad[1] = 0.5f;
    mouse(100, 50, 50);
    frame();
    EXPECT_EQ(get(OBJ, view_axis_y), 1.0f) << "full stick and the mouse the same way: 1, not 2";
    EXPECT_EQ(get(OBJ, move_axis), 0.5f);
    EXPECT_EQ(ctx.r[R_S0], 0u) << "s0 is the caller's again";
}

TEST_F(WalkerControl, TriggersRunAndTargetButtonActOnlyAsTheirChannelsSay) {
    set(OBJ, vehicle::weapon_count_0, 1u);
    g_pad[6] = 1.0f;
    g_pad[9] = 1.0f;
    g_pad[5] = 1.0f;
    frame();
    // Only the two low bits are compared, so PRIMARY must be set and its neighbour clear.
    EXPECT_EQ(get(OBJ, walker::control_bits) & 0x3u, PRIMARY);
    EXPECT_NE(get(OBJ, walker_flags) & walker::RUN_HELD, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"target 999", "mapping off"})) << "first frame: a target is asked for";
    frame();
    EXPECT_EQ(g_log, std::vector<std::string>{"mapping off"}) << "held: nothing more";

    // No items: neither the button nor the hold channel does anything.
    set(OBJ, vehicle::weapon_count_0, 0u);
    // The button is released for one frame so that setting it again is a fresh press. Without this
    // the empty log would prove nothing, because a held button asks for no target anyway.
    g_pad[5] = 0.0f;
    frame();
    g_pad[5] = 1.0f;
    g_pad[10] = 1.0f;
    frame();
    EXPECT_TRUE(g_log.empty());
    // With a count of zero, channel 10 is not even polled, let alone acted on.
    EXPECT_EQ(g_read.count(10), 0u);

    // The pad still holds channels 6 and 9 here, so the bits go because of this call and not
    // because a button was let go.
    gcall<entry::walker_clear_inputs>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, walker::control_bits) & 0x3u, 0u);
    EXPECT_EQ(get(OBJ, walker_flags) & walker::RUN_HELD, 0u);
}

TEST_F(WalkerControl, LeaveComesFirstAndTheSignalWaitsWhileThePlayerMutesIt) {
    hear_messages(4);
    set(OBJ, vehicle::occupant_id, 4321u);
    g_pad[3] = 1.0f;
    g_pad[4] = 1.0f;
    frame();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8065u);
    ASSERT_EQ(g_sent[0].words.size(), 2u);
    EXPECT_EQ(g_sent[0].words[1], 4321u);

    // Channel 4 has been down since the previous frame, so its message must still go out after a
    // frame in which channel 3 won.
    g_pad[3] = 0.0f;
    frame();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x806Cu);
    EXPECT_TRUE(g_sent[0].words.empty());
}

TEST_F(WalkerControl, UnboundMappingTakesNoInput) {
    set(MAP, imap::layouts, 0u);
    put_word(MAP_T + imap::build.bytes, FN_OTHER);
    // Channel 6 is down, so the zero below comes from the mapping without layouts and not from an
    // idle pad.
    g_pad[6] = 1.0f;
    frame();
    EXPECT_EQ(get(OBJ, walker::control_bits) & 0x3u, 0u);
}

TEST_F(WalkerControl, ClearingAndTheStickQuery) {
    // The fields start at a nonzero value so that the clearing shows.
    for (u32 off = 736; off <= 752; off += 4) put_float(OBJ + off, 0.5f);
    set(OBJ, vehicle::flags, 0xFFFFFFFFu);
    set(OBJ, walker::control_bits, 0xFFFFFFFFu);
    gcall<entry::vehicle_clear_inputs>(ctx, OBJ);
    for (u32 off = 736; off <= 752; off += 4) EXPECT_EQ(axis(off), 0.0f) << off;
    // Starting from all ones shows that bit 0x20 alone is dropped and the other flags are kept.
    EXPECT_EQ(get(OBJ, vehicle::flags), ~0x20u);
    EXPECT_EQ(get(OBJ, walker::control_bits), ~0x3u);

    struct Case {
        float sign, t0, t1, c0, c1;
        u32 active;
    };
    // With a sign of zero or above, a nonzero value on either channel counts, so 0.1 is active
    // despite thresholds of 0.5. With a negative sign each channel's magnitude must pass its own
    // threshold: 0.4 and -0.4 fail against 0.5, -0.6 passes, and 0.3 on channel 1 passes its 0.2.
    const Case cases[] = {
        {0.0f, 0.5f, 0.5f, 0.1f, 0.0f, 1}, {1.0f, 0.5f, 0.5f, 0.0f, -0.1f, 1}, {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0},
        {-1.0f, 0.5f, 0.5f, 0.4f, -0.4f, 0}, {-1.0f, 0.5f, 0.5f, -0.6f, 0.0f, 1}, {-1.0f, 0.5f, 0.2f, 0.0f, 0.3f, 1},
    };
    for (const Case& c : cases) {
        set(OBJ, stick_threshold_sign, c.sign);
        set(OBJ, stick_threshold_0, c.t0);
        set(OBJ, stick_threshold_1, c.t1);
        g_pad[0] = c.c0;
        g_pad[1] = c.c1;
        EXPECT_EQ(gcall<entry::walker_stick_input_active>(ctx, OBJ), c.active) << c.sign << " " << c.c0 << " " << c.c1;
    }
    set(OBJ, controllable::input_mapping, 0u);
    // Channel 1 still holds 0.3 from the last case, which was active, so the missing mapping alone
    // makes the answer 0.
    EXPECT_EQ(gcall<entry::walker_stick_input_active>(ctx, OBJ), 0u) << "no mapping, no stick";
}

TEST_F(WalkerControl, AnUnknownControllerGetsAMappingOnSlotZeroAndTheProfileIsReadOncePerLayout) {
    // The two defaults differ, so a value stored in the wrong field would be noticed.
    entry::walker_profile_a_default.set(3.0f);
    entry::walker_profile_b_default.set(4.0f);
    set(OBJ, controllable::input_mapping, 0u);
    g_controller = 999;
    mapping_tables_put();
    gcall<entry::walker_input_setup>(ctx, OBJ);
    const u32 m = get(OBJ, controllable::input_mapping);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, imap::vtable), entry::input_mapping_vtable_c) << "the image's table of the walker's mapping";
    EXPECT_EQ(get(m, imap::owner), 0);

    // The scripted mapping names layout 0x51; the profile was read for another one.
    set(OBJ, controllable::input_mapping, MAP);
    set(OBJ, profile_record, 7);
    // The record holds 7, which is not LAYOUT, so this call reads the profile and then stores
    // LAYOUT as the key for later calls.
    gcall<entry::walker_input_setup>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, profile_a), 3.0f) << "no layout entry: the defaults";
    EXPECT_EQ(get(OBJ, profile_b), 4.0f);
    EXPECT_EQ(get(OBJ, profile_c), 0.0f);
    EXPECT_EQ(get(OBJ, profile_record), static_cast<i32>(LAYOUT));
    set(OBJ, profile_a, 9.0f);
    // The record now equals LAYOUT, so the planted 9 stays; another read would put the default 3
    // back.
    gcall<entry::walker_input_setup>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, profile_a), 9.0f) << "the same layout: not read again";
}

}  // namespace
}  // namespace entities_walker_control_unit_test

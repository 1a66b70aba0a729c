// Pad input state: frames of key states driven by a scripted pad poll, the suppressed codes,
// and the three per-frame queries.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/input_state.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/platform_fixture.h"

namespace engine_pad_input_test {

namespace {
// What the controller holds this frame: the system's pad sample the real poll reads.
struct Pad {
    u32 buttons = 0;
    u8 lx = 128, ly = 128;  // the stick's raw bytes, 128 = centre
    u32 reads = 0;
};
Pad g;

void read_buffer(CpuContext& ctx) {
    ++g.reads;
    wr32(ctx.a0() + 4, g.buttons);
    wr8(ctx.a0() + 8, g.lx);
    wr8(ctx.a0() + 9, g.ly);
    ctx.v0() = 1;
}

// The pad layer's own hooks (input init, update and the shutdowns) are empty functions: a real
// run cannot see their calls, so the tests check what the pad layer leaves instead.
class PadInputTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g = Pad{};
        import_double("sceCtrlReadBufferPositive", read_buffer);
        import_double("sceKernelPowerTick", [](CpuContext& c) { c.v0() = 0; });
        // The image's stick constants and the pad's console names.
        put_float(entry::pad_stick_centre.addr, 128.0f);
        put_float(entry::pad_stick_positive_range.addr, 127.0f);
        put_float(entry::pad_stick_negative_scale.addr, 1.0f / 128.0f);
        put_float(entry::pad_stick_positive_scale.addr, 1.0f / 127.0f);
        put_float(entry::pad_table_rounding.addr, 0.5f);
        put_float(entry::pad_dead_zone_max.addr, 100.0f);
        put_string(entry::pad_dead_zone_name, "pad_deadzone");
        put_string(entry::pad_table_mode_name, "pad_table");
        entry::pad_table_mode.set(0);
        entry::pad_dead_zone.set(0.0f);
        entry::analog_dead_zone.set(0.25f);
        gcall<entry::pad_init>(ctx);
    }
    void frame(u32 buttons = 0) {
        g.buttons = buttons;
        gcall<entry::input_frame_update>(ctx);
    }
    u8 cur(u32 code) { return rd8(key_state_addr(code)); }
    u8 prev(u32 code) { return rd8(key_state_prev_addr(code)); }
    bool any_down() { return gcall<entry::input_any_unsuppressed_down>(ctx) == 1; }
    bool any_press() { return gcall<entry::input_any_new_press>(ctx) == 1; }
    bool analog() { return gcall<entry::input_analog_active>(ctx) == 1; }
    bool suppressed(u32 code) { return gcall<entry::input_code_suppressed>(ctx, code) == 1; }
    void suppress(u32 code) { gcall<entry::input_suppress_code>(ctx, code); }
    u32 slot(u32 i) { return rd32(entry::suppressed_codes + 4 * i); }
};
// The pad's buttons for codes 451..454 and 457 (cross, circle, square, triangle, start).
constexpr u32 BIT_451 = 0x4000, BIT_452 = 0x2000, BIT_453 = 0x8000, BIT_454 = 0x1000, BIT_457 = 0x0008;

TEST_F(PadInputTest, InitClearsEverythingAndWiresThePoll) {
    // Fresh state over dirty memory.
    gcall<entry::pad_shutdown>(ctx);
    EXPECT_EQ(entry::input_ready.get(), 0u);
    for (u32 c = 0; c < INPUT_CODE_COUNT; ++c) wr8(key_state_addr(c), 1), wr8(key_state_prev_addr(c), 1);
    for (u32 ch = 0; ch < ANALOG_CHANNEL_COUNT; ++ch) wrf(analog_channel_addr(ch), 1.0f);
    for (u32 i = 0; i < 4; ++i) wr32(entry::suppressed_codes + 4 * i, 100 + i);
    entry::input_down_computed.set(1);
    entry::pad_button_block.set(0);
    entry::pad_analog_block.set(0);

    gcall<entry::pad_init>(ctx);
    // The poll writes into the input module's key states and analog channels.
    EXPECT_EQ(entry::pad_button_block.get(), entry::key_states);
    EXPECT_EQ(entry::pad_analog_block.get(), entry::analog_channels);
    EXPECT_EQ(entry::input_ready.get(), 1u);
    EXPECT_EQ(entry::input_down_computed.get(), 0u);
    for (u32 c = 0; c < INPUT_CODE_COUNT; ++c) ASSERT_EQ(cur(c) | prev(c), 0) << c;
    for (u32 ch = 0; ch < ANALOG_CHANNEL_COUNT; ++ch) EXPECT_EQ(rdf(analog_channel_addr(ch)), 0.0f);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(slot(i), 0u);
    EXPECT_EQ(g.reads, 0u) << "init does not poll";
}

TEST_F(PadInputTest, EachPspButtonDrivesItsOwnCode) {
    const u32 unused[] = {455, 456, 461, 462};
    for (const PadButtonCode& b : PAD_BUTTON_CODES) {
        SCOPED_TRACE(b.code);
        frame(b.button_bit);
        for (u32 c = 1; c < INPUT_CODE_COUNT; ++c) ASSERT_EQ(cur(c), c == b.code ? KEY_DOWN : 0) << c;
        frame(0);
        EXPECT_EQ(prev(b.code), KEY_DOWN);
        EXPECT_EQ(cur(b.code), 0);
    }
    const u32 reads = g.reads;
    frame(0xFFFFFFFFu);
    EXPECT_EQ(g.reads, reads + 1) << "one poll a frame";
    for (u32 c : unused) EXPECT_EQ(cur(c), 0) << c;
    u32 down = 0;
    for (u32 c = 0; c < INPUT_CODE_COUNT; ++c) down += cur(c) != 0;
    EXPECT_EQ(down, 12u);
}

TEST_F(PadInputTest, StickLandsOnChannelsThreeAndFourAndIsClearedEachFrame) {
    g.lx = 64;   // half way left
    g.ly = 255;  // all the way down
    wrf(analog_channel_addr(7), 0.9f);  // left over from an earlier writer
    frame();
    EXPECT_EQ(rdf(entry::analog_channels + 12), -0.5f);
    EXPECT_EQ(rdf(entry::analog_channels + 16), -1.0f);
    EXPECT_EQ(rdf(analog_channel_addr(7)), 0.0f);
    EXPECT_TRUE(analog());

    // The dead zone is a strict bound, and channel 0 is never looked at.
    struct Case {
        u32 ch;
        float v;
        bool active;
    };
    const Case cases[] = {{3, 0.25f, false}, {4, -0.25f, false}, {4, -0.2501f, true}, {38, 0.3f, true}, {0, 5.0f, false}};
    for (const Case& c : cases) {
        g.lx = g.ly = 128;
        frame();
        wrf(analog_channel_addr(c.ch), c.v);
        EXPECT_EQ(analog(), c.active) << c.ch << " " << c.v;
    }
}

TEST_F(PadInputTest, QueriesAreWorkedOutOncePerFrame) {
    frame(BIT_451);  // cross
    EXPECT_TRUE(any_press());
    EXPECT_TRUE(any_down());
    EXPECT_FALSE(analog());
    // Changes after the first answer do not count until the next frame.
    wr8(key_state_addr(451), 0);
    wrf(analog_channel_addr(3), 1.0f);
    EXPECT_TRUE(any_press());
    EXPECT_TRUE(any_down());
    EXPECT_FALSE(analog());
    wr8(key_state_addr(451), KEY_DOWN);

    frame(BIT_451);  // still held: not a new press
    EXPECT_FALSE(any_press());
    EXPECT_TRUE(any_down());
    frame(0);
    EXPECT_FALSE(any_down());
    EXPECT_FALSE(any_press());

    // The scans cover the whole range from 534 down to 1, never code 0. The pad writes none of
    // these codes, so they are put in the key states between the frame and the first query.
    frame(0);
    wr8(key_state_addr(1), KEY_DOWN);
    EXPECT_TRUE(any_press());
    frame(0);
    wr8(key_state_addr(534), KEY_DOWN);
    EXPECT_TRUE(any_down());
    EXPECT_TRUE(any_press());
    frame(0);
    wr8(key_state_addr(0), KEY_DOWN);
    EXPECT_FALSE(any_down());
    EXPECT_FALSE(any_press());
    // A frame clears code 0 in both arrays, whatever it held.
    frame(0);
    EXPECT_EQ(prev(0), 0);
    EXPECT_EQ(cur(0), 0);
}

TEST_F(PadInputTest, SuppressedCodeStaysUntilReleasedForAFullFrame) {
    frame(BIT_451);
    suppress(451);
    EXPECT_TRUE(suppressed(451));
    EXPECT_FALSE(any_down());   // the only held code is suppressed
    EXPECT_TRUE(any_press());   // suppression plays no part in new presses

    frame(BIT_451);
    EXPECT_EQ(slot(0), 451u);
    frame(0);  // released this frame: still suppressed
    EXPECT_EQ(slot(0), 451u);
    frame(BIT_451);  // pressed again right after the release frame: still suppressed
    EXPECT_EQ(slot(0), 451u);
    EXPECT_FALSE(any_down());
    frame(0);
    frame(0);  // released in this frame and the last: freed
    EXPECT_EQ(slot(0), 0u);
    frame(BIT_451);
    EXPECT_TRUE(any_down());
    EXPECT_FALSE(suppressed(451));
}

TEST_F(PadInputTest, SuppressedSlotsFillInOrderAndIgnoreAFifthCode) {
    EXPECT_TRUE(suppressed(0));  // code 0 matches a free slot
    const u32 all = BIT_451 | BIT_452 | BIT_453 | BIT_454 | BIT_457;
    frame(all);
    for (u32 c : {451u, 452u, 453u, 452u, 454u, 457u}) suppress(c);
    EXPECT_EQ(slot(0), 451u);
    EXPECT_EQ(slot(1), 452u);
    EXPECT_EQ(slot(2), 453u);
    EXPECT_EQ(slot(3), 454u);
    EXPECT_FALSE(suppressed(457));
    EXPECT_FALSE(suppressed(0));
    EXPECT_TRUE(any_down());  // 457 is down and not suppressed
    // One code let go frees its slot two frames later; the freed slot takes the next code.
    frame(all & ~BIT_452);
    frame(all & ~BIT_452);
    EXPECT_EQ(slot(1), 0u);
    suppress(457);
    EXPECT_EQ(slot(1), 457u);
    EXPECT_TRUE(suppressed(457));
}
}  // namespace

}  // namespace engine_pad_input_test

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
#include "tests/support/guest_fixture.h"

namespace engine_pad_input_test {

namespace {
// What the pad "holds" this frame, and what the doubles saw.
struct Pad {
    u32 buttons = 0;
    float stick_x = 0.0f, stick_y = 0.0f;
    std::vector<u32> extra_codes;  // other codes the poll should write (to reach every code)
    u32 states_addr = 0, analog_addr = 0;
    std::vector<std::string> calls;
};
Pad g;

// The platform layer's pad poll as the game wires it: the button bytes at the recorded key-state
// array and the stick on channels 3 and 4 of the recorded analog array.
void pad_read_double(CpuContext&, u32) {
    g.calls.push_back("read");
    for (const PadButtonCode& b : PAD_BUTTON_CODES) wr8(g.states_addr + b.code, (g.buttons & b.button_bit) ? KEY_DOWN : 0);
    for (u32 c : g.extra_codes) wr8(g.states_addr + c, KEY_DOWN);
    wrf(g.analog_addr + 4 * ANALOG_STICK_X, g.stick_x);
    wrf(g.analog_addr + 4 * ANALOG_STICK_Y, g.stick_y);
}
void pad_init_double(CpuContext& ctx, u32) {
    g.calls.push_back("pad init");
    g.states_addr = ctx.a0();
    g.analog_addr = ctx.a1();
}
template <int N>
void named_hook(CpuContext&, u32) {
    static const char* const names[] = {"input init", "input update", "pad shutdown", "input shutdown"};
    g.calls.push_back(names[N]);
}

class PadInputTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g = Pad{};
        register_double(entry::pad_read.addr, pad_read_double);
        register_double(entry::platform_pad_init.addr, pad_init_double);
        register_double(entry::platform_input_init.addr, named_hook<0>);
        register_double(entry::platform_input_update.addr, named_hook<1>);
        register_double(entry::platform_pad_shutdown.addr, named_hook<2>);
        register_double(entry::platform_input_shutdown.addr, named_hook<3>);
        entry::analog_dead_zone.set(0.25f);
        gcall<entry::pad_init>(ctx);
        g.calls.clear();
    }
    void frame(u32 buttons = 0, std::vector<u32> extra = {}) {
        g.buttons = buttons;
        g.extra_codes = std::move(extra);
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

TEST_F(PadInputTest, InitClearsEverythingAndWiresThePoll) {
    // Fresh state over dirty memory.
    gcall<entry::pad_shutdown>(ctx);
    EXPECT_EQ(entry::input_ready.get(), 0u);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"pad shutdown", "input shutdown"}));
    for (u32 c = 0; c < INPUT_CODE_COUNT; ++c) wr8(key_state_addr(c), 1), wr8(key_state_prev_addr(c), 1);
    for (u32 ch = 0; ch < ANALOG_CHANNEL_COUNT; ++ch) wrf(analog_channel_addr(ch), 1.0f);
    for (u32 i = 0; i < 4; ++i) wr32(entry::suppressed_codes + 4 * i, 100 + i);
    entry::input_down_computed.set(1);
    g.calls.clear();

    gcall<entry::pad_init>(ctx);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"pad init", "input init"}));
    EXPECT_EQ(g.states_addr, entry::key_states);
    EXPECT_EQ(g.analog_addr, entry::analog_channels);
    EXPECT_EQ(entry::input_ready.get(), 1u);
    EXPECT_EQ(entry::input_down_computed.get(), 0u);
    for (u32 c = 0; c < INPUT_CODE_COUNT; ++c) ASSERT_EQ(cur(c) | prev(c), 0) << c;
    for (u32 ch = 0; ch < ANALOG_CHANNEL_COUNT; ++ch) EXPECT_EQ(rdf(analog_channel_addr(ch)), 0.0f);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(slot(i), 0u);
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
    frame(0xFFFFFFFFu);
    for (u32 c : unused) EXPECT_EQ(cur(c), 0) << c;
    u32 down = 0;
    for (u32 c = 0; c < INPUT_CODE_COUNT; ++c) down += cur(c) != 0;
    EXPECT_EQ(down, 12u);
    EXPECT_EQ(g.calls.back(), "input update");
}

TEST_F(PadInputTest, StickLandsOnChannelsThreeAndFourAndIsClearedEachFrame) {
    g.stick_x = 0.5f;
    g.stick_y = -0.75f;
    wrf(analog_channel_addr(7), 0.9f);  // left over from an earlier writer
    frame();
    EXPECT_EQ(rdf(entry::analog_channels + 12), 0.5f);
    EXPECT_EQ(rdf(entry::analog_channels + 16), -0.75f);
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
        g.stick_x = g.stick_y = 0.0f;
        frame();
        wrf(analog_channel_addr(c.ch), c.v);
        EXPECT_EQ(analog(), c.active) << c.ch << " " << c.v;
    }
}

TEST_F(PadInputTest, QueriesAreWorkedOutOncePerFrame) {
    frame(0x4000);  // cross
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

    frame(0x4000);  // still held: not a new press
    EXPECT_FALSE(any_press());
    EXPECT_TRUE(any_down());
    frame(0);
    EXPECT_FALSE(any_down());
    EXPECT_FALSE(any_press());

    // The scans cover the whole range from 534 down to 1, never code 0.
    frame(0, {1});
    EXPECT_TRUE(any_press());
    frame(0, {534});
    EXPECT_TRUE(any_down());
    EXPECT_TRUE(any_press());
    frame(0, {0});
    EXPECT_EQ(cur(0), 0);
    EXPECT_FALSE(any_down());
    EXPECT_FALSE(any_press());
}

TEST_F(PadInputTest, SuppressedCodeStaysUntilReleasedForAFullFrame) {
    frame(0x4000);
    suppress(451);
    EXPECT_TRUE(suppressed(451));
    EXPECT_FALSE(any_down());   // the only held code is suppressed
    EXPECT_TRUE(any_press());   // suppression plays no part in new presses

    frame(0x4000);
    EXPECT_EQ(slot(0), 451u);
    frame(0);  // released this frame: still suppressed
    EXPECT_EQ(slot(0), 451u);
    frame(0x4000);  // pressed again right after the release frame: still suppressed
    EXPECT_EQ(slot(0), 451u);
    EXPECT_FALSE(any_down());
    frame(0);
    frame(0);  // released in this frame and the last: freed
    EXPECT_EQ(slot(0), 0u);
    frame(0x4000);
    EXPECT_TRUE(any_down());
    EXPECT_FALSE(suppressed(451));
}

TEST_F(PadInputTest, SuppressedSlotsFillInOrderAndIgnoreAFifthCode) {
    EXPECT_TRUE(suppressed(0));  // code 0 matches a free slot
    frame(0, {10, 20, 30, 40, 50});
    for (u32 c : {10u, 20u, 30u, 20u, 40u, 50u}) suppress(c);
    EXPECT_EQ(slot(0), 10u);
    EXPECT_EQ(slot(1), 20u);
    EXPECT_EQ(slot(2), 30u);
    EXPECT_EQ(slot(3), 40u);
    EXPECT_FALSE(suppressed(50));
    EXPECT_FALSE(suppressed(0));
    EXPECT_TRUE(any_down());  // 50 is down and not suppressed
    // One code let go frees its slot two frames later; the freed slot takes the next code.
    frame(0, {10, 30, 40, 50});
    frame(0, {10, 30, 40, 50});
    EXPECT_EQ(slot(1), 0u);
    suppress(50);
    EXPECT_EQ(slot(1), 50u);
    EXPECT_TRUE(suppressed(50));
}
}  // namespace

}  // namespace engine_pad_input_test

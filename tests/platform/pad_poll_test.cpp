// Pad polling from injected controller samples: the button bytes of the input module's key
// states, the stick floats in both modes, the power tick, and the pad's console variables.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/toolkit/call.h"
#include "tests/platform/platform_fixture.h"

namespace platform_pad_poll_test {

namespace {
using Events = std::vector<std::string>;
constexpr u32 TABLE = 0x08A10000u;
constexpr u32 CROSS = 0x4000, CIRCLE = 0x2000, SQUARE = 0x8000, TRIANGLE = 0x1000, START = 0x0008, SELECT = 0x0001,
              LTRIG = 0x0100, RTRIG = 0x0200, UP = 0x0010, DOWN = 0x0040, LEFT = 0x0080, RIGHT = 0x0020, HOME = 0x10000;

struct Sample {
    u32 n, buttons, lx, ly;
} g_sample;
u32 g_ticks = 0;

void read_buffer(CpuContext& ctx) {
    EXPECT_EQ(ctx.a1(), 8u);
    wr32(ctx.a0() + 4, g_sample.buttons);
    wr8(ctx.a0() + 8, (u8)g_sample.lx);
    wr8(ctx.a0() + 9, (u8)g_sample.ly);
    ctx.v0() = g_sample.n;
}

void put_wide(u32 at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) wr16(at + 2 * (u32)i, i < s.size() ? (u16)s[i] : 0);
}

// The console's variables as lines, in the list's order: kind, name, storage, and for a float
// its range.
Events console_lines() {
    Events out;
    for (u32 v = entry::console_variables.get(), n = 0; v != 0 && n < 64; v = get(v, cvar::next), ++n) {
        std::string name;
        for (u32 at = get(v, cvar::name), k = 0; rd16(at) != 0 && k < 64; at += 2, ++k) name += (char)rd16(at);
        char line[96];
        if (get(v, cvar::kind) == (i32)VAR_FLOAT)
            std::snprintf(line, sizeof line, "float %s %08X %g %g", name.c_str(), get(v, cvar::value),
                          (double)u2f(get(v, cvar::minimum)), (double)u2f(get(v, cvar::maximum)));
        else
            std::snprintf(line, sizeof line, "%s %s %08X", get(v, cvar::kind) == (i32)VAR_BOOL ? "bool" : "other", name.c_str(),
                          get(v, cvar::value));
        out.push_back(line);
    }
    return out;
}

class PadPoll : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g_ticks = 0;
        import_double("sceCtrlReadBufferPositive", read_buffer);
        import_double("sceKernelPowerTick", [](CpuContext& c) {
            ++g_ticks;
            c.v0() = 0;
        });
        // The pad's console variables are registered for real, on the game heap.
        use_real_heap();
        put_float(entry::pad_stick_centre.addr, 128.0f);
        put_float(entry::pad_stick_positive_range.addr, 127.0f);
        put_float(entry::pad_stick_negative_scale.addr, 1.0f / 128.0f);
        put_float(entry::pad_stick_positive_scale.addr, 1.0f / 127.0f);
        put_float(entry::pad_table_rounding.addr, 0.5f);
        put_float(entry::pad_dead_zone_max.addr, 100.0f);
        // The variables' names as the image holds them: UTF-16, as the console takes them.
        put_wide(entry::pad_dead_zone_name, "pad_deadzone");
        put_wide(entry::pad_table_mode_name, "pad_table");
        for (u32 r = 0; r < 8; ++r)
            for (u32 c = 0; c < 8; ++c) put_float(TABLE + 4 * (8 * r + c), (float)(8 * r + c + 1));
        put_word(entry::pad_axis_table.addr, TABLE);
    }
};

// ---- Polls from samples ----------------------------------------------------------------------------------
struct PollCase {
    Sample sample;
    u8 table_mode;
    float dead_zone;
    float x, y;
    bool y_negative_zero;
    u32 held;  // buttons expected as 0xFF bytes
    u32 home, ticks;
};
const PollCase kPollCases[] = {
    // Full deflections: both ends keep their values; pushing up gives a positive y.
    {{1, 0, 0, 0}, 0, 0.0f, -1.0f, 1.0f, false, 0, 0, 1},
    {{1, 0, 255, 255}, 0, 10.0f, 1.0f, -1.0f, false, 0, 0, 1},
    // Exactly at the edges of the dead zone: nothing.
    {{1, 0, 138, 118}, 0, 10.0f, 0.0f, 0.0f, true, 0, 0, 0},
    // Between the dead zone and the end: stretched.
    {{1, 0, 192, 128}, 0, 10.0f, 54.0f / 117.0f, 0.0f, true, 0, 0, 1},
    // Every button, the stick centred: no power tick; HOME has no byte of its own.
    {{1, CROSS | CIRCLE | SQUARE | TRIANGLE | START | SELECT | LTRIG | RTRIG | UP | DOWN | LEFT | RIGHT | HOME, 128, 128},
     0, 10.0f, 0.0f, 0.0f, true, 0xFFFF, 1, 0},
    {{1, CROSS | RIGHT | HOME, 128, 128}, 0, 10.0f, 0.0f, 0.0f, true, CROSS | RIGHT, 1, 0},
    // No sample: as a centred stick with nothing held.
    {{0, CROSS | HOME, 0, 0}, 0, 10.0f, 0.0f, 0.0f, true, 0, 0, 0},
    // Table mode: far left gives -T[7][0] and -T[0][7]; inside the dead square nothing.
    {{1, 0, 0, 128}, 1, 10.0f, -57.0f, -8.0f, false, 0, 0, 1},
    {{1, 0, 133, 120}, 1, 10.0f, 0.0f, 0.0f, false, 0, 0, 0},
    {{1, 0, 200, 30}, 1, 10.0f, 39.0f, 53.0f, false, 0, 0, 1},
};
struct Button {
    u32 offset, bit;
};
const Button kButtons[] = {{451, CROSS}, {452, CIRCLE}, {453, SQUARE}, {454, TRIANGLE}, {457, START}, {458, SELECT},
                           {459, LTRIG}, {460, RTRIG},  {463, UP},     {464, DOWN},     {465, LEFT},  {466, RIGHT}};

struct PollSeen {
    float x, y;
    std::vector<u8> bytes;  // offsets 451..466
    u32 home, ticks, prev_x, prev_y;
};
std::vector<PollSeen> g_polls;
Events g_init_calls;

void poll_main(CpuContext& ctx, u32) {
    gcall<entry::pad_init_default>(ctx);
    g_init_calls = console_lines();
    for (const PollCase& c : kPollCases) {
        for (u32 off = 451; off <= 466; ++off) wr8(entry::key_states + off, 0x77);
        entry::pad_table_mode.set(c.table_mode);
        entry::pad_dead_zone.set(c.dead_zone);
        g_sample = c.sample;
        const u32 ticks = g_ticks;
        gcall<entry::pad_read>(ctx);
        PollSeen s{rdf(entry::analog_channels + 12), rdf(entry::analog_channels + 16), {}, entry::pad_home.get(),
                   g_ticks - ticks, entry::pad_prev_lx.get(), entry::pad_prev_ly.get()};
        for (u32 off = 451; off <= 466; ++off) s.bytes.push_back(rd8(entry::key_states + off));
        g_polls.push_back(s);
    }
}

TEST_F(PadPoll, ButtonBytesAndStickFloatsFromInjectedSamples) {
    run_main(poll_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_init_calls, (Events{"float pad_deadzone 08C5C150 0 100", "bool pad_table 08CB8100"}));
    EXPECT_EQ(entry::pad_button_block.get(), entry::key_states);
    EXPECT_EQ(entry::pad_analog_block.get(), entry::analog_channels);
    ASSERT_EQ(g_polls.size(), std::size(kPollCases));
    for (size_t i = 0; i < std::size(kPollCases); ++i) {
        const PollCase& c = kPollCases[i];
        const PollSeen& s = g_polls[i];
        EXPECT_FLOAT_EQ(s.x, c.x) << i;
        EXPECT_FLOAT_EQ(s.y, c.y) << i;
        if (c.y_negative_zero) {
            EXPECT_TRUE(std::signbit(s.y)) << i << ": the flipped zero";
        }
        EXPECT_EQ(s.home, c.home) << i;
        EXPECT_EQ(s.ticks, c.ticks) << i;
        for (const Button& b : kButtons) EXPECT_EQ(s.bytes[b.offset - 451], (c.held & b.bit) ? 0xFF : 0) << i << " " << b.offset;
        for (u32 off : {455u, 456u, 461u, 462u}) EXPECT_EQ(s.bytes[off - 451], 0x77) << i << " " << off;
        if (c.table_mode) {
            EXPECT_EQ(s.prev_x, c.sample.lx) << i;
            EXPECT_EQ(s.prev_y, c.sample.ly) << i;
        }
    }
}
}  // namespace

}  // namespace platform_pad_poll_test

// The frame's post-process passes: strip blits, the glow pass's shrink, tone and grow steps with
// their work areas, its tone tables, and the colour grading palette and cross-fade.
#include <algorithm>
#include "game/render/post_process.h"
#include "tests/render/render_fixture.h"

namespace render_post_process_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 LIST = 0x09000000u;
constexpr u32 DRAW_OFFSET = 0x88000u;
std::vector<std::string> g_calls;

std::string join(std::initializer_list<u32> v) {
    std::string s;
    for (u32 x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}
void record(const char* what, std::initializer_list<u32> args) { g_calls.push_back(std::string(what) + " " + join(args)); }
std::vector<std::string> only(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& c : g_calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}
}  // namespace

class PostProcessTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_calls.clear();
        entry::strip_inverse_width.set(1.0f / 64.0f);
        entry::strip_unsigned_limit.set(2147483648.0f);
        entry::glow_unsigned_limit.set(2147483648.0f);
        entry::target_texture_scale.set(1.0f);
        entry::glow_slope.set(1.0f);
        entry::glow_curve_end.set(255.0f);
        entry::grade_scale.set(1.0f / 255.0f);
        entry::grade_half.set(0.5f);
        entry::post_enable.set(1);
        entry::glow_enable.set(1);
        // The render-mode and draw-mode switches run through tables of the image that are not
        // placed here; both passes end with the default state sequence.
        register_double(entry::gfx_set_render_mode, [](CpuContext& c, u32) { record("render mode", {c.a0()}); });
        stand_in(entry::gfx_render_state_defaults, [](CpuContext& c, u32) { record("defaults", {c.a0()}); });
        log_capture_start();
        open_list(LIST, 0x8000);
    }
    // Records blits, texture sources and blend factors instead of running them.
    void record_steps() {
        register_double(entry::gfx_blit_strips, [](CpuContext& c, u32) {
            record("blit", {c.a0(), c.a1(), c.a2(), c.a3()});
        });
        register_double(entry::gfx_set_target_texture, [](CpuContext& c, u32) {
            record("texture", {c.a0() - 0x04000000u, c.a1(), c.a2(), c.a3() & 0xFF});
        });
        stand_in(entry::gelib_blend_func, [](CpuContext& c, u32) { record("blend", {c.a1(), c.a2(), c.a3(), c.t0()}); });
    }
    u32 list_end() { return entry::gelib_list_ptr.get(); }
};

// 480 x 272 onto 128 x 128: seven strips of 64 texels onto 17 pixels each, then the last 32
// texels onto the remaining 9 pixels.
TEST_F(PostProcessTest, StripBlitSplitsTheSourceIntoStrips) {
    stand_in(entry::gelib_set_rect_params, [](CpuContext& c, u32) { record("size", {c.a0(), c.a1(), c.a2(), c.a3()}); });
    stand_in(entry::gelib_draw_rect, [](CpuContext& c, u32) { record("rect", {c.a0(), c.a1(), c.a3(), c.t0()}); });
    gcall<entry::gfx_blit_strips>(ctx, 480u, 272u, 128u, 128u, 1u, 0u, 0u);
    std::vector<std::string> want = {"size 64 272 17 128"};
    for (u32 i = 0; i < 7; ++i) want.push_back("rect " + join({17 * i, 0, 64 * i, 0}));
    want.push_back("size 32 272 9 128");
    want.push_back("rect 119 0 448 0");
    EXPECT_EQ(g_calls, want);

    // A whole number of strips leaves no last one; an offset shifts every rectangle back.
    g_calls.clear();
    gcall<entry::gfx_blit_strips>(ctx, 128u, 128u, 64u, 64u, 0u, 3u, 2u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"size 64 128 32 64", "rect 65533 65534 0 0", "rect 29 65534 64 0"}));
}

// A source so wide that its strips would wrap the 16-bit texel coordinate is not drawn.
TEST_F(PostProcessTest, StripBlitRefusesAbsurdWidths) {
    const u32 before = list_end();
    gcall<entry::gfx_blit_strips>(ctx, 0x01000000u, 272u, 128u, 128u, 1u, 0u, 0u);
    EXPECT_EQ(list_end(), before);
    EXPECT_TRUE(log_contains("gfx_blit_strips"));
}

TEST_F(PostProcessTest, TargetTextureRoundsSizesUpToPowersOfTwo) {
    stand_in(entry::gelib_tex_image, [](CpuContext& c, u32) { record("image", {c.a0(), c.a1(), c.a2(), c.a3()}); });
    stand_in(entry::gelib_tex_mode, [](CpuContext& c, u32) { record("mode", {c.a0()}); });
    gcall<entry::gfx_set_target_texture>(ctx, 0x04154000u, 120u, 120u, 1u, 0u);
    gcall<entry::gfx_set_target_texture>(ctx, 0x04154000u, 1u, 512u, 1u, 1u);
    gcall<entry::gfx_set_target_texture_512>(ctx, 0x04154000u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"image 0 128 128 120", "mode 7", "image 0 1 512 1", "mode 6",
                                                 "image 0 512 512 512", "mode 3"}));
}

// Either enable clear: not a word is written.
TEST_F(PostProcessTest, PassesWriteNothingWhenDisabled) {
    entry::grade_enable.set(1);
    for (auto [glow, post] : {std::pair{0, 1}, {1, 0}}) {
        entry::glow_enable.set((u8)glow);
        entry::post_enable.set((u8)post);
        const u32 before = list_end();
        gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
        if (!post) gcall<entry::gfx_colour_grade_pass>(ctx, 0u, DRAW_OFFSET);
        EXPECT_EQ(list_end(), before);
        EXPECT_EQ(entry::glow_tables_ready.get(), 0);
    }
}

// Size 128 tones at full size; 32 halves twice and doubles twice. The areas change roles after
// every step, so the picture added at the end is read from wherever the last step wrote.
TEST_F(PostProcessTest, GlowShrinksAndGrowsToTheGlowSize) {
    record_steps();
    struct Case {
        u32 size;
        std::vector<std::string> blits;
    };
    const Case cases[] = {
        {128, {"blit 480 272 128 128", "blit 128 128 128 128", "blit 128 128 128 128", "blit 128 128 128 128",
               "blit 128 128 480 272"}},
        {32, {"blit 480 272 128 128", "blit 128 128 64 64", "blit 64 64 32 32", "blit 32 32 32 32", "blit 32 32 32 32",
              "blit 32 32 32 32", "blit 32 32 64 64", "blit 64 64 128 128", "blit 128 128 480 272"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        g_calls.clear();
        entry::glow_size.set(c.size);
        gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
        EXPECT_EQ(only("blit"), c.blits);
        const std::vector<std::string> tex = only("texture");
        ASSERT_FALSE(tex.empty());
        EXPECT_EQ(tex.front(), "texture " + join({DRAW_OFFSET, 512, 512, 0}));
        // An odd number of exchanges (2 + 1 + 2 or 1): the result sits in the second area.
        EXPECT_EQ(tex.back(), "texture " + join({0x164000, 128, 128, 0}));
        EXPECT_EQ(rd32(entry::glow_area_a_address + 4), 0x164000u);
        EXPECT_EQ(only("blend").back(), "blend 10 10 4294967295 4294967295");
        EXPECT_EQ(g_calls.back(), "defaults " + std::to_string(entry::render_state_block));
    }
}

// A glow size that halving from 128 never reaches would loop forever: the pass is skipped.
TEST_F(PostProcessTest, GlowSkipsSizesItCannotReach) {
    record_steps();
    for (u32 size : {0u, 96u, 256u, 3u}) {
        entry::glow_size.set(size);
        const u32 before = list_end();
        gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
        EXPECT_EQ(list_end(), before) << size;
    }
    EXPECT_TRUE(g_calls.empty());
    u32 lines = 0;
    for (const std::string& l : log_lines()) lines += l.find("gfx_glow_pass") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// The tone tables follow the knee at the first run and are kept from then on.
TEST_F(PostProcessTest, GlowToneTablesAreBuiltOnce) {
    record_steps();
    entry::glow_size.set(128);
    entry::glow_knee_in.set(128);
    entry::glow_knee_out.set(64);
    gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
    EXPECT_EQ(entry::glow_tables_ready.get(), 1);
    struct Row {
        u32 i, v;
    };
    // Up to the knee: 64 x i / 128; above it: 191 x (i - 128) / 127 + 64.
    for (const Row r : {Row{0, 0}, Row{64, 32}, Row{128, 64}, Row{255, 255}, Row{191, 158}}) {
        EXPECT_EQ(rd32(entry::glow_table_red + 4 * r.i), 0x80000000u | r.v) << r.i;
        EXPECT_EQ(rd32(entry::glow_table_green + 4 * r.i), 0x80000000u | r.v << 8) << r.i;
        EXPECT_EQ(rd32(entry::glow_table_blue + 4 * r.i), 0x80000000u | r.v << 16) << r.i;
    }
    EXPECT_EQ(std::count(g_sys.begin(), g_sys.end(), "writeback 08CC3270 400"), 1);
    entry::glow_knee_out.set(200);
    gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
    EXPECT_EQ(rd32(entry::glow_table_red + 4 * 64), 0x80000000u | 32u);
}

// Palette bytes: tint x level / 255 rounded, cut to 0 .. 255; equal values build nothing new;
// enable 0 only clears the switch.
TEST_F(PostProcessTest, GradePaletteIsBuiltOnChange) {
    gcall<entry::gfx_set_colour_grade>(ctx, 1u, 255u, 510u, (u32)-5, 128u);
    EXPECT_EQ(entry::grade_enable.get(), 1);
    for (u32 t : {entry::grade_table_1, entry::grade_table_2, entry::grade_table_3}) {
        EXPECT_EQ(rd32(t + 4 * 100), 0x32'00'C8'64u);  // 100, 200, 0, 50 (128 x 100 / 255 = 50.2)
        EXPECT_EQ(rd32(t + 4 * 200), 0x64'00'FF'C8u);  // 200, 255 (cut), 0, 100
    }
    EXPECT_EQ(entry::grade_green.get(), 510);
    put_word(entry::grade_table_1, 0xDEADBEEFu);
    gcall<entry::gfx_set_colour_grade>(ctx, 1u, 255u, 510u, (u32)-5, 128u);
    EXPECT_EQ(rd32(entry::grade_table_1), 0xDEADBEEFu);
    gcall<entry::gfx_set_colour_grade>(ctx, 0u, 1u, 2u, 3u, 4u);
    EXPECT_EQ(entry::grade_enable.get(), 0);
    EXPECT_EQ(entry::grade_red.get(), 255);
    EXPECT_EQ(rd32(entry::grade_table_1), 0xDEADBEEFu);
}

// The final cross-fade: amount 0 keeps the frame, 255 shows only the graded picture.
TEST_F(PostProcessTest, GradeCrossFadeFactorsFollowTheAmount) {
    record_steps();
    entry::grade_enable.set(1);
    struct Case {
        i32 amount;
        std::string last_blend;
    };
    for (const Case& c : {Case{0, "blend 10 10 4278190080 4294967295"}, Case{255, "blend 10 10 4294967295 4278190080"}}) {
        g_calls.clear();
        entry::grade_amount.set(c.amount);
        gcall<entry::gfx_colour_grade_pass>(ctx, 0u, DRAW_OFFSET);
        EXPECT_EQ(only("blend"), (std::vector<std::string>{"blend 10 10 16777215 0", "blend 10 10 16777215 16777215",
                                                           c.last_blend}));
        EXPECT_EQ(only("blit"), (std::vector<std::string>{"blit 480 272 120 120", "blit 120 120 120 120",
                                                          "blit 120 120 120 120", "blit 120 120 120 120",
                                                          "blit 120 120 480 272"}));
        EXPECT_EQ(only("texture").back(), "texture " + join({0x162100, 120, 120, 0}));
    }
}

}  // namespace
}  // namespace render_post_process_test

// The frame's post-process passes: strip blits, the glow pass's shrink, tone and grow steps with
// their work areas, its tone tables, and the colour grading palette and cross-fade. What a pass
// did is read back from the display list it wrote.
#include <algorithm>
#include "game/render/post_process.h"
#include "tests/render/mode_case_tables.h"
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

// The list's words from `from` to `to`, following the jumps over the data the list holds (the
// rectangles' vertices), read back into lines:
//  - "size sw sh dw dh" when a rectangle's sizes differ from the one before, then "rect x y u v";
//  - "blit sw sh dw dh": the rectangles after one texture filter word (each strip blit starts
//    with one), their source and target widths summed;
//  - "image level w h stride" and "mode format" for a texture's level 0 and pixel format, and
//    "texture address w h indexed" (the address from the start of EDRAM, the height as the GE
//    takes it: rounded up to a power of two);
//  - "blend source destination fixed-source fixed-destination" (the fixed colours' 24 bits).
struct ListLines {
    std::vector<std::string> rects, blits, textures, blends, images;
};
ListLines read_list(u32 from, u32 to) {
    ListLines out;
    u32 base = 0, vertices = 0, blend = 0, blend_a = 0, image_lo = 0, image_hi = 0, image_size = 0;
    u32 size[4] = {~0u, ~0u, ~0u, ~0u};
    bool in_blit = false;
    u32 blit[4] = {};
    auto close_blit = [&] {
        if (in_blit && blit[0] != 0) out.blits.push_back("blit " + join({blit[0], blit[1], blit[2], blit[3]}));
        in_blit = false;
    };
    for (u32 at = from; at + 4 <= to; at += 4) {
        const u32 w = rd32(at), op = w >> 24, arg = w & 0xFFFFFFu;
        if (op == 0x10) base = arg << 8 & 0xFF000000u;
        else if (op == 0x08) at = (base | arg) - 4;
        else if (op == 0x01) vertices = base | arg;
        else if (op == 0x04 && (arg >> 16 & 7) == 6) {
            for (u32 k = 0; k + 1 < (arg & 0xFFFF); k += 2) {
                const u32 a = vertices + 20 * (k / 2), b = a + 10;
                const u32 u = rd16(a), v = rd16(a + 2), x = rd16(a + 4), y = rd16(a + 6);
                const u32 s[4] = {(rd16(b) - u) & 0xFFFFu, (rd16(b + 2) - v) & 0xFFFFu, (rd16(b + 4) - x) & 0xFFFFu,
                                  (rd16(b + 6) - y) & 0xFFFFu};
                if (!std::equal(s, s + 4, size)) out.rects.push_back("size " + join({s[0], s[1], s[2], s[3]}));
                std::copy(s, s + 4, size);
                out.rects.push_back("rect " + join({x, y, u, v}));
                if (in_blit) {
                    blit[0] += s[0], blit[2] += s[2];
                    blit[1] = s[1], blit[3] = s[3];
                }
            }
        } else if (op == 0xC6) {
            close_blit();
            in_blit = true;
            std::fill(blit, blit + 4, 0u);
        } else if (op == 0xA0) image_lo = arg;
        else if (op == 0xA8) image_hi = arg;
        else if (op == 0xB8) {
            image_size = arg;
            out.images.push_back("image " + join({0, 1u << (arg & 0xF), 1u << (arg >> 8 & 0xF), image_hi & 0xFFFF}));
        } else if (op == 0xC3) {
            out.images.push_back("mode " + std::to_string(arg));
            const u32 address = (image_hi & 0xFF0000u) << 8 | image_lo;
            out.textures.push_back("texture " + join({address - 0x04000000u, image_hi & 0xFFFF, 1u << (image_size >> 8 & 0xF),
                                                      arg == 6 || arg == 7 ? 1u : 0u}));
        } else if (op == 0xDF) blend = arg;
        else if (op == 0xE0) blend_a = arg;
        else if (op == 0xE1) out.blends.push_back("blend " + join({blend & 0xF, blend >> 4 & 0xF, blend_a, arg}));
        if (op != 0x04 && op != 0x10 && op != 0x01 && op != 0x12 && op != 0xC6 && op != 0x08) close_blit();
    }
    close_blit();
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
        // The render-mode and draw-mode switches run through the image's case tables.
        mode_case_tables_put();
        log_capture_start();
        open_list(LIST, 0x20000);
    }
    // The lines of everything written since the list was opened.
    ListLines lines() { return read_list(LIST, list_end()); }
    u32 list_end() { return entry::gelib_list_ptr.get(); }
    // Render-state fields away from their defaults: a pass that ends with the default state
    // sequence puts them back.
    void state_off_default() {
        const u32 b = entry::render_state_block;
        set(b, rsb::depth_test, 0);
        set(b, rsb::cull_mode, 7);
        set(b, rsb::alpha_tag, 3);
    }
    void expect_state_defaults() {
        const u32 b = entry::render_state_block;
        EXPECT_EQ(get(b, rsb::depth_test), 1);
        EXPECT_NE(get(b, rsb::cull_mode), 7);
        EXPECT_EQ(get(b, rsb::alpha_tag), rsb::ALPHA_TAG_DEFAULT);
    }
};

// 480 x 272 onto 128 x 128: seven strips of 64 texels onto 17 pixels each, then the last 32
// texels onto the remaining 9 pixels.
TEST_F(PostProcessTest, StripBlitSplitsTheSourceIntoStrips) {
    gcall<entry::gfx_blit_strips>(ctx, 480u, 272u, 128u, 128u, 1u, 0u, 0u);
    g_calls = lines().rects;
    std::vector<std::string> want = {"size 64 272 17 128"};
    for (u32 i = 0; i < 7; ++i) want.push_back("rect " + join({17 * i, 0, 64 * i, 0}));
    want.push_back("size 32 272 9 128");
    want.push_back("rect 119 0 448 0");
    EXPECT_EQ(g_calls, want);

    // A whole number of strips leaves no last one; an offset shifts every rectangle back.
    const u32 mark = list_end();
    gcall<entry::gfx_blit_strips>(ctx, 128u, 128u, 64u, 64u, 0u, 3u, 2u);
    g_calls = read_list(mark, list_end()).rects;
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
    gcall<entry::gfx_set_target_texture>(ctx, 0x04154000u, 120u, 120u, 1u, 0u);
    gcall<entry::gfx_set_target_texture>(ctx, 0x04154000u, 1u, 512u, 1u, 1u);
    gcall<entry::gfx_set_target_texture_512>(ctx, 0x04154000u);
    EXPECT_EQ(lines().images, (std::vector<std::string>{"image 0 128 128 120", "mode 7", "image 0 1 512 1", "mode 6",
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
        open_list(LIST, 0x20000);
        state_off_default();
        entry::glow_size.set(c.size);
        gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
        const ListLines got = lines();
        EXPECT_EQ(got.blits, c.blits);
        const std::vector<std::string>& tex = got.textures;
        ASSERT_FALSE(tex.empty());
        EXPECT_EQ(tex.front(), "texture " + join({DRAW_OFFSET, 512, 512, 0}));
        // An odd number of exchanges (2 + 1 + 2 or 1): the result sits in the second area.
        EXPECT_EQ(tex.back(), "texture " + join({0x164000, 128, 128, 0}));
        EXPECT_EQ(rd32(entry::glow_area_a_address + 4), 0x164000u);
        ASSERT_FALSE(got.blends.empty());
        EXPECT_EQ(got.blends.back(), "blend 10 10 16777215 16777215");
        // The pass ends with the default state sequence.
        expect_state_defaults();
    }
}

// A glow size that halving from 128 never reaches would loop forever: the pass is skipped.
TEST_F(PostProcessTest, GlowSkipsSizesItCannotReach) {
    state_off_default();
    for (u32 size : {0u, 96u, 256u, 3u}) {
        entry::glow_size.set(size);
        const u32 before = list_end();
        gcall<entry::gfx_glow_pass>(ctx, 0u, DRAW_OFFSET);
        EXPECT_EQ(list_end(), before) << size;
    }
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_test), 0);  // not even the default state sequence ran
    u32 logged = 0;
    for (const std::string& l : log_lines()) logged += l.find("gfx_glow_pass") != std::string::npos;
    EXPECT_EQ(logged, 1u);
}

// The tone tables follow the knee at the first run and are kept from then on.
TEST_F(PostProcessTest, GlowToneTablesAreBuiltOnce) {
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
    open_list(LIST, 0x20000);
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
    entry::grade_enable.set(1);
    struct Case {
        i32 amount;
        std::string last_blend;
    };
    // The GE takes the fixed colours' low 24 bits: the opaque black and white of the cross-fade
    // are 0 and 16777215 there.
    for (const Case& c : {Case{0, "blend 10 10 0 16777215"}, Case{255, "blend 10 10 16777215 0"}}) {
        open_list(LIST, 0x20000);
        entry::grade_amount.set(c.amount);
        gcall<entry::gfx_colour_grade_pass>(ctx, 0u, DRAW_OFFSET);
        const ListLines got = lines();
        EXPECT_EQ(got.blends, (std::vector<std::string>{"blend 10 10 16777215 0", "blend 10 10 16777215 16777215",
                                                           c.last_blend}));
        EXPECT_EQ(got.blits, (std::vector<std::string>{"blit 480 272 120 120", "blit 120 120 120 120",
                                                          "blit 120 120 120 120", "blit 120 120 120 120",
                                                          "blit 120 120 480 272"}));
        ASSERT_FALSE(got.textures.empty());
        EXPECT_EQ(got.textures.back(), "texture " + join({0x162100, 120, 128, 0}));  // 120 high, as the GE takes it
    }
}

}  // namespace
}  // namespace render_post_process_test

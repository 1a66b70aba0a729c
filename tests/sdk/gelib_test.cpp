// The GE display-list library: the words of each call, the state tables, the bounded writer and
// the direct list run by the GE front end; the matrix library's stacks, products and uploads.
#include <cmath>
#include <limits>
#include "tests/render/render_fixture.h"

namespace sdk_gelib_test {
namespace {

using namespace render_test;

namespace {
// DATA starts 0x100000 bytes above LIST, far beyond the longest list written here, so list words
// cannot land on the operands the calls read.
constexpr u32 LIST = 0x09000000u;
constexpr u32 DATA = 0x09100000u;  // matrices and vectors handed to the calls

// One row of the command table. The call is a plain function pointer, so its lambda can capture
// nothing and may use only literals and constants. An empty words vector means the call must leave
// the list untouched.
struct Case {
    const char* name;
    void (*call)(CpuContext&);
    std::vector<GeWord> words;
};

// Packs the last pixel inside a region, one less than each exclusive edge, with y ten bits above
// x. For 480 x 272 that is 271 << 10 | 479 = 0x43DDF. Both arguments must be at least 1, since 0
// would wrap, and 1024 is the largest edge that still fits ten bits.
u32 d5(u32 x1, u32 y1) { return (y1 - 1) << 10 | (x1 - 1); }

// Gives all 16 elements different values, 1 to 16 for a base of 1, so a dropped, repeated or
// transposed element shows up in the comparison.
void put_matrix(u32 at, float base) {
    for (u32 i = 0; i < 16; ++i) wrf(at + 4 * i, base + u32_to_f32(i));
}
}  // namespace

class GelibTest : public RenderFixture {};

TEST_F(GelibTest, EachCallWritesItsCommands) {
    put_matrix(DATA, 1.0f);
    // The model upload is one start word and 12 data words. The fourth float of each column is
    // left out, so the data runs 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15.
    const std::vector<GeWord> model = [] {
        std::vector<GeWord> w{gw(0x3A)};
        for (u32 c = 0; c < 4; ++c)
            for (u32 r = 0; r < 3; ++r) w.push_back(gwf(0x3B, 1.0f + u32_to_f32(4 * c + r)));
        return w;
    }();
    // The projection upload keeps the fourth row, so it sends all 16 floats in memory order and
    // takes 17 words where the model matrix takes 13.
    const std::vector<GeWord> proj = [] {
        std::vector<GeWord> w{gw(0x3E)};
        for (u32 i = 0; i < 16; ++i) w.push_back(gwf(0x3F, 1.0f + u32_to_f32(i)));
        return w;
    }();
    const std::vector<GeWord> bone = [] {
        // The start word carries the position of the bone's first float: bone 3 times 12 floats
        // per bone is 36, which matches the bone number used in the table's row.
        std::vector<GeWord> w{gw(0x2A, 36)};
        for (u32 c = 0; c < 4; ++c)
            for (u32 r = 0; r < 3; ++r) w.push_back(gwf(0x2B, 1.0f + u32_to_f32(4 * c + r)));
        return w;
    }();
    // Many expected values are derived. The viewport halves the size and flips y: 480 gives 240
    // and 272 gives -136. Fog sends the far distance and 1 / (110 - 10) = 0.01, or 0 when both
    // distances are equal. The level bias is in sixteenths: -0.5 becomes -8, or 0xF8, 100 is held
    // at 0x7F and NaN gives 0. A 64 x 32 texture sends the exponents 6 and 5 as 0x506.
    const Case cases[] = {
        {"viewport", [](CpuContext& c) { gcall<entry::gelib_viewport>(c, 2048u, 2048u, 480u, 272u); },
         {gwf(0x42, 240.0f), gwf(0x43, -136.0f), gwf(0x45, 2048.0f), gwf(0x46, 2048.0f)}},
        {"depth range", [](CpuContext& c) { gcall<entry::gelib_depth_range>(c, 0u, 0xFFFFu); },
         {gwf(0x44, 32767.5f), gwf(0x47, 32767.5f), gw(0xD6, 0), gw(0xD7, 0xFFFF)}},
        {"depth range with offset, reversed",
         [](CpuContext& c) {
             // The offset writes no word of its own, so it must be set before the range call that
             // adds it to the centre.
             gcall<entry::gelib_depth_offset>(c, 100u);
             // The scale is (0 - 65535) / 2 = -32767.5 and the centre 32767.5 + 100 = 32867.5. The
             // last two words still hold the smaller limit first, although the range is given in
             // reverse.
             gcall<entry::gelib_depth_range>(c, 0xFFFFu, 0u);
         },
         {gwf(0x44, -32767.5f), gwf(0x47, 32867.5f), gw(0xD6, 0), gw(0xD7, 0xFFFF)}},
        {"offset", [](CpuContext& c) { gcall<entry::gelib_offset>(c, 0x710u, 0x778u); }, {gw(0x4C, 0x7100), gw(0x4D, 0x7780)}},
        {"scissor", [](CpuContext& c) { gcall<entry::gelib_scissor>(c, 8u, 4u, 480u, 272u); },
         {gw(0xD4, 4 << 10 | 8), gw(0xD5, d5(480, 272))}},
        {"front face", [](CpuContext& c) { gcall<entry::gelib_front_face>(c, 1u); }, {gw(0x9B, 1)}},
        {"shade model", [](CpuContext& c) { gcall<entry::gelib_shade_model>(c, 1u); }, {gw(0x50, 1)}},
        {"depth func", [](CpuContext& c) { gcall<entry::gelib_depth_func>(c, 5u); }, {gw(0xDE, 5)}},
        {"depth mask", [](CpuContext& c) { gcall<entry::gelib_depth_mask>(c, 1u); }, {gw(0xE7, 1)}},
        {"alpha func", [](CpuContext& c) { gcall<entry::gelib_alpha_func>(c, 6u, 0x10u, 0xFFu); }, {gw(0xDB, 0xFF1006)}},
        {"stencil func", [](CpuContext& c) { gcall<entry::gelib_stencil_func>(c, 7u, 0x80u, 0xF0u); }, {gw(0xDC, 0xF08007)}},
        {"stencil op", [](CpuContext& c) { gcall<entry::gelib_stencil_op>(c, 1u, 2u, 3u); }, {gw(0xDD, 0x030201)}},
        {"colour func", [](CpuContext& c) { gcall<entry::gelib_color_func>(c, 3u, 0x123456u, 0xFFFFFFu); },
         {gw(0xD8, 3), gw(0xD9, 0x123456), gw(0xDA, 0xFFFFFF)}},
        {"blend func", [](CpuContext& c) { gcall<entry::gelib_blend_func>(c, 1u, 4u, 5u, 0x11u, 0x22u); },
         {gw(0xDF, 0x154), gw(0xE0, 0x11), gw(0xE1, 0x22)}},
        {"fog", [](CpuContext& c) { gcall<entry::gelib_fog>(c, 10.0f, 110.0f, 0x808080u); },
         {gwf(0xCD, 110.0f), gwf(0xCE, 0.01f), gw(0xCF, 0x808080)}},
        {"fog of no depth", [](CpuContext& c) { gcall<entry::gelib_fog>(c, 5.0f, 5.0f, 0u); },
         {gwf(0xCD, 5.0f), gwf(0xCE, 0.0f), gw(0xCF, 0)}},
        {"ambient", [](CpuContext& c) { gcall<entry::gelib_ambient>(c, 0xFF102030u); }, {gw(0x5C, 0x102030), gw(0x5D, 0xFF)}},
        {"colour material", [](CpuContext& c) { gcall<entry::gelib_color_material>(c, 7u); }, {gw(0x53, 7)}},
        {"specular material", [](CpuContext& c) { gcall<entry::gelib_material>(c, 4u, 0xFFFF0000u); }, {gw(0x57, 0xFF0000)}},
        {"ambient material", [](CpuContext& c) { gcall<entry::gelib_material>(c, 1u, 0x80112233u); },
         {gw(0x55, 0x112233), gw(0x58, 0x80)}},
        {"colour", [](CpuContext& c) { gcall<entry::gelib_color>(c, 0xFFFFFFFFu); },
         {gw(0x55, 0xFFFFFF), gw(0x58, 0xFF), gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF)}},
        {"light", [](CpuContext& c) { gcall<entry::gelib_light>(c, 1u, 1u, 2u, DATA); },
         {gw(0x60, 0x102), gwf(0x66, 1.0f), gwf(0x67, 2.0f), gwf(0x68, 3.0f)}},
        {"light 4 does not exist", [](CpuContext& c) { gcall<entry::gelib_light>(c, 4u, 0u, 2u, DATA); }, {}},
        {"light attenuation", [](CpuContext& c) { gcall<entry::gelib_light_att>(c, 2u, 1.0f, 0.5f, 0.25f); },
         {gwf(0x81, 1.0f), gwf(0x82, 0.5f), gwf(0x83, 0.25f)}},
        {"light colours", [](CpuContext& c) { gcall<entry::gelib_light_color>(c, 3u, 6u, 0xABCDEFu); },
         {gw(0x99, 0xABCDEF), gw(0x9A, 0xABCDEF)}},
        {"texture mode", [](CpuContext& c) { gcall<entry::gelib_tex_mode>(c, 5u, 2u, 0u, 1u); }, {gw(0xC2, 0x020001), gw(0xC3, 5)}},
        {"texture image", [](CpuContext& c) { gcall<entry::gelib_tex_image>(c, 7u, 64u, 32u, 64u, 0x04174000u); },
         {gw(0xA7, 0x174000), gw(0xAF, 0x040040), gw(0xBF, 0x506)}},
        {"texture image level 8", [](CpuContext& c) { gcall<entry::gelib_tex_image>(c, 8u, 64u, 32u, 64u, 0x04174000u); }, {}},
        {"texture filter", [](CpuContext& c) { gcall<entry::gelib_tex_filter>(c, 7u, 1u); }, {gw(0xC6, 0x107)}},
        {"texture wrap", [](CpuContext& c) { gcall<entry::gelib_tex_wrap>(c, 0u, 1u); }, {gw(0xC7, 0x100)}},
        {"texture func", [](CpuContext& c) { gcall<entry::gelib_tex_func>(c, 0u, 1u); }, {gw(0xC9, 0x100)}},
        {"texture func doubled",
         [](CpuContext& c) {
             // The doubling state has no command. It only sets bit 16 in the next texture function
             // word, so it has to be enabled before that call.
             gcall<entry::gelib_enable>(c, ge_state::FRAGMENT_2X);
             gcall<entry::gelib_tex_func>(c, 3u, 1u);
             // Switching the state off does not alter the word already in the list. Only the
             // repeated call shows the change, from 0x10103 to 0x103.
             gcall<entry::gelib_disable>(c, ge_state::FRAGMENT_2X);
             gcall<entry::gelib_tex_func>(c, 3u, 1u);
         },
         {gw(0xC9, 0x10103), gw(0xC9, 0x103)}},
        {"level mode", [](CpuContext& c) { gcall<entry::gelib_tex_level_mode>(c, 2u, 0.0f); }, {gw(0xC8, 2)}},
        {"level mode, negative bias", [](CpuContext& c) { gcall<entry::gelib_tex_level_mode>(c, 1u, -0.5f); }, {gw(0xC8, 0xF80001)}},
        {"level mode, bias clamped", [](CpuContext& c) { gcall<entry::gelib_tex_level_mode>(c, 0u, 100.0f); }, {gw(0xC8, 0x7F0000)}},
        {"level mode, NaN bias",
         [](CpuContext& c) { gcall<entry::gelib_tex_level_mode>(c, 0u, std::numeric_limits<float>::quiet_NaN()); },
         {gw(0xC8, 0)}},
        {"texture slope", [](CpuContext& c) { gcall<entry::gelib_tex_slope>(c, 0.75f); }, {gwf(0xD0, 0.75f)}},
        {"texture scale", [](CpuContext& c) { gcall<entry::gelib_tex_scale>(c, 1.0f, 2.0f); }, {gwf(0x48, 1.0f), gwf(0x49, 2.0f)}},
        {"texture offset", [](CpuContext& c) { gcall<entry::gelib_tex_offset>(c, 0.5f, -1.0f); }, {gwf(0x4A, 0.5f), gwf(0x4B, -1.0f)}},
        {"texture flush", [](CpuContext& c) { gcall<entry::gelib_tex_flush>(c); }, {gw(0xCB)}},
        {"pixel mask", [](CpuContext& c) { gcall<entry::gelib_pixel_mask>(c, 0xAB123456u); }, {gw(0xE8, 0x123456), gw(0xE9, 0xAB)}},
        {"palette mode", [](CpuContext& c) { gcall<entry::gelib_clut_mode>(c, 3u, 4u, 0xFFu, 2u); }, {gw(0xC5, 0x02FF13)}},
        {"palette load", [](CpuContext& c) { gcall<entry::gelib_clut_load>(c, 32u, 0x09123450u); },
         {gw(0xB0, 0x123450), gw(0xB1, 0x090000), gw(0xC4, 32)}},
        {"call list", [](CpuContext& c) { gcall<entry::gelib_call_list>(c, 0x09E45670u); }, {gw(0x10, 0x090000), gw(0x0A, 0xE45670)}},
        {"draw array", [](CpuContext& c) { gcall<entry::gelib_draw_array>(c, 4u, 0x11Cu, 3u, 0u, 0x09000040u); },
         {gw(0x12, 0x11C), gw(0x10, 0x090000), gw(0x01, 0x000040), gw(0x04, 0x040003)}},
        {"indexed draw, vertices kept",
         [](CpuContext& c) { gcall<entry::gelib_draw_array>(c, 3u, 0x811Cu, 6u, 0x0AA00010u, 0u); },
         {gw(0x10, 0x0A0000), gw(0x02, 0xA00010), gw(0x12, 0x811C), gw(0x04, 0x030006)}},
        {"draw buffer", [](CpuContext& c) { gcall<entry::gelib_draw_buffer>(c, 3u, 0x88000u, 512u); },
         {gw(0xD2, 3), gw(0x9C, 0x088000), gw(0x9D, 0x200)}},
        {"draw buffer in a list", [](CpuContext& c) { gcall<entry::gelib_draw_buffer_list>(c, 1u, 0x154000u, 256u); },
         {gw(0x9C, 0x154000), gw(0x9D, 0x100), gw(0xD2, 1)}},
        {"depth buffer", [](CpuContext& c) { gcall<entry::gelib_depth_buffer>(c, 0x110000u, 512u); }, {gw(0x9E, 0x110000), gw(0x9F, 0x200)}},
        {"model matrix", [](CpuContext& c) { gcall<entry::gelib_set_matrix>(c, 2u, DATA); }, model},
        {"projection matrix", [](CpuContext& c) { gcall<entry::gelib_set_matrix>(c, 0u, DATA); }, proj},
        {"no fifth matrix", [](CpuContext& c) { gcall<entry::gelib_set_matrix>(c, 4u, DATA); }, {}},
        {"bone matrix", [](CpuContext& c) { gcall<entry::gelib_bone_matrix>(c, 3u, DATA); }, bone},
        {"bone 8 does not exist", [](CpuContext& c) { gcall<entry::gelib_bone_matrix>(c, 8u, DATA); }, {}},
        {"copy image",
         [](CpuContext& c) {
             // Each address is split: the low 24 bits go in one word, and the top byte shares the
             // next with the row stride, so 0x09 and 256 give 0x090100. The size is sent less one,
             // 128 x 9 as 8 << 10 | 127. The closing word starts the copy, with 1 for the 32-bit
             // format 3 and 0 for the 16-bit format of the next row.
             gcall<entry::gelib_copy_image>(c, 3u, 1u, 2u, 128u, 9u, 256u, 0x09123450u, 3u, 4u, 128u, 0x04174200u);
         },
         {gw(0xB2, 0x123450), gw(0xB3, 0x090100), gw(0xB4, 0x174200), gw(0xB5, 0x040080), gw(0xEB, 2 << 10 | 1),
          gw(0xEC, 4 << 10 | 3), gw(0xEE, 8 << 10 | 127), gw(0xEA, 1)}},
        {"copy image of 16-bit pixels",
         [](CpuContext& c) { gcall<entry::gelib_copy_image>(c, 1u, 0u, 0u, 1u, 1u, 64u, 0x09000000u, 0u, 0u, 64u, 0x04000000u); },
         {gw(0xB2, 0), gw(0xB3, 0x090040), gw(0xB4, 0), gw(0xB5, 0x040040), gw(0xEB, 0), gw(0xEC, 0), gw(0xEE, 0), gw(0xEA, 0)}},
        {"rectangle sizes write nothing", [](CpuContext& c) { gcall<entry::gelib_set_rect_params>(c, 64u, 32u, 16u, 8u); }, {}},
        {"clear values write nothing",
         [](CpuContext& c) {
             // These three only store values for a later clear, which puts them into its own
             // vertices, so the list stays empty here.
             gcall<entry::gelib_clear_color>(c, 0x333333u);
             gcall<entry::gelib_clear_depth>(c, 0xFFFFu);
             gcall<entry::gelib_clear_stencil>(c, 0u);
         },
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        put_matrix(DATA, 1.0f);  // the light reads its position from the first three floats
        // Reopening at the same address leaves each row with only its own words to compare. Rows
        // that need a state other than the default set it inside their own call.
        open_list(LIST);
        k.call(ctx);
        EXPECT_EQ(written(LIST), k.words);
    }
    EXPECT_TRUE(g_sys.empty());  // lists of kind 2 are not sent while they are written
}

TEST_F(GelibTest, StatesUseTheImageTables) {
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        // These two do not map to one on word and one off word: the scissor test writes a pair of
        // region words and doubling writes none. Both are checked separately below.
        if (s == ge_state::SCISSOR_TEST || s == ge_state::FRAGMENT_2X) continue;
        SCOPED_TRACE(s);
        open_list(LIST);
        gcall<entry::gelib_enable>(ctx, s);
        gcall<entry::gelib_disable>(ctx, s);
        // Comparing with the image's own tables, decoded the same way, checks that each state
        // number picks its own entry and that enable comes before disable.
        EXPECT_EQ(written(LIST), (std::vector<GeWord>{ge_decode(enable_word(s)), ge_decode(disable_word(s))}));
    }
    // The scissor test: on brings back the stored region, off opens the whole screen.
    open_list(LIST);
    // This adds no word to the list, but it must come first: it sets the 480 x 272 size that
    // disabling the scissor test opens up to.
    gcall<entry::gelib_display_buffer>(ctx, 480u, 272u, 0x88000u, 512u);
    gcall<entry::gelib_scissor>(ctx, 10u, 20u, 100u, 200u);
    gcall<entry::gelib_disable>(ctx, ge_state::SCISSOR_TEST);
    gcall<entry::gelib_enable>(ctx, ge_state::SCISSOR_TEST);
    // Three pairs are expected: the region as set, the whole screen, then the region again. The
    // last two arguments are exclusive edges, so (100, 200) is sent as 199 << 10 | 99 = 0x31C63.
    EXPECT_EQ(written(LIST), (std::vector<GeWord>{gw(0xD4, 20 << 10 | 10), gw(0xD5, d5(100, 200)), gw(0xD4, 0),
                                                  gw(0xD5, d5(480, 272)), gw(0xD4, 20 << 10 | 10), gw(0xD5, d5(100, 200))}));
    // Doubling and states past the tables write nothing.
    for (u32 s : {ge_state::FRAGMENT_2X, ge_state::COUNT, 0xFFFFFFFFu}) {
        // COUNT is the first number past the tables and 0xFFFFFFFF the largest possible, so both
        // ends of the invalid range are tried.
        open_list(LIST);
        gcall<entry::gelib_enable>(ctx, s);
        gcall<entry::gelib_disable>(ctx, s);
        EXPECT_TRUE(written(LIST).empty()) << s;
    }
}

TEST_F(GelibTest, WriterStopsAtTheBufferEndButKeepsCounting) {
    // The marker sits directly behind the 16-byte buffer, where a fifth word would land.
    put_word(LIST + 16, 0x5EA1ED00u);
    open_list(LIST, 16);
    for (u32 i = 0; i < 6; ++i) gcall<entry::gelib_depth_func>(ctx, i);
    // Six words of 4 bytes are counted although only four fit. A count above the buffer size is
    // how an overrun shows itself.
    EXPECT_EQ(gcall<entry::gelib_list_bytes_used>(ctx), 24u);
    EXPECT_EQ(ge_decode_range(LIST, LIST + 16), (std::vector<GeWord>{gw(0xDE, 0), gw(0xDE, 1), gw(0xDE, 2), gw(0xDE, 3)}));
    // The tail adds two closing words to the count, 24 + 8 = 32, and these must be dropped from
    // memory as well.
    EXPECT_EQ(gcall<entry::gelib_send_list_tail>(ctx), 32u);
    EXPECT_EQ(rd32(LIST + 16), 0x5EA1ED00u);
}

TEST_F(GelibTest, DirectListRunsOnTheGeUpToItsEnd) {
    g_watch = LIST;
    // Kind 0 is queued at once with its stall address at its own start, so the GE can run nothing
    // until the tail moves that address.
    gcall<entry::gelib_start>(ctx, 0u, LIST, 0x1000u);
    gcall<entry::gelib_shade_model>(ctx, 1u);
    gcall<entry::gelib_depth_func>(ctx, 5u);
    // Two state words and the two closing words, 0x0F and 0x0C, make 16 bytes, which is why the
    // stall address moves to 09000010.
    EXPECT_EQ(gcall<entry::gelib_send_list_tail>(ctx), 16u);
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
    const std::vector<GeWord> words{gw(0x50, 1), gw(0xDE, 5), gw(0x0F), gw(0x0C)};
    // The size is asserted before the first view is read. One view matches the single stall move
    // in the call log: the state calls do not release their words one by one.
    ASSERT_EQ(g_stall_views.size(), 1u);
    EXPECT_EQ(g_stall_views[0], words);
    const std::vector<std::string> calls{"enqueue 09000000 stall 09000000", "stall 09000010", "draw sync 0"};
    EXPECT_EQ(g_sys, calls);
    // A register keeps the whole command word, with the command in the top byte and its argument
    // below, so a match shows that the GE ran the word.
    EXPECT_EQ(ge_core().regs[0x50], 0x50000001u);
    EXPECT_EQ(ge_core().regs[0xDE], 0xDE000005u);
    EXPECT_EQ(ge_list(0).finished, 1u);
}

TEST_F(GelibTest, DisplayAndBufferSwap) {
    open_list(LIST);
    // Besides the draw offset, this sets pixel format 3, which comes back as the 3 in every frame
    // buffer call below.
    gcall<entry::gelib_draw_buffer>(ctx, 3u, 0u, 512u);
    gcall<entry::gelib_display_buffer>(ctx, 480u, 272u, 0x88000u, 512u);  // display still off
    // The return value is the display state before the call: 0 here, and 1 when the display is
    // switched off at the end.
    EXPECT_EQ(gcall<entry::gelib_display>(ctx, 1u), 0u);
    // A swap shows the buffer that was being drawn and returns the offset of the new draw buffer.
    // Drawing was at 0 and 0x88000 was shown, so the first swap returns 0x88000 and the second
    // returns 0.
    EXPECT_EQ(gcall<entry::gelib_swap_buffers>(ctx), 0x88000u);
    EXPECT_EQ(gcall<entry::gelib_swap_buffers>(ctx), 0u);
    EXPECT_EQ(gcall<entry::gelib_display>(ctx, 0u), 1u);
    // Offsets are turned into addresses by adding 0x04000000. The last two entries come from
    // switching the display off, which passes a null frame address.
    const std::vector<std::string> calls{"display mode 0 480 272", "frame buffer 04088000 512 3 1",
                                         "frame buffer 04000000 512 3 1", "frame buffer 04088000 512 3 1",
                                         "display mode 0 480 272", "frame buffer 00000000 512 3 1"};
    EXPECT_EQ(g_sys, calls);
}

namespace {
constexpr u32 EDRAM = 0x04000000u;
constexpr u32 TEXELS = 0x09300000u;
// The row length of 512 pixels must match the stride given to the draw buffer. Pixel (10, 20) lies
// at 4 * (512 * 20 + 10) = 0xA028 bytes.
u32 pixel(u32 x, u32 y) { return rd32(EDRAM + 4 * (512 * y + x)); }
}  // namespace

// The clear's sprites and a stretched rectangle, run on the GE and drawn: what lands in the
// frame and depth buffers shows where the vertices sit in the list and what they carry.
TEST_F(GelibTest, ClearAndRectangleDrawOnTheGe) {
    // The fill covers 300 rows, more than the 272 drawn, so pixels beyond the region have a known
    // value. It ends at offset 0x96000, short of the depth buffer at 0x110000.
    guest_fill(EDRAM, 0x5A, 512 * 300 * 4);
    guest_fill(EDRAM + 0x110000, 0x5A, 512 * 300 * 2);
    g_watch = LIST;
    gcall<entry::gelib_start>(ctx, 0u, LIST, 0x1000u);
    gcall<entry::gelib_draw_buffer>(ctx, 3u, 0u, 512u);
    gcall<entry::gelib_depth_buffer>(ctx, 0x110000u, 512u);
    gcall<entry::gelib_scissor>(ctx, 0u, 0u, 480u, 272u);
    // The top byte 0xFF must not reach the frame: those bits hold the stencil, so the pixels are
    // expected as 0x80332211.
    gcall<entry::gelib_clear_color>(ctx, 0xFF332211u);
    gcall<entry::gelib_clear_stencil>(ctx, 0x80u);
    gcall<entry::gelib_clear_depth>(ctx, 0x1234u);
    gcall<entry::gelib_clear>(ctx, 0x17u);  // colour, stencil and depth, in strips
    gcall<entry::gelib_send_list_tail>(ctx);
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
    // The checks below read guest memory directly, so the list has to be closed, run and flushed
    // first.
    ge_flush();
    EXPECT_EQ(ge_list(0).finished, 1u);
    EXPECT_EQ(ge_core().regs[0xD3], 0xD3000000u);  // clear mode is over
    // Columns 63 and 64 lie on either side of the seam between two 64-pixel strips; the other two
    // points are opposite corners of the screen.
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 5u}, {64u, 5u}, {479u, 271u}}) {
        EXPECT_EQ(pixel(x, y), 0x80332211u) << x << "," << y;
        EXPECT_EQ(rd16(EDRAM + 0x110000 + 2 * (512 * y + x)), 0x1234u) << x << "," << y;
    }
    // The first column and the first row outside the region must still hold the fill.
    EXPECT_EQ(pixel(480, 0), 0x5A5A5A5Au);
    EXPECT_EQ(pixel(0, 272), 0x5A5A5A5Au);

    // A 4 x 4 texture whose texel (u, v) is 0xFF0000vu, stretched onto 8 x 8 pixels at (10, 20).
    for (u32 v = 0; v < 4; ++v)
        for (u32 u = 0; u < 4; ++u) wr32(TEXELS + 4 * (4 * v + u), 0xFF000000u | v << 4 | u);
    // The GE state is reset but the frame memory is not, so the cleared picture stays as the
    // background for the rectangle. The draw buffer and scissor region are sent again below.
    ge_reset();
    g_stall_views.clear();
    gcall<entry::gelib_start>(ctx, 0u, LIST, 0x1000u);
    gcall<entry::gelib_draw_buffer>(ctx, 3u, 0u, 512u);
    gcall<entry::gelib_scissor>(ctx, 0u, 0u, 480u, 272u);
    gcall<entry::gelib_enable>(ctx, ge_state::TEXTURE_2D);
    gcall<entry::gelib_tex_mode>(ctx, 3u, 0u, 0u, 0u);
    gcall<entry::gelib_tex_image>(ctx, 0u, 4u, 4u, 4u, TEXELS);
    gcall<entry::gelib_tex_func>(ctx, 3u, 1u);  // replace: the texel as it is
    // Nearest sampling makes each pixel an exact texel. Blended values would not match the
    // comparisons.
    gcall<entry::gelib_tex_filter>(ctx, 0u, 0u);
    gcall<entry::gelib_tex_flush>(ctx);
    // The source size comes first, 4 x 4 texels, then the size on screen, 8 x 8 pixels. The draw
    // call itself passes only positions.
    gcall<entry::gelib_set_rect_params>(ctx, 4u, 4u, 8u, 8u);
    // The list position is taken just before the draw, so only the rectangle's own words and
    // vertices are decoded.
    const u32 before = entry::gelib_list_ptr.get();
    gcall<entry::gelib_draw_rect>(ctx, 10u, 20u, 0u, 0u, 0u, 0u);
    const std::vector<GeWord> words = ge_decode_range(before, entry::gelib_list_ptr.get());
    // This guards the index four from the end, which would wrap below zero on a shorter vector.
    ASSERT_GE(words.size(), 4u);
    // The draw ends in the same four words as a plain array draw: vertex type, address base,
    // vertex address and draw. The last holds primitive 6, a sprite, and its two corner vertices.
    EXPECT_EQ(words[words.size() - 4], gw(0x12, 0x800102));
    EXPECT_EQ(words.back(), gw(0x04, 0x060002));
    gcall<entry::gelib_send_list_tail>(ctx);
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
    ge_flush();
    EXPECT_EQ(pixel(10, 20), 0xFF000000u);
    EXPECT_EQ(pixel(11, 21), 0xFF000000u);
    // Each texel covers 2 x 2 pixels. Here u = (12 - 10) / 2 = 1 and v = 0, giving 0x01; pixel
    // (16, 22) has u = 3 and v = 1, giving 0x13.
    EXPECT_EQ(pixel(12, 20), 0xFF000001u);
    EXPECT_EQ(pixel(17, 27), 0xFF000033u);
    EXPECT_EQ(pixel(16, 22), 0xFF000013u);
    // One pixel beyond each of the four sides must keep the clear colour, so the rectangle is
    // neither shifted nor one pixel too large.
    for (auto [x, y] : {std::pair{9u, 20u}, {18u, 20u}, {10u, 19u}, {10u, 28u}})
        EXPECT_EQ(pixel(x, y), 0x80332211u) << x << "," << y;
}

// The vertices kept inside the list obey the same bound as the command words.
TEST_F(GelibTest, ClearDataStaysInsideASmallList) {
    // The three command words take 12 bytes and the first vertex another 12, so the buffer ends
    // between two vertices and the second one would fall on these markers.
    put_word(LIST + 24, 0x5EA1ED00u);
    put_word(LIST + 28, 0x5EA1ED01u);
    open_list(LIST, 24);
    gcall<entry::gelib_clear>(ctx, 0x13u);
    EXPECT_EQ(rd32(LIST + 24), 0x5EA1ED00u);
    EXPECT_EQ(rd32(LIST + 28), 0x5EA1ED01u);
    // Clear word, base and jump, 8 strips of two 12-byte vertices, 4 draw words, end of clear.
    EXPECT_EQ(gcall<entry::gelib_list_bytes_used>(ctx), 4u + 8u + 8u * 24u + 16u + 4u);
    // A display size past the GE's 1024 pixels gives no more than 16 strips.
    gcall<entry::gelib_display_buffer>(ctx, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 512u);
    // The larger buffer holds all 416 bytes of this clear, so its vertices and closing word can be
    // read back.
    open_list(LIST, 0x1000);
    gcall<entry::gelib_clear>(ctx, 0x13u);
    EXPECT_EQ(gcall<entry::gelib_list_bytes_used>(ctx), 4u + 8u + 16u * 24u + 16u + 4u);
    EXPECT_EQ(written(LIST).back(), gw(0xD3, 0));
    // Vertices start at byte 12, after three command words. Sixteen strips have 32 vertices, so
    // the last is number 31, and its x is the halfword 4 bytes in.
    EXPECT_EQ(rd16(LIST + 12 + 31 * 12 + 4), 1024u);  // the last strip's right edge
}

// ---- Matrix library ----------------------------------------------------------------------------
namespace {
constexpr u32 STACKS = 0x09200000u;

std::vector<float> matrix_at(u32 at) {
    std::vector<float> m(16);
    for (u32 i = 0; i < 16; ++i) m[i] = rdf(at + 4 * i);
    return m;
}
// Reads the top of the selected stack through the library's own store call. The result goes to
// DATA + 0x100, clear of the operands the tests keep at DATA and DATA + 64.
std::vector<float> current(CpuContext& ctx) {
    gcall<entry::matlib_store_matrix>(ctx, DATA + 0x100);
    return matrix_at(DATA + 0x100);
}
void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
    // A size mismatch ends only this helper, before the loop could read past the shorter vector;
    // the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "element " << i;
}
// Matrices are stored column by column, so a translation sits in elements 12 to 14.
const std::vector<float> IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

TEST_F(GelibTest, MatrixStacksStayWithinTheirDepths) {
    put_word(STACKS + 64 * 7, 0x5EA1ED00u);  // first word after depths 1 + 2 + 3 + 1
    // The four depths are for modes 0 to 3 in turn, and the stacks lie one after another in
    // 64-byte levels, seven in all.
    gcall<entry::matlib_init>(ctx, STACKS, 1u, 2u, 3u, 1u);
    for (u32 k = 0; k < 4; ++k) {
        gcall<entry::matlib_matrix_mode>(ctx, k);
        expect_near(current(ctx), IDENTITY);
        // Five pushes exceed even the deepest stack, and five pops go past the bottom, so the
        // surplus ones must be ignored. A surplus push would otherwise write into the next stack
        // or the marker.
        for (int i = 0; i < 5; ++i) gcall<entry::matlib_push>(ctx);
        for (int i = 0; i < 5; ++i) gcall<entry::matlib_pop>(ctx);
    }
    EXPECT_EQ(rd32(STACKS + 64 * 7), 0x5EA1ED00u);
    // The model stack (depth 3) starts after 1 + 2 levels: a push copies up, a pop drops back.
    gcall<entry::matlib_matrix_mode>(ctx, 2u);
    const float t[3] = {1.0f, 2.0f, 3.0f};
    put_bytes(DATA, t, sizeof t);
    gcall<entry::matlib_push>(ctx);
    gcall<entry::matlib_translate>(ctx, DATA);
    // The model stack's base is level 3, so the push works on level 4. Byte 48 is element 12, the
    // x translation, and only the pushed copy may have it.
    EXPECT_FLOAT_EQ(rdf(STACKS + 64 * 4 + 48), 1.0f);
    EXPECT_FLOAT_EQ(rdf(STACKS + 64 * 3 + 48), 0.0f);
    gcall<entry::matlib_pop>(ctx);
    expect_near(current(ctx), IDENTITY);
}

TEST_F(GelibTest, MatrixProducts) {
    gcall<entry::matlib_init>(ctx, STACKS, 8u, 8u, 32u, 2u);
    gcall<entry::matlib_matrix_mode>(ctx, 2u);
    // Scale by 2, then translate by (1, 2, 3): the translation is scaled too.
    std::vector<float> scale = IDENTITY;
    scale[0] = scale[5] = scale[10] = 2.0f;
    put_bytes(DATA, scale.data(), 64);
    gcall<entry::matlib_load_matrix>(ctx, DATA);
    const float t[3] = {1.0f, 2.0f, 3.0f};
    put_bytes(DATA + 64, t, sizeof t);
    gcall<entry::matlib_translate>(ctx, DATA + 64);
    // The translation is multiplied on the right, so the scale already loaded acts on it: (1, 2,
    // 3) becomes (2, 4, 6). The opposite order would leave it at (1, 2, 3).
    expect_near(current(ctx), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1});
    // A full product with the current matrix on the left.
    std::vector<float> b(16);
    for (u32 i = 0; i < 16; ++i) b[i] = u32_to_f32(i + 1);
    // The matrix fills exactly 64 bytes, so the translation vector at DATA + 64 survives for the
    // next translate.
    put_bytes(DATA, b.data(), 64);
    gcall<entry::matlib_load_identity>(ctx);
    gcall<entry::matlib_translate>(ctx, DATA + 64);
    gcall<entry::matlib_mult_matrix>(ctx, DATA);
    // Column j of T x B: B's column j with its w times (1, 2, 3) added to x, y, z.
    std::vector<float> want(16);
    // For the first column, (1, 2, 3, 4), w is 4, so the result is (1 + 4, 2 + 8, 3 + 12, 4) = (5,
    // 10, 15, 4).
    for (u32 j = 0; j < 4; ++j) {
        const float w = b[4 * j + 3];
        for (u32 r = 0; r < 3; ++r) want[4 * j + r] = b[4 * j + r] + w * t[r];
        want[4 * j + 3] = w;
    }
    expect_near(current(ctx), want);
    // Perspective: 90 degrees, aspect 2, near 1, far 3.
    gcall<entry::matlib_matrix_mode>(ctx, 0u);
    gcall<entry::matlib_load_identity>(ctx);
    // The angle is in radians. The cotangent of half of it is 1, divided by the aspect for x,
    // giving 0.5. The depth terms are -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    gcall<entry::matlib_perspective>(ctx, 1.5707963f, 2.0f, 1.0f, 3.0f);
    expect_near(current(ctx), {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0});
}

TEST_F(GelibTest, MatrixUpdateUploadsChangedStacksOnly) {
    gcall<entry::matlib_init>(ctx, STACKS, 8u, 8u, 32u, 0u);  // no texture stack
    open_list(LIST);
    gcall<entry::matlib_update>(ctx);
    std::vector<GeWord> words = written(LIST);
    // Initialising counts as a change for each stack that has levels: 17 words for the projection
    // and 13 each for view and model. The stack of depth 0 adds nothing.
    ASSERT_EQ(words.size(), 17u + 13u + 13u);
    EXPECT_EQ(words[0], gw(0x3E));
    EXPECT_EQ(words[17], gw(0x3C));
    EXPECT_EQ(words[30], gw(0x3A));

    // An update clears the changed marks, so a second one with no matrix call in between has
    // nothing to send.
    open_list(LIST);
    gcall<entry::matlib_update>(ctx);
    EXPECT_TRUE(written(LIST).empty());

    // Changing the view stack uploads it alone before the draw.
    gcall<entry::matlib_matrix_mode>(ctx, 1u);
    // The view matrix was the identity already. Loading it again still marks the stack as changed,
    // because the mark follows the call and not the values.
    gcall<entry::matlib_load_identity>(ctx);
    gcall<entry::matlib_push>(ctx);  // a push alone changes nothing on the GE
    open_list(LIST);
    gcall<entry::matlib_draw_array>(ctx, 4u, 0x11Cu, 3u, 0u, 0x09000040u);
    words = written(LIST);
    // The 13 upload words come before the 4 draw words, since the GE must have the new matrix
    // before it starts on the vertices.
    ASSERT_EQ(words.size(), 13u + 4u);
    EXPECT_EQ(words[0], gw(0x3C));
    EXPECT_EQ(words[1], gwf(0x3D, 1.0f));
    EXPECT_EQ(words[16], gw(0x04, 0x040003));
}

}  // namespace
}  // namespace sdk_gelib_test

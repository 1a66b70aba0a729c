#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/pixel_pipeline.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

using namespace raster_test;

namespace {

class TexelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guest_mem_init()); }
    GeDrawState st = base_state();
};

// Rearranges a linear texture of `row_bytes` x `rows` into the GE's swizzled layout: blocks of
// 16 bytes by 8 rows, one block row after another.
std::vector<u8> swizzle(const std::vector<u8>& lin, u32 row_bytes, u32 rows) {
    std::vector<u8> out(lin.size());
    const u32 blocks_per_row = row_bytes / 16;
    for (u32 y = 0; y < rows; ++y)
        for (u32 bx = 0; bx < row_bytes; ++bx) {
            const u32 block = (y / 8) * blocks_per_row + bx / 16;
            out[block * 128 + (y % 8) * 16 + bx % 16] = lin[y * row_bytes + bx];
        }
    return out;
}

}  // namespace

TEST_F(TexelTest, DirectFormatsConvertToRgbaWords) {
    struct Case {
        u32 format;
        u32 raw;
        u32 want;
    } cases[] = {
        {0, 0xF800, 0xFFFF0000},  // RGB565: blue field is the top five bits
        {0, 0x001F, 0xFF0000FF},
        {0, 0x07E0, 0xFF00FF00},
        {0, 0x0821, 0xFF080408},  // lowest bit of every field, top bits replicated down
                {1, 0x801F, 0xFF0000FF},
        {1, 0x7C00, 0x00FF0000},  // alpha bit clear
        {2, 0xF00F, 0xFF0000FF},
        {2, 0x1234, 0x11223344},
        {3, 0x80402010, 0x80402010},
    };
    for (const Case& c : cases) {
        set_texture(st, TEX, c.format, 2, 2, 4);
        if (c.format == 3) wr32(TEX + 4 * (1 + 4 * 2), c.raw);
        else wr16(TEX + 2 * (1 + 4 * 2), (u16)c.raw);
        EXPECT_EQ(tex_fetch(st, 1, 2), c.want) << "format " << c.format << " raw " << std::hex << c.raw;
    }
}

TEST_F(TexelTest, SwizzledLayoutGivesTheSameTexelsAsLinear) {
    // For each texel size: a 32 x 16 texture with a buffer width of 32, every byte distinct.
    for (u32 format : {3u, 0u, 5u, 4u, 6u}) {
        SCOPED_TRACE(format);
        set_texture(st, TEX, format, 5, 4, 32);
        for (u32 i = 0; i < 512; ++i) st.clut[i] = 0x01000000u * (i & 0xFF) + i * 0x10203u;
        st.clut_mask = 0xFF;
        const u32 row_bytes = st.tex_row_bytes, rows = 16;
        std::vector<u8> lin(row_bytes * rows);
        std::mt19937 rng(format);
        for (u8& b : lin) b = (u8)rng();
        guest_write_bytes(TEX, lin.data(), (u32)lin.size());
        std::vector<u32> want;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) want.push_back(tex_fetch(st, x, y));
        const std::vector<u8> sw = swizzle(lin, row_bytes < 16 ? 16 : row_bytes, rows);
        guest_write_bytes(TEX, sw.data(), (u32)sw.size());
        st.tex_swizzle = 1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(tex_fetch(st, x, y), want[y * 32 + x]) << x << "," << y;
    }
}

TEST_F(TexelTest, ClutIndexShiftMaskOffsetAndWidths) {
    for (u32 i = 0; i < 512; ++i) st.clut[i] = 0xC0000000u | i;
    struct Case {
        u32 format, clut_format, shift, mask, offset;
        u32 raw;  // stored at texel (1, 0) (for CLUT4 the byte holding texels 0 and 1)
        u32 want_index;
    } cases[] = {
        {5, 0, 4, 0x0F, 0x20, 0xAB, 0x2A},
        {5, 0, 0, 0xFF, 0x100, 0x12, 0x112},
        {5, 3, 0, 0xFF, 0x100, 0x12, 0x12},   // 32-bit palette: only entries 0-255
        {5, 3, 0, 0xFF, 0x1F0, 0x12, 0xF2},
        {4, 0, 0, 0xFF, 0, 0x7C, 0x7},        // odd texel takes the high nibble
        {4, 0, 1, 0xFF, 0, 0xE0, 0x7},
        {6, 1, 8, 0xFF, 0, 0xAB34, 0xAB},     // 16-bit index
        {7, 2, 20, 0xFF, 0, 0x12345678, 0x23},  // 32-bit index
    };
    for (const Case& c : cases) {
        set_texture(st, TEX, c.format, 3, 3, 8);
        st.clut_format = c.clut_format, st.clut_shift = c.shift, st.clut_mask = c.mask, st.clut_offset = c.offset;
        const u32 addr = TEX + ((1u << st.tex_bpp_shift) >> 3);
        if (c.format == 4 || c.format == 5) wr8(addr, (u8)c.raw);
        else if (c.format == 6) wr16(addr, (u16)c.raw);
        else wr32(addr, c.raw);
        EXPECT_EQ(tex_fetch(st, 1, 0), 0xC0000000u | c.want_index) << "format " << c.format << " raw " << std::hex << c.raw;
    }
    // The even CLUT4 texel of the same byte takes the low nibble.
    set_texture(st, TEX, 4, 3, 3, 8);
    st.clut_format = 0, st.clut_shift = 0, st.clut_mask = 0xFF, st.clut_offset = 0;
    wr8(TEX, 0x7C);
    EXPECT_EQ(tex_fetch(st, 0, 0), 0xC000000Cu);
}

TEST_F(TexelTest, RepeatAndClampAddressing) {
    set_texture(st, TEX, 3, 6, 6, 64);
    for (u32 x = 0; x < 64; ++x) wr32(TEX + 4 * x, 0xFF000000u | x);
    for (u32 y = 0; y < 64; ++y) wr32(TEX + 256 * y, 0xFF000000u | y << 8);
    wr32(TEX, 0xFF000000u);
    EXPECT_EQ(tex_fetch(st, -1, 0), 0xFF00003Fu);   // repeat: column 63
    EXPECT_EQ(tex_fetch(st, 64 + 5, 0), 0xFF000005u);
    EXPECT_EQ(tex_fetch(st, 0, -1), 0xFF003F00u);
    st.tex_clamp_u = 1;
    EXPECT_EQ(tex_fetch(st, -1, 0), 0xFF000000u);   // clamp: column 0
    EXPECT_EQ(tex_fetch(st, 1000, 0), 0xFF00003Fu);
    st.tex_clamp_v = 1;
    EXPECT_EQ(tex_fetch(st, 0, 1 << 30), 0xFF003F00u);
    // Coordinates a float cannot give as an int sample safely, clamped at the sides.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(tex_sample(st, inf, 0.5f), 0xFF00003Fu);
    EXPECT_EQ(tex_sample(st, -inf, 0.5f), 0xFF000000u);
    EXPECT_EQ(tex_sample(st, nan, 0.5f), 0xFF000000u);
    EXPECT_EQ(tex_sample(st, 3e9f, 0.5f), 0xFF00003Fu);
    st.tex_mag_linear = 1;
    EXPECT_EQ(tex_sample(st, nan, nan), 0xFF000000u);
    EXPECT_EQ(tex_sample(st, -3e9f, 1e30f), tex_fetch(st, 0, 63));
}

TEST_F(TexelTest, BilinearWeightsNeighbours) {
    set_texture(st, TEX, 3, 2, 2, 4);
    st.tex_mag_linear = 1;
    st.tex_clamp_u = st.tex_clamp_v = 1;
    wr32(TEX + 0, 0x00000000u);
    wr32(TEX + 4, 0xFFFFFFFFu);
    wr32(TEX + 16, 0x80808080u);
    wr32(TEX + 20, 0x40404040u);
    EXPECT_EQ(tex_sample(st, 0.5f, 0.5f), 0x00000000u);  // exact centres give the texel
    EXPECT_EQ(tex_sample(st, 1.5f, 0.5f), 0xFFFFFFFFu);
    EXPECT_EQ(tex_sample(st, 1.5f, 1.5f), 0x40404040u);
    EXPECT_EQ(tex_sample(st, 1.0f, 0.5f), 0x7F7F7F7Fu);  // halfway: (255 * 128) >> 8
    // Midway between all four: top 127, bottom 96, then (127 * 128 + 96 * 128) >> 8 = 111.
    EXPECT_EQ(tex_sample(st, 1.0f, 1.0f), 0x6F6F6F6Fu);
    st.tex_mag_linear = 0;
    EXPECT_EQ(tex_sample(st, 1.99f, 1.01f), 0x40404040u);
}

TEST_F(TexelTest, BlockFormatsHandMadeBlocks) {
    // DXT1 with colour 0 == colour 1: three-colour mode, code 3 is transparent black, code 2 the
    // average with opaque alpha.
    set_texture(st, TEX, 8, 2, 2, 4);
    wr32(TEX, 0b11100100u);  // texels (0..3, 0) take codes 0, 1, 2, 3
    wr16(TEX + 4, 0xF800);
    wr16(TEX + 6, 0xF800);
    EXPECT_EQ(tex_fetch(st, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(tex_fetch(st, 2, 0), 0xFFFF0000u);
    EXPECT_EQ(tex_fetch(st, 3, 0), 0x00000000u);
    // Four-colour mode (colour 1 < colour 0): thirds.
    wr16(TEX + 4, 0xFFFF);
    wr16(TEX + 6, 0x0000);
    EXPECT_EQ(tex_fetch(st, 2, 0), 0xFFAAAAAAu);
    EXPECT_EQ(tex_fetch(st, 3, 0), 0xFF555555u);
    // Second block of the row and a block in the second block row (buffer width 8: 2 per row).
    set_texture(st, TEX, 8, 3, 3, 8);
    wr32(TEX + 8, 0), wr16(TEX + 12, 0x001F);
    wr32(TEX + 24, 0x55555555u), wr16(TEX + 28, 0x0000), wr16(TEX + 30, 0x07E0);
    EXPECT_EQ(tex_fetch(st, 5, 1), 0xFF0000FFu);
    EXPECT_EQ(tex_fetch(st, 7, 7), 0xFF00FF00u);

    // DXT3: explicit 4-bit alpha per texel.
    set_texture(st, TEX, 9, 2, 2, 4);
    wr16(TEX + 2 * 2, 0xF3A0);  // row 2: alpha nibbles 0, A, 3, F
    wr32(TEX + 8, 0), wr16(TEX + 12, 0x07E0), wr16(TEX + 14, 0x07E0);
    EXPECT_EQ(tex_fetch(st, 1, 2), 0xAA00FF00u);
    EXPECT_EQ(tex_fetch(st, 3, 2), 0xFF00FF00u);

    // DXT5 with alpha 0 == alpha 1 == 100: six-step mode, code 6 is 0 and code 7 is 255.
    set_texture(st, TEX, 10, 2, 2, 4);
    const u64 codes = 0ull | 1ull << 3 | 6ull << 6 | 7ull << 9 | 3ull << 12;
    wr32(TEX, (u32)codes), wr16(TEX + 4, (u16)(codes >> 32));
    wr8(TEX + 6, 100), wr8(TEX + 7, 100);
    wr32(TEX + 8, 0), wr16(TEX + 12, 0xFFFF), wr16(TEX + 14, 0);
    EXPECT_EQ(tex_fetch(st, 0, 0) >> 24, 100u);
    EXPECT_EQ(tex_fetch(st, 2, 0) >> 24, 0u);
    EXPECT_EQ(tex_fetch(st, 3, 0) >> 24, 255u);
    EXPECT_EQ(tex_fetch(st, 0, 1) >> 24, 100u);  // code 3: (3 * 100 + 2 * 100) / 5
    // Eight-step mode: alpha 1 < alpha 0.
    wr8(TEX + 6, 210), wr8(TEX + 7, 0);
    EXPECT_EQ(tex_fetch(st, 2, 0) >> 24, 60u);   // (2 * 210 + 5 * 0) / 7
    EXPECT_EQ(tex_fetch(st, 0, 1) >> 24, 150u);  // (5 * 210) / 7
}

TEST_F(TexelTest, UnknownFormatsAreOpaqueMagenta) {
    for (u32 f = 11; f < 16; ++f) {
        set_texture(st, TEX, f, 2, 2, 4);
        EXPECT_EQ(tex_sample(st, 1.5f, 1.5f), 0xFFFF00FFu) << f;
    }
}

// The pipeline's shortcut for nearest sampling of 32-bit and CLUT8 textures returns exactly
// what the general sampler returns.
TEST_F(TexelTest, PipelineShortcutSamplesLikeTheGeneralPath) {
    std::mt19937 rng(5);
    for (u32 i = 0; i < 0x4000; ++i) wr8(TEX + i, (u8)rng());
    for (u32 i = 0; i < 512; ++i) st.clut[i] = (u32)rng();
    for (u32 format : {3u, 5u})
        for (u32 clamp : {0u, 1u})
            for (u32 clut_format : {0u, 3u}) {
                set_texture(st, TEX, format, 4, 5, 24);
                st.tex_clamp_u = st.tex_clamp_v = clamp;
                st.clut_format = clut_format, st.clut_shift = 1, st.clut_mask = 0xEF, st.clut_offset = 0x110;
                for (int i = 0; i < 2000; ++i) {
                    const float u = std::uniform_real_distribution<float>(-70, 70)(rng);
                    const float v = std::uniform_real_distribution<float>(-70, 70)(rng);
                    ASSERT_EQ(pixel::sample(pixel::make_setup(st), u, v), tex_sample(st, u, v)) << format << " " << u << "," << v;
                }
            }
}

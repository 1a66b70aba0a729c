#include <gtest/gtest.h>
#include <limits>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

namespace graphics_pixel_pipeline_unit_test {
namespace {

using namespace raster_test;

namespace {

class PixelPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest_mem_init());
        st = base_state();
    }
    GeDrawState st;
    // One pixel at (5, 6) with colour 0xAABBGGRR.
    void px(u32 rgba, float z = 0, float u = 0, float v = 0, float fog = 1, int x = 5, int y = 6) {
        raster_pixel(st, x, y, z, (float)(rgba & 0xFF), (float)((rgba >> 8) & 0xFF),
                     (float)((rgba >> 16) & 0xFF), (float)(rgba >> 24), u, v, fog);
    }
    u32 out() { return fb32(5, 6); }
    // A 2 x 2 RGBA8888 texture of one colour.
    void texture_of(u32 colour) {
        set_texture(st, TEX, 3, 1, 1, 4);
        for (u32 i = 0; i < 8; ++i) wr32(TEX + 4 * i, colour);
    }
};

}  // namespace

TEST_F(PixelPipelineTest, DepthIsClampedAsFloatBeforeStoring) {
    st.depth_test = 1, st.depth_func = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float z;
        u32 want;
    } cases[] = {{70000.0f, 65535}, {-5.0f, 0}, {nan, 0}, {1e30f, 65535}, {1234.9f, 1234}, {65535.0f, 65535}};
    for (const Case& c : cases) {
        wr16(DEPTH + (5 + 6 * 512) * 2, 777);
        px(0xFF102030, c.z);
        EXPECT_EQ(depth_at(5, 6), c.want) << c.z;
    }
    // With the depth test off nothing is written even with depth writes on.
    st.depth_test = 0;
    wr16(DEPTH + (5 + 6 * 512) * 2, 777);
    px(0xFF102030, 100.0f);
    EXPECT_EQ(depth_at(5, 6), 777u);
    // Depth writes off: the test still runs but the stored value stays.
    st.depth_test = 1, st.depth_write = 0;
    px(0xFF102030, 100.0f);
    EXPECT_EQ(depth_at(5, 6), 777u);
}

TEST_F(PixelPipelineTest, DepthAndAlphaCompareFunctions) {
    // Stored depth 100; fragments 99, 100, 101.
    const bool want[8][3] = {{0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {1, 0, 1},
                             {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}};
    for (u32 func = 0; func < 8; ++func)
        for (int i = 0; i < 3; ++i) {
            wr16(DEPTH + (5 + 6 * 512) * 2, 100);
            wr32(FB + (5 + 6 * 512) * 4, 0);
            st = base_state();
            st.depth_test = 1, st.depth_func = func, st.depth_write = 0;
            px(0xFFFFFFFF, 99.0f + (float)i);
            EXPECT_EQ(out() != 0, want[func][i]) << "depth func " << func << " z " << 99 + i;
            // The alpha test with the same functions, masked: 0x1F3 & 0xF0 against ref 0x100-ish.
            wr32(FB + (5 + 6 * 512) * 4, 0);
            st = base_state();
            st.alpha_test = 1, st.alpha_func = func, st.alpha_ref = 0x64, st.alpha_mask = 0xFF;
            px(0x00FFFFFFu | (u32)(0x63 + i) << 24);
            EXPECT_EQ(out() != 0, want[func][i]) << "alpha func " << func << " a " << 0x63 + i;
        }
    // Mask applies to both sides: 0x6F & 0xF0 == 0x64 & 0xF0.
    st = base_state();
    st.alpha_test = 1, st.alpha_func = 2, st.alpha_ref = 0x64, st.alpha_mask = 0xF0;
    px(0x6F112233);
    EXPECT_EQ(out(), 0x6F112233u);
}

TEST_F(PixelPipelineTest, DepthRangeAndScissorDiscard) {
    st.z_range_test = 1, st.min_z = 100, st.max_z = 200;
    struct Case {
        float z;
        bool drawn;
    } cases[] = {{99.9f, false}, {100.0f, true}, {200.98f, true}, {200.995f, false}};
    for (const Case& c : cases) {
        wr32(FB + (5 + 6 * 512) * 4, 0);
        px(0xFF0000FF, c.z);
        EXPECT_EQ(out() != 0, c.drawn) << c.z;
    }
    // Clear mode ignores the depth range.
    st.clear_mode = 1, st.clear_flags = 1;
    px(0xFF00FF00, 5000.0f);
    EXPECT_EQ(out() & 0xFFFFFF, 0x00FF00u);
    st = base_state();
    wr32(FB + (5 + 6 * 512) * 4, 0);
    st.scissor_x1 = 6, st.scissor_y1 = 6, st.scissor_x2 = 7, st.scissor_y2 = 7;
    px(0xFFFFFFFF, 0, 0, 0, 1, 5, 6);
    px(0xFFFFFFFF, 0, 0, 0, 1, 7, 8);
    px(0xFFFFFFFF, 0, 0, 0, 1, 7, 7);
    EXPECT_EQ(fb32(5, 6), 0u);
    EXPECT_EQ(fb32(7, 8), 0u);
    EXPECT_EQ(fb32(7, 7), 0xFFFFFFFFu);
}

TEST_F(PixelPipelineTest, TextureFunctions) {
    struct Case {
        u32 func, rgba, dbl;
        u32 texel, colour, env;
        u32 want;
    } cases[] = {
        {0, 1, 0, 0xFFFFFFFF, 0xC8C8C8C8, 0, 0xC8C8C8C8},  // modulate with white keeps 200
        {0, 1, 0, 0x80FF8040, 0xFF808080, 0, 0x80804020},
        {0, 0, 0, 0x00FF8040, 0x80808080, 0, 0x80804020},  // texture alpha ignored: H = a
        {0, 1, 1, 0x80FF8040, 0xFF808080, 0, 0x80FF8040},  // doubled, capped at 255
        {1, 1, 0, 0x80FF0000, 0x400000FF, 0, 0x4080007F},  // decal: mix by texel alpha, keep a
        {1, 0, 0, 0x00FF0000, 0x400000FF, 0, 0x40FF0000},  // decal without texture alpha
        {2, 1, 0, 0xFFFFFFFF, 0xFF0000FF, 0x00FF00, 0xFF00FF00},  // blend: env where texel is 1
        {3, 1, 0, 0x11223344, 0xFFFFFFFF, 0, 0x11223344},  // replace
        {3, 0, 0, 0x11223344, 0x99FFFFFF, 0, 0x99223344},
        {4, 1, 0, 0x80808080, 0xFF909010, 0, 0x80FFFF90},  // add, capped
    };
    for (const Case& c : cases) {
        st = base_state();
        texture_of(c.texel);
        st.tex_func = c.func, st.tex_rgba = c.rgba, st.tex_double = c.dbl, st.tex_env_color = c.env;
        px(c.colour, 0, 0.5f, 0.5f);
        EXPECT_EQ(out(), c.want) << "func " << c.func << " texel " << std::hex << c.texel << " colour " << c.colour;
    }
}

TEST_F(PixelPipelineTest, BlendEquations) {
    constexpr u32 dst = 0x40204080;  // destination alpha 0x40
    struct Case {
        u32 src, dst_f, op, fix_a, fix_b;
        u32 colour;
        u32 want;  // alpha of the result is always the destination's
    } cases[] = {
        {2, 3, 0, 0, 0, 0x80FF0000, 0x408F1F3F},  // a, 1-a: classic transparency
        {10, 10, 0, 0xFFFFFF, 0xFFFFFF, 0x80FF0000, 0x40FF4080},  // fixed 1, 1: additive, clamped
        {10, 10, 1, 0xFFFFFF, 0xFFFFFF, 0x80FF0000, 0x40DF0000},  // subtract, clamped at 0
        {10, 10, 2, 0xFFFFFF, 0xFFFFFF, 0x80FF0000, 0x40004080},  // reverse subtract
        {0, 0, 3, 0, 0, 0x80FF1010, 0x40201010},  // min of unscaled colours
        {0, 0, 4, 0, 0, 0x80FF1010, 0x40FF4080},  // max
        {0, 0, 5, 0, 0, 0x80FF1010, 0x40DF3070},  // absolute difference
        {4, 5, 0, 0, 0, 0x80FFFFFF, 0x40576F9F},  // destination alpha factors
        {6, 10, 0, 0, 0, 0x80404040, 0x40404040},  // 2a: 0x40 doubled... over fix_b 0
        {1, 1, 0, 0, 0, 0x80000000, 0x40204080},   // 1-d on source 0, 1-s on d
    };
    for (const Case& c : cases) {
        st = base_state();
        st.blend = 1, st.blend_src = c.src, st.blend_dst = c.dst_f, st.blend_op = c.op;
        st.blend_fix_a = c.fix_a, st.blend_fix_b = c.fix_b;
        wr32(FB + (5 + 6 * 512) * 4, dst);
        px(c.colour);
        EXPECT_EQ(out(), c.want) << std::hex << "src " << c.src << " dst " << c.dst_f << " op " << c.op;
    }
}

TEST_F(PixelPipelineTest, FogAndWriteMasks) {
    st.fog = 1, st.fog_color = 0x0000FF;  // red fog
    struct Case {
        float fog;
        u32 want;
    } cases[] = {{1.0f, 0xFF00FF00}, {0.0f, 0xFF0000FF}, {0.5f, 0xFF007F7F}, {-3.0f, 0xFF0000FF}};
    for (const Case& c : cases) {
        px(0xFF00FF00, 0, 0, 0, c.fog);
        EXPECT_EQ(out(), c.want) << c.fog;
    }
    st = base_state();
    wr32(FB + (5 + 6 * 512) * 4, 0x11223344);
    st.rgb_write_mask = 0x00FF00, st.alpha_write_mask = 0xF0;
    px(0xAABBCCDD);
    EXPECT_EQ(out(), 0x1ABB33DDu);
}

TEST_F(PixelPipelineTest, FrameBufferFormatsStoreTheirFields) {
    struct Case {
        u32 fmt, colour, want16;
    } cases[] = {
        {0, 0xFF0000FF, 0x001F},  // red in the low field; alpha dropped
        {0, 0x80FFFFFF, 0xFFFF},
        {1, 0x80FF0000, 0xFC00},  // alpha is bit 7 of the fragment alpha
        {1, 0x7F0000FF, 0x001F},
        {2, 0xF0E0D0C0, 0xFEDC},
    };
    for (const Case& c : cases) {
        st = base_state();
        st.fb_format = c.fmt;
        px(c.colour);
        EXPECT_EQ(fb16(5, 6), c.want16) << c.fmt << " " << std::hex << c.colour;
    }
    // Blending over a 16-bit buffer reads it widened: alpha 1 of RGBA5551 reads as 0xFF.
    st = base_state();
    st.fb_format = 1, st.blend = 1, st.blend_src = 4, st.blend_dst = 10;  // src * dst alpha
    wr16(FB + (5 + 6 * 512) * 2, 0x8000);
    px(0xFF0000FF);
    EXPECT_EQ(fb16(5, 6), 0x801Fu);
}

TEST_F(PixelPipelineTest, ClearModeWritesOnlyTheChosenParts) {
    struct Case {
        u32 fmt, flags, stored, want;
        bool depth;
    } cases[] = {
        {3, 0, 0x11223344, 0x11223344, false},  // nothing chosen: same colour, depth kept
        {3, 1, 0x11223344, 0x11CCBBAA, false},
        {3, 2, 0x11223344, 0xDD223344, false},
        {3, 7, 0x11223344, 0xDDCCBBAA, true},
        {1, 2, 0x0000, 0x8000, false},  // 5551 alpha from bit 7 of the fragment alpha
        {1, 1, 0x8000, 0xE6F5, false},
        {2, 3, 0x0000, 0xDCBA, false},
        {0, 3, 0x0000, 0xCDD5, false},  // RGB565 has no alpha
    };
    for (const Case& c : cases) {
        st = base_state();
        st.clear_mode = 1, st.clear_flags = c.flags, st.fb_format = c.fmt;
        st.depth_test = 0;
        if (c.fmt == 3) wr32(FB + (5 + 6 * 512) * 4, c.stored);
        else wr16(FB + (5 + 6 * 512) * 2, (u16)c.stored);
        wr16(DEPTH + (5 + 6 * 512) * 2, 777);
        px(0xDDCCBBAA, 4321.0f);
        EXPECT_EQ(c.fmt == 3 ? out() : fb16(5, 6), c.want) << c.fmt << " flags " << c.flags;
        EXPECT_EQ(depth_at(5, 6), c.depth ? 4321u : 777u) << c.fmt << " flags " << c.flags;
    }
}

}  // namespace
}  // namespace graphics_pixel_pipeline_unit_test

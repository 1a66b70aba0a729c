// The OpenGL draw path against hand-computed pictures, at several internal resolutions: every
// picture is read back from GL and each guest pixel is the average of its scale × scale block.
#include <functional>
#include <string>
#include "tests/graphics/gpu_test_util.h"

namespace graphics_gpu_draw_test {
namespace {

using namespace gpu_test;

namespace {

// The GE's rounded product of two 0-255 values and its blend, as the software pipeline
// computes them, for the expected colours.
int mul(int p, int q) { return (p * q + ((p * q) >> 8) + 1) >> 8; }

u32 reference_blend(u32 src, u32 dst, u32 s, u32 d, u32 op, u32 fixa, u32 fixb) {
    const int a = (int)(src >> 24), da = (int)(dst >> 24);
    u32 out = dst & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        const int sc = (int)((src >> (8 * k)) & 0xFF), dc = (int)((dst >> (8 * k)) & 0xFF);
        auto fac = [&](u32 code, bool source, u32 fixc) {
            switch (code) {
                case 0: return source ? dc : sc;
                case 1: return 255 - (source ? dc : sc);
                case 2: return a;
                case 3: return 255 - a;
                case 4: return da;
                case 5: return 255 - da;
                case 6: return 2 * a;
                case 7: return 2 * (255 - a);
                case 8: return 2 * da;
                case 9: return 2 * (255 - da);
                default: return (int)((fixc >> (8 * k)) & 0xFF);
            }
        };
        const int S = mul(fac(s, true, fixa), sc), D = mul(fac(d, false, fixb), dc);
        int v = op == 0   ? S + D
                : op == 1 ? S - D
                : op == 2 ? D - S
                : op == 3 ? std::min(sc, dc)
                : op == 4 ? std::max(sc, dc)
                          : std::abs(sc - dc);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out |= (u32)v << (8 * k);
    }
    return out;
}

class GpuScene : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { START_RENDERER_OR_SKIP(GetParam()); }

    // Fills the whole target with `rgba` and depth `z` through a clear-mode rectangle.
    void clear(u32 rgba, float z = 0.0f) {
        clear_state_ = base_state();
        clear_state_.clear_mode = 1;
        clear_state_.clear_flags = 7;
        clear_state_.depth_test = 1;
        RasterJob j = rect(&clear_state_, 0, 0, 480, 272, rgba, z);
        gpu_submit_jobs(&j, 1);
    }
    void draw(const std::vector<RasterJob>& jobs) { gpu_submit_jobs(jobs.data(), (u32)jobs.size()); }

    GeDrawState clear_state_{};
};

// The same fixture for the scenes that also run at the largest scales (each scale costs a process
// and a larger target, so the rest stop at 2).
class GpuSceneAllScales : public GpuScene {};

}  // namespace

TEST_P(GpuScene, FlatAndGouraudPrimitives) {
    clear(0xFF000000u);
    GeDrawState flat = base_state();
    flat.shade_gouraud = 0;
    GeDrawState smooth = base_state();
    draw({rect(&flat, 100, 10, 140, 50, 0xFF1E140Au),
          // Flat: the colour of the job's flat vertex (its last) everywhere.
          tri(&flat, vtx(200, 10, 0xFF0000FFu), vtx(260, 10, 0xFF00FF00u), vtx(200, 70, 0xFFFF0000u)),
          // Gouraud: red, green and blue corners mix by position.
          tri(&smooth, vtx(0, 100, 0xFF0000FFu), vtx(64, 100, 0xFF00FF00u), vtx(0, 164, 0xFFFF0000u))});
    const Picture p = read();
    EXPECT_TRUE(near_rgba(p.at(120, 30), 0xFF1E140Au, 1));
    EXPECT_TRUE(near_rgba(p.at(99, 30), 0xFF000000u, 1));   // left of the rectangle
    EXPECT_TRUE(near_rgba(p.at(140, 30), 0xFF000000u, 1));  // its right edge is exclusive
    EXPECT_TRUE(near_rgba(p.at(210, 20), 0xFFFF0000u, 1));
    // Pixel (16, 116) has its centre at 16.5, 16.5 from the corner: weights 0.484, 0.258, 0.258.
    EXPECT_TRUE(near_rgba(p.at(16, 116), 0xFF42427Bu, 3));
}

TEST_P(GpuSceneAllScales, BlendModesMatchTheSoftwareFormula) {
    struct Case {
        u32 src, dst, op, fixa, fixb, s, d;
    } cases[] = {
        {2, 3, 0, 0, 0, 0x80006464u, 0x4032C864u},          // source alpha over
        {10, 10, 0, 0x00FF8040u, 0x000040FFu, 0x80006464u, 0x4032C864u},  // fixed colours
        {6, 7, 0, 0, 0, 0xC014C864u, 0x4032C864u},          // doubled source alpha
        {2, 0, 0, 0, 0, 0x80C86432u, 0x4032C864u},          // destination times source colour
        {3, 1, 0, 0, 0, 0x80C86432u, 0x4032C864u},          // ... times one minus source colour
        {8, 10, 0, 0, 0, 0xFF143C64u, 0x4032C864u},         // doubled destination alpha (source)
        {4, 5, 0, 0, 0, 0xFF143C64u, 0x4032C864u},          // destination alpha
        {2, 3, 1, 0, 0, 0xC0FFFFFFu, 0x4032C864u},          // subtract
        {2, 3, 2, 0, 0, 0x4010A0FFu, 0x4032C864u},          // reverse subtract
        {2, 3, 3, 0, 0, 0x40FF1080u, 0x4032C864u},          // minimum of the unscaled colours
        {2, 3, 4, 0, 0, 0x40FF1080u, 0x4032C864u},          // maximum
        // Factors above one and the absolute difference: blended in the shader.
        {2, 8, 0, 0, 0, 0x80204060u, 0x6032C864u},          // doubled destination alpha (destination)
        {9, 6, 0, 0, 0, 0xC0406080u, 0x4032C864u},          // both factors above one
        {10, 7, 0, 0x202020u, 0, 0x30FFFFFFu, 0x4032C864u}, // doubled inverse alpha above one
        {6, 3, 1, 0, 0, 0xC0A0A0A0u, 0x4032C864u},          // doubled source, then subtract
        {2, 3, 5, 0, 0, 0x80FF1080u, 0x4032C864u},          // absolute difference
    };
    // Each case side by side: its destination drawn unblended, then the blended square on it.
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    clear(0xFF000000u);
    GeDrawState plain = base_state();
    std::vector<GeDrawState> states(n);
    std::vector<RasterJob> jobs;
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        GeDrawState& st = states[i];
        st = base_state();
        st.blend = 1;
        st.blend_src = c.src;
        st.blend_dst = c.dst;
        st.blend_op = c.op;
        st.blend_fix_a = c.fixa;
        st.blend_fix_b = c.fixb;
        const float x = (float)(10 + i * 30);
        jobs.push_back(rect(&plain, x, 10, x + 20, 30, c.d));
        jobs.push_back(rect(&st, x, 10, x + 20, 30, c.s));
    }
    draw(jobs);
    const Picture p = read();
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("blend " + std::to_string(c.src) + "/" + std::to_string(c.dst) + " op " + std::to_string(c.op));
        EXPECT_TRUE(near_rgba(p.at(20 + i * 30, 20), reference_blend(c.s, c.d, c.src, c.dst, c.op, c.fixa, c.fixb), 2));
    }
}

TEST_P(GpuScene, DepthTestAndDepthWrites) {
    clear(0xFF000000u, 0.0f);
    GeDrawState write = base_state();
    write.depth_test = 1;
    write.depth_func = 7;  // greater or equal
    write.depth_write = 1;
    GeDrawState keep = write;
    keep.depth_write = 0;
    draw({rect(&write, 0, 0, 40, 40, 0xFF0000FFu, 30000.0f),
          rect(&write, 0, 0, 20, 40, 0xFF00FF00u, 20000.0f),   // behind: rejected
          rect(&keep, 20, 0, 40, 40, 0xFFFF0000u, 40000.0f),   // in front, depth not written
          rect(&write, 20, 0, 40, 20, 0xFFFFFFFFu, 35000.0f)});  // passes against 30000
    const Picture p = read();
    EXPECT_TRUE(near_rgba(p.at(10, 10), 0xFF0000FFu, 1));
    EXPECT_TRUE(near_rgba(p.at(30, 30), 0xFFFF0000u, 1));
    EXPECT_TRUE(near_rgba(p.at(30, 10), 0xFFFFFFFFu, 1));
    EXPECT_NEAR(p.depth(10, 10) * 65535.0f, 30000.0f, 2.0f);
    EXPECT_NEAR(p.depth(30, 30) * 65535.0f, 30000.0f, 2.0f);
    EXPECT_NEAR(p.depth(30, 10) * 65535.0f, 35000.0f, 2.0f);
}

TEST_P(GpuScene, AlphaTestClearFlagsAndWriteMasks) {
    clear(0x80306090u, 1000.0f);
    GeDrawState atest = base_state();
    atest.alpha_test = 1;
    atest.alpha_func = 6;  // greater
    atest.alpha_ref = 0x80;
    atest.alpha_mask = 0xFF;
    GeDrawState colour_only = base_state();
    colour_only.clear_mode = 1;
    colour_only.clear_flags = 1;
    GeDrawState masked = base_state();
    masked.rgb_write_mask = 0x00FF00;  // keep the stored green
    masked.alpha_write_mask = 0xFF;    // and alpha
    draw({rect(&atest, 0, 0, 10, 10, 0x80FFFFFFu), rect(&atest, 10, 0, 20, 10, 0x81FFFFFFu),
          rect(&colour_only, 20, 0, 30, 10, 0x11223344u, 50000.0f), rect(&masked, 30, 0, 40, 10, 0x11AABBCCu)});
    const Picture p = read();
    EXPECT_TRUE(near_rgba(p.at(5, 5), 0x80306090u, 1));   // alpha 0x80 is not greater: discarded
    EXPECT_TRUE(near_rgba(p.at(15, 5), 0x81FFFFFFu, 1));
    EXPECT_TRUE(near_rgba(p.at(25, 5), 0x80223344u, 1));  // colour cleared, alpha and depth kept
    EXPECT_NEAR(p.depth(25, 5) * 65535.0f, 1000.0f, 2.0f);
    EXPECT_TRUE(near_rgba(p.at(35, 5), 0x80AA60CCu, 1));
}

TEST_P(GpuSceneAllScales, TextureFunctionsAndFog) {
    // A 4 × 4 RGBA8888 texture in guest memory: left half opaque white, right half half-transparent red.
    const u32 tex = 0x08900000u;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) wr32(tex + (u32)(y * 16 + x * 4), x < 2 ? 0xFFFFFFFFu : 0x800000FFu);
    clear(0xFF000000u);
    GeDrawState st = base_state();
    st.texture = 1;
    st.tex_rgba = 1;
    st.tex_address = tex;
    st.tex_width = st.tex_height = 4;
    st.tex_buf_width = 4;
    st.tex_format = 3;
    st.tex_bpp_shift = 5;
    st.tex_row_bytes = 16;
    st.tex_width_mask = st.tex_height_mask = 3;
    GeDrawState decal = st;
    decal.tex_func = 1;
    GeDrawState add_double = st;
    add_double.tex_func = 4;
    add_double.tex_double = 1;
    GeDrawState fogged = base_state();
    fogged.fog = 1;
    fogged.fog_color = 0x0000FF;
    auto textured = [](const GeDrawState* s, float x0, u32 colour) {
        RasterJob j = rect(s, x0, 0, x0 + 40, 40, colour);
        j.v[0].u = 0;
        j.v[0].v = 0;
        j.v[1].u = 4;
        j.v[1].v = 4;
        return j;
    };
    RasterJob fog = rect(&fogged, 200, 0, 240, 40, 0xFF00FF00u);
    fog.v[1].fog = 0.25f;
    draw({textured(&st, 0, 0xFF808080u), textured(&decal, 50, 0xFF00FF00u), textured(&add_double, 100, 0xFF202020u), fog});
    const Picture p = read();
    EXPECT_TRUE(near_rgba(p.at(5, 5), 0xFF808080u, 2));    // modulate with white
    EXPECT_TRUE(near_rgba(p.at(35, 5), 0x80000080u, 2));   // modulate with red, alpha halved
    EXPECT_TRUE(near_rgba(p.at(85, 5), 0xFF007F80u, 2));   // decal: half green, half red
    EXPECT_TRUE(near_rgba(p.at(105, 5), 0xFFFFFFFFu, 2));  // add, doubled, clamped
    EXPECT_TRUE(near_rgba(p.at(135, 5), 0x804040FFu, 2));
    EXPECT_TRUE(near_rgba(p.at(220, 20), 0xFF0040BFu, 2));  // three quarters fog colour
}

const auto scale_name = [](const ::testing::TestParamInfo<int>& i) { return "x" + std::to_string(i.param); };
INSTANTIATE_TEST_SUITE_P(Scales, GpuScene, ::testing::Values(1, 2), scale_name);
INSTANTIATE_TEST_SUITE_P(Scales, GpuSceneAllScales, ::testing::Values(1, 2, 4, 8), scale_name);

}  // namespace
}  // namespace graphics_gpu_draw_test

// Material draw state, object lighting and point projection: state written only on change,
// light colours and the ambient from the light block, and points projected onto the view.
#include <algorithm>
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace render_material_light_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 LIST = 0x09000000u;
constexpr u32 HOOK = 0x09300000u;
constexpr u32 VIEW = 0x09310000u;
constexpr u32 POINT = 0x09320000u;
std::vector<std::string> g_calls;

std::string hex(u32 v) {
    char t[16];
    std::snprintf(t, sizeof t, "%X", v);
    return t;
}
void record(const std::string& s) { g_calls.push_back(s); }

constexpr u32 DEPTH_MASK = 0xE7, ALPHA_TEST_OP = 0x22;

// The object lighting's words read back into lines: "colour n rgb" (light n's diffuse colour),
// "ambient argb", "light n type components x y z" (the direction, as the GE takes it) and
// "mode" for the material colours a render mode writes.
std::vector<std::string> light_lines(u32 from, u32 to) {
    std::vector<std::string> out;
    u32 ambient = 0, light_word = 0, n = 0;
    float pos[3] = {};
    for (u32 a = from; a + 4 <= to; a += 4) {
        const u32 w = rd32(a), op = w >> 24, arg = w & 0xFFFFFFu;
        if (op >= 0x8F && op < 0x8F + 12 && (op - 0x8F) % 3 == 1) out.push_back("colour " + hex((op - 0x8F) / 3) + " " + hex(arg));
        if (op == 0x5C) ambient = arg;
        if (op == 0x5D) out.push_back("ambient " + hex(arg << 24 | ambient));
        if (op >= 0x5F && op < 0x63) n = op - 0x5F, light_word = arg;
        if (op >= 0x63 && op < 0x63 + 12) {
            const u32 k = (op - 0x63) % 3;
            pos[k] = u2f(arg << 8);
            if (k == 2) {
                char t[96];
                std::snprintf(t, sizeof t, "light %u %u %u %g %g %g", n, light_word >> 8 & 3, light_word & 3, (double)pos[0],
                              (double)pos[1], (double)pos[2]);
                out.push_back(t);
            }
        }
        if (op == 0x57) out.push_back("mode");
    }
    return out;
}
}  // namespace

class MaterialLightTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_calls.clear();
        mode_case_tables_put();
        register_double(HOOK, [](CpuContext& c, u32) { record("hook " + hex(c.a0())); });
        entry::view_current.set(VIEW);
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) put_float(VIEW + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
        open_list(LIST);
    }
    std::vector<GeWord> since(u32 from) { return ge_decode_range(from, entry::gelib_list_ptr.get()); }
    void block(u8 depth_write, u8 alpha, i32 tag, i32 mode) {
        const u32 b = entry::render_state_block;
        set(b, rsb::depth_write, depth_write);
        set(b, rsb::alpha_test, alpha);
        set(b, rsb::alpha_tag, tag);
        set(b, rsb::draw_mode, mode);
    }
};

// Each case from a block that differs in every field: the block ends as the case says and the
// GE gets exactly the words for what changed (with blending off, draw modes 0 and 1 write none
// of their own; mode 5 turns blending on, with its alpha function and factors).
TEST_F(MaterialLightTest, MaterialCasesSetDepthAlphaAndDrawMode) {
    struct Case {
        const char* what;
        u32 material, tex_flags;
        u8 translucent, draw_flag;
        u8 depth_write, alpha;
        i32 mode;
    };
    const Case cases[] = {
        {"translucent byte", 0, 0, 1, 0, 0, 1, 1},
        {"translucent material, additive texture", 0x2, 0x8, 0, 1, 1, 1, 1},
        {"translucent material", 0x2, 0, 0, 0, 0, 1, 0},
        {"translucent and no depth write: the first wins", 0x1002, 0, 0, 1, 1, 1, 0},
        {"no depth write", 0x1000, 0x8, 0, 1, 0, 1, 5},
        {"opaque", 0, 0x8, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::draw_flag.set(c.draw_flag);
        block(!c.depth_write, !c.alpha, 3, 9);
        set(entry::render_state_block, rsb::blend, 0);
        g_calls.clear();
        const u32 from = entry::gelib_list_ptr.get();
        gcall<entry::gfx_apply_material_state>(ctx, c.material, c.tex_flags, (u32)c.translucent, 0u);
        const u32 b = entry::render_state_block;
        EXPECT_EQ(get(b, rsb::depth_write), c.depth_write);
        EXPECT_EQ(get(b, rsb::alpha_test), c.alpha);
        EXPECT_EQ(get(b, rsb::alpha_tag), 10);
        EXPECT_EQ(get(b, rsb::draw_mode), c.mode);
        const std::vector<GeWord> w = since(from);
        EXPECT_EQ(w.size(), c.mode == 5 ? 7u : 2u);  // blending on also sets its alpha function
        if (c.mode == 5) {
            EXPECT_NE(std::find(w.begin(), w.end(), ge_decode(enable_word(ge_state::BLEND))), w.end());
            EXPECT_NE(std::find(w.begin(), w.end(), gw(0xDF, 2 | 10 << 4)), w.end());
            EXPECT_NE(std::find(w.begin(), w.end(), gw(0xE1, 0xFFFFFF)), w.end());
        }
        EXPECT_NE(std::find(w.begin(), w.end(), gw(DEPTH_MASK, c.depth_write ? 0 : 1)), w.end());
        EXPECT_NE(std::find(w.begin(), w.end(), gw(ALPHA_TEST_OP, c.alpha)), w.end());
    }
}

// A second part with the same material writes nothing; an alpha test already on under another
// tag is written again.
TEST_F(MaterialLightTest, MaterialWritesOnlyChanges) {
    // With blending on, setting draw mode 0 again would switch it off: no such word comes.
    block(1, 0, 10, 0);
    set(entry::render_state_block, rsb::blend, 1);
    const u32 from = entry::gelib_list_ptr.get();
    gcall<entry::gfx_apply_material_state>(ctx, 0u, 0u, 0u, 0u);
    gcall<entry::gfx_apply_material_state>(ctx, 0u, 0u, 0u, 0u);
    EXPECT_TRUE(since(from).empty());

    block(0, 1, 4, 1);
    entry::draw_flag.set(0);
    gcall<entry::gfx_apply_material_state>(ctx, 0x2u, 0x8u, 0u, 0u);
    EXPECT_EQ(since(from), (std::vector<GeWord>{gw(ALPHA_TEST_OP, 1)}));
    EXPECT_EQ(get(entry::render_state_block, rsb::alpha_tag), 10);
}

TEST_F(MaterialLightTest, MaterialCallsTheDrawHookWithItsArgument) {
    block(1, 0, 10, 0);
    gcall<entry::gfx_apply_material_state>(ctx, 0u, 0u, 0u, 0x55u);
    EXPECT_TRUE(g_calls.empty());
    entry::draw_hook.set(HOOK);
    gcall<entry::gfx_apply_material_state>(ctx, 0u, 0u, 0u, 0x55u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"hook 55"});
}

class ObjectLightTest : public MaterialLightTest {
protected:
    void SetUp() override {
        MaterialLightTest::SetUp();
        entry::light_level_max.set(1.0f);
        entry::light_level_scale.set(255.0f);
        entry::light_alpha_bias.set(0.5f);
    }
    void channel(u32 c, float level, float x, float y, float z) {
        const u32 e = entry::light_block + 16 * c;
        put_float(e, level);
        put_float(e + 4, x);
        put_float(e + 8, y);
        put_float(e + 12, z);
    }
    void light(u32 keep, float opacity) {
        ctx.setf(12, opacity);
        const u32 from = entry::gelib_list_ptr.get();
        gcall<entry::gfx_apply_object_lighting>(ctx, keep);
        g_calls = light_lines(from, entry::gelib_list_ptr.get());
    }
};

// Levels and lengths above the maximum are cut to it; a zero vector gives colour 0 and a zero
// direction; directions turn into the view frame with y and z negated.
TEST_F(ObjectLightTest, ModeZeroColoursAndDirections) {
    channel(0, 2.0f, 0.0f, 0.0f, 3.0f);     // both cut to 1: 255
    channel(1, 0.5f, 0.0f, 0.2f, 0.0f);     // level 127, strength 51
    channel(2, 0.0f, 0.0f, 0.0f, 0.0f);
    light(0, 1.0f);
    // Lit render mode 1: its material colours are written once.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"colour 0 FF", "colour 1 3300", "colour 2 0", "ambient FF007FFF",
                                                 "light 0 0 2 0 -0 -1", "light 1 0 2 0 -1 -0", "light 2 0 2 0 -0 -0",
                                                 "mode"}));
    EXPECT_EQ(entry::render_mode_cache.get(), 1);
    EXPECT_EQ(entry::ambient_cache.get(), 0xFF007FFFu);
    EXPECT_EQ(entry::lighting_cache.get(), 1);
    EXPECT_EQ(entry::light_count_cache.get(), 3u);

    // The same block again: the ambient is not written a second time, nor the render mode's
    // colours (it is mode 1 already); kept directions as given.
    light(1, 1.0f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"colour 0 FF", "colour 1 3300", "colour 2 0", "light 0 0 2 0 0 1",
                                                 "light 1 0 2 0 1 0", "light 2 0 2 0 0 0"}));
    EXPECT_EQ(entry::render_mode_cache.get(), 1);
}

// The centred form: light = level + strength, ambient = level - strength, each within 0 .. 255
// (never a negative byte); opacity 0 gives alpha 0.
TEST_F(ObjectLightTest, ModeOneClampsBothWays) {
    entry::lighting_mode.set(1);
    channel(0, 0.2f, 1.0f, 0.0f, 0.0f);   // 51 and 255: light 255, ambient 0
    channel(1, 0.8f, 0.0f, 0.4f, 0.0f);   // 204 and 102: light 255, ambient 102
    channel(2, 0.4f, 0.0f, 0.0f, 0.2f);   // 102 and 51: light 153, ambient 51
    light(1, 0.0f);
    EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + 4),
              (std::vector<std::string>{"colour 0 FF", "colour 1 FF00", "colour 2 990000", "ambient 336600"}));
}

class ProjectTest : public MaterialLightTest {
protected:
    void SetUp() override {
        MaterialLightTest::SetUp();
        entry::project_centre.set(0.5f);
        entry::project_limit.set(1.0f);
        set(VIEW, rctx::cot_h, 1.0f);
        set(VIEW, rctx::aspect, 2.0f);
        set(VIEW, rctx::pos_x, 10.0f);
        set(VIEW, rctx::rect_w, 1.0f);
        set(VIEW, rctx::rect_h, 1.0f);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        entry::screen_shift_x.set(0.5f);
        entry::screen_shift_y.set(0.25f);
    }
    u32 project(float x, float y, float z, u32 pixels = 0) {
        put_float(POINT, x);
        put_float(POINT + 4, y);
        put_float(POINT + 8, z);
        return gcall<entry::render_ctx_project_point>(ctx, POINT, pixels);
    }
};

TEST_F(ProjectTest, PointsProjectOntoTheView) {
    struct Case {
        const char* what;
        float x, y, z;
        u8 mirror;
        u32 pixels, inside;
        float sx, sy, depth;
    };
    const Case cases[] = {
        {"at the camera", 10, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0},
        {"straight ahead", 10, 0, 7, 0, 0, 1, 0.5f, 0.5f, 7},
        {"right and up", 11, 0.25f, 2, 0, 0, 1, 0.75f, 0.625f, 2},
        {"mirrored", 11, 0.25f, 2, 1, 0, 1, 0.25f, 0.625f, 2},
        {"behind, mirrored through the centre", 11, 0, -2, 0, 0, 1, 0.25f, 0.5f, -2},
        {"outside", 15, 0, 1, 0, 0, 0, 3.0f, 0.5f, 1},
        {"in pixels", 11, 0.25f, 2, 0, 1, 1, 0.5f + 0.75f * 480, 0.25f + 0.625f * 272, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::screen_mirror.set(c.mirror);
        EXPECT_EQ(project(c.x, c.y, c.z, c.pixels), c.inside);
        EXPECT_FLOAT_EQ(rdf(POINT), c.sx);
        EXPECT_FLOAT_EQ(rdf(POINT + 4), c.sy);
        EXPECT_FLOAT_EQ(rdf(POINT + 8), c.depth);
    }
}

}  // namespace
}  // namespace render_material_light_test

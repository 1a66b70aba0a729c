// Drawing the beam registry: clipping against the camera's planes, the camera-facing band, the
// two diamonds of a beam seen end-on, the vertex pool's limit, the held bit and the render state.
// The render-state setters, the bank table, the view and the matrix library's draw are the real ones;
// what they do is read back from the display list they write and the state they leave.
#include <cmath>
#include <string>
#include <vector>
#include "game/effects/render/beam_registry.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/textures.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/toolkit.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace effects_beam_draw_unit_test {
namespace {

namespace {
constexpr u32 DEF = 0x09200000u, P0 = 0x09200100u, P1 = 0x09200110u;
constexpr u32 CLIP = 0x09200300u;
constexpr u32 KEY = 0xABCDu;

constexpr u32 TEX_7 = 0x09200400u, BANK_DESC = 0x09200500u, MATRICES = 0x09201000u, LIST = 0x09300000u;

struct Draw {
    u32 prim, vtype, count, vertices;
};

void put_vec(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}

struct Vertex {
    float u, v;
    u32 colour;
    float x, y, z;
};
Vertex vertex_at(u32 index) {
    const u32 a = entry::fxreg_vertices + 24 * index;
    return Vertex{rdf(a), rdf(a + 4), rd32(a + 8), rdf(a + 12), rdf(a + 16), rdf(a + 20)};
}
}  // namespace

class BeamDrawTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        render_test::mode_case_tables_put();
        // Texture 7 (the registry's) has two extra levels: its bind writes level bias 0xE00002.
        guest_fill(TEX_7, 0, texrec::size);
        set(TEX_7, texrec::extra_levels, u8{2});
        set(TEX_7, texrec::cache_handle, -1);
        put_word(entry::texture_table + 4 * 7, TEX_7);
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        entry::current_texture.set(-2);
        // The bank table holds the definition's texture key, its rectangle (0, 0)-(1, 1).
        gcall<entry::banks_init>(ctx);
        guest_fill(BANK_DESC, 0, 56);
        put_vec(BANK_DESC + 16, 0.0f, 0.0f, 1.0f);  // uA, vA, uB
        wrf(BANK_DESC + 28, 1.0f);                  // vB
        put_word(BANK_DESC + 40, KEY);
        ASSERT_EQ(gcall<entry::bank_register>(ctx, BANK_DESC), 0u);
        // The frame's matrices are already with the GE when the registry draws.
        open_list(LIST, 0x20000);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        gcall<entry::matlib_update>(ctx);

        // Registry constants and a definition: width 0.5 at both ends, colours as below.
        entry::fxreg_min_length_sq.set(0.25f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::fxreg_initial_step.set(-1.0f);
        for (u32 off = 0; off < fxdef::size; off += 4) wr32(DEF + off, 0);
        set(DEF, fxdef::width_live, 0.5f);
        set(DEF, fxdef::width_dead, 0.5f);
        set(DEF, fxdef::texture_key, KEY);
        const float a[4] = {1.0f, 0.5f, 0.25f, 1.0f}, b[4] = {0.0f, 1.0f, 0.0f, 0.5f};
        for (u32 c = 0; c < 4; ++c) {
            wrf(DEF + fxdef::COLOUR_A_LIVE + 4 * c, a[c]);
            wrf(DEF + fxdef::COLOUR_B_LIVE + 4 * c, b[c]);
        }

        // Draw constants: colours times 255 rounded by a half; the end-on factor 2 / sqrt(4).
        entry::fxreg_colour_scale.set(255.0f);
        entry::fxreg_half.set(0.5f);
        entry::fxreg_near_offset.set(0.0f);
        entry::fxreg_end_on_width.set(2.0f);
        entry::fxreg_end_on_divisor.set(4.0f);
        gcall<entry::fxreg_backend_static_init>(ctx, 1u, 0xFFFFu);

        // One view at the origin looking along +z with the near plane at 1; the side planes
        // given to the draw all face +z too, so they keep everything in front of the camera.
        const u32 view = render_ctx_record(0);
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) wrf(view + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
        set(view, rctx::near, 1.0f);
        set(view, rctx::view_tag, (u8)0xFF);
        entry::view_current.set(view);
        entry::view_count.set(1);
        entry::view_index.set(0);
        for (u32 k = 0; k < 4; ++k) put_vec(entry::world_mesh_set + 176 + 16 * k, 0.0f, 0.0f, -1.0f);
        set(entry::render_state_block, rsb::draw_mode, 5);
        entry::fx_frame_word.set(0);
        entry::fxreg_texture.set(7);
        entry::fxreg_draw_enabled.set(1);
        gcall<entry::fxreg_reset>(ctx);
        open_list(LIST, 0x20000);
    }
    // The draws in the list written since it was opened: primitive, vertex type, count and vertices.
    std::vector<Draw> draws() {
        std::vector<Draw> out;
        u32 vtype = 0, base = 0, addr = 0;
        for (const GeWord& w : written(LIST)) {
            if (w.op == 0x12) vtype = w.arg;
            if (w.op == 0x10) base = w.arg;
            if (w.op == 0x01) addr = (base << 8 & 0xFF000000u) | w.arg;
            if (w.op == 0x04) out.push_back(Draw{w.arg >> 16, vtype, w.arg & 0xFFFF, addr});
        }
        return out;
    }
    u32 add(Vec3 from, Vec3 to) {
        put_vec(P0, from.x, from.y, from.z);
        put_vec(P1, to.x, to.y, to.z);
        return gcall<entry::fxreg_add_segment>(ctx, P0, P1, DEF);
    }
    void draw_entries() { gcall<entry::fxreg_draw_entries>(ctx); }
    static void expect_at(const Vertex& v, float u, float vv, Vec3 p, const char* what) {
        EXPECT_FLOAT_EQ(v.u, u) << what;
        EXPECT_FLOAT_EQ(v.v, vv) << what;
        EXPECT_NEAR(v.x, p.x, 1e-5f) << what;
        EXPECT_NEAR(v.y, p.y, 1e-5f) << what;
        EXPECT_NEAR(v.z, p.z, 1e-5f) << what;
    }
};

TEST_F(BeamDrawTest, SegmentAcrossTheNearPlaneIsCutAndDrawnAsABand) {
    add({1.0f, 0.0f, -2.0f}, {1.0f, 0.0f, 4.0f});
    draw_entries();
    const std::vector<Draw> d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].prim, 4u);
    EXPECT_EQ(d[0].vtype, 0x19Fu);
    EXPECT_EQ(d[0].count, 6u);
    EXPECT_EQ(d[0].vertices, entry::fxreg_vertices);
    EXPECT_EQ(entry::fx_frame_word.get(), 6u);
    EXPECT_EQ(rd32(entry::render_state_block + 100), 6u);
    EXPECT_EQ(rd32(entry::render_state_block + 104), 6u);

    // The near end now lies on the near plane (z = 1); the band faces the camera.
    const struct {
        float u, v;
        Vec3 p;
    } want[6] = {{0.0f, 0.0f, {1.5f, 0.0f, 1.0f}},  {0.0f, 0.5f, {1.0f, -0.5f, 1.0f}},
                 {0.5f, 0.0f, {1.0f, 0.5f, 1.0f}},  {0.5f, 1.0f, {1.0f, -0.5f, 4.0f}},
                 {1.0f, 0.5f, {1.0f, 0.5f, 4.0f}},  {1.0f, 1.0f, {0.5f, 0.0f, 4.0f}}};
    for (u32 i = 0; i < 6; ++i) {
        const Vertex v = vertex_at(i);
        expect_at(v, want[i].u, want[i].v, want[i].p, std::to_string(i).c_str());
        // 255 * (1, 0.5, 0.25, 1) rounded, then 255 * (0, 1, 0, 0.5): red in the low byte.
        EXPECT_EQ(v.colour, i < 3 ? 0xFF4080FFu : 0x8000FF00u) << i;
    }
    // Mode 5 was already set: no blending words.
    for (const GeWord& w : written(LIST)) EXPECT_NE(w, ge_decode(render_test::enable_word(ge_state::BLEND)));
    EXPECT_EQ(get(entry::render_state_block, rsb::draw_mode), 5);
}

TEST_F(BeamDrawTest, SegmentBehindTheCameraDrawsNothing) {
    const u32 e = add({1.0f, 0.0f, -5.0f}, {1.0f, 0.0f, -2.0f});
    set(e, fxent::draw_mode, 1u);
    draw_entries();
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(entry::fx_frame_word.get(), 0u);
    EXPECT_EQ(get(entry::render_state_block, rsb::draw_mode), 1);  // the mode is set before the clipping
}

TEST_F(BeamDrawTest, EndOnBeamDrawsTwoDiamondsTheSecondAtTheCutEnd) {
    add({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -2.0f});  // points at the camera; the far end is cut
    draw_entries();
    const std::vector<Draw> d = draws();
    ASSERT_EQ(d.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(d[i].prim, 5u);
        EXPECT_EQ(d[i].count, 4u);
        EXPECT_EQ(d[i].vertices, entry::fxreg_vertices + 24 * 4 * i);
    }
    EXPECT_EQ(entry::fx_frame_word.get(), 8u);
    EXPECT_EQ(rd32(entry::render_state_block + 100), 8u);
    const struct {
        float u, v;
        Vec3 p;
    } want[8] = {{0.0f, 0.5f, {-0.5f, 0.0f, 5.0f}}, {0.0f, 0.0f, {0.0f, 0.5f, 5.0f}},
                 {0.5f, 0.0f, {0.5f, 0.0f, 5.0f}},  {0.0f, 0.0f, {0.0f, -0.5f, 5.0f}},
                 {1.0f, 0.5f, {-0.5f, 0.0f, 1.0f}}, {1.0f, 1.0f, {0.0f, 0.5f, 1.0f}},
                 {0.5f, 1.0f, {0.5f, 0.0f, 1.0f}},  {1.0f, 1.0f, {0.0f, -0.5f, 1.0f}}};
    for (u32 i = 0; i < 8; ++i) {
        const Vertex v = vertex_at(i);
        expect_at(v, want[i].u, want[i].v, want[i].p, std::to_string(i).c_str());
        EXPECT_EQ(v.colour, i < 4 ? 0xFF4080FFu : 0x8000FF00u) << i;
    }
}

TEST_F(BeamDrawTest, PoolLimitAndMissingTextureRecord) {
    struct Case {
        u32 start;
        size_t draws;
    } cases[] = {{1003, 2}, {1004, 1}, {1009, 1}, {1010, 0}, {0xFFFFFFF8u, 0}};
    add({1.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 4.0f});
    add({2.0f, 0.0f, 2.0f}, {2.0f, 0.0f, 4.0f});
    for (const Case& c : cases) {
        open_list(LIST, 0x20000);
        entry::fx_frame_word.set(c.start);
        draw_entries();
        // Each band takes 6: an entry is drawn only while count + 14 stays below 1024.
        EXPECT_EQ(draws().size(), c.draws) << c.start;
    }

    // A definition whose texture key has no bank record draws nothing.
    set(DEF, fxdef::texture_key, 0x1234u);
    open_list(LIST, 0x20000);
    entry::fx_frame_word.set(0);
    draw_entries();
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(entry::fx_frame_word.get(), 0u);
}

TEST_F(BeamDrawTest, DrawClearsTheHeldBitOfDrawnEntriesOnly) {
    const u32 shown = add({1.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 4.0f});
    const u32 hidden = add({2.0f, 0.0f, 2.0f}, {2.0f, 0.0f, 4.0f});
    set(shown, fxent::flags, get(shown, fxent::flags) | fxent::HELD);
    set(hidden, fxent::flags, get(hidden, fxent::flags) | fxent::HELD | fxent::HIDDEN);
    set(entry::render_state_block, rsb::depth_test, (u8)0);
    set(entry::render_state_block, rsb::depth_write, (u8)1);
    set(entry::render_state_block, rsb::cull_mode, 2);
    entry::view_count.set(2);
    entry::view_index.set(1);
    entry::view_current.set(render_ctx_record(1));
    set(render_ctx_record(1), rctx::view_tag, (u8)0);

    entry::lighting_cache.set(1);
    entry::fragment_double_cache.set(1);
    gcall<entry::fxreg_draw>(ctx);
    const std::vector<GeWord> list = written(LIST);
    // What the view set-up writes for view 0 (scissor, viewport, offset and the matrices), from the real
    // set-up run once more on its own.
    open_list(LIST, 0x20000);
    gcall<entry::gfx_apply_view>(ctx);
    const std::vector<GeWord> view_words = written(LIST);
    ASSERT_FALSE(view_words.empty());
    EXPECT_EQ(view_words.front().op, 0xD4u);  // it starts with the scissor
    using render_test::disable_word;
    using render_test::enable_word;
    std::vector<GeWord> want = {ge_decode(enable_word(ge_state::DEPTH_TEST)), gw(0xE7, 1),  // depth test on, writes off
                                ge_decode(disable_word(ge_state::CULL_FACE)),               // cull mode 0
                                ge_decode(enable_word(ge_state::TEXTURE_2D)), gw(0xC8, 0xE00002)};  // texture 7
    want.insert(want.end(), view_words.begin(), view_words.end());
    want.push_back(ge_decode(disable_word(ge_state::LIGHTING)));
    const u32 v = entry::fxreg_vertices;
    for (const GeWord& w : {gw(0x12, 0x19F), gw(0x10, (v >> 8) & 0xF0000), gw(0x01, v), gw(0x04, 4u << 16 | 6)}) want.push_back(w);
    EXPECT_EQ(list, want);
    const u32 rs = entry::render_state_block;
    EXPECT_EQ(get(rs, rsb::depth_test), 1u);
    EXPECT_EQ(get(rs, rsb::depth_write), 0u);
    EXPECT_EQ(get(rs, rsb::cull_mode), 0);
    EXPECT_EQ(entry::current_texture.get(), 7);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0u);  // doubling has no GE word of its own here
    EXPECT_EQ(entry::lighting_cache.get(), 0u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(entry::view_select_bit.get(), 1u);
    EXPECT_EQ(get(shown, fxent::flags) & fxent::HELD, 0u);
    EXPECT_NE(get(hidden, fxent::flags) & fxent::HELD, 0u);

    // With the switch off, or nothing live, the registry draws nothing at all.
    open_list(LIST, 0x20000);
    entry::fxreg_draw_enabled.set(0);
    gcall<entry::fxreg_draw>(ctx);
    entry::fxreg_draw_enabled.set(1);
    gcall<entry::fxreg_reset>(ctx);
    gcall<entry::fxreg_draw>(ctx);
    EXPECT_TRUE(written(LIST).empty());
}

TEST_F(BeamDrawTest, ClipPlanesAndSegmentClipping) {
    const u32 view = render_ctx_record(0);
    put_vec(view, 1.0f, 2.0f, 3.0f);
    wrf(view + rctx::rot(2, 2), 2.0f);  // the view axis is normalised for the near plane
    entry::fxreg_near_offset.set(0.5f);
    put_vec(entry::world_mesh_set + 176 + 16, 1.0f, -2.0f, 3.0f);
    gcall<entry::fxreg_draw_prepare>(ctx);
    const float plane0[6] = {1.0f, 2.0f, 4.5f, 0.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rdf(entry::fxreg_plane_points + 4 * i), plane0[i]);
        EXPECT_FLOAT_EQ(rdf(entry::fxreg_plane_normals + 4 * i), plane0[3 + i]);
    }
    EXPECT_FLOAT_EQ(rdf(entry::fxreg_plane_normals + 24), -1.0f);  // plane 2: the record's second, negated
    EXPECT_FLOAT_EQ(rdf(entry::fxreg_plane_normals + 28), 2.0f);
    EXPECT_FLOAT_EQ(rdf(entry::fxreg_plane_points + 24 + 8), 3.0f);

    // Plane z = 1 facing +z.
    struct Case {
        float az, bz;
        u32 kept;
        float want_az, want_bz;
    } cases[] = {
        {-1.0f, 3.0f, 1, 1.0f, 3.0f},   // A behind: moved onto the plane
        {3.0f, -1.0f, 1, 3.0f, 1.0f},   // B behind
        {1.0f, 2.0f, 1, 1.0f, 2.0f},    // A on the plane counts as in front
        {-1.0f, 0.5f, 0, -1.0f, 0.5f},  // wholly behind: unchanged
    };
    const u32 a = CLIP, b = CLIP + 12, p = CLIP + 24, n = CLIP + 36;
    put_vec(p, 0.0f, 0.0f, 1.0f);
    put_vec(n, 0.0f, 0.0f, 1.0f);
    for (const Case& c : cases) {
        put_vec(a, 2.0f, 0.0f, c.az);
        put_vec(b, 0.0f, 0.0f, c.bz);
        EXPECT_EQ(gcall<entry::fxreg_clip_segment>(ctx, a, b, p, n), c.kept) << c.az << " " << c.bz;
        EXPECT_FLOAT_EQ(rdf(a + 8), c.want_az);
        EXPECT_FLOAT_EQ(rdf(b + 8), c.want_bz);
    }
    // The cut point lies on the segment: A (2, 0, -1) to B (0, 0, 3) crosses z = 1 at x = 1.
    put_vec(a, 2.0f, 0.0f, -1.0f);
    put_vec(b, 0.0f, 0.0f, 3.0f);
    gcall<entry::fxreg_clip_segment>(ctx, a, b, p, n);
    EXPECT_FLOAT_EQ(rdf(a), 1.0f);

    EXPECT_FLOAT_EQ(entry::fxreg_end_on_factor.get(), 1.0f);
}

}  // namespace
}  // namespace effects_beam_draw_unit_test

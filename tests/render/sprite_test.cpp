// 2D sprites: the three vertex generators, their per-frame pools and limits, coordinate
// conversion, the mirrored-sprite rule and drawing into an open sprite batch.
#include "game/platform/entries.h"
#include "game/render/sprite_quads.h"
#include "game/render/sprite_batches.h"
#include "game/render/textures.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace render_sprite_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 LIST = 0x09000000u;
constexpr u32 SPRITE = 0x09100000u;
constexpr u32 RECORD = 0x09110000u;
constexpr u32 HANDLE = 5;

u32 count_of(const std::vector<GeWord>& ws, u32 op) {
    u32 n = 0;
    for (const GeWord& w : ws) n += w.op == op;
    return n;
}
}  // namespace

class SpriteTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        mode_case_tables_put();
        put_words(entry::sprite_corner_order, {0, 1, 3, 2});
        for (auto v : {entry::sprite_bias_rect, entry::sprite_bias_quad, entry::sprite_bias_gradient}) v.set(0.5f);
        entry::list_index.set(1);
        // A 1000 x 8 texture at handle 5.
        set(RECORD, texrec::width, (u16)1000);
        set(RECORD, texrec::height, (u16)8);
        put_word(entry::texture_table + 4 * HANDLE, RECORD);
        rect(10, 20, 30, 40);
        set(SPRITE, spr::texture, -1);
        for (u32 i = 0; i < 4; ++i) put_word(SPRITE + spr::COLOUR + 4 * i, 0x80112233u + i);
        open_list(LIST);
    }
    void rect(float x, float y, float w, float h) {
        const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (u32 i = 0; i < 4; ++i) {
            wrf(SPRITE + spr::X + 4 * i, xs[i]);
            wrf(SPRITE + spr::Y + 4 * i, ys[i]);
            wrf(SPRITE + spr::U + 4 * i, us[i]);
            wrf(SPRITE + spr::V + 4 * i, vs[i]);
        }
    }
};

TEST_F(SpriteTest, FullPoolsDropThePrimitive) {
    struct Case {
        const char* what;
        GuestVar<u32> count;
        u32 base, half, vertex_bytes, capacity, step;
        void (*emit)(CpuContext&);
    };
    const Case cases[] = {
        {"rect", entry::sprite_pool_count, entry::sprite_pool, 40960, 10, 4096, 2,
         [](CpuContext& c) { gcall<entry::gfx_sprite_emit_rect>(c, SPRITE, 0x7FFFu); }},
        {"quad", entry::quad_pool_count, entry::quad_pool, 5120, 10, 512, 4,
         [](CpuContext& c) { gcall<entry::gfx_sprite_emit_quad>(c, SPRITE, 0x7FFFu); }},
        {"gradient", entry::gradient_pool_count, entry::gradient_pool, 4096, 16, 256, 4,
         [](CpuContext& c) { gcall<entry::gfx_sprite_emit_gradient>(c, SPRITE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last primitive that fits (the 2048th rect, 128th quad, 64th gradient) ...
        c.count.set(c.capacity - c.step);
        open_list(LIST);
        g_sys.clear();
        c.emit(ctx);
        const u32 at = c.base + c.half + (c.capacity - c.step) * c.vertex_bytes;
        EXPECT_EQ(c.count.get(), c.capacity);
        EXPECT_EQ(count_of(written(LIST), 0x04), 1u);
        EXPECT_EQ(g_sys, (std::vector<std::string>{"writeback " + [&] {
                              char t[32];
                              std::snprintf(t, sizeof t, "%08X %X", at, c.step * c.vertex_bytes);
                              return std::string(t);
                          }()}));
        // ... and the next one is dropped without a trace: no render mode, no texture, no words.
        open_list(LIST);
        g_sys.clear();
        gcall<entry::gfx_reset_render_mode>(ctx);
        entry::current_texture.set(-2);
        c.emit(ctx);
        EXPECT_EQ(c.count.get(), c.capacity);
        EXPECT_TRUE(written(LIST).empty());
        EXPECT_TRUE(g_sys.empty());
        EXPECT_EQ(entry::render_mode_cache.get(), 0);
        EXPECT_EQ(entry::current_texture.get(), -2);
    }
}

TEST_F(SpriteTest, CoordinatesAreRoundedLimitedAndKeptTo16Bits) {
    set(SPRITE, spr::texture, (i32)HANDLE);
    wrf(SPRITE + spr::U, 70.0f);           // 70000 -> limited to 65535
    wrf(SPRITE + spr::V, -1.0f);           // -8.5 -> -8, stored as 0xFFF8
    wrf(SPRITE + spr::X, -3.2f);           // -3.7 -> -3
    wrf(SPRITE + spr::X + 8, 70000.4f);    // no limit on positions: low 16 bits of 70000
    wrf(SPRITE + spr::U + 8, 0.015625f);   // 15.625 + 0.5 -> 16
    gcall<entry::gfx_sprite_emit_rect>(ctx, SPRITE, 0x12345u);
    const u32 v = entry::sprite_pool + 40960;
    EXPECT_EQ(rd16(v), 65535);
    EXPECT_EQ(rd16(v + 2), 0xFFF8);
    EXPECT_EQ(rd16(v + 4), 0xFFFD);
    EXPECT_EQ(rd16(v + 6), 20);
    EXPECT_EQ(rd16(v + 8), 0x2345);
    EXPECT_EQ(rd16(v + 10), 16);
    EXPECT_EQ(rd16(v + 12), 8);            // v 1 x height 8 (+0.5)
    EXPECT_EQ(rd16(v + 14), 70000 & 0xFFFF);
    // Render mode 5 (every material colour white), then the flat colour with red and blue
    // swapped: 0x80112233 -> 0x80332211.
    const std::vector<GeWord> words = written(LIST);
    std::vector<GeWord> ambient;
    for (const GeWord& g : words)
        if (g.op == 0x55 || g.op == 0x58) ambient.push_back(g);
    EXPECT_EQ(ambient, (std::vector<GeWord>{gw(0x55, 0xFFFFFF), gw(0x58, 0xFF), gw(0x55, 0x332211), gw(0x58, 0x80)}));
    EXPECT_EQ(entry::render_mode_cache.get(), 5);

    // Handles without a texture give texture coordinates of 0.
    for (i32 h : {-1, 500, 7}) {
        set(SPRITE, spr::texture, h);
        entry::sprite_pool_count.set(0);
        gcall<entry::gfx_sprite_emit_rect>(ctx, SPRITE, 0u);
        EXPECT_EQ(rd16(v), 0) << h;
        EXPECT_EQ(rd16(v + 2), 0) << h;
    }
}

TEST_F(SpriteTest, GradientTakesEachCornersColourInStripOrder) {
    gcall<entry::gfx_sprite_emit_gradient>(ctx, SPRITE);
    const u32 v = entry::gradient_pool + 4096;
    const u32 order[4] = {0, 1, 3, 2};
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const u32 i = order[k], at = v + 16 * k;
        EXPECT_EQ(rd32(at + 4), 0x80332211u + (i << 16));
        EXPECT_EQ(rd16(at + 8), (u32)(rdf(SPRITE + spr::X + 4 * i) + 0.5f));
        EXPECT_EQ(rd16(at + 10), (u32)(rdf(SPRITE + spr::Y + 4 * i) + 0.5f));
        EXPECT_EQ(rd16(at + 12), 0x7FFF);
    }
    // Render mode 2: vertex colours, a black ambient; the gradient sets no material colour of its own.
    EXPECT_EQ(entry::render_mode_cache.get(), 2);
    const std::vector<GeWord> words = written(LIST);
    EXPECT_EQ(count_of(words, 0x55), 1u);
    EXPECT_NE(std::find(words.begin(), words.end(), gw(0x55, 0)), words.end());
}

TEST_F(SpriteTest, MirroredSpriteLosesItsFlagAndDrawsAsAStrip) {
    const u32 b = entry::render_state_block;
    set(b, rsb::depth_test, 1);
    set(b, rsb::depth_write, 1);
    rect(50, 20, -30, 40);  // x[0] > x[2]
    set(SPRITE, spr::axis_aligned, 1);
    entry::current_texture.set(-2);
    gcall<entry::gfx_sprite_draw>(ctx, SPRITE);
    EXPECT_EQ(get(SPRITE, spr::axis_aligned), 0);
    EXPECT_EQ(entry::quad_pool_count.get(), 4u);
    EXPECT_EQ(entry::sprite_pool_count.get(), 0u);
    // Handle -1 binds no texture: texturing goes off first.
    const std::vector<GeWord> words = written(LIST);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(entry::current_texture.get(), -1);
    EXPECT_EQ(words.front(), ge_decode(disable_word(ge_state::TEXTURE_2D)));
    // Depth test and writes go off for the sprite and on again after it.
    EXPECT_EQ(words[words.size() - 2], ge_decode(enable_word(ge_state::DEPTH_TEST)));
    EXPECT_EQ(words.back(), gw(0xE7, 0));
    EXPECT_EQ(get(b, rsb::depth_test), 1);
    EXPECT_EQ(get(b, rsb::depth_write), 1);

    // An upright one stays a single GE sprite.
    rect(10, 20, 30, 40);
    set(SPRITE, spr::axis_aligned, 1);
    gcall<entry::gfx_sprite_draw>(ctx, SPRITE);
    EXPECT_EQ(get(SPRITE, spr::axis_aligned), 1);
    EXPECT_EQ(entry::sprite_pool_count.get(), 2u);
}

TEST_F(SpriteTest, OpenBatchTakesTheRectangleAndTheStateIsLeftToIt) {
    // A batch of two slots with one own-texture slot, its shared texture another than the
    // sprite's: the sprite takes the own slot.
    use_real_heap();
    gcall<entry::gfx_batch_begin>(ctx, 2u, 1u, 9u);
    const u32 batch = entry::batch_open.get();
    ASSERT_NE(batch, 0u);
    const u32 slot = entry::batch_vertex_area.get();
    set(SPRITE, spr::texture, (i32)HANDLE);
    set(SPRITE, spr::axis_aligned, 1);
    gcall<entry::gfx_reset_render_mode>(ctx);
    entry::current_texture.set(-2);
    open_list(LIST);
    gcall<entry::gfx_sprite_draw>(ctx, SPRITE);
    EXPECT_EQ(rd32(batch + sbatch::HEADER), HANDLE) << "the own slot is the sprite's texture's";
    EXPECT_EQ(entry::batch_own_used.get(), 1u);
    EXPECT_EQ(entry::batch_shared_used.get(), 0u);
    EXPECT_EQ(rd16(slot + 4), 10);
    EXPECT_EQ(rd16(slot + 14), 40);
    EXPECT_EQ(entry::sprite_pool_count.get(), 0u);
    // No bind and no render mode: only the depth switches are written, back on after the sprite.
    EXPECT_EQ(entry::current_texture.get(), -2);
    EXPECT_EQ(entry::render_mode_cache.get(), 0);
    EXPECT_EQ(written(LIST), (std::vector<GeWord>{ge_decode(enable_word(ge_state::DEPTH_TEST)), gw(0xE7, 0)}));

    // A batch with no slot of the kind left hands out 0: nothing is written anywhere.
    const u32 before = rd32(0);
    wrf(SPRITE + spr::X, 77.0f);
    gcall<entry::gfx_sprite_emit_rect>(ctx, SPRITE, 0x7FFFu);
    EXPECT_EQ(entry::batch_own_used.get(), 1u);
    EXPECT_EQ(entry::batch_shared_used.get(), 0u);
    EXPECT_EQ(rd16(slot + 4), 10) << "the taken slot is not written again";
    EXPECT_EQ(rd32(0), before);
    EXPECT_EQ(rd32(entry::sprite_pool + 40960), 0u);
    gcall<entry::gfx_batch_end>(ctx);
}

}  // namespace
}  // namespace render_sprite_test

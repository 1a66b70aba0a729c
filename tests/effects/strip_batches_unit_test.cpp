// Strip batches: the framing of each strip by repeated vertices, the wrap of a full ring with the
// collapse of the strip it cuts into, one batch per texture (newest first), the refusal of a strip
// that can never fit, the chain draw with its statistics and the list draw's state bracket.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/strip_batches.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/sdk/entries.h"
#include "game/text/entries.h"
#include "game/engine/fog_settings.h"
#include "game/render/textures.h"
#include "game/sdk/gelib.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace effects_strip_batches_unit_test {
namespace {

namespace {
constexpr u32 BATCH = 0x09000000u, SRC = 0x09100000u, LIST = 0x09110000u;
constexpr u32 MAT_A = 0x09120000u, MAT_B = 0x09120040u;
constexpr u32 LIST_WORDS = 0x09130000u, TEX_7 = 0x09140000u, TEX_9 = 0x09140020u, MATRICES = 0x09150000u;
constexpr u32 VEC = 0x09150400u;
u32 g_list = 0;  // a list taken from the game heap

std::string text(const char* fmt, u32 a) {
    char line[64];
    std::snprintf(line, sizeof line, fmt, a);
    return line;
}

using Vtx = std::array<float, 5>;  // as stored: u, v, x, y, z

// Source vertex i of strip `tag`: x = tag * 100 + i, y = 1, z = 2, u = i, v = tag.
Vtx stored(float tag, u32 i) { return {static_cast<float>(i), tag, tag * 100.0f + static_cast<float>(i), 1.0f, 2.0f}; }

void put_strip(float tag, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const Vtx s = stored(tag, i);
        const float src[5] = {s[2], s[3], s[4], s[0], s[1]};
        for (u32 k = 0; k < 5; ++k) wrf(SRC + 20 * i + 4 * k, src[k]);
    }
}

Vtx slot(u32 batch, u32 i) {
    Vtx v;
    for (u32 k = 0; k < 5; ++k) v[k] = rdf(batch + sbatch::vertices + sbatch::VERTEX_BYTES * i + 4 * k);
    return v;
}

}  // namespace

class StripBatchTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        put_vtable(entry::strip_batch_vtable, {0, entry::strip_batch_delete.addr});
        put_vtable(entry::holder_object_vtable, {0, entry::holder_object_delete.addr, entry::strip_batch_list_draw.addr});
        guest_fill(MAT_A, 0, 0x80);
        put_word(MAT_A + 28, 7);
        put_word(MAT_B + 28, 9);
        gcall<entry::strip_batch_init>(ctx, BATCH, MAT_A);
    }
    void append(float tag, u32 n) {
        put_strip(tag, n);
        gcall<entry::strip_batch_append>(ctx, BATCH, SRC, n);
    }
    // Texture records for the materials' handles 7 and 9 (no pixel format the GE is pointed at), with
    // two and one extra levels; the GE holds no texture yet.
    void textures() {
        for (const auto& [h, rec, levels] : {std::tuple{7u, TEX_7, u8{2}}, std::tuple{9u, TEX_9, u8{1}}}) {
            guest_fill(rec, 0, texrec::size);
            set(rec, texrec::extra_levels, levels);
            set(rec, texrec::cache_handle, -1);
            put_word(entry::texture_table + 4 * h, rec);
        }
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        entry::current_texture.set(-2);
    }
    u32 w() const { return get(BATCH, sbatch::write_pos); }
    u32 drawn() const { return get(BATCH, sbatch::draw_count); }
};

TEST_F(StripBatchTest, StripsAreFramedByRepeatedVerticesAndOddOnesPadded) {
    EXPECT_EQ(get(BATCH, sbatch::texture), 7);
    EXPECT_EQ(get(BATCH, sbatch::capacity), 2048u);
    append(1, 4);
    const std::vector<Vtx> first = {stored(1, 0), stored(1, 0), stored(1, 1), stored(1, 2), stored(1, 3), stored(1, 3)};
    for (u32 i = 0; i < first.size(); ++i) EXPECT_EQ(slot(BATCH, i), first[i]) << "slot " << i;
    EXPECT_EQ(w(), 6u);
    EXPECT_EQ(drawn(), 6u);
    append(2, 3);
    const std::vector<Vtx> second = {stored(2, 0), stored(2, 0), stored(2, 1), stored(2, 2), stored(2, 2), stored(2, 2)};
    for (u32 i = 0; i < second.size(); ++i) EXPECT_EQ(slot(BATCH, 6 + i), second[i]) << "slot " << 6 + i;
    EXPECT_EQ(w(), 12u);
    EXPECT_EQ(drawn(), 12u);
}

// A ring of 16: strips of 6 (slots 0-7) and 4 (8-13); a strip of 2 then wraps to slot 0 and the
// two old vertices behind it up to the first strip's closing pair become its last vertex.
TEST_F(StripBatchTest, WrapCollapsesTheRemainsOfTheCutStripAndKeepsTheHighMark) {
    set(BATCH, sbatch::capacity, 16u);
    append(1, 6);
    append(2, 4);
    ASSERT_EQ(w(), 14u);
    append(3, 2);
    EXPECT_EQ(w(), 4u);
    EXPECT_EQ(drawn(), 14u);
    EXPECT_EQ(get(BATCH, sbatch::erase_limit), 14u);
    const std::vector<Vtx> want = {stored(3, 0), stored(3, 0), stored(3, 1), stored(3, 1), stored(3, 1), stored(3, 1),
                                   stored(1, 5), stored(1, 5), stored(2, 0)};
    for (u32 i = 0; i < want.size(); ++i) EXPECT_EQ(slot(BATCH, i), want[i]) << "slot " << i;
    // The next strip continues behind the wrapped one and overwrites within the old range only.
    append(4, 2);
    EXPECT_EQ(w(), 8u);
    EXPECT_EQ(slot(BATCH, 8), stored(2, 0));
    EXPECT_EQ(drawn(), 14u);
}

TEST_F(StripBatchTest, StripsThatCanNeverFitAreRefused) {
    append(1, 4);
    for (const u32 n : {2047u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        gcall<entry::strip_batch_append>(ctx, BATCH, SRC, n);
        EXPECT_EQ(w(), 6u) << n;
        EXPECT_EQ(drawn(), 6u) << n;
        EXPECT_EQ(slot(BATCH, 0), stored(1, 0)) << n;
    }
    // A damaged capacity word cannot stretch the ring past its array.
    set(BATCH, sbatch::capacity, 0xFFFFFFFFu);
    gcall<entry::strip_batch_append>(ctx, BATCH, SRC, 2047u);
    EXPECT_EQ(w(), 6u);
    set(BATCH, sbatch::capacity, 2048u);
    // The largest strip that fits takes the whole ring.
    gcall<entry::strip_batch_append>(ctx, BATCH, SRC, 2046u);
    EXPECT_EQ(w(), 2048u);
    EXPECT_EQ(drawn(), 2048u);
}

TEST_F(StripBatchTest, SubmitKeepsOneBatchPerTextureNewestFirstAndDrawsEach) {
    g_list = gcall<entry::mem_alloc>(ctx, 8u);
    put_words(g_list, {entry::holder_object_vtable, 0});
    put_strip(1, 4);
    gcall<entry::strip_batch_submit>(ctx, g_list, SRC, 4u, 0u, MAT_A);
    gcall<entry::strip_batch_submit>(ctx, g_list, SRC, 3u, 0u, MAT_B);
    gcall<entry::strip_batch_submit>(ctx, g_list, SRC, 4u, 0u, MAT_A);
    const u32 newer = rd32(g_list + 4);
    ASSERT_NE(newer, 0u);
    const u32 older = get(newer, sbatch::next);
    ASSERT_NE(older, 0u);
    EXPECT_EQ(get(older, sbatch::next), 0u);
    EXPECT_EQ(get(newer, sbatch::texture), 9);
    EXPECT_EQ(get(older, sbatch::texture), 7);
    EXPECT_EQ(get(newer, sbatch::draw_count), 6u);
    EXPECT_EQ(get(older, sbatch::draw_count), 12u);

    // Textures 9 and 7 have one and two extra levels: each bind writes its own level bias.
    textures();
    open_list(LIST_WORDS);
    const u32 stats = entry::render_state_block + 100;
    put_words(stats, {1000, 2000});
    gcall<entry::strip_batch_draw_list>(ctx, newer);
    const u32 head = newer + sbatch::vertices, tail = older + sbatch::vertices;
    EXPECT_EQ(render_test::g_sys, (std::vector<std::string>{text("writeback %08X 78", head), text("writeback %08X F0", tail)}));
    auto draw = [](u32 vertices, u32 n) {
        return std::vector<GeWord>{gw(0x12, 387), gw(0x10, (vertices >> 8) & 0xF0000), gw(0x01, vertices),
                                   gw(0x04, 4u << 16 | n)};
    };
    // Texturing on, then the level bias: -16 per extra level in the bias word's top byte.
    std::vector<GeWord> want = {ge_decode(render_test::enable_word(ge_state::TEXTURE_2D)), gw(0xC8, 0xF00002)};
    for (const GeWord& g : draw(head, 6)) want.push_back(g);
    want.push_back(ge_decode(render_test::enable_word(ge_state::TEXTURE_2D)));
    want.push_back(gw(0xC8, 0xE00002));
    for (const GeWord& g : draw(tail, 12)) want.push_back(g);
    EXPECT_EQ(written(LIST_WORDS), want);
    EXPECT_EQ(entry::current_texture.get(), 7);
    EXPECT_EQ(rd32(stats), 1000u + 4 + 10);
    EXPECT_EQ(rd32(stats + 4), 2000u + 4 + 10);

    // Deleting the list through its class table frees both batches and the list itself.
    const auto blocks = heap_live_blocks();
    for (const u32 b : {older, newer, g_list}) ASSERT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end());
    gcall_virtual(ctx, g_list, 0x4_vb);
    const auto after = heap_live_blocks();
    for (const u32 b : {older, newer, g_list}) EXPECT_EQ(std::find(after.begin(), after.end(), b), after.end()) << b;
}

TEST_F(StripBatchTest, ListDrawBracketsTheChainWithItsStateAndOnlyFogWhenEmpty) {
    using render_test::disable_word;
    using render_test::enable_word;
    const u32 block = entry::render_state_block;
    guest_fill(block, 0, rsb::size);
    set(block, rsb::depth_write, u8{1});
    entry::depth_offset_cache.set(0);
    // The image's case tables of the draw and render modes, as far as this draw reaches them.
    image_table_put(entry::draw_mode_cases + 4 * 4, {static_cast<u32>(gfx_set_draw_mode_label::at_0894CDE8)});
    image_table_put(entry::render_mode_cases + 4 * 1, {static_cast<u32>(gfx_set_render_mode_label::at_08943A34)});
    entry::render_mode_cache.set(0);
    entry::color_material_cache.set(0);
    entry::lighting_cache.set(1);
    entry::fragment_double_cache.set(1);
    // Fog on for this view: the list turns it off around the strips and back on afterwards.
    set(entry::fog_settings, fog::on, u8{1});
    entry::view_index.set(0);
    wrf(entry::fog_settings + fog::density_of(0), 0.5f);
    // A model matrix that is not the identity, on a matrix library with room for two levels.
    gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    const float shift[3] = {5.0f, 6.0f, 7.0f};
    for (u32 k = 0; k < 3; ++k) wrf(VEC + 4 * k, shift[k]);
    gcall<entry::matlib_translate>(ctx, VEC);
    gcall<entry::matlib_update>(ctx);
    textures();

    // An empty list only switches the fog back on.
    open_list(LIST_WORDS);
    put_words(LIST, {entry::holder_object_vtable, 0});
    gcall<entry::strip_batch_list_draw>(ctx, LIST);
    EXPECT_EQ(written(LIST_WORDS), (std::vector<GeWord>{ge_decode(enable_word(ge_state::FOG))}));
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);

    // Inside the chain the depth offset is the strips' own: it is noted at the chain's cache writeback.
    static i32 offset_in_chain = 0;
    offset_in_chain = 99;
    hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
        offset_in_chain = entry::depth_offset_cache.get();
        c.v0() = 0;
    });
    hle_resolve_stubs();
    append(1, 4);
    open_list(LIST_WORDS);
    put_words(LIST, {entry::holder_object_vtable, BATCH});
    gcall_virtual(ctx, LIST, 0x8_vb);
    EXPECT_EQ(offset_in_chain, -10);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);
    EXPECT_EQ(get(block, rsb::depth_test), 1u);
    EXPECT_EQ(get(block, rsb::depth_write), 0u);
    EXPECT_EQ(get(block, rsb::cull_mode), 2);
    EXPECT_EQ(get(block, rsb::draw_mode), 4);
    EXPECT_EQ(get(block, rsb::blend), 1u);
    EXPECT_EQ(entry::render_mode_cache.get(), 1);
    EXPECT_EQ(entry::lighting_cache.get(), 0);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0);  // doubling has no GE word of its own here
    std::vector<GeWord> want = {
        ge_decode(disable_word(ge_state::FOG)),
        ge_decode(enable_word(ge_state::DEPTH_TEST)), gw(0xE7, 1),              // depth test on, writes off
        ge_decode(enable_word(ge_state::CULL_FACE)), gw(0x9B, 0),               // cull mode 2
        ge_decode(enable_word(ge_state::BLEND)), gw(0xDB, 0xFF0406), gw(0xDF, 0), gw(0xE0, 0), gw(0xE1, 0),  // draw mode 4
        ge_decode(disable_word(ge_state::LIGHTING)),
        gw(0x53, 1), gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF),                    // render mode 1
        ge_decode(enable_word(ge_state::TEXTURE_2D)), gw(0xC8, 0xE00002),       // texture 7
        gw(0x3A, 0)};
    // The model matrix the strips draw with: the identity pushed over the shifted one.
    for (u32 col = 0; col < 4; ++col)
        for (u32 row = 0; row < 3; ++row) want.push_back(gwf(0x3B, col == row ? 1.0f : 0.0f));
    for (const GeWord& g : {gw(0x12, 387), gw(0x10, (BATCH >> 8) & 0xF0000), gw(0x01, BATCH + sbatch::vertices), gw(0x04, 4u << 16 | 6)})
        want.push_back(g);
    want.push_back(ge_decode(enable_word(ge_state::FOG)));
    EXPECT_EQ(written(LIST_WORDS), want);
    // The pop put the shifted matrix back: it is what the next upload sends.
    open_list(LIST_WORDS);
    gcall<entry::matlib_update>(ctx);
    const std::vector<GeWord> next = written(LIST_WORDS);
    ASSERT_EQ(next.size(), 13u);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(next[10 + k], gwf(0x3B, shift[k])) << k;
}

}  // namespace
}  // namespace effects_strip_batches_unit_test

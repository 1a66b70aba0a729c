// Shadow strip pool: the framing of each strip by a repeated first and last vertex (no padding of
// odd strips), the room check that drops a strip without touching the pool, the once-per-frame
// draw with its state steps and texture lookup, and the counters' life through init, reset,
// shutdown and the start-up routine. The id map, the device's setters and the draw are the real
// ones; the draw is read back from the display list it writes.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/engine/fog_settings.h"
#include "game/render/textures.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace effects_shadow_strip_pool_unit_test {
namespace {

namespace {
constexpr u32 SRC = 0x09100000u, LIST = 0x09110000u, TEX_0 = 0x09120000u, MATRICES = 0x09130000u;
// The depth offset the device holds when the pool's vertices are written back (just before the draw).
i32 g_offset_at_writeback = 0;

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

Vtx slot(u32 i) {
    Vtx v;
    for (u32 k = 0; k < 5; ++k) v[k] = rdf(entry::shadow_strip_pool + spool::VERTEX_BYTES * i + 4 * k);
    return v;
}

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
}  // namespace

class ShadowStripPoolTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        // The id map as the start-up and the level set-up leave it: its lock made, the map empty.
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
        gcall<entry::strip_pool_init>(ctx);
    }
    void add(float tag, u32 n) {
        put_strip(tag, n);
        gcall<entry::strip_pool_add>(ctx, SRC, n);
    }
    u32 w() const { return get(entry::shadow_strip_pool, spool::write_pos); }
    u32 drawn() const { return get(entry::shadow_strip_pool, spool::draw_count); }
    // The draw's surroundings: the shadow texture's name (a text of our own stands in for the image's),
    // the texture record of the first slot the map hands out (one extra level), the mode case tables,
    // the matrix library, an open list, and a note of the depth offset at the vertices' writeback.
    void prepare_draw() {
        put_string(entry::shadow_texture_name, "shadow");
        guest_fill(TEX_0, 0, texrec::size);
        set(TEX_0, texrec::extra_levels, u8{1});
        set(TEX_0, texrec::cache_handle, -1);
        put_word(entry::texture_table, TEX_0);
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        entry::current_texture.set(-2);
        render_test::mode_case_tables_put();
        // The frame's matrices are already with the GE when the pool draws.
        open_list(LIST);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        gcall<entry::matlib_update>(ctx);
        g_offset_at_writeback = 99;
        hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
            render_test::note("writeback %08X %X", c.a0(), c.a1());
            g_offset_at_writeback = entry::depth_offset_cache.get();
            c.v0() = 0;
        });
        hle_resolve_stubs();
        open_list(LIST);
    }
    // The words of one draw of the pool's first `n` vertices as a triangle strip.
    static std::vector<GeWord> pool_draw(u32 n) {
        const u32 v = entry::shadow_strip_pool;
        return {gw(0x12, 0x183), gw(0x10, (v >> 8) & 0xF0000), gw(0x01, v), gw(0x04, 4u << 16 | n)};
    }
};

TEST_F(ShadowStripPoolTest, StripsAreFramedByRepeatedEndsWithoutPadding) {
    add(1, 4);
    const std::vector<Vtx> first = {stored(1, 0), stored(1, 0), stored(1, 1), stored(1, 2), stored(1, 3), stored(1, 3)};
    for (u32 i = 0; i < first.size(); ++i) EXPECT_EQ(slot(i), first[i]) << "slot " << i;
    EXPECT_EQ(drawn(), 6u);
    add(2, 3);
    const std::vector<Vtx> second = {stored(2, 0), stored(2, 0), stored(2, 1), stored(2, 2), stored(2, 2)};
    for (u32 i = 0; i < second.size(); ++i) EXPECT_EQ(slot(6 + i), second[i]) << "slot " << 6 + i;
    EXPECT_EQ(w(), 11u);
    EXPECT_EQ(drawn(), 11u);
    // Through the pool-taking entry as well, into a pool of the caller's choosing.
    put_strip(3, 2);
    gcall<entry::strip_pool_append>(ctx, entry::shadow_strip_pool, SRC, 2u);
    EXPECT_EQ(slot(11), stored(3, 0));
    EXPECT_EQ(slot(14), stored(3, 1));
    EXPECT_EQ(drawn(), 15u);
}

TEST_F(ShadowStripPoolTest, AStripThatDoesNotFitIsDroppedAndThePoolKept) {
    struct Case {
        const char* what;
        u32 write_pos, n;
        bool fits;
    } cases[] = {
        {"largest strip into an empty pool", 0, 2046, true},
        {"one more than that", 0, 2047, false},
        {"exactly the room left", 1000, 1046, true},
        {"one over the room left", 1000, 1047, false},
        {"a count that would wrap the sum", 0, 0xFFFFFFFFu, false},
        {"a damaged write position", 0xFFFFFFF0u, 4, false},
    };
    for (const Case& c : cases) {
        set(entry::shadow_strip_pool, spool::write_pos, c.write_pos);
        set(entry::shadow_strip_pool, spool::draw_count, c.write_pos);
        const u32 mark = c.write_pos < 2048 ? c.write_pos : 0;
        put_words(entry::shadow_strip_pool + spool::VERTEX_BYTES * mark, {0xAAAAAAAAu});
        put_strip(7, 4);
        gcall<entry::strip_pool_add>(ctx, SRC, c.n);
        if (c.fits) {
            EXPECT_EQ(w(), c.write_pos + c.n + 2) << c.what;
            EXPECT_EQ(drawn(), 2048u) << c.what;
            EXPECT_EQ(slot(mark), stored(7, 0)) << c.what;
        } else {
            EXPECT_EQ(w(), c.write_pos) << c.what;
            EXPECT_EQ(drawn(), c.write_pos) << c.what;
            EXPECT_EQ(rd32(entry::shadow_strip_pool + spool::VERTEX_BYTES * mark), 0xAAAAAAAAu) << c.what;
        }
    }
}

TEST_F(ShadowStripPoolTest, DrawRunsTheStateStepsOnceAndEmptiesThePool) {
    using render_test::disable_word;
    using render_test::enable_word;
    prepare_draw();
    const u32 block = entry::render_state_block;
    guest_fill(block, 0, 112);
    put_words(block, {0xFFFFFFFFu});  // no texture bound
    set(block, rsb::depth_write, u8{1});
    set(block, rsb::cull_mode, 2);
    set(block, rsb::draw_mode, 4);
    put_words(block + 92, {1000});
    put_words(block + 104, {2000});
    entry::depth_offset_cache.set(0);
    entry::fragment_double_cache.set(1);
    entry::lighting_cache.set(1);
    entry::render_mode_cache.set(0);
    entry::color_material_cache.set(0);
    set(entry::fog_settings, fog::on, u8{1});

    // An empty frame draws nothing, looks nothing up and leaves the depth offset alone.
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_TRUE(written(LIST).empty());
    EXPECT_TRUE(render_test::g_sys.empty());
    EXPECT_EQ(entry::shadow_texture.get(), -1);
    EXPECT_EQ(entry::idmap_entry_count.get(), 0);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);

    add(1, 4);
    add(2, 3);
    gcall<entry::strip_pool_draw>(ctx);
    // The name took the map's first slot, in the current bank, which is current again afterwards.
    EXPECT_EQ(entry::shadow_texture.get(), 0);
    EXPECT_EQ(entry::idmap_current_bank.get(), 3);
    EXPECT_EQ(static_cast<i32>(gcall<entry::idmap_lookup_banked>(ctx, gcall<entry::hash_path_stem>(ctx, entry::shadow_texture_name))), 0);
    std::vector<GeWord> want = {
        ge_decode(disable_word(ge_state::FOG)),
        gw(0xE7, 1),                                                                  // depth writes off
        ge_decode(disable_word(ge_state::CULL_FACE)),                                 // cull mode 0
        ge_decode(enable_word(ge_state::TEXTURE_2D)), gw(0xC8, 0xF00002),             // texture slot 0
        ge_decode(disable_word(ge_state::LIGHTING)),
        gw(0x53, 1), gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF)};                         // render mode 1
    const std::vector<GeWord> strip = pool_draw(11);
    want.insert(want.end(), strip.begin(), strip.end());
    EXPECT_EQ(written(LIST), want);
    EXPECT_EQ(get(block, rsb::depth_write), 0u);
    EXPECT_EQ(get(block, rsb::cull_mode), 0);
    EXPECT_EQ(get(block, rsb::draw_mode), 1);  // mode 1's case writes nothing
    EXPECT_EQ(entry::current_texture.get(), 0);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0u);  // doubling has no GE word of its own here
    EXPECT_EQ(entry::lighting_cache.get(), 0u);
    EXPECT_EQ(entry::render_mode_cache.get(), 1);
    EXPECT_EQ(render_test::g_sys, (std::vector<std::string>{"writeback " + hex(entry::shadow_strip_pool) + " DC"}));
    EXPECT_EQ(g_offset_at_writeback, -100);  // pulled towards the camera while the pool draws
    EXPECT_EQ(rd32(block + 92), 1009u);
    EXPECT_EQ(rd32(block + 104), 2009u);
    EXPECT_EQ(w(), 0u);
    EXPECT_EQ(drawn(), 0u);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);

    // Next frame: the handle is known and already bound, the states already set, no fog switch: only
    // the draw is written.
    open_list(LIST);
    render_test::g_sys.clear();
    g_offset_at_writeback = 99;
    put_words(block, {0});
    set(entry::fog_settings, fog::on, u8{0});
    add(3, 2);
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_EQ(written(LIST), pool_draw(4));
    EXPECT_EQ(render_test::g_sys, (std::vector<std::string>{"writeback " + hex(entry::shadow_strip_pool) + " 50"}));
    EXPECT_EQ(g_offset_at_writeback, -100);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);
    EXPECT_EQ(entry::idmap_entry_count.get(), 1);  // not looked up again

    // A handle of -2 only marks the cache's texture word.
    open_list(LIST);
    entry::shadow_texture.set(-2);
    add(4, 2);
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_EQ(static_cast<i32>(rd32(block)), -2);
    EXPECT_EQ(written(LIST), pool_draw(4));
}

TEST_F(ShadowStripPoolTest, InitAndResetForgetTheTextureShutdownAndStartUpOnlyEmpty) {
    struct Case {
        const char* what;
        std::function<void(CpuContext&)> run;
        bool forgets_texture;
        bool flushes;
        bool empties;
    } cases[] = {
        {"init", [](CpuContext& c) { gcall<entry::strip_pool_init>(c); }, true, true, true},
        {"reset", [](CpuContext& c) { gcall<entry::strip_pool_reset>(c); }, true, true, true},
        {"shutdown", [](CpuContext& c) { gcall<entry::strip_pool_shutdown>(c); }, false, false, true},
        {"start-up entry", [](CpuContext& c) { gcall<entry::strip_pool_static_init_ctor>(c); }, false, false, true},
        {"exit entry", [](CpuContext& c) { gcall<entry::strip_pool_static_init_dtor>(c); }, false, false, false},
        {"routine with another priority", [](CpuContext& c) { gcall<entry::strip_pool_static_init>(c, 1u, 0xFFFEu); }, false, false, false},
    };
    for (const Case& c : cases) {
        add(1, 4);
        entry::shadow_texture.set(5);
        entry::idmap_dirty.set(1);  // the id map has changes for the render back end
        c.run(ctx);
        EXPECT_EQ(entry::shadow_texture.get(), c.forgets_texture ? -1 : 5) << c.what;
        EXPECT_EQ(entry::idmap_dirty.get(), c.flushes ? 0u : 1u) << c.what;  // flushed, or still pending
        EXPECT_EQ(w(), c.empties ? 0u : 6u) << c.what;
        EXPECT_EQ(drawn(), c.empties ? 0u : 6u) << c.what;
        gcall<entry::strip_pool_shutdown>(ctx);
    }
}

}  // namespace
}  // namespace effects_shadow_strip_pool_unit_test

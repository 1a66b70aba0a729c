// Shadow strip pool: the framing of each strip by a repeated first and last vertex (no padding of
// odd strips), the room check that drops a strip without touching the pool, the once-per-frame
// draw with its state steps and texture lookup, and the counters' life through init, reset,
// shutdown and the start-up routine.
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
#include "game/sdk/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace effects_shadow_strip_pool_unit_test {
namespace {

namespace {
constexpr u32 SRC = 0x09100000u;
std::vector<std::string> g_calls;
u32 g_flushes = 0;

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

void note(const std::string& s) { g_calls.push_back(s); }
std::string num(u32 v) { return std::to_string(static_cast<i32>(v)); }
}  // namespace

class ShadowStripPoolTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        g_flushes = 0;
        register_double(entry::idmap_flush_dirty, [](CpuContext&, u32) { ++g_flushes; });
        gcall<entry::strip_pool_init>(ctx);
    }
    void add(float tag, u32 n) {
        put_strip(tag, n);
        gcall<entry::strip_pool_add>(ctx, SRC, n);
    }
    u32 w() const { return get(entry::shadow_strip_pool, spool::write_pos); }
    u32 drawn() const { return get(entry::shadow_strip_pool, spool::draw_count); }
    void record_draw_steps() {
        register_double(entry::idmap_acquire_by_name, [](CpuContext& c, u32) {
            note("lookup " + std::string(c.a0() == entry::shadow_texture_name ? "name" : "?") + " " + num(c.a1()) + " " + num(c.a2()));
            c.v0() = 33;
        });
        stand_in(entry::gelib_disable, [](CpuContext& c, u32) { note("disable " + num(c.a0())); });
        stand_in(entry::gelib_depth_offset, [](CpuContext& c, u32) { note("offset " + num(c.a0())); });
        register_double(entry::gfx_set_depth_write, [](CpuContext& c, u32) { note("depth write " + num(c.a1())); });
        register_double(entry::gfx_set_cull_mode, [](CpuContext& c, u32) { note("cull " + num(c.a1())); });
        register_double(entry::gfx_apply_texture_state, [](CpuContext& c, u32) { note("texture " + num(c.a0()) + " " + num(c.a1())); });
        register_double(entry::gfx_set_draw_mode, [](CpuContext& c, u32) { note("draw mode " + num(c.a1())); });
        register_double(entry::gfx_set_fragment_double, [](CpuContext& c, u32) { note("double " + num(c.a0())); });
        register_double(entry::gfx_set_lighting, [](CpuContext& c, u32) { note("lighting " + num(c.a0())); });
        register_double(entry::gfx_set_render_mode, [](CpuContext& c, u32) { note("render mode " + num(c.a0()) + " " + num(c.a1())); });
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceKernelDcacheWritebackRange");
        install_stubs(rows);
        hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
            note("writeback " + std::string(c.a0() == entry::shadow_strip_pool ? "pool" : "?") + " " + num(c.a1()));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        stand_in(entry::matlib_draw_array, [](CpuContext& c, u32) {
            note("draw " + num(c.a0()) + " " + num(c.a1()) + " " + num(c.a2()) + " " + num(c.a3()) +
                 (c.t0() == entry::shadow_strip_pool ? " pool" : " ?"));
        });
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
    record_draw_steps();
    const u32 block = entry::render_state_block;
    guest_fill(block, 0, 112);
    set(block, rsb::depth_write, u8{1});
    set(block, rsb::cull_mode, 2);
    set(block, rsb::draw_mode, 4);
    put_words(block + 92, {1000});
    put_words(block + 104, {2000});
    entry::depth_offset_cache.set(0);
    set(entry::fog_settings, fog::on, u8{1});
    entry::idmap_current_bank.set(3);

    // An empty frame draws nothing and leaves the depth offset alone.
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);

    add(1, 4);
    add(2, 3);
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"lookup name 3 0", "disable 7", "offset -100", "depth write 0", "cull 0",
                                                 "texture 33 1", "draw mode 1", "double 0", "lighting 0",
                                                 "render mode 1 -1", "writeback pool 220", "draw 4 387 11 0 pool",
                                                 "offset 0"}));
    EXPECT_EQ(entry::shadow_texture.get(), 33);
    EXPECT_EQ(rd32(block + 92), 1009u);
    EXPECT_EQ(rd32(block + 104), 2009u);
    EXPECT_EQ(w(), 0u);
    EXPECT_EQ(drawn(), 0u);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);

    // Next frame: the handle is known and already bound, the states already set, no fog switch.
    g_calls.clear();
    set(block, rsb::depth_write, u8{0});
    set(block, rsb::cull_mode, 0);
    set(block, rsb::draw_mode, 1);
    put_words(block, {33});
    set(entry::fog_settings, fog::on, u8{0});
    add(3, 2);
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"offset -100", "double 0", "lighting 0", "render mode 1 -1",
                                                 "writeback pool 80", "draw 4 387 4 0 pool", "offset 0"}));

    // A handle of -2 only marks the cache's texture word.
    g_calls.clear();
    entry::shadow_texture.set(-2);
    add(4, 2);
    gcall<entry::strip_pool_draw>(ctx);
    EXPECT_EQ(static_cast<i32>(rd32(block)), -2);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "texture 33 1"), 0);
}

TEST_F(ShadowStripPoolTest, InitAndResetForgetTheTextureShutdownAndStartUpOnlyEmpty) {
    struct Case {
        const char* what;
        std::function<void(CpuContext&)> run;
        bool forgets_texture;
        u32 flushes;
        bool empties;
    } cases[] = {
        {"init", [](CpuContext& c) { gcall<entry::strip_pool_init>(c); }, true, 1, true},
        {"reset", [](CpuContext& c) { gcall<entry::strip_pool_reset>(c); }, true, 1, true},
        {"shutdown", [](CpuContext& c) { gcall<entry::strip_pool_shutdown>(c); }, false, 0, true},
        {"start-up entry", [](CpuContext& c) { gcall<entry::strip_pool_static_init_ctor>(c); }, false, 0, true},
        {"exit entry", [](CpuContext& c) { gcall<entry::strip_pool_static_init_dtor>(c); }, false, 0, false},
        {"routine with another priority", [](CpuContext& c) { gcall<entry::strip_pool_static_init>(c, 1u, 0xFFFEu); }, false, 0, false},
    };
    for (const Case& c : cases) {
        add(1, 4);
        entry::shadow_texture.set(5);
        g_flushes = 0;
        c.run(ctx);
        EXPECT_EQ(entry::shadow_texture.get(), c.forgets_texture ? -1 : 5) << c.what;
        EXPECT_EQ(g_flushes, c.flushes) << c.what;
        EXPECT_EQ(w(), c.empties ? 0u : 6u) << c.what;
        EXPECT_EQ(drawn(), c.empties ? 0u : 6u) << c.what;
        gcall<entry::strip_pool_shutdown>(ctx);
    }
}

}  // namespace
}  // namespace effects_shadow_strip_pool_unit_test

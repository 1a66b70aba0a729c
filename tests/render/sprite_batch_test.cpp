// Sprite batches: recording slots in order, refusing slots and batches that do not fit, and
// replaying a batch into the frame's sprite pool with one draw for the shared texture and one
// per own-texture slot.
#include <algorithm>
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/sprite_batches.h"
#include "tests/render/render_fixture.h"

namespace render_sprite_batch_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 BATCH = 0x09200000u;
constexpr u32 SHARED = 7, OTHER = 9;
std::vector<std::string> g_calls;
u32 g_allocs = 0;

void record(const std::string& s) { g_calls.push_back(s); }
std::string hex(u32 v) {
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}
}  // namespace

class SpriteBatchTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_calls.clear();
        g_allocs = 0;
        entry::list_index.set(0);
        register_double(entry::mem_alloc_checked, [](CpuContext& c, u32) {
            ++g_allocs;
            record("alloc " + std::to_string(c.a0()));
            c.v0() = BATCH;
        });
        register_double(entry::gfx_bind_texture, [](CpuContext& c, u32) { record("bind " + std::to_string((i32)c.a0())); });
        register_double(entry::gfx_set_render_mode, [](CpuContext& c, u32) { record("mode " + std::to_string(c.a0())); });
        stand_in(entry::gelib_material, [](CpuContext& c, u32) { record("material " + hex(c.a1())); });
        stand_in(entry::gelib_draw_array, [](CpuContext& c, u32) {
            record("draw " + std::to_string(c.a0()) + " " + hex(c.a1()) + " " + std::to_string(c.a2()) + " " + hex(c.t0()));
        });
        log_capture_start();
    }
    void begin(u32 n, u32 k) { gcall<entry::gfx_batch_begin>(ctx, n, k, SHARED); }
    // v0 and v1 of one slot request.
    std::pair<u32, u32> slot(u32 texture) {
        const u32 v0 = gcall<entry::gfx_batch_slot>(ctx, texture);
        return {v0, ctx.v1()};
    }
    u32 slots() { return BATCH + sbatch::HEADER + 4 * get(BATCH, sbatch::own_texture_count); }
    u32 pool(u32 counter) { return entry::sprite_pool + counter * 10; }
};

// Shared-texture slots follow the K own-texture slots; others fill 0, 1, ...; each kind stops
// at its own capacity and the refused sprite gets v0 = 0 (one log line for the lot).
TEST_F(SpriteBatchTest, SlotsComeInOrderAndStopAtCapacity) {
    begin(4, 2);
    EXPECT_EQ(g_calls, std::vector<std::string>{"alloc 100"});  // 12 + 4 x 2 + 20 x 4
    EXPECT_EQ(entry::batch_open.get(), BATCH);
    EXPECT_EQ(entry::batch_vertex_area.get(), BATCH + 20);
    EXPECT_EQ(rd32(BATCH + 12), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(BATCH + 16), 0xFFFFFFFFu);
    using P = std::pair<u32, u32>;
    EXPECT_EQ(slot(SHARED), (P{slots() + 40, 4}));
    EXPECT_EQ(slot(OTHER), (P{slots(), 0}));
    EXPECT_EQ(slot(SHARED), (P{slots() + 60, 6}));
    EXPECT_EQ(slot(OTHER + 1), (P{slots() + 20, 2}));
    EXPECT_EQ(rd32(BATCH + 12), OTHER);
    EXPECT_EQ(rd32(BATCH + 16), OTHER + 1);
    EXPECT_EQ(slot(SHARED), (P{0u, 0u}));
    EXPECT_EQ(slot(OTHER), (P{0u, 0u}));
    EXPECT_EQ(entry::batch_shared_used.get(), 2u);
    EXPECT_EQ(entry::batch_own_used.get(), 2u);
    u32 lines = 0;
    for (const std::string& l : log_lines()) lines += l.find("gfx_batch_slot") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    EXPECT_EQ(gcall<entry::gfx_batch_end>(ctx), BATCH);
    EXPECT_EQ(entry::batch_open.get(), 0u);
    EXPECT_EQ(entry::batch_vertex_area.get(), 0u);
    EXPECT_EQ(g_sys.back(), "writeback " + hex(BATCH) + " 64");
    EXPECT_EQ(slot(SHARED), (P{0u, 0u}));  // nothing open any more
}

// K above N, or a size beyond 32 bits, opens no batch: the sprites that follow draw directly.
TEST_F(SpriteBatchTest, ImpossibleBatchesAreRefused) {
    struct Case {
        u32 n, k;
    };
    for (const Case c : {Case{2, 3}, Case{0x10000000u, 0}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        entry::batch_open.set(0x1234);
        entry::batch_vertex_area.set(0x5678);
        begin(c.n, c.k);
        EXPECT_EQ(entry::batch_open.get(), 0u) << c.n << " " << c.k;
        EXPECT_EQ(entry::batch_vertex_area.get(), 0u);
    }
    EXPECT_EQ(g_allocs, 0u);
    EXPECT_TRUE(log_contains("gfx_batch_begin: refused"));
}

// K = 0 draws with one call, K = 2 with three: the shared slots in full colour, then each own
// slot with its texture in white at the colour's alpha. The pool counter grows by 2N.
TEST_F(SpriteBatchTest, DrawUsesOneCallPlusOnePerOwnTexture) {
    for (u32 k : {0u, 2u}) {
        SCOPED_TRACE(k);
        g_calls.clear();
        begin(3, k);
        for (u32 s = 0; s < 3; ++s)
            for (u32 i = 0; i < 20; ++i) wr8(slots() + 20 * s + i, (u8)(16 * s + i));
        for (u32 j = 0; j < k; ++j) slot(20 + j);
        gcall<entry::gfx_batch_end>(ctx);
        entry::sprite_pool_count.set(100);
        g_calls.clear();
        gcall<entry::gfx_batch_draw>(ctx, BATCH, 0x80102030u);
        std::vector<std::string> want = {"mode 5", "material 80102030", "bind 7",
                                         "draw 6 00800102 " + std::to_string(2 * (3 - k)) + " " + hex(pool(100)),
                                         "material 80FFFFFF"};
        for (u32 j = 0; j < k; ++j) {
            want.push_back("bind " + std::to_string(20 + j));
            want.push_back("draw 6 00800102 2 " + hex(pool(100 + 2 * (3 - k) + 2 * j)));
        }
        EXPECT_EQ(g_calls, want);
        EXPECT_EQ(entry::sprite_pool_count.get(), 106u);
        // The shared slots first, then the own ones, each copied from its slot.
        for (u32 s = 0; s < 3; ++s) {
            const u32 from = s < 3 - k ? k + s : s - (3 - k);
            EXPECT_EQ(rd8(pool(100) + 20 * s + 5), (u8)(16 * from + 5)) << s;
        }
    }
}

// A batch of N sprites is drawn at pool counter 4096 - 2N and skipped one above (the test runs
// in 64 bits, so a huge counter cannot wrap into range).
TEST_F(SpriteBatchTest, DrawsOnlyWhenThePoolHasRoom) {
    begin(5, 0);
    gcall<entry::gfx_batch_end>(ctx);
    for (u32 counter : {4097u - 10u, 0xFFFFFFF8u}) {
        entry::sprite_pool_count.set(counter);
        g_calls.clear();
        gcall<entry::gfx_batch_draw>(ctx, BATCH, 0xFF000000u);
        EXPECT_TRUE(g_calls.empty()) << counter;
        EXPECT_EQ(entry::sprite_pool_count.get(), counter);
    }
    entry::sprite_pool_count.set(4096 - 10);
    gcall<entry::gfx_batch_draw>(ctx, BATCH, 0xFF000000u);
    EXPECT_EQ(entry::sprite_pool_count.get(), 4096u);
}

// The entry point sets the 2D state and hands the colour on with red and blue exchanged.
TEST_F(SpriteBatchTest, EntryPointSwapsRedAndBlue) {
    begin(1, 0);
    gcall<entry::gfx_batch_end>(ctx);
    entry::fragment_double_cache.set(1);
    set(entry::render_state_block, rsb::depth_test, 1);
    set(entry::render_state_block, rsb::depth_write, 1);
    set(entry::render_state_block, rsb::draw_mode, 1);
    open_list(0x09000000u);
    g_calls.clear();
    gcall<entry::gfx_batch_draw_entry>(ctx, BATCH, 0x80112233u);
    ASSERT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls[1], "material 80332211");
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_test), 0);
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_write), 0);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0);
    const std::vector<GeWord> w = written(0x09000000u);
    EXPECT_NE(std::find(w.begin(), w.end(), gw(0xE7, 1)), w.end());  // depth writes off
}

}  // namespace
}  // namespace render_sprite_batch_test

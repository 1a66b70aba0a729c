// Sprite batches: recording slots in order, refusing slots and batches that do not fit, and
// replaying a batch into the frame's sprite pool with one draw for the shared texture and one
// per own-texture slot.
#include <algorithm>
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/sprite_batches.h"
#include "game/render/textures.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/heap_exhaust.h"

namespace render_sprite_batch_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 SHARED = 7, OTHER = 9;
constexpr u32 LIST = 0x09000000u, TEXTURES = 0x09300000u;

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
        use_real_heap();
        entry::list_index.set(0);
        mode_case_tables_put();
        log_capture_start();
    }
    // Opens a batch; the batch is the block the game heap handed out.
    void begin(u32 n, u32 k) {
        gcall<entry::gfx_batch_begin>(ctx, n, k, SHARED);
        if (entry::batch_open.get() != 0) batch = entry::batch_open.get();
    }
    // Texture records for handles 7, 20 and 21 with 2, 1 and 3 extra levels (no pixel format the GE
    // is pointed at): each bind writes texturing on and its own level bias. The GE holds none yet.
    void textures() {
        u32 rec = TEXTURES;
        for (const auto& [h, levels] : {std::pair{7u, u8{2}}, std::pair{20u, u8{1}}, std::pair{21u, u8{3}}}) {
            guest_fill(rec, 0, texrec::size);
            set(rec, texrec::extra_levels, levels);
            set(rec, texrec::cache_handle, -1);
            put_word(entry::texture_table + 4 * h, rec);
            rec += 0x40;
        }
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        entry::current_texture.set(-2);
    }
    static std::vector<GeWord> bind(u32 levels) {
        return {ge_decode(enable_word(ge_state::TEXTURE_2D)), gw(0xC8, (0x100u - 16 * levels) << 16 | 2)};
    }
    static std::vector<GeWord> material(u32 c) { return {gw(0x55, c), gw(0x58, c >> 24)}; }
    static std::vector<GeWord> draw(u32 count, u32 at) {
        return {gw(0x12, 0x800102), gw(0x10, (at >> 8) & 0xF0000), gw(0x01, at), gw(0x04, 6u << 16 | count)};
    }
    static void add(std::vector<GeWord>& to, const std::vector<GeWord>& more) { to.insert(to.end(), more.begin(), more.end()); }
    u32 batch = 0;
    // v0 and v1 of one slot request.
    std::pair<u32, u32> slot(u32 texture) {
        const u32 v0 = gcall<entry::gfx_batch_slot>(ctx, texture);
        return {v0, ctx.v1()};
    }
    u32 slots() { return batch + sbatch::HEADER + 4 * get(batch, sbatch::own_texture_count); }
    u32 pool(u32 counter) { return entry::sprite_pool + counter * 10; }
};

// Shared-texture slots follow the K own-texture slots; others fill 0, 1, ...; each kind stops
// at its own capacity and the refused sprite gets v0 = 0 (one log line for the lot).
TEST_F(SpriteBatchTest, SlotsComeInOrderAndStopAtCapacity) {
    const size_t blocks = heap_live_blocks().size();
    begin(4, 2);
    // One block of 12 + 4 x 2 + 20 x 4 bytes from the game heap.
    EXPECT_EQ(heap_live_blocks().size(), blocks + 1);
    ASSERT_NE(batch, 0u);
    EXPECT_GE(heap_block_size(batch), 100u);
    EXPECT_LT(heap_block_size(batch), 100u + 16u);
    EXPECT_EQ(entry::batch_vertex_area.get(), batch + 20);
    EXPECT_EQ(rd32(batch + 12), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(batch + 16), 0xFFFFFFFFu);
    using P = std::pair<u32, u32>;
    EXPECT_EQ(slot(SHARED), (P{slots() + 40, 4}));
    EXPECT_EQ(slot(OTHER), (P{slots(), 0}));
    EXPECT_EQ(slot(SHARED), (P{slots() + 60, 6}));
    EXPECT_EQ(slot(OTHER + 1), (P{slots() + 20, 2}));
    EXPECT_EQ(rd32(batch + 12), OTHER);
    EXPECT_EQ(rd32(batch + 16), OTHER + 1);
    EXPECT_EQ(slot(SHARED), (P{0u, 0u}));
    EXPECT_EQ(slot(OTHER), (P{0u, 0u}));
    EXPECT_EQ(entry::batch_shared_used.get(), 2u);
    EXPECT_EQ(entry::batch_own_used.get(), 2u);
    u32 lines = 0;
    for (const std::string& l : log_lines()) lines += l.find("gfx_batch_slot") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    EXPECT_EQ(gcall<entry::gfx_batch_end>(ctx), batch);
    EXPECT_EQ(entry::batch_open.get(), 0u);
    EXPECT_EQ(entry::batch_vertex_area.get(), 0u);
    EXPECT_EQ(g_sys.back(), "writeback " + hex(batch) + " 64");
    EXPECT_EQ(slot(SHARED), (P{0u, 0u}));  // nothing open any more
}

// K above N, or a size beyond 32 bits, opens no batch: the sprites that follow draw directly.
TEST_F(SpriteBatchTest, ImpossibleBatchesAreRefused) {
    struct Case {
        u32 n, k;
    };
    const std::vector<u8> heap = heap_state_bytes();
    for (const Case c : {Case{2, 3}, Case{0x10000000u, 0}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        entry::batch_open.set(0x1234);
        entry::batch_vertex_area.set(0x5678);
        begin(c.n, c.k);
        EXPECT_EQ(entry::batch_open.get(), 0u) << c.n << " " << c.k;
        EXPECT_EQ(entry::batch_vertex_area.get(), 0u);
    }
    EXPECT_EQ(heap_state_bytes(), heap) << "nothing was taken from the heap";
    EXPECT_TRUE(log_contains("gfx_batch_begin: refused"));
}

// A batch the heap has no room for opens nothing: the allocator's message goes to the log and
// nothing is written through the 0 it answered.
TEST_F(SpriteBatchTest, ABatchTheHeapHasNoRoomForOpensNothing) {
    image_text_put(entry::heap_segment_fail_format, "no room for %u bytes\n");
    heap_exhaust::serve_failure_path();
    heap_exhaust::fill(ctx);
    heap_exhaust::mark_low();
    const std::vector<u8> low = heap_exhaust::low_bytes();
    entry::batch_open.set(0x1234);
    entry::batch_vertex_area.set(0x5678);
    begin(4, 1);
    EXPECT_EQ(entry::batch_open.get(), 0u);
    EXPECT_EQ(entry::batch_vertex_area.get(), 0u);
    EXPECT_EQ(heap_exhaust::low_bytes(), low) << "nothing was written near address 0";
    EXPECT_EQ(slot(SHARED), (std::pair<u32, u32>{0u, 0u})) << "no batch takes the sprite";
}

// K = 0 draws with one call, K = 2 with three: the shared slots in full colour, then each own
// slot with its texture in white at the colour's alpha. The pool counter grows by 2N.
TEST_F(SpriteBatchTest, DrawUsesOneCallPlusOnePerOwnTexture) {
    textures();
    for (u32 k : {0u, 2u}) {
        SCOPED_TRACE(k);
        begin(3, k);
        for (u32 s = 0; s < 3; ++s)
            for (u32 i = 0; i < 20; ++i) wr8(slots() + 20 * s + i, (u8)(16 * s + i));
        for (u32 j = 0; j < k; ++j) slot(20 + j);
        gcall<entry::gfx_batch_end>(ctx);
        entry::sprite_pool_count.set(100);
        gcall<entry::gfx_reset_render_mode>(ctx);
        entry::color_material_cache.set(1);
        entry::current_texture.set(-2);
        open_list(LIST);
        gcall<entry::gfx_batch_draw>(ctx, batch, 0x80102030u);
        // Render mode 5: no vertex colours, every material colour white.
        std::vector<GeWord> want = {gw(0x53, 0)};
        add(want, material(0xFFFFFFFFu));
        add(want, {gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF)});
        add(want, material(0x80102030u));
        add(want, bind(2));  // the shared texture 7
        add(want, draw(2 * (3 - k), pool(100)));
        add(want, material(0x80FFFFFFu));
        for (u32 j = 0; j < k; ++j) {
            add(want, bind(j == 0 ? 1 : 3));  // textures 20 and 21
            add(want, draw(2, pool(100 + 2 * (3 - k) + 2 * j)));
        }
        EXPECT_EQ(written(LIST), want);
        EXPECT_EQ(entry::render_mode_cache.get(), 5);
        EXPECT_EQ(entry::current_texture.get(), k == 0 ? 7 : 21);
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
        open_list(LIST);
        g_sys.clear();
        gcall<entry::gfx_batch_draw>(ctx, batch, 0xFF000000u);
        EXPECT_TRUE(written(LIST).empty()) << counter;
        EXPECT_TRUE(g_sys.empty()) << counter;
        EXPECT_EQ(entry::sprite_pool_count.get(), counter);
    }
    entry::sprite_pool_count.set(4096 - 10);
    open_list(LIST);
    gcall<entry::gfx_batch_draw>(ctx, batch, 0xFF000000u);
    const std::vector<GeWord> w = written(LIST);
    EXPECT_NE(std::find(w.begin(), w.end(), gw(0x04, 6u << 16 | 10)), w.end());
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
    entry::render_mode_cache.set(5);  // the render mode writes nothing: only the batch's colours
    open_list(LIST);
    gcall<entry::gfx_batch_draw_entry>(ctx, batch, 0x80112233u);
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_test), 0);
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_write), 0);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0);
    const std::vector<GeWord> w = written(LIST);
    EXPECT_NE(std::find(w.begin(), w.end(), gw(0xE7, 1)), w.end());  // depth writes off
    // The batch's colour goes out with red and blue exchanged; the white of the own slots after it.
    std::vector<GeWord> colours;
    for (const GeWord& g : w)
        if (g.op == 0x55 || g.op == 0x58) colours.push_back(g);
    std::vector<GeWord> want = material(0x80332211u);
    add(want, material(0x80FFFFFFu));
    EXPECT_EQ(colours, want);
}

}  // namespace
}  // namespace render_sprite_batch_test

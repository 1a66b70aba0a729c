// The texture table: texture images written by the test become records with their levels and
// palette; refused images leave the file at the payload's end; slots are replaced and released.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/textures.h"
#include "tests/platform/memory_file.h"
#include "tests/render/render_fixture.h"

namespace render_texture_test {
namespace {

using namespace render_test;

namespace {
// The sizes of the system's read calls on the open file. The file is opened direct, so every
// read of the file layer reaches the system as one call of its own size.
std::vector<u32> g_reads;

void io_read_noted(CpuContext& c) {
    g_reads.push_back(c.a2());
    memory_file::io_read(c);
}
bool live(u32 block) {
    const std::vector<u32> blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

std::vector<u8> image(u16 w, u16 h, u8 format, u8 extra, u32 body_bytes) {
    std::vector<u8> b{(u8)w, (u8)(w >> 8), (u8)h, (u8)(h >> 8), 0x34, 0x12, format, extra};
    for (u32 i = 0; i < body_bytes; ++i) b.push_back((u8)(i * 7 + 1));
    return b;
}
}  // namespace

class TextureTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        g_reads.clear();
        // The image's bytes are a file served from memory under the game's own file layer.
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        hle_register_name("sceIoRead", io_read_noted);
        hle_resolve_stubs();
        call(render_slots_clear, entry::render_slots_clear);
    }
    // Creates handle h from `bytes` given as a payload of `payload` bytes; the file then holds a
    // following chunk's first byte at the payload's end.
    // `position` receives where the file stands afterwards.
    u32 create(u32 h, const std::vector<u8>& bytes, u32 payload, u32* position = nullptr) {
        std::vector<u8> file = bytes;
        file.resize(std::max<std::size_t>(file.size(), payload + 1));
        const u32 handle = memory_file::open(ctx, "TEX.BIN", file, true);
        EXPECT_NE(handle, 0xFFFFFFFFu);
        g_reads.clear();
        g_sys.clear();
        gcall<entry::gfx_create_texture>(ctx, handle, payload, h, 0x1234u);
        if (position != nullptr) *position = gcall<entry::file_position>(ctx, handle);
        memory_file::close(ctx, handle);
        return gcall<entry::gfx_texture_get>(ctx, h);
    }
};

TEST_F(TextureTest, FourBitTextureReadsItsLevelsThenItsPalette) {
    const u32 body = 2048 + 512 + 128 + 64;
    const std::vector<u8> bytes = image(64, 64, 4, 2, body);
    u32 position = 0;
    const u32 rec = create(5, bytes, 8 + body, &position);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(g_reads, (std::vector<u32>{8, 2048, 512, 128, 64}));
    EXPECT_EQ(position, 8 + body);
    EXPECT_EQ(get(rec, texrec::width), 64u);
    EXPECT_EQ(get(rec, texrec::height), 64u);
    EXPECT_EQ(get(rec, texrec::reserved), 0x1234u);
    EXPECT_EQ(get(rec, texrec::format), 4u);
    EXPECT_EQ(get(rec, texrec::extra_levels), 2u);
    EXPECT_EQ(get(rec, texrec::cache_handle), -1);
    EXPECT_EQ(get(rec, texrec::level_bytes), 0u);
    const u32 pixels = get(rec, texrec::pixels), palette = get(rec, texrec::palette);
    EXPECT_EQ(pixels % 16, 0u);
    EXPECT_EQ(palette % 16, 0u);
    // The levels lie back to back; the palette is the payload's last 64 bytes.
    for (u32 i : {0u, 2047u, 2048u, 2687u}) EXPECT_EQ(rd8(pixels + i), bytes[8 + i]) << i;
    for (u32 i : {0u, 63u}) EXPECT_EQ(rd8(palette + i), bytes[8 + 2688 + i]) << i;
    // Record, pixels and palette are the game heap's blocks. The pixel buffer carries a row more
    // than its levels for the copy into EDRAM.
    for (u32 b : {rec, pixels, palette}) EXPECT_TRUE(live(b)) << b;
    EXPECT_GE(heap_block_size(pixels), 2688u + 512u);
    EXPECT_LT(heap_block_size(pixels), 2688u + 512u + 64u);
    EXPECT_GE(heap_block_size(palette), 64u);
    EXPECT_LT(heap_block_size(palette), 64u + 64u);
    EXPECT_GE(heap_block_size(rec), (u32)texrec::size);
    EXPECT_EQ(g_sys, (std::vector<std::string>{"writeback all"}));
}

TEST_F(TextureTest, FormatsAndRefusedImages) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        u32 payload;
        u8 format;            // stored afterwards
        bool pixels, palette;
        std::vector<u32> reads;  // the system's reads: a skip of the rest shows as one more
    };
    const Case cases[] = {
        {"32-bit colour", image(16, 8, 3, 0, 512), 520, 3, true, false, {8, 512}},
        {"8-bit index", image(16, 16, 5, 0, 256 + 1024), 8 + 256 + 1024, 5, true, true, {8, 256, 1024}},
        {"unknown format skipped by its size", image(16, 16, 6, 0, 40), 48, 6, false, false, {8, 40}},
        {"payload one byte short", image(16, 8, 3, 0, 511), 519, TEXTURE_FORMAT_REFUSED, false, false, {8, 511}},
        {"size past 32 bits", image(0xFFFF, 0xFFFF, 3, 0, 32), 40, TEXTURE_FORMAT_REFUSED, false, false, {8, 32}},
        {"more levels than the GE has", image(2, 2, 5, 8, 1100), 1108, TEXTURE_FORMAT_REFUSED, false, false, {8, 1100}},
        {"payload smaller than its header", image(2, 2, 3, 0, 0), 4, TEXTURE_FORMAT_REFUSED, false, false, {8}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        u32 position = 0;
        const u32 rec = create(9, k.bytes, k.payload, &position);
        ASSERT_NE(rec, 0u);
        EXPECT_EQ(get(rec, texrec::format), k.format);
        EXPECT_EQ(get(rec, texrec::pixels) != 0, k.pixels);
        EXPECT_EQ(get(rec, texrec::palette) != 0, k.palette);
        EXPECT_EQ(g_reads, k.reads);
        EXPECT_EQ(position, std::max(k.payload, 8u));
    }
}

TEST_F(TextureTest, SlotsAreReplacedReleasedAndLookedUp) {
    const std::vector<u8> bytes = image(16, 16, 5, 0, 256 + 1024);
    const size_t empty = heap_live_blocks().size();
    const u32 first = create(7, bytes, (u32)bytes.size());
    const std::vector<u32> old = {first, get(first, texrec::pixels), get(first, texrec::palette)};
    ASSERT_EQ(heap_live_blocks().size(), empty + 3);
    const u32 second = create(7, bytes, (u32)bytes.size());
    // Pixels, palette and record of the old texture go back to the heap as the new one is made:
    // three blocks, the same count as before, and the new texture's are live and read in full.
    const std::vector<u32> now = {second, get(second, texrec::pixels), get(second, texrec::palette)};
    EXPECT_EQ(heap_live_blocks().size(), empty + 3);
    for (u32 b : now) EXPECT_TRUE(live(b)) << b;
    for (u32 b : old)
        if (std::find(now.begin(), now.end(), b) == now.end()) {
            EXPECT_FALSE(live(b)) << b;
        }
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_GE(heap_block_size(now[1]), 256u + 512u);
    EXPECT_GE(heap_block_size(now[2]), 1024u);
    EXPECT_EQ(rd8(now[2] + 1023), bytes[8 + 256 + 1023]);

    call(render_slot_release, entry::render_slot_release, {7});
    for (u32 b : now) EXPECT_FALSE(live(b)) << b;
    EXPECT_EQ(heap_live_blocks().size(), empty);
    EXPECT_EQ(gcall<entry::gfx_texture_get>(ctx, 7u), 0u);
    const std::vector<u8> state = heap_state_bytes();
    call(render_slot_release, entry::render_slot_release, {7});  // empty: nothing
    EXPECT_EQ(heap_state_bytes(), state);
    EXPECT_TRUE(heap_fast_lists_distinct());

    create(499, bytes, (u32)bytes.size());
    EXPECT_NE(gcall<entry::gfx_texture_get>(ctx, 499u), 0u);
    for (u32 h : {500u, 0xFFFFFFFFu, 0xFFFFFFFEu}) EXPECT_EQ(gcall<entry::gfx_texture_get>(ctx, h), 0u) << h;
    const std::vector<u8> before_clear = heap_state_bytes();
    call(render_slots_clear, entry::render_slots_clear);
    EXPECT_EQ(gcall<entry::gfx_texture_get>(ctx, 499u), 0u);
    EXPECT_EQ(heap_state_bytes(), before_clear) << "the clear forgets the slots and frees nothing";
}

}  // namespace
}  // namespace render_texture_test

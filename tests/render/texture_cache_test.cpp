// The EDRAM texture cache and texture binding: block hand-out, generations and ageing; the words
// each bind writes, with the first bind's copy into the cache run on the GE.
#include <algorithm>
#include <bit>
#include "game/engine/entries.h"
#include "game/render/textures.h"
#include "tests/render/render_fixture.h"

namespace render_texture_cache_test {
namespace {

using namespace render_test;

namespace {
// Guest address of the display list that bind() opens and reads back.
constexpr u32 LIST = 0x09000000u;
constexpr u32 RECORDS = 0x09100000u;  // one 32-byte record place per handle
constexpr u32 PIXELS = 0x09200000u;   // 0x40000 bytes per handle
constexpr u32 EDRAM = 0x04000000u;
// The cache takes the end of EDRAM: 0x174000 + 0x8C000 = 0x200000, which is 2 MiB.
constexpr u32 AREA = EDRAM + 0x174000u;
constexpr u32 CACHE_BYTES = 0x8C000u;
// A handle value that marks a texture as not fitting. It can't clash with a block of the first
// generation, whose slots run from 0 to 254.
constexpr i32 NO_ROOM = 255;

u32 rec_at(u32 h) { return RECORDS + 32 * h; }
// Handles 16 apart share one pixel place, so a test must not use such a pair together.
u32 pixels_at(u32 h) { return PIXELS + 0x40000u * (h % 16); }
// The palette sits just past the 0x3F000 bytes that make() numbers.
u32 palette_at(u32 h) { return pixels_at(h) + 0x3F000u; }

// The words gelib_tex_image writes for one level.
std::vector<GeWord> image_words(u32 level, u32 w, u32 h, u32 addr) {
    // Sizes go out as powers of two: 64 gives 6. Zero is handled apart because bit_width(0) - 1
    // would wrap around.
    const u32 lw = w ? (u32)std::bit_width(w) - 1 : 0, lh = h ? (u32)std::bit_width(h) - 1 : 0;
    // A GE word has 24 argument bits, so the top address byte travels in the second word beside
    // the row width: 0x09340000 puts 0x090000 there.
    return {gw(0xA0 + level, addr), gw(0xA8 + level, (addr >> 8 & 0xFF0000) | w), gw(0xB8 + level, lh << 8 | lw)};
}
std::vector<GeWord> copy_words(u32 rows, u32 src, u32 dst) {
    // A copy moves rows of 128 pixels, 512 bytes each. The size word holds the last row and last
    // column, so 5 rows give 4 << 10 | 127.
    return {gw(0xB2, src), gw(0xB3, (src >> 8 & 0xFF0000) | 128), gw(0xB4, dst), gw(0xB5, (dst >> 8 & 0xFF0000) | 128),
            gw(0xEB, 0), gw(0xEC, 0), gw(0xEE, (rows - 1) << 10 | 127), gw(0xEA, 1)};
}
std::vector<GeWord> palette_words(u32 entries, u32 p) {
    // The load count is in groups of eight entries: 16 entries give 2, and 256 give 32.
    return {gw(0xC5, 0xFF03), gw(0xB0, p), gw(0xB1, p >> 8 & 0xFF0000), gw(0xC4, entries >> 3)};
}
void append(std::vector<GeWord>& to, const std::vector<GeWord>& more) { to.insert(to.end(), more.begin(), more.end()); }
}  // namespace

class TextureCacheTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        call(render_slots_clear, entry::render_slots_clear);
        call(gfx_texcache_init, entry::gfx_texcache_init);
        // Neither a handle used here nor -1 (texturing off), so the first bind can't be taken for
        // a repeat and must send everything.
        entry::current_texture.set(-2);
        entry::previous_texture.set(-1);
        // No palette counts as loaded, so the first palette bind isn't skipped.
        entry::current_palette.set(0);
    }
    // A record for handle h with pixels numbered byte by byte, and a palette for indexed formats.
    u32 make(u32 h, u16 w, u16 hgt, u8 format, u8 extra, u32 flags = 0) {
        // Builds the record afresh on every call, with no cache block (-1), and enters it in the
        // texture table, where a bind finds it by handle. Calling it again for the same handle
        // drops the earlier cache state.
        const u32 r = rec_at(h);
        guest_fill(r, 0, texrec::size);
        set(r, texrec::width, w);
        set(r, texrec::height, hgt);
        set(r, texrec::format, format);
        set(r, texrec::extra_levels, extra);
        set(r, texrec::pixels, pixels_at(h));
        set(r, texrec::palette, format == 4 || format == 5 ? palette_at(h) : 0u);
        set(r, texrec::cache_handle, -1);
        // The multiplier is odd, so every offset gets a different word and a copy to or from the
        // wrong place shows up.
        for (u32 i = 0; i < 0x3F000u; i += 4) wr32(pixels_at(h) + i, i * 2654435761u);
        wr32(entry::texture_table + 4 * h, r);
        wr32(entry::idmap_attributes + 4 * h, flags);
        return r;
    }
    // Runs one bind into a fresh list and returns its words. Without fn it makes the plain bind;
    // fn picks another entry point. Cache and current-texture state carry over between calls, so
    // the same bind can give different words later.
    std::vector<GeWord> bind(i32 h, void (*fn)(CpuContext&, u32) = nullptr) {
        open_list(LIST, 0x4000);
        if (fn) fn(ctx, (u32)h);
        else gcall<entry::gfx_bind_texture>(ctx, (u32)h);
        return written(LIST);
    }
};

TEST_F(TextureCacheTest, BlocksAreHandedOutInOrderUntilNoRoomOrNoSlotIsLeft) {
    EXPECT_EQ(entry::texcache_area.get(), AREA);
    // Handles count up from 0 in the first generation, and a block starts where the one before it
    // ended.
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, 0x1000u), 0u);
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, 0x1000u), 1u);
    EXPECT_EQ(gcall<entry::gfx_texcache_address>(ctx, 1u), AREA + 0x1000u);
    EXPECT_EQ(gcall<entry::gfx_texcache_address>(ctx, 0u), AREA);
    // The two address look-ups above are the uses counted; handing out blocks isn't one.
    EXPECT_EQ(entry::texcache_uses.get(), 2u);
    // A second init changes nothing.
    call(gfx_texcache_init, entry::gfx_texcache_init);
    EXPECT_EQ(entry::texcache_count.get(), 2u);
    // Exactly the room left is refused; one byte less fits.
    const u32 room = CACHE_BYTES - 0x2000u;
    // 0x2000 bytes are taken, leaving 0x8A000. A block must be smaller than the room left, so this
    // is refused, and after the next line takes one byte less, not even 1 byte fits.
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, room), (u32)NO_ROOM);
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, room - 1), 2u);
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, 1u), (u32)NO_ROOM);
    EXPECT_EQ(gcall<entry::gfx_texcache_address>(ctx, (u32)NO_ROOM), 0u);
    EXPECT_EQ(entry::texcache_uses.get(), 2u);  // the no-room mark is not a use

    struct Resident { u32 handle; u32 want; };
    // Three blocks are out, so handles 0 to 2 are resident and 3 isn't. The no-room mark 255 also
    // counts as resident, so a texture that didn't fit isn't tried again within this generation.
    for (const Resident& k : {Resident{0, 1}, {2, 1}, {3, 0}, {254, 0}, {255, 1}, {256, 0}, {0xFFFFFFFFu, 0}})
        EXPECT_EQ(gcall<entry::gfx_texcache_is_resident>(ctx, k.handle), k.want) << k.handle;

    // Slots run out after 255 blocks, whatever the room.
    call(gfx_texcache_reset, entry::gfx_texcache_reset);
    // The reset moved the handle base from 0 to 256, so the 255 slots now give 256 to 510.
    for (u32 i = 0; i < 255; ++i) ASSERT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, 16u), 256u + i);
    // A lack of slots gives -1, not the no-room mark, though there is plenty of room left.
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, 16u), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::gfx_texcache_address>(ctx, 256u + 254u), AREA + 16u * 254u);
}

TEST_F(TextureCacheTest, ResetStartsANewGenerationAndQuietCachesAgeOut) {
    const u32 r = make(3, 16, 16, 3, 0);
    set(r, texrec::cache_handle, (i32)gcall<entry::gfx_texcache_alloc>(ctx, 0x400u));
    // The reset also goes through the textures in the table and takes their block handles away.
    call(gfx_texcache_reset, entry::gfx_texcache_reset);
    EXPECT_EQ(get(r, texrec::cache_handle), -1);
    // Handle 0 belongs to the old generation, and so does the no-room mark below; neither counts
    // as resident any more.
    EXPECT_EQ(gcall<entry::gfx_texcache_is_resident>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::gfx_texcache_is_resident>(ctx, (u32)NO_ROOM), 0u);
    // The new generation begins at 256 but reuses the memory from the start of the area.
    EXPECT_EQ(gcall<entry::gfx_texcache_alloc>(ctx, 0x400u), 256u);
    EXPECT_EQ(gcall<entry::gfx_texcache_address>(ctx, 256u), AREA);

    struct Tick { u32 uses, frames; bool reset; };
    // The cache is reset when a frame had fewer than 40 uses and the frame counter is above 149;
    // the rows sit on both sides of each limit. High use prevents a reset however many frames have
    // passed.
    for (const Tick& k : {Tick{39, 150, true}, {40, 150, false}, {0, 149, false}, {1000, 100000, false}, {0, 151, true}}) {
        entry::texcache_uses.set(k.uses);
        entry::texcache_frames.set(k.frames);
        // Read before the tick, since each reset moves the base on by another 256.
        const u32 base = entry::texcache_base.get();
        call(gfx_texcache_frame_tick, entry::gfx_texcache_frame_tick);
        EXPECT_EQ(entry::texcache_base.get(), k.reset ? base + 256 : base) << k.uses << " " << k.frames;
        EXPECT_EQ(entry::texcache_frames.get(), k.reset ? 0u : k.frames + 1) << k.uses << " " << k.frames;
    }
    entry::texcache_uses.set(7);
    call(gfx_texcache_frame_begin, entry::gfx_texcache_frame_begin);
    EXPECT_EQ(entry::texcache_uses.get(), 0u);

    set(make(4, 8, 8, 5, 0), texrec::cache_handle, 300);
    // Clears a record's handle directly, without needing the ageing rule to be met.
    call(gfx_texcache_forget_handles, entry::gfx_texcache_forget_handles);
    EXPECT_EQ(get(rec_at(4), texrec::cache_handle), -1);
}

TEST_F(TextureCacheTest, LevelBytes) {
    struct Case { u16 w, h; u8 format, extra; u32 bytes, last; };
    // The record gets the sum over the levels, and the call returns the last level's size. For 64
    // x 64 in format 4 the levels take 2048, 512 and 128 bytes, so 2688 is stored and 128
    // returned. A single 4-bit pixel rounds down to 0 bytes.
    const Case cases[] = {{64, 64, 4, 2, 2048 + 512 + 128, 128}, {16, 8, 3, 0, 512, 512}, {256, 256, 5, 0, 65536, 65536},
                          {3, 3, 3, 1, 36 + 4, 4}, {1, 1, 4, 0, 0, 0}, {512, 512, 3, 1, 0x140000, 0x40000}};
    for (const Case& k : cases) {
        const u32 r = make(1, k.w, k.h, k.format, k.extra);
        EXPECT_EQ(gcall<entry::texture_level_bytes_compute>(ctx, r), k.last) << k.w << "x" << k.h;
        EXPECT_EQ(get(r, texrec::level_bytes), k.bytes) << k.w << "x" << k.h;
    }
    const u32 r = make(1, 16, 16, 6, 0);
    set(r, texrec::level_bytes, 77u);
    gcall<entry::texture_level_bytes_compute>(ctx, r);
    EXPECT_EQ(get(r, texrec::level_bytes), 77u);  // a format without pixels stores nothing
}

namespace {
const GeWord TEX_ON = ge_decode(enable_word(ge_state::TEXTURE_2D));
const GeWord TEX_OFF = ge_decode(disable_word(ge_state::TEXTURE_2D));

// Everything the first bind of a 4-bit 64 x 64 texture with two more levels writes, its levels
// copied to `block` (0: none) and drawn from main memory; with `resident`, drawn from `block`.
std::vector<GeWord> full_state_4bit(u32 h, u32 block, bool resident, bool palette = true) {
    // The 0xC2 argument carries the number of extra levels from bit 16 up: 2 here, and 0 for the
    // single-level textures further down.
    std::vector<GeWord> w{TEX_ON, gw(0xC8, 0xE00002), gw(0xC2, 0x020001), gw(0xC3, 4)};
    if (palette) append(w, palette_words(16, palette_at(h)));
    const u32 sizes[3] = {2048, 512, 128};
    u32 off = 0;
    for (u32 i = 0; i < 3; ++i) {
        // The copy always takes one row more than size / 512: 5, 2 and 1 rows for these levels.
        // Levels are copied in order, so a later copy rewrites the part an earlier one ran into.
        if (block != 0 && !resident) append(w, copy_words(sizes[i] / 512 + 1, pixels_at(h) + off, block + off));
        // While the copy is being made the texture is drawn from main memory; its cache address is
        // used from the next full bind on.
        append(w, image_words(i, 64 >> i, 64 >> i, (resident && block != 0 ? block : pixels_at(h)) + off));
        off += sizes[i];
    }
    // The 1 in 0xC7 comes from flag 1 << 28, so callers must make their texture with that flag.
    append(w, {gw(0xC7, 1), gw(0xCB)});
    return w;
}
}  // namespace

class TextureBindTest : public TextureCacheTest {
protected:
    void SetUp() override {
        TextureCacheTest::SetUp();
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
    }
};

TEST_F(TextureBindTest, FirstBindCopiesIntoTheCacheLaterBindsDrawFromIt) {
    const u32 r = make(5, 64, 64, 4, 2, 1u << 28);
    // The cache is empty, so the texture gets the first block, at the start of the area, and
    // handle 0.
    EXPECT_EQ(bind(5), full_state_4bit(5, AREA, false));
    EXPECT_EQ(get(r, texrec::level_bytes), 2688u);
    EXPECT_EQ(get(r, texrec::cache_handle), 0);
    // The block keeps the row each copy moves past its level.
    EXPECT_EQ(entry::texcache_used.get(), 2688u + 512u);
    EXPECT_EQ(entry::current_texture.get(), 5);
    EXPECT_EQ(entry::current_palette.get(), palette_at(5));
    // The texture and its palette are both current, so nothing is sent.
    EXPECT_TRUE(bind(5).empty());

    // Writes nothing but makes the next bind of 5 send its full state again, palette included.
    EXPECT_TRUE(bind(-2).empty());
    entry::texcache_uses.set(0);
    EXPECT_EQ(bind(5), full_state_4bit(5, AREA, true));
    EXPECT_EQ(entry::texcache_uses.get(), 3u);  // one look-up per level

    // Switching texturing off keeps the rest of the texture state, so coming back to 5 needs just
    // the enable word.
    EXPECT_EQ(bind(-1), (std::vector<GeWord>{TEX_OFF}));
    EXPECT_EQ(bind(5), (std::vector<GeWord>{TEX_ON}));
    EXPECT_EQ(bind(-1), (std::vector<GeWord>{TEX_OFF}));
    EXPECT_TRUE(bind(-1).empty());
    make(7, 64, 64, 4, 2, 1u << 28);
    // Coming from texturing off, the enable is sent once by itself and again as part of the full
    // state.
    std::vector<GeWord> seven{TEX_ON};
    append(seven, full_state_4bit(7, AREA + 2688 + 512, false));
    EXPECT_EQ(bind(7), seven);
    // The -1 in between isn't recorded; the last real texture is.
    EXPECT_EQ(entry::previous_texture.get(), 5);
}

TEST_F(TextureBindTest, CopyRunsOnTheGeIntoTheBlock) {
    make(5, 64, 64, 4, 2);
    // A known fill, so that bytes the copy didn't reach can be told apart.
    guest_fill(AREA, 0xEE, 0x2000);
    g_watch = LIST;
    // Unlike bind(), this sends the list and waits for it, so that the copy words really run and
    // move the data.
    gcall<entry::gelib_start>(ctx, 0u, LIST, 0x4000u);
    gcall<entry::gfx_bind_texture>(ctx, 5u);
    gcall<entry::gelib_send_list_tail>(ctx);
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
    EXPECT_EQ(ge_list(0).finished, 1u);
    // The three levels lie back to back in the block, as they do in main memory: 2048 + 512 + 128
    // bytes.
    for (u32 i = 0; i < 2688; i += 4) ASSERT_EQ(rd32(AREA + i), rd32(pixels_at(5) + i)) << i;
    EXPECT_EQ(rd32(AREA + 0x1000), 0xEEEEEEEEu);  // nothing past the block's spare row
    // The third level's address still points to main memory, 2048 + 512 bytes into the pixels.
    EXPECT_EQ(ge_core().regs[0xA2], ge_word(0xA2, pixels_at(5) + 2560));
    EXPECT_EQ(ge_core().regs[0xCB] >> 24, 0xCBu);
}

TEST_F(TextureBindTest, PaletteBoundForATextureIsReplacedByItsOwnOnRebind) {
    make(5, 64, 64, 4, 2, 1u << 28);
    // Lies beyond the sixteen pixel places, so it can't match a texture's own palette.
    constexpr u32 OTHER = 0x09F00000u;
    // The same words as a normal first bind, less the palette load.
    EXPECT_EQ(bind(5, [](CpuContext& c, u32 h) { gcall<entry::gfx_bind_texture_keep_palette>(c, h); }),
              full_state_4bit(5, AREA, false, false));
    EXPECT_EQ(entry::current_palette.get(), 0u);
    // The entry count follows from the texture's format: 16 for format 4.
    EXPECT_EQ(bind(5, [](CpuContext& c, u32 h) { gcall<entry::gfx_bind_palette_for>(c, h, OTHER); }),
              palette_words(16, OTHER));
    EXPECT_TRUE(bind(5, [](CpuContext& c, u32 h) { gcall<entry::gfx_bind_palette_for>(c, h, OTHER); }).empty());
    // The texture itself is current, so only its own palette is sent, in place of OTHER.
    EXPECT_EQ(bind(5), palette_words(16, palette_at(5)));
    EXPECT_TRUE(bind(5).empty());
    EXPECT_TRUE(bind(5, [](CpuContext& c, u32 h) { gcall<entry::gfx_bind_texture_keep_palette>(c, h); }).empty());
    // Palettes for handles without one, and pointer 0, load nothing.
    make(6, 16, 16, 3, 0);
    // Handle -1 is no texture, 6 has a format without a palette, and 9 has no record.
    for (i32 h : {-1, 6, 9, 600}) EXPECT_TRUE(bind(h, [](CpuContext& c, u32 k) { gcall<entry::gfx_bind_palette_for>(c, k, OTHER); }).empty()) << h;
    EXPECT_TRUE(bind(0, [](CpuContext& c, u32) { gcall<entry::gfx_bind_palette>(c, 256u, 0u); }).empty());
    // The palette of texture 5 was current before these calls. They write nothing but end with no
    // palette counted as loaded, so the next bind has to send one.
    EXPECT_EQ(entry::current_palette.get(), 0u);
    EXPECT_EQ(bind(0, [](CpuContext& c, u32) { gcall<entry::gfx_bind_palette>(c, 256u, OTHER); }), palette_words(256, OTHER));
}

TEST_F(TextureBindTest, FormatsSlotsAndCacheOutcomes) {
    struct Case {
        const char* name;
        u16 w, h;
        u8 format, extra;
        u32 flags;
        // Runs after the record is made and the cache counters are cleared, so what it sets is
        // what the bind sees.
        void (*prepare)();
        std::vector<GeWord> words;  // 0 as an address stands for the texture's pixels
        // A block handle, -1 when the texture got none and may try again, or the no-room mark.
        i32 handle_after;
    };
    const u32 P = pixels_at(8);
    const Case cases[] = {
        {"32-bit colour, repeat along u, clamp along v", 16, 8, 3, 0, 1u << 29, [] {},
         [&] {
             std::vector<GeWord> w{TEX_ON, gw(0xC8, 2), gw(0xC2, 1), gw(0xC3, 3)};
             // 16 x 8 pixels of four bytes are 512 bytes, which gives 512 / 512 + 1 = 2 rows.
             append(w, copy_words(2, P, AREA));
             append(w, image_words(0, 16, 8, P));
             append(w, {gw(0xC7, 0x100), gw(0xCB)});
             return w;
         }(), 0},
        {"8-bit 256 x 256: 129 rows for level 0", 256, 256, 5, 0, 0, [] {},
         [&] {
             std::vector<GeWord> w{TEX_ON, gw(0xC8, 2), gw(0xC2, 1), gw(0xC3, 5)};
             append(w, palette_words(256, palette_at(8)));
             // 65536 bytes are 128 full rows, plus the extra one.
             append(w, copy_words(129, P, AREA));
             append(w, image_words(0, 256, 256, P));
             append(w, {gw(0xC7, 0), gw(0xCB)});
             return w;
         }(), 0},
        {"no block slot left: drawn from main memory", 16, 8, 3, 0, 0, [] { entry::texcache_count.set(255); },
         [&] {
             std::vector<GeWord> w{TEX_ON, gw(0xC8, 2), gw(0xC2, 1), gw(0xC3, 3)};
             append(w, image_words(0, 16, 8, P));
             append(w, {gw(0xC7, 0), gw(0xCB)});
             return w;
         }(), -1},
        {"no room left: marked, drawn from main memory", 16, 8, 3, 0, 0, [] { entry::texcache_used.set(CACHE_BYTES - 600); },
         [&] {
             // 600 bytes are left. The level's 512 would fit, but with its spare row the block
             // needs 1024, so it is refused.
             std::vector<GeWord> w{TEX_ON, gw(0xC8, 2), gw(0xC2, 1), gw(0xC3, 3)};
             append(w, image_words(0, 16, 8, P));
             append(w, {gw(0xC7, 0), gw(0xCB)});
             return w;
         }(), NO_ROOM},
        {"refused image: texturing and level mode only", 16, 8, TEXTURE_FORMAT_REFUSED, 0, 0, [] {},
         {TEX_ON, gw(0xC8, 2)}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share handle 8 and one cache, so the counters and the current texture are put
        // back before each. Otherwise a bind could find an earlier case's block or be skipped as a
        // repeat.
        entry::texcache_count.set(0);
        entry::texcache_used.set(0);
        entry::current_texture.set(-2);
        const u32 r = make(8, k.w, k.h, k.format, k.extra, k.flags);
        k.prepare();
        EXPECT_EQ(bind(8), k.words);
        EXPECT_EQ(get(r, texrec::cache_handle), k.handle_after);
    }
    // A texture marked as not fitting stays drawn from main memory without counting uses.
    entry::current_texture.set(-2);
    entry::texcache_uses.set(0);
    std::vector<GeWord> again{TEX_ON, gw(0xC8, 2), gw(0xC2, 1), gw(0xC3, 3)};
    // make() sets the handle to -1, so the no-room mark has to be stored after it.
    make(8, 16, 8, 3, 0);
    set(rec_at(8), texrec::cache_handle, NO_ROOM);
    append(again, image_words(0, 16, 8, P));
    append(again, {gw(0xC7, 0), gw(0xCB)});
    // No copy words: the mark stops another try at getting a block.
    EXPECT_EQ(bind(8), again);
    EXPECT_EQ(entry::texcache_uses.get(), 0u);

    // An empty slot switches texturing off but becomes the current handle.
    EXPECT_EQ(bind(9), (std::vector<GeWord>{TEX_OFF}));
    EXPECT_EQ(entry::current_texture.get(), 9);
}

}  // namespace
}  // namespace render_texture_cache_test

// Screenshots and image files: the TGA layout read back by a small reader, the pixel
// conversions, the path splitter, and the cases that must not write a file.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/platform/platform_fixture.h"

namespace render_screenshots_unit_test {
namespace {

namespace {
// The screen image and the staging region must not overlap. A full frame is 512 x 272 x 4 =
// 0x88000 bytes, so it ends at 0x09888000, well below STAGING. STR and NAME hold the strings the
// tests pass in.
constexpr u32 PIXELS = 0x09800000u, STAGING = 0x09A00000u, STR = 0x09000000u, NAME = 0x09000100u;
constexpr u32 REGION_BYTES = 0x400000;  // the volatile region the system lends
// The system call doubles capture nothing, so what they answer and what they record lives in these
// globals. They outlive a test, which is why SetUp puts each one back.
bool g_stick = true;
std::string g_opened;
std::vector<u8> g_file;
u32 g_opens = 0;

// Reading stops at the terminator or after 256 bytes, so a bad pointer cannot make the loop run
// on.
std::string text_at(u32 a) {
    std::string s;
    for (u32 i = 0; i < 256 && rd8(a + i) != 0; ++i) s.push_back(static_cast<char>(rd8(a + i)));
    return s;
}
void put_text(u32 a, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr8(a + i, static_cast<u8>(s[i]));
    wr8(a + static_cast<u32>(s.size()), 0);
}

// A minimal TGA reader: header fields, body and footer.
struct Tga {
    u32 type = 0, width = 0, height = 0, bpp = 0, descriptor = 0;
    std::vector<u8> body, footer;
};
Tga read_tga(const std::vector<u8>& f) {
    Tga t;
    // 44 is the 18-byte header plus the 26-byte footer. Anything shorter gives an all-zero result
    // with empty vectors, so check the file size before indexing body or footer.
    if (f.size() < 44) return t;
    t.type = f[2];
    t.width = f[12] | f[13] << 8;
    t.height = f[14] | f[15] << 8;
    t.bpp = f[16];
    t.descriptor = f[17];
    // The body is everything between header and footer. The ID length in byte 0 is not looked at,
    // so this reader only suits files whose pixels start at byte 18.
    t.body.assign(f.begin() + 18, f.end() - 26);
    t.footer.assign(f.end() - 26, f.end());
    return t;
}
}  // namespace

class ScreenshotTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_stick = true;
        g_opened.clear();
        g_file.clear();
        g_opens = 0;
        // The system lends the volatile region at STAGING; the game's lock takes it.
        import_double("sceKernelVolatileMemLock", [](CpuContext& c) {
            wr32(c.a1(), STAGING);
            wr32(c.a2(), REGION_BYTES);
            c.v0() = 0;
        });
        import_double("sceKernelVolatileMemUnlock", [](CpuContext& c) { c.v0() = 0; });
        import_double("sceIoDevctl", [](CpuContext& c) {
            // t0 carries the fifth argument, the output buffer. The call succeeds either way; only
            // the word stored there tells whether a stick is present.
            wr32(c.t0(), g_stick ? 1u : 0u);
            c.v0() = 0;
        });
        import_double("sceIoMkdir", [](CpuContext& c) { c.v0() = 0; });
        import_double("sceKernelDcacheWritebackAll", [](CpuContext& c) { c.v0() = 0; });
        import_double("sceGeEdramGetAddr", [](CpuContext& c) { c.v0() = PIXELS; });
        import_double("sceRtcGetCurrentClockLocalTime", [](CpuContext& c) {
            // Six half-words from year to second. The fixed clock keeps anything derived from the
            // time the same on every run.
            const u16 t[6] = {2026, 12, 17, 13, 5, 9};
            for (u32 i = 0; i < 6; ++i) wr16(c.a0() + 2 * i, t[i]);
            c.v0() = 0;
        });
        import_double("sceIoOpen", [](CpuContext& c) {
            ++g_opens;
            g_opened = text_at(c.a0());
            c.v0() = 3;
        });
        import_double("sceIoWrite", [](CpuContext& c) {
            // Successive writes are joined into one image of the file. Opening does not clear it,
            // so a test that saves two files would see them back to back.
            for (u32 i = 0; i < c.a2(); ++i) g_file.push_back(rd8(c.a1() + i));
            c.v0() = c.a2();
        });
        format_tables::put();  // folder and file names are made by the real formatter
        import_double("sceIoClose", [](CpuContext& c) { c.v0() = 0; });
        // The 26 bytes run from 0xA0 to 0xB9, all different, so a shifted or cut footer shows at
        // its first or last byte.
        for (u32 i = 0; i < 26; ++i) wr8(entry::tga_footer + i, static_cast<u8>(0xA0 + i));
        entry::screenshot_block.set(0);
        // The lock has to come after its double is installed, since that is where the region's
        // address comes from. If the assertion fails, the test body does not run.
        gcall<entry::volatile_lock>(ctx);
        ASSERT_EQ(entry::vm_base.get(), STAGING);
    }
    // The region is free again: no reservation, nothing used.
    void expect_region_free() {
        EXPECT_EQ(entry::vm_count.get(), 0u);
        EXPECT_EQ(entry::vm_used.get(), 0u);
        EXPECT_EQ(entry::screenshot_block.get(), 0u);
    }
};

TEST_F(ScreenshotTest, FullFrameFileLayoutAndPixels) {
    guest_fill(PIXELS, 0x55, 512 * 272 * 4);
    // Four different bytes show the reordering: 10, 20, 30, 40 becomes 30, 20, 10, 255. The first
    // and third bytes change places and alpha is forced to 255, as it is for the 0x55 fill of the
    // next pixel.
    const u8 first[4] = {10, 20, 30, 40};
    for (u32 i = 0; i < 4; ++i) wr8(PIXELS + i, first[i]);
    put_text(NAME, "ms0:/shot.tga");
    gcall<entry::save_image_file>(ctx, NAME, 512u, 272u, 32u, PIXELS);
    // 18 + 512 x 272 x 4 + 26 = 557100. This is fatal on failure because the checks below index
    // into the file.
    ASSERT_EQ(g_file.size(), 557100u);
    EXPECT_EQ(g_opened, "ms0:/shot.tga");
    const Tga t = read_tga(g_file);
    EXPECT_EQ(t.type, 2u);
    EXPECT_EQ(t.width, 512u);
    EXPECT_EQ(t.height, 272u);
    EXPECT_EQ(t.bpp, 32u);
    // Bit 5 marks the first row as the top one, so the rows need no flipping.
    EXPECT_EQ(t.descriptor, 0x20u);
    EXPECT_EQ(std::vector<u8>(t.body.begin(), t.body.begin() + 8), (std::vector<u8>{30, 20, 10, 255, 0x55, 0x55, 0x55, 255}));
    EXPECT_EQ(t.footer[0], 0xA0);
    EXPECT_EQ(t.footer[25], 0xA0 + 25);
    // The staging block was the volatile region's, and it was given back (its owner told).
    expect_region_free();
}

TEST_F(ScreenshotTest, SixteenBitPixelsSwapRedAndBlue) {
    // Bit 15 is cleared on the way out (0xFC1F -> 0x7C1F, 0x8000 -> 0) and green stays in the
    // middle five bits (0x03E0).
    const u16 in[3] = {0xFC1F, 0x8000, 0x03E0}, out[3] = {0x7C1F, 0x0000, 0x03E0};
    for (u32 i = 0; i < 3; ++i) wr16(PIXELS + 2 * i, in[i]);
    put_text(NAME, "x");
    gcall<entry::save_image_file>(ctx, NAME, 3u, 1u, 16u, PIXELS);
    // Three pixels of two bytes with no row padding: 6 bytes of body.
    ASSERT_EQ(g_file.size(), 18u + 6u + 26u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g_file[18 + 2 * i] | g_file[19 + 2 * i] << 8, out[i]) << i;
}

TEST_F(ScreenshotTest, NoStickOrNoStagingWritesNothing) {
    put_text(entry::screenshot_folder_format, "ms0:/%s");
    put_text(entry::screenshot_file_format, "ms0:/%s/%s.tga");
    put_text(entry::screenshot_folder, "SHOT");
    put_text(entry::screenshot_fallback_name, "none");
    entry::level_name_text.set(0);
    entry::display_draw_buffer.set(0);
    g_stick = false;
    gcall<entry::gfx_save_screenshot>(ctx);
    EXPECT_EQ(g_opens, 0u);
    g_stick = true;
    // The region already lent out: no staging block.
    u32 handle = 0;
    // The first reservation gets handle 0, so 0 is a valid handle here and not a failure.
    ASSERT_EQ(handle = gcall<entry::volatile_reserve>(ctx, 0x100u, 0u, 0u), 0u);
    gcall<entry::gfx_save_screenshot>(ctx);
    EXPECT_EQ(g_opens, 0u);
    EXPECT_EQ(entry::vm_count.get(), 1u) << "the other reservation is left alone";
    // Unreserving takes the address of a word holding the handle, not the handle itself. It must
    // succeed before the last attempt can get its staging block.
    put_word(STR + 200, handle);
    ASSERT_EQ(gcall<entry::volatile_unreserve>(ctx, STR + 200), 1u);
    // With both, the file is named after the level's base name.
    put_text(STR + 64, "levels/dock.lvl");
    entry::level_name_text.set(STR + 64);
    gcall<entry::gfx_save_screenshot>(ctx);
    // The count runs over the whole test, so 1 also confirms that the two earlier attempts opened
    // nothing.
    EXPECT_EQ(g_opens, 1u);
    EXPECT_EQ(g_file.size(), 557100u);
    EXPECT_EQ(g_opened, "ms0:/SHOT/dock.tga");
    expect_region_free();
}

TEST_F(ScreenshotTest, PathSplitCases) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    } cases[] = {{"a/b.c/d", "a", "b", "c/d"}, {"level.lvl", "", "level", "lvl"}, {"x\\y\\z", "x\\y", "z", ""}};
    for (const auto& c : cases) {
        // Four string objects of three words each: the path at STR, then folder, name and
        // extension. Clearing all 48 bytes keeps one case's results out of the next.
        guest_fill(STR, 0, 48);
        put_text(STR + 128, c.path);
        wr32(STR, STR + 128);
        wr32(STR + 4, static_cast<u32>(std::string(c.path).size()));
        // The third word is the length plus one, leaving space for the terminator.
        wr32(STR + 8, static_cast<u32>(std::string(c.path).size()) + 1);
        EXPECT_EQ(gcall<entry::path_split>(ctx, STR, STR + 12, STR + 24, STR + 36), 1u);
        // An empty result may have a null pointer, which must not be read as text.
        auto got = [](u32 s) { return rd32(s) != 0 ? text_at(rd32(s)) : std::string(); };
        EXPECT_EQ(got(STR + 12), c.folder) << c.path;
        EXPECT_EQ(got(STR + 24), c.name) << c.path;
        EXPECT_EQ(got(STR + 36), c.ext) << c.path;
    }
    // Pointer and length still describe the last path, but with the third word 0 and no outputs
    // given the call answers 0.
    wr32(STR + 8, 0);
    EXPECT_EQ(gcall<entry::path_split>(ctx, STR, 0u, 0u, 0u), 0u);
}

}  // namespace
}  // namespace render_screenshots_unit_test

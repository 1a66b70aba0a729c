// Colour arrays: recoloured texture palettes (the alpha marks and the brightness scaling),
// copies and clones through the virtual interface, and the release routine.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/textures.h"
#include "tests/support/guest_fixture.h"

namespace render_colour_arrays_unit_test {
namespace {

namespace {
constexpr u32 REC = 0x09000000u, PAL = 0x09000100u, WORD = 0x09000800u, OWN_SLOT3 = 0x09000900u;
float g_scale = 255.0f;

u32 entries_of(u32 a) { return rd32(a + 16); }
u32 entry_word(u32 a, u32 i) { return rd32(entries_of(a) + 4 * i); }
}  // namespace

class ColourArrayTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_scale = 255.0f;
        use_real_heap();
        // The device's texture table holds one record, under handle 7.
        guest_fill(entry::texture_table, 0, 4 * TEXTURE_COUNT);
        wr32(entry::texture_table + 4 * 7, REC);
        // The base class's slots: the count is the base's value word; the channel scale is the image's.
        register_double(OWN_SLOT3, colour_array_entries);
        register_double(OWN_SLOT3 + 4, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 4); });
        register_double(OWN_SLOT3 + 8, [](CpuContext& c, u32) { c.setf(0, g_scale); });
        const u32 slots[15] = {0, entry::colour_array_delete, OWN_SLOT3 + 4, OWN_SLOT3, OWN_SLOT3 + 8,
                               entry::colour_array_get_red, entry::colour_array_get_green, entry::colour_array_get_blue,
                               entry::colour_array_get_alpha, entry::colour_array_set_red, entry::colour_array_set_green,
                               entry::colour_array_set_blue, entry::colour_array_set_alpha, entry::colour_array_copy_from,
                               entry::colour_array_copy_entry};
        for (u32 i = 0; i < 15; ++i) wr32(entry::colour_array_vtable + 4 * i, slots[i]);
        entry::palette_round_offset.set(0.5f);
        guest_fill(entry::deferred_release_list, 0, 20);
    }
    // A texture record of `format` whose palette holds `entries` (then zeros).
    void texture(u8 format, const std::vector<u32>& entries) {
        guest_fill(REC, 0, 24);
        set(REC, texrec::format, format);
        set(REC, texrec::palette, PAL);
        guest_fill(PAL, 0, 1024);
        for (u32 i = 0; i < entries.size(); ++i) wr32(PAL + 4 * i, entries[i]);
    }
    static u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }
};

TEST_F(ColourArrayTest, AlphaMarksPickTheColour) {
    const u32 c1 = rgba(0, 0, 255, 0), c2 = rgba(255, 0, 0, 0);
    const struct {
        u32 alpha;
        u32 expect;  // 1 first colour, 2 second, 0 unchanged
    } cases[] = {{127, 1}, {117, 1}, {137, 1}, {116, 0}, {138, 0}, {10, 2}, {0, 2}, {11, 0}, {255, 0}};
    std::vector<u32> pal;
    for (const auto& c : cases) pal.push_back(rgba(200, 100, 51, c.alpha));
    texture(4, pal);
    const u32 a = gcall<entry::texture_palette_make_adjusted>(ctx, c1, c2, 7u);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(rd32(a + 4), 16u);
    // Brightness 200/255: blue 255 -> 200, red 255 -> 200; channels at 0 stay 0.
    for (u32 i = 0; i < std::size(cases); ++i) {
        const u32 want = cases[i].expect == 1 ? rgba(0, 0, 200, 255) : cases[i].expect == 2 ? rgba(200, 0, 0, 255) : pal[i];
        EXPECT_EQ(entry_word(a, i), want) << "alpha " << cases[i].alpha;
    }
    // The entries past the given ones are black with alpha 0: the second colour at brightness 0.
    EXPECT_EQ(entry_word(a, 15), rgba(0, 0, 0, 255));
    // Slot 3 hands out the buffer the GE loads.
    EXPECT_EQ(gcall_virtual(ctx, a, 0xC_vb), entries_of(a));
}

TEST_F(ColourArrayTest, OddTexturesAndScales) {
    EXPECT_EQ(gcall<entry::texture_palette_make_adjusted>(ctx, 0u, 0u, 3u), 0u);  // no texture
    texture(3, {});
    u32 a = gcall<entry::texture_palette_make_adjusted>(ctx, 0u, 0u, 7u);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(rd32(a + 4), 0u);
    EXPECT_EQ(entries_of(a), 0u);
    // A zero channel scale makes the brightness infinite or NaN; the bytes still come out defined.
    g_scale = 0.0f;
    texture(5, {rgba(10, 10, 10, 127), rgba(0, 0, 0, 5)});
    a = gcall<entry::texture_palette_make_adjusted>(ctx, rgba(1, 0, 2, 0), rgba(3, 3, 3, 0), 7u);
    EXPECT_EQ(rd32(a + 4), 256u);
    EXPECT_EQ(entry_word(a, 0) >> 24, 255u);
    EXPECT_EQ(entry_word(a, 1) >> 24, 255u);
}

TEST_F(ColourArrayTest, CloneCopiesEntriesAndReleaseDefers) {
    const u32 src = gcall<entry::cxx_operator_new>(ctx, 20u);
    gcall<entry::colour_array_init>(ctx, src, 3u, 0u);
    for (u32 i = 0; i < 3; ++i) wr32(entries_of(src) + 4 * i, 0x11223344u * (i + 1));
    const u32 copy = gcall<entry::colour_array_clone>(ctx, src);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(entries_of(copy), entries_of(src));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(entry_word(copy, i), entry_word(src, i));
    EXPECT_EQ(rd8(copy + 12), 1u);
    EXPECT_EQ(gcall<entry::colour_array_clone>(ctx, 0u), 0u);
    // Indices at or past the count read 0 and write nothing.
    EXPECT_EQ(gcall<entry::colour_array_get_red>(ctx, copy, 3u), 0u);
    gcall<entry::colour_array_set_red>(ctx, copy, 3u, 9u);
    // An empty source leaves no buffer.
    const u32 empty = gcall<entry::cxx_operator_new>(ctx, 20u);
    gcall<entry::colour_array_init>(ctx, empty, 0u, 0u);
    gcall<entry::colour_array_copy_from>(ctx, copy, empty);
    EXPECT_EQ(rd32(copy + 4), 0u);
    EXPECT_EQ(entries_of(copy), 0u);
    // Release: a kept array (countdown -1) is handed to the deferred list with countdown 1.
    wr32(WORD, src);
    gcall<entry::palette_variant_release>(ctx, WORD);
    EXPECT_EQ(rd32(WORD), 0u);
    EXPECT_EQ(rd32(src + 8), 1u);
}

}  // namespace
}  // namespace render_colour_arrays_unit_test

// The content catalogue: folder kinds and tags (leftmost prefix wins, a bare prefix gives an
// empty tag), file registration into records with their masks, flags, stems and definitions,
// the mode-bit codes and names, and the slot-mask property names.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/registry/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_content_catalogue_test {

namespace {
constexpr u32 TEXTS = 0x09000000u;
constexpr u32 BUF = 0x09000800u;

class ContentCatalogueTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        format_tables::put();  // the image's formatter tables: texts are copied through the real formatter
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
        put_prefixes();
        put_string(entry::content_copy_format, "%s");
        put_string(entry::content_extension, ".map");
        const char* codes[6] = {"aa", "bb", "cc", "dd", "ee", "ff"};
        for (u32 i = 0; i < 6; ++i) put_string(entry::mode_bit_codes + 4 * i, codes[i]);
    }
    void put_prefixes() {
        const char* prefixes[4] = {"lvl", "mp", "co", "hub"};
        for (u32 k = 1; k <= 4; ++k) {
            put_string(TEXTS + 16 * k, prefixes[k - 1]);
            put_word(entry::content_prefix_table + 4 * k, TEXTS + 16 * k);
        }
    }
    u32 kind_of(const std::string& path) {
        put_string(TEXTS + 0x100, path);
        put_string(BUF, "untouched");
        return gcall<entry::content_path_kind>(ctx, TEXTS + 0x100, BUF, 64u);
    }
    void add_file(const std::string& tag, const std::string& name, u32 kind) {
        put_string(TEXTS + 0x200, tag);
        put_string(TEXTS + 0x300, name);
        gcall<entry::content_file_register>(ctx, 0u, TEXTS + 0x200, TEXTS + 0x300, kind);
    }
    u32 record_of(const std::string& tag, u32 hidden_too = 1) {
        put_string(TEXTS + 0x400, tag);
        return gcall<entry::cfg_record_find>(ctx, gcall<entry::hash_path>(ctx, TEXTS + 0x400), hidden_too);
    }
};

TEST_F(ContentCatalogueTest, FolderKindAndTag) {
    struct Case {
        const char* path;
        u32 kind;
        const char* tag;
    };
    for (const Case& c : {Case{"disc/mp_town", 2, "town"}, Case{"disc/LVL_a/mp_b", 1, "a/mp_b"},
                          Case{"disc\\co-y", 3, "y"}, Case{"disc/hub", 4, ""}, Case{"disc/other", 0, "untouched"},
                          Case{"", 0, "untouched"}, Case{"mp_x", 0, "untouched"}}) {
        EXPECT_EQ(kind_of(c.path), c.kind) << c.path;
        EXPECT_EQ(get_string(BUF), c.tag) << c.path;
    }
}

TEST_F(ContentCatalogueTest, FilesMergeIntoTheirFoldersRecord) {
    add_file("town", "townaa.map", 2);
    add_file("town", "TOWNbb.MAP", 2);  // same stem in another case
    add_file("town", "townff.map", 2);  // mode bit 16: the flag, not the mask
    add_file("town", "town2cc.map", 2); // another stem: ignored
    add_file("town", "towncc.map", 3);
    add_file("town", "townzz.map", 3);  // no such code
    add_file("town", "townee.txt", 3);  // not a content file
    add_file("town", "towndd.map", 0);  // no kind
    const u32 r = record_of("town");
    ASSERT_NE(r, 0u);
    EXPECT_EQ(get_string(rd32(r + 0)), "town");
    EXPECT_EQ(get_string(rd32(r + 4)), "town");
    EXPECT_EQ(rd32(r + 12), 3u);
    EXPECT_EQ(rd8(r + 20), 1u);
    EXPECT_EQ(rd32(r + 16), 8u);
    EXPECT_EQ(rd32(r + 24), 0u);

    add_file("six", "aa.map", 1);  // six characters: an empty stem and code "aa"
    const u32 six = record_of("six");
    ASSERT_NE(six, 0u);
    EXPECT_EQ(get_string(rd32(six + 4)), "");
    EXPECT_EQ(rd32(six + 24), 1u);

    add_file("long", "abcdefghijklmnaa.map", 1);   // 20 characters
    add_file("longer", "abcdefghijklmnoaa.map", 1);  // 21
    EXPECT_NE(record_of("long"), 0u);
    EXPECT_EQ(record_of("longer"), 0u);
    EXPECT_EQ(record_of("nowhere"), 0u);
    add_file("unknown", "townzz.map", 2);
    EXPECT_EQ(record_of("unknown"), 0u);

    add_file("secret", "secret.map", 4);  // no code parsed for the hidden kind
    EXPECT_NE(record_of("secret", 1), 0u);
    EXPECT_EQ(record_of("secret", 0), 0u);
}

TEST_F(ContentCatalogueTest, ModeBitCodesIgnoreCase) {
    struct Case {
        const char* text;
        i32 bit;
    };
    for (const Case& c : {Case{"aa", 1}, Case{"BB", 2}, Case{"cC", 8}, Case{"dd", 4}, Case{"EE", 0}, Case{"ff", 16},
                          Case{"zz", -1}}) {
        put_string(TEXTS, c.text);
        EXPECT_EQ((i32)gcall<entry::mode_bit_parse>(ctx, TEXTS), c.bit) << c.text;
    }
}

TEST_F(ContentCatalogueTest, DefinitionSuppliesTitleAndSlotMasks) {
    // The folder's definition, loaded into the real registry: its title reference and the masks
    // of slots 0 and 3 (slots 1 and 2 have no property and keep 0).
    for (u32 i = 0; i < 4; ++i) put_word(entry::cfg_slot_name_hashes + 4 * i, 0x100 + i);
    put_string(TEXTS + 0x500, "fort");
    const u32 key = gcall<entry::hash_path>(ctx, TEXTS + 0x500);
    constexpr u32 DEFINITION_TYPE = 0x06219B84u;
    flow_registry::RegistryFile f;
    f.start(1).type(DEFINITION_TYPE, 1).entry(key, 3).ref_prop(0x00337A8Bu, 0x77u, 0).int_prop(0x103, 0x10u).int_prop(0x100, 0x4u);
    flow_registry::load(ctx, f);
    put_prefixes();  // the loader's stream record lies over them
    const u32 def = flow_registry::find(ctx, DEFINITION_TYPE, key);
    ASSERT_NE(def, 0u);
    add_file("fort", "fortbb.map", 2);
    const u32 r = record_of("fort");
    ASSERT_NE(r, 0u);
    EXPECT_EQ(rd32(r + 8), def);
    EXPECT_EQ(rd32(r + 36), 0x77u);
    EXPECT_EQ(rd32(r + 40), 0x4u);
    EXPECT_EQ(rd32(r + 44), 0u);
    EXPECT_EQ(rd32(r + 52), 0x10u);
    EXPECT_EQ(rd32(r + 32), key);  // the key is the tag's hash
    EXPECT_EQ(rd32(r + 32), rd32(r - 4));
}

TEST_F(ContentCatalogueTest, ModeBitNamesAndSlotNameHashes) {
    using L = mode_bit_name_label;
    const L cases[5] = {L::at_089E9CF4, L::at_089E9D00, L::at_089E9D0C, L::at_089E9D18, L::at_089E9D24};
    for (u32 i = 0; i < 17; ++i) image_table_put(entry::mode_bit_name_table + 4 * i, {(u32)L::at_089E9CEC});
    image_table_put(entry::mode_bit_name_table + 4 * 0, {(u32)L::at_089E9CE4});
    for (u32 i = 0; i < 5; ++i) image_table_put(entry::mode_bit_name_table + 4 * (1u << i), {(u32)cases[i]});
    const u32 names[5] = {entry::mode_bit_name_b, entry::mode_bit_name_c, entry::mode_bit_name_d,
                          entry::mode_bit_name_e, entry::mode_bit_name_f};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(gcall<entry::mode_bit_name>(ctx, 1u << i), names[i]);
    EXPECT_EQ(gcall<entry::mode_bit_name>(ctx, 0u), entry::mode_bit_name_a);
    EXPECT_EQ(gcall<entry::mode_bit_name>(ctx, 3u), entry::mode_bit_name_default);
    EXPECT_EQ(gcall<entry::mode_bit_name>(ctx, 17u), entry::mode_bit_name_default);

    put_string(entry::cfg_slot_name_format, "%s_%s");
    put_string(entry::mode_bit_name_c, "two");
    put_string(entry::mode_bit_name_d, "four");
    put_string(TEXTS, "red");
    put_string(TEXTS + 8, "blue");
    // The sides' names come from the real team table: its two words name the texts above.
    image_table_put(entry::side_words, {TEXTS, TEXTS + 8});
    gcall<entry::cfg_slot_hashes_init>(ctx);
    const char* want[4] = {"red_two", "red_four", "blue_two", "blue_four"};
    for (u32 i = 0; i < 4; ++i) {
        put_string(TEXTS + 0x40, want[i]);
        EXPECT_EQ(rd32(entry::cfg_slot_name_hashes + 4 * i), gcall<entry::hash_path>(ctx, TEXTS + 0x40)) << want[i];
    }
}
}  // namespace

}  // namespace flow_content_catalogue_test

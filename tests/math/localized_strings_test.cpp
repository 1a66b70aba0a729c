// The language index and the localized string table: choosing a language frees the strings of
// the previous one, entries are set once, and a freed table accepts nothing. The language's
// console variable goes into the real console.
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/image_table.h"

namespace math_localized_strings_test {

namespace {
// Console variables bound to the language index.
u32 language_variables() {
    u32 n = 0;
    for (u32 v = entry::console_variables.get(); v != 0 && n < 1000; v = get(v, cvar::next))
        n += get(v, cvar::value) == entry::language_index.addr ? 1u : 0u;
    return n;
}

class Language : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Stands in for the image's text of the variable's name, which is not known here.
        image_text_put(entry::language_cvar_name, std::u16string(u"Language"));
        put_words(entry::language_suffix_table, {0x08C00000u, 0x08C00010u, 0x08C00020u});
    }
};

TEST_F(Language, ChoosingALanguageDropsTheOldStrings) {
    run([](CpuContext& ctx) {
        gcall<entry::language_set>(ctx, 2u);
        EXPECT_EQ(gcall<entry::language_index_get>(ctx), 2u);
        EXPECT_EQ(gcall<entry::language_suffix_get>(ctx), 0x08C00020u);
        EXPECT_EQ(gcall<entry::language_suffix_for>(ctx, 1u), 0x08C00010u);
        EXPECT_EQ(entry::language_set_flag.get(), 1u);

        ASSERT_EQ(gcall<entry::string_table_init>(ctx, 3u), 1u);
        const u32 block = gcall<entry::string_block_alloc>(ctx, 64u);
        EXPECT_EQ(entry::string_block.get(), block);
        const u32 table = entry::string_table.get();
        EXPECT_EQ(gcall<entry::string_table_set>(ctx, 1u, block), 1u);
        EXPECT_EQ(gcall<entry::string_table_set>(ctx, 1u, block + 8), 0u) << "an entry is set once";
        EXPECT_EQ(gcall<entry::string_table_set>(ctx, 3u, block), 0u) << "index equal to the count";
        EXPECT_EQ(rd32(table + 4), block);

        // The same language again frees and forgets the loaded strings.
        gcall<entry::language_set>(ctx, 2u);
        EXPECT_EQ(entry::string_table.get(), 0u);
        EXPECT_EQ(entry::string_block.get(), 0u);
        EXPECT_EQ(entry::string_count.get(), 3u) << "the count stays";
        EXPECT_EQ(gcall<entry::string_table_set>(ctx, 0u, block), 0u) << "no table to store into";
        // The index is a console integer from 0 to 12. Each call registers it again; the
        // console keeps the one variable.
        const u32 v = console::find_variable(ctx, entry::language_cvar_name);
        ASSERT_NE(v, 0u);
        EXPECT_EQ(get(v, cvar::kind), VAR_INT);
        EXPECT_EQ(get(v, cvar::value), entry::language_index.addr);
        EXPECT_EQ(get(v, cvar::minimum), 0u);
        EXPECT_EQ(get(v, cvar::maximum), 12u);
        EXPECT_EQ(language_variables(), 1u);

        // Freeing twice frees once.
        ASSERT_EQ(gcall<entry::string_table_init>(ctx, 2u), 1u);
        gcall<entry::string_table_free>(ctx);
        EXPECT_EQ(entry::language_set_flag.get(), 0u);
        entry::string_table.set(0x0A000000u);  // would be freed if the flag were still set
        gcall<entry::string_table_free>(ctx);
        EXPECT_EQ(entry::string_table.get(), 0x0A000000u);
        entry::string_table.set(0);
    });
}
}  // namespace

}  // namespace math_localized_strings_test

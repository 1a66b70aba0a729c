// The language index and the localized string table: choosing a language frees the strings of
// the previous one, entries are set once, and a freed table accepts nothing.
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "tests/engine/engine_fixture.h"

namespace math_localized_strings_test {

namespace {
std::vector<std::string> g_cvars;
void add_int_double(CpuContext& ctx, u32) {
    char line[96];
    std::snprintf(line, sizeof line, "%08X %08X %u %u", ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
    g_cvars.push_back(line);
}

class Language : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_cvars.clear();
        register_double(entry::console_add_int.addr, add_int_double);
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
        const std::string cvar = [] {
            char l[64];
            std::snprintf(l, sizeof l, "%08X %08X 0 12", u32{entry::language_cvar_name}, entry::language_index.addr);
            return std::string(l);
        }();
        EXPECT_EQ(g_cvars, (std::vector<std::string>{cvar, cvar})) << "registered on every call";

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

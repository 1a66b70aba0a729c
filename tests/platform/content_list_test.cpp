// The content list over the real file layer and file-system module: registration from a list
// file, and the folder walk when there is none.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/render/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/engine/keyed_tree.h"
#include "tests/platform/file_layer_fixture.h"

namespace platform_content_list_test {

namespace {
using namespace file_test;
constexpr u32 TEXTS = SCRATCH + 0x8000;
constexpr u32 PREFIXES = TEXTS + 0x100, QUERY = TEXTS + 0x200;
size_t g_live_before = 0, g_live_after = 0;
std::vector<std::string> g_tags;              // the tags whose records the main routine reads
std::map<std::string, std::string> g_records;  // tag -> record_text, read right after the load
u32 g_record_count = 0;

std::string text_at(u32 a) { return a ? std::string((const char*)gptr(a)) : std::string("(none)"); }

// The record of `tag`: its tag and stem, and the masks of kinds 1, 2 and 3.
std::string record_text(CpuContext& ctx, const std::string& tag) {
    for (u32 i = 0; i <= tag.size(); ++i) wr8(QUERY + i, i < tag.size() ? (u8)tag[i] : 0);
    const u32 r = gcall<entry::cfg_record_find>(ctx, gcall<entry::hash_path>(ctx, QUERY), 1u);
    if (r == 0) return "none";
    return text_at(get(r, cfg::tag)) + "|" + text_at(get(r, cfg::stem)) + "|" + std::to_string(get(r, cfg::mask_type5)) +
           "," + std::to_string(get(r, cfg::mask_word0)) + "," + std::to_string(get(r, cfg::mask_word1));
}

// The load, the records it made, then the catalogue's own tear-down: every block the load left
// live must belong to a record.
void load_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    g_live_before = heap_live_blocks().size();
    gcall<entry::content_list_load>(ctx);
    g_record_count = (u32)get(entry::cfg_record_tree, ktree::count);
    for (const std::string& t : g_tags) g_records[t] = record_text(ctx, t);
    ctx.a0() = 0;
    ctx.a1() = 0xFFFF;
    cfg_static_init_fini(ctx, 0);
    g_live_after = heap_live_blocks().size();
}

// The catalogue behind the list is the real one: a file is classified by its folder's component
// prefix ("lvl", "mp", "co", "hub": kinds 1 to 4) and merged into the configuration record of
// its folder's tag. What the list handed over is read back from those records.
class ContentListTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        g_live_before = g_live_after = 0;
        g_tags.clear();
        g_records.clear();
        g_record_count = 0;
        use_real_heap();
        put_string(TEXTS, "CONTENT.TXT");
        put_string(TEXTS + 0x20, "item:");
        entry::content_list_name_word.set(TEXTS);
        // The file-handle pool as its static construction leaves it.
        const u32 numbers = SCRATCH + 0x80;
        for (u32 i = 0; i < 3; ++i) wr32(numbers + 4 * i, i);
        put_words(entry::handle_pool, {entry::index_pool_vtable, numbers, 3, 0, 1});
        entry::content_prefix_word.set(TEXTS + 0x20);
        put_string(entry::content_name_separator, ".");
        put_string(entry::content_folder, "WALK");
        put_string(entry::content_join_format, "%s/%s");
        // The walk takes the files whose names end in "aa.ZON"; the catalogue takes every ".ZON"
        // file, so a file the walk passes over shows by its missing record.
        put_string(entry::content_suffix, "aa.ZON");
        // The catalogue's texts: the copy format, the content extension, the mode codes and the
        // folder prefixes.
        put_string(entry::content_copy_format, "%s");
        put_string(entry::content_extension, ".ZON");
        const char* codes[6] = {"aa", "bb", "cc", "dd", "ee", "ff"};
        for (u32 i = 0; i < 6; ++i) put_string(entry::mode_bit_codes + 4 * i, codes[i]);
        const char* prefixes[4] = {"lvl", "mp", "co", "hub"};
        for (u32 k = 1; k <= 4; ++k) {
            put_string(PREFIXES + 16 * k, prefixes[k - 1]);
            put_word(entry::content_prefix_table + 4 * k, PREFIXES + 16 * k);
        }
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);  // the catalogue's start-up: an empty record tree
    }
    static std::string record(const std::string& tag) {
        const auto it = g_records.find(tag);
        return it == g_records.end() ? "not read" : it->second;
    }
};

TEST_F(ContentListTest, ListFileRegistersItsContentLinesUpToTheFirstEmptyLine) {
    const std::string list =
        "item:DATA/mp_zones/zoneaa.ZON\r\n"
        "a comment line\n"
        "ITEM:DATA/co_case/casecc\n"
        "ITEM:DATA/co_case/casedd.ZON\n"
        "item:../mp_escape/evilaa.ZON\n"
        "item:DATA/../../mp_up/evilaa.ZON\n"
        "item:/mp_root/rootaa.ZON\n"
        "item:ms0:/mp_stick/evilaa.ZON\n"
        "item:DATA/lvl..hidden/okokbb.ZON\n"
        "\n"
        "item:DATA/mp_after/afteraa.ZON\n";
    serve({{"CONTENT.TXT", text_bytes(list)}, {"WALK/mp_walk/walkaa.ZON", text_bytes("x")}});
    g_tags = {"zones", "case", ".hidden", "escape", "up", "root", "stick", "after", "walk"};
    run_main(load_main);
    // The real split hands over the folder without its last separator: the tag is "zones", the
    // stem "zone" and mode code "aa" (bit 1) goes to the kind-2 mask.
    EXPECT_EQ(record("zones"), "zones|zone|0,1,0");
    // The prefix is taken in any case. A name without an extension gets the separator and no
    // extension, which the catalogue does not take: only "casedd" (bit 4) reached the record.
    EXPECT_EQ(record("case"), "case|case|0,0,4");
    // A ".." that is part of a name is not a step up.
    EXPECT_EQ(record(".hidden"), ".hidden|okok|2,0,0");
    // Lines that leave the disc's tree, and lines after the first empty one, register nothing;
    // with a list, no folder is walked.
    for (const char* tag : {"escape", "up", "root", "stick", "after", "walk"}) EXPECT_EQ(record(tag), "none") << tag;
    EXPECT_EQ(g_record_count, 3u);
    EXPECT_EQ(g_live_after, g_live_before) << "every string of a line is freed";
    EXPECT_EQ(rd8(entry::handle_direct), 0u) << "the list is read through the buffered form";
}

TEST_F(ContentListTest, WithoutAListTheFolderWalkRegistersSuffixedFilesByFolder) {
    std::vector<std::pair<std::string, std::vector<u8>>> tree = {
        {"WALK/mp_a/townaa.ZON", text_bytes("a")},     {"WALK/mp_b/townbb.ZON", text_bytes("b")},
        {"WALK/mp_c/townaa.TXT", text_bytes("c")},     {"WALK/co_sub/subaa.ZON", text_bytes("d")},
        {"WALK/co_sub/DEEP/deepaa.zon", text_bytes("e")}, {"WALK/co_sub/subaa.ZONX", text_bytes("f")},
    };
    // A chain of folders deeper than the walk follows: the file at the 11th level below the
    // content folder is found, the one at the 13th is not.
    std::string deep = "WALK/lvl_x";
    std::string tag = "x";
    std::vector<std::string> tags(14);
    for (int level = 2; level <= 13; ++level) {
        deep += "/LVL";
        tag += "/LVL";
        tags[level] = tag;
        if (level == 11 || level == 13) tree.push_back({deep + "/L" + std::to_string(level) + "aa.ZON", text_bytes("z")});
    }
    serve(tree);
    g_tags = {"a", "b", "c", "sub", "sub/DEEP", tags[11], tags[13]};
    run_main(load_main);
    EXPECT_EQ(record("a"), "a|town|0,1,0");
    EXPECT_EQ(record("b"), "none") << "its name does not end in the walk's suffix";
    EXPECT_EQ(record("c"), "none");
    EXPECT_EQ(record("sub"), "sub|sub|0,0,1");
    EXPECT_EQ(record("sub/DEEP"), "sub/DEEP|deep|0,0,1") << "the suffix is taken in any case";
    EXPECT_EQ(record(tags[11]), tags[11] + "|L11|1,0,0");
    EXPECT_EQ(record(tags[13]), "none");
    EXPECT_EQ(g_record_count, 4u);
    EXPECT_EQ(g_live_after, g_live_before);
}
}  // namespace

}  // namespace platform_content_list_test

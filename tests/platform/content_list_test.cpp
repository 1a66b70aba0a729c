// The content list over the real file layer and file-system module: registration from a list
// file, and the folder walk when there is none.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/render/entries.h"
#include "tests/platform/file_layer_fixture.h"

namespace platform_content_list_test {

namespace {
using namespace file_test;
constexpr u32 TEXTS = SCRATCH + 0x8000;
std::vector<std::string> g_registered;
size_t g_live_before = 0, g_live_after = 0;

std::string text_at(u32 a) { return a ? std::string((const char*)gptr(a)) : std::string("(none)"); }

// The kind is the number of separators in the folder; the name buffer gets "K:<folder>".
void classify_double(CpuContext& c, u32) {
    const std::string f = text_at(c.a0());
    u32 kind = 0;
    for (char ch : f) kind += ch == '/' ? 1u : 0u;
    const std::string out = "K:" + f;
    for (size_t i = 0; i <= out.size() && i < c.a2(); ++i) wr8(c.a1() + (u32)i, i < out.size() ? (u8)out[i] : 0);
    c.v0() = kind;
}
void register_double_fn(CpuContext& c, u32) {
    g_registered.push_back(text_at(c.a0()) + "|" + text_at(c.a1()) + "|" + text_at(c.a2()) + "|" + std::to_string(c.a3()));
}

class ContentListTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        g_registered.clear();
        g_live_before = g_live_after = 0;
        use_real_heap();
        register_double(entry::content_path_kind, classify_double);
        register_double(entry::content_file_register, register_double_fn);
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
        put_string(entry::content_suffix, ".ZON");
    }
};

void load_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    g_live_before = heap_live_blocks().size();
    gcall<entry::content_list_load>(ctx);
    g_live_after = heap_live_blocks().size();
}

TEST_F(ContentListTest, ListFileRegistersItsContentLinesUpToTheFirstEmptyLine) {
    const std::string list =
        "item:DATA/ZONES/ZONE_A.BIN\r\n"
        "a comment line\n"
        "ITEM:DATA/NOEXT\n"
        "item:../ESCAPE/EVIL.BIN\n"
        "item:DATA/../../EVIL.BIN\n"
        "item:/ROOT.BIN\n"
        "item:ms0:/PSP/EVIL.BIN\n"
        "item:DATA/..HIDDEN/OK.BIN\n"
        "\n"
        "item:DATA/AFTER.BIN\n";
    serve({{"CONTENT.TXT", text_bytes(list)}, {"WALK/NOT_WALKED.ZON", text_bytes("x")}});
    run_main(load_main);
    // The real split hands over the folder without its last separator.
    EXPECT_EQ(g_registered, (std::vector<std::string>{"DATA/ZONES|K:DATA/ZONES|ZONE_A.BIN|1", "DATA|K:DATA|NOEXT.|0",
                                                      "DATA/..HIDDEN|K:DATA/..HIDDEN|OK.BIN|1"}));
    EXPECT_EQ(g_live_after, g_live_before) << "every string of a line is freed";
    EXPECT_EQ(rd8(entry::handle_direct), 0u) << "the list is read through the buffered form";
}

TEST_F(ContentListTest, WithoutAListTheFolderWalkRegistersSuffixedFilesByFolder) {
    std::vector<std::pair<std::string, std::vector<u8>>> tree = {
        {"WALK/A.ZON", text_bytes("a")},          {"WALK/B.TXT", text_bytes("b")},
        {"WALK/SUB/C.ZON", text_bytes("c")},      {"WALK/SUB/DEEP/D.zon", text_bytes("d")},
        {"WALK/XY/E.ZON", text_bytes("e")},       {"WALK/SUB/F.ZONX", text_bytes("f")},
    };
    // A chain of folders deeper than the walk follows: the file at the 11th level below the
    // content folder is found, the one at the 13th is not.
    std::string deep = "WALK";
    for (int level = 1; level <= 13; ++level) {
        deep += "/LVL";
        if (level == 11 || level == 13) tree.push_back({deep + "/L" + std::to_string(level) + ".ZON", text_bytes("z")});
    }
    serve(tree);
    run_main(load_main);
    std::vector<std::string> want = {"WALK|K:WALK|A.ZON|0", "WALK/SUB|K:WALK/SUB|C.ZON|1",
                                     "WALK/SUB/DEEP|K:WALK/SUB/DEEP|D.zon|2"};
    std::string folder = "WALK";
    for (int level = 1; level <= 11; ++level) folder += "/LVL";
    want.push_back(folder + "|K:" + folder + "|L11.ZON|11");
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = g_registered;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(g_live_after, g_live_before);
}
}  // namespace

}  // namespace platform_content_list_test

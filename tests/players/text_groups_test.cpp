// The text groups each mode brings in and drops, over the real resource loader, file layer and
// text tree: which files a load opens (and that a group already there is skipped), and which
// groups an unload leaves.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "tests/resources/resource_loader_fixture.h"

namespace players_text_groups_test {
namespace {
using namespace loader_test;

constexpr u32 BEGIN_HOOK = 0x08920200u;
constexpr u32 NAMES = 0x08A12000u;  // the lists' file-name texts, 0x20 bytes each
constexpr u32 LANGUAGES = 13;

std::vector<std::string> g_opened;
std::vector<u32> g_present;  // of the hashes asked about, those whose group is loaded
u32 g_language = 0xFFFFFFFFu, g_language_set = 0xFFFFFFFFu;

void begin_hook(CpuContext& ctx, u32) {
    const u32 name = gcall<entry::file_name>(ctx, get(ctx.a0(), filestream::handle));
    std::string s;
    for (u32 i = 0; i < 64 && rd8(name + i) != 0; ++i) s += (char)rd8(name + i);
    g_opened.push_back(s);
    ctx.v0() = 0;
}

// One list: pairs of hash and file-name stem, then the closing pair.
struct Group {
    u32 hash;
    const char* stem;
};
void put_text(u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        wr8(at + i, (u8)s[i]);
        if (s[i] == 0) break;
    }
}

u32 g_next_name = 0;
void put_list(u32 list, std::initializer_list<Group> groups) {
    u32 p = list;
    for (const Group& g : groups) {
        const u32 name = NAMES + 0x20 * g_next_name++;
        put_text(name, g.stem);
        wr32(p, g.hash);
        wr32(p + 4, name);
        p += 8;
    }
    wr32(p, 0x1234u);  // a closing pair needs only its second word to be 0
    wr32(p + 4, 0);
}

// Hashes of the groups: startup, the mode's own set, game type 5, and the two sides.
constexpr u32 H_START_A = 0x1001, H_START_B = 0x1002, H_MODE = 0x2001, H_TYPE = 0x3001, H_SIDE_A = 0x4001,
              H_SIDE_B = 0x5001;
const u32 ALL[] = {H_START_A, H_START_B, H_MODE, H_TYPE, H_SIDE_A, H_SIDE_B};

void lists_put() {
    g_next_name = 0;
    put_list(entry::text_groups_startup, {{H_START_A, "START_A"}, {H_START_B, "START_B"}});
    put_list(entry::text_groups_mode, {{H_MODE, "MODE"}});
    put_list(entry::text_groups_game_type, {{H_TYPE, "TYPE"}});
    put_list(entry::text_groups_side_a, {{H_SIDE_A, "SIDE_A"}});
    put_list(entry::text_groups_side_b, {{H_SIDE_B, "SIDE_B"}});
}

void note_present(CpuContext& ctx) {
    g_present.clear();
    for (u32 h : ALL)
        if (gcall<entry::named_table_find_group>(ctx, h) != 0) g_present.push_back(h);
}
void add_groups(CpuContext& ctx, std::initializer_list<u32> hashes) {
    for (u32 h : hashes) gcall<entry::named_table_add_group>(ctx, h, 1u, 4u);
}

std::vector<std::pair<std::string, std::vector<u8>>> files() {
    std::vector<std::pair<std::string, std::vector<u8>>> out;
    for (const char* stem : {"START_A", "START_B", "MODE", "TYPE", "SIDE_A", "SIDE_B"})
        out.push_back({std::string(stem) + "_L.TXT", ResourceFile().with_end()});
    return out;
}

void boot_texts(CpuContext& ctx) {
    boot(ctx);
    entry::file_begin_hook.set(BEGIN_HOOK);
    lists_put();
    put_text(entry::text_group_file_format, "%s%s%s");
    put_text(entry::text_group_file_ending, ".TXT");
    put_text(NAMES + 0x800, "_L");
    for (u32 i = 0; i < LANGUAGES; ++i) wr32(entry::language_suffix_table + 4 * i, NAMES + 0x800);
}

class TextGroups : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        g_opened.clear();
        g_present.clear();
        register_double(BEGIN_HOOK, begin_hook);
        // The system's language setting (3 is the game's language 4).
        import_double("sceUtilityGetSystemParamInt", [](CpuContext& c) {
            if (c.a0() == 8) wr32(c.a1(), 3);
            c.v0() = 0;
        });
        serve(files());
    }
};

// ---- Start-up ----------------------------------------------------------------------------------
void startup_main(CpuContext& ctx, u32) {
    boot_texts(ctx);
    add_groups(ctx, {H_START_B});  // already there: its file is not opened again
    gcall<entry::game_setup>(ctx);
    g_language = entry::startup_language.get();
    g_language_set = entry::language_index.get();
}

TEST_F(TextGroups, StartUpChoosesTheLanguageAndLoadsOnlyTheMissingGroups) {
    run_main(startup_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_opened, (std::vector<std::string>{"START_A_L.TXT"}));
    EXPECT_EQ(g_language, 4u);
    EXPECT_EQ(g_language_set, g_language) << "the engine's language is the one chosen";
}

// ---- Loading per mode ----------------------------------------------------------------------------
struct LoadCase {
    i32 top_request, game_type, side_word;
    std::vector<std::string> opened;
};
const LoadCase kLoadCases[] = {
    {2, 5, 1, {"MODE_L.TXT"}},  // the mode with its own set takes nothing else
    {0, 5, 0, {"TYPE_L.TXT", "SIDE_A_L.TXT"}},
    {0, 5, 1, {"TYPE_L.TXT", "SIDE_B_L.TXT"}},
    {4, 3, 0, {"SIDE_A_L.TXT"}},
};
std::vector<std::vector<std::string>> g_load_seen;

void load_main(CpuContext& ctx, u32) {
    boot_texts(ctx);
    for (const LoadCase& c : kLoadCases) {
        g_opened.clear();
        entry::top_mode_request.set(c.top_request);
        entry::session_game_type.set(c.game_type);
        entry::global_mode_word.set(c.side_word);
        gcall<entry::session_players_prepare>(ctx);
        g_load_seen.push_back(g_opened);
    }
    // The side loader that nothing in the game calls, and a list that is closed at once.
    g_opened.clear();
    gcall<entry::text_groups_load_side>(ctx, 0x100u);  // only the low byte counts
    g_load_seen.push_back(g_opened);
    g_opened.clear();
    wr32(entry::text_groups_side_b + 4, 0);
    gcall<entry::text_groups_load_side>(ctx, 1u);
    g_load_seen.push_back(g_opened);
}

TEST_F(TextGroups, LoadingForAModeOpensTheFilesOfItsLists) {
    run_main(load_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_load_seen.size(), std::size(kLoadCases) + 2);
    for (size_t i = 0; i < std::size(kLoadCases); ++i) EXPECT_EQ(g_load_seen[i], kLoadCases[i].opened) << i;
    EXPECT_EQ(g_load_seen[4], (std::vector<std::string>{"SIDE_A_L.TXT"}));
    EXPECT_TRUE(g_load_seen[5].empty());
}

// ---- Unloading per mode --------------------------------------------------------------------------
struct UnloadCase {
    i32 top_request, flow_mode, game_type, side_word;
    std::vector<u32> left;
};
const UnloadCase kUnloadCases[] = {
    {4, 0, 0, 0, {H_START_A, H_START_B}},  // the drop-all request takes every mode set
    {2, 2, 5, 1, {H_START_A, H_START_B, H_SIDE_A}},  // the load's own-set request does not stop it
    {0, 0, 5, 0, {H_START_A, H_START_B, H_MODE, H_SIDE_B}},
    {0, 2, 3, 1, {H_START_A, H_START_B, H_TYPE, H_SIDE_A}},
};
std::vector<std::vector<u32>> g_unload_left;
std::vector<u32> g_side_left[2];

void unload_main(CpuContext& ctx, u32) {
    boot_texts(ctx);
    for (const UnloadCase& c : kUnloadCases) {
        add_groups(ctx, {H_START_A, H_START_B, H_MODE, H_TYPE, H_SIDE_A, H_SIDE_B});
        entry::top_mode_request.set(c.top_request);
        entry::flow_mode.set((u32)c.flow_mode);
        entry::session_game_type.set(c.game_type);
        entry::global_mode_word.set(c.side_word);
        gcall<entry::mode_text_groups_apply>(ctx);
        note_present(ctx);
        g_unload_left.push_back(g_present);
    }
    for (u32 flag : {0u, 1u}) {
        add_groups(ctx, {H_SIDE_A, H_SIDE_B});
        gcall<entry::text_group_apply>(ctx, flag);
        note_present(ctx);
        g_side_left[flag] = g_present;
    }
}

TEST_F(TextGroups, UnloadingForAModeDropsTheGroupsOfItsLists) {
    run_main(unload_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_unload_left.size(), std::size(kUnloadCases));
    for (size_t i = 0; i < std::size(kUnloadCases); ++i) EXPECT_EQ(g_unload_left[i], kUnloadCases[i].left) << i;
    // The last mode case left the game type's group; the side unloads leave it too.
    EXPECT_EQ(g_side_left[0], (std::vector<u32>{H_START_A, H_START_B, H_TYPE, H_SIDE_B}));
    EXPECT_EQ(g_side_left[1], (std::vector<u32>{H_START_A, H_START_B, H_TYPE, H_SIDE_A}));
    EXPECT_TRUE(g_opened.empty()) << "an unload opens no file";
}

}  // namespace
}  // namespace players_text_groups_test

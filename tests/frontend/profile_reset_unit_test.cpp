// The front end's profile reset on the real save record (tests/flow/save_fixture.h) and the real
// unlock progress tree: the record back to its defaults, the scenes picked again, the progress
// tree emptied, the reload byte raised, the last save's name forgotten, the network layer's account
// texts blank, the award records built again (the fixture's award sets, over an empty registry).
// The loadout defaults are not built and are noted at their placeholder.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/platform/entries.h"
#include "tests/flow/save_fixture.h"
#include "tests/frontend/console_lines.h"
#include "tests/frontend/scene_nodes.h"

namespace frontend_profile_reset_unit_test {
namespace {
using Strings = std::vector<std::string>;
Strings g_calls;
constexpr u32 ACCOUNT = 0x09390000u;  // the network layer's three account texts in this test

// The UTF-16 text at `at`, as 8-bit characters.
std::string wide_at(u32 at) {
    std::string s;
    for (u32 i = 0; i < 64 && rd16(at + 2 * i) != 0; ++i) s += (char)rd16(at + 2 * i);
    return s;
}

class ProfileResetTest : public SaveFixture {
protected:
    void SetUp() override {
        SaveFixture::SetUp();
        g_calls.clear();
        // A real run: save_loadouts_default logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("save_loadouts_default", [](CpuContext& c, u32) { g_calls.push_back("loadouts " + scene_nodes::hex(c.a0())); });
        // The network layer's account texts, and the image's blank text and copy format.
        entry::console_name.set(ACCOUNT);
        entry::console_email.set(ACCOUNT + 0x100);
        entry::console_password.set(ACCOUNT + 0x200);
        image_text_put(entry::fe_blank_text, std::u16string(u""));
        image_text_put(image_data_stand_in(entry::console_text_format), std::u16string(u"%s"));
        console_lines::open(ctx);
        image_text_put(entry::profile_reset_usage, "reset usage");
    }
};

TEST_F(ProfileResetTest, TheProfileStartsAgain) {
    // A changed profile, and a progress tree of two groups on the game heap.
    set(entry::save_record, save_rec::session_value_local, 2);
    set(entry::save_record, save_rec::value60, u8{7});
    gcall<entry::keyed_tree_insert_v8>(ctx, entry::unlock_progress_tree, 5u);
    gcall<entry::keyed_tree_insert_v8>(ctx, entry::unlock_progress_tree, 9u);
    wr8(entry::save_name_last, (u8)'s');  // the name of the last save
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < 4; ++k) wr16(ACCOUNT + 0x100 * i + 2 * k, k < 3 ? u16{'a'} : u16{0});  // an account's texts
    ASSERT_EQ(rd32(entry::unlock_progress_tree + 4), 2u);
    awards_seed();  // an award record of the old profile, and a new award not yet shown
    // The help flag only prints.
    EXPECT_EQ(gcall<entry::cmd_profile_reset>(ctx, 1u), 1u);
    EXPECT_EQ(console_lines::take(), Strings{"reset usage"});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(wide_at(ACCOUNT), "aaa");
    EXPECT_EQ(get(entry::save_record, save_rec::value60), 7);
    EXPECT_EQ(rd8(entry::save_name_last), 's');
    EXPECT_FALSE(awards_rebuilt());

    EXPECT_EQ(gcall<entry::cmd_profile_reset>(ctx, 0u), 1u);
    EXPECT_EQ(g_calls, (Strings{"loadouts " + scene_nodes::hex(entry::save_record)}));
    EXPECT_TRUE(awards_rebuilt()) << "the old profile's awards are gone";
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(wide_at(ACCOUNT + 0x100 * i), "") << "the account's texts are blank again, " << i;
    EXPECT_EQ(rd8(entry::save_name_last), 0) << "the next save asks for its slot again";
    EXPECT_EQ(get(entry::save_record, save_rec::session_value_local), 1);
    EXPECT_EQ(get(entry::save_record, save_rec::value60), 50);
    EXPECT_EQ(progress_picks(), 1u) << "the scenes follow the new progress";
    EXPECT_EQ(entry::fe_scene_progress_key.get(), save_test::PROGRESS_SCENES[0]) << "a fresh profile's early scene";
    EXPECT_EQ(get(entry::unlock_progress_tree, ktree::root), 0u);
    EXPECT_EQ(get(entry::unlock_progress_tree, ktree::deferred), 0u);
    EXPECT_EQ(entry::fe_profile_reload.get(), 1);
    EXPECT_TRUE(console_lines::take().empty());
}
}  // namespace
}  // namespace frontend_profile_reset_unit_test

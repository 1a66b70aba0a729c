// The content list's console commands on the real content list, progress map, new-item table,
// text table, picture banks and console; the layer's picture call and the widget lookup are not
// built yet and stand in at their placeholders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/content_list/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/session/admin_fixture.h"
#include "tests/sectors/sector_fixture.h"

namespace frontend_content_commands_unit_test {
namespace {
using Lines = std::vector<std::string>;
constexpr u32 LOCKED_PICTURE = 0xB32BC917u, MISSING_PICTURE = 0x2245E79Du;
constexpr u32 SCREEN = 0x09380000u;  // the screen object the variable shows
constexpr u32 SCREEN_KEY = 0xA29E5E0Du;

std::vector<u32> g_pictures;  // the image word of each picture added

class ContentTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // The flow pool, the award sets and the progress map as the game's start makes them.
        sector_fixture::flow_pool_open(ctx, "ContentTest");
        entry::all_unlocked_switch.set(0);
        gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
        gcall<entry::unlock_file_construct>(ctx);
        g_pictures.clear();
        // A real run: where content_sub_picture_show gives way to the image's code at start-up,
        // screen_picture_add is not reached from it; else it logs once and goes on with 0 here.
        stand_in_placeholder("screen_picture_add", [](CpuContext& c, u32) { g_pictures.push_back(rd32(c.a1() + 4)); });
        // The image's texts, each in the room the image gives it.
        image_text_put(entry::content_usage, std::string("usage content"));
        image_text_put(entry::content_text_fallback, std::u16string(u"?"));
        image_text_put(entry::content_missing_text, std::u16string(u"-"));
        image_text_put(entry::content_number_format, std::string("%d"));
        image_text_put(entry::content_marked_text, std::u16string(u"m"));
        image_text_put(entry::content_unmarked_text, std::u16string(u"n"));
        image_text_put(entry::content_var_name, std::u16string(u"Content.Value"));
        // Three entries: one with three sub-entries, one with two, one with one.
        const u32 texts = gcall<entry::named_table_add_group>(ctx, 0x0033155Fu, 8u, 0u);
        gcall<entry::named_group_set_value>(ctx, texts, 0x100u, wide("First"));
        gcall<entry::named_group_set_value>(ctx, texts, 0x101u, wide("First, told"));
        const u32 list = gcall<entry::unlock_groups_get>(ctx) + 4;
        entries_[0] = content(list, 0x100, 0x101, {{10, 0x5010, 7}, {11, 0x5011, 8}, {12, 0x5012, 9}});
        entries_[1] = content(list, 0x200, 0x201, {{20, 0x5020, 1}, {21, 0x5021, 2}});
        entries_[2] = content(list, 0x300, 0x301, {{30, 0x5030, 3}});
        printed();
    }
    struct Sub {
        u32 id, picture;
        i32 number;
    };
    u32 content(u32 list, u32 key, u32 second, std::vector<Sub> subs) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, 36u);
        guest_fill(e, 0, 36);
        put_words(e, {key, second});
        for (const Sub& s : subs) {
            const u32 r = gcall<entry::cxx_operator_new>(ctx, 12u);
            put_words(r, {s.id, s.picture, (u32)s.number});
            dlist_insert_value(ctx, e + 16, r, false);
        }
        dlist_insert_value(ctx, list, e, false);
        return e;
    }
    void progress(u32 key, u32 value) {
        const u32 v = gcall<entry::keyed_tree_insert_v8>(ctx, u32{entry::unlock_progress_tree}, key);
        u32 at = v != 0 ? v : gcall<entry::keyed_tree_find_v8>(ctx, u32{entry::unlock_progress_tree}, key, 0u);
        wr32(at + 4, value);
    }
    // A picture of the banks under `key`, registered as the banks' loader registers one; its
    // image word is the key's low half.
    void bank(u32 key) {
        constexpr u32 D = admin_test::TEXTS + 0x900;
        guest_fill(D, 0, 56);
        wr32(D + 12, key & 0xFFFFu);
        wr32(D + 40, key);
        gcall<entry::bank_register>(ctx, D);
    }
    u32 run(const GuestEntry& e, u32 i, u32 flags = 0) { return gcall_addr(ctx, guest_entry_address(e), i, flags, 0u); }
    u32 entries_[3] = {};
};

TEST_F(ContentTest, TextsNumbersAndMarksOfThreeEntries) {
    struct Case {
        const GuestEntry& command;
        u32 i;
        u32 result;
        Lines out;
    };
    // Sub-entry 11 is new (marked); the others are not.
    const u32 tier = gcall<entry::cxx_operator_new>(ctx, 16u);
    put_words(tier, {11, 0, 0, 0});
    gcall<entry::unlock_new_add>(ctx, tier);
    const Case cases[] = {
        {entry::cmd_content_entry_text_a, 0, 1, {"First"}},
        {entry::cmd_content_entry_text_b, 0, 1, {"First, told"}},
        {entry::cmd_content_entry_text_a, 1, 1, {"?"}},  // no text under its key
        {entry::cmd_content_entry_text_a, 3, 0, {}},      // past the end
        {entry::cmd_content_entry_text_a, 0xFFFFFFFFu, 0, {}},
        {entry::cmd_content_sub_number2, 0, 1, {"9"}},
        {entry::cmd_content_sub_number1, 1, 1, {"2"}},
        {entry::cmd_content_sub_number2, 1, 1, {"-"}},  // the entry has two sub-entries
        {entry::cmd_content_sub_number0, 3, 0, {}},
        {entry::cmd_content_sub_marked1, 0, 1, {"m"}},
        {entry::cmd_content_sub_marked0, 0, 1, {"n"}},
        {entry::cmd_content_sub_marked2, 2, 1, {"n"}},
        {entry::cmd_content_sub_marked0, 7, 1, {"n"}},  // past the end still answers
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.command, c.i), c.result) << c.i;
        EXPECT_EQ(printed(), c.out) << c.i;
    }
    EXPECT_EQ(run(entry::cmd_content_sub_number0, 0, 1), 1u);
    EXPECT_EQ(printed(), Lines{"usage content"});
}

TEST_F(ContentTest, PicturesFollowTheProgress) {
    struct Case {
        u32 i;
        const GuestEntry& command;
        u32 progress;  // of entry i's key, or none
        bool has_progress;
        u32 picture;  // the key shown, 0 for none
    };
    const Case cases[] = {
        {0, entry::cmd_content_sub_picture2, 1, true, LOCKED_PICTURE},
        {0, entry::cmd_content_sub_picture2, 2, true, 0x5012},
        {1, entry::cmd_content_sub_picture2, 5, true, MISSING_PICTURE},
        {2, entry::cmd_content_sub_picture0, 0, false, LOCKED_PICTURE},  // no progress of its own
        {2, entry::cmd_content_sub_picture0, 0, true, 0x5030},
        {3, entry::cmd_content_sub_picture0, 0, false, 0},
    };
    gcall<entry::banks_init>(ctx);
    for (const u32 key : {LOCKED_PICTURE, MISSING_PICTURE, 0x5012u, 0x5030u}) bank(key);
    for (const Case& c : cases) {
        if (c.has_progress) progress(c.i == 0 ? 0x100 : c.i == 1 ? 0x200 : 0x300, c.progress);
        g_pictures.clear();
        EXPECT_EQ(run(c.command, c.i), 1u);
        EXPECT_EQ(g_pictures, c.picture == 0 ? std::vector<u32>{} : std::vector<u32>{c.picture & 0xFFFFu}) << c.i << " " << c.progress;
    }
}

TEST_F(ContentTest, TheVariableIsBoundOnceAndDroppedWithItsObject) {
    // The screen object in the UI table, under the id the bind looks for and typed as a control.
    guest_fill(SCREEN, 0, 1024);
    set(SCREEN, widget::type_id, 2001u);
    set(SCREEN, widget::key, SCREEN_KEY);
    set(SCREEN, widget::id, SCREEN_KEY);
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, SCREEN), 1u);
    wr32(SCREEN + 512, 4);
    const u32 name = wide("Content.Value");
    run(entry::cmd_content_var_bind, 0);
    run(entry::cmd_content_var_bind, 0);
    const u32 v = console::find_variable(ctx, name);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(get(v, cvar::value), SCREEN + 512);
    EXPECT_NE(get(v, cvar::locked), 0u) << "read-only";
    // The object goes: the next bind drops the binding instead of keeping the freed address.
    ASSERT_EQ(gcall<entry::ui_object_unregister>(ctx, SCREEN), 1u);
    run(entry::cmd_content_var_bind, 0);
    EXPECT_EQ(console::find_variable(ctx, name), 0u);
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, SCREEN), 1u);
    run(entry::cmd_content_var_bind, 0);
    EXPECT_NE(console::find_variable(ctx, name), 0u);
    run(entry::cmd_content_var_unbind, 0);
    EXPECT_EQ(console::find_variable(ctx, name), 0u);
}
}  // namespace
}  // namespace frontend_content_commands_unit_test

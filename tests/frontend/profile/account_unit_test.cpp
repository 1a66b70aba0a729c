// The account and buddy commands on the real network layer's lists and account texts, the real
// save record and console: a request text from another player prints as it is, the account goes
// between the profile and the network layer, and a buddy's location text is read within bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/profile/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/platform/entries.h"
#include "game/frontend/setup/entries.h"
#include "tests/session/admin_fixture.h"
#include "tests/support/t2_list_filter_texts.h"
#include "tests/support/image_table.h"

namespace frontend_account_unit_test {
namespace {
using Lines = std::vector<std::string>;
constexpr u32 AREA = 0x09390000u;  // the network layer's buffers and lists in this test
constexpr u32 NICK = AREA, MAIL = AREA + 0x100, PASSWORD = AREA + 0x200, REQUESTS = AREA + 0x400, CONTACTS = AREA + 0x800;
constexpr u32 SAVED_NICK = 3118, SAVED_MAIL = 3180, SAVED_PASSWORD = 3282;

class AccountTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        image_text_put(entry::fe_plain_format, std::u16string(u"%s"));
        image_text_put(entry::save_text_format, std::u16string(u"%s"));  // the profile's own text copies
        image_text_put(image_data_stand_in(entry::console_text_format), std::u16string(u"%s"));  // the network layer's copies
        image_text_put(entry::list_clause_lead, "");  // the session list's filter texts, the image's
        image_text_put(entry::fe_buddy_answer_a, std::u16string(u"y"));
        image_text_put(entry::fe_buddy_answer_b, std::u16string(u"n"));
        entry::console_name.set(NICK);
        entry::console_email.set(MAIL);
        entry::console_password.set(PASSWORD);
        entry::requests.set(REQUESTS);
        entry::contacts.set(CONTACTS);
        entry::presence_up.set(1);
        printed();
    }
    u32 run(const GuestEntry& e, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) { return gcall_addr(ctx, guest_entry_address(e), a0, a1, a2); }
    static std::string saved(u32 off) { return admin_test::units_at(entry::save_record + off); }
};

TEST_F(AccountTest, ARequestTextFromAnotherPlayerPrintsAsItIs) {
    for (const char* text : {"%s%n", "join me %d%%", "plain"}) {
        entry::request_count.set(1);
        wr32(REQUESTS, 77);
        admin_test::put_wide(REQUESTS + 4, text);
        EXPECT_EQ(run(entry::fe_request_print, 0), 1u);
        EXPECT_EQ(printed(), Lines{text});
    }
}

TEST_F(AccountTest, TheAccountGoesBetweenProfileAndNetwork) {
    admin_test::put_wide(NICK, "nick");
    admin_test::put_wide(MAIL, "a@b.c");
    admin_test::put_wide(PASSWORD, "secret");
    const u32 r = entry::save_record;
    admin_test::put_wide(r + SAVED_PASSWORD, "old");
    // Without the remember byte the password is not kept; the profile still changes.
    entry::fe_remember_password.set(0);
    set(r, save_rec::dirty, u8{0});
    EXPECT_EQ(run(entry::fe_account_store), 1u);
    EXPECT_EQ(saved(SAVED_NICK), "nick");
    EXPECT_EQ(saved(SAVED_MAIL), "a@b.c");
    EXPECT_EQ(saved(SAVED_PASSWORD), "");
    EXPECT_EQ(get(r, save_rec::dirty), 1u);
    entry::fe_remember_password.set(1);
    run(entry::fe_account_store);
    EXPECT_EQ(saved(SAVED_PASSWORD), "secret");
    // Loading gives the network layer the profile's texts and sets the remember byte by the
    // stored password, but only when both the e-mail and the nickname are stored.
    admin_test::put_wide(NICK, "");
    entry::fe_remember_password.set(0);
    EXPECT_EQ(run(entry::fe_account_load), 1u);
    EXPECT_EQ(admin_test::units_at(NICK), "nick");
    EXPECT_EQ(entry::fe_remember_password.get(), 1u);
    admin_test::put_wide(r + SAVED_MAIL, "");
    entry::fe_remember_password.set(0);
    run(entry::fe_account_load);
    EXPECT_EQ(entry::fe_remember_password.get(), 0u);
    // Without the network layer's account part nothing moves.
    entry::presence_up.set(0);
    EXPECT_EQ(run(entry::fe_account_load), 0u);
}

TEST_F(AccountTest, ALocationTextIsReadWithinItsBounds) {
    struct Case {
        const char* text;  // written without its terminator when `terminated` is false
        bool terminated;
        u32 count, first, second;
    };
    const Case cases[] = {
        {"123,45,rest", true, 40, 123, 45},
        {"7,8", true, 40, 7, 8},
        {"5", true, 40, 5, 0},      // the terminator is not stepped over
        {"1234567", false, 3, 123, 0},  // no terminator: only `count` characters are read
        {"12,34", false, 4, 12, 3},
    };
    constexpr u32 TEXT = AREA + 0x1000, RECORD = AREA + 0x1100;
    for (const Case& c : cases) {
        guest_fill(TEXT, '9', 64);  // digits all the way past the text
        const std::string t = c.text;
        guest_write_bytes(TEXT, t.data(), (u32)t.size());
        if (c.terminated) wr8(TEXT + (u32)t.size(), 0);
        put_words(RECORD, {0xEEEEu, 0xEEEEu});
        gcall<entry::buddy_location_parse>(ctx, RECORD, TEXT, 0u, c.count);
        EXPECT_EQ(rd32(RECORD), c.first) << c.text;
        EXPECT_EQ(rd32(RECORD + 4), c.second) << c.text;
    }
}

TEST_F(AccountTest, BuddyQuestionsAndSelection) {
    entry::contact_count.set(0);
    run(entry::fe_buddy_any_query);
    EXPECT_EQ(printed(), Lines{"y"});
    run(entry::fe_buddy_playing_query);
    EXPECT_EQ(printed(), Lines{"n"});
    entry::contact_count.set(2);
    guest_fill(CONTACTS, 0, 2 * 340);
    wr32(CONTACTS + 340 + 324, 2);  // buddy 1 plays
    run(entry::fe_buddy_select_set, 1);
    EXPECT_EQ(entry::fe_selected_buddy.get(), 1);
    run(entry::fe_buddy_any_query);
    EXPECT_EQ(printed(), Lines{"n"});
    run(entry::fe_buddy_playing_query);
    EXPECT_EQ(printed(), Lines{"y"});
    run(entry::fe_buddy_select_set, 0);
    run(entry::fe_buddy_playing_query);
    EXPECT_EQ(printed(), Lines{"n"});
}
TEST_F(AccountTest, APickedNicknameGoesIntoTheProfile) {
    gcall<entry::ui_entries_create>(ctx);
    const u32 names = AREA + 0x2000;
    admin_test::put_wide(names, "first");
    admin_test::put_wide(names + 0x80, "second");
    put_words(entry::suggestion_texts, {names, names + 0x80});
    entry::suggestion_count.set(2);
    entry::fe_remember_password.set(0);
    EXPECT_EQ(run(entry::fe_nickname_select, 1), 1u);
    EXPECT_EQ(admin_test::units_at(NICK), "second");
    EXPECT_EQ(saved(SAVED_NICK), "second");
    // Past the list the nickname stays, and with the usage flag nothing is picked.
    run(entry::fe_nickname_select, 2);
    run(entry::fe_nickname_select, 0, 0, 1);
    EXPECT_EQ(saved(SAVED_NICK), "second");
    gcall<entry::ui_entries_destroy>(ctx);
}

TEST_F(AccountTest, TheSearchSettingsToggleUnlessTheListUpdates) {
    // The search text is built again for real, in the session list's filter: its version clause,
    // the fixed condition while the flag is set, then the text of the format chosen.
    t2_list_filter::texts_put(AREA + 0x3000);
    image_text_put(entry::net_query_format_a, std::string("a=%d"));
    image_text_put(entry::net_query_format_b, std::string("b=%d"));
    entry::list_updating.set(1);
    entry::net_query_fixed_flag.set(0);
    EXPECT_EQ(run(entry::fe_net_flag_toggle), 0u);
    EXPECT_EQ(run(entry::fe_net_format_toggle), 0u);
    EXPECT_EQ(entry::net_query_fixed_flag.get(), 0u);
    EXPECT_EQ(t2_list_filter::text(), "");
    entry::list_updating.set(0);
    entry::net_query_format_select.set(0);
    const std::string version = "gamever=10901 and ", fixed = "numplayers<maxplayers and ";
    const std::string b = "b=1073741824", a = "a=1073741824";
    const std::string after_flag[] = {version + fixed + b, version + b, version + fixed + b};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(run(entry::fe_net_flag_toggle), 1u);
        EXPECT_EQ(entry::net_query_fixed_flag.get(), i % 2 == 0 ? 1u : 0u);
        EXPECT_EQ(t2_list_filter::text(), after_flag[i]) << i;
    }
    EXPECT_EQ(run(entry::fe_net_format_toggle), 1u);
    EXPECT_EQ(entry::net_query_format_select.get(), 1);
    EXPECT_EQ(t2_list_filter::text(), version + fixed + a);
}
}  // namespace
}  // namespace frontend_account_unit_test

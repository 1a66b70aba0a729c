// The buddy commands on the real network layer's buddy and request lists, the real console, the
// real UI object table with its modal loop, the real map records and name texts and the real
// game browser. Dialogs are answered through the modal loop's own console command while a front-end
// menu page is open, which keeps that answer for every dialog that follows; only the routines
// the network layer and the screens have not built yet get stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/profile/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "runtime/core/hle.h"
#include "tests/frontend/setup/fe_setup_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/t2_list_filter_texts.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/support/image_table.h"

namespace frontend_buddies_unit_test {
namespace {
using fe_setup_test::Lines;
using fe_setup_test::u16;
using Keys = std::vector<u32>;

constexpr u32 AREA = 0x09380000u;  // the network layer's lists in this test
constexpr u32 CONTACTS = AREA, REQUESTS = AREA + 0x5000, FOUND = AREA + 0x6000;
constexpr u32 CONTACT_BYTES = 340, REQUEST_BYTES = 68;
constexpr u32 MENU_PAGE = 0xBDAECA73u;  // one of the front end's menu pages
constexpr u32 SEARCH_DIALOG = 0x83306A44u, JOIN_FAILED_SCREEN = 0x7021A494u, JOIN_FAILED_MESSAGE = 0x91643685u;
constexpr u32 OWN_NAME_REFUSED = 0x20C524A9u, REQUEST_WAITING = 0xA2881EC3u;
constexpr u32 REMOVE_DIALOG = 0x0D054112u, ANSWER_DIALOG = 0xB2991AF7u, REQUESTS_SCREEN = 0x7975C55Eu;
constexpr u32 STATUS_GROUP = 0x0033155Fu;

std::vector<std::string> g_calls;  // what the stand-ins at unbuilt routines saw
u32 g_sleeps = 0;

u32 float_bits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

class BuddyTest : public FeSetupFixture {
protected:
    void SetUp() override {
        FeSetupFixture::SetUp();
        image_text_put(entry::list_clause_lead, "");  // the session list's filter text, the image's
        g_calls.clear();
        g_sleeps = 0;
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
        ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
        for (const u32 key : {SEARCH_DIALOG, JOIN_FAILED_MESSAGE, OWN_NAME_REFUSED, REQUEST_WAITING, REMOVE_DIALOG, ANSWER_DIALOG})
            ui_open_probe::page(ctx, key);
        // The image's texts of the commands.
        image_text_put(entry::fe_buddy_row_format, u16("%d%d%d%s%d%d"));
        image_text_put(entry::fe_buddy_game_format, u16("%d|%d|%d|%s|%s|%S|%s|%s|%d|%d"));
        image_text_put(entry::fe_usage_buddy_row, std::string("row usage"));
        image_text_put(entry::fe_usage_buddy_join, std::string("join usage"));
        image_text_put(entry::fe_usage_buddy_select, std::string("select usage"));
        image_text_put(entry::fe_usage_buddy_add, std::string("add usage"));
        image_text_put(entry::fe_usage_buddy_select_set, std::string("answer usage"));
        image_text_put(entry::fe_plain_format, u16("%s"));
        image_text_put(entry::fe_blank_text, u16("-"));
        image_text_put(entry::fe_buddy_word_format, std::string("w=%d"));
        image_text_put(entry::fe_buddy_port_format, std::string("p=%d"));
        image_text_put(entry::fe_buddy_name_format, std::string("%S"));
        image_bytes_put(entry::fe_buddy_name_first_byte.addr, std::vector<u8>{0}.data(), 1);
        image_table_put(entry::seconds_to_microseconds.addr, {float_bits(1000000.0f)});
        image_table_put(entry::fe_buddy_search_pause.addr, {float_bits(0.01f)});
        // The six statuses' case bodies, as the routine's table names them.
        const u32 start = guest_entry_address(entry::fe_buddy_print);
        for (u32 k = 0; k < 5; ++k) body_[k] = start + 0x10 * (k + 1);
        image_table_put(entry::fe_buddy_colour_table, {body_[0], body_[2], body_[1], body_[3], body_[1], body_[4]});
        // The sleep of the join search is the kernel's; here it is counted.
        install_more_stubs("ThreadManForUser", {"sceKernelDelayThread"});
        hle_register_name("sceKernelDelayThread", [](CpuContext& c) {
            ++g_sleeps;
            c.v0() = 0;
        });
        hle_resolve_stubs();
        // The search goes through the session list's filter, built from the image's texts.
        t2_list_filter::texts_put(AREA + 0x8000);
        // A real run: ui_screen_show logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("ui_screen_show", [](CpuContext& c, u32) { g_calls.push_back("show " + std::to_string(c.a0())); });
        entry::contacts.set(CONTACTS);
        entry::requests.set(REQUESTS);
        entry::contact_count.set(0);
        entry::request_count.set(0);
        entry::browser_listed_count.set(0);
        entry::list_updating.set(0);
        opened();
        printed();
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        gcall<entry::ui_entries_destroy>(ctx);
        FeSetupFixture::TearDown();
    }

    u32 run(const GuestEntry& e, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) { return gcall_addr(ctx, guest_entry_address(e), a0, a1, a2); }

    // Buddy n of the list, as the network layer keeps it.
    void buddy(u32 n, const std::string& name, i32 status, const std::string& location = "", u32 word = 0, u32 port = 0) {
        const u32 c = CONTACTS + n * CONTACT_BYTES;
        guest_fill(c, 0, CONTACT_BYTES);
        admin_test::put_wide(c, name);
        put_string(c + 62, location);
        wr32(c + 320, 1000 + n);
        wr32(c + 324, (u32)status);
        wr32(c + 332, word);
        wr16(c + 336, port & 0xFFFFu);
        if (n >= entry::contact_count.get()) entry::contact_count.set(n + 1);
    }
    void request(u32 n, u32 id) {
        wr32(REQUESTS + n * REQUEST_BYTES, id);
        admin_test::put_wide(REQUESTS + n * REQUEST_BYTES + 4, "hi");
        if (n >= entry::request_count.get()) entry::request_count.set(n + 1);
    }

    // The player answers every dialog from here on with `answer`.
    void answer_dialogs(u32 answer) {
        if (!menu_open_) ui_probe::object(ctx, MENU_PAGE, 40);
        menu_open_ = true;
        gcall<entry::ui_modal_result_command>(ctx, answer, 0u, 0u);
    }
    // The pages opened since the last call.
    Keys opened() { return ui_open_probe::opened(ctx); }

    // A row as the text renderer receives it: the colour code and colour, the name between its
    // two codes, the closing code (in decimal here, each five digits, as the colours are).
    static std::string row(u32 colour, const std::string& name) {
        return "60132" + std::to_string(colour) + "60130" + name + "6013160129";
    }

    u32 body_[5] = {};
    bool menu_open_ = false;
};

TEST_F(BuddyTest, RowsTakeTheColourOfTheirStatus) {
    const i32 statuses[] = {0, 1, 2, 3, 4, 5, 6, -2};
    const u32 colours[] = {0xFCCC, 0xFFFF, 0xF2D2, 0xFFDD, 0xF2D2, 0xF333, 0xF333, 0xF333};
    for (u32 n = 0; n < 8; ++n) buddy(n, "b" + std::to_string(n), statuses[n]);
    for (u32 n = 0; n < 8; ++n) {
        EXPECT_EQ(run(entry::fe_buddy_print, n), 1u);
        EXPECT_EQ(printed(), Lines{row(colours[n], "b" + std::to_string(n))}) << n;
    }
    EXPECT_EQ(run(entry::fe_buddy_print, 8), 0u);  // past the end: nothing, and the listing ends
    EXPECT_TRUE(printed().empty());
    entry::fe_selected_buddy.set(3);
    EXPECT_EQ(run(entry::fe_buddy_print_selected, 0), 1u);
    EXPECT_EQ(printed(), Lines{row(0xFFDD, "b3")});
    entry::fe_selected_buddy.set(9);
    EXPECT_EQ(run(entry::fe_buddy_print_selected, 0), 1u);
    EXPECT_TRUE(printed().empty());
    for (const GuestEntry* e : {&entry::fe_buddy_print, &entry::fe_buddy_print_selected, &entry::fe_buddy_details}) {
        EXPECT_EQ(run(*e, 0, 1, 0), 1u);
        EXPECT_EQ(run(*e, 0, 0, 1), 1u);
        EXPECT_EQ(printed(), (Lines{"row usage", "row usage"}));
    }
}

// A table word that lies outside the routine, or a table that names other than five bodies,
// matches no case; a status outside the table never reads it.
TEST_F(BuddyTest, AColourTableThatNamesNoKnownBodyIsFatal) {
    buddy(0, "a", 1);
    buddy(1, "b", 7);
    const u32 start = guest_entry_address(entry::fe_buddy_print), end = guest_entry_address(entry::fe_buddy_print_selected);
    const std::vector<u32> tables[] = {
        {body_[0], end, body_[1], body_[3], body_[1], body_[4]},
        {body_[0], start, body_[1], body_[3], body_[1], body_[4]},
        {body_[0], body_[2], body_[1], body_[3], body_[1], body_[3]},
    };
    for (const auto& t : tables) {
        image_table_put(entry::fe_buddy_colour_table, t.data(), (u32)t.size());
        const std::string m = fatal_message_of([&] { run(entry::fe_buddy_print, 0); });
        EXPECT_NE(m.find("entered at unknown label"), std::string::npos) << m;
        printed();
        EXPECT_EQ(run(entry::fe_buddy_print, 1), 1u);
        EXPECT_EQ(printed(), Lines{row(0xF333, "b")});
    }
}

TEST_F(BuddyTest, DetailsGiveTheGameOnlyWhenItsMapIsKnown) {
    setup_map("fesk", "Fesk");
    const u32 texts = gcall<entry::named_table_find_group>(ctx, STATUS_GROUP);
    gcall<entry::named_group_set_value>(ctx, texts, 0x5C817296u, wide("Away"));
    gcall<entry::named_group_set_value>(ctx, texts, 0x8FD26F40u, wide("Online"));
    gcall<entry::named_group_set_value>(ctx, texts, 0x9B6434E1u, wide("Playing"));
    gcall<entry::named_group_set_value>(ctx, texts, 0xFA4C45EDu, wide("Hosting"));
    const u32 key = gcall<entry::hash_path>(ctx, text8("fesk"));
    const u32 options = 2u | 1u << 16 | 1u << 24;  // zone 2, game type 1, era 1
    const std::string known = std::to_string(key) + "," + std::to_string(options) + ",more";
    buddy(0, "a", 2, known);
    buddy(1, "b", 4, std::to_string(key + 1) + "," + std::to_string(options));  // a map this machine lacks
    buddy(2, "c", 0, known);  // away: the location is not read
    buddy(3, "d", 1);
    buddy(4, "e", 3);
    buddy(5, "f", 4);  // in a game with no location text
    const struct {
        u32 n, result;
        std::string line;
    } cases[] = {
        {0, 1, "60132|62162|60130|Playing|Fesk|era1|CQST|zone2|60131|60129"},
        {1, 1, row(0xF2D2, "Hosting")},
        {2, 1, row(0xFAAA, "Away")},
        {3, 1, row(0xFFFF, "Online")},
        {4, 1, row(0xFCCC, "Away")},
        {5, 1, row(0xF2D2, "Hosting")},
        {6, 0, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(entry::fe_buddy_details, c.n), c.result) << c.n;
        EXPECT_EQ(printed(), Lines{c.line}) << c.n;
    }
    // The record of the buddy's game claims the version the game options readers look for.
    EXPECT_EQ(rd32(entry::fe_buddy_game_options + 8), 108u);
    EXPECT_EQ(entry::fe_buddy_options_versioned.get(), 1u);
}

TEST_F(BuddyTest, JoiningABuddysGame) {
    // The game a host of the test lists: its options as the host sends them.
    const u32 name = FOUND, address = FOUND + 0x100, options = FOUND + 0x200;
    admin_test::put_wide(name, "Alpha");
    put_words(address, {0x0A000001u, 0u});
    put_words(options, {gcall<entry::hash_path>(ctx, text8("fesk")), 2u | 1u << 16 | 1u << 24, 108u});
    image_text_put(entry::browser_join_format, u16("%s|%S|%S|%d|%d|%d"));
    put_string(entry::session_info_format, "%s");
    image_text_put(entry::mac_port_format, std::string("%d.%d.%d.%d.%d.%d:%d"));
    image_table_put(entry::fe_buddy_search_time.addr, {float_bits(1.0f)});
    entry::frame_time.set(0.25f);
    buddy(0, "a", 2, "", 0x1234, 3658);
    buddy(1, "b", 1);
    struct Case {
        const char* what;
        u32 games, answer;
        u8 updating;
        u32 rounds;
        Keys pages;
        std::vector<std::string> calls;
        bool joined;
    };
    // The search looks for the buddy's game word and port after the version clause.
    const std::string filter = "gamever=10901 and w=4660 and p=3658";
    const Case cases[] = {
        {"two games: the search time runs out", 2, 1, 0, 4, {SEARCH_DIALOG, SEARCH_DIALOG, SEARCH_DIALOG, SEARCH_DIALOG, JOIN_FAILED_MESSAGE},
         {"show " + std::to_string(JOIN_FAILED_SCREEN)}, false},
        {"one game, but no round sent a query", 1, 1, 1, 4, {SEARCH_DIALOG, SEARCH_DIALOG, SEARCH_DIALOG, SEARCH_DIALOG, JOIN_FAILED_MESSAGE},
         {"show " + std::to_string(JOIN_FAILED_SCREEN)}, false},
        {"cancelled", 2, 0, 0, 1, {SEARCH_DIALOG}, {}, false},
        {"one game", 1, 1, 0, 1, {SEARCH_DIALOG}, {}, true},
    };
    for (const Case& c : cases) {
        gcall<entry::session_browser_set_entry>(ctx, 0u, address, 3658u, 3u, 8u, name, 120u, 0x51u, 0u, 0u, options, 108u);
        entry::browser_listed_count.set(c.games);
        entry::list_updating.set(c.updating);
        entry::frontend_leave.set(0);
        entry::fe_selected_buddy.set(-1);
        answer_dialogs(c.answer);
        wr8(entry::list_filter_text, 0);  // the last search's filter gone
        g_calls.clear();
        g_sleeps = 0;
        gcall<entry::ui_page_pop>(ctx, JOIN_FAILED_MESSAGE);
        opened();
        EXPECT_EQ(run(entry::fe_buddy_join_game, 0), 1u) << c.what;
        EXPECT_EQ(entry::fe_selected_buddy.get(), 0) << c.what;
        EXPECT_EQ(g_sleeps, c.rounds) << c.what;
        EXPECT_EQ(opened(), c.pages) << c.what;
        EXPECT_EQ(g_calls, c.calls) << c.what;
        EXPECT_EQ(t2_list_filter::text(), filter) << c.what;
        EXPECT_EQ(entry::frontend_leave.get(), c.joined ? 1 : 0) << c.what;
        if (c.joined) {
            EXPECT_EQ(entry::session_mode.get(), 5) << c.what;
        }
        printed();
    }
    // A buddy in no game, or past the list, starts no search.
    wr8(entry::list_filter_text, 0);
    g_calls.clear();
    EXPECT_EQ(run(entry::fe_buddy_join_game, 1), 1u);
    EXPECT_EQ(run(entry::fe_buddy_join_game, 2), 1u);
    EXPECT_EQ(entry::fe_selected_buddy.get(), 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(t2_list_filter::text(), "");
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(run(entry::fe_buddy_join_game, 0, 1, 0), 1u);
    EXPECT_EQ(printed(), Lines{"join usage"});
}

TEST_F(BuddyTest, SelectingABuddyMayRemoveIt) {
    buddy(0, "a", 1);
    buddy(1, "b", 1);
    answer_dialogs(0);
    EXPECT_EQ(run(entry::fe_buddy_select, 1), 1u);
    EXPECT_EQ(entry::fe_selected_buddy.get(), 1);
    EXPECT_EQ(opened(), Keys{REMOVE_DIALOG});
    EXPECT_EQ(entry::contact_count.get(), 2u);
    answer_dialogs(1);
    EXPECT_EQ(run(entry::fe_buddy_select, 0), 1u);
    EXPECT_EQ(entry::contact_count.get(), 1u);
    EXPECT_EQ(admin_test::units_at(CONTACTS), "b");  // the last one took the removed one's place
    EXPECT_EQ(run(entry::fe_buddy_select, 1), 1u);  // past the list now: no dialog
    EXPECT_EQ(opened(), Keys{REMOVE_DIALOG});
    EXPECT_EQ(entry::fe_selected_buddy.get(), 0);
    EXPECT_EQ(run(entry::fe_buddy_select, 0, 1, 0), 1u);
    EXPECT_EQ(printed(), Lines{"select usage"});
}

// The typed name goes out as a request unless it is the player's own, whatever its case.
TEST_F(BuddyTest, ARequestToTheOwnNameIsRefused) {
    put_string(entry::net_player_label_text, "Rex");
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{"rEX", true}, {"Rexy", false}, {"R?x", false}};
    for (const auto& c : cases) {
        entry::profile_search_callback.set(0);
        gcall<entry::ui_page_pop>(ctx, OWN_NAME_REFUSED);
        gcall<entry::ui_page_pop>(ctx, REQUEST_WAITING);
        opened();
        admin_test::put_wide(entry::fe_buddy_field, c.typed);
        EXPECT_EQ(run(entry::fe_buddy_add), 1u) << c.typed;
        EXPECT_EQ(opened(), Keys{c.refused ? OWN_NAME_REFUSED : REQUEST_WAITING}) << c.typed;
        EXPECT_EQ(entry::profile_search_callback.get(), c.refused ? 0u : guest_entry_address(entry::buddy_request_result_show))
            << c.typed;
    }
    EXPECT_EQ(run(entry::fe_buddy_add, 1), 1u);
    EXPECT_EQ(printed(), Lines{"add usage"});
    EXPECT_TRUE(opened().empty());
}

TEST_F(BuddyTest, AnsweringTheFirstRequest) {
    ui_probe::object(ctx, REQUESTS_SCREEN, REQUESTS_SCREEN);
    gcall<entry::ui_entry_screen_set>(ctx, REQUESTS_SCREEN);
    buddy(0, "a", 1);  // profile id 1000
    entry::contact_notice_kind.set(0);
    entry::contact_notice_index.set(0);
    // From a buddy already on the list: the request goes with no dialog.
    request(0, 1000);
    EXPECT_EQ(run(entry::fe_request_answer), 1u);
    EXPECT_TRUE(g_calls.empty()) << "no answer went to the asker";
    EXPECT_EQ(entry::request_count.get(), 0u) << "the request left the list";
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(entry::contact_notice_kind.get(), -1);
    EXPECT_EQ(entry::contact_notice_index.get(), -1);
    // From anybody else the dialog decides: 1 keeps the request, 2 accepts and any other answer
    // denies it, both taking it off the list.
    const struct {
        u32 answer, left;
    } cases[] = {{1, 1}, {2, 0}, {3, 0}, {0, 0}};
    for (const auto& c : cases) {
        g_calls.clear();
        entry::request_count.set(0);
        request(0, 77);
        answer_dialogs(c.answer);
        EXPECT_EQ(run(entry::fe_request_answer), 1u) << c.answer;
        EXPECT_EQ(opened(), Keys{ANSWER_DIALOG}) << c.answer;
        EXPECT_EQ(entry::request_count.get(), c.left) << c.answer;
        EXPECT_TRUE(g_calls.empty()) << c.answer;
    }
    // Nothing pending, or another screen: no dialog.
    EXPECT_EQ(run(entry::fe_request_answer), 1u);
    ui_probe::object(ctx, 0x1234u, 0x1234u);
    gcall<entry::ui_entry_screen_set>(ctx, 0x1234u);
    request(0, 77);
    EXPECT_EQ(run(entry::fe_request_answer), 1u);
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(entry::request_count.get(), 1u);
    EXPECT_EQ(run(entry::fe_request_answer, 1), 1u);
    EXPECT_EQ(printed(), Lines{"answer usage"});
}
}  // namespace
}  // namespace frontend_buddies_unit_test
